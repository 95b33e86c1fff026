/*
 * Saves documents as text, packages, PDF or images: an export asks for a path, produces the
 * content, puts it in place of the destination and ends in finish, which reveals the file or shows
 * an alert. PDF and image exports load the HTML into an off-screen view, wait until it is ready,
 * fit its height, and then print it or take snapshots, in strips if the page is tall. These steps
 * are chained callbacks that hold the renderer, so it lives until the chain ends. Callbacks into
 * the service hold it weakly, so a render can finish after the service is gone.
 */
#include "export/ExportService.h"

#include "platform/AtomicFile.h"
#include "platform/Desktop.h"
#include "platform/Dialogs.h"
#include "platform/JsonText.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace kestro {

namespace {

// Goes up in the renderer's constructor and down in its destructor, so it stays above zero while a
// callback still holds a finished render.
std::atomic<int> rendererCount{0};

// ready resolves to a FontFaceSet; then() turns that into a plain true, which converts to JSON. An
// engine without document.fonts gives true at once.
const char* const fontsReadyScript = "document.fonts ? document.fonts.ready.then(() => true) : true";
const char* const heightScript =
    "Math.max(document.documentElement.scrollHeight, document.body ? document.body.scrollHeight : 0)";

std::string lower(std::string s) {
    // The cast matters because tolower is undefined for most negative values, which bytes above
    // 127 have where char is signed.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string describeWrite(const ReplaceFailure& failure) {
    return std::string("无法写入文件：") + std::strerror(failure.code);
}

// One off-screen web view for one render. It loads the finished HTML once and
// refuses every other navigation; the document's own scripts do not run (the
// platform's view turns them off), only the renderer's measuring scripts do.
class OffscreenRenderer : public std::enable_shared_from_this<OffscreenRenderer> {
public:
    // The page is laid out `width` CSS pixels wide and drawn at `scale` view
    // pixels per CSS pixel; sizes given to and reported by the view are in
    // view pixels.
    OffscreenRenderer(std::shared_ptr<MainQueue> queue, std::shared_ptr<WebView> view, int width, int scale = 1)
        : queue_(std::move(queue)), view_(std::move(view)), width_(width * scale), scale_(scale) {
        ++rendererCount;
    }
    ~OffscreenRenderer() {
        tearDown();
        --rendererCount;
    }

    void load(const std::string& html, const std::string& baseURL) {
        std::weak_ptr<OffscreenRenderer> weak = weak_from_this();
        // The first navigation that is neither user-initiated nor for a new window spends the one
        // allowance. The flag is shared so that copies of this callback agree on it.
        view_->setNavigationPolicy([loaded = std::make_shared<bool>(false)](const NavigationAction& action) {
            if (*loaded || action.newWindow || action.userInitiated) return NavigationDecision::Cancel;
            *loaded = true;
            return NavigationDecision::Allow;
        });
        // A failed load also releases the waiter, so the render goes on with what the view holds
        // instead of idling until the cap.
        view_->setNavigationHandler([weak](NavigationEvent event, const std::string&) {
            auto self = weak.lock();
            if (!self) return;
            if (event == NavigationEvent::Finished) self->loadFinished();
            if (event == NavigationEvent::Failed || event == NavigationEvent::FailedProvisional) self->fire();
        });
        view_->loadHTML(html, baseURL);
    }

    // Continues once the page and its fonts are ready, or after the load cap.
    void waitReady(std::function<void()> continuation) {
        // The callers' continuations hold the renderer, which makes a cycle through completion_.
        // fire or tearDown breaks it, and the cap timer brings fire about even if the load never
        // reports.
        completion_ = std::move(continuation);
        std::weak_ptr<OffscreenRenderer> weak = weak_from_this();
        capTimer_ = queue_->after(ExportService::loadCapMs, [weak] {
            if (auto self = weak.lock()) self->fire();
        });
    }

