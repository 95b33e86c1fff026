// A document's save in one call, and autosave's write run off the main thread.

#include "ModelTestSupport.h"
#include "model/BackgroundWrite.h"
#include "model/DocumentWriter.h"
#include "model/DraftStore.h"
#include "model/OpenDocument.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace kestro {
namespace {

using test::pathExists;
using test::readBytes;
using test::Sandbox;
using test::writeBytes;

std::shared_ptr<OpenDocument> openFile(const std::string& path, const std::string& bytes) {
    writeBytes(path, bytes);
    return OpenDocument::read(path);
}

TEST(DocumentWriterTest, AWriteStoresTheTextStampsTheFileAndDropsTheDraft) {
    Sandbox box;
    auto doc = openFile(box.file("a.md"), "old");
    // A draft of it from before it had a file.
    doc->updateContent("draft text");
    DraftStore::write(*doc);
    const std::string draft = DraftStore::draftsDirectory() + "/" + *doc->draftID() + ".json";
    ASSERT_TRUE(pathExists(draft));
    doc->updateContent("new");

    auto outcome = DocumentWriter::write(*doc, true, nullptr);
    EXPECT_TRUE(outcome.written());
    EXPECT_EQ(readBytes(box.file("a.md")), "new");
    EXPECT_FALSE(doc->isDirty());
    EXPECT_EQ(doc->diskStamp(), FileEngine::stamp(box.file("a.md")));
    EXPECT_FALSE(doc->draftID());
    EXPECT_FALSE(pathExists(draft));
    EXPECT_FALSE(DocumentWriter::diskChange(*doc));
}

TEST(DocumentWriterTest, TheEncodingFallsBackToUtf8OnlyWhereTheOwnCannotCarryTheText) {
    Sandbox box;
    struct Case {
        const char* text;
        bool keep;
        std::string bytes;
        std::string encodingAfter;
    };
    const Case cases[] = {
        {"caf\xC3\xA9", true, "caf\xE9", "latin1"},           // Latin-1 carries é: kept
        {"\xE4\xB8\xAD", true, "\xE4\xB8\xAD", "utf-8"},      // it cannot carry 中: UTF-8, and the document says so
        {"caf\xC3\xA9", false, "caf\xC3\xA9", "latin1"},      // saves in UTF-8 by setting: the document keeps its label
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto doc = std::make_shared<OpenDocument>(box.file("l.txt"), std::nullopt, c.text, "", "latin1",
                                                  FormatRegistry::describe(".txt"));
        ASSERT_TRUE(DocumentWriter::write(*doc, c.keep, nullptr).written());
        EXPECT_EQ(readBytes(box.file("l.txt")), c.bytes);
        EXPECT_EQ(doc->encoding(), c.encodingAfter);
    }
}

TEST(DocumentWriterTest, NeverOverAnotherProgramsVersionAndAFailureLeavesTheDocumentDirty) {
    Sandbox box;
    auto doc = openFile(box.file("b.md"), "ours");
    doc->updateContent("edited");
    // Another program rewrites the file (another size, so the stamp differs).
    writeBytes(box.file("b.md"), "theirs, longer");
    auto outcome = DocumentWriter::write(*doc, true, nullptr);
    EXPECT_EQ(outcome.status, WriteOutcome::Status::changedOnDisk);
    EXPECT_EQ(readBytes(box.file("b.md")), "theirs, longer");
    EXPECT_TRUE(doc->isDirty());

    auto lost = std::make_shared<OpenDocument>(box.file("no/such/folder/c.md"), std::nullopt, "text", "", "utf-8",
                                               FormatRegistry::describe(".md"));
    outcome = DocumentWriter::write(*lost, true, nullptr);
    EXPECT_EQ(outcome.status, WriteOutcome::Status::failed);
    EXPECT_FALSE(outcome.error.empty());
    EXPECT_TRUE(lost->isDirty());

    auto untitled = OpenDocument::blank("x");
    EXPECT_EQ(DocumentWriter::write(*untitled, true, nullptr).status, WriteOutcome::Status::noFile);
}

TEST(DocumentWriterTest, AWriteFinishedAfterTheDocumentMovedIsNotItsState) {
    Sandbox box;
    auto doc = openFile(box.file("d.md"), "one");
    doc->updateContent("two");
    auto write = *DocumentWriter::plan(*doc, true);
    DocumentWriter::perform(write);
    doc->moveTo(box.file("e.md"), FormatRegistry::describe(".md"));
    EXPECT_FALSE(DocumentWriter::settle(*doc, write));
    EXPECT_TRUE(doc->isDirty());
    EXPECT_EQ(readBytes(box.file("d.md")), "two");
}

// The write is performed exactly once, by whoever comes first.
TEST(BackgroundWriteTest, QueuedRunningAndDone) {
    Sandbox box;
    auto doc = openFile(box.file("f.md"), "a");
    doc->updateContent("b");

    // The worker first: the main thread's wait finds it done.
    int performed = 0;
    auto counting = [&performed](DocumentWrite& w) {
        ++performed;
        DocumentWriter::perform(w);
    };
    BackgroundWrite first(doc, *DocumentWriter::plan(*doc, true), {}, counting);
    EXPECT_EQ(first.state(), BackgroundWrite::State::queued);
    first.run();
    EXPECT_EQ(first.state(), BackgroundWrite::State::done);
    EXPECT_EQ(first.finish().stamp, FileEngine::stamp(box.file("f.md")));
    first.run();
    EXPECT_EQ(performed, 1);

    // The main thread first: it writes in place and a late worker does nothing.
    doc->updateContent("c");
    BackgroundWrite second(doc, *DocumentWriter::plan(*doc, true), {}, counting);
    second.wait();
    EXPECT_EQ(second.state(), BackgroundWrite::State::done);
    EXPECT_EQ(readBytes(box.file("f.md")), "c");
    second.run();
    EXPECT_EQ(performed, 2);

    // Running on the worker: the main thread waits until it is done.
    std::promise<void> started;
    std::promise<void> release;
    auto released = release.get_future().share();
    auto blocking = [&](DocumentWrite& w) {
        started.set_value();
        released.wait();
        DocumentWriter::perform(w);
    };
    doc->updateContent("d");
    BackgroundWrite third(doc, *DocumentWriter::plan(*doc, true), {}, blocking);
    std::thread worker([&] { third.run(); });
    started.get_future().wait();
    EXPECT_EQ(third.state(), BackgroundWrite::State::running);
    auto waited = std::async(std::launch::async, [&] { third.wait(); });
    EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    release.set_value();
    waited.get();
    worker.join();
    EXPECT_EQ(third.state(), BackgroundWrite::State::done);
    EXPECT_EQ(readBytes(box.file("f.md")), "d");
    EXPECT_FALSE(third.finish().failure);
}

} // namespace
} // namespace kestro
