#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/remote/RemoteApprovalBroker.hpp"
#include "QuorvaneCore/remote/RemoteDecisionProjections.hpp"
#include "QuorvaneCore/remote/RemoteMirroringSetting.hpp"
#include "QuorvaneCore/remote/RemoteMirroringSettingStore.hpp"
#include "QuorvaneCore/remote/RemoteSignedRecords.hpp"
#include "QuorvanePresentation/development/DevelopmentFixtures.hpp"

namespace quorvane {

// The fixed world the phone-approval screens are drawn and checked in without a paired
// phone, an account or a broker. Every value is a constant built once on first use; every
// date is a fixed instant around `instant()`, never the clock. Nothing here reads the
// metadata store, the keychain or the network, and nothing is kept on disk.
struct RemoteApprovalFixture {
    RemoteApprovalFixture() = delete;

    // The fixture instant T: 2025-09-11 14:13:20 UTC.
    static constexpr std::int64_t instantSeconds = 1757600000;
    // T + the given number of seconds.
    static Date instant(std::int64_t offsetSeconds = 0);

    static constexpr std::string_view firstPhoneID = "AAAAAAAA-0000-4000-8000-00000000BEEF";
    static constexpr std::string_view secondPhoneID = "AAAAAAAA-0000-4000-8000-00000000CAFE";

    // "Tovi's iPhone" (paired at T, 2 live grants, 1 waiting to be armed) and "Workshop
    // iPad" (paired at T + 300000, re-paired to generation 2, nothing live).
    static const std::vector<RemotePairedDevice>& phones();
    static const UUID& grantID();
    static const UUID& projectID();
    static const UUID& productionEnvironmentID();
    // What the Mac shows before arming the first phone's grant over checkout-web.
    static const RemoteArmingDisclosureProjection& armingPrompt();
    // What arming that grant returns.
    static const GrantSummary& armedSummary();

    // The six outcomes of a phone's decision.
    static const RemoteDecisionOutcomeProjection& allowedOnce();
    static const RemoteDecisionOutcomeProjection& grantedPendingArm();
    static const RemoteDecisionOutcomeProjection& denied();
    static const RemoteDecisionOutcomeProjection& refusedCoverageEmpty();
    static const RemoteDecisionOutcomeProjection& refusedReplay();
    static const RemoteDecisionOutcomeProjection& noDecisionYet();
    // The six in the order the Activity sheet shows them: allowed once, granted pending
    // arm, denied, refused for coverage, refused as a replay, no decision yet.
    static const std::vector<RemoteDecisionOutcomeProjection>& decisions();

    // The pairing code created at T, with placeholder thumbprints and nonce.
    static const RemotePairingPayload& pairingPayload();
    // The phone's answer to that code, with placeholder thumbprints of its own.
    static const RemoteSASInputs& sasInputs();

    // A metadata document with one project, its production environment, the first
    // phone's pairing record and one production grant that phone decided; armed at
    // T + 100 when `armed`. Built afresh on every call: its one binding id is random.
    static QuorvaneMetadata bannerState(bool armed);
    // The production banner of that document's grant.
    static std::optional<GrantPolicy::ProductionBanner> productionBanner(bool armed);
};

// A broker held in memory that answers the phone-approval views from the fixture values.
// Called from the window's background threads, so every member is behind one lock; each
// call runs whole before the next begins.
class InMemoryRemoteApprovalBroker final : public RemoteApprovalBroker {
  public:
    static constexpr std::string_view notPairedMessage = "That phone is not paired with this Mac.";
    static constexpr std::string_view grantGoneMessage = "That grant no longer exists.";

    // Starts with no unpair on record, no mirroring call and a fresh mirroring setting
    // (when away, no consent).
    InMemoryRemoteApprovalBroker(std::vector<RemotePairedDevice> phones,
                                 RemoteArmingDisclosureProjection armingPrompt,
                                 RemoteDecisionOutcomeProjection outcome);
    // Over the fixture phones (or none), the fixture arming prompt and the granted-pending-
    // arm outcome.
    static std::shared_ptr<InMemoryRemoteApprovalBroker> withFixturePhones();
    static std::shared_ptr<InMemoryRemoteApprovalBroker> withoutPhones();

