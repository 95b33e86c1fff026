#pragma once

#include <cstddef>
#include <string>

namespace kestro {

// memmem for the bytes every match needs, which every file searched goes
// through: two of the needle's rarer bytes are compared at 32 positions at
// once with AVX2 where the processor has it, and only where both are in place
// is the whole needle compared.
class BytesFinder {
public:
    explicit BytesFinder(std::string needle = {});

    // The first occurrence of the needle in [from, end), or null; from for an
    // empty needle.
    const char* find(const char* from, const char* end) const;

    const std::string& needle() const { return needle_; }

private:
    std::string needle_;
    // Where in the needle the two bytes compared first are.
    size_t first_ = 0, second_ = 0;
};

} // namespace kestro
