/*
 * Flattens the menu tree into a command list and ranks it against a typed query. The constructor
 * builds one match key per command, so commands_ and keys_ share their indexes. rows scores the
 * keys and records in shown_ which command each row stands for; choose goes through shown_, so a
 * row number refers to the latest rows call.
 */
#include "window/CommandPalette.h"

#include "search/FuzzyMatcher.h"

#include <algorithm>

namespace kestro {

namespace {

constexpr const char* pathSeparator = " › ";

// A '/' inside a title ("GB18030 / GBK") would read as a menu boundary; '|'
// has the same width in bytes, so match positions still fall on the title.
std::string keySegment(const std::string& s) {
    std::string out = s;
    std::replace(out.begin(), out.end(), '/', '|');
    return out;
}

// Walks depth first with path as a stack: a submenu's title is pushed before its items and popped
// after, so path is unchanged on return. An item with a submenu contributes its children but not
// itself.
void flatten(const std::vector<menu::Item>& items, std::vector<std::string>& path, std::vector<PaletteCommand>& out) {
    for (const auto& item : items) {
        if (item.separator || !item.dynamic.empty()) continue;
        if (!item.submenu.empty()) {
            path.push_back(item.title);
            flatten(item.submenu, path, out);
            path.pop_back();
            continue;
        }
        if (item.action.empty() || item.action == menu::placeholderAction || item.action == "app.command-palette") continue;
        PaletteCommand c;
        c.title = item.title;
        c.menuPath = path;
        c.action = item.action;
        c.target = item.target;
        if (!item.accels.empty()) c.keys = menu::acceleratorLabel(item.accels.front());
        out.push_back(std::move(c));
    }
}

} // namespace

std::vector<PaletteCommand> paletteCommands(const std::vector<menu::Menu>& menus) {
    std::vector<PaletteCommand> out;
    std::vector<std::string> path;
    for (const auto& m : menus) {
        path.assign(1, m.title);
        flatten(m.items, path, out);
    }
    out.push_back(PaletteCommand{"打字机模式", {"视图"}, "app.toggle-typewriter", std::nullopt, ""});
    return out;
}

// The title "GB18030 / GBK" under the menu "File" gives "File/GB18030 | GBK". rows relies on the
// title being the tail of the key and on each segment keeping its byte length.
std::string CommandPalette::matchKey(const PaletteCommand& command) {
    std::string key;
    for (const auto& segment : command.menuPath) key += keySegment(segment) + "/";
    return key + keySegment(command.title);
}

CommandPalette::CommandPalette(std::vector<PaletteCommand> commands, Run run)
    : commands_(std::move(commands)), run_(std::move(run)) {
    keys_.reserve(commands_.size());
    for (const auto& c : commands_) keys_.push_back(matchKey(c));
}

std::vector<PickerRow> CommandPalette::rows(std::string_view query, size_t limit) {
    struct Hit {
        int score;
        size_t index;
        std::vector<uint32_t> positions;
    };
    std::vector<Hit> hits;
    for (size_t i = 0; i < commands_.size(); ++i) {
        if (query.empty()) {
            // An empty query lists every command with the same score, so the stable sort leaves
            // them in menu order.
            hits.push_back(Hit{0, i, {}});
        } else if (auto m = FuzzyMatcher::score(query, keys_[i])) {
            hits.push_back(Hit{m->score, i, std::move(m->positions)});
        }
    }
    // Equal scores keep the menus' order.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.score > b.score; });
    if (hits.size() > limit) hits.resize(limit);

    shown_.clear();
    std::vector<PickerRow> out;
    for (const auto& h : hits) {
        const PaletteCommand& c = commands_[h.index];
        PickerRow row;
        row.title = c.title;
        // In the 15-byte key "File/Export/PDF" the title starts at 15 - 3 = 12, so a match at 13
        // becomes title position 1.
        row.hint = c.keys;
        // The key's menu segments map onto the detail, where " › " replaces each '/'.
        const size_t titleStart = keys_[h.index].size() - c.title.size();
        std::vector<size_t> segmentStarts;  // in the key
        size_t at = 0;
        for (size_t s = 0; s < c.menuPath.size(); ++s) {
            if (s) row.detail += pathSeparator;
            segmentStarts.push_back(at);
            at += c.menuPath[s].size() + 1;
            row.detail += c.menuPath[s];
        }
        for (uint32_t p : h.positions) {
            if (p >= titleStart) {
                row.titleMatches.push_back(p - static_cast<uint32_t>(titleStart));
                continue;
            }
            // Ends as one more than the index of the last segment starting at or before p. For
            // "File/Export/PDF" the starts are 0 and 5, so p = 6 gives s = 2 and offset 1 within
            // "Export".
            size_t s = segmentStarts.size();
            while (s > 0 && segmentStarts[s - 1] > p) --s;
            if (s == 0) continue;
            const size_t inSegment = p - segmentStarts[s - 1];
            if (inSegment >= c.menuPath[s - 1].size()) continue;  // the '/' itself
            size_t shownStart = 0;
            // The separator takes 5 bytes in UTF-8 against 1 for '/', so positions shift with each
            // menu passed. In the example "Export" is shown from 4 + 5 = 9, and p = 6 lands on 10.
            for (size_t k = 0; k + 1 < s; ++k) shownStart += c.menuPath[k].size() + std::char_traits<char>::length(pathSeparator);
            row.detailMatches.push_back(static_cast<uint32_t>(shownStart + inSegment));
        }
        out.push_back(std::move(row));
        shown_.push_back(h.index);
    }
    return out;
}

void CommandPalette::choose(size_t row) {
    // The bound also covers a call before any rows, when shown_ is still empty.
    if (row >= shown_.size() || !run_) return;
    run_(commands_[shown_[row]]);
}

} // namespace kestro
