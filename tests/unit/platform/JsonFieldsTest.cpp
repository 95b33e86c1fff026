#include "platform/JsonFields.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kestro {
namespace {

using nlohmann::json;
using JsonFields::IntegerStatus;

struct IntegerCase {
    const char* text;
    IntegerStatus status;
    std::int64_t value;
};

class IntegerRule : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerRule, WholeNumbersWithinSixtyFourBits) {
    const IntegerCase& c = GetParam();
    std::int64_t out = 0;
    EXPECT_EQ(JsonFields::toInteger(json::parse(c.text), out), c.status) << c.text;
    if (c.status == IntegerStatus::Ok) EXPECT_EQ(out, c.value) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IntegerRule,
    ::testing::Values(IntegerCase{"0", IntegerStatus::Ok, 0}, IntegerCase{"-7", IntegerStatus::Ok, -7},
                      IntegerCase{"2.0", IntegerStatus::Ok, 2}, IntegerCase{"-0.0", IntegerStatus::Ok, 0},
                      IntegerCase{"1e3", IntegerStatus::Ok, 1000},
                      IntegerCase{"9223372036854775807", IntegerStatus::Ok, INT64_MAX},
                      IntegerCase{"-9223372036854775808", IntegerStatus::Ok, INT64_MIN},
                      IntegerCase{"-9223372036854775808.0", IntegerStatus::Ok, INT64_MIN},
                      IntegerCase{"9223372036854775808", IntegerStatus::OutOfRange, 0},
                      IntegerCase{"18446744073709551615", IntegerStatus::OutOfRange, 0},
                      // 2^63 as a float is one past the largest int64.
                      IntegerCase{"9223372036854775808.0", IntegerStatus::NotInteger, 0},
                      IntegerCase{"1e300", IntegerStatus::NotInteger, 0}, IntegerCase{"2.5", IntegerStatus::NotInteger, 0},
                      IntegerCase{"\"2\"", IntegerStatus::NotInteger, 0}, IntegerCase{"true", IntegerStatus::NotInteger, 0},
                      IntegerCase{"null", IntegerStatus::NotInteger, 0}));

TEST(JsonFields, FieldReadersTreatNullAndOtherTypesAsMissing) {
    const json object = json::parse(R"({"s":"text","n":null,"b":true,"i":4.0,"f":4.5,"a":[1],"o":{}})");
    ASSERT_NE(JsonFields::string(object, "s"), nullptr);
    EXPECT_EQ(*JsonFields::string(object, "s"), "text");
    EXPECT_EQ(JsonFields::boolean(object, "b"), true);
    EXPECT_EQ(JsonFields::integer(object, "i"), 4);
    EXPECT_EQ(JsonFields::number(object, "f"), 4.5);
    ASSERT_NE(JsonFields::array(object, "a"), nullptr);
    EXPECT_EQ(JsonFields::array(object, "a")->size(), 1u);

    for (const char* key : {"n", "absent"}) {
        EXPECT_EQ(JsonFields::find(object, key), nullptr) << key;
        EXPECT_EQ(JsonFields::string(object, key), nullptr) << key;
        EXPECT_EQ(JsonFields::boolean(object, key), std::nullopt) << key;
        EXPECT_EQ(JsonFields::integer(object, key), std::nullopt) << key;
        EXPECT_EQ(JsonFields::number(object, key), std::nullopt) << key;
    }
    EXPECT_EQ(JsonFields::string(object, "b"), nullptr);
    EXPECT_EQ(JsonFields::boolean(object, "s"), std::nullopt);
    EXPECT_EQ(JsonFields::integer(object, "f"), std::nullopt);
    EXPECT_EQ(JsonFields::number(object, "s"), std::nullopt);
    EXPECT_EQ(JsonFields::array(object, "o"), nullptr);
    // Not an object at all.
    EXPECT_EQ(JsonFields::string(json::array({"s"}), "s"), nullptr);
}

TEST(JsonFields, CheckedReadersNameThePath) {
    std::string error;
    std::string text;
    bool flag = false;
    std::int64_t number = 0;
    EXPECT_FALSE(JsonFields::readString(json(1), "blocks[0].type", text, &error));
    EXPECT_EQ(error, "\"blocks[0].type\" 应为字符串");
    EXPECT_FALSE(JsonFields::readBool(json("yes"), "runs[2].bold", flag, &error));
    EXPECT_EQ(error, "\"runs[2].bold\" 应为布尔值");
    EXPECT_FALSE(JsonFields::readInteger(json(2.5), "level", number, &error));
    EXPECT_EQ(error, "\"level\" 应为整数");
    EXPECT_FALSE(JsonFields::readInteger(json::parse("18446744073709551615"), "level", number, &error));
    EXPECT_EQ(error, "\"level\" 超出整数范围");
    EXPECT_FALSE(JsonFields::requireArray(json::object(), "themes", &error));
    EXPECT_EQ(error, "\"themes\" 应为数组");
    EXPECT_FALSE(JsonFields::requireObject(json::array(), "", &error));
    EXPECT_EQ(error, "载荷 应为对象");
    EXPECT_EQ(JsonFields::missing(JsonFields::child(JsonFields::element("chapters", 3), "title")),
              "\"chapters[3].title\" 缺失");

    EXPECT_TRUE(JsonFields::readInteger(json(3.0), "level", number, nullptr));
    EXPECT_EQ(number, 3);
    EXPECT_TRUE(JsonFields::readString(json("ok"), "x", text, nullptr));
    EXPECT_EQ(text, "ok");
}

} // namespace
} // namespace kestro
