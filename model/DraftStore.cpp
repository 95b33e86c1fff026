/*
 * Keeps drafts as JSON files named by upper-case UUID and reads the folder afresh for each
 * listing. write() stores the document's text, then evicts the oldest drafts beyond the limit,
 * then hands the id to the document. Ids are checked as UUIDs before they become part of a path,
 * and files that do not decode are passed over.
 */
#include "model/DraftStore.h"

#include "model/DraftTitle.h"
#include "model/FilePath.h"
#include "model/OpenDocument.h"
#include "model/StoreFile.h"
#include "platform/AtomicFile.h"
#include "platform/JsonFields.h"
#include "platform/Paths.h"
#include "platform/Platform.h"
#include "platform/Uuid.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <unistd.h>

namespace kestro {

namespace {

// Seconds from 1970 to 2001: 31 years with 8 leap days are 11323 days of 86400 seconds.
constexpr double unixToReferenceDate = 978307200.0;

// Both spellings of an id must lead to one file; on a case-sensitive filesystem they would
// otherwise name two drafts.
std::string canonicalUuid(std::string id) {
    for (char& c : id)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return id;
}

std::string fileFor(const std::string& id) { return FilePath::join(DraftStore::draftsDirectory(), canonicalUuid(id) + ".json"); }

} // namespace

double DraftStore::now() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since).count() - unixToReferenceDate;
}

std::string DraftStore::draftsDirectory() {
    std::string folder = FilePath::join(platform().paths->appSupportDir(), "Drafts");
    makeDirectories(folder);
    return folder;
}

std::string DraftStore::encodeDraft(const Draft& draft) {
    nlohmann::json object = {
        {"id", canonicalUuid(draft.id)},
        {"title", draft.title},
        {"content", draft.content},
        {"updatedAt", draft.updatedAt},
    };
    return object.dump();  // throws on text that is not UTF-8
}

std::optional<Draft> DraftStore::decodeDraft(std::string_view json) {
    // The final false turns exceptions off, so malformed JSON comes back as a discarded value.
    nlohmann::json object = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (object.is_discarded() || !object.is_object()) return std::nullopt;
    const std::string* id = JsonFields::string(object, "id");
    const std::string* title = JsonFields::string(object, "title");
    const std::string* content = JsonFields::string(object, "content");
    const std::optional<double> updatedAt = JsonFields::number(object, "updatedAt");
    if (!id || !title || !content || !updatedAt) return std::nullopt;
    // The id can become a file name through fileFor, so anything but a UUID is refused here.
    if (!isUuid(*id)) return std::nullopt;
    return Draft{canonicalUuid(*id), *title, *content, *updatedAt};
}

std::vector<Draft> DraftStore::list() {
    const std::string folder = draftsDirectory();
    std::vector<Draft> drafts;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return drafts;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == ".." || FilePath::extension(name) != "json") continue;
        auto bytes = readStoreFile(FilePath::join(folder, name), maxDraftFileSize);
        if (!bytes) continue;
        if (auto draft = decodeDraft(*bytes)) drafts.push_back(std::move(*draft));
    }
    ::closedir(dir);
    std::stable_sort(drafts.begin(), drafts.end(),
                     [](const Draft& a, const Draft& b) { return a.updatedAt > b.updatedAt; });
    return drafts;
}

void DraftStore::deleteDraft(const std::string& id) {
    // Keeps a string with slashes or dots from reaching unlink as a path.
    if (!isUuid(id)) return;
    ::unlink(fileFor(id).c_str());
}

void DraftStore::write(OpenDocument& doc, const std::set<std::string>& kept) {
    const auto& current = doc.draftID();
    const std::string id = current && isUuid(*current) ? canonicalUuid(*current) : makeUuid();
    Draft draft{id, draftTitle(doc.content()), doc.content(), now()};
    try {
        // encodeDraft has to be called inside the try as well, since it throws on text that is not
        // UTF-8.
        writeFileAtomically(fileFor(id), encodeDraft(draft));
    } catch (const std::exception&) {
        // Bookkeeping failures stay silent; the next edit tries again.
    }
    std::set<std::string> keep;
    for (const auto& k : kept) {
        if (isUuid(k)) keep.insert(canonicalUuid(k));
    }
    // The draft just written must survive this eviction, even when a clock set back makes it look
    // the oldest.
    keep.insert(id);
    evictIfNeeded(keep);
    doc.assignDraft(id);
}

void DraftStore::evictIfNeeded(const std::set<std::string>& kept) {
    auto drafts = list();
    if (drafts.size() <= maxDrafts) return;
    // The oldest go first, passing over the kept ones.
    size_t excess = drafts.size() - maxDrafts;
    // list() sorts newest first, so the reverse walk meets the oldest first. With 53 drafts the
    // excess is 3; a kept draft is skipped without lowering it, so the folder stays above the
    // limit when too few others exist.
    for (auto it = drafts.rbegin(); it != drafts.rend() && excess > 0; ++it) {
        if (kept.count(it->id)) continue;
        deleteDraft(it->id);
        --excess;
    }
}

} // namespace kestro
