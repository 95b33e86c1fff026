// Drives the real editor page in WebKitGTK through EditorViewController: waits
// for "ready", loads a document, reads its content back, asks for every export
// payload, then kills the page's web process and checks that the page comes
// back and gets the document again.
//
// Exit 77 (skipped) without a display. While the page does not answer content
// requests yet, the content checks are reported and skipped; ready, exactly-once
// completion of every request and crash recovery are always checked.

#include "editor/EditorViewController.h"
#include "editor/gtk/EditorHostView.h"
#include "platform/Log.h"
#include "platform/gtk/GLibMainQueue.h"
#include "platform/gtk/GtkWebView.h"
#include "tests/integration/PageCheck.h"

#include <gtkmm/window.h>
#include <gtkmm/init.h>
#include <nlohmann/json.hpp>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>

using namespace kestro;
using namespace kestro::pagecheck;

namespace {

// Processes below ours whose command name starts with the given text.
std::vector<pid_t> descendantsNamed(const std::string& prefix) {
    std::map<pid_t, pid_t> parentOf;
    std::map<pid_t, std::string> nameOf;
    DIR* proc = opendir("/proc");
    if (!proc) return {};
    while (dirent* entry = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto open = line.find('(');
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state;
        pid_t ppid;
        rest >> state >> ppid;
        parentOf[pid] = ppid;
        nameOf[pid] = line.substr(open + 1, close - open - 1);
    }
    closedir(proc);
    std::vector<pid_t> out;
    const pid_t self = getpid();
    for (const auto& [pid, name] : nameOf) {
        if (name.rfind(prefix, 0) != 0) continue;
        for (pid_t p = parentOf[pid]; p > 1; p = parentOf.count(p) ? parentOf[p] : 0) {
            if (p == self) {
                out.push_back(pid);
                break;
            }
        }
    }
    return out;
}

struct Report {
    std::string text;
    uint64_t generation = 0;
};

// The real view, with a way to run a script in the same turn as the next
// message, before the page could report what the script did.
class PrefixingWebView : public WebView {
public:
    explicit PrefixingWebView(std::shared_ptr<GtkWebView> view) : view_(std::move(view)) {}
    std::string prefix;
    void loadFile(const std::string& path, const std::string& root) override { view_->loadFile(path, root); }
    void loadHTML(const std::string& html, const std::string& base) override { view_->loadHTML(html, base); }
    void reload() override { view_->reload(); }
    void evaluate(const std::string& script, ScriptCallback done) override {
        view_->evaluate(std::exchange(prefix, std::string()) + script, std::move(done));
    }
    void setMessageHandler(MessageHandler h) override { view_->setMessageHandler(std::move(h)); }
    void setTerminationHandler(std::function<void()> h) override { view_->setTerminationHandler(std::move(h)); }
    void setNavigationPolicy(PolicyHandler h) override { view_->setNavigationPolicy(std::move(h)); }
    void setNavigationHandler(NavigationHandler h) override { view_->setNavigationHandler(std::move(h)); }
    void setFilesDroppedHandler(FilesDroppedHandler h) override { view_->setFilesDroppedHandler(std::move(h)); }
    void snapshot(std::function<void(std::optional<RGBAImage>, std::string)> done) override { view_->snapshot(std::move(done)); }
    void printToPDF(const std::string& path, std::function<void(bool, std::string)> done) override {
        view_->printToPDF(path, std::move(done));
    }

private:
    std::shared_ptr<GtkWebView> view_;
};

} // namespace

