/*
 * Plays another program changing open files on disk and checks which alerts appear, what the page
 * is sent and what the file holds afterwards. An outside write changes the file, a call on
 * outsideChanges() reports it or asks for a reload, and answerGetText gives the page's side of the
 * exchange. Replies to alerts are queued as button indexes before the step that raises the alert.
 * The task queue moves only when a test runs or advances it, so posted work and timers have to be
 * driven before their results are checked.
 */
#include "WindowTestSupport.h"

#include "model/FileEngine.h"

namespace kestro::testing {
namespace {

class ExternalChanges : public WindowFixture {
protected:
    // Another program's write. A different length keeps the change visible even
    // where two writes fall into one tick of the file system's clock.
    void outsideWrite(const std::string& path, const std::string& text) { writeFile(path, text); }
};

// One row of the table. The kind and dirty fields set the scene, a negative answer queues no
// reply, and a null alert means that the user must see none.
struct ChangeCase {
    const char* name;
    ChangeKind kind;
    bool dirty;
    int answer;  // for the reload question
    const char* alert;
    const char* pageText;  // the text the page shows at the end
    bool dirtyAfter;
};

// The cross product runs through one body, so a new row has to fit one of its three outcomes:
// deleted, reloaded, or the user's text "mine" kept.
class ChangeKinds : public ExternalChanges, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeKinds, DirtinessAndAnswer) {
    const auto& c = GetParam();
    const std::string a = openOne("a.md", "a");
    if (c.dirty) type("mine");
    // Counted after opening and typing, so that the comparisons below see only the loads caused by
    // the change.
    const size_t before = loads();
    if (c.kind == ChangeKind::deleted) {
        ::unlink(a.c_str());
    } else {
        outsideWrite(a, "outside version");
    }
    // Queued before the report, because the alert takes its reply when it is raised.
    if (c.answer >= 0) dialogs->alertReplies.push_back(c.answer);
    controller->outsideChanges().handleExternalChange(a, c.kind);
    // The page answers with what it would hold at this moment: the typed text if dirty, otherwise
    // the text it was opened with.
    answerGetText(c.dirty ? "mine" : "a");
    queue->runPending();

    if (c.alert) {
        // ASSERT rather than EXPECT: the next line indexes alerts[0], which would be out of bounds
        // if no alert came.
        ASSERT_EQ(dialogs->alerts.size(), 1u);
        EXPECT_EQ(dialogs->alerts[0].message, c.alert);
    } else {
        EXPECT_TRUE(dialogs->alerts.empty());
    }
    // Reading alerts[0] in this branch relies on each deleted row naming an alert, since the size
    // check above then stops the test first. The document keeps its path and the page is not
    // loaded again, even though the file is gone.
    if (c.kind == ChangeKind::deleted) {
        EXPECT_EQ(dialogs->alerts[0].informativeText, "编辑器内容仍保留，可另存为新文件。");
        EXPECT_EQ(loads(), before);
        EXPECT_EQ(active()->url(), a);
    } else if (std::string(c.pageText) == "outside version") {
        // Exactly one load more: a second would mean that the same change was handled twice.
        EXPECT_EQ(loads(), before + 1);
        EXPECT_EQ(lastLoad()["content"], "outside version");
    } else {
        // Reached by the ignore row: no load may be sent, as it would replace the text the user
        // chose to keep.
        EXPECT_EQ(loads(), before);
        EXPECT_EQ(active()->content(), "mine");
    }
    EXPECT_EQ(active()->isDirty(), c.dirtyAfter);
}

const ChangeCase changeCases[] = {
    {"cleanFollowsSilently", ChangeKind::modified, false, -1, nullptr, "outside version", false},
    {"dirtyReload", ChangeKind::modified, true, 0, "「a.md」已被其他程序修改", "outside version", false},  // 重新加载
    {"dirtyIgnore", ChangeKind::modified, true, 2, "「a.md」已被其他程序修改", "a", true},  // 忽略
    {"cleanDeleted", ChangeKind::deleted, false, -1, "「a.md」已被移到废纸篓或删除", "a", false},
    {"dirtyDeleted", ChangeKind::deleted, true, -1, "「a.md」已被移到废纸篓或删除", "a", true},
};

// The row's name becomes part of the test's name, so names must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(ExternalChanges, ChangeKinds, ::testing::ValuesIn(changeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExternalChanges, AutosaveWaitsForTheAnswerThenTheUsersTextWins) {
    const std::string a = openOne("a.md", "a");
    type("mine");
    outsideWrite(a, "outside version");
    // Keeps the question open although its reply is already queued. The reply takes effect at
    // releaseReplies, which leaves room to test what happens in between.
    dialogs->holdReplies = true;
    dialogs->alertReplies.push_back(2);  // 忽略
    controller->outsideChanges().handleExternalChange(a, ChangeKind::modified);
    answerGetText("mine");
    ASSERT_EQ(dialogs->alerts.size(), 1u);
    EXPECT_TRUE(controller->outsideChanges().isAwaitingExternalAnswer(active()));

