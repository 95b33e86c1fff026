#pragma once

#include "editor/DocStats.h"

#include <functional>
#include <optional>
#include <string>

namespace kestro {

// The three texts of the strip under the editor. Pure state, so the editor host
// runs without a display; StatusBarView draws it.
class StatusBarModel {
public:
    // Called after every change of the texts.
    std::function<void()> onChange;

    void update(const DocStats& stats, const std::optional<std::string>& encoding, bool sourceMode);
    // The editor page could not be found: say so where the encoding goes.
    void showResourcesMissing();

    const std::string& statsText() const { return statsText_; }
    const std::string& encodingText() const { return encodingText_; }
    const std::string& sourceText() const { return sourceText_; }

    static std::string formatStats(const DocStats& stats);

private:
    void changed();

    std::string statsText_;
    std::string encodingText_;
    std::string sourceText_;
};

} // namespace kestro
