// Renders a page with CJK text to PDF and PNG in the real engine, off screen,
// and checks the files with poppler and gdk-pixbuf.
#include "export/ExportService.h"
#include "platform/fake/FakeServices.h"
#include "platform/gtk/ExportCodecs.h"
#include "platform/gtk/GLibMainQueue.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace kestro;

int main(int argc, char** argv) {
    if (!gtk_init_check()) return 77;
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
    auto service = ExportService::create(queue, dialogs, desktop, platform);
    const std::string html =
        "<html><body style='font-family:sans-serif'><h1>标题 Heading</h1><p>中文内容 searchable words</p>"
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
    return failures ? 1 : 0;
}
