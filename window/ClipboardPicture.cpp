/*
 * Tells whether the clipboard offers a picture without text, and reads that picture as PNG bytes.
 * holdsOnlyAPicture looks at the advertised formats alone and transfers no content, while
 * readAsPng starts an asynchronous read whose callback delivers the result.
 */
#include "window/ClipboardPicture.h"

#include "platform/Log.h"

#include <memory>

namespace kestro::clipboard_picture {

bool holdsOnlyAPicture(GdkClipboard* clipboard) {
    GdkContentFormats* formats = gdk_clipboard_get_formats(clipboard);
    if (!formats || gdk_content_formats_contain_gtype(formats, G_TYPE_STRING)) return false;
    for (const char* text : {"text/plain", "text/plain;charset=utf-8", "UTF8_STRING", "text/html", "text/uri-list"}) {
        if (gdk_content_formats_contain_mime_type(formats, text)) return false;
    }
    // The union call consumes the reference passed to it, and formats is only borrowed from the
    // clipboard, so an extra one is taken first. The result also lists the types GDK can decode
    // to, so an offer of image/png counts as a texture.
    GdkContentFormats* decodable = gdk_content_formats_union_deserialize_gtypes(gdk_content_formats_ref(formats));
    const bool picture = gdk_content_formats_contain_gtype(decodable, GDK_TYPE_TEXTURE);
    gdk_content_formats_unref(decodable);
    return picture;
}

void readAsPng(GdkClipboard* clipboard, std::function<void(std::optional<std::string> png)> done) {
    using Done = std::function<void(std::optional<std::string>)>;
    gdk_clipboard_read_texture_async(
        clipboard, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes back the heap copy made for this read, so it is freed on either way out.
            std::unique_ptr<Done> done(static_cast<Done*>(data));
            GError* error = nullptr;
            GdkTexture* texture = gdk_clipboard_read_texture_finish(GDK_CLIPBOARD(source), result, &error);
            if (!texture) {
                Log::info("[editor] 剪贴板中的图片无法读取: %@", std::string(error ? error->message : "?"));
                g_clear_error(&error);
                if (*done) (*done)(std::nullopt);
                return;
            }
            GBytes* png = gdk_texture_save_to_png_bytes(texture);
            g_object_unref(texture);
            gsize size = 0;
            const auto* bytes = static_cast<const char*>(g_bytes_get_data(png, &size));
            // Copied before png is released, as bytes points into it; the explicit size keeps
            // embedded zero bytes.
            std::string out(bytes, size);
            g_bytes_unref(png);
            if (*done) (*done)(std::move(out));
        },
        new Done(std::move(done)));
}

} // namespace kestro::clipboard_picture
