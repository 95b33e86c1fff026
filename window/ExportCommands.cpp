/*
 * Exports the active document as HTML, PDF, images, Markdown, Word, EPUB or a WeChat article. Most
 * paths take the base name first, ask the editor page for content with a timeout, and hand the
 * answer to the shared ExportService. Markdown can skip the page when the document is not shown
 * there, and WeChat first fetches the themes and opens a picker. Callbacks hold the controller
 * weakly, since answers may come after it is gone.
 */
#include "window/MainWindowController.h"

#include "editor/EditorViewController.h"
#include "export/ExportService.h"
#include "export/docx/DocxBuilder.h"
#include "export/epub/EpubBuilder.h"
#include "model/FilePath.h"
#include "platform/Dialogs.h"
#include "platform/Log.h"
#include "platform/gtk/ExportCodecs.h"
#include "platform/gtk/PdfTextMap.h"
#include "settings/AppSettings.h"
#include "window/WechatPickerWindow.h"
#include "window/WechatThemePicker.h"

#include <cmath>

namespace kestro {

namespace {

std::string fileURLOfFolder(const std::string& folder) {
    std::string url = "file://" + folder;
    // The trailing slash makes relative names resolve inside the folder; without it a URL resolver
    // would replace the last segment. The prefix is added first, so back() has a character to read
    // even for an empty folder.
    if (url.back() != '/') url += '/';
    return url;
}

} // namespace

// Returns nullopt when no document is active, which the export commands take as nothing to do. A
// document without a file gets the untitled name.
std::optional<std::string> MainWindowController::exportBaseName() const {
    auto doc = openFilesModel_.activeDocument();
    if (!doc) return std::nullopt;
    if (!doc->url) return std::string("未命名");
    std::string name = *doc->url;
    if (auto slash = name.find_last_of('/'); slash != std::string::npos) name = name.substr(slash + 1);
    // Just the last extension goes: "notes.v2.md" becomes "notes.v2". A dot at position 0 is kept,
    // so ".profile" stays whole.
    if (auto dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name = name.substr(0, dot);
    return name.empty() ? std::string("未命名") : name;
}

// Creates the service on first use and keeps it for later exports. The start folder is set again
// on each call, because another document may have become active since; without a file it is empty.
ExportService& MainWindowController::exportService() {
    if (!exportService_) {
        ExportPlatform platform;
        platform.makeWebView = deps_.makeWebView ? deps_.makeWebView : [](int width, int height) {
            return makeOffscreenWebView(width, height);
        };
        platform.encodeImage = [](const RGBAImage& image, const ImageFormat& format) {
            // The JPEG encoder takes a whole percentage, so 0.9 becomes 90. Rounding keeps a
            // product that falls just below a whole number from losing one when cast.
            return format.kind == ImageFormat::Kind::png
                       ? encodePNG(image)
                       : encodeJPEG(image, static_cast<int>(std::lround(format.quality * 100)));
        };
        platform.imageSize = [](const std::string& bytes) { return decodedImageSize(bytes); };
        platform.pdfPageCount = [](const std::string& path) { return pdfPageCount(path); };
        platform.repairPDFText = [](const std::string& path) { mapRadicalsInPdfText(path); };
        exportService_ = ExportService::create(deps_.queue, deps_.dialogs, deps_.desktop, std::move(platform));
    }
    // Exports land beside the document unless the user picks another folder.
    auto active = openFilesModel_.activeDocument();
    exportService_->startFolder = active && active->url ? FilePath::parent(*active->url) : std::string();
    return *exportService_;
}

void MainWindowController::presentExportFailure(const std::string& description) {
    if (!deps_.dialogs) return;
    deps_.dialogs->alert(AlertRequest{"导出失败", description, {"好"}, AlertStyle::Critical}, [](int) {});
}

// Shared path of the HTML, PDF and image exports. The action receives the service, the page's
// HTML, the base URL for its resources and the file name.
void MainWindowController::exportRendered(
    std::function<void(ExportService&, const std::string&, const std::string&, const std::string&)> action) {
    auto name = exportBaseName();
    if (!name) return;
    std::weak_ptr<MainWindowController> weak = weak_from_this();
    // The name is captured before the request, so switching documents while the page renders does
    // not rename the export.
    editor_->requestExportHTML(
        [weak, name = *name, action](std::string html) {
            auto self = weak.lock();
            if (!self) return;
            // A pageLocator in deps_ takes the place of the default resource folder. If no folder
            // is found, the action gets an empty base URL.
            const auto folder = self->deps_.pageLocator ? self->deps_.pageLocator()
                                                        : EditorViewController::webResourcesBaseURL();
            action(self->exportService(), html, folder ? fileURLOfFolder(*folder) : std::string(), name);
        },
        exportHTMLTimeout,
        [weak](const BridgeError& error) {
            if (auto self = weak.lock()) self->presentExportFailure(error.description());
        });
}

void MainWindowController::exportHTML() {
    exportRendered([](ExportService& service, const std::string& html, const std::string&, const std::string& name) {
        service.exportText(html, name, "html");
    });
}

void MainWindowController::exportPDF() {
    exportRendered([](ExportService& service, const std::string& html, const std::string& base, const std::string& name) {
        service.exportPDF(html, base, name);
    });
}

void MainWindowController::exportPNG() {
    exportRendered([](ExportService& service, const std::string& html, const std::string& base, const std::string& name) {
        service.exportImage(html, base, name, imageExportWidth, ImageFormat::png(), "png");
    });
}

void MainWindowController::exportJPEG() {
    exportRendered([](ExportService& service, const std::string& html, const std::string& base, const std::string& name) {
        service.exportImage(html, base, name, imageExportWidth, ImageFormat::jpeg(0.9), "jpg");
    });
}

void MainWindowController::exportMarkdown() {
    auto name = exportBaseName();
    auto doc = openFilesModel_.activeDocument();
    if (!name || !doc) return;
    std::weak_ptr<MainWindowController> weak = weak_from_this();
    std::weak_ptr<OpenDocument> weakDoc = doc;
    auto write = [weak, name = *name](const std::string& text) {
        if (auto self = weak.lock()) self->exportService().exportText(text, name, "md");
    };
    // A document the page does not show has its text in the model, so it is written at once
    // without a request.
    if (!isShownInEditor(doc)) {
        write(doc->content);
        return;
    }
    // Asks the page directly: an open, a switch or a close waiting for the
    // page's text goes on undisturbed. The answer counts only while the page
    // still shows this document under the same generation.
    const uint64_t bound = editorBinding_.generation;
    editor_->requestText(
        [weakDoc] {
            auto d = weakDoc.lock();
            return d ? d->content : std::string();
        },
        [weak, weakDoc, bound, write](std::string text) {
            auto self = weak.lock();
            auto d = weakDoc.lock();
            if (!self || !d) return;
            const bool same = self->editorBinding_.generation == bound && self->isShownInEditor(d);
            // If the page was bound anew in the meantime, its text may belong to another document,
            // so the stored content is written instead.
            write(same ? text : d->content);
        });
}

// Any failure on the way is the export alert.
template <typename Payload, typename Request, typename Build>
void MainWindowController::exportPackageFile(const std::string& name, const std::string& ext, Request request,
                                             Build build) {
    // Payload appears in no parameter, so it cannot be deduced and callers name it explicitly. The
    // request is started here; its answer passes through build, which returns the file's bytes, or
    // an empty result with the reason in error.
    std::weak_ptr<MainWindowController> weak = weak_from_this();
    request([weak, name, ext, build](BridgeResult<Payload> result) {
        auto self = weak.lock();
        if (!self) return;
        if (!result.ok()) {
            self->presentExportFailure(result.error().description());
            return;
        }
        std::string error;
        auto bytes = build(result.value(), name, &error);
        if (!bytes) {
            self->presentExportFailure(error);
            return;
        }
        self->exportService().exportPackage(*bytes, name, ext);
    });
}

void MainWindowController::exportWord() {
    auto name = exportBaseName();
    if (!name) return;
    // The request lambda runs before exportPackageFile returns, which is why it can capture this.
    // The later answer goes through the weak pointer held there.
    exportPackageFile<docx::Payload>(
        *name, "docx",
        [this](auto done) { editor_->requestExportWord(std::move(done), exportPackageTimeout); },
        [](const docx::Payload& payload, const std::string& title, std::string* error) {
            return DocxBuilder::build(payload, title, error);
        });
}

void MainWindowController::exportEPUB() {
    auto name = exportBaseName();
    if (!name) return;
    // The builder's options come from the payload alone; the document name is used just for the
    // file.
    exportPackageFile<epub::Payload>(
        *name, "epub",
        [this](auto done) { editor_->requestExportEpub(std::move(done), exportPackageTimeout); },
        [](const epub::Payload& payload, const std::string&, std::string* error) {
            return EpubBuilder::build(EpubBuilder::toOptions(payload), error);
        });
}

void MainWindowController::exportWechat() {
    auto name = exportBaseName();
    if (!name) return;
    std::weak_ptr<MainWindowController> weak = weak_from_this();
    // The theme list must arrive before the picker can open, so a failure here ends in the alert
    // and no window appears.
    editor_->requestWechatThemes(
        [weak, name = *name](BridgeResult<std::vector<WechatThemeInfo>> result) {
            auto self = weak.lock();
            if (!self) return;
            if (!result.ok()) {
                self->presentExportFailure(result.error().description());
                return;
            }
            self->presentWechatPicker(result.value(), name);
        },
        wechatThemesTimeout);
}

void MainWindowController::presentWechatPicker(const std::vector<WechatThemeInfo>& themes,
                                               const std::string& documentName) {
    // One picker is kept at a time. The old one loses its onClose handler before it is closed, so
    // closing it does not call back into this controller while it is being replaced.
    if (auto previous = std::move(wechatPicker_)) {
        wechatPicker_.reset();
        previous->onClose = nullptr;
        previous->close();
    }
    std::shared_ptr<WechatPickerView> view =
        deps_.makeWechatPickerView ? deps_.makeWechatPickerView() : makeWechatPickerWindow();
    if (!view) return;
    std::weak_ptr<MainWindowController> weak = weak_from_this();
    std::weak_ptr<EditorViewController> editor = editor_;
    auto render = [editor](const std::string& key, WechatThemePicker::RenderCompletion completion) {
        if (auto e = editor.lock()) e->requestExportWechat(key, std::move(completion), wechatArticleTimeout);
    };
    // Called for its effect: it makes sure exportService_ exists and has the current start folder
    // before the member is passed to the picker below.
    exportService();
    auto picker = WechatThemePicker::create(view, themes, documentName, settings_->values().wechatTheme,
                                            std::move(render), settings_, deps_.desktop, exportService_);
    std::weak_ptr<WechatThemePicker> weakPicker = picker;
    // The picker stores this handler, so a strong pointer to itself would keep it alive for good.
    // The comparison makes a closing picker clear the member only if it is still the current one.
    picker->onClose = [weak, weakPicker] {
        auto self = weak.lock();
        if (self && self->wechatPicker_ == weakPicker.lock()) self->wechatPicker_.reset();
    };
    // Stored before the window is presented, so the controller already holds the picker when the
    // user can act on it.
    wechatPicker_ = picker;
    view->present();
}

} // namespace kestro
