#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "QuorvanePlatform/JSON.hpp"
#include "QuorvanePlatform/QuickJSON.hpp"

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
    std::string objects;
    for (std::size_t i = 0; i < maximumJSONNestingDepth; ++i) {
        objects += "{\"k\":";
    }
    objects += "1" + std::string(maximumJSONNestingDepth, '}');
    // Brackets inside strings are text, not nesting.
    const std::string inString = "[\"" + std::string(2000, '[') + "\\\"" + "\"]";

    // The quick reader's own parser is held to the same limit.
    using Read = std::optional<json> (*)(std::string_view) noexcept;
    for (const Read read : {Read(&parseJSON), Read(&parseJSONQuickly)}) {
        EXPECT_TRUE(read(nested(maximumJSONNestingDepth, '[', ']')));
        EXPECT_FALSE(read(nested(maximumJSONNestingDepth + 1, '[', ']')));
        EXPECT_TRUE(read(objects));
        EXPECT_FALSE(read("[" + objects + "]"));
        // Hostile input far past the limit, even unterminated, is refused quickly.
        EXPECT_FALSE(read(std::string(1'000'000, '[')));
        EXPECT_TRUE(read(inString));
    }
    // So is the row reader's, which may leave a text at the limit to the quick reader.
    QuickJSONReader reader;
    EXPECT_TRUE(reader.read(nested(maximumJSONNestingDepth, '[', ']'), false));
    EXPECT_FALSE(reader.read(nested(maximumJSONNestingDepth + 1, '[', ']'), false));
    EXPECT_FALSE(reader.read("[" + objects + "]", false));
    EXPECT_FALSE(reader.read(std::string(1'000'000, '['), false));
    EXPECT_TRUE(reader.read(inString, false));
}

// --- The reader against the library's own parser --------------------------------------

// The same tree: the same kinds of value all the way down (an unsigned whole number is not
// a signed one), the same numbers to the bit, the same texts and keys.
bool sameTree(const json& a, const json& b) {
    if (a.type() != b.type()) {
        return false;
    }
    switch (a.type()) {
        case json::value_t::object: {
            if (a.size() != b.size()) {
                return false;
            }
            for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
                if (x.key() != y.key() || !sameTree(*x, *y)) {
                    return false;
                }
            }
            return true;
        }
        case json::value_t::array: {
            if (a.size() != b.size()) {
                return false;
            }
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (!sameTree(a[i], b[i])) {
                    return false;
                }
            }
            return true;
        }
        case json::value_t::number_float: {
            const double x = a.get<double>();
            const double y = b.get<double>();
            return std::memcmp(&x, &y, sizeof x) == 0;
        }
        default:
            return a == b;
    }
}

