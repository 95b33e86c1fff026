/*
 * Turns RGBA snapshots into PNG or JPEG bytes and checks finished files by reading them back. Both
 * encoders validate the image, wrap the pixels in a GdkPixbuf and collect the output in a string
 * through save(). For checking, decodedImageSize() streams PNG data through an inflater and gives
 * other formats to gdk-pixbuf, and pdfPageCount() asks poppler. Failures come back as an empty
 * optional, without the library's error text.
 */
#include "platform/gtk/ExportCodecs.h"

#include "platform/gtk/GtkServices.h"
#include "platform/gtk/GtkWebView.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <poppler.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

namespace {

// Called repeatedly as the encoder produces output; returning TRUE tells it to go on.
gboolean appendBytes(const gchar* buffer, gsize count, GError**, gpointer data) {
    static_cast<std::string*>(data)->append(buffer, count);
    return TRUE;
}

std::optional<std::string> save(GdkPixbuf* pixbuf, const char* type, const char* key, const char* value) {
    std::string out;
    GError* error = nullptr;
    const gboolean ok = key ? gdk_pixbuf_save_to_callback(pixbuf, appendBytes, &out, type, &error, key, value, nullptr)
                            : gdk_pixbuf_save_to_callback(pixbuf, appendBytes, &out, type, &error, nullptr);
    if (error) g_error_free(error);
    if (!ok) return std::nullopt;
    return out;
}

// The encoders below read through a raw pointer, so the buffer must match its stated size exactly:
// 2 by 3 pixels need 24 bytes. The casts come before the multiplication so that a large image does
// not overflow int.
bool wellFormed(const RGBAImage& image) {
    return image.width > 0 && image.height > 0 &&
           image.pixels.size() == static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4;
}

} // namespace

std::optional<std::string> encodePNG(const RGBAImage& image) {
    if (!wellFormed(image)) return std::nullopt;
    // The pixbuf borrows the image's pixels rather than copying them, hence no destroy function:
    // image must stay alive until the unref, which frees just the wrapper.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(image.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                                 image.height, image.width * 4, nullptr, nullptr);
    if (!pixbuf) return std::nullopt;
    auto out = save(pixbuf, "png", "compression", "6");
    g_object_unref(pixbuf);
    return out;
}

std::optional<std::string> encodeJPEG(const RGBAImage& image, int quality) {
    // JPEG stores each dimension in 16 bits, so 65535 is the largest that fits.
    if (!wellFormed(image) || image.height > 65535 || image.width > 65535) return std::nullopt;
    // JPEG has no alpha: pack the rows as RGB (the caller flattened them).
    const size_t rowBytes = static_cast<size_t>(image.width) * 3;
    // g_try_malloc returns null when memory runs out, where g_malloc would end the program; a tall
    // page can need a very large block.
    auto* rgb = static_cast<guchar*>(g_try_malloc(rowBytes * static_cast<size_t>(image.height)));
    if (!rgb) return std::nullopt;
    const size_t pixels = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    for (size_t i = 0; i < pixels; ++i) {
        // Pixel 2, for example, is read from bytes 8 to 10 and written to bytes 6 to 8; its alpha
        // at byte 11 is left out.
        rgb[i * 3] = image.pixels[i * 4];
        rgb[i * 3 + 1] = image.pixels[i * 4 + 1];
        rgb[i * 3 + 2] = image.pixels[i * 4 + 2];
    }
    // From here the pixbuf owns the buffer and frees it with the last unref. When creation fails
    // no owner exists, so the branch below frees it.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgb, GDK_COLORSPACE_RGB, FALSE, 8, image.width, image.height,
                                                 static_cast<int>(rowBytes),
                                                 [](guchar* data, gpointer) { g_free(data); }, nullptr);
    if (!pixbuf) {
        g_free(rgb);
        return std::nullopt;
    }
    const std::string q = std::to_string(std::clamp(quality, 1, 100));
    auto out = save(pixbuf, "jpeg", "quality", q.c_str());
    g_object_unref(pixbuf);
    return out;
}

