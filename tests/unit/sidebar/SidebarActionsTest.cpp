/*
 * Exercises what the sidebar controller does in answer to menus, keys, selection and renaming. The
 * fixture opens two documents and a workspace, and the controller's callbacks are recorded as
 * lines of text that each test compares with what it expects. The fake list plays the part of the
 * user, so selections and toggles arrive as a view would send them. Taking the log empties it, so
 * each comparison also shows that nothing else was called since the last one.
 */
#include "SidebarTestSupport.h"

#include <unistd.h>

namespace kestro::test {
namespace {

using Lines = std::vector<std::string>;

// The callbacks a sidebar made, one line each.
struct CallLog {
    Lines calls;
    // The callbacks hold a pointer to this log, so it must stay in place for as long as the
    // sidebar can call them.
    void attach(SidebarController& s) {
        s.onActivateDocument = [this](const auto& doc) { calls.push_back("activate " + doc->displayName()); };
        s.onOpenURL = [this](const std::string& url) { calls.push_back("open " + url); };
        s.onCloseDocument = [this](const auto& doc) { calls.push_back("close " + doc->displayName()); };
        s.onCreateFile = [this](const std::string& url) { calls.push_back("newFile " + url); };
        s.onCreateFolder = [this](const std::string& url) { calls.push_back("newFolder " + url); };
        s.onRename = [this](const std::string& url, const std::string& name) { calls.push_back("rename " + url + " -> " + name); };
        s.onDelete = [this](const std::string& url) { calls.push_back("delete " + url); };
        s.onReveal = [this](const std::string& url) { calls.push_back("reveal " + url); };
        s.onOutlineClick = [this](int64_t pos) { calls.push_back("outline " + std::to_string(pos)); };
        s.onSwitchWorkspace = [this] { calls.push_back("switchWorkspace"); };
        s.onCloseWorkspace = [this] { calls.push_back("closeWorkspace"); };
    }
    Lines take() { return std::exchange(calls, {}); }
};

Lines describe(const std::vector<SidebarMenuItem>& menu) {
    Lines out;
    // A disabled entry is written without its action, so the expected lines show at a glance what
    // can be chosen.
    for (const auto& m : menu) out.push_back(m.separator ? "---" : m.title + (m.enabled() ? " -> " + m.action : " (disabled)"));
    return out;
}

class SidebarActions : public SidebarTest {
protected:
    void SetUp() override {
        // Comes first, because the steps below use the sidebar that the base fixture provides.
        SidebarTest::SetUp();
        log.attach(*sidebar);
        saved = openDocument("saved.md");
        // Has no file behind it, which gives the menu tests a document that can be closed but not
        // revealed.
        untitled = makeDocument(std::nullopt, true);
        files.add(untitled, false);
        sidebar->setShowOutlineSection(true);
        // The last number of each entry is the position that choosing it reports: the second one
        // gives "outline 57".
        sidebar->setOutlineItems({{1, "Title", 0}, {2, "Part", 57}});
        openWorkspace();
        // Opens the folder so that a/note.md has a row to find. The workspace has to be open by
        // then, as the row is looked up first.
        view.userToggle(row("a"));
    }
    // Returns a copy of the item, so it stays usable after the list has been rebuilt.
    SidebarItem node(const std::string& relative) const { return view.rows.at(row(relative)).item; }
    SidebarItem doc(const std::shared_ptr<OpenDocument>& d) const { return {SidebarItemKind::document, d, nullptr, 0}; }
    static SidebarItem outline(size_t i) { return {SidebarItemKind::outlineEntry, nullptr, nullptr, i}; }
    static SidebarItem sectionItem(SidebarItemKind k) { return SidebarItem::section(k); }

