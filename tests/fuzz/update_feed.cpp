// The update feed comes from the network: parsing it must never crash, and
// whatever it accepts must be safe to hand to the browser.
#include "update/UpdateFeed.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto result = kestro::UpdateFeed::parse(text);
    if (auto* item = std::get_if<kestro::UpdateItem>(&result)) {
        if (!kestro::UpdateFeed::isAllowedURL(item->downloadURL)) std::abort();
        if (!kestro::UpdateFeed::isValidVersion(item->displayVersion)) std::abort();
        (void)kestro::UpdateFeed::compareVersions(item->displayVersion, "0.1.0");
    }
    (void)kestro::UpdateFeed::isAllowedURL(text);
    return 0;
}
