// Renders a page with CJK text to PDF and PNG in the real engine, off screen,
// and checks the files with poppler and gdk-pixbuf, and that the desktop's
// recent-files list names no temporary file afterwards.
#include "export/ExportService.h"
#include "platform/fake/FakeServices.h"
#include "platform/gtk/ExportCodecs.h"
#include "platform/gtk/PdfTextMap.h"
#include "platform/gtk/GLibMainQueue.h"

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <poppler.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace kestro;

namespace {

std::string readAll(const std::string& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
        std::fclose(f);
    }
    return out;
}

// Every entry of the recent-files list, as kept in memory and as written to
// disk, must be a file that exists and none of our temporary files.
int checkRecentList(const std::string& dataHome) {
    std::vector<std::string> uris;
    GList* items = gtk_recent_manager_get_items(gtk_recent_manager_get_default());
    for (GList* l = items; l; l = l->next) {
        uris.emplace_back(gtk_recent_info_get_uri(static_cast<GtkRecentInfo*>(l->data)));
        gtk_recent_info_unref(static_cast<GtkRecentInfo*>(l->data));
    }
    g_list_free(items);
    GBookmarkFile* written = g_bookmark_file_new();
    if (g_bookmark_file_load_from_file(written, (dataHome + "/recently-used.xbel").c_str(), nullptr)) {
        gsize count = 0;
        char** stored = g_bookmark_file_get_uris(written, &count);
        for (gsize i = 0; i < count; ++i) uris.emplace_back(stored[i]);
        g_strfreev(stored);
    }
    g_bookmark_file_free(written);
    int failures = 0;
    for (const auto& uri : uris) {
        GFile* file = g_file_new_for_uri(uri.c_str());
        const bool exists = g_file_query_exists(file, nullptr);
        g_object_unref(file);
        if (!exists || uri.find(".kst-") != std::string::npos) {
            std::fprintf(stderr, "recent-files list names %s\n", uri.c_str());
            ++failures;
        }
    }
    return failures;
}

} // namespace

