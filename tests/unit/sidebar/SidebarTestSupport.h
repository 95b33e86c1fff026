/*
 * Builds the folder tree, models and controller that the sidebar tests share. SetUp makes the tree
 * on disk and connects the models to the controller, but opening the workspace is a separate step,
 * so a test can also start without one. The fixture with the fake list builds on the one without,
 * which tests on real widgets can use directly.
 */
#pragma once

#include "FakeSidebarView.h"
#include "model/FormatRegistry.h"
#include "model/OpenFilesModel.h"
#include "model/WorkspaceStore.h"
#include "platform/fake/FakeMainQueue.h"
#include "platform/fake/FakeServices.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace kestro::test {

// Makes one level only and ignores errors, so parents must be made first, as SetUp does.
inline void makeFolder(const std::string& path) { ::mkdir(path.c_str(), 0755); }
inline void makeFile(const std::string& path) { std::ofstream(path) << "x"; }

// A dirty document is one whose two texts differ: "edited" against "text".
inline std::shared_ptr<OpenDocument> makeDocument(const std::optional<std::string>& url, bool dirty = false) {
    return std::make_shared<OpenDocument>(url, std::nullopt, dirty ? "edited" : "text", "text", "utf-8",
                                          FormatRegistry::describe("md"));
}

// The models a sidebar shows: a workspace folder
//   ws/ a/ b/ c/ deep.md, a/note.md, empty/, z.md
// and whatever documents a test opens.
class SidebarModels : public ::testing::Test {
protected:
    void SetUp() override {
        ws = paths.root() + "/ws";
        makeFolder(ws);
        makeFolder(ws + "/a");
        makeFolder(ws + "/a/b");
        makeFolder(ws + "/a/b/c");
        makeFile(ws + "/a/b/c/deep.md");
        makeFile(ws + "/a/note.md");
        makeFolder(ws + "/empty");
        makeFile(ws + "/z.md");
        sidebar->setModels(&files, &store);
    }

    void openWorkspace() {
        store.open(ws);
        // The reload brings in the root's row before expandWorkspaceRoot opens it.
        sidebar->reloadDataPreservingState();
        sidebar->expandWorkspaceRoot();
    }
    std::shared_ptr<OpenDocument> openDocument(const std::string& name, bool dirty = false) {
        auto doc = makeDocument(paths.root() + "/" + name, dirty);
        files.add(doc, true);
        return doc;
    }

    TempPaths paths;
    std::string ws;
    // Must stand before store, whose initializer uses it.
    std::shared_ptr<FakeMainQueue> queue = std::make_shared<FakeMainQueue>();
    WorkspaceStore store{queue};
    OpenFilesModel files;
    std::shared_ptr<SidebarController> sidebar = SidebarController::create();
};

// The same on a fake list.
class SidebarTest : public SidebarModels {
protected:
    // The index holds only until rows change. A missing row fails the test but yields 0, so the
    // test runs on with the first row.
    size_t row(const std::string& relative) const {
        const auto r = view.rowOfPath(relative.empty() ? ws : ws + "/" + relative);
        EXPECT_TRUE(r) << "no row for " << relative;
        return r.value_or(0);
    }
    size_t section(SidebarItemKind kind) const { return view.rowOfSection(kind); }

    FakeSidebarView view{*sidebar};
};

} // namespace kestro::test
