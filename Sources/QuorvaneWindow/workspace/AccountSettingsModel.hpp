#pragma once

#include <QtCore/QFlags>
#include <QtCore/QObject>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneWindow/workspace/CoalescedChanges.hpp"
#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCore/account/AccountReads.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePresentation/development/AccountFixtureRoute.hpp"
#include "QuorvanePresentation/account/AccountLiveReads.hpp"
#include "QuorvanePresentation/account/AccountReadState.hpp"
#include "QuorvanePresentation/account/PartnerOffer.hpp"

namespace quorvane {

namespace desktop {
class Background;
class NotificationBus;
}  // namespace desktop

// What the model runs on and tells. Absent runner and bus are the window's shared ones.
struct AccountSettingsEnvironment {
    desktop::Background* background = nullptr;
    desktop::NotificationBus* bus = nullptr;
    // The development switch that shows the sample partner offer in place of the live
    // catalog; always off in a production build.
    bool showsSampleOffer = false;
};

// The model behind every card that shows the owner's account: whether this computer is linked
// and as which device, one state per account read, the partner offers and the outcome of
// a sign-out. Each read runs when a card first asks for it and only once for the life of
// the model; a card shown again shows the answer it had.
//
// Confined to the GUI thread. The blocking work (the client's keychain reads and requests,
// the catalog request) runs on the background runner, and every state change happens in
// its continuation on the GUI thread, so the "already asked" checks are made before the
// first suspension and two overlapping calls of one load start its read once.
class AccountSettingsModel : public QObject {
    Q_OBJECT

  public:
    enum Aspect : unsigned {
        LinkAspect = 1u << 0,
        PerksAspect = 1u << 1,
        MessageAspect = 1u << 2,
        WorkingAspect = 1u << 3,
        ProfileAspect = 1u << 4,
        DevicesAspect = 1u << 5,
        ConnectionsAspect = 1u << 6,
        ReferralsAspect = 1u << 7,
        ActivityAspect = 1u << 8,
        MfaAspect = 1u << 9,
        DeletionRequestAspect = 1u << 10,
    };
    Q_DECLARE_FLAGS(Aspects, Aspect)

    // Posted with no object once a sign-out went through; the window root returns to the
    // sign-in screen on it.
    static constexpr std::string_view signedOutNotification = "quorvane.signIn.signedOut";

    static constexpr std::string_view localOnlySignOutMessage =
        "This computer was signed out locally. To revoke this device from your account, open "
        "Devices & MCP clients on the web. Local vault data and provider connections were "
        "preserved.";
    static constexpr std::string_view revokedSignOutMessage =
        "This computer was signed out and revoked from your account. Local vault data and provider "
        "connections were preserved.";

    static constexpr std::string_view catalogAddressFailure =
        "The partner catalog cannot be opened from this computer.";
    static constexpr std::string_view catalogUnreachable =
        "The partner catalog could not be reached.";

    // Where this computer's link stands, as the cards read it.
    struct LinkPhase {
        enum class Case { linked, failed, loading, signedOut };
        Case kind = Case::loading;
        std::optional<LinkedAccountSummary> summary;  // linked
        std::string sentence;                         // failed

        friend bool operator==(const LinkPhase&, const LinkPhase&) = default;
    };

    using Environment = AccountSettingsEnvironment;

    // The live model: the reads over this computer's device session on `client`, the catalog
    // through `transport`.
    AccountSettingsModel(std::shared_ptr<DeviceAccount> client,
                         std::shared_ptr<AccountHTTPTransport> transport,
                         Environment environment = {}, QObject* parent = nullptr);

    // The model of a development fixture, or the live one over the account service this
    // build names (the process's account and the production transport) when there is no
    // route or the build is a production one, which never shows a fixture.
    static std::unique_ptr<AccountSettingsModel> make(
        std::optional<AccountFixtureRoute> fixture, Environment environment = {},
        const platform::BundleSettings& settings = platform::BundleSettings::main());

    ~AccountSettingsModel() override;

    // --- State -------------------------------------------------------------------------

