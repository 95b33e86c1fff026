/*
 * Keeps a document's text beside the text last known to be on disk; comparing the two is what
 * makes it dirty. Factories give both the same text, so a document starts clean whether it is
 * blank, from a draft or from a file. Edits change only the current text, a write only the saved
 * one, and a load from disk both. The cached UTF-16 length and the edit mark describe the current
 * text and must be dropped whenever it is replaced whole.
 */
#include "model/OpenDocument.h"

#include "model/DraftStore.h"
#include "model/FilePath.h"

namespace kestro {

OpenDocument::OpenDocument(std::optional<std::string> url, std::optional<std::string> draftID, std::string content,
                           std::string lastSavedContent, std::string encoding, FileFormat format)
    : url_(std::move(url)),
      draftID_(std::move(draftID)),
      content_(std::move(content)),
      lastSavedContent_(std::move(lastSavedContent)),
      encoding_(std::move(encoding)),
      format_(std::move(format)) {}

std::shared_ptr<OpenDocument> OpenDocument::blank(std::string text) {
    std::string saved = text;
    return std::make_shared<OpenDocument>(std::nullopt, std::nullopt, std::move(text), std::move(saved), "utf-8",
                                          FormatRegistry::describe(".md"));
}

std::shared_ptr<OpenDocument> OpenDocument::fromDraft(const Draft& draft) {
    return std::make_shared<OpenDocument>(std::nullopt, draft.id, draft.content, draft.content, "utf-8",
                                          FormatRegistry::describe(".md"));
}

std::shared_ptr<OpenDocument> OpenDocument::read(const std::string& url) {
    auto stamp = FileEngine::stamp(url);
    LoadedFile loaded = FileEngine::read(url);
    std::string text = loaded.text;
    auto doc = std::make_shared<OpenDocument>(url, std::nullopt, std::move(loaded.text), std::move(text),
                                              std::move(loaded.encoding),
                                              FormatRegistry::describe(FilePath::extension(url)));
    doc->diskStamp_ = stamp;
    return doc;
}

std::string OpenDocument::displayName() const {
    if (!url_) return "未命名";
    return FilePath::lastComponent(*url_);
}

// Any whole replacement has to pass through here, or later edits would be located with the old
// text's length and mark.
void OpenDocument::updateContent(std::string text) {
    content_ = std::move(text);
    length16_.reset();
    editMark_ = {};
}

EditOutcome OpenDocument::applyEdits(const std::vector<TextEdit>& edits, size_t expectLength16, uint32_t check) {
    // The edits work on a local copy of the length, stored only on success, so a refused batch
    // leaves the cached value matching the unchanged text.
    size_t length = utf16Length();
    const EditOutcome outcome = kestro::applyEdits(content_, length, edits, expectLength16, check, editMark_);
    if (outcome == EditOutcome::applied) length16_ = length;
    return outcome;
}

size_t OpenDocument::utf16Length() const {
    if (!length16_) length16_ = Utf16::length(content_);
    return *length16_;
}

void OpenDocument::rereadFile() {
    if (!url_) return;
    auto stamp = FileEngine::stamp(*url_);
    // A throw here comes before any member is assigned.
    LoadedFile loaded = FileEngine::read(*url_);
    loadFromDisk(std::move(loaded.text), std::move(loaded.encoding), stamp);
}

void OpenDocument::loadFromDisk(std::string text, std::string encoding, std::optional<DiskStamp> stamp) {
    updateContent(text);
    lastSavedContent_ = std::move(text);
    encoding_ = std::move(encoding);
    diskStamp_ = std::move(stamp);
}

// The current text is not touched: typing done while an older text was being written still counts
// as unsaved.
void OpenDocument::markWritten(const std::string& text, std::optional<DiskStamp> stamp) {
    lastSavedContent_ = text;
    diskStamp_ = std::move(stamp);
}

void OpenDocument::moveTo(std::string url, FileFormat format) {
    url_ = std::move(url);
    format_ = std::move(format);
}

std::optional<std::string> OpenDocument::detachDraft() {
    auto id = std::move(draftID_);
    // Moving from an optional leaves it engaged with a moved-from string, so it must be cleared
    // explicitly.
    draftID_.reset();
    return id;
}

} // namespace kestro