    // Typing goes on while the question is open: nothing is written.
    type("mine, more");
    // Ten seconds, while 2000 ms is enough for the autosave at the end of this test. An unchanged
    // file here therefore means that saving is held back, not that its timer has yet to fire.
    queue->advance(10000);
    answerGetText("mine, more");
    EXPECT_EQ(readFile(a), "outside version");
    // A second report for the same file asks nothing more.
    controller->outsideChanges().handleExternalChange(a, ChangeKind::modified);
    answerGetText("mine, more");
    EXPECT_EQ(dialogs->alerts.size(), 1u);

    dialogs->releaseReplies();
    queue->runPending();
    EXPECT_FALSE(controller->outsideChanges().isAwaitingExternalAnswer(active()));
    // After 忽略 the outside version no longer blocks saving. The write needs both the elapsed time
    // and the page's text, hence the answer before the file is read.
    queue->advance(2000);
    answerGetText("mine, more");
    EXPECT_EQ(readFile(a), "mine, more");
    EXPECT_FALSE(active()->isDirty());
}

// The window sends the new version of a clean document straight away; only
// the page knows whether a keystroke is still on its way, and then it keeps
// its text and the user is asked.
struct KeystrokeCase {
    const char* name;
    int answer;
};

class KeystrokeOnItsWay : public ExternalChanges, public ::testing::WithParamInterface<KeystrokeCase> {};

TEST_P(KeystrokeOnItsWay, KeepsThePageTextAndAsks) {
    const int answer = GetParam().answer;
    const std::string a = openOne("a.md", "a");
    // Taken before the reload is sent. The keystroke was made on this earlier load, so its report
    // below has to carry this generation and not the new one.
    const uint64_t shown = shownGeneration();
    outsideWrite(a, "outside version");
    dialogs->holdReplies = true;
    dialogs->alertReplies.push_back(answer);
    controller->outsideChanges().handleExternalChange(a, ChangeKind::modified);
    // A clean document costs no text request. The load goes out at once with unlessEdited set,
    // which leaves the page free to refuse it.
    EXPECT_TRUE(receivedOfType("getText").empty());
    ASSERT_EQ(lastLoad()["content"], "outside version");
    ASSERT_EQ(lastLoad()["unlessEdited"], true);

    // The page holds "a!", unreported: it declines, then reports.
    webView->postFromPage({{"type", "loadDeclined"}, {"generation", shownGeneration()}});
    type("a!", shown);
    queue->runPending();
    ASSERT_EQ(dialogs->alerts.size(), 1u);
    EXPECT_EQ(dialogs->alerts[0].message, "「a.md」已被其他程序修改");
    EXPECT_EQ(active()->content(), "a!");
    EXPECT_TRUE(active()->isDirty());
    // Long enough for an autosave, as in the test above, so the open question must be what
    // prevents the write.
    queue->advance(10000);
    EXPECT_EQ(readFile(a), "outside version");  // nothing written while asking

    dialogs->releaseReplies();
    queue->runPending();
    if (answer == 2) {
        // The user's text wins and is saved over the other version.
        type("a!!", shown);
        queue->advance(2000);
        answerGetText("a!!");
        EXPECT_EQ(readFile(a), "a!!");
    } else {
        EXPECT_EQ(lastLoad()["content"], "outside version");
        // The user has agreed to lose the text, so this load is unconditional. With unlessEdited
        // the page, which holds an edit, could refuse it again.
        EXPECT_FALSE(lastLoad().contains("unlessEdited"));
        EXPECT_FALSE(active()->isDirty());
    }
}

