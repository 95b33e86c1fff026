/*
 * Builds the bytes of a .docx package in memory: each block of the payload becomes
 * WordprocessingML text, and the finished parts go to ZIPWriter. Rendering shares two lists and a
 * counter: links add entries to rels, and image blocks are handed rels, media and mediaSeq. The
 * body therefore has to be rendered before the relationship and content type parts, which list
 * what it gathered. The fixed parts must agree with the ids the body refers to: the heading
 * styles, the numbering ids 1 and 2, and the relationship ids.
 */
#include "export/docx/DocxBuilder.h"

#include "export/XmlEscape.h"
#include "platform/AsciiCase.h"

#include <algorithm>
#include <ctime>

namespace kestro::DocxBuilder {

// Accepts fragment links, mailto, and http or https followed by "://". Everything else is refused,
// relative links included, and renderRuns then writes the text without a hyperlink.
bool isSafeLinkTarget(std::string_view link) {
    if (!link.empty() && link.front() == '#') return true;
    // The scheme, up to the first ":" before any "/", "?" or "#"; a link without one is relative.
    const auto colon = link.find(':');
    // In "docs/a:b" the slash at 4 comes before the colon at 6, so there is no scheme. When none
    // of the three characters occurs the search gives npos, which is larger than every colon
    // position.
    if (colon == std::string_view::npos || colon == 0 || link.find_first_of("/?#") < colon) return false;
    const std::string scheme = asciiLower(link.substr(0, colon));
    if (scheme == "mailto") return true;
    return (scheme == "http" || scheme == "https") && link.compare(colon, 3, "://") == 0;
}

namespace {

// XML allows nothing before the declaration, so each part starts with this text.
constexpr const char* kXmlDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

// Namespace names are compared character by character and not fetched; with one letter changed,
// readers no longer recognise the elements.
constexpr const char* kNsW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char* kNsR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kNsWp = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
constexpr const char* kNsA = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr const char* kNsPic = "http://schemas.openxmlformats.org/drawingml/2006/picture";
constexpr const char* kNsPackageRels = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kNsContentTypes = "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr const char* kNsCoreProps = "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
constexpr const char* kNsDc = "http://purl.org/dc/elements/1.1/";
constexpr const char* kNsDcTerms = "http://purl.org/dc/terms/";
constexpr const char* kNsXsi = "http://www.w3.org/2001/XMLSchema-instance";
constexpr const char* kNsExtendedProps = "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties";
constexpr const char* kNsVt = "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes";

// A std::string, so that adding a suffix such as "styles" joins the two texts. The core properties
// type has a different base and is spelled out below.
const std::string kRelTypeBase = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr const char* kRelTypeCoreProps =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";

// Stands in for an empty list of runs, so that a paragraph or table cell still holds one run.
constexpr const char* kEmptyRun = "<w:r><w:t></w:t></w:r>";
constexpr const char* kShading = R"(<w:shd w:val="clear" w:color="auto" w:fill="F2F2F2"/>)";
constexpr const char* kConsolas = R"(<w:rFonts w:ascii="Consolas" w:hAnsi="Consolas"/>)";

// Names and values go in unescaped, which holds as long as callers pass constants without quotes
// or ampersands.
std::string startTag(const std::string& element, std::initializer_list<std::pair<const char*, const char*>> namespaces) {
    std::string tag = "<" + element;
    for (const auto& [attribute, name] : namespaces) {
        tag += " ";
        tag += attribute;
        tag += "=\"";
        tag += name;
        tag += "\"";
    }
    return tag + ">";
}

// Without a TargetMode the target is a part inside the package, looked up from the folder of the
// part that owns the relationships: "styles.xml" in the document's list means word/styles.xml.
// Arguments are not escaped.
std::string relationship(const std::string& id, const std::string& type, const std::string& target) {
    return "<Relationship Id=\"" + id + "\" Type=\"" + type + "\" Target=\"" + target + "\"/>";
}

// Puts line feeds between the texts and none after the last; an empty list gives an empty string.
std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

// Starts at 3 because documentRels gives rId1 and rId2 to the styles and the numbering: an empty
// list yields rId3, two entries yield rId5. Ids stay unique only if each one is pushed before the
// next is asked for and no entry is removed.
std::string nextRelId(const std::vector<std::string>& rels) {
    return "rId" + std::to_string(rels.size() + 3);
}

std::string listItem(const docx::ListItem& item, std::vector<std::string>& rels) {
    // WordprocessingML has nine list levels, 0 to 8, so a depth of -1 becomes 0 and 12 becomes 8.
    const std::int64_t level = std::clamp<std::int64_t>(item.depth, 0, 8);
    std::string out = "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"";
    out += std::to_string(level);
    out += "\"/><w:numId w:val=\"";
    // These ids are defined in numberingXml: 1 is the bullet list, 2 the decimal one.
    out += item.ordered ? "2" : "1";
    out += "\"/></w:numPr></w:pPr>";
    out += renderRuns(item.runs, rels);
    out += "</w:p>";
    return out;
}

// Writes the whole block as one paragraph, so the shading covers it without gaps, and puts a break
// run between lines. A final line feed counts: "a\n" gives two lines, the second empty. Empty text
// gives one empty line.
std::string codeBlock(const std::string& text) {
    std::string normalized;
    normalized.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // CR LF -> LF
        normalized.push_back(text[i]);
    }
    std::string out = "<w:p><w:pPr>";
    out += kShading;
    out += "</w:pPr>";
    std::size_t start = 0;
    bool first = true;
    for (;;) {
        std::size_t end = normalized.find('\n', start);
        // The view points into normalized, which must not change during the loop. After a final
        // line feed start equals the size, and the view is empty.
        std::string_view line(normalized.data() + start,
                              (end == std::string::npos ? normalized.size() : end) - start);
        if (!first) out += "<w:r><w:br/></w:r>";
        first = false;
        out += "<w:r><w:rPr>";
        out += kConsolas;
        // Without xml:space="preserve" a reader may drop the spaces at the start of a line and
        // with them the indentation of the code.
        out += "</w:rPr><w:t xml:space=\"preserve\">";
        appendEscapedXML(out, line);
        out += "</w:t></w:r>";
        if (end == std::string::npos) break;
        start = end + 1;
    }
    out += "</w:p>";
    return out;
}

// The width of the text area of the A4 page with one-inch margins, in twips.
constexpr std::size_t kTextWidthTwips = 11906 - 2 * 1440;

std::string table(const std::vector<docx::TableRow>& rows, std::vector<std::string>& rels) {
    std::string out = R"(<w:tbl><w:tblPr><w:tblW w:w="5000" w:type="pct"/></w:tblPr>)";
    // The column grid is a required part of a table: without it pandoc drops the
    // whole table and python-docx cannot read its cells. Columns share the text
    // width evenly; the table itself still spans the full width.
    std::size_t columns = 0;
    // Rows may differ in length; the grid takes the widest, and shorter rows are written without
    // filler cells.
    for (const auto& row : rows) columns = std::max(columns, row.cells.size());
    if (columns == 0) {
        out += "<w:tblGrid/>";
    } else {
        // Three columns get 9026 / 3 = 3008 twips each, the remainder being dropped. The lower
        // bound of 1 keeps the width above zero when there are more columns than twips.
        const std::string column = "<w:gridCol w:w=\"" + std::to_string(std::max<std::size_t>(kTextWidthTwips / columns, 1)) + "\"/>";
        out += "<w:tblGrid>";
        for (std::size_t i = 0; i < columns; ++i) out += column;
        out += "</w:tblGrid>";
    }
    for (const auto& row : rows) {
        out += "<w:tr>";
        for (const auto& cell : row.cells) {
            out += "<w:tc>";
            if (cell.header) {
                out += "<w:tcPr>";
                out += kShading;
                out += "</w:tcPr>";
            }
            // A table cell must contain a paragraph, so one is written even for a cell without
            // runs, where renderRuns supplies the empty run.
            out += "<w:p>";
            out += renderRuns(cell.runs, rels);
            out += "</w:p></w:tc>";
        }
        out += "</w:tr>";
    }
    out += "</w:tbl>";
    return out;
}

// The section properties have to be the last child of the body, after every block. Page width and
// side margins repeat the numbers behind kTextWidthTwips; change them together or the table
// columns no longer fill the text area.
std::string documentXml(const std::string& body) {
    return joinLines({
        kXmlDeclaration,
        startTag("w:document", {{"xmlns:w", kNsW}, {"xmlns:r", kNsR}, {"xmlns:wp", kNsWp}, {"xmlns:a", kNsA}, {"xmlns:pic", kNsPic}}),
        "<w:body>",
        body,
        R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440" w:header="720" w:footer="720" w:gutter="0"/></w:sectPr>)",
        "</w:body>",
        "</w:document>",
    });
}

// The entries of rels are finished XML and go in as they are. The two fixed ids here are the
// reason nextRelId skips 1 and 2.
std::string documentRels(const std::vector<std::string>& rels) {
    return joinLines({
        kXmlDeclaration,
        startTag("Relationships", {{"xmlns", kNsPackageRels}}),
        relationship("rId1", kRelTypeBase + "styles", "styles.xml"),
        relationship("rId2", kRelTypeBase + "numbering", "numbering.xml"),
        joinLines(rels),
        "</Relationships>",
    });
}

// Ids count per relationship part, so rId3 here does not clash with an rId3 in the document's own
// list. Targets start from the root of the package.
std::string packageRels() {
    return joinLines({
        kXmlDeclaration,
        startTag("Relationships", {{"xmlns", kNsPackageRels}}),
        relationship("rId1", kRelTypeBase + "officeDocument", "word/document.xml"),
        relationship("rId2", kRelTypeCoreProps, "docProps/core.xml"),
        relationship("rId3", kRelTypeBase + "extended-properties", "docProps/app.xml"),
        "</Relationships>",
    });
}

// Declares a content type once per file extension found in media. A second Default for the same
// extension would make the package invalid, hence the list of those already seen.
std::string contentTypes(const std::vector<ZIPEntry>& media) {
    std::string out = kXmlDeclaration;
    out += '\n';
    out += startTag("Types", {{"xmlns", kNsContentTypes}});
    out += "\n<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>";
    out += "\n<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
    std::vector<std::string> seen;
    for (const ZIPEntry& entry : media) {
        const std::size_t dot = entry.name.rfind('.');
        // Lower case makes "a.PNG" and "b.png" share one entry; a name without a dot is used
        // whole.
        const std::string ext = asciiLower(dot == std::string::npos ? entry.name : entry.name.substr(dot + 1));
        if (std::find(seen.begin(), seen.end(), ext) != seen.end()) continue;
        seen.push_back(ext);
        out += "\n<Default Extension=\"";
        out += escapeXML(ext);
        out += "\" ContentType=\"";
        out += mime(ext);
        out += "\"/>";
    }
    // Part names start with a slash here but not in the ZIP entries of build; apart from that they
    // must match. Without its Override a part would fall back to the plain XML type of the Default
    // above and not be recognised for what it is.
    out += R"(
<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>
<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>
<Override PartName="/word/numbering.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml"/>
<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>
<Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/>
</Types>)";
    return out;
}

