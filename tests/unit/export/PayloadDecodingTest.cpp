/*
 * Feeds parsed JSON to the docx and epub payload decoders and checks either the decoded fields or
 * the path named in the error. The two decoders follow different rules. For docx, absent or null
 * optional keys take defaults and unknown keys are skipped, but a value of the wrong type is
 * refused. For epub, the keys are required and null does not count as a value. The epub tests
 * start from one valid payload and change one place in a fresh copy.
 */
#include "export/docx/DocxPayload.h"
#include "export/epub/EpubPayload.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// Null and absent must behave alike at each depth of the tree, down to runs, list items and table
// cells. A block's type is the exception: the refusal cases below show that it cannot be left out.
TEST(DocxPayloadDecoding, MissingAndNullKeysTakeDefaults) {
    auto payload = kestro::docx::decodePayload(json::parse(R"({
        "blocks": [
          {"type": "heading", "level": null, "runs": [{"text": "x", "bold": null}, {}]},
          {"type": "list", "items": [{}, {"runs": null, "depth": 3, "ordered": true}]},
          {"type": "table", "rows": [{"cells": [{"header": true}, {}]}, {}]},
          {"type": "image", "unknown": [1, 2, {"deep": true}]}
        ],
        "extra": "ignored"
    })"));
    ASSERT_TRUE(payload);
    ASSERT_EQ(payload->blocks.size(), 4u);
    const auto& heading = payload->blocks[0];
    // The default heading level is 1, whereas the default list depth further down is 0.
    EXPECT_EQ(heading.level, 1);
    ASSERT_EQ(heading.runs.size(), 2u);
    EXPECT_EQ(heading.runs[0].text, "x");
    EXPECT_FALSE(heading.runs[0].bold);
    EXPECT_EQ(heading.runs[1].text, "");
    EXPECT_EQ(heading.runs[1].link, "");
    const auto& list = payload->blocks[1];
    ASSERT_EQ(list.items.size(), 2u);
    EXPECT_EQ(list.items[0].depth, 0);
    EXPECT_FALSE(list.items[0].ordered);
    EXPECT_EQ(list.items[1].depth, 3);
    EXPECT_TRUE(list.items[1].ordered);
    const auto& table = payload->blocks[2];
    ASSERT_EQ(table.rows.size(), 2u);
    ASSERT_EQ(table.rows[0].cells.size(), 2u);
    EXPECT_TRUE(table.rows[0].cells[0].header);
    EXPECT_TRUE(table.rows[1].cells.empty());
    EXPECT_EQ(payload->blocks[3].src, "");
    EXPECT_EQ(payload->blocks[3].alt, "");

    // A root without blocks and a null blocks both decode to an empty document rather than to a
    // refusal.
    EXPECT_TRUE(kestro::docx::decodePayload(json::object())->blocks.empty());
    EXPECT_TRUE(kestro::docx::decodePayload(json::parse(R"({"blocks": null})"))->blocks.empty());
}

// The JSON parser stores 2.0 as a floating-point number, so the decoder has to accept that type
// when the value is whole. The refusal cases hold the other side of the rule, with 2.5 and 1e300.
TEST(DocxPayloadDecoding, WholeNumbersInFloatFormAreIntegers) {
    auto payload = kestro::docx::decodePayload(json::parse(R"({"blocks":[{"type":"heading","level":2.0}]})"));
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->blocks[0].level, 2);
}

TEST(DocxPayloadDecoding, DeepNestingAndHugeStrings) {
    // Nesting under an ignored key is parsed and skipped without recursion trouble.
    const std::size_t depth = 200000;
    // 200000 nested arrays would strain the stack of code that recurses once per level. The text
    // block adds 8 << 20 = 8388608 characters, which must arrive at full length.
    std::string text = R"({"ignored":)" + std::string(depth, '[') + std::string(depth, ']') +
                       R"(,"blocks":[{"type":"code","text":")" + std::string(8 << 20, 'x') + R"("}]})";
    auto payload = kestro::docx::decodePayload(json::parse(text));
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->blocks.at(0).text.size(), std::size_t{8} << 20);
    // Nesting where a block is expected is a clear refusal.
    std::string error;
    // blocks is itself a valid array here, so the refusal belongs to its first element, which is
    // an array instead of an object.
    EXPECT_FALSE(kestro::docx::decodePayload(json::parse(R"({"blocks":[[[[{"type":"p"}]]]]})"), &error));
    EXPECT_NE(error.find("blocks[0]"), std::string::npos) << error;
}