INSTANTIATE_TEST_SUITE_P(ExternalChanges, KeystrokeOnItsWay,
                         ::testing::Values(KeystrokeCase{"ignore", 2},    // 忽略
                                           KeystrokeCase{"reload", 0}),  // 重新加载
                         [](const auto& info) { return std::string(info.param.name); });

// A text request already on its way (a switch waiting for the page's text)
// goes first: the decision waits for its answer, as before.
TEST_F(ExternalChanges, AChangeDuringATextRequestDecidesOnTheFreshText) {
    const std::string a = openOne("a.md", "a");
    controller->saver().saveDocument();  // asks the page for its text
    ASSERT_EQ(receivedOfType("getText").size(), 1u);
    outsideWrite(a, "outside version");
    dialogs->alertReplies.push_back(2);
    controller->outsideChanges().handleExternalChange(a, ChangeKind::modified);
    // The save and the change both depend on this one answer. It differs from the "a" that was
    // loaded, so the change is judged on a dirty document and asks; reply 2 then keeps "a!".
    answerGetText("a!");
    queue->runPending();
    EXPECT_EQ(active()->content(), "a!");
}

TEST_F(ExternalChanges, OurOwnWriteReportedAnywayIsIgnored) {
    const std::string a = openOne("a.md", "a");
    type("mine");
    controller->saver().saveDocument();
    answerGetText("mine");
    // Makes the document dirty again after the save. A report taken for an outside change would
    // now raise the question, so the empty alert list shows that the file was recognised as our
    // own write.
    type("mine 2");
    const size_t before = loads();
    controller->outsideChanges().handleExternalChange(a, ChangeKind::modified);
    answerGetText("mine 2");
    EXPECT_TRUE(dialogs->alerts.empty());
    EXPECT_EQ(loads(), before);
}

// Only the shown file is watched; the others are compared when they come back
// and before any write.
TEST_F(ExternalChanges, AFileChangedWhileAnotherWasShownIsCaughtOnSwitchAndBeforeWriting) {
    const std::string a = file("a.md", "a"), b = file("b.md", "b");
    // The last file of a batch is the one shown, so b is active and a, at docs()[0], is in the
    // background when it changes.
    controller->opener().openFiles({a, b});
    pageReady();
    outsideWrite(a, "pulled while away");
    controller->opener().switchTo(docs()[0]);
    // The answer belongs to b, the document being left. Only after it is a shown, with its new
    // disk text, and silently because a has no unsaved edits.
    answerGetText("b");
    EXPECT_EQ(lastLoad()["content"], "pulled while away");
    EXPECT_FALSE(active()->isDirty());
    EXPECT_TRUE(dialogs->alerts.empty());

    // Dirty and changed outside while not shown: shown with the user's text, then asked.
    type("my a");
    controller->opener().switchTo(docs()[1]);
    // Stores "my a" in the document being left, so that a is dirty while it is in the background.
    answerGetText("my a");
    outsideWrite(a, "pulled again, longer");
    controller->opener().switchTo(docs()[0]);
    answerGetText("b");
    queue->runPending();
    // The load carries the user's text and not the disk's; the question comes after it, so the
    // user sees what is at stake.
    EXPECT_EQ(lastLoad()["content"], "my a");
    ASSERT_EQ(dialogs->alerts.size(), 1u);
    EXPECT_EQ(dialogs->alerts[0].message, "「a.md」已被其他程序修改");
    EXPECT_EQ(readFile(a), "pulled again, longer");

    // No watcher report at all: the save itself notices and asks instead of writing.
    dialogs->alerts.clear();
    outsideWrite(a, "third outside version");
    // No handleExternalChange call comes before this, so the comparison has to happen inside the
    // save, before it overwrites the file.
    controller->saver().saveDocument();
    answerGetText("my a");
    queue->runPending();
    EXPECT_EQ(readFile(a), "third outside version");
    ASSERT_EQ(dialogs->alerts.size(), 1u);
    EXPECT_EQ(dialogs->alerts[0].message, "「a.md」已被其他程序修改");
}

