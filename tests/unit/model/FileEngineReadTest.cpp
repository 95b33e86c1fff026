/*
 * Tests how file bytes become text: first the choice of encoding from the bytes alone, then
 * reading from disk with its limits and errors. Detection is tried on long real texts, on short
 * byte strings at the edges of each rule, and on texts encoded here and decoded again. The reading
 * tests cover what the size check cannot foresee, such as files that change during the read,
 * devices and pipes. They do so partly through a hook that runs between the size check and the
 * read; it is shared by the whole process, so a test that sets it must clear it before it ends.
 */
#include "ModelTestSupport.h"
#include "model/FileEngine.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace kestro {
namespace {

using test::fixture;
using test::Sandbox;
using test::writeBytes;

// Uses the engine's own encoder, so the tests built on it are round trips.
std::string iconvLike(const std::string& utf8, const char* name) { return FileEngine::encode(utf8, name); }

// ---- detection over real texts --------------------------------------------

struct DetectionCase {
    const char* fixture;
    // The label the engine must report, which need not be the fixture's own encoding: the cp1252
    // text is expected as latin1.
    const char* encoding;
    const char* contains;  // a phrase of the correct decoding
};

void PrintTo(const DetectionCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.fixture).substr(0, 24)); }

class EncodingDetection : public ::testing::TestWithParam<DetectionCase> {};

TEST_P(EncodingDetection, RealCatalogueText) {
    const auto& c = GetParam();
    LoadedFile file = FileEngine::decode(fixture("encodings/" + std::string(c.fixture)));
    EXPECT_EQ(file.encoding, c.encoding);
    // A right label is not enough: the phrase shows that the bytes were also turned into the right
    // characters.
    EXPECT_NE(file.text.find(c.contains), std::string::npos) << file.text.substr(0, 200);
}

// Translations of coreutils and apt from Debian's catalogues (see
// tests/fixtures/model/make_encoding_fixtures.sh).
INSTANTIATE_TEST_SUITE_P(
    Catalogues, EncodingDetection,
    ::testing::Values(DetectionCase{"ja-coreutils.sjis", "shift_jis", "16 進数と解釈されます"},
                      DetectionCase{"ja-apt.sjis", "shift_jis", "インストールされているバージョン"},
                      DetectionCase{"ko-coreutils.euckr", "euc-kr", "접두사"},
                      DetectionCase{"ko-apt.euckr", "euc-kr", "설치"},
                      DetectionCase{"zhtw-coreutils.big5", "big5", "十六進位數"},
                      DetectionCase{"zhtw-apt.big5", "big5", "已安裝"},
                      DetectionCase{"zhcn-coreutils.gb18030", "gb18030", "十六进制数"},
                      DetectionCase{"zhcn-apt.gb18030", "gb18030", "已安装"},
                      DetectionCase{"fr-coreutils.latin1", "latin1", "hexadécimal"},
                      DetectionCase{"de-coreutils.cp1252", "latin1", "hexadezimal"}));

struct ShortCase {
    const char* name;
    // A std::string, because many inputs contain NUL bytes; those are built with an explicit
    // length, or the literal would end at the first NUL.
    std::string bytes;
    const char* encoding;
    std::string text;
};

void PrintTo(const ShortCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.name).substr(0, 24)); }

class ShortTexts : public ::testing::TestWithParam<ShortCase> {};

TEST_P(ShortTexts, Decode) {
    const auto& c = GetParam();
    LoadedFile file = FileEngine::decode(c.bytes);
    EXPECT_EQ(file.encoding, c.encoding);
    EXPECT_EQ(file.text, c.text);
}

