// Bytes and text: finding the encoding of a file's bytes, decoding them
// strictly, and encoding text back for saving.
#include "model/FileEngine.h"

#include "model/Utf8.h"
#include "platform/AsciiCase.h"

#include <unicode/brkiter.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <uchardet/uchardet.h>

#include <cmath>
#include <memory>

namespace kestro {

namespace {

// What the script checks need to know about a decoded text.
struct ScriptCounts {
    // Code points seen, which is an upper limit on the number of grapheme clusters; ratioCheck
    // relies on that.
    uint64_t scalars = 0;
    uint64_t ideographs = 0;
    uint64_t kana = 0;
    uint64_t hangul = 0;
    // Set when the decoded text holds U+FFFD. Detection rejects such a result, while decodeAs
    // ignores the flag.
    bool replacement = false;

    // The ranges don't overlap, so a character raises at most one script count. Ideographs outside
    // U+4E00 to U+9FFF, such as U+3400, add to scalars alone and so weigh against the ratio.
    void add(char32_t c) {
        ++scalars;
        if (c >= 0x4E00 && c <= 0x9FFF) ++ideographs;
        else if (c >= 0xAC00 && c <= 0xD7A3) ++hangul;
        else if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF)) ++kana;
        else if (c == 0xFFFD) replacement = true;
    }
};

// Counting happens while decoding, so the script checks need no second pass over the text.
struct Decoded {
    std::string text;
    ScriptCounts counts;
};

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// Null means there is no ICU converter to open: the Unicode forms and latin1 are converted by hand
// in this file, and openConverter reports null as failure.
const char* icuName(TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::gb18030: return "gb18030";
    case TextEncoding::big5: return "windows-950-2000";
    // The Windows code pages are supersets of Shift JIS and EUC-KR with the same
    // bytes for every shared character, so files from either family round-trip.
    case TextEncoding::shiftJIS: return "ibm-943_P15A-2003";
    case TextEncoding::eucKR: return "windows-949-2000";
    case TextEncoding::windows1252: return "ibm-5348_P100-1997";
    default: return nullptr;
    }
}

ConverterPtr openConverter(TextEncoding encoding) {
    const char* name = icuName(encoding);
    if (!name) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    ConverterPtr converter(ucnv_open(name, &status));
    if (U_FAILURE(status)) return nullptr;
    return converter;
}

// Strict conversion of legacy bytes to UTF-8: any unmapped or malformed
// sequence fails instead of being substituted.
std::optional<Decoded> decodeLegacy(std::string_view bytes, TextEncoding encoding) {
    ConverterPtr converter = openConverter(encoding);
    if (!converter) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // ICU's default is to put U+FFFD in place of bad input and report success; the stop callback
    // turns that into an error.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return std::nullopt;

    Decoded out;
    // A two-byte character usually becomes three bytes of UTF-8, hence one and a half times the
    // input.
    out.text.reserve(bytes.size() + bytes.size() / 2);
    constexpr size_t chunk = 16384;
    UChar buffer[chunk];
    // A chunk's UTF-8, appended at once: a unit is at most three bytes, and a
    // pair begun in the chunk before ends with four.
    std::unique_ptr<char[]> utf8(new char[std::min(chunk, bytes.size()) * 3 + 1]);
    const char* source = bytes.data();
    const char* sourceEnd = bytes.data() + bytes.size();
    // A surrogate pair can be split between two chunks, so the high half has to outlive one pass
    // of the loop.
    char16_t pendingHigh = 0;
    for (;;) {
        UChar* target = buffer;
        // A full buffer leaves an error code in status, and ICU functions do nothing when entered
        // with one, so it is cleared on each pass.
        status = U_ZERO_ERROR;
        // The call moves source forward, so the next pass resumes where this one stopped. Passing
        // true for flush says no more input follows, which makes a character cut off at the end an
        // error.
        ucnv_toUnicode(converter.get(), &target, buffer + chunk, &source, sourceEnd, nullptr, true, &status);
        // Overflow only means that the buffer is full and more text is waiting; other failures
        // mean the bytes don't fit the encoding.
        if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) return std::nullopt;
        char* put = utf8.get();
        for (UChar* p = buffer; p < target; ++p) {
            char16_t unit = *p;
            char32_t scalar;
            if (pendingHigh) {
                if (unit < 0xDC00 || unit > 0xDFFF) return std::nullopt;
                // For example, D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600.
                scalar = 0x10000 + ((static_cast<char32_t>(pendingHigh) - 0xD800) << 10) + (unit - 0xDC00);
                pendingHigh = 0;
            } else if (unit >= 0xD800 && unit <= 0xDBFF) {
                pendingHigh = unit;
                continue;
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                return std::nullopt;
            } else {
                scalar = unit;
            }
            out.counts.add(scalar);
            put = Utf8::put(put, scalar);
        }
        out.text.append(utf8.get(), static_cast<size_t>(put - utf8.get()));
        if (status != U_BUFFER_OVERFLOW_ERROR) break;
    }
    // The input ended after the high half of a pair.
    if (pendingHigh) return std::nullopt;
    return out;
}