TEST_F(ExternalChanges, AFileGoneWhileAwayIsReportedOnceAndSavingRecreatesIt) {
    const std::string a = file("a.md", "a"), b = file("b.md", "b");
    controller->opener().openFiles({a, b});
    pageReady();
    ::unlink(a.c_str());
    controller->opener().switchTo(docs()[0]);
    answerGetText("b");
    queue->runPending();
    ASSERT_EQ(dialogs->alerts.size(), 1u);
    EXPECT_EQ(dialogs->alerts[0].message, "「a.md」已被移到废纸篓或删除");
    // The text still held in memory is shown, since there is no file left to read.
    EXPECT_EQ(lastLoad()["content"], "a");
    type("kept");
    controller->saver().saveDocument();
    answerGetText("kept");
    EXPECT_EQ(readFile(a), "kept");
    // Still the one alert from the switch: saving to a path already reported missing creates the
    // file without asking again.
    EXPECT_EQ(dialogs->alerts.size(), 1u);
}

TEST_F(ExternalChanges, ReloadFromDisk) {
    // Untitled: nothing.
    controller->opener().ensureBlankDocument();
    pageReady();
    controller->outsideChanges().reloadFromDisk();
    queue->runPending();
    EXPECT_TRUE(dialogs->alerts.empty());

    const std::string a = file("a.md", "a");
    controller->opener().openFiles({a});
    // The untitled page is asked for its text before a file replaces it; an empty answer leaves it
    // untouched.
    answerGetText("");
    outsideWrite(a, "disk");
    type("mine");
    dialogs->alertReplies = {1};  // 取消
    controller->outsideChanges().reloadFromDisk();
    // The question depends on whether there are unsaved edits, so the page's current text is
    // fetched before it is asked.
    answerGetText("mine");
    ASSERT_EQ(dialogs->alerts.size(), 1u);
    EXPECT_EQ(dialogs->alerts[0].message, "重新加载将丢弃未保存的修改");
    EXPECT_EQ(dialogs->alerts[0].buttons, (std::vector<std::string>{"重新加载", "取消"}));
    EXPECT_EQ(active()->content(), "mine");

    dialogs->alertReplies = {0};
    controller->outsideChanges().reloadFromDisk();
    answerGetText("mine");
    EXPECT_EQ(lastLoad()["content"], "disk");
    EXPECT_FALSE(active()->isDirty());

    // A file that can no longer be read: the error, the document as it was.
    ::chmod(a.c_str(), 0);
    // A process with root rights can read the file whatever its mode, so this part runs only where
    // the permission change really blocks reading.
    if (::access(a.c_str(), R_OK) != 0) {
        controller->outsideChanges().reloadFromDisk();
        answerGetText("disk");
        // Alerts add up over the test: the cancelled question, the accepted one and now the read
        // error make three.
        EXPECT_EQ(dialogs->alerts.size(), 3u);
        EXPECT_EQ(active()->content(), "disk");
    }
    ::chmod(a.c_str(), 0644);
}

// One file content and the encoding it is read as. Exactly one of text and error is set, and it
// decides which half of the test runs.
struct EncodingCase {
    const char* name;
    // A std::string and not a char pointer, because the UTF-16 rows contain zero bytes that would
    // end a C string early.
    std::string bytes;
    const char* encoding;
    std::optional<std::string> text;  // none: refused with an error
    const char* error;
};

class ReopenWithEncoding : public ExternalChanges, public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(ReopenWithEncoding, ReadsTheBytesAsTheChosenEncoding) {
    const auto& c = GetParam();
    const std::string a = openOne("a.txt", "placeholder text");
    outsideWrite(a, c.bytes);
    controller->outsideChanges().reopenWithEncoding(c.encoding);
    answerGetText("placeholder text");
    if (c.text) {
        EXPECT_TRUE(dialogs->alerts.empty());
        EXPECT_EQ(lastLoad()["content"], *c.text);
        EXPECT_EQ(active()->encoding(), c.encoding);
        EXPECT_FALSE(active()->isDirty());
    } else {
        ASSERT_EQ(dialogs->alerts.size(), 1u);
        EXPECT_EQ(dialogs->alerts[0].message, c.error);
        // A refusal must leave both the text and the encoding alone, or a later save would write
        // the old text in an encoding that never fitted the file.
        EXPECT_EQ(active()->content(), "placeholder text");
        EXPECT_EQ(active()->encoding(), "utf-8");
    }
}

