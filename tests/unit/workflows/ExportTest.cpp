/*
 * Runs the export commands from the request to the finished file, with fake web views in place of
 * real rendering. The page is asked for its HTML or text; PDF and image exports then ask for a
 * destination and load the HTML into a renderer of their own, which waits, measures the page and
 * prints it or takes snapshots. Tests queue save replies first, answer for the page, then let time
 * pass with renderPage. The fake handlers read the fixture's fields when they run, so tests can
 * change them between exports. The WeChat theme picker and the plain text made from HTML come
 * last.
 */
#include "WindowTestSupport.h"

#include "export/ExportService.h"
#include "model/FilePath.h"
#include "workflows/WechatThemePicker.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <dirent.h>

namespace kestro::testing {
namespace {

// A PDF with one empty page, its cross-reference table computed.
std::string onePagePDF() {
    // Objects are numbered by position, starting at 1, and refer to each other by these numbers,
    // so their order must not change.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, because the table needs the byte at which "1 0 obj"
        // and its successors begin.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    // Four entries: the free entry 0 and the three objects. Another object would mean raising this
    // 4 and the /Size in the trailer together.
    pdf += "xref\n0 4\n0000000000 65535 f \n";
    for (size_t o : offsets) {
        char line[32];
        // A table entry has to be exactly 20 bytes: ten digits, a space, five digits, a space, a
        // letter and a two-byte line end, here a space and a newline.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        pdf += line;
    }
    pdf += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

RGBAImage solid(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    RGBAImage image{w, h, {}};
    // Four bytes a pixel and no padding between rows, so 800 × 300 gives 960000 bytes. The cast
    // comes first so that the product is not computed in int.
    image.pixels.resize(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        image.pixels[i] = r;
        image.pixels[i + 1] = g;
        image.pixels[i + 2] = b;
        image.pixels[i + 3] = a;
    }
    return image;
}

std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list, just like an empty one.
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        ::closedir(d);
    }
    // readdir promises no order; sorting lets tests compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// Records what the picker tells its view. Tests play the user by calling the callbacks onSelect,
// onCopy and onClosed, which the picker has set.
class FakePickerView final : public WechatPickerView {
public:
    void showThemes(const std::vector<WechatThemeInfo>& t) override { themes = t; }
    void selectRow(int row) override { selected = row; }
    void setStatus(const std::string& text) override { status = text; }
    void setActionsEnabled(bool enabled) override { actionsEnabled = enabled; }
    void loadPreview(const std::string& page) override { previews.push_back(page); }
    void present() override { ++presented; }
    void close() override {
        ++closed;
        // Closing from the picker's side reports back just as a close by the user does; the
        // callback may be unset.
        if (onClosed) onClosed();
    }
    std::vector<WechatThemeInfo> themes;
    // Starts at a value that is no row, so a selection that was never made cannot pass for row 0.
    int selected = -2;
    std::string status;
    bool actionsEnabled = false;
    std::vector<std::string> previews;
    int presented = 0;
    int closed = 0;
};

class ExportTest : public WindowFixture {
protected:
    void SetUp() override {
        // Has to be set before the base SetUp, which builds the controller with these
        // dependencies.
        customizeDeps = [this](MainWindowController::Dependencies& deps) {
            deps.makeWebView = [this](int width, int height) {
                auto view = std::make_shared<FakeWebView>();
                // The creation size becomes the first entry, so sizes.front() is the size asked
                // for at the start and sizes.back() the latest one.
                view->sizes.emplace_back(width, height);
                view->scriptHandler = [this](const std::string& script) {
                    ScriptResult r;
                    // Only the script that measures the page gets a number, taken from pageHeight;
                    // other scripts get true.
                    if (script.find("scrollHeight") != std::string::npos) r.json = std::to_string(pageHeight);
                    else r.json = "true";
                    return r;
                };
                // The snapshot covers the width and the height the view was last given.
                std::weak_ptr<FakeWebView> weak = view;
                // The view stores this handler, so a shared pointer captured in it would make the
                // view own itself and never be freed.
                view->snapshotHandler = [this, weak]() -> std::optional<RGBAImage> {
                    auto v = weak.lock();
                    if (!v || snapshotFails) return std::nullopt;
                    auto [w, h] = v->sizes.back();
                    // A view that lags shows its first size for a few frames.
                    if (v->snapshotCount <= lagFrames) h = v->sizes.front().second;
                    return solid(w, h, 10, 20, 30, snapshotAlpha);
                };
                view->printHandler = [this](const std::string& path) {
                    // With printedBytes unset no file appears at all, as with a print that
                    // produces nothing.
                    if (printedBytes) writeFile(path, *printedBytes);
                };
                // Kept here so that a test can still inspect a renderer after its export has let
                // go of it.
                renderers.push_back(view);
                return view;
            };
            deps.makeWechatPickerView = [this] {
                auto v = std::make_shared<FakePickerView>();
                pickerViews.push_back(v);
                return v;
            };
        };
        WindowFixture::SetUp();
        pageReady();
        controller->opener().openFile(file("notes.md", "# Notes\n"));
        queue->runPending();
        answerGetText("");
        queue->runPending();
    }