// Fails on an odd number of bytes or an unpaired surrogate; empty input gives an empty string, not
// none. A byte-order mark is not removed here, so callers cut it off first.
std::optional<std::string> decodeUtf16(std::string_view bytes, bool littleEndian) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size() / 2;
    // Reading through unsigned char keeps bytes from 0x80 up from turning negative before the
    // shift. The bytes 2D 4E give 0x4E2D in little-endian order and 0x2D4E in big-endian order.
    auto unitAt = [&](size_t i) -> char16_t {
        return littleEndian ? static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8))
                            : static_cast<char16_t>((p[2 * i] << 8) | p[2 * i + 1]);
    };
    for (size_t i = 0; i < n; ++i) {
        char16_t unit = unitAt(i);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 >= n) return std::nullopt;
            char16_t low = unitAt(i + 1);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            Utf8::append(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00));
            // The low half has been used already; without this step the next pass would reject it
            // as unpaired.
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return std::nullopt;
        } else {
            Utf8::append(out, unit);
        }
    }
    return out;
}

// A byte's value is its code point, so this cannot reject any input, and decodeBytes can end with
// it. 0xE9 becomes U+00E9, two bytes in UTF-8, which is also the most a byte can need.
std::string decodeLatin1(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) Utf8::append(out, b);
    return out;
}

// User-perceived characters (extended grapheme clusters) of UTF-8 text.
uint64_t graphemeCount(const std::string& text) {
    // An ICU failure gives a count of 0, which leaves ratioCheck with its minimum threshold of 2.
    UErrorCode status = U_ZERO_ERROR;
    // ICU reads the UTF-8 in place, so text has to stay unchanged until utext_close.
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) return 0;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    uint64_t count = 0;
    if (U_SUCCESS(status)) {
        it->setText(ut, status);
        if (U_SUCCESS(status)) {
            // This stands on the boundary before the first cluster; each later boundary then
            // closes one cluster, and empty text counts 0.
            it->first();
            while (it->next() != icu::BreakIterator::DONE) ++count;
        }
    }
    utext_close(ut);
    return count;
}

// k >= max(2, floor(0.3 × characters)), counting characters as grapheme clusters.
bool ratioCheck(uint64_t k, const Decoded& decoded) {
    if (k < 2) return false;
    auto threshold = [](uint64_t characters) {
        // With 12 characters, 0.3 × 12 = 3.6 gives 3; with 5 characters, 1.5 gives 1, which is
        // raised to 2.
        return std::max<uint64_t>(2, static_cast<uint64_t>(std::floor(0.3 * static_cast<double>(characters))));
    };
    // There are never more clusters than scalars, so passing with the scalar
    // count settles it without segmenting the whole text.
    if (k >= threshold(decoded.counts.scalars)) return true;
    // Combining marks can make the difference: 10 ideographs among 41 scalars miss the threshold
    // of 12, but if those scalars form 34 clusters the threshold is 10 and the check passes.
    return k >= threshold(graphemeCount(decoded.text));
}

// Bytes of one legacy encoding often decode without error in another, but to characters of the
// wrong script. This asks whether the text holds enough of the script expected for the encoding.
bool scriptCheck(TextEncoding encoding, const Decoded& decoded) {
    switch (encoding) {
    case TextEncoding::gb18030:
    case TextEncoding::big5: return ratioCheck(decoded.counts.ideographs, decoded);
    // Kana need only a fixed minimum, not a share of the text. Japanese text written without kana
    // doesn't pass.
    case TextEncoding::shiftJIS: return decoded.counts.kana >= 2;
    case TextEncoding::eucKR: return ratioCheck(decoded.counts.hangul, decoded);
    default: return false;
    }
}