std::vector<EncodingCase> encodingCases() {
    const std::string zh = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文
    // The UTF-16 rows give their length, since construction from a plain literal would stop at the
    // first zero byte: a two-byte mark and two two-byte characters make 6. The little-endian
    // literal is split after \xFE because the letter a is a hex digit and would otherwise join the
    // escape. The two refused rows each end in a lead byte whose second byte is missing.
    return {
        {"gbkBytesAsGB18030", FileEngine::encode(zh + " gbk", "gb18030"), "gb18030", zh + " gbk", nullptr},
        {"utf8MarkIsNotText", "\xEF\xBB\xBF" + zh, "utf-8", zh, nullptr},
        {"utf16LEMarkIsNotText", std::string("\xFF\xFE" "a\0b\0", 6), "utf-16le", "ab", nullptr},
        {"utf16BEMarkIsNotText", std::string("\xFE\xFF\0a", 4), "utf-16be", "a", nullptr},
        {"asciiAsLatin1", "plain", "latin1", "plain", nullptr},
        {"notBig5", "abc\xA4", "big5", std::nullopt, "该文件不是有效的 big5 编码"},
        {"notUtf8", "\xC3", "utf-8", std::nullopt, "该文件不是有效的 utf-8 编码"},
    };
}

INSTANTIATE_TEST_SUITE_P(ExternalChanges, ReopenWithEncoding, ::testing::ValuesIn(encodingCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExternalChanges, ReopenedEncodingIsKeptBySavesAndUnknownOrHugeFilesAreRefused) {
    const std::string zh = "\xE4\xB8\xAD\xE6\x96\x87";
    auto v = settings->values();
    // With "keep" a save uses the document's own encoding, so the bytes checked below show that
    // reopening changed it.
    v.saveEncoding = "keep";
    settings->setValues(v);
    const std::string a = openOne("a.md", "x");
    outsideWrite(a, FileEngine::encode(zh, "gb18030"));
    // An unknown name is turned down without the page having to supply its text.
    controller->outsideChanges().reopenWithEncoding("klingon");
    queue->runPending();
    EXPECT_EQ(active()->content(), "x");
    controller->outsideChanges().reopenWithEncoding("gb18030");
    answerGetText("x");
    type(zh + "!");
    controller->saver().saveDocument();
    answerGetText(zh + "!");
    EXPECT_EQ(readFile(a), FileEngine::encode(zh + "!", "gb18030"));

    // Dirty: asked first; 取消 keeps the text.
    type("mine");
    dialogs->alertReplies = {1};
    controller->outsideChanges().reopenWithEncoding("latin1");
    answerGetText("mine");
    ASSERT_EQ(dialogs->alerts.size(), 1u);
    EXPECT_EQ(dialogs->alerts[0].message, "用新编码重新打开将丢弃未保存的修改");
    EXPECT_EQ(active()->content(), "mine");
    // Saving makes the document clean, so that the next reopen reaches the size check instead of
    // stopping at the question about unsaved edits.
    controller->saver().saveDocument();
    answerGetText("mine");

    // Past the size limit: the same refusal as opening, nothing read.
    ::truncate(a.c_str(), static_cast<off_t>(FileEngine::maxTextFileSize) + 1);
    // The file is now one byte over the limit. truncate extends it without real data being
    // written, which keeps the test quick.
    controller->outsideChanges().reopenWithEncoding("latin1");
    answerGetText("mine");
    ASSERT_EQ(dialogs->alerts.size(), 2u);
    EXPECT_NE(dialogs->alerts[1].message.find("文件过大"), std::string::npos);
    EXPECT_EQ(active()->content(), "mine");
}

} // namespace
} // namespace kestro::testing
