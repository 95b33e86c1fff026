// Payload JSON from the editor page -> decoded -> built into an .epub.
#include "export/epub/EpubBuilder.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto json = nlohmann::json::parse(data, data + size, nullptr, false);
    if (json.is_discarded()) return 0;
    std::string error;
    auto payload = kestro::epub::decodePayload(json, &error);
    if (!payload) {
        // A refusal must come with a reason.
        if (error.empty()) std::abort();
        return 0;
    }
    auto options = kestro::EpubBuilder::toOptions(*payload);
    options.identifier = "kestro-0";
    auto bytes = kestro::EpubBuilder::build(options);
    // A ZIP local header has 30 fixed bytes before the entry name, so this checks that "mimetype"
    // is the first entry, as EPUB requires.
    if (!bytes || bytes->substr(30, 8) != "mimetype") std::abort();
    return 0;
}
