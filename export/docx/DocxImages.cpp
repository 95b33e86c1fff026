// Pictures in Word exports: Base64 data URLs of PNG, JPEG and GIF whose bytes
// are such a picture are embedded as inline drawings sized from their own
// headers; any other source becomes a bracketed text paragraph and is never
// fetched or read.
#include "export/docx/DocxBuilder.h"

#include "export/XmlEscape.h"
#include "platform/AsciiCase.h"
#include "platform/Base64.h"
#include "platform/ImageSniff.h"

#include <algorithm>
#include <cmath>

namespace kestro::DocxBuilder {

namespace {

constexpr std::int64_t kEmuPerPixel = 9525;
constexpr std::uint32_t kMaxWidth = 580;
constexpr std::uint32_t kFallbackWidth = 580;
constexpr std::uint32_t kFallbackHeight = 320;

std::uint32_t be16(std::string_view d, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(d[at])) << 8 | static_cast<unsigned char>(d[at + 1]);
}

std::uint32_t le16(std::string_view d, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 1])) << 8 | static_cast<unsigned char>(d[at]);
}

std::uint32_t be32(std::string_view d, std::size_t at) {
    return be16(d, at) << 16 | be16(d, at + 2);
}

std::optional<ImageSize> nonZero(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return std::nullopt;
    return ImageSize{width, height};
}

} // namespace

std::string mime(std::string_view ext) {
    if (ext == "png") return "image/png";
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "gif") return "image/gif";
    return "application/octet-stream";
}

std::optional<DecodedImage> decodeDataURI(std::string_view src) {
    const std::size_t comma = src.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    if (asciiLower(src.substr(0, std::min<std::size_t>(src.size(), 11))) != "data:image/") return std::nullopt;
    const std::string_view header = src.substr(0, comma);
    auto data = Base64::decodeStrict(src.substr(comma + 1));
    if (!data) return std::nullopt;

    // The media type: the header without "data:" (case-sensitive), up to the first
    // ";". Other parameters are ignored; the payload is always read as Base64.
    std::string stripped;
    stripped.reserve(header.size());
    for (std::size_t i = 0; i < header.size();) {
        if (header.compare(i, 5, "data:") == 0) {
            i += 5;
        } else {
            stripped.push_back(header[i++]);
        }
    }
    const std::string type = asciiLower(std::string_view(stripped).substr(0, stripped.find(';')));
    std::string ext;
    if (type == "image/png") {
        ext = "png";
    } else if (type == "image/jpeg" || type == "image/jpg") {
        ext = "jpg";
    } else if (type == "image/gif") {
        ext = "gif";
    } else {
        return std::nullopt;
    }
    // The declared type is only a claim: the bytes must be that kind of picture
    // (a private key labelled image/png is not embedded). A picture of one of
    // the three kinds under another of their labels is stored as what it is.
    const auto kind = ImageSniff::kindOf(*data);
    if (!kind || (*kind != ImageSniff::Kind::png && *kind != ImageSniff::Kind::jpeg && *kind != ImageSniff::Kind::gif)) {
        return std::nullopt;
    }
    ext = ImageSniff::extensionOf(*kind);
    return DecodedImage{std::move(*data), std::move(ext)};
}

std::optional<ImageSize> imageSize(std::string_view data, std::string_view ext) {
    if (ext == "png") {
        if (data.size() < 24) return std::nullopt;
        return nonZero(be32(data, 16), be32(data, 20));
    }
    if (ext == "gif") {
        if (data.size() < 10) return std::nullopt;
        return nonZero(le16(data, 6), le16(data, 8));
    }
    if (ext == "jpg") {
        if (data.size() < 4) return std::nullopt;
        // Every step moves p forward by at least 2, so the walk always ends.
        std::size_t p = 2;
        for (;;) {
            if (p + 9 >= data.size()) return std::nullopt;
            if (static_cast<unsigned char>(data[p]) != 0xFF) return std::nullopt;
            const unsigned char marker = static_cast<unsigned char>(data[p + 1]);
            if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
                const std::uint32_t height = be16(data, p + 5);
                const std::uint32_t width = be16(data, p + 7);
                if (width != 0 && height != 0) return ImageSize{width, height};
            }
            p += be16(data, p + 2) + 2;
        }
    }
    return std::nullopt;
}

std::string renderImage(const Block& block, std::vector<std::string>& rels, std::vector<ZIPEntry>& media,
                        int& mediaSeq) {
    auto image = decodeDataURI(block.src);
    if (!image) {
        std::string out = R"(<w:p><w:r><w:rPr><w:i/></w:rPr><w:t xml:space="preserve">[)";
        appendEscapedXML(out, block.alt.empty() ? std::string_view("image") : std::string_view(block.alt));
        out += "]</w:t></w:r></w:p>";
        return out;
    }

    const int n = ++mediaSeq;
    const std::string seq = std::to_string(n);
    const std::string fileName = "image" + seq + "." + image->ext;
    const auto size = imageSize(image->data, image->ext);
    media.push_back({"word/media/" + fileName, std::move(image->data)});

    const std::string id = "rId" + std::to_string(rels.size() + 3);
    rels.push_back("<Relationship Id=\"" + id +
                   "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" Target=\"media/" +
                   fileName + "\"/>");

    std::int64_t width = kFallbackWidth;
    std::int64_t height = kFallbackHeight;
    if (size) {
        width = std::min(size->width, kMaxWidth);
        const double ratio = static_cast<double>(size->width) / static_cast<double>(size->height);
        height = static_cast<std::int64_t>(std::round(static_cast<double>(width) / ratio));
    }
    const std::string cx = std::to_string(width * kEmuPerPixel);
    const std::string cy = std::to_string(height * kEmuPerPixel);

    std::string out = R"(<w:p><w:pPr><w:jc w:val="center"/></w:pPr><w:r><w:drawing>)";
    out += "\n<wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"" + cx + "\" cy=\"" + cy +
           "\"/><wp:docPr id=\"" + seq + "\" name=\"" + fileName + "\"/>";
    out += "\n<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic>";
    out += "\n<pic:nvPicPr><pic:cNvPr id=\"" + seq + "\" name=\"" + fileName + "\"/><pic:cNvPicPr/></pic:nvPicPr>";
    out += "\n<pic:blipFill><a:blip r:embed=\"" + id + "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>";
    out += "\n<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" + cx + "\" cy=\"" + cy +
           "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr>";
    out += "\n</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>";
    return out;
}

} // namespace kestro::DocxBuilder