// The title is escaped, the timestamp is not: it has to come in the W3CDTF form that iso8601
// produces. Created and modified carry the same moment.
std::string coreXml(const std::string& title, const std::string& timestamp) {
    return joinLines({
        kXmlDeclaration,
        startTag("cp:coreProperties", {{"xmlns:cp", kNsCoreProps}, {"xmlns:dc", kNsDc}, {"xmlns:dcterms", kNsDcTerms}, {"xmlns:xsi", kNsXsi}}),
        "<dc:title>" + escapeXML(title) + "</dc:title><dc:creator>Kestro</dc:creator><cp:lastModifiedBy>Kestro</cp:lastModifiedBy>",
        "<dcterms:created xsi:type=\"dcterms:W3CDTF\">" + timestamp +
            "</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + timestamp + "</dcterms:modified>",
        "</cp:coreProperties>",
    });
}

std::string appXml() {
    return joinLines({
        kXmlDeclaration,
        startTag("Properties", {{"xmlns", kNsExtendedProps}, {"xmlns:vt", kNsVt}}),
        "<Application>Kestro</Application><AppVersion>0.5.0</AppVersion>",
        "</Properties>",
    });
}

// renderBlock refers to Heading1 to Heading6 by styleId, so those ids must stay. Outline levels
// count from 0, one less than the heading number. Sizes are half points: the default 22 is 11
// points, which Heading5 and Heading6 inherit because they set none.
std::string stylesXml() {
    return joinLines({
        kXmlDeclaration,
        startTag("w:styles", {{"xmlns:w", kNsW}}),
        R"(<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Calibri" w:hAnsi="Calibri" w:eastAsia="SimSun"/><w:sz w:val="22"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after="120" w:line="276" w:lineRule="auto"/></w:pPr></w:pPrDefault></w:docDefaults>)",
        R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>)",
        R"(<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:basedOn w:val="Normal"/><w:pPr><w:keepNext/><w:spacing w:before="240" w:after="120"/><w:outlineLvl w:val="0"/></w:pPr><w:rPr><w:b/><w:sz w:val="36"/></w:rPr></w:style>)",
        R"(<w:style w:type="paragraph" w:styleId="Heading2"><w:name w:val="heading 2"/><w:basedOn w:val="Normal"/><w:pPr><w:keepNext/><w:spacing w:before="200" w:after="100"/><w:outlineLvl w:val="1"/></w:pPr><w:rPr><w:b/><w:sz w:val="32"/></w:rPr></w:style>)",
        R"(<w:style w:type="paragraph" w:styleId="Heading3"><w:name w:val="heading 3"/><w:basedOn w:val="Normal"/><w:pPr><w:keepNext/><w:spacing w:before="180" w:after="100"/><w:outlineLvl w:val="2"/></w:pPr><w:rPr><w:b/><w:sz w:val="28"/></w:rPr></w:style>)",
        R"(<w:style w:type="paragraph" w:styleId="Heading4"><w:name w:val="heading 4"/><w:basedOn w:val="Normal"/><w:pPr><w:keepNext/><w:outlineLvl w:val="3"/></w:pPr><w:rPr><w:b/><w:sz w:val="24"/></w:rPr></w:style>)",
        R"(<w:style w:type="paragraph" w:styleId="Heading5"><w:name w:val="heading 5"/><w:basedOn w:val="Normal"/><w:pPr><w:keepNext/><w:outlineLvl w:val="4"/></w:pPr><w:rPr><w:b/></w:rPr></w:style>)",
        R"(<w:style w:type="paragraph" w:styleId="Heading6"><w:name w:val="heading 6"/><w:basedOn w:val="Normal"/><w:pPr><w:keepNext/><w:outlineLvl w:val="5"/></w:pPr><w:rPr><w:b/></w:rPr></w:style>)",
        R"(<w:style w:type="character" w:styleId="Hyperlink"><w:name w:val="Hyperlink"/><w:rPr><w:color w:val="0563C1"/><w:u w:val="single"/></w:rPr></w:style>)",
        "</w:styles>",
    });
}

