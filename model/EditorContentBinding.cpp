/*
 * Decides whether a content report still applies: its generation must be the current one, and the
 * bound document alive and active.
 */
#include "model/EditorContentBinding.h"

#include "model/OpenFilesModel.h"
#include "platform/Log.h"

namespace kestro {

bool EditorContentBinding::accepts(uint64_t reportedGeneration, const OpenFilesModel& model) const {
    auto bound = document.lock();
    // Without the test of bound, an expired document would equal a missing active one.
    if (reportedGeneration == generation && bound && bound == model.activeDocument()) return true;
    Log::info("[content] 丢弃过期回传 generation=%llu current=%llu", reportedGeneration, generation);
    return false;
}

} // namespace kestro