// Latin-1 takes what the other rules refuse, mapping each byte to the code point of the same
// value: byte EF becomes U+00EF, and 93 stays a control character instead of a curly quote. The
// UTF-16 pair D83D DE00 joins into U+1F600, four bytes in UTF-8. In "\xE9\x65" the letter e is
// written as an escape because a plain e would be read as another hex digit of the one before.
INSTANTIATE_TEST_SUITE_P(
    Rules, ShortTexts,
    ::testing::Values(
        ShortCase{"empty", "", "utf-8", ""},
        ShortCase{"ascii", "hello", "utf-8", "hello"},
        ShortCase{"utf8", "日本語", "utf-8", "日本語"},
        ShortCase{"bom", "\xEF\xBB\xBFhi", "utf-8-bom", "hi"},
        ShortCase{"bomOnly", "\xEF\xBB\xBF", "utf-8-bom", ""},
        // a mark followed by invalid UTF-8 is neither utf-8-bom nor utf-8
        ShortCase{"bomThenInvalid", "\xEF\xBB\xBF\xFFx", "latin1", "\xC3\xAF\xC2\xBB\xC2\xBF\xC3\xBFx"},
        ShortCase{"utf16le", std::string("\xFF\xFEh\0i\0", 6), "utf-16le", "hi"},
        ShortCase{"utf16be", std::string("\xFE\xFF\0h\0i", 6), "utf-16be", "hi"},
        ShortCase{"utf16leSurrogates", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "utf-16le", "\xF0\x9F\x98\x80"},
        // odd length: not UTF-16 after all
        ShortCase{"utf16leOdd", std::string("\xFF\xFEh\0i", 5), "latin1", std::string("\xC3\xBF\xC3\xBEh\0i", 7)},
        ShortCase{"truncatedUtf8", "caf\xC3", "latin1", "caf\xC3\x83"},
        ShortCase{"overlongUtf8", "\xC0\xAF", "latin1", "\xC3\x80\xC2\xAF"},
        ShortCase{"surrogateUtf8", "\xED\xA0\x80", "latin1", "\xC3\xAD\xC2\xA0\xC2\x80"},
        // GB 18030 needs two ideographs; one among ASCII falls through to latin1
        ShortCase{"gbTwoIdeographs", "\xD6\xD0\xCE\xC4", "gb18030", "中文"},
        ShortCase{"gbOneIdeograph", "abc \xD6\xD0 def", "latin1", "abc \xC3\x96\xC3\x90 def"},
        ShortCase{"latin1Prose", "caf\xE9 cr\xE8me br\xFBl\xE9\x65", "latin1", "café crème brûlée"},
        ShortCase{"cp1252Quotes", "\x93quoted\x94 \x80 5", "latin1", "\xC2\x93quoted\xC2\x94 \xC2\x80 5"}));

TEST(FileEngineDecode, ShortEastAsianTexts) {
    // Short texts the detector may have no opinion on still decode correctly.
    EXPECT_EQ(FileEngine::decode(iconvLike("こんにちは、世界。ひらがなとカタカナ。", "shift_jis")).encoding, "shift_jis");
    EXPECT_EQ(FileEngine::decode(iconvLike("안녕하세요. 한국어 문장입니다.", "euc-kr")).encoding, "euc-kr");
    EXPECT_EQ(FileEngine::decode(iconvLike("這是一段繁體中文的句子，用來測試編碼。", "big5")).encoding, "big5");
    EXPECT_EQ(FileEngine::decode(iconvLike("这是一段简体中文的句子，用来测试编码。", "gb18030")).encoding, "gb18030");
    // Here the text is compared as well as the label, since a wrong guess can still decode without
    // an error.
    LoadedFile ja = FileEngine::decode(iconvLike("設定ファイルを保存しました。", "shift_jis"));
    EXPECT_EQ(ja.text, "設定ファイルを保存しました。");
}

TEST(FileEngineDecode, ReplacementCharacterInLegacyTextIsRefused) {
    // GB 18030 maps 84 31 A4 37 to U+FFFD: a substituted decode is never accepted.
    LoadedFile file = FileEngine::decode(std::string("\xD6\xD0\xCE\xC4\x84\x31\xA4\x37", 8));
    // The first four bytes alone are accepted as GB 18030 in the table above, so the refusal comes
    // from the replacement character. Which encoding is chosen instead is left open.
    EXPECT_NE(file.encoding, "gb18030");
}

TEST(FileEngineDecode, GraphemeClustersDecideTheRatio) {
    // Three ideographs, each with five combining marks, then four letters:
    // 22 scalars would need 6 ideographs, but 7 characters need only 2.
    const std::string marks = "\xCC\x81\xCC\x81\xCC\x81\xCC\x81\xCC\x81";
    // The marks are five times U+0301. That makes 3 ideographs, 15 marks and 4 letters, or 22
    // scalars, but 7 characters once the marks join their ideographs.
    std::string text = "中" + marks + "文" + marks + "字" + marks + "abcd";
    std::string gb = FileEngine::encode(text, "gb18030");
    // Makes sure the bytes really are in another encoding; plain UTF-8 would pass through without
    // reaching the ratio.
    ASSERT_NE(gb, text);
    LoadedFile file = FileEngine::decode(gb);
    EXPECT_EQ(file.encoding, "gb18030");
    EXPECT_EQ(file.text, text);
    // Without the marks' help the same count of ideographs is too few.
    std::string plain = FileEngine::encode("中文字abcdefghijklmnopq", "gb18030");
    // Three ideographs and 17 letters are 20 characters, too many for three ideographs to carry.
    EXPECT_EQ(FileEngine::decode(plain).encoding, "latin1");
}

