/*
 * Assembles an EPUB 2 book in memory: it generates the package document, the navigation file and
 * one XHTML page per chapter, then hands them to the ZIP writer as named entries. toOptions maps
 * the decoded payload to the options that build consumes. The generated files refer to each other
 * by name and id, so entry names, manifest hrefs and spine references must change together. One
 * identifier is chosen per build and written to both the package and the navigation file, which
 * have to agree on it.
 */
#include "export/epub/EpubBuilder.h"

#include "export/XmlEscape.h"
#include "export/zip/ZIPWriter.h"

#include <chrono>

namespace kestro::EpubBuilder {

namespace {

// No trailing newline: whatever follows starts with its own. An XML declaration must be the very
// first thing in its file, so nothing may be put before it.
constexpr const char* kXmlDeclaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";

// Reading systems open this file to find the package, so full-path must equal the name build gives
// content.opf.
constexpr const char* kContainerXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
<rootfiles>
<rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/>
</rootfiles>
</container>
)";

constexpr const char* kStyleCss =
    "body{font-family:-apple-system,BlinkMacSystemFont,'Segoe UI','Roboto',sans-serif;line-height:1.8;color:#222;max-width:42em;margin:0 auto;padding:1.2em 1.4em;}\n"
    "h1,h2,h3{line-height:1.3;margin-top:1.6em;}\n"
    "h1{border-bottom:1px solid #eee;padding-bottom:.3em;}\n"
    "img{max-width:100%;height:auto;}\n"
    "pre{background:#f6f8fa;padding:1em;border-radius:6px;overflow-x:auto;}\n"
    "code{background:#f6f8fa;padding:.15em .35em;border-radius:3px;}\n"
    "pre code{background:transparent;padding:0;}\n"
    "blockquote{border-left:4px solid #0366d6;background:#f6f8fa;padding:.5em 1em;color:#555;}\n"
    "table{border-collapse:collapse;width:100%;}\n"
    "th,td{border:1px solid #dee2e6;padding:.5em .8em;text-align:left;}\n"
    ".hljs{display:block;overflow-x:auto;}";

} // namespace

std::string escapeXML(std::string_view text) {
    // The kestro:: qualifier is needed: an unqualified call would find this function again and
    // recurse without end.
    return kestro::escapeXML(text);
}

// The identifier is not set here; a caller who wants the same one on every export must set it
// before calling build.
Options toOptions(const epub::Payload& payload) {
    Options options;
    options.title = payload.title;
    options.language = payload.language;
    options.author = payload.author;
    options.chapters.reserve(payload.chapters.size());
    // The braces fill members by position, so this order has to follow the declaration of the
    // target struct.
    for (const auto& c : payload.chapters) options.chapters.push_back({c.id, c.title, c.body});
    options.toc.reserve(payload.toc.size());
    for (const auto& t : payload.toc) options.toc.push_back({t.level, t.title, t.src});
    return options;
}

std::string wrapChapter(const std::string& title, const std::string& body) {
    // EPUB 2 content documents are XHTML 1.1: the DOCTYPE and the content-type
    // meta below are what validators and strict reading systems accept.
    std::string out = kXmlDeclaration;
    out += "\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" \"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">";
    out += "\n<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" lang=\"zh-CN\">";
    out += "\n<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"/><title>";
    // XHTML requires a title element, so an untitled chapter gets a placeholder meaning "unnamed
    // chapter".
    if (title.empty()) {
        out += "未命名章节";
    } else {
        appendEscapedXML(out, title);
    }
    out += "</title><link rel=\"stylesheet\" type=\"text/css\" href=\"style.css\"/></head>";
    out += "\n<body>\n";
    // Inserted as is, because body is already markup. It must be well-formed XHTML, or the whole
    // page fails to parse as XML.
    out += body;
    out += "\n</body>\n</html>\n";
    return out;
}

