/*
 * Fills an ExportPlatform with lambdas that forward to the toolkit's web view, image and PDF
 * helpers.
 */
#include "export/gtk/GtkExportPlatform.h"

#include "platform/gtk/ExportCodecs.h"
#include "platform/gtk/PdfTextMap.h"

#include <cmath>

namespace kestro {

ExportPlatform gtkExportPlatform() {
    ExportPlatform platform;
    platform.makeWebView = [](int width, int height) { return makeOffscreenWebView(width, height); };
    platform.encodeImage = [](const RGBAImage& image, const ImageFormat& format) {
        // Any kind other than png is encoded as JPEG. The quality is scaled by 100 and rounded,
        // since a product such as 28.999... would be cut to 28 by a plain cast.
        return format.kind == ImageFormat::Kind::png
                   ? encodePNG(image)
                   : encodeJPEG(image, static_cast<int>(std::lround(format.quality * 100)));
    };
    platform.imageSize = [](const std::string& bytes) { return decodedImageSize(bytes); };
    platform.pdfPageCount = [](const std::string& path) { return pdfPageCount(path); };
    platform.repairPDFText = [](const std::string& path) { mapRadicalsInPdfText(path); };
    return platform;
}

} // namespace kestro