    // The page answers the last request of type with fields.
    void answer(const std::string& requestType, const std::string& responseType, nlohmann::json fields) {
        auto requests = receivedOfType(requestType);
        // ASSERT leaves only this helper, so the calling test goes on with the failure recorded;
        // it also keeps back() off an empty list.
        ASSERT_FALSE(requests.empty()) << requestType;
        fields["type"] = responseType;
        // The token ties an answer to its request. Taken from the latest one, it leaves earlier
        // requests of the same type unanswered.
        fields["token"] = requests.back().value("token", "");
        webView->postFromPage(fields);
        queue->runPending();
    }
    void answerHTML(const std::string& html = "<html><body><h1>Hi</h1></body></html>") {
        answer("requestExportHtml", "exportHtmlResponse", {{"html", html}});
    }
    // Lets the renderer load: finished load, fonts, settle, fit, settle.
    void renderPage() {
        for (auto& r : renderers) r->navigationEvent(NavigationEvent::Finished);
        // Each round passes one settle time. The bound of 200 rounds turns a renderer that never
        // finishes into failed checks instead of a test that hangs.
        for (int i = 0; i < 200 && ExportService::liveRenderers() > 0; ++i) {
            queue->advance(ExportService::settleMs);
            queue->runPending();
        }
    }
    // The same folder holds notes.md, so listings of it include the document beside the exports.
    std::string out(const std::string& name) const { return paths->root() + "/docs/" + name; }
    std::string lastAlertText() const { return dialogs->alerts.empty() ? "" : dialogs->alerts.back().informativeText; }

