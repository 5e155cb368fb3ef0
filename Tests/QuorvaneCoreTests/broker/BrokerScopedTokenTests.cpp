/*
 * Runs the broker's creation and revocation of scoped Cloudflare tokens against a scripted world
 * whose clock, vault, provider, owner's answer and receipt log a test can steer. Two tables hold
 * the ways a call can end. A driver builds a fresh world per row, lets the row arrange it, makes
 * one broker call, then compares the error, the receipt and audit trails, the provider calls and
 * the stored metadata. Callbacks placed in the world fire in the middle of a call, which is how a
 * row changes records between two steps. Further tests pin the successful paths, the order of
 * early checks and the approval time limit.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/broker/Broker.hpp"
#include "QuorvaneCore/delivery/DeployedCredentialLedger.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/provisioning/ProviderResourceRevocation.hpp"
#include "QuorvaneCore/provisioning/ScopedTokenCreation.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/broker/BrokerResourceFixtures.hpp"

namespace quorvane {
namespace broker_scoped_token_tests {

using namespace std::chrono_literals;
using brokertest::auditTrail;
using brokertest::CloudflareWorld;
using brokertest::receiptTrail;
using brokertest::ScriptedTokenCreator;
using brokertest::Trail;

// Expected messages are put together from this name, so the sheet, the OS prompt, receipts and
// audit texts must all spell the template the same way.
const std::string displayName = "Zone DNS Edit for one zone";
// Shared by two endings that differ only in decision: a late passphrase is recorded as denied, a
// replaced managing credential as blocked.
const std::string lapsed =
    "Creation authorization changed or expired after Quorvane's passphrase was accepted; no token "
    "was created.";
// The caller gets this one message whichever record changed while the sheet was open; the audit
// text is what tells the two cases apart.
const std::string changedBeforeExecution =
    "The approved provider resource creation changed before execution.";

// Restamps the Cloudflare connection's verification to one second ago. That is recent enough to
// count as current, so a refusal afterwards comes from the record having changed since it was
// approved, not from a stale verification.
void reverify(CloudflareWorld& world) {
    world.changeWorld([&](QuorvaneMetadata& document) {
        document.connections[1].verification->verifiedAt = world.clock->now() - 1s;
    });
}

// --- Creation ---------------------------------------------------------------------------------

TEST(BrokerScopedTokenTest, LocalChecksComeBeforeAnyRead) {
    {
        CloudflareWorld world;
        // The request below has a blank label as well, so getting the unsupported error proves
        // that the missing composition is noticed before the label is looked at.
        world.compose = nullptr;
        auto broker = world.broker();
        EXPECT_EQ(
            testing::errorOf([&] { broker->createProviderResource(world.tokenCreation("   ")); }),
            QuorvaneError::unsupported(
                "This Quorvane composition cannot create provider resources."));
    }
    CloudflareWorld world;
    auto broker = world.broker();
    // A label made of nothing but spaces and a newline counts as empty, so whitespace is ignored
    // when the label is checked.
    EXPECT_EQ(
        testing::errorOf([&] { broker->createProviderResource(world.tokenCreation(" \n ")); }),
        QuorvaneError::invalidInput("A label is required for the new vault item."));
    ProviderResourceCreationRequest noZone = world.tokenCreation();
    // The rest of the request stays valid, which leaves the absent zone as the sole reason for
    // refusal.
    noZone.target.zoneID.reset();
    EXPECT_EQ(testing::errorOf([&] { broker->createProviderResource(noZone); }),
              QuorvaneError::invalidInput("The " + displayName +
                                          " template needs a zone ID of 32 lowercase hexadecimal "
                                          "characters."));
    ProviderResourceCreationRequest workersWithZone = world.tokenCreation();
    // The mirror case: the default request carries a zone, and switching it to the Workers
    // capability makes that zone invalid. Just the error kind is compared, so the wording is free
    // to change.
    workersWithZone.capability = ProvisioningCapability::cloudflareWorkersDeploy;
    EXPECT_EQ(testing::errorOf([&] { broker->createProviderResource(workersWithZone); }).kind(),
              QuorvaneError::Kind::invalidInput);
    // Covers the three refusals made on this world. A malformed request is turned away before the
    // owner is asked and before anything is audited, unlike the policy refusals in the table
    // below.
    EXPECT_TRUE(world.approvals.empty());
    EXPECT_TRUE(world.audit->events().empty());
}

// One row of the creation table. The driver calls arrange on a fresh world before the broker
// exists, and the remaining members say what must be seen afterwards. An empty receipts or audit
// list is a real expectation that nothing was written, not a skipped check.
struct CreationEnding {
    std::string name;
    std::function<void(CloudflareWorld&)> arrange;
    Trail receipts;
    Trail audit;
    // Optional so that it can be compared directly with the result of optionalErrorOf, where no
    // value means the call succeeded.
    std::optional<QuorvaneError> error;
    // Whether the provider was asked to mint, and which tokens it was asked to revoke.
    bool minted;
    // Lists ids the provider was asked to revoke, whatever it answered: a revocation that throws
    // or comes back unconfirmed still appears here.
    std::vector<std::string> revoked;
};

// Rows follow the path of a creation: first snapshot, verification, sheet, second look at the
// records, pending receipt, passphrase, provider call, keychain save, link, executed receipt.
// Endings up to a failed pending receipt leave no receipts. Later ones leave the pending receipt
// plus a closing one, except the last row, where the closing receipt itself cannot be written.
// When adding a row, place it at the step where it fails, so the table keeps reading as a
// timeline.
std::vector<CreationEnding> creationEndings() {
    const std::string pending = "Approved " + displayName + " token creation pending.";
    // The name the provider sees is a fixed prefix plus the request's label, here the default
    // "Website DNS". When the outcome is unknown there is no token id to report, so the messages
    // fall back on this name.
    const std::string tokenName = "Quorvane: Website DNS";
    const std::string tokenID = ScriptedTokenCreator::tokenID;
    return {
        {"records refused in the first snapshot",
         [](CloudflareWorld& world) {
             world.changeWorld([](QuorvaneMetadata& document) {
                 // The edit is made before the call, so the very first snapshot already finds a
                 // connection that is not a Cloudflare one. The refusal is audited as blocked, but
                 // no receipt exists yet.
                 document.connections[1].provider = Provider::vercel;
             });
         },
         {},
         {{AuditDecision::blocked,
           "The project, environment, or Cloudflare connection named for this provisioning is "
           "not valid."}},
         QuorvaneError::policyDenied("The project, environment, or Cloudflare connection named "
                                     "for this provisioning is not valid."),
         false,
         {}},
        {"verification not current",
         [](CloudflareWorld& world) { world.clock->advance(2h); },
         {},
         {},
         QuorvaneError::policyDenied("This connection lacks current server verification for "
                                     "cloudflare.verify_token. Verify it before using the "
                                     "binding."),
         false,
         {}},
        {"owner declines",
         [](CloudflareWorld& world) {
             // A declined sheet reaches the audit trail alone. Receipts begin after approval, so
             // none is expected.
             world.answer = [](const ApprovalDetails&) { return false; };
         },
         {},
         {{AuditDecision::denied, "The owner denied creating a " + displayName + " token."}},
         QuorvaneError::approvalDenied(),
         false,
         {}},
        {"connection re-verified while the sheet is open",
         [](CloudflareWorld& world) {
             // The answer callback runs while the sheet is open, so its edit lands after the first
             // snapshot and before the records are looked at again. It returns true to show that
             // the owner's approval does not carry over to changed records.
             world.answer = [&world](const ApprovalDetails&) {
                 reverify(world);
                 return true;
             };
         },
         {},
         {{AuditDecision::blocked,
           "The records this creation named changed while approval was pending."}},
         QuorvaneError::policyDenied(changedBeforeExecution),
         false,
         {}},
        {"environment deleted while the sheet is open",
         [](CloudflareWorld& world) {
             world.answer = [&world](const ApprovalDetails&) {
                 // Removes the record instead of altering it. The second look then has nothing to
                 // compare, which gives a different audit text from the row above but the same
                 // error to the caller.
                 world.changeWorld(
                     [](QuorvaneMetadata& document) { document.environments.clear(); });
                 return true;
             };
         },
         {},
         {{AuditDecision::blocked,
           "The connection or environment changed while approval was pending."}},
         QuorvaneError::policyDenied(changedBeforeExecution),
         false,
         {}},
        {"pending receipt not written",
         [](CloudflareWorld& world) {
             // Refuses whatever receipt comes first, which is the pending one. Without that
             // durable record the creation must stop before the provider is called, so minted is
             // false and the audit trail stays empty.
             world.receipts->failWhen = [](const DurableReceipt&) { return true; };
         },
         {},
         {},
         QuorvaneError::storage("Could not append a durable receipt."),
         false,
         {}},
        {"owner cancels the OS prompt",
         [](CloudflareWorld& world) { world.vault->failWith(QuorvaneError::approvalDenied()); },
         {{AuditDecision::pending, pending},
          {AuditDecision::denied,
           "Quorvane's passphrase prompt was cancelled; no token was created."}},
         {{AuditDecision::denied,
           "Quorvane's passphrase prompt was cancelled; no token was created."}},
         QuorvaneError::approvalDenied(),
         false,
         {}},
        {"authenticated 61 seconds after approving",
         [](CloudflareWorld& world) {
             // The read is the passphrase step, so moving the clock here makes the authentication
             // late relative to the approval. The limit is 60 seconds inclusive: 61 lapses, while
             // a later test shows that 60 still creates.
             world.vault->onRead = [&world] { world.clock->advance(61s); };
         },
         {{AuditDecision::pending, pending}, {AuditDecision::denied, lapsed}},
         {{AuditDecision::denied, lapsed}},
         QuorvaneError::approvalDenied(QuorvaneError::Ending::approvalLapsed),
         false,
         {}},
        {"managing credential replaced while the OS prompt is open",
         [](CloudflareWorld& world) {
             world.vault->onRead = [&world] {
                 world.changeWorld([](QuorvaneMetadata& document) {
                     // Item 1 holds the managing credential. It keeps its id and gets a new
                     // version, which shows that approval is tied to the version and not merely to
                     // the item. The change comes after the pending receipt, so it must be caught
                     // by the last check before the provider call and closed with a blocked
                     // receipt.
                     document.vaultItems[1].credentialVersion = UUID::random();
                 });
             };
         },
         {{AuditDecision::pending, pending}, {AuditDecision::blocked, lapsed}},
         {{AuditDecision::blocked, lapsed}},
         QuorvaneError::policyDenied(
             "The approved provider resource creation changed before egress."),
         false,
         {}},
        {"result unknown at Cloudflare",
         [](CloudflareWorld& world) {
             world.creator->onCreate = [](const CloudflareTokenCreationPlan&) {
                 // The request may or may not have reached Cloudflare. The broker must not try
                 // again, since that could mint a second token, and it has no id to revoke, so the
                 // revoked list stays empty and the owner is told which name to look for.
                 throw QuorvaneError::resultUnknown();
             };
         },
         {{AuditDecision::pending, pending},
          {AuditDecision::resultUnknown,
           "Cloudflare token creation result unknown; no retry was performed. A token named " +
               tokenName +
               " may exist in this Cloudflare account with a value Quorvane does not hold. Review "
               "it in the Cloudflare dashboard and delete it if it is unwanted."}},
         {{AuditDecision::resultUnknown,
           "Cloudflare token creation result unknown; no retry was performed. Check the "
           "Cloudflare dashboard for a token named " +
               tokenName + "."}},
         QuorvaneError::resultUnknown(),
         true,
         {}},
        {"Cloudflare refuses the managing token",
         [](CloudflareWorld& world) {
             world.creator->onCreate = [](const CloudflareTokenCreationPlan&) {
                 // A definite refusal, in contrast to the row above: nothing can have been minted,
                 // so the decision is failed and both trails carry the error's own description
                 // without any advice to check the dashboard.
                 throw QuorvaneError::authenticationFailed();
             };
         },
         {{AuditDecision::pending, pending},
          {AuditDecision::failed, QuorvaneError::authenticationFailed().errorDescription()}},
         {{AuditDecision::failed, QuorvaneError::authenticationFailed().errorDescription()}},
         QuorvaneError::authenticationFailed(),
         true,
         {}},
        {"keychain write fails: the token is revoked",
         [](CloudflareWorld& world) {
             // The mint succeeds and the save that follows fails, which would leave a live token
             // whose value nobody holds. The broker undoes the mint by revoking the id, and the
             // caller gets the original storage error because the clean-up worked.
             world.vault->failSavesWith(
                 QuorvaneError::storage("Protected vault item is unavailable (-34018)."));
         },
         {{AuditDecision::pending, pending},
          {AuditDecision::failed,
           "Cloudflare created token " + tokenID +
               " but Quorvane could not store its value, so it revoked the token at Cloudflare; "
               "no token was created."}},
         {{AuditDecision::failed,
           "A Cloudflare token was created but could not be stored locally; Quorvane revoked "
           "token " +
               tokenID + " at Cloudflare."}},
         QuorvaneError::storage("Protected vault item is unavailable (-34018)."),
         true,
         {tokenID}},
        {"keychain write fails and Cloudflare does not confirm the revocation",
         [](CloudflareWorld& world) {
             world.vault->failSavesWith(
                 QuorvaneError::storage("Protected vault item is unavailable (-34018)."));
             world.creator->onRevoke = [](const std::string&) -> ProviderResourceRevocation {
                 // The clean-up now fails as well, so the token may still be live. That
                 // uncertainty outranks the storage failure: the decision and the error both
                 // become result unknown, and the texts name the id the owner has to revoke by
                 // hand.
                 throw QuorvaneError::resultUnknown();
             };
         },
         {{AuditDecision::pending, pending},
          {AuditDecision::resultUnknown,
           "Cloudflare created token " + tokenID +
               " but Quorvane could not store its value. The value is now unrecoverable; revoke "
               "that token in the Cloudflare dashboard."}},
         {{AuditDecision::resultUnknown,
           "A Cloudflare token was created but could not be stored locally. Revoke token " +
               tokenID + " in the Cloudflare dashboard."}},
         QuorvaneError::resultUnknown(),
         true,
         {tokenID}},
        {"project deleted before the link: the token is revoked",
         [](CloudflareWorld& world) {
             world.creator->onCreate = [&world](const CloudflareTokenCreationPlan&) {
                 // Runs inside the provider call, so the checks before it have passed and the
                 // project disappears between the mint and the link. The value has been saved by
                 // the time linking fails, hence two things to undo: the token at Cloudflare and
                 // the stored value.
                 world.changeWorld([](QuorvaneMetadata& document) { document.projects.clear(); });
             };
         },
         {{AuditDecision::pending, pending},
          {AuditDecision::failed,
           "Cloudflare token " + tokenID +
               " was created and stored, but linking it to the project failed, so Quorvane "
               "revoked it at Cloudflare and deleted its stored value."}},
         {{AuditDecision::failed,
           "A Cloudflare token was created but could not be linked to the project; Quorvane "
           "revoked token " +
               tokenID + " at Cloudflare."}},
         QuorvaneError::policyDenied("The project, environment or connection changed before the "
                                     "created token could be linked."),
         true,
         {tokenID}},
        {"link fails and Cloudflare does not confirm the revocation",
         [](CloudflareWorld& world) {
             world.creator->onCreate = [&world](const CloudflareTokenCreationPlan&) {
                 world.changeWorld([](QuorvaneMetadata& document) { document.projects.clear(); });
             };
             world.creator->onRevoke = [](const std::string& id) {
                 // Answers normally but with false for the confirmation, instead of throwing as in
                 // the earlier row. Both count as unconfirmed. The driver still expects the stored
                 // value to be gone, even though the token may be live.
                 return ProviderResourceRevocation{id, false};
             };
         },
         {{AuditDecision::pending, pending},
          {AuditDecision::resultUnknown,
           "Cloudflare token " + tokenID +
               " was created and stored, but linking it to the project failed and Cloudflare did "
               "not confirm its revocation. Revoke that token in the Cloudflare dashboard."}},
         {{AuditDecision::resultUnknown,
           "A Cloudflare token was created but could not be linked to the project. Revoke token " +
               tokenID + " in the Cloudflare dashboard."}},
         QuorvaneError::resultUnknown(),
         true,
         {tokenID}},
        {"executed receipt cannot be written",
         [](CloudflareWorld& world) {
             world.receipts->failWhen = [](const DurableReceipt& receipt) {
                 // Lets the pending receipt through and fails the closing one. By then the token
                 // is minted, stored and linked, so the broker reports the storage error but
                 // revokes nothing and writes no audit event.
                 return receipt.decision == AuditDecision::executed;
             };
         },
         {{AuditDecision::pending, pending}},
         {},
         QuorvaneError::storage("Could not append a durable receipt."),
         true,
         {}},
    };
}

// Applies the whole table. The world is declared before the broker and lives until the end of the
// iteration, which the rows need because their callbacks hold a reference to it.
TEST(BrokerScopedTokenTest, EveryEndingOfACreationLeavesItsTrail) {
    for (const auto& c : creationEndings()) {
        SCOPED_TRACE(c.name);
        CloudflareWorld world;
        c.arrange(world);
        // Taken after arrange, so a row's own setup is not mistaken for something the call did.
        // Edits made during a call touch connections, environments, projects or a credential
        // version, and leave the number of vault items and bindings alone, so the counts below
        // stay comparable.
        const QuorvaneMetadata before = world.store->load();
        auto broker = world.broker();
        EXPECT_EQ(testing::optionalErrorOf(
                      [&] { broker->createProviderResource(world.tokenCreation()); }),
                  c.error);
        EXPECT_EQ(receiptTrail(world), c.receipts);
        EXPECT_EQ(auditTrail(world, "cloudflare.token.create"), c.audit);
        // A size of exactly one also rules out a silent retry after a failed or unknown mint.
        EXPECT_EQ(world.creator->plans().size(), c.minted ? 1u : 0u);
        EXPECT_EQ(world.creator->revocations(), c.revoked);
        const QuorvaneMetadata after = world.store->load();
        // The checks after this block assume that a failed creation leaves nothing behind, which
        // does not hold for this row, so it leaves the loop body early.
        if (c.name == "executed receipt cannot be written") {
            // The token is created, stored and linked although the verb fails.
            EXPECT_EQ(after.provisionedResources.size(), 1u);
            continue;
        }
        EXPECT_EQ(after.vaultItems.size(), before.vaultItems.size());
        EXPECT_EQ(after.bindings.size(), before.bindings.size());
        EXPECT_TRUE(after.provisionedResources.empty());
        // No value of a token that ended here is left in the keychain.
        for (const auto& account : world.vault->saves()) {
            // A created token is saved under an account that is a UUID, as the success test pins.
            // Parsing the account therefore picks out new tokens and passes over accounts with
            // other kinds of names.
            if (UUID::parse(account)) {
                EXPECT_FALSE(world.vault->value(account)) << account;
            }
        }
        const auto events = world.audit->events();
        // Row names act as keys here and in the check below, so renaming a row means updating
        // these conditions too.
        if (c.name == "records refused in the first snapshot") {
            EXPECT_EQ(events.back().connectionID, world.cloudflareConnectionID);
        }
        if (c.name.find("while the sheet is open") != std::string::npos) {
            // Applies to the two rows that change records under an open sheet. Their audit event
            // must not name a connection, whereas the refusal at the first snapshot above does.
            EXPECT_FALSE(events.back().connectionID);
        }
    }
}

// Follows one successful creation through everything it touches: the summary, the sheet, the OS
// prompt, the provider call, the new vault item, its binding, the record, the receipts and the
// audit event. It ends by searching the written data for the token's value.
TEST(BrokerScopedTokenTest, ASuccessfulCreationStoresTheValueOnlyInTheKeychain) {
    CloudflareWorld world;
    // Another vault is active: the token still goes to the default one.
    world.changeWorld([](QuorvaneMetadata& document) {
        // A copy, not a reference, so it remains valid when the vector it came from grows.
        // Starting from a complete vault also means just the id and name need changing.
        Vault other = document.vaults.front();
        other.id = UUID::random();
        other.name = "Work";
        document.vaults.push_back(other);
        document.activeVaultID = other.id;
    });
    auto broker = world.broker();
    const ProviderResourceSummary summary = broker->createProviderResource(world.tokenCreation());
    // The new token's binding may do no more than verify the token, whatever the token itself is
    // able to do at Cloudflare.
    EXPECT_EQ(summary.operations, std::vector<std::string>{"cloudflare.verify_token"});
    EXPECT_EQ(summary.providerResourceID, ScriptedTokenCreator::tokenID);
    EXPECT_EQ(summary.label, "Website DNS");

    // The sheet.
    ASSERT_EQ(world.approvals.size(), 1u);
    const ApprovalDetails& sheet = world.approvals[0];
    EXPECT_EQ(sheet.operation, "cloudflare.token.create");
    EXPECT_EQ(sheet.reason, std::string(ProviderResourceCreationDisclosure::custodySentence) +
                                " Provider evidence: owner@example.com. Local connection labels "
                                "are not identity.");
    ASSERT_NE(sheet.providerResourceCreation(), nullptr);
    EXPECT_EQ(
        sheet.providerResourceCreation()->accountDescription,
        std::string("account ") + CloudflareWorld::accountID + ", zone " + CloudflareWorld::zoneID);
    // The environment is production, and the sheet has to say so to the owner.
    EXPECT_TRUE(sheet.providerResourceCreation()->isProduction);
    EXPECT_EQ(world.creator->plans()[0].tokenName, "Quorvane: Website DNS");
    // Shows that the provider call was authorized with the managing token held in the vault, not
    // with anything supplied in the request.
    EXPECT_EQ(world.creator->managingValues()[0], CloudflareWorld::managingToken);
    // The OS prompt repeats the project, environment, target and credential, so the passphrase is
    // given for the same thing the sheet described. The last read is the one made for this
    // creation.
    EXPECT_EQ(world.vault->reads().back().prompt,
              "Create a " + displayName + " token\nProject: \u201CWebsite\u201D\nEnvironment: \u201CProduction\u201D\nTarget: account " +
                  CloudflareWorld::accountID + ", zone " + CloudflareWorld::zoneID + "\n" +
                  world.credentialLines(CloudflareWorld::cloudflareAccount, "Cloudflare"));

    const QuorvaneMetadata document = world.store->load();
    const VaultItem* item = firstWithID(document.vaultItems, summary.vaultItemID);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->vaultID, Vault::defaultID);
    EXPECT_EQ(item->provider, Provider::cloudflare);
    EXPECT_EQ(item->storedType, "apiKey");
    ASSERT_EQ(item->fields.size(), 1u);
    // The single field mirrors its item: same id, same account, same credential version. Reading
    // through the item or through the field therefore reaches the same stored value.
    EXPECT_EQ(item->fields[0].id(), item->id);
    EXPECT_EQ(item->fields[0].key, "API Key");
    EXPECT_TRUE(item->fields[0].isSecret);
    EXPECT_EQ(item->fields[0].keychainAccount, item->keychainAccount);
    EXPECT_EQ(item->fields[0].credentialVersion, item->credentialVersion);
    EXPECT_EQ(world.vault->value(item->keychainAccount), ScriptedTokenCreator::tokenValue);
    // Parsing and printing again must give the same text, so the account is a UUID in its
    // canonical spelling. The table test above relies on this to recognise the accounts of new
    // tokens.
    EXPECT_EQ(item->keychainAccount, UUID::parse(item->keychainAccount)->toString());

    const Binding* binding = firstWithID(document.bindings, summary.bindingID);
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->allowedOperations, std::set<Operation>{Operation::cloudflareVerifyToken});
    // No resource scope is recorded on the binding, although the sheet and the prompt do name the
    // zone.
    EXPECT_FALSE(binding->resourceScope);
    ASSERT_EQ(document.provisionedResources.size(), 1u);
    // The record is what a later revocation starts from: it keeps the provider's id for the token
    // but not the value, and it counts as live from the moment it is created.
    const ProvisionedResource& row = document.provisionedResources[0];
    EXPECT_EQ(row.providerResourceID, ScriptedTokenCreator::tokenID);
    EXPECT_EQ(row.templateID, "cloudflare.dns_edit.zone.v1");
    EXPECT_EQ(row.createdAt, world.clock->now());
    EXPECT_TRUE(row.isLive());

    const auto lines = world.receipts->lines();
    // Exactly a pending and an executed receipt, in that order, so index 1 below is the closing
    // one.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].decision, AuditDecision::executed);
    EXPECT_EQ(lines[1].bindingID, summary.bindingID);
    // The closing receipt points at the new binding and leaves the vault item id unset.
    EXPECT_FALSE(lines[1].vaultItemID);
    EXPECT_EQ(lines[1].result, std::string("Created Cloudflare API token ") +
                                   ScriptedTokenCreator::tokenID + " under the " + displayName +
                                   " template and stored it as a protected vault item. The value "
                                   "was not returned to any caller.");
    EXPECT_EQ(auditTrail(world, "cloudflare.token.create").back().second,
              "Created " + displayName +
                  " Cloudflare token for Website / Production and stored it as Website DNS.");
    // The new token's value is in no document, receipt or audit event.
    const std::string written = document.toJSON().dump();
    EXPECT_EQ(written.find(ScriptedTokenCreator::tokenValue), std::string::npos);
    for (const auto& line : lines) {
        EXPECT_EQ(line.encodedLine().find(ScriptedTokenCreator::tokenValue), std::string::npos);
    }
}

// The inclusive side of the time limit: the clock is moved by 60 seconds during the passphrase
// read and the creation must still go through, where 61 seconds lapses in the table above.
TEST(BrokerScopedTokenTest, ExactlySixtySecondsAfterApprovalStillCreates) {
    CloudflareWorld world;
    world.vault->onRead = [&world] { world.clock->advance(60s); };
    auto broker = world.broker();
    EXPECT_NO_THROW(broker->createProviderResource(world.tokenCreation("!!! ???")));
    EXPECT_EQ(world.creator->plans().at(0).tokenName, "Quorvane: token");
}

// --- Revocation -------------------------------------------------------------------------------

// A minted token of the world's environment: its vault item holds its own account and
// two secret fields, one on the same account and one on another.
struct MintedWorld : CloudflareWorld {
    // Fixed ids let the tests address these rows directly and compare receipts against them. They
    // have to stay distinct from the ids the base world uses.
    UUID recordID = brokertest::fixedID(30);
    UUID tokenItemID = brokertest::fixedID(31);
    UUID tokenBindingID = brokertest::fixedID(32);
    // Must equal the literal that the revocation driver passes to its table, because that table
    // builds its expected texts before any world exists.
    std::string tokenID = "0123456789abcdef0123456789abcdef";

    // Writes the finished state straight into the vault and the store without going through the
    // broker. The approvals, receipts and provider calls thus start out empty, and a test sees
    // just what its revocation adds.
    MintedWorld() {
        vault->save(platform::asBytes("minted-value"), "quorvane.item.minted");
        vault->save(platform::asBytes("minted-extra"), "quorvane.item.minted.extra");
        changeWorld([&](QuorvaneMetadata& document) {
            VaultItem item;
            item.id = tokenItemID;
            item.label = "Website DNS";
            item.provider = Provider::cloudflare;
            item.keychainAccount = "quorvane.item.minted";
            item.vaultID = Vault::defaultID;
            item.createdAt = brokertest::fixedTime(-3600);
            // Three references to two accounts: the item and its first field share one, the second
            // field has its own. A sweep must take the duplicate once, so the expected deletions
            // are "quorvane.item.minted" and then "quorvane.item.minted.extra".
            item.fields = {
                VaultItemField{item.id, "API Key", true, "quorvane.item.minted", std::nullopt,
                               std::nullopt},
                VaultItemField{UUID::random(), "Extra", true, "quorvane.item.minted.extra",
                               std::nullopt, std::nullopt}};
            document.vaultItems.push_back(item);
            Binding binding;
            binding.id = tokenBindingID;
            binding.projectID = projectID;
            binding.environmentID = environmentID;
            binding.connectionID = cloudflareConnectionID;
            binding.allowedOperations = {Operation::cloudflareVerifyToken};
            document.bindings.push_back(binding);
            // Ties the provider's token to its item, binding, connection, project and environment.
            // The revoked, failed and swept stamps are left unset, so the record starts out live.
            ProvisionedResource row;
            row.id = recordID;
            row.providerResourceID = tokenID;
            row.vaultItemID = tokenItemID;
            row.connectionID = cloudflareConnectionID;
            row.projectID = projectID;
            row.environmentID = environmentID;
            row.bindingID = tokenBindingID;
            row.capability = ProvisioningCapability::cloudflareDNSEdit;
            row.templateID = "cloudflare.dns_edit.zone.v1";
            row.createdAt = brokertest::fixedTime(-3600);
            document.provisionedResources.push_back(row);
        });
    }

    // Builds a ledger row saying that the minted token was delivered as a Worker secret called
    // name. What links the row to the token is the source vault item. The row's binding is the
    // zone binding and not the token's own, so a lookup through the token's binding would miss it.
    DeployedCredential deployed(
        const std::string& name,
        DeployedCredentialStatus status = DeployedCredentialStatus::delivered) const {
        DeliveryDestination destination;
        destination.store = SecretStore::cloudflareWorkerSecret;
        destination.name = name;
        destination.scopeID = "site-worker";
        destination.scopeLabel = "site-worker";
        DeployedCredential row;
        // Id and fingerprint come from the ledger's own functions, so the row is keyed the way the
        // ledger itself would key it. The fingerprint gets no credential version because the item
        // above is not given one.
        row.id = DeployedCredentialLedger::rowID(environmentID, destination);
        row.projectID = projectID;
        row.environmentID = environmentID;
        row.bindingID = zoneBindingID;
        row.connectionID = cloudflareConnectionID;
        row.sourceVaultItemID = tokenItemID;
        row.fingerprint = DeployedCredentialLedger::fingerprint(tokenItemID, std::nullopt);
        row.provider = Provider::cloudflare;
        // Takes the first delivery operation of the store, so the store's list must not be empty.
        row.operation = destination.store.deliveryOperations().front().rawValue();
        row.destination = destination;
        row.deliveredAt = brokertest::fixedTime(-60);
        row.status = status;
        return row;
    }

    // Loads the store again on each call and returns a copy, so a test sees the stamps as they are
    // after the broker ran. It throws if the record is gone.
    ProvisionedResource record() const { return store->load().provisionedResources.at(0); }
};

// Refusals that must come before the owner is asked. For each row the sheet, the receipts and the
// provider must all remain untouched.
TEST(BrokerScopedTokenTest, RevocationRefusalsBeforeTheSheet) {
    // One message serves the first four rows, so a caller cannot tell from it whether the record,
    // the project or the managing credential was the problem.
    const std::string unavailable =
        "That provisioned resource, its connection, or its managing credential is unavailable.";
    struct Case {
        std::string name;
        // The id is passed by reference so that a row can aim the call at another record; the
        // other rows leave it alone.
        std::function<void(MintedWorld&, UUID&)> arrange;
        QuorvaneError error;
    };
    const std::vector<Case> cases = {
        {"unknown record", [](MintedWorld&, UUID& id) { id = UUID::random(); },
         QuorvaneError::policyDenied(unavailable)},
        {"already revoked",
         [](MintedWorld& world, UUID&) {
             world.changeWorld([&](QuorvaneMetadata& document) {
                 document.provisionedResources[0].revokedAt = world.clock->now();
             });
         },
         QuorvaneError::policyDenied(unavailable)},
        {"managing credential reserved for deletion",
         [](MintedWorld& world, UUID&) {
             world.changeWorld([&](QuorvaneMetadata& document) {
                 // Reserves the managing credential, not the minted token's item. Revoking needs
                 // that credential to authorize the call, so once it is marked for deletion the
                 // revocation is refused.
                 document.vaultItemDeletionReservations.push_back(
                     {UUID::random(), world.cloudflareItemID, CloudflareWorld::cloudflareAccount,
                      world.cloudflareVersion, world.clock->now()});
             });
         },
         QuorvaneError::policyDenied(unavailable)},
        {"project gone",
         [](MintedWorld& world, UUID&) {
             world.changeWorld([](QuorvaneMetadata& document) { document.projects.clear(); });
         },
         QuorvaneError::policyDenied(unavailable)},
        {"deployed once",
         [](MintedWorld& world, UUID&) {
             world.changeWorld([&](QuorvaneMetadata& document) {
                 // A single delivered row is enough to refuse: revoking the token would break the
                 // destination that still uses it.
                 document.deployedCredentials = {world.deployed("API_TOKEN")};
             });
         },
         QuorvaneError::policyDenied("This token is deployed to 1 destination (API_TOKEN). Rotate "
                                     "or revoke those deliveries before revoking the token.")},
        {"deployed twice, with a superseded row",
         [](MintedWorld& world, UUID&) {
             world.changeWorld([&](QuorvaneMetadata& document) {
                 // Given in the order B, A, C and reported as "TOKEN_A, TOKEN_B". This pins three
                 // rules: names are sorted, a delivery whose verification failed still counts, and
                 // a superseded one does not, which makes the count 2.
                 document.deployedCredentials = {
                     world.deployed("TOKEN_B", DeployedCredentialStatus::verifyFailed),
                     world.deployed("TOKEN_A"),
                     world.deployed("TOKEN_C", DeployedCredentialStatus::superseded)};
             });
         },
         QuorvaneError::policyDenied("This token is deployed to 2 destinations (TOKEN_A, TOKEN_B). "
                                     "Rotate or revoke those deliveries before revoking the "
                                     "token.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MintedWorld world;
        UUID id = world.recordID;
        c.arrange(world, id);
        auto broker = world.broker();
        EXPECT_EQ(testing::errorOf([&] { broker->revokeProviderResource(id); }), c.error);
        EXPECT_TRUE(world.approvals.empty());
        EXPECT_TRUE(world.receipts->lines().empty());
        EXPECT_TRUE(world.creator->revocations().empty());
    }
}

// One row of the revocation table. No error means the token counts as revoked, even if deleting
// its local value failed; the swept flag keeps that second outcome apart.
struct RevocationEnding {
    std::string name;
    std::function<void(MintedWorld&)> arrange;
    Trail receipts;
    std::optional<QuorvaneError> error;
    // The record's stamps afterwards.
    bool revoked;
    bool failedAttempt;
    bool swept;
    // Accounts in the order deletion was attempted, including an attempt that failed.
    std::vector<std::string> deletions;
};

// Rows go from the sheet through the passphrase and the provider's answer to the local sweep. The
// stamps follow: an unconfirmed answer sets just the failed attempt, a confirmed one sets revoked,
// and swept is added when no local value remains to be deleted.
std::vector<RevocationEnding> revocationEndings(const std::string& tokenID) {
    const std::string pending = "Approved revocation of Cloudflare token " + tokenID + " pending.";
    const std::vector<std::string> bothAccounts = {"quorvane.item.minted",
                                                   "quorvane.item.minted.extra"};
    return {
        {"owner declines",
         [](MintedWorld& world) { world.answer = [](const ApprovalDetails&) { return false; }; },
         {},
         QuorvaneError::approvalDenied(),
         false,
         false,
         false,
         {}},
        {"delivered somewhere while the sheet is open",
         [](MintedWorld& world) {
             world.answer = [&world](const ApprovalDetails&) {
                 world.changeWorld([&](QuorvaneMetadata& document) {
                     // The same delivery that is refused up front when it exists before the call,
                     // now appearing under the open sheet. Deliveries have to be checked again
                     // after approval, and the owner must approve anew.
                     document.deployedCredentials = {world.deployed("API_TOKEN")};
                 });
                 return true;
             };
         },
         {},
         QuorvaneError::policyDenied("The records this revocation named changed while the "
                                     "approval was open. Review and approve again."),
         false,
         false,
         false,
         {}},
        {"owner cancels the OS prompt",
         [](MintedWorld& world) { world.vault->failWith(QuorvaneError::approvalDenied()); },
         {{AuditDecision::pending, pending},
          {AuditDecision::denied,
           "Quorvane's passphrase prompt was cancelled; the token was not revoked."}},
         QuorvaneError::approvalDenied(),
         false,
         false,
         false,
         {}},
        {"Cloudflare's answer is unknown",
         [](MintedWorld& world) {
             world.creator->onRevoke = [](const std::string&) -> ProviderResourceRevocation {
                 // Unlike in a creation, an unknown answer is recorded as failed, since the token
                 // must be presumed live. The caller still gets the result unknown error. The
                 // value is kept, and the attempt is stamped on the record.
                 throw QuorvaneError::resultUnknown();
             };
         },
         {{AuditDecision::pending, pending},
          {AuditDecision::failed,
           "Cloudflare did not confirm revocation of token " + tokenID +
               ": The provider result is unknown. Do not retry automatically. The token may still "
               "be live; revoke it in the Cloudflare dashboard."}},
         QuorvaneError::resultUnknown(),
         false,
         true,
         false,
         {}},
        {"Cloudflare does not confirm",
         [](MintedWorld& world) {
             world.creator->onRevoke = [](const std::string&) {
                 // The flag says confirmed but the id belongs to another token, so it must not
                 // count. The returned id has to match the requested one before the value is
                 // deleted.
                 return ProviderResourceRevocation{"ffffffffffffffffffffffffffffffff", true};
             };
         },
         {{AuditDecision::pending, pending},
          {AuditDecision::failed,
           "Cloudflare did not confirm revocation of token " + tokenID +
               ". The token may still be live; revoke it in the Cloudflare dashboard. Its "
               "protected value was kept."}},
         QuorvaneError::providerResultInvalid(),
         false,
         true,
         false,
         {}},
        {"confirmed, after an earlier failed attempt",
         [](MintedWorld& world) {
             world.changeWorld([&](QuorvaneMetadata& document) {
                 // A failed attempt must not block another try, and a confirmed revocation clears
                 // this stamp, which is why failedAttempt is false for the row.
                 document.provisionedResources[0].revocationFailedAt = world.clock->now() - 1h;
             });
         },
         {{AuditDecision::pending, pending},
          {AuditDecision::executed,
           "Cloudflare confirmed revocation of token " + tokenID +
               ". Its protected value was deleted from this computer. The value-free record is kept, "
               "marked revoked."}},
         std::nullopt,
         true,
         false,
         true,
         bothAccounts},
        {"confirmed, the token's vault item already gone",
         [](MintedWorld& world) {
             world.changeWorld([&](QuorvaneMetadata& document) {
                 // Without the item there is no list of accounts to work from, so no deletion is
                 // attempted. The record is still stamped as swept, and a missing item does not
                 // stop the token from being revoked.
                 std::erase_if(document.vaultItems,
                               [&](const VaultItem& item) { return item.id == world.tokenItemID; });
             });
         },
         {{AuditDecision::pending, pending},
          {AuditDecision::executed,
           "Cloudflare confirmed revocation of token " + tokenID +
               ". Its vault item was already gone; no protected value was left to delete."}},
         std::nullopt,
         true,
         false,
         true,
         {}},
        {"confirmed, the first deletion fails",
         [](MintedWorld& world) {
             // Fails just the first of the two accounts. The sweep must go on to the second, so
             // both appear as attempts. The call succeeds because Cloudflare confirmed, but the
             // swept stamp stays off while a value remains.
             world.vault->failDeleteOf(
                 "quorvane.item.minted",
                 QuorvaneError::storage("Could not delete protected vault item (-25244)."));
         },
         {{AuditDecision::pending, pending},
          {AuditDecision::executed,
           "Cloudflare confirmed revocation of token " + tokenID +
               ". Its dead protected value could NOT be deleted here (Could not delete protected "
               "vault item (-25244).) and is still present; delete that vault item."}},
         std::nullopt,
         true,
         false,
         false,
         bothAccounts},
    };
}

// Applies the whole revocation table, with a fresh world for each row so that stamps and deletions
// from one ending cannot leak into the next.
TEST(BrokerScopedTokenTest, EveryEndingOfARevocationLeavesItsTrail) {
    for (const auto& c : revocationEndings("0123456789abcdef0123456789abcdef")) {
        SCOPED_TRACE(c.name);
        MintedWorld world;
        c.arrange(world);
        auto broker = world.broker();
        // Stays empty when the call throws, so the check on the returned value further down is
        // limited to confirmed revocations.
        std::optional<ProviderResourceRevocation> result;
        EXPECT_EQ(testing::optionalErrorOf(
                      [&] { result = broker->revokeProviderResource(world.recordID); }),
                  c.error);
        EXPECT_EQ(receiptTrail(world), c.receipts);
        const Trail audit = auditTrail(world, "cloudflare.token.revoke");
        // Once receipts exist, the audit trail must hold exactly one event, equal to the closing
        // receipt: the pending one is not audited. Rows that end before the pending receipt make
        // no claim about the audit trail here.
        if (!c.receipts.empty()) {
            EXPECT_EQ(audit, Trail{c.receipts.back()});
        }
        const ProvisionedResource row = world.record();
        EXPECT_EQ(row.revokedAt.has_value(), c.revoked);
        EXPECT_EQ(row.revocationFailedAt.has_value(), c.failedAttempt);
        EXPECT_EQ(row.valueSweptAt.has_value(), c.swept);
        EXPECT_EQ(world.vault->deletes(), c.deletions);
        if (result) {
            // The extra parentheses keep the preprocessor from splitting the braced value at its
            // comma.
            EXPECT_EQ(*result, (ProviderResourceRevocation{world.tokenID, true}));
        }
        for (const auto& line : world.receipts->lines()) {
            EXPECT_EQ(line.bindingID, world.tokenBindingID);
            // Both receipts of a revocation carry the same correlation id, which lets the pending
            // one be matched with its outcome.
            EXPECT_EQ(line.correlationID, world.receipts->lines().front().correlationID);
        }
    }
}

// Checks what the owner is shown for a successful revocation, then repeats the call on the same
// record.
TEST(BrokerScopedTokenTest, ARevocationAsksOnceAndCannotBeRepeated) {
    MintedWorld world;
    auto broker = world.broker();
    broker->revokeProviderResource(world.recordID);
    ASSERT_EQ(world.approvals.size(), 1u);
    const ProviderResourceRevocationDisclosure* disclosure =
        world.approvals[0].providerResourceRevocation();
    ASSERT_NE(disclosure, nullptr);
    EXPECT_EQ(disclosure->vaultLabel, "Website DNS");
    EXPECT_EQ(disclosure->providerResourceID, world.tokenID);
    // The prompt names the token by its provider id, the same id that the sheet discloses and the
    // provider is asked to revoke.
    EXPECT_EQ(world.vault->reads().back().prompt, "Revoke Cloudflare token " + world.tokenID);
    EXPECT_EQ(world.creator->revocations(), std::vector<std::string>{world.tokenID});
    // The first call stamped the record as revoked, so the repeat gets the same refusal as a
    // record that was revoked beforehand.
    EXPECT_EQ(testing::errorOf([&] { broker->revokeProviderResource(world.recordID); }),
              QuorvaneError::policyDenied("That provisioned resource, its connection, or its "
                                          "managing credential is unavailable."));
}

}  // namespace broker_scoped_token_tests
}  // namespace quorvane
