#include "search/RequiredLiteral.h"
#include "search/SearchPattern.h"

#include "model/FileEngine.h"

#include <gtest/gtest.h>

#include <random>

#include <string>
#include <tuple>
#include <vector>

namespace kestro {
namespace {

SearchQuery regexQuery(const std::string& pattern, bool caseSensitive = true) {
    SearchQuery q;
    q.pattern = pattern;
    q.regex = true;
    q.caseSensitive = caseSensitive;
    return q;
}

TEST(RequiredLiteral, TakesOnlyWhatEveryMatchContains) {
    const struct {
        std::string pattern;
        std::string literal;
    } cases[] = {
        {"(\\w+)@([a-z]+)\\.(com|org)", "@"},  // '@' beats the commoner '.'
        {"foo\\d+bar", "foo"},
        {"ab+c", "ab"},                  // b once or more: the run stops after it
        {"ab*cd", "cd"},                 // b may be absent
        {"colou?r", "colo"},
        {"x{2}yz", "yz"},                // repeats end the run
        {"x{1}yz", "xyz"},
        {"a{0,3}bc", "bc"},
        {"(?:abc)?de", "de"},            // an optional group gives nothing
        {"(?<name>hello) world", " world"},
        {"(hello)+ w", "hello"},
        {"[abc]+def", "def"},
        {"[]x]yz", "yz"},                // a leading ']' is in the class
        {"[[:alpha:]]q", "q"},
        {"\\p{Han}+中文", "中文"},
        {"^#+ 标题$", " 标题"},
        {"\\.md\\b", ".md"},
        {"cat|dog", ""},                 // alternatives: either may match
        {"a(b|c)d", "a"},
        {"(?i)abc", ""},                 // inline options change what matches
        {"\\Qa.b\\E", ""},
        {"\\x41BC", ""},
        {"(a)\\1", ""},
        {"(?=abc)", ""},
        {"a*", ""},
        {"x{,3}y", ""},
        {"{abc}", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(requiredLiteral(regexQuery(c.pattern)), c.literal) << c.pattern;
}

TEST(RequiredLiteral, IgnoringCaseKeepsOnlyLiteralsWithoutLetters) {
    EXPECT_EQ(requiredLiteral(regexQuery("(\\w+)@([a-z]+)\\.(com|org)", false)), "@");
    EXPECT_EQ(requiredLiteral(regexQuery("kestrel\\d", false)), "");
    EXPECT_EQ(requiredLiteral(regexQuery("ß\\d-", false)), "-");
    SearchQuery literal;
    literal.pattern = "a+b (c)";
    EXPECT_EQ(requiredLiteral(literal), "");  // literal text that ignores case
    literal.caseSensitive = true;
    EXPECT_EQ(requiredLiteral(literal), "a+b (c)");
}

std::vector<std::tuple<uint64_t, size_t, size_t>> matchesOf(const SearchPattern& pattern, const std::string& text) {
    std::vector<std::tuple<uint64_t, size_t, size_t>> out;
    auto scratch = pattern.makeScratch();
    pattern.forEachMatch(text, *scratch, nullptr, [&](const LineMatch& m) {
        out.emplace_back(m.lineNumber, m.start, m.end);
        return true;
    });
    return out;
}

// The prefilter only skips lines: whatever PCRE2 finds on every line, it finds too.
TEST(RequiredLiteral, PrefilterNeverLosesAMatch) {
    const std::string text =
        "mail alice@example.com or bob@mail.org\r\n"
        "no address here\n"
        "x9@kestro.org@corp.net trailing @ sign\n"
        "Kestrel KESTREL kestrels\n"
        "KESTREL only\n"
        "\u212Aestrel alone\n"  // the Kelvin sign matches k ignoring case
        "COLOR\n"
        "color only\n"
        "中文搜索 学习中文很有趣 中文\n"
        "colour color colr\n"
        "#  标题\n"
        "abbbc abc ac\n"
        "\n"
        "last line without break ab";
    const std::vector<SearchQuery> queries = {
        regexQuery("(\\w+)@([a-z]+)\\.(com|org)"),
        regexQuery("(\\w+)@([a-z]+)\\.(com|org)", false),
        regexQuery("[a-z]+\\.org"),
        regexQuery("colou?r"),
        regexQuery("colou?r", false),
        regexQuery("kestrel", false),
        regexQuery("ab+c"),
        regexQuery("ab*c"),
        regexQuery("中文"),
        regexQuery("\\p{Han}+中文"),
        regexQuery("^#+ +标题$"),
        regexQuery("a(b|c)"),
        regexQuery("sign$"),
        regexQuery("ab$"),
        regexQuery("@"),
    };
    for (auto query : queries) {
        for (bool word : {false, true}) {
            query.wholeWord = word;
            const SearchPattern filtered(query), plain(query, false);
            const auto expected = matchesOf(plain, text);
            EXPECT_EQ(matchesOf(filtered, text), expected)
                << query.pattern << (query.caseSensitive ? "" : " ignoring case") << (word ? " whole word" : "")
                << " looking for " << filtered.requiredBytes();
        }
    }
    // Literal text, the way the search box sends it.
    for (const std::string pattern : {"kestrel", "Kestrel", "中文", "ab", "@corp.net"}) {
        for (bool caseSensitive : {false, true}) {
            SearchQuery query;
            query.pattern = pattern;
            query.caseSensitive = caseSensitive;
            const SearchPattern filtered(query), plain(query, false);
            EXPECT_EQ(matchesOf(filtered, text), matchesOf(plain, text)) << pattern;
        }
    }
}

TEST(RequiredLiteral, LegacyFilesMustHoldTheAsciiPartOfTheLiteral) {
    const struct {
        std::string pattern;
        bool regex, caseSensitive;
        std::string bytes;
    } cases[] = {
        {"workspace", false, true, "workspace"},
        {"kestrel", false, false, "trel"},  // the Kelvin sign matches k, the long s matches s
        {"搜索 the 词语", false, true, " the "},
        {"C:\\dir~x", false, true, "dir"},  // '\' and '~' are other characters in Shift_JIS
        {"中文", false, true, ""},
        {"(\\w+)@([a-z]+)\\.(com|org)", true, true, "@"},
        {"Kestrel\\d", true, false, ""},  // ignoring case, a regex keeps no letters
    };
    for (const auto& c : cases) {
        SearchQuery q;
        q.pattern = c.pattern;
        q.regex = c.regex;
        q.caseSensitive = c.caseSensitive;
        const RawLiteral raw = legacyRequiredBytes(q);
        EXPECT_EQ(raw.bytes, c.bytes) << c.pattern;
        EXPECT_EQ(raw.ignoreCase, !c.regex && !c.caseSensitive) << c.pattern;
    }
    EXPECT_TRUE(holdsRawLiteral("a\x81TrEl", {"trel", true}));
    EXPECT_FALSE(holdsRawLiteral("a\x81TrEl", {"trel", false}));
    EXPECT_FALSE(holdsRawLiteral("tre", {"trel", true}));
    EXPECT_TRUE(holdsRawLiteral("", {"", false}));
}

// What the search relies on to skip a legacy file without decoding it: every
// run of printable ASCII in the decoded text (but '\' and '~') is in the
// bytes as it is. (Shift_JIS's tables swap some control characters.)
TEST(RequiredLiteral, NoLegacySequenceDecodesToAsciiItsBytesDoNotHold) {
    const auto check = [](const std::string& encoding, const std::string& bytes) {
        const auto text = FileEngine::decodeAs(bytes, encoding);
        if (!text) return;
        std::string run;
        for (size_t i = 0; i <= text->size(); ++i) {
            const unsigned char c = i < text->size() ? static_cast<unsigned char>((*text)[i]) : 0x80;
            if (c >= 0x20 && c < 0x7F && c != '\\' && c != '~') {
                run += static_cast<char>(c);
                continue;
            }
            if (!run.empty() && bytes.find(run) == std::string::npos)
                ADD_FAILURE() << encoding << ": \"" << run << "\" from bytes without it";
            run.clear();
        }
    };
    std::mt19937 random(7);
    for (const std::string encoding : {"gb18030", "big5", "shift_jis", "euc-kr", "latin1"}) {
        for (int lead = 0x80; lead <= 0xFF; ++lead)
            for (int trail = 0x01; trail <= 0xFF; ++trail)
                check(encoding, {static_cast<char>(lead), static_cast<char>(trail)});
        // Longer runs mixing high bytes with the digits and letters of
        // GB 18030's four-byte form and of double-byte trails.
        const std::string pool = "\x81\x82\x90\xA1\xB0\xE0\xFE\xFF\x80\x30\x39\x40\x41\x5B\x61\x7A\x7F 0aA";
        for (int n = 0; n < 20000; ++n) {
            std::string bytes(1 + random() % 7, ' ');
            for (char& b : bytes) b = pool[random() % pool.size()];
            check(encoding, bytes);
        }
    }
}

} // namespace
} // namespace kestro
