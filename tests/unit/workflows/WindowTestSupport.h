#pragma once

#include "export/gtk/GtkExportPlatform.h"
#include "model/DraftStore.h"
#include "model/OpenFilesModel.h"
#include "model/SessionStore.h"
#include "model/WorkspaceStore.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/fake/FakeMainQueue.h"
#include "platform/fake/FakeServices.h"
#include "platform/fake/FakeWebView.h"
#include "settings/AppSettings.h"
#include "sidebar/SidebarHost.h"
#include "workflows/DocumentCloser.h"
#include "workflows/DocumentOpener.h"
#include "workflows/DocumentSaver.h"
#include "workflows/DraftKeeper.h"
#include "workflows/EditorCommands.h"
#include "workflows/ExportCommands.h"
#include "workflows/MainWindowController.h"
#include "workflows/OutsideChanges.h"
#include "workflows/PageHandoff.h"
#include "workflows/SessionKeeper.h"
#include "workflows/WindowChrome.h"
#include "workflows/WorkspaceOperations.h"
#include "workflows/WindowView.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace kestro::testing {

// Keeps the last value of each state setter and a list or count of each action, so a test can
// check both the result and how often it was asked for. Nothing is shown or closed: close() and
// present() just count.
struct FakeWindowView final : WindowView {
    void setTitle(const std::string& t, const std::string& s, bool e) override {
        title = t;
        subtitle = s;
        edited = e;
    }
    void setDarkBackground(bool dark) override {
        darkBackground = dark;
        // The event goes out after the field is set, so a handler that looks at the view already
        // sees the new background.
        if (onEvent) onEvent(dark ? "background dark" : "background light");
    }
    void applyChromePalette(const Palette& palette) override {
        chromePalettes.push_back(palette);
        if (onEvent) onEvent("chrome " + palette.themeId);
    }
    bool isTerminalVisible() const override { return terminalVisible; }
    void setTerminalVisible(bool visible) override { terminalVisible = visible; }
    void applyTerminalHeightDelta(double delta) override { heightDeltas.push_back(delta); }
    void toggleSidebar() override { ++sidebarToggles; }
    void focusEditor() override { focused.push_back("editor"); }
    void focusTerminal() override { focused.push_back("terminal"); }
    void present() override { ++presented; }
    void close() override { ++closed; }

    std::string title;
    std::string subtitle;
    bool edited = false;
    bool darkBackground = false;
    std::vector<Palette> chromePalettes;
    // Told of each themed call, so a test can see their order among the page's messages.
    std::function<void(const std::string&)> onEvent;
    bool terminalVisible = false;
    std::vector<double> heightDeltas;
    int sidebarToggles = 0;
    // Each place the keyboard was sent to, in order.
    std::vector<std::string> focused;
    int presented = 0;
    int closed = 0;
};

// Records what the window asks of the sidebar; a test acts as the user through
// the callbacks.
struct FakeSidebar final : SidebarHost {
    void setModels(OpenFilesModel* files, WorkspaceStore* ws) override {
        openFiles = files;
        workspace = ws;
    }
    void setOutlineItems(std::vector<SidebarOutlineItem> items) override { outline = std::move(items); }
    void setShowOutlineSection(bool show) override { showOutline = show; }
    void reloadDataPreservingState() override { ++fullReloads; }
    void reloadOpenFilesAndOutline() override { ++incrementalReloads; }
    void select(const std::shared_ptr<OpenDocument>& doc) override { selected = doc; }
    void expandWorkspaceRoot() override { ++rootExpansions; }

    // Plain pointers to models that belong to others. They are not cleared here when a controller
    // goes away, so read them while the window that set them is still up.
    OpenFilesModel* openFiles = nullptr;
    WorkspaceStore* workspace = nullptr;
    std::vector<SidebarOutlineItem> outline;
    bool showOutline = false;
    int fullReloads = 0;
    int incrementalReloads = 0;
    int rootExpansions = 0;
    // Shares ownership, so a document selected here stays alive even after the model drops it.
    std::shared_ptr<OpenDocument> selected;
};

