#include "model/EditorContentBinding.h"
#include "model/FilePath.h"
#include "model/OpenFilesModel.h"
#include "model/TextHandoff.h"
#include "platform/Log.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kestro {
namespace {

std::shared_ptr<OpenDocument> fileDoc(const std::string& path, const std::string& text = "") {
    return std::make_shared<OpenDocument>(path, std::nullopt, text, text, "utf-8", FormatRegistry::describe("md"));
}

std::shared_ptr<OpenDocument> untitled() {
    return std::make_shared<OpenDocument>(std::nullopt, std::nullopt, "", "", "utf-8", FormatRegistry::describe(".md"));
}

struct CountingModel : OpenFilesModel {
    int changes = 0;
    CountingModel() {
        onDidChange = [this] { ++changes; };
    }
};

TEST(FilePathTest, StandardizesWithoutResolvingLinksAndKeepsBytes) {
    EXPECT_EQ(FilePath::standardized("/a//b/./c/../d/"), "/a/b/d");
    EXPECT_EQ(FilePath::standardized("/.."), "/");
    EXPECT_EQ(FilePath::standardized("/Docs/Read.MD"), "/Docs/Read.MD");
    // A Latin-1 file name is bytes, not text: it stays exactly as given.
    EXPECT_EQ(FilePath::standardized("/tmp/./caf\xE9.md"), "/tmp/caf\xE9.md");
    EXPECT_EQ(FilePath::extension("/a/archive.tar.gz"), "gz");
    EXPECT_EQ(FilePath::extension("/a/.env"), "");
    EXPECT_EQ(FilePath::lastComponent("/a/b/"), "b");
}

TEST(OpenDocumentTest, DerivedValues) {
    auto doc = untitled();
    EXPECT_FALSE(doc->isDirty());
    EXPECT_FALSE(doc->needsDraft());
    EXPECT_EQ(doc->displayName(), "未命名");
    doc->updateContent("x");
    EXPECT_TRUE(doc->needsDraft());
    auto file = fileDoc("/notes/today.md", "a");
    file->updateContent("b");
    EXPECT_TRUE(file->isDirty());
    EXPECT_FALSE(file->needsDraft());
    EXPECT_EQ(file->displayName(), "today.md");
}

TEST(OpenFilesModelTest, EquivalentPathFindsTheOpenEntry) {
    CountingModel model;
    auto first = fileDoc("/docs/a.md");
    EXPECT_TRUE(model.add(fileDoc("/docs/other.md"), true));
    EXPECT_TRUE(model.add(first, false));
    model.changes = 0;
    EXPECT_FALSE(model.add(fileDoc("/docs/./a.md"), true));
    EXPECT_EQ(model.documents.size(), 2u);
    EXPECT_EQ(model.activeDocument(), first);
    EXPECT_EQ(model.changes, 1);
    EXPECT_EQ(model.document("/docs//a.md"), first);
    EXPECT_EQ(model.document("/docs/b.md"), nullptr);
    // Non-UTF-8 names compare byte for byte.
    auto latin = fileDoc("/docs/caf\xE9.md");
    EXPECT_TRUE(model.add(latin, false));
    EXPECT_EQ(model.document("/docs/./caf\xE9.md"), latin);
    EXPECT_EQ(model.document("/docs/caf\xC3\xA9.md"), nullptr);
}

TEST(OpenFilesModelTest, UntitledDocumentsAreAllKept) {
    OpenFilesModel model;
    EXPECT_TRUE(model.add(untitled(), false));
    EXPECT_TRUE(model.add(untitled(), false));
    EXPECT_EQ(model.documents.size(), 2u);
}

TEST(OpenFilesModelTest, EvictionPrefersTheOldestCleanDocument) {
    CountingModel model;
    for (int i = 0; i < 50; ++i) model.add(fileDoc("/d/" + std::to_string(i) + ".md"), false);
    auto first = model.documents[0];
    auto active = model.documents[2];
    model.setActive(active);
    model.changes = 0;
    auto added = fileDoc("/d/new.md");
    EXPECT_TRUE(model.add(added, true));
    EXPECT_EQ(model.changes, 1);
    EXPECT_EQ(model.documents.size(), 50u);
    EXPECT_NE(model.documents[0], first);
    EXPECT_EQ(model.documents[1], active);
    EXPECT_EQ(model.documents[49], added);
    EXPECT_EQ(model.activeIndex, 49);
}

TEST(OpenFilesModelTest, EvictionNeverDropsUnsavedText) {
    OpenFilesModel model;
    for (int i = 0; i < 50; ++i) model.add(fileDoc("/d/" + std::to_string(i) + ".md"), false);
    model.setActive(model.documents[0]);
    for (size_t i = 1; i < 50; ++i) model.documents[i]->updateContent("unsaved");
    const auto before = model.documents;
    auto added = fileDoc("/d/new.md");
    model.add(added, false);
    // Every candidate is dirty: nothing goes, the list grows past the bound.
    ASSERT_EQ(model.documents.size(), 51u);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), model.documents.begin()));
    EXPECT_EQ(model.documents.back(), added);
    EXPECT_EQ(model.activeDocument(), before[0]);
    // Once one is saved, the next addition evicts it and only it.
    model.documents[5]->markWritten("unsaved", std::nullopt);
    auto saved = model.documents[5];
    model.add(fileDoc("/d/new2.md"), false);
    EXPECT_EQ(model.documents.size(), 51u);
    EXPECT_EQ(std::find(model.documents.begin(), model.documents.end(), saved), model.documents.end());
}