// Holds bare pointers, so the cases must use string literals or other text that outlives the test
// run.
struct BadPayload {
    const char* json;
    const char* mentions;  // the path the error must name
};

class DocxPayloadRejects : public testing::TestWithParam<BadPayload> {};

// The path is looked up as a substring, so an error may say more around it, but it must contain
// the indexes and key exactly as written in the case.
TEST_P(DocxPayloadRejects, WithAnErrorNamingTheKey) {
    std::string error;
    auto payload = kestro::docx::decodePayload(json::parse(GetParam().json), &error);
    EXPECT_FALSE(payload);
    EXPECT_NE(error.find(GetParam().mentions), std::string::npos) << error;
}

// No type is converted into another: 1 and 0 are not booleans, true is not a depth and "2" is not
// a level. 18446744073709551615 is 2^64 - 1, a whole number that is still refused as a level. An
// array at the root has no key to name, so that case looks for a word in the message instead. The
// case with two blocks checks that the index follows the failing block.
INSTANTIATE_TEST_SUITE_P(Cases, DocxPayloadRejects, testing::Values(
    BadPayload{R"([])", "载荷"},
    BadPayload{R"({"blocks": {}})", "blocks"},
    BadPayload{R"({"blocks": [{}]})", "blocks[0].type"},
    BadPayload{R"({"blocks": [{"type": null}]})", "blocks[0].type"},
    BadPayload{R"({"blocks": [{"type": 3}]})", "blocks[0].type"},
    BadPayload{R"({"blocks": ["paragraph"]})", "blocks[0]"},
    BadPayload{R"({"blocks": [{"type": "heading", "level": "2"}]})", "blocks[0].level"},
    BadPayload{R"({"blocks": [{"type": "heading", "level": 2.5}]})", "blocks[0].level"},
    BadPayload{R"({"blocks": [{"type": "heading", "level": 1e300}]})", "blocks[0].level"},
    BadPayload{R"({"blocks": [{"type": "heading", "level": 18446744073709551615}]})", "blocks[0].level"},
    BadPayload{R"({"blocks": [{"type": "p", "ordered": 1}]})", "blocks[0].ordered"},
    BadPayload{R"({"blocks": [{"type": "p"}, {"type": "p", "runs": [{"bold": "yes"}]}]})", "blocks[1].runs[0].bold"},
    BadPayload{R"({"blocks": [{"type": "p", "runs": [{"text": 5}]}]})", "blocks[0].runs[0].text"},
    BadPayload{R"({"blocks": [{"type": "p", "runs": [{"link": false}]}]})", "blocks[0].runs[0].link"},
    BadPayload{R"({"blocks": [{"type": "list", "items": [{"depth": true}]}]})", "blocks[0].items[0].depth"},
    BadPayload{R"({"blocks": [{"type": "table", "rows": [{"cells": [{"header": 0}]}]}]})", "blocks[0].rows[0].cells[0].header"},
    BadPayload{R"({"blocks": [{"type": "table", "rows": [[]]}]})", "blocks[0].rows[0]"},
    BadPayload{R"({"blocks": [{"type": "image", "src": {}}]})", "blocks[0].src"},
    BadPayload{R"({"blocks": [{"type": "code", "text": ["x"]}]})", "blocks[0].text"}));

// The valid starting point for the epub tests. Keep at least one chapter and one toc entry,
// because the edits below address element 0 of both lists. The empty author is deliberate input:
// the key must be present, but its text may be empty.
const char* kEpubPayload = R"({
    "title": "书", "language": "zh-CN", "author": "",
    "chapters": [{"id": "c1", "title": "一", "body": "<p>x</p>"}],
    "toc": [{"level": 2, "title": "一", "src": "c1.xhtml#a"}]
})";

