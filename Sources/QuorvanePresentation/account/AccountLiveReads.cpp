/*
 * Runs each account read through one wrapper that calls the client and turns a thrown error into
 * an AccountReadFailure holding the sentence for the card. Each method supplies its client call
 * and the route that names it in a failure; the class adds no caching or retry.
 */
#include "QuorvanePresentation/account/AccountLiveReads.hpp"

#include <exception>

namespace quorvane {

namespace account_live_reads_detail {

// One read: the client's answer, or the failure its error stands for. Nothing escapes.
template <class Read>
auto answered(Read read, std::string_view route) -> AccountReadResult<decltype(read())> {
    // The read runs inside the try, so whatever the client throws becomes a returned failure. An
    // error of unknown type still names its route, as in "GET /api/devices could not be read."
    try {
        return read();
    } catch (const AccountReadError& error) {
        return AccountReadFailure::from(error, route);
    } catch (...) {
        return AccountReadFailure::failed(std::string(route) + " could not be read.");
    }
}

}  // namespace account_live_reads_detail

using account_live_reads_detail::answered;

AccountReadFailure AccountReadFailure::from(const AccountReadError& error, std::string_view route) {
    using Read = AccountReadError::Case;
    switch (error.errorCase()) {
        case Read::notLinked:
            return notLinked();
        case Read::sessionRejected:
            return sessionEnded(std::string(sessionEndedSentence));
        // Both cases mean the route turned this session down while the link itself stands, so they
        // share one sentence. The token operations differ: there insufficientScope falls into the
        // general failure.
        case Read::deviceSessionNotAccepted:
        case Read::insufficientScope:
            return routeRefused(std::string(route) +
                                " does not accept this computer's session. Nothing is wrong with this "
                                "computer and it is still linked; manage this on the web for now.");
        case Read::tokenPredatesMfa:
            return predatesMfa(error.errorDescription());
        case Read::accountDeletionPending:
            return accountDeletionPending(error.errorDescription());
        case Read::routeNotDeployed:
            // Answered apart from the outages below, since trying again soon would not help while
            // the service lacks the route.
            return failed(std::string(route) + " is not available on this account service yet.");
        case Read::rateLimited:
        case Read::serviceUnavailable:
        case Read::networkUnavailable:
        case Read::invalidResponse:
        case Read::cancelled:
            break;
    }
    // The remaining cases pass the client's description on unchanged, with no fallback text.
    return failed(error.errorDescription());
}

AccountReadResult<AccountProfile> DeviceSessionAccountReads::profile() {
    return answered([&] { return client_->fetchAccount(); }, profileRoute);
}

AccountReadResult<AccountMfaStatus> DeviceSessionAccountReads::mfaStatus() {
    return answered([&] { return client_->fetchMfaStatus(); }, mfaStatusRoute);
}

AccountReadResult<std::optional<AccountDeletionRequest>>
DeviceSessionAccountReads::deletionRequest() {
    // An account with no deletion request yields an empty optional as the value alternative of the
    // variant, so callers must test for failure first and for absence second.
    return answered([&] { return client_->fetchDeletionRequest(); }, deletionRequestRoute);
}

AccountReadResult<AccountDeviceListing> DeviceSessionAccountReads::devices() {
    return answered([&] { return client_->listDevices(); }, devicesRoute);
}

AccountReadResult<AccountConnectionListing> DeviceSessionAccountReads::connections() {
    return answered([&] { return client_->listAccountConnections(); }, connectionsRoute);
}

AccountReadResult<AccountReferralSummary> DeviceSessionAccountReads::referrals() {
    return answered([&] { return client_->fetchReferrals(); }, referralsRoute);
}

AccountReadResult<std::vector<AccountActivityEvent>> DeviceSessionAccountReads::activity() {
    return answered([&] { return client_->listActivity(); }, activityRoute);
}

}  // namespace quorvane