// What the library's parser makes of a text under parseJSON's own rules: no NUL byte, and
// the texts here nest far less than the limit.
std::optional<json> libraryReading(const std::string& text) {
    if (text.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    json parsed = json::parse(text.begin(), text.end(), nullptr, false, false);
    if (parsed.is_discarded()) {
        return std::nullopt;
    }
    return parsed;
}

// The text where the in-place reader reads it: followed by its reading room, filled with
// bytes that would change the reading were they taken for part of the text.
std::string withHostileRoom(const std::string& text) {
    std::string buffer = text;
    const std::string hostile = "\"\\{[,-0]}\x01";
    while (buffer.size() < text.size() + jsonReadingRoom) {
        buffer += hostile;
    }
    return buffer;
}

// The set-aside reading put back together: the rows parsed one by one where the empty
// array stands. In place, the text is read where it lies, with its reading room after it.
std::optional<json> reassembled(const std::string& text, std::string_view rowsKey,
                                bool inPlace = false) {
    const std::string buffer = inPlace ? withHostileRoom(text) : std::string();
    auto read = inPlace ? parseJSONSettingRowsAsideInPlace(
                              std::string_view(buffer.data(), text.size()), rowsKey)
                        : parseJSONSettingRowsAside(text, rowsKey);
    if (!read) {
        return std::nullopt;
    }
    json value = std::move(read->value);
    if (read->rows) {
        EXPECT_TRUE(value.is_object() && value[std::string(rowsKey)] == json::array()) << text;
        EXPECT_EQ(read->rowsFollowedByRoom, inPlace);
        // One row reader for all the rows, as each decoding thread holds one: what it reads
        // of a row is what the quick reader makes of it.
        QuickJSONReader reader;
        json rows = json::array();
        for (const auto row : *read->rows) {
            auto parsed = parseJSONQuickly(row);
            EXPECT_TRUE(parsed) << std::string(row);
            if (const auto quick = reader.read(row, read->rowsFollowedByRoom); quick && parsed) {
                EXPECT_TRUE(sameTree(quick->json(), *parsed))
                    << std::string(row) << " read by the row reader as " << quick->json().dump();
            }
            rows.push_back(parsed ? *parsed : json());
        }
        value[std::string(rowsKey)] = std::move(rows);
    }
    return value;
}

// The reader, the quick reader and the set-aside reader all agree with the library on
// `text`: all refuse it, or all make exactly its tree.
void expectReadAsTheLibraryReads(const std::string& text) {
    const auto expected = libraryReading(text);
    const auto actual = parseJSON(text);
    ASSERT_EQ(actual.has_value(), expected.has_value()) << '"' << text << '"';
    const auto quick = parseJSONQuickly(text);
    ASSERT_EQ(quick.has_value(), expected.has_value()) << '"' << text << '"';
    const auto apart = reassembled(text, "rows");
    ASSERT_EQ(apart.has_value(), expected.has_value()) << '"' << text << '"';
    const auto inPlace = reassembled(text, "rows", /*inPlace=*/true);
    ASSERT_EQ(inPlace.has_value(), expected.has_value()) << '"' << text << "\" in place";
    // The row reader may leave a text to the quick reader, never read one otherwise.
    QuickJSONReader reader;
    for (const bool followedByRoom : {false, true}) {
        const std::string buffer = followedByRoom ? withHostileRoom(text) : text;
        if (const auto row =
                reader.read(std::string_view(buffer.data(), text.size()), followedByRoom)) {
            ASSERT_TRUE(expected) << '"' << text << "\" read by the row reader";
            EXPECT_TRUE(sameTree(row->json(), *expected))
                << '"' << text << "\" read by the row reader as " << row->json().dump() << ", not "
                << expected->dump();
        }
    }
    if (expected) {
        EXPECT_TRUE(sameTree(*actual, *expected))
            << '"' << text << "\" read " << actual->dump() << ", not " << expected->dump();
        EXPECT_TRUE(sameTree(*quick, *expected))
            << '"' << text << "\" read quickly " << quick->dump() << ", not " << expected->dump();
        EXPECT_TRUE(sameTree(*apart, *expected))
            << '"' << text << "\" read apart " << apart->dump() << ", not " << expected->dump();
        EXPECT_TRUE(sameTree(*inPlace, *expected))
            << '"' << text << "\" read in place " << inPlace->dump() << ", not "
            << expected->dump();
    }
}

TEST(JSONParserTest, ReadsEveryTextAsTheLibraryDoes) {
    const std::string texts[] = {
        // Numbers: which kind each whole number is, where it stops being one, floats
        // rounded as the C library rounds them, and the grammar's edges.
        "0",
        "-0",
        "7",
        "-7",
        "0.0",
        "-0.0",
        "1e2",
        "1E2",
        "1e+2",
        "1e-2",
        "-1.5e+3",
        "9223372036854775807",
        "9223372036854775808",
        "18446744073709551615",
        "18446744073709551616",
        "-9223372036854775808",
        "-9223372036854775809",
        "123456789012345678901234567890",
        "0.1",
        "2.2250738585072014e-308",
        "4.9e-324",
        "1e-400",
        "-1e-400",
        "1.7976931348623157e308",
        "1e400",
        "-1e400",
        "1e309",
        "00",
        "01",
        "-01",
        "-",
        "--1",
        "+1",
        ".5",
        "1.",
        "1.e2",
        "1e",
        "1e+",
        "1e-",
        "0x1",
        "1 2",
        "[1e2,-0,0e0]",
        "[1,2]x",
        // Literals and whitespace.
        "true",
        "false",
        "null",
        "tru",
        "truex",
        "nul",
        "nulll",
        "True",
        "NaN",
        "Infinity",
        " \t\r\n true \n",
        "\f1",
        "\v1",
        "\xC2\xA0"
        "1",
        // The byte order mark before the value, and nowhere else.
        "\xEF\xBB\xBF{}",
        "\xEF\xBB\xBF 1",
        "\xEF\xBB{}",
        "\xEF{}",
        " \xEF\xBB\xBF{}",
        "\xEF\xBB\xBF",
        "[\xEF\xBB\xBF"
        "1]",
        // Escapes, surrogates and the UTF-8 the reader takes as is.
        R"("\"\\\/\b\f\n\r\t")",
        R"("\u0000")",
        R"("\u00e9\u00E9")",
        R"("\u2028")",
        R"("\uD83D\uDE00")",
        R"("\ud83d\ude00")",
        R"("\uDC00")",
        R"("\uD800")",
        R"("\uD800\u0041")",
        R"("\uD800x")",
        R"("\uD800\\")",
        R"("\uDBFF\uDFFF")",
        R"("\u12G4")",
        R"("\u12")",
        R"("\x41")",
        R"("\')",
        R"("\)",
        "\"\\",
        "\"",
        "\"\xC2\x80\"",
        "\"\xDF\xBF\"",
        "\"\xE0\xA0\x80\"",
        "\"\xE0\x9F\xBF\"",
        "\"\xED\x9F\xBF\"",
        "\"\xED\xA0\x80\"",
        "\"\xEF\xBF\xBF\"",
        "\"\xF0\x90\x80\x80\"",
        "\"\xF0\x8F\xBF\xBF\"",
        "\"\xF4\x8F\xBF\xBF\"",
        "\"\xF4\x90\x80\x80\"",
        "\"\xF5\x80\x80\x80\"",
        "\"\xC1\xBF\"",
        "\"\xC2\"",
        "\"\x80\"",
        "\"\xE2\x82\"",
        "\"\xE2\x82\xAC\"",
        "\"\xFF\"",
        "\"\x7F\"",
        "\"tab\there\"",
        "\"line\nbreak\"",
        // Long strings, whose plain stretches are read eight bytes at a time: the byte
        // that ends a stretch at every place in and around a word.
        "\"abcdefgh\"",
        "\"abcdefg\\\"h\"",
        "\"abcdefgh\\\"\"",
        "\"abcdefghi\x01\"",
        "\"abcdefghijklmno\xC3\xA9pqrstuvwxyz0123\"",
        "\"abcdefghijklmnop\xC3\"",
        "\"0123456789abcdef0123456789abcdef\"",
        "\"0123456\x1F"
        "89abcdef\"",
        "\"01234567\x80"
        "9abcdef\"",
        "\"0123456\\n89abcdef\"",
        // Structure.
        "[]",
        "{}",
        "[[]]",
        "[{}]",
        "{\"a\":[]}",
        "[1,,2]",
        "[,1]",
        "[1,]",
        "{,}",
        "{\"a\"}",
        "{\"a\":}",
        "{\"a\" 1}",
        "{1:2}",
        "{\"a\":1,}",
        "{\"a\":1 \"b\":2}",
        "[}",
        "{]",
        "[[]",
        "{\"a\":{}",
        "]",
        "}",
        ":",
        ",",
        "",
        "   ",
        "[1]]",
        "{}}",
        " { \"b\" : 1 , \"a\" : [ 2 , { } ] } ",
        // Keys: out of order, repeated (the last one stays), escaped, empty.
        R"({"b":1,"a":2})",
        R"({"b":1,"a":2,"b":3})",
        R"({"a":1,"a":[2]})",
        R"({"\u0061":1,"a":2})",
        R"({"":0,"z":1,"":2})",
        R"({"é":1,"e":2,"f":3})",
        // The rows key set aside: at the top only, the last of a repeated key winning,
        // rows of every kind, and the key holding anything but an array.
        R"({"rows":[1,"two",[3],{"four":4},null,true,-5.5],"other":[1]})",
        R"({"rows":[]})",
        R"({"rows": [ ]})",
        "{\"rows\":\n  [\n    {\"a\": 1},\n    [2]\n  ]\n}",
        R"({"rows":[1],"rows":2})",
        R"({"rows":2,"rows":[1]})",
        R"({"rows":[1],"rows":[2,3]})",
        R"({"rows":{"rows":[1]}})",
        R"({"a":{"rows":[1]}})",
        R"([{"rows":[1]}])",
        R"({"rows":null})",
        R"({"rows":"[1]"})",
        R"({"rows":[1,]})",
        R"({"rows":[1})",
        R"({"rows":[{"a":[{"b":[]}]}]})",
        R"({"rows":[1]} x)",
        R"({"rows":[1 2]})",
        R"({"rows":["\uDC00"]})",
        "{\"rows\":[\"\xC3\"]}",
        R"({"rows":[1e400]})",
    };
    for (const auto& text : texts) {
        expectReadAsTheLibraryReads(text);
    }
}

