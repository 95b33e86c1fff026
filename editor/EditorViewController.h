#pragma once

#include "editor/BridgeError.h"
#include "editor/DocStats.h"
#include "editor/StatusBarModel.h"
#include "editor/WechatThemeInfo.h"
#include "export/docx/DocxPayload.h"
#include "export/epub/EpubPayload.h"
#include "platform/WebView.h"
#include "settings/Palette.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestro {

class MainQueue;
class Timer;
class BridgeProxy;

// What "loadDocument" carries, apart from the generation the controller assigns.
struct EditorDocument {
    std::string content;
    bool literal = false;                 // shown as plain or code text, not Markdown
    std::string encoding;
    std::optional<std::string> lang;      // the format's highlighting language, if any
    std::optional<std::string> docDir;    // folder of the document's file, if it has one
    // A new version of the document the page shows, replacing it only while
    // the page holds no edit it has not reported yet. Otherwise the page keeps
    // what it shows and answers "loadDeclined" (see onLoadDeclined).
    bool unlessEdited = false;
};

// Hosts the editor page and owns the only channel to it: outgoing messages held
// back until the page is ready, requests with a token and a timer each that
// complete exactly once, inbound dispatch to typed callbacks, and recovery when
// the page's rendering process dies.
class EditorViewController : public std::enable_shared_from_this<EditorViewController> {
public:
    using ContentChangedHandler =
        std::function<void(const std::string& text, const DocStats& stats, const std::vector<DocOutlineItem>& outline,
                           bool sourceMode, uint64_t generation)>;
    // Returns whether the edits fit the text held for the shown document and
    // were applied; when not, the page is asked for its whole text.
    using ContentEditedHandler =
        std::function<bool(const ContentEdits& edits, const DocStats& stats, const std::vector<DocOutlineItem>* outline,
                           bool sourceMode, uint64_t generation)>;
    using PastedImage = std::map<std::string, std::string>;  // "data" (Base64), "ext", "name"
    using ResourceLocator = std::function<std::optional<std::string>()>;

    static constexpr int64_t textRequestTimeoutMs = 3000;

    // The locator finds the folder holding index.html; by default the installed
    // or built pages.
    static std::shared_ptr<EditorViewController> create(std::shared_ptr<MainQueue> mainQueue,
                                                        ResourceLocator locator = {});
    ~EditorViewController();
    EditorViewController(const EditorViewController&) = delete;
    EditorViewController& operator=(const EditorViewController&) = delete;

    ContentChangedHandler onContentChanged;
    ContentEditedHandler onContentEdited;
    std::function<void(const std::string& url)> onOpenExternal;
    std::function<void(const std::string& href)> onOpenRelativeLink;
    std::function<void(const std::vector<std::string>& fileURLs)> onDroppedFiles;
    std::function<void()> onReady;
    std::function<void()> onWebReloaded;
    std::function<void(const std::vector<PastedImage>& items)> onImagePasted;
    // The page kept its own text instead of a load sent with unlessEdited:
    // the document is shown under the generation it had before, and its
    // report with the edits follows.
    std::function<void(uint64_t declined, uint64_t shown)> onLoadDeclined;

    // Connects the web view (bridge channel, termination, navigation policy and
    // log, file drops) and loads the editor page. Called once, when the view is built.
    void attachWebView(std::shared_ptr<WebView> webView);

    const std::shared_ptr<WebView>& webView() const { return webView_; }
    StatusBarModel& statusView() { return statusView_; }
    bool ready() const { return ready_; }
    uint64_t documentGeneration() const { return documentGeneration_; }
    bool needsRestoreAfterCrash() const { return needsRestoreAfterCrash_; }
    const std::vector<nlohmann::json>& pendingSends() const { return pendingSends_; }
    // Open requests of every kind.
    size_t openRequestCount() const;

    // The one way out. Messages wait until the page is ready; one that cannot be
    // serialised stays queued.
    void send(nlohmann::json message);

    // "setTheme" with the palette's dark flag, theme id and CSS variables (as "colors").
    void setTheme(const Palette& palette);
    // args (a JSON object) is merged into the message at the top level.
    void format(const std::string& id, const nlohmann::json& args);
    // Advances the generation and sends "loadDocument" with it; returns the new generation.
    uint64_t loadDocument(EditorDocument document);

