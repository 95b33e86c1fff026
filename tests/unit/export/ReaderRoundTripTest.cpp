// Files built by the exporters, opened by the programs users actually read them
// with. Each test skips when its reader is not installed.
#include "export/docx/DocxBuilder.h"
#include "export/epub/EpubBuilder.h"

#include "ExternalTools.h"
#include "ImageFixtures.h"
#include "StoredZip.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>

using namespace kestro;
using namespace kestro::testing;
using nlohmann::json;

namespace {

// A document touching every block kind, CJK text, control characters pasted from
// a terminal and the three picture formats.
json richDocxPayload() {
    // json::array is spelled out because nlohmann/json turns a braced list of key and value pairs
    // into an object. The run with br carries text as well, to have both on one run. The last run
    // mixes control characters with a tab; a C++ hex escape swallows all hex digits after it, so
    // keep a space or bracket behind each one.
    json runs = json::array({
        {{"text", "普通 "}},
        {{"text", "粗体"}, {"bold", true}},
        {{"text", "斜体"}, {"italic", true}},
        {{"text", "删除"}, {"strike", true}},
        {{"text", "下划线"}, {"underline", true}},
        {{"text", "code()"}, {"code", true}},
        {{"text", "链接"}, {"link", "https://example.com/?a=1&b=2"}},
        {{"br", true}, {"text", "ignored"}},
        {{"text", "换行后 bell\x07 esc\x1b[31mred\x1b[0m nul\x01 tab\tend"}},
    });
    // Builds a table cell holding a single run, so the rows below stay readable.
    auto cell = [](const char* text, bool header) {
        return json{{"header", header}, {"runs", json::array({{{"text", text}}})}};
    };
    // The tests below depend on this content and its order. Adding or removing a block changes the
    // python-docx counts, and reordering the pictures changes the media names pandoc is expected
    // to show. The webp picture stands for an unsupported format: its alt text should appear in
    // brackets instead of a picture.
    return json{{"blocks", json::array({
        {{"type", "heading"}, {"level", 1}, {"runs", json::array({{{"text", "标题一 Title"}}})}},
        {{"type", "paragraph"}, {"runs", runs}},
        {{"type", "heading"}, {"level", 2}, {"runs", json::array({{{"text", "列表"}}})}},
        {{"type", "list"}, {"items", json::array({
            {{"depth", 0}, {"runs", json::array({{{"text", "第一项"}}})}},
            {{"depth", 1}, {"runs", json::array({{{"text", "第二项"}}})}},
            {{"depth", 2}, {"ordered", true}, {"runs", json::array({{{"text", "第三项"}}})}},
            {{"depth", 3}, {"runs", json::array({{{"text", "第四项"}}})}},
        })}},
        {{"type", "table"}, {"rows", json::array({
            {{"cells", json::array({cell("名称", true), cell("值", true)})}},
            {{"cells", json::array({cell("a<b", false), cell("1&2", false)})}},
        })}},
        {{"type", "code"}, {"text", "int main() {\r\n  return 0;\x1b\n}\n"}},
        {{"type", "quote"}, {"runs", json::array({{{"text", "引用文字"}}})}},
        {{"type", "hr"}},
        {{"type", "image"}, {"alt", "png图"}, {"src", dataUrl("image/png", makePng(1160, 640))}},
        {{"type", "image"}, {"alt", "jpg"}, {"src", dataUrl("image/jpeg", fixtureJpeg())}},
        {{"type", "image"}, {"src", dataUrl("image/gif", makeGif(30, 20))}},
        {{"type", "image"}, {"alt", "不支持"}, {"src", "data:image/webp;base64,AAAA"}},
        {{"type", "paragraph"}, {"runs", json::array({{{"text", "结束 END"}}})}},
    })}};
}

// Takes the same two steps for each document, decoding and then building, with one error string
// for both. A failure is thrown, because a helper that returns a value cannot use ASSERT macros;
// gtest reports the exception as a failed test.
std::string buildDocx(const json& payloadJson, const std::string& title) {
    std::string error;
    auto payload = docx::decodePayload(payloadJson, &error);
    if (!payload) throw std::runtime_error(error);
    auto bytes = DocxBuilder::build(*payload, title, &error);
    if (!bytes) throw std::runtime_error(error);
    return *bytes;
}

class DocxReaders : public ::testing::Test {
protected:
    // Runs before each test's skip check, so a decoding or building failure shows up even where no
    // reader is installed. The empty document comes from a payload without blocks.
    void SetUp() override {
        writeFile(dir.file("rich.docx"), buildDocx(richDocxPayload(), "测试文档"));
        writeFile(dir.file("empty.docx"), buildDocx(json::object(), "未命名"));
    }
    // gtest makes a new fixture object for each test, so tests do not share files, and the folder
    // goes away with the object.
    TempDir dir;
};

TEST_F(DocxReaders, XmlPartsAreWellFormed) {
    if (!haveTool("xmllint")) GTEST_SKIP() << "xmllint missing";
    for (const char* name : {"rich.docx", "empty.docx"}) {
        // The entries own copies of their bytes, so they stay valid after the temporary archive
        // string is gone.
        for (const auto& entry : unpackStored(readFile(dir.file(name)))) {
            // Pictures are not XML; the relationship parts are, despite their different extension.
            if (!entry.name.ends_with(".xml") && !entry.name.ends_with(".rels")) continue;
            writeFile(dir.file("part.xml"), entry.data);
            auto lint = runTool({"xmllint", "--noout", dir.file("part.xml")});
            EXPECT_EQ(lint.status, 0) << name << " " << entry.name << "\n" << lint.output;
        }
    }
}

TEST_F(DocxReaders, LibreOfficeConvertsThemToPdf) {
    if (!haveTool("soffice") || !haveTool("pdfinfo")) GTEST_SKIP() << "LibreOffice or pdfinfo missing";
    // A profile inside the temporary folder keeps this run apart from the user's own LibreOffice,
    // which could otherwise take over the request or hold a lock on the shared profile.
    const std::string profile = "-env:UserInstallation=file://" + dir.file("profile");
    // Both files go through one start of LibreOffice, with 600 seconds allowed instead of the
    // default 300.
    auto convert = runTool({"soffice", profile, "--headless", "--norestore", "--convert-to", "pdf", "--outdir",
                            dir.path(), dir.file("rich.docx"), dir.file("empty.docx")},
                           dir.path(), 600);
    // The verdict comes from this message and from pdfinfo reading each PDF, not from the exit
    // status of soffice.
    EXPECT_EQ(convert.output.find("could not be loaded"), std::string::npos) << convert.output;
    for (const char* pdf : {"rich.pdf", "empty.pdf"}) {
        auto info = runTool({"pdfinfo", dir.file(pdf)});
        ASSERT_EQ(info.status, 0) << pdf << "\n" << convert.output << info.output;
        std::smatch pages;
        ASSERT_TRUE(std::regex_search(info.output, pages, std::regex("Pages:\\s+(\\d+)"))) << info.output;
        EXPECT_GE(std::stoi(pages[1]), 1) << pdf;
    }
    // An extra check rather than a reason to skip, since the conversion has been verified by now.
    // The bracketed entry is the alt text of the webp picture.
    if (haveTool("pdftotext")) {
        auto text = runTool({"pdftotext", dir.file("rich.pdf"), "-"});
        for (const char* expected : {"标题一", "粗体", "链接", "第三项", "名称", "return 0;", "引用文字", "[不支持]", "结束 END"})
            EXPECT_NE(text.output.find(expected), std::string::npos) << expected << "\n" << text.output;
    }
}

// Returns the first interpreter that can import the module, or an empty string when none can,
// which the caller takes as a reason to skip.
std::string pythonWith(const std::string& module) {
    // The distribution's python3 carries the distribution's modules; a python3
    // earlier on PATH may not.
    for (const char* python : {"/usr/bin/python3", "python3"}) {
        // An interpreter that cannot be started gives status -1, so the loop moves on to the next
        // one just as it does for a failed import.
        if (runTool({python, "-c", "import " + module}).status == 0) return python;
    }
    return {};
}

TEST_F(DocxReaders, PythonDocxCountsParagraphsTablesAndPictures) {
    const std::string python = pythonWith("docx");
    if (python.empty()) GTEST_SKIP() << "python-docx missing";
    // python-docx lists body paragraphs here, not those inside table cells, so the table does not
    // add to the first number. The second row's cells show whether < and & survived XML escaping.
    const std::string script = R"(
import sys, docx
d = docx.Document(sys.argv[1])
print(len(d.paragraphs), len(d.tables), len(d.inline_shapes))
if d.tables:
    t = d.tables[0]
    print(len(t.rows), len(t.columns), t.cell(0, 0).text, t.cell(1, 0).text, t.cell(1, 1).text)
print(d.core_properties.title)
print(d.paragraphs[0].style.name if d.paragraphs else '')
)";
    auto rich = runTool({python, "-c", script, dir.file("rich.docx")});
    ASSERT_EQ(rich.status, 0) << rich.output;
    // 15 body paragraphs: 2 headings, 1 text, 4 list items, code, quote, rule,
    // 3 pictures, the bracketed fallback and the last paragraph.
    EXPECT_EQ(rich.output, "15 1 3\n2 2 名称 a<b 1&2\n测试文档\nHeading 1\n");
    auto empty = runTool({python, "-c", script, dir.file("empty.docx")});
    ASSERT_EQ(empty.status, 0) << empty.output;
    // A document without blocks still holds one paragraph, in the Normal style, and keeps its
    // title.
    EXPECT_EQ(empty.output, "1 0 0\n未命名\nNormal\n");
}

