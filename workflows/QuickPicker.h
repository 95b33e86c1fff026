#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

// One row of quick open or the command palette: a title with its matched
// characters, a dimmed detail (the folder, the menu path) with its own, and
// a hint at the right (the keys of a command, "已打开", "草稿").
struct PickerRow {
    std::string title;
    std::vector<uint32_t> titleMatches;  // byte offsets into title
    std::string detail;
    std::vector<uint32_t> detailMatches;  // byte offsets into detail
    std::string hint;

    bool operator==(const PickerRow&) const = default;
};

// Pango markup of text with the characters starting at the given byte
// offsets in bold; everything else escaped.
std::string pickerMarkup(const std::string& text, const std::vector<uint32_t>& positions);

// What a picker lists and what choosing a row does.
class PickerSource {
public:
    virtual ~PickerSource() = default;
    // The field's placeholder and the list's accessible name.
    virtual std::string placeholder() const = 0;
    virtual std::string accessibleName() const = 0;
    // The best rows for the query, best first, at most limit of them.
    virtual std::vector<PickerRow> rows(std::string_view query, size_t limit) = 0;
    // Runs row i of the last rows() answer.
    virtual void choose(size_t row) = 0;
    // Set by the picker: the candidates changed (a listing arrived); rank again.
    std::function<void()> onCandidatesChanged;
};

// The state of a quick picker without its widgets: the query, the rows it
// ranks to, the selected row and what the keys do to it.
class QuickPicker {
public:
    static constexpr size_t maxRows = 100;
    static constexpr int pageRows = 10;

    explicit QuickPicker(std::shared_ptr<PickerSource> source);
    ~QuickPicker();
    QuickPicker(const QuickPicker&) = delete;
    QuickPicker& operator=(const QuickPicker&) = delete;

    PickerSource& source() { return *source_; }
    const std::string& query() const { return query_; }
    const std::vector<PickerRow>& rows() const { return rows_; }
    // The selected row; meaningless while there are no rows.
    size_t selected() const { return selected_; }
    bool hasSelection() const { return !rows_.empty(); }

    // A new query ranks again and selects the best row.
    void setQuery(std::string query);
    // Up and Down wrap around the list; Page Up and Page Down stop at its ends.
    void moveSelection(int delta);
    void movePage(int pages);
    void select(size_t row);
    // Enter: runs the selected row. False when there is nothing to run.
    bool accept();
    // A click: runs that row.
    bool acceptRow(size_t row);

    // The rows changed (new query or new candidates); the view redraws them all.
    std::function<void()> onRowsChanged;
    // The selection moved within the same rows.
    std::function<void()> onSelectionChanged;

private:
    void rerank(bool keepSelection);

    std::shared_ptr<PickerSource> source_;
    std::string query_;
    std::vector<PickerRow> rows_;
    size_t selected_ = 0;
};

} // namespace kestro
