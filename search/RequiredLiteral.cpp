#include "search/RequiredLiteral.h"

#include <cctype>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace kestro {

namespace {

// Walks one level of a pattern, collecting runs of literal characters that
// every match of that level goes through. Gives up (ok = false) on anything
// it does not fully understand.
class Scanner {
public:
    explicit Scanner(std::string_view pattern) : p_(pattern) {}

    // Parses up to ')' or the end. Returns the runs required at this level,
    // or nothing when the level has alternatives.
    std::vector<std::string> sequence(bool inGroup) {
        std::vector<std::string> runs;
        std::string run;
        bool alternatives = false;
        auto endRun = [&] {
            if (!run.empty()) runs.push_back(std::move(run));
            run.clear();
        };
        while (ok && i_ < p_.size()) {
            const char c = p_[i_];
            if (c == ')') {
                if (!inGroup) ok = false;
                break;
            }
            if (c == '|') {
                alternatives = true;
                ++i_;
                endRun();
                continue;
            }
            // One atom: either a literal character (its bytes) or something else.
            std::optional<std::string> literal;
            std::vector<std::string> inner;
            if (c == '(') {
                ++i_;
                if (!groupOpening()) return {};
                inner = sequence(true);
                if (!ok || i_ >= p_.size() || p_[i_] != ')') {
                    ok = false;
                    return {};
                }
                ++i_;
            } else if (c == '[') {
                skipClass();
            } else if (c == '\\') {
                literal = escape();
            } else if (c == '.' || c == '^' || c == '$') {
                ++i_;
            } else if (c == '*' || c == '+' || c == '?' || c == '{' || c == '\n' || c == '\r') {
                ok = false;  // a quantifier with nothing to repeat, a '{' PCRE2 may read as text, a line break
            } else {
                literal = character();
            }
            if (!ok) return {};
            const int least = quantifier();
            if (!ok) return {};
            if (literal && least == 1) {
                run += *literal;  // exactly once: the run goes on
                continue;
            }
            if (literal && least > 1) run += *literal;
            endRun();
            if (least > 0)
                for (auto& r : inner) runs.push_back(std::move(r));
        }
        endRun();
        if (alternatives) return {};
        return runs;
    }

    bool ok = true;

private:
    // After '(': accepts capturing, "(?:" and named groups.
    bool groupOpening() {
        if (i_ >= p_.size() || p_[i_] != '?') return true;
        const std::string_view rest = p_.substr(i_);
        if (rest.substr(0, 2) == "?:") {
            i_ += 2;
            return true;
        }
        size_t nameStart = 0;
        char close = '>';
        if (rest.substr(0, 2) == "?<") nameStart = 2;
        else if (rest.substr(0, 3) == "?P<") nameStart = 3;
        else if (rest.substr(0, 2) == "?'") nameStart = 2, close = '\'';
        if (nameStart && nameStart < rest.size() &&
            (std::isalpha(static_cast<unsigned char>(rest[nameStart])) || rest[nameStart] == '_')) {
            size_t j = nameStart;
            while (j < rest.size() && (std::isalnum(static_cast<unsigned char>(rest[j])) || rest[j] == '_')) ++j;
            if (j < rest.size() && rest[j] == close) {
                i_ += j + 1;
                return true;
            }
        }
        ok = false;
        return false;
    }

    void skipClass() {
        ++i_;  // '['
        if (i_ < p_.size() && p_[i_] == '^') ++i_;
        if (i_ < p_.size() && p_[i_] == ']') ++i_;  // a leading ']' is a member
        while (i_ < p_.size() && p_[i_] != ']') {
            if (p_[i_] == '\\') {
                i_ += 2;
            } else if (p_.substr(i_, 2) == "[:") {
                const size_t end = p_.find(":]", i_ + 2);
                if (end == std::string_view::npos) break;
                i_ = end + 2;
            } else {
                ++i_;
            }
        }
        if (i_ >= p_.size()) ok = false;
        else ++i_;
    }

    // After '\\': the literal it stands for, or nothing for a class or an
    // assertion. Gives up on the rest (\x, \Q, back references, …).
    std::optional<std::string> escape() {
        if (i_ + 1 >= p_.size()) {
            ok = false;
            return std::nullopt;
        }
        const auto e = static_cast<unsigned char>(p_[i_ + 1]);
        if (e >= 0x80) {
            ok = false;
            return std::nullopt;
        }
        if (!std::isalnum(e)) {
            i_ += 2;
            return std::string(1, static_cast<char>(e));
        }
        if (std::string_view("wWdDsSbBhHvVRNX").find(static_cast<char>(e)) != std::string_view::npos) {
            i_ += 2;
            return std::nullopt;
        }
        if (e == 'p' || e == 'P') {
            i_ += 2;
            if (i_ < p_.size() && p_[i_] == '{') {
                const size_t end = p_.find('}', i_);
                if (end == std::string_view::npos) ok = false;
                else i_ = end + 1;
            } else if (i_ < p_.size()) {
                ++i_;
            } else {
                ok = false;
            }
            return std::nullopt;
        }
        ok = false;
        return std::nullopt;
    }