// What a statistical detector says about the legacy family of the bytes, when
// it names one of the East Asian encodings whose double-byte runs GB 18030
// would otherwise accept.
std::optional<TextEncoding> detectorGuess(std::string_view bytes) {
    // The detector ignores ASCII, and a few hundred kilobytes of the rest are
    // plenty for a confident answer; the strict decode still covers every byte.
    size_t start = 0;
    while (start < bytes.size() && static_cast<unsigned char>(bytes[start]) < 0x80) ++start;
    if (start == bytes.size()) return std::nullopt;
    // Keeps up to 1024 bytes of context: a first non-ASCII byte at 5000 starts the sample at 3976,
    // one at 300 starts it at 0. What is skipped is all ASCII, so the cut cannot split a
    // double-byte character.
    start = start > 1024 ? start - 1024 : 0;
    constexpr size_t sample = 1 << 20;
    std::string_view part = bytes.substr(start, sample);
    uchardet_t detector = uchardet_new();
    if (!detector) return std::nullopt;
    std::optional<TextEncoding> guess;
    if (uchardet_handle_data(detector, part.data(), part.size()) == 0) {
        // The detector settles its answer here, so this has to come before the charset is asked
        // for.
        uchardet_data_end(detector);
        const char* name = uchardet_get_charset(detector);
        // The name belongs to the detector, so it is copied before uchardet_delete. A missing name
        // becomes an empty string, which matches no family.
        const std::string charset = asciiUpper(name ? name : "");
        if (charset == "SHIFT_JIS" || charset == "CP932" || charset == "WINDOWS-31J" || charset == "SJIS")
            guess = TextEncoding::shiftJIS;
        else if (charset == "EUC-KR" || charset == "UHC" || charset == "CP949" || charset == "WINDOWS-949")
            guess = TextEncoding::eucKR;
        else if (charset == "BIG5" || charset == "CP950" || charset == "BIG5-HKSCS")
            guess = TextEncoding::big5;
    }
    uchardet_delete(detector);
    return guess;
}

// These names end up in LoadedFile::encoding. FileEngine::encoding has to accept each of them, or
// a file would be saved as UTF-8 instead of the encoding it was read with.
const char* detectionName(TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::gb18030: return "gb18030";
    case TextEncoding::big5: return "big5";
    case TextEncoding::shiftJIS: return "shift_jis";
    case TextEncoding::eucKR: return "euc-kr";
    default: return "latin1";
    }
}

// Tries the strictest evidence first: byte-order marks, then valid UTF-8, then the legacy
// encodings, and latin1 last. owned is null or the very string that bytes views; moving or erasing
// it invalidates bytes, so that happens only on the way out.
LoadedFile decodeBytes(std::string_view bytes, std::string* owned) {
    auto startsWith = [&](std::initializer_list<unsigned char> mark) {
        if (bytes.size() < mark.size()) return false;
        size_t i = 0;
        for (unsigned char b : mark)
            if (static_cast<unsigned char>(bytes[i++]) != b) return false;
        return true;
    };
    if (bytes.empty()) return {"", "utf-8"};
    // A mark followed by invalid UTF-8 is not an error; the bytes go on to the legacy checks with
    // the mark still in place.
    if (bytes.size() >= 3 && startsWith({0xEF, 0xBB, 0xBF}) && Utf8::isValid(bytes.substr(3))) {
        if (owned) {
            owned->erase(0, 3);
            return {std::move(*owned), "utf-8-bom"};
        }
        return {std::string(bytes.substr(3)), "utf-8-bom"};
    }
    // A mark alone doesn't decide: an odd length or a broken surrogate pair sends the bytes on to
    // the later checks.
    if (startsWith({0xFF, 0xFE})) {
        if (auto text = decodeUtf16(bytes.substr(2), true)) return {std::move(*text), "utf-16le"};
    }
    if (startsWith({0xFE, 0xFF})) {
        if (auto text = decodeUtf16(bytes.substr(2), false)) return {std::move(*text), "utf-16be"};
    }
    // This has to precede the legacy checks. Plain ASCII ends here too and is reported as utf-8.
    if (Utf8::isValid(bytes)) {
        if (owned) return {std::move(*owned), "utf-8"};
        return {std::string(bytes), "utf-8"};
    }

    // Legacy double-byte encodings overlap heavily; a statistical detector
    // breaks the tie for the families GB 18030 would swallow, then the fixed
    // order below decides as before.
    std::optional<TextEncoding> triedFirst = detectorGuess(bytes);
    if (triedFirst) {
        // The detector only proposes; its guess must still pass the strict decode and the script
        // check. This is the only way to arrive at Big5, since the fixed order below leaves it
        // out.
        if (auto decoded = decodeLegacy(bytes, *triedFirst);
            decoded && !decoded->counts.replacement && scriptCheck(*triedFirst, *decoded)) {
            return {std::move(decoded->text), detectionName(*triedFirst)};
        }
    }
    for (TextEncoding encoding : {TextEncoding::gb18030, TextEncoding::shiftJIS, TextEncoding::eucKR}) {
        if (encoding == triedFirst) continue;  // same bytes, same converter: same verdict
        if (auto decoded = decodeLegacy(bytes, encoding);
            decoded && !decoded->counts.replacement && scriptCheck(encoding, *decoded)) {
            return {std::move(decoded->text), detectionName(encoding)};
        }
    }
    return {decodeLatin1(bytes), "latin1"};
}

