/*
 * Turns HTML into plain text by parsing it with libxml2 and walking the node tree depth first,
 * appending to one output string. That string is also the state: whether a line is open, or a
 * space already stands there, is read from its last character. The tree is freed once the walk is
 * over, and white space at the end is cut last.
 */
#include "export/ExportService.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <cstring>
#include <set>
#include <string>

namespace kestro {

namespace {

bool isBlock(const char* name) {
    static const std::set<std::string> blocks = {
        "p", "div", "section", "article", "header", "footer", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol",
        "li", "blockquote", "pre", "table", "tr", "figure", "figcaption", "hr", "dl", "dt", "dd", "aside", "nav"};
    return blocks.count(name) > 0;
}

void trimTrailingSpaces(std::string& out) {
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
}

// Does nothing when the line is already ended, so a div that holds a p adds one line feed and not
// two.
void endLine(std::string& out) {
    trimTrailingSpaces(out);
    if (!out.empty() && out.back() != '\n') out += '\n';
}

// Handles node and its following siblings and recurses only for children; a null node, as from an
// empty element, ends at once.
void walk(xmlNode* node, std::string& out, bool preformatted) {
    for (xmlNode* n = node; n; n = n->next) {
        if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
            const char* text = reinterpret_cast<const char*>(n->content);
            if (!text) continue;
            if (preformatted) {
                out += text;
                continue;
            }
            // Runs of white space read as one space, none at the start of a line.
            for (const char* p = text; *p; ++p) {
                const bool space = *p == ' ' || *p == '\n' || *p == '\t' || *p == '\r';
                if (space) {
                    // The test looks at the output and not at this node, so "a " in one element
                    // and " b" in the next still give "a b".
                    if (!out.empty() && out.back() != ' ' && out.back() != '\n') out += ' ';
                } else {
                    out += *p;
                }
            }
            continue;
        }
        if (n->type != XML_ELEMENT_NODE) continue;
        const char* name = reinterpret_cast<const char*>(n->name);
        if (!std::strcmp(name, "script") || !std::strcmp(name, "style") || !std::strcmp(name, "head")) continue;
        // Unlike endLine this adds a line feed even after another one, so two br in a row leave an
        // empty line.
        if (!std::strcmp(name, "br")) {
            trimTrailingSpaces(out);
            out += '\n';
            continue;
        }
        const bool block = isBlock(name);
        if (block) endLine(out);
        // Cells stay on the line of their row: the first finds the line just ended and gets no
        // tab, so two cells read "a", tab, "b".
        if (!std::strcmp(name, "td") || !std::strcmp(name, "th")) {
            if (!out.empty() && out.back() != '\n') out += '\t';
        }
        walk(n->children, out, preformatted || !std::strcmp(name, "pre"));
        if (block) endLine(out);
    }
}

} // namespace

std::string plainTextOfHTML(const std::string& html) {
    if (html.empty()) return {};
    htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                                    HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                        HTML_PARSE_NONET | HTML_PARSE_NOBLANKS);
    if (!doc) return {};
    std::string out;
    walk(xmlDocGetRootElement(doc), out, false);
    xmlFreeDoc(doc);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

} // namespace kestro