    const AccountReadState<std::optional<LinkedAccountSummary>>& link() const { return link_; }
    const AccountReadState<std::vector<PartnerOffer>>& perks() const { return perks_; }
    const std::optional<std::string>& message() const { return message_; }
    bool messageIsError() const { return messageIsError_; }
    bool isWorking() const { return isWorking_; }
    const AccountReadState<AccountProfile>& profile() const { return profile_; }
    const AccountReadState<AccountDeviceListing>& devices() const { return devices_; }
    const AccountReadState<AccountConnectionListing>& connections() const { return connections_; }
    const AccountReadState<AccountReferralSummary>& referrals() const { return referrals_; }
    const AccountReadState<std::vector<AccountActivityEvent>>& activity() const {
        return activity_;
    }
    const AccountReadState<AccountMfaStatus>& mfa() const { return mfa_; }
    const AccountReadState<std::optional<AccountDeletionRequest>>& deletionRequest() const {
        return deletionRequest_;
    }

    LinkPhase linkPhase() const { return linkPhase(link_); }
    // The phase a link read puts the cards in: a read without an account is signed out, a
    // refusal fails with its sentence (a route gap's sentence for an unavailable read).
    static LinkPhase linkPhase(const AccountReadState<std::optional<LinkedAccountSummary>>& link);
    bool isLinked() const;
    std::optional<std::string> deviceFingerprint() const;
    // When this computer was linked, as the device read tells: absent until the devices are read
    // and when no device carries this computer's fingerprint.
    std::optional<Date> thisMacLinkedAt() const;
    bool usesFixtureReads() const { return usesFixtureReads_; }

    // Whether a view already started the model (see startOnce()).
    bool loaded() const { return loaded_; }

    // --- Operations --------------------------------------------------------------------

    // The views' start: the first call reads the link, later ones do nothing.
    void startOnce();
    // Reads the link again; the read states and the offers stay as they are.
    void reload();

    // Each starts its read once; a second call returns at once, whoever made the first.
    void loadProfile();
    void loadDevices();
    void loadConnections();
    void loadReferrals();
    void loadActivity();
    void loadMfaStatus();
    void loadDeletionRequest();
    // Asks the account service's public partner catalog, once.
    void loadPerks();

    // Signs this computer out: the service is asked to revoke the device session and this computer's
    // account records go. Ignored while a sign-out already runs, so one request revokes
    // and one notification tells.
    void signOut();

  Q_SIGNALS:
    // What changed, coalesced to one emission per turn of the event loop.
    void changed(AccountSettingsModel::Aspects aspects);

  private:
    AccountSettingsModel(std::shared_ptr<DeviceAccount> client,
                         std::shared_ptr<AccountHTTPTransport> transport,
                         std::shared_ptr<AccountReadsSource> reads, bool usesFixtureReads,
                         std::optional<LinkedAccountSummary> fixtureLink, Environment environment,
                         QObject* parent);

    template <class T, class Read>
    void load(std::string key, AccountReadState<T> AccountSettingsModel::*field, Read read,
              Aspect aspect);
    void notify(Aspects aspects);
    desktop::Background& background() const;

    AccountReadState<std::optional<LinkedAccountSummary>> link_ =
        AccountReadState<std::optional<LinkedAccountSummary>>::loading();
    AccountReadState<std::vector<PartnerOffer>> perks_ =
        AccountReadState<std::vector<PartnerOffer>>::loading();
    std::optional<std::string> message_;
    bool messageIsError_ = false;
    bool isWorking_ = false;
    AccountReadState<AccountProfile> profile_ = AccountReadState<AccountProfile>::loading();
    AccountReadState<AccountDeviceListing> devices_ =
        AccountReadState<AccountDeviceListing>::loading();
    AccountReadState<AccountConnectionListing> connections_ =
        AccountReadState<AccountConnectionListing>::loading();
    AccountReadState<AccountReferralSummary> referrals_ =
        AccountReadState<AccountReferralSummary>::loading();
    AccountReadState<std::vector<AccountActivityEvent>> activity_ =
        AccountReadState<std::vector<AccountActivityEvent>>::loading();
    AccountReadState<AccountMfaStatus> mfa_ = AccountReadState<AccountMfaStatus>::loading();
    AccountReadState<std::optional<AccountDeletionRequest>> deletionRequest_ =
        AccountReadState<std::optional<AccountDeletionRequest>>::loading();

    std::shared_ptr<DeviceAccount> client_;
    std::shared_ptr<AccountHTTPTransport> transport_;
    std::shared_ptr<AccountReadsSource> reads_;
    bool usesFixtureReads_ = false;
    std::optional<LinkedAccountSummary> fixtureLink_;
    Environment environment_;
    bool loaded_ = false;
    bool perksRequested_ = false;
    std::set<std::string> requested_;
    CoalescedChanges<Aspects> changes_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(AccountSettingsModel::Aspects)

}  // namespace quorvane
