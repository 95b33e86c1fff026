#pragma once

#include <nlohmann/json_fwd.hpp>

#include <memory>

namespace kestro {

class EditorViewController;

// What the web view's "bridge" channel holds, so that the channel never keeps the
// controller alive. Once the controller is gone, messages are dropped.
class BridgeProxy {
public:
    explicit BridgeProxy(std::weak_ptr<EditorViewController> owner) : owner_(std::move(owner)) {}

    // One posted body: an object with a string "type", or it is dropped.
    void receive(const nlohmann::json& body) const;

private:
    std::weak_ptr<EditorViewController> owner_;
};

} // namespace kestro
