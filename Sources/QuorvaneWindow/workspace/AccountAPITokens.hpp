#pragma once

#include <QtCore/QFlags>
#include <QtCore/QObject>
#include <QtCore/QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneWindow/workspace/CoalescedChanges.hpp"
#include "QuorvaneCore/disclosure/ClipboardLease.hpp"
#include "QuorvaneCore/disclosure/ConcealedPasteboard.hpp"
#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePresentation/account/AccountAPITokens.hpp"
#include "QuorvanePresentation/development/AccountFixtureRoute.hpp"
#include "QuorvanePresentation/account/AccountReadState.hpp"

namespace quorvane {

namespace desktop {
class Background;
}

// What the token models run on. Absent runner and clock are the window's shared runner
// and the system clock; `ticking` off leaves the half-second countdown to the caller's
// tick(), so tests never wait on a real timer.
struct AccountTokensEnvironment {
    desktop::Background* background = nullptr;
    const platform::Clock* clock = nullptr;
    bool ticking = true;
    // The development token-sheet capture route ("new", "issued" or "revoked"); absent:
    // read from the running program's launch routes, never honoured in production.
    std::function<std::optional<std::string>()> tokenSheetCapture;
};

// The one way a new token's value leaves the application: spent once onto a concealed
// clipboard, registered so that quitting still takes it off, counted down for 45 seconds
// and then cleared, but only when nothing else has written to the clipboard since. Once
// it has ended the countdown stays on screen at 0 for a moment, then goes.
//
// Confined to the GUI thread; the spend itself (which may wait for the clipboard) runs
// on the background runner. Destroying a lease stops its countdown and nothing else: a
// value still registered is cleared at quit if it is still there.
class OneTimeValueLease : public QObject {
    Q_OBJECT

  public:
    enum Aspect : unsigned {
        CountdownAspect = 1u << 0,
        OutcomeAspect = 1u << 1,
        MessageAspect = 1u << 2,
        SpentAspect = 1u << 3,
    };
    Q_DECLARE_FLAGS(Aspects, Aspect)

    static constexpr int leaseSeconds = 45;
    static constexpr std::chrono::milliseconds tickInterval{500};
    // How long an ended countdown still shows 0 before it goes.
    static constexpr std::chrono::milliseconds lingerAfterEnd{1500};

    static constexpr std::string_view alreadyCopiedMessage =
        "This value has already been copied once. It cannot be shown or copied again.";
    static constexpr std::string_view notPlacedMessage =
        "The value could not be placed on the clipboard. It has been discarded and cannot be "
        "shown again.";
    static constexpr std::string_view expiredClearedMessage =
        "The lease expired and the clipboard was cleared.";
    static constexpr std::string_view expiredLeftAloneMessage =
        "The lease expired. Something else had written to the clipboard, so it was left alone.";
    static std::string copiedMessage();

    // Over the session's clipboard when `pasteboard` is null. Writes and starts nothing.
    explicit OneTimeValueLease(std::shared_ptr<ConcealedPasteboard> pasteboard = nullptr,
                               AccountTokensEnvironment environment = {},
                               QObject* parent = nullptr);
    ~OneTimeValueLease() override;

    int remainingSeconds() const { return remainingSeconds_; }
    ClipboardLeaseOutcome outcome() const { return outcome_; }
    const std::optional<std::string>& message() const { return message_; }
    bool hasSpent() const { return hasSpent_; }
    // A written value is still under the lease.
    bool isLeaseActive() const { return changeCountAtWrite_.has_value() && isPending(); }
    // Whether the countdown shows: while the lease runs and briefly after it ended.
    bool showsCountdown() const { return showsCountdown_; }

    // Spends the value at most once over the lease's life: a second request, or one that
    // arrives while the first still writes, does nothing. Every failure ends in message().
    void copy(std::shared_ptr<OneTimeSecret> value, std::function<void()> done = {});
    // Ends the lease now; any number of times, at any point.
    ClipboardLeaseOutcome endNow();
    // One step of the countdown; the half-second timer calls it.
    void tick();

  Q_SIGNALS:
    void changed(OneTimeValueLease::Aspects aspects);

  private:
    bool isPending() const { return outcome_ == ClipboardLeaseOutcome::pending; }
    void notify(Aspects aspects);
    void startTicker();
    void expire(ClipboardLeaseOutcome outcome);
    desktop::Background& background() const;
    const platform::Clock& clock() const;

    std::shared_ptr<ConcealedPasteboard> pasteboard_;
    AccountTokensEnvironment environment_;
    const UUID ownership_;
    QTimer ticker_;
    int remainingSeconds_ = 0;
    ClipboardLeaseOutcome outcome_ = ClipboardLeaseOutcome::pending;
    std::optional<std::string> message_;
    bool hasSpent_ = false;
    bool showsCountdown_ = false;
    std::optional<std::int64_t> changeCountAtWrite_;
    std::optional<platform::MonotonicTime> expiresAt_;
    std::optional<platform::MonotonicTime> lingerEndsAt_;
    CoalescedChanges<Aspects> changes_;
};

// The model behind the API tokens section and its sheets: the listing as an account-read
// state, the draft of a new token and why it was refused, the token just issued with its
// one-time value, the token the owner asked to revoke and the section's status line.
//
// Confined to the GUI thread; every call of the source runs on the background runner and
// its answer is applied in a continuation there. Operations are not serialised against
// each other: the last listing to arrive is the one shown.
class APITokensModel : public QObject {
    Q_OBJECT

