/*
 * Turns document statistics, the encoding and the editing mode into display texts, stores them,
 * then calls the single onChange listener, which can read them back through the getters.
 */
#include "editor/StatusBarModel.h"

#include "platform/AsciiCase.h"

namespace kestro {

std::string StatusBarModel::formatStats(const DocStats& stats) {
    return std::to_string(stats.chars) + " 字符 · " + std::to_string(stats.words) + " 词 · " +
           std::to_string(stats.lines) + " 行";
}

void StatusBarModel::update(const DocStats& stats, const std::optional<std::string>& encoding, bool sourceMode) {
    statsText_ = formatStats(stats);
    // Cleared first, so a missing encoding leaves it empty and an update after
    // showResourcesMissing wipes that notice.
    encodingText_.clear();
    if (encoding) {
        // Encoding names are ASCII ("utf-8", "gb18030"); anything else passes unchanged.
        encodingText_ = asciiUpper(*encoding);
    }
    sourceText_ = sourceMode ? "源码模式" : "";
    changed();
}

void StatusBarModel::showResourcesMissing() {
    encodingText_ = "编辑器资源缺失";
    changed();
}

void StatusBarModel::changed() {
    if (onChange) onChange();
}

} // namespace kestro