// ---- read and its failures -------------------------------------------------

TEST(FileEngineRead, SizeLimitIsInclusive) {
    Sandbox box;
    std::string path = box.file("big.txt");
    writeBytes(path, std::string(FileEngine::maxTextFileSize, 'a'));
    EXPECT_EQ(FileEngine::read(path).text.size(), FileEngine::maxTextFileSize);
    // One byte over is refused, though the message rounds the size to 20.0, the same figure as the
    // limit.
    writeBytes(path, std::string(FileEngine::maxTextFileSize + 1, 'a'));
    try {
        FileEngine::read(path);
        FAIL();
    } catch (const FileError& e) {
        EXPECT_EQ(e.kind(), FileError::Kind::tooLarge);
        EXPECT_EQ(e.description(), "文件过大（20.0 MB，上限 20 MB），请拆分后打开");
    }
    // Extends the file without writing the data. The added bytes are NUL, so getting the size back
    // also shows that the limit is checked before the search for binary content. 25,000,000 /
    // 1,048,576 is 23.84, shown as 23.8.
    ASSERT_EQ(::truncate(path.c_str(), 25000000), 0);
    try {
        FileEngine::read(path);
        FAIL();
    } catch (const FileError& e) {
        EXPECT_EQ(e.payload(), "23.8");
    }
}

TEST(FileEngineRead, Failures) {
    Sandbox box;
    writeBytes(box.file("a.bin"), std::string("x\0y", 3));
    writeBytes(box.file("u16.txt"), std::string("\xFF\xFEh\0", 4));
    writeBytes(box.file("empty.txt"), "");
    ::mkdir(box.file("folder.md").c_str(), 0755);

    // Turns a failure into its message. A read that succeeds gives a text no error has, so a
    // missing exception shows up as a plain mismatch.
    auto error = [](const std::string& path) -> std::string {
        try {
            FileEngine::read(path);
        } catch (const FileError& e) {
            return e.description();
        }
        return "(no error)";
    };
    EXPECT_EQ(error(box.file("a.bin")), "a.bin疑似二进制（含不可显示的 NUL 字节），无法以文本打开");
    // UTF-16 text is full of NUL bytes, so the byte order mark must be honoured before NUL is
    // taken as a sign of binary content.
    EXPECT_EQ(FileEngine::read(box.file("u16.txt")).encoding, "utf-16le");
    EXPECT_EQ(FileEngine::read(box.file("empty.txt")), (LoadedFile{"", "utf-8"}));
    EXPECT_EQ(error(box.file("missing.md")), "No such file or directory");
    EXPECT_EQ(error(box.file("folder.md")), "Is a directory");
    EXPECT_EQ(error(""), "无效的文件路径");
    // Root can read the file whatever its mode, so the check would fail there.
    if (::geteuid() != 0) {
        writeBytes(box.file("secret.md"), "x");
        ::chmod(box.file("secret.md").c_str(), 0);
        EXPECT_EQ(error(box.file("secret.md")), "Permission denied");
    }
}

TEST(FileEngineRead, FileDeletedAfterTheSizeCheck) {
    Sandbox box;
    std::string path = box.file("gone.md");
    writeBytes(path, "text");
    // Removes the file after its size was accepted, so the failure has to come from the read
    // itself.
    FileEngine::afterSizeCheckHook() = [](const std::string& p) { ::unlink(p.c_str()); };
    try {
        FileEngine::read(path);
        // Records the failure without returning, unlike FAIL, so the hook is still cleared below.
        ADD_FAILURE();
    } catch (const FileError& e) {
        EXPECT_EQ(e.kind(), FileError::Kind::io);
        EXPECT_EQ(e.description(), "No such file or directory");
    }
    FileEngine::afterSizeCheckHook() = nullptr;
}

