/*
 * Keeps a log of every call made on the view and answers from results or handlers a test has set.
 * The page's side runs the other way: the test calls a method such as postFromPage(), which
 * forwards to the handler the program registered, or does nothing when there is none. Answers come
 * inside the call, except script results while holdScripts is set.
 */
#include "platform/fake/FakeWebView.h"

#include "platform/JsonText.h"

#include <nlohmann/json.hpp>

namespace kestro {

void FakeWebView::loadFile(const std::string& path, const std::string&) { loadedFiles.push_back(path); }

void FakeWebView::loadHTML(const std::string& html, const std::string& baseURL) {
    loadedHTML.emplace_back(html, baseURL);
}

void FakeWebView::reload() { ++reloadCount; }

void FakeWebView::evaluate(const std::string& script, ScriptCallback done) {
    scripts.push_back(script);
    if (!done) return;
    // Reached only with a callback, so scriptHandler does not run for fire-and-forget scripts.
    ScriptResult result = scriptHandler ? scriptHandler(script) : scriptResult;
    if (holdScripts) {
        // The result is fixed now and only its delivery waits; a test releases it by running the
        // stored closure.
        heldScripts.push_back([done, result] { done(result); });
        return;
    }
    done(result);
}

void FakeWebView::snapshot(std::function<void(std::optional<RGBAImage>, std::string)> done) {
    ++snapshotCount;
    // A handler that returns nothing reports snapshotError, just as an unset snapshotResult does.
    auto image = snapshotHandler ? snapshotHandler() : snapshotResult;
    if (image) {
        done(std::move(image), {});
    } else {
        done(std::nullopt, snapshotError);
    }
}

void FakeWebView::printToPDF(const std::string& path, std::function<void(bool, std::string)> done) {
    printedPDFs.push_back(path);
    if (printHandler) printHandler(path);
    done(printSucceeds, printSucceeds ? std::string() : std::string("print failed"));
}

void FakeWebView::postFromPage(const nlohmann::json& message) {
    if (messageHandler_) messageHandler_(message);
}

void FakeWebView::postTextFromPage(const std::string& jsonText) {
    auto parsed = parseJsonText(jsonText);
    if (!parsed) return;
    postFromPage(*parsed);
}

void FakeWebView::terminateRenderer() {
    if (terminationHandler_) terminationHandler_();
}

void FakeWebView::dropFiles(const std::vector<std::string>& urls) {
    if (dropHandler_) dropHandler_(urls);
}

NavigationDecision FakeWebView::askPolicy(const NavigationAction& action) {
    // Without a policy every navigation is allowed.
    return policy_ ? policy_(action) : NavigationDecision::Allow;
}

void FakeWebView::navigationEvent(NavigationEvent event, const std::string& detail) {
    if (navigationHandler_) navigationHandler_(event, detail);
}

} // namespace kestro
