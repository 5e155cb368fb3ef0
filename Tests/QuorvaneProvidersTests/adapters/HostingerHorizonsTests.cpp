#include "QuorvaneProviders/adapters/HostingerHorizons.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneProvidersTests/adapters/AdapterFixtureRunner.hpp"

namespace quorvane {
namespace hostinger_horizons_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;

const std::string kToken = "hst_canary0123456789abcdefghijklmnopqrstuvwxyz";
const std::string kDash = "\xE2\x80\x94";

std::string website(const std::string& id, const std::string& status, const std::string& domain) {
    return R"({"website_id":)" + id + R"(,"status":)" + status + R"(,"domain":)" + domain +
           R"(,"description":"Shop front","created_at":"2026-09-01T10:00:00Z",)"
           R"("website_url":"https://horizons.hostinger.com/edit/1"})";
}

TEST(HostingerHorizonsAdapterTest, DocumentedRepliesAndRefusals) {
    using enum Operation::Value;
    const std::string three = "[" + website(R"("w1")", R"("active")", R"("shop.example.com")") +
                              "," + website(R"("w2")", R"("archived")", "null") + "," +
                              website("3", R"("active")", R"("three.example.com")") + "," +
                              website(R"("w4")", "7", R"("has space.example")") + "]";
    std::string thirty;
    std::string first25;
    std::string statuses25;
    std::string domains25;
    for (int n = 0; n < 30; ++n) {
        const std::string id = "w" + std::to_string(n);
        thirty += (n ? "," : "") + website("\"" + id + "\"", R"("suspended")", "null");
        if (n < 25) {
            first25 += (n ? ", " : "") + id;
            statuses25 += (n ? ", " : "") + std::string("suspended");
            domains25 += (n ? ", " : "") + kDash;
        }
    }
    std::vector<AdapterCase> cases = {
        // No route names the token's owner: the accepted listing proves it and attests the
        // listing itself.
        verifying("a website list", three)
            .sending({"/api/horizons/v1/websites"})
            .givesNoPrincipal()
            .attesting({hostingerHorizonsListWebsites}),
        // The principal reads nothing, so only the listing's projection notices the shape.
        verifying("an object", R"({"data":[]})").givesNoPrincipal().attesting({}),
        running(hostingerHorizonsListWebsites, "statuses and domains of the kept rows", three)
            .projects({{"count", "4"},
                       {"websites", "w1, w2, w4"},
                       {"statuses", "active, unknown, unknown"},
                       {"domains", "shop.example.com, " + kDash + ", " + kDash}}),
        running(hostingerHorizonsListWebsites, "the whole list is counted", "[" + thirty + "]")
            .projects({{"count", "30"},
                       {"websites", first25},
                       {"statuses", statuses25},
                       {"domains", domains25}}),
        running(hostingerHorizonsListWebsites, "no websites", "[]")
            .projects({{"count", "0"}, {"websites", ""}, {"statuses", ""}, {"domains", ""}}),
        running(hostingerHorizonsListWebsites, "an object", R"({"data":[]})")
            .fails(Kind::providerResultInvalid),
        running(hostingerHorizonsListWebsites, "no acceptable id",
                "[" + website("1", R"("active")", "null") + "]")
            .fails(Kind::providerResultInvalid),
        verifying("the token under an undocumented key",
                  "[" + website(R"("w1")", R"("active")", "null") +
                      R"(,{"website_id":"w2","note":")" + kToken + R"("}])")
            .fails(Kind::providerResultInvalid),
    };
    for (AdapterCase& c :
         standardStatusCases({std::nullopt, Operation::hostingerHorizonsListWebsites})) {
        cases.push_back(std::move(c));
    }
    AdapterFixtureRunner(HostingerHorizonsAdapter::manifest(), secret(kToken)).checkAll(cases);
}

}  // namespace hostinger_horizons_tests
}  // namespace quorvane
