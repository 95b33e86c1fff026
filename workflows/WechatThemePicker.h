#pragma once

#include "editor/BridgeError.h"
#include "editor/WechatThemeInfo.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestro {

class AppSettings;
class Desktop;
class ExportService;

// The picker's window on screen; the GTK window implements it, tests use a fake.
class WechatPickerView {
public:
    virtual ~WechatPickerView() = default;
    virtual void showThemes(const std::vector<WechatThemeInfo>& themes) = 0;
    // Selects the row without reporting it through onSelect.
    virtual void selectRow(int row) = 0;
    virtual void setStatus(const std::string& text) = 0;
    virtual void setActionsEnabled(bool enabled) = 0;
    // The phone-frame page, complete; scripts stay off in the preview.
    virtual void loadPreview(const std::string& page) = 0;
    virtual void present() = 0;
    virtual void close() = 0;

    std::function<void(int row)> onSelect;       // the user chose a row (-1: none)
    std::function<void()> onCopy;
    std::function<void()> onSave;
    std::function<void()> onClosed;              // the window closed, for whatever reason
    std::function<void()> onAppearanceChange;
};

// The WeChat article picker: a theme list, a phone-frame preview, a cache of
// the articles received per theme and a generation against late answers.
class WechatThemePicker : public std::enable_shared_from_this<WechatThemePicker> {
public:
    using RenderCompletion = std::function<void(BridgeResult<std::string>)>;
    using Render = std::function<void(const std::string& key, RenderCompletion)>;

    static std::shared_ptr<WechatThemePicker> create(std::shared_ptr<WechatPickerView> view,
                                                     std::vector<WechatThemeInfo> themes, std::string documentName,
                                                     const std::string& initialKey, Render render,
                                                     std::shared_ptr<AppSettings> settings,
                                                     std::shared_ptr<Desktop> desktop,
                                                     std::shared_ptr<ExportService> exporter);

    void refreshPreview(const std::string& key);
    void userSelected(int row);
    void copy();
    void save();
    void close();

    std::function<void()> onClose;

    const std::string& currentKey() const { return currentKey_; }
    const std::optional<std::string>& currentHTML() const { return currentHTML_; }
    int64_t generation() const { return generation_; }
    WechatPickerView& view() { return *view_; }

    // The phone-frame page around an article.
    static std::string framePage(const std::string& article);
    static std::string errorBox(const std::string& description);

private:
    WechatThemePicker() = default;
    void apply(const std::string& html, const std::string& key);
    std::string nameOf(const std::string& key) const;
    void closed();

    std::shared_ptr<WechatPickerView> view_;
    std::vector<WechatThemeInfo> themes_;
    Render render_;
    std::string documentName_;
    std::shared_ptr<AppSettings> settings_;
    std::shared_ptr<Desktop> desktop_;
    std::shared_ptr<ExportService> exporter_;
    std::map<std::string, std::string> htmlCache_;
    int64_t generation_ = 0;
    std::optional<std::string> currentHTML_;
    std::string currentKey_;
    bool isClosed_ = false;
};

} // namespace kestro
