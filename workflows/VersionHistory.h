#pragma once

#include "history/HistoryDatabase.h"
#include "workflows/HistoryView.h"
#include "workflows/Workflow.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestro {

class DocumentSaver;
class DraftKeeper;
class OpenDocument;
class PageHandoff;
class VersionKeeper;
class WindowContext;

// "版本历史…": the active document's versions, each compared with the text in
// the editor, and restored through the editor (one undoable edit, saved by
// autosave or the draft write as usual; the text it replaces is kept as a
// version first). A document open but not on the page takes the version
// through the open documents and is saved the usual way. An untitled document
// has the history of its draft. The history's texts are never written to a
// file except one the user chose.
class VersionHistory : public Workflow<VersionHistory> {
public:
    VersionHistory(std::shared_ptr<WindowContext> context, std::shared_ptr<PageHandoff> handoff,
                   std::shared_ptr<VersionKeeper> versions, std::shared_ptr<DocumentSaver> saver = nullptr,
                   std::shared_ptr<DraftKeeper> drafts = nullptr);

    void open();
    void select(size_t row);
    void restore(size_t row);
    void copy(size_t row);
    void saveAs(size_t row);

    // Replaces doc's text with text: on the page as one edit the user can
    // undo, or, when the page shows another document, through the open
    // documents, saved as usual. The text it replaces is kept first for
    // reasonBefore; done runs once the text is in.
    void replaceText(const std::shared_ptr<OpenDocument>& doc, std::string text, const char* reasonBefore,
                     std::function<void()> done = {});
    // Writes a version's text to a file the user chose, in its encoding when
    // that can carry it; false (after showing why) when it could not.
    static bool writeText(WindowContext& context, const std::string& path, const std::string& text,
                          const std::string& encoding);

    // "3 分钟前", "今天 09:30", "昨天 14:05", "12月1日 09:30", "2025年12月1日"
    // for a time in milliseconds since the epoch, seen at nowMs (local time).
    static std::string timeLabel(int64_t timeMs, int64_t nowMs);
    // The side-by-side lines of oldText against newText; characters (not
    // words) mark the difference inside a changed line, so Chinese diffs well.
    static std::vector<DiffLine> compare(const std::string& oldText, const std::string& newText);

    static std::vector<ActionOf<VersionHistory>> actions();
    // Milliseconds since the epoch, now.
    static int64_t wallNowMs();

private:
    std::optional<std::string> versionText(size_t row);
    // Where the shown document's versions are now: a draft saved meanwhile
    // has them under its file.
    void followDocument();
    void replaceOffPage(const std::shared_ptr<OpenDocument>& doc, std::string text, const char* reasonBefore);

    std::shared_ptr<WindowContext> ctx_;
    std::shared_ptr<PageHandoff> handoff_;
    std::shared_ptr<VersionKeeper> versions_;
    std::shared_ptr<DocumentSaver> saver_;
    std::shared_ptr<DraftKeeper> drafts_;
    std::shared_ptr<HistoryView> view_;
    std::weak_ptr<OpenDocument> doc_;
    std::string path_;
    std::vector<VersionInfo> list_;
};

} // namespace kestro
