/*
 * Exercises the draft store against a sandboxed support folder, then the rule that makes a title
 * from a draft's text. Tests put files in the folder either through the store's own write, which
 * gives the document an id, stamps the time and trims old drafts, or directly, to choose times and
 * contents that write would not produce. Listing then shows which files count as drafts and in
 * what order, newest first. Each test that touches the disk creates its sandbox before asking for
 * any path, because the drafts folder is looked up afresh on each use.
 */
#include "ModelTestSupport.h"
#include "platform/AtomicFile.h"
#include "model/DraftStore.h"
#include "model/DraftTitle.h"
#include "model/OpenDocument.h"
#include "platform/Uuid.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <set>

namespace kestro {
namespace {

using test::pathExists;
using test::readBytes;
using test::Sandbox;
using test::writeBytes;

// The id goes into the name as given, so its letter case must match the file on disk.
std::string draftFile(const std::string& id) { return DraftStore::draftsDirectory() + "/" + id + ".json"; }

// Writes the file directly instead of through the store's write, so the time can be chosen and no
// older draft is evicted while a test is still filling the folder.
void putDraft(const std::string& id, double updatedAt, const std::string& content = "text") {
    writeBytes(draftFile(id), DraftStore::encodeDraft({id, "t", content, updatedAt}));
}

// A document with no file of its own. The text is set through updateContent after construction, so
// it counts as an edit.
std::shared_ptr<OpenDocument> editedUntitled(const std::string& text) {
    auto doc = std::make_shared<OpenDocument>(std::nullopt, std::nullopt, "", "", "utf-8", FormatRegistry::describe(".md"));
    doc->updateContent(text);
    return doc;
}

TEST(DraftStoreTest, LivesInAppSupportDrafts) {
    Sandbox box;
    EXPECT_EQ(DraftStore::draftsDirectory(), box.paths->appSupportDir() + "/Drafts");
    // The folder must exist once its path has been asked for; draftFile and the tests that write
    // straight into it rely on this.
    EXPECT_TRUE(pathExists(box.paths->appSupportDir() + "/Drafts"));
}

TEST(DraftStoreTest, WriteUsesOneFilePerDocumentInTheExactForm) {
    Sandbox box;
    auto doc = editedUntitled("## Meeting notes\nbody");
    // Taken before the write as a lower bound for the stored time.
    double before = DraftStore::now();
    DraftStore::write(*doc);
    ASSERT_TRUE(doc->draftID().has_value());
    EXPECT_TRUE(isUuid(*doc->draftID()));
    const std::string path = draftFile(*doc->draftID());
    auto json = nlohmann::json::parse(readBytes(path));
    EXPECT_EQ(json.size(), 4u);
    EXPECT_EQ(json["id"], *doc->draftID());
    // The title comes from the first line, with its heading marks removed.
    EXPECT_EQ(json["title"], "Meeting notes");
    EXPECT_EQ(json["content"], "## Meeting notes\nbody");
    EXPECT_TRUE(json["updatedAt"].is_number_float());
    EXPECT_GE(json["updatedAt"].get<double>(), before);
    // The reference date is 2001-01-01, not 1970: today is well under 10^9 s from it.
    EXPECT_LT(json["updatedAt"].get<double>(), 1.0e9);
    EXPECT_EQ(readBytes(path).find('\n'), std::string::npos);  // compact

    std::string id = *doc->draftID();
    doc->updateContent("second");
    DraftStore::write(*doc);
    // A second write reuses the id, so it replaces the same file; a fresh id each time would leave
    // two drafts for one document.
    EXPECT_EQ(*doc->draftID(), id);
    auto drafts = DraftStore::list();
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0].content, "second");
}

TEST(DraftStoreTest, DatesAreSecondsSince2001) {
    auto draft = DraftStore::decodeDraft(R"({"id":"123e4567-e89b-12d3-a456-426614174000","title":"","content":"","updatedAt":86400.5})");
    ASSERT_TRUE(draft);
    EXPECT_DOUBLE_EQ(draft->updatedAt, 86400.5);
    // Ids are brought to upper case on reading, so drafts can be compared by id whatever case the
    // file used.
    EXPECT_EQ(draft->id, "123E4567-E89B-12D3-A456-426614174000");  // read case-insensitively
    auto json = nlohmann::json::parse(DraftStore::encodeDraft({"123E4567-E89B-12D3-A456-426614174000", "a", "b", 60}));
    EXPECT_EQ(json["updatedAt"].get<double>(), 60.0);
}

