/*
 * Pins the output of EpubBuilder, mostly by comparing whole strings, so a changed space or newline
 * in a generated document fails here. The text builders (wrapChapter, contentOPF, tocNCX) are
 * called directly with small inputs, several of them from the shared sample() book. The build
 * tests go one step further: they unpack the finished archive with unpackStored and look at entry
 * order, names and contents. A deliberate change of output format therefore has to be made in the
 * expected strings too.
 */
#include "export/epub/EpubBuilder.h"

#include "StoredZip.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kestro;
using kestro::testing::entryData;
using kestro::testing::unpackStored;

namespace {

// Each awkward value here drives a branch in a later test: markup characters in title, author and
// chapter id, an empty chapter title, an empty toc title, and toc levels 1, 3 and 0. Changing one
// means updating the expected strings in ContentOpf and TocNcx.
EpubBuilder::Options sample() {
    EpubBuilder::Options options;
    options.title = "书 & 名";
    options.language = "zh-CN";
    options.author = "作者 <a>";
    options.identifier = "kestro-1709647629123";
    options.chapters = {{"ch1", "第一章", "<h1 id=\"a\">第一章</h1>\n<p>正文</p>"}, {"a&b", "", "<p/>"}};
    options.toc = {{1, "第一章", "ch1.xhtml#a"}, {3, "", "a&b.xhtml"}, {0, "零", "ch1.xhtml"}};
    return options;
}

TEST(EpubBuilder, ToOptionsCopiesEveryField) {
    auto payload = epub::decodePayload(nlohmann::json::parse(R"({"title":"T","language":"en","author":"A",
        "chapters":[{"id":"c","title":"CT","body":"<p/>"}],"toc":[{"level":2,"title":"TT","src":"c.xhtml"}]})"));
    ASSERT_TRUE(payload);
    auto options = EpubBuilder::toOptions(*payload);
    EXPECT_EQ(options.title, "T");
    EXPECT_EQ(options.language, "en");
    EXPECT_EQ(options.author, "A");
    // The payload carries no identifier, so the option stays unset, which is the state in which
    // build makes one up.
    EXPECT_FALSE(options.identifier);
    // ASSERT rather than EXPECT, because indexing an empty vector on the next lines would be
    // undefined behaviour.
    ASSERT_EQ(options.chapters.size(), 1u);
    EXPECT_EQ(options.chapters[0].id, "c");
    EXPECT_EQ(options.chapters[0].title, "CT");
    EXPECT_EQ(options.chapters[0].body, "<p/>");
    ASSERT_EQ(options.toc.size(), 1u);
    EXPECT_EQ(options.toc[0].level, 2);
    EXPECT_EQ(options.toc[0].title, "TT");
    EXPECT_EQ(options.toc[0].src, "c.xhtml");
}

TEST(EpubBuilder, WrapChapter) {
    // The title is escaped but the body is passed through as markup, so callers must supply
    // well-formed XHTML. The lang attribute is zh-CN although no language is passed in.
    EXPECT_EQ(EpubBuilder::wrapChapter("A<B", "<p>x</p>\n<p>y</p>"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" \"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">\n"
              "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" lang=\"zh-CN\">\n"
              "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"/><title>A&lt;B</title>"
              "<link rel=\"stylesheet\" type=\"text/css\" href=\"style.css\"/></head>\n"
              "<body>\n"
              "<p>x</p>\n<p>y</p>\n"
              "</body>\n"
              "</html>\n");
    // An empty title gets a placeholder, so the title element is not left empty.
    EXPECT_NE(EpubBuilder::wrapChapter("", "").find("<title>未命名章节</title>"), std::string::npos);
}

TEST(EpubBuilder, ContentOpf) {
    // The identifier comes from the second argument, not from options.identifier, which sample()
    // sets to another value. Manifest ids are numbered by position (chap0, chap1) and the spine
    // refers to those same ids, so a chapter id such as a&b appears only in the href, where it is
    // escaped.
    EXPECT_EQ(EpubBuilder::contentOPF(sample(), "id&1"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\" unique-identifier=\"bookid\">\n"
              "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
              "  <dc:title>书 &amp; 名</dc:title>\n"
              "  <dc:language>zh-CN</dc:language>\n"
              "  <dc:creator>作者 &lt;a&gt;</dc:creator>\n"
              "  <dc:identifier id=\"bookid\">id&amp;1</dc:identifier>\n"
              "  <meta name=\"generator\" content=\"Kestro\"/>\n"
              "</metadata>\n"
              "<manifest>\n"
              "  <item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n"
              "  <item id=\"style\" href=\"style.css\" media-type=\"text/css\"/>\n"
              "\t<item id=\"chap0\" href=\"ch1.xhtml\" media-type=\"application/xhtml+xml\"/>\n"
              "\t<item id=\"chap1\" href=\"a&amp;b.xhtml\" media-type=\"application/xhtml+xml\"/>\n"
              "</manifest>\n"
              "<spine toc=\"ncx\">\n"
              "\t<itemref idref=\"chap0\"/>\n"
              "\t<itemref idref=\"chap1\"/>\n"
              "</spine>\n"
              "</package>\n");
}

TEST(EpubBuilder, TocNcx) {
    // Levels change only the indentation: the navPoints stay siblings and dtb:depth stays 1. Level
    // 1 indents by 2 spaces and level 3 by 2 + 4 * 2 = 10, while level 0 is treated as level 1.
    // The id counts from 0 and playOrder from 1, both in list order. The empty title of the second
    // entry is replaced by a default label.
    EXPECT_EQ(EpubBuilder::tocNCX(sample(), "kestro-1"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\">\n"
              "<head>\n"
              "  <meta name=\"dtb:uid\" content=\"kestro-1\"/>\n"
              "  <meta name=\"dtb:depth\" content=\"1\"/>\n"
              "  <meta name=\"dtb:totalPageCount\" content=\"0\"/>\n"
              "  <meta name=\"dtb:maxPageNumber\" content=\"0\"/>\n"
              "</head>\n"
              "<docTitle><text>书 &amp; 名</text></docTitle>\n"
              "<navMap>\n"
              "  <navPoint id=\"nav0\" playOrder=\"1\">\n"
              "    <navLabel><text>第一章</text></navLabel>\n"
              "    <content src=\"ch1.xhtml#a\"/>\n"
              "  </navPoint>\n"
              "          <navPoint id=\"nav1\" playOrder=\"2\">\n"
              "            <navLabel><text>章节</text></navLabel>\n"
              "            <content src=\"a&amp;b.xhtml\"/>\n"
              "          </navPoint>\n"
              "  <navPoint id=\"nav2\" playOrder=\"3\">\n"
              "    <navLabel><text>零</text></navLabel>\n"
              "    <content src=\"ch1.xhtml\"/>\n"
              "  </navPoint>\n"
              "</navMap>\n"
              "</ncx>\n");
}

TEST(EpubBuilder, EmptyBookHasTheFiveFixedEntries) {
    EpubBuilder::Options options;
    auto book = EpubBuilder::build(options);
    ASSERT_TRUE(book);
    auto entries = unpackStored(*book);
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    // Order matters as well as presence: the EPUB container format requires mimetype to be the
    // first entry.
    EXPECT_EQ(names, (std::vector<std::string>{"mimetype", "META-INF/container.xml", "OEBPS/content.opf", "OEBPS/toc.ncx",
                                               "OEBPS/style.css"}));
    EXPECT_EQ(book->substr(0, 2), "PK");
    // A ZIP local header has 30 fixed bytes, then the name, then the data. With an 8-byte name and
    // no extra field, the data starts at 30 + 8 = 38, and finding the 20-byte type there as plain
    // text shows that it is stored uncompressed.
    EXPECT_EQ(book->substr(30, 8), "mimetype");
    EXPECT_EQ(book->substr(38, 20), "application/epub+zip");
    const std::string& opf = entryData(entries, "OEBPS/content.opf");
    // With no chapters, the joined item lists are empty but the newline after them remains, hence
    // the blank lines in manifest and spine.
    EXPECT_NE(opf.find("media-type=\"text/css\"/>\n\n</manifest>\n<spine toc=\"ncx\">\n\n</spine>"), std::string::npos);
    EXPECT_NE(entryData(entries, "OEBPS/toc.ncx").find("<navMap>\n\n</navMap>"), std::string::npos);
    EXPECT_EQ(entryData(entries, "META-INF/container.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
              "<rootfiles>\n"
              "<rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>\n"
              "</rootfiles>\n"
              "</container>\n");
    const std::string& css = entryData(entries, "OEBPS/style.css");
    // Ten newlines with none at the end, as the ends_with check below shows, make eleven lines.
    EXPECT_EQ(std::count(css.begin(), css.end(), '\n'), 10);
    EXPECT_TRUE(css.starts_with("body{font-family:-apple-system,"));
    EXPECT_TRUE(css.ends_with(".hljs{display:block;overflow-x:auto;}"));
}

TEST(EpubBuilder, ChaptersAndGeneratedIdentifier) {
    auto options = sample();
    // Clearing the identifier forces build to generate one.
    options.identifier.reset();
    auto book = EpubBuilder::build(options);
    ASSERT_TRUE(book);
    auto entries = unpackStored(*book);
    // Five fixed entries plus two chapters; the chapters follow the fixed ones in list order, so
    // they sit at indexes 5 and 6.
    ASSERT_EQ(entries.size(), 7u);
    EXPECT_EQ(entries[5].name, "OEBPS/ch1.xhtml");
    EXPECT_EQ(entries[6].name, "OEBPS/a&b.xhtml");  // unescaped in the archive
    EXPECT_EQ(entries[5].data, EpubBuilder::wrapChapter("第一章", options.chapters[0].body));
    const std::string& opf = entryData(entries, "OEBPS/content.opf");
    const std::string& ncx = entryData(entries, "OEBPS/toc.ncx");
    // 27 is the length of the opening tag searched for, so start points at the first character of
    // the identifier.
    const auto start = opf.find("<dc:identifier id=\"bookid\">") + 27;
    const std::string identifier = opf.substr(start, opf.find('<', start) - start);
    EXPECT_TRUE(identifier.starts_with("kestro-")) << identifier;
    // The prefix takes 7 characters, so at least 13 more must follow it.
    EXPECT_GT(identifier.size(), 7 + 12u);
    // The package and the toc must carry the same generated value, so it has to be created once
    // and handed to both.
    EXPECT_NE(ncx.find("<meta name=\"dtb:uid\" content=\"" + identifier + "\"/>"), std::string::npos);
}

TEST(EpubBuilder, TextOutsideChapterBodiesIsXmlSafe) {
    EpubBuilder::Options options;
    // The literal is split because a hex escape takes every hex digit after it: \x07b would be
    // read as the single character 0x7B. Only the control characters are dropped, so the printable
    // [1m after the escape character survives in the expected title.
    options.title = "a\x07" "b\x1b[1m";
    // The explicit length keeps the NUL inside the string; without it the text would end after x.
    options.author = std::string("x\x00y", 3);
    options.chapters = {{"c", "t\x0Bt", "<p>x</p>"}};
    options.toc = {{1, "n\x01", "c.xhtml"}};
    const std::string opf = EpubBuilder::contentOPF(options, "id");
    EXPECT_NE(opf.find("<dc:title>ab[1m</dc:title>"), std::string::npos);
    EXPECT_NE(opf.find("<dc:creator>xy</dc:creator>"), std::string::npos);
    EXPECT_NE(EpubBuilder::tocNCX(options, "id").find("<navLabel><text>n</text></navLabel>"), std::string::npos);
    EXPECT_NE(EpubBuilder::wrapChapter("t\x0Bt", "").find("<title>tt</title>"), std::string::npos);
}

TEST(EpubBuilder, AbsurdTocLevelsDoNotExplode) {
    EpubBuilder::Options options;
    // The two extremes of a 64-bit level. Indentation that simply grew with the level would
    // exhaust memory for the first, and arithmetic on the second could overflow, so the level has
    // to be clamped before it is used.
    options.toc = {{INT64_MAX, "t", "c.xhtml"}, {INT64_MIN, "u", "c.xhtml"}};
    const std::string ncx = EpubBuilder::tocNCX(options, "x");
    EXPECT_LT(ncx.size(), 4096u);
    // The leading newline makes this match exactly two spaces, so the most negative level is
    // indented like level 1.
    EXPECT_NE(ncx.find("\n  <navPoint id=\"nav1\" playOrder=\"2\">"), std::string::npos);
}

} // namespace
