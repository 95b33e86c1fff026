#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace kestro {

// Why an editor request produced no usable answer.
struct BridgeError {
    enum class Kind { InvalidPayload, Timeout };

    Kind kind = Kind::Timeout;
    std::string detail;  // only for InvalidPayload

    static BridgeError invalidPayload(std::string detail) { return {Kind::InvalidPayload, std::move(detail)}; }
    static BridgeError timeout() { return {Kind::Timeout, {}}; }

    // The text shown to the user.
    std::string description() const;

    bool operator==(const BridgeError&) const = default;
};

// The answer of one editor request: the value, or why there is none.
template <typename T>
class BridgeResult {
public:
    BridgeResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    BridgeResult(BridgeError error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    const T& value() const { return std::get<0>(state_); }
    T& value() { return std::get<0>(state_); }
    const BridgeError& error() const { return std::get<1>(state_); }

private:
    std::variant<T, BridgeError> state_;
};

} // namespace kestro