// Binary mode keeps line endings byte for byte, which the tests with "\r\n" depend on. Existing
// content is replaced, missing folders are not created, and the file is closed on return, so the
// code under test can read it at once.
inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that is missing or can't be opened reads as an empty string, the same as an empty file.
// Use exists() where the difference matters.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// lstat() does not follow links, so a symbolic link counts as existing even when its target is
// gone.
inline bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The main window's controller on fakes: a virtual clock, a scripted page,
// dialogs that answer later, and a private folder tree for files, drafts and
// the session record.
class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink captures this fixture, so TearDown() has to remove it before the fixture is
        // destroyed.
        Log::setSink([this](const std::string& line) { logLines.push_back(line); });
        // Queue and dialogs are new on each SetUp(), and the dialogs share the queue so that their
        // answers come through it. The paths, desktop, appearance and defaults are made with the
        // fixture instead and live through restart().
        queue = std::make_shared<FakeMainQueue>();
        dialogs = std::make_shared<FakeDialogs>(queue);
        PlatformServices services;
        services.paths = paths;
        services.mainQueue = queue;
        services.dialogs = dialogs;
        services.desktop = desktop;
        services.appearance = appearance;
        services.defaults = defaults;
        installPlatform(services);
        ::mkdir((paths->root() + "/docs").c_str(), 0755);
        settings = std::make_shared<AppSettings>(defaults);
        build();
    }

    void TearDown() override {
        // Released first, so that whatever the controller does while it is destroyed still finds
        // the platform services and the log sink in place.
        controller.reset();
        installPlatform({});
        Log::setSink(nullptr);
    }

    // A fresh window over the same folders (a restart).
    void build() {
        // The old window goes before the new fakes replace its own. Queue, dialogs, settings and
        // folders stay, which makes this a restart over the same data; logLines and answeredTokens
        // also stay, and restart() is what clears them.
        controller.reset();
        view = std::make_shared<FakeWindowView>();
        sidebar = std::make_shared<FakeSidebar>();
        webView = std::make_shared<FakeWebView>();
        MainWindowController::Dependencies deps;
        deps.queue = queue;
        deps.dialogs = dialogs;
        deps.desktop = desktop;
        deps.settings = settings;
        deps.appearance = appearance;
        deps.view = view;
        deps.sidebar = sidebar;
        deps.editorWebView = webView;
        deps.terminalWebView = terminalWebView;
        deps.pageLocator = [] { return std::optional<std::string>("/opt/kestro/web"); };
        // The real codecs, as the window gives them; web views come from the test.
        deps.exportPlatform = [] { return gtkExportPlatform(); };
        // Runs after the defaults are filled in, so a test can replace any of them, and before
        // create(), the last moment at which a change reaches the controller.
        if (customizeDeps) customizeDeps(deps);
        controller = MainWindowController::create(deps);
        scriptsSeen = 0;
    }

    std::string docPath(const std::string& name) const { return paths->root() + "/docs/" + name; }
    // Writes below the docs folder and returns the full path. A name such as "sub/x.md" needs the
    // folder "sub" to be there already.
    std::string file(const std::string& name, const std::string& content) {
        writeFile(docPath(name), content);
        return docPath(name);
    }

    // Posts the page's ready message and then runs the queue, so work that was waiting for it has
    // been done on return.
    void pageReady() {
        webView->postFromPage({{"type", "ready"}});
        queue->runPending();
    }

    // Every message the page received, in order.
    std::vector<nlohmann::json> received() const {
        std::vector<nlohmann::json> out;
        // Only scripts that begin with this call are messages; other scripts are passed over. The
        // last character is cut off as the closing parenthesis, so receive({"type":"x"}) leaves
        // {"type":"x"}. A script with anything after the parenthesis would make parse() throw.
        const std::string prefix = "window.__bridge.receive(";
        for (const auto& script : webView->scripts) {
            if (script.rfind(prefix, 0) != 0) continue;
            out.push_back(nlohmann::json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 1)));
        }
        return out;
    }
    std::vector<nlohmann::json> receivedOfType(const std::string& type) const {
        std::vector<nlohmann::json> out;
        for (auto& m : received()) {
            if (m.value("type", "") == type) out.push_back(m);
        }
        return out;
    }
    std::vector<std::string> receivedTypes() const {
        std::vector<std::string> out;
        for (auto& m : received()) out.push_back(m.value("type", ""));
        return out;
    }
    // The generation and text of the last "loadDocument".
    nlohmann::json lastLoad() const {
        auto loads = receivedOfType("loadDocument");
        // Without a load so far this is a null value, on which value() throws. Check loads()
        // first, or index only after a document has been shown.
        return loads.empty() ? nlohmann::json() : loads.back();
    }
    uint64_t shownGeneration() const { return lastLoad().value("generation", uint64_t{0}); }

    // The page reports text for what it shows.
    void type(const std::string& text, std::optional<uint64_t> generation = std::nullopt) {
        // The generation ties the text to the load it belongs to; pass an older one to play a late
        // message. shownGeneration() is evaluated even when a generation is given, so a document
        // must have been loaded in either case. The stats are filler: chars counts bytes, and
        // words and lines are 1 whatever the text. The queue is not run here.
        webView->postFromPage({{"type", "contentChanged"},
                               {"text", text},
                               {"generation", generation.value_or(shownGeneration())},
                               {"stats", {{"chars", text.size()}, {"words", 1}, {"lines", 1}}},
                               {"outline", nlohmann::json::array()},
                               {"sourceMode", false}});
    }

    // The page answers its open "getText" requests with text.
    int answerGetText(const std::string& text) {
        int answered = 0;
        // This walks a snapshot of the messages, so a request that the page receives while being
        // answered waits for the next call. Each token is answered once, and the result is the
        // number of answers given now, 0 if no request was open.
        for (auto& m : receivedOfType("getText")) {
            const std::string token = m.value("token", "");
            if (answeredTokens.insert(token).second) {
                webView->postFromPage({{"type", "contentResponse"}, {"token", token}, {"text", text}});
                ++answered;
            }
        }
        queue->runPending();
        return answered;
    }

    // Compares whole lines, not parts of them.
    bool logged(const std::string& line) const {
        for (auto& l : logLines) {
            if (l == line) return true;
        }
        return false;
    }

    // Opens one file in a page that is ready.
    std::string openOne(const std::string& name, const std::string& text) {
        const std::string path = file(name, text);
        controller->opener().openFiles({path});
        pageReady();
        return path;
    }
    size_t loads() const { return receivedOfType("loadDocument").size(); }
    // A fresh window, dialogs and page for the next row of a table.
    void restart() {
        // Both calls are virtual, so a derived fixture's own steps run again too. The folder tree
        // is kept, with the files and session record in it, as are the defaults; a row that needs
        // other files has to write them.
        TearDown();
        // Tokens of the old page must not count as answered for the new one, or a repeated token
        // would leave its request open.
        answeredTokens.clear();
        logLines.clear();
        SetUp();
    }

    std::shared_ptr<OpenDocument> active() { return controller->openFilesModel().activeDocument(); }
    // A reference to the live list, not a copy: closing or opening a document while looping over
    // it can invalidate the loop.
    std::vector<std::shared_ptr<OpenDocument>>& docs() { return controller->openFilesModel().documents; }

    std::shared_ptr<TempPaths> paths = std::make_shared<TempPaths>();
    std::shared_ptr<FakeMainQueue> queue;
    std::shared_ptr<FakeDialogs> dialogs;
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
    std::shared_ptr<FakeAppearance> appearance = std::make_shared<FakeAppearance>();
    std::shared_ptr<MemoryDefaultsStore> defaults = std::make_shared<MemoryDefaultsStore>();
    std::shared_ptr<AppSettings> settings;
    std::shared_ptr<FakeWindowView> view;
    std::shared_ptr<FakeSidebar> sidebar;
    std::shared_ptr<FakeWebView> webView;
    // Set before build() to have a terminal page as well.
    std::shared_ptr<FakeWebView> terminalWebView;
    std::shared_ptr<MainWindowController> controller;
    std::vector<std::string> logLines;
    std::set<std::string> answeredTokens;
    size_t scriptsSeen = 0;
    // Set before build() to add or replace dependencies.
    std::function<void(MainWindowController::Dependencies&)> customizeDeps;
};

} // namespace kestro::testing
