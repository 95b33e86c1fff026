#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kestro {

// One version as the history list shows it.
struct HistoryRow {
    std::string title;    // the deleted documents' list: the file name and its folder; empty otherwise
    std::string when;     // "3 分钟前", "昨天 14:05", "12月1日 09:30"
    std::string reason;   // "自动保存", "外部修改前", …
    std::string change;   // "+12 字", "−30 字", "" for the oldest
    bool damaged = false;
};

// A side-by-side comparison: the version on the left, the current text on the
// right, line by line. A changed line on both sides marks the characters that
// differ (byte ranges of its text).
struct DiffLine {
    enum class Kind { same, removed, added, changed };
    Kind kind = Kind::same;
    std::string left, right;  // a missing side is empty
    size_t leftFrom = 0, leftTo = 0, rightFrom = 0, rightTo = 0;
};

// The history window of one document; in its other form, the deleted
// documents with a preview of each one's last version (onRestore then puts it
// in a file the user chooses).
class HistoryView {
public:
    virtual ~HistoryView() = default;

    virtual void show(const std::string& title, const std::vector<HistoryRow>& rows) = 0;
    virtual void showComparison(const std::vector<DiffLine>& lines) = 0;
    virtual void close() = 0;

    // The user's actions, set by the workflow.
    std::function<void(size_t row)> onSelect;
    std::function<void(size_t row)> onRestore;
    std::function<void(size_t row)> onCopy;
    std::function<void(size_t row)> onSaveAs;
    std::function<void()> onClosed;
};

} // namespace kestro
