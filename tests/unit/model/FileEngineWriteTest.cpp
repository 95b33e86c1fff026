/*
 * Exercises FileEngine on real files in a Sandbox folder: encoding, saving, creating, renaming and
 * trashing. Saves are judged by what is found afterwards: the target's bytes, its mode and owner,
 * and a sorted folder listing that exposes leftover temporary files. The parameterised tests run
 * with unnamed and with named temporary files, chosen through atomicWriteTestHooks(), which is
 * shared state and so is reset after each of them. Other tests kill a saving child process or
 * plant temporary files under dead and living pids, to pin down what cleaning may remove.
 */
#include "ModelTestSupport.h"
#include "model/FileEngine.h"
#include "model/FilePath.h"
#include "platform/AtomicFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestro {
namespace {

using test::pathExists;
using test::readBytes;
using test::Sandbox;
using test::writeBytes;

// Sorting makes the listing independent of readdir's order, so tests can compare it with a literal
// vector. Hidden names are kept, which is what makes a leftover temporary file visible. A folder
// that cannot be opened gives an empty list, just as an empty folder does.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(dir)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// text is UTF-8 and bytes is the exact expected output, byte order mark included.
struct EncodeCase {
    const char* name;
    std::string text;
    std::string bytes;
};

// GoogleTest finds this by argument-dependent lookup. Without it a failing case would be shown as
// a dump of the struct's raw bytes.
void PrintTo(const EncodeCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.name).substr(0, 24)); }

class Encode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(Encode, Bytes) { EXPECT_EQ(FileEngine::encode(GetParam().text, GetParam().name), GetParam().bytes); }

// Strings with a zero byte need the explicit length, or they would end at the first zero. "h€" in
// utf-16le is 6 bytes: the mark FF FE, 68 00 for h, AC 20 for U+20AC. Plain "utf-16" means
// little-endian with a mark. When the encoding is unknown or lacks a character, the whole text
// falls back to UTF-8 without an error: "5 €" in latin1 ends in the three bytes E2 82 AC, while
// windows-1252 has the sign at 80.
INSTANTIATE_TEST_SUITE_P(
    Names, Encode,
    ::testing::Values(EncodeCase{"utf-8", "é", "\xC3\xA9"},
                      EncodeCase{"UTF-8-BOM", "é", "\xEF\xBB\xBF\xC3\xA9"},
                      EncodeCase{"utf-16le", "h€", std::string("\xFF\xFEh\0\xAC\x20", 6)},
                      EncodeCase{"utf-16be", "h€", std::string("\xFE\xFF\0h\x20\xAC", 6)},
                      EncodeCase{"utf-16", "h", std::string("\xFF\xFEh\0", 4)},
                      EncodeCase{"latin1", "café", "caf\xE9"},
                      EncodeCase{"latin1", "5 €", "5 \xE2\x82\xAC"},  // not representable: UTF-8
                      EncodeCase{"windows-1252", "5 €", "5 \x80"},
                      EncodeCase{"gbk", "中文", "\xD6\xD0\xCE\xC4"},
                      EncodeCase{"sjis", "かな", "\x82\xA9\x82\xC8"},
                      EncodeCase{"euc_kr", "한국", "\xC7\xD1\xB1\xB9"},
                      EncodeCase{"big5", "中文", "\xA4\xA4\xA4\xE5"},
                      EncodeCase{"shift_jis", "한국", "한국"},  // Hangul has no Shift JIS form
                      EncodeCase{"klingon", "x€", "x€"}));

// An unknown name gives an empty optional, and "utf8" without its hyphen is unknown. "utf-8-bom"
// yields the same value as plain UTF-8, so the value alone cannot tell whether a mark is to be
// written; that depends on the name.
TEST(FileEngineEncoding, NamesMapCaseInsensitively) {
    EXPECT_EQ(FileEngine::encoding("GB2312"), TextEncoding::gb18030);
    EXPECT_EQ(FileEngine::encoding("Shift-JIS"), TextEncoding::shiftJIS);
    EXPECT_EQ(FileEngine::encoding("ISO-8859-1"), TextEncoding::latin1);
    EXPECT_EQ(FileEngine::encoding("utf-8-bom"), TextEncoding::utf8);
    EXPECT_EQ(FileEngine::encoding("utf8"), std::nullopt);
}

