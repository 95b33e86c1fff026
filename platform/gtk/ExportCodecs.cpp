#include "platform/gtk/ExportCodecs.h"

#include "platform/gtk/GtkServices.h"
#include "platform/gtk/GtkWebView.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <poppler.h>

#include <string>

namespace kestro {

namespace {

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

bool wellFormed(const RGBAImage& image) {
    return image.width > 0 && image.height > 0 &&
           image.pixels.size() == static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4;
}

} // namespace

std::optional<std::string> encodePNG(const RGBAImage& image) {
    if (!wellFormed(image)) return std::nullopt;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(image.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                                 image.height, image.width * 4, nullptr, nullptr);
    if (!pixbuf) return std::nullopt;
    auto out = save(pixbuf, "png", "compression", "6");
    g_object_unref(pixbuf);
    return out;
}

std::optional<std::string> encodeJPEG(const RGBAImage& image, int quality) {
    if (!wellFormed(image) || image.height > 65535 || image.width > 65535) return std::nullopt;
    // JPEG has no alpha: pack the rows as RGB (the caller flattened them).
    const size_t rowBytes = static_cast<size_t>(image.width) * 3;
    auto* rgb = static_cast<guchar*>(g_try_malloc(rowBytes * static_cast<size_t>(image.height)));
    if (!rgb) return std::nullopt;
    const size_t pixels = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    for (size_t i = 0; i < pixels; ++i) {
        rgb[i * 3] = image.pixels[i * 4];
        rgb[i * 3 + 1] = image.pixels[i * 4 + 1];
        rgb[i * 3 + 2] = image.pixels[i * 4 + 2];
    }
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

std::optional<std::pair<int, int>> decodedImageSize(const std::string& bytes) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* error = nullptr;
    bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
    if (error) g_clear_error(&error);
    ok = gdk_pixbuf_loader_close(loader, &error) && ok;
    if (error) g_clear_error(&error);
    std::optional<std::pair<int, int>> size;
    if (ok) {
        if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) {
            size = std::make_pair(gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf));
        }
    }
    g_object_unref(loader);
    return size;
}

std::optional<int> pdfPageCount(const std::string& path) {
    GError* error = nullptr;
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
