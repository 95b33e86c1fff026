/*
 * Runs whole searches over temporary folders and checks matches, positions, file selection, limits
 * and errors. Most tests go through `runSearch`, which blocks until the summary is in; those about
 * rejected patterns and cancelling drive WorkspaceSearch directly, since there the timing of
 * callbacks is what counts. Matches arrive in batches per file, while the summary arrives once at
 * the end and carries the counts and the reasons for skipping or stopping. Positions come in two
 * units, UTF-8 bytes and UTF-16 units, so several texts contain characters where the two differ.
 */
#include "search/WorkspaceSearch.h"

#include "SearchTestSupport.h"
#include "model/FileEngine.h"
#include "search/SearchError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace kestro {
namespace {

using test::Collected;
using test::runSearch;
using test::TempFolder;

SearchQuery literal(std::string pattern) {
    SearchQuery q;
    q.pattern = std::move(pattern);
    return q;
}

// ---- matching modes ---------------------------------------------------

struct ModeCase {
    std::string name;
    std::string pattern;
    bool caseSensitive;
    bool wholeWord;
    bool regex;
    std::vector<std::string> expected;  // "rel:line:matched"
};

// All cases share one folder, made once before the first and removed after the last. They must
// therefore only read it: a file added by one case would change the counts of the others.
class SearchModes : public ::testing::TestWithParam<ModeCase> {
protected:
    static void SetUpTestSuite() {
        folder = new TempFolder;
        folder->write("a.md", "Hello world\nhello World\nworldwide hello_world\nconcatenate cat\n");
        folder->write("b.txt", "price: $5.00 (a.b*)\nid=42 id=7x\r\nfoo  bar\n");
        folder->write("cjk.md", "学习中文很有趣\n中文\nΣίσυφος ΣΊΣΥΦΟΣ\n");
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    static TempFolder* folder;
};
TempFolder* SearchModes::folder = nullptr;

TEST_P(SearchModes, FindsExactlyTheseMatches) {
    const ModeCase& c = GetParam();
    SearchQuery q;
    q.pattern = c.pattern;
    q.caseSensitive = c.caseSensitive;
    q.wholeWord = c.wholeWord;
    q.regex = c.regex;
    const Collected result = runSearch(q, folder->path());
    EXPECT_EQ(result.lines(), c.expected);
    EXPECT_TRUE(result.done);
    // The summary is counted apart from the delivered matches, so both are compared with the
    // expected list.
    EXPECT_EQ(result.summary.matches, c.expected.size());
    // Files without a match count as searched too, so this is 3 even for cases that expect
    // nothing.
    EXPECT_EQ(result.summary.filesSearched, 3u);
}

// Word boundaries treat `_` as part of a word, so whole-word `world` skips `hello_world` as well
// as `worldwide`. Chinese text has no spaces to go by, and 中文 counts as a whole word inside
// 学习中文很有趣. `\dx$` must find `7x` in front of `\r\n`, which requires the `\r` to be taken off
// before matching.
INSTANTIATE_TEST_SUITE_P(
    Search, SearchModes,
    ::testing::Values(
        ModeCase{"LiteralIgnoresCase", "hello", false, false, false,
                 {"a.md:1:Hello", "a.md:2:hello", "a.md:3:hello"}},
        ModeCase{"LiteralCaseSensitive", "World", true, false, false, {"a.md:2:World"}},
        ModeCase{"LiteralTakesRegexSyntaxAsText", "(a.b*)", false, false, false, {"b.txt:1:(a.b*)"}},
        ModeCase{"LiteralDollar", "$5.00", false, false, false, {"b.txt:1:$5.00"}},
        ModeCase{"WholeWordSkipsWordInsideWords", "world", false, true, false, {"a.md:1:world", "a.md:2:World"}},
        ModeCase{"WholeWordCat", "cat", false, true, false, {"a.md:4:cat"}},
        ModeCase{"WholeWordCjkNeedsNoSpaces", "中文", false, true, false, {"cjk.md:1:中文", "cjk.md:2:中文"}},
        ModeCase{"CaselessIsUnicode", "σίσυφος", false, false, false,
                 {"cjk.md:3:Σίσυφος", "cjk.md:3:ΣΊΣΥΦΟΣ"}},
        ModeCase{"RegexClassAndGroup", "id=(\\d+)\\b", false, false, true, {"b.txt:2:id=42"}},
        ModeCase{"RegexAnchorsAreLineEndsEvenWithCrlf", "\\dx$", false, false, true, {"b.txt:2:7x"}},
        ModeCase{"RegexNeverSpansLines", "cat\\s+Hello", false, false, true, {}},
        ModeCase{"RegexWholeWord", "w\\w+d", false, true, true, {"a.md:1:world", "a.md:2:World"}},
        ModeCase{"RegexEmptyMatchesAreNotResults", "z*", false, false, true, {}}),
    [](const auto& info) { return info.param.name; });

TEST(WorkspaceSearch, ReportsLinesColumnsAndPreviewRanges) {
    TempFolder folder;
    // Line 2 has a character beyond the BMP before the match: two UTF-16 units.
    folder.write("n.md", "\xEF\xBB\xBFskip\n😀中 key here key\r\nlast\n");
    const Collected result = runSearch(literal("key"), folder.path());
    // Points into `result`, which must outlive it.
    const FileMatches* file = result.find("n.md");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->encoding, "utf-8-bom");
    ASSERT_EQ(file->matches.size(), 2u);
    const SearchMatch& first = file->matches[0];
    EXPECT_EQ(first.line, 2u);
    EXPECT_EQ(file->preview(first), "😀中 key here key");  // no '\r'
    // Counted in bytes from the start of the decoded text: `skip\n` is 5, 😀 is 4, 中 is 3 and the
    // space is 1, so 13.
    EXPECT_EQ(first.offset, 5u + 4 + 3 + 1);           // after the mark is gone
    // Counted in UTF-16 units within the line: 2 for 😀, 1 for 中 and 1 for the space. The second
    // `key` lies nine units further on, at 13.
    EXPECT_EQ(first.column, 4u);
    // `start` and `end` are byte positions in the preview, while `start16` and `end16` mark the
    // same range in UTF-16 units. Before the match there are 4 + 3 + 1 = 8 bytes but only 4 units.
    EXPECT_EQ(first.start, 8u);
    EXPECT_EQ(first.end, 11u);
    EXPECT_EQ(first.start16, 4u);
    EXPECT_EQ(first.end16, 7u);
    EXPECT_EQ(file->matches[1].column, 13u);
}

TEST(WorkspaceSearch, CutsHugeLinesAroundTheMatch) {
    TempFolder folder;
    std::string line(5000, 'x');
    line.replace(3000, 6, "needle");
    // Three bytes replace three bytes, so the match stays at byte 3000 while its column drops by
    // two to 2998.
    line.replace(2990, 3, "中");  // a character the cut must not split
    folder.write("long.txt", line + "\n");
    const Collected result = runSearch(literal("needle"), folder.path());
    ASSERT_EQ(result.files.size(), 1u);
    const SearchMatch& m = result.files[0].matches.at(0);
    const std::string_view preview = result.files[0].preview(m);
    EXPECT_LE(preview.size(), WorkspaceSearch::maxPreviewBytes);
    EXPECT_EQ(preview.substr(m.start, m.end - m.start), "needle");
    // `previewOffset` is where the window begins in the line, so adding it turns a position in the
    // preview back into one in the line.
    EXPECT_EQ(m.previewOffset + m.start, 3000u);
    EXPECT_EQ(m.column, 2998u);  // the three bytes of 中 are one unit
}

// Previews of a file share one buffer, and matches refer to ranges in it. A short line is stored
// once however many matches it has, and overlapping windows of a long line share their common
// bytes.
TEST(WorkspaceSearch, ALineIsKeptOnceForAllItsMatches) {
    TempFolder folder;
    std::string longLine(1000, 'x');
    longLine.replace(100, 3, "key");
    longLine.replace(110, 3, "key");  // its own window, overlapping the first
    longLine.replace(800, 3, "key");
    folder.write("k.md", "key a key b key\nnone\nkey\n" + longLine + "\n");
    const Collected result = runSearch(literal("key"), folder.path());
    ASSERT_EQ(result.files.size(), 1u);
    const FileMatches& file = result.files[0];
    ASSERT_EQ(file.matches.size(), 7u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(file.preview(file.matches[i]), "key a key b key") << i;
    EXPECT_EQ(file.preview(file.matches[3]), "key");
    for (size_t i = 4; i < 7; ++i) {
        const SearchMatch& m = file.matches[i];
        EXPECT_EQ(file.preview(m), std::string_view(longLine).substr(m.previewOffset, m.previewLength)) << i;
        EXPECT_EQ(file.preview(m).substr(m.start, m.end - m.start), "key") << i;
    }
    // The windows at 100 and 110 overlap: the second adds its last ten bytes.
    EXPECT_EQ(file.previews.size(), 15u + 3 + 2 * WorkspaceSearch::maxPreviewBytes + 10);
}

// ---- what is searched --------------------------------------------------

TEST(WorkspaceSearch, SkipsWhatTheTreeSkipsAndFollowsGitignore) {
    // `.hidden/in.md`, `.dot.md` and the link stay out of every result below, even when gitignore
    // rules are off.
    TempFolder folder;
    const std::string text = "needle\n";
    for (const char* rel : {"top.md", ".hidden/in.md", ".dot.md", "build/out.md", "app.log", "keep.log",
                            "docs/guide.md", "docs/sub/deep.txt", "docs/sub/local.tmp", "node_modules/m.md",
                            "x.min.js", "src/y.js"})
        folder.write(rel, text);
    folder.write(".gitignore", "build/\n*.log\n!keep.log\n");
    folder.write("docs/sub/.gitignore", "*.tmp\n");
    ::symlink(folder.file("top.md").c_str(), folder.file("link.md").c_str());

    // The results come back sorted, so the expected lists can be written in path order.
    auto found = [&](SearchQuery q) {
        std::vector<std::string> rels;
        for (const auto& f : runSearch(q, folder.path()).files) rels.push_back(f.relativePath);
        return rels;
    };
    SearchQuery q = literal("needle");
    EXPECT_EQ(found(q), (std::vector<std::string>{"docs/guide.md", "docs/sub/deep.txt", "keep.log",
                                                  "node_modules/m.md", "src/y.js", "top.md", "x.min.js"}));
    q.followGitignore = false;
    EXPECT_EQ(found(q), (std::vector<std::string>{"app.log", "build/out.md", "docs/guide.md", "docs/sub/deep.txt",
                                                  "docs/sub/local.tmp", "keep.log", "node_modules/m.md", "src/y.js",
                                                  "top.md", "x.min.js"}));
    q.followGitignore = true;
    q.include = "*.md, docs/**";
    q.exclude = "node_modules, *.min.js";
    EXPECT_EQ(found(q), (std::vector<std::string>{"docs/guide.md", "docs/sub/deep.txt", "top.md"}));
    q.include = "";
    // Naming a folder excludes everything below it, so `docs/sub` removes `deep.txt` while
    // `docs/guide.md` stays. An empty include list lets all files through.
    q.exclude = "docs/sub, *.js";
    EXPECT_EQ(found(q), (std::vector<std::string>{"docs/guide.md", "keep.log", "node_modules/m.md", "top.md"}));
}

TEST(WorkspaceSearch, LegacyEncodingsAreSearchedAsText) {
    TempFolder folder;
    folder.write("gb.txt", FileEngine::encode("第一行没有\n这是测试文本，包含搜索词语。\n第三行\n", "gb18030"));
    folder.write("sjis.txt",
                 FileEngine::encode("一行目です\nこれはテストです。搜索ではなく検索です。\n", "shift_jis"));
    folder.write("utf16.txt", FileEngine::encode("first\nsecond 検索\n", "utf-16le"));

    SearchQuery q = literal("搜索词语");
    Collected gb = runSearch(q, folder.path());
    ASSERT_EQ(gb.files.size(), 1u);
    EXPECT_EQ(gb.files[0].encoding, "gb18030");
    EXPECT_EQ(gb.lines(), std::vector<std::string>{"gb.txt:2:搜索词语"});
    EXPECT_EQ(gb.files[0].preview(gb.files[0].matches[0]), "这是测试文本，包含搜索词语。");
    // Nine characters precede the match, one unit each; the column refers to the decoded text, not
    // to GB 18030 bytes.
    EXPECT_EQ(gb.files[0].matches[0].column, 9u);

    q.pattern = "検索";
    const Collected jp = runSearch(q, folder.path());
    EXPECT_EQ(jp.lines(), (std::vector<std::string>{"sjis.txt:2:検索", "utf16.txt:2:検索"}));
    EXPECT_EQ(jp.find("sjis.txt")->encoding, "shift_jis");
    EXPECT_EQ(jp.find("utf16.txt")->encoding, "utf-16le");

    // ASCII in legacy files, ignoring case: a Kelvin sign stands for the k.
    folder.write("gb2.txt", FileEngine::encode("没有\n\u212AESTREL 和 kestrel 都在这一行里面出现了\n", "gb18030"));
    folder.write("sjis2.txt", FileEngine::encode("これは KeStReL です\n", "shift_jis"));
    // Contains the tail `trel` but not the whole word, so a quick look for those bytes can't rule
    // the file out and the real match has to.
    folder.write("none.txt", FileEngine::encode("这里什么都没有，只有 trel\n", "gb18030"));
    q.pattern = "kestrel";
    q.caseSensitive = false;
    const Collected ascii = runSearch(q, folder.path());
    EXPECT_EQ(ascii.lines(), (std::vector<std::string>{"gb2.txt:2:\u212AESTREL", "gb2.txt:2:kestrel", "sjis2.txt:1:KeStReL"}));
    // Counts none.txt too: a file without matches is still a searched file.
    EXPECT_EQ(ascii.summary.filesSearched, 6u);
    EXPECT_EQ(ascii.find("gb2.txt")->encoding, "gb18030");
}

TEST(WorkspaceSearch, OpenDocumentsAreSearchedInsteadOfTheirFiles) {
    TempFolder folder;
    folder.write("open.md", "old words\n");
    folder.write("closed.md", "old words\n");
    std::unordered_map<std::string, std::string> open{{folder.file("open.md"), "new words\nold no more? old\n"}};

    Collected result = runSearch(literal("old"), folder.path(), open);
    EXPECT_EQ(result.lines(), (std::vector<std::string>{"closed.md:1:old", "open.md:2:old", "open.md:2:old"}));
    EXPECT_TRUE(result.find("open.md")->fromOpenDocument);
    // A stamp describes a file on disk, so a result taken from an open document has none.
    EXPECT_FALSE(result.find("open.md")->stamp.has_value());
    EXPECT_TRUE(result.find("closed.md")->stamp.has_value());
    EXPECT_EQ(runSearch(literal("new"), folder.path(), open).lines(), std::vector<std::string>{"open.md:1:new"});
}

TEST(WorkspaceSearch, CountsBinaryAndOversizedFiles) {
    TempFolder folder;
    folder.write("text.md", "needle\n");
    // The length is given because a plain C string would end at the NUL: 6 + 1 + 6 = 13 bytes.
    folder.write("blob.bin", std::string("needle\0needle", 13));
    folder.write("big.txt", "");
    // Extends the empty file to one byte over the limit without writing its contents.
    ASSERT_EQ(::truncate(folder.file("big.txt").c_str(), static_cast<off_t>(FileEngine::maxTextFileSize + 1)), 0);
    // The filler plus the seven bytes of `needle\n` comes to exactly the limit, which is still
    // accepted.
    folder.write("limit.txt", std::string(FileEngine::maxTextFileSize - 7, 'x') + "needle\n");

    const Collected result = runSearch(literal("needle"), folder.path());
    EXPECT_EQ(result.lines(), (std::vector<std::string>{"limit.txt:1:needle", "text.md:1:needle"}));
    EXPECT_EQ(result.summary.binaryFilesSkipped, 1u);
    EXPECT_EQ(result.summary.largeFilesSkipped, 1u);
    EXPECT_EQ(result.summary.filesSearched, 2u);
    EXPECT_EQ(result.summary.filesWithMatches, 2u);
}

// `mkdtemp` gives the folder to its owner alone, so it is opened up first; otherwise the ordinary
// user in the child process couldn't even reach `ok.md`.
TEST(WorkspaceSearch, UnreadableFilesAreListedAndTheSearchGoesOn) {
    TempFolder folder;
    ::chmod(folder.path().c_str(), 0755);
    folder.write("ok.md", "needle\n");
    folder.write("secret.md", "needle\n");
    ::chmod(folder.file("ok.md").c_str(), 0644);
    ::chmod(folder.file("secret.md").c_str(), 0);

    // Returns a bool instead of using expectations, because a failure recorded in the child
    // process would not reach the parent; the exit code carries the answer.
    auto check = [&] {
        const Collected result = runSearch(literal("needle"), folder.path());
        return result.lines() == std::vector<std::string>{"ok.md:1:needle"} && result.summary.unreadable.size() == 1 &&
               result.summary.unreadable[0].relativePath == "secret.md" && !result.summary.unreadable[0].reason.empty();
    };
    if (::geteuid() != 0) {
        EXPECT_TRUE(check());
        return;
    }
    // Root reads everything: search as an ordinary user in a child process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first, since the process may no longer change it once it has given up
        // root. `_exit` skips destructors and exit handlers, so the child doesn't delete the
        // folder the parent still owns. Code 2 tells a failed switch of user from a failed check.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code is meaningful only if the child ended normally and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ---- errors and limits -------------------------------------------------

TEST(WorkspaceSearch, InvalidRegexSaysWhyAndSearchesNothing) {
    TempFolder folder;
    folder.write("a.md", "abc\n");
    WorkspaceSearch search(2);
    SearchQuery q = literal("中文(ab");
    q.regex = true;
    bool called = false;
    try {
        // The pattern is compiled within `start`, so the error reaches the caller directly and
        // neither callback runs.
        search.start(q, folder.path(), {}, [&](auto&&) { called = true; }, [&](auto&&) { called = true; });
        FAIL() << "no error";
    } catch (const SearchError& error) {
        EXPECT_EQ(error.kind(), SearchError::Kind::invalidPattern);
        // The position counts characters: 中, 文, `(`, `a` and `b` make 5, where bytes would give 9.
        EXPECT_EQ(error.description(), "正则表达式无效：missing closing parenthesis（位置 5）");
    }
    // Returns although no search was started, and settles that no callback can still set `called`.
    search.wait();
    EXPECT_FALSE(called);
    // The position is in the typed pattern, not in the whole-word wrapper.
    q.pattern = "中)";
    auto message = [&] {
        try {
            search.start(q, folder.path(), {}, nullptr, nullptr);
        } catch (const SearchError& error) {
            return error.description();
        }
        return std::string("no error");
    };
    const std::string plain = message();
    q.wholeWord = true;
    EXPECT_EQ(message(), plain);
    EXPECT_EQ(plain, "正则表达式无效：unmatched closing parenthesis（位置 1）");
}

TEST(WorkspaceSearch, RunawayPatternIsBoundedAndReported) {
    TempFolder folder;
    // The `!` makes the match fail at the end, after which the nested repeats can split 40 letters
    // in 2^39 ways. Without a bound on matching, this line would keep a thread busy practically
    // for ever.
    folder.write("redos.md", "ok\n" + std::string(40, 'a') + "!\n");
    folder.write("sub/other.md", "ok\n");
    SearchQuery q = literal("^(\\w+\\s?)*$");
    q.regex = true;
    const Collected result = runSearch(q, folder.path());
    // Stopping early still ends with a summary, so a caller waiting for it isn't left hanging.
    ASSERT_TRUE(result.done);
    ASSERT_TRUE(result.summary.runawayFile.has_value());
    EXPECT_EQ(*result.summary.runawayFile, "redos.md");
    EXPECT_EQ(result.summary.runawayMessage, "正则表达式过于复杂：在“redos.md”中超出匹配限制，搜索已停止");
}

TEST(WorkspaceSearch, StopsAtTheMatchLimit) {
    TempFolder folder;
    for (int i = 0; i < 6; ++i) folder.write("f" + std::to_string(i) + ".md", "x x x x\n");
    SearchQuery q = literal("x");
    // The six files hold 24 matches in total. The limit spans all files and threads, and exactly
    // 10 must be delivered, not merely counted.
    q.maxMatches = 10;
    const Collected result = runSearch(q, folder.path());
    EXPECT_TRUE(result.summary.matchLimitHit);
    EXPECT_EQ(result.summary.matches, 10u);
    EXPECT_EQ(result.lines().size(), 10u);
    // Reaching the limit exactly is not a hit, as nothing was left out.
    q.maxMatches = 24;
    EXPECT_FALSE(runSearch(q, folder.path()).summary.matchLimitHit);
}

TEST(WorkspaceSearch, EmptyPatternFinishesWithNothing) {
    TempFolder folder;
    folder.write("a.md", "abc\n");
    const Collected result = runSearch(literal(""), folder.path());
    // The summary callback runs even though no file is opened.
    EXPECT_TRUE(result.done);
    EXPECT_TRUE(result.files.empty());
    EXPECT_EQ(result.summary.filesSearched, 0u);
}

TEST(WorkspaceSearch, NewSearchCancelsTheRunningOneAndNothingOfItArrivesAfterwards) {
    TempFolder folder;
    std::string body;
    for (int i = 0; i < 2000; ++i) body += "some text with a needle in it\n";
    for (int i = 0; i < 300; ++i) folder.write("d" + std::to_string(i % 10) + "/f" + std::to_string(i) + ".md", body);

    WorkspaceSearch search(2);
    std::mutex mutex;
    std::condition_variable firstBatch;
    bool gotBatch = false;
    std::atomic<bool> replaced{false};
    std::atomic<int> lateCallbacks{0};
    std::atomic<bool> firstDone{false};
    SearchQuery first = literal("needle");
    // Far above the 600,000 matches present, so the first search can't end by hitting its limit.
    first.maxMatches = 100'000'000;
    search.start(
        first, folder.path(), {},
        [&](std::vector<FileMatches>&&) {
            // Counts calls made after the second `start` has returned; those that arrive while it
            // is still running are allowed.
            if (replaced) ++lateCallbacks;
            std::lock_guard lock(mutex);
            gotBatch = true;
            firstBatch.notify_all();
        },
        [&](SearchSummary&&) {
            if (replaced) ++lateCallbacks;
            firstDone = true;
        });
    {
        // Waits for the first batch so that the search is known to be under way when it is
        // replaced. The predicate covers a batch that arrived before the wait began.
        std::unique_lock lock(mutex);
        firstBatch.wait(lock, [&] { return gotBatch; });
    }
    Collected second;
    SearchQuery next = first;
    next.pattern = "text";
    search.start(next, folder.path(), {}, [&](std::vector<FileMatches>&&) { second.batches++; },
                 [&](SearchSummary&& s) {
                     second.summary = std::move(s);
                     second.done = true;
                 });
    // Set after `start` returns, because that return is the point from which the old callbacks
    // must be silent.
    replaced = true;
    search.wait();
    EXPECT_EQ(lateCallbacks.load(), 0);
    // A replaced search gets no summary at all, not even a partial one.
    EXPECT_FALSE(firstDone.load());
    ASSERT_TRUE(second.done);
    EXPECT_EQ(second.summary.filesSearched, 300u);
    // Each of the 2000 lines in 300 files has one `text`, so the new search ran in full,
    // unaffected by the cancelled one.
    EXPECT_EQ(second.summary.matches, 300u * 2000u);

    std::atomic<bool> cancelReturned{false};
    // Adds 1 if the call comes after `cancel()` has returned and 0 otherwise, applying the same
    // rule to cancelling without a successor.
    search.start(first, folder.path(), {}, [&](auto&&) { lateCallbacks += cancelReturned.load(); },
                 [&](auto&&) { lateCallbacks += cancelReturned.load(); });
    search.cancel();
    cancelReturned = true;
    search.wait();
    EXPECT_EQ(lateCallbacks.load(), 0);
}

} // namespace
} // namespace kestro
