#include "QuorvaneProviders/reply/ValueFree.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvaneProvidersTests/reply/ReplyBodies.hpp"

namespace quorvane {
namespace value_free_vocabulary_tests {

using nlohmann::json;
using testing::body;
using testing::errorOf;
using testing::nestedArrays;
using testing::nestedObjects;

const std::string kSecret = "sk-live-7Hq2secret";
const std::string kDash = "\xE2\x80\x94";

VaultSecret credential() {
    return VaultSecret(platform::asBytes(kSecret));
}

void expectUnexpected(const std::function<void()>& action, const std::string& label) {
    EXPECT_EQ(errorOf(action).kind(), QuorvaneError::Kind::providerResultInvalid) << label;
}

ValueFree::Rows rowsOf(const std::string& array) {
    const json parsed = json::parse(array);
    return ValueFree::Rows(parsed.begin(), parsed.end());
}

// --- Reading one value ----------------------------------------------------------------

TEST(ValueFreeReaders, AdmitIdentifiersAndDisplayTextsOfTheirShapeAndLength) {
    struct Case {
        json value;
        std::size_t maxBytes;
        std::optional<std::string> identifier;
        std::optional<std::string> display;
    };
    const std::string id128(128, 'a');
    const std::string name96(96, 'n');
    const std::vector<Case> cases = {
        {"org_1.a:b/c@d-e", 128, "org_1.a:b/c@d-e", "org_1.a:b/c@d-e"},
        {"My Project (EU)", 96, std::nullopt, "My Project (EU)"},
        {"O'Brien", 96, std::nullopt, "O'Brien"},
        {"plain-name", 96, "plain-name", "plain-name"},
        {id128, 128, id128, id128},
        {id128 + "a", 128, std::nullopt, std::nullopt},
        {name96, 96, name96, name96},
        {name96 + "n", 96, std::nullopt, std::nullopt},
        {"abc", 2, std::nullopt, std::nullopt},
        {"", 128, std::nullopt, std::nullopt},
        {"a,b", 128, std::nullopt, std::nullopt},
        {"a b", 128, std::nullopt, "a b"},
        {"tab\there", 128, std::nullopt, std::nullopt},
        {"caf\xC3\xA9", 128, std::nullopt, std::nullopt},
        {"a\"b", 128, std::nullopt, std::nullopt},
        {"key=" + kSecret, 128, std::nullopt, std::nullopt},
        {"Owner " + kSecret, 128, std::nullopt, std::nullopt},
        {42, 128, std::nullopt, std::nullopt},
        {true, 128, std::nullopt, std::nullopt},
        {json::array({"a"}), 128, std::nullopt, std::nullopt},
        {nullptr, 128, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ValueFree::identifier(&c.value, c.maxBytes, credential()), c.identifier)
            << c.value.dump();
        EXPECT_EQ(ValueFree::displayText(&c.value, c.maxBytes, credential()), c.display)
            << c.value.dump();
    }
    EXPECT_EQ(ValueFree::identifier(nullptr, 128, credential()), std::nullopt);
    EXPECT_EQ(ValueFree::displayText(nullptr, 96, credential()), std::nullopt);
}

TEST(ValueFreeReaders, ReadIntegersBooleansAndDocumentedWords) {
    struct IntegerCase {
        std::string json;
        std::optional<std::string> expected;
    };
    const std::vector<IntegerCase> integers = {
        {"42", "42"},
        {"0", "0"},
        {"5.0", "5"},
        {"1e2", "100"},
        {"9223372036854775807", "9223372036854775807"},
        {"true", std::nullopt},
        {"-1", std::nullopt},
        {"5.5", std::nullopt},
        {"9223372036854775808", std::nullopt},
        {"1e19", std::nullopt},
        {R"("42")", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto& c : integers) {
        const json value = json::parse(c.json);
        EXPECT_EQ(ValueFree::integerIdentifier(&value), c.expected) << c.json;
    }
    EXPECT_EQ(ValueFree::integerIdentifier(nullptr), std::nullopt);

    const json object =
        json::parse(R"({"yes":true,"no":false,"one":1,"word":"true","s":"active"})");
    EXPECT_EQ(ValueFree::boolean(ValueFree::find(object, "yes")), "true");
    EXPECT_EQ(ValueFree::boolean(ValueFree::find(object, "no")), "false");
    EXPECT_EQ(ValueFree::boolean(ValueFree::find(object, "missing")), "unknown");
    EXPECT_EQ(ValueFree::boolean(ValueFree::find(object, "one")), "unknown");
    EXPECT_EQ(ValueFree::boolean(ValueFree::find(object, "word")), "unknown");

    const ValueFree::Words statuses = {"active", "paused"};
    EXPECT_EQ(ValueFree::documentedStatus(ValueFree::find(object, "s"), statuses), "active");
    EXPECT_EQ(ValueFree::documentedStatus(ValueFree::find(object, "word"), statuses), "unknown");
    EXPECT_EQ(ValueFree::documentedStatus(ValueFree::find(object, "one"), statuses), "unknown");
    EXPECT_EQ(ValueFree::documentedStatus(nullptr, statuses), "unknown");
    const json capitalised = "Active";
    EXPECT_EQ(ValueFree::documentedStatus(&capitalised, statuses), "unknown");
}

// --- Parsing a body -------------------------------------------------------------------

TEST(ValueFreeParsers, ReadTopLevelArraysAndKeyedRows) {
    EXPECT_EQ(ValueFree::array(body(R"([{"id":"a"},{}])")).size(), 2u);
    EXPECT_TRUE(ValueFree::array(body("[]")).empty());

    const auto bare = ValueFree::arrayOrKeyed(body(R"([{"id":"a"}])"), "data");
    EXPECT_EQ(bare.rows, rowsOf(R"([{"id":"a"}])"));
    EXPECT_FALSE(bare.envelope.has_value());

    const auto keyed = ValueFree::arrayOrKeyed(body(R"({"data":[{"id":"a"}],"total":1})"), "data");
    EXPECT_EQ(keyed.rows, rowsOf(R"([{"id":"a"}])"));
    ASSERT_TRUE(keyed.envelope.has_value());
    EXPECT_EQ((*keyed.envelope)["total"], 1);

    EXPECT_EQ(ValueFree::object(body(R"({"a":1})")), json::parse(R"({"a":1})"));

    const std::string deep = nestedArrays(100'000, "{}");
    for (const std::string& reply :
         {std::string(R"([{"id":"a"},1])"), std::string(R"({"data":[]})"), std::string(R"("text")"),
          std::string("not json"), std::string(""), deep}) {
        expectUnexpected([&] { ValueFree::array(body(reply)); }, "array " + reply.substr(0, 30));
    }
    for (const std::string& reply :
         {std::string(R"([{"id":"a"},[]])"), std::string(R"({"items":[]})"),
          std::string(R"({"data":{}})"), std::string(R"({"data":[1]})"), std::string("7"),
          std::string("<xml/>"), deep, nestedObjects(100'000, "[]")}) {
        expectUnexpected([&] { ValueFree::arrayOrKeyed(body(reply), "data"); },
                         "arrayOrKeyed " + reply.substr(0, 30));
    }
    for (const std::string& reply :
         {std::string("[]"), std::string("null"), std::string("{"), nestedObjects(100'000, "1")}) {
        expectUnexpected([&] { ValueFree::object(body(reply)); }, "object " + reply.substr(0, 30));
    }
}

TEST(ValueFreeParsers, GraphQLRepliesWithErrorsAlwaysFail) {
    const ValueFree::DocumentedFailures table = {
        {"A", QuorvaneError::rateLimited()},
        {"B", QuorvaneError::permissionMissing()},
        {"UNAUTHENTICATED", QuorvaneError::authenticationFailed()},
    };
    EXPECT_EQ(ValueFree::graphQLData(body(R"({"data":{"viewer":{"id":"u"}}})"), table),
              json::parse(R"({"viewer":{"id":"u"}})"));

    struct Case {
        std::string reply;
        QuorvaneError expected;
    };
    const std::string withA = R"({"extensions":{"code":"A"}})";
    const std::string withB = R"({"extensions":{"code":"B"}})";
    const std::string withAuth = R"({"extensions":{"code":"UNAUTHENTICATED"}})";
    const std::vector<Case> cases = {
        {R"({"data":{"a":1},"errors":[]})", QuorvaneError::providerResultInvalid()},
        {R"({"errors":[)" + withA + "," + withB + "]}", QuorvaneError::rateLimited()},
        {R"({"errors":[)" + withB + "," + withA + "]}", QuorvaneError::permissionMissing()},
        {R"({"errors":[)" + withA + "," + withAuth + "]}", QuorvaneError::authenticationFailed()},
        {R"({"data":{},"errors":[1,{"extensions":{"code":7}},{"code":"A"},)" + withB + "]}",
         QuorvaneError::permissionMissing()},
        {R"({"errors":[{"extensions":{"code":"OTHER"}}]})", QuorvaneError::providerResultInvalid()},
        {R"({"errors":{"code":"A"}})", QuorvaneError::providerResultInvalid()},
        {R"({"errors":null,"data":{}})", QuorvaneError::providerResultInvalid()},
        {R"({"data":[]})", QuorvaneError::providerResultInvalid()},
        {R"({})", QuorvaneError::providerResultInvalid()},
        {R"([{"data":{}}])", QuorvaneError::providerResultInvalid()},
        {"not json", QuorvaneError::providerResultInvalid()},
        {nestedObjects(100'000, "{}"), QuorvaneError::providerResultInvalid()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf([&] { ValueFree::graphQLData(body(c.reply), table); }), c.expected)
            << c.reply.substr(0, 80);
    }
}

// --- Walking an object ------------------------------------------------------------------

TEST(ValueFreeWalkers, AdmitOnlyTheirOneShape) {
    const json reply = json::parse(R"({
        "data": [{"id": "a"}, {"id": "b"}],
        "mixed": [{"id": "a"}, 2],
        "object": {"id": "a"},
        "wrapped": [{"workspace": {"slug": "w1"}}, {"workspace": {"slug": "w2"}}],
        "halfWrapped": [{"workspace": {"slug": "w1"}}, {"workspace": "w2"}],
        "conn": {"edges": [{"node": {"id": "n1"}}, {"node": {"id": "n2"}}]},
        "badEdge": {"edges": [{"node": {"id": "n1"}}, {"cursor": "c"}]},
        "badNode": {"edges": [{"node": ["n1"]}]},
        "noEdges": {"nodes": []},
        "scalars": ["a", 1, true, null],
        "nestedScalars": ["a", ["b"]],
        "total": 7, "fraction": 7.5, "negative": -1, "flag": true, "word": "7", "whole": 7.0
    })");

    EXPECT_EQ(ValueFree::rows(reply, "data"), rowsOf(R"([{"id":"a"},{"id":"b"}])"));
    for (const char* key : {"mixed", "object", "missing", "scalars"}) {
        expectUnexpected([&] { ValueFree::rows(reply, key); }, std::string("rows ") + key);
    }
    expectUnexpected([&] { ValueFree::rows(json::array(), "data"); }, "rows of an array");

    EXPECT_EQ(ValueFree::unwrapRows(ValueFree::rows(reply, "wrapped"), "workspace"),
              rowsOf(R"([{"slug":"w1"},{"slug":"w2"}])"));
    EXPECT_TRUE(ValueFree::unwrapRows({}, "workspace").empty());
    expectUnexpected(
        [&] { ValueFree::unwrapRows(ValueFree::rows(reply, "halfWrapped"), "workspace"); },
        "unwrapRows with a text");
    expectUnexpected([&] { ValueFree::unwrapRows(ValueFree::rows(reply, "data"), "workspace"); },
                     "unwrapRows without the key");

    EXPECT_EQ(ValueFree::connectionNodes(reply, "conn"), rowsOf(R"([{"id":"n1"},{"id":"n2"}])"));
    for (const char* key : {"badEdge", "badNode", "noEdges", "data", "missing"}) {
        expectUnexpected([&] { ValueFree::connectionNodes(reply, key); },
                         std::string("connectionNodes ") + key);
    }

    EXPECT_EQ(ValueFree::scalarArray(reply, "scalars").size(), 4u);
    for (const char* key : {"nestedScalars", "data", "object", "missing"}) {
        expectUnexpected([&] { ValueFree::scalarArray(reply, key); },
                         std::string("scalarArray ") + key);
    }

    EXPECT_EQ(ValueFree::statedTotal(reply, "total", 5), "7");
    EXPECT_EQ(ValueFree::statedTotal(reply, "total", 7), "7");
    EXPECT_EQ(ValueFree::statedTotal(reply, "whole", 0), "7");
    expectUnexpected(
        [&] {
            ValueFree::statedTotal(json{{"total", 3}}, "total", 5);
        },
        "statedTotal below the rows shown");
    for (const char* key : {"fraction", "negative", "flag", "word", "missing"}) {
        expectUnexpected([&] { ValueFree::statedTotal(reply, key, 0); },
                         std::string("statedTotal ") + key);
    }
}

// --- Reducing rows ------------------------------------------------------------------------

TEST(ValueFreeList, ExaminesTheFirstTwentyFiveRowsAndCountsThemAll) {
    ValueFree::Rows rows;
    for (int i = 0; i < 30; ++i) {
        rows.push_back({{"id", "r" + std::to_string(i)}});
    }
    const auto result = ValueFree::list(rows, credential(), "id", std::nullopt, "models", "names");
    EXPECT_EQ(result.at("count"), "30");
    std::string expected;
    for (int i = 0; i < 25; ++i) {
        expected += (i == 0 ? "r" : ", r") + std::to_string(i);
    }
    EXPECT_EQ(result.at("models"), expected);
    EXPECT_EQ(result.size(), 2u);
}

TEST(ValueFreeList, SkipsRowsWithoutAnAcceptableIdentifierAndKeepsColumnsAligned) {
    const ValueFree::Rows rows = rowsOf(R"js([
        {"id": "has space", "name": "A", "archived": true},
        {"id": "a,b", "name": "B"},
        {"id": "caf\u00e9", "name": "C"},
        {"id": ")js" + std::string(129, 'x') +
                                        R"js(", "name": "D"},
        {"id": ")js" + kSecret + R"js(", "name": "E"},
        {"id": 17, "name": "F"},
        {"name": "G"},
        {"id": "p1", "name": "First (EU)", "visibility": "private", "archived": true, "slug": "s-1"},
        {"id": "p2", "visibility": "internal", "archived": "yes", "slug": "bad slug"},
        {"id": "p3", "name": ")js" + std::string(97, 'n') +
                                        R"js(", "visibility": "public", "archived": false},
        {"id": "p4", "name": "a, b", "slug": ")js" +
                                        kSecret + R"js("},
        {"id": "p5", "name": "Mentions )js" +
                                        kSecret + R"js("}
    ])js");
    const std::vector<ValueFree::RowColumn> columns = {
        ValueFree::RowColumn::status("visibilities", "visibility", {"private", "public"}),
        ValueFree::RowColumn::boolean("archived", "archived"),
        ValueFree::RowColumn::identifier("slugs", "slug", credential()),
    };
    const auto result =
        ValueFree::list(rows, credential(), "id", "name", "projects", "names", columns);
    const ValueFree::Projection expected = {
        {"count", "12"},
        {"projects", "p1, p2, p3, p4, p5"},
        {"names", "First (EU), " + kDash + ", " + kDash + ", " + kDash + ", " + kDash},
        {"visibilities", "private, unknown, public, unknown, unknown"},
        {"archived", "true, unknown, false, unknown, unknown"},
        {"slugs", "s-1, " + kDash + ", " + kDash + ", " + kDash + ", " + kDash},
    };
    EXPECT_EQ(result, expected);
}

TEST(ValueFreeList, RefusesRowsOfWhichNoneIsAcceptedAndReportsAnEmptyListAsEmpty) {
    const std::vector<ValueFree::RowColumn> columns = {
        ValueFree::RowColumn::boolean("archived", "archived")};
    expectUnexpected(
        [&] {
            ValueFree::list(rowsOf(R"([{"id":"a b"},{"id":""},{"name":"x"}])"), credential(), "id",
                            "name", "ids", "names", columns);
        },
        "no acceptable row");
    // An acceptable row beyond the first 25 does not count.
    ValueFree::Rows late(25, json{{"id", "bad id"}});
    late.push_back({{"id", "good"}});
    expectUnexpected([&] { ValueFree::list(late, credential(), "id", std::nullopt, "ids", "n"); },
                     "acceptable row at 26");

    const auto empty = ValueFree::list({}, credential(), "id", "name", "ids", "names", columns);
    EXPECT_EQ(empty, (ValueFree::Projection{
                         {"count", "0"}, {"ids", ""}, {"names", ""}, {"archived", ""}}));
}

TEST(ValueFreeList, IdentifierColumnKeepsTheAcceptableAmongTheFirstTwentyFive) {
    EXPECT_EQ(ValueFree::identifierColumn({}, credential()), "");
    const json mixed = json::parse(R"(["a", "b c", 3, null, "c", ")" + kSecret + R"("])");
    EXPECT_EQ(
        ValueFree::identifierColumn(ValueFree::scalarArray({{"v", mixed}}, "v"), credential()),
        "a, c");

    std::vector<json> many;
    for (int i = 0; i < 30; ++i) {
        many.emplace_back("id" + std::to_string(i));
    }
    const std::string column = ValueFree::identifierColumn(many, credential());
    EXPECT_EQ(column.substr(column.rfind(' ') + 1), "id24");

    for (const std::string& values : {std::string(R"(["", " leading"])"), std::string("[1, 2]")}) {
        const json parsed = json::parse(values);
        const std::vector<json> elements(parsed.begin(), parsed.end());
        expectUnexpected([&] { ValueFree::identifierColumn(elements, credential()); }, values);
    }
}

}  // namespace value_free_vocabulary_tests
}  // namespace quorvane
