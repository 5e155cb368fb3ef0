/*
 * Drives the broker's vault verbs and the JSON records they exchange, from key names on the wire
 * to the local deletion queue. Broker tests take a broker from a CustodyWorld and, apart from the
 * one on missing custody, install that world's composition before calling a verb. The verbs run
 * through the broker, while the tests arrange and inspect the same state underneath through
 * world.custody, world.clock and world.container. Heads are staged before they are applied, even
 * when they name no records. The prompts shown to the owner collect in world.owner->reasons(), so
 * its size tells whether a verb asked and how often.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/broker/Broker.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/vaultstore/VaultContentKeys.hpp"
#include "QuorvaneCore/vaultstore/VaultDeletionQueue.hpp"
#include "QuorvaneCore/vaultsync/VaultCustody.hpp"
#include "QuorvaneCore/vaultsync/VaultFoldFailureStore.hpp"
#include "QuorvaneCore/vaultsync/VaultSyncApply.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/broker/BrokerFixtures.hpp"
#include "QuorvaneCoreTests/broker/VaultCustodyFixtures.hpp"
#include "QuorvaneCoreTests/vaultsync/VaultHeadTestSupport.hpp"

namespace quorvane {
namespace {

using nlohmann::json;
using quorvane::testing::errorOf;
using quorvane::testing::optionalErrorOf;
using vaultcustodytest::CustodyWorld;
using vaultsynctest::vaultNumber;

// Goes through dumped text and a fresh parse instead of passing the json value straight across, so
// numbers, escapes and base64 have to survive their written form. T needs a toJSON member and a
// static fromJSON.
template <typename T>
T roundTrip(const T& value) {
    return T::fromJSON(json::parse(value.toJSON().dump()));
}

// --- Records -----------------------------------------------------------------------------

TEST(VaultCustodyRecordsTest, OptionalKeysAreLeftOutAndRequiredListsAlwaysWritten) {
    const UUID vault = vaultNumber(1);
    // Three absent optionals leave a single key, vaultID. They are not written as null, so the
    // exact comparison below would fail on an extra key.
    const VaultWatermarkProjection bare{vault, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(bare.toJSON(), (json{{"vaultID", vault.toString()}}));
    // The nested watermark is still written as an object when all its optional values are absent,
    // because the watermark itself is not optional in an outcome.
    const VaultTransferOutcomeProjection outcome{vault, 0, 0, true, 0, 0, bare};
    EXPECT_EQ(outcome.toJSON()["watermark"], bare.toJSON());

    // An empty list is written as [] and not dropped like an empty optional, since the readers
    // checked below refuse a record without its list.
    EXPECT_EQ(VaultLivenessProjection({vault, {}}).toJSON()["devices"], json::array());
    EXPECT_EQ(VaultDeletionQueueProjectionList({vault, {}}).toJSON()["rows"], json::array());
    VaultSurfaceProjection surface;
    surface.vaultID = vault;
    surface.state = "current";
    const json written = surface.toJSON();
    EXPECT_EQ(written["items"], json::array());
    EXPECT_EQ(written["folders"], json::array());
    EXPECT_FALSE(written.contains("notice"));
    EXPECT_FALSE(written.contains("waitingNotice"));

    // A missing list is an error and is not read as empty. Otherwise a damaged record would look
    // like a vault that has no devices, items or rows.
    for (const char* key : {"devices"}) {
        json missing = VaultLivenessProjection({vault, {}}).toJSON();
        missing.erase(key);
        EXPECT_THROW(VaultLivenessProjection::fromJSON(missing), DecodingError) << key;
    }
    for (const char* key : {"items", "folders"}) {
        json missing = written;
        missing.erase(key);
        EXPECT_THROW(VaultSurfaceProjection::fromJSON(missing), DecodingError) << key;
    }
    json noRows = VaultDeletionQueueProjectionList({vault, {}}).toJSON();
    noRows.erase("rows");
    EXPECT_THROW(VaultDeletionQueueProjectionList::fromJSON(noRows), DecodingError);

    // A finite 12.5 is written normally. JSON has no form for infinity or NaN, and the json
    // library would dump either as null, so toJSON itself throws before such a value reaches the
    // text.
    const VaultFenceProjection fence{vault, "current", 12.5, 3, false, std::nullopt};
    EXPECT_FALSE(fence.toJSON().contains("refusalNotice"));
    VaultFenceProjection infinite = fence;
    infinite.elapsedSeconds = std::numeric_limits<double>::infinity();
    EXPECT_THROW((void)infinite.toJSON(), DecodingError);
    // The row's queue time follows the same rule as the fence's elapsed seconds, here with NaN in
    // place of infinity.
    const VaultDeletionQueueProjectionList::Row nan{"w", "l", "t", std::nullopt, std::nan("")};
    EXPECT_THROW((void)nan.toJSON(), DecodingError);
}

TEST(VaultCustodyRecordsTest, RequestsReadAsTheContractCarriesThem) {
    CustodyWorld world;
    const UUID vault = vaultNumber(1);
    VaultApplyHeadRequest request{vault, world.head(1, {}), {}, std::nullopt, 1'700'000'100};
    json document = request.toJSON();
    EXPECT_EQ(document["namedPairs"], json::array());
    EXPECT_FALSE(document.contains("page"));
    // An explicit null page reads the same as an absent one, and writing the result drops the key
    // again. The required namedPairs gets no such leniency when it is erased below.
    document["page"] = nullptr;
    const auto read = VaultApplyHeadRequest::fromJSON(document);
    EXPECT_EQ(read, request);
    EXPECT_FALSE(read.toJSON().contains("page"));
    document.erase("namedPairs");
    EXPECT_THROW(VaultApplyHeadRequest::fromJSON(document), DecodingError);

    // A liveness device is "deviceID"; the head acknowledgement's spelling is not read.
    EXPECT_THROW(VaultLivenessProjection::Device::fromJSON(json{{"deviceId", "d"}, {"headSeq", 1}}),
                 DecodingError);

    // Zero bytes encode to an empty base64 string, and the key stays in the document, so an empty
    // plaintext differs from a missing one.
    const VaultWriteMetadataRequest empty{vault, std::nullopt, "item", "x", 1, 1, {}};
    EXPECT_EQ(empty.toJSON()["plaintext"], "");
    EXPECT_EQ(roundTrip(empty), empty);
    json badBase64 = empty.toJSON();
    // The space and the exclamation mark lie outside the base64 alphabet, so decoding has to fail
    // and may not skip over them.
    badBase64["plaintext"] = "not base64!";
    EXPECT_THROW(VaultWriteMetadataRequest::fromJSON(badBase64), DecodingError);

    // Identifiers are written in the form toString gives, but a lower-case spelling reads back as
    // the same UUID. The comparison is between parsed values, not text. Text that is no UUID
    // throws.
    json lower = VaultRestoreDeletionRequest{vault, "w"}.toJSON();
    EXPECT_EQ(lower["vaultID"], vault.toString());
    lower["vaultID"] = vault.lowercased();
    EXPECT_EQ(VaultRestoreDeletionRequest::fromJSON(lower).vaultID, vault);
    lower["vaultID"] = "not-a-uuid";
    EXPECT_THROW(VaultRestoreDeletionRequest::fromJSON(lower), DecodingError);
}

TEST(VaultCustodyRecordsTest, EveryRecordReadsBackEqual) {
    CustodyWorld world;
    const UUID vault = vaultNumber(2);
    const std::string wire(32, 'a');
    // The page's digest of 64 b's is filler and does not belong to the head beside it. Reading
    // checks the shape of a request, not whether its parts agree, so this still round-trips.
    const VaultApplyHeadRequest request{
        vault, world.head(2, {{wire, 3}}), {{wire, 3}},
        VaultApplyHeadRequest::Page{std::string(64, 'b'), 1, {world.record(wire, 3)}}, 99};
    EXPECT_EQ(roundTrip(request), request);
    const VaultWatermarkProjection mark{vault, 1, 2, std::string(64, 'c')};
    EXPECT_EQ(roundTrip(mark), mark);
    EXPECT_EQ(roundTrip(VaultTransferOutcomeProjection{vault, 1, 2, false, 0, 4, mark}),
              (VaultTransferOutcomeProjection{vault, 1, 2, false, 0, 4, mark}));
    const VaultLivenessProjection live{vault, {{"phone", 4}, {"mac", 5}}};
    EXPECT_EQ(roundTrip(live), live);
    // 0.25, like the 12.5 further down, is exact in binary, so comparing after a trip through
    // decimal text needs no tolerance.
    const VaultFenceProjection fence{vault, "heldByRefusedHead", 0.25, 1, true, "held"};
    EXPECT_EQ(roundTrip(fence), fence);
    VaultSurfaceProjection surface{vault, "foldFailed", "notice", "waiting", 2, 1, {}, {}};
    // One item and one folder carry the optional folder identifier and the others leave it out, so
    // both forms are read back in the same list.
    surface.items.push_back({vaultNumber(3), "GitHub", "login", vaultNumber(4), 7, {"a.txt"}, {12}});
    surface.items.push_back({vaultNumber(5), "AWS", "login", std::nullopt, 1, {}, {}});
    surface.folders.push_back({vaultNumber(4), std::nullopt, "Work", 1});
    surface.folders.push_back({vaultNumber(6), vaultNumber(4), "Deep", 2});
    EXPECT_EQ(roundTrip(surface), surface);
    const VaultWriteMetadataRequest write{vault, "Home", "vault", vault.lowercased(), 1, 2,
                                          platform::Bytes{1, 2, 3}};
    EXPECT_EQ(roundTrip(write), write);
    const VaultEnqueueDeletionRequest enqueue{vault, wire, "item", "id", 3, 4};
    EXPECT_EQ(roundTrip(enqueue), enqueue);
    EXPECT_EQ(roundTrip(VaultDeletionQueueCountProjection{vault, 2, 1}),
              (VaultDeletionQueueCountProjection{vault, 2, 1}));
    const VaultDeletionQueueProjectionList list{
        vault, {{wire, "GitHub", "login", vaultNumber(4), 12.5}, {wire, "x", "y", std::nullopt, 1}}};
    EXPECT_EQ(roundTrip(list), list);
    EXPECT_EQ(roundTrip(VaultRenderListRequest{vault, "Home"}), (VaultRenderListRequest{vault, "Home"}));
}

// --- Without custody ---------------------------------------------------------------------

TEST(BrokerVaultCustodyTest, WithoutCustodyEveryVerbRefusesAndTouchesNothing) {
    CustodyWorld world;
    auto broker = world.world.broker();
    const UUID vault = vaultNumber(1);
    const VaultApplyHeadRequest request{vault, world.head(1, {}), {}, std::nullopt, 0};
    // Each verb is wrapped in a callable so that one loop can check them all for the same error.
    // The list is kept by hand, so a new verb is covered once it is added here.
    const std::vector<std::function<void()>> verbs = {
        [&] { broker->vaultApplyHead(request); },
        [&] { broker->vaultStage(request); },
        [&] { broker->vaultWatermark(vault); },
        [&] { broker->vaultLiveness(vault); },
        [&] { broker->vaultFenceState(vault); },
        [&] { broker->vaultRenderList(vault, std::nullopt); },
        [&] { broker->vaultOpenMetadataPlane({vault}, {"Home"}); },
        [&] { broker->vaultWriteMetadata({vault, std::nullopt, "item", "x", 1, 1, {}}); },
        [&] { broker->vaultEnqueueLocalDeletion({vault, "w", "item", "x", 1, 1}); },
        [&] { broker->vaultListLocalDeletions(vault); },
        [&] { broker->vaultRestoreLocalDeletion({vault, "w"}); },
        [&] { broker->vaultRestoreAllLocalDeletions(vault); },
        [&] { broker->syncVault({vault, 0, std::nullopt}); },
    };
    for (std::size_t i = 0; i < verbs.size(); ++i) {
        EXPECT_EQ(errorOf(verbs[i]),
                  QuorvaneError::unsupported("Vault sync is not enabled on this computer."))
            << i;
    }
    // The refusal has to come before any storage or prompt: the container's root directory must
    // not have been created, and the owner must not have been asked.
    EXPECT_FALSE(std::filesystem::exists(world.container.root()));
    EXPECT_TRUE(world.owner->reasons().empty());
}

TEST(BrokerVaultCustodyTest, ACompositionCreatesNothingAndASecondInstallReplacesTheFirst) {
    CustodyWorld world;
    auto broker = world.world.broker();
    auto first = world.composition();
    EXPECT_FALSE(std::filesystem::exists(world.container.root()));
    broker->installVaultCustody(first);
    const UUID vault = vaultNumber(1);
    const auto head = world.head(1, {});
    // A head with no named records still goes through stage and then apply, and it moves the
    // watermark to 1 like any other.
    broker->vaultStage({vault, head, {}, std::nullopt, 0});
    broker->vaultApplyHead({vault, head, {}, std::nullopt, 1'700'000'000});
    EXPECT_EQ(broker->vaultWatermark(vault).headSeq, 1);

    // The second world has its own container and has applied nothing. The same vault now reads no
    // sequence instead of 1, which shows that verbs follow the latest composition and that no
    // state is carried over from the first.
    CustodyWorld elsewhere;
    broker->installVaultCustody(elsewhere.composition());
    EXPECT_EQ(broker->vaultWatermark(vault).headSeq, std::nullopt);
}

// --- Head verbs ---------------------------------------------------------------------------

TEST(BrokerVaultCustodyTest, StageAndApplyReportTheTransferAndMoveTheWatermark) {
    CustodyWorld world;
    auto broker = world.world.broker();
    broker->installVaultCustody(world.composition());
    const UUID vault = vaultNumber(1);

    // With no records named there is nothing to wait for, so 0 staged of 0 named already counts as
    // ready. The watermark stays empty because staging does not apply the head.
    const auto empty = broker->vaultStage({vault, world.head(1, {}), {}, std::nullopt, 0});
    EXPECT_EQ(empty, (VaultTransferOutcomeProjection{
                         vault, 0, 0, true, 0, 0, {vault, std::nullopt, std::nullopt, std::nullopt}}));

    // The fence keeps its unsent changes and offline flag across the reset.
    world.custody->fence().queueUnsentChange(vault);
    world.custody->fence().setOfflineByDesign(true, vault);
    // Time passes between the fence changes and the apply, so the zero elapsed time checked at the
    // end is read after the clock has moved, not at the moment the fence was first touched.
    world.clock->advance(5000);

    const std::string a(32, 'a');
    const std::string b(32, 'b');
    const auto head = world.head(1, {{a, 1}, {b, 2}});
    const std::vector<VaultApplyHeadRequest::Pair> pairs = {{a, 1}, {b, 2}};
    // Each page carries the digest of the head it belongs to and its own index, here 0 and then 1,
    // so both pages must use the digest computed from this same head.
    const auto digest = world.custody->apply().headDigest(head);
    const auto staged = broker->vaultStage(
        {vault, head, pairs, VaultApplyHeadRequest::Page{digest, 0, {world.record(a, 1)}}, 0});
    // The first page brings one of the two named records: staged is 1, named is 2, and the
    // transfer is not ready. Applied stays 0 because that is left to vaultApplyHead.
    EXPECT_EQ(staged.staged, 1);
    EXPECT_EQ(staged.named, 2);
    EXPECT_FALSE(staged.readyToApply);
    EXPECT_EQ(staged.applied, 0);
    broker->vaultStage(
        {vault, head, pairs, VaultApplyHeadRequest::Page{digest, 1, {world.record(b, 2)}}, 0});

    // The apply sends no page, since both records were staged by the calls above. It must repeat
    // the head and the named pairs that the staging used.
    const auto applied = broker->vaultApplyHead({vault, head, pairs, std::nullopt, 1'700'000'000});
    EXPECT_EQ(applied.applied, 2);
    EXPECT_EQ(applied.watermark,
              (VaultWatermarkProjection{vault, 1, 1, head.head.chainDigest(world.account)}));
    // The watermark in the outcome has to match what a separate read gives afterwards, so a caller
    // may use either.
    EXPECT_EQ(broker->vaultWatermark(vault), applied.watermark);
    const auto fence = world.custody->fence().state(vault);
    EXPECT_EQ(fence.persistedElapsed, 0);
    EXPECT_EQ(fence.unsentChanges, 1);
    EXPECT_TRUE(fence.offlineByDesign);
}

TEST(BrokerVaultCustodyTest, AnUnwritableFenceStillReturnsTheAppliedOutcome) {
    CustodyWorld world;
    auto broker = world.world.broker();
    broker->installVaultCustody(world.composition());
    const UUID vault = vaultNumber(1);
    // A file where the fence's directory would be.
    world.container.ensure();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the broker runs. The container must exist first, or the stream would fail
    // silently and the test would prove nothing.
    std::ofstream(world.container.root() / "fence") << "x";
    const auto head = world.head(1, {});
    broker->vaultStage({vault, head, {}, std::nullopt, 0});
    EXPECT_EQ(broker->vaultApplyHead({vault, head, {}, std::nullopt, 1'700'000'000}).watermark.headSeq,
              1);
}

TEST(BrokerVaultCustodyTest, LivenessReadsOnlyTheNewestRetainedHead) {
    CustodyWorld world;
    auto broker = world.world.broker();
    broker->installVaultCustody(world.composition());
    const UUID vault = vaultNumber(1);
    // A vault with no retained head gives an empty device list and not an error.
    EXPECT_TRUE(broker->vaultLiveness(vault).devices.empty());

    // Both heads are accepted directly into the head store, without stage or apply, so the result
    // depends on the retained heads alone.
    auto first = world.head(1, {}, {{"old-phone", 1, 0, std::string(64, 'e'), 1}});
    world.custody->heads().accept(first, world.account, 1'700'000'000);
    // The second head is chained to the first by its digest. It no longer lists old-phone, so that
    // device's absence from the result shows that acknowledgements are not merged across heads.
    auto second = world.head(2, {},
                             {{"phone", 1, 1, std::string(64, 'e'), 1}, {"mac", 1, 1, "", 2}},
                             first.head.chainDigest(world.account));
    world.custody->heads().accept(second, world.account, 1'700'000'001);
    EXPECT_EQ(broker->vaultLiveness(vault),
              (VaultLivenessProjection{vault, {{"phone", 1}, {"mac", 1}}}));
}

TEST(BrokerVaultCustodyTest, AHeldFenceNamesTheRefusedHeadAndTheVaultByItsShortID) {
    CustodyWorld world;
    auto broker = world.world.broker();
    broker->installVaultCustody(world.composition());
    const UUID vault = vaultNumber(1);
    EXPECT_EQ(broker->vaultFenceState(vault),
              (VaultFenceProjection{vault, "current", 0, 0, false, std::nullopt}));

    // The refusal is placed in the store by hand, so no real head has to be refused. That marker
    // alone turns the stage from current to heldByRefusedHead.
    const VaultHeadRefusalMarker marker(vault, std::string(64, 'f'), {}, 0, 0,
                                        VaultRefusalNotice::Reason::boundTwo, "vault full");
    world.custody->headRefusals().record(marker, "served", 10);
    const auto held = broker->vaultFenceState(vault);
    EXPECT_EQ(held.stage, "heldByRefusedHead");
    // This request carries no display name for the vault, so the notice falls back to a short
    // identifier derived from the account and the vault.
    EXPECT_EQ(held.refusalNotice,
              VaultRefusalNotice::headRefused(
                  "the vault " + VaultDisplayName::shortID(world.account, vault),
                  VaultRefusalNotice::Reason::boundTwo));

    // A day offline routes to unsent changes, and then no refusal is named.
    world.clock->advance(90'000);
    world.custody->fence().sample(vault);
    // One step of 90,000 seconds is 25 hours, past a day even without the step before the sample.
    // The test does not clear the refusal marker, so the new stage is what drops the notice.
    world.clock->advance(90'000);
    const auto routed = broker->vaultFenceState(vault);
    EXPECT_EQ(routed.stage, "routingToUnsentChanges");
    EXPECT_EQ(routed.refusalNotice, std::nullopt);
}

// --- Metadata plane -------------------------------------------------------------------------

TEST(BrokerVaultCustodyTest, RenderListCountsWaitingRecordsAndCarriesThePlanesList) {
    CustodyWorld world;
    auto broker = world.world.broker();
    broker->installVaultCustody(world.composition());
    const UUID vault = vaultNumber(1);
    world.listItems(vault, {vaultNumber(10)});

    auto surface = broker->vaultRenderList(vault, std::nullopt);
    EXPECT_EQ(surface.state, "current");
    EXPECT_EQ(surface.notice, std::nullopt);
    EXPECT_EQ(surface.waitingNotice, std::nullopt);
    EXPECT_EQ(surface.recordsWaiting, 0);
    ASSERT_EQ(surface.items.size(), 1u);
    EXPECT_EQ(surface.items[0].itemID, vaultNumber(10));

    // A folder that fails to fold does not add to recordsWaiting. The two item failures recorded
    // next do, which gives 2.
    world.custody->foldFailures().record({vault, std::string(32, '1'), 1, VaultRecordKind::folder});
    EXPECT_EQ(broker->vaultRenderList(vault, std::nullopt).recordsWaiting, 0);

    world.custody->foldFailures().record({vault, std::string(32, '2'), 1, VaultRecordKind::item});
    world.custody->foldFailures().record({vault, std::string(32, '3'), 1, VaultRecordKind::item});
    // A blocking folder marker still stands, so the plane shows the notice with its list.
    surface = broker->vaultRenderList(vault, std::nullopt);
    // The false flag says there are no other records to show: the store holds no live records yet,
    // although the plane already lists one item.
    EXPECT_EQ(surface.recordsWaiting, 2);
    EXPECT_EQ(surface.waitingNotice, VaultFoldFailureNotice::recordsWaiting(2, false));

    // Two waiting among five live records leaves others to show; among two, none.
    for (char fill : {'a', 'b', 'c', 'd', 'e'}) {
        world.custody->store().storeCurrent(world.record(std::string(32, fill), 1), vault);
    }
    // An arriving record is counted as applied but not yet folded, separately from the current
    // ones stored above.
    world.custody->store().storeArriving(world.record(std::string(32, 'f'), 1), vault);
    surface = broker->vaultRenderList(vault, std::nullopt);
    EXPECT_EQ(surface.waitingNotice, VaultFoldFailureNotice::recordsWaiting(2, true));
    EXPECT_EQ(surface.appliedNotYetFolded, 1);
    // Removing a, b and c leaves d and e, so two live records face two waiting ones and the flag
    // goes back to false. The stored wire IDs differ from those of the failure markers, so the
    // flag comes from comparing counts, not from matching identifiers.
    for (char fill : {'a', 'b', 'c'}) {
        world.custody->store().remove(std::string(32, fill), vault);
    }
    EXPECT_EQ(broker->vaultRenderList(vault, std::nullopt).waitingNotice,
              VaultFoldFailureNotice::recordsWaiting(2, false));
}

TEST(BrokerVaultCustodyTest, AFoldFailedVaultWithoutAPreviousListRendersEmptyWithTheNotice) {
    CustodyWorld world;
    auto broker = world.world.broker();
    broker->installVaultCustody(world.composition());
    const UUID vault = vaultNumber(1);
    // A failure on the vault record itself blocks folding. No list was set up for this vault, so
    // there is nothing earlier to fall back on and the items and folders come back empty.
    world.custody->foldFailures().record({vault, std::string(32, '1'), 1, VaultRecordKind::vault});
    const auto surface = broker->vaultRenderList(vault, std::nullopt);
    EXPECT_EQ(surface.state, "foldFailed");
    // With no name passed, the expected notice is built from the same fallback name that resolve
    // derives from the vault and the account.
    EXPECT_EQ(surface.notice, VaultFoldFailureNotice::text(VaultDisplayName::resolve(
                                  std::nullopt, vault, world.account)));
    EXPECT_TRUE(surface.items.empty());
    EXPECT_TRUE(surface.folders.empty());
    EXPECT_TRUE(world.owner->reasons().empty());
}

TEST(BrokerVaultCustodyTest, WriteMetadataChecksBeforeAskingAndHandsBackTheSealedRecord) {
    CustodyWorld world;
    auto broker = world.world.broker();
    broker->installVaultCustody(world.composition());
    const UUID vault = vaultNumber(1);
    const std::string minted = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
    // Returns a callable for the error helpers to run. The kind, identifier and name are captured
    // by value because these parameters are gone by the time it is called.
    auto write = [&](std::string kind, std::string id, std::optional<std::string> name) {
        return [&broker, vault, kind, id, name] {
            broker->vaultWriteMetadata({vault, name, kind, id, 1, 1, platform::Bytes{'{', '}'}});
        };
    };
    // Kinds are matched exactly, so a capital letter is enough for a refusal.
    for (const char* kind : {"tomb", "Item", "credential"}) {
        EXPECT_EQ(errorOf(write(kind, "x", "Home")),
                  QuorvaneError::invalidInput("That is not a record kind this release writes."))
            << kind;
    }
    // The value kind is recognised, so it passes the first check and is then turned away because
    // this plane does not seal it.
    EXPECT_EQ(errorOf(write("value", minted + "|v1", "Home")),
              QuorvaneError::invalidInput(
                  "Only a vault, item or folder record is sealed through the metadata plane."));
    // Here the part before the bar is not a UUID, and the account error comes back in place of the
    // plane error above. The identifier is therefore checked before the limit on kinds, and
    // swapping the two would change this message.
    EXPECT_EQ(errorOf(write("value", "github|v1", "Home")),
              QuorvaneError::invalidInput(
                  "A credential's account must be an identifier Quorvane minted."));
    // 65 characters is one over the limit of 64, and the error carries both numbers. It has its
    // own type, so it is captured with optionalErrorOf.
    const auto tooLong = optionalErrorOf<VaultDisplayNameError>(
        write("vault", vault.lowercased(), std::string(65, 'n')));
    ASSERT_TRUE(tooLong);
    EXPECT_EQ(*tooLong, VaultDisplayNameError::nameTooLong(65, 64));
    // None of the six refused writes reached the owner, so bad input never costs a prompt.
    EXPECT_TRUE(world.owner->reasons().empty());

    // The test's key custody opens keys, so the write seals and the record comes back.
    const auto sealed = broker->vaultWriteMetadata(
        {vault, std::nullopt, "item", vaultNumber(9).lowercased(), 3, 2, platform::Bytes{'{', '}'}});
    // Revision 3 and key generation 2 differ on purpose, so swapping the two fields would show.
    EXPECT_EQ(sealed.revision, 3);
    EXPECT_EQ(sealed.keyGeneration, 2);
    // The caller sends an item identifier, not a wire ID. The broker derives the wire ID from the
    // custody's identity key and that identifier.
    EXPECT_EQ(sealed.wireID, VaultWireID::compute(world.custody->identityKey(),
                                                  VaultRecordSubject::item(vaultNumber(9))));
    ASSERT_EQ(world.owner->reasons().size(), 1u);
    // The prompt names the vault by its short identifier because the request gave no name, and it
    // speaks of one vault.
    EXPECT_EQ(world.owner->reasons()[0],
              BatchFlow::metadataPlane({"the vault " + VaultDisplayName::shortID(world.account, vault)})
                  .reason(1));

    // This build's own key custody refuses every vault key.
    CustodyWorld shipped(std::make_shared<SliceBPendingKeyCustody>());
    auto other = shipped.world.broker();
    other->installVaultCustody(shipped.composition());
    EXPECT_EQ(errorOf([&] {
                  other->vaultWriteMetadata({vault, "Home", "folder", vaultNumber(8).lowercased(),
                                             1, 1, platform::Bytes{'{', '}'}});
              }).errorDescription(),
              std::string(SliceBPendingKeyCustody::refusal));
}

TEST(BrokerVaultCustodyTest, OpeningThePlaneAsksOnceForEveryVaultAndPassesTheCustodysRefusal) {
    CustodyWorld world;
    auto broker = world.world.broker();
    broker->installVaultCustody(world.composition());
    world.listItems(vaultNumber(1), {vaultNumber(10)});
    // Two vaults are opened under a single prompt. It lists both names, and the count passed to
    // reason is 2.
    broker->vaultOpenMetadataPlane({vaultNumber(1), vaultNumber(2)}, {"Home", "Work"});
    ASSERT_EQ(world.owner->reasons().size(), 1u);
    EXPECT_EQ(world.owner->reasons()[0], BatchFlow::metadataPlane({"Home", "Work"}).reason(2));
    // Opened, the list renders without asking again.
    EXPECT_EQ(broker->vaultRenderList(vaultNumber(1), std::nullopt).items.size(), 1u);
    EXPECT_EQ(world.owner->reasons().size(), 1u);

    CustodyWorld shipped(std::make_shared<SliceBPendingKeyCustody>());
    auto other = shipped.world.broker();
    other->installVaultCustody(shipped.composition());
    EXPECT_EQ(errorOf([&] { other->vaultOpenMetadataPlane({vaultNumber(1)}, {"Home"}); })
                  .errorDescription(),
              std::string(SliceBPendingKeyCustody::refusal));
    // Listing local deletions also needs the vault's keys, so it meets the same refusal as opening
    // the plane.
    EXPECT_EQ(errorOf([&] { other->vaultListLocalDeletions(vaultNumber(1)); }).errorDescription(),
              std::string(SliceBPendingKeyCustody::refusal));
}

// --- Deletions on this Mac only -------------------------------------------------------------

TEST(BrokerVaultCustodyTest, LocalDeletionsQueueListAndRestore) {
    CustodyWorld world;
    auto broker = world.world.broker();
    broker->installVaultCustody(world.composition());
    const UUID vault = vaultNumber(1);
    for (const char* kind : {"tomb", "items"}) {
        EXPECT_EQ(errorOf([&] { broker->vaultEnqueueLocalDeletion({vault, "w", kind, "x", 1, 1}); }),
                  QuorvaneError::invalidInput("That is not a record kind this release queues."));
    }
    // The queue is read directly to show that the refused kinds left no row behind.
    EXPECT_EQ(world.custody->queue().count(vault), 0);

    const UUID item = vaultNumber(10);
    const std::string wire(32, 'a');
    EXPECT_EQ(broker->vaultEnqueueLocalDeletion({vault, wire, "item", item.lowercased(), 1, 1}),
              (VaultDeletionQueueCountProjection{vault, 1, 0}));
    // The clock moves before the same wire ID is queued again. The second call replaces the first
    // row, so the count stays 1, and the list below must show the later time.
    world.clock->advance(3);
    EXPECT_EQ(broker->vaultEnqueueLocalDeletion({vault, wire, "item", item.lowercased(), 2, 2}),
              (VaultDeletionQueueCountProjection{vault, 1, 0}));
    broker->vaultEnqueueLocalDeletion(
        {vault, std::string(32, 'b'), "folder", vaultNumber(11).lowercased(), 1, 1});
    broker->vaultEnqueueLocalDeletion({vault, std::string(32, 'c'), "item", item.toString(), 1, 1});

    world.listItems(vault, {item});
    const auto list = broker->vaultListLocalDeletions(vault);
    // The queue holds three rows by now, but the list shows just the one whose kind and identifier
    // text match an item in the plane.
    ASSERT_EQ(list.rows.size(), 1u);  // neither the folder nor the upper-case id
    EXPECT_EQ(list.rows[0].wireID, wire);
    EXPECT_EQ(list.rows[0].label, "Item " + item.toString().substr(0, 4));
    EXPECT_EQ(list.rows[0].queuedAtMonotonic, world.clock->uptime());

    // Listing may itself have asked the owner, so the prompts are counted from here and not from
    // zero.
    const auto asked = world.owner->reasons().size();
    const auto notQueued = optionalErrorOf<VaultDeletionQueueRefusal>(
        [&] { broker->vaultRestoreLocalDeletion({vault, std::string(32, 'f')}); });
    ASSERT_TRUE(notQueued);
    EXPECT_EQ(notQueued->errorDescription(), "That record is not hidden on this computer.");
    // The owner is asked before the queue is searched, so even a record that was never queued
    // costs one prompt.
    EXPECT_EQ(world.owner->reasons().size(), asked + 1);

    world.owner->refuseNext();
    const auto declined = optionalErrorOf<VaultDeletionQueueRefusal>(
        [&] { broker->vaultRestoreAllLocalDeletions(vault); });
    ASSERT_TRUE(declined);
    EXPECT_EQ(declined->errorDescription(),
              "Quorvane could not confirm it is you, so nothing was restored.");

    // The declined restore changed nothing, so the queue still held three rows. Restoring one
    // leaves 2 queued and reports 1 restored.
    EXPECT_EQ(broker->vaultRestoreLocalDeletion({vault, wire}),
              (VaultDeletionQueueCountProjection{vault, 2, 1}));
    // Queuing the record again brings the total back to three. Restoring everything then reports
    // 3, including the two rows that the list left out.
    broker->vaultEnqueueLocalDeletion({vault, wire, "item", item.lowercased(), 1, 1});
    EXPECT_EQ(broker->vaultRestoreAllLocalDeletions(vault),
              (VaultDeletionQueueCountProjection{vault, 0, 3}));
    // An empty queue is not an error: the owner is still asked once, and the result is 0 queued
    // and 0 restored.
    const auto before = world.owner->reasons().size();
    EXPECT_EQ(broker->vaultRestoreAllLocalDeletions(vault),
              (VaultDeletionQueueCountProjection{vault, 0, 0}));
    EXPECT_EQ(world.owner->reasons().size(), before + 1);
}

}  // namespace
}  // namespace quorvane