std::string numberingXml() {
    return joinLines({
        kXmlDeclaration,
        startTag("w:numbering", {{"xmlns:w", kNsW}}),
        R"(<w:abstractNum w:abstractNumId="0">)",
        "<w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"bullet\"/><w:lvlText w:val=\"\u2022\"/><w:lvlJc w:val=\"left\"/><w:pPr><w:ind w:left=\"720\" w:hanging=\"360\"/></w:pPr></w:lvl>",
        R"(<w:lvl w:ilvl="1"><w:start w:val="1"/><w:numFmt w:val="bullet"/><w:lvlText w:val="o"/><w:lvlJc w:val="left"/><w:pPr><w:ind w:left="1440" w:hanging="360"/></w:pPr></w:lvl>)",
        "<w:lvl w:ilvl=\"2\"><w:start w:val=\"1\"/><w:numFmt w:val=\"bullet\"/><w:lvlText w:val=\"\u25AA\"/><w:lvlJc w:val=\"left\"/><w:pPr><w:ind w:left=\"2160\" w:hanging=\"360\"/></w:pPr></w:lvl>",
        "</w:abstractNum>",
        R"(<w:abstractNum w:abstractNumId="1">)",
        R"(<w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%1."/><w:lvlJc w:val="left"/><w:pPr><w:ind w:left="720" w:hanging="360"/></w:pPr></w:lvl>)",
        R"(<w:lvl w:ilvl="1"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%2."/><w:lvlJc w:val="left"/><w:pPr><w:ind w:left="1440" w:hanging="360"/></w:pPr></w:lvl>)",
        R"(<w:lvl w:ilvl="2"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%3."/><w:lvlJc w:val="left"/><w:pPr><w:ind w:left="2160" w:hanging="360"/></w:pPr></w:lvl>)",
        "</w:abstractNum>",
        R"(<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>)",
        R"(<w:num w:numId="2"><w:abstractNumId w:val="1"/></w:num>)",
        "</w:numbering>",
    });
}

} // namespace

