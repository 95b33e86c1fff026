// Input-method composition in the real editor page. A scripted input method
// context stands in for IBus/Fcitx: it goes through the same engine path
// (preedit started → preedit text changes → commit → preedit finished) that a
// Chinese, Japanese or Korean input method drives. The committed text must
// land exactly once in the document, the preedit text must never be left
// behind, and no report may be sent while composing — in the rich view and in
// source mode.
//
// Exit 77 (skipped) without a display.

#include "editor/EditorViewController.h"
#include "editor/gtk/EditorHostView.h"
#include "platform/gtk/GLibMainQueue.h"
#include "platform/gtk/GtkWebView.h"
#include "tests/integration/PageCheck.h"

#include <gtkmm/init.h>
#include <gtkmm/window.h>
#include <nlohmann/json.hpp>
#include <webkit/webkit.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

using namespace kestro;
using namespace kestro::pagecheck;

// --- a scripted input method context -------------------------------------

struct ScriptedIM {
    // The parent instance has to stay the first member: GObject casts freely between a pointer to
    // this struct and a pointer to its parent.
    WebKitInputMethodContext parent;
    // Owned copy in UTF-8, null until the first setPreedit; replaced there and freed in
    // scriptedFinalize.
    char* preedit;
};
struct ScriptedIMClass {
    WebKitInputMethodContextClass parent;
};

// Generates scripted_im_get_type and scripted_im_parent_class, and expects scripted_im_class_init
// and scripted_im_init below under exactly these names.
G_DEFINE_TYPE(ScriptedIM, scripted_im, WEBKIT_TYPE_INPUT_METHOD_CONTEXT)

static void scriptedGetPreedit(WebKitInputMethodContext* context, char** text, GList** underlines, guint* cursor) {
    // Each out pointer may be null when the caller does not want that value. The text is handed
    // over as a fresh copy that the caller frees, and the cursor counts characters, not bytes:
    // "かな" is 6 bytes but puts the cursor at 2, after its last character.
    auto* self = reinterpret_cast<ScriptedIM*>(context);
    if (text) *text = g_strdup(self->preedit ? self->preedit : "");
    if (underlines) *underlines = nullptr;
    if (cursor) *cursor = self->preedit ? static_cast<guint>(g_utf8_strlen(self->preedit, -1)) : 0;
}
// FALSE means the key was not consumed, so composition is driven by the signals main emits and not
// by key events.
static gboolean scriptedFilterKey(WebKitInputMethodContext*, GdkEvent*) { return FALSE; }
static void scriptedNoop(WebKitInputMethodContext*) {}
static void scriptedFinalize(GObject* object) {
    g_free(reinterpret_cast<ScriptedIM*>(object)->preedit);
    // Chaining up comes last, because the parent's finalize ends the object's life and the field
    // must be freed before that.
    G_OBJECT_CLASS(scripted_im_parent_class)->finalize(object);
}
static void scripted_im_class_init(ScriptedIMClass* klass) {
    auto* im = WEBKIT_INPUT_METHOD_CONTEXT_CLASS(klass);
    im->get_preedit = scriptedGetPreedit;
    im->filter_key_event = scriptedFilterKey;
    im->notify_focus_in = scriptedNoop;
    im->notify_focus_out = scriptedNoop;
    im->reset = scriptedNoop;
    G_OBJECT_CLASS(klass)->finalize = scriptedFinalize;
}
static void scripted_im_init(ScriptedIM* self) { self->preedit = nullptr; }

namespace {

// Counts matches that do not overlap, since each search resumes behind the previous match. The
// needle must not be empty, or the search would never advance.
size_t count(const std::string& haystack, const std::string& needle) {
    size_t n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + needle.size())) ++n;
    return n;
}

void setPreedit(ScriptedIM* im, const char* text) {
    // The signal carries no text: a listener fetches it through scriptedGetPreedit, so the new
    // copy has to be stored before the signal goes out.
    g_free(im->preedit);
    im->preedit = g_strdup(text);
    g_signal_emit_by_name(im, "preedit-changed");
}

} // namespace

