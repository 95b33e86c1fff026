#pragma once

#include "history/Merge3.h"

#include <functional>
#include <string>
#include <vector>

namespace kestro {

// The merge window of one document: our text and the other program's side by
// side, stretch by stretch, each conflict settled from one side or by hand.
class MergeView {
public:
    virtual ~MergeView() = default;

    // summary: "2 处冲突" and the like.
    virtual void show(const std::string& title, const std::vector<Merge3::Chunk>& chunks, const std::string& summary) = 0;
    // One chunk was settled (or edited); summary as for show.
    virtual void showChunk(size_t index, const Merge3::Chunk& chunk, const std::string& summary) = 0;
    virtual void close() = 0;

    // The user's actions, set by the workflow.
    std::function<void(size_t chunk)> onTakeOurs;
    std::function<void(size_t chunk)> onTakeTheirs;
    std::function<void(size_t chunk, std::string text)> onEdit;
    std::function<void()> onFinish;
    // Closed without finishing.
    std::function<void()> onCancel;
};

} // namespace kestro