// Appends to out, so a byte-order mark already placed there by the caller stays in front.
void appendUtf16(std::string& out, std::string_view text, bool littleEndian) {
    auto put = [&](char16_t unit) {
        if (littleEndian) {
            out += static_cast<char>(unit & 0xFF);
            out += static_cast<char>(unit >> 8);
        } else {
            out += static_cast<char>(unit >> 8);
            out += static_cast<char>(unit & 0xFF);
        }
    };
    // A UTF-8 byte accounts for at most one UTF-16 unit, as in ASCII, so twice the length is
    // enough.
    out.reserve(out.size() + text.size() * 2);
    size_t i = 0;
    while (i < text.size()) {
        char32_t c = Utf8::next(text, i);
        if (c >= 0x10000) {
            c -= 0x10000;
            // U+1F600 less 0x10000 is 0xF600; its upper bits 0x3D give D83D and its lower ten bits
            // 0x200 give DE00.
            put(static_cast<char16_t>(0xD800 + (c >> 10)));
            put(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            put(static_cast<char16_t>(c));
        }
    }
}

// All or nothing: one character without a form in the encoding makes the whole result none.
std::optional<std::string> encodeLegacy(std::string_view text, TextEncoding encoding) {
    // fromUTF8 would quietly turn malformed input into U+FFFD, so it is refused before any
    // conversion.
    if (!Utf8::isValid(text)) return std::nullopt;
    if (encoding == TextEncoding::latin1) {
        std::string out;
        out.reserve(text.size());
        size_t i = 0;
        while (i < text.size()) {
            char32_t c = Utf8::next(text, i);
            if (c > 0xFF) return std::nullopt;
            out += static_cast<char>(c);
        }
        return out;
    }
    ConverterPtr converter = openConverter(encoding);
    if (!converter) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // By default ICU writes a substitute character and reports success, which would lose text in
    // the saved file.
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return std::nullopt;
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // Sized for the worst case, then cut to the length really written.
    std::string out(static_cast<size_t>(UCNV_GET_MAX_BYTES_FOR_STRING(unicode.length(), ucnv_getMaxCharSize(converter.get()))), '\0');
    int32_t length = ucnv_fromUChars(converter.get(), out.data(), static_cast<int32_t>(out.size()), unicode.getBuffer(),
                                     unicode.length(), &status);
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<size_t>(length));
    return out;
}

} // namespace

LoadedFile FileEngine::decode(std::string_view bytes) { return decodeBytes(bytes, nullptr); }

// Valid UTF-8 is handed back in the caller's own string, without a copy of the whole file. For
// other encodings a new string is built.
LoadedFile FileEngine::decode(std::string&& bytes) { return decodeBytes(bytes, &bytes); }

