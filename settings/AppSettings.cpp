/*
 * Keeps one record of preferences in memory and mirrors it to the defaults store as JSON.
 * Construction reads the stored fields over the built-in defaults and normalizes the result. A
 * change then replaces the record, writes it out and tells onChange and the listeners, in that
 * order. Normalizing happens only on loading, so a caller of setValues has to do it first.
 */
#include "settings/AppSettings.h"

#include "platform/DefaultsStore.h"
#include "platform/JsonFields.h"
#include "platform/Platform.h"
#include "settings/EditorThemeDef.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace kestro {

namespace {

using json = nlohmann::json;

// "default" has no entry in the theme table, so it is accepted by name before the lookup.
bool knownEditorTheme(const std::string& id) {
    return id == "default" || EditorThemeDef::def(id) != nullptr;
}

// Whole numbers only; 16.0 counts, 16.5 and anything outside int does not.
void readInt(const json& object, const char* key, int& slot) {
    const std::optional<int64_t> value = JsonFields::integer(object, key);
    // The range is tested on the 64-bit value before narrowing: 3000000000 leaves slot as it was
    // instead of wrapping to a negative number.
    if (value && *value >= std::numeric_limits<int>::min() && *value <= std::numeric_limits<int>::max()) {
        slot = static_cast<int>(*value);
    }
}

// When no boolean comes back, slot keeps the default it already holds.
void readBool(const json& object, const char* key, bool& slot) {
    if (const std::optional<bool> value = JsonFields::boolean(object, key)) slot = *value;
}

// Tells whether slot was written. load reuses one scratch string for several fields, and without
// the result it would take the previous field's text for a missing one.
bool readString(const json& object, const char* key, std::string& slot) {
    const std::string* value = JsonFields::string(object, key);
    if (!value) return false;
    slot = *value;
    return true;
}

// The keys have to match those load reads; a field missing from either side returns to its default
// at the next start.
json encode(const AppSettings::Values& v) {
    return json{
        {"theme", std::string(themeModeName(v.theme))},
        {"editorTheme", v.editorTheme},
        {"editorFontSize", v.editorFontSize},
        {"typewriter", v.typewriter},
        {"autoSave", v.autoSave},
        {"autoSaveDelay", v.autoSaveDelay},
        {"saveEncoding", v.saveEncoding},
        {"wechatTheme", v.wechatTheme},
        {"spellCheck", v.spellCheck},
        {"sourceWordWrap", v.sourceWordWrap},
        {"contentWidth", v.contentWidth},
        {"showRemoteImages", v.showRemoteImages},
        {"keepHistory", v.keepHistory},
        {"historyInterval", v.historyInterval},
        {"historyKeepDays", v.historyKeepDays},
        {"historyMaxMB", v.historyMaxMB},
    };
}

} // namespace

// defaults_ is declared before values_ and so is initialised first, which lets load use it here. A
// value corrected by normalize reaches the store only with the next change.
AppSettings::AppSettings(std::shared_ptr<DefaultsStore> defaults)
    : defaults_(std::move(defaults)), values_(normalize(load(defaults_.get()))) {}

// The first call fixes the store for the rest of the process, so the platform has to be installed
// before it.
AppSettings& AppSettings::shared() {
    // Function-local statics are initialised exactly once, even across threads.
    static AppSettings instance(platform().defaults);
    return instance;
}

// The new record is in place before anyone is told, so a callback that calls values() already sees
// it.
void AppSettings::setValues(const Values& newValues) {
    const Values old = values_;
    values_ = newValues;
    if (old == values_) return;
    persist();
    if (onChange) onChange(values_);
    // A listener may remove itself or add another while being told.
    auto listeners = listeners_;
    for (auto& [id, listener] : listeners) {
        // The loop runs over the copy, which stays valid while listeners_ changes; the lookup in
        // the live list skips a listener that an earlier one removed. One added meanwhile first
        // hears of the next change.
        const bool stillListening = std::any_of(listeners_.begin(), listeners_.end(),
                                                [id = id](const auto& entry) { return entry.first == id; });
        // values_ is read afresh for each call: if a listener calls setValues itself, those after
        // it get the newest record.
        if (stillListening && listener) listener(values_);
    }
}

