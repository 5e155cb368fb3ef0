#include "QuorvaneProviders/adapters/Paddle.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneProvidersTests/adapters/AdapterFixtureRunner.hpp"

namespace quorvane {
namespace paddle_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;

const std::string kKey = "pdl_live_apikey_canary0123456789abcdefghijklmnopq";

std::string page(const std::string& rows) {
    return R"({"data":[)" + rows +
           R"(],"meta":{"request_id":"r","pagination":{"per_page":50,"has_more":false}}})";
}

TEST(PaddleAdapterTest, DocumentedRepliesAndRefusals) {
    using enum Operation::Value;
    std::vector<AdapterCase> cases = {
        verifying("the event types", page(R"({"name":"transaction.completed","description":"x"})"))
            .givesNoPrincipal()
            .attesting({}),
        verifying("data that is no list", R"({"data":{"name":"x"}})")
            .fails(Kind::providerResultInvalid),
        verifying("no data", R"({"meta":{}})").fails(Kind::providerResultInvalid),
        running(
            paddleListProducts, "the catalogue",
            page(
                R"({"id":"pro_01","name":"Pro plan","status":"active","custom_data":{"k":"v"}},)"
                R"({"id":"pro_02","status":"draft"},{"id":"pro_03","name":"Old","status":"archived"})"))
            .projects({{"count", "3"},
                       {"products", "pro_01, pro_02, pro_03"},
                       {"names", "Pro plan, \xE2\x80\x94, Old"},
                       {"statuses", "active, unknown, archived"}}),
        running(paddleListProducts, "no products", page(""))
            .projects({{"count", "0"}, {"products", ""}, {"names", ""}, {"statuses", ""}}),
        // A key without product.read verifies and is then refused here.
        running(paddleListProducts, "a key without product.read",
                R"({"error":{"code":"forbidden"}})")
            .answered(403)
            .fails(Kind::permissionMissing),
        running(paddleListProducts, "the key in custom data",
                page(R"({"id":"pro_01","name":"P","custom_data":{"note":")" + kKey + R"("}})"))
            .fails(Kind::providerResultInvalid),
    };
    for (AdapterCase& c : standardStatusCases({std::nullopt, Operation::paddleListProducts})) {
        cases.push_back(std::move(c));
    }
    AdapterFixtureRunner(PaddleAdapter::manifest(), secret(kKey)).checkAll(cases);
}

}  // namespace paddle_tests
}  // namespace quorvane
