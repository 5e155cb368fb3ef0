#include "QuorvaneProviders/adapters/LemonSqueezy.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneProvidersTests/adapters/AdapterFixtureRunner.hpp"

namespace quorvane {
namespace lemon_squeezy_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;

const std::string kKey = "eyJ0eXAiOiJKV1QiLCJhbGciOiJSUzI1NiJ9.canary0123456789abcdefghijklmnop";

std::string store(const std::string& id, const std::string& name) {
    return R"({"type":"stores","id":)" + id + R"(,"attributes":{"name":)" + name +
           R"(,"slug":"s","domain":"s.lemonsqueezy.com","total_revenue":123456,"total_sales":7},)"
           R"("links":{"self":"x"}})";
}

std::string stores(const std::string& rows, const std::string& total) {
    return R"({"meta":{"page":{"currentPage":1,"from":1,"lastPage":1,"perPage":10,"to":10,"total":)" +
           total + R"(}},"jsonapi":{"version":"1.0"},"links":{},"data":[)" + rows + "]}";
}

TEST(LemonSqueezyAdapterTest, DocumentedRepliesAndRefusals) {
    using enum Operation::Value;
    std::string ten, ids, names;
    for (int n = 0; n < 10; ++n) {
        const std::string k = std::to_string(n + 1);
        ten += (n ? "," : "") + store("\"" + k + "\"", "\"Store " + k + "\"");
        ids += (n ? ", " : "") + k;
        names += (n ? ", " : "") + std::string("Store ") + k;
    }
    const std::string one = stores(store(R"("1")", R"("Acme Shop")"), "1");
    std::vector<AdapterCase> cases = {
        verifying("one store", one).gives("1", "Acme Shop").attesting({lemonSqueezyListStores}),
        verifying("two stores",
                  stores(store(R"("1")", R"("A")") + "," + store(R"("2")", R"("B")"), "2"))
            .givesNoPrincipal(),
        verifying("one store whose id is an integer", stores(store("1", R"("A")"), "1"))
            .fails(Kind::providerResultInvalid),
        verifying("one store without a usable name", stores(store(R"("1")", R"("A & B")"), "1"))
            .gives("1", std::nullopt),
        running(lemonSqueezyListStores, "ten stores of 42", stores(ten, "42"))
            .projects({{"count", "42"}, {"stores", ids}, {"names", names}}),
        running(lemonSqueezyListStores, "a total below the page", stores(ten, "5"))
            .fails(Kind::providerResultInvalid),
        running(lemonSqueezyListStores, "a boolean total", stores(ten, "true"))
            .fails(Kind::providerResultInvalid),
        running(lemonSqueezyListStores, "no meta.page", R"({"meta":{},"data":[]})")
            .fails(Kind::providerResultInvalid),
        verifying("a resource without attributes",
                  stores(store(R"("1")", R"("A")") + R"(,{"type":"stores","id":"2"})", "2"))
            .fails(Kind::providerResultInvalid),
        running(lemonSqueezyListStores, "a resource without attributes",
                stores(store(R"("1")", R"("A")") + R"(,{"type":"stores","id":"2"})", "2"))
            .fails(Kind::providerResultInvalid),
        running(lemonSqueezyListStores, "the key in the reply",
                stores(store(R"("1")", "\"" + kKey + "\""), "1"))
            .fails(Kind::providerResultInvalid),
    };
    for (AdapterCase& c : standardStatusCases({std::nullopt, Operation::lemonSqueezyListStores})) {
        cases.push_back(std::move(c));
    }
    AdapterFixtureRunner(LemonSqueezyAdapter::manifest(), secret(kKey)).checkAll(cases);
}

TEST(LemonSqueezyAdapterTest, StoreRowsKeepTheIdAndNameAlone) {
    const auto [rows, envelope] = LemonSqueezyAdapter::storeRows(platform::asBytes(
        stores(store(R"("1")", R"("A")") + R"(,{"id":"2","attributes":{}})", "2")));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], nlohmann::json::parse(R"({"id":"1","name":"A"})"));
    EXPECT_EQ(rows[1], nlohmann::json::parse(R"({"id":"2"})"));
    EXPECT_EQ(envelope.at("meta").at("page").at("total"), 2);
}

}  // namespace lemon_squeezy_tests
}  // namespace quorvane
