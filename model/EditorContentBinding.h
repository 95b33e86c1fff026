#pragma once

#include <cstdint>
#include <memory>

namespace kestro {

class OpenDocument;
class OpenFilesModel;

// Which document the editor page was last loaded with, and under which of the
// editor's generations; content reports are checked against it.
struct EditorContentBinding {
    uint64_t generation = 0;
    std::weak_ptr<OpenDocument> document;

    // True when a report of reportedGeneration belongs to the active document.
    // A stale report is dropped with a "[content]" log line.
    bool accepts(uint64_t reportedGeneration, const OpenFilesModel& model) const;
};

} // namespace kestro
