// Renders a page with CJK text to PDF and PNG in the real engine, off screen,
// and checks the files with poppler and gdk-pixbuf, and that the desktop's
// recent-files list names no temporary file afterwards.
#include "export/ExportService.h"
#include "platform/fake/FakeServices.h"
#include "platform/gtk/ExportCodecs.h"
#include "platform/gtk/PdfTextMap.h"
#include "platform/gtk/GLibMainQueue.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <poppler.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace kestro;

namespace {

// Checks exports by decoding the written files as well as by the sizes the service reports. main
// wires an off-screen web view and the codecs into ExportService, with fake dialogs and desktop,
// then runs three pairs of exports: PDF and PNG, one page at two scales, and a very tall page as
// PNG and JPEG. For each pair, pending starts at 2 and the callback that brings it to zero quits
// the shared main loop. Failures are added up instead of ending the run, so later stages still
// report. The recent-files check comes last because it judges what all the exports left behind.
std::string readAll(const std::string& path) {
    std::string out;
    // A file that does not open gives an empty string, the same as an empty file; the caller
    // notices when decoding fails.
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
        // The URI belongs to the info object, so it is copied into the vector before the reference
        // is dropped.
        uris.emplace_back(gtk_recent_info_get_uri(static_cast<GtkRecentInfo*>(l->data)));
        gtk_recent_info_unref(static_cast<GtkRecentInfo*>(l->data));
    }
    // Frees only the list nodes; the items were released one by one above.
    g_list_free(items);
    GBookmarkFile* written = g_bookmark_file_new();
    // A list that cannot be loaded, for instance because nothing was written yet, adds no entries
    // and is not a failure by itself.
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
        // Two separate faults: an entry whose file is gone, and an entry with the temporary-name
        // marker even if its file still exists. An entry found both in memory and on disk counts
        // twice.
        if (!exists || uri.find(".kst-") != std::string::npos) {
            std::fprintf(stderr, "recent-files list names %s\n", uri.c_str());
            ++failures;
        }
    }
    return failures;
}

} // namespace