// Ids count up from 1 and are not handed out again after a removal, so a stale id cannot remove
// someone else's listener.
size_t AppSettings::addListener(std::function<void(const Values&)> listener) {
    const size_t id = nextListenerId_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void AppSettings::removeListener(size_t id) {
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

// Each replacement passes its own test, so normalizing twice changes nothing more. Bounds are
// inclusive: a font size of 28 stays, 29 becomes 16.
AppSettings::Values AppSettings::normalize(Values v) {
    if (!knownEditorTheme(v.editorTheme)) v.editorTheme = "default";
    // Out of range means "not meant", so the default wins rather than the nearest bound.
    if (v.editorFontSize < 12 || v.editorFontSize > 28) v.editorFontSize = 16;
    if (v.autoSaveDelay < 500 || v.autoSaveDelay > 60000) v.autoSaveDelay = 2000;
    if (v.saveEncoding != "keep") v.saveEncoding = "utf-8";
    if (v.wechatTheme.empty()) v.wechatTheme = "default";
    if (v.contentWidth != "narrow" && v.contentWidth != "standard" && v.contentWidth != "wide" &&
        v.contentWidth != "full") {
        v.contentWidth = "full";
    }
    if (v.historyInterval < 1 || v.historyInterval > 60) v.historyInterval = 5;
    // Membership counts here, not a range: 60 days becomes 90, while 0 is a listed choice and
    // stays.
    if (std::find(std::begin(historyKeepDayChoices), std::end(historyKeepDayChoices), v.historyKeepDays) ==
        std::end(historyKeepDayChoices))
        v.historyKeepDays = 90;
    if (std::find(std::begin(historyMaxMBChoices), std::end(historyMaxMBChoices), v.historyMaxMB) ==
        std::end(historyMaxMBChoices))
        v.historyMaxMB = 1024;
    return v;
}

// Starts from the defaults and overwrites only what can be read, so one bad field does not cost
// the others. Ranges are left to normalize.
AppSettings::Values AppSettings::load(const DefaultsStore* defaults) {
    Values v;
    if (!defaults) return v;
    std::optional<json> stored;
    // A store that throws counts as having no record, which keeps the exception from leaving the
    // constructor.
    try {
        stored = defaults->get(defaultsKey);
    } catch (...) {
        return v;
    }
    if (!stored) return v;

    json object;
    if (stored->is_string()) {
        // A record kept as JSON text rather than as a nested object.
        object = json::parse(stored->get<std::string>(), nullptr, false);
    } else {
        object = std::move(*stored);
    }
    // Malformed text parses to a discarded value instead of throwing; it fails this test, as do
    // arrays, numbers and null.
    if (!object.is_object()) return v;

    std::string text;
    if (readString(object, "theme", text)) v.theme = themeModeFromName(text);
    if (readString(object, "editorTheme", text)) v.editorTheme = knownEditorTheme(text) ? text : "default";
    readInt(object, "editorFontSize", v.editorFontSize);
    readBool(object, "typewriter", v.typewriter);
    readBool(object, "autoSave", v.autoSave);
    readInt(object, "autoSaveDelay", v.autoSaveDelay);
    readString(object, "saveEncoding", v.saveEncoding);
    if (readString(object, "wechatTheme", text)) v.wechatTheme = text.empty() ? "default" : text;
    readBool(object, "spellCheck", v.spellCheck);
    readBool(object, "sourceWordWrap", v.sourceWordWrap);
    readString(object, "contentWidth", v.contentWidth);
    readBool(object, "showRemoteImages", v.showRemoteImages);
    readBool(object, "keepHistory", v.keepHistory);
    readInt(object, "historyInterval", v.historyInterval);
    readInt(object, "historyKeepDays", v.historyKeepDays);
    readInt(object, "historyMaxMB", v.historyMaxMB);
    return v;
}

// Writes the whole record each time. Exceptions stop here so that setValues still goes on to its
// callbacks.
void AppSettings::persist() {
    if (!defaults_) return;
    try {
        // The store reports its own write failures; the record in memory stays authoritative.
        defaults_->set(defaultsKey, encode(values_));
    } catch (...) {
    }
}

} // namespace kestro
