#include "ModelTestSupport.h"
#include "model/FileEngine.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <dirent.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestro {
namespace {

using test::pathExists;
using test::readBytes;
using test::Sandbox;
using test::writeBytes;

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

struct EncodeCase {
    const char* name;
    std::string text;
    std::string bytes;
};

void PrintTo(const EncodeCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.name).substr(0, 24)); }

class Encode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(Encode, Bytes) { EXPECT_EQ(FileEngine::encode(GetParam().text, GetParam().name), GetParam().bytes); }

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

TEST(FileEngineEncoding, NamesMapCaseInsensitively) {
    EXPECT_EQ(FileEngine::encoding("GB2312"), TextEncoding::gb18030);
    EXPECT_EQ(FileEngine::encoding("Shift-JIS"), TextEncoding::shiftJIS);
    EXPECT_EQ(FileEngine::encoding("ISO-8859-1"), TextEncoding::latin1);
    EXPECT_EQ(FileEngine::encoding("utf-8-bom"), TextEncoding::utf8);
    EXPECT_EQ(FileEngine::encoding("utf8"), std::nullopt);
}

TEST(FileEngineWrite, RoundTripsEveryDetectedEncoding) {
    Sandbox box;
    const std::string path = box.file("doc.md");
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
    EXPECT_EQ(entries(box.dir()), std::vector<std::string>{"doc.md"});
}

TEST(FileEngineWrite, KeepsPermissionBitsAndTemporaryNameFormat) {
    Sandbox box;
    const std::string path = box.file("private.md");
    writeBytes(path, "old");
    ::chmod(path.c_str(), 0640);
    FileEngine::write(path, "new", "utf-8");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(readBytes(path), "new");
    if (::geteuid() == 0) {  // only root can hand a file to someone else
        ASSERT_EQ(::chown(path.c_str(), 1234, 5678), 0);
        FileEngine::write(path, "newer", "utf-8");
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 5678u);
    }
    EXPECT_EQ(FileEngine::temporaryPath("/d/notes.md", 42, 1700000000123), "/d/.notes.md.kst-42-1700000000123.tmp");
}

