/*
 * Drives the reveal of a sealed attachment from request to handle and checks what each step leaves
 * behind. The service reads the stored item, writes a pending receipt, prompts the owner, reads
 * the item again, opens the sealed file, writes the closing receipt and returns a handle that
 * renders once. The tests break this path at one step at a time, through the scripted
 * authenticator, receipt log, audit trail and clock, and compare the error, the receipts, the
 * audit events and the state of the authentication. Changes meant to fall between the two reads
 * are made from a hook that runs during the prompt.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorvaneCore/disclosure/HumanDisclosure.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/vaultstore/VaultAttachmentStore.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/disclosure/DisclosureFixtures.hpp"
#include "QuorvanePlatform/Files.hpp"

namespace quorvane {
namespace human_disclosure_attachment_tests {

using disclosuretest::AttachmentWorld;
using disclosuretest::fixedTime;
using quorvane::testing::errorOf;
using Destination = HumanDisclosureDestination;
using namespace std::chrono_literals;

constexpr Destination attachmentOnScreen = Destination::attachmentOnScreen;

// Copies inside the callback, so the tests compare a string of their own and not a view into the
// secret.
std::string bytesOf(const VaultSecret& secret) {
    return secret.withBytes([](platform::ByteView bytes) { return platform::toString(bytes); });
}

// Checks that the receipt lines belong to a single call and that the audit event at the same index
// repeats each line. It fits a world where one reveal has run and the audit trail accepts writes;
// a second reveal would bring a second correlation id.
void expectAttachmentLines(const AttachmentWorld& world, const std::string& where) {
    const auto lines = world.receipts->lines();
    const auto events = world.audit->events();
    // Fatal, because the loop indexes events by the position of the line. It leaves only this
    // helper; the calling test goes on.
    ASSERT_EQ(events.size(), lines.size()) << where;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].correlationID, lines.front().correlationID) << where;
        EXPECT_EQ(lines[i].vaultItemID, world.itemID) << where;
        EXPECT_EQ(lines[i].operation, "vault.human.attachment.reveal") << where;
        // A reveal by the owner is recorded under the item alone, with no vault, grant or project
        // id.
        EXPECT_FALSE(lines[i].vaultID || lines[i].grantID || lines[i].projectID) << where;
        EXPECT_EQ(events[i].operation, lines[i].operation) << where;
        EXPECT_EQ(events[i].decision, lines[i].decision) << where;
        EXPECT_EQ(events[i].result, lines[i].result) << where;
    }
}

TEST(HumanDisclosureAttachmentTest, AnAttachmentIsAuthenticatedRecordedAndShownOnce) {
    AttachmentWorld world;
    // Computed from the stored records before the call, so it is an independent value that both
    // receipt lines must carry.
    const std::string digest =
        HumanDisclosureService::attachmentDigest(world.storedItem(), world.storedAttachment());
    auto handle = world.reveal();

    const auto requests = world.authenticator->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].reason, "Show attachment: Stripe live key \u2014 badge.png");
    // The prompt unlocks accounts that belong to the vault, not those of the item's fields,
    // because the attachment is opened with the vault's content key.
    EXPECT_EQ(requests[0].accounts, VaultAttachmentStore::unlockedAccounts(Vault::defaultID));
    // The authentication has already ended when the handle comes back; rendering later needs no
    // further prompt.
    EXPECT_TRUE(world.authenticator->contexts().back()->isInvalidated());

    // Order matters here: index 0 below is the line written before the prompt and index 1 the one
    // written after the file was opened.
    EXPECT_EQ(world.decisions(),
              (std::vector{AuditDecision::pending, AuditDecision::humanRevealed}));
    const auto lines = world.receipts->lines();
    EXPECT_EQ(lines[0].result,
              "Show attachment awaiting owner authentication for Stripe live key (badge.png).");
    EXPECT_EQ(lines[1].result,
              "Shown on screen for at most 20 seconds: \u201CStripe live key\u201D (badge.png). "
              "This system cannot keep screen capture from reading the window. The file was not "
              "written anywhere and is zeroed when the window closes.");
    for (const auto& line : lines) {
        EXPECT_EQ(line.requestDigest, digest);
    }
    expectAttachmentLines(world, "shown");

    EXPECT_EQ(handle->itemID(), world.itemID);
    EXPECT_EQ(handle->itemLabel(), "Stripe live key");
    EXPECT_EQ(handle->attachment(), world.storedAttachment());
    EXPECT_EQ(handle->openedAt(), fixedTime());
    // The same 20 seconds that the receipt promises, counted from openedAt.
    EXPECT_EQ(handle->expiresAt(), fixedTime(20));
    EXPECT_EQ(bytesOf(handle->renderedOnce()), AttachmentWorld::content());
    // The first rendering used the handle up, so a second one throws instead of returning empty
    // bytes.
    EXPECT_THROW(handle->renderedOnce(), QuorvaneError);
    EXPECT_TRUE(world.vault->reads().size() >= 1u) << "the vault's content key was read";
}

// Refusals found in the first snapshot: one denial line, no prompt, nothing opened.
TEST(HumanDisclosureAttachmentTest, RefusalsBeforeThePrompt) {
    // One refusal. The ids are functions because the attachment id exists only once the world has
    // sealed its file. The unresolved flag says whether the request failed to reach a stored
    // attachment, which decides the digest the receipt carries.
    struct Row {
        const char* name;
        std::function<void(AttachmentWorld&)> setUp;
        std::function<UUID(const AttachmentWorld&)> item;
        std::function<std::string(const AttachmentWorld&)> attachment;
        const char* receipt;
        bool unresolved;
        QuorvaneError thrown;
    };
    const UUID stray = UUID::random();
    const auto ownItem = [](const AttachmentWorld& world) { return world.itemID; };
    const auto ownAttachment = [](const AttachmentWorld& world) { return world.attachmentID; };
    const Row rows[] = {
        {"an unknown item", [](AttachmentWorld&) {},
         [stray](const AttachmentWorld&) { return stray; }, ownAttachment,
         "No such protected vault item. Nothing was opened.", true,
         QuorvaneError::invalidInput("That protected vault item no longer exists.")},
        {"an attachment id in other letter case", [](AttachmentWorld&) {}, ownItem,
         [](const AttachmentWorld& world) {
             // Attachment ids are compared exactly, so the same id in upper case is unknown. The
             // cast to unsigned char is needed because toupper is undefined for negative char
             // values.
             std::string upper = world.attachmentID;
             for (auto& c : upper) {
                 c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             }
             return upper;
         },
         "No such attachment on this item. Nothing was opened.", true,
         QuorvaneError::invalidInput("That attachment is no longer on this item.")},
        {"an item being deleted",
         [](AttachmentWorld& world) {
             // A reservation marks the item but leaves it in the document, so the attachment still
             // resolves and the receipt carries its full digest.
             world.store->update([&](QuorvaneMetadata& document) {
                 MetadataRemoval::reserveVaultItemDeletion(world.itemID, document, fixedTime());
             });
         },
         ownItem, ownAttachment, "The protected vault item is being deleted. Nothing was opened.",
         false,
         QuorvaneError::policyDenied(
             "The protected vault item is being deleted and cannot be used.")},
    };
    for (const auto& row : rows) {
        AttachmentWorld world;
        row.setUp(world);
        const UUID itemID = row.item(world);
        // Worked out after setUp, since the digest must describe the document as the service will
        // find it. Without a stored attachment there is nothing to digest but the requested item
        // id and the destination.
        const std::string expectedDigest =
            row.unresolved ? HumanDisclosureService::unresolvedDigest(itemID, attachmentOnScreen)
                           : HumanDisclosureService::attachmentDigest(world.storedItem(),
                                                                      world.storedAttachment());
        auto service = world.service();
        EXPECT_EQ(errorOf([&] { service->revealAttachment(itemID, row.attachment(world)); }),
                  row.thrown)
            << row.name;
        const auto lines = world.receipts->lines();
        ASSERT_EQ(lines.size(), 1u) << row.name;
        EXPECT_EQ(lines[0].decision, AuditDecision::humanDenied) << row.name;
        EXPECT_EQ(lines[0].result, row.receipt) << row.name;
        EXPECT_EQ(lines[0].requestDigest, expectedDigest) << row.name;
        // Holds for the unknown item too: the receipt names the id that was asked for, even if no
        // such item exists.
        EXPECT_EQ(lines[0].vaultItemID, itemID) << row.name;
        EXPECT_EQ(world.audit->events().size(), 1u) << row.name;
        EXPECT_TRUE(world.authenticator->requests().empty()) << row.name;
    }
}

// Refusals after the owner was asked: the pending line, then a denial line with the
// attachment digest of the first snapshot; the authentication, where one was given, ends.
TEST(HumanDisclosureAttachmentTest, RefusalsAfterThePrompt) {
    // One refusal. The expected error is a predicate because the rows throw two unrelated types:
    // QuorvaneError from the service's own checks and VaultAttachmentError from the attachment
    // store.
    struct Row {
        const char* name;
        std::function<void(AttachmentWorld&)> setUp;
        const char* receipt;
        std::function<bool(std::exception_ptr)> thrown;
    };
    // Builds a predicate that rethrows the captured error to recover its type; an error of another
    // type counts as a mismatch and does not escape the test.
    auto quorvane = [](QuorvaneError expected) {
        return [expected](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const QuorvaneError& caught) {
                return caught == expected;
            } catch (...) {
                return false;
            }
        };
    };
    auto attachmentError = [](VaultAttachmentError expected) {
        return [expected](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const VaultAttachmentError& caught) {
                return caught == expected;
            } catch (...) {
                return false;
            }
        };
    };
    // Puts a change off until the prompt is open, so it falls after the first read and before the
    // second. Made directly in setUp it would be part of the first snapshot, and the service would
    // have nothing to notice.
    auto changedRecord = [](std::function<void(AttachmentWorld&)> change) {
        return [change](AttachmentWorld& world) {
            world.duringPrompt([&world, change] { change(world); });
        };
    };
    // Removal, a reserved deletion and an altered record share one sentence and one error, so the
    // receipt does not tell which of them happened.
    const char* changed =
        "The attachment changed while authentication was open. Nothing was "
        "opened.";
    const auto changedError =
        quorvane(QuorvaneError::policyDenied("The attachment changed before it could be shown."));
    const Row rows[] = {
        {"the owner cancels",
         [](AttachmentWorld& world) {
             // The authenticator's own error reaches the caller unchanged, while the receipt uses
             // a fixed sentence.
             world.authenticator->failWith(QuorvaneError::approvalDenied());
         },
         "Owner authentication failed or was cancelled. Nothing was opened.",
         quorvane(QuorvaneError::approvalDenied())},
        {"a prompt answered after 61 seconds",
         changedRecord([](AttachmentWorld& world) { world.clock->advance(61s); }),
         "The owner authentication expired before the attachment was opened. Nothing was "
         "opened.",
         quorvane(QuorvaneError::approvalDenied())},
        {"the attachment removed", changedRecord([](AttachmentWorld& world) {
             world.change([](VaultItem& item) { item.attachments.clear(); });
         }),
         changed, changedError},
        {"the item removed", changedRecord([](AttachmentWorld& world) {
             world.store->update([](QuorvaneMetadata& document) { document.vaultItems.clear(); });
         }),
         changed, changedError},
        {"a deletion reserved", changedRecord([](AttachmentWorld& world) {
             world.store->update([&](QuorvaneMetadata& document) {
                 MetadataRemoval::reserveVaultItemDeletion(world.itemID, document, fixedTime());
             });
         }),
         changed, changedError},
        {"the media type changed", changedRecord([](AttachmentWorld& world) {
             // The media type is covered by the comparison after the prompt, unlike the file name,
             // which may change without a refusal.
             world.changeAttachment([](VaultItemAttachment& a) { a.mediaType = "image/jpeg"; });
         }),
         changed, changedError},
        {"the attachment moved to another vault", changedRecord([](AttachmentWorld& world) {
             world.changeAttachment([](VaultItemAttachment& a) { a.vaultID = UUID::random(); });
         }),
         changed, changedError},
        {"the sealed file missing",
         [](AttachmentWorld& world) { std::filesystem::remove(world.sealedFile()); },
         "The sealed attachment could not be opened.",
         attachmentError(VaultAttachmentError::notFound())},
        {"the sealed file damaged",
         [](AttachmentWorld& world) {
             // The file is damaged before the call, yet a pending line is still expected: the
             // sealed file is opened only after the owner has answered, so its state cannot stop
             // the prompt. The same goes for the missing file above.
             auto sealed = platform::files::readFile(world.sealedFile());
             // Flipping one bit of the last byte keeps the length and is enough for the
             // authenticated seal to refuse the file.
             sealed.back() ^= 0x01;
             platform::files::atomicReplace(world.sealedFile(), sealed);
         },
         "The sealed attachment could not be opened.",
         attachmentError(VaultAttachmentError::authenticationFailed())},
    };
    for (const auto& row : rows) {
        AttachmentWorld world;
        // Taken before setUp, from the untouched records. The denial line must repeat this digest
        // even where the record changed during the prompt, so that both lines describe the same
        // request.
        const std::string expectedDigest =
            HumanDisclosureService::attachmentDigest(world.storedItem(), world.storedAttachment());
        row.setUp(world);
        auto service = world.service();
        std::exception_ptr error;
        // Captured as an exception_ptr so that the row's predicate can tell the error types apart.
        try {
            service->revealAttachment(world.itemID, world.attachmentID);
        } catch (...) {
            error = std::current_exception();
        }
        // Fatal, because rethrowing a null exception_ptr in the predicate would be undefined.
        ASSERT_TRUE(error) << row.name;
        EXPECT_TRUE(row.thrown(error)) << row.name;
        EXPECT_EQ(world.decisions(),
                  (std::vector{AuditDecision::pending, AuditDecision::humanDenied}))
            << row.name;
        const auto lines = world.receipts->lines();
        ASSERT_EQ(lines.size(), 2u) << row.name;
        EXPECT_EQ(lines[1].result, row.receipt) << row.name;
        EXPECT_EQ(lines[0].requestDigest, expectedDigest) << row.name;
        EXPECT_EQ(lines[1].requestDigest, expectedDigest) << row.name;
        expectAttachmentLines(world, row.name);
        // An empty list passes, which allows for a prompt that yielded no authentication.
        for (const auto& context : world.authenticator->contexts()) {
            EXPECT_TRUE(context->isInvalidated()) << row.name;
        }
        // The hook refers to this row's world, so it is dropped before that world goes out of
        // scope.
        world.authenticator->onAuthenticate = nullptr;
    }
}

TEST(HumanDisclosureAttachmentTest, WhatStillPasses) {
    {
        AttachmentWorld world;
        // The limit is inclusive: an answer after exactly 60 seconds is accepted, while the 61
        // seconds of the refusal table are not.
        world.duringPrompt([&world] { world.clock->advance(60s); });
        EXPECT_EQ(bytesOf(world.reveal()->renderedOnce()), AttachmentWorld::content())
            << "exactly 60 seconds";
        world.authenticator->onAuthenticate = nullptr;
    }
    {
        // The file name and the label are not covered: the handle carries the records
        // as read after the prompt, which showed the earlier names.
        AttachmentWorld world;
        world.duringPrompt([&world] {
            world.changeAttachment([](VaultItemAttachment& a) { a.fileName = "renamed.png"; });
            world.change([](VaultItem& item) { item.label = "Stripe (old)"; });
        });
        auto handle = world.reveal();
        EXPECT_EQ(handle->attachment().fileName, "renamed.png");
        EXPECT_EQ(handle->itemLabel(), "Stripe (old)");
        EXPECT_EQ(world.authenticator->requests().front().reason,
                  "Show attachment: Stripe live key \u2014 badge.png");
        world.authenticator->onAuthenticate = nullptr;
    }
}

TEST(HumanDisclosureAttachmentTest, TheWindowAndItsSentence) {
    AttachmentWorld world;
    auto parts = world.parts();
    // A fractional window separates the two uses of the value: the sentence rounds 20.9 down to
    // 20, while the expiry keeps the fraction.
    parts.revealWindow = 20.9;
    // The service is a temporary that is gone after this statement; the handle stays usable
    // without it.
    auto handle = HumanDisclosureService(parts).revealAttachment(world.itemID, world.attachmentID);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that gives 0 on success and npos otherwise.
    EXPECT_EQ(
        world.receipts->lines().back().result.rfind("Shown on screen for at most 20 seconds: ", 0),
        0u);
    EXPECT_EQ(handle->expiresAt(), handle->openedAt() + 20s + 900ms);
}

TEST(HumanDisclosureAttachmentTest, TheReceiptIsScrubbedButThePromptIsNot) {
    AttachmentWorld world;
    // 7 + 260 = 267 characters, so the label alone is longer than the 260 that the receipt line
    // must stay under.
    const std::string label = "Stripe " + std::string(260, 'l');
    // A name of the form key=value, whose value must not turn up in the receipt.
    const std::string fileName = "secret=hunter2.png";
    world.change([&](VaultItem& item) { item.label = label; });
    world.changeAttachment([&](VaultItemAttachment& a) { a.fileName = fileName; });
    world.reveal();
    const std::string pending = world.receipts->lines().front().result;
    // The whole sentence goes through the redactor, names included; scrubbing the label and the
    // file name separately could give a different result.
    EXPECT_EQ(pending, Redactor::safeError("Show attachment awaiting owner authentication for " +
                                           label + " (" + fileName + ")."));
    EXPECT_EQ(pending.find("hunter2"), std::string::npos);
    EXPECT_LT(pending.size(), 260u);
    // The owner reads both names in full, neither shortened nor masked. The prompt text is not
    // stored in a receipt.
    EXPECT_EQ(world.authenticator->requests().front().reason,
              "Show attachment: " + label + " \u2014 " + fileName);
}

// The receipt log and the audit trail carry different weight. A pending or success line that
// cannot be written stops the reveal, a lost denial line gives way to the refusal's own error, and
// a failing audit trail is ignored. An audit event follows its receipt, so a line that was not
// written has no event either.
TEST(HumanDisclosureAttachmentTest, WhenTheLogsFail) {
    const QuorvaneError unrecorded = QuorvaneError::storage("Could not append a durable receipt.");
    {
        // No pending line: no prompt, no audit event.
        AttachmentWorld world;
        // Refuses every line, so the call already ends at the pending one, before the owner is
        // disturbed.
        world.receipts->failWhen = [](const DurableReceipt&) { return true; };
        EXPECT_EQ(errorOf([&] { world.reveal(); }), unrecorded);
        EXPECT_TRUE(world.authenticator->requests().empty());
        EXPECT_TRUE(world.audit->events().empty());
    }
    {
        // No denial line: the refusal's own error, and no audit event for it.
        AttachmentWorld world;
        world.receipts->failWhen = [](const DurableReceipt& line) {
            return line.decision == AuditDecision::humanDenied;
        };
        world.authenticator->failWith(QuorvaneError::approvalDenied());
        EXPECT_EQ(errorOf([&] { world.reveal(); }), QuorvaneError::approvalDenied());
        // The one event belongs to the pending line, which was written before the refusal.
        EXPECT_EQ(world.audit->events().size(), 1u);
    }
    {
        // No success line: nothing is returned and the authentication ends.
        AttachmentWorld world;
        // Lets the pending line through and fails the closing one, by which time the owner has
        // answered and the file has been opened.
        world.receipts->failWhen = [](const DurableReceipt& line) {
            return line.decision == AuditDecision::humanRevealed;
        };
        EXPECT_EQ(errorOf([&] { world.reveal(); }), unrecorded);
        EXPECT_EQ(world.decisions(), std::vector{AuditDecision::pending});
        EXPECT_EQ(world.audit->events().size(), 1u);
        EXPECT_TRUE(world.authenticator->contexts().back()->isInvalidated());
    }
    {
        // An audit trail that always fails changes nothing.
        AttachmentWorld world;
        world.audit->failing = true;
        EXPECT_EQ(bytesOf(world.reveal()->renderedOnce()), AttachmentWorld::content());
        EXPECT_EQ(world.decisions(),
                  (std::vector{AuditDecision::pending, AuditDecision::humanRevealed}));
    }
    {
        // A second snapshot that cannot be read leaves the pending line open.
        AttachmentWorld world;
        // A lone brace is not complete JSON, so the first read succeeds and the read after the
        // prompt fails.
        world.duringPrompt([&world] {
            platform::files::atomicReplace(world.store->fileURL(), platform::asBytes("{"));
        });
        // Only the kind is compared, because the message comes from the failed read and not from a
        // fixed sentence of the service.
        EXPECT_EQ(errorOf([&] { world.reveal(); }).kind(), QuorvaneError::Kind::storage);
        EXPECT_EQ(world.decisions(), std::vector{AuditDecision::pending});
        EXPECT_TRUE(world.authenticator->contexts().back()->isInvalidated());
        world.authenticator->onAuthenticate = nullptr;
    }
}

TEST(HumanDisclosureAttachmentTest, TheTimerDismissesThePreview) {
    AttachmentWorld world;
    auto parts = world.parts();
    // The world's parts switch timers off; this test needs the real one, which runs its jobs on
    // another thread.
    parts.schedulesTimers = true;
    // The window is 50 milliseconds of real time. The world's manual clock stands still here, so
    // it is the timer's job that ends the handle and not a clock reading past the expiry.
    parts.revealWindow = 0.05;
    HumanDisclosureService service(parts);
    auto watched = service.revealAttachment(world.itemID, world.attachmentID);
    // Only a weak pointer is kept, so the returned handle loses its last owner at the end of this
    // statement. Had the scheduled job held a strong reference, the handle and its opened bytes
    // would live until the timer fired.
    std::weak_ptr<AttachmentRevealHandle> released =
        service.revealAttachment(world.itemID, world.attachmentID);
    EXPECT_TRUE(released.expired()) << "the timer does not keep a preview alive";
    EXPECT_TRUE(disclosuretest::waitUntil([&] { return !watched->isLive(); }));
}

TEST(HumanDisclosureAttachmentTest, TheDefaultStoreIsTheMetadataDirectorysOverTheSameVault) {
    AttachmentWorld world;
    // The qualified call picks the base version, which leaves the attachment store unset, so the
    // service has to make one from the metadata store and the vault it was given.
    auto parts = world.DisclosureWorld::parts();
    HumanDisclosureService service(parts);
    ASSERT_TRUE(service.attachments());
    EXPECT_EQ(service.attachments()->vaultDirectory(Vault::defaultID),
              world.attachments->vaultDirectory(Vault::defaultID));
    // The file was sealed by the world's own store, so opening it here shows that the default
    // store finds the same file and the same content key.
    EXPECT_EQ(bytesOf(service.revealAttachment(world.itemID, world.attachmentID)->renderedOnce()),
              AttachmentWorld::content());
}

}  // namespace human_disclosure_attachment_tests
}  // namespace quorvane
