#include "model/DraftTitle.h"

#include "model/Utf8.h"

#include <unicode/uchar.h>

#include <vector>

namespace kestro {

namespace {

// Spaces and tabs, not line breaks. A carriage return is trimmed as well so
// that text with CRLF line ends gets the same title as with LF.
bool isBlank(char32_t c) { return c == '\t' || c == '\r' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; }

// The regular-expression class \s: [\t\n\f\r\p{Z}].
bool isRegexSpace(char32_t c) {
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r') return true;
    auto type = u_charType(static_cast<UChar32>(c));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

std::string_view trimBlank(std::string_view s) {
    size_t start = 0;
    while (start < s.size()) {
        size_t next = start;
        if (!isBlank(Utf8::next(s, next))) break;
        start = next;
    }
    s.remove_prefix(start);
    // Walk forward remembering where the last non-blank scalar ended.
    size_t end = 0, i = 0;
    while (i < s.size()) {
        char32_t c = Utf8::next(s, i);
        if (!isBlank(c)) end = i;
    }
    return s.substr(0, end);
}

} // namespace

std::string draftTitle(std::string_view text) {
    // At most 20 non-empty lines, then the rest of the text unsplit.
    std::vector<std::string_view> pieces;
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '\n') {
            bool appended = false;
            if (i > start) {
                pieces.push_back(text.substr(start, i - start));
                appended = true;
            }
            start = ++i;
            if (appended && pieces.size() == 20) break;
            continue;
        }
        ++i;
    }
    if (start < text.size()) pieces.push_back(text.substr(start));

    for (std::string_view piece : pieces) {
        std::string_view line = trimBlank(piece);
        if (line.empty()) continue;
        size_t skip = 0;
        while (skip < line.size()) {
            size_t next = skip;
            char32_t c = Utf8::next(line, next);
            if (c == '#' || c == '>' || c == '*' || c == '-' || c == '+' || isRegexSpace(c)) {
                skip = next;
            } else {
                break;
            }
        }
        std::string title;
        for (char c : line.substr(skip))
            if (c != '*' && c != '_' && c != '`') title += c;
        return title;
    }
    return "未命名";
}

} // namespace kestro