TEST(FileEngineWrite, WritesThroughSymbolicLinks) {
    Sandbox box;
    ::mkdir(box.file("real").c_str(), 0755);
    writeBytes(box.file("real/doc.md"), "old");
    ASSERT_EQ(::symlink("real/doc.md", box.file("link.md").c_str()), 0);
    FileEngine::write(box.file("link.md"), "new", "utf-8");
    struct stat st {};
    ASSERT_EQ(::lstat(box.file("link.md").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(readBytes(box.file("real/doc.md")), "new");
}

TEST(FileEngineWrite, FailedRenameLeavesTargetAndNoTemporary) {
    Sandbox box;
    // The target replaced by a folder: rename cannot put a file there.
    const std::string target = box.file("doc.md");
    ::mkdir(target.c_str(), 0755);
    writeBytes(target + "/inside.txt", "keep");
    try {
        FileEngine::write(target, "new", "utf-8");
        FAIL();
    } catch (const FileError& e) {
        EXPECT_EQ(e.kind(), FileError::Kind::io);
        EXPECT_EQ(e.description(), "保存失败：Is a directory");
    }
    EXPECT_EQ(readBytes(target + "/inside.txt"), "keep");
    EXPECT_EQ(entries(box.dir()), std::vector<std::string>{"doc.md"});
}

TEST(FileEngineWrite, UnwritableFolderLeavesTargetUntouched) {
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    Sandbox box;
    const std::string target = box.file("doc.md");
    writeBytes(target, "old");
    ::chmod(box.dir().c_str(), 0555);
    try {
        FileEngine::write(target, "new", "utf-8");
        ADD_FAILURE();
    } catch (const FileError& e) {
        EXPECT_EQ(e.description(), "无法写入临时文件：Permission denied");
    }
    ::chmod(box.dir().c_str(), 0755);
    EXPECT_EQ(readBytes(target), "old");
    EXPECT_EQ(entries(box.dir()), std::vector<std::string>{"doc.md"});
}

TEST(FileEngineWrite, FullFileSystemFailsWithIoAndKeepsOldFile) {
    Sandbox box;
    const std::string mountPoint = box.file("small");
    ::mkdir(mountPoint.c_str(), 0755);
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    const std::string target = mountPoint + "/doc.md";
    const std::string old(100 * 1024, 'o');
    writeBytes(target, old);
    try {
        FileEngine::write(target, std::string(400 * 1024, 'n'), "utf-8");
        ADD_FAILURE() << "a write larger than the file system succeeded";
    } catch (const FileError& e) {
        EXPECT_EQ(e.kind(), FileError::Kind::io);
        EXPECT_EQ(e.description(), "无法写入临时文件：No space left on device");
    }
    EXPECT_EQ(readBytes(target), old);
    EXPECT_EQ(entries(mountPoint), std::vector<std::string>{"doc.md"});
    ::umount(mountPoint.c_str());
}

TEST(FileEngineWrite, KilledSaveNeverLeavesAPartialFile) {
    Sandbox box;
    const std::string target = box.file("doc.md");
    const std::string a(256 * 1024, 'a');
    const std::string b = std::string(160 * 1024, 'b') + "中文";
    FileEngine::write(target, a, "utf-8");
    for (int round = 0; round < 20; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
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
        for (int checks = 0; checks < 100000; ++checks) {
            std::string now = readBytes(target);
            ASSERT_TRUE(now == a || now == b) << "partial file of " << now.size() << " bytes";
            if (now != before && extra-- <= 0) break;
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped by itself";
        std::string after = readBytes(target);
        ASSERT_TRUE(after == a || after == b) << "partial file of " << after.size() << " bytes";
    }
}

TEST(FileEngineCreate, FilesFoldersAndRenames) {
    Sandbox box;
    const std::string d = box.dir();
    EXPECT_EQ(FileEngine::createFile(d, "readme"), d + "/readme.md");
    EXPECT_EQ(FileEngine::createFile(d, "notes.txt"), d + "/notes.txt");
    EXPECT_EQ(FileEngine::createFile(d, "a/b"), d + "/b.md");
    EXPECT_EQ(test::readBytes(d + "/b.md"), "");
    auto ioError = [](auto&& op) -> std::string {
        try {
            op();
        } catch (const FileError& e) {
            return e.description();
        }
        return "(none)";
    };
    EXPECT_EQ(ioError([&] { FileEngine::createFile(d, "readme.md"); }), "文件已存在");
    EXPECT_EQ(ioError([&] { FileEngine::createFile(d, ""); }), "无效的文件路径");
    EXPECT_EQ(FileEngine::createFile(d, "dir/"), d + "/dir.md");
    EXPECT_EQ(FileEngine::createFolder(d, "sub"), d + "/sub");
    EXPECT_EQ(ioError([&] { FileEngine::createFolder(d, "sub"); }), "文件夹已存在");
    EXPECT_THROW(FileEngine::createFolder(d + "/missing", "x"), PlatformError);

    EXPECT_EQ(FileEngine::rename(d + "/notes.txt", "draft"), d + "/draft.txt");
    EXPECT_EQ(FileEngine::rename(d + "/draft.txt", ".env"), d + "/.env");
    EXPECT_EQ(FileEngine::rename(d + "/readme.md", "readme.md"), d + "/readme.md");
    EXPECT_EQ(ioError([&] { FileEngine::rename(d + "/readme.md", "b"); }), "名称已存在");
    EXPECT_EQ(ioError([&] { FileEngine::rename(d + "/readme.md", std::string("x\0y", 3)); }), "无效的文件路径");
    EXPECT_TRUE(pathExists(d + "/readme.md"));
    EXPECT_EQ(FileEngine::rename(d + "/sub", "Sub2"), d + "/Sub2");
}

TEST(FileEngineCreate, NonUtf8NamesSaveAndRename) {
    Sandbox box;
    const std::string name = box.file("\xC4\xE3\xBA\xC3.md");  // GBK bytes, not UTF-8
    FileEngine::write(name, "text", "utf-8");
    EXPECT_EQ(FileEngine::read(name).text, "text");
    EXPECT_EQ(FileEngine::rename(name, "\xB0\xA1"), box.file("\xB0\xA1.md"));
    EXPECT_EQ(readBytes(box.file("\xB0\xA1.md")), "text");
}

TEST(FileEngineTrash, GoesThroughThePlatform) {
    Sandbox box;
    writeBytes(box.file("x.md"), "x");
    FileEngine::trash(box.file("x.md"));
    EXPECT_EQ(box.desktop->trashed, std::vector<std::string>{box.file("x.md")});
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
