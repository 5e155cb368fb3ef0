#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/remote/RemoteDevicePairingPolicy.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "Support/FixedIDs.hpp"
#include "Support/MetadataDocumentBuilder.hpp"

namespace quorvane {
namespace grant_arming_tests {

using namespace std::chrono_literals;
using testing::errorOf;
using testing::fixedID;

const Date t0 = Date{} + 1'800'000'000s;
const std::string phoneID = "AAAAAAAA-0000-4000-8000-000000000001";

struct Fixture {
    GrantSigner signer{platform::Bytes(32, 3)};
    QuorvaneMetadata doc = testing::MetadataDocumentBuilder()
                               .project(fixedID(1), "Website")
                               .environment(fixedID(2), fixedID(1), "Production",
                                            EnvironmentSensitivity::production)
                               .environment(fixedID(3), fixedID(1), "Staging")
                               .build();

    Grant grant(int n, std::optional<std::string> device = phoneID) const {
        Grant g;
        g.id = fixedID(100 + n);
        g.scope = GrantScope::projects({fixedID(1)});
        g.environmentIDs = {fixedID(2), fixedID(3)};
        g.bindings = {{fixedID(50), fixedID(1), fixedID(2),
                       {Operation::cloudflareDNSRecordCreate, Operation::cloudflareDNSRecordDelete}},
                      {fixedID(51), fixedID(1), fixedID(3), {Operation::githubListRepositories}}};
        g.includesProduction = true;
        g.createdAt = t0;
        g.duration = GrantDuration::oneDay;
        g.expiresAt = t0 + 86400s;
        g.policyRevision = std::string(Grant::currentPolicyRevision);
        g.digest = std::string(64, 'c');
        g.decidingDeviceID = std::move(device);
        g.mac = signer.mac(g);
        return g;
    }
};

TEST(GrantArming, ArmChecksInOrder) {
    Fixture f;
    EXPECT_EQ(errorOf([&] { GrantPolicy::arm(fixedID(1), t0, f.doc, f.signer); }).errorDescription(),
              "That grant no longer exists.");
    auto altered = f.grant(1, std::nullopt);
    altered.revokedAt = t0;
    altered.mac = std::string(64, '0');
    auto local = f.grant(2, std::nullopt);
    auto ended = f.grant(3);
    ended.deviceKillSwitch = t0;
    ended.revokedAt = t0;
    ended.mac = f.signer.mac(ended);
    auto revoked = f.grant(4);
    revoked.revokedAt = t0;
    revoked.mac = f.signer.mac(revoked);
    f.doc.grants = {altered, local, ended, revoked, f.grant(5)};
    const auto message = [&](int n) {
        return errorOf([&] { GrantPolicy::arm(fixedID(100 + n), t0, f.doc, f.signer); });
    };
    EXPECT_EQ(message(1).errorDescription(), GrantPolicy::unrecordedGrantMessage);
    EXPECT_EQ(message(1).kind(), QuorvaneError::Kind::policyDenied);
    EXPECT_EQ(message(2).errorDescription(), "That grant was created on this computer and is already armed.");
    EXPECT_EQ(message(3).errorDescription(), GrantPolicy::endedByDeviceMessage);
    EXPECT_EQ(message(4).errorDescription(), "That grant was revoked.");
    EXPECT_EQ(errorOf([&] { GrantPolicy::arm(fixedID(99), t0, f.doc, f.signer); }).kind(),
              QuorvaneError::Kind::invalidInput);

    const auto first = GrantPolicy::arm(fixedID(105), t0 + 5s, f.doc, f.signer);
    EXPECT_EQ(first.armedAt, t0 + 5s);
    EXPECT_TRUE(f.signer.verifies(f.doc.grants[4]));
    const auto second = GrantPolicy::arm(fixedID(105), t0 + 50s, f.doc, f.signer);
    EXPECT_EQ(second.armedAt, t0 + 5s);
    EXPECT_EQ(f.doc.grants[4], second);
    EXPECT_TRUE(f.signer.verifies(f.doc.grants[4]));
}

TEST(GrantArming, KillSwitchStampsInDocumentOrder) {
    Fixture f;
    EXPECT_TRUE(GrantPolicy::stampDeviceKillSwitch(phoneID, t0, f.doc, f.signer).empty());
    auto revoked = f.grant(2);
    revoked.revokedAt = t0;
    auto stamped = f.grant(3);
    stamped.deviceKillSwitch = t0 - 100s;
    f.doc.grants = {f.grant(1), revoked, stamped, f.grant(4), f.grant(5, "other"),
                    f.grant(6, std::nullopt)};
    const auto before = f.doc.grants;
    EXPECT_TRUE(GrantPolicy::stampDeviceKillSwitch("aaaaaaaa-0000-4000-8000-000000000001", t0,
                                                   f.doc, f.signer)
                    .empty());
    EXPECT_EQ(f.doc.grants, before);
    const auto ids = GrantPolicy::stampDeviceKillSwitch(phoneID, t0, f.doc, f.signer);
    EXPECT_EQ(ids, (std::vector<UUID>{fixedID(101), fixedID(102), fixedID(104)}));
    EXPECT_EQ(f.doc.grants[2].deviceKillSwitch, t0 - 100s);
    EXPECT_EQ(f.doc.grants[0].deviceKillSwitch, t0);
    EXPECT_TRUE(f.signer.verifies(f.doc.grants[0]));
    EXPECT_EQ(f.doc.grants[4], before[4]);
    EXPECT_EQ(f.doc.grants[5], before[5]);
}

TEST(GrantArming, BannerAndDisclosure) {
    Fixture f;
    auto g = f.grant(1);
    auto banner = GrantPolicy::productionBanner(g, f.doc);
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->environmentLabels, std::vector<std::string>{"Website / Production"});
    EXPECT_EQ(banner->decidingDeviceName, phoneID);  // no pin: the raw id
    EXPECT_FALSE(banner->isArmed);

