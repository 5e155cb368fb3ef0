/*
 * Drives the disclosure service from request to record against a world of fakes holding one vault
 * item. A call loads the item, writes a pending receipt, asks the owner, loads the item again,
 * compares digests, reads the value and records success before handing anything out. The tables
 * break this path at each stage and check the error thrown, the receipt and audit lines, and
 * whether the vault was read. Later tests cover failing stores, the life of a reveal handle and
 * the default collaborators. Most checks depend on a clock that moves only when a test advances
 * it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "QuorvaneCore/broker/AuditStore.hpp"
#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneCore/disclosure/HumanDisclosure.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/disclosure/DisclosureFixtures.hpp"
#include "QuorvanePlatform/Files.hpp"

namespace quorvane {
namespace human_disclosure_service_tests {

using disclosuretest::DisclosureWorld;
using disclosuretest::fixedTime;
using disclosuretest::textOf;
using quorvane::testing::errorOf;
using Destination = HumanDisclosureDestination;
using namespace std::chrono_literals;

// Both verbs run the same core; every refusal is checked through each of them.
struct Verb {
    // Besides naming the verb in failure messages, this gives the operation and the digest its
    // receipts must carry.
    Destination destination;
    // An empty field id asks for the primary field. The handle or lease that comes back is
    // dropped, since the tables look only at the error and the records.
    std::function<void(HumanDisclosureService&, const UUID&, const std::optional<UUID>&)> run;
};

// Built once on first use and handed out by reference, so callers can loop over it without
// copying.
const std::vector<Verb>& verbs() {
    static const std::vector<Verb> all = {
        {Destination::onScreen,
         [](HumanDisclosureService& service, const UUID& item, const std::optional<UUID>& field) {
             service.reveal(item, field);
         }},
        {Destination::clipboard,
         [](HumanDisclosureService& service, const UUID& item, const std::optional<UUID>& field) {
             service.copy(item, field);
         }},
    };
    return all;
}

// The digest of a field of the item as stored now; the primary field when none is named.
std::string storedDigest(const DisclosureWorld& world, Destination destination,
                         const std::optional<UUID>& fieldID = std::nullopt) {
    // Loads the item at the moment of the call. A test that changes the item during the prompt
    // must therefore take the digest before it runs the verb, or it would expect the digest of the
    // changed item.
    const VaultItem item = world.storedItem();
    for (const auto& field : item.fields) {
        // An id that matches no field falls through to the primary field's digest, so callers
        // should name only fields the item has.
        if (fieldID && field.id() == *fieldID) {
            return HumanDisclosureService::digest(item, field, destination);
        }
    }
    return HumanDisclosureService::digest(item, destination);
}

// Expects the world to hold the records of a single call, because every line is compared with the
// correlation of the first. Run it before a test makes a second call.
void expectLinesOfOneCall(const DisclosureWorld& world, const UUID& itemID, Destination destination,
                          const std::string& where) {
    const auto lines = world.receipts->lines();
    for (const auto& line : lines) {
        EXPECT_EQ(line.correlationID, lines.front().correlationID) << where;
        EXPECT_EQ(line.vaultItemID, itemID) << where;
        EXPECT_EQ(line.operation, destination.operation()) << where;
        // A disclosure by the owner belongs to an item alone, so the fields that link a receipt to
        // a project, grant, vault or resource stay unset.
        EXPECT_FALSE(line.projectID || line.environmentID || line.bindingID || line.grantID ||
                     line.vaultID || line.resourceID || line.effect)
            << where;
    }
    // Each receipt line is followed by its audit event, with the same decision and text.
    const auto events = world.audit->events();
    // The assertion guards the indexing below. Inside a helper it returns only from the helper, so
    // the calling test goes on after a failure here.
    ASSERT_EQ(events.size(), lines.size()) << where;
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].operation, destination.operation()) << where;
        EXPECT_EQ(events[i].decision, lines[i].decision) << where;
        EXPECT_EQ(events[i].result, lines[i].result) << where;
        EXPECT_FALSE(events[i].projectID || events[i].environmentID || events[i].connectionID)
            << where;
    }
}

TEST(HumanDisclosureRevealTest, ARevealIsAuthenticatedRecordedAndShownOnce) {
    DisclosureWorld world;
    auto service = world.service();
    auto handle = service->reveal(world.itemID);

    const auto requests = world.authenticator->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].reason, "Reveal on screen: Stripe live key \u2014 API Key");
    // The authentication is asked for the one account about to be read, not for the others on the
    // item.
    EXPECT_EQ(requests[0].accounts, std::set<std::string>{DisclosureWorld::account});
    const auto reads = world.vault->reads();
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].account, DisclosureWorld::account);
    // The vault receives the very sentence the owner was shown, so the two prompts cannot describe
    // different things.
    EXPECT_EQ(reads[0].prompt, requests[0].reason);
    EXPECT_TRUE(reads[0].handedAuthentication);
    EXPECT_TRUE(world.authenticator->contexts().back()->isInvalidated())
        << "the authentication cannot unlock any later read";

    const auto lines = world.receipts->lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].decision, AuditDecision::pending);
    EXPECT_EQ(lines[0].result,
              "Reveal on screen awaiting owner authentication for Stripe live key (API Key).");
    EXPECT_EQ(lines[1].decision, AuditDecision::humanRevealed);
    EXPECT_EQ(lines[1].result,
              "Revealed on screen for at most 20 seconds: \u201CStripe live key\u201D (API Key). "
              "The value was not returned to any client and is zeroed when the window closes.");
    // The pending line and the success line carry the same digest, and the same time, because
    // nothing advances the clock in this test.
    for (const auto& line : lines) {
        EXPECT_EQ(line.requestDigest, storedDigest(world, Destination::onScreen));
        EXPECT_EQ(line.at, fixedTime());
    }
    // This has to come before the second reveal below, whose lines have another correlation.
    expectLinesOfOneCall(world, world.itemID, Destination::onScreen, "reveal");

    EXPECT_EQ(handle->itemID(), world.itemID);
    EXPECT_EQ(handle->itemLabel(), "Stripe live key");
    EXPECT_EQ(handle->fieldKey(), "API Key");
    EXPECT_EQ(handle->openedAt(), fixedTime());
    EXPECT_EQ(handle->expiresAt(), fixedTime(20));
    EXPECT_EQ(textOf(handle->renderedOnce()), DisclosureWorld::secret);
    // The first rendering took the value out of the handle; asking again throws and does not
    // return an empty text.
    EXPECT_THROW(handle->renderedOnce(), QuorvaneError);

    // A named protected field is read from its own account.
    auto webhook = service->reveal(world.itemID, world.webhookFieldID);
    EXPECT_EQ(world.vault->reads().back().account, DisclosureWorld::webhookAccount);
    EXPECT_EQ(textOf(webhook->renderedOnce()), DisclosureWorld::webhookSecret);
    EXPECT_NE(world.receipts->lines()[2].correlationID, lines[0].correlationID)
        << "each call has its own correlation";
}

TEST(HumanDisclosureRevealTest, TheSuccessTextStatesTheWholeSecondsOfTheWindow) {
    DisclosureWorld world;
    auto parts = world.parts();
    // A window of 7.9 seconds reads as 7 in the receipt, cut and not rounded, while the expiry
    // keeps the fraction: 7 s plus 900 ms.
    parts.revealWindow = 7.9;
    HumanDisclosureService service(parts);
    auto handle = service.reveal(world.itemID);
    // With a start position of 0, rfind can match only at the beginning, which makes this a test
    // of the prefix.
    EXPECT_EQ(
        world.receipts->lines().back().result.rfind("Revealed on screen for at most 7 seconds: ", 0),
        0u);
    EXPECT_EQ(handle->expiresAt(), fixedTime(7) + 900ms);
}

// Refusals found in the first snapshot: one denial line, no prompt, nothing read.
TEST(HumanDisclosureCoreTest, RefusalsBeforeThePrompt) {
    struct Row {
        const char* name;
        // The setup, ids and digest are functions because each verb gets a new world, whose ids
        // are not known when the table is built.
        std::function<void(DisclosureWorld&)> setUp;
        // The item and field asked for.
        std::function<UUID(const DisclosureWorld&)> item;
        std::function<std::optional<UUID>(const DisclosureWorld&)> field;
        const char* receipt;
        // Which digest is expected depends on how far the request was resolved. An unknown item
        // leaves only its id to hash, an unusable field gives the unresolved field digest, and an
        // item being deleted was found in full and has the ordinary one.
        std::function<std::string(const DisclosureWorld&, Destination)> digest;
        QuorvaneError thrown;
    };
    // Matches nothing in the world, and serves both as an unknown item and as an unknown field.
    const UUID stray = UUID::random();
    const auto requested = [](const DisclosureWorld& world) { return world.itemID; };
    const auto primary = [](const DisclosureWorld&) { return std::optional<UUID>(); };
    const auto storedItem = [](const DisclosureWorld& world) { return world.storedItem(); };
    const Row rows[] = {
        {"an unknown item", [](DisclosureWorld&) {},
         [stray](const DisclosureWorld&) { return stray; }, primary,
         "No such protected vault item. Nothing was read.",
         [stray](const DisclosureWorld&, Destination d) {
             return HumanDisclosureService::unresolvedDigest(stray, d);
         },
         QuorvaneError::invalidInput("That protected vault item no longer exists.")},
        {"an item without a primary field",
         [](DisclosureWorld& world) {
             // Only the item's account changes. No field uses the new one, so the item is left
             // without a primary field though its secrets are still there.
             world.change([](VaultItem& item) { item.keychainAccount = "quorvane.item.gone"; });
         },
         requested, primary, "That field cannot be disclosed. Nothing was read.",
         [storedItem](const DisclosureWorld& world, Destination d) {
             return HumanDisclosureService::unresolvedFieldDigest(storedItem(world), std::nullopt,
                                                                  d);
         },
         QuorvaneError::policyDenied(
             "Stripe live key holds no protected value to reveal or copy. Its contents are a "
             "sealed attachment and value-free metadata.")},
        {"a plain field", [](DisclosureWorld&) {}, requested,
         [](const DisclosureWorld& world) { return std::optional<UUID>(world.plainFieldID); },
         "That field cannot be disclosed. Nothing was read.",
         [storedItem](const DisclosureWorld& world, Destination d) {
             return HumanDisclosureService::unresolvedFieldDigest(storedItem(world),
                                                                  world.plainFieldID, d);
         },
         QuorvaneError::policyDenied("Account is not a protected field. Its value is ordinary "
                                     "metadata and is already shown.")},
        {"a secret field without an account",
         [](DisclosureWorld& world) {
             // The field is still secret, but without an account of its own it is refused in the
             // same words as a plain field when asked for by name.
             world.change([](VaultItem& item) { item.fields[2].keychainAccount.reset(); });
         },
         requested,
         [](const DisclosureWorld& world) { return std::optional<UUID>(world.webhookFieldID); },
         "That field cannot be disclosed. Nothing was read.",
         [storedItem](const DisclosureWorld& world, Destination d) {
             return HumanDisclosureService::unresolvedFieldDigest(storedItem(world),
                                                                  world.webhookFieldID, d);
         },
         QuorvaneError::policyDenied("Webhook secret is not a protected field. Its value is "
                                     "ordinary metadata and is already shown.")},
        {"a field not on the item", [](DisclosureWorld&) {}, requested,
         [stray](const DisclosureWorld&) { return std::optional<UUID>(stray); },
         "That field cannot be disclosed. Nothing was read.",
         [storedItem, stray](const DisclosureWorld& world, Destination d) {
             return HumanDisclosureService::unresolvedFieldDigest(storedItem(world), stray, d);
         },
         QuorvaneError::invalidInput("That field no longer exists on this item.")},
        {"an item being deleted",
         [](DisclosureWorld& world) {
             // A reservation leaves the item in the document, which is why the full digest can
             // still be computed for this row.
             world.store->update([&](QuorvaneMetadata& document) {
                 MetadataRemoval::reserveVaultItemDeletion(world.itemID, document, fixedTime());
             });
         },
         requested, primary, "The protected vault item is being deleted. Nothing was read.",
         [](const DisclosureWorld& world, Destination d) { return storedDigest(world, d); },
         QuorvaneError::policyDenied(
             "The protected vault item is being deleted and cannot be used.")},
    };
    for (const auto& row : rows) {
        for (const auto& verb : verbs()) {
            const std::string where = std::string(row.name) + ", " + verb.destination.rawValue();
            // A new world for each verb keeps the line counts exact: one denial line, with nothing
            // left over from the verb before.
            DisclosureWorld world;
            row.setUp(world);
            auto service = world.service();
            const UUID itemID = row.item(world);
            // The error tells the caller what was wrong in particular, while the receipt checked
            // below uses a more general sentence.
            EXPECT_EQ(errorOf([&] { verb.run(*service, itemID, row.field(world)); }), row.thrown)
                << where;
            const auto lines = world.receipts->lines();
            ASSERT_EQ(lines.size(), 1u) << where;
            EXPECT_EQ(lines[0].decision, AuditDecision::humanDenied) << where;
            EXPECT_EQ(lines[0].result, row.receipt) << where;
            EXPECT_EQ(lines[0].requestDigest, row.digest(world, verb.destination)) << where;
            expectLinesOfOneCall(world, itemID, verb.destination, where);
            EXPECT_TRUE(world.authenticator->requests().empty()) << where;
            EXPECT_TRUE(world.vault->reads().empty()) << where;
            EXPECT_FALSE(world.clipboard->text()) << where;
        }
    }
}

// Refusals after the owner was asked: the pending line, then a denial line with the
// digest of the first snapshot; the authentication, where one was given, ends.
TEST(HumanDisclosureCoreTest, RefusalsAfterThePrompt) {
    struct Row {
        const char* name;
        // Runs before the call. Rows about a change during authentication only install a hook
        // here, and the change itself happens once the prompt is open.
        std::function<void(DisclosureWorld&)> setUp;
        const char* receipt;
        QuorvaneError thrown;
        // Whether the keychain was read before the refusal.
        bool read;
        // The field asked for: the primary field unless the row names the webhook field.
        bool webhook = false;
    };
    // Puts the change into the authenticator's hook, which runs after the first load of the item
    // and before the second. The change is captured by value because it must outlive this call;
    // the world is captured by reference, so the hook must not be run after the world is gone.
    auto duringPrompt = [](std::function<void(DisclosureWorld&)> change) {
        return [change](DisclosureWorld& world) {
            world.authenticator->onAuthenticate = [&world, change] { change(world); };
        };
    };
    // The same for an edit of the stored item. The edit is saved through the store, so the service
    // meets it when it loads the metadata again.
    auto changedItem = [&](std::function<void(VaultItem&)> edit) {
        return duringPrompt([edit](DisclosureWorld& world) { world.change(edit); });
    };
    const char* changed =
        "The protected vault item changed while authentication was open. Nothing was read.";
    const QuorvaneError changedError = QuorvaneError::policyDenied(
        "The protected vault item changed before it could be disclosed.");
    // Replaces the value in the vault and leaves the metadata alone. The digests then still match,
    // and the refusal can come only from the check of the value itself.
    auto storedValue = [](std::string value) {
        return [value](DisclosureWorld& world) {
            world.vault->save(platform::asBytes(value), DisclosureWorld::account);
        };
    };
    // One text serves for an empty, an oversized and a non-text value, so the receipt does not say
    // which of them it was.
    const char* badShape =
        "The protected value is empty, too large, or not text, so it cannot be disclosed.";
    const QuorvaneError badShapeError =
        QuorvaneError::invalidInput("That protected value cannot be revealed or copied as text.");
    // Rows run in the order of the stages: the prompt, its age, the second look at the item, the
    // read, the value. The prompt answered after 60 s plus 500 ms is just over the limit, and
    // 65,537 bytes is one byte over. The test after this one shows that exactly 60 seconds and
    // 65,536 bytes pass.
    const Row rows[] = {
        {"the owner cancels",
         [](DisclosureWorld& world) {
             world.authenticator->failWith(QuorvaneError::approvalDenied());
         },
         "Owner authentication failed or was cancelled. Nothing was read.",
         QuorvaneError::approvalDenied(), false},
        {"the machine cannot authenticate its owner",
         [](DisclosureWorld& world) {
             // Both failures to authenticate share one receipt text, while the caller receives the
             // authenticator's own error unchanged.
             world.authenticator->failWith(QuorvaneError::policyDenied(
                 "This computer cannot authenticate the owner, so auto-allow grants are unavailable."));
         },
         "Owner authentication failed or was cancelled. Nothing was read.",
         QuorvaneError::policyDenied(
             "This computer cannot authenticate the owner, so auto-allow grants are unavailable."),
         false},
        {"a prompt answered after 60.5 seconds",
         duringPrompt([](DisclosureWorld& world) { world.clock->advance(60s + 500ms); }),
         "The owner authentication expired before the value was read. Nothing was read.",
         QuorvaneError::approvalDenied(), false},
        {"the field's key renamed",
         changedItem([](VaultItem& item) { item.fields[1].key = "Secret key"; }), changed,
         changedError, false},
        {"a new version of a field with its own account",
         changedItem([](VaultItem& item) { item.fields[2].credentialVersion = UUID::random(); }),
         changed, changedError, false, true},
        {"a field's value moved to another account",
         changedItem([](VaultItem& item) { item.fields[2].keychainAccount = "quorvane.item.w2"; }),
         changed, changedError, false, true},
        {"a new version of the item",
         changedItem([](VaultItem& item) { item.credentialVersion = UUID::random(); }), changed,
         changedError, false},
        {"the value moved to another account", changedItem([](VaultItem& item) {
             // Both accounts move together, so the field remains the primary one. The refusal
             // therefore comes from the changed account and not from a missing primary field.
             item.keychainAccount = "quorvane.item.stripe.2";
             item.fields[1].keychainAccount = "quorvane.item.stripe.2";
         }),
         changed, changedError, false},
        {"the field made plain", changedItem([](VaultItem& item) {
             // The id is kept, so the field is still found on the second look, but it is no longer
             // secret.
             item.fields[1] = VaultItemField::plain(item.fields[1].id(), "API Key", "x");
         }),
         changed, changedError, false},
        {"the item removed", duringPrompt([](DisclosureWorld& world) {
             // An item that disappears during the prompt is reported as changed, not with the "no
             // longer exists" error that an unknown item gets before the prompt.
             world.store->update([](QuorvaneMetadata& document) { document.vaultItems.clear(); });
         }),
         changed, changedError, false},
        {"a deletion reserved", duringPrompt([](DisclosureWorld& world) {
             // Likewise, a deletion reserved this late gives the general text about a change. The
             // text about deletion belongs to a reservation found before the prompt.
             world.store->update([&](QuorvaneMetadata& document) {
                 MetadataRemoval::reserveVaultItemDeletion(world.itemID, document, fixedTime());
             });
         }),
         changed, changedError, false},
        {"the keychain fails",
         [](DisclosureWorld& world) {
             // The vault's error reaches the caller as it is, with its code, but the receipt
             // leaves the code out. The failed attempt counts as a read.
             world.vault->failWith(
                 QuorvaneError::storage("Protected vault item is unavailable (-25300)."));
         },
         "The protected value could not be read.",
         QuorvaneError::storage("Protected vault item is unavailable (-25300)."), true},
        {"a value of 65,537 bytes", storedValue(std::string(65537, 'k')), badShape, badShapeError,
         true},
        {"an empty value", storedValue(""), badShape, badShapeError, true},
        {"a value that is not UTF-8", storedValue("sk_\xC0\xAF"), badShape, badShapeError, true},
    };
    for (const auto& row : rows) {
        for (const auto& verb : verbs()) {
            const std::string where = std::string(row.name) + ", " + verb.destination.rawValue();
            DisclosureWorld world;
            row.setUp(world);
            auto service = world.service();
            const std::optional<UUID> field =
                row.webhook ? std::optional<UUID>(world.webhookFieldID) : std::nullopt;
            // Taken before the verb runs, because the hook may change or remove the item. Both
            // receipt lines must carry this digest, also when the item is different by the time
            // the denial is written.
            const std::string expectedDigest = storedDigest(world, verb.destination, field);
            EXPECT_EQ(errorOf([&] { verb.run(*service, world.itemID, field); }), row.thrown)
                << where;
            EXPECT_EQ(world.decisions(),
                      (std::vector{AuditDecision::pending, AuditDecision::humanDenied}))
                << where;
            const auto lines = world.receipts->lines();
            ASSERT_EQ(lines.size(), 2u) << where;
            EXPECT_EQ(lines[1].result, row.receipt) << where;
            for (const auto& line : lines) {
                EXPECT_EQ(line.requestDigest, expectedDigest) << where;
            }
            expectLinesOfOneCall(world, world.itemID, verb.destination, where);
            // Separates refusals before the read from those after it: a changed item must not cost
            // even one access to the vault.
            EXPECT_EQ(world.vault->reads().size(), row.read ? 1u : 0u) << where;
            for (const auto& context : world.authenticator->contexts()) {
                EXPECT_TRUE(context->isInvalidated()) << where;
            }
            EXPECT_FALSE(world.clipboard->text()) << where;
            // The hook refers to this world, so it is dropped before the world ends with the loop
            // body.
            world.authenticator->onAuthenticate = nullptr;
        }
    }
}

// What the digest does not cover may change during the prompt, and the limits are
// inclusive.
TEST(HumanDisclosureCoreTest, WhatStillPasses) {
    struct Row {
        const char* name;
        std::function<void(DisclosureWorld&)> setUp;
        // The label the handle should show afterwards, which for the renamed item is the new one.
        std::string label;
        std::size_t bytes;
    };
    const Row rows[] = {
        {"a prompt answered after exactly 60 seconds",
         [](DisclosureWorld& world) {
             // The clock moves while the prompt is open, so the authentication is exactly 60
             // seconds old when its age is checked, and that is still accepted.
             world.authenticator->onAuthenticate = [&world] { world.clock->advance(60s); };
         },
         "Stripe live key", std::string(DisclosureWorld::secret).size()},
        {"the item renamed during the prompt",
         [](DisclosureWorld& world) {
             world.authenticator->onAuthenticate = [&world] {
                 // The digest covers none of these three edits, so the reveal goes on. The handle
                 // then shows the label from the second load, not the one the owner saw in the
                 // prompt.
                 world.change([](VaultItem& item) {
                     item.label = "Stripe key (old)";
                     item.fields[0].text = "acct_2";
                     item.folderID = UUID::random();
                 });
             };
         },
         "Stripe key (old)", std::string(DisclosureWorld::secret).size()},
        {"a value of 65,536 bytes",
         [](DisclosureWorld& world) {
             // The largest size accepted; one byte more is refused in the table above.
             world.vault->save(platform::asBytes(std::string(65536, 'k')),
                               DisclosureWorld::account);
         },
         "Stripe live key", 65536},
        {"a value of one byte",
         [](DisclosureWorld& world) {
             world.vault->save(platform::asBytes("k"), DisclosureWorld::account);
         },
         "Stripe live key", 1},
    };
    for (const auto& row : rows) {
        DisclosureWorld world;
        row.setUp(world);
        auto handle = world.service()->reveal(world.itemID);
        EXPECT_EQ(handle->itemLabel(), row.label) << row.name;
        // The size is taken from the single rendering the handle allows, so the value cannot be
        // looked at again after this line.
        EXPECT_EQ(handle->renderedOnce().size(), row.bytes) << row.name;
        EXPECT_EQ(world.decisions(),
                  (std::vector{AuditDecision::pending, AuditDecision::humanRevealed}))
            << row.name;
        world.authenticator->onAuthenticate = nullptr;
    }
}

TEST(HumanDisclosureCoreTest, TheReceiptTextIsScrubbedAndShortenedButThePromptIsNot) {
    DisclosureWorld world;
    // The first part looks like a credential and must be scrubbed; the 300 letters bring the label
    // to 320 characters and force the shortening.
    const std::string label = "token=sk_live_label " + std::string(300, 'x');
    world.change([&](VaultItem& item) { item.label = label; });
    world.service()->copy(world.itemID);
    const std::string pending = world.receipts->lines().front().result;
    // The expected text comes from the same redactor the service is compared with. The two checks
    // after it state the outcome independently: the credential is gone and the line is under 260
    // bytes.
    EXPECT_EQ(pending, Redactor::safeError("Copy to clipboard awaiting owner authentication for " +
                                           label + " (API Key)."));
    EXPECT_EQ(pending.find("sk_live_label"), std::string::npos);
    EXPECT_LT(pending.size(), 260u);
    // The owner sees the whole label, unscrubbed, while only the stored line is cut.
    EXPECT_EQ(world.authenticator->requests().front().reason,
              "Copy to clipboard: " + label + " \u2014 API Key");
}

TEST(HumanDisclosureCoreTest, AnUnwritablePendingLineStopsBeforeThePrompt) {
    DisclosureWorld world;
    // Every append fails, so the call ends at its first write. That the prompt, the read and the
    // audit event are all absent proves the pending line comes before each of them.
    world.receipts->failWhen = [](const DurableReceipt&) { return true; };
    auto service = world.service();
    for (const auto& verb : verbs()) {
        EXPECT_EQ(errorOf([&] { verb.run(*service, world.itemID, std::nullopt); }),
                  QuorvaneError::storage("Could not append a durable receipt."));
    }
    EXPECT_TRUE(world.authenticator->requests().empty());
    EXPECT_TRUE(world.vault->reads().empty());
    EXPECT_TRUE(world.audit->events().empty());
}

TEST(HumanDisclosureCoreTest, AnUnwritableDenialLineDoesNotHideTheRefusal) {
    DisclosureWorld world;
    // Pending lines still go through; only the denial is lost.
    world.receipts->failWhen = [](const DurableReceipt& line) {
        return line.decision == AuditDecision::humanDenied;
    };
    world.authenticator->failWith(QuorvaneError::approvalDenied());
    auto service = world.service();
    EXPECT_EQ(errorOf([&] { service->reveal(world.itemID); }), QuorvaneError::approvalDenied());
    EXPECT_EQ(errorOf([&] { service->reveal(UUID::random()); }),
              QuorvaneError::invalidInput("That protected vault item no longer exists."));
    // The cancelled reveal left its pending line. The unknown item is refused before any pending
    // line, and its denial could not be written, so one line remains from two calls.
    EXPECT_EQ(world.decisions(), std::vector{AuditDecision::pending});
    EXPECT_EQ(world.audit->events().size(), 1u) << "only the pending line's event";
}

TEST(HumanDisclosureCoreTest, AFailingAuditTrailChangesNothing) {
    DisclosureWorld world;
    world.audit->failing = true;
    // One service makes all three calls below, so a failed audit write must not stop later calls
    // either.
    auto service = world.service();
    EXPECT_EQ(textOf(service->reveal(world.itemID)->renderedOnce()), DisclosureWorld::secret);
    service->copy(world.itemID);
    EXPECT_EQ(world.clipboard->text(), DisclosureWorld::secret);
    world.authenticator->failWith(QuorvaneError::approvalDenied());
    EXPECT_EQ(errorOf([&] { service->reveal(world.itemID); }), QuorvaneError::approvalDenied());
    // Three calls with two lines each: the receipts are complete although no audit event could be
    // stored.
    EXPECT_EQ(world.decisions(), (std::vector{AuditDecision::pending, AuditDecision::humanRevealed,
                                              AuditDecision::pending, AuditDecision::humanCopied,
                                              AuditDecision::pending, AuditDecision::humanDenied}));
}

TEST(HumanDisclosureCoreTest, ASecondLoadThatFailsLeavesThePendingLineOpen) {
    DisclosureWorld world;
    world.authenticator->onAuthenticate = [&world] {
        // Overwrites the file directly, without going through the store, while the prompt is open.
        // The second load reads the file again and meets text that is not JSON.
        platform::files::atomicReplace(world.store->fileURL(),
                                       platform::asBytes("{ not a document"));
    };
    auto service = world.service();
    const auto error = errorOf([&] { service->reveal(world.itemID); });
    EXPECT_EQ(error.kind(), QuorvaneError::Kind::storage);
    // Only the start of the message is compared, since the rest depends on the parser.
    EXPECT_EQ(error.errorDescription().rfind("Could not read local metadata: ", 0), 0u);
    // The load error goes straight to the caller and no denial line follows, unlike the refusals
    // in the tables above.
    EXPECT_EQ(world.decisions(), std::vector{AuditDecision::pending});
    EXPECT_TRUE(world.vault->reads().empty());
    // The authentication ends on this path too, although the call leaves by an error that is not a
    // refusal.
    EXPECT_TRUE(world.authenticator->contexts().back()->isInvalidated());
}

TEST(HumanDisclosureCoreTest, AnUnreadableFirstLoadRecordsNothing) {
    DisclosureWorld world;
    // This is valid JSON, but an array and not a document. With no item loaded there is nothing to
    // describe, so the call stops before its first record.
    platform::files::atomicReplace(world.store->fileURL(), platform::asBytes("[]"));
    auto service = world.service();
    EXPECT_EQ(errorOf([&] { service->copy(world.itemID); }).kind(), QuorvaneError::Kind::storage);
    EXPECT_TRUE(world.receipts->lines().empty());
    EXPECT_TRUE(world.audit->events().empty());
    EXPECT_TRUE(world.authenticator->requests().empty());
}

TEST(HumanDisclosureRevealTest, AnUnrecordedRevealShowsNothing) {
    DisclosureWorld world;
    world.receipts->failWhen = [](const DurableReceipt& line) {
        return line.decision == AuditDecision::humanRevealed;
    };
    auto parts = world.parts();
    // The real timer is switched on, so the failure is also met with timers in play.
    parts.schedulesTimers = true;
    HumanDisclosureService service(parts);
    EXPECT_EQ(errorOf([&] { service.reveal(world.itemID); }),
              QuorvaneError::storage("Could not append a durable receipt."));
    // No denial line follows the pending one. This differs from a copy that could not be recorded,
    // which is taken back and then recorded as denied.
    EXPECT_EQ(world.decisions(), std::vector{AuditDecision::pending});
    EXPECT_EQ(world.audit->events().size(), 1u);
    EXPECT_TRUE(world.authenticator->contexts().back()->isInvalidated());
}

// The real timer, with a window short enough to wait for: the handle is dismissed at its
// end even though the service's clock never moves, and a handle let go is not kept alive.
TEST(HumanDisclosureRevealTest, TheTimerDismissesTheHandleAndHoldsItOnlyWeakly) {
    DisclosureWorld world;
    auto parts = world.parts();
    parts.schedulesTimers = true;
    parts.revealWindow = 0.05;
    HumanDisclosureService service(parts);

    auto watched = service.reveal(world.itemID);
    auto released = service.reveal(world.itemID);
    std::weak_ptr<RevealHandle> weak = released;
    // This gives up the only strong reference in the test. Had the timer held one of its own, the
    // weak pointer would still be valid on the next line.
    released.reset();
    EXPECT_TRUE(weak.expired()) << "the timer does not keep a handle alive";

    EXPECT_TRUE(disclosuretest::waitUntil([&] { return !watched->isLive(); }));
    // Being dismissed by the timer does not count as having been drawn.
    EXPECT_FALSE(watched->hasRendered());
}

// The receipt names what was shown and, once the window lets the value go, how long it was
// really on screen: the audit line is rewritten with the time, the receipt log keeps the line
// written before the value was shown.
TEST(HumanDisclosureRevealTest, TheReceiptSaysWhatWasShownAndForHowLong) {
    DisclosureWorld world;
    auto parts = world.parts();
    // The metadata document's own audit trail, which the Activity sheet reads.
    parts.audit = nullptr;
    HumanDisclosureService service(parts);
    auto handle = service.reveal(world.itemID);
    ASSERT_TRUE(handle->receipt());
    // Loads the document anew on each call, so a line rewritten in the file is seen.
    const auto lastAudit = [&] { return world.store->load().audit.back(); };
    EXPECT_EQ(lastAudit().result,
              "Revealed on screen for at most 20 seconds: \u201CStripe live key\u201D (API Key). "
              "The value was not returned to any client and is zeroed when the window closes.");
    // The receipt carries the id of the audit event, which is how the line to rewrite is found
    // later.
    EXPECT_EQ(lastAudit().id, handle->receipt()->eventID);

    // The outer optional is empty until the callback runs. The inner one is empty when the value
    // was never drawn. Together they tell "not told yet" from "told that nothing was shown".
    std::optional<std::optional<double>> ended;
    handle->whenEnded([&](std::optional<double> seconds) { ended = seconds; });
    EXPECT_FALSE(ended) << "the value is still held";
    (void)handle->renderedOnce();
    // The clock moves after the rendering and before the dismissal, so the time on screen is 1500
    // ms, told as 1.5 seconds.
    world.clock->advance(1500ms);
    handle->dismiss();
    ASSERT_TRUE(ended);
    ASSERT_TRUE(*ended);
    EXPECT_DOUBLE_EQ(**ended, 1.5);
    // The time goes back to the service together with the receipt, and the audit line changes from
    // "at most 20 seconds" to the 1.5 seconds measured.
    service.recordRevealEnded(*handle->receipt(), *ended);
    EXPECT_EQ(lastAudit().result,
              "Revealed on screen for 1.5 seconds: \u201CStripe live key\u201D (API Key). The "
              "value was not returned to any client and was zeroed when the window closed.");
    EXPECT_EQ(world.receipts->lines().back().result.rfind("Revealed on screen for at most 20", 0),
              0u);
    handle->dismiss();
    EXPECT_DOUBLE_EQ(**ended, 1.5) << "told once";

    // A value dropped before it was drawn was never on screen.
    auto unseen = service.reveal(world.itemID);
    std::optional<std::optional<double>> never;
    unseen->dismiss();
    // Registered after the handle has ended, the callback still runs, and at once: the next line
    // already expects its answer.
    unseen->whenEnded([&](std::optional<double> seconds) { never = seconds; });
    ASSERT_TRUE(never);
    EXPECT_FALSE(*never);
    service.recordRevealEnded(*unseen->receipt(), *never);
    EXPECT_EQ(lastAudit().result.rfind("Not shown: \u201CStripe live key\u201D (API Key).", 0), 0u);
}

TEST(HumanDisclosureRevealTest, TheTimeShownReadsAsAPersonSaysIt) {
    const std::string shown = HumanDisclosureService::shownName("GitHub 2 credential", "token");
    EXPECT_EQ(shown, "\u201CGitHub 2 credential\u201D (token)");
    struct Case {
        double seconds;
        std::string said;
    };
    // Short times keep one decimal, so 1.46 becomes 1.5, while 12.4 is told as 12. A time of 0.04
    // would round to zero and is put in words. The 95 seconds are held to the window of 20 that is
    // passed in, so the text cannot claim more than the window allowed.
    for (const Case& c : std::vector<Case>{{0.04, "less than a second"},
                                           {0.4, "0.4 seconds"},
                                           {1.0, "1 second"},
                                           {1.46, "1.5 seconds"},
                                           {12.4, "12 seconds"},
                                           {95, "20 seconds"}}) {
        const std::string text = HumanDisclosureService::revealedReceipt(
            HumanDisclosureDestination::onScreen, shown, 20, true, c.seconds);
        EXPECT_EQ(text.rfind("Revealed on screen for " + c.said + ": ", 0), 0u) << text;
    }
    // A label any process of the user may write is one bounded line.
    const std::string padded = HumanDisclosureService::shownName(
        "Stripe\nlive " + std::string(300, 'k'), "");
    // The line feed after "Stripe" is gone and the 300 letters are cut, so a label cannot break
    // the receipt into two lines or swell it.
    EXPECT_EQ(padded.find('\n'), std::string::npos);
    EXPECT_LT(padded.size(), 100u);
}

TEST(HumanDisclosureServiceTest, ConstructionAndDefaults) {
    DisclosureWorld world;
    auto parts = world.parts();
    // A folder that does not exist yet, so any file or folder made by the constructor would show.
    parts.metadata = std::make_shared<MetadataStore>(world.temp.path() / "support");
    parts.receipts = nullptr;
    parts.audit = nullptr;
    parts.pasteboard = nullptr;
    HumanDisclosureService service(parts);
    EXPECT_FALSE(std::filesystem::exists(world.temp.path() / "support")) << "touches no file";
    // The casts identify the default chosen for each collaborator left null.
    auto receipts = std::dynamic_pointer_cast<ReceiptStore>(service.receipts());
    ASSERT_TRUE(receipts);
    // The default receipt log is kept in the metadata store's own folder.
    EXPECT_EQ(receipts->directory(), world.temp.path() / "support");
    EXPECT_TRUE(receipts->recoversDanglingInvocations());
    EXPECT_TRUE(receipts->faults().isInert());
    EXPECT_TRUE(std::dynamic_pointer_cast<MetadataAuditStore>(service.audit()));
    EXPECT_TRUE(std::dynamic_pointer_cast<SystemConcealedPasteboard>(service.pasteboard()));
    EXPECT_EQ(HumanDisclosureService::Collaborators{}.revealWindow, 20);
    EXPECT_EQ(HumanDisclosureService::Collaborators{}.leaseDuration, 45);

    // Metadata and vault are required, unlike the three collaborators left null above. Both
    // durations must be finite numbers, because an expiry is computed from them.
    for (auto edit : std::vector<std::function<void(HumanDisclosureService::Collaborators&)>>{
             [](auto& p) { p.metadata = nullptr; },
             [](auto& p) { p.vault = nullptr; },
             [](auto& p) { p.revealWindow = std::numeric_limits<double>::infinity(); },
             [](auto& p) { p.leaseDuration = std::numeric_limits<double>::quiet_NaN(); },
         }) {
        // Each edit starts from a complete set of parts, so the error comes from that one change.
        auto broken = world.parts();
        edit(broken);
        // The braces matter: with parentheses the statement would declare a new variable named
        // broken and would not construct a service from these parts.
        EXPECT_THROW(HumanDisclosureService{broken}, QuorvaneError);
    }
}

}  // namespace human_disclosure_service_tests
}  // namespace quorvane
