#include "QuorvaneProviders/adapters/Stripe.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneProvidersTests/adapters/AdapterFixtureRunner.hpp"

namespace quorvane {
namespace stripe_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;

const std::string kKey = "rk_live_canary0123456789abcdefghijklmnopqrstuvwxyzABCDEF";

std::string bucket(const std::string& currency) {
    return R"({"amount":1200,"currency":")" + currency + R"(","source_types":{"card":1200}})";
}

std::string balance(const std::string& available, const std::string& pending,
                    const std::string& livemode = R"("livemode":true,)") {
    return R"({"object":"balance",)" + livemode + R"("available":[)" + available +
           R"(],"pending":[)" + pending + "]}";
}

TEST(StripeAdapterTest, DocumentedRepliesAndRefusals) {
    using enum Operation::Value;
    std::string thirty;
    std::string first25;
    for (int n = 0; n < 30; ++n) {
        const std::string code = "c" + std::to_string(n);
        thirty += (n ? "," : "") + bucket(code);
        if (n < 25) {
            first25 += (n ? ", " : "") + code;
        }
    }
    const std::string usual =
        balance(bucket("usd") + "," + bucket("eur") + "," + bucket("usd"), bucket("eur"));
    std::vector<AdapterCase> cases = {
        verifying("a perfect balance", usual).givesNoPrincipal().attesting({stripeRetrieveBalance}),
        running(stripeRetrieveBalance, "currencies once each, in order", usual)
            .projects({{"livemode", "true"},
                       {"currencies", "usd, eur"},
                       {"available_buckets", "3"},
                       {"pending_buckets", "1"}}),
        running(stripeRetrieveBalance, "a sandbox key",
                balance(bucket("usd"), "", R"("livemode":false,)"))
            .projects({{"livemode", "false"},
                       {"currencies", "usd"},
                       {"available_buckets", "1"},
                       {"pending_buckets", "0"}}),
        running(stripeRetrieveBalance, "no livemode", balance(bucket("usd"), "", ""))
            .projects({{"livemode", "unknown"},
                       {"currencies", "usd"},
                       {"available_buckets", "1"},
                       {"pending_buckets", "0"}}),
        running(stripeRetrieveBalance, "a nine-character currency is skipped but counted",
                balance(bucket("abcdefghi") + "," + bucket("usd"), ""))
            .projects({{"livemode", "true"},
                       {"currencies", "usd"},
                       {"available_buckets", "2"},
                       {"pending_buckets", "0"}}),
        running(stripeRetrieveBalance, "at most 25 currencies", balance(thirty, ""))
            .projects({{"livemode", "true"},
                       {"currencies", first25},
                       {"available_buckets", "30"},
                       {"pending_buckets", "0"}}),
        // The principal refuses nothing; the reply still reaches it only once screened.
        verifying("another object", R"({"object":"account"})").givesNoPrincipal().attesting({}),
        running(stripeRetrieveBalance, "another object",
                R"({"object":"account","available":[],"pending":[]})")
            .fails(Kind::providerResultInvalid),
        running(stripeRetrieveBalance, "no pending", R"({"object":"balance","available":[]})")
            .fails(Kind::providerResultInvalid),
        running(stripeRetrieveBalance, "no available", R"({"object":"balance","pending":[]})")
            .fails(Kind::providerResultInvalid),
        running(stripeRetrieveBalance, "the key in the reply",
                R"({"object":"balance","note":")" + kKey + R"(","available":[],"pending":[]})")
            .fails(Kind::providerResultInvalid),
    };
    for (AdapterCase& c : standardStatusCases({std::nullopt, Operation::stripeRetrieveBalance})) {
        cases.push_back(std::move(c));
    }
    AdapterFixtureRunner(StripeAdapter::manifest(), secret(kKey)).checkAll(cases);
}

}  // namespace stripe_tests
}  // namespace quorvane
