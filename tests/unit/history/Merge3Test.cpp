/*
 * Checks the three-way merge by running a table of small texts through it and comparing the
 * chunks, the joined text and the conflict count with what is expected. Chunks come in text order,
 * so their kinds can be compared as a sequence and their sides joined back into the inputs. Lines
 * keep their line break, which makes a missing final newline a difference like any other. A last
 * test settles a conflict by hand and looks at how the joined text and the count follow.
 */
#include "history/Merge3.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using Kind = Merge3::Chunk::Kind;

// One merge: the three texts, the merged text with every conflict unsettled
// (a conflict contributes nothing), and the kinds of the chunks that are not "same".
struct MergeCase {
    // Becomes part of the test's name, so it must be unique and use only letters, digits and
    // underscores.
    const char* name;
    // No value means there is no common ancestor, which is not the same input as an empty one.
    std::optional<std::string> base;
    std::string ours, theirs;
    std::string merged;
    std::vector<Kind> changes;
};

class Merge3Table : public ::testing::TestWithParam<MergeCase> {};

TEST_P(Merge3Table, MergesLineByLine) {
    const auto& c = GetParam();
    const auto chunks = Merge3::merge(c.base, c.ours, c.theirs);
    std::vector<Kind> changes;
    for (const auto& chunk : chunks)
        if (chunk.kind != Kind::same) changes.push_back(chunk.kind);
    EXPECT_EQ(changes, c.changes);
    EXPECT_EQ(Merge3::text(chunks), c.merged);
    EXPECT_EQ(Merge3::conflicts(chunks), static_cast<size_t>(std::count(c.changes.begin(), c.changes.end(), Kind::conflict)));
    // Every side is whole again from its chunks.
    std::string ours, theirs;
    // A chunk carries both sides even where one of them changed: where they turned "d" into "D",
    // ours is still "d" and theirs is "D".
    for (const auto& chunk : chunks) ours += chunk.ours, theirs += chunk.theirs;
    EXPECT_EQ(ours, c.ours);
    EXPECT_EQ(theirs, c.theirs);
}

// In adjacent_changes_conflict, ours changes the first line and theirs adds a break to the second,
// so no shared line separates them and the result is one conflict with no merged text. Without a
// base, "a" and "c" still match on both sides; the differing middle and the extra "d" become two
// conflicts.
INSTANTIATE_TEST_SUITE_P(
    Cases, Merge3Table,
    ::testing::Values(
        MergeCase{"nothing_changed", "a\nb\n", "a\nb\n", "a\nb\n", "a\nb\n", {}},
        MergeCase{"changes_on_different_lines_taken_from_both", "a\nb\nc\nd\n", "A\nb\nc\nd\n", "a\nb\nc\nD\n",
                  "A\nb\nc\nD\n", {Kind::ours, Kind::theirs}},
        MergeCase{"insertions_at_both_ends", "m\n", "top\nm\n", "m\nbottom\n", "top\nm\nbottom\n",
                  {Kind::ours, Kind::theirs}},
        MergeCase{"both_changed_the_same_line_differently", "a\nb\nc\n", "a\nB1\nc\n", "a\nB2\nc\n", "a\nc\n",
                  {Kind::conflict}},
        MergeCase{"both_made_the_same_change", "a\nb\n", "a\nX\n", "a\nX\n", "a\nX\n", {Kind::both}},
        MergeCase{"one_side_deleted_a_line", "a\nb\nc\n", "a\nc\n", "a\nb\nc\nd\n", "a\nc\nd\n",
                  {Kind::ours, Kind::theirs}},
        MergeCase{"deleted_on_one_side_changed_on_the_other", "a\nb\nc\n", "a\nc\n", "a\nB\nc\n", "a\nc\n",
                  {Kind::conflict}},
        MergeCase{"cjk_lines", "第一行\n第二行\n第三行\n", "第一行（改）\n第二行\n第三行\n", "第一行\n第二行\n第三行，补充\n",
                  "第一行（改）\n第二行\n第三行，补充\n", {Kind::ours, Kind::theirs}},
        MergeCase{"trailing_newline_added_by_them", "a\nm\nb", "A\nm\nb", "a\nm\nb\n", "A\nm\nb\n", {Kind::ours, Kind::theirs}},
        // Adjacent changes with no line kept by both between them conflict, as in diff3.
        MergeCase{"adjacent_changes_conflict", "a\nb", "A\nb", "a\nb\n", "", {Kind::conflict}},
        MergeCase{"trailing_newline_against_a_change_of_that_line", "a\nb", "a\nB", "a\nb\n", "a\n", {Kind::conflict}},
        MergeCase{"empty_base_both_wrote", "", "ours\n", "theirs\n", "", {Kind::conflict}},
        MergeCase{"without_a_base_every_difference_conflicts", std::nullopt, "a\nours\nc\n", "a\ntheirs\nc\nd\n", "a\nc\n",
                  {Kind::conflict, Kind::conflict}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Merge3, SettledConflictsGiveTheirTextAndOnlyUnsettledOnesCount) {
    auto chunks = Merge3::merge(std::string("x\ny\n"), "x1\ny\n", "x2\ny\n");
    ASSERT_EQ(Merge3::unsettled(chunks), 1u);
    for (auto& c : chunks)
        if (c.kind == Kind::conflict) c.resolution = c.theirs + "手写\n";
    // A resolution may be free text, here their line plus one more. Once it is set, the chunk no
    // longer counts as unsettled, and its text takes the conflict's place before the shared "y".
    EXPECT_EQ(Merge3::unsettled(chunks), 0u);
    EXPECT_EQ(Merge3::text(chunks), "x2\n手写\ny\n");
}

} // namespace
} // namespace kestro