    int pageHeight = 1200;
    // With 3, snapshots one to three have the creation height and the fourth has the current one.
    int lagFrames = 0;
    bool snapshotFails = false;
    uint8_t snapshotAlpha = 255;
    std::optional<std::string> printedBytes;
    std::vector<std::shared_ptr<FakeWebView>> renderers;
    std::vector<std::shared_ptr<FakePickerView>> pickerViews;
};

// typed is the name entered in the panel, written the name expected on disk once the extension
// rule has been applied, and contents the exact bytes expected there.
struct SavePanelCase {
    const char* name;
    void (ExportCommands::*command)();
    std::string proposed;
    std::string typed;
    std::string written;
    std::string contents;
};

class SavePanel : public ExportTest, public ::testing::WithParamInterface<SavePanelCase> {};

TEST_P(SavePanel, ProposesBaseNameAndTypedNamesGetTheExtension) {
    const auto& c = GetParam();
    dialogs->saveReplies.push_back(out(c.typed));
    (controller->exports().*c.command)();
    queue->runPending();
    // Only the HTML command sends this request. Markdown takes its text from the getText answered
    // below, and the helper would report a missing request for it.
    if (c.command == &ExportCommands::exportHTML) answerHTML("<p>x</p>");
    answerGetText("# Notes\n");
    queue->runPending();
    ASSERT_FALSE(dialogs->savePanels.empty());
    EXPECT_EQ(dialogs->savePanels.back().suggestedName, c.proposed);
    EXPECT_EQ(dialogs->savePanels.back().directory, FilePath::parent(*active()->url()));  // beside the document
    EXPECT_TRUE(exists(out(c.written))) << c.written;
    EXPECT_EQ(desktop->revealed.back(), out(c.written));
    EXPECT_EQ(readFile(out(c.written)), c.contents);
    EXPECT_TRUE(dialogs->alerts.empty());
}

// The extension check ignores case and accepts .markdown beside .md, so "b.HTML" and "d.markdown"
// keep their names while "a" and "c" get an extension added.
const SavePanelCase savePanelCases[] = {
    {"htmlGetsItsExtension", &ExportCommands::exportHTML, "notes.html", "a", "a.html", "<p>x</p>"},
    {"htmlKeepsATypedExtension", &ExportCommands::exportHTML, "notes.html", "b.HTML", "b.HTML", "<p>x</p>"},
    {"markdownGetsItsExtension", &ExportCommands::exportMarkdown, "notes.md", "c", "c.md", "# Notes\n"},
    {"markdownKeepsATypedExtension", &ExportCommands::exportMarkdown, "notes.md", "d.markdown", "d.markdown",
     "# Notes\n"},
};

INSTANTIATE_TEST_SUITE_P(ExportTest, SavePanel, ::testing::ValuesIn(savePanelCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExportTest, UntitledDocumentProposesUnnamedAndNoDocumentDoesNothing) {
    controller->opener().newDocument();
    queue->runPending();
    answerGetText("# Notes\n");
    // No save reply is queued, so nothing is exported; only what the panel proposes is checked.
    controller->exports().exportPDF();
    answerHTML();
    ASSERT_FALSE(dialogs->savePanels.empty());
    EXPECT_EQ(dialogs->savePanels.back().suggestedName, "未命名.pdf");
    // An untitled document has no folder of its own, so no directory is proposed.
    EXPECT_EQ(dialogs->savePanels.back().directory, "");
}

TEST_F(ExportTest, CancelledSavePanelCreatesNoRenderer) {
    controller->exports().exportPNG();
    answerHTML();
    queue->runPending();
    EXPECT_EQ(dialogs->savePanels.size(), 1u);
    // The panel comes after the page's HTML but before the renderer, so a cancel costs no web
    // view. Leaving saveReplies empty is what cancels it.
    EXPECT_TRUE(renderers.empty());
    EXPECT_TRUE(dialogs->alerts.empty());
}

TEST_F(ExportTest, PageThatDoesNotAnswerGivesTheTimeoutAlert) {
    controller->exports().exportPDF();
    queue->runPending();
    // The limit is 5000 ms: nothing may show at 4999, and the single millisecond added next raises
    // the alert.
    queue->advance(4999);
    EXPECT_TRUE(dialogs->alerts.empty());
    queue->advance(1);
    queue->runPending();
    ASSERT_EQ(dialogs->alerts.size(), 1u);
    EXPECT_EQ(dialogs->alerts[0].message, "导出失败");
    EXPECT_EQ(dialogs->alerts[0].informativeText, "编辑器未响应导出请求，请重试或重新打开文件");

    controller->exports().exportWord();
    queue->runPending();
    // Long enough for the Word export to give up too; its exact limit is not probed here.
    queue->advance(8000);
    queue->runPending();
    ASSERT_EQ(dialogs->alerts.size(), 2u);
    EXPECT_EQ(dialogs->alerts[1].informativeText, "编辑器未响应导出请求，请重试或重新打开文件");
    // The panel opens only once the page has answered, so a timeout never asks for a destination.
    EXPECT_TRUE(dialogs->savePanels.empty());
}

TEST_F(ExportTest, PdfIsPrintedBesideTheDestinationCheckedAndMovedIntoPlace) {
    writeFile(out("old.pdf"), "older export");
    // A print that produces no readable PDF leaves the older file alone.
    printedBytes = "not a pdf";
    // "old" gets its extension and so aims at the old.pdf that already exists.
    dialogs->saveReplies.push_back(out("old"));
    controller->exports().exportPDF();
    answerHTML();
    renderPage();
    ASSERT_EQ(renderers.size(), 1u);
    EXPECT_EQ(renderers[0]->sizes.front(), std::make_pair(794, 1000));
    EXPECT_EQ(renderers[0]->loadedHTML.at(0).second, "file:///opt/kestro/web/");
    EXPECT_EQ(lastAlertText(), "PDF 生成失败");
    EXPECT_EQ(readFile(out("old.pdf")), "older export");
    EXPECT_TRUE(desktop->revealed.empty());

    printedBytes = onePagePDF();
    dialogs->saveReplies.push_back(out("old.pdf"));
    controller->exports().exportPDF();
    answerHTML();
    renderPage();
    EXPECT_EQ(readFile(out("old.pdf")), *printedBytes);
    EXPECT_EQ(desktop->revealed.back(), out("old.pdf"));
    // Each export makes a renderer of its own, so index 1 belongs to the second one.
    EXPECT_NE(renderers[1]->printedPDFs.at(0), out("old.pdf"));  // printed to a temporary first
    // Neither the failed nor the finished print leaves its temporary file behind: only the
    // document and the export remain.
    EXPECT_EQ(folderEntries(paths->root() + "/docs"), (std::vector<std::string>{"notes.md", "old.pdf"}));
    EXPECT_EQ(ExportService::liveRenderers(), 0);
}

TEST_F(ExportTest, RendererWaitsAtMostTheLoadCapAndFitsAtLeastTheMinimumHeight) {
    pageHeight = 40;
    dialogs->saveReplies.push_back(out("short.png"));
    controller->exports().exportPNG();
    answerHTML();
    ASSERT_EQ(renderers.size(), 1u);
    // The page never reports a finished load.
    queue->advance(ExportService::loadCapMs - 1);
    queue->runPending();
    EXPECT_EQ(renderers[0]->snapshotCount, 0);
    queue->advance(1);
    queue->runPending();
    queue->advance(ExportService::settleMs);
    queue->runPending();
    // The page measures only 40, so the height is raised to the minimum of 300.
    EXPECT_EQ(renderers[0]->sizes.back(), std::make_pair(800, 300));
    EXPECT_EQ(renderers[0]->snapshotCount, 1);
    EXPECT_TRUE(exists(out("short.png")));
    NavigationAction link;
    link.url = "https://example.com/";
    EXPECT_EQ(renderers[0]->askPolicy(link), NavigationDecision::Allow);  // torn down: no policy left
    // The document's own navigations are refused after the first load.
    EXPECT_EQ(ExportService::liveRenderers(), 0);
}

TEST_F(ExportTest, JpegIsFlattenedOnWhitePngKeepsAlpha) {
    snapshotAlpha = 0;
    dialogs->saveReplies.push_back(out("clear.jpg"));
    controller->exports().exportJPEG();
    answerHTML();
    renderPage();
    dialogs->saveReplies.push_back(out("clear.png"));
    controller->exports().exportPNG();
    answerHTML();
    renderPage();
    ASSERT_TRUE(dialogs->alerts.empty()) << lastAlertText();

    GdkPixbuf* jpeg = gdk_pixbuf_new_from_file(out("clear.jpg").c_str(), nullptr);
    ASSERT_TRUE(jpeg);
    EXPECT_FALSE(gdk_pixbuf_get_has_alpha(jpeg));
    EXPECT_EQ(gdk_pixbuf_get_height(jpeg), 1200);
    const guchar* p = gdk_pixbuf_read_pixels(jpeg);
    // JPEG is lossy, so nearly white is accepted. Had the transparency been dropped without a
    // white ground, the snapshot's own 10 and 20 would show here.
    EXPECT_GE(p[0], 250);
    EXPECT_GE(p[1], 250);
    g_object_unref(jpeg);
    GdkPixbuf* png = gdk_pixbuf_new_from_file(out("clear.png").c_str(), nullptr);
    ASSERT_TRUE(png);
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(png));
    // Byte 3 is the alpha of the first pixel, which must still be fully transparent.
    EXPECT_EQ(gdk_pixbuf_read_pixels(png)[3], 0);
    g_object_unref(png);
}

TEST_F(ExportTest, TallPagesAreStitchedFromStripsAndTooTallJpegNamesTheLimit) {
    pageHeight = 20000;
    dialogs->saveReplies.push_back(out("long.png"));
    controller->exports().exportPNG();
    answerHTML();
    renderPage();
    ASSERT_TRUE(dialogs->alerts.empty()) << lastAlertText();
    EXPECT_EQ(renderers[0]->snapshotCount, 5);  // 4 × 4096 + 3616
    // Never laid out taller than one strip: the engine keeps no full-size copy.
    for (const auto& [w, h] : renderers[0]->sizes) EXPECT_LE(h, ExportService::stripHeight);
    GdkPixbuf* png = gdk_pixbuf_new_from_file(out("long.png").c_str(), nullptr);
    ASSERT_TRUE(png);
    EXPECT_EQ(gdk_pixbuf_get_width(png), 800);
    EXPECT_EQ(gdk_pixbuf_get_height(png), 20000);
    g_object_unref(png);

    // Above the 65535 rows a JPEG can describe, so this export has to be refused.
    pageHeight = 70000;
    writeFile(out("tall.jpg"), "older");
    dialogs->saveReplies.push_back(out("tall.jpg"));
    controller->exports().exportJPEG();
    answerHTML();
    renderPage();
    EXPECT_NE(lastAlertText().find("65535"), std::string::npos) << lastAlertText();
    EXPECT_EQ(readFile(out("tall.jpg")), "older");
    // The height is checked before the first snapshot, so no work is done and the older file is
    // not touched.
    EXPECT_EQ(renderers[1]->snapshotCount, 0);
}

// "高清（2 倍）": the page laid out at the same 800 CSS pixels, drawn at two
// pixels each, in strips cut on whole CSS pixels.
TEST_F(ExportTest, HighResolutionImagesKeepTheLayoutAtTwiceThePixels) {
    // At two pixels each, 5000 CSS pixels become 10000 image rows, cut into two strips of 4096 and
    // one of 1808.
    pageHeight = 5000;
    dialogs->saveReplies.push_back(out("hi.png"));
    dialogs->saveOptionReplies.push_back(true);
    controller->exports().exportPNG();
    answerHTML();
    renderPage();
    ASSERT_TRUE(dialogs->alerts.empty()) << lastAlertText();
    EXPECT_EQ(dialogs->savePanels.back().optionLabel, "高清（2 倍）");
    EXPECT_FALSE(dialogs->savePanels.back().optionOn);
    ASSERT_EQ(renderers.size(), 1u);
    // The view's size is in image pixels: 1600 × 2000 at zoom 2 lays the page out on 800 × 1000
    // CSS pixels, so line breaks are the same as at normal size.
    EXPECT_EQ(renderers[0]->sizes.front(), std::make_pair(1600, 2000));
    EXPECT_EQ(renderers[0]->zooms, (std::vector<double>{2.0}));
    std::vector<std::string> strips;
    for (const auto& script : renderers[0]->scripts) {
        if (script.find("kestro-export-strip") != std::string::npos) strips.push_back(script);
    }
    ASSERT_EQ(strips.size(), 3u);  // 4096 + 4096 + 1808 rows of 10000
    // Strip positions are in CSS pixels, half the image rows. The second strip starts at row 4096,
    // which is 2048, and is 2048 high. The third starts at 8192 / 2 = 4096 and is 1808 / 2 = 904
    // high.
    EXPECT_NE(strips[1].find("height:2048px"), std::string::npos);
    EXPECT_NE(strips[1].find("translateY(-2048px)"), std::string::npos);
    EXPECT_NE(strips[2].find("height:904px"), std::string::npos);
    EXPECT_NE(strips[2].find("translateY(-4096px)"), std::string::npos);
    GdkPixbuf* png = gdk_pixbuf_new_from_file(out("hi.png").c_str(), nullptr);
    ASSERT_TRUE(png);
    EXPECT_EQ(gdk_pixbuf_get_width(png), 1600);
    EXPECT_EQ(gdk_pixbuf_get_height(png), 10000);
    g_object_unref(png);

    // The panel offers the last choice again; turned off, the image is 800 wide.
    pageHeight = 1200;
    dialogs->saveReplies.push_back(out("lo.jpg"));
    dialogs->saveOptionReplies.push_back(false);
    controller->exports().exportJPEG();
    answerHTML();
    renderPage();
    EXPECT_TRUE(dialogs->savePanels.back().optionOn);
    EXPECT_EQ(renderers[1]->zooms, (std::vector<double>{1.0}));
    GdkPixbuf* jpeg = gdk_pixbuf_new_from_file(out("lo.jpg").c_str(), nullptr);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(gdk_pixbuf_get_width(jpeg), 800);
    EXPECT_EQ(gdk_pixbuf_get_height(jpeg), 1200);
    g_object_unref(jpeg);

    // Only image panels carry the check box.
    controller->exports().exportPDF();
    answerHTML();
    EXPECT_TRUE(dialogs->savePanels.back().optionLabel.empty());
}

// A view that has not grown to the page yet is taken again a moment later;
// one that never does gives no file rather than a cut picture.
TEST_F(ExportTest, ShortSnapshotsAreRetakenAndNeverWrittenCut) {
    lagFrames = 3;
    dialogs->saveReplies.push_back(out("late.png"));
    controller->exports().exportPNG();
    answerHTML();
    renderPage();
    ASSERT_TRUE(dialogs->alerts.empty()) << lastAlertText();
    // Three short snapshots are thrown away and the fourth has the full 1200 rows.
    EXPECT_EQ(renderers[0]->snapshotCount, 4);
    GdkPixbuf* png = gdk_pixbuf_new_from_file(out("late.png").c_str(), nullptr);
    ASSERT_TRUE(png);
    EXPECT_EQ(gdk_pixbuf_get_height(png), 1200);
    g_object_unref(png);

    // More short frames than the export is willing to retake, so it gives up and raises the alert.
    lagFrames = 1000;
    dialogs->saveReplies.push_back(out("never.png"));
    controller->exports().exportPNG();
    answerHTML();
    renderPage();
    EXPECT_EQ(lastAlertText(), "无法生成图片");
    EXPECT_FALSE(exists(out("never.png")));
    EXPECT_EQ(ExportService::liveRenderers(), 0);
}

TEST_F(ExportTest, SnapshotFailureAndUnwritableFolderAlertWithoutLeavingFiles) {
    snapshotFails = true;
    dialogs->saveReplies.push_back(out("x.png"));
    controller->exports().exportPNG();
    answerHTML();
    renderPage();
    EXPECT_EQ(lastAlertText(), "无法生成图片");
    EXPECT_FALSE(exists(out("x.png")));

    ::mkdir(out("ro").c_str(), 0555);
    dialogs->saveReplies.push_back(out("ro/x.html"));
    controller->exports().exportHTML();
    answerHTML();
    // Root can write into a folder with mode 0555, so the failure is expected only for other
    // users.
    if (::geteuid() != 0) {
        EXPECT_EQ(dialogs->alerts.back().message, "导出失败");
        EXPECT_TRUE(folderEntries(out("ro")).empty());
    }
    ::chmod(out("ro").c_str(), 0755);
}

TEST_F(ExportTest, TwoExportsAtOnceFinishEachOnTheirOwn) {
    printedBytes = onePagePDF();
    // Replies are used up in the order the panels open, which follows the order of the page's
    // answers below: first the PDF, then the PNG.
    dialogs->saveReplies.push_back(out("one.pdf"));
    dialogs->saveReplies.push_back(out("two.png"));
    controller->exports().exportPDF();
    controller->exports().exportPNG();
    auto requests = receivedOfType("requestExportHtml");
    ASSERT_EQ(requests.size(), 2u);
    // Each request is answered under its own token. The answer() helper would serve only the
    // latest one and leave the PDF waiting.
    for (auto& r : requests) {
        webView->postFromPage({{"type", "exportHtmlResponse"}, {"token", r["token"]}, {"html", "<p>x</p>"}});
    }
    queue->runPending();
    // Both renderers exist at the same time, so neither export waits for the other to finish.
    EXPECT_EQ(ExportService::liveRenderers(), 2);
    renderPage();
    EXPECT_TRUE(exists(out("one.pdf")));
    EXPECT_TRUE(exists(out("two.png")));
    EXPECT_EQ(ExportService::liveRenderers(), 0);
}

TEST_F(ExportTest, MarkdownExportLeavesAPendingSwitchAlone) {
    const std::string other = file("other.md", "other");
    const uint64_t before = controller->transitionGeneration();
    dialogs->saveReplies.push_back(out("copy.md"));
    controller->exports().exportMarkdown();
    queue->runPending();
    // Asking for the text to export must not start a document switch, which would raise this
    // number and make a pending switch out of date.
    EXPECT_EQ(controller->transitionGeneration(), before);
    answerGetText("# Notes edited\n");
    EXPECT_EQ(readFile(out("copy.md")), "# Notes edited\n");
    (void)other;
}

class PickerTest : public ExportTest {
protected:
    void openPicker() {
        controller->exports().exportWechat();
        // The picker's themes come from the page, so it is filled only after this answer. Keys a
        // and b become rows 0 and 1.
        answer("requestWechatThemes", "wechatThemesResponse",
               {{"themes",
                 {{{"key", "a"}, {"name", "甲"}, {"desc", "d"}, {"swatch", {"#123456"}}},
                  {{"key", "b"}, {"name", "乙"}, {"desc", "d"}, {"swatch", {"abc"}}}}}});
    }
    // Takes the request to answer instead of the latest one, so that a test can answer an older
    // request late.
    void answerArticle(const nlohmann::json& requestMessage, nlohmann::json fields) {
        fields["type"] = "exportWechatResponse";
        fields["token"] = requestMessage["token"];
        webView->postFromPage(fields);
        queue->runPending();
    }
    FakePickerView& view() { return *pickerViews.back(); }
};

TEST_F(PickerTest, LateAnswersAreIgnoredAndCachedThemesRenderNothing) {
    openPicker();
    ASSERT_TRUE(controller->exports().wechatPicker());
    EXPECT_EQ(view().status, "正在渲染预览…");
    EXPECT_FALSE(view().actionsEnabled);
    auto first = receivedOfType("requestExportWechat").back();
    EXPECT_EQ(first["theme"], "a");

    view().onSelect(1);  // to b while a is rendering
    auto second = receivedOfType("requestExportWechat").back();
    EXPECT_EQ(second["theme"], "b");
    // b has been chosen by now, so a's answer is dropped: it is neither shown nor cached, which is
    // why choosing a again later sends a third request.
    answerArticle(first, {{"html", "<p>A</p>"}});
    EXPECT_TRUE(view().previews.empty());
    answerArticle(second, {{"html", "<p>B</p>"}});
    ASSERT_EQ(view().previews.size(), 1u);
    EXPECT_NE(view().previews.back().find("<p>B</p>"), std::string::npos);
    EXPECT_EQ(view().status, "乙 · 复制后粘贴到公众号编辑器即可");
    // The choice is stored in the settings, from which the next picker takes its starting row.
    EXPECT_EQ(settings->values().wechatTheme, "b");

    view().onSelect(0);  // a was never cached: a new request
    EXPECT_EQ(receivedOfType("requestExportWechat").size(), 3u);
    auto third = receivedOfType("requestExportWechat").back();
    view().onSelect(1);  // b from the cache, and a's answer is now late
    EXPECT_EQ(receivedOfType("requestExportWechat").size(), 3u);
    answerArticle(third, {{"html", "<p>A</p>"}});
    // The answer for a came after b was shown from the cache and must not replace b's preview.
    EXPECT_NE(view().previews.back().find("<p>B</p>"), std::string::npos);

    view().onCopy();
    // Copying supplies both forms: the markup for editors that take HTML and the bare text for
    // those that do not.
    EXPECT_EQ(desktop->clipboardHTML, "<p>B</p>");
    EXPECT_EQ(desktop->clipboardText, "B");
    EXPECT_EQ(view().status, "已复制（乙）· 可直接粘贴到公众号编辑器");
}

TEST_F(PickerTest, FailureShowsEscapedErrorBoxAndReselectingRetries) {
    // The lambda changes one value in a copy of the current settings, so the others stay as they
    // are. This comes before the picker opens, since the stored key decides which row is selected.
    settings->setValues([&] {
        auto v = settings->values();
        v.wechatTheme = "b";
        return v;
    }());
    openPicker();
    EXPECT_EQ(view().selected, 1);
    answerArticle(receivedOfType("requestExportWechat").back(), {{"error", "<bad> & worse"}});
    EXPECT_EQ(view().status, "预览失败：编辑器返回了无效的导出数据：<bad> & worse");
    // The status line shows the error as it came, but the preview is HTML, where "<bad>" would be
    // read as a tag and vanish, so it is escaped there.
    EXPECT_NE(view().previews.back().find("&lt;bad&gt; &amp; worse"), std::string::npos);
    EXPECT_FALSE(view().actionsEnabled);
    view().onSelect(1);
    // A failure is not cached: choosing the same row again sends a second request.
    EXPECT_EQ(receivedOfType("requestExportWechat").size(), 2u);
}

TEST_F(PickerTest, OpeningTwiceClosesTheFirstAndClosingForgetsThePicker) {
    openPicker();
    auto first = pickerViews.back();
    openPicker();
    EXPECT_EQ(first->closed, 1);
    ASSERT_EQ(pickerViews.size(), 2u);
    EXPECT_TRUE(controller->exports().wechatPicker());
    // Called on the newer view, since view() returns the last one made. This is what a close by
    // the user triggers, and the controller must then let go of the picker.
    view().onClosed();
    EXPECT_FALSE(controller->exports().wechatPicker());
}

TEST(PlainTextOfHTML, ReadsTextWithLinesForBlocks) {
    struct Case {
        std::string html, text;
    };
    // Entities are decoded; block ends and br give one newline, with none left at the end. Script
    // content is dropped even when it contains a tag in a string, and pre keeps its spaces and
    // line breaks.
    const std::vector<Case> cases = {
        {"<p>a &amp; b</p><p>c</p>", "a & b\nc"},
        {"<section><h1>标题</h1><p>x<br>y</p></section>", "标题\nx\ny"},
        {"<p>1 &lt; 2</p><script>var a='<p>';</script>", "1 < 2"},
        {"<pre>  keep\n  spaces</pre>", "  keep\n  spaces"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(plainTextOfHTML(c.html), c.text) << c.html;
}

} // namespace
} // namespace kestro::testing
