/*
 * Connects a web view showing the editor page to its window: outgoing messages become script
 * calls, incoming ones are checked and passed to callbacks. ready_ decides whether send evaluates
 * a message or holds it until the page announces itself. documentGeneration_, raised by
 * loadDocument, tells reports about the shown document from those about another. Edits form a
 * chain in which each report must build on lastReportSeq_; when it breaks, the whole text is
 * requested. A crash or a repeated "ready" resets the chain and ends in onWebReloaded.
 */
#include "editor/EditorViewController.h"

#include "editor/BridgeProxy.h"
#include "editor/EditorNavigationPolicy.h"
#include "editor/EditorResources.h"
#include "platform/JsonFields.h"
#include "platform/JsonText.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"

#include <nlohmann/json.hpp>

namespace kestro {

namespace {

constexpr const char* probeScript =
    "({ready:document.readyState,hasBridge:!!(window.webkit&&window.webkit.messageHandlers&&window.webkit."
    "messageHandlers.bridge),bootTimer:!!window.__bootTimer,glueRan:!!window.__bridge,editor:!!document."
    "querySelector('.ProseMirror')})";

// Gives the conditional in handleContentChanged a lasting string for its other branch. With a
// temporary there, the page's whole text would be copied on each such report.
const std::string& emptyString() {
    static const std::string empty;
    return empty;
}

// A generation is a whole number; the page may send 5.0 for 5.
bool sameGeneration(const nlohmann::json& generation, uint64_t current) {
    int64_t value = 0;
    // Negative numbers are refused before the cast, which would turn -1 into the largest uint64_t.
    return JsonFields::toInteger(generation, value) == JsonFields::IntegerStatus::Ok && value >= 0 &&
           static_cast<uint64_t>(value) == current;
}

} // namespace

std::string EditorViewController::sendableLocation(const std::string& path) {
    // The serialiser serves as the UTF-8 test: it refuses exactly the paths that a message could
    // not carry.
    std::string probe;
    if (appendCompactJson(probe, nlohmann::json(path))) return path;
    // Bytes of a legacy file name: a file address with every such byte escaped.
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : path) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                           c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

std::shared_ptr<EditorViewController> EditorViewController::create(std::shared_ptr<MainQueue> mainQueue,
                                                                    ResourceLocator locator) {
    auto controller =
        std::shared_ptr<EditorViewController>(new EditorViewController(std::move(mainQueue), std::move(locator)));
    // The proxy needs a weak pointer to the controller, which exists only once a shared_ptr owns
    // it, so the constructor cannot do this.
    controller->bridgeProxy_ = std::make_shared<BridgeProxy>(controller);
    return controller;
}

EditorViewController::EditorViewController(std::shared_ptr<MainQueue> mainQueue, ResourceLocator locator)
    : mainQueue_(std::move(mainQueue)), locator_(std::move(locator)) {
    // A caller may supply its own lookup; an empty one means the bundled pages.
    if (!locator_) locator_ = [] { return webResourcesBaseURL(); };
}

EditorViewController::~EditorViewController() {
    // Stops the timers of requests that are still open, so none is left to fire for a controller
    // that is gone. The completions are not called. The lambda is generic so that one body serves
    // all six tables.
    auto cancelAll = [](auto& table) {
        for (auto& [token, pending] : table) {
            if (pending.timer) pending.timer->cancel();
        }
    };
    cancelAll(pendingTextRequests_);
    cancelAll(pendingExportRequests_);
    cancelAll(pendingEpubRequests_);
    cancelAll(pendingWordRequests_);
    cancelAll(pendingWechatRequests_);
    cancelAll(pendingWechatThemeRequests_);
}

size_t EditorViewController::openRequestCount() const {
    return pendingTextRequests_.size() + pendingExportRequests_.size() + pendingEpubRequests_.size() +
           pendingWordRequests_.size() + pendingWechatRequests_.size() + pendingWechatThemeRequests_.size();
}

// MARK: - View

void EditorViewController::attachWebView(std::shared_ptr<WebView> webView) {
    // Passing null detaches the view. Messages are then held, because send needs a view as well as
    // ready_.
    webView_ = std::move(webView);
    if (!webView_) return;
    // The controller owns the view, so a handler that held the controller strongly would close a
    // cycle and keep both alive. Once the controller is gone, these handlers do nothing or refuse
    // the navigation.
    std::weak_ptr<EditorViewController> weak = weak_from_this();

    webView_->setMessageHandler([proxy = bridgeProxy_](const nlohmann::json& body) { proxy->receive(body); });
    webView_->setTerminationHandler([weak] {
        if (auto self = weak.lock()) self->handleWebProcessTerminated();
    });
    webView_->setNavigationPolicy([weak](const NavigationAction& action) {
        auto self = weak.lock();
        if (!self) return NavigationDecision::Cancel;
        const auto decision = EditorNavigationPolicy::decide(action, self->editorPageURL());
        switch (decision.kind) {
        case EditorNavigationDecision::Kind::Allow: return NavigationDecision::Allow;
        case EditorNavigationDecision::Kind::Cancel: return NavigationDecision::Cancel;
        case EditorNavigationDecision::Kind::OpenExternally:
            // Hand the link over once the web view has been told to stay.
            self->mainQueue_->post([weak, url = decision.url] {
                // Locked again, because the controller may have gone between the posting and the
                // running of this task.
                auto owner = weak.lock();
                if (owner && owner->onOpenExternal) owner->onOpenExternal(url);
            });
            return NavigationDecision::Cancel;
        }
        return NavigationDecision::Cancel;
    });
    webView_->setNavigationHandler([weak](NavigationEvent event, const std::string& detail) {
        if (auto self = weak.lock()) self->handleNavigationEvent(event, detail);
    });
    webView_->setFilesDroppedHandler([weak](const std::vector<std::string>& urls) {
        auto self = weak.lock();
        if (self && self->onDroppedFiles) self->onDroppedFiles(urls);
    });
    // Comes last, so every handler is in place before the page can navigate or post a message.
    loadEditorPage();
}

std::optional<std::string> EditorViewController::webResourcesBaseURL() { return webResourcesBaseDir("index.html"); }

std::optional<std::string> EditorViewController::editorPageURL() const {
    // The outer optional tells whether a lookup was made, the inner one whether it found a folder.
    // A failed lookup is remembered too, so navigation checks do not search the disk each time.
    if (!pageDir_) pageDir_ = locator_();
    if (!*pageDir_) return std::nullopt;
    return EditorNavigationPolicy::fileURL(**pageDir_ + "/index.html");
}

void EditorViewController::loadEditorPage() {
    // Looks again even if an earlier lookup failed, and refreshes the address that navigations are
    // compared with.
    pageDir_ = locator_();
    if (!*pageDir_) {
        statusView_.showResourcesMissing();
        Log::info("[editor] 编辑器资源缺失");
        return;
    }
    const std::string page = **pageDir_ + "/index.html";
    Log::info("[editor] loadFileURL %@", page);
    // The page reads images and files next to the user's documents, wherever they are.
    if (webView_) webView_->loadFile(page, "/");
}

void EditorViewController::handleNavigationEvent(NavigationEvent event, const std::string& detail) {
    switch (event) {
    case NavigationEvent::Started: Log::info("[editor] 导航开始"); break;
    case NavigationEvent::Committed: break;
    case NavigationEvent::Failed: Log::info("[editor] 导航失败: %@", detail); break;
    case NavigationEvent::FailedProvisional: Log::info("[editor] 导航失败(provisional): %@", detail); break;
    // A finished navigation does not make the page ready; ready_ waits for the page's own message.
    case NavigationEvent::Finished:
        Log::info("[editor] 导航完成");
        // Diagnostics only: what the page's script world looks like once loaded.
        if (webView_) {
            // The callback captures nothing, so it may run after the controller is gone.
            webView_->evaluate(probeScript, [](const ScriptResult& result) {
                if (result.error) {
                    Log::info("[editor] 探针失败: %@", *result.error);
                } else {
                    Log::info("[editor] JS世界: %@", result.json.value_or("undefined"));
                }
            });
        }
        break;
    }
}

void EditorViewController::handleWebProcessTerminated() {
    Log::info("[editor] WebContent 进程被终止，重载编辑器页");
    // From here on send holds messages instead of evaluating them in a page that no longer runs.
    ready_ = false;
    // Makes the next "ready" count as a restore, so handleReady calls onWebReloaded rather than
    // onReady.
    needsRestoreAfterCrash_ = true;
    declinableLoad_.reset();  // a fresh page has nothing of its own to keep
    lastReportSeq_.reset();   // and numbers its reports from the start
    // The reloaded page starts empty: a "getText" still waiting for it would be
    // answered with nothing. Text requests end now with the document's stored
    // text; other open requests end by their timers.
    std::erase_if(pendingSends_, [](const nlohmann::json& m) {
        auto type = m.is_object() ? JsonFields::string(m, "type") : nullptr;
        return type && *type == "getText";
    });
    completeTextRequestsWithFallback();
    // Reloading comes last, so the state above is settled before the new page can announce itself.
    if (webView_) webView_->reload();
}

void EditorViewController::completeTextRequestsWithFallback() {
    // The table is moved out before the walk, so a fallback that opens another request cannot
    // change the table being walked. The clear that follows gives the moved-from member a known
    // state.
    auto open = std::move(pendingTextRequests_);
    pendingTextRequests_.clear();
    for (auto& [token, pending] : open) {
        if (pending.timer) pending.timer->cancel();
        auto fallback = textFallbacks_.find(token);
        // Read now rather than in the posted task, so the answer is the document's text as it
        // stands at this moment. Without a usable fallback the answer is empty.
        std::string text = fallback != textFallbacks_.end() && fallback->second ? fallback->second() : std::string();
        if (fallback != textFallbacks_.end()) textFallbacks_.erase(fallback);
        // Completions run later from the main queue, so they cannot call back into the controller
        // while it is halfway through a reset.
        mainQueue_->post([done = std::move(pending.completion), text = std::move(text)]() mutable {
            if (done) done(std::move(text));
        });
    }
    textFallbacks_.clear();
}

// MARK: - Sending

void EditorViewController::send(nlohmann::json message) {
    std::string script;
    // Done even for a message that will be held, so the pending list contains nothing that cannot
    // be encoded.
    if (!serialise(message, script)) {
        // It never could be sent: holding it would block everything behind it.
        auto type = message.is_object() ? JsonFields::string(message, "type") : nullptr;
        Log::info("[editor] 消息无法序列化，已丢弃: %@", type ? *type : std::string("?"));
        return;
    }
    if (ready_ && webView_) {
        webView_->evaluate(script);
        return;
    }
    // Kept as JSON rather than script, so a crash can still pick out the "getText" messages by
    // type. handleReady passes the rest through send again.
    pendingSends_.push_back(std::move(message));
}

bool EditorViewController::serialise(const nlohmann::json& message, std::string& script) {
    script = "window.__bridge.receive(";
    // On failure script still holds the opening of the call, so the caller must not evaluate it.
    // On success the JSON text stands as a JavaScript argument, as in
    // window.__bridge.receive({"type":"reportText"}).
    if (!appendCompactJson(script, message)) return false;
    script += ')';
    return true;
}

void EditorViewController::setTheme(const Palette& palette) {
    // Until the page themes itself (and whenever it reloads) it starts in these colours.
    if (webView_) {
        // A palette without --bg hands over an empty background, with the variables unchanged. If
        // no view is attached yet, only the message below carries the theme.
        auto bg = palette.vars.find("--bg");
        webView_->setStartupColors(bg == palette.vars.end() ? std::string() : bg->second, palette.vars, palette.dark);
    }
    nlohmann::json colors = nlohmann::json::object();
    for (const auto& [name, value] : palette.vars) colors[name] = value;
    send({{"type", "setTheme"}, {"dark", palette.dark}, {"themeId", palette.themeId}, {"colors", std::move(colors)}});
}

void EditorViewController::format(const std::string& id, const nlohmann::json& args) {
    nlohmann::json message = {{"type", "format"}, {"id", id}};
    if (args.is_object()) {
        // Arguments join type and id at the top level, so {"level":2} adds a level field. An
        // argument named type or id replaces the one set above, and anything other than an object
        // adds nothing.
        for (auto it = args.begin(); it != args.end(); ++it) message[it.key()] = it.value();
    }
    send(std::move(message));
}

uint64_t EditorViewController::loadDocument(EditorDocument document) {
    // The number rises before the page has seen the new document, so reports still on their way
    // for the old one no longer match. The former number is kept in case the page declines.
    const uint64_t previous = documentGeneration_;
    ++documentGeneration_;
    // A newer load ends any earlier chance to decline, whether or not this one may be declined.
    declinableLoad_.reset();
    if (document.unlessEdited) declinableLoad_ = DeclinableLoad{documentGeneration_, previous};
    nlohmann::json message = nlohmann::json::object();
    message["type"] = "loadDocument";
    if (document.unlessEdited) {
        message["unlessEdited"] = true;
        // The page declines when the last report it posted is not this one:
        // a report still on its way is an edit the window has not seen.
        if (lastReportSeq_) message["lastSeq"] = *lastReportSeq_;
    }
    message["content"] = std::move(document.content);
    message["literal"] = document.literal;
    message["encoding"] = std::move(document.encoding);
    // The page's reports carry this number back, and isAboutShownDocument compares it.
    message["generation"] = documentGeneration_;
    // Absent and empty mean the same here: the field is left out.
    if (document.lang && !document.lang->empty()) message["lang"] = std::move(*document.lang);
    if (document.docDir && !document.docDir->empty()) message["docDir"] = sendableLocation(*document.docDir);
    send(std::move(message));
    // Lets the caller match this load with the generation given to the content callbacks and to
    // onLoadDeclined.
    return documentGeneration_;
}

// MARK: - Inbound

void EditorViewController::handleBridgeMessage(const std::string& type, const nlohmann::json& payload) {
    if (!payload.is_object()) return;
    // A message taken as an answer to a request ends here and is not looked at by the types below.
    if (handleResponse(type, payload)) return;

    if (type == "contentEdited") {
        handleContentEdited(payload);
    } else if (type == "contentChanged") {
        handleContentChanged(payload);
    } else if (type == "ready") {
        handleReady();
    } else if (type == "loadDeclined") {
        const nlohmann::json* generation = JsonFields::find(payload, "generation");
        // A decline counts only for the latest load. If load 7 follows 6 and is declined, the
        // number returns to 6; if load 8 was sent meanwhile, the late answer for 7 is ignored.
        if (!generation || !declinableLoad_ || !sameGeneration(*generation, documentGeneration_) ||
            declinableLoad_->generation != documentGeneration_)
            return;
        // The page still shows the earlier load; its reports carry that one.
        const DeclinableLoad declined = *declinableLoad_;
        declinableLoad_.reset();
        // Without this step back, further reports from the page, still numbered for the earlier
        // load, would be dropped as outdated.
        documentGeneration_ = declined.previous;
        Log::info("[editor] 页面保留了未报告的修改，未载入新版本");
        // Called after the state is settled, so the callback may itself start another load.
        if (onLoadDeclined) onLoadDeclined(declined.generation, declined.previous);
    } else if (type == "imagePasted") {
        handleImagePasted(payload);
    } else if (type == "openExternal") {
        const std::string* url = JsonFields::string(payload, "url");
        if (!url) return;
        for (unsigned char c : *url) {
            if (c <= 0x20 || c == 0x7f) return;  // not a well-formed address
        }
        // Compared as written: only exactly these schemes leave the page.
        const std::string scheme = EditorNavigationPolicy::schemeOf(*url);
        if ((scheme == "https" || scheme == "http" || scheme == "mailto") && onOpenExternal) onOpenExternal(*url);
    } else if (type == "openRelativeLink") {
        const std::string* href = JsonFields::string(payload, "href");
        if (href && onOpenRelativeLink) onOpenRelativeLink(*href);
    }
    // "console" and unknown types: nothing to do.
}

void EditorViewController::handleReady() {
    // A page that announces itself again lost whatever it showed, as after a crash.
    const bool restoring = needsRestoreAfterCrash_ || (everReady_ && documentGeneration_ > 0);
    // Set after restoring is worked out; otherwise a first "ready" with a document already queued
    // would pass for a reload.
    everReady_ = true;
    // After a reported crash handleWebProcessTerminated has done this already. A page that started
    // over without one needs it here, as its report numbers and open text requests belong to the
    // old page.
    if (restoring && !needsRestoreAfterCrash_) {
        Log::info("[editor] 页面重新就绪，重新载入文档");
        completeTextRequestsWithFallback();
        declinableLoad_.reset();
        lastReportSeq_.reset();
    }
    needsRestoreAfterCrash_ = false;
    // Has to precede the flush, or send would put each message back on hold.
    ready_ = true;
    // Moved out first, because send appends to pendingSends_ when no view is attached, which would
    // disturb the walk.
    auto held = std::move(pendingSends_);
    pendingSends_.clear();
    for (auto& message : held) send(std::move(message));
    // After the flush, so held-back messages reach the page before the callback's own.
    if (restoring) {
        if (onWebReloaded) onWebReloaded();
    } else if (onReady) {
        // Reached on the first "ready", and on later ones while no document has been loaded and no
        // crash was reported.
        onReady();
    }
}

bool EditorViewController::isAboutShownDocument(const nlohmann::json& payload) const {
    // A message about a document that is no longer shown carries an older
    // generation; one without any comes from an empty page and must not reach
    // a loaded document.
    const nlohmann::json* generation = JsonFields::find(payload, "generation");
    // With generation 4 shown, a report numbered 3 is refused and one numbered 4 accepted. A
    // report without a number passes only before the first load.
    return generation ? sameGeneration(*generation, documentGeneration_) : documentGeneration_ == 0;
}

namespace {

DocStats parseStats(const nlohmann::json& payload) {
    DocStats stats;
    if (const nlohmann::json* object = JsonFields::find(payload, "stats"); object && object->is_object()) {
        // A count that is missing or unusable becomes 0, as do all three when there is no stats
        // object.
        stats.chars = JsonFields::integer(*object, "chars").value_or(0);
        stats.words = JsonFields::integer(*object, "words").value_or(0);
        stats.lines = JsonFields::integer(*object, "lines").value_or(0);
    }
    return stats;
}

std::optional<std::vector<DocOutlineItem>> parseOutline(const nlohmann::json& payload) {
    const nlohmann::json* items = JsonFields::array(payload, "outline");
    // No outline and an empty outline are different answers: the first gives none, the second an
    // empty list. handleContentEdited passes the difference on, while handleContentChanged treats
    // both as empty.
    if (!items) return std::nullopt;
    std::vector<DocOutlineItem> outline;
    outline.reserve(items->size());
    for (const auto& item : *items) {
        if (!item.is_object()) continue;
        auto level = JsonFields::integer(item, "level");
        const std::string* heading = JsonFields::string(item, "text");
        auto pos = JsonFields::integer(item, "pos");
        // An incomplete heading is left out on its own; the others keep their order.
        if (!level || !heading || !pos) continue;
        outline.push_back(DocOutlineItem{*level, *heading, *pos});
    }
    return outline;
}

// A count or offset the page sent: a whole number from 0.
std::optional<size_t> unsignedField(const nlohmann::json& object, const char* key) {
    int64_t value = 0;
    const nlohmann::json* number = JsonFields::find(object, key);
    // The sign is checked before the cast to size_t, where a negative number would turn into a
    // huge count.
    if (!number || JsonFields::toInteger(*number, value) != JsonFields::IntegerStatus::Ok || value < 0) return std::nullopt;
    return static_cast<size_t>(value);
}

} // namespace

std::optional<int64_t> EditorViewController::reportNumber(const nlohmann::json& payload) {
    // The value came from an int64_t, so casting it back loses nothing.
    if (auto seq = unsignedField(payload, "seq")) return static_cast<int64_t>(*seq);
    return std::nullopt;
}

void EditorViewController::handleContentChanged(const nlohmann::json& payload) {
    if (!isAboutShownDocument(payload)) return;
    // The declinable load was taken: the page shows the new version.
    if (declinableLoad_ && declinableLoad_->generation == documentGeneration_) declinableLoad_.reset();
    // A whole text starts the chain afresh: the next edits must name this number as their base.
    if (auto seq = reportNumber(payload)) lastReportSeq_ = *seq;
    // Ends the wait begun by askWholeText, so reports of edits are accepted again.
    awaitingWholeText_ = false;
    const std::string* text = JsonFields::string(payload, "text");
    const DocStats stats = parseStats(payload);
    const std::vector<DocOutlineItem> outline = parseOutline(payload).value_or(std::vector<DocOutlineItem>{});
    const bool sourceMode = JsonFields::boolean(payload, "sourceMode").value_or(false);
    // A payload without text is passed on as an empty document, not skipped.
    if (onContentChanged) onContentChanged(text ? *text : emptyString(), stats, outline, sourceMode, documentGeneration_);
}

void EditorViewController::handleContentEdited(const nlohmann::json& payload) {
    // Once the whole text has been requested, edits are dropped without asking again, since the
    // text they build on is not known here.
    if (!isAboutShownDocument(payload) || awaitingWholeText_) return;
    if (declinableLoad_ && declinableLoad_->generation == documentGeneration_) declinableLoad_.reset();
    const auto seq = reportNumber(payload);
    const auto base = unsignedField(payload, "base");
    // Edits of a text other than the one held here cannot be applied to it.
    if (!seq || !base || !lastReportSeq_ || static_cast<int64_t>(*base) != *lastReportSeq_) {
        askWholeText("基准不符");
        return;
    }
    ContentEdits edits;
    const auto length = unsignedField(payload, "length");
    const auto check = unsignedField(payload, "check");
    const nlohmann::json* list = JsonFields::array(payload, "edits");
    // The check is stored in 32 bits; a larger number would be cut by the cast below, so it is
    // refused as unusable.
    if (!length || !check || *check > UINT32_MAX || !list) {
        askWholeText("字段缺失");
        return;
    }
    edits.length16 = *length;
    edits.check = static_cast<uint32_t>(*check);
    edits.edits.reserve(list->size());
    for (const auto& item : *list) {
        const auto from = item.is_object() ? unsignedField(item, "from") : std::nullopt;
        const auto to = item.is_object() ? unsignedField(item, "to") : std::nullopt;
        const std::string* text = item.is_object() ? JsonFields::string(item, "text") : nullptr;
        // One unusable entry rejects the whole report, because applying just the others would
        // produce a text the page does not have.
        if (!from || !to || !text) {
            askWholeText("字段缺失");
            return;
        }
        edits.edits.push_back(TextEdit{*from, *to, *text});
    }
    const DocStats stats = parseStats(payload);
    const auto outline = parseOutline(payload);
    const bool sourceMode = JsonFields::boolean(payload, "sourceMode").value_or(false);
    // The listener answers whether the edits fitted its text. Having no listener counts as not
    // applied, and a missing outline reaches it as a null pointer rather than an empty list.
    const bool applied = onContentEdited &&
                         onContentEdited(edits, stats, outline ? &*outline : nullptr, sourceMode, documentGeneration_);
    if (!applied) {
        askWholeText("编辑与文本不符");
        return;
    }
    // Advances only after the edits were applied, so the number stays that of the text held on
    // this side.
    lastReportSeq_ = *seq;
}

void EditorViewController::askWholeText(const char* reason) {
    Log::info("[editor] 无法应用页面的编辑（%@），请求完整文本", std::string(reason));
    // With no number held, no base can match until a whole text brings a new one.
    lastReportSeq_.reset();
    // Stays set until a "contentChanged" for the shown document arrives, so a burst of unusable
    // edits leads to a single request.
    awaitingWholeText_ = true;
    send({{"type", "reportText"}});
}

void EditorViewController::handleImagePasted(const nlohmann::json& payload) {
    // A picture belongs to the document it was pasted into: one that arrives
    // after a switch (a large one takes a while to encode) is not put into the
    // document shown now.
    if (!isAboutShownDocument(payload)) {
        Log::info("[editor] 丢弃过期的粘贴图片");
        return;
    }
    const nlohmann::json* items = JsonFields::array(payload, "items");
    if (!items) return;
    std::vector<PastedImage> kept;
    for (const auto& item : *items) {
        if (!item.is_object()) continue;
        const std::string* data = JsonFields::string(item, "data");
        // An item without image data is left out, and the remaining pictures are still delivered.
        if (!data || data->empty()) continue;
        const std::string* ext = JsonFields::string(item, "ext");
        const std::string* name = JsonFields::string(item, "name");
        // A missing extension is taken as png and a missing name as empty, so each kept entry has
        // all three keys.
        kept.push_back({{"data", *data}, {"ext", ext ? *ext : std::string("png")}, {"name", name ? *name : std::string()}});
    }
    // The callback is spared an empty list, for instance when every item lacked data.
    if (!kept.empty() && onImagePasted) onImagePasted(kept);
}

} // namespace kestro
