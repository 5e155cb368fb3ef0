/*
 * Runs the Apify adapter against a table of canned replies, each paired with the values it must
 * yield or the refusal it must cause. Account replies built by me drive the verifying cases, and
 * Actor lists built by actors drive the running ones. The standard status cases are appended to
 * the same table before one runner, made from the adapter's manifest and a single token, takes all
 * of it.
 */
#include "QuorvaneProviders/adapters/Apify.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneProvidersTests/adapters/AdapterFixtureRunner.hpp"

namespace quorvane {
namespace apify_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;

// The credential given to the runner. One case also plants this text in an Actor's description,
// and that reply must be refused as a whole.
const std::string kToken = "apify_api_canary0123456789abcdefghijklmnopqrstuv";

// The account route's documented reply, proxy password and e-mail included.
std::string me(const std::string& members) {
    // The plan object closes itself here but data stays open, so members land inside data. The
    // joining comma is left out when members is empty, which keeps the JSON valid.
    return R"({"data":{"email":"ops@example.com","proxy":{"password":"proxy-canary-pass",)"
           R"("groups":[]},"profile":{"bio":"x"},"plan":{"id":"FREE"})" +
           std::string(members.empty() ? "" : ",") + members + "}}";
}

std::string actors(const std::string& items, const std::string& total) {
    // total is pasted in without quotes and so becomes a JSON number. count stays 2 whatever items
    // holds, and the ten-Actor case still has to project, taking its count of 57 from total.
    return R"({"data":{"total":)" + total + R"(,"count":2,"offset":0,"limit":1000,"items":[)" +
           items + "]}}";
}

TEST(ApifyAdapterTest, DocumentedRepliesAndRefusals) {
    using enum Operation::Value;
    std::string ten;
    std::string ids, names, owners;
    for (int n = 0; n < 10; ++n) {
        const std::string k = std::to_string(n);
        const std::string sep = n ? ", " : "";
        // The reply and the expected texts grow in the same pass so they cannot drift apart. For n
        // = 1 the body gains a bare comma and the object for act1, while ids gains ", act1" with a
        // space, which is how projected lists are joined.
        ten += (n ? "," : "") + std::string(R"({"id":"act)") + k + R"(","name":"scraper-)" + k +
               R"(","username":"owner)" + k + R"("})";
        ids += sep + "act" + k;
        names += sep + "scraper-" + k;
        owners += sep + "owner" + k;
    }
    std::vector<AdapterCase> cases = {
        verifying("the account", me(R"("id":"HG7ML7M8z78YcAPEB","username":"paper-moon")"))
            .gives("HG7ML7M8z78YcAPEB", "paper-moon")
            .attesting({}),
        verifying("no username", me(R"("id":"HG7ML7M8z78YcAPEB")"))
            .gives("HG7ML7M8z78YcAPEB", std::nullopt),
        verifying("no id", me(R"("username":"paper-moon")")).fails(Kind::providerResultInvalid),
        verifying("no data", R"({"id":"HG7ML7M8z78YcAPEB"})").fails(Kind::providerResultInvalid),
        running(apifyListActors, "ten Actors of 57", actors(ten, "57"))
            .projects({{"count", "57"}, {"actors", ids}, {"names", names}, {"owners", owners}}),
        running(
            apifyListActors, "an owner outside the identifier rule",
            actors(
                R"({"id":"a","name":"A","username":"has space"},{"id":"b","name":"B","username":"bo"})",
                "2"))
            .projects({{"count", "2"},
                       {"actors", "a, b"},
                       {"names", "A, B"},
                       {"owners", "\xE2\x80\x94, bo"}}),
        running(apifyListActors, "a total below the page", actors(ten, "9"))
            .fails(Kind::providerResultInvalid),
        running(apifyListActors, "no total", R"({"data":{"items":[]}})")
            .fails(Kind::providerResultInvalid),
        running(apifyListActors, "no items", R"({"data":{"total":0}})")
            .fails(Kind::providerResultInvalid),
        running(apifyListActors, "the token in the reply",
                actors(R"({"id":"a","name":"A","description":")" + kToken + R"("})", "1"))
            .fails(Kind::providerResultInvalid),
    };
    // The loop variable is a non-const reference so that each case can be moved, not copied, into
    // the table.
    for (AdapterCase& c : standardStatusCases({std::nullopt, Operation::apifyListActors})) {
        cases.push_back(std::move(c));
    }
    AdapterFixtureRunner(ApifyAdapter::manifest(), secret(kToken)).checkAll(cases);
}

}  // namespace apify_tests
}  // namespace quorvane
