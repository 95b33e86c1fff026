/*
 * Turns the files of a search into replacement edits, and writes one file's edits to disk. build()
 * runs the pattern again over the current text, taken from the open document or from a file whose
 * stamp still equals the searched one, and stores that text beside the edits whose offsets refer
 * to it. Files it cannot use go to skipped with a message. applyToFile() compares the stamp once
 * more before it writes what newText() assembles.
 */
#include "search/ReplacePlan.h"

#include "model/FileError.h"
#include "model/FilePath.h"
#include "search/SearchError.h"
#include "search/SearchPattern.h"

namespace kestro {

std::string FileReplacement::newText() const {
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    for (const ReplaceEdit& edit : edits) {
        // Leaving at where it is lets the next append copy the unticked match too. With "a cat, a
        // cat", edits at 2 and 9 and only the second ticked, bytes 0 to 8 are copied as they are,
        // then its replacement follows. The edits must be in text order and must not overlap.
        if (!edit.included) continue;
        out.append(text, at, edit.offset - at);
        out += edit.replacement;
        at = edit.offset + edit.length;
    }
    out.append(text, at, std::string::npos);
    return out;
}

size_t FileReplacement::includedCount() const {
    size_t n = 0;
    for (const auto& edit : edits) n += edit.included;
    return n;
}

ReplacePlan ReplacePlan::build(const SearchQuery& query, const std::vector<FileMatches>& searched,
                               std::string_view replacement,
                               const std::unordered_map<std::string, std::string>& openDocuments,
                               const std::atomic<bool>* cancel) {
    SearchPattern pattern(query);
    auto scratch = pattern.makeScratch();
    ReplacePlan plan;
    for (const FileMatches& found : searched) {
        // The files planned so far are kept, so a caller that set cancel has to take the plan as
        // partial.
        if (cancel && cancel->load(std::memory_order_relaxed)) break;
        FileReplacement file;
        file.path = found.path;
        file.relativePath = found.relativePath;
        auto open = openDocuments.find(found.path);
        if (open == openDocuments.end()) open = openDocuments.find(FilePath::standardized(found.path));
        if (open != openDocuments.end()) {
            file.openDocument = true;
            file.encoding = found.encoding;
            file.text = open->second;
        } else {
            // A match found in an open document that is no longer open has no disk state to
            // compare with, so it is skipped like a changed file.
            if (found.fromOpenDocument || !found.stamp || FileEngine::stamp(found.path) != found.stamp) {
                plan.skipped.push_back(UnreadableItem{found.relativePath, "文件在搜索后已被修改"});
                continue;
            }
            try {
                LoadedFile loaded = FileEngine::decode(FileEngine::readBytes(found.path));
                file.encoding = std::move(loaded.encoding);
                file.text = std::move(loaded.text);
            } catch (const FileError& error) {
                plan.skipped.push_back(UnreadableItem{found.relativePath, error.description()});
                continue;
            } catch (const PlatformError& error) {
                plan.skipped.push_back(UnreadableItem{found.relativePath, error.what()});
                continue;
            }
            // The stamp of the search is kept, not a fresh one, so applyToFile() also notices a
            // change made after this read.
            file.stamp = found.stamp;
        }
        const std::string_view text = file.text;
        const auto outcome = pattern.forEachMatch(text, *scratch, cancel, [&](const LineMatch& m) {
            ReplaceEdit edit;
            edit.offset = m.start;
            edit.length = static_cast<uint32_t>(m.end - m.start);
            edit.line = static_cast<uint32_t>(m.lineNumber);
            edit.replacement = pattern.replacementFor(*scratch, text, m, replacement);
            file.edits.push_back(std::move(edit));
            return true;
        });
        if (outcome == SearchPattern::Outcome::runaway) {
            // Edits already collected for this file are dropped with it; a file is never planned
            // with only part of its matches for this reason.
            plan.skipped.push_back(UnreadableItem{found.relativePath, "正则表达式过于复杂，超出匹配限制"});
            continue;
        }
        if (!file.edits.empty()) plan.files.push_back(std::move(file));
    }
    return plan;
}

ReplacePlan::Applied ReplacePlan::applyToFile(const FileReplacement& file) {
    if (file.openDocument) return {Outcome::failed, "文件已在编辑器中打开"};
    if (file.includedCount() == 0) return {Outcome::unchanged, {}};
    if (!file.stamp || FileEngine::stamp(file.path) != file.stamp)
        return {Outcome::changedOnDisk, "“" + file.relativePath + "”在搜索后已被修改，未替换"};
    const std::string text = file.newText();
    // Checked before the write, so a replacement the encoding cannot hold leaves the file
    // untouched.
    if (!FileEngine::canEncode(text, file.encoding))
        return {Outcome::failed, "替换后的文本无法用 " + file.encoding + " 编码保存"};
    try {
        FileEngine::write(file.path, text, file.encoding);
    } catch (const FileError& error) {
        return {Outcome::failed, error.description()};
    } catch (const PlatformError& error) {
        return {Outcome::failed, error.what()};
    }
    return {Outcome::written, {}};
}

} // namespace kestro