// Every text one byte away from a document that uses the whole grammar: each byte replaced
// by ones that matter to the reader, removed, or the text cut short there.
TEST(JSONParserTest, ReadsEveryNearMissOfADocumentAsTheLibraryDoes) {
    const std::string document =
        "\xEF\xBB\xBF{\n  \"rows\": [\n    {\"id\": \"0000000C-F1C5-4000-8000-000000000028\", "
        "\"isSecret\": false, \"n\": [0, -12, 3.5e-2, 18446744073709551615]},\n    "
        "\"caf\xC3\xA9 \\u00e9\\uD83D\\uDE00\\n\\\"\", null, true\n  ],\n  \"z\": {\"\": "
        "[[], {}], \"k\": \"\xF0\x9F\x94\x91\xE2\x82\xAC\"}\n}\n";
    const char replacements[] = {'"', '\\', ',', ':', '[', ']',    '{',    '}',    ' ',   '0',
                                 '-', 'e',  '.', 'u', 'x', '\x01', '\x80', '\xC3', '\xFF'};
    expectReadAsTheLibraryReads(document);
    for (std::size_t at = 0; at < document.size(); ++at) {
        for (const char replacement : replacements) {
            std::string changed = document;
            changed[at] = replacement;
            expectReadAsTheLibraryReads(changed);
        }
        std::string removed = document;
        removed.erase(at, 1);
        expectReadAsTheLibraryReads(removed);
        expectReadAsTheLibraryReads(document.substr(0, at));
    }
}

