#pragma once

#include "workflows/QuickPicker.h"
#include "workflows/Workflow.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestro {

class DocumentOpener;
class FuzzyMatcher;
class WindowContext;

// Quick open (Ctrl+P): the workspace's files, the open documents, the recent
// files and the drafts, ranked by the fuzzy matcher. The workspace is listed
// off the main thread each time the picker opens; until the listing arrives
// the previous one of the same folder stands in.
class QuickOpen : public Workflow<QuickOpen> {
public:
    // Added to the score of a match: open documents first, then recent files.
    static constexpr int openBonus = 40;
    static constexpr int recentBonus = 20;

    QuickOpen(std::shared_ptr<WindowContext> context, std::shared_ptr<DocumentOpener> opener);
    ~QuickOpen();

    // A source for one opening of the picker; starts listing the workspace.
    std::shared_ptr<PickerSource> makeSource();

    // The listing last received, for tests and diagnostics.
    size_t listedFileCount() const;

private:
    class Source;
    void listWorkspace();
    void listingArrived(const std::string& root, std::shared_ptr<FuzzyMatcher> files);

    std::shared_ptr<WindowContext> ctx_;
    std::shared_ptr<DocumentOpener> opener_;
    // The workspace's files, indexed once per listing.
    std::optional<std::string> listedRoot_;
    std::shared_ptr<FuzzyMatcher> listedFiles_;
    std::weak_ptr<Source> current_;
    std::shared_ptr<std::atomic<bool>> cancelListing_;
};

} // namespace kestro
