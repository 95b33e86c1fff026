/*
 * Exports the active document by asking the page for its content and handing the answer to a
 * shared export service. Each export first takes a base name and stops when no document is active.
 * HTML, PDF and pictures share exportRendered, Word and EPUB share exportPackageFile, Markdown
 * takes the document's text after a page fetch, and the WeChat export opens a theme picker.
 * Answers arrive later, so the callbacks hold this object weakly and do nothing once it is gone.
 */
#include "workflows/ExportCommands.h"

#include "editor/EditorViewController.h"
#include "export/ExportService.h"
#include "export/docx/DocxBuilder.h"
#include "export/epub/EpubBuilder.h"
#include "model/FilePath.h"
#include "platform/Dialogs.h"
#include "platform/Log.h"
#include "settings/AppSettings.h"
#include "workflows/PageHandoff.h"
#include "workflows/WechatThemePicker.h"
#include "workflows/WindowContext.h"


namespace kestro {

ExportCommands::ExportCommands(std::shared_ptr<WindowContext> context, std::shared_ptr<PageHandoff> handoff)
    : ctx_(std::move(context)), handoff_(std::move(handoff)) {}

namespace {

std::string fileURLOfFolder(const std::string& folder) {
    std::string url = "file://" + folder;
    if (url.back() != '/') url += '/';
    return url;
}

} // namespace

// No value means no active document, which callers take as the sign to stop; a document without a
// path still gets a placeholder name. Only the last extension is cut, so "/a/notes.v2.md" gives
// "notes.v2".
std::optional<std::string> ExportCommands::exportBaseName() const {
    auto doc = ctx_->activeDocument();
    if (!doc) return std::nullopt;
    if (!doc->url()) return std::string("未命名");
    std::string name = *doc->url();
    if (auto slash = name.find_last_of('/'); slash != std::string::npos) name = name.substr(slash + 1);
    // A dot at position 0 does not start an extension, so ".env" keeps its full name instead of
    // becoming empty.
    if (auto dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name = name.substr(0, dot);
    return name.empty() ? std::string("未命名") : name;
}

// The service is built on first use and then reused, while its start folder is set anew on every
// call. Callers should therefore come through here before an export rather than use the member
// directly.
ExportService& ExportCommands::exportService() {
    if (!exportService_) {
        // The toolkit's encoders and off-screen views come from the window that built us.
        ExportPlatform platform = ctx_->deps.exportPlatform ? ctx_->deps.exportPlatform() : ExportPlatform{};
        // A web view factory supplied by the window replaces the one in the platform set, if both
        // are present.
        if (ctx_->deps.makeWebView) platform.makeWebView = ctx_->deps.makeWebView;
        exportService_ = ExportService::create(ctx_->deps.queue, ctx_->deps.dialogs, ctx_->deps.desktop, std::move(platform));
    }
    // Exports land beside the document unless the user picks another folder.
    auto active = ctx_->activeDocument();
    // A document without a path gives an empty start folder, which also clears the folder left by
    // an earlier export.
    exportService_->startFolder = active && active->url() ? FilePath::parent(*active->url()) : std::string();
    return *exportService_;
}

void ExportCommands::presentExportFailure(const std::string& description) {
    if (!ctx_->deps.dialogs) return;
    ctx_->deps.dialogs->alert(AlertRequest{"导出失败", description, {"好"}, AlertStyle::Critical}, [](int) {});
}

// The name is fixed before the page is asked, and the action runs only once the HTML has arrived.
// A failed request goes to the export alert instead, and the action is not called.
void ExportCommands::exportRendered(
    std::function<void(ExportService&, const std::string&, const std::string&, const std::string&)> action) {
    auto name = exportBaseName();
    if (!name) return;
    std::weak_ptr<ExportCommands> weak = weak_from_this();
    ctx_->editor->requestExportHTML(
        [weak, name = *name, action](std::string html) {
            auto self = weak.lock();
            if (!self) return;
            const auto folder = self->ctx_->deps.pageLocator ? self->ctx_->deps.pageLocator()
                                                        : EditorViewController::webResourcesBaseURL();
            action(self->exportService(), html, folder ? fileURLOfFolder(*folder) : std::string(), name);
        },
        exportHTMLTimeout,
        [weak](const BridgeError& error) {
            if (auto self = weak.lock()) self->presentExportFailure(error.description());
        });
}

void ExportCommands::exportHTML() {
    // The base address goes unused here because the HTML is written out as text; the PDF and
    // picture exports pass it on.
    exportRendered([](ExportService& service, const std::string& html, const std::string&, const std::string& name) {
        service.exportText(html, name, "html");
    });
}

void ExportCommands::exportPDF() {
    exportRendered([](ExportService& service, const std::string& html, const std::string& base, const std::string& name) {
        service.exportPDF(html, base, name);
    });
}

void ExportCommands::exportPNG() {
    exportRendered([](ExportService& service, const std::string& html, const std::string& base, const std::string& name) {
        service.exportImage(html, base, name, imageExportWidth, ImageFormat::png(), "png");
    });
}

void ExportCommands::exportJPEG() {
    exportRendered([](ExportService& service, const std::string& html, const std::string& base, const std::string& name) {
        service.exportImage(html, base, name, imageExportWidth, ImageFormat::jpeg(0.9), "jpg");
    });
}

void ExportCommands::exportMarkdown() {
    auto name = exportBaseName();
    auto doc = ctx_->activeDocument();
    if (!name || !doc) return;
    // The page's latest text, by a request of its own: an open, a switch or a
    // close waiting for the page's text goes on undisturbed.
    handoff_->fetchPageText(doc, [weak = weak_from_this(), weakDoc = std::weak_ptr<OpenDocument>(doc), name = *name] {
        auto self = weak.lock();
        auto d = weakDoc.lock();
        // The text is read after the fetch has finished, so it includes what the page handed over.
        // The document is held weakly, and if it has gone by then nothing is exported.
        if (self && d) self->exportService().exportText(d->content(), name, "md");
    });
}

// Any failure on the way is the export alert.
template <typename Payload, typename Request, typename Build>
void ExportCommands::exportPackageFile(const std::string& name, const std::string& ext, Request request,
                                             Build build) {
    // Request receives the completion callback and starts the page's work; Build turns the payload
    // into file bytes, or returns nothing and fills the error text. Both kinds of failure end in
    // the same alert, and only finished bytes reach the export service.
    std::weak_ptr<ExportCommands> weak = weak_from_this();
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

void ExportCommands::exportWord() {
    auto name = exportBaseName();
    if (!name) return;
    exportPackageFile<docx::Payload>(
        *name, "docx",
        [this](auto done) { ctx_->editor->requestExportWord(std::move(done), exportPackageTimeout); },
        [](const docx::Payload& payload, const std::string& title, std::string* error) {
            return DocxBuilder::build(payload, title, error);
        });
}

void ExportCommands::exportEPUB() {
    auto name = exportBaseName();
    if (!name) return;
    exportPackageFile<epub::Payload>(
        *name, "epub",
        [this](auto done) { ctx_->editor->requestExportEpub(std::move(done), exportPackageTimeout); },
        [](const epub::Payload& payload, const std::string&, std::string* error) {
            return EpubBuilder::build(EpubBuilder::toOptions(payload), error);
        });
}

// The first of two steps: the page lists its themes, then the picker opens with them. An article
// is rendered later, when the picker calls its render function with a theme key.
void ExportCommands::exportWechat() {
    auto name = exportBaseName();
    if (!name) return;
    std::weak_ptr<ExportCommands> weak = weak_from_this();
    ctx_->editor->requestWechatThemes(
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

void ExportCommands::presentWechatPicker(const std::vector<WechatThemeInfo>& themes,
                                               const std::string& documentName) {
    // The old picker is detached before it closes. Its onClose is cleared first, so closing it
    // cannot call back into this object while the replacement is being set up.
    if (auto previous = std::move(wechatPicker_)) {
        wechatPicker_.reset();
        previous->onClose = nullptr;
        previous->close();
    }
    std::shared_ptr<WechatPickerView> view = ctx_->deps.makeWechatPickerView ? ctx_->deps.makeWechatPickerView() : nullptr;
    if (!view) return;
    std::weak_ptr<ExportCommands> weak = weak_from_this();
    // The picker keeps the render function, so the editor is held weakly in it; once the editor is
    // gone, a render request does nothing and its completion is not called.
    std::weak_ptr<EditorViewController> editor = ctx_->editor;
    auto render = [editor](const std::string& key, WechatThemePicker::RenderCompletion completion) {
        if (auto e = editor.lock()) e->requestExportWechat(key, std::move(completion), wechatArticleTimeout);
    };
    // Called for its effect: it makes sure exportService_ exists and sets the start folder before
    // the pointer is handed to the picker below.
    exportService();
    auto picker = WechatThemePicker::create(view, themes, documentName, ctx_->settings->values().wechatTheme,
                                            std::move(render), ctx_->settings, ctx_->deps.desktop, exportService_);
    // The picker stores onClose itself, so a strong pointer in that callback would form a cycle
    // and keep the picker alive.
    std::weak_ptr<WechatThemePicker> weakPicker = picker;
    picker->onClose = [weak, weakPicker] {
        auto self = weak.lock();
        // The comparison lets a picker clear only its own entry; a late close of an earlier one
        // leaves a newer picker in place.
        if (self && self->wechatPicker_ == weakPicker.lock()) self->wechatPicker_.reset();
    };
    // This member keeps the picker alive after the function returns, and it is set before the view
    // is presented so that a close from then on finds it.
    wechatPicker_ = picker;
    view->present();
}

std::vector<ActionOf<ExportCommands>> ExportCommands::actions() {
    return {
        {"export-html", "", [](ExportCommands& w) { w.exportHTML(); }, {}},
        {"export-pdf", "", [](ExportCommands& w) { w.exportPDF(); }, {}},
        {"export-png", "", [](ExportCommands& w) { w.exportPNG(); }, {}},
        {"export-jpeg", "", [](ExportCommands& w) { w.exportJPEG(); }, {}},
        {"export-markdown", "", [](ExportCommands& w) { w.exportMarkdown(); }, {}},
        {"export-word", "", [](ExportCommands& w) { w.exportWord(); }, {}},
        {"export-epub", "", [](ExportCommands& w) { w.exportEPUB(); }, {}},
        {"export-wechat", "", [](ExportCommands& w) { w.exportWechat(); }, {}},
    };
}

} // namespace kestro