    // Grows the view to the content's height (at least the minimum) and
    // continues with that height.
    // Measures the page and lays it out at its full height, or at most at
    // maxLayoutHeight rows (long images are taken in strips anyway).
    void fitFullHeight(std::function<void(int height)> continuation, int maxLayoutHeight = INT_MAX) {
        std::weak_ptr<OffscreenRenderer> weak = weak_from_this();
        view_->evaluate(heightScript, [weak, maxLayoutHeight, continuation = std::move(continuation)](const ScriptResult& result) {
            auto self = weak.lock();
            if (!self) return;
            double measured = 0;
            // No result, or one that is not a finite number, counts as 0 and so falls back to the
            // minimum height.
            if (result.json) {
                if (auto parsed = parseJsonText(*result.json); parsed && parsed->is_number()) {
                    measured = parsed->get<double>();
                }
            }
            if (!std::isfinite(measured)) measured = 0;
            // Rounds up so that no partial row is lost, then scales: 1200.3 at scale 2 becomes
            // 1201 × 2 = 2402, provided the minimum is lower.
            const int height =
                std::max(ExportService::minimumHeight, static_cast<int>(std::ceil(measured))) * self->scale_;
            // Only the layout is capped. The continuation gets the full height, from which
            // renderImageToFile decides on the JPEG limit and on strips.
            self->view_->resize(self->width_, std::min(height, maxLayoutHeight));
            self->settleTimer_ = self->queue_->after(ExportService::settleMs, [weak, continuation, height] {
                if (weak.lock()) continuation(height);
            });
        });
    }

    const std::shared_ptr<WebView>& view() const { return view_; }
    int width() const { return width_; }
    int scale() const { return scale_; }

    // Can run more than once: render paths call it when the view's work is over, and the
    // destructor calls it again. Dropping completion_ means a late event has nothing to continue.
    void tearDown() {
        if (capTimer_) capTimer_->cancel();
        if (settleTimer_) settleTimer_->cancel();
        completion_ = nullptr;
        if (view_) {
            view_->setNavigationHandler(nullptr);
            view_->setNavigationPolicy(nullptr);
        }
    }

private:
    void loadFinished() {
        std::weak_ptr<OffscreenRenderer> weak = weak_from_this();
        // The script's result is ignored, so fonts that fail do not stop the render; the settle
        // time leaves room for a last layout.
        view_->evaluate(fontsReadyScript, [weak](const ScriptResult&) {
            auto self = weak.lock();
            if (!self) return;
            self->settleTimer_ = self->queue_->after(ExportService::settleMs, [weak] {
                if (auto s = weak.lock()) s->fire();
            });
        });
    }

    // Runs the continuation at most once. A failed load, the settle timer and the cap can each
    // arrive here; the first takes completion_ away and later ones return. Moving it to a local
    // also ends the cycle, while the local keeps the renderer alive during the call.
    void fire() {
        if (!completion_) return;
        auto continuation = std::move(completion_);
        completion_ = nullptr;
        if (capTimer_) capTimer_->cancel();
        continuation();
    }

    std::shared_ptr<MainQueue> queue_;
    std::shared_ptr<WebView> view_;
    // In view pixels, already multiplied: 750 CSS pixels at scale 2 are stored as 1500.
    int width_;
    int scale_;
    std::function<void()> completion_;
    std::shared_ptr<Timer> capTimer_;
    std::shared_ptr<Timer> settleTimer_;
};

// The page cut to one strip: the root keeps only height rows, the body moved
// up by offset, both in CSS pixels. Removing the style restores the page.
std::string stripScript(int offset, int height) {
    // One style element is found by its id and overwritten, so strips do not pile up rules;
    // !important lets them outrank the page's ordinary ones. For offset 2000 and height 500 the
    // root is cut to 500px and the body moves up 2000px.
    return "(function(){var s=document.getElementById('kestro-export-strip');"
           "if(!s){s=document.createElement('style');s.id='kestro-export-strip';"
           "(document.head||document.documentElement).appendChild(s);}"
           "s.textContent='html{height:" +
           std::to_string(height) + "px!important;overflow:hidden!important}body{transform:translateY(-" +
           std::to_string(offset) + "px)!important}';return true;})()";
}

// A snapshot of the view once it shows the rows asked for: a resize reaches
// the engine only with a later frame, later still on a busy machine. A view
// that never gets there gives no picture rather than a cut one.
constexpr int snapshotTries = 40;
// An image with fewer rows than asked is dropped and the snapshot repeated after settleMs: 40
// tries mean up to 39 waits. A snapshot that yields no image is not repeated; its error goes
// straight to done.
void snapshotWhenSized(std::shared_ptr<OffscreenRenderer> renderer, std::shared_ptr<MainQueue> queue, int height,
                       std::function<void(std::optional<RGBAImage>, std::string)> done, int tries = snapshotTries) {
    renderer->view()->snapshot([renderer, queue, height, done, tries](std::optional<RGBAImage> image, std::string error) {
        if (image && image->height < height) {
            if (tries > 1) {
                queue->after(ExportService::settleMs, [renderer, queue, height, done, tries] {
                    snapshotWhenSized(renderer, queue, height, done, tries - 1);
                });
                return;
            }
            error = "the view stayed " + std::to_string(image->height) + " of " + std::to_string(height) + " rows high";
            image.reset();
        }
        done(std::move(image), std::move(error));
    });
}

// Takes the whole page in strips of stripHeight rows and stitches them.
struct StripJob : std::enable_shared_from_this<StripJob> {
    std::shared_ptr<OffscreenRenderer> renderer;
    std::shared_ptr<MainQueue> queue;
    int totalHeight = 0;
    int offset = 0;
    // Allocated when the first strip arrives, since only then is the real width known; width 0
    // marks it as not yet allocated.
    RGBAImage image;
    // Called once per job: with the stitched image at the end, or with nullopt at the first
    // failure.
    std::function<void(std::optional<RGBAImage>)> done;

