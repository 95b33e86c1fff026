/*
 * Checks which rows the sidebar shows after full and incremental reloads, on a fake list instead
 * of real widgets. A test changes the models or the controller, calls reloadDataPreservingState
 * for a full sync or reloadOpenFilesAndOutline for the two upper sections, and compares
 * view.outline(), where two spaces of indent stand for one level. The counters in the view tell
 * replaced rows from rows whose content was only refreshed. The parameterized suites note a
 * counter before the step under test and judge the difference, because the full reload that sets
 * the scene may already have moved it.
 */
#include "SidebarTestSupport.h"

#include <map>

namespace kestro::test {
namespace {

using Lines = std::vector<std::string>;

TEST_F(SidebarTest, RescanKeepsFoldersExpandedAtEveryDepth) {
    openWorkspace();
    // Folders have to be opened from the outside in: row() finds only rows that are in the list,
    // and "a/b" gets one when "a" opens.
    view.userToggle(row("a"));
    view.userToggle(row("a/b"));
    view.userToggle(row("a/b/c"));
    const Lines expanded = {"打开的文件", "文档大纲", "工作区", "  ws", "    a", "      b", "        c",
                            "          deep.md", "      note.md", "    empty", "    z.md"};
    EXPECT_EQ(view.outline(), expanded);

    // Holding on to the old node keeps its address from being reused, so the inequality below
    // really proves that the row has a new node.
    const auto before = view.rows.at(row("a/b/c")).item.node;
    store.rescan();  // new node objects for the same tree
    sidebar->reloadDataPreservingState();
    EXPECT_EQ(view.outline(), expanded);
    EXPECT_NE(view.rows.at(row("a/b/c")).item.node, before);

    // A folder hidden inside a collapsed one comes back open with its parent,
    // across a rescan too.
    view.userToggle(row("a/b"));
    store.rescan();
    sidebar->reloadDataPreservingState();
    // With "a/b" closed, "c" has no row at all, so its open state must be remembered apart from
    // the rows for the last outline to match.
    EXPECT_FALSE(view.rowOfPath(ws + "/a/b/c"));
    view.userToggle(row("a/b"));
    EXPECT_EQ(view.outline(), expanded);

    // A collapsed folder stays collapsed.
    view.userToggle(row("a"));
    sidebar->reloadDataPreservingState();
    // "a/b" and "a/b/c" were open when "a" closed; neither may reappear or force "a" open.
    EXPECT_EQ(view.outline(), (Lines{"打开的文件", "文档大纲", "工作区", "  ws", "    a", "    empty", "    z.md"}));
}

TEST_F(SidebarTest, EmptyFolderIsNotExpandableAndWorkspaceSectionIsBareWithoutWorkspace) {
    // The folders exist on disk already, but store.open has not run, so the workspace section has
    // no root to show.
    sidebar->reloadDataPreservingState();
    EXPECT_EQ(view.outline(), (Lines{"打开的文件", "文档大纲", "工作区"}));
    EXPECT_FALSE(sidebar->isExpandable(SidebarItem::section(SidebarItemKind::workspaceSection)));
    sidebar->expandWorkspaceRoot();  // nothing to expand, nothing breaks
    EXPECT_TRUE(sidebar->expandedPaths().empty());

    openWorkspace();
    // "empty" is a folder like "a", so being expandable depends on having children and not on
    // being a folder.
    EXPECT_FALSE(sidebar->isExpandable(view.rows.at(row("empty")).item));
    EXPECT_TRUE(sidebar->isExpandable(view.rows.at(row("a")).item));
}

TEST_F(SidebarTest, IncrementalRefreshBeforeAnyFullReloadDoesAFullOne) {
    openDocument("one.md");
    // No rows exist yet to be synced, so this call falls back to a full reload and the counter
    // goes to 1. The second call finds rows and leaves it at 1.
    sidebar->reloadOpenFilesAndOutline();
    EXPECT_EQ(view.reloads, 1);
    EXPECT_EQ(view.outline(), (Lines{"打开的文件", "  one.md", "文档大纲", "工作区"}));
    sidebar->reloadOpenFilesAndOutline();
    EXPECT_EQ(view.reloads, 1);
}

TEST_F(SidebarTest, CollapsedOutlineStaysCollapsedWhileHeadingsChange) {
    sidebar->setShowOutlineSection(true);
    sidebar->setOutlineItems({{1, "Title", 0}, {2, "Part", 10}});
    sidebar->reloadDataPreservingState();
    EXPECT_EQ(view.outline(), (Lines{"打开的文件", "文档大纲", "  Title", "  Part", "工作区"}));

    view.userToggle(section(SidebarItemKind::outlineSection));
    // The count goes from 2 to 3 while the section is closed. The reloads alternate between both
    // kinds, since either could wrongly open it again.
    sidebar->setOutlineItems({{1, "Title", 0}, {2, "Part", 10}, {2, "More", 20}});
    sidebar->reloadOpenFilesAndOutline();
    sidebar->reloadDataPreservingState();
    sidebar->reloadOpenFilesAndOutline();
    EXPECT_EQ(view.outline(), (Lines{"打开的文件", "文档大纲", "工作区"}));

    view.userToggle(section(SidebarItemKind::outlineSection));
    // "More" arrived while the section was closed, so opening it must show the current headings
    // and not those from the time it was closed.
    EXPECT_EQ(view.outline(), (Lines{"打开的文件", "文档大纲", "  Title", "  Part", "  More", "工作区"}));
}

// MARK: Incremental sync of the open-files section

struct OpenFilesCase {
    // Becomes the suffix of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    std::vector<std::string> before;
    std::vector<std::string> after;  // names already in "before" are the same documents
    // True when the section's rows must be reset; false when refreshing the content of the
    // existing rows is enough.
    bool rowsReplaced;
};

class OpenFilesSync : public SidebarTest, public ::testing::WithParamInterface<OpenFilesCase> {};

TEST_P(OpenFilesSync, RowsFollowTheDocumentsByIdentity) {
    const auto& c = GetParam();
    // Maps a name to its one document object, so that a name in both lists of a case means the
    // same document and not just an equal one.
    std::map<std::string, std::shared_ptr<OpenDocument>> docs;
    for (const auto& name : c.before) docs[name] = openDocument(name);
    sidebar->reloadDataPreservingState();
    const int resets = view.sectionResets, refreshes = view.contentRefreshes;

    // The list is rewritten directly, so one sync sees the whole change at once, whether it is an
    // eviction, a new order or both ends of a swap.
    files.documents.clear();
    for (const auto& name : c.after) {
        // Only names new to the case get a new document. For EvictionSameCount that is "d" alone:
        // the count stays 3, so comparing counts would miss the change.
        if (!docs.count(name)) docs[name] = makeDocument(paths.root() + "/" + name);
        files.documents.push_back(docs[name]);
    }
    sidebar->reloadOpenFilesAndOutline();

    std::vector<std::shared_ptr<OpenDocument>> shown;
    for (const auto& r : view.rows)
        if (r.item.kind == SidebarItemKind::document) shown.push_back(r.item.document);
    // Comparing shared pointers compares addresses, so this checks both the identity and the order
    // of the documents.
    EXPECT_EQ(shown, files.documents);
    EXPECT_EQ(view.sectionResets - resets, c.rowsReplaced ? 1 : 0);
    // One content refresh is due whether or not rows were replaced, and the full reload count
    // stays at the 1 from the setup.
    EXPECT_EQ(view.contentRefreshes - refreshes, 1);
    EXPECT_EQ(view.reloads, 1);
    if (!c.after.empty()) {
        // Matters most for FirstDocument, where the section goes from no rows to one and must come
        // up open.
        EXPECT_TRUE(view.rows.at(section(SidebarItemKind::openFilesSection)).expanded);
    }
}

// Reordered keeps the count and the set of documents, so only a comparison by position can notice
// it.
INSTANTIATE_TEST_SUITE_P(Sidebar, OpenFilesSync,
                         ::testing::Values(OpenFilesCase{"Grow", {"a", "b", "c"}, {"a", "b", "c", "d"}, true},
                                           OpenFilesCase{"Shrink", {"a", "b", "c"}, {"a", "c"}, true},
                                           OpenFilesCase{"SameDocuments", {"a", "b", "c"}, {"a", "b", "c"}, false},
                                           OpenFilesCase{"EvictionSameCount", {"a", "b", "c"}, {"b", "c", "d"}, true},
                                           OpenFilesCase{"Reordered", {"a", "b"}, {"b", "a"}, true},
                                           OpenFilesCase{"FirstDocument", {}, {"a"}, true},
                                           OpenFilesCase{"LastClosed", {"a"}, {}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// MARK: Incremental sync of the outline section

struct OutlineCase {
    const char* name;
    // Whether the outline is shown at all; when false, the headings are kept but give no rows.
    bool showBefore;
    size_t countBefore;
    bool showAfter;
    size_t countAfter;
    // True when the number of visible rows changes, counting a hidden outline as 0.
    // SourceModeHidesRows goes from 2 to 0, while HiddenStaysHidden goes from 2 headings to 5 but
    // from 0 rows to 0.
    bool rowsReplaced;
};

class OutlineSync : public SidebarTest, public ::testing::WithParamInterface<OutlineCase> {};

// Levels cycle through 1, 2 and 3. With the prefix "new ", i = 4 gives level 2, the text "new 4"
// and 400 as the last value.
std::vector<SidebarOutlineItem> headings(size_t count, const std::string& prefix) {
    std::vector<SidebarOutlineItem> out;
    for (size_t i = 0; i < count; ++i) out.push_back({1 + static_cast<int64_t>(i % 3), prefix + std::to_string(i), 100 * static_cast<int64_t>(i)});
    return out;
}

TEST_P(OutlineSync, RowsFollowCountAndVisibility) {
    const auto& c = GetParam();
    sidebar->setShowOutlineSection(c.showBefore);
    sidebar->setOutlineItems(headings(c.countBefore, "old "));
    sidebar->reloadDataPreservingState();
    const int resets = view.sectionResets;

    // Nothing is synced between these two setters, so the single reload has to handle a change of
    // visibility and of count together.
    sidebar->setShowOutlineSection(c.showAfter);
    sidebar->setOutlineItems(headings(c.countAfter, "new "));
    sidebar->reloadOpenFilesAndOutline();

    Lines expected = {"打开的文件", "文档大纲"};
    if (c.showAfter)
        for (size_t i = 0; i < c.countAfter; ++i) expected.push_back("  new " + std::to_string(i));
    expected.push_back("工作区");
    // The prefix changes from "old " to "new ", so a row that kept its former text fails here even
    // when the count is the same.
    EXPECT_EQ(view.outline(), expected);
    EXPECT_EQ(view.sectionResets - resets, c.rowsReplaced ? 1 : 0);
    EXPECT_EQ(sidebar->isExpandable(SidebarItem::section(SidebarItemKind::outlineSection)), c.showAfter && c.countAfter > 0);
}

INSTANTIATE_TEST_SUITE_P(Sidebar, OutlineSync,
                         ::testing::Values(OutlineCase{"Grow", true, 2, true, 3, true},
                                           OutlineCase{"Shrink", true, 3, true, 1, true},
                                           OutlineCase{"SameCountNewTexts", true, 2, true, 2, false},
                                           OutlineCase{"SourceModeHidesRows", true, 2, false, 2, true},
                                           OutlineCase{"BackToMarkdownShowsRows", false, 2, true, 2, true},
                                           OutlineCase{"AllHeadingsDeleted", true, 2, true, 0, true},
                                           OutlineCase{"HiddenStaysHidden", false, 2, false, 5, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SidebarTest, RowsShowNamesDirtyDotsAndUndecodableNames) {
    auto clean = openDocument("clean.md");
    auto dirty = openDocument("dirty.md", true);
    // A document without a URL has no file name to show and appears as "未命名".
    files.add(makeDocument(std::nullopt), false);
    // The byte E9 followed by a dot is not valid UTF-8, so the row must show U+FFFD in its place.
    // The file is made before the workspace opens so that the store finds it.
    makeFile(ws + "/caf\xe9.md");
    openWorkspace();
    sidebar->setShowOutlineSection(true);
    sidebar->setOutlineItems({{3, "Deep \xff heading", 42}});
    sidebar->reloadOpenFilesAndOutline();

    EXPECT_EQ(view.outline(), (Lines{"打开的文件", "  clean.md", "  dirty.md", "  未命名", "文档大纲", "  Deep \uFFFD heading",
                                     "工作区", "  ws", "    a", "    empty", "    caf\uFFFD.md", "    z.md"}));
    // Row 0 is the section header, so rows 1 and 2 are clean.md and dirty.md; the untitled
    // document and the outline header follow, which puts the heading at row 5.
    EXPECT_FALSE(sidebar->content(view.rows.at(1).item).dirty);
    EXPECT_TRUE(sidebar->content(view.rows.at(2).item).dirty);
    const auto heading = sidebar->content(view.rows.at(5).item);
    EXPECT_EQ(heading.style, SidebarRowContent::Style::outline);
    EXPECT_EQ(heading.level, 3);
    EXPECT_EQ(sidebar->content(view.rows.at(row("a")).item).iconName, "folder-symbolic");
    EXPECT_EQ(sidebar->content(view.rows.at(row("z.md")).item).iconName, "text-x-generic-symbolic");

    // Headings shrink before the rows are synced: stale rows show nothing.
    sidebar->setOutlineItems({});
    EXPECT_EQ(sidebar->content(view.rows.at(5).item).title, "");
}

} // namespace
} // namespace kestro::test