    std::string character() {
        const auto lead = static_cast<unsigned char>(p_[i_]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        std::string out(p_.substr(i_, length));
        i_ += length;
        return out;
    }

    // The least number of repeats of the atom just read (1 without a quantifier).
    int quantifier() {
        if (i_ >= p_.size()) return 1;
        int least = 1;
        const char c = p_[i_];
        if (c == '*' || c == '?') least = 0;
        else if (c == '+') least = 2;  // once or more: the run cannot go on past it
        else if (c == '{') {
            size_t j = i_ + 1;
            size_t digits = 0;
            int n = 0;
            while (j < p_.size() && std::isdigit(static_cast<unsigned char>(p_[j])) && digits < 6) {
                n = n * 10 + (p_[j] - '0');
                ++j, ++digits;
            }
            const size_t close = p_.find('}', j);
            if (digits == 0 || close == std::string_view::npos) {
                ok = false;
                return 0;
            }
            for (size_t k = j; k < close; ++k)
                if (!std::isdigit(static_cast<unsigned char>(p_[k])) && !(k == j && p_[k] == ',')) {
                    ok = false;
                    return 0;
                }
            // {n} with n == 1 is the atom once; anything else ends the run.
            least = n == 0 ? 0 : (n == 1 && close == j) ? 1 : 2;
            i_ = close;
        } else {
            return 1;
        }
        ++i_;
        if (i_ < p_.size() && (p_[i_] == '?' || p_[i_] == '+')) ++i_;  // lazy or possessive
        return least;
    }

    std::string_view p_;
    size_t i_ = 0;
};

// Letters, digits, spaces and the most common punctuation are everywhere in
// text; any other byte makes a better thing to look for.
int commonness(std::string_view literal) {
    int common = 0;
    for (char c : literal) {
        const auto u = static_cast<unsigned char>(c);
        common += u < 0x80 && (std::isalnum(u) || u == ' ' || u == '.' || u == ',');
    }
    return common;
}

} // namespace

std::string requiredLiteral(const SearchQuery& query) {
    std::vector<std::string> runs;
    if (!query.regex) {
        if (query.pattern.find_first_of("\r\n") != std::string::npos) return {};
        runs.push_back(query.pattern);
    } else {
        Scanner scanner(query.pattern);
        runs = scanner.sequence(false);
        if (!scanner.ok) return {};
    }
    std::string best;
    for (auto& run : runs) {
        if (!query.caseSensitive) {
            bool letters = false;
            for (char c : run) letters |= static_cast<unsigned char>(c) >= 0x80 || std::isalpha(static_cast<unsigned char>(c));
            if (letters) continue;
        }
        // The longest, and of equally long ones the one of rarer bytes.
        const auto rareness = [](const std::string& s) {
            return static_cast<int>(s.size()) * 2 - commonness(s);
        };
        if (best.empty() || rareness(run) > rareness(best)) best = std::move(run);
    }
    return best;
}

RawLiteral legacyRequiredBytes(const SearchQuery& query) {
    RawLiteral out;
    // A regular expression's literal ignoring case has no letters already.
    const std::string source = query.regex ? requiredLiteral(query) : query.pattern;
    out.ignoreCase = !query.regex && !query.caseSensitive;
    const auto usable = [&](unsigned char c) {
        if (c >= 0x7F || c < 0x20 || c == '\\' || c == '~') return false;
        if (out.ignoreCase && (c == 'k' || c == 'K' || c == 's' || c == 'S')) return false;
        return true;
    };
    size_t start = 0;
    for (size_t i = 0; i <= source.size(); ++i) {
        if (i < source.size() && usable(static_cast<unsigned char>(source[i]))) continue;
        if (i - start > out.bytes.size()) out.bytes = source.substr(start, i - start);
        start = i + 1;
    }
    return out;
}

bool holdsRawLiteral(std::string_view bytes, const RawLiteral& literal) {
    const std::string& need = literal.bytes;
    if (need.empty()) return true;
    if (!literal.ignoreCase) return memmem(bytes.data(), bytes.size(), need.data(), need.size()) != nullptr;
    if (bytes.size() < need.size()) return false;
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c | 0x20) : c; };
    const unsigned char first = lower(static_cast<unsigned char>(need[0]));
    for (size_t i = 0; i + need.size() <= bytes.size(); ++i) {
        if (lower(static_cast<unsigned char>(bytes[i])) != first) continue;
        size_t j = 1;
        while (j < need.size() && lower(static_cast<unsigned char>(bytes[i + j])) == lower(static_cast<unsigned char>(need[j]))) ++j;
        if (j == need.size()) return true;
    }
    return false;
}

} // namespace kestro