// read() is given only the path, so it has to work out the encoding from the bytes that write()
// produced. One file serves all cases, so each later save also replaces content in a different
// encoding.
TEST(FileEngineWrite, RoundTripsEveryDetectedEncoding) {
    Sandbox box;
    const std::string path = box.file("doc.md");
    // The names are spelled the way read() reports them, because back.encoding is compared with
    // the same string. An alias that encode() accepts, such as "sjis", would not fit here.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"utf-8-bom", "mark kept"}, {"utf-16le", "ひらがな"}, {"utf-16be", "中文"},
        {"gb18030", "简体中文文本"}, {"shift_jis", "ひらがなとカタカナ"}, {"euc-kr", "한국어 문장"},
        {"big5", "繁體中文的文字"}, {"latin1", "crème brûlée, café"}};
    for (const auto& [name, text] : cases) {
        FileEngine::write(path, text, name);
        LoadedFile back = FileEngine::read(path);
        EXPECT_EQ(back.text, text) << name;
        EXPECT_EQ(back.encoding, name) << name;
    }
    // After eight saves the document is the sole entry, so no temporary file stayed behind.
    EXPECT_EQ(entries(box.dir()), std::vector<std::string>{"doc.md"});
}

// A save puts a new file in the old one's place, so mode and owner have to be carried over
// deliberately; otherwise they would be those of a freshly created file.
TEST(FileEngineWrite, KeepsPermissionBitsAndTemporaryNameFormat) {
    Sandbox box;
    const std::string path = box.file("private.md");
    writeBytes(path, "old");
    ::chmod(path.c_str(), 0640);
    FileEngine::write(path, "new", "utf-8");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // 07777 strips the file type from st_mode and keeps the permissions with setuid, setgid and
    // sticky.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(readBytes(path), "new");
    if (::geteuid() == 0) {  // only root can hand a file to someone else
        // Both ids differ from root's 0, so an owner that was not carried over would show.
        ASSERT_EQ(::chown(path.c_str(), 1234, 5678), 0);
        FileEngine::write(path, "newer", "utf-8");
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 5678u);
    }
    // The format is a dot, the document's name, the marker, the pid (42) and a time in
    // milliseconds. The pid is what lets a later save tell whether the file's maker is still
    // running.
    EXPECT_EQ(FileEngine::temporaryPath("/d/notes.md", 42, 1700000000123), "/d/.notes.md.kst-42-1700000000123.tmp");
}