// The qualified name is needed: a bare escapeXML would find this function and recurse without end.
std::string escapeXML(std::string_view text) {
    return kestro::escapeXML(text);
}

std::string iso8601(std::chrono::system_clock::time_point date) {
    // Rounds down to whole seconds also before 1970, where dropping the fraction would round up:
    // half a second before the epoch becomes 23:59:59 of the day before.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::floor<std::chrono::seconds>(date));
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char buffer[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the additions. The fields are UTC, which
    // the final Z states; the epoch itself gives 1970-01-01T00:00:00Z.
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return buffer;
}

// Writes the runs in order and appends one relationship to rels for each accepted link. The ids in
// the returned XML hold only if that same list later reaches documentRels.
std::string renderRuns(const std::vector<Run>& runs, std::vector<std::string>& rels) {
    if (runs.empty()) return kEmptyRun;
    std::string out;
    for (const Run& run : runs) {
        // A break run yields nothing but the break; its text, formatting and link are ignored.
        if (run.br) {
            out += "<w:r><w:br/></w:r>";
            continue;
        }
        std::string properties;
        if (run.bold) properties += "<w:b/>";
        if (run.italic) properties += "<w:i/>";
        if (run.strike) properties += "<w:strike/>";
        if (run.underline) properties += R"(<w:u w:val="single"/>)";
        if (run.code) properties += kConsolas;

        std::string element = "<w:r>";
        // Run properties must stand before the text, and the element is left out when nothing is
        // set.
        if (!properties.empty()) element += "<w:rPr>" + properties + "</w:rPr>";
        element += "<w:t xml:space=\"preserve\">";
        appendEscapedXML(element, run.text);
        element += "</w:t></w:r>";

        // A link that is refused costs only the hyperlink: the text keeps its formatting and stays
        // in place.
        if (run.link.empty() || !isSafeLinkTarget(run.link)) {
            out += element;
            continue;
        }
        // The id derives from the current length of rels, so it is taken before the push and used
        // for both the entry and the hyperlink.
        const std::string id = nextRelId(rels);
        // External tells the reader that the target lies outside the package; without it the
        // address would be looked up as a part.
        rels.push_back("<Relationship Id=\"" + id + "\" Type=\"" + kRelTypeBase + "hyperlink\" Target=\"" +
                       escapeXML(run.link) + "\" TargetMode=\"External\"/>");
        out += "<w:hyperlink r:id=\"" + id + "\">" + element + "</w:hyperlink>";
    }
    return out;
}

// The style goes first because WordprocessingML wants pStyle at the head of the paragraph
// properties. extraPPr is inserted unescaped and must be finished XML; with neither given, the
// properties element is omitted.
std::string paragraph(const std::vector<Run>& runs, const std::optional<std::string>& style,
                      const std::string& extraPPr, std::vector<std::string>& rels) {
    std::string properties;
    if (style) properties += "<w:pStyle w:val=\"" + escapeXML(*style) + "\"/>";
    properties += extraPPr;
    std::string out = "<w:p>";
    if (!properties.empty()) out += "<w:pPr>" + properties + "</w:pPr>";
    out += renderRuns(runs, rels);
    out += "</w:p>";
    return out;
}

// Chooses the XML by the exact, case-sensitive type text. A list without items returns an empty
// string, which build has to allow for.
std::string renderBlock(const Block& block, std::vector<std::string>& rels, std::vector<ZIPEntry>& media,
                        int& mediaSeq) {
    const std::string& type = block.type;
    if (type == "heading") {
        // Styles exist for six levels, so level 0 becomes Heading1 and level 9 becomes Heading6.
        const std::int64_t level = std::clamp<std::int64_t>(block.level, 1, 6);
        return paragraph(block.runs, "Heading" + std::to_string(level), "", rels);
    }
    if (type == "quote") return "<w:p><w:pPr><w:ind w:left=\"720\"/></w:pPr>" + renderRuns(block.runs, rels) + "</w:p>";
    if (type == "list") {
        std::string out;
        for (const auto& item : block.items) out += listItem(item, rels);
        return out;
    }
    if (type == "code") return codeBlock(block.text);
    if (type == "table") return table(block.rows, rels);
    // A horizontal rule is an empty paragraph with a border along its bottom edge.
    if (type == "hr")
        return R"(<w:p><w:pPr><w:pBdr><w:bottom w:val="single" w:sz="6" w:color="999999"/></w:pBdr></w:pPr><w:r><w:t></w:t></w:r></w:p>)";
    if (type == "image") return renderImage(block, rels, media, mediaSeq);
    // "paragraph" and every type we do not know.
    return "<w:p>" + renderRuns(block.runs, rels) + "</w:p>";
}

// Reads the clock once and passes it on, so the time in the package is the moment of the call.
std::optional<std::string> build(const Payload& payload, const std::string& title, std::string* error) {
    return build(payload, title, std::chrono::system_clock::now(), error);
}

// Renders the blocks in document order and then assembles the package; apart from ZIPWriter the
// outcome of the assembly depends on the arguments alone, the time included.
std::optional<std::string> build(const Payload& payload, const std::string& title,
                                 std::chrono::system_clock::time_point now, std::string* error) {
    std::vector<std::string> rels;
    std::vector<ZIPEntry> media;
    int mediaSeq = 0;
    std::string body;
    for (const Block& block : payload.blocks) body += renderBlock(block, rels, media, mediaSeq);
    // Reached with no blocks or with nothing but empty lists; the document then still gets one
    // empty paragraph.
    if (body.empty()) body = "<w:p><w:r><w:t></w:t></w:r></w:p>";

    const std::string timestamp = iso8601(now);
    std::vector<ZIPEntry> entries;
    // Eight fixed parts are added below, and the media follow them.
    entries.reserve(8 + media.size());
    entries.push_back({"[Content_Types].xml", contentTypes(media)});
    entries.push_back({"_rels/.rels", packageRels()});
    entries.push_back({"word/document.xml", documentXml(body)});
    entries.push_back({"word/_rels/document.xml.rels", documentRels(rels)});
    entries.push_back({"word/styles.xml", stylesXml()});
    entries.push_back({"word/numbering.xml", numberingXml()});
    entries.push_back({"docProps/core.xml", coreXml(title, timestamp)});
    entries.push_back({"docProps/app.xml", appXml()});
    // Moving empties the entries of media, so this comes after contentTypes has read their names.
    for (ZIPEntry& entry : media) entries.push_back(std::move(entry));
    // ZIPWriter's result is returned unchanged, and it is the one step here that is handed error.
    return ZIPWriter::build(entries, error);
}

} // namespace kestro::DocxBuilder
