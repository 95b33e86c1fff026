#include "platform/gtk/ExportCodecs.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

RGBAImage gradient(int width, int height) {
    RGBAImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<uint8_t>(i * 7 % 251);
    return image;
}

// A PNG is checked without holding the whole image: complete files give their
// size, anything cut short or damaged gives none.
TEST(ExportCodecs, PngSizeOnlyForCompleteFiles) {
    const auto png = encodePNG(gradient(120, 3000));
    ASSERT_TRUE(png);
    EXPECT_EQ(decodedImageSize(*png), std::make_pair(120, 3000));
    for (size_t cut : {size_t{40}, png->size() / 2, png->size() - 12}) {
        EXPECT_FALSE(decodedImageSize(png->substr(0, cut))) << cut;
    }
    std::string damaged = *png;
    damaged[damaged.size() / 2] ^= 0x5A;
    damaged[damaged.size() / 2 + 1] ^= 0x5A;
    EXPECT_FALSE(decodedImageSize(damaged));
    const auto jpeg = encodeJPEG(gradient(64, 48), 90);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(decodedImageSize(*jpeg), std::make_pair(64, 48));
    EXPECT_FALSE(decodedImageSize("not an image"));
}

} // namespace
} // namespace kestro
