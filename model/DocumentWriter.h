#pragma once

#include "model/FileEngine.h"
#include "model/FileWatcher.h"

#include <optional>
#include <string>

namespace kestro {

class OpenDocument;

// One write of a document's text to its file: planned on the main thread,
// performed on any thread, its result settled on the main thread again.
struct DocumentWrite {
    std::string url;
    std::string text;
    std::string encoding;
    // Whether the program's settings keep a document's own encoding.
    bool keepEncoding = true;
    // Filled in by the write itself.
    std::optional<std::string> failure;
    std::optional<DiskStamp> stamp;
};

// What a save came to.
struct WriteOutcome {
    enum class Status { written, changedOnDisk, failed, noFile };
    Status status = Status::noFile;
    // The user-facing description of a failure.
    std::string error;

    bool written() const { return status == Status::written; }
};

// Writes documents to their files and moves them to their written state.
class DocumentWriter {
public:
    // How the document's file differs from its stamp: none when it is as this
    // program last left it (or there is nothing to compare).
    static std::optional<ChangeKind> diskChange(const OpenDocument& doc);
    // The encoding a save writes in: the document's own when kept and able to
    // carry the text, UTF-8 otherwise.
    static std::string encodingFor(const OpenDocument& doc, bool keepEncoding);
    // The write of the document's current text; none without a file.
    static std::optional<DocumentWrite> plan(const OpenDocument& doc, bool keepEncoding);
    // The atomic write and the file's new stamp; a failure is described, never thrown.
    static void perform(DocumentWrite& write);
    // After perform: the document, if it still belongs to that file, is marked
    // written (in UTF-8 where that is what the file holds now) and its draft
    // goes. False when the write failed or the document moved on meanwhile.
    static bool settle(OpenDocument& doc, const DocumentWrite& write);
    // The whole save in one call, on the main thread: the stamp check, the
    // encoding, the watcher's own-write mark (when watcher watches this file),
    // the write, the new stamp and the draft's removal.
    static WriteOutcome write(OpenDocument& doc, bool keepEncoding, FileWatcher* watcher);
};

} // namespace kestro
