/*
 * Turns matched text into markup and keeps the state of a picker: query, ranked rows and
 * selection. Each new query or change of candidates goes through rerank, the one place that asks
 * the source for rows, and the key handlers then move within those rows. Row numbers handed to the
 * source refer to the answer last stored there.
 */
#include "workflows/QuickPicker.h"

#include <algorithm>

namespace kestro {

std::string pickerMarkup(const std::string& text, const std::vector<uint32_t>& positions) {
    std::string out;
    size_t next = 0;  // into positions, which are in increasing order
    bool bold = false;
    for (size_t i = 0; i < text.size();) {
        // One whole UTF-8 character at a time.
        size_t len = 1;
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte tells the length: 0xE4 falls in the second case and takes 3 bytes.
        if (lead >= 0xF0) len = 4;
        else if (lead >= 0xE0) len = 3;
        else if (lead >= 0xC0) len = 2;
        // A character cut off at the end of the text must not run past it.
        len = std::min(len, text.size() - i);
        while (next < positions.size() && positions[next] < i) ++next;
        const bool matched = next < positions.size() && positions[next] == i;
        // Tags are written on a change only, so neighbouring matches share one pair: "abc" with
        // positions 0 and 1 has "ab" in a single bold run.
        if (matched != bold) {
            out += matched ? "<b>" : "</b>";
            bold = matched;
        }
        switch (text[i]) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out.append(text, i, len);
        }
        i += len;
    }
    if (bold) out += "</b>";
    return out;
}

QuickPicker::QuickPicker(std::shared_ptr<PickerSource> source) : source_(std::move(source)) {
    // A listing that arrives later ranks again and keeps the row the user is on.
    source_->onCandidatesChanged = [this] { rerank(true); };
    rerank(false);
}

// The callback holds a bare this, and the shared source may outlive the picker.
QuickPicker::~QuickPicker() { source_->onCandidatesChanged = nullptr; }

void QuickPicker::setQuery(std::string query) {
    query_ = std::move(query);
    rerank(false);
}

void QuickPicker::rerank(bool keepSelection) {
    // Copied before rows_ is replaced; an empty title stands for no previous row.
    const PickerRow previous = keepSelection && selected_ < rows_.size() ? rows_[selected_] : PickerRow{};
    rows_ = source_->rows(query_, maxRows);
    selected_ = 0;
    if (keepSelection && !previous.title.empty()) {
        // Found by title and detail, since its index may have moved; a row that is gone leaves the
        // selection at 0.
        auto same = std::find_if(rows_.begin(), rows_.end(), [&](const PickerRow& r) {
            return r.title == previous.title && r.detail == previous.detail;
        });
        if (same != rows_.end()) selected_ = static_cast<size_t>(same - rows_.begin());
    }
    if (onRowsChanged) onRowsChanged();
}

void QuickPicker::select(size_t row) {
    if (row >= rows_.size() || row == selected_) return;
    selected_ = row;
    if (onSelectionChanged) onSelectionChanged();
}

void QuickPicker::moveSelection(int delta) {
    if (rows_.empty()) return;
    const auto n = static_cast<long>(rows_.size());
    // In C++ the remainder of a negative number is negative, hence the added n: from row 0 of 5,
    // delta -1 gives -1, then 4.
    const long moved = ((static_cast<long>(selected_) + delta) % n + n) % n;
    select(static_cast<size_t>(moved));
}

void QuickPicker::movePage(int pages) {
    if (rows_.empty()) return;
    // With 8 rows, a page down from row 5 aims at 15 and stops at 7.
    const long moved = std::clamp(static_cast<long>(selected_) + static_cast<long>(pages) * pageRows, 0L,
                                  static_cast<long>(rows_.size()) - 1);
    select(static_cast<size_t>(moved));
}

bool QuickPicker::accept() { return acceptRow(selected_); }

bool QuickPicker::acceptRow(size_t row) {
    if (row >= rows_.size()) return false;
    source_->choose(row);
    return true;
}

} // namespace kestro
