/*
 * Fetches the update feed over HTTP with libsoup, compares its version with the running one and
 * reports the outcome to a delegate and a user driver. A check starts from a timer or a direct
 * call and passes through beginCheck, onSent and repeated onRead calls; its outcome goes to
 * finish, which arms the next regular check. At most one request is current, held in request_.
 * Each asynchronous callback compares its own request with that one and drops out if they differ.
 * The work relies on the main loop that delivers both the queue's timers and the GIO callbacks,
 * and the service must be owned by a shared_ptr because callbacks hold weak references to it.
 */
#include "update/SoupUpdateService.h"

#include "platform/DefaultsStore.h"
#include "platform/MainQueue.h"
#include "platform/Platform.h"
#include "update/UpdateFeed.h"
#include "update/UpdateUserDriver.h"

#include <kestro/Version.h>
#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kestro {

namespace {

constexpr const char* lastCheckKey = "kestro.update.lastCheckTime";
constexpr size_t readChunk = 16 * 1024;

// Copies the texts, so the caller still owns the GError and must free it.
std::shared_ptr<const UpdateError> fromGError(const GError* error) {
    if (!error) return nullptr;
    return std::make_shared<UpdateError>(UpdateError{g_quark_to_string(error->domain), error->code,
                                                     error->message ? error->message : "", {}, nullptr});
}

class SoupUpdateService final : public UpdateService, public std::enable_shared_from_this<SoupUpdateService> {
public:
    explicit SoupUpdateService(SoupUpdateServiceOptions options) : options_(std::move(options)) {
        // The clock can be supplied through the options; without one, the system's wall clock is
        // used, since the stored time must keep its meaning across restarts.
        if (!options_.wallClockSeconds) {
            options_.wallClockSeconds = [] {
                return static_cast<int64_t>(
                    std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                        .count());
            };
        }
    }

    // A pending GIO callback still arrives after this. It holds its own reference to the request,
    // finds the owner gone and only cleans up.
    ~SoupUpdateService() override {
        if (scheduled_) scheduled_->cancel();
        if (request_) abandon(*request_);
        if (session_) {
            soup_session_abort(session_);
            g_object_unref(session_);
        }
    }

    void setDelegate(std::weak_ptr<UpdateServiceDelegate> delegate) override { delegate_ = std::move(delegate); }
    void setAutomaticallyChecksForUpdates(bool on) override {
        automatic_ = on;
        // Starts the countdown afresh with a full interval. When checks were just turned off, the
        // same call cancels the timer and arms none.
        if (started_) scheduleRegularCheck(intervalMs());
    }
    void setUpdateCheckInterval(double seconds) override {
        // NaN, infinity and values under one second leave the previous interval in force.
        if (std::isfinite(seconds) && seconds >= 1) intervalSeconds_ = seconds;
        if (started_) scheduleRegularCheck(intervalMs());
    }

    std::optional<UpdateError> start() override {
        // Both refusals return before started_ is set, so canCheckForUpdates() stays false and no
        // request can begin.
        if (!UpdateFeed::isAllowedURL(options_.feedURL)) {
            return UpdateFeed::makeError(UpdateFeed::InvalidFeedURL, "更新源地址无效或不安全",
                                         "只接受 HTTPS 地址（本机回环地址除外）：" + options_.feedURL);
        }
        if (!options_.queue) {
            return UpdateFeed::makeError(UpdateFeed::NetworkFailure, "更新服务缺少主线程队列");
        }
        if (!session_) {
            const std::string agent = "Kestro/" + options_.currentVersion;
            // Our own timer bounds each request; libsoup's idle timeout stays off.
            session_ = soup_session_new_with_options("user-agent", agent.c_str(), "timeout", 0u, nullptr);
        }
        // Must precede the scheduling, which does nothing while started_ is false.
        started_ = true;
        scheduleRegularCheck(firstDelayMs());
        return std::nullopt;
    }

    bool canCheckForUpdates() const override { return started_ && !request_; }

