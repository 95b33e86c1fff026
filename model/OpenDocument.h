#pragma once

#include "model/FileEngine.h"
#include "model/FormatRegistry.h"

#include <optional>
#include <string>

namespace kestro {

// One open document. Documents are shared by reference (std::shared_ptr) and
// compared by identity: two documents with equal fields are still two documents.
class OpenDocument {
public:
    OpenDocument(std::optional<std::string> url, std::optional<std::string> draftID, std::string content,
                 std::string lastSavedContent, std::string encoding, FileFormat format);

    std::optional<std::string> url;      // the file's path; absent for untitled and draft documents
    std::optional<std::string> draftID;  // the draft this document mirrors
    std::string content;
    std::string lastSavedContent;
    std::string encoding;
    FileFormat format;
    // The file as last read or written by this program; none for a document
    // without file and after the file was reported gone.
    std::optional<DiskStamp> diskStamp;

    bool isDirty() const { return content != lastSavedContent; }
    bool needsDraft() const { return !url && isDirty(); }
    // The file name, or "未命名" for a document without file.
    std::string displayName() const;
};

} // namespace kestro
