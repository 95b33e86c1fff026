#pragma once

#include "editor/WechatThemeInfo.h"
#include "workflows/Workflow.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestro {

class ExportService;
class PageHandoff;
class WechatThemePicker;
class WindowContext;

// "导出": the page renders or builds each format, the export service writes
// the file where the user chose.
class ExportCommands : public Workflow<ExportCommands> {
public:
    static constexpr double exportHTMLTimeout = 5;
    static constexpr double exportPackageTimeout = 8;
    static constexpr double wechatThemesTimeout = 5;
    static constexpr double wechatArticleTimeout = 8;
    static constexpr int imageExportWidth = 800;

    ExportCommands(std::shared_ptr<WindowContext> context, std::shared_ptr<PageHandoff> handoff);

    void exportHTML();
    void exportPDF();
    void exportPNG();
    void exportJPEG();
    void exportMarkdown();
    void exportWord();
    void exportEPUB();
    void exportWechat();
    void presentWechatPicker(const std::vector<WechatThemeInfo>& themes, const std::string& documentName);
    // The active document's file name without its extension, "未命名" without a
    // file; none without an active document.
    std::optional<std::string> exportBaseName() const;
    ExportService& exportService();
    const std::shared_ptr<WechatThemePicker>& wechatPicker() const { return wechatPicker_; }

    static std::vector<ActionOf<ExportCommands>> actions();

private:
    void exportRendered(std::function<void(ExportService&, const std::string& html, const std::string& base,
                                           const std::string& name)> action);
    void presentExportFailure(const std::string& description);
    // Word and EPUB: the page's payload built into bytes, then the save panel.
    template <typename Payload, typename Request, typename Build>
    void exportPackageFile(const std::string& name, const std::string& ext, Request request, Build build);

    std::shared_ptr<WindowContext> ctx_;
    std::shared_ptr<PageHandoff> handoff_;
    std::shared_ptr<ExportService> exportService_;
    std::shared_ptr<WechatThemePicker> wechatPicker_;
};

} // namespace kestro