std::string contentOPF(const Options& options, const std::string& identifier) {
    std::string out = kXmlDeclaration;
    // unique-identifier names the id of the dc:identifier element below; both must stay "bookid".
    out += "\n<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\" unique-identifier=\"bookid\">";
    out += "\n<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">";
    out += "\n  <dc:title>" + escapeXML(options.title) + "</dc:title>";
    out += "\n  <dc:language>" + escapeXML(options.language) + "</dc:language>";
    out += "\n  <dc:creator>" + escapeXML(options.author) + "</dc:creator>";
    out += "\n  <dc:identifier id=\"bookid\">" + escapeXML(identifier) + "</dc:identifier>";
    out += "\n  <meta name=\"generator\" content=\"Kestro\"/>";
    out += "\n</metadata>";
    out += "\n<manifest>";
    out += "\n  <item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>";
    out += "\n  <item id=\"style\" href=\"style.css\" media-type=\"text/css\"/>";
    if (options.chapters.empty()) out += "\n";
    for (std::size_t i = 0; i < options.chapters.size(); ++i) {
        // Item ids come from the index, so they stay unique and valid as XML ids whatever the
        // chapter id contains. The first chapter, with id "intro", becomes chap0 with href
        // intro.xhtml.
        out += "\n\t<item id=\"chap" + std::to_string(i) + "\" href=\"" + escapeXML(options.chapters[i].id) +
               ".xhtml\" media-type=\"application/xhtml+xml\"/>";
    }
    out += "\n</manifest>";
    // "ncx" is the manifest id of toc.ncx, which is how a reader finds the navigation file.
    out += "\n<spine toc=\"ncx\">";
    if (options.chapters.empty()) out += "\n";
    for (std::size_t i = 0; i < options.chapters.size(); ++i) {
        // Must number chapters exactly as the manifest loop does. The order here is the reading
        // order.
        out += "\n\t<itemref idref=\"chap" + std::to_string(i) + "\"/>";
    }
    out += "\n</spine>";
    out += "\n</package>\n";
    return out;
}

std::string tocNCX(const Options& options, const std::string& identifier) {
    std::string out = kXmlDeclaration;
    out += "\n<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\">";
    out += "\n<head>";
    // Has to match the dc:identifier in the package document, hence the shared parameter.
    out += "\n  <meta name=\"dtb:uid\" content=\"" + escapeXML(identifier) + "\"/>";
    out += "\n  <meta name=\"dtb:depth\" content=\"1\"/>";
    out += "\n  <meta name=\"dtb:totalPageCount\" content=\"0\"/>";
    out += "\n  <meta name=\"dtb:maxPageNumber\" content=\"0\"/>";
    out += "\n</head>";
    out += "\n<docTitle><text>" + escapeXML(options.title) + "</text></docTitle>";
    out += "\n<navMap>";
    if (options.toc.empty()) out += "\n";
    for (std::size_t j = 0; j < options.toc.size(); ++j) {
        const TocEntry& entry = options.toc[j];
        // Level 1 or lower adds nothing, level 3 adds two steps (8 spaces), and the cap stops at
        // 64 steps.
        std::string indent;
        // A hostile level must not turn into a gigantic indent; the NCX is flat and
        // the indent only cosmetic, so no real heading level comes near this.
        for (std::int64_t k = 1; k < entry.level && k <= 64; ++k) indent += "    ";
        // Ids count from 0 but playOrder from 1, so the first entry is nav0 with playOrder 1.
        out += "\n" + indent + "  <navPoint id=\"nav" + std::to_string(j) + "\" playOrder=\"" + std::to_string(j + 1) + "\">";
        out += "\n" + indent + "    <navLabel><text>" + (entry.title.empty() ? std::string("章节") : escapeXML(entry.title)) +
               "</text></navLabel>";
        // src is resolved relative to toc.ncx in OEBPS, so a chapter with id "intro" is reached as
        // "intro.xhtml".
        out += "\n" + indent + "    <content src=\"" + escapeXML(entry.src) + "\"/>";
        out += "\n" + indent + "  </navPoint>";
    }
    out += "\n</navMap>";
    out += "\n</ncx>\n";
    return out;
}

std::optional<std::string> build(const Options& options, std::string* error) {
    std::string identifier;
    if (options.identifier) {
        identifier = *options.identifier;
    } else {
        // Milliseconds since the epoch, so exporting the same book again later normally gives a
        // new identifier, and readers may treat it as another book.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
        identifier = "kestro-" + std::to_string(ms);
    }
    std::vector<ZIPEntry> entries;
    entries.reserve(5 + options.chapters.size());
    // The EPUB container format requires mimetype to be the first entry of the archive, so nothing
    // may be pushed before it.
    entries.push_back({"mimetype", "application/epub+zip"});
    entries.push_back({"META-INF/container.xml", kContainerXml});
    entries.push_back({"OEBPS/content.opf", contentOPF(options, identifier)});
    entries.push_back({"OEBPS/toc.ncx", tocNCX(options, identifier)});
    entries.push_back({"OEBPS/style.css", kStyleCss});
    for (const Chapter& chapter : options.chapters) {
        // The name must match the manifest href for the same chapter. The id is not escaped here
        // because ZIP entry names are not XML.
        entries.push_back({"OEBPS/" + chapter.id + ".xhtml", wrapChapter(chapter.title, chapter.body)});
    }
    return ZIPWriter::build(entries, error);
}

} // namespace kestro::EpubBuilder