// A text larger than the reader keeps a parser for is read by a parser of its own, and a
// "-0" anywhere in it (a signed zero to the library, where simdjson reads "0") still reads
// as the library reads it.
TEST(JSONParserTest, ReadsLargeTextsAsTheLibraryDoes) {
    std::string rows;
    for (int i = 0; i < 1600; ++i) {
        rows += (i == 0 ? "" : ",") + std::string(R"({"id":"item-)") + std::to_string(i) +
                R"(","n":[0,)" + std::to_string(-i) + "," + std::to_string(i) +
                R"(.5,18446744073709551615],"s":"caf\u00e9 \uD83D\uDE00"})";
    }
    const std::string text = R"({"a":1,"rows":[)" + rows + R"(],"z":[2]})";
    ASSERT_GT(text.size(), 128U * 1024);
    expectReadAsTheLibraryReads(text);
    for (const std::string_view zero : {"-0", "-0 ", "-0\n"}) {
        std::string withZero = text;
        withZero.replace(withZero.rfind("[2]"), 3, "[" + std::string(zero) + "]");
        expectReadAsTheLibraryReads(withZero);
        ASSERT_TRUE(parseJSONQuickly(withZero));
        EXPECT_EQ(parseJSONQuickly(withZero)->at("z").at(0).type(), json::value_t::number_integer);
    }
}

// A text of megabytes is read by a parser whose buffers are set up for it alone (on huge
// pages where the system has them), in place or copied alike: every row found, and a
// negative zero in a row or in the rest of the document read as the library reads it.
TEST(JSONParserTest, ReadsATextOfMegabytesAsTheLibraryDoes) {
    std::string rows;
    for (int i = 0; i < 9000; ++i) {
        rows += (i == 0 ? "" : ",\n    ") + std::string(R"({"id": "0000000C-F1C5-4000-8000-)") +
                std::to_string(100000000000 + i) + R"(", "n": [)" + std::to_string(i) +
                R"(, 1.5e-3], "s": ")" + (i == 0 ? R"(caf\u00e9 [\"-0\"])" : std::string(40, 'x')) +
                "\"}";
    }
    const std::string text = "{\"a\": -1, \"rows\": [\n    " + rows + "\n  ], \"z\": [2]}\n";
    ASSERT_GT(text.size(), std::size_t{1} << 20);
    expectReadAsTheLibraryReads(text);
    const std::string buffer = withHostileRoom(text);
    const auto read =
        parseJSONSettingRowsAsideInPlace(std::string_view(buffer.data(), text.size()), "rows");
    ASSERT_TRUE(read && read->rows);
    ASSERT_EQ(read->rows->size(), 9000u);
    EXPECT_EQ(read->rows->back().substr(0, 7), R"({"id": )");
    EXPECT_EQ(read->rows->back().back(), '}');
    struct Zero {
        std::string_view replaced;
        std::string_view by;
    };
    for (const Zero zero : {Zero{"[0,", "[-0,"}, Zero{"[2]", "[-0]"}, Zero{"[2]", "[-0 ]"}}) {
        SCOPED_TRACE(zero.by);
        std::string withZero = text;
        withZero.replace(withZero.find(zero.replaced), zero.replaced.size(), zero.by);
        const auto expected = libraryReading(withZero);
        ASSERT_TRUE(expected);
        const auto inPlace = reassembled(withZero, "rows", /*inPlace=*/true);
        ASSERT_TRUE(inPlace);
        EXPECT_TRUE(sameTree(*inPlace, *expected));
    }
}

