#include "editor/EditorViewController.h"

#include "platform/JsonFields.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "platform/Uuid.h"

#include <nlohmann/json.hpp>

#include <cmath>

// The questions the window asks the page (its text, the exports, the
// WeChat themes), each under a token with a timer, and the page's answers.

namespace kestro {

namespace {

int64_t delayFor(double seconds) {
    if (!(seconds > 0)) return 0;
    if (seconds > 1e9) return static_cast<int64_t>(1e12);
    return std::llround(seconds * 1000.0);
}

std::string wholeSeconds(double seconds) {
    if (!(seconds > 0)) return "0";
    if (seconds > 1e9) return "1000000000";
    return std::to_string(static_cast<long long>(seconds));
}

void logTimeout(const char* request, double seconds) {
    Log::write(std::string("[editor] ") + request + " 超时（" + wholeSeconds(seconds) + "s）");
}

// The page's own "error" text, when it sent one.
const std::string* pageError(const nlohmann::json& payload) { return JsonFields::string(payload, "error"); }

// "exportEpubResponse" and "exportWordResponse": the page's error text wins;
// otherwise the payload must decode.
template <typename Payload, typename Decode>
BridgeResult<Payload> decodeExportResponse(const nlohmann::json& payload, Decode decode) {
    if (const std::string* error = pageError(payload)) return BridgeError::invalidPayload(*error);
    if (const nlohmann::json* object = JsonFields::find(payload, "payload")) {
        if (auto decoded = decode(*object, nullptr)) return std::move(*decoded);
    }
    return BridgeError::invalidPayload("字段缺失");
}

} // namespace

// MARK: - Requests

template <typename Completion, typename OnTimeout>
void EditorViewController::startRequest(Table<Completion> EditorViewController::*table, Completion completion,
                                        nlohmann::json message, int64_t timeoutMs, OnTimeout onTimeout) {
    const std::string token = makeUuid();
    (this->*table)[token] = Pending<Completion>{std::move(completion), nullptr};
    message["token"] = token;
    send(std::move(message));

    std::weak_ptr<EditorViewController> weak = weak_from_this();
    auto timer = mainQueue_->after(timeoutMs, [weak, table, token, onTimeout = std::move(onTimeout)]() mutable {
        auto self = weak.lock();
        if (!self) return;
        auto& open = (*self).*table;
        auto it = open.find(token);
        if (it == open.end()) return;  // answered already
        Completion completion = std::move(it->second.completion);
        open.erase(it);
        onTimeout(std::move(completion));
    });
    auto& open = this->*table;
    if (auto it = open.find(token); it != open.end()) {
        it->second.timer = std::move(timer);
    } else {
        timer->cancel();
    }
}

namespace {

// Removes and returns the completion the response's token names, if it is open.
template <typename Table>
std::optional<typename Table::mapped_type> takePending(Table& table, const nlohmann::json& payload) {
    const std::string* token = JsonFields::string(payload, "token");
    if (!token) return std::nullopt;
    auto it = table.find(*token);
    if (it == table.end()) return std::nullopt;
    auto pending = std::move(it->second);
    table.erase(it);
    if (pending.timer) pending.timer->cancel();
    return pending;
}

// An EPUB or Word answer: the open request it names gets the decoded payload.
template <typename Payload, typename Table, typename Decode>
void completeExport(Table& table, const nlohmann::json& payload, Decode decode) {
    if (auto pending = takePending(table, payload)) {
        auto result = decodeExportResponse<Payload>(payload, decode);
        if (pending->completion) pending->completion(std::move(result));
    }
}

} // namespace

void EditorViewController::requestText(std::function<std::string()> fallback,
                                       std::function<void(std::string)> completion) {
    if (needsRestoreAfterCrash_ || !everReady_) {
        // The page is coming back empty, or has not shown any document yet:
        // only the stored text is the document's.
        std::string text = fallback ? fallback() : std::string();
        mainQueue_->post([done = std::move(completion), text = std::move(text)]() mutable {
            if (done) done(std::move(text));
        });
        return;
    }
    // Fallbacks of requests that ended by their timers go first.
    std::erase_if(textFallbacks_, [this](const auto& entry) { return !pendingTextRequests_.count(entry.first); });
    const size_t before = pendingTextRequests_.size();
    // "unlessReported": a page with nothing new since its last report says so
    // instead of sending the whole text again; the fallback then holds it.
    // "lastSeq": the page's last report this side took; a page whose last
    // report is another one sends its text in full.
    // Waiting for the whole text after edits that did not fit, the text here
    // is behind the page's: only a whole text will do.
    nlohmann::json message = {{"type", "getText"}};
    if (!awaitingWholeText_) message["unlessReported"] = true;
    if (lastReportSeq_) message["lastSeq"] = *lastReportSeq_;
    startRequest(&EditorViewController::pendingTextRequests_, std::move(completion), std::move(message),
                 textRequestTimeoutMs, [fallback](std::function<void(std::string)> done) {
                     Log::info("[editor] getText 超时（3s），使用回退内容继续");
                     std::string text = fallback ? fallback() : std::string();
                     if (done) done(std::move(text));
                 });
    // Remember the fallback of the request just opened, for a crash before its answer.
    if (pendingTextRequests_.size() > before) {
        for (auto& [token, pending] : pendingTextRequests_) {
            if (!textFallbacks_.count(token)) textFallbacks_[token] = fallback;
        }
    }
}

void EditorViewController::requestExportHTML(std::function<void(std::string)> completion, double timeoutSeconds,
                                             std::function<void(const BridgeError&)> onError) {
    startRequest(&EditorViewController::pendingExportRequests_, std::move(completion),
                 {{"type", "requestExportHtml"}}, delayFor(timeoutSeconds),
                 [timeoutSeconds, onError = std::move(onError)](std::function<void(std::string)>) {
                     logTimeout("requestExportHtml", timeoutSeconds);
                     if (onError) onError(BridgeError::timeout());
                 });
}

namespace {

template <typename T>
auto failOnTimeout(const char* request, double seconds) {
    return [request, seconds](std::function<void(BridgeResult<T>)> done) {
        logTimeout(request, seconds);
        if (done) done(BridgeError::timeout());
    };
}

} // namespace

void EditorViewController::requestExportEpub(std::function<void(BridgeResult<epub::Payload>)> completion,
                                             double timeoutSeconds) {
    startRequest(&EditorViewController::pendingEpubRequests_, std::move(completion),
                 {{"type", "requestExportEpub"}}, delayFor(timeoutSeconds),
                 failOnTimeout<epub::Payload>("requestExportEpub", timeoutSeconds));
}

void EditorViewController::requestExportWord(std::function<void(BridgeResult<docx::Payload>)> completion,
                                             double timeoutSeconds) {
    startRequest(&EditorViewController::pendingWordRequests_, std::move(completion),
                 {{"type", "requestExportWord"}}, delayFor(timeoutSeconds),
                 failOnTimeout<docx::Payload>("requestExportWord", timeoutSeconds));
}

void EditorViewController::requestExportWechat(const std::string& theme,
                                               std::function<void(BridgeResult<std::string>)> completion,
                                               double timeoutSeconds) {
    startRequest(&EditorViewController::pendingWechatRequests_, std::move(completion),
                 {{"type", "requestExportWechat"}, {"theme", theme}}, delayFor(timeoutSeconds),
                 failOnTimeout<std::string>("requestExportWechat", timeoutSeconds));
}

void EditorViewController::requestWechatThemes(
    std::function<void(BridgeResult<std::vector<WechatThemeInfo>>)> completion, double timeoutSeconds) {
    startRequest(&EditorViewController::pendingWechatThemeRequests_, std::move(completion),
                 {{"type", "requestWechatThemes"}}, delayFor(timeoutSeconds),
                 failOnTimeout<std::vector<WechatThemeInfo>>("requestWechatThemes", timeoutSeconds));
}

// The answer to a question asked above, or false for any other message.
bool EditorViewController::handleResponse(const std::string& type, const nlohmann::json& payload) {
    if (type == "contentResponse") {
        std::function<std::string()> fallback;
        if (const std::string* token = JsonFields::string(payload, "token")) {
            if (auto it = textFallbacks_.find(*token); it != textFallbacks_.end()) {
                fallback = std::move(it->second);
                textFallbacks_.erase(it);
            }
        }
        if (auto pending = takePending(pendingTextRequests_, payload)) {
            const std::string* text = JsonFields::string(payload, "text");
            std::string result;
            if (text && !pageError(payload)) {
                result = *text;
                // Kept as the document's text: the page's next edits start from it.
                if (auto seq = reportNumber(payload)) {
                    lastReportSeq_ = *seq;
                    awaitingWholeText_ = false;
                }
            } else if (JsonFields::boolean(payload, "unchanged").value_or(false) && awaitingWholeText_) {
                // Every change was reported, but the last edits did not fit
                // here (the question crossed them): asked again for the whole text.
                requestText(std::move(fallback), std::move(pending->completion));
                return true;
            } else {
                // "unchanged": every change was reported already, so the last
                // report is the text. An error or an answer without a text is
                // no text at all: as after a time-out, the last report stands
                // (never an empty text that a save would write).
                if (!JsonFields::boolean(payload, "unchanged").value_or(false)) {
                    const std::string* error = pageError(payload);
                    Log::info("[editor] getText 无文本（%@），使用回退内容继续", error ? *error : std::string("字段缺失"));
                }
                if (fallback) result = fallback();
            }
            if (pending->completion) pending->completion(std::move(result));
        }
        return true;
    }
    if (type == "exportHtmlResponse") {
        if (auto pending = takePending(pendingExportRequests_, payload)) {
            const std::string* html = JsonFields::string(payload, "html");
            if (pending->completion) pending->completion(html ? *html : std::string());
        }
        return true;
    }
    if (type == "exportEpubResponse") {
        completeExport<epub::Payload>(pendingEpubRequests_, payload,
                                      [](const nlohmann::json& j, std::string* e) { return epub::decodePayload(j, e); });
        return true;
    }
    if (type == "exportWordResponse") {
        completeExport<docx::Payload>(pendingWordRequests_, payload,
                                      [](const nlohmann::json& j, std::string* e) { return docx::decodePayload(j, e); });
        return true;
    }
    if (type == "exportWechatResponse") {
        if (auto pending = takePending(pendingWechatRequests_, payload)) {
            BridgeResult<std::string> result = BridgeError::invalidPayload("HTML 为空");
            if (const std::string* error = pageError(payload)) {
                result = BridgeError::invalidPayload(*error);
            } else if (const std::string* html = JsonFields::string(payload, "html"); html && !html->empty()) {
                result = *html;
            }
            if (pending->completion) pending->completion(std::move(result));
        }
        return true;
    }
    if (type == "wechatThemesResponse") {
        if (auto pending = takePending(pendingWechatThemeRequests_, payload)) {
            BridgeResult<std::vector<WechatThemeInfo>> result = BridgeError::invalidPayload("主题清单缺失");
            if (const std::string* error = pageError(payload)) {
                result = BridgeError::invalidPayload(*error);
            } else if (const nlohmann::json* themes = JsonFields::find(payload, "themes")) {
                if (auto list = WechatThemeInfo::decodeList(*themes); list && !list->empty()) result = std::move(*list);
            }
            if (pending->completion) pending->completion(std::move(result));
        }
        return true;
    }
    return false;
}

} // namespace kestro