TEST_F(DocxReaders, PandocReadsTheTextBack) {
    if (!haveTool("pandoc")) GTEST_SKIP() << "pandoc missing";
    auto rich = runTool({"pandoc", "-f", "docx", "-t", "markdown", dir.file("rich.docx")});
    ASSERT_EQ(rich.status, 0) << rich.output;
    // Pandoc escapes [ and < in Markdown, hence the backslashes. The bell, escape and \x01
    // characters must be gone while the text around them stays, and the tab reads back as a space.
    // Media files are numbered in payload order with an extension that fits their type.
    for (const char* expected : {"# 标题一 Title", "**粗体**", "*斜体*", "~~删除~~", "[链接](https://example.com/?a=1&b=2)",
                                 "换行后 bell esc\\[31mred\\[0m nul tab end", "第一项", "第三项", "名称", "a\\<b", "return 0;",
                                 "引用文字", "不支持", "结束 END", "media/image1.png", "media/image2.jpg", "media/image3.gif"})
        EXPECT_NE(rich.output.find(expected), std::string::npos) << expected << "\n" << rich.output;
    auto empty = runTool({"pandoc", "-f", "docx", "-t", "plain", dir.file("empty.docx")});
    EXPECT_EQ(empty.status, 0) << empty.output;
}

// The title holds a raw & and <, so the builder has to escape it, whereas chapter bodies are
// already markup. The second chapter and its toc entry have empty titles to cover that case.
EpubBuilder::Options richBook() {
    EpubBuilder::Options options;
    options.title = "测试书 & <Book>";
    options.language = "zh-CN";
    options.author = "作者";
    // A chapter's file name is its id plus .xhtml. The link in the first body, the heading ids and
    // the toc targets must keep matching, or epubcheck will report broken references.
    options.chapters = {
        {"chapter-1", "第一章 开始",
         "<h1 id=\"h-1\">第一章 开始</h1>\n<p>正文 &amp; <strong>粗体</strong> &#169; <a href=\"chapter-2.xhtml#h-2\">下一章</a></p>\n"
         "<pre><code>int main() {\n  return 0;\n}</code></pre>\n<blockquote><p>引用</p></blockquote>\n"
         "<table><thead><tr><th>名称</th><th>值</th></tr></thead><tbody><tr><td>a&lt;b</td><td>1</td></tr></tbody></table>\n"
         "<ul><li>一<ul><li>二</li></ul></li></ul><hr/>"},
        {"chapter-2", "", "<h2 id=\"h-2\">第二章</h2>\n<p>End of book.</p>"},
    };
    options.toc = {{1, "第一章 开始", "chapter-1.xhtml#h-1"}, {2, "", "chapter-2.xhtml#h-2"}};
    return options;
}

