/*
 * Registers one action per export format, each passing straight to the controller's export method
 * for it. The empty accelerator binds no key at this point, and add makes each action do nothing
 * while there is no window.
 */
#include "app/Actions.h"

#include "window/MainWindowController.h"

namespace kestro {

void installExportActions(const ActionContext& c) {
    c.add("export-html", "", [](MainWindowController& w) { w.exportHTML(); });
    c.add("export-pdf", "", [](MainWindowController& w) { w.exportPDF(); });
    c.add("export-png", "", [](MainWindowController& w) { w.exportPNG(); });
    c.add("export-jpeg", "", [](MainWindowController& w) { w.exportJPEG(); });
    c.add("export-markdown", "", [](MainWindowController& w) { w.exportMarkdown(); });
    c.add("export-word", "", [](MainWindowController& w) { w.exportWord(); });
    c.add("export-epub", "", [](MainWindowController& w) { w.exportEPUB(); });
    c.add("export-wechat", "", [](MainWindowController& w) { w.exportWechat(); });
}

} // namespace kestro
