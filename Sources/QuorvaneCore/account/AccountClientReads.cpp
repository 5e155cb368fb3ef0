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
    AccountHTTPResponse reply = sendOr<AccountReadError>(path, "GET", session, std::nullopt);
    if (reply.statusCode != 200) {
        throw accountReadFailure(reply);
    }
    return std::move(reply.body);
}

AccountProfile DeviceAccountClient::fetchAccount() {
    return AccountReadDecoding::profile(accountRead("/api/account").view());
}

AccountDeviceListing DeviceAccountClient::listDevices() {
    return AccountReadDecoding::devices(accountRead("/api/devices").view());
}

AccountConnectionListing DeviceAccountClient::listAccountConnections() {
    return AccountReadDecoding::connections(accountRead("/api/account/connections").view());
}

AccountReferralSummary DeviceAccountClient::fetchReferrals() {
    return AccountReadDecoding::referral(accountRead("/api/referrals/me").view());
}

std::vector<AccountActivityEvent> DeviceAccountClient::listActivity() {
    return AccountReadDecoding::activity(accountRead("/api/activity").view());
}

AccountMfaStatus DeviceAccountClient::fetchMfaStatus() {
    return AccountReadDecoding::mfaStatus(accountRead("/api/mfa/status").view());
}

std::optional<AccountDeletionRequest> DeviceAccountClient::fetchDeletionRequest() {
    return AccountReadDecoding::deletionRequest(
        accountRead("/api/account/deletion-request").view());
}

}  // namespace quorvane
