#include "QuorvaneProviders/adapters/Make.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneProvidersTests/adapters/AdapterFixtureRunner.hpp"

namespace quorvane {
namespace make_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;

const std::string kToken = "8f1e2d3c-canary-4b5a-9687-0123456789ab";
const std::string kPath = "/api/v2/organizations";

std::string organizations(const std::string& rows) {
    return R"({"organizations":[)" + rows + R"(],"pg":{"limit":10000,"offset":0,"last":1}})";
}

TEST(MakeAdapterTest, DocumentedRepliesAndRefusals) {
    using enum Operation::Value;
    const std::string one =
        organizations(R"({"id":42,"name":"Acme","zone":"eu1.make.com","isPaused":false})");
    const std::string two = organizations(
        R"({"id":42,"name":"Acme","isPaused":true},{"id":0,"name":"Lab","isPaused":false})");
    std::vector<AdapterCase> cases = {
        verifying("one organization", one)
            .sending({kPath})
            .gives("42", "Acme")
            .attesting({makeListOrganizations}),
        verifying("one organization in US zone 2", one)
            .inRegion("us2")
            .sendingTo({"https://us2.make.com" + kPath})
            .gives("42", "Acme"),
        verifying("without a region, EU zone 1", one)
            .sendingTo({"https://eu1.make.com" + kPath})
            .gives("42", "Acme"),
        running(makeListOrganizations, "in US zone 2", one)
            .inRegion("us2")
            .sendingTo({"https://us2.make.com" + kPath})
            .projects(
                {{"count", "1"}, {"organizations", "42"}, {"names", "Acme"}, {"paused", "false"}}),
        verifying("an undocumented zone", one)
            .inRegion("eu3")
            .sending({})
            .failsWith(Kind::invalidInput, "That region is not documented for this provider."),
        verifying("a zone spelled in capitals", one)
            .inRegion("US2")
            .sending({})
            .fails(Kind::invalidInput),
        verifying("two organizations", two).givesNoPrincipal(),
        running(makeListOrganizations, "two organizations", two)
            .projects({{"count", "2"},
                       {"organizations", "42, 0"},
                       {"names", "Acme, Lab"},
                       {"paused", "true, false"}}),
        verifying("no organizations", organizations("")).givesNoPrincipal(),
        running(makeListOrganizations, "no organizations", organizations(""))
            .projects({{"count", "0"}, {"organizations", ""}, {"names", ""}, {"paused", ""}}),
        verifying("one organization whose id is a text",
                  organizations(R"({"id":"12","name":"Acme"})"))
            .gives(std::nullopt, "Acme"),
        running(makeListOrganizations, "ids that are no integers are not listed",
                organizations(
                    R"({"id":true,"name":"A"},{"id":-3,"name":"B"},{"id":2.5,"name":"C"},)"
                    R"({"id":"12","name":"D"},{"name":"E"},{"id":7,"name":"F","isPaused":"yes"})"))
            .projects(
                {{"count", "6"}, {"organizations", "7"}, {"names", "F"}, {"paused", "unknown"}}),
        running(makeListOrganizations, "no integer id at all",
                organizations(R"({"id":"1","name":"A"},{"id":false,"name":"B"})"))
            .fails(Kind::providerResultInvalid),
        running(makeListOrganizations, "isPaused absent", organizations(R"({"id":1,"name":"A"})"))
            .projects(
                {{"count", "1"}, {"organizations", "1"}, {"names", "A"}, {"paused", "unknown"}}),
        verifying("no organizations key", R"({"pg":{}})").fails(Kind::providerResultInvalid),
        verifying("the token in the reply", organizations(R"({"id":1,"name":")" + kToken + R"("})"))
            .fails(Kind::providerResultInvalid),
    };
    for (AdapterCase& c : standardStatusCases({std::nullopt, Operation::makeListOrganizations})) {
        cases.push_back(std::move(c));
    }
    AdapterFixtureRunner(MakeAdapter::manifest(), secret(kToken)).checkAll(cases);
}

TEST(MakeAdapterTest, RenderingIntegerIDsKeepsEveryRow) {
    ValueFree::Rows rows;
    for (const char* id : {"0", "42", "true", "-3", "2.5", "\"12\"", "null", "5.0"}) {
        rows.push_back(nlohmann::json::parse(std::string(R"({"name":"n","id":)") + id + "}"));
    }
    rows.push_back(nlohmann::json::parse(R"({"name":"no id"})"));
    const ValueFree::Rows rendered = MakeAdapter::renderingIntegerIDs(rows);
    ASSERT_EQ(rendered.size(), rows.size());
    const std::vector<std::optional<std::string>> ids = {"0",          "42",         std::nullopt,
                                                         std::nullopt, std::nullopt, std::nullopt,
                                                         std::nullopt, "5",          std::nullopt};
    for (std::size_t i = 0; i < rendered.size(); ++i) {
        SCOPED_TRACE(rows[i].dump());
        if (ids[i]) {
            EXPECT_EQ(rendered[i].at("id"), *ids[i]);
        } else {
            EXPECT_FALSE(rendered[i].contains("id"));
        }
        EXPECT_EQ(rendered[i].at("name"), rows[i].at("name"));
    }
}

TEST(MakeAdapterTest, EachZoneHasItsOwnHostAndRoute) {
    const ProviderAdapterManifest& manifest = MakeAdapter::manifest();
    const std::vector<std::pair<std::string, std::string>> zones = {
        {"eu1", "eu1.make.com"},
        {"eu2", "eu2.make.com"},
        {"us1", "us1.make.com"},
        {"us2", "us2.make.com"},
        {"eu1-celonis", "eu1.make.celonis.com"},
        {"us1-celonis", "us1.make.celonis.com"}};
    ASSERT_EQ(manifest.regionRoutes.size(), zones.size());
    for (const auto& [region, host] : zones) {
        const TableRoute route = manifest.regionRoutes.at(region);
        EXPECT_EQ(manifest.routes.at(route).url.absoluteString(), "https://" + host + kPath)
            << region;
    }
    EXPECT_EQ(manifest.verifyRoute, TableRoute::makeListOrganizationsEU1);
    EXPECT_EQ(ProviderRegionDirectory::documentedIDs(Provider::make),
              (std::vector<std::string>{"eu1", "eu2", "us1", "us2", "eu1-celonis", "us1-celonis"}));
}

}  // namespace make_tests
}  // namespace quorvane
