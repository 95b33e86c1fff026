#pragma once

#include "history/HistoryDatabase.h"
#include "workflows/Workflow.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestro {

class DocumentOpener;
class HistoryStore;
class HistoryView;
class WindowContext;

// "已删除的文件…": the documents whose file was deleted, trashed or renamed
// away, and the drafts that are gone, each with its last version, and a way
// to bring one back into a file the user chooses (the save panel asks before
// replacing anything). A path from the history is only ever suggested, never
// written to unasked.
class DeletedFiles : public Workflow<DeletedFiles> {
public:
    DeletedFiles(std::shared_ptr<WindowContext> context, std::shared_ptr<DocumentOpener> opener);

    // What the window lists: the store's documents without a file, less the
    // drafts still on disk.
    static std::vector<DeletedDocument> gone(HistoryStore& store);

    void open();
    void select(size_t row);
    void restore(size_t row);
    void copy(size_t row);

    static std::vector<ActionOf<DeletedFiles>> actions();

private:
    std::optional<VersionText> lastText(size_t row);
    // How the list names a deleted document: a file by its name and folder,
    // a draft by its title.
    std::string title(const DeletedDocument& d);

    std::shared_ptr<WindowContext> ctx_;
    std::shared_ptr<DocumentOpener> opener_;
    std::shared_ptr<HistoryView> view_;
    std::vector<DeletedDocument> list_;
};

} // namespace kestro
