#pragma once

#include "model/OpenDocument.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestro {

// The documents open in the main window, in sidebar order, and which is active.
class OpenFilesModel {
public:
    static constexpr size_t maxDocuments = 50;

    std::vector<std::shared_ptr<OpenDocument>> documents;
    std::optional<int64_t> activeIndex;
    std::function<void()> onDidChange;

    // The element at activeIndex; none when the index is absent or out of range.
    std::shared_ptr<OpenDocument> activeDocument() const;
    // The first document whose file has the same standardized path.
    std::shared_ptr<OpenDocument> document(const std::string& url) const;

    // Appends doc (true) or finds the entry already open for the same file (false).
    bool add(const std::shared_ptr<OpenDocument>& doc, bool activate);
    void setActive(const std::shared_ptr<OpenDocument>& doc);
    // Removes doc; returns the document that became active because of it.
    std::shared_ptr<OpenDocument> remove(const std::shared_ptr<OpenDocument>& doc);

    // The input in order, keeping the first location of each standardized path.
    static std::vector<std::string> uniqueURLs(const std::vector<std::string>& urls);

private:
    std::optional<size_t> indexOf(const OpenDocument* doc) const;
    void evictOne(const OpenDocument* excluding, const std::shared_ptr<OpenDocument>& previouslyActive);
    void notify();
};

} // namespace kestro