    // Takes one strip and calls itself again from the last callback, so one strip is finished
    // before the next begins. If stripHeight were 4000, a page of 9000 rows would use offsets 0,
    // 4000 and 8000, the last strip having 1000 rows. The callbacks hold self, which keeps the job
    // alive after its creator has returned.
    void next() {
        if (offset >= totalHeight) {
            done(std::move(image));
            return;
        }
        const int height = std::min(ExportService::stripHeight, totalHeight - offset);
        auto self = shared_from_this();
        renderer->view()->resize(renderer->width(), height);
        // Strips start on whole CSS pixels: the strip height is a multiple of
        // every scale used, and so is the page's height in view pixels.
        const int scale = renderer->scale();
        // The script takes CSS pixels while offset and height are view pixels: at scale 2, offset
        // 4000 is passed as 2000.
        renderer->view()->evaluate(stripScript(offset / scale, height / scale), [self, height](const ScriptResult& result) {
            if (result.error) {
                self->done(std::nullopt);
                return;
            }
            // Gives the style time to take effect. A snapshot taken at once could still show the
            // previous strip, and snapshotWhenSized would not notice, as it checks only the number
            // of rows.
            self->queue->after(ExportService::settleMs, [self, height] {
                snapshotWhenSized(self->renderer, self->queue, height, [self, height](std::optional<RGBAImage> strip, std::string) {
                    if (!strip || strip->height < height || strip->width <= 0) {
                        self->done(std::nullopt);
                        return;
                    }
                    if (self->image.width == 0) {
                        self->image.width = strip->width;
                        self->image.height = self->totalHeight;
                        self->image.pixels.assign(static_cast<size_t>(strip->width) * 4 * self->totalHeight, 0);
                    }
                    // A strip of another width would not match the buffer's row length, and the
                    // copy would skew the picture.
                    if (strip->width != self->image.width) {
                        self->done(std::nullopt);
                        return;
                    }
                    const size_t row = static_cast<size_t>(strip->width) * 4;
                    // Rows lie one after another at width × 4 bytes, so the strip starts at row *
                    // offset. Only height rows are copied even if the snapshot has more, which
                    // keeps the last strip inside the buffer.
                    std::memcpy(self->image.pixels.data() + row * self->offset, strip->pixels.data(),
                                row * static_cast<size_t>(height));
                    self->offset += height;
                    self->next();
                });
            });
        });
    }
};

} // namespace

int ExportService::liveRenderers() { return rendererCount.load(); }

// Blends straight, not premultiplied, colour over white, as JPEG has no alpha channel. Adding 127
// before dividing rounds to nearest: colour 100 at alpha 128 gives (12800 + 32385 + 127) / 255 =
// 177. Alpha 0 gives 255, and alpha 255 leaves the colour as it was.
RGBAImage flattenOnWhite(const RGBAImage& image) {
    RGBAImage out;
    out.width = image.width;
    out.height = image.height;
    out.pixels.resize(image.pixels.size());
    for (size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
        const unsigned a = image.pixels[i + 3];
        for (size_t c = 0; c < 3; ++c) {
            out.pixels[i + c] = static_cast<uint8_t>((image.pixels[i + c] * a + 255 * (255 - a) + 127) / 255);
        }
        out.pixels[i + 3] = 255;
    }
    return out;
}

