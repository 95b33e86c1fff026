/*
 * Pins down the rules for update checks: which addresses may be used, how two versions are
 * ordered, what a feed must contain and where its address comes from. The rules build on each
 * other: configuredURL() picks the address from the environment, the defaults store or the build,
 * in that order, and parse() turns feed text into either an UpdateItem or an UpdateError. The
 * tests call static functions on literal input, so nothing goes over the network. The process
 * environment is shared state, so tests that depend on it set the variable themselves.
 */
#include "platform/fake/FakeServices.h"
#include "update/UpdateFeed.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <optional>
#include <string>

namespace kestro {
namespace {

TEST(UpdateFeed, OnlyHttpsOrLoopbackHttpIsAllowed) {
    const std::pair<const char*, bool> cases[] = {
        {"https://kestro.github.io/update.json", true},
        {"HTTPS://example.org/feed", true},
        {"http://127.0.0.1:8080/feed.json", true},
        {"http://127.5.6.7/feed.json", true},
        {"http://localhost:9/feed", true},
        {"http://[::1]:9/feed", true},
        {"http://example.org/feed.json", false},
        {"http://10.0.0.1/feed.json", false},
        {"http://127.0.0.1.example.org/feed", false},
        {"ftp://example.org/feed", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"https://", false},
        {"", false},
        {"not a url", false},
    };
    for (const auto& [url, allowed] : cases) EXPECT_EQ(UpdateFeed::isAllowedURL(url), allowed) << url;
}

TEST(UpdateFeed, ComparesVersionsNumerically) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // Parts are compared as numbers, so 1.10.0 beats 1.9.9 although "1" sorts before "9" as text.
    // Absent parts count as zero (1.2 equals 1.2.0) and leading zeros are ignored. The 20-digit
    // value does not fit in 64 bits, so a plain integer conversion would overflow or fail here.
    const Case cases[] = {
        {"1.10.0", "1.9.9", 1}, {"1.2", "1.2.0", 0}, {"1.2.0.1", "1.2", 1}, {"0.1.0", "0.2", -1},
        {"010", "10", 0},       {"99999999999999999999", "1", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(UpdateFeed::compareVersions(c.a, c.b), c.expected) << c.a << " " << c.b;
    // A version is digits separated by single dots, with no empty part at either end or in the
    // middle. Prefixes, suffixes and spaces make it invalid.
    for (const char* bad : {"", "1.", ".1", "1..2", "v1.2", "1.2-beta", "1 2"}) {
        EXPECT_FALSE(UpdateFeed::isValidVersion(bad)) << bad;
    }
}

TEST(UpdateFeed, ParsesTheFeed) {
    auto ok = UpdateFeed::parse(
        R"({"version":"1.3.0","build":130,"downloadPage":"https://example.org/dl","releaseNotes":"https://example.org/notes"})");
    ASSERT_TRUE(std::holds_alternative<UpdateItem>(ok));
    const auto& item = std::get<UpdateItem>(ok);
    EXPECT_EQ(item.displayVersion, "1.3.0");
    // The feed gives build as the JSON number 130, and it comes out as text.
    EXPECT_EQ(item.buildVersion, "130");
    EXPECT_EQ(item.downloadURL, "https://example.org/dl");
    EXPECT_EQ(item.releaseNotesURL, "https://example.org/notes");

    // No build number: the version stands in; unsafe notes address is dropped.
    auto partial = UpdateFeed::parse(R"({"version":"2","downloadPage":"https://e.org","releaseNotes":"file:///x"})");
    ASSERT_TRUE(std::holds_alternative<UpdateItem>(partial));
    EXPECT_EQ(std::get<UpdateItem>(partial).buildVersion, "2");
    EXPECT_EQ(std::get<UpdateItem>(partial).releaseNotesURL, "");

    // In the raw string \n stays two characters, and the JSON parser turns it into a real line
    // break. The odd value is dropped as a whole in favour of the version, not cut down to "7".
    auto oddBuild = UpdateFeed::parse(R"({"version":"3.1","build":"7\n[Kestro] forged","downloadPage":"https://e.org"})");
    ASSERT_TRUE(std::holds_alternative<UpdateItem>(oddBuild));
    EXPECT_EQ(std::get<UpdateItem>(oddBuild).buildVersion, "3.1");

    // In order: not JSON, not an object, a version that is a number, no download page, and two
    // download pages with a refused address. A bad notes address is merely dropped, but a bad
    // download page fails the whole feed.
    for (const char* bad : {"<html>", "[]", R"({"version":1.3,"downloadPage":"https://e.org"})",
                            R"({"version":"1.3"})", R"({"version":"1.3","downloadPage":"file:///etc/passwd"})",
                            R"({"version":"1.3","downloadPage":"http://evil.example/"})"}) {
        auto result = UpdateFeed::parse(bad);
        ASSERT_TRUE(std::holds_alternative<UpdateError>(result)) << bad;
        EXPECT_EQ(std::get<UpdateError>(result).code, UpdateFeed::InvalidFeed);
        EXPECT_FALSE(std::get<UpdateError>(result).failureReason.empty());
    }
}

TEST(UpdateFeed, SettingOverridesTheBuildTimeAddress) {
    // The variable must be absent here, because an empty one already counts as an answer. Holding
    // the object for the whole test keeps a value from the developer's shell out of the result.
    ScopedEnv env("KESTRO_UPDATE_FEED_URL", nullptr);
    EXPECT_EQ(UpdateFeed::configuredURL(nullptr), UpdateFeed::buildTimeURL());
    // A build with checks turned off has no address at all.
    if (!UpdateFeed::buildTimeURL().empty()) EXPECT_TRUE(UpdateFeed::isAllowedURL(UpdateFeed::buildTimeURL()));
    MemoryDefaultsStore store;
    // A stored value that is not a string is treated as if nothing were set.
    store.set("kestro.updateFeedURL", 42);
    EXPECT_EQ(UpdateFeed::configuredURL(&store), UpdateFeed::buildTimeURL());
    store.set("kestro.updateFeedURL", "https://mirror.example.org/feed.json");
    EXPECT_EQ(UpdateFeed::configuredURL(&store), "https://mirror.example.org/feed.json");
    // An empty address is a decision: no checks, not the build's address.
    store.set("kestro.updateFeedURL", "");
    EXPECT_EQ(UpdateFeed::configuredURL(&store), "");
}

TEST(UpdateFeed, EnvironmentWinsOverTheDefaults) {
    MemoryDefaultsStore store;
    store.set("kestro.updateFeedURL", "https://mirror.example.org/feed.json");
    {
        // Even an empty variable beats the stored address. The braces end this object's life
        // before the next block sets the same variable.
        ScopedEnv env("KESTRO_UPDATE_FEED_URL", "");
        EXPECT_EQ(UpdateFeed::configuredURL(&store), "");
    }
    {
        ScopedEnv env("KESTRO_UPDATE_FEED_URL", "https://127.0.0.1:8443/f.json");
        EXPECT_EQ(UpdateFeed::configuredURL(&store), "https://127.0.0.1:8443/f.json");
    }
}

} // namespace
} // namespace kestro