TEST(OpenFilesModelTest, RemoveActivatesTheFollowingDocument) {
    CountingModel model;
    auto a = fileDoc("/a.md"), b = fileDoc("/b.md"), c = fileDoc("/c.md");
    for (auto& d : {a, b, c}) model.add(d, false);

    model.setActive(c);
    EXPECT_EQ(model.remove(c), b);  // last removed: new last becomes active
    EXPECT_EQ(model.activeIndex, 1);

    model.add(c, false);
    model.setActive(b);
    EXPECT_EQ(model.remove(b), c);  // middle removed: the next one
    EXPECT_EQ(model.activeIndex, 1);

    model.setActive(c);
    EXPECT_EQ(model.remove(a), nullptr);  // before the active one: index shifts
    EXPECT_EQ(model.activeIndex, 0);
    EXPECT_EQ(model.activeDocument(), c);

    EXPECT_EQ(model.remove(c), nullptr);  // the only one
    EXPECT_FALSE(model.activeIndex.has_value());

    model.changes = 0;
    EXPECT_EQ(model.remove(a), nullptr);
    model.setActive(a);
    EXPECT_EQ(model.changes, 0);
}

TEST(OpenFilesModelTest, OutOfRangeIndexMeansNoActiveDocument) {
    OpenFilesModel model;
    model.add(untitled(), false);
    model.activeIndex = 5;
    EXPECT_EQ(model.activeDocument(), nullptr);
    model.activeIndex = -1;
    EXPECT_EQ(model.activeDocument(), nullptr);
}

TEST(OpenFilesModelTest, UniqueURLsKeepsFirstSpellingInOrder) {
    auto out = OpenFilesModel::uniqueURLs({"/x/a.md", "/x/b.md", "/x/../x/a.md"});
    EXPECT_EQ(out, (std::vector<std::string>{"/x/a.md", "/x/b.md"}));
}

TEST(TextHandoffTest, StaleAnswerIsDropped) {
    TextHandoff handoff;
    handoff.setGeneration(6);
    std::vector<TextHandoff::Completion> pending;
    auto request = [&](TextHandoff::Completion done) { pending.push_back(std::move(done)); };
    std::vector<std::string> applied;
    uint64_t t7 = handoff.advance();
    handoff.run(t7, request, [&](const std::string& text) { applied.push_back("7:" + text); });
    uint64_t t8 = handoff.advance();
    handoff.run(t8, request, [&](const std::string& text) { applied.push_back("8:" + text); });
    handoff.run(t7, request, [&](const std::string&) { applied.push_back("never"); });
    ASSERT_EQ(pending.size(), 2u);  // the stale run did not even ask
    pending[0]("old");
    pending[1]("new");
    EXPECT_EQ(applied, std::vector<std::string>{"8:new"});
}

TEST(TextHandoffTest, AnswerAfterTheHandoffIsGoneDoesNothing) {
    TextHandoff::Completion pending;
    bool ran = false;
    {
        TextHandoff handoff;
        handoff.run(handoff.generation(), [&](TextHandoff::Completion done) { pending = std::move(done); },
                    [&](const std::string&) { ran = true; });
    }
    pending("late");
    EXPECT_FALSE(ran);
}

TEST(TextHandoffTest, GenerationWraps) {
    TextHandoff handoff;
    handoff.setGeneration(UINT64_MAX);
    EXPECT_EQ(handoff.advance(), 0u);
}

TEST(EditorContentBindingTest, AcceptsOnlyCurrentReportsForTheActiveDocument) {
    std::vector<std::string> lines;
    Log::setSink([&](const std::string& line) { lines.push_back(line); });
    OpenFilesModel model;
    auto a = untitled(), b = untitled();
    model.add(a, true);
    model.add(b, false);
    EditorContentBinding binding{4, a};
    EXPECT_TRUE(binding.accepts(4, model));
    EXPECT_FALSE(binding.accepts(3, model));
    model.setActive(b);
    EXPECT_FALSE(binding.accepts(4, model));  // right generation, document no longer active
    EditorContentBinding gone;
    {
        auto temp = untitled();
        gone = {9, temp};
    }
    EXPECT_FALSE(gone.accepts(9, model));
    Log::setSink(nullptr);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "[content] 丢弃过期回传 generation=3 current=4");
}

} // namespace
} // namespace kestro
