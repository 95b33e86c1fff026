#include "editor/BridgeJson.h"

#include <nlohmann/json.hpp>

namespace kestro {

bool appendCompactJson(std::string& out, const nlohmann::json& value) {
    const size_t mark = out.size();
    try {
        nlohmann::detail::serializer<nlohmann::json> serializer(nlohmann::detail::output_adapter<char>(out), ' ',
                                                                nlohmann::json::error_handler_t::strict);
        serializer.dump(value, false, false, 0);
    } catch (const nlohmann::json::exception&) {
        out.resize(mark);
        return false;
    }
    return true;
}

} // namespace kestro
