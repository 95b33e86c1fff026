// The settings record is read back from a file anyone could have edited.
#include "platform/fake/FakeServices.h"
#include "settings/AppSettings.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto store = std::make_shared<kestro::MemoryDefaultsStore>();
    store->set("kestro.settings", std::string(reinterpret_cast<const char*>(data), size));
    kestro::AppSettings settings(store);
    // Whatever was stored, the record in memory obeys the rules.
    if (!(kestro::AppSettings::normalize(settings.values()) == settings.values())) std::abort();
    return 0;
}
