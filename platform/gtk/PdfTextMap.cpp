/*
 * Makes text taken from a PDF use ordinary ideographs where its ToUnicode maps name radical
 * characters. mapRadicalsInPdfText collects the referenced map objects, inflates each one, has
 * mapRadicalsInCMap rewrite it, deflates the result and appends the new objects to the same file.
 * A map that cannot be read or needs no change is skipped, and if none is left the file is not
 * written at all. Existing bytes are never altered, so the old cross-reference table stays valid
 * for everything else.
 */
#include "platform/gtk/PdfTextMap.h"

#include <gio/gio.h>
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

namespace kestro {

namespace {

// The Unicode blocks CJK Radicals Supplement and Kangxi Radicals.
bool isRadical(uint32_t c) { return (c >= 0x2E80 && c <= 0x2EFF) || (c >= 0x2F00 && c <= 0x2FDF); }

// The unified ideograph a radical stands for (its compatibility form), or the
// character itself when it has none.
uint32_t ideographFor(uint32_t c) {
    if (!isRadical(c)) return c;
    // g_unichar_to_utf8 writes no terminator; the zeroed buffer supplies it for the normalization.
    char utf8[8] = {};
    g_unichar_to_utf8(c, utf8);
    gchar* normal = g_utf8_normalize(utf8, -1, G_NORMALIZE_NFKC);
    uint32_t out = c;
    // U+2F00 becomes U+4E00, for example. A radical without a compatibility form normalizes to
    // itself, so the caller sees no change.
    if (normal && g_utf8_strlen(normal, -1) == 1) out = g_utf8_get_char(normal);
    g_free(normal);
    return out;
}

// Reads four digits per UTF-16 unit and joins surrogate pairs: D840DC0B gives 0x10000 + (0x40 <<
// 10) + 0x0B = U+2000B. Fewer than four digits left at the end are ignored.
std::vector<uint32_t> utf16FromHex(const std::string& hex) {
    std::vector<uint16_t> units;
    for (size_t i = 0; i + 4 <= hex.size(); i += 4) units.push_back(static_cast<uint16_t>(std::strtoul(hex.substr(i, 4).c_str(), nullptr, 16)));
    std::vector<uint32_t> out;
    for (size_t i = 0; i < units.size(); ++i) {
        const uint16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size()) {
            out.push_back(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else {
            out.push_back(u);
        }
    }
    return out;
}

std::string hexFromUtf16(const std::vector<uint32_t>& text) {
    std::string out;
    char buffer[16];
    for (uint32_t c : text) {
        if (c >= 0x10000) {
            // The reverse of the pairing above: U+2000B leaves 0x1000B, whose upper bits give D840
            // and whose lower ten bits give DC0B.
            c -= 0x10000;
            std::snprintf(buffer, sizeof buffer, "%04X%04X", 0xD800 + (c >> 10), 0xDC00 + (c & 0x3FF));
        } else {
            std::snprintf(buffer, sizeof buffer, "%04X", c);
        }
        out += buffer;
    }
    return out;
}

// Keeps the digit count of the input, because the length of a code in a CMap is part of its
// meaning: "0041" plus 2 is "0043", not "43".
std::string hexAdd(const std::string& hex, unsigned long delta) {
    const unsigned long value = std::strtoul(hex.c_str(), nullptr, 16) + delta;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%0*lX", static_cast<int>(hex.size()), value);
    return buffer;
}

// Runs data through zlib in either direction. An error discards what was already produced, so the
// caller never gets a partial stream.
std::optional<std::string> convert(const std::string& data, bool compress) {
    GConverter* converter = compress ? G_CONVERTER(g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_ZLIB, -1))
                                     : G_CONVERTER(g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_ZLIB));
    GInputStream* source = g_memory_input_stream_new_from_data(data.data(), static_cast<gssize>(data.size()), nullptr);
    GInputStream* stream = g_converter_input_stream_new(source, converter);
    std::string out;
    char buffer[65536];
    GError* error = nullptr;
    for (;;) {
        const gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, &error);
        if (n < 0) break;
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    g_object_unref(stream);
    g_object_unref(source);
    g_object_unref(converter);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    return out;
}

} // namespace

