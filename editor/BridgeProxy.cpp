/*
 * Checks the shape of each posted body and forwards it, with its type, to the controller if that
 * still exists.
 */
#include "editor/BridgeProxy.h"

#include "editor/EditorViewController.h"

#include <nlohmann/json.hpp>

namespace kestro {

void BridgeProxy::receive(const nlohmann::json& body) const {
    if (!body.is_object()) return;
    auto type = body.find("type");
    if (type == body.end() || !type->is_string()) return;
    if (auto owner = owner_.lock()) owner->handleBridgeMessage(type->get_ref<const std::string&>(), body);
}

} // namespace kestro