TEST(JSONParserTest, RowsSetAsideAreTheElementTextsAsWritten) {
    const std::string text = "{\"a\": 1, \"rows\": [ {\"x\": [1, 2]} ,\n \"two\", 3 ], \"z\": [4]}";
    const auto read = parseJSONSettingRowsAside(text, "rows");
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->rows);
    EXPECT_EQ(*read->rows, (std::vector<std::string_view>{"{\"x\": [1, 2]}", "\"two\"", "3"}));
    EXPECT_EQ(read->value, json({{"a", 1}, {"rows", json::array()}, {"z", {4}}}));
    // A later value of the key wins, and so no rows are set aside for it.
    const auto replaced = parseJSONSettingRowsAside(R"({"rows":[1],"rows":"x"})", "rows");
    ASSERT_TRUE(replaced);
    EXPECT_FALSE(replaced->rows);
    EXPECT_EQ(replaced->value, json({{"rows", "x"}}));
    // Nothing is set aside without a key, or under one the top level does not have.
    for (const std::string_view key : {std::string_view(), std::string_view("other")}) {
        const auto whole = parseJSONSettingRowsAside(text, key);
        ASSERT_TRUE(whole);
        EXPECT_FALSE(whole->rows);
        EXPECT_TRUE(sameTree(whole->value, *parseJSON(text)));
    }
}

