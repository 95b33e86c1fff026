#pragma once

#include "history/HistoryDatabase.h"
#include "workflows/HistoryView.h"
#include "workflows/Workflow.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestro {

class OpenDocument;
class PageHandoff;
class VersionKeeper;
class WindowContext;

// "版本历史…": the active document's versions, each compared with the text in
// the editor, and restored through the editor (one undoable edit, saved by
// autosave as usual; the text it replaces is kept as a version first). The
// file itself is never written from here.
class VersionHistory : public Workflow<VersionHistory> {
public:
    VersionHistory(std::shared_ptr<WindowContext> context, std::shared_ptr<PageHandoff> handoff,
                   std::shared_ptr<VersionKeeper> versions);

    void open();
    void select(size_t row);
    void restore(size_t row);
    void copy(size_t row);
    void saveAs(size_t row);

    // "3 分钟前", "今天 09:30", "昨天 14:05", "12月1日 09:30", "2025年12月1日"
    // for a time in milliseconds since the epoch, seen at nowMs (local time).
    static std::string timeLabel(int64_t timeMs, int64_t nowMs);
    // The side-by-side lines of oldText against newText; characters (not
    // words) mark the difference inside a changed line, so Chinese diffs well.
    static std::vector<DiffLine> compare(const std::string& oldText, const std::string& newText);

    static std::vector<ActionOf<VersionHistory>> actions();

private:
    std::optional<std::string> versionText(size_t row);

    std::shared_ptr<WindowContext> ctx_;
    std::shared_ptr<PageHandoff> handoff_;
    std::shared_ptr<VersionKeeper> versions_;
    std::shared_ptr<HistoryView> view_;
    std::weak_ptr<OpenDocument> doc_;
    std::string path_;
    std::vector<VersionInfo> list_;
};

} // namespace kestro