  public:
    enum Aspect : unsigned {
        ListingAspect = 1u << 0,
        DraftAspect = 1u << 1,
        DraftErrorAspect = 1u << 2,
        CreatingAspect = 1u << 3,
        IssuedAspect = 1u << 4,
        PendingRevokeAspect = 1u << 5,
        MessageAspect = 1u << 6,
        LinkedAtAspect = 1u << 7,
    };
    Q_DECLARE_FLAGS(Aspects, Aspect)

    using Listing = AccountReadState<AccountTokenListing>;

    static constexpr std::string_view loadingReason = "Loading your tokens\u2026";

    explicit APITokensModel(std::shared_ptr<AccountTokenSource> source,
                            AccountTokensEnvironment environment = {}, QObject* parent = nullptr);
    // Over this computer's device session on the process's account on the service the settings
    // name; over the fixture's source when a development build names a fixture.
    static std::unique_ptr<APITokensModel> make(
        std::optional<AccountFixtureRoute> fixture, AccountTokensEnvironment environment = {},
        const platform::BundleSettings& settings = platform::BundleSettings::main());
    ~APITokensModel() override;

    const Listing& listing() const { return listing_; }
    const APITokenDraft& draft() const { return draft_; }
    const std::optional<std::string>& draftError() const { return draftError_; }
    bool isCreating() const { return isCreating_; }
    const std::optional<IssuedToken>& issued() const { return issued_; }
    const std::optional<AccountAPIToken>& pendingRevoke() const { return pendingRevoke_; }
    const std::optional<std::string>& message() const { return message_; }
    bool messageIsError() const { return messageIsError_; }
    const std::optional<APITokenFailure>& listingFailure() const { return listingFailure_; }
    const std::optional<Date>& thisMacLinkedAt() const { return thisMacLinkedAt_; }
    bool usesFixtureSource() const { return usesFixtureSource_; }
    const std::shared_ptr<AccountTokenSource>& source() const { return source_; }

    // The views edit these; each assignment notifies, even an equal one.
    void setDraft(APITokenDraft draft);
    void setPendingRevoke(std::optional<AccountAPIToken> token);

    // Reads the listing; `done` runs once it is applied.
    void load(std::function<void()> done = {});
    // Validates and issues the draft as it is now.
    void create(std::function<void()> done = {});
    // Revokes the token the owner confirmed: the one chosen when the confirmation was
    // pressed, so the dialog's own dismissal (which clears pendingRevoke) cannot undo it.
    // A token whose revocation is already under way is not asked for twice.
    void confirmRevoke(const AccountAPIToken& token, std::function<void()> done = {});
    // Forgets the issued token and discards its value, which can never be spent after.
    void dismissIssued();
    // Notifies only when the date changes.
    void noteThisMacLinkedAt(std::optional<Date> linkedAt);

    // Development capture hooks: only over a fixture source, and only when the capture
    // route asks, issue the sample token or revoke the first token that created others.
    // Otherwise they do nothing; `done` runs in every case.
    void captureIssuedSheetIfRequested(std::function<void()> done = {});
    void captureRevokeConfirmationIfRequested(std::function<void()> done = {});

    // Why a new token cannot be created now; absent when it can.
    std::optional<std::string> createUnavailableReason() const;

    static Listing state(const APITokenFailure& failure);
    static std::optional<std::string> deviceLinkRefusesMinting(std::optional<Date> linkedAt,
                                                               std::optional<Date> mfaEnabledAt);
    static std::string revocationMessage(const AccountAPIToken& token,
                                         const std::vector<RevokedTokenSummary>& alsoRevoked);

  Q_SIGNALS:
    void changed(APITokensModel::Aspects aspects);

  private:
    APITokensModel(std::shared_ptr<AccountTokenSource> source, bool usesFixtureSource,
                   AccountTokensEnvironment environment, QObject* parent);
    void notify(Aspects aspects);
    desktop::Background& background() const;
    std::optional<std::string> captureRoute() const;

    std::shared_ptr<AccountTokenSource> source_;
    bool usesFixtureSource_ = false;
    AccountTokensEnvironment environment_;
    Listing listing_ = Listing::loading();
    APITokenDraft draft_ = APITokenDraft::defaultDraft();
    std::optional<std::string> draftError_;
    bool isCreating_ = false;
    std::optional<IssuedToken> issued_;
    std::optional<AccountAPIToken> pendingRevoke_;
    std::optional<std::string> message_;
    bool messageIsError_ = false;
    std::optional<APITokenFailure> listingFailure_;
    std::optional<Date> thisMacLinkedAt_;
    std::set<std::string> revoking_;
    CoalescedChanges<Aspects> changes_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(OneTimeValueLease::Aspects)
Q_DECLARE_OPERATORS_FOR_FLAGS(APITokensModel::Aspects)

}  // namespace quorvane