    std::vector<RemotePairedDevice> phones() const;
    // The grant ids the last unpair reported as ended.
    std::vector<std::string> lastUnpairEndedGrants() const;
    RemoteMirroringSetting mirroringSetting() const;
    // One entry per mirroring call, in call order: "read", "acknowledge:<phone id>",
    // "move:<position's raw value>".
    std::vector<std::string> mirroringCalls() const;

    std::vector<RemotePairedDevice> pairedDevices() override;
    // Ends as many fresh grant ids as the phone had live grants; the id must match exactly.
    std::vector<std::string> unpair(const std::string& phoneDeviceID) override;
    RemoteArmingDisclosureProjection armingPrompt(const UUID& grantID) override;
    GrantSummary arm(const UUID& grantID) override;
    RemoteDecisionOutcomeProjection applyDecision(const std::string& pendingID) override;
    RemoteMirroringSetting remoteMirroringSetting() override;
    // Records a consent acknowledged at T; the phone id is not looked up.
    RemoteMirroringSetting acknowledgeRemoteMirroringConsent(
        const std::string& phoneDeviceID) override;
    RemoteMirroringSetting moveRemoteMirroring(RemoteMirrorEligibility::Position position) override;

  private:
    mutable std::mutex lock_;
    std::vector<RemotePairedDevice> phones_;
    RemoteArmingDisclosureProjection armingPrompt_;
    RemoteDecisionOutcomeProjection outcome_;
    std::vector<std::string> lastUnpairEndedGrants_;
    RemoteMirroringSetting mirroringSetting_;
    std::vector<std::string> mirroringCalls_;
};

// A broker that cannot be reached: every call, reads included, fails with a transport
// error carrying its message.
class RefusingRemoteApprovalBroker final : public RemoteApprovalBroker {
  public:
    explicit RefusingRemoteApprovalBroker(std::string message) : message_(std::move(message)) {}

    const std::string& message() const noexcept { return message_; }

    std::vector<RemotePairedDevice> pairedDevices() override;
    std::vector<std::string> unpair(const std::string& phoneDeviceID) override;
    RemoteArmingDisclosureProjection armingPrompt(const UUID& grantID) override;
    GrantSummary arm(const UUID& grantID) override;
    RemoteDecisionOutcomeProjection applyDecision(const std::string& pendingID) override;
    RemoteMirroringSetting remoteMirroringSetting() override;
    RemoteMirroringSetting acknowledgeRemoteMirroringConsent(
        const std::string& phoneDeviceID) override;
    RemoteMirroringSetting moveRemoteMirroring(RemoteMirrorEligibility::Position position) override;

  private:
    [[noreturn]] void refuse() const;

    std::string message_;
};

// A mirroring-setting store that keeps every setting it is handed, in order. Not locked:
// its users call it from one thread.
class RecordingMirroringStore final : public RemoteMirroringSettingStore {
  public:
    explicit RecordingMirroringStore(RemoteMirroringSetting setting = {})
        : setting(std::move(setting)) {}

    RemoteMirroringSetting load() override { return setting; }
    void save(const RemoteMirroringSetting& value) override {
        setting = value;
        saved.push_back(value);
    }

    std::vector<RemoteMirroringSetting> saved;
    RemoteMirroringSetting setting;
};

// What each QUORVANE_OPEN_REMOTE route (read by DevelopmentRoutes::remoteFixture()) puts
// behind the phone-approval screens.
struct RemoteFixtureRoutes {
    RemoteFixtureRoutes() = delete;

    static constexpr std::string_view environmentVariable = "QUORVANE_OPEN_REMOTE";
    static constexpr std::string_view unavailableMessage =
        "The Quorvane credential broker service is unavailable.";

    // "pairing-qr" and "pairing-words" open the pairing ceremony.
    static bool opensCeremony(RemoteFixtureRoute route) noexcept;
    // A new broker double on every call: a refusing one for "devices-unavailable", an
    // in-memory one without phones for "devices-empty", else one over the fixture phones.
    static std::shared_ptr<RemoteApprovalBroker> broker(RemoteFixtureRoute route);
    // The route this process's environment and bundle name; none in a production build.
    static std::optional<RemoteFixtureRoute> current();
};

}  // namespace quorvane
