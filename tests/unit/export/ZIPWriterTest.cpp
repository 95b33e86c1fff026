/*
 * Compares the CRC-32 implementations with the bytewise one, then checks the archive writer
 * against the ZIP layout byte by byte. The CRC tests come first because the layout tests use
 * CRC32::checksum for their expected values. Later tests cover the limits of the format's 16-bit
 * and 32-bit fields and let unzip and Python read a finished archive. Random data comes from fixed
 * seeds, so a failure can be repeated.
 */
#include "export/zip/CRC32.h"
#include "export/zip/ZIPWriter.h"

#include "ExternalTools.h"

#include <gtest/gtest.h>

#include <random>
#include <sys/mman.h>

using namespace kestro;
using kestro::testing::haveTool;
using kestro::testing::runTool;

namespace {

// Little-endian, as ZIP stores its numbers. The casts to uint8_t stop a signed char from spreading
// its sign bit, and the top byte is widened first so that the shift by 24 stays unsigned.
std::uint32_t u32(const std::string& b, std::size_t at) {
    return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8 |
           static_cast<std::uint8_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}

std::uint16_t u16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
}

std::string randomBytes(std::mt19937_64& rng, std::size_t n) {
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

TEST(CRC32, KnownValues) {
    // 0xCBF43926 is the standard check value of CRC-32 for these nine digits.
    EXPECT_EQ(CRC32::checksum("123456789"), 0xCBF43926u);
    EXPECT_EQ(CRC32::checksum(""), 0u);
    EXPECT_EQ(CRC32::checksumBytewise("123456789"), 0xCBF43926u);
    EXPECT_EQ(CRC32::table()[1], 0x77073096u);
    EXPECT_EQ(CRC32::table()[255], 0x2D02EF8Du);
}

TEST(CRC32, FastPathsMatchTheTableOnEveryLengthUpTo4096) {
    std::mt19937_64 rng(42);
    // The 16 spare bytes leave room for the shifted start: length 4095 begins at 15 and ends at
    // 4110, within 4112.
    std::string buffer = randomBytes(rng, 4096 + 16);
    for (std::size_t length = 0; length <= 4096; ++length) {
        // A changing start also moves the data across alignments.
        std::string_view slice(buffer.data() + length % 16, length);
        const std::uint32_t expected = CRC32::checksumBytewise(slice);
        ASSERT_EQ(CRC32::checksum(slice), expected) << "length " << length << " (" << CRC32::implementation() << ")";
        // Runs each implementation by name, so the ones checksum does not choose are tested too.
        for (const auto& name : CRC32::implementations())
            ASSERT_EQ(CRC32::checksumWith(name, slice), expected) << "length " << length << " " << name;
    }
}

TEST(CRC32, FastPathsMatchTheTableOnLargeBuffers) {
    std::mt19937_64 rng(7);
    // The odd 13 and 63 bytes leave a tail after the large blocks, which the fast paths have to
    // finish correctly.
    for (std::size_t length : {std::size_t{1} << 20, (std::size_t{5} << 20) + 13, (std::size_t{17} << 20) + 63}) {
        std::string data = randomBytes(rng, length);
        const std::uint32_t expected = CRC32::checksumBytewise(data);
        EXPECT_EQ(CRC32::checksum(data), expected) << length;
        for (const auto& name : CRC32::implementations())
            EXPECT_EQ(CRC32::checksumWith(name, data), expected) << length << " " << name;
        // Extreme byte patterns exercise the carries of the folding.
        std::string ones(length, '\xFF');
        for (const auto& name : CRC32::implementations())
            EXPECT_EQ(CRC32::checksumWith(name, ones), CRC32::checksumBytewise(ones)) << name;
    }
}

TEST(CRC32, UpdateContinuesAChecksum) {
    std::mt19937_64 rng(3);
    std::string data = randomBytes(rng, 10000);
    // Cuts at 0 and 10000 make one part empty, and 63 and 64 lie on either side of a 64-byte
    // block. The first call starts from 0, and its result is passed on unchanged.
    for (std::size_t cut : {0, 1, 63, 64, 100, 5000, 10000}) {
        std::uint32_t crc = CRC32::update(0, data.data(), cut);
        crc = CRC32::update(crc, data.data() + cut, data.size() - cut);
        EXPECT_EQ(crc, CRC32::checksumBytewise(data)) << cut;
    }
}

// The total is 30 + 8 + 20 for the local header, name and data, 46 + 8 for the central record and
// 22 for the end record: 134. EPUB readers expect this entry first and uncompressed, which puts
// its text at offset 38.
TEST(ZIPWriter, MimetypeEntryLayout) {
    auto archive = ZIPWriter::build({{"mimetype", "application/epub+zip"}});
    ASSERT_TRUE(archive);
    const std::string& z = *archive;
    ASSERT_EQ(z.size(), 134u);
    EXPECT_EQ(z.substr(0, 4), std::string("PK\x03\x04", 4));
    EXPECT_EQ(u16(z, 4), 20);
    // Bit 11 marks the name as UTF-8; the method 0 below means stored, so both sizes are equal.
    EXPECT_EQ(u16(z, 6), 0x0800);
    EXPECT_EQ(u16(z, 8), 0);
    EXPECT_EQ(u32(z, 10), 0u);  // time and date
    const std::uint32_t crc = CRC32::checksum("application/epub+zip");
    EXPECT_EQ(u32(z, 14), crc);
    EXPECT_EQ(u32(z, 18), 20u);
    EXPECT_EQ(u32(z, 22), 20u);
    EXPECT_EQ(u16(z, 26), 8);
    EXPECT_EQ(u16(z, 28), 0);
    EXPECT_EQ(z.substr(30, 8), "mimetype");
    EXPECT_EQ(z.substr(38, 20), "application/epub+zip");
    // Central record at 58.
    EXPECT_EQ(z.substr(58, 4), std::string("PK\x01\x02", 4));
    EXPECT_EQ(u16(z, 62), 20);
    EXPECT_EQ(u16(z, 64), 20);
    EXPECT_EQ(u16(z, 66), 0x0800);
    EXPECT_EQ(u32(z, 74), crc);
    EXPECT_EQ(u32(z, 78), 20u);
    EXPECT_EQ(u32(z, 82), 20u);
    EXPECT_EQ(u16(z, 86), 8);
    // Extra length, comment length, disk number and both attribute fields, all zero.
    for (std::size_t at = 88; at < 100; at += 2) EXPECT_EQ(u16(z, at), 0) << at;
    EXPECT_EQ(u32(z, 96), 0u);   // external attributes
    EXPECT_EQ(u32(z, 100), 0u);  // local header offset
    EXPECT_EQ(z.substr(104, 8), "mimetype");
    // End record at 112.
    EXPECT_EQ(z.substr(112, 4), std::string("PK\x05\x06", 4));
    EXPECT_EQ(u32(z, 116), 0u);
    EXPECT_EQ(u16(z, 120), 1);
    EXPECT_EQ(u16(z, 122), 1);
    // The central directory takes 46 + 8 = 54 bytes and starts at 58.
    EXPECT_EQ(u32(z, 124), 54u);
    EXPECT_EQ(u32(z, 128), 58u);
    EXPECT_EQ(u16(z, 132), 0);
}

TEST(ZIPWriter, EmptyListIsTheEndRecordAlone) {
    auto archive = ZIPWriter::build(std::vector<ZIPEntry>{});
    ASSERT_TRUE(archive);
    // The counts, size and offset are all zero, in a record of 22 bytes.
    EXPECT_EQ(*archive, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

TEST(ZIPWriter, OffsetsNamesAndDeterminism) {
    std::vector<ZIPEntry> entries = {{"a.txt", "hello"}, {"图片/说明.txt", ""}, {"c", "xyz"}};
    auto first = ZIPWriter::build(entries);
    auto second = ZIPWriter::build(entries);
    ASSERT_TRUE(first && second);
    // Equal input must give equal bytes, so nothing such as the current time may enter the
    // archive.
    EXPECT_EQ(*first, *second);
    const std::string& z = *first;
    // Second local header right after the first entry's header, name and data.
    const std::size_t second_ = 30 + 5 + 5;
    EXPECT_EQ(z.substr(second_, 4), std::string("PK\x03\x04", 4));
    const std::string cjk = "图片/说明.txt";
    EXPECT_EQ(u16(z, second_ + 26), cjk.size());  // bytes, not characters
    EXPECT_EQ(u16(z, second_ + 6), 0x0800);
    EXPECT_EQ(u32(z, second_ + 14), 0u);  // empty data: CRC 0, sizes 0
    EXPECT_EQ(u32(z, second_ + 18), 0u);
    // The name takes 17 bytes, so this is 40 + 30 + 17 + 30 + 1 + 3 = 121. The end record keeps
    // that offset 6 bytes before the end, ahead of the comment length.
    const std::size_t centralStart = second_ + 30 + cjk.size() + 30 + 1 + 3;
    EXPECT_EQ(u32(z, z.size() - 6), centralStart);
    const std::size_t secondCentral = centralStart + 46 + 5;
    EXPECT_EQ(u32(z, secondCentral + 42), second_);
}

TEST(ZIPWriter, RefusesInputBeyondTheFormat) {
    std::string error;
    // The entry count has 16 bits: 65536 is one too many, and dropping one entry makes it fit. The
    // name length has the same limit, tested below.
    std::vector<ZIPEntry> many(65536);
    for (std::size_t i = 0; i < many.size(); ++i) many[i].name = std::to_string(i);
    EXPECT_FALSE(ZIPWriter::build(many, &error));
    EXPECT_FALSE(error.empty());
    many.pop_back();
    EXPECT_TRUE(ZIPWriter::build(many));

    error.clear();
    EXPECT_FALSE(ZIPWriter::build({{std::string(65536, 'n'), "x"}}, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(ZIPWriter::build({{std::string(65535, 'n'), "x"}}));

    // Sizes past 32 bits, checked before a byte is read: the region is reserved,
    // never touched.
    const std::size_t big = (std::size_t{1} << 32) + 1;
    void* region = mmap(nullptr, big, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(region, MAP_FAILED);
    std::string_view huge(static_cast<const char*>(region), big);
    error.clear();
    EXPECT_FALSE(ZIPWriter::packEntry("big", huge, 0, &error));
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_FALSE(ZIPWriter::buildViews(std::vector<ZIPEntryView>{{"big", huge}}, &error));
    EXPECT_FALSE(error.empty());
    // Two entries of 2.5 GiB each: each fits, their offsets do not.
    std::string_view half(static_cast<const char*>(region), (std::size_t{5} << 29));
    error.clear();
    EXPECT_FALSE(ZIPWriter::buildViews(std::vector<ZIPEntryView>{{"a", half}, {"b", half}}, &error));
    EXPECT_FALSE(error.empty());
    munmap(region, big);
}

TEST(ZIPWriterReaders, UnzipAndPythonAcceptArchivesWithCJKNames) {
    if (!haveTool("unzip") || !haveTool("python3")) GTEST_SKIP() << "unzip or python3 missing";
    std::mt19937_64 rng(1);
    std::vector<ZIPEntry> entries = {
        {"mimetype", "application/epub+zip"},
        {"文档/第一章.txt", "中文内容\n"},
        {"empty", ""},
        {"dir/binary.bin", randomBytes(rng, 200000)},
    };
    auto archive = ZIPWriter::build(entries);
    ASSERT_TRUE(archive);
    kestro::testing::TempDir dir;
    const std::string path = dir.file("test.zip");
    kestro::testing::writeFile(path, *archive);

    auto unzip = runTool({"unzip", "-t", path});
    EXPECT_EQ(unzip.status, 0) << unzip.output;
    EXPECT_NE(unzip.output.find("No errors detected"), std::string::npos) << unzip.output;

    // Python computes the CRC with zlib, independently of the code under test. The flag check
    // matters for the CJK name, which Python decodes as UTF-8 because of that bit.
    const std::string script = R"(
import sys, zipfile, zlib
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
for info in z.infolist():
    assert info.compress_type == zipfile.ZIP_STORED
    assert info.flag_bits & 0x800
    print(info.filename, info.file_size, zlib.crc32(z.read(info)) == info.CRC)
)";
    auto python = runTool({"python3", "-c", script, path});
    ASSERT_EQ(python.status, 0) << python.output;
    // Sizes count bytes: four CJK characters of 3 bytes and a newline make 13. The lines also fix
    // the order of the entries.
    EXPECT_EQ(python.output,
              "mimetype 20 True\n文档/第一章.txt 13 True\nempty 0 True\ndir/binary.bin 200000 True\n");
}

} // namespace