namespace {

// Reads four bytes, most significant first: 00 00 01 00 gives 256. Going through unsigned char
// keeps a byte of 0x80 or more from being sign-extended. The caller makes sure that at + 3 lies
// inside the string.
uint32_t bigEndian32(const std::string& bytes, size_t at) {
    return (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// A PNG of 8-bit RGBA rows, walked chunk by chunk and its pixel data inflated
// in pieces: complete and of the right length means every row decodes, and no
// copy of the whole (possibly very tall) image is ever held.
std::optional<std::pair<int, int>> checkedPNGSize(const std::string& bytes) {
    // 33 bytes are the 8-byte signature plus a whole IHDR chunk (4 length, 4 type, 13 data, 4
    // checksum), so the fixed offsets read below are in range.
    if (bytes.size() < 33 || bytes.compare(12, 4, "IHDR") != 0) return std::nullopt;
    const uint32_t width = bigEndian32(bytes, 16), height = bigEndian32(bytes, 20);
    const auto depth = static_cast<unsigned char>(bytes[24]), colour = static_cast<unsigned char>(bytes[25]);
    const auto interlace = static_cast<unsigned char>(bytes[28]);
    // Colour type 6 is RGBA and 2 is RGB. The length formula below holds for these at 8 bits
    // without interlacing, so everything else is turned away.
    if (width == 0 || height == 0 || depth != 8 || (colour != 6 && colour != 2) || interlace != 0) return std::nullopt;
    // Each row starts with one filter byte: 2 by 3 pixels inflate to 3 * (1 + 8) = 27 bytes as
    // RGBA and 3 * (1 + 6) = 21 as RGB.
    const uint64_t expected = static_cast<uint64_t>(height) * (1 + static_cast<uint64_t>(width) * (colour == 6 ? 4 : 3));

    GConverter* inflater = G_CONVERTER(g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_ZLIB));
    // A scratch buffer overwritten by each piece; the pixels are counted, not kept.
    std::vector<char> out(1 << 16);
    uint64_t produced = 0;
    bool ended = false, broken = false, sawEnd = false;
    size_t at = 8;
    while (!broken && at + 12 <= bytes.size()) {
        const uint32_t length = bigEndian32(bytes, at);
        // A chunk is its data plus 12 bytes for length, type and checksum. One that claims to run
        // past the end means a truncated file.
        if (at + 12 + static_cast<uint64_t>(length) > bytes.size()) {
            broken = true;
            break;
        }
        const std::string type = bytes.substr(at + 4, 4);
        // One zlib stream may be split over several IDAT chunks, so the same inflater carries on
        // from chunk to chunk. Chunk types other than IDAT and IEND are stepped over.
        if (type == "IDAT") {
            const char* in = bytes.data() + at + 8;
            size_t left = length;
            while (left > 0 && !ended) {
                gsize read = 0, written = 0;
                GError* error = nullptr;
                const GConverterResult r = g_converter_convert(inflater, in, left, out.data(), out.size(),
                                                               G_CONVERTER_NO_FLAGS, &read, &written, &error);
                if (r == G_CONVERTER_ERROR) {
                    if (error) g_error_free(error);
                    broken = true;
                    break;
                }
                in += read;
                left -= read;
                produced += written;
                if (r == G_CONVERTER_FINISHED) ended = true;
            }
        } else if (type == "IEND") {
            sawEnd = true;
            break;
        }
        // The IHDR chunk at 8 holds 13 bytes of data, so the next chunk starts at 8 + 12 + 13 =
        // 33.
        at += 12 + length;
    }
    // Output still held back inside the inflater comes out with flushing.
    while (!broken && !ended) {
        gsize read = 0, written = 0;
        GError* error = nullptr;
        const GConverterResult r = g_converter_convert(inflater, nullptr, 0, out.data(), out.size(),
                                                       G_CONVERTER_INPUT_AT_END, &read, &written, &error);
        if (r == G_CONVERTER_ERROR) {
            if (error) g_error_free(error);
            broken = true;
            break;
        }
        produced += written;
        if (r == G_CONVERTER_FINISHED) ended = true;
        // No output and no end means the stream was cut short; without this check the loop could
        // go on forever.
        if (written == 0 && r != G_CONVERTER_FINISHED) broken = true;
    }
    g_object_unref(inflater);
    if (broken || !ended || !sawEnd || produced != expected) return std::nullopt;
    return std::make_pair(static_cast<int>(width), static_cast<int>(height));
}

} // namespace

std::optional<std::pair<int, int>> decodedImageSize(const std::string& bytes) {
    // PNG takes the streaming path so that a very tall image need not be decoded whole, as the
    // loader below does.
    if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) return checkedPNGSize(bytes);
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* error = nullptr;
    bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
    // Resets the pointer to null as well, which the close call needs before it can report an error
    // of its own.
    if (error) g_clear_error(&error);
    // The close comes first in the expression so that it runs even after a failed write, as the
    // loader requires before its release. It is also where incomplete data shows up.
    ok = gdk_pixbuf_loader_close(loader, &error) && ok;
    if (error) g_clear_error(&error);
    std::optional<std::pair<int, int>> size;
    if (ok) {
        // The pixbuf belongs to the loader, so its size is read before the loader is released.
        if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) {
            size = std::make_pair(gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf));
        }
    }
    g_object_unref(loader);
    return size;
}

std::optional<int> pdfPageCount(const std::string& path) {
    GError* error = nullptr;
    // Poppler takes a file URI, not a path. No password is given, so a document that needs one to
    // open yields no count.
    PopplerDocument* doc = poppler_document_new_from_file(fileURIForPath(path).c_str(), nullptr, &error);
    if (error) g_error_free(error);
    if (!doc) return std::nullopt;
    const int pages = poppler_document_get_n_pages(doc);
    g_object_unref(doc);
    return pages;
}

std::shared_ptr<WebView> makeOffscreenWebView(int width, int height) {
    return GtkWebView::makeOffscreen(width, height);
}

} // namespace kestro
