/*
 * Checks how a settings record is read from a key-value store, brought within its rules, changed
 * and written back. The load cases put raw JSON under one key, build an AppSettings on that store
 * and compare the result with a default record plus the expected edits. The other store-backed
 * tests keep their own pointer to the store, so they can count writes, make writes fail or read
 * the data back through a second AppSettings. Callbacks are attached after construction, so they
 * see only later setValues calls.
 */
#include "platform/DefaultsStore.h"
#include "platform/fake/FakeServices.h"
#include "settings/AppSettings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace kestro {
namespace {

using json = nlohmann::json;
using Values = AppSettings::Values;

// The record has to be in the store before AppSettings is built, because callers read values() at
// once with no load step between. A nullopt leaves the key absent, which is not the same as
// storing a JSON null.
AppSettings settingsWith(const std::optional<json>& stored) {
    auto store = std::make_shared<MemoryDefaultsStore>();
    if (stored) store->set("kestro.settings", *stored);
    return AppSettings(store);
}

// Spells the defaults out as literals. The load cases start from a default-constructed Values, so
// a default changed by accident would pass there and shows up here.
TEST(AppSettings, NoStoredRecordGivesDefaults) {
    const Values v = settingsWith(std::nullopt).values();
    EXPECT_EQ(v.theme, ThemeMode::System);
    EXPECT_EQ(v.editorTheme, "default");
    EXPECT_EQ(v.editorFontSize, 16);
    EXPECT_FALSE(v.typewriter);
    EXPECT_TRUE(v.autoSave);
    EXPECT_EQ(v.autoSaveDelay, 2000);
    EXPECT_EQ(v.saveEncoding, "utf-8");
    EXPECT_EQ(v.wechatTheme, "default");
    EXPECT_TRUE(v.spellCheck);
    EXPECT_TRUE(v.sourceWordWrap);
    EXPECT_EQ(v.contentWidth, "full");
    EXPECT_FALSE(v.showRemoteImages) << "documents ask before anything loads from the web";
}

// One row of the load table. The name becomes part of the generated test name, so it must be
// unique and hold only letters, digits and underscores.
struct LoadCase {
    const char* name;
    const char* stored;   // JSON text kept under the key
    std::function<void(Values&)> expect;   // edits applied to the default record
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LoadCase. A failure then shows the JSON input instead of the raw bytes of the struct.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.stored; }

class AppSettingsLoad : public testing::TestWithParam<LoadCase> {};

// An empty expect function means the input must fall back completely. The whole record is
// compared, so a bad field that disturbs a neighbouring one fails as well.
TEST_P(AppSettingsLoad, ReadsFieldByFieldWithFallbacks) {
    const LoadCase& c = GetParam();
    Values expected;
    c.expect(expected);
    EXPECT_EQ(settingsWith(json::parse(c.stored)).values(), expected);
}

// Numbers outside their range go back to the default, not to the nearest bound: size 40 gives 16
// rather than 28, and delay 499 gives 2000 rather than 500. The accepted ranges include both ends,
// 12 to 28 and 500 to 60000. A float counts only if it is whole, so 20.0 reads as 20 and 20.5 is
// dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppSettingsLoad,
    testing::Values(
        LoadCase{"FontSize40IsDefaultNotBound", R"({"editorFontSize":40})", [](Values&) {}},
        LoadCase{"FontSize12Stays", R"({"editorFontSize":12})", [](Values& v) { v.editorFontSize = 12; }},
        LoadCase{"FontSize28Stays", R"({"editorFontSize":28})", [](Values& v) { v.editorFontSize = 28; }},
        LoadCase{"FontSize11IsDefault", R"({"editorFontSize":11})", [](Values&) {}},
        LoadCase{"FontSizeWholeFloatCounts", R"({"editorFontSize":20.0})", [](Values& v) { v.editorFontSize = 20; }},
        LoadCase{"FontSizeFractionIsDefault", R"({"editorFontSize":20.5})", [](Values&) {}},
        LoadCase{"FontSizeHugeIsDefault", R"({"editorFontSize":1e30})", [](Values&) {}},
        LoadCase{"FontSizeStringIsDefault", R"({"editorFontSize":"20"})", [](Values&) {}},
        LoadCase{"Delay499IsDefault", R"({"autoSaveDelay":499})", [](Values&) {}},
        LoadCase{"Delay500Stays", R"({"autoSaveDelay":500})", [](Values& v) { v.autoSaveDelay = 500; }},
        LoadCase{"Delay60000Stays", R"({"autoSaveDelay":60000})", [](Values& v) { v.autoSaveDelay = 60000; }},
        LoadCase{"Delay60001IsDefault", R"({"autoSaveDelay":60001})", [](Values&) {}},
        LoadCase{"EncodingGbkIsUtf8", R"({"saveEncoding":"gbk"})", [](Values&) {}},
        LoadCase{"EncodingKeepStays", R"({"saveEncoding":"keep"})", [](Values& v) { v.saveEncoding = "keep"; }},
        LoadCase{"WidthMediumIsFull", R"({"contentWidth":"medium"})", [](Values&) {}},
        LoadCase{"WidthNarrowStays", R"({"contentWidth":"narrow"})", [](Values& v) { v.contentWidth = "narrow"; }},
        LoadCase{"WidthWideStays", R"({"contentWidth":"wide"})", [](Values& v) { v.contentWidth = "wide"; }},
        LoadCase{"WidthStandardStays", R"({"contentWidth":"standard"})", [](Values& v) { v.contentWidth = "standard"; }},
        LoadCase{"UnknownEditorThemeIsDefault", R"({"editorTheme":"solarized"})", [](Values&) {}},
        LoadCase{"CapitalisedEditorThemeIsDefault", R"({"editorTheme":"Xuanzhi"})", [](Values&) {}},
        LoadCase{"KnownEditorThemeStays", R"({"editorTheme":"zhihu"})", [](Values& v) { v.editorTheme = "zhihu"; }},
        LoadCase{"OnlyThemeDark", R"({"theme":"dark"})", [](Values& v) { v.theme = ThemeMode::Dark; }},
        LoadCase{"ThemeLight", R"({"theme":"light"})", [](Values& v) { v.theme = ThemeMode::Light; }},
        LoadCase{"ThemeOtherTextIsSystem", R"({"theme":"sepia"})", [](Values&) {}},
        LoadCase{"ThemeNumberIsSystem", R"({"theme":1})", [](Values&) {}},
        LoadCase{"EmptyWechatThemeIsDefault", R"({"wechatTheme":""})", [](Values&) {}},
        LoadCase{"WechatThemeKept", R"({"wechatTheme":"ink"})", [](Values& v) { v.wechatTheme = "ink"; }},
        LoadCase{"BoolsRead", R"({"typewriter":true,"autoSave":false,"spellCheck":false,"sourceWordWrap":false,"showRemoteImages":true})",
                 [](Values& v) {
                     // Each of the five flags is the opposite of its default, so a flag that
                     // loading ignored would be noticed.
                     v.showRemoteImages = true;
                     v.typewriter = true;
                     v.autoSave = false;
                     v.spellCheck = false;
                     v.sourceWordWrap = false;
                 }},
        LoadCase{"MistypedBoolsAreDefaults", R"({"typewriter":1,"autoSave":"no","spellCheck":null})", [](Values&) {}},
        LoadCase{"ArrayGivesDefaults", R"([{"theme":"dark"}])", [](Values&) {}},
        LoadCase{"TextThatIsNotJsonGivesDefaults", R"("{theme: dark")", [](Values&) {}},
        LoadCase{"RecordKeptAsJsonText", R"("{\"theme\":\"dark\",\"editorFontSize\":18}")",
                 [](Values& v) {
                     // The stored value here is a JSON string whose text is itself an object. It
                     // is parsed a second time and read like a plain object.
                     v.theme = ThemeMode::Dark;
                     v.editorFontSize = 18;
                 }},
        LoadCase{"OneBadFieldDoesNotSpoilOthers", R"({"editorFontSize":"big","autoSaveDelay":1500,"contentWidth":7})",
                 [](Values& v) { v.autoSaveDelay = 1500; }}),
    [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST(AppSettings, AssigningEqualRecordWritesAndCallsNothing) {
    auto store = std::make_shared<MemoryDefaultsStore>();
    AppSettings settings(store);
    int calls = 0;
    settings.onChange = [&](const Values&) { ++calls; };

    // An equal record must stop before both the write and the callback.
    settings.setValues(settings.values());
    EXPECT_EQ(store->writeCount, 0);
    EXPECT_EQ(calls, 0);

    Values v = settings.values();
    v.editorFontSize = 18;
    settings.setValues(v);
    EXPECT_EQ(store->writeCount, 1);
    EXPECT_EQ(calls, 1);

    // The comparison is with the current record, not the one first loaded: v differs from the
    // defaults but was already assigned above.
    settings.setValues(v);
    EXPECT_EQ(store->writeCount, 1);
    EXPECT_EQ(calls, 1);
}

TEST(AppSettings, FontSizeRaisedPastTheTopLeavesRecordUnchanged) {
    auto store = std::make_shared<MemoryDefaultsStore>();
    store->set("kestro.settings", json{{"editorFontSize", 28}});
    // Clears whatever seeding the store has counted, so the zero expected below speaks for
    // setValues alone.
    store->writeCount = 0;
    AppSettings settings(store);
    int calls = 0;
    settings.onChange = [&](const Values&) { ++calls; };

    Values v = settings.values();
    // 28 + 1 is 29, and min brings it back to 28, equal to the stored size. The cap has to come
    // before normalize, which would turn 29 into the default 16 and make the text suddenly shrink.
    v.editorFontSize = std::min(28, v.editorFontSize + 1);
    settings.setValues(AppSettings::normalize(v));
    EXPECT_EQ(store->writeCount, 0);
    EXPECT_EQ(calls, 0);
}

TEST(AppSettings, ChangeIsPersistedWithAllSixteenKeysAndReadBack) {
    auto store = std::make_shared<MemoryDefaultsStore>();
    AppSettings settings(store);
    // Starts as a default record, so it can equal v only if the callback ran and was given the new
    // values.
    Values seen;
    settings.onChange = [&](const Values& v) { seen = v; };

    Values v = settings.values();
    v.theme = ThemeMode::Light;
    v.editorTheme = "eyecare";
    v.saveEncoding = "keep";
    v.wechatTheme = "ink";
    v.contentWidth = "wide";
    v.typewriter = true;
    v.historyInterval = 10;
    v.historyKeepDays = 0;
    settings.setValues(v);
    EXPECT_EQ(seen, v);

    const json stored = *store->get("kestro.settings");
    // Looking up a text key in a JSON value that is not an object throws, so the test stops here
    // in that case.
    ASSERT_TRUE(stored.is_object());
    // The twelve of the editor and saving, and four of the version history.
    EXPECT_EQ(stored.size(), 16u);
    // keepHistory and historyMaxMB were not touched above, yet they are stored: a change writes
    // the full record, not just the differing fields.
    EXPECT_EQ(stored["keepHistory"], true);
    EXPECT_EQ(stored["historyInterval"], 10);
    EXPECT_EQ(stored["historyKeepDays"], 0);
    EXPECT_EQ(stored["historyMaxMB"], 1024);
    EXPECT_EQ(stored["theme"], "light");
    EXPECT_EQ(stored["showRemoteImages"], false);
    EXPECT_EQ(stored["editorFontSize"], 16);
    EXPECT_EQ(stored["autoSave"], true);

    // A second AppSettings on the same store has to get the record from there, which proves that
    // writing and reading agree on keys and text forms.
    EXPECT_EQ(AppSettings(store).values(), v);
}

TEST(AppSettings, NormalizeBringsEveryFieldInsideItsRules) {
    Values v;
    v.editorTheme = "nope";
    // One above the top of the range, so the result is 16 and not 28. The same rule applies as
    // when loading.
    v.editorFontSize = 29;
    v.autoSaveDelay = 100;
    v.saveEncoding = "";
    v.wechatTheme = "";
    v.contentWidth = "FULL";
    EXPECT_EQ(AppSettings::normalize(v), Values{});
}

TEST(AppSettings, DamagedSettingsFileStartsWithDefaultsAndRepairsOnWrite) {
    TempPaths paths;
    const std::string file = paths.root() + "/defaults.json";
    {
        // The inner block closes the stream, so the text is on disk before the store opens the
        // file. It breaks off in the middle of a key; the readable "dark" before the break is not
        // rescued.
        std::ofstream out(file);
        out << "{\"kestro.settings\": {\"theme\": \"dark\", \"editorFo";
    }
    auto store = std::make_shared<JsonFileDefaultsStore>(file);
    AppSettings settings(store);
    EXPECT_EQ(settings.values(), Values{});

    Values v = settings.values();
    v.theme = ThemeMode::Dark;
    settings.setValues(v);
    // A fresh store object on the same path has to take the record from the file, so the write
    // must have replaced the damaged text with valid JSON.
    EXPECT_EQ(AppSettings(std::make_shared<JsonFileDefaultsStore>(file)).values(), v);
}

TEST(AppSettings, FailingStoreKeepsRecordInMemory) {
    auto store = std::make_shared<MemoryDefaultsStore>();
    store->failWrites = true;
    AppSettings settings(store);
    int calls = 0;
    settings.onChange = [&](const Values&) { ++calls; };
    Values v = settings.values();
    v.spellCheck = false;
    settings.setValues(v);
    // A failed write neither undoes the change nor holds back the callback, so listeners and
    // values() still agree.
    EXPECT_EQ(settings.values(), v);
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace kestro
