#pragma once

#include "history/HistoryRetention.h"
#include "settings/AppSettings.h"
#include "workflows/Workflow.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace kestro {

class OpenDocument;
class WindowContext;

// Hands versions of the documents to the history store: the text as first
// opened, a version at most every few minutes while autosave (or, for an
// untitled document, the draft write) runs, a version before anything that
// replaces the text wholesale, and one before a large deletion. The store
// compresses and writes on its own thread; here the window only hands over
// text it already holds. Without a store (tests, or history turned off)
// nothing is kept.
//
// A document is known to the store by its file's path; a draft by a key made
// from its draft id (see draftKey), so its versions outlive the window with
// the draft and follow it into the file it is saved as.
class VersionKeeper : public Workflow<VersionKeeper> {
public:
    static constexpr int64_t defaultIntervalMs = 5 * 60 * 1000;
    // A deletion of more than this many characters, or this share of the
    // text, since the last version keeps the text before it.
    static constexpr size_t largeDeletionChars = 2000;
    static constexpr double largeDeletionShare = 0.2;

    explicit VersionKeeper(std::shared_ptr<WindowContext> context);

    // A store is there and the settings keep versions.
    bool isOn() const;
    // The settings' interval between autosave versions.
    int64_t intervalMs() const;
    // What the settings keep, as the store's rules.
    static HistoryRetention retentionFor(const AppSettings::Values& values);
    // What the store knows the document by: its file, or its draft's key;
    // none for an untitled document that has no draft yet.
    static std::optional<std::string> keyOf(const OpenDocument& doc);
    // The key of a draft's history: a name in the drafts folder beside the
    // draft's own file that no file ever has, so the store never takes it
    // for a file that was renamed or deleted. None for an id that is not one.
    static std::optional<std::string> draftKey(const std::string& draftID);
    // Whether path is a draft's key, and whether that draft is still on disk.
    static bool isDraftKey(const std::string& path);
    static bool draftExists(const std::string& key);
    // The document's current text, for this reason.
    void keep(const std::shared_ptr<OpenDocument>& doc, const std::string& reason);
    // Any text of a file (another program's version, a closed file's text).
    void keepText(const std::string& path, std::string text, const std::string& reason, const std::string& encoding);
    // A document went to the page: its text as first shown in this window is kept.
    void opened(const std::shared_ptr<OpenDocument>& doc);
    // The document's text is about to become one of `charactersAfter`
    // characters (UTF-16 units, as the editor counts them) by a report of the
    // page: the text before a large deletion is kept.
    void beforeChange(const std::shared_ptr<OpenDocument>& doc, size_t charactersAfter);
    // Autosave or Save wrote the document, or its draft was written: a
    // version once the interval passed.
    void written(const std::shared_ptr<OpenDocument>& doc);
    // The draft draftID was saved as the file at path: its versions are the
    // file's from now on.
    void draftSaved(const std::string& draftID, const std::string& path);
    // The file or folder at path is about to be renamed, moved or trashed:
    // the text of every document in it is kept (an open document's text as
    // the window holds it, a closed one's as its file does).
    void beforeFileOperation(const std::string& path, const char* reason);
    // path was renamed to newPath: the histories follow.
    void moved(const std::string& path, const std::string& newPath);
    // The file at path is about to be replaced by another document's text
    // (Save As onto it): its text is kept as a version of path.
    void beforeOverwrite(const std::string& path);

    // A trashed or renamed folder has its documents kept up to this many files.
    static constexpr size_t maxFilesOfFolder = 200;

private:
    struct Last {
        int64_t atMs = 0;
        size_t chars = 0;
    };
    void noteKept(const std::string& path, const std::string& text);

    std::shared_ptr<WindowContext> ctx_;
    std::unordered_map<std::string, Last> last_;
};

} // namespace kestro
