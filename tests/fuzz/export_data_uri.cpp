// Image sources of Word exports: data URLs are decoded and measured, anything
// else must be refused without a crash.
#include "export/docx/DocxBuilder.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view src(reinterpret_cast<const char*>(data), size);
    auto image = kestro::DocxBuilder::decodeDataURI(src);
    if (image) {
        if (image->ext != "png" && image->ext != "jpg" && image->ext != "gif") std::abort();
        kestro::DocxBuilder::imageSize(image->data, image->ext);
    }
    // The same bytes as a picture source of a document.
    std::vector<std::string> rels;
    std::vector<kestro::ZIPEntry> media;
    int seq = 0;
    kestro::docx::Block block;
    block.type = "image";
    block.src = std::string(src);
    block.alt = std::string(src.substr(0, 16));
    kestro::DocxBuilder::renderImage(block, rels, media, seq);
    if (seq != (image ? 1 : 0) || media.size() != rels.size()) std::abort();
    return 0;
}