int main(int argc, char** argv) {
    // A private recent-files list, recorded under the application's own name
    // as the program does.
    char* dataHome = g_dir_make_tmp("kestro-export-render-XXXXXX", nullptr);
    if (!dataHome) return 1;
    g_setenv("XDG_DATA_HOME", dataHome, TRUE);
    g_set_prgname("kestro");
    g_set_application_name("Kestro");
    if (!gtk_init_check()) {
        g_rmdir(dataHome);
        g_free(dataHome);
        return 77;
    }
    const std::string folder = argc > 1 ? argv[1] : "/tmp";
    auto queue = std::make_shared<GLibMainQueue>();
    auto dialogs = std::make_shared<FakeDialogs>();
    auto desktop = std::make_shared<FakeDesktop>();
    ExportPlatform platform;
    platform.makeWebView = [](int w, int h) { return makeOffscreenWebView(w, h); };
    platform.encodeImage = [](const RGBAImage& image, const ImageFormat& f) {
        return f.kind == ImageFormat::Kind::png ? encodePNG(image) : encodeJPEG(image, 90);
    };
    platform.imageSize = [](const std::string& b) { return decodedImageSize(b); };
    platform.pdfPageCount = [](const std::string& p) { return pdfPageCount(p); };
    platform.repairPDFText = [](const std::string& p) { mapRadicalsInPdfText(p); };
    auto service = ExportService::create(queue, dialogs, desktop, platform);
    const std::string html =
        "<html><body style='font-family:sans-serif'><h1>标题 Heading</h1><p>中文内容 searchable words 一二三</p>"
        "<div style='height:1500px'></div><p>end</p><script>document.body.innerHTML='script ran'</script></body></html>";
    int failures = 0, pending = 2;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    service->renderPDFToFile(html, "", folder + "/render.pdf", [&](ExportResult<int> r) {
        if (auto* e = std::get_if<ExportError>(&r)) {
            std::fprintf(stderr, "pdf: %s\n", e->message.c_str());
            ++failures;
        } else {
            std::printf("pdf pages %d\n", std::get<int>(r));
        }
        if (--pending == 0) g_main_loop_quit(loop);
    });
    service->renderImageToFile(html, "", 800, ImageFormat::png(), folder + "/render.png",
                               [&](ExportResult<std::pair<int, int>> r) {
                                   if (auto* e = std::get_if<ExportError>(&r)) {
                                       std::fprintf(stderr, "png: %s\n", e->message.c_str());
                                       ++failures;
                                   } else {
                                       auto s = std::get<std::pair<int, int>>(r);
                                       std::printf("png %dx%d\n", s.first, s.second);
                                       if (s.first != 800 || s.second < 1500) ++failures;
                                   }
                                   if (--pending == 0) g_main_loop_quit(loop);
                               });
    g_main_loop_run(loop);

    // The PDF's text reads back as written (一/文 share glyphs with radicals in CJK fonts).
    if (PopplerDocument* pdf = poppler_document_new_from_file(("file://" + folder + "/render.pdf").c_str(), nullptr, nullptr)) {
        std::string text;
        for (int i = 0; i < poppler_document_get_n_pages(pdf); ++i) {
            PopplerPage* page = poppler_document_get_page(pdf, i);
            char* t = poppler_page_get_text(page);
            if (t) text += t;
            g_free(t);
            g_object_unref(page);
        }
        g_object_unref(pdf);
        for (const char* word : {"标题", "中文内容", "一二三"}) {
            if (text.find(word) == std::string::npos) {
                std::fprintf(stderr, "pdf text lacks %s: %s\n", word, text.c_str());
                ++failures;
            }
        }
    } else {
        std::fprintf(stderr, "pdf does not open\n");
        ++failures;
    }

    // A page 100,000 px tall: taken in strips and stitched into one whole PNG;
    // as a JPEG it is refused with the format's limit named.
    const std::string tall = "<html><body style='margin:0'><div style='height:100000px;"
                             "background:linear-gradient(#c22,#22c)'></div><p>底部 end</p></body></html>";
    pending = 2;
    service->renderImageToFile(tall, "", 800, ImageFormat::png(), folder + "/tall.png",
                               [&](ExportResult<std::pair<int, int>> r) {
                                   if (auto* e = std::get_if<ExportError>(&r)) {
                                       std::fprintf(stderr, "tall png: %s\n", e->message.c_str());
                                       ++failures;
                                   } else {
                                       auto s = std::get<std::pair<int, int>>(r);
                                       std::printf("tall png %dx%d\n", s.first, s.second);
                                       if (s.first != 800 || s.second < 100000) ++failures;
                                   }
                                   if (--pending == 0) g_main_loop_quit(loop);
                               });
    service->renderImageToFile(tall, "", 800, ImageFormat::jpeg(0.9), folder + "/tall.jpg",
                               [&](ExportResult<std::pair<int, int>> r) {
                                   auto* e = std::get_if<ExportError>(&r);
                                   if (!e || e->message.find("65535") == std::string::npos) {
                                       std::fprintf(stderr, "tall jpeg: expected the JPEG height limit\n");
                                       ++failures;
                                   } else {
                                       std::printf("tall jpeg refused: %s\n", e->message.c_str());
                                   }
                                   if (--pending == 0) g_main_loop_quit(loop);
                               });
    g_main_loop_run(loop);
    if (auto size = decodedImageSize(readAll(folder + "/tall.png"))) {
        if (size->second < 100000) ++failures;
    } else {
        std::fprintf(stderr, "tall png does not decode\n");
        ++failures;
    }
    std::remove((folder + "/tall.png").c_str());
    if (FILE* f = std::fopen((folder + "/tall.jpg").c_str(), "rb")) {
        std::fclose(f);
        std::fprintf(stderr, "a refused JPEG left a file\n");
        ++failures;
    }

    // The list is written a quarter of a second after it changes: wait for
    // that before reading it.
    g_timeout_add(1500, +[](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
    }, loop);
    g_main_loop_run(loop);
    failures += checkRecentList(dataHome);
    g_unlink((std::string(dataHome) + "/recently-used.xbel").c_str());
    g_rmdir(dataHome);
    g_free(dataHome);
    g_main_loop_unref(loop);
    return failures ? 1 : 0;
}
