#pragma once

#include "model/FileEngine.h"
#include "model/FormatRegistry.h"
#include "model/TextEdits.h"

#include <memory>
#include <optional>
#include <string>

namespace kestro {

struct Draft;

// One open document. Documents are shared by reference (std::shared_ptr) and
// compared by identity: two documents with equal fields are still two documents.
// Its state changes only through the named steps below, so every place that
// moves a document from one state to the next can be found by name.
class OpenDocument {
public:
    OpenDocument(std::optional<std::string> url, std::optional<std::string> draftID, std::string content,
                 std::string lastSavedContent, std::string encoding, FileFormat format);

    // An untitled Markdown document, empty unless text is given.
    static std::shared_ptr<OpenDocument> blank(std::string text = {});
    // The document a draft mirrors.
    static std::shared_ptr<OpenDocument> fromDraft(const Draft& draft);
    // The file at url, read now. Stamped before reading: a change racing the
    // read shows up as a difference later. Throws what FileEngine::read throws.
    static std::shared_ptr<OpenDocument> read(const std::string& url);

    // The file's path; absent for untitled and draft documents.
    const std::optional<std::string>& url() const { return url_; }
    // The draft this document mirrors.
    const std::optional<std::string>& draftID() const { return draftID_; }
    const std::string& content() const { return content_; }
    const std::string& lastSavedContent() const { return lastSavedContent_; }
    const std::string& encoding() const { return encoding_; }
    const FileFormat& format() const { return format_; }
    // The file as last read or written by this program; none for a document
    // without file and after the file was reported gone.
    const std::optional<DiskStamp>& diskStamp() const { return diskStamp_; }

    bool isDirty() const { return content_ != lastSavedContent_; }
    bool needsDraft() const { return !url_ && isDirty(); }
    // The file name, or "未命名" for a document without file.
    std::string displayName() const;

    // The editor's latest text (a report of the page or its answer to a request).
    void updateContent(std::string text);
    // The editor's edits since the text the document holds (see TextEdits.h),
    // checked against the editor's length and check; on anything but
    // `applied` the text stays as it was.
    EditOutcome applyEdits(const std::vector<TextEdit>& edits, size_t expectLength16, uint32_t check);
    // The text's length in UTF-16 code units, kept across edits.
    size_t utf16Length() const;
    // Reads the file again: the document holds the file's text and is clean
    // afterwards. Throws what FileEngine::read throws (the document is left as it was).
    void rereadFile();
    // The file's text as just read, in encoding, stamped before the read: the
    // document is clean afterwards.
    void loadFromDisk(std::string text, std::string encoding, std::optional<DiskStamp> stamp);
    // text went to the file, which now looks like stamp. The document is clean
    // unless it changed since text was taken.
    void markWritten(const std::string& text, std::optional<DiskStamp> stamp);
    // The file now holds UTF-8 (the document's own encoding could not carry its text).
    void markWrittenAsUtf8() { encoding_ = "utf-8"; }
    // Renamed, moved or saved under another name; the text stays as it is.
    void moveTo(std::string url, FileFormat format);
    // The file went away, or is about to be replaced on purpose: nothing to compare with.
    void forgetDiskStamp() { diskStamp_.reset(); }
    // Another program's version of the file becomes the one the next save replaces.
    void acceptDiskVersion(std::optional<DiskStamp> stamp) { diskStamp_ = std::move(stamp); }
    // The draft written for this document.
    void assignDraft(std::string id) { draftID_ = std::move(id); }
    // No draft mirrors the document any more; returns the one that did.
    std::optional<std::string> detachDraft();

private:
    std::optional<std::string> url_;
    std::optional<std::string> draftID_;
    std::string content_;
    std::string lastSavedContent_;
    std::string encoding_;
    FileFormat format_;
    std::optional<DiskStamp> diskStamp_;
    // Kept with content_ and reset whenever it is replaced.
    mutable std::optional<size_t> length16_;
    Utf16Mark editMark_;
};

} // namespace kestro