    std::vector<platform::Bytes> keys;
    for (int i = 0; i < 5; ++i) {
        keys.push_back(platform::crypto::p256PublicKey(platform::crypto::p256Generate()));
    }
    RemoteDevicePairingPolicy::pin(phoneID, "Ada's phone", keys[0], keys[1], keys[2], keys[3],
                                   keys[4], "mac", t0, f.doc);
    EXPECT_EQ(GrantPolicy::productionBanner(g, f.doc)->decidingDeviceName, "Ada's phone");

    auto gone = f.doc;
    gone.environments.clear();
    EXPECT_TRUE(GrantPolicy::productionBanner(g, gone)->environmentLabels.empty());
    auto noProduction = g;
    noProduction.includesProduction = false;
    gone.environments = {testing::MetadataDocumentBuilder::environmentRow(fixedID(2), fixedID(1),
                                                                          " Production ")};
    EXPECT_FALSE(GrantPolicy::productionBanner(noProduction, gone));
    EXPECT_FALSE(GrantPolicy::productionBanner(f.grant(2, std::nullopt), f.doc));

    const auto disclosure = GrantPolicy::armingDisclosure(g, f.doc);
    EXPECT_EQ(disclosure.mutationResourceKinds.size(), 1u);
    EXPECT_EQ(disclosure.mutationLabels.size(), 2u);
    EXPECT_EQ(disclosure.operationLabels.size(), 3u);
    EXPECT_EQ(disclosure.environmentLabels,
              (std::vector<std::string>{"Website / Production", "Website / Staging"}));
    EXPECT_EQ(disclosure.productionEnvironmentLabels,
              std::vector<std::string>{"Website / Production"});
    EXPECT_EQ(disclosure.durationLabel, "1 day");
    EXPECT_EQ(disclosure.digest, g.digest);
    auto readOnly = g;
    readOnly.bindings.erase(readOnly.bindings.begin());
    EXPECT_TRUE(GrantPolicy::armingDisclosure(readOnly, f.doc).mutationLabels.empty());
    EXPECT_TRUE(GrantPolicy::armingDisclosure(readOnly, f.doc).mutationResourceKinds.empty());
}

}  // namespace grant_arming_tests
}  // namespace quorvane