TEST(EpubPayloadDecoding, ReadsEveryKey) {
    auto payload = kestro::epub::decodePayload(json::parse(kEpubPayload));
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->title, "书");
    EXPECT_EQ(payload->language, "zh-CN");
    EXPECT_EQ(payload->author, "");
    ASSERT_EQ(payload->chapters.size(), 1u);
    EXPECT_EQ(payload->chapters[0].id, "c1");
    EXPECT_EQ(payload->chapters[0].body, "<p>x</p>");
    ASSERT_EQ(payload->toc.size(), 1u);
    EXPECT_EQ(payload->toc[0].level, 2);
    EXPECT_EQ(payload->toc[0].src, "c1.xhtml#a");
}

// Hyphens, CJK characters, underscores and a dot inside the name are fine; the edits further down
// show that a leading dot is not.
TEST(EpubPayloadDecoding, PlainChapterNamesAreAccepted) {
    for (const char* id : {"chapter-1", "第一章", "c.1_a"}) {
        auto object = json::parse(kEpubPayload);
        object["chapters"][0]["id"] = id;
        EXPECT_TRUE(kestro::epub::decodePayload(object)) << id;
    }
}

// An empty array is a value, unlike the missing or null lists refused in the next test.
TEST(EpubPayloadDecoding, EmptyListsAreAccepted) {
    auto object = json::parse(kEpubPayload);
    object["chapters"] = json::array();
    object["toc"] = json::array();
    EXPECT_TRUE(kestro::epub::decodePayload(object));
}

// Each edit breaks one place, so a refusal and the path in its error can be tied to that edit
// alone.
TEST(EpubPayloadDecoding, EveryKeyIsRequiredAndTyped) {
    struct Edit {
        const char* pointer;
        // A null here is written into the payload as null, which is a different case from removal.
        json value;  // discarded marks removal
        const char* mentions;
    };
    const Edit edits[] = {
        {"/title", json::value_t::discarded, "title"},
        {"/title", nullptr, "title"},
        {"/language", 1, "language"},
        {"/author", json::value_t::discarded, "author"},
        {"/chapters", json::value_t::discarded, "chapters"},
        {"/chapters", json::object(), "chapters"},
        {"/toc", json::value_t::discarded, "toc"},
        {"/toc", nullptr, "toc"},
        {"/chapters/0/id", json::value_t::discarded, "chapters[0].id"},
        {"/chapters/0/title", nullptr, "chapters[0].title"},
        {"/chapters/0/body", 7, "chapters[0].body"},
        {"/chapters/0", "c1", "chapters[0]"},
        {"/toc/0/level", json::value_t::discarded, "toc[0].level"},
        {"/toc/0/level", "1", "toc[0].level"},
        {"/toc/0/title", false, "toc[0].title"},
        {"/toc/0/src", nullptr, "toc[0].src"},
        // A chapter id becomes an archive entry name: none may leave the book's folder.
        {"/chapters/0/id", "../../evil", "chapters[0].id"},
        {"/chapters/0/id", "sub/c1", "chapters[0].id"},
        {"/chapters/0/id", "..", "chapters[0].id"},
        {"/chapters/0/id", ".hidden", "chapters[0].id"},
        {"/chapters/0/id", "a\\b", "chapters[0].id"},
        {"/chapters/0/id", "/etc/cron.d/x", "chapters[0].id"},
        {"/chapters/0/id", "c\n1", "chapters[0].id"},
        {"/chapters/0/id", "", "chapters[0].id"},
    };
    for (const auto& edit : edits) {
        // Parsed anew on each pass, so that one edit cannot hide behind the damage of an earlier
        // one.
        auto object = json::parse(kEpubPayload);
        json::json_pointer pointer(edit.pointer);
        if (edit.value.is_discarded()) {
            // A key is erased through its parent: for /chapters/0/id that is /chapters/0 with key
            // id, and for /title it is the whole object. This branch suits object members, not
            // array elements.
            object[pointer.parent_pointer()].erase(pointer.back());
        } else {
            object[pointer] = edit.value;
        }
        std::string error;
        EXPECT_FALSE(kestro::epub::decodePayload(object, &error)) << edit.pointer;
        EXPECT_NE(error.find(edit.mentions), std::string::npos) << edit.pointer << ": " << error;
    }
    // The root must be an object, and the error argument may be left out.
    EXPECT_FALSE(kestro::epub::decodePayload(json::array()));
}

} // namespace
