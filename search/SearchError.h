#pragma once

#include <stdexcept>
#include <string>

namespace kestro {

// A search or replace that cannot run as asked, with the text shown to the
// user under the query field as is.
class SearchError : public std::exception {
public:
    enum class Kind { invalidPattern, invalidReplacement };

    // PCRE2's own message; offset counts the characters of the typed pattern
    // before the point where PCRE2 gave up.
    static SearchError invalidPattern(const std::string& message, size_t offset);
    static SearchError invalidReplacement(const std::string& message);

    Kind kind() const { return kind_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    SearchError(Kind kind, std::string description) : kind_(kind), description_(std::move(description)) {}
    Kind kind_;
    std::string description_;
};

} // namespace kestro
