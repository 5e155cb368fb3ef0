#include "QuorvaneProviders/adapters/Discord.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneProvidersTests/adapters/AdapterFixtureRunner.hpp"

namespace quorvane {
namespace discord_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;

const std::string kToken = "MTEyMzQ1Njc4OTAxMjM0NTY3OA.canary.0123456789abcdefghijklmnopqrstu";
const std::string kDash = "\xE2\x80\x94";

std::string guild(const std::string& id, const std::string& name) {
    return R"({"id":")" + id + R"(","name":")" + name +
           R"(","icon":null,"owner":false,"permissions":"104324673","features":["COMMUNITY"]})";
}

TEST(DiscordAdapterTest, DocumentedRepliesAndRefusals) {
    using enum Operation::Value;
    std::string forty;
    std::string ids;
    for (int n = 0; n < 40; ++n) {
        const std::string id = std::to_string(800000000000000000LL + n);
        forty += (n ? "," : "") + guild(id, "Server " + std::to_string(n));
        if (n < 25) {
            ids += (n ? ", " : "") + id;
        }
    }
    std::vector<AdapterCase> cases = {
        verifying("the bot user",
                  R"({"id":"80351110224678912","username":"quorvane-bot","discriminator":"0",)"
                  R"("bot":true,"email":null,"mfa_enabled":true,"locale":"en-US","flags":0})")
            .sending({"/api/v10/users/@me"})
            .gives("80351110224678912", "quorvane-bot")
            .attesting({}),
        verifying("a username with a space", R"({"id":"80351110224678912","username":"my bot"})")
            .gives("80351110224678912", std::nullopt),
        verifying("no id", R"({"username":"quorvane-bot"})").fails(Kind::providerResultInvalid),
        verifying("a numeric id", R"({"id":80351110224678912,"username":"bot"})")
            .fails(Kind::providerResultInvalid),
        running(discordListGuilds, "two servers, one name refused",
                "[" + guild("41771983423143937", "Ops") + "," + guild("41771983423143938", "Café") +
                    "]")
            .sending({"/api/v10/users/@me/guilds"})
            .projects({{"count", "2"},
                       {"guilds", "41771983423143937, 41771983423143938"},
                       {"names", "Ops, " + kDash}}),
        running(discordListGuilds, "forty servers", "[" + forty + "]")
            .projects({{"count", "40"},
                       {"guilds", ids},
                       {"names",
                        [] {
                            std::string names;
                            for (int n = 0; n < 25; ++n) {
                                names += (n ? ", Server " : "Server ") + std::to_string(n);
                            }
                            return names;
                        }()}}),
        running(discordListGuilds, "no servers", "[]")
            .projects({{"count", "0"}, {"guilds", ""}, {"names", ""}}),
        running(discordListGuilds, "a list wrapped in an object",
                R"({"guilds":[)" + guild("1", "Ops") + "]}")
            .fails(Kind::providerResultInvalid),
        running(discordListGuilds, "the token under an undocumented key",
                "[" + guild("1", "Ops") + R"(,{"id":"2","name":"X","hint":")" + kToken + "\"}]")
            .fails(Kind::providerResultInvalid),
    };
    for (AdapterCase& c : standardStatusCases({std::nullopt, Operation::discordListGuilds})) {
        cases.push_back(std::move(c));
    }
    AdapterFixtureRunner(DiscordAdapter::manifest(), secret(kToken)).checkAll(cases);
}

}  // namespace discord_tests
}  // namespace quorvane
