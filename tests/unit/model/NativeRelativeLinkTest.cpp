#include "ModelTestSupport.h"
#include "model/NativeRelativeLink.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace kestro {
namespace {

using R = NativeRelativeLink::Resolution;
using test::Sandbox;
using test::writeBytes;

TEST(NativeRelativeLinkTest, ResolvesFilesNextToTheDocument) {
    Sandbox box;
    const std::string d = box.dir();
    writeBytes(d + "/chapter 2.md", "x");
    ::mkdir((d + "/images").c_str(), 0755);
    ::mkdir((d + "/sub").c_str(), 0755);
    writeBytes(d + "/sub/a.md", "x");
    ::mkdir((d + "/docs").c_str(), 0755);
    writeBytes(d + "/caf\xE9.md", "x");
    ASSERT_EQ(::symlink("sub", (d + "/alias").c_str()), 0);

    EXPECT_EQ(NativeRelativeLink::resolve("  chapter%202.md#intro \n", d), R::ok(d + "/chapter 2.md"));
    EXPECT_EQ(NativeRelativeLink::resolve("sub\\a.md", d), R::ok(d + "/sub/a.md"));
    EXPECT_EQ(NativeRelativeLink::resolve("../chapter%202.md?x=1", d + "/docs"), R::ok(d + "/chapter 2.md"));
    EXPECT_EQ(NativeRelativeLink::resolve("alias/a.md", d), R::ok(d + "/sub/a.md"));  // links resolved
    EXPECT_EQ(NativeRelativeLink::resolve("caf%E9.md", d), R::ok(d + "/caf\xE9.md"));  // byte file names
    EXPECT_EQ(NativeRelativeLink::resolve("images/", d), R::invalid("链接指向的是文件夹"));
    EXPECT_EQ(NativeRelativeLink::resolve("nothing.md", d), R::invalid("目标文件不存在"));
    EXPECT_EQ(NativeRelativeLink::resolve("a%00b.md", d), R::invalid("目标文件不存在"));
}

struct RefusedCase {
    const char* href;
    const char* docDir;
    const char* reason;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.href).substr(0, 24)); }

class RefusedLinks : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedLinks, Reason) {
    EXPECT_EQ(NativeRelativeLink::resolve(GetParam().href, GetParam().docDir), R::invalid(GetParam().reason));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedLinks,
    ::testing::Values(RefusedCase{"   \n", "/d", "空链接"}, RefusedCase{"\xE3\x80\x80", "/d", "空链接"},
                      RefusedCase{"/etc/passwd", "/d", "不是站内相对链接"}, RefusedCase{"#top", "/d", "不是站内相对链接"},
                      RefusedCase{"?q", "/d", "不是站内相对链接"},
                      RefusedCase{"https://example.com/a.md", "/d", "不支持的链接协议"},
                      RefusedCase{"mailto:a@b.c", "/d", "不支持的链接协议"},
                      RefusedCase{"file:///etc/hosts", "/d", "不支持的链接协议"},
                      RefusedCase{"C:\\notes\\a.md", "/d", "不支持的链接协议"},
                      RefusedCase{"a%2.md", "/d", "链接路径无效"}, RefusedCase{"a%2", "/d", "链接路径无效"},
                      RefusedCase{"a%zz", "/d", "链接路径无效"}, RefusedCase{"a.md", "", "当前文档尚未保存，无法定位相对链接"}));

} // namespace
} // namespace kestro