    void checkForUpdates() override { beginCheck(true); }
    void checkForUpdatesInBackground() override { beginCheck(false); }

private:
    // The state of one check, shared by request_ and the callbacks in flight. The owner is weak,
    // so a slow request does not keep the service alive.
    struct Request {
        std::weak_ptr<SoupUpdateService> owner;
        bool userInitiated = false;
        bool timedOut = false;
        GCancellable* cancellable = nullptr;
        SoupMessage* message = nullptr;
        GInputStream* stream = nullptr;
        std::string body;
        std::shared_ptr<Timer> timeout;

        // Runs when the last reference goes, so the stream and message outlast any callback still
        // using them.
        ~Request() {
            if (timeout) timeout->cancel();
            if (stream) g_object_unref(stream);
            if (message) g_object_unref(message);
            if (cancellable) g_object_unref(cancellable);
        }
    };
    // GIO callbacks carry one of these; the request lives until its last callback.
    using RequestRef = std::shared_ptr<Request>;

    int64_t intervalMs() const { return static_cast<int64_t>(intervalSeconds_ * 1000); }

    // Carries the interval over a restart. With a 3600 s interval and a last check 1000 s ago,
    // 2600 s remain; after 5000 s the remainder is negative and is raised to firstCheckDelayMs.
    // Without a stored integer time, firstCheckDelayMs is used as it is.
    int64_t firstDelayMs() const {
        int64_t delay = options_.firstCheckDelayMs;
        if (options_.defaults) {
            auto last = options_.defaults->get(lastCheckKey);
            if (last && last->is_number_integer()) {
                const int64_t elapsed = options_.wallClockSeconds() - last->get<int64_t>();
                // A last check "in the future" means the clock moved back; wait a full interval.
                const int64_t remaining = elapsed < 0 ? intervalMs() : intervalMs() - elapsed * 1000;
                // std::clamp requires the lower bound not to exceed the upper one; the max keeps
                // that true when the interval is shorter than the first delay.
                delay = std::clamp(remaining, options_.firstCheckDelayMs, std::max(intervalMs(), options_.firstCheckDelayMs));
            }
        }
        return delay;
    }

    // Replaces any earlier timer, so at most one regular check is pending.
    void scheduleRegularCheck(int64_t delayMs) {
        if (scheduled_) scheduled_->cancel();
        scheduled_.reset();
        if (!automatic_ || !started_) return;
        std::weak_ptr<SoupUpdateService> weak = weak_from_this();
        scheduled_ = options_.queue->after(delayMs, [weak] {
            auto self = weak.lock();
            if (!self) return;
            // The timer has fired; clearing it lets finish() see that nothing is scheduled and arm
            // the next one.
            self->scheduled_.reset();
            if (self->request_) {
                // A check is already running; its end schedules the next one.
                return;
            }
            self->beginCheck(false);
        });
        if (auto delegate = delegate_.lock()) delegate->willScheduleUpdateCheck(delayMs / 1000.0);
    }

    void beginCheck(bool userInitiated) {
        if (!canCheckForUpdates()) return;
        if (scheduled_) scheduled_->cancel();
        scheduled_.reset();
        // Stored when the check begins, not when it succeeds, so a failed check also counts
        // towards the delay after a restart.
        if (options_.defaults) options_.defaults->set(lastCheckKey, options_.wallClockSeconds());

        auto request = std::make_shared<Request>();
        request->owner = weak_from_this();
        request->userInitiated = userInitiated;
        request->cancellable = g_cancellable_new();
        request->message = soup_message_new(SOUP_METHOD_GET, options_.feedURL.c_str());
        // Set before the message is tested, because finish() reads userInitiated from request_.
        request_ = request;
        if (!request->message) {
            finish(UpdateFeed::makeError(UpdateFeed::InvalidFeedURL, "更新源地址无效或不安全", options_.feedURL));
            return;
        }
        soup_message_headers_replace(soup_message_get_request_headers(request->message), "Accept", "application/json");

        // The request owns the timer and the timer owns this function, so a strong reference here
        // would form a cycle.
        std::weak_ptr<Request> weakRequest = request;
        request->timeout = options_.queue->after(options_.requestTimeoutMs, [weakRequest] {
            if (auto r = weakRequest.lock()) {
                r->timedOut = true;
                // Cancelling makes the pending operation end with an error; the flag set above
                // lets failWithGError report it as a timeout instead of a network failure. The
                // timer covers the whole exchange, headers and body.
                g_cancellable_cancel(r->cancellable);
            }
        });
        // The heap-allocated reference passes through the C callback's data pointer; onSent takes
        // ownership of it and deletes it on every path.
        soup_session_send_async(session_, request->message, G_PRIORITY_DEFAULT, request->cancellable, &onSent,
                                new RequestRef(request));
    }