std::shared_ptr<ExportService> ExportService::create(std::shared_ptr<MainQueue> queue, std::shared_ptr<Dialogs> dialogs,
                                                     std::shared_ptr<Desktop> desktop, ExportPlatform platform) {
    return std::shared_ptr<ExportService>(
        new ExportService(std::move(queue), std::move(dialogs), std::move(desktop), std::move(platform)));
}

ExportService::ExportService(std::shared_ptr<MainQueue> queue, std::shared_ptr<Dialogs> dialogs,
                             std::shared_ptr<Desktop> desktop, ExportPlatform platform)
    : queue_(std::move(queue)), dialogs_(std::move(dialogs)), desktop_(std::move(desktop)),
      platform_(std::move(platform)) {}

// Lists the requested spelling first, in lower case, then its synonym if it has one: "JPG" gives
// jpg, jpeg. The save panel is given the list, and withExtension takes any entry as already right.
std::vector<std::string> ExportService::acceptedExtensions(const std::string& ext) {
    const std::string e = lower(ext);
    if (e == "jpg" || e == "jpeg") return {e, e == "jpg" ? "jpeg" : "jpg"};
    if (e == "md" || e == "markdown") return {e, e == "md" ? "markdown" : "md"};
    if (e == "html" || e == "htm") return {e, e == "html" ? "htm" : "html"};
    return {e};
}

// Appends the extension unless the name already ends in an accepted one, compared without case:
// for jpg, photo.JPEG stays and notes.v2 becomes notes.v2.jpg.
std::string ExportService::withExtension(const std::string& path, const std::string& ext) {
    const auto slash = path.find_last_of('/');
    // Searching the name alone ignores dots in folder names; a dot at position 0 does not start an
    // extension, so ".pdf" becomes ".pdf.pdf".
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) {
        const std::string current = lower(name.substr(dot + 1));
        for (const auto& accepted : acceptedExtensions(ext)) {
            if (current == accepted) return path;
        }
    }
    return path + "." + ext;
}

SavePanelRequest ExportService::savePanelRequest(const std::string& suggestedName, const std::string& ext) const {
    SavePanelRequest request;
    request.title = "导出";
    request.suggestedName = suggestedName + "." + ext;
    request.directory = startFolder;
    request.extensions = acceptedExtensions(ext);
    return request;
}

void ExportService::runSavePanel(const std::string& suggestedName, const std::string& ext,
                                 std::function<void(std::optional<std::string>)> done) {
    runImageSavePanel(suggestedName, ext, [done = std::move(done)](std::optional<std::string> path, bool) {
        done(std::move(path));
    }, false);
}

void ExportService::runImageSavePanel(const std::string& suggestedName, const std::string& ext,
                                      std::function<void(std::optional<std::string>, bool)> done, bool offerHiDpi) {
    SavePanelRequest request = savePanelRequest(suggestedName, ext);
    auto answer = [ext, done = std::move(done)](std::optional<std::string> path, bool option) {
        // A cancelled panel and an empty path both reach the caller as nullopt.
        if (!path || path->empty()) {
            done(std::nullopt, option);
            return;
        }
        done(withExtension(*path, ext), option);
    };
    if (!offerHiDpi) {
        dialogs_->savePanel(request, [answer](std::optional<std::string> path) { answer(std::move(path), false); });
        return;
    }
    request.optionLabel = hiDpiOptionLabel;
    request.optionOn = hiDpiImages;
    dialogs_->savePanelWithOption(request, answer);
}

void ExportService::finish(const std::optional<std::string>& error, const std::string& path) {
    if (error) {
        Log::write("[export] 导出失败 " + *error);
        dialogs_->alert(AlertRequest{"导出失败", *error, {"好"}, AlertStyle::Critical}, [](int) {});
        return;
    }
    desktop_->reveal(path);
}

void ExportService::writeBytes(const std::string& bytes, const std::string& suggestedName, const std::string& ext) {
    std::weak_ptr<ExportService> weak = weak_from_this();
    // The bytes are copied into the callback because the caller's string may be gone when the
    // panel answers.
    runSavePanel(suggestedName, ext, [weak, bytes](std::optional<std::string> path) {
        auto self = weak.lock();
        if (!self || !path) return;
        std::optional<std::string> error;
        if (auto failure = replaceFileAtomically(*path, bytes, 0666)) error = describeWrite(*failure);
        self->finish(error, *path);
    });
}