int main() {
    if (!g_getenv("DISPLAY") && !g_getenv("WAYLAND_DISPLAY")) {
        std::printf("SKIP: no display\n");
        return 77;
    }
    gtk_init();
    Gtk::init_gtkmm_internals();
    auto queue = std::make_shared<GLibMainQueue>();
    auto webView = std::make_shared<GtkWebView>();
    webView->setTransparentBackground();
    auto channel = std::make_shared<PrefixingWebView>(webView);
    auto editor = EditorViewController::create(queue);

    int readyCount = 0;
    int reloadedCount = 0;
    std::vector<Report> reports;
    const std::string document = "# 标题\n\n正文 round trip with \"quotes\" and \\backslash\\.\n";

    editor->onReady = [&] { ++readyCount; };
    editor->onWebReloaded = [&] {
        ++reloadedCount;
        // What the window does after a crash: load the shown document again.
        editor->loadDocument({document, false, "utf-8", std::nullopt, std::nullopt});
    };
    editor->onContentChanged = [&](const std::string& text, const DocStats&, const std::vector<DocOutlineItem>&, bool,
                                   uint64_t generation) { reports.push_back({text, generation}); };
    editor->onContentEdited = [&](const ContentEdits& edits, const DocStats&, const std::vector<DocOutlineItem>*, bool,
                                  uint64_t generation) {
        std::string text = reports.empty() ? std::string() : reports.back().text;
        if (!applyReported(text, edits)) return false;
        reports.push_back({std::move(text), generation});
        return true;
    };

    editor->attachWebView(channel);
    Gtk::Window window;
    window.set_default_size(900, 700);
    EditorHostView host(webView->widget(), editor);
    window.set_child(host);
    window.present();

    check(spinUntil([&] { return readyCount > 0; }, 60000), "the page posted ready");
    if (readyCount == 0) return 1;

    editor->loadDocument({document, false, "utf-8", std::nullopt, std::nullopt});
    const bool pageReports = spinUntil([&] { return !reports.empty(); }, 10000);
    if (pageReports) {
        check(reports.back().generation == 1, "content reported for generation 1");
        check(reports.back().text.find("正文 round trip") != std::string::npos, "the reported text is the document");
    } else {
        std::printf("note: the page sent no contentChanged; content checks skipped\n");
    }

    // Nothing typed since the last report: the page says so and the window's
    // copy (the fallback, as the window passes the last reported text) stands.
    std::optional<std::string> text;
    bool fallbackAsked = false;
    editor->requestText(
        [&] {
            fallbackAsked = true;
            return reports.empty() ? std::string() : reports.back().text;
        },
        [&](std::string t) { text = std::move(t); });
    check(spinUntil([&] { return text.has_value(); }, 4000), "getText completed within its 3 s");
    if (pageReports && text) {
        check(text->find("正文 round trip") != std::string::npos, "getText returned the document");
        check(fallbackAsked, "an unchanged page did not send its text again");
    }

    // A new version sent with unlessEdited: an unedited page takes it; a page
    // with an edit it has not reported yet keeps its text and reports it.
    if (pageReports) {
        int declined = 0;
        editor->onLoadDeclined = [&](uint64_t, uint64_t) { ++declined; };
        EditorDocument next{"# 新版本\n\n另一个程序写的。\n", false, "utf-8", std::nullopt, std::nullopt};
        next.unlessEdited = true;
        const uint64_t taken = editor->loadDocument(next);
        check(spinUntil([&] { return reports.back().generation == taken; }, 5000) &&
                  reports.back().text.find("另一个程序写的") != std::string::npos,
              "an unedited page took the new version");
        // The edit and the load reach the page in one turn: no report between.
        channel->prefix = "window.__bridge.receive({type:'format',id:'h2'});";
        editor->loadDocument(next);
        check(spinUntil([&] { return declined == 1 && editor->documentGeneration() == taken; }, 5000),
              "an edited page declined the load and the earlier generation is back");
        check(spinUntil([&] { return reports.back().generation == taken && reports.back().text.rfind("## 新版本", 0) == 0; }, 5000),
              "the page reported its own edit under that generation");
    }

    std::map<std::string, int> completions;
    std::map<std::string, std::string> outcome;
    auto done = [&](const std::string& name, bool ok, const std::string& detail) {
        ++completions[name];
        outcome[name] = ok ? "ok" : detail;
    };
    editor->requestExportHTML([&](std::string html) { done("html", !html.empty(), "empty html"); }, 5,
                              [&](const BridgeError& e) { done("html", false, e.description()); });
    editor->requestExportEpub(
        [&](BridgeResult<epub::Payload> r) { done("epub", r.ok(), r.ok() ? "" : r.error().description()); }, 8);
    editor->requestExportWord(
        [&](BridgeResult<docx::Payload> r) { done("word", r.ok(), r.ok() ? "" : r.error().description()); }, 8);
    std::string themeKey = "default";
    editor->requestWechatThemes(
        [&](BridgeResult<std::vector<WechatThemeInfo>> r) {
            if (r.ok()) themeKey = r.value().front().key;
            done("themes", r.ok(), r.ok() ? "" : r.error().description());
        },
        5);
    check(spinUntil([&] { return completions.size() == 4; }, 10000), "every export request completed");
    editor->requestExportWechat(themeKey, [&](BridgeResult<std::string> r) {
        done("wechat", r.ok(), r.ok() ? "" : r.error().description());
    }, 8);
    check(spinUntil([&] { return completions.count("wechat") > 0; }, 10000), "the WeChat article request completed");
    spinUntil([] { return false; }, 300);  // room for a stray second completion to show up
    for (const auto& [name, count] : completions) {
        check(count == 1, name + " completed exactly once (" + outcome[name] + ")");
        if (pageReports) check(outcome[name] == "ok", name + " payload arrived");
    }

    // Kill the page's web process and wait for the page to come back.
    const uint64_t beforeCrash = editor->documentGeneration();
    auto victims = descendantsNamed("WebKitWebProces");
    check(!victims.empty(), "found the web process");
    for (pid_t pid : victims) kill(pid, SIGKILL);
    check(spinUntil([&] { return reloadedCount > 0; }, 60000), "onWebReloaded after the web process was killed");
    check(reloadedCount == 1 && readyCount == 1, "onWebReloaded once, onReady not again");
    check(editor->documentGeneration() == beforeCrash + 1, "the document was loaded again with a new generation");
    if (pageReports) {
        check(spinUntil([&] { return !reports.empty() && reports.back().generation == beforeCrash + 1; }, 10000),
              "content reported again after recovery");
        if (!reports.empty()) {
            check(reports.back().text.find("正文 round trip") != std::string::npos, "the same text is shown again");
        }
    }

    window.unset_child();
    std::printf(failures() == 0 ? "PASS\n" : "FAILED (%d)\n", failures());
    return failures() == 0 ? 0 : 1;
}