TEST(DraftStoreTest, MalformedFilesAreSkippedAndLeftOnDisk) {
    Sandbox box;
    const std::string dir = DraftStore::draftsDirectory();
    const std::string good = makeUuid();
    putDraft(good, 5);
    // Each entry fails in its own way: no JSON, not an object, a missing member, a wrong type, a
    // bad id, invalid UTF-8 or no content at all. The ids are otherwise valid, so a refusal comes
    // from the fault being tested.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"notjson.json", "{ not json"},
        {"array.json", "[1,2]"},
        {"missing.json", R"({"id":")" + makeUuid() + R"(","title":"t","content":"c"})"},
        {"wrongtype.json", R"({"id":")" + makeUuid() + R"(","title":1,"content":"c","updatedAt":1})"},
        {"datestring.json", R"({"id":")" + makeUuid() + R"(","title":"t","content":"c","updatedAt":"2024"})"},
        {"baduuid.json", R"({"id":"not-a-uuid","title":"t","content":"c","updatedAt":1})"},
        {"badutf8.json", "{\"id\":\"" + makeUuid() + "\",\"title\":\"\xFF\",\"content\":\"c\",\"updatedAt\":1}"},
        {"empty.json", ""},
    };
    for (const auto& [name, text] : bad) writeBytes(dir + "/" + name, text);
    // A huge file is refused by its size before anything is read.
    writeBytes(dir + "/huge.json", "");
    // Growing the file with truncate gives it a size one byte over the limit without writing that
    // much data.
    ASSERT_EQ(::truncate((dir + "/huge.json").c_str(), static_cast<off_t>(DraftStore::maxDraftFileSize + 1)), 0);
    ::mkdir((dir + "/folder.json").c_str(), 0755);
    // A valid draft, yet it is not listed: the extension is matched in lower case only.
    writeBytes(dir + "/upper.JSON", DraftStore::encodeDraft({makeUuid(), "t", "c", 9}));
    // Members beyond the four are ignored.
    const std::string extra = makeUuid();
    // This file is not named after its id and is still listed, because the id is taken from the
    // contents.
    writeBytes(dir + "/extra.json", R"({"id":")" + extra + R"(","title":"t","content":"c","updatedAt":3,"more":[1]})");

    auto drafts = DraftStore::list();
    // Only the two good drafts remain, the one with time 5 ahead of the one with time 3.
    ASSERT_EQ(drafts.size(), 2u);
    EXPECT_EQ(drafts[0].id, good);
    EXPECT_EQ(drafts[1].id, extra);
    for (const auto& [name, text] : bad) EXPECT_TRUE(pathExists(dir + "/" + name)) << name;
}

TEST(DraftStoreTest, EvictionKeepsTheFiftyNewest) {
    Sandbox box;
    std::vector<std::string> ids;
    // Fills the store exactly to its bound, with times 1000 to 1049, far older than a draft
    // written now.
    for (int i = 0; i < 50; ++i) {
        ids.push_back(makeUuid());
        putDraft(ids.back(), 1000 + i);
    }
    // If it counted, there would be 52 entries and ids[1] would be evicted as well.
    writeBytes(DraftStore::draftsDirectory() + "/junk.json", "nope");  // does not count
    auto doc = editedUntitled("newest");
    // This makes 51 drafts, so one has to go: ids[0], with the lowest time.
    DraftStore::write(*doc);
    auto drafts = DraftStore::list();
    ASSERT_EQ(drafts.size(), 50u);
    EXPECT_EQ(drafts.front().id, *doc->draftID());
    EXPECT_FALSE(pathExists(draftFile(ids[0])));  // the oldest
    EXPECT_TRUE(pathExists(draftFile(ids[1])));
    EXPECT_TRUE(pathExists(DraftStore::draftsDirectory() + "/junk.json"));
}

// An open, unedited draft document is not written again: its file is the
// only copy of its text, so the bound passes over it.
TEST(DraftStoreTest, EvictionPassesOverDraftsOpenDocumentsMirror) {
    Sandbox box;
    std::vector<std::string> ids;
    for (int i = 0; i < 50; ++i) {
        ids.push_back(makeUuid());
        putDraft(ids.back(), 1000 + i);
    }
    auto doc = editedUntitled("newest");
    // Kept: the two oldest, one of them named in lower case.
    std::string lower = ids[1];
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    // The store is again one over its bound. The two oldest are protected, the second of them
    // although its case differs from the file name, so ids[2] is removed.
    DraftStore::write(*doc, {ids[0], lower});
    EXPECT_EQ(DraftStore::list().size(), 50u);
    EXPECT_TRUE(pathExists(draftFile(ids[0])));
    EXPECT_TRUE(pathExists(draftFile(ids[1])));
    EXPECT_FALSE(pathExists(draftFile(ids[2])));  // the oldest of the others
    EXPECT_TRUE(pathExists(draftFile(ids[3])));

    // When every other draft is kept, the store holds more than the bound
    // rather than drop one of them.
    std::set<std::string> all(ids.begin(), ids.end());
    // ids[2] is already gone and naming it does no harm; the set now covers all 50 drafts on disk.
    all.insert(*doc->draftID());
    auto another = editedUntitled("another");
    DraftStore::write(*another, all);
    EXPECT_EQ(DraftStore::list().size(), 51u);
    // The draft just written is not in the kept set, but it is not sacrificed to meet the bound
    // either.
    EXPECT_TRUE(pathExists(draftFile(*another->draftID())));
    EXPECT_TRUE(pathExists(draftFile(*doc->draftID())));
}