    CallLog log;
    std::shared_ptr<OpenDocument> saved, untitled;
};

TEST_F(SidebarActions, ContextMenuPerRowKind) {
    // Shared by two cases: the workspace header and the empty area offer the same menu while a
    // workspace is open.
    const Lines workspaceMenu = {"切换工作区… -> switch-workspace", "移除工作区 -> close-workspace"};
    const struct {
        const char* what;
        // Empty for a click below the rows.
        std::optional<SidebarItem> row;
        Lines menu;
    } cases[] = {
        {"document with file", doc(saved), {"关闭 -> close", "在文件管理器中显示 -> reveal"}},
        {"untitled document", doc(untitled), {"关闭 -> close", "在文件管理器中显示 (disabled)"}},
        {"workspace header", sectionItem(SidebarItemKind::workspaceSection), workspaceMenu},
        {"empty area, workspace open", std::nullopt, workspaceMenu},
        {"folder", node("a"),
         {"新建文件 -> new-file", "新建文件夹 -> new-folder", "---", "重命名 -> rename", "删除 -> delete", "---",
          "在文件管理器中显示 -> reveal"}},
        {"workspace root", node(""),
         {"新建文件 -> new-file", "新建文件夹 -> new-folder", "---", "重命名 -> rename", "移除工作区 -> close-workspace", "---",
          "在文件管理器中显示 -> reveal"}},
        {"file", node("z.md"), {"重命名 -> rename", "删除 -> delete", "---", "在文件管理器中显示 -> reveal"}},
        {"outline row", outline(0), {}},
        {"open-files header", sectionItem(SidebarItemKind::openFilesSection), {}},
        {"outline header", sectionItem(SidebarItemKind::outlineSection), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(sidebar->contextMenu(c.row)), c.menu) << c.what;

    // Closing the workspace separates the two menus that were equal before. The empty area keeps a
    // single disabled line, while the header offers opening a workspace through the same action id
    // that otherwise switches.
    store.close();
    EXPECT_EQ(describe(sidebar->contextMenu(std::nullopt)), (Lines{"工作区未打开 (disabled)"}));
    EXPECT_EQ(describe(sidebar->contextMenu(sectionItem(SidebarItemKind::workspaceSection))),
              (Lines{"打开工作区… -> switch-workspace"}));
}

TEST_F(SidebarActions, MenuActionsAndKeysReachTheCallbacks) {
    const struct {
        const char* action;
        std::optional<SidebarItem> row;
        Lines calls;
    } cases[] = {
        {"close", doc(untitled), {"close 未命名"}},
        {"reveal", doc(saved), {"reveal " + paths.root() + "/saved.md"}},
        {"reveal", doc(untitled), {}},
        {"new-file", node("a"), {"newFile " + ws + "/a"}},
        {"new-folder", node(""), {"newFolder " + ws}},
        {"delete", node("a/note.md"), {"delete " + ws + "/a/note.md"}},
        {"delete", node(""), {}},  // the root is removed from the sidebar, never trashed
        {"close-workspace", node(""), {"closeWorkspace"}},
        {"reveal", node("z.md"), {"reveal " + ws + "/z.md"}},
        {"switch-workspace", sectionItem(SidebarItemKind::workspaceSection), {"switchWorkspace"}},
        {"switch-workspace", std::nullopt, {"switchWorkspace"}},
        {"close", node("z.md"), {}},  // not on that row's menu
        {"no-such-action", node("z.md"), {}},
    };
    for (const auto& c : cases) {
        // An action takes effect only if the menu of that row offers it enabled. That is why
        // revealing the untitled document and closing a workspace file leave the log empty.
        sidebar->performMenuAction(c.action, c.row);
        EXPECT_EQ(log.take(), c.calls) << c.action;
    }

    // Of these key presses only the one on the file reports a deletion. The workspace root and the
    // document leave no line, and the close button adds the second one.
    sidebar->deletePressed(node("z.md"));
    sidebar->deletePressed(node(""));
    sidebar->deletePressed(doc(saved));
    sidebar->closeButtonPressed(doc(saved));
    EXPECT_EQ(log.take(), (Lines{"delete " + ws + "/z.md", "close saved.md"}));

    // Choosing rename starts editing in the row and calls nothing yet; the callback waits for the
    // commit.
    sidebar->performMenuAction("rename", node("z.md"));
    EXPECT_EQ(sidebar->renamingURL(), ws + "/z.md");
    EXPECT_TRUE(log.take().empty());
}

TEST_F(SidebarActions, UserSelectionReportsEachRowKind) {
    view.userSelect(1);  // saved.md
    // One past the header is the first entry, so two past it is the second, whose position is 57.
    view.userSelect(section(SidebarItemKind::outlineSection) + 2);
    view.userSelect(row("a/note.md"));
    view.userSelect(row("a"));  // a folder only opens and closes
    EXPECT_EQ(log.take(), (Lines{"activate saved.md", "outline 57", "open " + ws + "/a/note.md"}));

    // Enter on an outline row scrolls there again; on a folder it toggles it.
    sidebar->rowActivated(outline(1));
    // The folder was open from the set-up, so activating it closes it. Its child row disappears
    // and its path leaves the expanded set, without a callback.
    sidebar->rowActivated(node("a"));
    EXPECT_EQ(log.take(), (Lines{"outline 57"}));
    EXPECT_FALSE(view.rowOfPath(ws + "/a/note.md"));
    EXPECT_FALSE(sidebar->expandedPaths().count(ws + "/a"));
}

TEST_F(SidebarActions, SelectingFromTheProgramIsQuietAndSelectionSurvivesReloads) {
    sidebar->select(untitled);
    // Row 0 is the header of the open files, followed by saved.md at 1 and the untitled document
    // at 2.
    EXPECT_EQ(view.selected, 2u);
    sidebar->select(makeDocument(std::nullopt));  // not open: nothing changes
    EXPECT_EQ(view.selected, 2u);

    view.userSelect(row("a/note.md"));
    EXPECT_EQ(log.take(), (Lines{"open " + ws + "/a/note.md"}));
    store.rescan();
    // The reload drops the rows and the selection with them, so the controller has to find the
    // item again. The empty log further down shows that this does not open the file a second time.
    sidebar->reloadDataPreservingState();
    ASSERT_TRUE(view.selected);
    EXPECT_EQ(*view.selected, row("a/note.md"));

    // A new document above the selection keeps it on the same item.
    openDocument("third.md");
    sidebar->reloadOpenFilesAndOutline();
    // The row is looked up by path, because the new document has pushed it down by one.
    EXPECT_EQ(view.selected, view.rowOfPath(ws + "/a/note.md"));
    EXPECT_TRUE(log.take().empty());

    // With its section collapsed a document has no row to select.
    view.userToggle(section(SidebarItemKind::openFilesSection));
    // The document is open but has no row now, so the selection stays on the file instead of being
    // cleared.
    sidebar->select(saved);
    EXPECT_EQ(view.selected, view.rowOfPath(ws + "/a/note.md"));
    EXPECT_TRUE(log.take().empty());
}

// MARK: In-place rename

TEST_F(SidebarActions, RenameTrimsAndIgnoresEmptyOrUnchangedNames) {
    // Spaces and tabs are cut from both ends before the name is compared with the old one, so "
    // \tz.md " counts as unchanged. A space inside the name is kept.
    const struct {
        const char* typed;
        Lines calls;
    } cases[] = {
        {"y.md", {"rename " + ws + "/z.md -> y.md"}},
        {"  y.md\t", {"rename " + ws + "/z.md -> y.md"}},
        {"my notes.md", {"rename " + ws + "/z.md -> my notes.md"}},
        {"z.md", {}},
        {" \tz.md ", {}},
        {"", {}},
        {"   \t ", {}},
    };
    for (const auto& c : cases) {
        // Started afresh for each case, since a commit ends the rename even when nothing is
        // reported.
        ASSERT_TRUE(sidebar->beginRename(node("z.md")));
        EXPECT_EQ(sidebar->renameText(), "z.md");
        sidebar->updateRenameText(c.typed);
        sidebar->commitRename();
        EXPECT_FALSE(sidebar->isRenaming());
        EXPECT_EQ(log.take(), c.calls) << '"' << c.typed << '"';
    }

    // Open documents cannot be renamed in place, so the call is refused.
    EXPECT_FALSE(sidebar->beginRename(doc(saved)));
    sidebar->beginRename(node("a"));
    sidebar->updateRenameText("b");
    sidebar->cancelRename();
    // The cancelled rename has taken the typed text with it, so this commit has nothing to report.
    sidebar->commitRename();
    EXPECT_TRUE(log.take().empty());
}

TEST_F(SidebarActions, RenameKeepsItsItemAcrossARescanAndEndsWhenItVanishes) {
    sidebar->beginRename(node("z.md"));
    sidebar->updateRenameText("y.md");
    makeFile(ws + "/a0.md");  // sorts before z.md: the row moves
    store.rescan();
    sidebar->reloadDataPreservingState();
    // Looks the row up again, since the item from before the rescan may be out of date. The rename
    // and its half-typed text belong to the file and not to a row number.
    ASSERT_TRUE(sidebar->isRenaming(view.rows.at(row("z.md")).item));
    EXPECT_EQ(sidebar->renameText(), "y.md");
    sidebar->commitRename();
    EXPECT_EQ(log.take(), (Lines{"rename " + ws + "/z.md -> y.md"}));

    sidebar->beginRename(node("a/note.md"));
    ::unlink((ws + "/a/note.md").c_str());
    store.rescan();
    sidebar->reloadDataPreservingState();
    EXPECT_FALSE(sidebar->isRenaming());
    // With the file gone the reload has already ended the rename, so the commit is without effect
    // and no callback names a missing path.
    sidebar->commitRename();
    EXPECT_TRUE(log.take().empty());
}

TEST_F(SidebarActions, UndecodableNameIsRenamedThroughItsBytePath) {
    // The byte e9 before a dot is not valid UTF-8, so the name can be shown only with a
    // replacement character while the path keeps the byte.
    const std::string raw = ws + "/caf\xe9.md";
    makeFile(raw);
    store.rescan();
    sidebar->reloadDataPreservingState();
    const auto item = view.rows.at(row("caf\xe9.md")).item;

    sidebar->beginRename(item);
    EXPECT_EQ(sidebar->renameText(), "caf\uFFFD.md");
    // The text is compared with the name as shown, not with the raw bytes. Otherwise an untouched
    // commit would rename the file to one with the replacement character in it.
    sidebar->commitRename();  // left as shown: no rename
    sidebar->beginRename(item);
    sidebar->updateRenameText("café.md");
    sidebar->commitRename();
    view.userSelect(row("caf\xe9.md"));
    // Both lines carry the raw path, so the rename and the later opening reach the real file.
    EXPECT_EQ(log.take(), (Lines{"rename " + raw + " -> café.md", "open " + raw}));
}

} // namespace
} // namespace kestro::test
