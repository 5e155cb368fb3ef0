/*
 * Feeds the account cards by running the blocking account calls on a background runner and turning
 * each answer into a state that the cards read. An operation first checks and sets its guard on
 * the GUI thread, then hands the runner a lambda that holds shared copies of what it needs. The
 * continuation stores the result in a field and calls notify() with the matching aspect. Link,
 * account reads, partner catalog and sign-out all follow this path, while fixture links and the
 * sample offer are stored at once without the runner.
 */
#include "QuorvaneWindow/workspace/AccountSettingsModel.hpp"

#include <QtCore/QMetaObject>
#include <QtCore/QString>

#include <chrono>
#include <utility>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvanePlatform/URLComponents.hpp"

namespace quorvane {

namespace account_settings_detail {

// The catalog's address on the origin: "/api/perks", https on the origin's own host.
std::optional<std::string> catalogAddress(const std::string& origin) {
    // Resolving an absolute path replaces whatever path the origin had. The scheme and host are
    // checked on the result, so an origin with plain http yields no address even though it parses.
    const auto base = platform::URLComponents::parse(origin);
    if (!base) {
        return std::nullopt;
    }
    const auto resolved = base->resolving("/api/perks");
    if (!resolved || resolved->scheme != "https" || resolved->host != base->host) {
        return std::nullopt;
    }
    return resolved->string();
}

}  // namespace account_settings_detail

// The client is copied rather than moved because the same argument list also builds the reads from
// it. Argument evaluation order is unspecified, so a move could leave the reads with a null
// client.
AccountSettingsModel::AccountSettingsModel(std::shared_ptr<DeviceAccount> client,
                                           std::shared_ptr<AccountHTTPTransport> transport,
                                           Environment environment, QObject* parent)
    : AccountSettingsModel(client, std::move(transport),
                           std::make_shared<DeviceSessionAccountReads>(client), false, std::nullopt,
                           environment, parent) {}

// The fixture link is used only when usesFixtureReads is true; otherwise reload() asks the client.
AccountSettingsModel::AccountSettingsModel(std::shared_ptr<DeviceAccount> client,
                                           std::shared_ptr<AccountHTTPTransport> transport,
                                           std::shared_ptr<AccountReadsSource> reads,
                                           bool usesFixtureReads,
                                           std::optional<LinkedAccountSummary> fixtureLink,
                                           Environment environment, QObject* parent)
    : QObject(parent),
      client_(std::move(client)),
      transport_(std::move(transport)),
      reads_(std::move(reads)),
      usesFixtureReads_(usesFixtureReads),
      fixtureLink_(std::move(fixtureLink)),
      environment_(environment) {}

AccountSettingsModel::~AccountSettingsModel() = default;

std::unique_ptr<AccountSettingsModel> AccountSettingsModel::make(
    std::optional<AccountFixtureRoute> fixture, Environment environment,
    const platform::BundleSettings& settings) {
    const bool production = settings.isProductionChannel();
    // The environment is a by-value copy, so clearing the switch here does not touch the caller's.
    // The constructors take the environment as given.
    if (production) {
        environment.showsSampleOffer = false;
    }
    auto client = DeviceAccount::forOrigin(DeviceAccountClient::serviceOrigin());
    auto transport = std::make_shared<URLSessionAccountTransport>();
    if (production || !fixture.has_value()) {
        return std::unique_ptr<AccountSettingsModel>(
            new AccountSettingsModel(std::move(client), std::move(transport), environment));
    }
    // A fixture model reads nothing through its client; only a sign-out uses it.
    const AccountFixtureRoute route = fixture.value();
    // This constructor is private, so std::make_unique could not call it. The model gets no
    // QObject parent, which leaves the returned pointer as its sole owner.
    return std::unique_ptr<AccountSettingsModel>(new AccountSettingsModel(
        std::move(client), std::move(transport), AccountFixtures::reads(route), true,
        AccountFixtures::link(route), environment, nullptr));
}

desktop::Background& AccountSettingsModel::background() const {
    // The environment's runner is a borrowed raw pointer and has to outlive its use here.
    return environment_.background != nullptr ? *environment_.background
                                              : desktop::Background::shared();
}

void AccountSettingsModel::notify(Aspects aspects) {
    // Callers assign the fields before they notify, so a slot reading the model on changed() finds
    // the new state.
    changes_.add(this, aspects, [this](Aspects changes) { Q_EMIT changed(changes); });
}

// --- Derived state -----------------------------------------------------------------------

AccountSettingsModel::LinkPhase AccountSettingsModel::linkPhase(
    const AccountReadState<std::optional<LinkedAccountSummary>>& link) {
    using Case = AccountReadState<std::optional<LinkedAccountSummary>>::Case;
    // There are two levels here: the read's own kind, then the optional account inside a finished
    // read. A finished read holding no account is signed out, not failed.
    switch (link.kind()) {
        case Case::value:
            if (*link.value()) {
                return {LinkPhase::Case::linked, **link.value(), {}};
            }
            return {LinkPhase::Case::signedOut, std::nullopt, {}};
        case Case::loading:
            return {LinkPhase::Case::loading, std::nullopt, {}};
        case Case::signedOut:
            return {LinkPhase::Case::signedOut, std::nullopt, {}};
        case Case::unavailable:
        case Case::sessionEnded:
        case Case::routeRefused:
        case Case::accountDeletionPending:
        case Case::failed:
            break;
    }
    // The five refusal kinds share this exit. A refusal without a sentence gives an empty string.
    return {LinkPhase::Case::failed, std::nullopt, link.sentence().value_or(std::string())};
}

bool AccountSettingsModel::isLinked() const {
    // The pointer test has to come first, since a read that holds no value has nothing to
    // dereference.
    return link_.value() != nullptr && link_.value()->has_value();
}

std::optional<std::string> AccountSettingsModel::deviceFingerprint() const {
    if (!isLinked()) {
        return std::nullopt;
    }
    return (*link_.value())->deviceFingerprint;
}

std::optional<Date> AccountSettingsModel::thisMacLinkedAt() const {
    // Joins two separate reads, so both the link and the devices must have arrived. With
    // fingerprint "b2" and devices "a1" and "b2", the second device's createdAt is returned.
    const auto fingerprint = deviceFingerprint();
    const AccountDeviceListing* listing = devices_.value();
    if (!fingerprint || listing == nullptr) {
        return std::nullopt;
    }
    for (const AccountDevice& device : listing->devices) {
        if (device.fingerprint == *fingerprint) {
            return device.createdAt;
        }
    }
    return std::nullopt;
}

// --- The link ------------------------------------------------------------------------------

void AccountSettingsModel::startOnce() {
    if (loaded_) {
        return;
    }
    // Set before the read and never reset, so a failed first read is not retried from here;
    // reload() is the way to ask again.
    loaded_ = true;
    reload();
}

void AccountSettingsModel::reload() {
    using State = AccountReadState<std::optional<LinkedAccountSummary>>;
    if (usesFixtureReads_) {
        link_ = State::of(fixtureLink_);
        notify(LinkAspect);
        return;
    }
    // The previous link stays visible until the answer arrives, as link_ is not put back to
    // loading. Overlapping reloads are not guarded against, so the last continuation to run
    // decides the state.
    background().run(
        this, [client = client_] { return client->linkedAccount(); },
        [this](std::optional<LinkedAccountSummary> summary) {
            link_ = State::of(std::move(summary));
            notify(LinkAspect);
        },
        [this](std::exception_ptr error) {
            // A failed reload replaces a link that was shown before, so isLinked() turns false.
            link_ = State::failed(Redactor::publicError(error));
            notify(LinkAspect);
        });
}

// --- The reads -----------------------------------------------------------------------------

template <class T, class Read>
void AccountSettingsModel::load(std::string key, AccountReadState<T> AccountSettingsModel::*field,
                                Read read, Aspect aspect) {
    // insert() reports false for a key already present, so a second "devices" call stops here.
    // Keys are never removed, which means a failed read is not repeated either. Each loader needs
    // its own key, or the later one would never start.
    if (!requested_.insert(std::move(key)).second) {
        return;
    }
    // The worker touches only its captured copies; the member is written in the continuation. The
    // field and aspect passed in must belong together, or views would be told of the wrong change.
    background().run(
        this, [reads = reads_, read] { return read(*reads); },
        [this, field, aspect](AccountReadResult<T> result) {
            this->*field = AccountReadState<T>::from(std::move(result));
            notify(aspect);
        });
}

void AccountSettingsModel::loadProfile() {
    load(
        "profile", &AccountSettingsModel::profile_,
        [](AccountReadsSource& reads) { return reads.profile(); }, ProfileAspect);
}

void AccountSettingsModel::loadDevices() {
    load(
        "devices", &AccountSettingsModel::devices_,
        [](AccountReadsSource& reads) { return reads.devices(); }, DevicesAspect);
}

void AccountSettingsModel::loadConnections() {
    load(
        "connections", &AccountSettingsModel::connections_,
        [](AccountReadsSource& reads) { return reads.connections(); }, ConnectionsAspect);
}

void AccountSettingsModel::loadReferrals() {
    load(
        "referrals", &AccountSettingsModel::referrals_,
        [](AccountReadsSource& reads) { return reads.referrals(); }, ReferralsAspect);
}

void AccountSettingsModel::loadActivity() {
    load(
        "activity", &AccountSettingsModel::activity_,
        [](AccountReadsSource& reads) { return reads.activity(); }, ActivityAspect);
}

void AccountSettingsModel::loadMfaStatus() {
    load(
        "mfa", &AccountSettingsModel::mfa_,
        [](AccountReadsSource& reads) { return reads.mfaStatus(); }, MfaAspect);
}

void AccountSettingsModel::loadDeletionRequest() {
    // The value is itself optional, so a finished read that found no request stays distinct from
    // one still loading.
    load(
        "deletion-request", &AccountSettingsModel::deletionRequest_,
        [](AccountReadsSource& reads) { return reads.deletionRequest(); }, DeletionRequestAspect);
}

// --- The partner catalog -------------------------------------------------------------------

void AccountSettingsModel::loadPerks() {
    using State = AccountReadState<std::vector<PartnerOffer>>;
    if (perksRequested_) {
        return;
    }
    // Set ahead of every branch, so an unusable address or a failed request also counts as the one
    // attempt.
    perksRequested_ = true;
    if (environment_.showsSampleOffer) {
        perks_ = State::of({PartnerOffer::sample()});
        notify(PerksAspect);
        return;
    }
    const auto address = account_settings_detail::catalogAddress(client_->origin());
    if (!address) {
        perks_ = State::failed(std::string(catalogAddressFailure));
        notify(PerksAspect);
        return;
    }
    // The catalog is public: no session, no proof, no header and no body.
    background().run(
        this,
        [transport = transport_, url = *address] {
            AccountHTTPRequest request;
            request.url = url;
            request.method = "GET";
            request.timeout = std::chrono::seconds(60);
            return transport->send(request);
        },
        [this](AccountHTTPResponse reply) {
            // Only 200 is decoded. A 404, for example, becomes the sentence "The partner catalog
            // answered 404."
            if (reply.statusCode == 200) {
                perks_ = State::of(PartnerOffer::decode(reply.bodyBytes()));
            } else {
                perks_ = State::failed("The partner catalog answered " +
                                       std::to_string(reply.statusCode) + ".");
            }
            notify(PerksAspect);
        },
        [this](std::exception_ptr) {
            // The exception's text is dropped for a fixed sentence, unlike the link read, which
            // shows a redacted error.
            perks_ = State::failed(std::string(catalogUnreachable));
            notify(PerksAspect);
        });
}

// --- Sign-out ------------------------------------------------------------------------------

void AccountSettingsModel::signOut() {
    if (isWorking_) {
        return;
    }
    // Both continuations must clear this flag, or every later sign-out would return at the guard
    // above.
    isWorking_ = true;
    notify(WorkingAspect);
    background().run(
        this, [client = client_] { return client->signOut(); },
        [this](AccountSignOutOutcome outcome) {
            // Assigned before the notification is posted, so a listener that looks at the model
            // then already finds it signed out.
            link_ = AccountReadState<std::optional<LinkedAccountSummary>>::of(std::nullopt);
            desktop::NotificationBus& bus = environment_.bus != nullptr
                                                ? *environment_.bus
                                                : desktop::NotificationBus::shared();
            // A string_view promises no terminating null, so the length is passed along with the
            // pointer.
            bus.post(QString::fromUtf8(signedOutNotification.data(),
                                       static_cast<qsizetype>(signedOutNotification.size())));
            message_ =
                std::string(outcome == AccountSignOutOutcome::localOnly ? localOnlySignOutMessage
                                                                        : revokedSignOutMessage);
            messageIsError_ = false;
            isWorking_ = false;
            notify(LinkAspect | MessageAspect | WorkingAspect);
        },
        [this](std::exception_ptr error) {
            // The link keeps its state and nothing is posted, so the cards still show the account
            // and the owner can try again.
            message_ = Redactor::publicError(error);
            messageIsError_ = true;
            isWorking_ = false;
            notify(MessageAspect | WorkingAspect);
        });
}

}  // namespace quorvane
