/*
 * Lets the user try themes on an article, shows each result inside a drawn phone, and copies or
 * saves the one on display. create connects the view's callbacks and starts the first preview;
 * after that each new choice goes through refreshPreview, which answers from the cache or asks
 * render_, and a good result ends in apply. currentHTML_ is what the actions share: it is empty
 * while a render is pending or has failed, and copy and save then do nothing.
 */
#include "workflows/WechatThemePicker.h"

#include "export/ExportService.h"
#include "platform/Desktop.h"
#include "settings/AppSettings.h"

namespace kestro {

namespace {

// Going byte by byte is fine for UTF-8: the bytes of a longer character are all 0x80 or above and
// cannot be mistaken for one of the three replaced here.
std::string escapeText(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

// The phone frame: a 393 × 852 device with a 10 px bezel, scaled down in low
// windows, a status bar, the scrolling article and a home bar.
const char* const framePrefix = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<style>
  :root { --canvas: #f5f5f7; --device-scale: 1; color-scheme: light dark; }
  @media (prefers-color-scheme: dark) { :root { --canvas: #1e1e20; } }
  @media (max-height: 900px) { :root { --device-scale: 0.96; } }
  @media (max-height: 860px) { :root { --device-scale: 0.92; } }
  @media (max-height: 820px) { :root { --device-scale: 0.88; } }
  @media (max-height: 780px) { :root { --device-scale: 0.84; } }
  @media (max-height: 740px) { :root { --device-scale: 0.80; } }
  @media (max-height: 700px) { :root { --device-scale: 0.75; } }
  @media (max-height: 660px) { :root { --device-scale: 0.71; } }
  @media (max-height: 620px) { :root { --device-scale: 0.66; } }
  @media (max-height: 580px) { :root { --device-scale: 0.61; } }
  @media (max-height: 540px) { :root { --device-scale: 0.56; } }
  html, body { margin: 0; height: 100%; overflow: hidden; background: var(--canvas); }
  .stage { height: 100%; display: flex; align-items: center; justify-content: center; }
  /* The device: bezel, rounded corners, dark gradient. */
  .device { width: 393px; height: 852px; padding: 10px; border-radius: 56px; box-sizing: content-box;
            background: linear-gradient(145deg, #3a3a3c, #1c1c1e); transform: scale(var(--device-scale));
            box-shadow: 0 20px 50px rgba(0,0,0,.25); flex: none; }
  .screen { position: relative; width: 100%; height: 100%; border-radius: 46px; background: #fff;
            overflow: hidden; display: flex; flex-direction: column; }
  .capsule { position: absolute; top: 11px; left: 50%; width: 116px; height: 31px; margin-left: -58px;
             border-radius: 16px; background: #000; z-index: 3; }
  .statusbar { height: 52px; flex: none; display: flex; align-items: center; justify-content: space-between;
               padding: 0 30px 0 44px; font: 600 15px -apple-system, "PingFang SC", "Noto Sans CJK SC", sans-serif;
               color: #000; }
  .statusbar .icons { display: flex; align-items: center; gap: 5px; font-size: 12px; }
  /* The article scrolls here. */
  .viewport { flex: 1; overflow-y: auto; padding: 10px 18px 6px; scrollbar-width: none; }
  .viewport::-webkit-scrollbar { display: none; }
  .viewport img { max-width: 100%; height: auto; }
  .homebar { height: 28px; flex: none; display: flex; align-items: center; justify-content: center; background: #fff; }
  .home { width: 120px; height: 4.5px; border-radius: 3px; background: #000; }
  .fade { position: absolute; left: 0; right: 0; bottom: 28px; height: 26px;
          background: linear-gradient(rgba(255,255,255,0), #fff); pointer-events: none; }
</style></head>
<body><div class="stage"><div class="device"><div class="screen">
  <div class="capsule"></div>
  <div class="statusbar"><span>9:41</span><span class="icons">
    <svg width="17" height="11" viewBox="0 0 17 11"><rect x="0" y="7" width="3" height="4" rx="1"/><rect x="4.5" y="5" width="3" height="6" rx="1"/><rect x="9" y="2.5" width="3" height="8.5" rx="1"/><rect x="13.5" y="0" width="3" height="11" rx="1"/></svg>
    <span>5G</span>
    <svg width="15" height="11" viewBox="0 0 15 11"><path d="M7.5 2.2c2 0 3.8.8 5.2 2l1.1-1.1A8.9 8.9 0 0 0 7.5.6 8.9 8.9 0 0 0 1.2 3.1l1.1 1.1c1.4-1.2 3.2-2 5.2-2zm0 3.2c1.1 0 2.1.4 2.9 1.1l1.1-1.1a5.7 5.7 0 0 0-8 0l1.1 1.1c.8-.7 1.8-1.1 2.9-1.1zm0 3.2L6 10.1l1.5 1.5L9 10.1z"/></svg>
    <svg width="25" height="12" viewBox="0 0 25 12"><rect x=".5" y=".5" width="21" height="11" rx="3" fill="none" stroke="#000" opacity=".4"/><rect x="2" y="2" width="18" height="8" rx="2"/><rect x="23" y="4" width="1.5" height="4" rx=".7" opacity=".4"/></svg>
  </span></div>
  <div class="viewport">
)";

// Closes what framePrefix leaves open, in order: the scrolling viewport first, then, after the
// home bar and the fade, the screen, the device and the stage. A change to the nesting in one
// needs the same change in the other.
const char* const frameSuffix =
    "</div>\n  <div class=\"homebar\"><div class=\"home\"></div></div>\n  <div class=\"fade\"></div>\n</div></div></div>\n</body></html>";

} // namespace

// The article goes in as it is, so it must already be HTML. Plain text has to be escaped first, as
// errorBox does.
std::string WechatThemePicker::framePage(const std::string& article) {
    return std::string(framePrefix) + article + frameSuffix;
}

// Gives only a fragment, which still needs framePage around it.
std::string WechatThemePicker::errorBox(const std::string& description) {
    return "<div style=\"font-family:-apple-system,'PingFang SC',sans-serif;padding:40px 20px;text-align:center;"
           "color:#8a8a8a;font-size:14px;\">\n  预览渲染失败<br><span style=\"font-size:12px;\">" +
           escapeText(description) + "</span>\n</div>";
}

std::shared_ptr<WechatThemePicker> WechatThemePicker::create(std::shared_ptr<WechatPickerView> view,
                                                             std::vector<WechatThemeInfo> themes,
                                                             std::string documentName, const std::string& initialKey,
                                                             Render render, std::shared_ptr<AppSettings> settings,
                                                             std::shared_ptr<Desktop> desktop,
                                                             std::shared_ptr<ExportService> exporter) {
    // The constructor is private, so make_shared cannot reach it. The object must be owned by a
    // shared_ptr before weak pointers to it can be taken.
    auto picker = std::shared_ptr<WechatThemePicker>(new WechatThemePicker());
    picker->view_ = std::move(view);
    picker->themes_ = std::move(themes);
    picker->documentName_ = std::move(documentName);
    picker->render_ = std::move(render);
    picker->settings_ = std::move(settings);
    picker->desktop_ = std::move(desktop);
    picker->exporter_ = std::move(exporter);

    // Falls back to the first theme when initialKey is unknown: with themes a, b and c, "b"
    // selects row 1 and "z" row 0. With no themes the row stays -1 and nothing is selected, yet a
    // preview for "default" is still requested.
    std::string key = picker->themes_.empty() ? "default" : picker->themes_.front().key;
    int row = picker->themes_.empty() ? -1 : 0;
    for (size_t i = 0; i < picker->themes_.size(); ++i) {
        if (picker->themes_[i].key == initialKey) {
            key = initialKey;
            row = static_cast<int>(i);
        }
    }
    // The picker owns the view and the view owns these callbacks, so a strong pointer in them
    // would form a cycle and neither would be freed.
    std::weak_ptr<WechatThemePicker> weak = picker;
    auto& v = *picker->view_;
    v.onSelect = [weak](int r) {
        if (auto self = weak.lock()) self->userSelected(r);
    };
    v.onCopy = [weak] {
        if (auto self = weak.lock()) self->copy();
    };
    v.onSave = [weak] {
        if (auto self = weak.lock()) self->save();
    };
    v.onClosed = [weak] {
        if (auto self = weak.lock()) self->closed();
    };
    v.onAppearanceChange = [weak] {
        auto self = weak.lock();
        // Loads the same article again without rendering it; with no article there is nothing to
        // reload.
        if (self && self->currentHTML_) self->view_->loadPreview(framePage(*self->currentHTML_));
    };
    v.showThemes(picker->themes_);
    v.setActionsEnabled(false);
    if (row >= 0) v.selectRow(row);
    // Called directly because selectRow does not report back through onSelect. It comes last so
    // that the list and the callbacks are in place should render_ answer at once.
    picker->refreshPreview(key);
    return picker;
}

std::string WechatThemePicker::nameOf(const std::string& key) const {
    for (const auto& theme : themes_) {
        if (theme.key == key) return theme.name;
    }
    // A key without a theme, such as "default" with an empty list, is shown as itself.
    return key;
}

void WechatThemePicker::refreshPreview(const std::string& key) {
    currentKey_ = key;
    // Written only on a real change, so opening with the stored theme leaves the settings alone.
    // The choice is stored before rendering and therefore stands even if the preview fails.
    if (settings_ && settings_->values().wechatTheme != key) {
        auto values = settings_->values();
        values.wechatTheme = key;
        settings_->setValues(values);
    }
    // Any answer still on its way is for an earlier choice now.
    const int64_t generation = ++generation_;
    if (auto cached = htmlCache_.find(key); cached != htmlCache_.end()) {
        apply(cached->second, key);
        return;
    }
    // Cleared so that copy and save cannot act on the previous theme's article while the new one
    // is on its way. The old preview stays visible until another page is loaded.
    currentHTML_.reset();
    view_->setActionsEnabled(false);
    view_->setStatus("正在渲染预览…");
    if (!render_) return;
    std::weak_ptr<WechatThemePicker> weak = weak_from_this();
    render_(key, [weak, generation, key](BridgeResult<std::string> result) {
        auto self = weak.lock();
        // Covers a picker already freed, one that was closed but is still held elsewhere, and an
        // outdated request. A dropped answer is not cached either.
        if (!self || self->isClosed_ || self->generation_ != generation) return;
        if (result.ok()) {
            self->htmlCache_[key] = result.value();
            self->apply(result.value(), key);
            return;
        }
        // A failure is not cached and leaves currentHTML_ empty with the actions disabled, so
        // choosing the same row again makes a new attempt.
        const std::string description = result.error().description();
        self->view_->setStatus("预览失败：" + description);
        self->view_->loadPreview(framePage(errorBox(description)));
    });
}

void WechatThemePicker::apply(const std::string& html, const std::string& key) {
    // Holds the bare article; the phone frame is added only for the preview and never reaches the
    // clipboard or the exported file.
    currentHTML_ = html;
    view_->setActionsEnabled(true);
    view_->setStatus(nameOf(key) + " · 复制后粘贴到公众号编辑器即可");
    view_->loadPreview(framePage(html));
}

void WechatThemePicker::userSelected(int row) {
    // Also catches -1, which the view reports when no row is chosen.
    if (row < 0 || row >= static_cast<int>(themes_.size())) return;
    const std::string& key = themes_[static_cast<size_t>(row)].key;
    // Choosing the current row again does nothing once its article is there, but renders anew
    // after a failure or while still waiting.
    if (key != currentKey_ || !currentHTML_) refreshPreview(key);
}

void WechatThemePicker::copy() {
    if (!currentHTML_ || !desktop_) return;
    // Hands over the article both as HTML and as plain text made from it.
    desktop_->copyToClipboard(*currentHTML_, plainTextOfHTML(*currentHTML_));
    view_->setStatus("已复制（" + nameOf(currentKey_) + "）· 可直接粘贴到公众号编辑器");
}

void WechatThemePicker::save() {
    if (!currentHTML_ || !exporter_) return;
    exporter_->exportWechatHTML(*currentHTML_, documentName_);
}

void WechatThemePicker::close() {
    if (isClosed_) return;
    // The view may report onClosed from within this call. closed then runs there, and the call
    // below returns at once.
    view_->close();
    closed();
}

void WechatThemePicker::closed() {
    if (isClosed_) return;
    // Set before the callback runs, so that a callback which closes the picker again finds it
    // already closed and onClose is called once.
    isClosed_ = true;
    // Moved into a local so that the function stays alive while it runs, even if it replaces
    // onClose or lets go of the picker. A moved-from std::function has an unspecified value, hence
    // the explicit reset.
    if (auto callback = std::move(onClose)) {
        onClose = nullptr;
        callback();
    }
}

} // namespace kestro
