/*
 * Checks the fixed vocabulary of what can be provisioned and the rules that keep a Cloudflare
 * token narrow. A capability leads to a policy template, which states the permission group names,
 * the scope and the kind of target it needs. A target, made of an account and an optional zone, is
 * validated against such a template and turned into a resource map, while the template picks the
 * matching permission groups from a list. Many expectations are literal strings, because wire
 * names and refusal texts must not drift.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/Bindings.hpp"
#include "QuorvaneCore/provisioning/ProvisioningCapability.hpp"
#include "QuorvaneCore/provisioning/ProvisioningRecords.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"

namespace quorvane {
namespace provisioning_capability_tests {

using nlohmann::json;

// Two different ids, each 32 lowercase hexadecimal characters, so that mixing up account and zone
// shows in the results.
const std::string kAccount = "0123456789abcdef0123456789abcdef";
const std::string kZone = "fedcba9876543210fedcba9876543210";

const CloudflareTokenPolicyTemplate& workers() {
    return CloudflareTokenPolicyTemplate::workersScriptsEditForOneAccount();
}
const CloudflareTokenPolicyTemplate& dns() {
    return CloudflareTokenPolicyTemplate::dnsEditForOneZone();
}

// Turns the outcome of validated into text, so that one table can hold refusals and successes side
// by side: the refusal's message, or "accepted" when nothing was refused.
std::string refusalOf(const CloudflareTokenTarget& target,
                      const CloudflareTokenPolicyTemplate& policy) {
    return quorvane::testing::optionalRefusalOf([&] { target.validated(policy); })
        .value_or("accepted");
}

TEST(ProvisioningCapabilityTests, OnlyCloudflareIsSupported) {
    EXPECT_EQ(ProvisioningCapability::supported(Provider::cloudflare),
              (std::vector<ProvisioningCapability>{ProvisioningCapability::cloudflareWorkersDeploy,
                                                   ProvisioningCapability::cloudflareDNSEdit}));
    EXPECT_TRUE(ProvisioningSupport::isSupported(Provider::cloudflare));
    // Walks the full provider list, so a provider added later has to be unsupported or this test
    // must change with it.
    for (Provider provider : Provider::allCases()) {
        if (provider == Provider::cloudflare) {
            continue;
        }
        EXPECT_TRUE(ProvisioningCapability::supported(provider).empty()) << provider.rawValue();
        EXPECT_FALSE(ProvisioningSupport::isSupported(provider)) << provider.rawValue();
    }
}

TEST(ProvisioningCapabilityTests, CapabilityTable) {
    ProvisioningCapability workersDeploy = ProvisioningCapability::cloudflareWorkersDeploy;
    ProvisioningCapability dnsEdit = ProvisioningCapability::cloudflareDNSEdit;
    EXPECT_EQ(workersDeploy.rawValue(), "cloudflare.workers.deploy");
    EXPECT_EQ(workersDeploy.title(), "Deploy Workers scripts");
    EXPECT_EQ(workersDeploy.policyTemplate(), workers());
    EXPECT_EQ(dnsEdit.rawValue(), "cloudflare.dns.edit");
    EXPECT_EQ(dnsEdit.title(), "Edit DNS records");
    EXPECT_EQ(dnsEdit.policyTemplate(), dns());
    // The binding needs nothing beyond token verification, whichever capability is meant. The
    // resourceOperations sets below are wider, include verification as well and differ per
    // capability, so one set can't stand in for the other.
    for (ProvisioningCapability capability : ProvisioningCapability::allCases()) {
        EXPECT_EQ(capability.provider(), Provider::cloudflare);
        EXPECT_EQ(capability.bindingOperations(),
                  std::set<Operation>{Operation::cloudflareVerifyToken});
    }
    EXPECT_EQ(workersDeploy.resourceOperations(),
              (std::set<Operation>{Operation::cloudflareVerifyToken,
                                   Operation::cloudflareWorkerScriptList,
                                   Operation::cloudflareWorkerSecretNameList}));
    EXPECT_EQ(dnsEdit.resourceOperations(),
              (std::set<Operation>{
                  Operation::cloudflareVerifyToken, Operation::cloudflareDNSRecordList,
                  Operation::cloudflareDNSRecordCreate, Operation::cloudflareDNSRecordUpdate,
                  Operation::cloudflareDNSRecordDelete}));
    EXPECT_EQ(
        workersDeploy.inventoryScopeKinds(),
        (std::set<ProviderResourceScopeKind>{ProviderResourceScopeKind::cloudflareAccount,
                                             ProviderResourceScopeKind::cloudflareWorkerScript}));
    EXPECT_EQ(dnsEdit.inventoryScopeKinds(),
              std::set<ProviderResourceScopeKind>{ProviderResourceScopeKind::cloudflareZone});
}

TEST(ProvisioningCapabilityTests, CoverageLooksOnlyAtTokenVerification) {
    Binding verifyOnly;
    verifyOnly.allowedOperations = {Operation::cloudflareVerifyToken};
    Binding everyDNSOperation;
    // Four DNS operations without verification cover neither capability, not even DNS edit, while
    // the single verify operation above covers both.
    everyDNSOperation.allowedOperations = {
        Operation::cloudflareDNSRecordList, Operation::cloudflareDNSRecordCreate,
        Operation::cloudflareDNSRecordUpdate, Operation::cloudflareDNSRecordDelete};
    for (ProvisioningCapability capability : ProvisioningCapability::allCases()) {
        EXPECT_TRUE(capability.isCovered(verifyOnly)) << capability.rawValue();
        EXPECT_FALSE(capability.isCovered(everyDNSOperation)) << capability.rawValue();
    }
}

TEST(ProvisioningCapabilityTests, WireNamesReadBackAndNothingElseReads) {
    for (ProvisioningCapability capability : ProvisioningCapability::allCases()) {
        EXPECT_EQ(ProvisioningCapability::from(capability.rawValue()), capability);
        EXPECT_EQ(json(capability).get<ProvisioningCapability>(), capability);
    }
    // Matching is exact. The list tries a shortened name, one without its last letter, other
    // separators, a capital and a leading space; from gives no value for them, and JSON reading
    // throws.
    for (const char* text :
         {"cloudflare.dns", "cloudflare.dns.edi", "cloudflare_dns_edit", "cloudflare.dns-edit",
          "Cloudflare.dns.edit", " cloudflare.dns.edit", ""}) {
        EXPECT_FALSE(ProvisioningCapability::from(text).has_value()) << text;
        EXPECT_THROW(json(text).get<ProvisioningCapability>(), DecodingError) << text;
    }
    // A JSON number must be refused with DecodingError too, not with the JSON library's own type
    // error, so that callers can catch one kind of failure for both.
    EXPECT_THROW(json(1).get<ProvisioningCapability>(), DecodingError);

    EXPECT_EQ(ProviderResourceKind(ProviderResourceKind::cloudflareAPIToken).rawValue(),
              "cloudflare.api_token");
    EXPECT_EQ(ProviderResourceKind(ProviderResourceKind::cloudflareAPIToken).title(), "API token");
    EXPECT_EQ(json("cloudflare.api_token").get<ProviderResourceKind>(),
              ProviderResourceKind::cloudflareAPIToken);
    EXPECT_THROW(json("cloudflare.apitoken").get<ProviderResourceKind>(), DecodingError);

    ProviderResourceOperation create = ProviderResourceOperation::cloudflareTokenCreate;
    ProviderResourceOperation revoke = ProviderResourceOperation::cloudflareTokenRevoke;
    EXPECT_EQ(create.rawValue(), "cloudflare.token.create");
    EXPECT_EQ(create.title(), "Create a scoped Cloudflare API token");
    EXPECT_EQ(revoke.rawValue(), "cloudflare.token.revoke");
    EXPECT_EQ(revoke.title(), "Revoke a Cloudflare API token Quorvane created");
    for (ProviderResourceOperation operation : ProviderResourceOperation::allCases()) {
        EXPECT_EQ(operation.provider(), Provider::cloudflare);
        EXPECT_EQ(json(operation).get<ProviderResourceOperation>(), operation);
        // Minting and revoking stand outside what an agent's execute request can name.
        EXPECT_FALSE(Operation::from(operation.rawValue()).has_value());
    }

    // The zone scope's text begins with the whole account scope, so a comparison by prefix would
    // take a zone scope for an account one.
    EXPECT_EQ(rawValue(CloudflarePermissionScope::account), "com.cloudflare.api.account");
    EXPECT_EQ(rawValue(CloudflarePermissionScope::zone), "com.cloudflare.api.account.zone");
    EXPECT_EQ(rawValue(CloudflareTokenTargetKind::account), "account");
    EXPECT_EQ(rawValue(CloudflareTokenTargetKind::zone), "zone");
    for (auto scope : allCloudflarePermissionScopes) {
        EXPECT_EQ(json(scope).get<CloudflarePermissionScope>(), scope);
    }
    for (auto kind : allCloudflareTokenTargetKinds) {
        EXPECT_EQ(json(kind).get<CloudflareTokenTargetKind>(), kind);
    }
    EXPECT_THROW(json("Zone").get<CloudflareTokenTargetKind>(), DecodingError);
}

TEST(ProvisioningCapabilityTests, BuiltInTemplates) {
    EXPECT_EQ(workers().id, "cloudflare.workers_scripts_edit.account.v1");
    EXPECT_EQ(workers().displayName, "Workers Scripts Edit for one account");
    // Group names are compared as written when groups are chosen, so a change of case or wording
    // here changes which groups a token can get.
    EXPECT_EQ(workers().permissionGroupNames,
              (std::vector<std::string>{"Workers Scripts Edit", "Workers Scripts Write"}));
    EXPECT_EQ(workers().requiredScope, CloudflarePermissionScope::account);
    EXPECT_EQ(workers().targetKind, CloudflareTokenTargetKind::account);
    EXPECT_EQ(workers().effect,
              "Create, update and delete Workers scripts in this one account. It grants no DNS, "
              "zone, billing or account-settings access.");
    EXPECT_EQ(dns().id, "cloudflare.dns_edit.zone.v1");
    EXPECT_EQ(dns().displayName, "Zone DNS Edit for one zone");
    EXPECT_EQ(dns().permissionGroupNames,
              (std::vector<std::string>{"DNS Write", "Zone DNS Edit", "DNS Records Write"}));
    EXPECT_EQ(dns().requiredScope, CloudflarePermissionScope::zone);
    EXPECT_EQ(dns().targetKind, CloudflareTokenTargetKind::zone);
    EXPECT_EQ(dns().effect,
              "Read and change DNS records in this one zone. It grants no access to other zones, "
              "to Workers, to billing or to account settings.");
    EXPECT_EQ(CloudflareTokenPolicyTemplate::all(),
              (std::vector<CloudflareTokenPolicyTemplate>{workers(), dns()}));

    // Lookup goes by the full id including its version, so v2 or an id without a version finds
    // nothing, and no near match is offered.
    EXPECT_EQ(CloudflareTokenPolicyTemplate::withID("cloudflare.dns_edit.zone.v1"), dns());
    for (const char* id : {"cloudflare.dns_edit.zone.v2", "Cloudflare.dns_edit.zone.v1",
                           "cloudflare.dns_edit.zone", ""}) {
        EXPECT_FALSE(CloudflareTokenPolicyTemplate::withID(id).has_value()) << id;
    }
}

TEST(ProvisioningCapabilityTests, TemplatesAreBuiltOnceWhenFirstReachedTogether) {
    // Sized before the threads start, so each thread writes to its own slot and the vector neither
    // grows nor needs a lock.
    std::vector<const CloudflareTokenPolicyTemplate*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // The index is captured by value because the loop changes it while earlier threads may
        // still be running. The vector is captured by reference, so that the results land in the
        // shared one.
        threads.emplace_back(
            [&, i] { seen[i] = &CloudflareTokenPolicyTemplate::dnsEditForOneZone(); });
    }
    for (auto& thread : threads) {
        // The threads must be joined before seen is read, which also makes their writes visible
        // here.
        thread.join();
    }
    for (const auto* policy : seen) {
        // Addresses are compared, not contents: equal copies built by separate threads would fail.
        EXPECT_EQ(policy, &dns());
    }
}

TEST(ProvisioningCapabilityTests, TemplateJSONRoundTripsWithoutComparingToBuiltIns) {
    json written = dns().toJSON();
    EXPECT_EQ(written, json::parse(R"({"id":"cloudflare.dns_edit.zone.v1",
                              "displayName":"Zone DNS Edit for one zone",
                              "permissionGroupNames":["DNS Write","Zone DNS Edit","DNS Records Write"],
                              "requiredScope":"com.cloudflare.api.account.zone",
                              "targetKind":"zone",
                              "effect":"Read and change DNS records in this one zone. It grants no access to other zones, to Workers, to billing or to account settings."})"));
    EXPECT_EQ(CloudflareTokenPolicyTemplate::fromJSON(written), dns());
    // Reading checks the fields and the enum values but not whether the id is a built-in one, so a
    // made-up id is accepted. Code that needs a built-in template has to look it up with withID.
    written["id"] = "made.up.v9";
    EXPECT_EQ(CloudflareTokenPolicyTemplate::fromJSON(written).id, "made.up.v9");
    written["targetKind"] = "Zone";
    EXPECT_THROW(CloudflareTokenPolicyTemplate::fromJSON(written), DecodingError);
    // Starts from a fresh copy, because written now holds a bad targetKind and would be refused
    // for that instead of for the missing effect.
    json missing = dns().toJSON();
    missing.erase("effect");
    EXPECT_THROW(CloudflareTokenPolicyTemplate::fromJSON(missing), DecodingError);
}

TEST(ProvisioningCapabilityTests, CanonicalIdentifiers) {
    EXPECT_TRUE(CloudflareTokenTarget::isCanonicalID(kAccount));
    // Length alone would not refuse all of these. Dropping one character leaves 31, and a space or
    // a "g" brings the text back to 32, so the characters themselves have to be checked. Uppercase
    // digits are refused as well.
    for (const std::string& text :
         {std::string("0123456789ABCDEF0123456789ABCDEF"), kAccount.substr(1), kAccount + "0",
          kAccount.substr(1) + " ", " " + kAccount.substr(1), kAccount.substr(0, 31) + "g",
          std::string()}) {
        EXPECT_FALSE(CloudflareTokenTarget::isCanonicalID(text)) << text;
    }
}

TEST(ProvisioningCapabilityTests, TargetRefusalsByTable) {
    const std::string accountRefusal =
        "A Cloudflare account ID must be 32 lowercase hexadecimal characters.";
    const std::string zoneRequired =
        "The Zone DNS Edit for one zone template needs a zone ID of 32 lowercase hexadecimal "
        "characters.";
    const std::string noZone =
        "The Workers Scripts Edit for one account template is scoped to an account and takes no "
        "zone.";
    const std::string upper = "0123456789ABCDEF0123456789ABCDEF";
    struct Case {
        CloudflareTokenTarget target;
        const CloudflareTokenPolicyTemplate* policy;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // The account is checked first, whatever the zone.
        {{upper, kZone}, &dns(), accountRefusal},
        {{kAccount.substr(1), std::nullopt}, &dns(), accountRefusal},
        {{kAccount + "a", std::nullopt}, &workers(), accountRefusal},
        {{kAccount.substr(1) + " ", "zone"}, &workers(), accountRefusal},
        {{kAccount, std::nullopt}, &dns(), zoneRequired},
        {{kAccount, upper}, &dns(), zoneRequired},
        {{kAccount, ""}, &dns(), zoneRequired},
        {{kAccount, ""}, &workers(), noZone},
        {{kAccount, kZone}, &workers(), noZone},
        {{kAccount, kZone}, &dns(), "accepted"},
        {{kAccount, std::nullopt}, &workers(), "accepted"},
    };
    // The target is printed on failure even where it was refused, which works because
    // sheetDescription does not validate.
    for (const auto& testCase : cases) {
        EXPECT_EQ(refusalOf(testCase.target, *testCase.policy), testCase.expected)
            << testCase.target.sheetDescription() << " / " << testCase.policy->id;
    }
    CloudflareTokenTarget valid{kAccount, kZone};
    // An accepted target is handed back unchanged, so the result can be used in place of the
    // input.
    EXPECT_EQ(valid.validated(dns()), valid);
}

TEST(ProvisioningCapabilityTests, ResourceMapsAndSheetDescriptions) {
    // The key is the scope's wire name, a dot and the id, with "*" as the value. For a zone
    // template the account id is left out: a target with both ids gives one entry, for kZone.
    EXPECT_EQ(
        (CloudflareTokenTarget{kAccount, kZone}.resourceMap(dns())),
        (std::map<std::string, std::string>{{"com.cloudflare.api.account.zone." + kZone, "*"}}));
    EXPECT_EQ(
        (CloudflareTokenTarget{kAccount, std::nullopt}.resourceMap(workers())),
        (std::map<std::string, std::string>{{"com.cloudflare.api.account." + kAccount, "*"}}));
    // A missing zone throws instead of giving a map for the whole account, which would widen the
    // token's reach.
    EXPECT_THROW((CloudflareTokenTarget{kAccount, std::nullopt}.resourceMap(dns())), QuorvaneError);

    EXPECT_EQ((CloudflareTokenTarget{kAccount, kZone}.sheetDescription()),
              "account " + kAccount + ", zone " + kZone);
    // The text is shown as given: "ACCOUNT" is not a canonical id and still appears.
    EXPECT_EQ((CloudflareTokenTarget{"ACCOUNT", std::nullopt}.sheetDescription()),
              "account ACCOUNT");
    EXPECT_EQ((CloudflareTokenTarget{"x", ""}.sheetDescription()), "account x, zone ");
}

TEST(ProvisioningCapabilityTests, TargetJSON) {
    CloudflareTokenTarget accountOnly{kAccount, std::nullopt};
    // An absent zone writes no zoneID key. The account is the required part, so a zone alone is
    // refused below.
    EXPECT_EQ(accountOnly.toJSON(), (json{{"accountID", kAccount}}));
    EXPECT_EQ(CloudflareTokenTarget::fromJSON(accountOnly.toJSON()), accountOnly);
    CloudflareTokenTarget zoned{kAccount, kZone};
    EXPECT_EQ(CloudflareTokenTarget::fromJSON(zoned.toJSON()), zoned);
    EXPECT_THROW(CloudflareTokenTarget::fromJSON(json{{"zoneID", kZone}}), DecodingError);
}

TEST(ProvisioningCapabilityTests, PermissionGroupSelection) {
    // A managing token that happens to occur inside one group's identifier.
    VaultSecret managing(platform::asBytes(std::string_view("ba98765432")));
    const std::string other = "00112233445566778899aabbccddeeff";
    const std::string zoneScope = "com.cloudflare.api.account.zone";
    const std::string accountScope = "com.cloudflare.api.account";
    // Each row but the first breaks one rule. The first lists two scopes, and it is enough that
    // one of them is the required one. The altered id is still 32 characters long, 6 uppercase
    // ones plus the last 26 of other, so its case is what rules it out.
    std::vector<CloudflarePermissionGroup> groups = {
        {kAccount, "DNS Write", {accountScope, zoneScope}},              // kept
        {other, "Zone DNS Edit", {accountScope}},                        // wrong scope
        {"ABCDEF" + other.substr(6), "DNS Records Write", {zoneScope}},  // id not canonical
        {other, "DNS Read", {zoneScope}},                                // another grant
        {other, "dns write", {zoneScope}},                               // name not exact
        {kZone, "DNS Write", {zoneScope}},                               // holds the token
    };
    auto matching = dns().matchingPermissionGroups(groups, managing);
    ASSERT_EQ(matching.size(), 1u);
    EXPECT_EQ(matching[0], groups[0]);
    // Two groups carry the account scope that this template needs, but none has either of its
    // names, so nothing matches. The result is then an empty list and not an error.
    EXPECT_TRUE(workers().matchingPermissionGroups(groups, managing).empty());
}

}  // namespace provisioning_capability_tests
}  // namespace quorvane