// Takes the output folder as an optional argument. Exit status is 77 when GTK finds no display, 1
// when the private folder cannot be made or any check failed, and 0 otherwise.
int main(int argc, char** argv) {
    // A private recent-files list, recorded under the application's own name
    // as the program does.
    char* dataHome = g_dir_make_tmp("kestro-export-render-XXXXXX", nullptr);
    if (!dataHome) return 1;
    // Has to precede GTK's start and any lookup of the data folder: GLib remembers the path once
    // asked, and the recent-files list would then be the user's own.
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
    // The JPEG quality is fixed at 90 here; only the kind is read from the requested format.
    platform.encodeImage = [](const RGBAImage& image, const ImageFormat& f) {
        return f.kind == ImageFormat::Kind::png ? encodePNG(image) : encodeJPEG(image, 90);
    };
    platform.imageSize = [](const std::string& b) { return decodedImageSize(b); };
    platform.pdfPageCount = [](const std::string& p) { return pdfPageCount(p); };
    platform.repairPDFText = [](const std::string& p) { mapRadicalsInPdfText(p); };
    auto service = ExportService::create(queue, dialogs, desktop, platform);
    // The script would replace the whole body if it ran, taking the words and the 1500 px spacer
    // with it, so the text and height checks below also show that scripts stay off.
    const std::string html =
        "<html><body style='font-family:sans-serif'><h1>标题 Heading</h1><p>中文内容 searchable words 一二三</p>"
        "<div style='height:1500px'></div><p>end</p><script>document.body.innerHTML='script ran'</script></body></html>";
    // Captured by reference in the callbacks, which run while main waits in the loop, so both stay
    // alive long enough.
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
                                       // The width must be exactly the one asked for; the height
                                       // only has a lower bound, as the heading and paragraphs add
                                       // font-dependent rows to the spacer's 1500.
                                       if (s.first != 800 || s.second < 1500) ++failures;
                                   }
                                   if (--pending == 0) g_main_loop_quit(loop);
                               });
    // Returns once both callbacks have run, so the PDF opened next is already finished.
    g_main_loop_run(loop);

    // The PDF's text reads back as written (一/文 share glyphs with radicals in CJK fonts).
    if (PopplerDocument* pdf = poppler_document_new_from_file(("file://" + folder + "/render.pdf").c_str(), nullptr, nullptr)) {
        // Text from all pages is joined, so a word passes on whichever page it was laid out.
        std::string text;
        for (int i = 0; i < poppler_document_get_n_pages(pdf); ++i) {
            PopplerPage* page = poppler_document_get_page(pdf, i);
            char* t = poppler_page_get_text(page);
            if (t) text += t;
            // The page text is a copy owned by the caller, unlike the strings borrowed from the
            // recent-files entries.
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

    // "高清（2 倍）": the same layout at twice the pixels. A page of bands at
    // known CSS positions: a 300 px red band (its edge must land on row 600),
    // CJK text, and a band across a strip seam of the 2× image (CSS 2048).
    const std::string bands =
        "<html><body style='margin:0;background:#ffffff;font-family:sans-serif'><div style='height:300px;background:#ff0000'></div>"
        "<p style='margin:0;height:1700px'>高清 crisp 一二三</p><div style='height:96px;background:#0000ff'></div>"
        "<div style='height:200px;background:#00ff00'></div></body></html>";
    // Indexed by scale - 1; an entry stays 0x0 when its export fails, which the comparison below
    // then reports too.
    std::pair<int, int> sizes[2] = {};
    // The previous pair left the counter at zero, so it is set again before new requests start.
    pending = 2;
    for (int scale : {1, 2}) {
        const std::string name = folder + "/bands" + std::to_string(scale) + ".png";
        service->renderImageToFile(bands, "", 800, ImageFormat::png(), name,
                                   [&, scale](ExportResult<std::pair<int, int>> r) {
                                       if (auto* e = std::get_if<ExportError>(&r)) {
                                           std::fprintf(stderr, "%dx png: %s\n", scale, e->message.c_str());
                                           ++failures;
                                       } else {
                                           sizes[scale - 1] = std::get<std::pair<int, int>>(r);
                                       }
                                       if (--pending == 0) g_main_loop_quit(loop);
                                   },
                                   scale);
    }
    g_main_loop_run(loop);
    std::printf("bands 1x %dx%d, 2x %dx%d\n", sizes[0].first, sizes[0].second, sizes[1].first, sizes[1].second);
    // The page is 300 + 1700 + 96 + 200 = 2296 CSS px high, so the 2x image should have 4592 rows
    // and a width of 1600.
    if (sizes[0].first != 800 || sizes[1].first != 1600 || sizes[1].second != 2 * sizes[0].second) {
        std::fprintf(stderr, "the 2x image is not twice the 1x one\n");
        ++failures;
    }
    if (GdkPixbuf* hi = gdk_pixbuf_new_from_file((folder + "/bands2.png").c_str(), nullptr)) {
        // Rows may be padded, so a pixel is found through the stride and not through width times
        // channels.
        const int stride = gdk_pixbuf_get_rowstride(hi), channels = gdk_pixbuf_get_n_channels(hi);
        // Borrowed from the pixbuf and valid only until it is released after the probes.
        const guchar* px = gdk_pixbuf_read_pixels(hi);
        auto at = [&](int x, int y) {
            const guchar* p = px + y * stride + x * channels;
            // Packs red, green and blue as 0xRRGGBB to compare with the probes; an alpha channel,
            // if there is one, is ignored.
            return (p[0] << 16) | (p[1] << 8) | p[2];
        };
        // Band edges at twice their CSS rows, on both sides of the strip seam at 4096.
        const struct { int y; int rgb; } probes[] = {{0, 0xff0000}, {599, 0xff0000}, {601, 0xffffff},
                                                     {4001, 0x0000ff}, {4095, 0x0000ff}, {4096, 0x0000ff},
                                                     {4191, 0x0000ff}, {4193, 0x00ff00}, {4591, 0x00ff00}};
        // The blue band spans CSS 2000 to 2096, which is rows 4000 to 4192 at 2x. Probes stay a
        // row off most edges, and 4591 is the last row. Column 800 is the middle of the image,
        // clear of the short text at the left.
        for (const auto& probe : probes) {
            // The height is tested first, so a probe below a too short image fails without reading
            // past its pixels; the message then prints -1 as the colour.
            if (probe.y >= gdk_pixbuf_get_height(hi) || at(800, probe.y) != probe.rgb) {
                std::fprintf(stderr, "2x row %d is %06x, expected %06x\n", probe.y,
                             probe.y < gdk_pixbuf_get_height(hi) ? at(800, probe.y) : -1, probe.rgb);
                ++failures;
            }
        }
        g_object_unref(hi);
    } else {
        std::fprintf(stderr, "2x png does not decode\n");
        ++failures;
    }

    // A page 100,000 px tall: taken in strips and stitched into one whole PNG;
    // as a JPEG it is refused with the format's limit named.
    const std::string tall = "<html><body style='margin:0'><div style='height:100000px;"
                             "background:linear-gradient(#c22,#22c)'></div><p>底部 end</p></body></html>";
    // A file left by an earlier run is not this run's.
    std::remove((folder + "/tall.png").c_str());
    std::remove((folder + "/tall.jpg").c_str());
    pending = 2;
    service->renderImageToFile(tall, "", 800, ImageFormat::png(), folder + "/tall.png",
                               [&](ExportResult<std::pair<int, int>> r) {
                                   if (auto* e = std::get_if<ExportError>(&r)) {
                                       std::fprintf(stderr, "tall png: %s\n", e->message.c_str());
                                       ++failures;
                                   } else {
                                       auto s = std::get<std::pair<int, int>>(r);
                                       std::printf("tall png %dx%d\n", s.first, s.second);
                                       // The paragraph below the 100,000 px block adds some rows,
                                       // hence a minimum and not an exact height.
                                       if (s.first != 800 || s.second < 100000) ++failures;
                                   }
                                   if (--pending == 0) g_main_loop_quit(loop);
                               });
    service->renderImageToFile(tall, "", 800, ImageFormat::jpeg(0.9), folder + "/tall.jpg",
                               [&](ExportResult<std::pair<int, int>> r) {
                                   auto* e = std::get_if<ExportError>(&r);
                                   // Success is the failure here. JPEG keeps the height in 16
                                   // bits, so 100,000 rows cannot fit, and the message has to name
                                   // the limit of 65535.
                                   if (!e || e->message.find("65535") == std::string::npos) {
                                       std::fprintf(stderr, "tall jpeg: expected the JPEG height limit\n");
                                       ++failures;
                                   } else {
                                       std::printf("tall jpeg refused: %s\n", e->message.c_str());
                                   }
                                   if (--pending == 0) g_main_loop_quit(loop);
                               });
    g_main_loop_run(loop);
    // Reads the file back, since the size given to the callback does not prove that the stitched
    // image on disk is whole.
    if (auto size = decodedImageSize(readAll(folder + "/tall.png"))) {
        if (size->second < 100000) ++failures;
    } else {
        std::fprintf(stderr, "tall png does not decode\n");
        ++failures;
    }
    std::remove((folder + "/tall.png").c_str());
    // Being able to open the file is the error: a refused export must not leave even an empty one.
    if (FILE* f = std::fopen((folder + "/tall.jpg").c_str(), "rb")) {
        std::fclose(f);
        std::fprintf(stderr, "a refused JPEG left a file\n");
        ++failures;
    }

    // The list is written a quarter of a second after it changes: wait for
    // that before reading it.
    g_timeout_add(1500, +[](gpointer loop) -> gboolean {
        // The loop comes in as the user data because a lambda turned into a plain C callback
        // cannot capture it.
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
    }, loop);
    // GTK's delayed write runs from this same main loop, so the wait has to keep the loop turning;
    // a plain sleep would hold the write back.
    g_main_loop_run(loop);
    // Runs before the cleanup below, because it reads the list file from the private folder.
    failures += checkRecentList(dataHome);
    g_unlink((std::string(dataHome) + "/recently-used.xbel").c_str());
    // Removes only an empty folder, so the list file has to be deleted first.
    g_rmdir(dataHome);
    g_free(dataHome);
    g_main_loop_unref(loop);
    // The count is reduced to 1 because an exit status keeps only 8 bits: 256 failures would
    // otherwise read as success.
    return failures ? 1 : 0;
}
