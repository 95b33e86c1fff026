#include "platform/ImageSniff.h"

#include <gtest/gtest.h>

#include <string>

namespace kestro {
namespace {

using ImageSniff::Kind;

struct SniffCase {
    const char* name;
    std::string bytes;
    std::optional<Kind> kind;
};

class ImageSniffTest : public ::testing::TestWithParam<SniffCase> {};

TEST_P(ImageSniffTest, TypeComesFromTheBytes) { EXPECT_EQ(ImageSniff::kindOf(GetParam().bytes), GetParam().kind); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageSniffTest,
    ::testing::Values(
        SniffCase{"png", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), Kind::png},
        SniffCase{"jpeg", "\xFF\xD8\xFF\xE0\0\x10JFIF", Kind::jpeg},
        SniffCase{"gif87", "GIF87a..", Kind::gif},
        SniffCase{"gif89", "GIF89a..", Kind::gif},
        SniffCase{"webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), Kind::webp},
        SniffCase{"riffNotWebp", std::string("RIFF\x10\0\0\0WAVEfmt ", 16), std::nullopt},
        SniffCase{"svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", Kind::svg},
        SniffCase{"svgWithProlog",
                  "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- made by hand -->\n<!DOCTYPE svg>\n  <svg>", Kind::svg},
        SniffCase{"svgPrefixOnly", "<svgfoo>", std::nullopt},
        SniffCase{"html", "<html><svg></svg></html>", std::nullopt},
        SniffCase{"privateKey", "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEA\n", std::nullopt},
        SniffCase{"textWithNul", std::string("<svg>\0", 6), std::nullopt},
        SniffCase{"unclosedComment", "<!-- <svg>", std::nullopt},
        SniffCase{"truncatedPng", "\x89PNG", std::nullopt},
        SniffCase{"empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageSniffNamesTest, MimeAndExtensionFollowTheKind) {
    EXPECT_EQ(ImageSniff::mimeOf(Kind::jpeg), "image/jpeg");
    EXPECT_EQ(ImageSniff::extensionOf(Kind::jpeg), "jpg");
    EXPECT_EQ(ImageSniff::mimeOf(Kind::svg), "image/svg+xml");
}

} // namespace
} // namespace kestro