TEST(FileEngineWrite, WritesThroughSymbolicLinks) {
    Sandbox box;
    ::mkdir(box.file("real").c_str(), 0755);
    writeBytes(box.file("real/doc.md"), "old");
    // A relative destination counts from the link's folder, not from the working directory, and
    // the save must resolve it that way.
    ASSERT_EQ(::symlink("real/doc.md", box.file("link.md").c_str()), 0);
    FileEngine::write(box.file("link.md"), "new", "utf-8");
    struct stat st {};
    // lstat describes the link itself; stat would follow it and report a regular file either way.
    ASSERT_EQ(::lstat(box.file("link.md").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(readBytes(box.file("real/doc.md")), "new");
}

// A save writes its content into an unnamed file (O_TMPFILE) where the file
// system has them, and into a named temporary file elsewhere; both ways keep
// the same promises.
enum class WritePath { unnamed, named };

void PrintTo(WritePath p, std::ostream* os) { *os << (p == WritePath::unnamed ? "unnamed" : "named"); }

// Finds out by trying, since support depends on the file system that holds the folder and not just
// on the kernel. The probe file has no name, so closing its descriptor removes it.
bool unnamedFilesSupported(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

class FileEngineWritePaths : public ::testing::TestWithParam<WritePath> {
protected:
    // box is a member, so its folder exists by now and the probe asks the very file system the
    // saves will use. Skipping keeps the unnamed case from passing by way of named files.
    void SetUp() override {
        if (GetParam() == WritePath::unnamed && !unnamedFilesSupported(box.dir()))
            GTEST_SKIP() << "no O_TMPFILE on this file system";
        atomicWriteTestHooks().namedTemporaryOnly = GetParam() == WritePath::named;
    }
    // Replaces the whole hook set, so neither the forced path nor a callback that refers to a
    // finished test's local variables reaches the next test. GoogleTest calls this even when SetUp
    // skipped.
    void TearDown() override { atomicWriteTestHooks() = {}; }

    Sandbox box;
};

// The returned text becomes part of the test's name, where GoogleTest accepts letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Both, FileEngineWritePaths, ::testing::Values(WritePath::unnamed, WritePath::named),
                         [](const auto& info) { return info.param == WritePath::unnamed ? "Unnamed" : "Named"; });

// Compares the two ends: for "private.md" and pid 42 the name must start with
// ".private.md.kst-42-" and end in ".tmp". The time in between is left open because the caller
// cannot know it.
bool isOurTemporaryOf(const std::string& name, const std::string& document) {
    const std::string prefix = "." + document + ".kst-" + std::to_string(::getpid()) + "-";
    return name.starts_with(prefix) && name.ends_with(".tmp");
}

TEST_P(FileEngineWritePaths, ContentIsNamedOnlyOnceFlushedAndCarriesTheOldPermissions) {
    const std::string target = box.file("private.md");
    writeBytes(target, "old");
    ::chmod(target.c_str(), 0640);
    std::vector<std::string> seen;
    std::string targetMeanwhile, temporaryBytes;
    mode_t temporaryMode = 0;
    // Runs inside write(), when the new content is flushed but the target not yet replaced, which
    // makes the state in between observable. It mainly collects; the collected values are checked
    // after write() returns.
    atomicWriteTestHooks().afterContentFlushed = [&](const std::string& folder) {
        EXPECT_EQ(folder, box.dir());
        seen = entries(folder);
        targetMeanwhile = readBytes(target);
        for (const std::string& name : seen) {
            if (name == "private.md") continue;
            struct stat st {};
            ::stat(box.file(name).c_str(), &st);
            temporaryMode = st.st_mode & 07777;
            temporaryBytes = readBytes(box.file(name));
        }
    };
    FileEngine::write(target, "新的 text", "utf-8");

    EXPECT_EQ(targetMeanwhile, "old");
    if (GetParam() == WritePath::unnamed) {
        // Nothing in the folder while the content is on its way: a kill leaves no trace.
        EXPECT_EQ(seen, std::vector<std::string>{"private.md"});
    } else {
        // The leading dot sorts before "p", so the temporary file is seen[0]. It must carry mode
        // 0640 already: if that were set only after the rename, the new text would for a moment be
        // open to more users than the old.
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_TRUE(isOurTemporaryOf(seen[0], "private.md")) << seen[0];
        EXPECT_EQ(temporaryMode, 0640u);
        EXPECT_EQ(temporaryBytes, "新的 text");
    }
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(readBytes(target), "新的 text");

    // A new file gets the usual mode.
    atomicWriteTestHooks().afterContentFlushed = nullptr;
    // The mask can be read only by setting it, so the next call puts the original back at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    FileEngine::write(box.file("fresh.md"), "", "utf-8");
    ASSERT_EQ(::stat(box.file("fresh.md").c_str(), &st), 0);
    // With a mask of 022, for example, this is 0644.
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
    // The extra parentheses keep the macro from splitting the list at its comma.
    EXPECT_EQ(entries(box.dir()), (std::vector<std::string>{"fresh.md", "private.md"}));
}

TEST_P(FileEngineWritePaths, TakenTemporaryNamesAreNeitherReusedNorClobbered) {
    // Files of this process (so never stale) under the names a save in the next
    // moments would pick first, as when two saves of a file meet.
    const std::string target = box.file("doc.md");
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    std::vector<std::string> taken;
    for (int64_t ms = now; ms < now + 30; ++ms) {
        // One name per millisecond, 30 in all. A save that starts within that time and builds its
        // name from the clock meets a taken one and has to move on to a free name.
        taken.push_back(FileEngine::temporaryPath(target, ::getpid(), ms));
        writeBytes(taken.back(), "someone else's");
    }
    FileEngine::write(target, "mine", "utf-8");
    EXPECT_EQ(readBytes(target), "mine");
    // A save that opened an existing name would overwrite one of these texts, and its rename would
    // then take that file away.
    for (const std::string& path : taken) EXPECT_EQ(readBytes(path), "someone else's") << path;
    EXPECT_EQ(entries(box.dir()).size(), taken.size() + 1);
}

// The temporary name adds its marker to the file's own name: a name near the
// system's limit (about 75 Chinese characters) must still save, and its
// temporary file must still be recognised as ours.
TEST_P(FileEngineWritePaths, NamesUpToTheLimitSave) {
    auto asciiName = [](size_t bytes) { return std::string(bytes - 3, 'n') + ".md"; };
    // Adds 3-byte characters while another one and ".md" still fit, then pads with x to the exact
    // length. For 200 bytes that is 65 characters (195 bytes), two x and ".md"; for 225 it is 74
    // characters (222 bytes) and no padding.
    auto cjkName = [](size_t bytes) {
        std::string name;
        while (name.size() + 3 + 3 <= bytes) name += "文";
        return name + std::string(bytes - 3 - name.size(), 'x') + ".md";
    };
    // The temporary name adds 24 bytes plus the digits of the pid. With a seven-digit pid that
    // makes 31, so a name of 224 bytes just reaches the limit of 255 and one of 225 has to be
    // shortened. At 255 bytes shortening is needed whatever the pid.
    for (size_t bytes : {size_t{4}, size_t{200}, size_t{224}, size_t{225}, size_t{255}}) {
        for (const std::string& name : {asciiName(bytes), cjkName(bytes)}) {
            SCOPED_TRACE(name);
            ASSERT_EQ(name.size(), bytes);
            const std::string target = box.file(name);
            const std::string temporary = FileEngine::temporaryPath(target, ::getpid(), 1700000000123);
            const std::string temporaryName = FilePath::lastComponent(temporary);
            EXPECT_LE(temporaryName.size(), size_t{NAME_MAX});
            // Only the document's part may be shortened. Marker, pid and time must stay whole, or
            // cleaning could not recognise the file.
            EXPECT_TRUE(temporaryName.ends_with(".kst-" + std::to_string(::getpid()) + "-1700000000123.tmp"));
            // Cut at a character boundary: the name is still valid UTF-8.
            EXPECT_NE(static_cast<unsigned char>(temporaryName[temporaryName.find(".kst-") - 1]) & 0xC0, 0xC0u);
            // The first save creates the file and the second replaces it, so both cases get by
            // with the shortened name.
            FileEngine::write(target, "saved 保存", "utf-8");
            FileEngine::write(target, "again", "utf-8");
            EXPECT_EQ(readBytes(target), "again");
            EXPECT_EQ(entries(box.dir()), std::vector<std::string>{name});
            ::unlink(target.c_str());
        }
    }
}

TEST_P(FileEngineWritePaths, FailedRenameLeavesTargetAndNoTemporary) {
    // The target replaced by a folder: rename cannot put a file there.
    const std::string target = box.file("doc.md");
    ::mkdir(target.c_str(), 0755);
    // Makes the folder non-empty, so any attempt to clear it out of the way would show.
    writeBytes(target + "/inside.txt", "keep");
    try {
        FileEngine::write(target, "new", "utf-8");
        FAIL();
    } catch (const FileError& e) {
        EXPECT_EQ(e.kind(), FileError::Kind::io);
        // The prefix tells which step failed: here the final replacement, while the tests below
        // get a different one for writing the temporary file. The system's own error text follows
        // it.
        EXPECT_EQ(e.description(), "保存失败：Is a directory");
    }
    EXPECT_EQ(readBytes(target + "/inside.txt"), "keep");
    EXPECT_EQ(entries(box.dir()), std::vector<std::string>{"doc.md"});
}

TEST_P(FileEngineWritePaths, FullFileSystemFailsWithIoAndKeepsOldFile) {
    const std::string mountPoint = box.file("small");
    ::mkdir(mountPoint.c_str(), 0755);
    // Mounting needs privileges, so an ordinary user sees this test skipped.
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    const std::string target = mountPoint + "/doc.md";
    // The old 100 KiB fit into the 256 KiB file system. The new 400 KiB would not fit even if it
    // were empty, so the failure does not depend on what else takes up space.
    const std::string old(100 * 1024, 'o');
    writeBytes(target, old);
    try {
        FileEngine::write(target, std::string(400 * 1024, 'n'), "utf-8");
        // Does not end the test, unlike FAIL(), which would return here and leave the tmpfs
        // mounted.
        ADD_FAILURE() << "a write larger than the file system succeeded";
    } catch (const FileError& e) {
        EXPECT_EQ(e.kind(), FileError::Kind::io);
        EXPECT_EQ(e.description(), "无法写入临时文件：No space left on device");
    }
    EXPECT_EQ(readBytes(target), old);
    EXPECT_EQ(entries(mountPoint), std::vector<std::string>{"doc.md"});
    ::umount(mountPoint.c_str());
}

TEST(FileEngineWrite, UnwritableFolderLeavesTargetUntouched) {
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    Sandbox box;
    const std::string target = box.file("doc.md");
    writeBytes(target, "old");
    ::chmod(box.dir().c_str(), 0555);
    try {
        // Mode 0555 forbids new entries in the folder, but the document itself is still writable.
        // A save that fell back to writing in place would succeed here, so the error and the
        // unchanged text together rule that out.
        FileEngine::write(target, "new", "utf-8");
        // Lets the test run on, so that the folder gets its write permission back.
        ADD_FAILURE();
    } catch (const FileError& e) {
        EXPECT_EQ(e.description(), "无法写入临时文件：Permission denied");
    }
    ::chmod(box.dir().c_str(), 0755);
    EXPECT_EQ(readBytes(target), "old");
    EXPECT_EQ(entries(box.dir()), std::vector<std::string>{"doc.md"});
}

TEST(FileEngineWrite, KilledSaveNeverLeavesAPartialFile) {
    Sandbox box;
    const std::string target = box.file("doc.md");
    // The two texts differ in letter and in length, so a cut or mixed file equals neither of them.
    const std::string a(256 * 1024, 'a');
    const std::string b = std::string(160 * 1024, 'b') + "中文";
    // The child writes b first, so starting from a makes its very first save a visible change in
    // round 0.
    FileEngine::write(target, a, "utf-8");
    for (int round = 0; round < 20; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child must not return into GoogleTest or destroy its copy of box, which names the
        // parent's folder. It leaves by the kill or, if a save throws, by _exit.
        if (child == 0) {
            for (int i = 0;; ++i) {
                try {
                    FileEngine::write(target, i % 2 ? a : b, "utf-8");
                } catch (...) {
                    ::_exit(3);
                }
            }
        }
        // Check the file all along until the child has replaced it at least
        // once, then a few reads more so the kill lands at varying points.
        const std::string before = readBytes(target);
        int extra = round % 7;
        // The bound ends the loop even if the content never differs from before.
        for (int checks = 0; checks < 100000; ++checks) {
            std::string now = readBytes(target);
            ASSERT_TRUE(now == a || now == b) << "partial file of " << now.size() << " bytes";
            // extra counts down only on reads that differ from before. Round 0 stops at the first
            // such read; round 2 starts with extra at 2 and stops at the third.
            if (now != before && extra-- <= 0) break;
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // An exit with status 3 would mean that a save threw; only death by the signal shows that
        // the child was still saving.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped by itself";
        // The child is dead and reaped by now, so nothing can change the file during this read.
        std::string after = readBytes(target);
        ASSERT_TRUE(after == a || after == b) << "partial file of " << after.size() << " bytes";
    }
    // Whatever the kills left behind is of the kind a save removes.
    const int folder = ::open(box.dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    removeStaleTemporaries(folder);
    ::close(folder);
    EXPECT_EQ(entries(box.dir()), std::vector<std::string>{"doc.md"});
}

// A pid that belonged to a process of ours that has exited.
pid_t deadPid() {
    const pid_t child = ::fork();
    // _exit skips exit handlers and does not flush output buffers copied from the parent.
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    // waitpid has reaped the child, so not even a zombie holds the pid.
    return child;
}

TEST(FileEngineWrite, NextSaveRemovesOnlyTemporariesOfDeadSaves) {
    Sandbox box;
    const std::string dead = std::to_string(deadPid());
    const std::string own = std::to_string(::getpid());
    // What gets planted under the name, since a matching name is not enough for removal.
    enum Kind { file, folder, link, foreignFile };
    struct Case {
        std::string name;
        Kind kind;
        bool removed;
    };
    // Only the first three may go. The third shows that the last marker counts: its document is
    // "x.kst-1". The others fail on a living process, the leading dot, an empty document name, the
    // time, the pid (empty, zero-padded or, as 99999999999, above the 32-bit limit of 2147483647),
    // the ending, the marker, or being a folder or link.
    std::vector<Case> cases = {
        {".doc.md.kst-" + dead + "-1700000000123.tmp", file, true},
        {".other notes.txt.kst-" + dead + "-5.tmp", file, true},  // any file of the folder
        {".x.kst-1.kst-" + dead + "-7.tmp", file, true},
        {".doc.md.kst-" + own + "-1.tmp", file, false},  // a save of this process
        {".doc.md.kst-1-1.tmp", file, false},            // pid 1 is always alive
        {"doc.md.kst-" + dead + "-1.tmp", file, false},
        {".kst-" + dead + "-1.tmp", file, false},
        {".doc.md.kst-" + dead + "-.tmp", file, false},
        {".doc.md.kst-" + dead + "-1x.tmp", file, false},
        {".doc.md.kst--1.tmp", file, false},
        {".doc.md.kst-0" + dead + "-1.tmp", file, false},
        {".doc.md.kst-99999999999-1.tmp", file, false},
        {".doc.md.kst-" + dead + "-1.tmp~", file, false},
        {".doc.md.tmp-" + dead + "-1", file, false},
        {".dir.kst-" + dead + "-1.tmp", folder, false},
        {".link.kst-" + dead + "-1.tmp", link, false},
    };
    // Root is permitted to delete this file, so its survival shows that cleaning looks at the
    // owner.
    if (::geteuid() == 0) cases.push_back({".theirs.kst-" + dead + "-1.tmp", foreignFile, false});
    writeBytes(box.file("victim.md"), "victim");
    for (const Case& c : cases) {
        const std::string path = box.file(c.name);
        switch (c.kind) {
        case file: writeBytes(path, "x"); break;
        case foreignFile:
            writeBytes(path, "x");
            ASSERT_EQ(::chown(path.c_str(), 1234, 1234), 0);
            break;
        case folder:
            ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
            writeBytes(path + "/inside", "x");
            break;
        case link: ASSERT_EQ(::symlink("victim.md", path.c_str()), 0); break;
        }
    }

    // Cleaning happens as part of an ordinary save in the folder; nothing here calls it directly.
    FileEngine::write(box.file("doc.md"), "saved", "utf-8");

    EXPECT_EQ(readBytes(box.file("doc.md")), "saved");
    EXPECT_EQ(readBytes(box.file("victim.md")), "victim");
    for (const Case& c : cases) EXPECT_EQ(pathExists(box.file(c.name)), !c.removed) << c.name;
    EXPECT_EQ(readBytes(box.file(".dir.kst-" + dead + "-1.tmp/inside")), "x");
}

TEST(FileEngineWrite, CleaningSkipsFoldersOfMoreThanTenThousandEntries) {
    Sandbox box;
    const std::string stale = box.file(".doc.md.kst-" + std::to_string(deadPid()) + "-1.tmp");
    writeBytes(stale, "x");
    // Creates maxEntriesCleaned files, which together with the stale one puts the folder one entry
    // over the limit.
    for (int i = 1; i < maxEntriesCleaned + 1; ++i) {
        const int fd = ::open(box.file("f" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    const int folder = ::open(box.dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    EXPECT_EQ(removeStaleTemporaries(folder), 0);  // 10,001 entries
    EXPECT_TRUE(pathExists(stale));
    ::unlink(box.file("f1").c_str());
    // The limit itself is still cleaned. The descriptor is the one used before, so the scan has to
    // start from the beginning of the folder again, wherever the first one stopped.
    EXPECT_EQ(removeStaleTemporaries(folder), 1);  // 10,000
    EXPECT_FALSE(pathExists(stale));
    ::close(folder);
}

TEST(FileEngineCreate, FilesFoldersAndRenames) {
    Sandbox box;
    const std::string d = box.dir();
    EXPECT_EQ(FileEngine::createFile(d, "readme"), d + "/readme.md");
    EXPECT_EQ(FileEngine::createFile(d, "notes.txt"), d + "/notes.txt");
    EXPECT_EQ(FileEngine::createFile(d, "b"), d + "/b.md");
    EXPECT_EQ(test::readBytes(d + "/b.md"), "");
    // Turns the outcome into a string, so one comparison covers both the message and the absence
    // of an error. Exceptions of other types pass through and fail the test.
    auto ioError = [](auto&& op) -> std::string {
        try {
            op();
        } catch (const FileError& e) {
            return e.description();
        }
        return "(none)";
    };
    EXPECT_EQ(ioError([&] { FileEngine::createFile(d, "readme.md"); }), "文件已存在");
    // A typed name is one path component: nothing is made outside the folder.
    for (const std::string& bad : std::vector<std::string>{"", ".", "..", "a/b", "dir/", "../up", "/abs",
                                                         std::string("x\0y", 3)}) {
        // All three operations apply the same rule to the typed name. The zero byte matters
        // because system calls would read "x\0y" as just "x".
        EXPECT_EQ(ioError([&] { FileEngine::createFile(d, bad); }), "无效的文件路径") << bad;
        EXPECT_EQ(ioError([&] { FileEngine::createFolder(d, bad); }), "无效的文件路径") << bad;
        EXPECT_EQ(ioError([&] { FileEngine::rename(d + "/b.md", bad); }), "无效的文件路径") << bad;
    }
    EXPECT_FALSE(pathExists(box.dir() + "/../up.md"));
    EXPECT_EQ(FileEngine::createFolder(d, "sub"), d + "/sub");
    EXPECT_EQ(ioError([&] { FileEngine::createFolder(d, "sub"); }), "文件夹已存在");
    // A parent folder that does not exist is reported as PlatformError, not with one of the
    // messages checked above.
    EXPECT_THROW(FileEngine::createFolder(d + "/missing", "x"), PlatformError);

    // A name without an extension inherits the old one, whereas ".env" on the next line counts as
    // complete and gets nothing added.
    EXPECT_EQ(FileEngine::rename(d + "/notes.txt", "draft"), d + "/draft.txt");
    EXPECT_EQ(FileEngine::rename(d + "/draft.txt", ".env"), d + "/.env");
    // Renaming to the current name succeeds; the check for an existing name must not trip over the
    // file itself.
    EXPECT_EQ(FileEngine::rename(d + "/readme.md", "readme.md"), d + "/readme.md");
    // The check applies to the completed name: "b" becomes b.md, which was created above.
    EXPECT_EQ(ioError([&] { FileEngine::rename(d + "/readme.md", "b"); }), "名称已存在");
    EXPECT_EQ(ioError([&] { FileEngine::rename(d + "/readme.md", std::string("x\0y", 3)); }), "无效的文件路径");
    EXPECT_TRUE(pathExists(d + "/readme.md"));
    // Folders get no extension added.
    EXPECT_EQ(FileEngine::rename(d + "/sub", "Sub2"), d + "/Sub2");
}

TEST(FileEngineCreate, NonUtf8NamesSaveAndRename) {
    Sandbox box;
    // Paths have to be handled as plain bytes; a conversion to UTF-8 anywhere would lead to a
    // different file.
    const std::string name = box.file("\xC4\xE3\xBA\xC3.md");  // GBK bytes, not UTF-8
    FileEngine::write(name, "text", "utf-8");
    EXPECT_EQ(FileEngine::read(name).text, "text");
    // The inherited extension works for such names too.
    EXPECT_EQ(FileEngine::rename(name, "\xB0\xA1"), box.file("\xB0\xA1.md"));
    EXPECT_EQ(readBytes(box.file("\xB0\xA1.md")), "text");
}

TEST(FileEngineTrash, GoesThroughThePlatform) {
    Sandbox box;
    writeBytes(box.file("x.md"), "x");
    FileEngine::trash(box.file("x.md"));
    // The sandbox's desktop records the paths it is asked to trash, so the test shows the request
    // and its exact path.
    EXPECT_EQ(box.desktop->trashed, std::vector<std::string>{box.file("x.md")});
    // Failures are keyed by path, so y.md need not exist. The message must reach the caller
    // unchanged.
    box.desktop->trashFailures[box.file("y.md")] = "Trash unavailable";
    try {
        FileEngine::trash(box.file("y.md"));
        FAIL();
    } catch (const PlatformError& e) {
        EXPECT_STREQ(e.what(), "Trash unavailable");
    }
}

} // namespace
} // namespace kestro
