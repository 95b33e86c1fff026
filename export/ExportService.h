#pragma once

#include "platform/WebView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kestro {

class Desktop;
class Dialogs;
struct SavePanelRequest;
class MainQueue;

struct ImageFormat {
    enum class Kind { png, jpeg };
    Kind kind = Kind::png;
    double quality = 0.9;  // JPEG only, 0…1

    static ImageFormat png() { return {Kind::png, 1.0}; }
    static ImageFormat jpeg(double quality) { return {Kind::jpeg, quality}; }
};

// A failed export; the message is what the user reads.
struct ExportError {
    std::string message;
    const std::string& description() const { return message; }
};

template <typename T>
using ExportResult = std::variant<T, ExportError>;

// What rendering needs from the platform: off-screen web views and the codecs
// that check what was produced.
struct ExportPlatform {
    // A web view of the given size that is never shown to the user.
    std::function<std::shared_ptr<WebView>(int width, int height)> makeWebView;
    // PNG keeps the alpha channel; JPEG gets an image without one.
    std::function<std::optional<std::string>(const RGBAImage& image, const ImageFormat& format)> encodeImage;
    // The pixel size of encoded image bytes, or none when they do not decode.
    std::function<std::optional<std::pair<int, int>>(const std::string& bytes)> imageSize;
    // The number of pages of the PDF file, or none when it does not open.
    std::function<std::optional<int>(const std::string& path)> pdfPageCount;
    // Mends the text mapping of the checked PDF file in place (optional).
    std::function<void(const std::string& path)> repairPDFText;
};

// Turns finished export material into files: text and packages are written as
// they are, HTML is rendered off screen into a PDF or one tall image. Every
// export asks for the destination first and reveals the file on success; a
// failure is an alert "导出失败". Files appear only complete: they are built
// next to the destination, checked, and then put in its place.
class ExportService : public std::enable_shared_from_this<ExportService> {
public:
    static constexpr int pdfWidth = 794;
    static constexpr int initialHeight = 1000;
    static constexpr int minimumHeight = 300;
    static constexpr int64_t loadCapMs = 4000;
    static constexpr int64_t settleMs = 150;
    static constexpr int jpegMaxHeight = 65535;
    // Taller pages are snapshotted in strips of this height and stitched.
    // Rows per snapshot of a long image; each strip is copied a few times on
    // its way, so a smaller one keeps the peak memory near the image itself.
    static constexpr int stripHeight = 4096;
    // Where the save panel opens (the document's folder); empty: the panel's own choice.
    std::string startFolder;
    // The image panels' check box: the same layout drawn at twice the pixels.
    static constexpr const char* hiDpiOptionLabel = "高清（2 倍）";
    static constexpr int hiDpiScale = 2;
    // The last state of that check box, offered again by the next image export.
    bool hiDpiImages = false;
    static_assert(stripHeight % hiDpiScale == 0, "strips must start on whole CSS pixels");

    static std::shared_ptr<ExportService> create(std::shared_ptr<MainQueue> queue, std::shared_ptr<Dialogs> dialogs,
                                                 std::shared_ptr<Desktop> desktop, ExportPlatform platform);

    void exportText(const std::string& text, const std::string& suggestedName, const std::string& ext);
    void exportWechatHTML(const std::string& html, const std::string& suggestedName);
    void exportPackage(const std::string& bytes, const std::string& suggestedName, const std::string& ext);
    void exportPDF(const std::string& html, const std::string& baseURL, const std::string& suggestedName);
    void exportImage(const std::string& html, const std::string& baseURL, const std::string& suggestedName, int width,
                     ImageFormat format, const std::string& ext);

    // Results: the page count, or the image's pixel size. An image laid out at
    // `width` CSS pixels is drawn with `scale` pixels for each of them.
    void renderPDFToFile(const std::string& html, const std::string& baseURL, const std::string& destination,
                         std::function<void(ExportResult<int>)> done);
    void renderImageToFile(const std::string& html, const std::string& baseURL, int width, ImageFormat format,
                           const std::string& destination, std::function<void(ExportResult<std::pair<int, int>>)> done,
                           int scale = 1);

    // The save panel proposing name + "." + ext; the answer carries the type's
    // extension even when the typed name lacks it.
    void runSavePanel(const std::string& suggestedName, const std::string& ext,
                      std::function<void(std::optional<std::string>)> done);
    // The extensions a type accepts, the first one proposed.
    static std::vector<std::string> acceptedExtensions(const std::string& ext);
    static std::string withExtension(const std::string& path, const std::string& ext);

    // Renderers alive now (each export drops its own when it ends).
    static int liveRenderers();

private:
    ExportService(std::shared_ptr<MainQueue> queue, std::shared_ptr<Dialogs> dialogs, std::shared_ptr<Desktop> desktop,
                  ExportPlatform platform);
    SavePanelRequest savePanelRequest(const std::string& suggestedName, const std::string& ext) const;
    // The save panel, with the high-resolution check box when offered.
    void runImageSavePanel(const std::string& suggestedName, const std::string& ext,
                           std::function<void(std::optional<std::string>, bool hiDpi)> done, bool offerHiDpi);
    void writeBytes(const std::string& bytes, const std::string& suggestedName, const std::string& ext);
    void finish(const std::optional<std::string>& error, const std::string& path);

    std::shared_ptr<MainQueue> queue_;
    std::shared_ptr<Dialogs> dialogs_;
    std::shared_ptr<Desktop> desktop_;
    ExportPlatform platform_;
};

// Straight RGBA over white, alpha 255 everywhere.
RGBAImage flattenOnWhite(const RGBAImage& image);

// The plain text of an HTML document or fragment (block elements end lines).
std::string plainTextOfHTML(const std::string& html);

} // namespace kestro
