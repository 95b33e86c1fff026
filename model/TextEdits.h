#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

// The editor page counts positions in UTF-16 code units, the documents here
// hold UTF-8. These helpers apply the page's edits to a UTF-8 text in place.

// One replacement: the units [from, to) of the text before every edit of its
// batch become `text` (UTF-8). A batch lists its edits in ascending order,
// none overlapping.
struct TextEdit {
    size_t from = 0;
    size_t to = 0;
    std::string text;
};

// A known pair of positions in a text: `byte` is where UTF-16 unit `unit`
// starts. Walking from a recent pair is what keeps a conversion near the last
// edit short in a long text.
struct Utf16Mark {
    size_t byte = 0;
    size_t unit = 0;
};

namespace Utf16 {

// UTF-16 code units of a UTF-8 text (a scalar above U+FFFF counts two; a byte
// that starts no valid sequence counts one, as its U+FFFD would).
size_t length(std::string_view utf8);

// The byte where unit `unit` starts, walking from `from` (a mark of the same
// text at or before it) or from the start. None when the text is shorter or
// the unit falls between the two halves of a surrogate pair.
std::optional<size_t> byteOfUnit(std::string_view utf8, size_t unit, Utf16Mark from = {});

// The check carried with a batch of edits: FNV-1a (32 bits, one step per
// UTF-16 unit) over, for each edit in turn, its inserted text in the text
// after the batch together with up to `checkContext` units either side,
// widened to whole characters.
inline constexpr size_t checkContext = 32;

} // namespace Utf16

enum class EditOutcome { applied, outOfRange, lengthMismatch, checkMismatch };

// Applies a batch to `text` (whose UTF-16 length is `length16`) and checks
// the result against the page's length and check. On anything but `applied`
// the text and its length are left as they were. `mark` is a position pair of
// the text before, used and updated to speed up the conversions.
EditOutcome applyEdits(std::string& text, size_t& length16, const std::vector<TextEdit>& edits, size_t expectLength16,
                       uint32_t expectCheck, Utf16Mark& mark);

// The check of a batch as the page computes it, over the text after it.
// `edits` in the coordinates of the text before, as above.
uint32_t editsCheck(std::string_view after, const std::vector<TextEdit>& edits);

} // namespace kestro
