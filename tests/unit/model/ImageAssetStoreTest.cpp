#include "ModelTestSupport.h"
#include "model/ImageAssetStore.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using test::Sandbox;
using test::writeBytes;

TEST(ImageAssetStoreTest, SanitizeBaseName) {
    EXPECT_EQ(ImageAssetStore::sanitizeBaseName("Screen Shot (2).png"), "Screen-Shot-2");
    EXPECT_EQ(ImageAssetStore::sanitizeBaseName("()[]#%&.png"), "image");
    EXPECT_EQ(ImageAssetStore::sanitizeBaseName(""), "image");
    EXPECT_EQ(ImageAssetStore::sanitizeBaseName("  \t截图 2024:01.jpeg"), "截图-2024-01");
    EXPECT_EQ(ImageAssetStore::sanitizeBaseName("dir/sub/a--b -- c.gif"), "a-b-c");
    EXPECT_EQ(ImageAssetStore::sanitizeBaseName("x\xE3\x80\x80y"), "x-y");  // ideographic space
    EXPECT_EQ(ImageAssetStore::sanitizeBaseName("caf\xE9.png"), "caf\xE9");
}

TEST(ImageAssetStoreTest, PickAvailablePathNumbersCandidates) {
    Sandbox box;
    const std::string assets = box.file("assets");
    ::mkdir(assets.c_str(), 0755);
    EXPECT_EQ(ImageAssetStore::pickAvailablePath(assets, "image", "PNG"), assets + "/image.png");
    writeBytes(assets + "/image.png", "x");
    std::string first = ImageAssetStore::pickAvailablePath(assets, "image", "png");
    EXPECT_EQ(first, assets + "/image-1.png");
    writeBytes(first, "x");
    EXPECT_EQ(ImageAssetStore::pickAvailablePath(assets, "image", "png"), assets + "/image-2.png");
    for (int i = 2; i < 1000; ++i) writeBytes(assets + "/image-" + std::to_string(i) + ".png", "x");
    std::string fallback = ImageAssetStore::pickAvailablePath(assets, "image", "png");
    EXPECT_EQ(fallback.rfind(assets + "/image-1", 0), 0u);
    EXPECT_GT(fallback.size(), (assets + "/image-1000.png").size());
}

TEST(ImageAssetStoreTest, Relativize) {
    EXPECT_EQ(ImageAssetStore::relativize("/home/u/doc/assets/a.png", "/home/u/doc"), "assets/a.png");
    EXPECT_EQ(ImageAssetStore::relativize("/home/u/pics/a.png", "/home/u/doc/sub"), "../../pics/a.png");
    EXPECT_EQ(ImageAssetStore::relativize("/mnt/usb/a.png", "/home/u/doc"), "/mnt/usb/a.png");
    EXPECT_EQ(ImageAssetStore::relativize("/home/u/./doc//x.png", "/home/u/doc/"), "x.png");
}

TEST(ImageAssetStoreTest, MarkdownSafeRef) {
    EXPECT_EQ(ImageAssetStore::markdownSafeRef("assets/my pic.png"), "assets/my%20pic.png");
    EXPECT_EQ(ImageAssetStore::markdownSafeRef("assets/图.png"), "assets/%E5%9B%BE.png");
    EXPECT_EQ(ImageAssetStore::markdownSafeRef("/mnt//usb/a (1).png"), "file:///mnt/usb/a%20%281%29.png");
    EXPECT_EQ(ImageAssetStore::markdownSafeRef("../x~y_z-1.png"), "../x~y_z-1.png");
    EXPECT_EQ(ImageAssetStore::markdownSafeRef("caf\xE9.png"), "caf%E9.png");
}

} // namespace
} // namespace kestro