TEST(FileEngineRead, FileGrownPastTheLimitAfterTheSizeCheck) {
    Sandbox box;
    std::string path = box.file("grows.md");
    writeBytes(path, "small");
    // The file is 5 bytes when its size is checked and over the limit when it is read, so the read
    // must keep its own bound.
    FileEngine::afterSizeCheckHook() = [](const std::string& p) {
        writeBytes(p, std::string(FileEngine::maxTextFileSize + 10, 'a'));
    };
    EXPECT_THROW(FileEngine::read(path), FileError);
    FileEngine::afterSizeCheckHook() = nullptr;
}

TEST(FileEngineRead, EndlessDeviceIsRefusedAtTheLimit) {
    // A device reports no size; reading stops one byte past the limit.
    try {
        FileEngine::read("/dev/zero");
        FAIL();
    } catch (const FileError& e) {
        // The device yields nothing but NUL bytes, so this kind also shows that the limit is
        // reported ahead of binary content.
        EXPECT_EQ(e.kind(), FileError::Kind::tooLarge);
        EXPECT_EQ(e.payload(), "20.0");
    }
}

// Decoding with a chosen encoding is strict: a byte that has no meaning in it
// refuses the whole text instead of turning into a replacement character.
TEST(FileEngineDecodeAs, StrictPerEncoding) {
    const std::string zh = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文
    struct Case {
        std::string bytes;
        const char* name;
        // No value means the bytes must be refused. An unknown encoding name is refused in the
        // same way, without an exception.
        std::optional<std::string> text;
    } cases[] = {
        {iconvLike(zh, "gb18030"), "gb18030", zh},
        {iconvLike(zh, "gb18030"), "GBK", zh},
        {iconvLike(zh, "big5"), "big5", zh},
        {std::string("\xFF\xFF\xFF", 3), "gb18030", std::nullopt},
        {std::string("a\0", 2), "utf-16le", "a"},
        {std::string("\0a", 2), "utf-16be", "a"},
        {std::string("a", 1), "utf-16le", std::nullopt},  // odd length
        {std::string("\xE9", 1), "latin1", "\xC3\xA9"},
        {std::string("\xE9", 1), "utf-8", std::nullopt},
        {zh, "utf-8", zh},
        {zh, "klingon", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(FileEngine::decodeAs(c.bytes, c.name), c.text) << c.name;
}

TEST(FileEngineRead, BytesKeepTheSizeLimitAndStampsFollowWrites) {
    Sandbox box;
    const std::string path = box.file("a.md");
    writeBytes(path, std::string("\0\1", 2));
    EXPECT_EQ(FileEngine::readBytes(path), std::string("\0\1", 2));  // no binary check here
    // The limit holds for raw bytes too, even when the source reports no size.
    EXPECT_THROW(FileEngine::readBytes("/dev/zero"), FileError);
    const auto before = FileEngine::stamp(path);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->size, 2u);
    EXPECT_EQ(FileEngine::stamp(path), before);
    FileEngine::write(path, "new text", "utf-8");
    // The size goes from 2 to 8 bytes, so the stamps differ even if both writes fall within one
    // tick of the file clock.
    EXPECT_NE(FileEngine::stamp(path), before);
    // A folder and a missing file both have no stamp, so having one means there is a regular file
    // to compare.
    EXPECT_FALSE(FileEngine::stamp(box.dir()));
    EXPECT_FALSE(FileEngine::stamp(box.file("missing.md")));
}

TEST(FileEngineRead, PipeDoesNotBlock) {
    Sandbox box;
    std::string path = box.file("fifo.md");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // Nobody has the pipe open for writing. An ordinary blocking open would wait for a writer
    // forever; here the read must come back with empty text.
    EXPECT_EQ(FileEngine::read(path).text, "");
}

TEST(FileEngineRead, NonUtf8FileNameOpens) {
    Sandbox box;
    // These bytes are not valid UTF-8, so the path has to reach the system unconverted.
    std::string path = box.file("caf\xE9 \xB0\xA1.md");
    writeBytes(path, "# hello");
    EXPECT_EQ(FileEngine::read(path).text, "# hello");
    writeBytes(path, std::string("\0", 1));
    try {
        FileEngine::read(path);
        FAIL();
    } catch (const FileError& e) {
        // The error for binary content carries the file name with its bytes unchanged, without the
        // folder.
        EXPECT_EQ(e.payload(), "caf\xE9 \xB0\xA1.md");
    }
}

} // namespace
} // namespace kestro
