#include "model/OpenDocument.h"

#include "model/FilePath.h"

namespace kestro {

OpenDocument::OpenDocument(std::optional<std::string> url_, std::optional<std::string> draftID_, std::string content_,
                           std::string lastSavedContent_, std::string encoding_, FileFormat format_)
    : url(std::move(url_)),
      draftID(std::move(draftID_)),
      content(std::move(content_)),
      lastSavedContent(std::move(lastSavedContent_)),
      encoding(std::move(encoding_)),
      format(std::move(format_)) {}

std::string OpenDocument::displayName() const {
    if (!url) return "未命名";
    return FilePath::lastComponent(*url);
}

} // namespace kestro
