/*
 * Checks edits that arrive with UTF-16 offsets and are applied to text held as UTF-8. A batch
 * carries its edits, the length expected afterwards and a check value; it is applied in full or,
 * when the offsets, the length or the check disagree, refused with the text unchanged. Fixed cases
 * cover the offset conversion, the check and the refusals, and a long random run then compares a
 * document with a UTF-16 copy that received the same edits.
 */
#include "model/OpenDocument.h"
#include "model/TextEdits.h"
#include "model/Utf8.h"

#include <gtest/gtest.h>

#include <random>

namespace kestro {
namespace {

// The page's side of the same texts: UTF-16, where offsets are plain indexes.
std::u16string utf16(const std::string& utf8) {
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        char32_t c = Utf8::next(utf8, i);
        // Characters above 0xFFFF need two units. For 😀, U+1F600, the remainder is 0xF600: its
        // upper bits 0x3D give 0xD83D and its lower ten bits 0x200 give 0xDE00.
        if (c > 0xFFFF) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

TEST(TextEdits, CountsAndFindsUtf16Units) {
    const std::string text = "aé中😀b";  // units: a é 中 (pair) b = 6
    EXPECT_EQ(Utf16::length(text), 6u);
    EXPECT_EQ(Utf16::length(std::string(40, 'x') + text + std::string(17, 'y')), 63u);
    // Each unit's byte, the second half of the pair has none.
    const std::vector<std::optional<size_t>> bytes = {0, 1, 3, 6, std::nullopt, 10, 11, std::nullopt};
    // Unit 6 is the end of the text and maps to byte 11, so an insertion can go there; unit 7 lies
    // beyond it.
    for (size_t unit = 0; unit < bytes.size(); ++unit) EXPECT_EQ(Utf16::byteOfUnit(text, unit), bytes[unit]) << unit;
    // Far into a long text, from a mark or from the start alike.
    std::string mixed;
    // One run is 7 units and 13 bytes, with its pair at unit 4 and byte 8. The mark passed below
    // gives a known position as byte and unit, the start of run 100, and must not change the
    // answer.
    for (int i = 0; i < 500; ++i) mixed += "ab中文😀 ";
    const size_t unit = 7 * 321 + 4;  // inside run 321, at its pair
    EXPECT_EQ(Utf16::byteOfUnit(mixed, unit), 13u * 321 + 8);
    EXPECT_EQ(Utf16::byteOfUnit(mixed, unit, {13 * 100, 7 * 100}), 13u * 321 + 8);
    EXPECT_EQ(Utf16::byteOfUnit(mixed, unit + 1), std::nullopt);
}

// The same numbers the page's tests hold for its side of the check.
TEST(TextEdits, CheckMatchesThePage) {
    // The check takes the text after the edits, while the offsets count in the text before them:
    // the h went in at 0, and one unit at 5 became 😀.
    EXPECT_EQ(editsCheck("héllo 😀 world", {{0, 0, "h"}, {5, 6, "😀"}}), 0xd552f675u);
    const std::string pairAtContextStart = std::string(50, 'x') + "😀" + std::string(31, 'y') + "中" + std::string(50, 'z');
    EXPECT_EQ(editsCheck(pairAtContextStart, {{83, 83, "中"}}), 0xa15c3394u);
    EXPECT_EQ(editsCheck("abc", {}), 0x811c9dc5u);
}

struct ApplyCase {
    const char* name;
    std::string before;
    std::vector<TextEdit> edits;
    std::string after;
};

TEST(TextEdits, AppliesAndChecksBatches) {
    std::string many;
    std::vector<TextEdit> manyEdits;
    std::string manyAfter;
    // Round i covers units 2i and 2i+1 and replaces the x. Offsets stay those of the original
    // text, although each earlier replacement has made the result one unit longer.
    for (size_t i = 0; i < 10; ++i) {
        many += "中x";
        manyEdits.push_back({2 * i + 1, 2 * i + 2, "😀"});
        manyAfter += "中😀";
    }
    const std::vector<ApplyCase> cases = {
        {"typed at the end", "abc", {{3, 3, "d"}}, "abcd"},
        {"deleted a character after a pair", "😀中文", {{2, 3, ""}}, "😀文"},
        {"replaced in two places", "一二三四五", {{0, 1, "1"}, {3, 5, "四和五"}}, "1二三四和五"},
        {"a whole text", "old", {{0, 3, "新的文字"}}, "新的文字"},
        {"many edits in one pass", many, manyEdits, manyAfter},
    };
    for (const auto& c : cases) {
        std::string text = c.before;
        size_t length = Utf16::length(text);
        Utf16Mark mark;
        const uint32_t check = editsCheck(c.after, c.edits);
        EXPECT_EQ(applyEdits(text, length, c.edits, Utf16::length(c.after), check, mark), EditOutcome::applied) << c.name;
        EXPECT_EQ(text, c.after) << c.name;
        EXPECT_EQ(length, Utf16::length(c.after)) << c.name;

        // A wrong length or check leaves the text as it was.
        text = c.before;
        length = Utf16::length(text);
        // The mark belongs to the edited text, so it is cleared when the old text comes back.
        mark = {};
        EXPECT_EQ(applyEdits(text, length, c.edits, Utf16::length(c.after) + 1, check, mark), EditOutcome::lengthMismatch);
        EXPECT_EQ(applyEdits(text, length, c.edits, Utf16::length(c.after), check ^ 1, mark), EditOutcome::checkMismatch);
        EXPECT_EQ(text, c.before) << c.name;
        EXPECT_EQ(length, Utf16::length(c.before)) << c.name;
    }
}

TEST(TextEdits, RefusesEditsThatDoNotFitTheText) {
    const std::vector<std::pair<const char*, std::vector<TextEdit>>> cases = {
        {"past the end", {{2, 9, "x"}}},
        {"inside a pair", {{2, 2, "x"}}},
        {"backwards", {{3, 1, ""}}},
        {"overlapping", {{0, 2, "a"}, {1, 3, "b"}}},
        {"out of order", {{3, 3, "a"}, {0, 0, "b"}}},
    };
    for (const auto& [name, edits] : cases) {
        std::string text = "a😀bc";
        size_t length = Utf16::length(text);
        Utf16Mark mark;
        // With 0 as the expected length, outOfRange rather than lengthMismatch shows that the
        // offsets are judged first.
        EXPECT_EQ(applyEdits(text, length, edits, 0, 0, mark), EditOutcome::outOfRange) << name;
        EXPECT_EQ(text, "a😀bc") << name;
    }
}

// Random batches against the same edits made on UTF-16 text, one document
// taking them in turn the way the window does, its conversion mark kept.
TEST(TextEdits, FollowsRandomEditsOfADocument) {
    std::mt19937 random(5);
    const std::vector<std::string> pieces = {"a", "中", "😀", "\n", "", "word ", "é"};
    std::string start;
    for (int i = 0; i < 300; ++i) start += pieces[i % pieces.size()];
    auto doc = OpenDocument::blank(start);
    std::u16string mirror = utf16(start);
    auto safe = [&](size_t unit) {  // never between the halves of a pair
        return unit > 0 && unit < mirror.size() && mirror[unit] >= 0xDC00 && mirror[unit] <= 0xDFFF ? unit - 1 : unit;
    };
    for (int step = 0; step < 2000; ++step) {
        std::vector<TextEdit> edits;
        std::u16string next;
        size_t at = 0;
        const int count = 1 + static_cast<int>(random() % (step % 50 == 0 ? 8 : 2));
        for (int k = 0; k < count && at <= mirror.size(); ++k) {
            // The + 1 lets an edit start at the very end and keeps the modulus above zero there.
            // Starting no earlier than where the last edit ended keeps the batch sorted and free
            // of overlap.
            size_t from = safe(at + random() % (mirror.size() - at + 1));
            size_t to = safe(std::min(mirror.size(), from + random() % 4));
            if (from < at || to < from) break;
            const std::string& text = pieces[random() % pieces.size()];
            edits.push_back({from, to, text});
            next += mirror.substr(at, from - at) + utf16(text);
            at = to;
        }
        next += mirror.substr(std::min(at, mirror.size()));
        std::string expected;
        {
            // The expected UTF-8 text: edits applied byte-wise by a slow path.
            size_t prev = 0;
            for (const auto& e : edits) {
                // Both offsets were moved off pair halves by safe, so the optional holds a value.
                // The document still has its old text here, which is what they count in.
                const size_t fromByte = *Utf16::byteOfUnit(doc->content(), e.from);
                expected += doc->content().substr(prev, fromByte - prev) + e.text;
                prev = *Utf16::byteOfUnit(doc->content(), e.to);
            }
            expected += doc->content().substr(prev);
        }
        ASSERT_EQ(doc->applyEdits(edits, next.size(), editsCheck(expected, edits)), EditOutcome::applied) << step;
        ASSERT_EQ(doc->content(), expected) << step;
        // The mirror is built without byteOfUnit, so this also catches a wrong conversion that
        // expected and the document would share.
        ASSERT_EQ(utf16(doc->content()), next) << step;
        ASSERT_EQ(doc->utf16Length(), next.size());
        mirror = std::move(next);
    }
}

} // namespace
} // namespace kestro
