/*
 * Saves a document in three steps that can run on different threads: plan() copies its text, url
 * and encoding, perform() works on that copy alone, and settle() carries the result back into the
 * document. write() chains the three in one call and adds the disk check and the own-write mark.
 */
#include "model/DocumentWriter.h"

#include "model/DraftStore.h"
#include "model/OpenDocument.h"

namespace kestro {

std::optional<ChangeKind> DocumentWriter::diskChange(const OpenDocument& doc) {
    if (!doc.url() || !doc.diskStamp()) return std::nullopt;
    const auto now = FileEngine::stamp(*doc.url());
    // A path that cannot be examined or is no longer a regular file also counts as deleted.
    // write() stops only for modified, so a deleted file is written again.
    if (!now) return ChangeKind::deleted;
    if (*now != *doc.diskStamp()) return ChangeKind::modified;
    return std::nullopt;
}

std::string DocumentWriter::encodingFor(const OpenDocument& doc, bool keepEncoding) {
    std::string encoding = keepEncoding ? doc.encoding() : std::string("utf-8");
    if (!FileEngine::canEncode(doc.content(), encoding)) encoding = "utf-8";
    return encoding;
}

std::optional<DocumentWrite> DocumentWriter::plan(const OpenDocument& doc, bool keepEncoding) {
    if (!doc.url()) return std::nullopt;
    DocumentWrite write;
    write.url = *doc.url();
    write.text = doc.content();
    write.encoding = encodingFor(doc, keepEncoding);
    write.keepEncoding = keepEncoding;
    return write;
}

void DocumentWriter::perform(DocumentWrite& write) {
    try {
        FileEngine::write(write.url, write.text, write.encoding);
        // Taken after the write, because the atomic replacement gives the file a new inode, which
        // is part of the stamp.
        write.stamp = FileEngine::stamp(write.url);
    } catch (const std::exception& error) {
        write.failure = error.what();
    }
}

bool DocumentWriter::settle(OpenDocument& doc, const DocumentWrite& write) {
    // Renamed or saved elsewhere meanwhile: that file is the document's now.
    if (write.failure || doc.url() != write.url) return false;
    // The planned text is passed, not the current one, since the document may have been edited
    // while the write ran.
    doc.markWritten(write.text, write.stamp);
    // The file now holds UTF-8 where the document's own encoding could not carry the text.
    if (write.encoding == "utf-8" && write.keepEncoding) doc.markWrittenAsUtf8();
    if (auto draft = doc.detachDraft()) DraftStore::deleteDraft(*draft);
    return true;
}

WriteOutcome DocumentWriter::write(OpenDocument& doc, bool keepEncoding, FileWatcher* watcher) {
    auto planned = plan(doc, keepEncoding);
    if (!planned) return {WriteOutcome::Status::noFile, {}};
    // Never over another program's version without the user's answer.
    if (diskChange(doc) == ChangeKind::modified) return {WriteOutcome::Status::changedOnDisk, {}};
    FileWatcher::OwnWrite own = watcher ? FileWatcher::OwnWrite(*watcher) : FileWatcher::OwnWrite();
    perform(*planned);
    // Returning before settle() leaves the document unmarked and its draft in place.
    if (planned->failure) return {WriteOutcome::Status::failed, *planned->failure};
    own.endWritten(planned->url);
    settle(doc, *planned);
    return {WriteOutcome::Status::written, {}};
}

} // namespace kestro