    // "getText" with a fixed 3-second time-out; on time-out completes with fallback().
    void requestText(std::function<std::string()> fallback, std::function<void(std::string)> completion);
    // A "getText" is on its way to or from the page.
    bool hasPendingTextRequests() const { return !pendingTextRequests_.empty(); }
    // A load sent with unlessEdited that the page has neither taken (a report
    // under its generation) nor declined yet. At most one may be on its way: a
    // second would meet the page's answer to the first and lose its report.
    bool hasOutstandingDeclinableLoad() const { return declinableLoad_.has_value(); }
    // On time-out calls onError (if any) with BridgeError::timeout(); the completion is then never called.
    void requestExportHTML(std::function<void(std::string html)> completion, double timeoutSeconds,
                           std::function<void(const BridgeError&)> onError = {});
    void requestExportEpub(std::function<void(BridgeResult<epub::Payload>)> completion, double timeoutSeconds);
    void requestExportWord(std::function<void(BridgeResult<docx::Payload>)> completion, double timeoutSeconds);
    void requestExportWechat(const std::string& theme, std::function<void(BridgeResult<std::string>)> completion,
                             double timeoutSeconds);
    void requestWechatThemes(std::function<void(BridgeResult<std::vector<WechatThemeInfo>>)> completion,
                             double timeoutSeconds);

    // Inbound dispatch of one page message (the whole object, "type" included).
    void handleBridgeMessage(const std::string& type, const nlohmann::json& payload);
    // The page's rendering process died: reload it and restore once it is ready.
    void handleWebProcessTerminated();

    void loadEditorPage();
    // A location as the page can receive it: the path itself when it is UTF-8,
    // else a file address with the other bytes percent-escaped.
    static std::string sendableLocation(const std::string& path);
    // Folder that holds the installed or built editor page, or none.
    static std::optional<std::string> webResourcesBaseURL();
    // "file://" address of index.html in the located folder, or none.
    std::optional<std::string> editorPageURL() const;

private:
    template <typename Completion>
    struct Pending {
        Completion completion;
        std::shared_ptr<Timer> timer;
    };
    template <typename Completion>
    using Table = std::map<std::string, Pending<Completion>>;

    EditorViewController(std::shared_ptr<MainQueue> mainQueue, ResourceLocator locator);

    // The script that delivers message; false when it cannot be serialised.
    static bool serialise(const nlohmann::json& message, std::string& script);
    void completeTextRequestsWithFallback();
    template <typename Completion, typename OnTimeout>
    void startRequest(Table<Completion> EditorViewController::*table, Completion completion, nlohmann::json message,
                      int64_t timeoutMs, OnTimeout onTimeout);
    void handleReady();
    // Whether a page message's "generation" names the document shown now.
    bool isAboutShownDocument(const nlohmann::json& payload) const;
    // The page's answer to a question asked with startRequest; false for any other message.
    bool handleResponse(const std::string& type, const nlohmann::json& payload);
    void handleContentChanged(const nlohmann::json& payload);
    void handleContentEdited(const nlohmann::json& payload);
    // The text held here no longer follows the page's: its next report is a whole text.
    void askWholeText(const char* reason);
    static std::optional<int64_t> reportNumber(const nlohmann::json& payload);
    void handleImagePasted(const nlohmann::json& payload);
    void handleNavigationEvent(NavigationEvent event, const std::string& detail);

    std::shared_ptr<MainQueue> mainQueue_;
    ResourceLocator locator_;
    mutable std::optional<std::optional<std::string>> pageDir_;  // located once, on first use
    std::shared_ptr<BridgeProxy> bridgeProxy_;

    std::shared_ptr<WebView> webView_;
    StatusBarModel statusView_;
    bool ready_ = false;
    uint64_t documentGeneration_ = 0;
    // The last load sent with unlessEdited, until the next load.
    struct DeclinableLoad {
        uint64_t generation;
        uint64_t previous;
    };
    std::optional<DeclinableLoad> declinableLoad_;
    // The number ("seq") of the page's last report passed on, if it numbers them.
    std::optional<int64_t> lastReportSeq_;
    // Asked the page for its whole text; edits are ignored until it comes.
    bool awaitingWholeText_ = false;
    bool needsRestoreAfterCrash_ = false;
    bool everReady_ = false;
    std::map<std::string, std::function<std::string()>> textFallbacks_;
    std::vector<nlohmann::json> pendingSends_;
    Table<std::function<void(std::string)>> pendingTextRequests_;
    Table<std::function<void(std::string)>> pendingExportRequests_;
    Table<std::function<void(BridgeResult<epub::Payload>)>> pendingEpubRequests_;
    Table<std::function<void(BridgeResult<docx::Payload>)>> pendingWordRequests_;
    Table<std::function<void(BridgeResult<std::string>)>> pendingWechatRequests_;
    Table<std::function<void(BridgeResult<std::vector<WechatThemeInfo>>)>> pendingWechatThemeRequests_;
};

} // namespace kestro
