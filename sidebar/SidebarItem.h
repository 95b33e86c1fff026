#pragma once

#include <cstddef>
#include <memory>

namespace kestro {

struct Node;
class OpenDocument;

enum class SidebarItemKind { openFilesSection, outlineSection, workspaceSection, document, outlineEntry, node };

// What one row of the sidebar stands for. Sections are fixed, documents are
// compared by identity, outline entries by their index in the outline, and
// workspace nodes by the node object (every rescan builds new ones).
struct SidebarItem {
    SidebarItemKind kind = SidebarItemKind::openFilesSection;
    std::shared_ptr<OpenDocument> document;
    std::shared_ptr<const Node> node;
    size_t outlineIndex = 0;

    static SidebarItem section(SidebarItemKind kind) { return SidebarItem{kind, nullptr, nullptr, 0}; }
    bool isSection() const {
        return kind == SidebarItemKind::openFilesSection || kind == SidebarItemKind::outlineSection ||
               kind == SidebarItemKind::workspaceSection;
    }
    bool operator==(const SidebarItem& other) const {
        return kind == other.kind && document == other.document && node == other.node &&
               outlineIndex == other.outlineIndex;
    }
};

} // namespace kestro