// Returns the rewritten CMap, or nothing if no radical was mapped or the structure is not usable.
// A line "<0003> <2F00>" comes out as "<0003> <4E00>".
std::optional<std::string> mapRadicalsInCMap(const std::string& cmap) {
    struct Entry {
        std::string code;
        std::vector<uint32_t> text;
    };
    std::vector<Entry> entries;
    bool changed = false;
    const std::regex hex("<([0-9A-Fa-f]*)>");
    auto hexes = [&](const std::string& line) {
        std::vector<std::string> out;
        for (std::sregex_iterator it(line.begin(), line.end(), hex), end; it != end; ++it) out.push_back((*it)[1]);
        return out;
    };
    // Records unchanged mappings too, since the old blocks are dropped and whatever is not in
    // entries would be lost.
    auto add = [&](const std::string& code, std::vector<uint32_t> text) {
        for (auto& c : text) {
            const uint32_t mapped = ideographFor(c);
            if (mapped != c) {
                c = mapped;
                changed = true;
            }
        }
        entries.push_back({code, std::move(text)});
    };

    // Everything up to the first mapping block is kept; the mappings are
    // written again as single characters.
    const size_t first = std::min(cmap.find("beginbfchar"), cmap.find("beginbfrange"));
    const size_t tail = cmap.rfind("endcmap");
    if (first == std::string::npos || tail == std::string::npos || tail < first) return std::nullopt;
    // Cuts at the start of the line that opens the first block, so the old entry count before the
    // keyword goes too.
    size_t headEnd = cmap.rfind('\n', first);
    headEnd = headEnd == std::string::npos ? 0 : headEnd + 1;

    std::istringstream lines(cmap.substr(headEnd, tail - headEnd));
    std::string line;
    enum { none, chars, ranges } mode = none;
    while (std::getline(lines, line)) {
        if (line.find("beginbfchar") != std::string::npos) {
            mode = chars;
        } else if (line.find("beginbfrange") != std::string::npos) {
            mode = ranges;
        } else if (line.find("endbfchar") != std::string::npos || line.find("endbfrange") != std::string::npos) {
            mode = none;
        } else if (mode == chars) {
            const auto h = hexes(line);
            if (h.size() == 2) add(h[0], utf16FromHex(h[1]));
        } else if (mode == ranges) {
            const auto h = hexes(line);
            if (h.size() < 3) continue;
            const unsigned long lo = std::strtoul(h[0].c_str(), nullptr, 16);
            const unsigned long hi = std::strtoul(h[1].c_str(), nullptr, 16);
            // Bounds the expansion to 65536 codes and keeps hi - lo from wrapping around.
            if (hi < lo || hi - lo > 0xFFFF) return std::nullopt;
            const bool array = line.find('[') != std::string::npos;
            // Ranges are expanded because mapped ideographs are rarely consecutive: <0010> <0012>
            // <2F00> yields 2F00, 2F01 and 2F02, which become 4E00, 4E28 and 4E36.
            for (unsigned long i = 0; i <= hi - lo; ++i) {
                std::vector<uint32_t> text;
                if (array) {
                    // The array's strings start at index 2, after the two range ends; a short
                    // array ends the range early.
                    if (2 + i >= h.size()) break;
                    text = utf16FromHex(h[2 + i]);
                } else {
                    text = utf16FromHex(h[2]);
                    if (text.empty()) continue;
                    // Only the last character counts up through a range; those before it stay the
                    // same.
                    text.back() += static_cast<uint32_t>(i);
                }
                add(hexAdd(h[0], i), std::move(text));
            }
        }
    }
    if (!changed) return std::nullopt;

    std::string out = cmap.substr(0, headEnd);
    // A CMap block may hold at most 100 entries, so 250 mappings become blocks of 100, 100 and 50.
    for (size_t i = 0; i < entries.size(); i += 100) {
        const size_t n = std::min<size_t>(100, entries.size() - i);
        out += std::to_string(n) + " beginbfchar\n";
        for (size_t k = i; k < i + n; ++k) out += "<" + entries[k].code + "> <" + hexFromUtf16(entries[k].text) + ">\n";
        out += "endbfchar\n";
    }
    out += cmap.substr(tail);
    return out;
}

