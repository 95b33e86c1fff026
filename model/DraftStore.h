#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

class OpenDocument;

// A saved copy of an untitled document's text.
struct Draft {
    std::string id;       // canonical upper-case UUID; also names the draft's file
    std::string title;
    std::string content;
    double updatedAt = 0;  // seconds since 2001-01-01 00:00:00 UTC

    bool operator==(const Draft&) const = default;
};

// Drafts on disk, one JSON file per draft in "<app support>/Drafts". The folder
// is the store: nothing is kept in memory, and every failure is silent.
class DraftStore {
public:
    static constexpr size_t maxDrafts = 50;
    // Larger files are not drafts we wrote; reading them would only cost memory.
    static constexpr uint64_t maxDraftFileSize = 256ull * 1024 * 1024;

    // The drafts folder, created (with its parents) on each call.
    static std::string draftsDirectory();
    // Every readable draft, newest first (equal times keep the folder's order).
    static std::vector<Draft> list();
    static void deleteDraft(const std::string& id);
    // Writes the document's draft (under its draftID or a new one), enforces the
    // limit and records the id in the document, even when the write failed.
    // The drafts named in kept (those open documents mirror) are never evicted:
    // an unedited open draft is not written again, so its file is its only copy.
    static void write(OpenDocument& doc, const std::set<std::string>& kept = {});

    // The JSON forms, exposed for the workflows and tests.
    static std::string encodeDraft(const Draft& draft);
    static std::optional<Draft> decodeDraft(std::string_view json);

    // Seconds since 2001-01-01 00:00:00 UTC, the date form of the stored records.
    static double now();

private:
    static void evictIfNeeded(const std::set<std::string>& kept);
};

} // namespace kestro
