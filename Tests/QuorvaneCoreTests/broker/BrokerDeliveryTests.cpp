/*
 * Runs a broker through deliveries of one stored secret value to Vercel, GitHub and Cloudflare
 * destinations and checks what it returned, sent and recorded. Every test builds its own
 * DeliveryWorld, whose clock, vault, secret stores, approval answer, receipts, audit log and
 * document are shared with the broker it hands out. A test scripts those parts, makes the delivery
 * call, then reads the same parts back. The compose hook is set before broker() is called, because
 * it decides which executors the broker receives. The stage and confirmation tables take a fresh
 * world for each row, so one row's failure script cannot reach the next.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneCore/agents/AgentOrigin.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/broker/BrokerDeliveryFixtures.hpp"

// The delivery verb from admission to its records: how far a call gets decides which
// audit events, receipts and ledger row it leaves; the write chooses create or update
// from the names listed before it; the names listed after it decide how far the
// delivery is confirmed.
namespace quorvane {
namespace broker_delivery_tests {

using brokertest::auditTrail;
using brokertest::DeliveryWorld;
using brokertest::fixedID;
using brokertest::fixedTime;
using brokertest::receiptTrail;
using brokertest::ScriptedSecretStores;
using brokertest::Trail;
using testing::errorOf;
using D = AuditDecision;

// The broker's own wording for the default Vercel request. Prompts, effects, receipts and audit
// events all embed it, so the expected texts below depend on vercelRequest() asking for STRIPE_KEY
// in production on the binding labelled "site".
constexpr const char* vercelLine = "Environment variable STRIPE_KEY (production) on site";
// Recorded both when the approval runs out and when the binding changes during authentication. The
// text does not tell the two apart in the records: the decision does, denied for the first and
// blocked for the second.
const std::string expiredText =
    "Delivery authorization changed or expired after Quorvane's passphrase was accepted.";

// Builds just the fixed start of the pending audit sentence. What follows "request " differs from
// run to run, so callers compare the prefix and the length instead of the whole text.
std::string pendingAudit(const std::string& line) {
    return "Approved delivery to " + line + " pending; request ";
}

// Drops the texts and keeps the decisions in recorded order, so a stage can compare a whole trail
// at once, including that it has no extra entries.
std::vector<D> decisions(const Trail& trail) {
    std::vector<D> result;
    for (const auto& entry : trail) {
        result.push_back(entry.first);
    }
    return result;
}

// One row of the stage table: how the world is set up, what the call throws, and the
// decisions left in the audit trail and the receipt log, and whether a ledger row exists.
struct Stage {
    const char* name;
    std::function<void(DeliveryWorld&)> setup;
    // Empty has two meanings: the call returns normally, or, for the unreadable document, it
    // throws something whose value is left open.
    std::optional<QuorvaneError> error;
    // Covers just the events filed under "quorvane.delivery"; events of other operations are
    // filtered out before the comparison.
    std::vector<D> audit;
    std::vector<D> receipts;
    // Not the opposite of error. When the final receipt cannot be saved the call throws, yet the
    // row exists because the write had already been accepted.
    bool ledgerRow;
};

TEST(BrokerDeliveryTest, EachStageLeavesItsRecords) {
    // The rows run broadly from the earliest stopping point to the latest. Up to the pending
    // receipt a refusal leaves at most one audit event and no receipt; from authentication on,
    // both trails open with pending and must be closed by a second decision. The last row shows
    // that a failing audit store does not stop a delivery, since receipts and ledger are still
    // complete.
    const std::vector<Stage> stages = {
        {"no resource executor",
         [](DeliveryWorld& w) {
             w.compose = [](QuorvaneBroker::Collaborators& parts) {
                 parts.resourceExecutor = nullptr;
             };
         },
         QuorvaneError::unsupported("Credential delivery is unavailable in this build."),
         {},
         {},
         false},
        {"an unreadable document",
         [](DeliveryWorld& w) {
             // Overwrites the document after the world has been built, so the broker meets invalid
             // JSON when it reads it. The error that results is not pinned, only that one is
             // thrown.
             std::ofstream(w.store->fileURL(), std::ios::trunc) << "{not json";
         },
         std::nullopt,
         {},
         {},
         false},
        {"a refused resolution",
         [](DeliveryWorld& w) { w.changeWorld([&](QuorvaneMetadata& d) { d.bindings.clear(); }); },
         QuorvaneError::policyDenied("This delivery is not permitted by the selected binding."),
         {D::blocked},
         {},
         false},
        {"a connection never verified",
         [](DeliveryWorld& w) {
             // Clears both the state and the stored verification, leaving nothing that could count
             // as current proof. Unlike the refused resolution above, this refusal leaves no audit
             // event.
             w.changeWorld([&](QuorvaneMetadata& d) {
                 auto& connection = *firstWithID(d.connections, w.vercelConnectionID);
                 connection.state = ConnectionState::unverified;
                 connection.verification.reset();
             });
         },
         QuorvaneError::policyDenied("This connection lacks current server verification for "
                                     "vercel.env.create. Verify it before using the binding."),
         {},
         {},
         false},
        {"the owner declines",
         [](DeliveryWorld& w) { w.answer = [](const ApprovalDetails&) { return false; }; },
         QuorvaneError::approvalDenied(),
         {D::denied},
         {},
         false},
        {"the binding re-pointed while the sheet was open",
         [](DeliveryWorld& w) {
             // The answer callback runs while the approval is open, so the document changes
             // between what the owner was shown and the owner's yes. Returning true matters: it
             // shows that consent to the old project does not carry over to prj_other. The stop
             // comes before the pending receipt, hence a blocked audit event and an empty receipt
             // log.
             w.answer = [&w](const ApprovalDetails&) {
                 w.changeWorld([&](QuorvaneMetadata& d) {
                     firstWithID(d.bindings, w.vercelBindingID)->resourceScope->projectID =
                         "prj_other";
                 });
                 return true;
             };
         },
         QuorvaneError::policyDenied("The approved delivery changed before execution."),
         {D::blocked},
         {},
         false},
        {"the pending receipt cannot be saved",
         [](DeliveryWorld& w) {
             // Refuses all receipts, the pending one included. The audit trail stays empty as
             // well, which shows that the pending receipt has to be saved before the pending audit
             // event is written.
             w.receipts->failWhen = [](const DurableReceipt&) { return true; };
         },
         QuorvaneError::storage("Could not append a durable receipt."),
         {},
         {},
         false},
        {"the owner cancels authentication",
         [](DeliveryWorld& w) { w.vault->failWith(QuorvaneError::authenticationFailed()); },
         QuorvaneError::authenticationFailed(),
         {D::pending, D::failed},
         {D::pending, D::failed},
         false},
        {"the listing before the write fails",
         [](DeliveryWorld& w) {
             // The number selects the call that fails: 1 is the listing before the write, while
             // the confirmation table further down uses 2 for the listing after it. Failing here
             // means nothing was written, so the outcome is a plain failed.
             w.stores->failures["vercel.env.list"] = {QuorvaneError::rateLimited(), 1};
         },
         QuorvaneError::rateLimited(),
         {D::pending, D::failed},
         {D::pending, D::failed},
         false},
        {"the write's result is unknown",
         [](DeliveryWorld& w) {
             // An unknown result keeps its own decision instead of failed, because the value may
             // have reached the destination. No ledger row is made, since the broker cannot claim
             // that the delivery exists.
             w.stores->failures["vercel.env.create"] = {QuorvaneError::resultUnknown(),
                                                        std::nullopt};
         },
         QuorvaneError::resultUnknown(),
         {D::pending, D::resultUnknown},
         {D::pending, D::resultUnknown},
         false},
        {"the write is refused",
         [](DeliveryWorld& w) {
             // A definite refusal from the provider closes the trail as failed, in contrast to the
             // unknown result above, although both errors come from the same write call.
             w.stores->failures["vercel.env.create"] = {QuorvaneError::permissionMissing(),
                                                        std::nullopt};
         },
         QuorvaneError::permissionMissing(),
         {D::pending, D::failed},
         {D::pending, D::failed},
         false},
        {"the write is accepted",
         nullptr,
         std::nullopt,
         {D::pending, D::executed},
         {D::pending, D::executed},
         true},
        {"the final receipt cannot be saved",
         [](DeliveryWorld& w) {
             // Matches the executed receipt alone, so the pending one is saved first and the
             // substitute can be saved afterwards. The broker then records resultUnknown in place
             // of executed and throws the same error, while the ledger row of the accepted write
             // stays.
             w.receipts->failWhen = [](const DurableReceipt& r) {
                 return r.decision == D::executed;
             };
         },
         QuorvaneError::resultUnknown(),
         {D::pending, D::resultUnknown},
         {D::pending, D::resultUnknown},
         true},
        {"an audit store that always fails",
         [](DeliveryWorld& w) { w.audit->failing = true; },
         std::nullopt,
         {},
         {D::pending, D::executed},
         true},
    };
    for (const auto& stage : stages) {
        SCOPED_TRACE(stage.name);
        DeliveryWorld world;
        // The accepted row has no setup, and calling an empty std::function would throw
        // std::bad_function_call.
        if (stage.setup) {
            stage.setup(world);
        }
        auto broker = world.broker();
        bool threw = false;
        try {
            broker->deliverCredential(world.vercelRequest());
        } catch (const QuorvaneError& error) {
            threw = true;
            // An error in a row that expects none is not compared here; the check on threw after
            // the try block reports it.
            if (stage.error) {
                EXPECT_EQ(error, *stage.error);
            }
        } catch (...) {
            threw = true;
            EXPECT_FALSE(stage.error) << "a foreign error where a QuorvaneError was due";
        }
        // The row is recognised by its name, so this string and the one in the table must change
        // together.
        const bool unreadable = std::string(stage.name) == "an unreadable document";
        EXPECT_EQ(threw, stage.error.has_value() || unreadable);
        EXPECT_EQ(decisions(auditTrail(world, "quorvane.delivery")), stage.audit);
        EXPECT_EQ(decisions(receiptTrail(world)), stage.receipts);
        // For the unreadable document the ledger is not asked for at all, so that row's ledgerRow
        // value is never tested.
        if (!unreadable) {
            EXPECT_EQ(world.ledger().size(), stage.ledgerRow ? 1u : 0u);
        }
        // One correlation id joins the pending receipt and the final one, and names the
        // request in each audit event of its steps; a refusal before any receipt names none.
        const auto lines = world.receipts->lines();
        if (lines.size() == 2) {
            EXPECT_EQ(lines[0].correlationID, lines[1].correlationID);
        }
        for (const AuditEvent& event : world.audit->events()) {
            if (event.operation == "quorvane.delivery") {
                EXPECT_EQ(event.correlationID,
                          lines.empty() ? std::nullopt
                                        : std::optional<UUID>(lines.front().correlationID));
            }
        }
        // Nothing but the one write carries the value, and only after every check.
        for (const auto& value : world.stores->sentValues()) {
            EXPECT_EQ(value, DeliveryWorld::sourceValue);
        }
        // An upper bound rather than an exact count, because rows that stop before the write send
        // no value.
        EXPECT_LE(world.stores->sentValues().size(), 1u);
    }
}

TEST(BrokerDeliveryTest, AnAcceptedDeliveryRecordsItsRowReceiptsAndEffect) {
    DeliveryWorld world;
    // Sets the time before the delivery, so that deliveredAt and lastVerifiedAt can be compared
    // with an exact value.
    world.clock->setNow(fixedTime(10));
    auto broker = world.broker();
    const CredentialDeliveryOutcome outcome = broker->deliverCredential(world.vercelRequest());

    // Two listings around the one write, which carries the value and the target.
    EXPECT_EQ(
        world.stores->operations(),
        (std::vector<std::string>{"vercel.env.list", "vercel.env.create", "vercel.env.list"}));
    // Index 1 is the write, because the operations just checked are listing, create, listing.
    const auto write = world.stores->calls()[1];
    EXPECT_EQ(write.credential, DeliveryWorld::vercelToken);
    EXPECT_EQ(write.value, DeliveryWorld::sourceValue);
    // A create sends the name, the target and the variable type and has no resource id. An update
    // of a listed variable sends the id and the target alone, as the in-place test further down
    // shows.
    EXPECT_EQ(write.arguments->fields,
              (ResourceMutationArguments::Fields{{ResourceFieldKey::name, "STRIPE_KEY"},
                                                 {ResourceFieldKey::target, "production"},
                                                 {ResourceFieldKey::variableType, "encrypted"}}));
    EXPECT_FALSE(write.arguments->resourceID);
    EXPECT_EQ(write.arguments->sourceVaultItemID, world.sourceID);
    // The owner authenticated through the two keychain reads, connection first.
    const auto reads = world.vault->reads();
    // Stops the test here on a wrong count, since the lines below index both reads.
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].account, DeliveryWorld::vercelAccount);
    // One fact a line, the credential that writes named by the broker's own record.
    EXPECT_EQ(reads[0].prompt, std::string("Authorize delivery to ") + vercelLine +
                                   " (project prj_site1)\n" +
                                   world.credentialLines(DeliveryWorld::vercelAccount, "Vercel"));
    EXPECT_EQ(reads[1].account, DeliveryWorld::sourceAccount);
    EXPECT_EQ(reads[1].prompt, "Unlock source \u201CStripe live key\u201D\nProject: \u201CWebsite\u201D\nEnvironment: \u201CProduction\u201D");

    // The effect is put together in a fixed order: what was delivered, the vault item it came
    // from, the deployment notice, then the verification note. The confirmation table relies on
    // that note coming last.
    const std::string effect = std::string("Delivered ") + vercelLine +
                               " from the vault item \"Stripe live key\". " +
                               std::string(CredentialDeliveryDisclosure::deploymentNeededSentence) +
                               " Verified by listing the destination's names.";
    EXPECT_EQ(outcome.effect, effect);
    EXPECT_EQ(outcome.operation, "vercel.env.create");
    EXPECT_FALSE(outcome.replacedExistingEntry);
    EXPECT_EQ(outcome.providerResourceID, "env_1");
    EXPECT_TRUE(outcome.verified);
    EXPECT_EQ(outcome.status, DeployedCredentialStatus::delivered);
    EXPECT_EQ(outcome.deliveredAt, fixedTime(10));
    EXPECT_EQ(outcome.entryCountAfter, 1);

    const auto ledger = world.ledger();
    ASSERT_EQ(ledger.size(), 1u);
    const DeployedCredential& row = ledger.front();
    EXPECT_EQ(row.id, outcome.ledgerRowID);
    // The row id is derived from the environment and the destination, not drawn at random. A later
    // delivery to the same destination therefore gets the same id and replaces its row instead of
    // adding one.
    EXPECT_EQ(row.id, DeployedCredentialLedger::rowID(world.environmentID, outcome.destination));
    EXPECT_EQ(row.bindingID, world.vercelBindingID);
    EXPECT_EQ(row.connectionID, world.vercelConnectionID);
    EXPECT_EQ(row.sourceVaultItemID, world.sourceID);
    // The fingerprint is computed from the source item's id and version, so the ledger can
    // identify what was delivered without holding anything derived from the value itself.
    EXPECT_EQ(row.fingerprint,
              DeployedCredentialLedger::fingerprint(world.sourceID, world.sourceVersion));
    EXPECT_EQ(row.provider, Provider::vercel);
    EXPECT_EQ(row.principal, "Vercel team owner-id");
    EXPECT_EQ(row.operation, "vercel.env.create");
    EXPECT_EQ(row.providerResourceID, "env_1");
    EXPECT_EQ(row.lastVerifiedAt, fixedTime(10));
    EXPECT_EQ(row.status, DeployedCredentialStatus::delivered);
    // An owner's delivery names no client and no rotation. The agent test and the rotation test
    // below cover the rows where those fields are filled.
    EXPECT_EQ(row.requestedBy, DeliveryDoor::owner);
    EXPECT_FALSE(row.requestingClientID);
    EXPECT_FALSE(row.rotationID);

    const auto lines = world.receipts->lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].result, std::string("Approved delivery to ") + vercelLine + " pending.");
    // The shortened copy has the effect's own size only when the effect is at most 240 bytes long.
    // At 240 bytes the sizes are 240 and 240 and the plain text is expected; at 241 they are 240
    // and 241 and the text passed through Redactor::safeError is expected.
    EXPECT_EQ(lines[1].result,
              effect.substr(0, 240).size() == effect.size() ? effect : Redactor::safeError(effect));
    for (const auto& line : lines) {
        EXPECT_EQ(line.operation, "vercel.env.create");
        EXPECT_EQ(line.vaultItemID, world.sourceID);
        EXPECT_EQ(line.bindingID, world.vercelBindingID);
        EXPECT_EQ(line.requestDigest.size(), 64u);
        EXPECT_EQ(line.effect, std::string(vercelLine) +
                                   " \u00b7 target production \u00b7 source item " +
                                   world.sourceID.toString());
    }
    // Before the write there is no provider id, so the pending receipt names the variable. The
    // final receipt carries the id the provider returned; where a provider returns none, as in the
    // GitHub test below, it keeps the name.
    EXPECT_EQ(lines[0].resourceID, "STRIPE_KEY");
    EXPECT_EQ(lines[1].resourceID, "env_1");
    const auto events = auditTrail(world, "quorvane.delivery");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].second.starts_with(pendingAudit(vercelLine)));
    // The fixed start is 91 characters long for this line, so the whole sentence must have 108.
    // Together with the prefix check this pins the length of the varying tail without pinning its
    // content.
    EXPECT_EQ(events[0].second.size(), pendingAudit(vercelLine).size() + 17);
    EXPECT_EQ(events[1].second, Redactor::safeError(effect));

    // Nothing the broker kept carries the value.
    const std::string canary = DeliveryWorld::sourceValue;
    for (const auto& line : lines) {
        EXPECT_EQ(line.encodedLine().find(canary), std::string::npos);
    }
    for (const auto& event : world.audit->events()) {
        EXPECT_EQ(event.result.find(canary), std::string::npos);
    }
    EXPECT_EQ(outcome.toJSON().dump().find(canary), std::string::npos);
    std::ifstream file(world.store->fileURL());
    const std::string document((std::istreambuf_iterator<char>(file)), {});
    EXPECT_EQ(document.find(canary), std::string::npos);
}

// The limit is inclusive: an approval 60 seconds old still delivers, and one 61 seconds old is
// refused.
TEST(BrokerDeliveryTest, TheApprovalHoldsForSixtySecondsOfOwnerAuthentication) {
    for (const int seconds : {60, 61}) {
        SCOPED_TRACE(seconds);
        DeliveryWorld world;
        // A delivery reads the keychain twice and onRead runs on those reads. Without this flag
        // the clock would move twice, and the 60-second case would age the approval by 120 seconds
        // and fail.
        bool advanced = false;
        world.vault->onRead = [&] {
            if (!advanced) {
                advanced = true;
                world.clock->advance(std::chrono::seconds(seconds));
            }
        };
        auto broker = world.broker();
        if (seconds == 60) {
            EXPECT_TRUE(broker->deliverCredential(world.vercelRequest()).verified);
            continue;
        }
        // The caller sees an ordinary approval denial, while the receipt and the audit event
        // explain that the authorization ran out. No store call is made, so the age is checked
        // after the keychain reads and before the first listing.
        EXPECT_EQ(errorOf([&] { broker->deliverCredential(world.vercelRequest()); }),
                  QuorvaneError::approvalDenied());
        EXPECT_TRUE(world.stores->calls().empty());
        EXPECT_EQ(receiptTrail(world).back(), (std::pair<D, std::string>{D::denied, expiredText}));
        EXPECT_EQ(auditTrail(world, "quorvane.delivery").back(),
                  (std::pair<D, std::string>{D::denied, expiredText}));
    }
}

TEST(BrokerDeliveryTest, AChangeDuringOwnerAuthenticationStopsTheValueBeforeEgress) {
    DeliveryWorld world;
    // The edit happens inside the keychain read, after the owner approved and after the pending
    // receipt was saved. Changing only the label, with the project untouched, is enough to stop
    // the delivery. The error says "before egress", where a change made while the sheet was open
    // says "before execution".
    world.vault->onRead = [&] {
        world.changeWorld([&](QuorvaneMetadata& d) {
            firstWithID(d.bindings, world.vercelBindingID)->resourceScope->label = "renamed";
        });
    };
    auto broker = world.broker();
    EXPECT_EQ(errorOf([&] { broker->deliverCredential(world.vercelRequest()); }),
              QuorvaneError::policyDenied("The approved delivery changed before egress."));
    EXPECT_TRUE(world.stores->calls().empty());
    EXPECT_EQ(receiptTrail(world).back(), (std::pair<D, std::string>{D::blocked, expiredText}));
}

struct Size {
    const char* name;
    std::function<CredentialDeliveryRequest(const DeliveryWorld&)> request;
    std::size_t bytes;
    // The number of KB quoted in the refusal, as text; empty when the value must be accepted.
    std::optional<std::string> limit;
};

TEST(BrokerDeliveryTest, EachStoreTakesValuesUpToItsLimit) {
    const auto worker = [](const DeliveryWorld& w) { return w.workerRequest(); };
    const auto vercel = [](const DeliveryWorld& w) { return w.vercelRequest(); };
    const auto github = [](const DeliveryWorld& w) { return w.githubRequest(); };
    // A KB is 1024 bytes: 5 x 1024 = 5120 for Cloudflare, 60 x 1024 = 61440 for Vercel and 48 x
    // 1024 = 49152 for GitHub. Each limit is tried exactly and with one byte more. An empty value
    // gets the same refusal as one that is too long, quoting the limit of the store it was meant
    // for.
    const std::vector<Size> cases = {
        {"Cloudflare at its limit", worker, 5120, std::nullopt},
        {"Cloudflare over it", worker, 5121, "5"},
        {"an empty value", worker, 0, "5"},
        {"Vercel at its limit", vercel, 61440, std::nullopt},
        {"Vercel over it", vercel, 61441, "60"},
        {"GitHub at its limit", github, 49152, std::nullopt},
        {"GitHub over it", github, 49153, "48"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeliveryWorld world;
        // Saves under the source's own account, so the broker reads this value in place of the
        // usual one while the metadata of the source item stays as it was.
        world.vault->save(platform::Bytes(c.bytes, 'v'), DeliveryWorld::sourceAccount);
        auto broker = world.broker();
        if (!c.limit) {
            EXPECT_TRUE(broker->deliverCredential(c.request(world)).verified);
            EXPECT_EQ(world.stores->sentValues().front().size(), c.bytes);
            continue;
        }
        const std::string refusal = "The selected value is empty or exceeds the provider's " +
                                    *c.limit + " KB limit for this store.";
        EXPECT_EQ(errorOf([&] { broker->deliverCredential(c.request(world)); }),
                  QuorvaneError::invalidInput(refusal));
        // Not even the listing before the write was made, so the size is checked ahead of any
        // contact with the provider. The receipt says failed rather than blocked.
        EXPECT_TRUE(world.stores->calls().empty());
        EXPECT_EQ(receiptTrail(world).back(), (std::pair<D, std::string>{D::failed, refusal}));
    }
}

TEST(BrokerDeliveryTest, AListedVercelVariableIsUpdatedInPlace) {
    DeliveryWorld world;
    // The existing entry covers production and preview together, and a request for production
    // alone still matches it. The broker has to update env_old, because a create would leave two
    // variables of that name for production.
    world.stores->seed(DeliveryWorld::vercelProject,
                       {"env_old", "STRIPE_KEY", "production+preview", "old"});
    auto broker = world.broker();
    const auto outcome = broker->deliverCredential(world.vercelRequest());
    EXPECT_EQ(outcome.operation, "vercel.env.update");
    EXPECT_TRUE(outcome.replacedExistingEntry);
    EXPECT_EQ(outcome.providerResourceID, "env_old");
    EXPECT_TRUE(outcome.effect.starts_with(std::string("Replaced the value of ") + vercelLine));
    const auto write = world.stores->calls()[1];
    EXPECT_EQ(write.arguments->resourceID, "env_old");
    EXPECT_EQ(write.arguments->fields,
              (ResourceMutationArguments::Fields{{ResourceFieldKey::target, "production"}}));
    ASSERT_EQ(world.stores->entries(DeliveryWorld::vercelProject).size(), 1u);
    EXPECT_EQ(world.stores->entries(DeliveryWorld::vercelProject).front().value,
              DeliveryWorld::sourceValue);
    // The variable of the same name for another target is another entry.
    const auto preview =
        broker->deliverCredential(world.vercelRequest("OTHER_KEY", DeliveryTarget::development));
    EXPECT_EQ(preview.operation, "vercel.env.create");
}

// A create-or-update store whose listing cannot say whether the name is there must not
// create a second entry of that name.
TEST(BrokerDeliveryTest, AVercelListingThatStopsShortRefusesRatherThanCreateADuplicate) {
    for (const bool listedOnFirstPage : {false, true}) {
        SCOPED_TRACE(listedOnFirstPage);
        DeliveryWorld world;
        for (int i = 0; i < 3; ++i) {
            world.stores->seed(
                DeliveryWorld::vercelProject,
                {"env_f" + std::to_string(i), "FILLER_" + std::to_string(i), "production", "x"});
        }
        world.stores->seed(DeliveryWorld::vercelProject,
                           {"env_old", "STRIPE_KEY", "production", "old"});
        // With a page of 2, the four entries list as FILLER_0 and FILLER_1, so STRIPE_KEY stays
        // out of sight and the count reads 2 of 4. With a page of 4, STRIPE_KEY is the fourth and
        // last entry shown. The entry ZZZ seeded below makes five, so that listing is partial too,
        // yet the name was seen and the update may go ahead.
        world.stores->pageSize = listedOnFirstPage ? 4 : 2;
        auto broker = world.broker();
        if (listedOnFirstPage) {
            world.stores->seed(DeliveryWorld::vercelProject, {"env_f9", "ZZZ", "production", "x"});
            EXPECT_EQ(broker->deliverCredential(world.vercelRequest()).operation,
                      "vercel.env.update");
            continue;
        }
        const std::string refusal =
            "Vercel listed 2 of the 4 environment variables on site, so Quorvane cannot tell "
            "whether STRIPE_KEY for production is already there, and it will not create a second "
            "entry of that name. Nothing was written.";
        EXPECT_EQ(errorOf([&] { broker->deliverCredential(world.vercelRequest()); }),
                  QuorvaneError::policyDenied(refusal));
        // After the short listing the broker asks the store about the name directly. This store is
        // not set to answer, so the doubt remains and the write is never attempted.
        EXPECT_EQ(world.stores->operations(),
                  (std::vector<std::string>{"vercel.env.list", "exists"}));
        EXPECT_EQ(world.stores->entries(DeliveryWorld::vercelProject).size(), 4u);
        // The receipt and the thrown error differ: the receipt puts the failed step in front of
        // the refusal and passes the whole text through the redactor.
        EXPECT_EQ(receiptTrail(world).back(),
                  (std::pair<D, std::string>{
                      D::failed, Redactor::safeError(std::string("Preflight of ") + vercelLine +
                                                     " failed; nothing was written. " + refusal)}));
    }
}

TEST(BrokerDeliveryTest, ASinglePutStoreSettlesAPartialListingByAskingForTheName) {
    DeliveryWorld world;
    world.stores->seed(DeliveryWorld::repository, {"A_KEY", "A_KEY", "", "x"});
    world.stores->seed(DeliveryWorld::repository, {"STRIPE_KEY", "STRIPE_KEY", "", "old"});
    // A page of one shows A_KEY and hides STRIPE_KEY, both before and after the write. The direct
    // question settles it each time: first that this is a replacement, then that the name is
    // there. That is why "exists" follows both listings.
    world.stores->pageSize = 1;
    world.stores->answersExistence = true;
    auto broker = world.broker();
    const auto outcome = broker->deliverCredential(world.githubRequest());
    EXPECT_EQ(world.stores->operations(),
              (std::vector<std::string>{"github.actions.secret.list", "exists",
                                        "github.actions.secret.put", "github.actions.secret.list",
                                        "exists"}));
    EXPECT_TRUE(outcome.replacedExistingEntry);
    EXPECT_TRUE(outcome.verified);
    EXPECT_FALSE(outcome.providerResourceID);
    // The count is the total the store reports, 2, not the single entry on the page.
    EXPECT_EQ(outcome.entryCountAfter, 2);
    EXPECT_EQ(world.receipts->lines().back().resourceID, "STRIPE_KEY");
    EXPECT_EQ(world.receipts->lines().back().effect,
              "Actions secret STRIPE_KEY on octo/site (Site repository) \u00b7 target n/a "
              "\u00b7 source item " +
                  world.sourceID.toString());
}

struct Confirmation {
    const char* name;
    std::function<void(ScriptedSecretStores&)> setup;
    // False does not mean that the delivery failed: in all these cases the write was accepted and
    // only the confirmation is missing.
    bool verified;
    // The end of the effect text, with its leading space, since it is joined to the sentence
    // before it.
    std::string note;
    std::int64_t entryCountAfter;
};

TEST(BrokerDeliveryTest, TheNamesAfterTheWriteSayHowFarItIsConfirmed) {
    const std::vector<Confirmation> cases = {
        {"listed", nullptr, true, " Verified by listing the destination's names.", 2},
        {"not listed", [](ScriptedSecretStores& s) { s.hideAfterWrite = true; }, false,
         " The destination's name list did not report it afterwards.", 1},
        {"the listing fails",
         [](ScriptedSecretStores& s) {
             // Lets the first listing succeed and fails the second. The only count the broker then
             // has is the one from before the write, which is why the expected count is 1 although
             // the store holds two entries.
             s.failures["github.actions.secret.list"] = {QuorvaneError::upstreamUnavailable(), 2};
         },
         false,
         " Verification could not be run: " +
             std::string(QuorvaneError::upstreamUnavailable().what()),
         1},
        {"a partial listing without an answer", [](ScriptedSecretStores& s) { s.pageSize = 1; },
         false,
         " The destination holds more entries than one page reports, so this delivery could not "
         "be confirmed by name.",
         2},
        {"a partial listing and a failing question",
         [](ScriptedSecretStores& s) {
             // After the write there are two entries for a page of one, so the listing cannot
             // confirm the name and the broker asks for it. The failure of that question becomes
             // the note instead of an error, because the value has already been delivered.
             s.pageSize = 1;
             s.answersExistence = true;
             s.existsFailure = QuorvaneError::rateLimited();
         },
         false,
         " Verification could not be run: " + std::string(QuorvaneError::rateLimited().what()), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeliveryWorld world;
        // Listed first, so a one-entry page never shows the delivered name.
        world.stores->seed(DeliveryWorld::repository, {"AAA", "AAA", "", "x"});
        if (c.setup) {
            c.setup(*world.stores);
        }
        // A partial listing before the write is settled as new for a single-put store.
        auto broker = world.broker();
        const auto outcome = broker->deliverCredential(world.githubRequest());
        EXPECT_EQ(outcome.verified, c.verified);
        EXPECT_EQ(outcome.status, c.verified ? DeployedCredentialStatus::delivered
                                             : DeployedCredentialStatus::verifyFailed);
        EXPECT_TRUE(outcome.effect.ends_with(c.note)) << outcome.effect;
        EXPECT_EQ(outcome.entryCountAfter, c.entryCountAfter);
        const auto ledger = world.ledger();
        ASSERT_EQ(ledger.size(), 1u);
        EXPECT_EQ(ledger.front().status, outcome.status);
        // A row that could not be confirmed carries no verification time. The receipt below still
        // says executed, as it records the accepted write and not the confirmation.
        EXPECT_EQ(ledger.front().lastVerifiedAt.has_value(), c.verified);
        EXPECT_EQ(receiptTrail(world).back().first, D::executed);
    }
}

TEST(BrokerDeliveryTest, AWorkerSecretGoesThroughTheRuntimePathOnly) {
    DeliveryWorld world;
    world.stores->seed(DeliveryWorld::script, {"STRIPE_KEY", "STRIPE_KEY", "", "old"});
    auto broker = world.broker();
    const auto outcome = broker->deliverCredential(world.workerRequest());
    EXPECT_EQ(
        world.stores->operations(),
        (std::vector<std::string>{"cloudflare.worker.secret.list", "cloudflare.worker.secret.put",
                                  "cloudflare.worker.secret.list"}));
    EXPECT_EQ(world.stores->calls()[1].credential, DeliveryWorld::cloudflareToken);
    EXPECT_TRUE(outcome.replacedExistingEntry);
    EXPECT_FALSE(outcome.providerResourceID);
    EXPECT_TRUE(
        outcome.effect.starts_with("Replaced the value of Worker secret STRIPE_KEY on "
                                   "edge-worker"));

    // Without the runtime path nothing is written, and the receipts say why.
    DeliveryWorld bare;
    // Supplies the resource executor and leaves the runtime one unset. The agent test below, which
    // also replaces compose, has to set both for the same reason.
    bare.compose = [&bare](QuorvaneBroker::Collaborators& parts) {
        parts.resourceExecutor = bare.stores;
    };
    auto without = bare.broker();
    const std::string refusal = "Cloudflare Worker secret delivery is unavailable in this build.";
    EXPECT_EQ(errorOf([&] { without->deliverCredential(bare.workerRequest()); }),
              QuorvaneError::unsupported(refusal));
    // Checks the values sent rather than all calls, so a listing before the refusal would not
    // break the test. The refusal closes the receipt log as failed.
    EXPECT_TRUE(bare.stores->sentValues().empty());
    EXPECT_EQ(receiptTrail(bare).back(), (std::pair<D, std::string>{D::failed, refusal}));
}

TEST(BrokerDeliveryTest, AnAgentsDeliveryNamesTheAgentEverywhereButTheValue) {
    DeliveryWorld world;
    const UUID clientID = fixedID(70);
    const AgentConnectionOrigin origin{
        AgentOrigin(AgentClient::signed_("ABCDE12345", "com.example.agent"), "/home/owner/site"),
        std::nullopt};
    auto bindings = std::make_shared<InMemoryAgentBindings>();
    brokertest::enrollPairedAgent(world, clientID, origin.origin, *bindings);
    world.compose = [&](QuorvaneBroker::Collaborators& parts) {
        parts.resourceExecutor = world.stores;
        parts.runtimeExecutor = world.stores;
        parts.agentBindings = bindings;
    };
    world.allowForAgents(world.githubBindingID);
    auto broker = world.broker();
    // The delivery call below takes no client, so the identity has to be settled first. Its
    // approval line is the text expected in the effect, on the approval sheet and in the receipt.
    const ClientIdentity agent = broker->identify(origin, std::nullopt);
    ASSERT_TRUE(agent.isEnrolled());

    const auto outcome = broker->deliverForAgent(world.githubRequest());
    const std::string line = agent.approvalLine();
    EXPECT_NE(outcome.effect.find(" Asked by an agent (" + line + ") and approved on this computer."),
              std::string::npos);
    const auto* sheet = world.approvals.front().credentialDelivery();
    EXPECT_EQ(sheet->requesterNote,
              "An agent asked for this delivery \u2014 " + line +
                  ". Approving it here is the only authorization the agent gets; it never sees "
                  "the value.");
    EXPECT_EQ(world.approvals.front().client.id(), clientID);
    const auto row = world.ledger().front();
    // The ledger keeps both the door and the client id, so an agent's delivery can be told from an
    // owner's, whose row has no client.
    EXPECT_EQ(row.requestedBy, DeliveryDoor::agent);
    EXPECT_EQ(row.requestingClientID, clientID);
    EXPECT_TRUE(world.receipts->lines().back().effect->ends_with(" \u00b7 asked by an agent (" +
                                                                 line + ")"));
}

// The ledger keeps every live delivery: when taking one more row would mean forgetting one,
// the delivery is refused before anything leaves, rather than delivered unrecorded.
TEST(BrokerDeliveryTest, AFullLedgerRefusesANewDestinationBeforeTheValueLeaves) {
    DeliveryWorld world;
    std::vector<std::string> names;
    // Fills the environment to exactly its maximum with names from KEY_0 upward, all for
    // production. STRIPE_KEY, the default of vercelRequest(), is not among them and would need one
    // row more.
    for (std::size_t i = 0; i < DeployedCredentialLedger::maximumRecordsPerEnvironment; ++i) {
        names.push_back("KEY_" + std::to_string(i));
    }
    world.seedLedgerRows(world.environmentID, names, DeliveryTarget::production);
    auto broker = world.broker();
    const std::string refusal(DeployedCredentialLedger::environmentFullRefusal);
    EXPECT_EQ(errorOf([&] { broker->deliverCredential(world.vercelRequest()); }),
              QuorvaneError::policyDenied(refusal));
    // The room in the ledger is checked before the first listing, so a full ledger costs no call
    // to the provider.
    EXPECT_TRUE(world.stores->calls().empty());
    EXPECT_EQ(receiptTrail(world).back(),
              (std::pair<D, std::string>{D::blocked, Redactor::safeError(refusal)}));
    EXPECT_EQ(world.ledger().size(), names.size());

    // A destination the ledger already records only replaces its row.
    const auto outcome = broker->deliverCredential(world.vercelRequest("KEY_7"));
    EXPECT_TRUE(outcome.verified);
    EXPECT_EQ(world.ledger().size(), names.size());
}

TEST(BrokerDeliveryTest, TheRowCarriesTheRotationAndTheSourcesEarliestExpiry) {
    DeliveryWorld world;
    world.changeWorld([&](QuorvaneMetadata& d) {
        // Three resources made from the same source expire after 9, 3 and 5 days, and the one of 3
        // days is revoked. The row must take 5 days, or 432000 seconds: the earliest expiry among
        // those still live. Counting the revoked one would give 3 days, and taking the first would
        // give 9.
        for (const auto& [days, revoked] :
             std::vector<std::pair<int, bool>>{{9, false}, {3, true}, {5, false}}) {
            ProvisionedResource resource;
            resource.id = UUID::random();
            resource.providerResourceID = "f00d" + std::to_string(days);
            // The vault item is what links these resources to the delivery. Their connection and
            // binding are the Cloudflare ones, while the delivery below goes through Vercel, so a
            // match by binding would find none of them.
            resource.vaultItemID = world.sourceID;
            resource.connectionID = world.cloudflareConnectionID;
            resource.projectID = world.projectID;
            resource.environmentID = world.environmentID;
            resource.bindingID = world.workerBindingID;
            resource.createdAt = fixedTime(-3600);
            resource.expiresAt = fixedTime(days * 86400);
            if (revoked) {
                resource.revokedAt = fixedTime(-60);
            }
            d.provisionedResources.push_back(resource);
        }
    });
    auto request = world.vercelRequest();
    // Set on the request before the call; the broker copies it to the ledger row, where it ties
    // the delivery to its rotation.
    request.rotationID = fixedID(80);
    auto broker = world.broker();
    broker->deliverCredential(request);
    const auto row = world.ledger().front();
    EXPECT_EQ(row.rotationID, fixedID(80));
    EXPECT_EQ(row.expiresAt, fixedTime(5 * 86400));
}

}  // namespace broker_delivery_tests
}  // namespace quorvane