    static void onSent(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<RequestRef> ref(static_cast<RequestRef*>(data));
        Request& r = **ref;
        GError* error = nullptr;
        // Called before the test for a stale request, since the result has to be collected for its
        // stream or error to be released.
        GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
        auto self = r.owner.lock();
        // True when the service is gone or the request has been finished or replaced, for example
        // when cancellation arrives after finish().
        if (!self || self->request_ != *ref) {
            if (stream) g_object_unref(stream);
            if (error) g_error_free(error);
            return;
        }
        if (!stream) {
            self->failWithGError(r, error);
            g_error_free(error);
            return;
        }
        // From here the request owns the stream and releases it in its destructor.
        r.stream = stream;

        // Redirects are followed, but never onto an address we would not fetch.
        GUri* finalUri = soup_message_get_uri(r.message);
        char* finalText = finalUri ? g_uri_to_string(finalUri) : nullptr;
        const bool finalAllowed = finalText && UpdateFeed::isAllowedURL(finalText);
        g_free(finalText);
        if (!finalAllowed) {
            self->finish(UpdateFeed::makeError(UpdateFeed::InvalidFeedURL, "更新源地址无效或不安全",
                                               "更新源被重定向到了不安全的地址"));
            return;
        }

        const guint status = soup_message_get_status(r.message);
        if (status != SOUP_STATUS_OK) {
            const char* phrase = soup_message_get_reason_phrase(r.message);
            self->finish(UpdateFeed::makeError(UpdateFeed::HTTPStatus, "更新服务器返回了错误",
                                               "HTTP " + std::to_string(status) + (phrase && *phrase ? std::string(" ") + phrase : "")));
            return;
        }
        self->readMore(*ref);
    }

    // Starts one read; onRead starts the next after storing the chunk, so reads do not overlap and
    // the body stays in order.
    void readMore(const RequestRef& request) {
        g_input_stream_read_bytes_async(request->stream, readChunk, G_PRIORITY_DEFAULT, request->cancellable, &onRead,
                                        new RequestRef(request));
    }

    static void onRead(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<RequestRef> ref(static_cast<RequestRef*>(data));
        Request& r = **ref;
        GError* error = nullptr;
        GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
        auto self = r.owner.lock();
        if (!self || self->request_ != *ref) {
            if (bytes) g_bytes_unref(bytes);
            if (error) g_error_free(error);
            return;
        }
        if (!bytes) {
            self->failWithGError(r, error);
            g_error_free(error);
            return;
        }
        gsize size = 0;
        const auto* chunk = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        // An empty block without an error marks the end of the stream, so the body is complete.
        if (size == 0) {
            g_bytes_unref(bytes);
            self->finishWithBody(r.body);
            return;
        }
        // Tested before appending, so the body does not grow past the limit. With a limit of 65536
        // and 60000 bytes held, a chunk of 5536 still fits and one of 5537 ends the check.
        if (r.body.size() + size > self->options_.maxFeedBytes) {
            g_bytes_unref(bytes);
            self->finish(UpdateFeed::makeError(UpdateFeed::FeedTooLarge, "更新信息无法识别",
                                               "内容超过 " + std::to_string(self->options_.maxFeedBytes / 1024) + " KiB"));
            return;
        }
        // Copies the chunk, whose memory belongs to bytes and may go with the unref below.
        r.body.append(chunk, size);
        g_bytes_unref(bytes);
        self->readMore(*ref);
    }