TEST(DraftStoreTest, EqualTimesKeepFolderOrderAndDeleteIsSilent) {
    Sandbox box;
    const std::string a = makeUuid(), b = makeUuid();
    putDraft(a, 7);
    putDraft(b, 7);
    // Folder enumeration order is whatever readdir gives; list must keep it.
    std::vector<std::string> folderOrder;
    DIR* dir = ::opendir(DraftStore::draftsDirectory().c_str());
    while (dirent* e = ::readdir(dir)) {
        std::string n = e->d_name;
        // A draft's name has 41 characters, 36 for the id and 5 for ".json"; the test also passes
        // over the "." and ".." entries.
        if (n.size() == 41) folderOrder.push_back(n.substr(0, 36));
    }
    ::closedir(dir);
    auto drafts = DraftStore::list();
    ASSERT_EQ(drafts.size(), 2u);
    // With equal times the sort must leave the order alone, so listing has to be stable.
    EXPECT_EQ(drafts[0].id, folderOrder[0]);
    EXPECT_EQ(drafts[1].id, folderOrder[1]);
    DraftStore::deleteDraft(a);
    // Deleting a draft again, or one that never existed, must not throw; the other draft stays.
    DraftStore::deleteDraft(a);
    DraftStore::deleteDraft(makeUuid());
    EXPECT_EQ(DraftStore::list().size(), 1u);
}

TEST(DraftStoreTest, UnwritableStoreIsSilentButRecordsTheId) {
    Sandbox box;
    // A file where the folder should be: nothing can be written under it.
    makeDirectories(box.paths->appSupportDir());
    // A regular file at this path makes both creating the folder and writing into it fail, even
    // for root.
    writeBytes(box.paths->appSupportDir() + "/Drafts", "in the way");
    auto doc = editedUntitled("text");
    DraftStore::write(*doc);
    // The document gets its id although nothing reached the disk, and listing gives an empty
    // result instead of an error.
    EXPECT_TRUE(doc->draftID().has_value());
    EXPECT_TRUE(DraftStore::list().empty());
}

struct TitleCase {
    std::string text;
    std::string title;
};

// The test library finds this by argument lookup, so it must stay in the type's namespace. It
// shortens long texts and escapes them for the log.
void PrintTo(const TitleCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.text).substr(0, 24)); }

class DraftTitleTable : public ::testing::TestWithParam<TitleCase> {};

TEST_P(DraftTitleTable, Title) { EXPECT_EQ(draftTitle(GetParam().text), GetParam().title); }

// A text with nothing but blank lines gets the default title, but "***" gives an empty one: its
// line is not blank, and only then are its marks removed. Underscores go as marks too, so
// snake_case becomes snakecase.
INSTANTIATE_TEST_SUITE_P(
    Cases, DraftTitleTable,
    ::testing::Values(TitleCase{"", "未命名"}, TitleCase{std::string(30, '\n'), "未命名"},
                      TitleCase{"  \n\t\n## Title\nmore", "Title"}, TitleCase{"- item", "item"},
                      TitleCase{"***", ""}, TitleCase{"> * quoted **bold** `code` snake_case", "quoted bold code snakecase"},
                      TitleCase{"\xE3\x80\x80全角空白の後", "全角空白の後"},  // ideographic space is blank
                      TitleCase{"Windows line\r\nnext", "Windows line"},
                      // after 20 blank-only lines the rest is one piece, leading breaks stripped
                      TitleCase{[] {
                                    std::string s;
                                    for (int i = 0; i < 20; ++i) s += " \n";
                                    // Twenty blank lines use up the line-by-line search. What is
                                    // left, "\n# Late\nx", is taken whole: the leading break and
                                    // the heading mark go, and the inner break stays in the title.
                                    return s + "\n# Late\nx";
                                }(),
                                "Late\nx"}));

} // namespace
} // namespace kestro