// Returns true only if an update was appended and written; false also covers a PDF with nothing to
// change.
bool mapRadicalsInPdfText(const std::string& path) {
    std::string pdf;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) return false;
        std::ostringstream s;
        s << in.rdbuf();
        pdf = s.str();
    }
    // Only a classic cross-reference table can take an appended update here.
    const size_t startxref = pdf.rfind("startxref");
    const size_t trailer = pdf.rfind("trailer");
    if (startxref == std::string::npos || trailer == std::string::npos || trailer > startxref) return false;
    // Skips the nine letters of "startxref"; the offset read here becomes /Prev in the new
    // trailer.
    const long previous = std::strtol(pdf.c_str() + startxref + 9, nullptr, 10);
    const std::string trailerDict = pdf.substr(trailer, startxref - trailer);
    std::smatch m;
    const std::regex sizeRe("/Size\\s+(\\d+)"), rootRe("/Root\\s+(\\d+\\s+\\d+\\s+R)"), infoRe("/Info\\s+(\\d+\\s+\\d+\\s+R)");
    if (!std::regex_search(trailerDict, m, sizeRe)) return false;
    // Can be reused as it stands, because the update replaces existing objects and adds no new
    // numbers.
    const std::string size = m[1];
    if (!std::regex_search(trailerDict, m, rootRe)) return false;
    const std::string root = m[1];
    std::string info;
    if (std::regex_search(trailerDict, m, infoRe)) info = m[1];

    // Plain searches: a long PDF is megabytes, too much for a regular expression.
    std::set<long> objects;
    for (size_t at = pdf.find("/ToUnicode"); at != std::string::npos; at = pdf.find("/ToUnicode", at + 10)) {
        size_t i = at + 10;
        while (i < pdf.size() && (pdf[i] == ' ' || pdf[i] == '\n' || pdf[i] == '\r')) ++i;
        char* end = nullptr;
        const long number = std::strtol(pdf.c_str() + i, &end, 10);
        // The set keeps a map shared by several fonts from being processed twice, and yields the
        // numbers in ascending order for the table.
        if (end && end != pdf.c_str() + i && number > 0) objects.insert(number);
    }

    std::string appended;
    std::vector<std::pair<long, size_t>> offsets;
    for (long number : objects) {
        // The leading newline keeps object 12 from matching inside "112 0 obj".
        const std::string head = "\n" + std::to_string(number) + " 0 obj";
        const size_t at = pdf.find(head);
        if (at == std::string::npos) continue;
        const size_t dictEnd = pdf.find("stream", at);
        if (dictEnd == std::string::npos) continue;
        const std::string dict = pdf.substr(at, dictEnd - at);
        if (dict.find("/FlateDecode") == std::string::npos) continue;
        std::smatch length;
        const std::regex lengthRe("/Length\\s+(\\d+)(\\s+0\\s+R)?");
        // A length given as a reference, such as "/Length 8 0 R", is not followed; that object is
        // left alone.
        if (!std::regex_search(dict, length, lengthRe) || length[2].matched) continue;
        // Steps over the keyword and the line break after it, which do not belong to the
        // compressed data.
        size_t dataStart = dictEnd + 6;
        if (pdf.compare(dataStart, 2, "\r\n") == 0) {
            dataStart += 2;
        } else if (pdf[dataStart] == '\n') {
            dataStart += 1;
        }
        const size_t dataLength = std::stoul(length[1]);
        if (dataStart + dataLength > pdf.size()) continue;
        auto cmap = convert(pdf.substr(dataStart, dataLength), false);
        if (!cmap) continue;
        auto mapped = mapRadicalsInCMap(*cmap);
        if (!mapped) continue;
        auto packed = convert(*mapped, true);
        if (!packed) continue;
        // Taken before the object is appended, so it is the position in the final file where the
        // object will begin.
        offsets.emplace_back(number, pdf.size() + appended.size());
        appended += std::to_string(number) + " 0 obj\n<</Filter /FlateDecode\n/Length " + std::to_string(packed->size()) +
                    ">> stream\n" + *packed + "\nendstream\nendobj\n";
    }
    if (offsets.empty()) return false;

    // An incremental update: the new versions of the changed objects, their
    // cross-reference entries and a trailer pointing back at the old table.
    if (!pdf.empty() && pdf.back() != '\n') appended.insert(0, "\n");
    // Matches the newline just inserted in front: with a 5000-byte file lacking a final newline,
    // the first object moves from 5000 to 5001. The xref position below is computed afterwards and
    // already includes it.
    for (auto& [number, offset] : offsets) offset += (pdf.back() != '\n' ? 1 : 0);
    const size_t xref = pdf.size() + appended.size();
    appended += "xref\n";
    char entry[32];
    for (const auto& [number, offset] : offsets) {
        // Table entries must be exactly 20 bytes, hence the padding and the space before the
        // newline. Each object gets a subsection of its own, so the numbers need not be
        // consecutive.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        appended += std::to_string(number) + " 1\n" + entry;
    }
    appended += "trailer\n<</Size " + size + "\n/Root " + root + (info.empty() ? "" : "\n/Info " + info) +
                "\n/Prev " + std::to_string(previous) + ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    // Append mode leaves the original content in place, which the offsets above and /Prev rely on.
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << appended;
    // Flushes first so that a failed write shows in the result.
    return static_cast<bool>(out.flush());
}

} // namespace kestro