    void failWithGError(const Request& r, const GError* error) {
        if (r.timedOut) {
            finish(UpdateFeed::makeError(UpdateFeed::TimedOut, "检查更新超时",
                                         std::to_string(options_.requestTimeoutMs / 1000) + " 秒内没有收到更新服务器的完整响应"));
            return;
        }
        finish(UpdateFeed::makeError(UpdateFeed::NetworkFailure, "无法连接到更新服务器", {}, fromGError(error)));
    }

    void finishWithBody(const std::string& body) {
        auto parsed = UpdateFeed::parse(body);
        if (auto* error = std::get_if<UpdateError>(&parsed)) {
            finish(*error);
            return;
        }
        const UpdateItem item = std::get<UpdateItem>(parsed);
        // An equal or older version in the feed counts as no update, so a downgrade is not
        // offered.
        if (UpdateFeed::compareVersions(item.displayVersion, options_.currentVersion) > 0) {
            finish(item);
        } else {
            finish(std::monostate{});
        }
    }

    using Outcome = std::variant<std::monostate, UpdateItem, UpdateError>;

    // The single end of every check. It reads userInitiated first, then clears request_ before
    // calling out, so that the delegate or driver may start another check from within its call.
    void finish(const Outcome& outcome) {
        const bool userInitiated = request_ && request_->userInitiated;
        if (request_) abandon(*request_);
        request_.reset();
        // Keep ourselves alive while the delegate and the alerts run.
        auto keep = shared_from_this();
        auto delegate = delegate_.lock();
        auto& driver = options_.userDriver;
        if (const auto* item = std::get_if<UpdateItem>(&outcome)) {
            if (delegate) delegate->didFindValidUpdate(*item);
            // Shown for background checks too, whereas errors and "up to date" appear only when
            // the user asked.
            if (driver) driver->showUpdateFound(*item, userInitiated);
        } else if (const auto* error = std::get_if<UpdateError>(&outcome)) {
            if (delegate) delegate->didAbortWithError(*error);
            if (driver && userInitiated) driver->showUpdateError(*error);
        } else {
            if (delegate) delegate->didNotFindUpdate();
            if (driver && userInitiated) driver->showUpToDate();
        }
        // Skipped if a callback above began a new check, whose own end will schedule, or if a
        // timer is already set.
        if (!request_ && !scheduled_) scheduleRegularCheck(intervalMs());
    }

    // Stops the timer and the transfer but frees nothing; the objects go with the last reference
    // to the request.
    static void abandon(Request& r) {
        if (r.timeout) r.timeout->cancel();
        if (r.cancellable) g_cancellable_cancel(r.cancellable);
    }

    SoupUpdateServiceOptions options_;
    std::weak_ptr<UpdateServiceDelegate> delegate_;
    SoupSession* session_ = nullptr;
    bool automatic_ = false;
    bool started_ = false;
    double intervalSeconds_ = 3600;
    // Null when no regular check is pending, as during most checks; finish() relies on this.
    std::shared_ptr<Timer> scheduled_;
    RequestRef request_;
};

} // namespace

std::shared_ptr<UpdateService> makeSoupUpdateService(SoupUpdateServiceOptions options) {
    return std::make_shared<SoupUpdateService>(std::move(options));
}

std::shared_ptr<UpdateService> makeStandardUpdateService() {
    const auto& services = platform();
    SoupUpdateServiceOptions options;
    // Feed address and version are taken once, here; a later change to the setting does not reach
    // a service that already exists.
    options.feedURL = UpdateFeed::configuredURL(services.defaults.get());
    options.currentVersion = KESTRO_VERSION;
    options.queue = services.mainQueue;
    options.defaults = services.defaults;
    options.userDriver = std::make_shared<StandardUpdateUserDriver>(services.dialogs, services.desktop, KESTRO_VERSION);
    return makeSoupUpdateService(std::move(options));
}

} // namespace kestro