// An empty result means that no readable jar was found, and the test skips.
std::string epubcheckJar() {
    for (const char* jar : {"/usr/share/java/epubcheck.jar"}) {
        if (access(jar, R_OK) == 0) return jar;
    }
    return {};
}

TEST(EpubReaders, EpubcheckFindsNoErrors) {
    const std::string jar = epubcheckJar();
    if (jar.empty() || !haveTool("java")) GTEST_SKIP() << "epubcheck or java missing";
    TempDir dir;
    // The smallest book tried here: one chapter without a title, one toc entry without a fragment,
    // and no author set.
    auto minimal = EpubBuilder::Options{};
    minimal.title = "一";
    minimal.language = "en";
    minimal.chapters = {{"c", "", "<p>x</p>"}};
    minimal.toc = {{1, "一", "c.xhtml"}};
    // std::pair deduces const char* for both names, so the two elements share one type although
    // the literals differ in length.
    for (const auto& [name, options] : {std::pair{"rich.epub", richBook()}, std::pair{"minimal.epub", minimal}}) {
        auto book = EpubBuilder::build(options);
        ASSERT_TRUE(book);
        writeFile(dir.file(name), *book);
        auto check = runTool({"java", "-jar", jar, dir.file(name)}, dir.path(), 300);
        EXPECT_EQ(check.status, 0) << name << "\n" << check.output;
        // The phrase also rules out warnings, which a zero exit status alone would not.
        EXPECT_NE(check.output.find("No errors or warnings detected"), std::string::npos) << name << "\n" << check.output;
    }
}

TEST(EpubReaders, PandocReadsTheBook) {
    if (!haveTool("pandoc")) GTEST_SKIP() << "pandoc missing";
    TempDir dir;
    auto book = EpubBuilder::build(richBook());
    ASSERT_TRUE(book);
    writeFile(dir.file("rich.epub"), *book);
    auto read = runTool({"pandoc", "-f", "epub", "-t", "plain", dir.file("rich.epub")});
    ASSERT_EQ(read.status, 0) << read.output;
    // Finding text from both chapters shows that pandoc followed the reading order through the
    // whole book. The entity in the table cell must come back as a plain <.
    for (const char* expected : {"第一章 开始", "粗体", "return 0;", "引用", "a<b", "第二章", "End of book."})
        EXPECT_NE(read.output.find(expected), std::string::npos) << expected << "\n" << read.output;
}

TEST(EpubReaders, UnzipAcceptsTheBook) {
    if (!haveTool("unzip")) GTEST_SKIP() << "unzip missing";
    TempDir dir;
    writeFile(dir.file("rich.epub"), *EpubBuilder::build(richBook()));
    // With -t, unzip reads each entry and compares its CRC without writing files.
    auto test = runTool({"unzip", "-t", dir.file("rich.epub")});
    EXPECT_EQ(test.status, 0) << test.output;
}

} // namespace