void ExportService::exportText(const std::string& text, const std::string& suggestedName, const std::string& ext) {
    writeBytes(text, suggestedName, ext);
}

void ExportService::exportWechatHTML(const std::string& html, const std::string& suggestedName) {
    writeBytes(html, suggestedName, "html");
}

void ExportService::exportPackage(const std::string& bytes, const std::string& suggestedName, const std::string& ext) {
    writeBytes(bytes, suggestedName, ext);
}

void ExportService::exportPDF(const std::string& html, const std::string& baseURL, const std::string& suggestedName) {
    std::weak_ptr<ExportService> weak = weak_from_this();
    runSavePanel(suggestedName, "pdf", [weak, html, baseURL](std::optional<std::string> path) {
        auto self = weak.lock();
        if (!self || !path) return;
        const std::string destination = *path;
        // The render holds no strong reference to the service. If the service goes away meanwhile,
        // the file can still be put in place and only the reveal or alert is left out.
        self->renderPDFToFile(html, baseURL, destination, [weak, destination](ExportResult<int> result) {
            auto self = weak.lock();
            if (!self) return;
            std::optional<std::string> error;
            if (auto* e = std::get_if<ExportError>(&result)) error = e->message;
            self->finish(error, destination);
        });
    });
}

void ExportService::exportImage(const std::string& html, const std::string& baseURL, const std::string& suggestedName,
                                int width, ImageFormat format, const std::string& ext) {
    std::weak_ptr<ExportService> weak = weak_from_this();
    runImageSavePanel(suggestedName, ext, [weak, html, baseURL, width, format](std::optional<std::string> path, bool hiDpi) {
        auto self = weak.lock();
        if (!self || !path) return;
        // Remembered only after a path was chosen, and used to preset the option in the next image
        // panel.
        self->hiDpiImages = hiDpi;
        const std::string destination = *path;
        const int scale = hiDpi ? hiDpiScale : 1;
        self->renderImageToFile(html, baseURL, width, format, destination,
                                [weak, destination](ExportResult<std::pair<int, int>> result) {
                                    auto self = weak.lock();
                                    if (!self) return;
                                    std::optional<std::string> error;
                                    if (auto* e = std::get_if<ExportError>(&result)) error = e->message;
                                    self->finish(error, destination);
                                },
                                scale);
    }, true);
}

// done gets the page count or an error; without a view it is called before this method returns.
// The later steps work on copies of platform_ and queue_, not on the service's members.
void ExportService::renderPDFToFile(const std::string& html, const std::string& baseURL,
                                    const std::string& destination, std::function<void(ExportResult<int>)> done) {
    auto view = platform_.makeWebView ? platform_.makeWebView(pdfWidth, initialHeight) : nullptr;
    if (!view) {
        done(ExportError{"PDF 生成失败"});
        return;
    }
    auto renderer = std::make_shared<OffscreenRenderer>(queue_, std::move(view), pdfWidth);
    renderer->load(html, baseURL);
    auto platform = platform_;
    auto queue = queue_;
    renderer->waitReady([renderer, destination, done, platform, queue] {
        renderer->fitFullHeight([renderer, destination, done, platform, queue](int) {
            // The print goes next to the destination and replaces it only once
            // it reads back as a PDF with pages.
            const std::string temporary = temporaryFilePath(destination, ::getpid(), queue->nowMs());
            renderer->view()->printToPDF(temporary, [renderer, destination, temporary, done, platform](bool ok,
                                                                                                     std::string error) {
                renderer->tearDown();
                std::optional<int> pages;
                // The print counts as good only if a page counter is present and finds at least
                // one page; otherwise it ends like a failed print.
                if (ok && platform.pdfPageCount) pages = platform.pdfPageCount(temporary);
                if (!pages || *pages < 1) {
                    if (!error.empty()) Log::write("[export] print failed: " + error);
                    ::unlink(temporary.c_str());
                    done(ExportError{"PDF 生成失败"});
                    return;
                }
                if (platform.repairPDFText) {
                    // Works on the temporary file, whose page count must stay the same: 3 pages
                    // before and 2 after is a failure.
                    platform.repairPDFText(temporary);
                    // The mended file must still open; otherwise it is not used.
                    const auto again = platform.pdfPageCount ? platform.pdfPageCount(temporary) : pages;
                    if (!again || *again != *pages) {
                        ::unlink(temporary.c_str());
                        done(ExportError{"PDF 生成失败"});
                        return;
                    }
                }
                // rename replaces an existing destination in one step, so a reader finds the old
                // file or the new one, not a half-written one.
                if (::rename(temporary.c_str(), destination.c_str()) != 0) {
                    // Saved before unlink, which may overwrite errno.
                    const int code = errno;
                    ::unlink(temporary.c_str());
                    done(ExportError{describeWrite(ReplaceFailure{ReplaceFailure::Step::rename, code})});
                    return;
                }
                done(*pages);
            });
        });
    });
}

