#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "QuorvanePlatform/JSON.hpp"

namespace quorvane::platform {
namespace json_tests {

using nlohmann::json;

TEST(JSONWriterTest, KeysComeOutSortedByBytes) {
    json value = json::object();
    value["b"] = 1;
    value["B"] = 2;
    value["a"] = json::array({3, json::object({{"z", true}, {"y", nullptr}})});
    value["\xC3\xA9"] = "e-acute";  // sorts after every ASCII key
    value["aa"] = false;
    EXPECT_EQ(jsonCompactSorted(value),
              R"({"B":2,"a":[3,{"y":null,"z":true}],"aa":false,"b":1,"é":"e-acute"})");
    EXPECT_EQ(jsonExactCompact(value),
              R"({"B":2,"a":[3,{"y":null,"z":true}],"aa":false,"b":1,"é":"e-acute"})");
    EXPECT_EQ(jsonPrettySorted(json::object({{"b", 1}, {"a", json::array({1, 2})}})),
              "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": 1\n}");
}

TEST(JSONWriterTest, ExactWriterEscapesSlashesAndControlCharacters) {
    const json value = {{"aud", "https://api.example.test/v1/token"},
                        {"ctl", std::string("\"\\\b\f\n\r\t\x01\x1F\x7F", 10)},
                        {"nul", std::string("a\0b", 3)},
                        {"uni", "caf\xC3\xA9 \xF0\x9F\x94\x91 \xE2\x80\xA8"},
                        {"k/y", 1}};
    EXPECT_EQ(jsonExactCompact(value),
              "{\"aud\":\"https:\\/\\/api.example.test\\/v1\\/token\","
              "\"ctl\":\"\\\"\\\\\\b\\f\\n\\r\\t\\u0001\\u001f\x7F\","
              "\"k\\/y\":1,"
              "\"nul\":\"a\\u0000b\","
              "\"uni\":\"caf\xC3\xA9 \xF0\x9F\x94\x91 \xE2\x80\xA8\"}");
    // The ordinary writer leaves the slash alone.
    EXPECT_EQ(jsonCompactSorted(json("a/b")), R"("a/b")");
}

TEST(JSONWriterTest, ExactWriterWritesNumbersAndScalars) {
    struct Case {
        json value;
        const char* text;
    };
    const Case cases[] = {
        {json(0), "0"},
        {json(-42), "-42"},
        {json(INT64_MIN), "-9223372036854775808"},
        {json(INT64_MAX), "9223372036854775807"},
        {json(UINT64_MAX), "18446744073709551615"},
        {json(1.5), "1.5"},
        {json(0.1), "0.1"},
        {json(-0.0), "-0.0"},
        {json(1e300), "1e+300"},
        {json(true), "true"},
        {json(false), "false"},
        {json(nullptr), "null"},
        {json::array(), "[]"},
        {json::object(), "{}"},
        {json::array({json::array(), json::object()}), "[[],{}]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jsonExactCompact(c.value), c.text);
        EXPECT_EQ(jsonExactCompact(c.value), c.value.dump());
    }
}

TEST(JSONWriterTest, ExactWriterMatchesDumpApartFromSlashes) {
    const auto parsed =
        parseJSON(R"({"typ":"JWT","alg":"ES256","nested":{"list":[1,-2.25,"x\ty",null,{"":""}]},)"
                  R"("n":12345678901234,"s":"\u00e9\u2028"})");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(jsonExactCompact(*parsed), parsed->dump());
}

TEST(JSONWriterTest, InvalidUTF8IsRefused) {
    const std::string bad[] = {
        "\xC3",              // cut short
        "\xC0\xAF",          // overlong slash
        "\xE0\x80\xAF",      // overlong slash
        "\xED\xA0\x80",      // surrogate
        "\xF4\x90\x80\x80",  // above U+10FFFF
        "\xFF",
        "ok\x80",
    };
    for (const auto& text : bad) {
        EXPECT_THROW(jsonExactCompact(json(text)), std::invalid_argument);
        EXPECT_THROW(jsonExactCompact(json::object({{text, 1}})), std::invalid_argument);
        EXPECT_THROW(jsonCompactSorted(json(text)), json::type_error);
    }
    EXPECT_THROW(jsonExactCompact(json::binary({1, 2})), std::invalid_argument);
    // The edges of the valid range are accepted.
    EXPECT_NO_THROW(jsonExactCompact(json("\xF4\x8F\xBF\xBF\xEE\x80\x80\xC2\x80")));
}

TEST(JSONWriterTest, DeepValuesAreWrittenWithoutRecursion) {
    json value = json::array();
    for (int i = 0; i < 100000; ++i) {
        value = json::array({std::move(value)});
    }
    const std::string text = jsonExactCompact(value);
    EXPECT_EQ(text.size(), 2u * 100001u);
    EXPECT_EQ(text.substr(0, 3), "[[[");
}

TEST(JSONParserTest, ReadsWellFormedText) {
    const auto value = parseJSON(" {\"a\": [1, 2.5, \"x\\/y\"], \"b\": null} \n");
    ASSERT_TRUE(value);
    EXPECT_EQ((*value)["a"][2], "x/y");
    EXPECT_TRUE((*value)["b"].is_null());
    EXPECT_EQ(parseJSON("\"top\""), json("top"));
    EXPECT_EQ(parseJSON("18446744073709551615"), json(UINT64_MAX));
    EXPECT_EQ(parseJSON(R"({"k":1,"k":2})"), json({{"k", 2}}));
}

TEST(JSONParserTest, MalformedTextIsAbsent) {
    const std::string malformed[] = {
        "",
        " ",
        "{",
        "[1,]",
        "{\"a\":1,}",
        "{'a':1}",
        "{\"a\" 1}",
        "[1] [2]",
        "{} x",
        "nul",
        "01",
        "NaN",
        "\"unterminated",
        "\"bad \\x escape\"",
        "\"raw \x01 control\"",
        "\"\xC3\x28\"",  // invalid UTF-8
        "\"\\uD800\"",   // lone surrogate escape
        "[1] // comment",
        std::string("[1]\0", 4),        // NUL would otherwise end the input
        std::string("{}\0{\"x\":", 8),  // ... hiding trailing bytes
        std::string("\"a\0b\"", 5),     // a raw NUL in a string
    };
    for (const auto& text : malformed) {
        EXPECT_FALSE(parseJSON(text)) << '"' << text << '"';
    }
}

TEST(JSONParserTest, RefusesNestingBeyondTheLimit) {
    const auto nested = [](std::size_t depth, char open, char close) {
        return std::string(depth, open) + std::string(depth, close);
    };
    EXPECT_TRUE(parseJSON(nested(maximumJSONNestingDepth, '[', ']')));
    EXPECT_FALSE(parseJSON(nested(maximumJSONNestingDepth + 1, '[', ']')));

    std::string objects;
    for (std::size_t i = 0; i < maximumJSONNestingDepth; ++i) {
        objects += "{\"k\":";
    }
    objects += "1" + std::string(maximumJSONNestingDepth, '}');
    EXPECT_TRUE(parseJSON(objects));
    EXPECT_FALSE(parseJSON("[" + objects + "]"));

    // Hostile input far past the limit, even unterminated, is refused quickly.
    EXPECT_FALSE(parseJSON(std::string(1'000'000, '[')));
    // Brackets inside strings are text, not nesting.
    const std::string inString = "[\"" + std::string(2000, '[') + "\\\"" + "\"]";
    EXPECT_TRUE(parseJSON(inString));
}

}  // namespace json_tests
}  // namespace quorvane::platform