// The rows are found by their brackets and commas: whatever a string holds (brackets,
// commas, quotes escaped after runs of backslashes, the rows key itself) is no part of
// the structure, and a key written with escapes is compared as it reads.
TEST(JSONParserTest, RowsSetAsideAreFoundWhateverTheirStringsHold) {
    struct Case {
        std::string text;
        std::optional<std::vector<std::string_view>> rows;
    };
    const Case cases[] = {
        {R"({"rows":["]", ",", "[{", "}]", "\"]", "\\", "a\\\"]b\\\\"],"z":"\\"})",
         std::vector<std::string_view>{R"("]")", R"(",")", R"("[{")", R"("}]")", R"("\"]")",
                                       R"("\\")", R"("a\\\"]b\\\\")"}},
        {R"({"x":"\"rows\":[9]","rows":[ 3 ,4 ],"y":["rows",{"rows":[8]}]})",
         std::vector<std::string_view>{"3", "4"}},
        {"{\"rows\":[\"\\\\\",\t{\"k\":\"}\\\"{\",\"n\":[[],[{}]]}\r\n,\n-1.5e3 ,true]}",
         std::vector<std::string_view>{"\"\\\\\"", "{\"k\":\"}\\\"{\",\"n\":[[],[{}]]}", "-1.5e3",
                                       "true"}},
        {R"({"\u0072ows":[1,[2]]})", std::vector<std::string_view>{"1", "[2]"}},
        {R"({"rows":[1],"r\u006fws":"x"})", std::nullopt},
        {R"({"ro\"ws":[1],"rows":[2],"a\\":[3]})", std::vector<std::string_view>{"2"}},
        {R"({"rows\\":[1]})", std::nullopt},
        {R"({"a":"}","rows":["{"]} )", std::vector<std::string_view>{R"("{")"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto read = parseJSONSettingRowsAside(c.text, "rows");
        ASSERT_TRUE(read);
        EXPECT_EQ(read->rows, c.rows);
        const std::string buffer = withHostileRoom(c.text);
        const auto inPlace = parseJSONSettingRowsAsideInPlace(
            std::string_view(buffer.data(), c.text.size()), "rows");
        ASSERT_TRUE(inPlace);
        EXPECT_EQ(inPlace->rows, c.rows);
        expectReadAsTheLibraryReads(c.text);
    }
}

TEST(JSONParserTest, RowsSetAsideAreHeldToTheSameNestingLimit) {
    // The top-level object and the rows' array count towards the limit as they do in the
    // whole tree.
    const auto rowsNested = [](std::size_t depth) {
        return "{\"rows\":[" + std::string(depth, '[') + std::string(depth, ']') + "]}";
    };
    EXPECT_TRUE(parseJSONSettingRowsAside(rowsNested(maximumJSONNestingDepth - 2), "rows"));
    EXPECT_FALSE(parseJSONSettingRowsAside(rowsNested(maximumJSONNestingDepth - 1), "rows"));
    EXPECT_FALSE(parseJSON(rowsNested(maximumJSONNestingDepth - 1)));
    EXPECT_FALSE(parseJSONSettingRowsAside(std::string(1'000'000, '['), "rows"));
}

// The row reader's values as a decoder walks them: kinds as the library has them, an
// object's repeated key found at its last value and walked at each, texts unescaped, and
// the reader's buffers reused from one text to the next, a longer one included. What
// simdjson reads otherwise than the library it leaves to the quick reader.
TEST(JSONParserTest, TheRowReaderWalksAValueAsTheLibraryHasIt) {
    using Kind = QuickJSONValue::Kind;
    QuickJSONReader reader;
    const auto row =
        reader.read(R"({"k":1,"s":"caf\u00e9 \"x\"","k":[-2,3.5,true,null,{}],"b":false,"e":[]})",
                    /*followedByRoom=*/false);
    ASSERT_TRUE(row);
    ASSERT_TRUE(row->is_object());
    EXPECT_EQ(row->size(), 5u);
    std::vector<std::string_view> keys;
    row->forEachMember([&](std::string_view key, const QuickJSONValue&) { keys.push_back(key); });
    EXPECT_EQ(keys, (std::vector<std::string_view>{"k", "s", "k", "b", "e"}));
    const auto k = row->member("k");
    ASSERT_TRUE(k && k->is_array());
    std::vector<Kind> kinds;
    k->forEachElement([&](const QuickJSONValue& element) { kinds.push_back(element.kind()); });
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::signedInteger, Kind::floating, Kind::boolean,
                                        Kind::null, Kind::object}));
    EXPECT_EQ(row->member("s")->text(), "caf\u00e9 \"x\"");
    EXPECT_TRUE(row->member("b")->is_boolean());
    EXPECT_FALSE(row->member("b")->boolean());
    EXPECT_EQ(row->member("e")->size(), 0u);
    EXPECT_FALSE(row->member("K"));
    EXPECT_TRUE(sameTree(row->json(), json::parse(R"({"b":false,"e":[],"k":[-2,3.5,true,null,{}],
                                                      "s":"caf\u00e9 \"x\""})")));
    EXPECT_EQ(reader.read("7", false)->kind(), Kind::unsignedInteger);
    EXPECT_EQ(reader.read("18446744073709551615", false)->kind(), Kind::unsignedInteger);

    std::string longer = "[";
    for (int i = 0; i < 20000; ++i) {
        longer += (i == 0 ? "\"" : ",\"") + std::to_string(i) + "\"";
    }
    longer += "]";
    ASSERT_GT(longer.size(), 64U * 1024);
    const auto many = reader.read(longer, false);
    ASSERT_TRUE(many);
    EXPECT_EQ(many->size(), 20000u);
    EXPECT_TRUE(sameTree(many->json(), json::parse(longer)));
    EXPECT_EQ(reader.read(R"(["after"])", false)->json(), json::array({"after"}));

    for (const std::string& text :
         {std::string("-0"), std::string("[1,-0]"), std::string("\xEF\xBB\xBF[1]"),
          std::string("[1]\0", 4), std::string("18446744073709551616"), std::string("[1,"),
          std::string("\"\xC3\"")}) {
        EXPECT_FALSE(reader.read(text, false)) << text;
    }
}

}  // namespace json_tests
}  // namespace quorvane::platform