// width is in CSS pixels, while the view, the fitted height and the size passed to done are in
// view pixels: 750 at scale 2 asks for a view 1500 wide.
void ExportService::renderImageToFile(const std::string& html, const std::string& baseURL, int width,
                                      ImageFormat format, const std::string& destination,
                                      std::function<void(ExportResult<std::pair<int, int>>)> done, int scale) {
    // A scale outside 1 to hiDpiScale is pulled into the range rather than refused; 0 becomes 1.
    scale = std::clamp(scale, 1, hiDpiScale);
    auto view = platform_.makeWebView ? platform_.makeWebView(width * scale, initialHeight * scale) : nullptr;
    if (!view) {
        done(ExportError{"无法生成图片"});
        return;
    }
    // Pixels of the image per CSS pixel, also on a screen scaled by the desktop.
    view->setZoom(scale);
    view->resize(width * scale, initialHeight * scale);
    // The renderer gets the unscaled width because it multiplies by scale itself.
    auto renderer = std::make_shared<OffscreenRenderer>(queue_, std::move(view), width, scale);
    renderer->load(html, baseURL);
    auto platform = platform_;
    auto queue = queue_;
    // The common end of both ways of taking the picture. It checks the image, encodes it, reads
    // the size back and only then replaces the destination, so a failed picture leaves an earlier
    // file untouched. Holding renderer keeps the view alive until the last snapshot is done.
    auto encodeAndWrite = [renderer, format, destination, done, platform](std::optional<RGBAImage> image) {
        renderer->tearDown();
        if (!image || image->width <= 0 || image->height <= 0 ||
            image->pixels.size() != static_cast<size_t>(image->width) * image->height * 4) {
            done(ExportError{"无法生成图片"});
            return;
        }
        if (format.kind == ImageFormat::Kind::jpeg) *image = flattenOnWhite(*image);
        std::optional<std::string> bytes;
        if (platform.encodeImage) bytes = platform.encodeImage(*image, format);
        // Taken before the image is released; on long pages the raw pixels can be far bigger than
        // the encoded bytes, so they are freed early.
        const std::pair<int, int> size{image->width, image->height};
        image.reset();
        // The encoded bytes must read back with the same size; a missing encoder or size reader is
        // a failure too.
        if (!bytes || !platform.imageSize || platform.imageSize(*bytes) != size) {
            done(ExportError{"无法生成图片"});
            return;
        }
        if (auto failure = replaceFileAtomically(destination, *bytes, 0666)) {
            done(ExportError{describeWrite(*failure)});
            return;
        }
        done(size);
    };
    renderer->waitReady([renderer, format, done, queue, encodeAndWrite] {
        renderer->fitFullHeight([renderer, format, done, queue, encodeAndWrite](int height) {
            // Checked before any picture is taken, against the height in view pixels, so at scale
            // 2 a page reaches the limit at half the CSS height.
            if (format.kind == ImageFormat::Kind::jpeg && height > jpegMaxHeight) {
                renderer->tearDown();
                done(ExportError{"页面高 " + std::to_string(height) + " 像素，超过 JPEG 图片的高度上限 " +
                                 std::to_string(jpegMaxHeight) + " 像素，请改用 PNG 长图"});
                return;
            }
            // fitFullHeight has already given the view its full height here, because its cap is
            // stripHeight too, so one snapshot holds the page.
            if (height <= stripHeight) {
                snapshotWhenSized(renderer, queue, height, [encodeAndWrite](std::optional<RGBAImage> image, std::string error) {
                    if (!image && !error.empty()) Log::write("[export] snapshot failed: " + error);
                    encodeAndWrite(std::move(image));
                });
                return;
            }
            auto job = std::make_shared<StripJob>();
            job->renderer = renderer;
            job->queue = queue;
            job->totalHeight = height;
            job->done = encodeAndWrite;
            job->next();
        }, stripHeight);
    });
}

} // namespace kestro
