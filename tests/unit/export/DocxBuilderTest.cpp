#include "export/docx/DocxBuilder.h"

#include "ImageFixtures.h"
#include "StoredZip.h"
#include "platform/Base64.h"

#include <gtest/gtest.h>

// Designated initialisers name only the fields a case cares about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <nlohmann/json.hpp>

using namespace kestro;
using kestro::docx::Block;
using kestro::testing::dataUrl;
using kestro::testing::fixtureJpeg;
using kestro::testing::entryData;
using kestro::testing::makeGif;
using kestro::testing::makePng;
using kestro::testing::unpackStored;

namespace {

docx::Payload decode(const char* json) {
    std::string error;
    auto payload = docx::decodePayload(nlohmann::json::parse(json), &error);
    if (!payload) throw std::runtime_error(error);
    return *payload;
}

std::string renderOne(const char* blockJson, std::vector<std::string>* relsOut = nullptr) {
    auto payload = decode((std::string(R"({"blocks":[)") + blockJson + "]}").c_str());
    std::vector<std::string> rels;
    std::vector<ZIPEntry> media;
    int seq = 0;
    std::string out = DocxBuilder::renderBlock(payload.blocks.at(0), rels, media, seq);
    if (relsOut) *relsOut = rels;
    return out;
}

struct BlockCase {
    const char* name;
    const char* block;
    const char* xml;
};

class DocxBlocks : public ::testing::TestWithParam<BlockCase> {};

TEST_P(DocxBlocks, RenderExactly) {
    EXPECT_EQ(renderOne(GetParam().block), GetParam().xml);
}

INSTANTIATE_TEST_SUITE_P(Cases, DocxBlocks, ::testing::Values(
    BlockCase{"paragraph", R"({"type":"paragraph","runs":[{"text":"Hi"}]})",
              R"(<w:p><w:r><w:t xml:space="preserve">Hi</w:t></w:r></w:p>)"},
    BlockCase{"emptyRuns", R"({"type":"paragraph"})", R"(<w:p><w:r><w:t></w:t></w:r></w:p>)"},
    BlockCase{"unknownTypeIsParagraph", R"({"type":"Heading","runs":[{"text":"x"}]})",
              R"(<w:p><w:r><w:t xml:space="preserve">x</w:t></w:r></w:p>)"},
    BlockCase{"headingLevel0", R"({"type":"heading","level":0,"runs":[{"text":"T"}]})",
              R"(<w:p><w:pPr><w:pStyle w:val="Heading1"/></w:pPr><w:r><w:t xml:space="preserve">T</w:t></w:r></w:p>)"},
    BlockCase{"headingLevel9", R"({"type":"heading","level":9})",
              R"(<w:p><w:pPr><w:pStyle w:val="Heading6"/></w:pPr><w:r><w:t></w:t></w:r></w:p>)"},
    BlockCase{"headingDefault", R"({"type":"heading"})",
              R"(<w:p><w:pPr><w:pStyle w:val="Heading1"/></w:pPr><w:r><w:t></w:t></w:r></w:p>)"},
    BlockCase{"quote", R"({"type":"quote","runs":[{"text":"q"}]})",
              R"(<w:p><w:pPr><w:ind w:left="720"/></w:pPr><w:r><w:t xml:space="preserve">q</w:t></w:r></w:p>)"},
    BlockCase{"hr", R"({"type":"hr"})",
              R"(<w:p><w:pPr><w:pBdr><w:bottom w:val="single" w:sz="6" w:color="999999"/></w:pBdr></w:pPr><w:r><w:t></w:t></w:r></w:p>)"},
    BlockCase{"listClampsDepth", R"({"type":"list","items":[{"depth":-1,"runs":[{"text":"a"}]},{"depth":12,"ordered":true},{"depth":4}]})",
              R"(<w:p><w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr></w:pPr><w:r><w:t xml:space="preserve">a</w:t></w:r></w:p>)"
              R"(<w:p><w:pPr><w:numPr><w:ilvl w:val="8"/><w:numId w:val="2"/></w:numPr></w:pPr><w:r><w:t></w:t></w:r></w:p>)"
              R"(<w:p><w:pPr><w:numPr><w:ilvl w:val="4"/><w:numId w:val="1"/></w:numPr></w:pPr><w:r><w:t></w:t></w:r></w:p>)"},
    BlockCase{"emptyList", R"({"type":"list","ordered":true})", ""},
    BlockCase{"codeLines", "{\"type\":\"code\",\"text\":\"x\\r\\ny\\n\"}",
              R"(<w:p><w:pPr><w:shd w:val="clear" w:color="auto" w:fill="F2F2F2"/></w:pPr>)"
              R"(<w:r><w:rPr><w:rFonts w:ascii="Consolas" w:hAnsi="Consolas"/></w:rPr><w:t xml:space="preserve">x</w:t></w:r>)"
              R"(<w:r><w:br/></w:r><w:r><w:rPr><w:rFonts w:ascii="Consolas" w:hAnsi="Consolas"/></w:rPr><w:t xml:space="preserve">y</w:t></w:r>)"
              R"(<w:r><w:br/></w:r><w:r><w:rPr><w:rFonts w:ascii="Consolas" w:hAnsi="Consolas"/></w:rPr><w:t xml:space="preserve"></w:t></w:r></w:p>)"},
    BlockCase{"codeEmptyAndLoneCR", "{\"type\":\"code\",\"text\":\"a\\rb<\"}",
              "<w:p><w:pPr><w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"F2F2F2\"/></w:pPr>"
              "<w:r><w:rPr><w:rFonts w:ascii=\"Consolas\" w:hAnsi=\"Consolas\"/></w:rPr><w:t xml:space=\"preserve\">a\rb&lt;</w:t></w:r></w:p>"},
    BlockCase{"table", R"({"type":"table","rows":[{"cells":[{"header":true,"runs":[{"text":"H"}]},{}]},{}]})",
              R"(<w:tbl><w:tblPr><w:tblW w:w="5000" w:type="pct"/></w:tblPr><w:tblGrid><w:gridCol w:w="4513"/><w:gridCol w:w="4513"/></w:tblGrid><w:tr><w:tc><w:tcPr><w:shd w:val="clear" w:color="auto" w:fill="F2F2F2"/></w:tcPr>)"
              R"(<w:p><w:r><w:t xml:space="preserve">H</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t></w:t></w:r></w:p></w:tc></w:tr><w:tr></w:tr></w:tbl>)"},
    BlockCase{"emptyTable", R"({"type":"table"})", R"(<w:tbl><w:tblPr><w:tblW w:w="5000" w:type="pct"/></w:tblPr><w:tblGrid/></w:tbl>)"},
    BlockCase{"imageFallbackAlt", R"({"type":"image","src":"https://example.com/a.png","alt":"图 <1>"})",
              R"(<w:p><w:r><w:rPr><w:i/></w:rPr><w:t xml:space="preserve">[图 &lt;1&gt;]</w:t></w:r></w:p>)"},
    BlockCase{"imageFallbackWord", R"({"type":"image","src":"/tmp/x.png"})",
              R"(<w:p><w:r><w:rPr><w:i/></w:rPr><w:t xml:space="preserve">[image]</w:t></w:r></w:p>)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DocxRuns, FlagsBreaksAndEscaping) {
    std::vector<std::string> rels;
    EXPECT_EQ(DocxBuilder::renderRuns({docx::Run{.text = "x", .bold = true, .br = true}}, rels), "<w:r><w:br/></w:r>");
    EXPECT_EQ(DocxBuilder::renderRuns({docx::Run{.text = "a<b&c", .bold = true, .italic = true, .strike = true,
                                           .underline = true, .code = true}},
                                      rels),
              R"(<w:r><w:rPr><w:b/><w:i/><w:strike/><w:u w:val="single"/><w:rFonts w:ascii="Consolas" w:hAnsi="Consolas"/></w:rPr>)"
              R"(<w:t xml:space="preserve">a&lt;b&amp;c</w:t></w:r>)");
    EXPECT_EQ(DocxBuilder::renderRuns({}, rels), "<w:r><w:t></w:t></w:r>");
    EXPECT_TRUE(rels.empty());
}

TEST(DocxRuns, EveryLinkGetsItsOwnRelationshipThenImagesContinue) {
    std::vector<std::string> rels;
    std::vector<ZIPEntry> media;
    int seq = 0;
    Block links{.type = "paragraph",
                .runs = {docx::Run{.text = "a", .link = "https://x.org/?a=1&b=2"}, docx::Run{.text = "b", .link = "https://x.org/?a=1&b=2"}}};
    EXPECT_EQ(DocxBuilder::renderBlock(links, rels, media, seq),
              R"(<w:p><w:hyperlink r:id="rId3"><w:r><w:t xml:space="preserve">a</w:t></w:r></w:hyperlink>)"
              R"(<w:hyperlink r:id="rId4"><w:r><w:t xml:space="preserve">b</w:t></w:r></w:hyperlink></w:p>)");
    ASSERT_EQ(rels.size(), 2u);
    EXPECT_EQ(rels[0],
              R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="https://x.org/?a=1&amp;b=2" TargetMode="External"/>)");
    Block image{.type = "image", .src = dataUrl("image/png", makePng(10, 10))};
    std::string drawing = DocxBuilder::renderBlock(image, rels, media, seq);
    EXPECT_NE(drawing.find(R"(<a:blip r:embed="rId5"/>)"), std::string::npos);
    ASSERT_EQ(rels.size(), 3u);
    EXPECT_EQ(rels[2],
              R"(<Relationship Id="rId5" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/image1.png"/>)");
}

TEST(DocxParagraph, StyleIsEscapedAndPropertiesOnlyWhenPresent) {
    std::vector<std::string> rels;
    EXPECT_EQ(DocxBuilder::paragraph({}, std::nullopt, "", rels), "<w:p><w:r><w:t></w:t></w:r></w:p>");
    EXPECT_EQ(DocxBuilder::paragraph({}, "A\"B", "<w:jc w:val=\"center\"/>", rels),
              R"(<w:p><w:pPr><w:pStyle w:val="A&quot;B"/><w:jc w:val="center"/></w:pPr><w:r><w:t></w:t></w:r></w:p>)");
}

TEST(DocxEscape, SpecialCharactersAndXmlIllegalCharacters) {
    EXPECT_EQ(DocxBuilder::escapeXML("a<b&c"), "a&lt;b&amp;c");
    EXPECT_EQ(DocxBuilder::escapeXML("\"'<>&"), "&quot;&apos;&lt;&gt;&amp;");
    // Controls that XML 1.0 forbids are dropped; tab, LF and CR stay.
    static const char controls[] = "a\x07" "b\x1b[0m\x00" "c\td\ne\rf\x0b\x0c\x1f";
    EXPECT_EQ(DocxBuilder::escapeXML(std::string(controls, sizeof controls - 1)),
              "ab[0mc\td\ne\rf");
    EXPECT_EQ(DocxBuilder::escapeXML("x\uFFFEy\uFFFFz\u00A0\u4E2D\U0001F600\x7F"), "xyz\u00A0\u4E2D\U0001F600\x7F");
    // Encoded surrogates are dropped; bytes that are not UTF-8 become U+FFFD.
    EXPECT_EQ(DocxBuilder::escapeXML("a\xED\xA0\x80" "b"), "ab");
    EXPECT_EQ(DocxBuilder::escapeXML("a\xFF" "b\xC3"), "a\uFFFDb\uFFFD");
    EXPECT_EQ(DocxBuilder::escapeXML("\xC0\xAF\xF8"), "\uFFFD\uFFFD\uFFFD");
}

TEST(DocxIso8601, UtcWithFixedDigits) {
    using namespace std::chrono;
    const auto date = sys_days{year{2024} / 3 / 5} + hours{14} + minutes{7} + seconds{9} + milliseconds{999};
    EXPECT_EQ(DocxBuilder::iso8601(date), "2024-03-05T14:07:09Z");
    EXPECT_EQ(DocxBuilder::iso8601(sys_days{year{1970} / 1 / 1}), "1970-01-01T00:00:00Z");
}

TEST(DocxPackage, EmptyPayload) {
    using namespace std::chrono;
    auto docx = DocxBuilder::build({}, "无题 & <1>", sys_days{year{2024} / 3 / 5} + hours{14} + minutes{7} + seconds{9});
    ASSERT_TRUE(docx);
    auto entries = unpackStored(*docx);
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "word/document.xml",
                                               "word/_rels/document.xml.rels", "word/styles.xml",
                                               "word/numbering.xml", "docProps/core.xml", "docProps/app.xml"}));
    EXPECT_EQ(entryData(entries, "word/document.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
              "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
              "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
              "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
              "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">\n"
              "<w:body>\n"
              "<w:p><w:r><w:t></w:t></w:r></w:p>\n"
              "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" "
              "w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/></w:sectPr>\n"
              "</w:body>\n"
              "</w:document>");
    EXPECT_EQ(entryData(entries, "word/_rels/document.xml.rels"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n"
              "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>\n"
              "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering\" Target=\"numbering.xml\"/>\n"
              "\n"
              "</Relationships>");
    EXPECT_EQ(entryData(entries, "_rels/.rels"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n"
              "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"word/document.xml\"/>\n"
              "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" Target=\"docProps/core.xml\"/>\n"
              "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties\" Target=\"docProps/app.xml\"/>\n"
              "</Relationships>");
    EXPECT_EQ(entryData(entries, "docProps/core.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
              "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
              "<dc:title>无题 &amp; &lt;1&gt;</dc:title><dc:creator>Kestro</dc:creator><cp:lastModifiedBy>Kestro</cp:lastModifiedBy>\n"
              "<dcterms:created xsi:type=\"dcterms:W3CDTF\">2024-03-05T14:07:09Z</dcterms:created>"
              "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">2024-03-05T14:07:09Z</dcterms:modified>\n"
              "</cp:coreProperties>");
    EXPECT_EQ(entryData(entries, "docProps/app.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
              "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">\n"
              "<Application>Kestro</Application><AppVersion>0.5.0</AppVersion>\n"
              "</Properties>");
    const std::string& types = entryData(entries, "[Content_Types].xml");
    EXPECT_EQ(types.substr(0, types.find("<Override")),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n"
              "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n"
              "<Default Extension=\"xml\" ContentType=\"application/xml\"/>\n");
    EXPECT_TRUE(types.ends_with("/>\n</Types>"));
    const std::string& numbering = entryData(entries, "word/numbering.xml");
    EXPECT_NE(numbering.find("<w:lvlText w:val=\"\u2022\"/>"), std::string::npos);
    EXPECT_NE(numbering.find("<w:lvlText w:val=\"\u25AA\"/>"), std::string::npos);
    EXPECT_EQ(std::count(numbering.begin(), numbering.end(), '\n'), 14);
    EXPECT_EQ(std::count(entryData(entries, "word/styles.xml").begin(), entryData(entries, "word/styles.xml").end(), '\n'), 11);
}

TEST(DocxPackage, CreatedAndModifiedMatchTheClock) {
    auto docx = DocxBuilder::build({}, "t");
    ASSERT_TRUE(docx);
    const std::string core = entryData(unpackStored(*docx), "docProps/core.xml");
    const auto created = core.substr(core.find("W3CDTF\">") + 8, 20);
    const auto modified = core.substr(core.rfind("W3CDTF\">") + 8, 20);
    EXPECT_EQ(created, modified);
    EXPECT_EQ(created.back(), 'Z');
}

TEST(DocxImages, SizesIdsAndContentTypes) {
    docx::Payload payload;
    payload.blocks = {
        Block{.type = "paragraph", .runs = {docx::Run{.text = "l", .link = "https://a"}}},
        Block{.type = "image", .src = dataUrl("image/png", makePng(1160, 640))},
        Block{.type = "image", .src = "data:image/webp;base64,AAAA", .alt = "w"},
        Block{.type = "image", .src = dataUrl("image/png", makePng(100, 50))},
        Block{.type = "image", .src = dataUrl("image/GIF", makeGif(30, 20))},
    };
    auto docx = DocxBuilder::build(payload, "t");
    ASSERT_TRUE(docx);
    auto entries = unpackStored(*docx);
    ASSERT_EQ(entries.size(), 11u);
    EXPECT_EQ(entries[8].name, "word/media/image1.png");
    EXPECT_EQ(entries[8].data, makePng(1160, 640));
    EXPECT_EQ(entries[9].name, "word/media/image2.png");
    EXPECT_EQ(entries[10].name, "word/media/image3.gif");

    const std::string& document = entryData(entries, "word/document.xml");
    const std::string first =
        "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:drawing>\n"
        "<wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"5524500\" cy=\"3048000\"/><wp:docPr id=\"1\" name=\"image1.png\"/>\n"
        "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic>\n"
        "<pic:nvPicPr><pic:cNvPr id=\"1\" name=\"image1.png\"/><pic:cNvPicPr/></pic:nvPicPr>\n"
        "<pic:blipFill><a:blip r:embed=\"rId4\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>\n"
        "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"5524500\" cy=\"3048000\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr>\n"
        "</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>";
    EXPECT_NE(document.find(first), std::string::npos) << document;
    EXPECT_NE(document.find("[w]"), std::string::npos);
    EXPECT_NE(document.find(R"(<wp:extent cx="952500" cy="476250"/><wp:docPr id="2" name="image2.png"/>)"), std::string::npos);
    EXPECT_NE(document.find(R"(<a:blip r:embed="rId5"/>)"), std::string::npos);
    EXPECT_NE(document.find(R"(<wp:extent cx="285750" cy="190500"/><wp:docPr id="3" name="image3.gif"/>)"), std::string::npos);

    const std::string& types = entryData(entries, "[Content_Types].xml");
    EXPECT_NE(types.find("<Default Extension=\"xml\" ContentType=\"application/xml\"/>\n"
                         "<Default Extension=\"png\" ContentType=\"image/png\"/>\n"
                         "<Default Extension=\"gif\" ContentType=\"image/gif\"/>\n<Override"),
              std::string::npos)
        << types;
}

TEST(DocxImages, UnreadableSizeFallsBackTo580x320) {
    docx::Payload payload;
    // Pictures by their first bytes whose headers end before the size.
    payload.blocks = {Block{.type = "image", .src = dataUrl("image/png", std::string("\x89PNG\r\n\x1A\n") + std::string(15, 'x'))},
                      Block{.type = "image", .src = dataUrl("image/jpg", "\xFF\xD8\xFF")}};
    auto docx = DocxBuilder::build(payload, "t");
    ASSERT_TRUE(docx);
    auto entries = unpackStored(*docx);
    const std::string& document = entryData(entries, "word/document.xml");
    EXPECT_NE(document.find(R"(<wp:extent cx="5524500" cy="3048000"/><wp:docPr id="1")"), std::string::npos);
    EXPECT_NE(document.find(R"(<wp:extent cx="5524500" cy="3048000"/><wp:docPr id="2" name="image2.jpg"/>)"), std::string::npos);
    EXPECT_EQ(entries.back().name, "word/media/image2.jpg");
    EXPECT_NE(entryData(entries, "[Content_Types].xml").find(R"(<Default Extension="jpg" ContentType="image/jpeg"/>)"),
              std::string::npos);
}

TEST(DocxImages, DecodeDataURI) {
    // The bytes must be the picture the label claims (or another of the three kinds).
    const std::string gif = makeGif(1, 1);
    auto png = DocxBuilder::decodeDataURI(dataUrl("image/png", makePng(2, 1)));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->data, makePng(2, 1));
    EXPECT_EQ(png->ext, "png");
    EXPECT_EQ(DocxBuilder::decodeDataURI(dataUrl("image/jpeg", fixtureJpeg()))->ext, "jpg");
    auto jpgLabel = DocxBuilder::decodeDataURI("data:image/JPG;charset=x," + Base64::encode(gif));
    ASSERT_TRUE(jpgLabel);
    EXPECT_EQ(jpgLabel->data, gif);
    EXPECT_EQ(jpgLabel->ext, "gif");  // stored as what the bytes are
    EXPECT_EQ(DocxBuilder::decodeDataURI(dataUrl("IMAGE/GIF", gif))->ext, "gif");  // media type compared lower-cased
    const char* nothing[] = {
        "data:image/png;base64,YWJj",     // "abc" is no picture
        "data:IMAGE/GIF;base64,",         // nor is nothing
        "data:image/png;base64,LS0tLS1CRUdJTiBPUEVOU1NIIFBSSVZBVEUgS0VZLS0tLS0K",  // a private key
        "DATA:IMAGE/PNG;base64,YWJj",     // "data:" removal is case-sensitive
        "Data:image/gif;base64,",
        "data:image/png;base64",          // no comma
        "data:image/svg+xml;base64,YWJj",
        "data:image/webp;base64,YWJj",
        "data:text/plain;base64,YWJj",
        "/home/u/a.png",
        "https://example.com/a.png",
        "data:image/png;base64,YWJ",      // not whole quads
        "data:image/png;base64,YW\nJj",   // line break
        "data:image/png;base64,YW Jj",
        "data:image/png;base64,Y===",
        "data:image/png;base64,YQ==YWJj", // padding in the middle
        "data:image/png;base64,YQ=j",
        "data:image/png;base64,YWJj%",
        "data:image/",
    };
    for (const char* src : nothing) EXPECT_FALSE(DocxBuilder::decodeDataURI(src)) << src;
}

std::string jpegHeader(std::initializer_list<std::string> segments) {
    std::string jpeg("\xFF\xD8", 2);
    for (const auto& s : segments) jpeg += s;
    return jpeg;
}

std::string segment(unsigned char marker, const std::string& payload) {
    const std::size_t length = payload.size() + 2;
    return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)} + payload;
}

std::string sof(unsigned char marker, std::uint16_t width, std::uint16_t height) {
    std::string p{'\x08', static_cast<char>(height >> 8), static_cast<char>(height & 0xFF),
                  static_cast<char>(width >> 8), static_cast<char>(width & 0xFF), '\x03'};
    return segment(marker, p + std::string(9, '\x11'));
}

TEST(DocxImages, ImageSize) {
    using Size = std::optional<DocxBuilder::ImageSize>;
    auto eq = [](Size s, std::uint32_t w, std::uint32_t h) { return s && s->width == w && s->height == h; };
    EXPECT_TRUE(eq(DocxBuilder::imageSize(makePng(1160, 640), "png"), 1160, 640));
    EXPECT_TRUE(eq(DocxBuilder::imageSize(std::string(16, 'x') + std::string("\xFF\xFF\xFF\xFF\x00\x00\x00\x01", 8), "png"),
                   0xFFFFFFFFu, 1));
    EXPECT_FALSE(DocxBuilder::imageSize(makePng(1160, 640).substr(0, 23), "png"));
    EXPECT_FALSE(DocxBuilder::imageSize(makePng(0, 5), "png"));
    EXPECT_TRUE(eq(DocxBuilder::imageSize(makeGif(30, 20), "gif"), 30, 20));
    EXPECT_FALSE(DocxBuilder::imageSize(makeGif(30, 20).substr(0, 9), "gif"));
    EXPECT_FALSE(DocxBuilder::imageSize(makeGif(0, 20), "gif"));
    EXPECT_TRUE(eq(DocxBuilder::imageSize(kestro::testing::fixtureJpeg(), "jpg"), 120, 80));
    EXPECT_FALSE(DocxBuilder::imageSize(kestro::testing::fixtureJpeg(), "jpeg"));
    EXPECT_FALSE(DocxBuilder::imageSize(makePng(10, 10), "bmp"));

    // A Huffman table segment (0xC4) ahead of the frame is skipped by its length.
    EXPECT_TRUE(eq(DocxBuilder::imageSize(jpegHeader({segment(0xE0, "JFIF\0abc"), segment(0xC4, std::string(30, '\0')), sof(0xC2, 3000, 2000)}), "jpg"),
                   3000, 2000));
    // 0xC8 and 0xCC are not frames; a frame with a zero field is skipped.
    EXPECT_TRUE(eq(DocxBuilder::imageSize(jpegHeader({sof(0xC8, 1, 1), sof(0xCC, 2, 2), sof(0xC0, 0, 9), sof(0xC1, 7, 9)}), "jpg"), 7, 9));
    // Hostile headers end without reading past the data or looping.
    EXPECT_FALSE(DocxBuilder::imageSize(jpegHeader({std::string("\xFF\xE0\x00\x00", 4) + std::string(20, '\0')}), "jpg"));
    EXPECT_FALSE(DocxBuilder::imageSize(jpegHeader({std::string("\xFF\xE0\xFF\xFF", 4) + std::string(20, '\0')}), "jpg"));
    EXPECT_FALSE(DocxBuilder::imageSize(jpegHeader({std::string("\x00\xE0\x00\x10", 4) + std::string(20, '\0')}), "jpg"));
    EXPECT_FALSE(DocxBuilder::imageSize(jpegHeader({sof(0xC0, 5, 5).substr(0, 9)}), "jpg"));
    EXPECT_FALSE(DocxBuilder::imageSize("\xFF\xD8\xFF", "jpg"));
    std::string zeros = "\xFF\xD8";
    for (int i = 0; i < 1000; ++i) zeros += std::string("\xFF\xE1\x00\x00", 4);
    EXPECT_FALSE(DocxBuilder::imageSize(zeros, "jpg"));
}

TEST(DocxImages, ScalingKeepsTheAspectRatio) {
    // 3000 x 2000 gives 580 x 387 (386.67 rounded).
    std::vector<std::string> rels;
    std::vector<ZIPEntry> media;
    int seq = 0;
    std::string jpeg = jpegHeader({sof(0xC0, 3000, 2000)}) + std::string("\xFF\xD9", 2);
    std::string xml = DocxBuilder::renderImage(Block{.type = "image", .src = dataUrl("image/jpeg", jpeg)}, rels, media, seq);
    EXPECT_NE(xml.find("<wp:extent cx=\"5524500\" cy=\"3686175\"/>"), std::string::npos) << xml;
    EXPECT_EQ(seq, 1);
    EXPECT_EQ(media.at(0).name, "word/media/image1.jpg");
}

TEST(DocxImages, Mime) {
    EXPECT_EQ(DocxBuilder::mime("png"), "image/png");
    EXPECT_EQ(DocxBuilder::mime("jpg"), "image/jpeg");
    EXPECT_EQ(DocxBuilder::mime("jpeg"), "image/jpeg");
    EXPECT_EQ(DocxBuilder::mime("gif"), "image/gif");
    EXPECT_EQ(DocxBuilder::mime("PNG"), "application/octet-stream");
}

} // namespace

TEST(DocxRuns, OnlyWebMailAndAnchorLinksTravelInTheFile) {
    struct Case {
        const char* link;
        bool kept;
    };
    const Case cases[] = {
        {"https://example.com/a", true},   {"HTTP://example.com", true},  {"mailto:a@b.c", true},
        {"#section-2", true},              {"ms-msdt:/id PCWDiagnostic /skip force", false},
        {"file://host/share/a.exe", false}, {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
        {"JaVaScRiPt:alert(1)", false},    {"search-ms:query=x", false},  {"http:evil", false},
        {"../other.md", false},            {"a/b:c", false},              {"", false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> rels;
        const std::string xml = DocxBuilder::renderRuns({docx::Run{.text = "x", .link = c.link}}, rels);
        EXPECT_EQ(DocxBuilder::isSafeLinkTarget(c.link), c.kept) << c.link;
        EXPECT_EQ(rels.size(), c.kept ? 1u : 0u) << c.link;
        EXPECT_EQ(xml.find("<w:hyperlink") != std::string::npos, c.kept) << c.link;
        EXPECT_NE(xml.find(R"(<w:t xml:space="preserve">x</w:t>)"), std::string::npos) << c.link;  // the text stays
    }
}