// The caller has named the encoding, so strict validity is the only test; the script checks and
// the U+FFFD test of detection play no part.
std::optional<std::string> FileEngine::decodeAs(std::string_view bytes, std::string_view encodingName) {
    const auto chosen = encoding(encodingName);
    if (!chosen) return std::nullopt;
    switch (*chosen) {
    case TextEncoding::utf8:
        // utf-8-bom also leads here, and a leading EF BB BF is valid UTF-8, so it stays in the
        // text as U+FEFF.
        if (!Utf8::isValid(bytes)) return std::nullopt;
        return std::string(bytes);
    case TextEncoding::utf16le: return decodeUtf16(bytes, true);
    case TextEncoding::utf16be: return decodeUtf16(bytes, false);
    case TextEncoding::utf16: {
        const bool big = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
                         static_cast<unsigned char>(bytes[1]) == 0xFF;
        const bool little = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                            static_cast<unsigned char>(bytes[1]) == 0xFE;
        // Under plain utf-16 a mark picks the byte order and is removed; without one,
        // little-endian is assumed.
        return decodeUtf16(big || little ? bytes.substr(2) : bytes, !big);
    }
    case TextEncoding::latin1: return decodeLatin1(bytes);
    default: {
        auto decoded = decodeLegacy(bytes, *chosen);
        if (!decoded) return std::nullopt;
        return std::move(decoded->text);
    }
    }
}

// Several names share one value, so the result can't tell utf-8 from utf-8-bom. Code that cares
// about the mark has to look at the name, as encode does.
std::optional<TextEncoding> FileEngine::encoding(std::string_view name) {
    const std::string n = asciiLower(name);
    if (n == "utf-8" || n == "utf-8-bom") return TextEncoding::utf8;
    if (n == "utf-16le") return TextEncoding::utf16le;
    if (n == "utf-16be") return TextEncoding::utf16be;
    if (n == "gb18030" || n == "gbk" || n == "gb2312") return TextEncoding::gb18030;
    if (n == "big5") return TextEncoding::big5;
    if (n == "shift_jis" || n == "shift-jis" || n == "sjis") return TextEncoding::shiftJIS;
    if (n == "euc-kr" || n == "euc_kr") return TextEncoding::eucKR;
    if (n == "latin1" || n == "iso-8859-1") return TextEncoding::latin1;
    if (n == "windows-1252") return TextEncoding::windows1252;
    if (n == "utf-16") return TextEncoding::utf16;
    return std::nullopt;
}

std::string FileEngine::encode(std::string_view text, std::string_view encodingName) {
    // Names are compared before the lookup because the lookup would drop the difference between
    // utf-8 and utf-8-bom.
    const std::string n = asciiLower(encodingName);
    if (n == "utf-8") return std::string(text);
    if (n == "utf-8-bom") return "\xEF\xBB\xBF" + std::string(text);
    if (n == "utf-16le") {
        std::string out = "\xFF\xFE";
        appendUtf16(out, text, true);
        return out;
    }
    if (n == "utf-16be") {
        std::string out = "\xFE\xFF";
        appendUtf16(out, text, false);
        return out;
    }
    auto encoding = FileEngine::encoding(n);
    if (!encoding) return std::string(text);
    switch (*encoding) {
    case TextEncoding::utf8: return std::string(text);
    // Plain utf-16 is saved in little-endian order with a mark, which decodeAs recognises and
    // removes under the same name.
    case TextEncoding::utf16:
    case TextEncoding::utf16le: {
        std::string out = "\xFF\xFE";
        appendUtf16(out, text, true);
        return out;
    }
    case TextEncoding::utf16be: {
        std::string out = "\xFE\xFF";
        appendUtf16(out, text, false);
        return out;
    }
    default:
        if (auto bytes = encodeLegacy(text, *encoding)) return std::move(*bytes);
        // One character that doesn't fit switches the whole text to UTF-8, so the bytes may not be
        // in the encoding asked for; canEncode tells beforehand.
        return std::string(text);
    }
}

// Runs the same conversion as encode and discards the bytes, so the two cannot disagree, at the
// cost of a full encoding pass.
bool FileEngine::canEncode(std::string_view text, std::string_view encodingName) {
    auto encoding = FileEngine::encoding(encodingName);
    if (!encoding) return true;
    switch (*encoding) {
    case TextEncoding::utf8:
    case TextEncoding::utf16:
    case TextEncoding::utf16le:
    case TextEncoding::utf16be: return true;
    default: return encodeLegacy(text, *encoding).has_value();
    }
}

} // namespace kestro
