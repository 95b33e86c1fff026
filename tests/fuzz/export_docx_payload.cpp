// Payload JSON from the editor page -> decoded -> built into a .docx.
#include "export/docx/DocxBuilder.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto json = nlohmann::json::parse(data, data + size, nullptr, false);
    if (json.is_discarded()) return 0;
    std::string error;
    auto payload = kestro::docx::decodePayload(json, &error);
    if (!payload) {
        if (error.empty()) std::abort();  // every refusal must say why
        return 0;
    }
    auto bytes = kestro::DocxBuilder::build(*payload, "t", std::chrono::system_clock::time_point{});
    if (!bytes || bytes->size() < 22) std::abort();
    return 0;
}
