/*
 * Drives the settings window's controller without a window: a JSON record goes into an in-memory
 * store, AppSettings reads it, and the controller turns the values into a form that the tests
 * compare. Two tables carry most of the cases, one for loading a record and one for the effect of
 * a single control on the stored values. The tests after them cover what needs several steps, such
 * as confirming a deletion, a change made from outside while the controller lives, and its
 * destruction. Test and controller share one settings object, so what either writes reaches the
 * other.
 */
#include "platform/DefaultsStore.h"
#include "platform/fake/FakeServices.h"
#include "settings/SettingsWindowController.h"
#include "settings/ThemePreset.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kestro {
namespace {

using json = nlohmann::json;
using Values = AppSettings::Values;

// The record is in the store before AppSettings is built over it, so the tests exercise reading of
// stored data rather than the setters. It may be JSON of another kind than an object; one load
// case passes an array.
std::shared_ptr<AppSettings> settingsFrom(const json& stored) {
    auto store = std::make_shared<MemoryDefaultsStore>();
    store->set(AppSettings::defaultsKey, stored);
    return std::make_shared<AppSettings>(store);
}

// Which cards are marked, as preset ids.
std::vector<std::string> selectedCards(const SettingsForm& form) {
    std::vector<std::string> ids;
    // The flags run parallel to ThemePreset::all(), so position i in one belongs to position i in
    // the other. Reordering the presets without the form would mark the wrong card.
    for (size_t i = 0; i < form.cardSelected.size(); ++i) {
        if (form.cardSelected[i]) ids.push_back(ThemePreset::all()[i].id);
    }
    return ids;
}

// A stored record (as a hand-edited or damaged file may hold it) and every
// control of the window that opens over it.
struct LoadCase {
    // Becomes the last part of the test's name, so it has to be unique within the table and made
    // of letters, digits and underscores.
    const char* name;
    json stored;
    // A list instead of one id, so that a case also fails when no card or a second card is marked.
    std::vector<std::string> cards;
    int fontSize;
    const char* fontSizeText;
    // The table fills this struct by position. Swapping two of these flags still compiles and
    // silently changes what the cases expect.
    bool typewriter, spellCheck, sourceWordWrap, autoSave;
    // In seconds, while the record holds milliseconds: a stored 2500 is expected here as 2.5.
    double delaySeconds;
    const char* delayText;
    // Follows the autosave switch. The delay itself is still loaded while hidden, as the case with
    // 60000 ms shows by expecting 60 seconds.
    bool delayVisible;
    // 0 stands for utf-8 and 1 for keep; an unknown encoding such as gbk shows as 0.
    int encodingIndex;
    // Narrow, standard, wide and full are 0 to 3. A missing or unknown width shows as 3.
    int contentWidthIndex;
};

class SettingsLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(SettingsLoad, ShowsTheNormalisedRecord) {
    const LoadCase& c = GetParam();
    SettingsWindowController controller(settingsFrom(c.stored));
    int notified = 0;
    // Attached after construction, so the count covers the explicit load below and nothing the
    // constructor did.
    controller.onFormChange = [&] { ++notified; };
    controller.loadValues();
    // One notification for the whole form, not one for each field that was filled.
    EXPECT_EQ(notified, 1);
    const SettingsForm& f = controller.form();
    EXPECT_EQ(selectedCards(f), c.cards);
    EXPECT_EQ(f.fontSize, c.fontSize);
    EXPECT_EQ(f.fontSizeText, c.fontSizeText);
    EXPECT_EQ(f.typewriter, c.typewriter);
    EXPECT_EQ(f.spellCheck, c.spellCheck);
    EXPECT_EQ(f.sourceWordWrap, c.sourceWordWrap);
    EXPECT_EQ(f.autoSave, c.autoSave);
    EXPECT_DOUBLE_EQ(f.delaySeconds, c.delaySeconds);
    EXPECT_EQ(f.delayText, c.delayText);
    EXPECT_EQ(f.delayVisible, c.delayVisible);
    EXPECT_EQ(f.encodingIndex, c.encodingIndex);
    EXPECT_EQ(f.contentWidthIndex, c.contentWidthIndex);
}

// Each bad value falls back by itself and leaves its neighbours alone: in out_of_range_numbers a
// size of 99 becomes 16 and a delay of 10 ms becomes 2 seconds, yet the valid width still gives
// index 2. Wrong types are not converted, so the string "20" also ends as 16. A known reading
// theme decides the card whatever the mode is, while an unknown one leaves the choice to the mode:
// light with solarized marks the light card.
INSTANTIATE_TEST_SUITE_P(
    Records, SettingsLoad,
    ::testing::Values(
        LoadCase{"defaults", json::object(), {"system"}, 16, "16 px", false, true, true, true, 2, "2 秒", true, 0, 3},
        LoadCase{"everything_changed",
                 {{"theme", "light"}, {"editorTheme", "default"}, {"editorFontSize", 20}, {"typewriter", true},
                  {"autoSave", true}, {"autoSaveDelay", 2500}, {"saveEncoding", "keep"}, {"spellCheck", false},
                  {"sourceWordWrap", false}, {"contentWidth", "standard"}},
                 {"light"}, 20, "20 px", true, false, false, true, 2.5, "2.5 秒", true, 1, 1},
        LoadCase{"dark_with_default_editor_theme", {{"theme", "dark"}, {"editorTheme", "default"}},
                 {"dark"}, 16, "16 px", false, true, true, true, 2, "2 秒", true, 0, 3},
        LoadCase{"reading_theme_whatever_the_mode", {{"theme", "dark"}, {"editorTheme", "zhihu"}},
                 {"zhihu"}, 16, "16 px", false, true, true, true, 2, "2 秒", true, 0, 3},
        LoadCase{"autosave_off_hides_the_delay", {{"autoSave", false}, {"autoSaveDelay", 60000}},
                 {"system"}, 16, "16 px", false, true, true, false, 60, "60 秒", false, 0, 3},
        LoadCase{"smallest_delay_and_font", {{"autoSaveDelay", 500}, {"editorFontSize", 12}, {"contentWidth", "narrow"}},
                 {"system"}, 12, "12 px", false, true, true, true, 0.5, "0.5 秒", true, 0, 0},
        LoadCase{"unknown_width_and_encoding", {{"contentWidth", "medium"}, {"saveEncoding", "gbk"}},
                 {"system"}, 16, "16 px", false, true, true, true, 2, "2 秒", true, 0, 3},
        LoadCase{"out_of_range_numbers", {{"editorFontSize", 99}, {"autoSaveDelay", 10}, {"contentWidth", "wide"}},
                 {"system"}, 16, "16 px", false, true, true, true, 2, "2 秒", true, 0, 2},
        LoadCase{"wrong_types",
                 {{"theme", 3}, {"editorTheme", true}, {"editorFontSize", "20"}, {"autoSave", "no"},
                  {"autoSaveDelay", 2.5}, {"spellCheck", 0}, {"contentWidth", nullptr}},
                 {"system"}, 16, "16 px", false, true, true, true, 2, "2 秒", true, 0, 3},
        LoadCase{"unknown_editor_theme", {{"theme", "light"}, {"editorTheme", "solarized"}},
                 {"light"}, 16, "16 px", false, true, true, true, 2, "2 秒", true, 0, 3},
        LoadCase{"not_an_object", json::array({1, 2}), {"system"}, 16, "16 px", false, true, true, true, 2, "2 秒", true,
                 0, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// Whether a decimal is shown depends on the milliseconds, not on the rounded result. 2000 is a
// whole number of seconds and gives "2 秒", while 2950 is not, so 2.95 rounds to one decimal and
// keeps it as "3.0 秒".
TEST(SettingsDelayText, WholeSecondsWithoutDecimalsOthersWithOne) {
    const std::pair<int, const char*> cases[] = {
        {2000, "2 秒"}, {2500, "2.5 秒"}, {500, "0.5 秒"}, {60000, "60 秒"}, {1234, "1.2 秒"}, {2950, "3.0 秒"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(SettingsWindowController::delayText(ms), text) << ms;
}

// Each control writes its own field and nothing else.
struct HandlerCase {
    const char* name;
    std::function<void(SettingsWindowController&)> act;
    // Edits a copy of the starting values into the expected ones. Fields it leaves alone must come
    // out unchanged, and an empty body states that the control writes nothing.
    std::function<void(Values&)> expect;
};

class SettingsHandler : public ::testing::TestWithParam<HandlerCase> {};

TEST_P(SettingsHandler, WritesExactlyOneField) {
    const HandlerCase& c = GetParam();
    auto store = std::make_shared<MemoryDefaultsStore>();
    auto settings = std::make_shared<AppSettings>(store);
    // A record unlike the defaults, so that a handler resetting a field shows.
    Values start = settings->values();
    start.theme = ThemeMode::Light;
    start.editorFontSize = 18;
    start.typewriter = true;
    start.autoSaveDelay = 4000;
    start.saveEncoding = "keep";
    start.wechatTheme = "ink";
    start.contentWidth = "wide";
    // Done before the controller and the listener exist, so that this first write is not counted
    // as a notification.
    settings->setValues(start);
    SettingsWindowController controller(settings);
    int notified = 0;
    settings->addListener([&](const Values&) { ++notified; });

    c.act(controller);

    Values expected = start;
    // Applied after the control has acted, to a copy taken from the starting record and not from
    // the settings, so a stray write cannot leak into the expectation.
    c.expect(expected);
    EXPECT_EQ(settings->values(), expected);
    // A control that ends on the stored value must stay silent. Moving the font slider to 18.2
    // rounds to the 18 already stored, so expected equals start and the count has to be 0.
    EXPECT_EQ(notified, expected == start ? 0 : 1);
    // Written through at once: a fresh reader of the store sees it.
    EXPECT_EQ(AppSettings(store).values(), expected);
    // And the controls show what is stored.
    EXPECT_EQ(controller.form(), SettingsWindowController::formFor(expected));
}

// Numbers are rounded before they are stored: 21.6 gives 22, 12.5 gives 13, and 3.0004 seconds
// gives 3000 ms. Input outside the range is treated differently by control: encoding 7 falls back
// to utf-8 and width -1 to full, whereas preset 7, history interval 61 and keep choice 5 are
// ignored. A preset click sets the mode along with the editor theme, which is why choosing zhihu
// also moves the mode from Light to System. Preset numbers are positions in ThemePreset::all().
INSTANTIATE_TEST_SUITE_P(
    Controls, SettingsHandler,
    ::testing::Values(
        HandlerCase{"font_size_rounded", [](auto& c) { c.fontSizeChanged(21.6); }, [](Values& v) { v.editorFontSize = 22; }},
        HandlerCase{"font_size_half_rounds_up", [](auto& c) { c.fontSizeChanged(12.5); }, [](Values& v) { v.editorFontSize = 13; }},
        HandlerCase{"font_size_same_writes_nothing", [](auto& c) { c.fontSizeChanged(18.2); }, [](Values&) {}},
        HandlerCase{"typewriter_off", [](auto& c) { c.typewriterToggled(false); }, [](Values& v) { v.typewriter = false; }},
        HandlerCase{"spell_check_off", [](auto& c) { c.spellCheckToggled(false); }, [](Values& v) { v.spellCheck = false; }},
        HandlerCase{"source_wrap_off", [](auto& c) { c.sourceWordWrapToggled(false); }, [](Values& v) { v.sourceWordWrap = false; }},
        HandlerCase{"remote_images_on", [](auto& c) { c.showRemoteImagesToggled(true); }, [](Values& v) { v.showRemoteImages = true; }},
        HandlerCase{"autosave_off", [](auto& c) { c.autoSaveToggled(false); }, [](Values& v) { v.autoSave = false; }},
        HandlerCase{"delay_two_and_a_half", [](auto& c) { c.delayChanged(2.5); }, [](Values& v) { v.autoSaveDelay = 2500; }},
        HandlerCase{"delay_to_the_millisecond", [](auto& c) { c.delayChanged(3.0004); }, [](Values& v) { v.autoSaveDelay = 3000; }},
        HandlerCase{"delay_lowest", [](auto& c) { c.delayChanged(0.5); }, [](Values& v) { v.autoSaveDelay = 500; }},
        HandlerCase{"encoding_utf8", [](auto& c) { c.encodingSelected(0); }, [](Values& v) { v.saveEncoding = "utf-8"; }},
        HandlerCase{"encoding_unknown_index_is_utf8", [](auto& c) { c.encodingSelected(7); }, [](Values& v) { v.saveEncoding = "utf-8"; }},
        HandlerCase{"width_narrow", [](auto& c) { c.contentWidthSelected(0); }, [](Values& v) { v.contentWidth = "narrow"; }},
        HandlerCase{"width_outside_the_list_is_full", [](auto& c) { c.contentWidthSelected(-1); }, [](Values& v) { v.contentWidth = "full"; }},
        HandlerCase{"preset_zhihu", [](auto& c) { c.presetClicked(6); },
                    [](Values& v) { v.theme = ThemeMode::System; v.editorTheme = "zhihu"; }},
        HandlerCase{"preset_dark", [](auto& c) { c.presetClicked(2); }, [](Values& v) { v.theme = ThemeMode::Dark; }},
        HandlerCase{"preset_out_of_range_ignored", [](auto& c) { c.presetClicked(7); }, [](Values&) {}},
        HandlerCase{"history_off", [](auto& c) { c.keepHistoryToggled(false); }, [](Values& v) { v.keepHistory = false; }},
        HandlerCase{"history_interval_rounded", [](auto& c) { c.historyIntervalChanged(12.4); }, [](Values& v) { v.historyInterval = 12; }},
        HandlerCase{"history_interval_outside_ignored", [](auto& c) { c.historyIntervalChanged(61); }, [](Values&) {}},
        HandlerCase{"history_for_ever", [](auto& c) { c.historyKeepSelected(4); }, [](Values& v) { v.historyKeepDays = 0; }},
        HandlerCase{"history_keep_unknown_ignored", [](auto& c) { c.historyKeepSelected(5); }, [](Values&) {}},
        HandlerCase{"history_256_mb", [](auto& c) { c.historyMaxSizeSelected(0); }, [](Values& v) { v.historyMaxMB = 256; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsWindowController, HistoryFormShowsTheStoredChoicesAndClearingAsksFirst) {
    auto settings = settingsFrom({{"historyInterval", 15}, {"historyKeepDays", 365}, {"historyMaxMB", 2048}, {"keepHistory", false}});
    SettingsWindowController controller(settings);
    EXPECT_FALSE(controller.form().keepHistory);
    EXPECT_EQ(controller.form().historyIntervalText, "15 分钟");
    // Going through the title list checks that index and list agree: 365 days has to land on the
    // entry that reads one year.
    EXPECT_EQ(std::string(SettingsWindowController::historyKeepTitles()[size_t(controller.form().historyKeepIndex)]), "1 年");
    EXPECT_EQ(std::string(SettingsWindowController::historyMaxSizeTitles()[size_t(controller.form().historyMaxSizeIndex)]), "2 GB");
    // Out of range in the file: the defaults.
    auto odd = settingsFrom({{"historyInterval", 0}, {"historyKeepDays", 3}, {"historyMaxMB", 1}});
    // These values are replaced by the defaults and not moved to a near neighbour: an interval of
    // 0 becomes 5, and 3 days become 90.
    EXPECT_EQ(odd->values().historyInterval, 5);
    EXPECT_EQ(odd->values().historyKeepDays, 90);
    EXPECT_EQ(odd->values().historyMaxMB, 1024);

    auto dialogs = std::make_shared<FakeDialogs>();
    controller.dialogs = dialogs;
    int cleared = 0;
    bool succeeds = true;
    // Captures succeeds by reference, so setting it to false further down changes the answer
    // without attaching a new callback.
    controller.clearHistory = [&] { ++cleared; return succeeds; };
    // A reply is the position of the pressed button: 1 is cancel and 0 is clear, in the order
    // checked below.
    dialogs->alertReplies = {1};
    controller.clearHistoryClicked();
    EXPECT_EQ(cleared, 0) << "cancelled";
    ASSERT_EQ(dialogs->alerts.size(), 1u);
    EXPECT_EQ(dialogs->alerts[0].buttons, (std::vector<std::string>{"清除", "取消"}));
    dialogs->alertReplies = {0};
    controller.clearHistoryClicked();
    EXPECT_EQ(cleared, 1);
    // The alerts add up over the test. Two after two clicks means that a successful clearing asked
    // its question and showed no further message.
    EXPECT_EQ(dialogs->alerts.size(), 2u);
    succeeds = false;
    // The failing run needs two replies, one for the question and one for the error message that
    // follows it. That brings the total to four, with the error at position 3.
    dialogs->alertReplies = {0, 0};
    controller.clearHistoryClicked();
    ASSERT_EQ(dialogs->alerts.size(), 4u);
    EXPECT_EQ(dialogs->alerts[3].message, "无法清除版本历史");
}

TEST(SettingsWindowController, AutosaveSwitchHidesAndShowsTheStoredDelay) {
    auto settings = settingsFrom({{"autoSaveDelay", 7500}});
    SettingsWindowController controller(settings);
    controller.autoSaveToggled(false);
    EXPECT_FALSE(controller.form().delayVisible);
    controller.autoSaveToggled(true);
    EXPECT_TRUE(controller.form().delayVisible);
    EXPECT_DOUBLE_EQ(controller.form().delaySeconds, 7.5);
    EXPECT_EQ(controller.form().delayText, "7.5 秒");
    EXPECT_EQ(settings->values().autoSaveDelay, 7500);
}

TEST(SettingsWindowController, ChangesMadeElsewhereReachTheOpenWindow) {
    auto settings = settingsFrom({{"editorFontSize", 16}});
    SettingsWindowController controller(settings);
    int notified = 0;
    controller.onFormChange = [&] { ++notified; };
    // The font commands of the editor change the size while the window is open.
    Values v = settings->values();
    v.editorFontSize = 17;
    settings->setValues(v);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(controller.form().fontSizeText, "17 px");
}

TEST(SettingsWindowController, ClosedWindowStopsListening) {
    auto settings = settingsFrom(json::object());
    {
        // The inner scope destroys the controller while the settings object lives on, as the test
        // still holds a shared pointer to it.
        SettingsWindowController controller(settings);
    }
    Values v = settings->values();
    v.typewriter = true;
    settings->setValues(v);   // must not reach the destroyed controller
    EXPECT_TRUE(settings->values().typewriter);
}

// The positions matter as much as the words, since the form and the handlers refer to these
// entries by index: 0 is narrow, 3 is full, and encoding 1 keeps the file's own.
TEST(SettingsWindowController, PopUpTitlesAreTheDesignedOnes) {
    EXPECT_STREQ(SettingsWindowController::contentWidthTitles()[0], "窄（720）");
    EXPECT_STREQ(SettingsWindowController::contentWidthTitles()[3], "铺满");
    EXPECT_STREQ(SettingsWindowController::encodingTitles()[1], "保留原文件编码");
}

} // namespace
} // namespace kestro