// Exit status is 77 without a display, 1 when a check failed or the page never became ready, and 0
// otherwise.
int main() {
    if (!g_getenv("DISPLAY") && !g_getenv("WAYLAND_DISPLAY")) {
        std::printf("SKIP: no display\n");
        return 77;
    }
    gtk_init();
    // gtk_init sets up only the C library; the C++ wrappers used below need this as well when no
    // Gtk::Application does it.
    Gtk::init_gtkmm_internals();
    auto queue = std::make_shared<GLibMainQueue>();
    auto webView = std::make_shared<GtkWebView>();
    auto editor = EditorViewController::create(queue);

    int readyCount = 0;
    std::vector<std::string> reports;
    std::string held;  // the text the window holds: reports may be cleared, it stays
    editor->onReady = [&] { ++readyCount; };
    editor->onContentChanged = [&](const std::string& text, const DocStats&, const std::vector<DocOutlineItem>&, bool,
                                   uint64_t) {
        held = text;
        reports.push_back(text);
    };
    editor->onContentEdited = [&](const ContentEdits& edits, const DocStats&, const std::vector<DocOutlineItem>*, bool,
                                  uint64_t) {
        // The edits are tried on a copy, so edits that do not fit leave held as it was and false
        // goes back to the controller.
        std::string text = held;
        if (!applyReported(text, edits)) return false;
        // Copied before the move on the next line empties text.
        held = text;
        reports.push_back(std::move(text));
        return true;
    };
    // Attached only after the callbacks are set, so that neither ready nor a first report can go
    // by unseen.
    editor->attachWebView(webView);

    auto* im = static_cast<ScriptedIM*>(g_object_new(scripted_im_get_type(), nullptr));
    webkit_web_view_set_input_method_context(WEBKIT_WEB_VIEW(webView->widget()), WEBKIT_INPUT_METHOD_CONTEXT(im));

    Gtk::Window window;
    window.set_default_size(900, 700);
    EditorHostView host(webView->widget(), editor);
    window.set_child(host);
    window.present();

    check(spinUntil([&] { return readyCount > 0; }, 60000), "the page posted ready");
    if (readyCount == 0) return 1;

    struct Round {
        const char* mode;
        int caret;
        // Successive states of the composition, each replacing the one before; the last one is
        // what the page must show.
        std::vector<const char*> preedits;
        const char* commit;
    };
    const Round rounds[] = {
        {"rich", 12, {"n", "ni", "ni h", "ni hao"}, "你好"},
        {"source", 13, {"k", "ka", "かな"}, "仮名"},
    };
    editor->loadDocument({"# 标题\n\n第一段 end\n", false, "utf-8", std::nullopt, std::nullopt});
    // Waiting here also fills held, the text that later edits are applied to.
    check(spinUntil([&] { return !reports.empty(); }, 10000), "the document was reported");

    for (const Round& round : rounds) {
        if (std::string(round.mode) == "source") {
            // Cleared first, so the wait below can be satisfied only by a report that arrives
            // after the switch was sent.
            reports.clear();
            editor->send({{"type", "toggleSourceMode"}, {"on", true}});
            check(spinUntil([&] { return !reports.empty(); }, 10000), "source mode reported");
        }
        // Caret right after "end" of "第一段 end", set through the editor itself
        // (a position in the rich document's tree, a text offset in source mode).
        gtk_widget_grab_focus(webView->widget());
        // Rich: the heading takes positions 0 to 4, its two characters and two boundaries, so the
        // paragraph's text starts at 5 and its 7 characters end at 12. Source: "# 标题" and two
        // newlines are 6 units, plus 7 gives 13.
        editor->send({{"type", "scrollTo"}, {"pos", round.caret}});
        spinFor(400);
        // Reports caused by moving the caret are dropped after the pause, so those counted below
        // belong to the composition.
        reports.clear();

        g_signal_emit_by_name(im, "preedit-started");
        for (const char* p : round.preedits) {
            setPreedit(im, p);
            spinFor(120);
        }
        // Taken before the commit, whose own report is expected and must not be counted.
        const size_t reportsWhileComposing = reports.size();
        // The engine shows the preedit text in the document while composing.
        std::optional<std::string> shown;
        webView->evaluate("document.querySelector('.ProseMirror, .cm-content').textContent",
                          [&](const ScriptResult& r) { shown = r.json.value_or(""); });
        spinUntil([&] { return shown.has_value(); }, 3000);
        check(shown && shown->find(round.preedits.back()) != std::string::npos,
              std::string(round.mode) + ": the preedit text is shown while composing");
        g_signal_emit_by_name(im, "committed", round.commit);
        setPreedit(im, "");
        g_signal_emit_by_name(im, "preedit-finished");

        const std::string mode = round.mode;
        // Waits for a report that contains the commit, because an earlier one may still lack it.
        const bool reported = spinUntil([&] {
            return !reports.empty() && reports.back().find(round.commit) != std::string::npos;
        }, 5000);
        check(reported, mode + ": the committed text was reported");
        check(reportsWhileComposing == 0, mode + ": nothing was reported while composing (" +
                                              std::to_string(reportsWhileComposing) + ")");
        // Leaves time for a second insertion to be reported before the occurrences are counted.
        spinFor(300);
        if (!reports.empty()) {
            const std::string& text = reports.back();
            check(count(text, round.commit) == 1, mode + ": the committed text appears exactly once");
            check(text.find(std::string("end") + round.commit) != std::string::npos, mode + ": it landed at the caret");
            bool leftovers = false;
            // "n" is left out because the document's own "end" contains it; the longer states and
            // the source round's "k" occur nowhere in the expected text.
            for (const char* p : round.preedits) leftovers |= text.find(p) != std::string::npos && std::string(p) != "n";
            check(!leftovers, mode + ": no preedit text was left behind");
            std::printf("text: %s\n", nlohmann::json(text).dump().c_str());
        }
    }

    // Detaches the host view while window and host are both alive; host is destroyed first, being
    // declared later.
    window.unset_child();
    g_object_unref(im);
    std::printf(failures() == 0 ? "PASS\n" : "FAILED (%d)\n", failures());
    return failures() == 0 ? 0 : 1;
}
