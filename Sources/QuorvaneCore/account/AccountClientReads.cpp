#include <string>

#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCore/account/AccountReads.hpp"
#include "QuorvanePlatform/Cancellation.hpp"

namespace quorvane {

namespace {

using ReadCase = AccountReadError::Case;

}  // namespace

AccountReadError DeviceAccountClient::accountReadFailure(const AccountHTTPResponse& reply) {
    const int status = reply.statusCode;
    const std::string code = errorCode(reply.bodyBytes()).value_or("");
    if (status == 403) {
        return AccountReadError(code == "insufficient_scope" ? ReadCase::insufficientScope
                                                             : ReadCase::deviceSessionNotAccepted);
    }
    if (status == 401) {
        if (code == "account_deletion_pending") {
            return AccountReadError(ReadCase::accountDeletionPending);
        }
        if (code == "token_predates_mfa") {
            return AccountReadError(ReadCase::tokenPredatesMfa);
        }
        if (isSessionEndingCode(code)) {
            handleAuthenticationFailure(reply);
            return AccountReadError(ReadCase::sessionRejected);
        }
        return AccountReadError(ReadCase::deviceSessionNotAccepted);
    }
    if (status == 404) {
        return AccountReadError(ReadCase::routeNotDeployed);
    }
    if (status == 429) {
        return AccountReadError(ReadCase::rateLimited);
    }
    if (status >= 500 && status <= 599) {
        return AccountReadError(ReadCase::serviceUnavailable);
    }
    return AccountReadError(ReadCase::invalidResponse);
}

platform::SecureBytes DeviceAccountClient::accountRead(std::string_view path) {
    refuseIfCancelled<AccountReadError>();
    const SessionCredential session = sessionOr<AccountReadError>();
    requireServiceOr<AccountReadError>();
    AccountHTTPResponse reply = sendOr<AccountReadError>(path, "GET", session, std::nullopt);
    if (reply.statusCode != 200) {
        throw accountReadFailure(reply);
    }
    return std::move(reply.body);
}

platform::SecureBytes DeviceAccountClient::readReply(ReadRoute route) {
    switch (route) {
        case ReadRoute::account:
            return accountRead("/api/account");
        case ReadRoute::devices:
            return accountRead("/api/devices");
        case ReadRoute::connections:
            return accountRead("/api/account/connections");
        case ReadRoute::referrals:
            return accountRead("/api/referrals/me");
        case ReadRoute::activity:
            return accountRead("/api/activity");
        case ReadRoute::mfaStatus:
            return accountRead("/api/mfa/status");
        case ReadRoute::deletionRequest:
            return accountRead("/api/account/deletion-request");
    }
    throw AccountReadError(ReadCase::invalidResponse);
}

AccountProfile DeviceAccountClient::fetchAccount() {
    return AccountReadDecoding::profile(readReply(ReadRoute::account).view());
}

AccountDeviceListing DeviceAccountClient::listDevices() {
    return AccountReadDecoding::devices(readReply(ReadRoute::devices).view());
}

AccountConnectionListing DeviceAccountClient::listAccountConnections() {
    return AccountReadDecoding::connections(readReply(ReadRoute::connections).view());
}

AccountReferralSummary DeviceAccountClient::fetchReferrals() {
    return AccountReadDecoding::referral(readReply(ReadRoute::referrals).view());
}

std::vector<AccountActivityEvent> DeviceAccountClient::listActivity() {
    return AccountReadDecoding::activity(readReply(ReadRoute::activity).view());
}

AccountMfaStatus DeviceAccountClient::fetchMfaStatus() {
    return AccountReadDecoding::mfaStatus(readReply(ReadRoute::mfaStatus).view());
}

std::optional<AccountDeletionRequest> DeviceAccountClient::fetchDeletionRequest() {
    return AccountReadDecoding::deletionRequest(readReply(ReadRoute::deletionRequest).view());
}

}  // namespace quorvane
