#pragma once

#include "history/Merge3.h"
#include "model/FileEngine.h"
#include "workflows/Workflow.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestro {

class MergeView;
class OpenDocument;
class OutsideChanges;
class PageHandoff;
class VersionHistory;
class VersionKeeper;
class WindowContext;

// "比较…" on the outside-change question: our text and the other program's
// merged against the text both came from. Changes that do not overlap are
// taken from both sides at once; the user settles each conflict; "完成合并"
// puts the result into the editor as one edit (saved by autosave as usual)
// and keeps ours, theirs and the result as versions. While the merge is open
// nothing writes the file; closing it unfinished asks the question again.
class OutsideMerge : public Workflow<OutsideMerge> {
public:
    OutsideMerge(std::shared_ptr<WindowContext> context, std::shared_ptr<PageHandoff> handoff,
                 std::shared_ptr<OutsideChanges> outside, std::shared_ptr<VersionKeeper> versions,
                 std::shared_ptr<VersionHistory> history);

    void start(const std::shared_ptr<OpenDocument>& doc);
    void takeOurs(size_t chunk);
    void takeTheirs(size_t chunk);
    void edit(size_t chunk, std::string text);
    void finish();
    void cancel();

    bool isOpen() const { return view_ != nullptr; }
    const std::vector<Merge3::Chunk>& chunks() const { return chunks_; }
    // "2 处冲突，1 处未解决" / "没有冲突" for the chunks.
    static std::string summary(const std::vector<Merge3::Chunk>& chunks);

private:
    void settle(size_t chunk, std::string text);
    void show();
    void end();

    std::shared_ptr<WindowContext> ctx_;
    std::shared_ptr<PageHandoff> handoff_;
    std::shared_ptr<OutsideChanges> outside_;
    std::shared_ptr<VersionKeeper> versions_;
    std::shared_ptr<VersionHistory> history_;
    std::shared_ptr<MergeView> view_;

    std::weak_ptr<OpenDocument> doc_;
    std::string path_;
    std::optional<std::string> base_;
    std::string ours_;
    LoadedFile theirs_;
    std::optional<DiskStamp> theirsStamp_;
    std::vector<Merge3::Chunk> chunks_;
};

} // namespace kestro
