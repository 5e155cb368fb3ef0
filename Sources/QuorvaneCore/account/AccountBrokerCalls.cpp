/*
 * Carries account operations across a call as JSON documents, one side asking and the other
 * answering. BrokeredDeviceAccount writes a request naming an operation and its arguments, passes
 * it to the call_ function it was built with, and turns the answer back into typed values or a
 * thrown account error. AccountBrokerCall::answer checks such a request, asks the owner where the
 * operation needs it, runs it on a DeviceAccountClient and writes the result or error. The
 * operation table and the name tables below are shared by both directions, so a text written on
 * one side is read by the same row on the other.
 */
#include "QuorvaneCore/foundation/OwnerPromptLines.hpp"
#include "QuorvaneCore/account/AccountBrokerCalls.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <utility>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/account/AccountJSON.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"
#include "QuorvaneCore/secrets/SecretText.hpp"
#include "QuorvanePlatform/Cancellation.hpp"
#include "QuorvanePlatform/Crypto.hpp"

namespace quorvane {

namespace account_broker_calls {

using json = nlohmann::json;
using Operation = AccountBrokerCall::Operation;
using ReadRoute = DeviceAccountClient::ReadRoute;

// The longest text any request member may be; a token name, a URL and a device name all
// fit well within it.
constexpr std::size_t longestRequestText = 4096;

// One row settles an operation's name in a request, the mayAct flag the asking side hands to its
// call function, and whether the owner is prompted. A null ownerReason means that no prompt is
// made.
struct OperationRow {
    Operation operation;
    const char* name;
    bool mayAct;
    // What the owner's prompt says, for an operation the owner proves presence for.
    const char* ownerReason;
};

// Lookups scan by value, so the order matters in one way: the first row is what row() and
// AccountBrokerCall::name fall back to. It should stay a row with mayAct false and no owner
// reason. A new operation also needs a case in run, and in argumentKeys and argumentsOf if it
// takes arguments.
constexpr OperationRow operationRows[] = {
    {Operation::isLinked, "isLinked", false, nullptr},
    {Operation::linkedAccount, "linkedAccount", false, nullptr},
    {Operation::startLink, "startLink", true, "Link this computer to a Quorvane account."},
    {Operation::pendingLinkRequestID, "pendingLinkRequestID", false, nullptr},
    {Operation::acceptLinkReturn, "acceptLinkReturn", true, nullptr},
    {Operation::pollLink, "pollLink", true, nullptr},
    {Operation::cancelLink, "cancelLink", true, nullptr},
    {Operation::signOut, "signOut", true, "Sign this computer out of its Quorvane account."},
    {Operation::issueAPIToken, "issueAPIToken", true, "Create a Quorvane API token."},
    {Operation::listAPITokens, "listAPITokens", false, nullptr},
    {Operation::revokeAPIToken, "revokeAPIToken", true, "Revoke a Quorvane API token."},
    {Operation::read, "read", false, nullptr},
    {Operation::reportConnections, "reportConnections", true, nullptr},
};

// The fallback keeps the function total and noexcept for a value outside the table. Such a value
// reads as isLinked, which neither acts nor prompts.
const OperationRow& row(Operation operation) noexcept {
    for (const auto& each : operationRows) {
        if (each.operation == operation) {
            return each;
        }
    }
    return operationRows[0];
}

// --- Names of the cases that cross ------------------------------------------------------

template <class E>
struct Named {
    // Pairs an enum value with the text that stands for it in a document, so that nameOf and
    // valueOf work over any of the tables below. The numeric enum value never crosses, which
    // leaves the enumerators free to be reordered.
    E value;
    const char* name;
};

using ClientCase = AccountClientError::Case;
// Two of these cases carry a detail beside their name: rateLimited may have a delay, and
// unexpectedLinkReturn must have a refusal. errorJSON writes them and clientError reads them back.
constexpr Named<ClientCase> clientCases[] = {
    {ClientCase::rateLimited, "rateLimited"},
    {ClientCase::unexpectedLinkReturn, "unexpectedLinkReturn"},
    {ClientCase::accountStorageUnavailable, "accountStorageUnavailable"},
    {ClientCase::accountNotLinked, "accountNotLinked"},
    {ClientCase::authorizationPending, "authorizationPending"},
    {ClientCase::authorizationExpired, "authorizationExpired"},
    {ClientCase::authorizationRevoked, "authorizationRevoked"},
    {ClientCase::serviceUnavailable, "serviceUnavailable"},
    {ClientCase::networkUnavailable, "networkUnavailable"},
    {ClientCase::invalidResponse, "invalidResponse"},
    {ClientCase::cancelled, "cancelled"},
    {ClientCase::authorizationConsumed, "authorizationConsumed"},
};

using TokenCase = APITokenError::Case;
// Several texts, rateLimited among them, also stand in the client and read tables. The "family"
// member of an error document decides which table a text is looked up in.
constexpr Named<TokenCase> tokenCases[] = {
    {TokenCase::invalidRequest, "invalidRequest"},
    {TokenCase::notLinked, "notLinked"},
    {TokenCase::invalidName, "invalidName"},
    {TokenCase::invalidScopes, "invalidScopes"},
    {TokenCase::invalidExpiry, "invalidExpiry"},
    {TokenCase::invalidTokenID, "invalidTokenID"},
    {TokenCase::sessionRejected, "sessionRejected"},
    {TokenCase::deviceSessionNotAccepted, "deviceSessionNotAccepted"},
    {TokenCase::insufficientScope, "insufficientScope"},
    {TokenCase::tokenPredatesMfa, "tokenPredatesMfa"},
    {TokenCase::deviceLinkPredatesMfa, "deviceLinkPredatesMfa"},
    {TokenCase::scopeNotMintableFromThisMac, "scopeNotMintableFromThisMac"},
    {TokenCase::tokenNotIssuedByCaller, "tokenNotIssuedByCaller"},
    {TokenCase::accountDeletionPending, "accountDeletionPending"},
    {TokenCase::tokenNotFound, "tokenNotFound"},
    {TokenCase::routeNotDeployed, "routeNotDeployed"},
    {TokenCase::rateLimited, "rateLimited"},
    {TokenCase::serviceUnavailable, "serviceUnavailable"},
    {TokenCase::networkUnavailable, "networkUnavailable"},
    {TokenCase::invalidResponse, "invalidResponse"},
    {TokenCase::valueAlreadyConsumed, "valueAlreadyConsumed"},
    {TokenCase::cancelled, "cancelled"},
};

using ReadCase = AccountReadError::Case;
// A read error crosses as its case alone, with no further members, so throwCarriedError can
// rebuild it from this table without a helper of its own.
constexpr Named<ReadCase> readCases[] = {
    {ReadCase::notLinked, "notLinked"},
    {ReadCase::sessionRejected, "sessionRejected"},
    {ReadCase::deviceSessionNotAccepted, "deviceSessionNotAccepted"},
    {ReadCase::insufficientScope, "insufficientScope"},
    {ReadCase::tokenPredatesMfa, "tokenPredatesMfa"},
    {ReadCase::accountDeletionPending, "accountDeletionPending"},
    {ReadCase::routeNotDeployed, "routeNotDeployed"},
    {ReadCase::rateLimited, "rateLimited"},
    {ReadCase::serviceUnavailable, "serviceUnavailable"},
    {ReadCase::networkUnavailable, "networkUnavailable"},
    {ReadCase::invalidResponse, "invalidResponse"},
    {ReadCase::cancelled, "cancelled"},
};

using Refusal = DeviceLinkReturn::Refusal;
// A refusal crosses inside a client error. errorJSON dereferences the lookup here without a
// fallback, so a new Refusal value needs its row before it can be reported.
constexpr Named<Refusal> refusals[] = {
    {Refusal::malformed, "malformed"},
    {Refusal::unknownAuthorization, "unknownAuthorization"},
    {Refusal::noPendingLink, "noPendingLink"},
};

// The texts the fetch and list methods of BrokeredDeviceAccount write as "route". They spell them
// as literals, so a text changed here must be changed there too, or argumentsOf refuses the
// request.
constexpr Named<ReadRoute> readRoutes[] = {
    {ReadRoute::account, "account"},         {ReadRoute::devices, "devices"},
    {ReadRoute::connections, "connections"}, {ReadRoute::referrals, "referrals"},
    {ReadRoute::activity, "activity"},       {ReadRoute::mfaStatus, "mfaStatus"},
    {ReadRoute::deletionRequest, "deletionRequest"},
};

// run dereferences the lookup in this table directly, so a new sign-out outcome must get a row
// here in the same change.
constexpr Named<AccountSignOutOutcome> signOutOutcomes[] = {
    {AccountSignOutOutcome::serverRevoked, "serverRevoked"},
    {AccountSignOutOutcome::localOnly, "localOnly"},
};

// Gives nullopt for a value without a row. The error writers turn that into "invalidResponse", so
// an error still crosses as one the asking side can read.
template <class E, std::size_t N>
std::optional<std::string> nameOf(const Named<E> (&table)[N], E value) {
    for (const auto& each : table) {
        if (each.value == value) {
            return std::string(each.name);
        }
    }
    return std::nullopt;
}

// Takes a pointer so that the result of member can be passed straight in: an absent member, a
// member that isn't text and an unknown text all give nullopt. The match is exact, so "devices"
// finds ReadRoute::devices while "Devices" finds nothing.
template <class E, std::size_t N>
std::optional<E> valueOf(const Named<E> (&table)[N], const json* name) {
    if (name == nullptr || !name->is_string()) {
        return std::nullopt;
    }
    for (const auto& each : table) {
        if (name->get_ref<const std::string&>() == each.name) {
            return each.value;
        }
    }
    return std::nullopt;
}

// Null means that the key is absent or that the value isn't an object at all, so callers need no
// object check of their own. A key present with a JSON null gives a non-null pointer, and several
// readers below depend on that difference. The pointer refers into object and lasts no longer than
// it does.
const json* member(const json& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// --- Values that cross -------------------------------------------------------------------

// Dates cross as whole nanoseconds since 1970, so that both sides hold the same instant.
json dateJSON(Date date) {
    // An instant one and a half seconds after the epoch crosses as 1500000000.
    return static_cast<std::int64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(date.time_since_epoch()).count());
}

// Accepts JSON integers alone; a floating-point number is refused even when it is whole.
// 1500000000 gives back the instant one and a half seconds after the epoch, cut to the clock's own
// tick where that is coarser than a nanosecond.
std::optional<Date> dateFrom(const json* value) {
    if (value == nullptr || !value->is_number_integer()) {
        return std::nullopt;
    }
    return Date{} + std::chrono::duration_cast<Date::duration>(
                        std::chrono::nanoseconds(value->get<std::int64_t>()));
}

// Writes an explicit null for an absent text, so the key stays in the document and a reader can
// tell "none" from a malformed answer.
json optionalText(const std::optional<std::string>& text) {
    return text ? json(*text) : json(nullptr);
}

// A new token's record as the account service writes it, so that the asking side reads
// it with the service's own strict reader.
json recordJSON(const APITokenRecord& record) {
    // Dates in this record go through AccountMilliseconds, not through the nanosecond form of
    // dateJSON, because BrokeredDeviceAccount::issueAPIToken reads the record with
    // APITokenResponseDecoding.
    json scopes = json::array();
    for (const auto scope : record.scopes) {
        scopes.push_back(scope.rawValue());
    }
    // An absent date stays in the record as null, so the set of keys is the same for every token.
    const auto optionalDate = [](const std::optional<Date>& date) {
        return date ? AccountMilliseconds::json(*date) : json(nullptr);
    };
    return {
        {"id", record.id},
        {"name", record.name},
        {"prefix", record.prefix},
        {"scopes", std::move(scopes)},
        {"createdAt", AccountMilliseconds::json(record.createdAt)},
        {"expiresAt", optionalDate(record.expiresAt)},
        {"lastUsedAt", optionalDate(record.lastUsedAt)},
        {"revokedAt", optionalDate(record.revokedAt)},
        {"createdBy", record.createdBy},
        {"status", record.status.rawValue()},
        {"predatesMfa", record.predatesMfa},
        {"parentTokenId", optionalText(record.parentTokenId)},
    };
}

// BrokeredDeviceAccount::startLink reads all nine members and refuses the answer when one is
// absent or of the wrong type, so a key renamed or dropped here must change there as well.
json challengeJSON(const AccountLinkChallenge& challenge) {
    return {
        {"userCode", challenge.userCode},
        {"approvalURL", challenge.approvalURL},
        {"verificationURL", challenge.verificationURL},
        {"expiresAt", dateJSON(challenge.expiresAt)},
        {"pollingInterval", challenge.pollingInterval},
        {"deviceName", challenge.deviceName},
        {"requestID", challenge.requestID},
        {"returnTarget", challenge.returnTarget},
        {"signInURL", challenge.signInURL},
    };
}

// nextPollAt is written only while the link is pending. pollFrom follows the same split: it
// requires the date when "linked" is false and doesn't look for it when true.
json pollJSON(const AccountLinkPoll& poll) {
    if (poll.kind == AccountLinkPoll::Case::linked) {
        return {{"linked", true}};
    }
    return {{"linked", false}, {"nextPollAt", dateJSON(poll.nextPollAt)}};
}

// No linked account is a null result. An account without an email is an object whose "email" is
// null, and linkedAccount on the asking side refuses an object that lacks that key.
json summaryJSON(const std::optional<LinkedAccountSummary>& summary) {
    if (!summary) {
        return nullptr;
    }
    return {{"email", optionalText(summary->email)},
            {"deviceName", summary->deviceName},
            {"deviceFingerprint", summary->deviceFingerprint}};
}

// --- The request, as the service reads it ------------------------------------------------

[[noreturn]] void refuseRequest() {
    // Reports a request that can't be accepted. Apart from the last line of run, the refusals
    // happen before answer enters its try block, so they leave it as an exception and not as an
    // error document.
    throw QuorvaneError::invalidInput(std::string(AccountBrokerCall::invalidRequestMessage));
}

// The request's one member of `key` when it is a text of at most longestRequestText
// bytes; absent when the request has none.
std::optional<std::string> requestText(const json& request, std::string_view key) {
    // A present member must be valid. A JSON null, a number or a text of 4097 bytes is refused
    // rather than treated as absent, while 4096 bytes pass. The size counts bytes, so a character
    // outside ASCII uses up more than one.
    const json* value = member(request, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_string() || value->get_ref<const std::string&>().size() > longestRequestText) {
        refuseRequest();
    }
    return value->get<std::string>();
}

// Refuses an absent member but lets an empty text through, so what an empty name, id or URL means
// is left to the account operation.
std::string requiredRequestText(const json& request, std::string_view key) {
    auto text = requestText(request, key);
    if (!text) {
        refuseRequest();
    }
    return std::move(*text);
}

// The members an operation's request may carry beside "operation".
std::vector<std::string_view> argumentKeys(Operation operation) {
    // Must list the keys argumentsOf reads for the same operation: a key read there but not listed
    // here would have its request refused by carriesOnly first. The default gives an empty list,
    // so the remaining operations accept "operation" and nothing else.
    switch (operation) {
        case Operation::startLink:
            return {"deviceName", "method"};
        case Operation::acceptLinkReturn:
            return {"url"};
        case Operation::issueAPIToken:
            return {"name", "scopes", "expiry"};
        case Operation::revokeAPIToken:
            return {"id"};
        case Operation::read:
            return {"route"};
        default:
            return {};
    }
}

// Looks for surplus members, not absent ones; argumentsOf finds those. A pollLink request that
// also carries "url" fails here, because its list of keys is empty.
bool carriesOnly(const json& request, const std::vector<std::string_view>& keys) {
    for (const auto& [key, value] : request.items()) {
        if (key != "operation" && std::find(keys.begin(), keys.end(), key) == keys.end()) {
            return false;
        }
    }
    return true;
}

platform::SecureBytes written(const json& answer) {
    return accountjson::write(answer);
}

// The wrapper is written even around a null, since ask refuses an answer that has no "result" but
// accepts one whose result is null.
platform::SecureBytes resultOf(json result) {
    return written({{"result", std::move(result)}});
}

// A reply's body handed on whole, in base64 so that it crosses byte for byte.
platform::SecureBytes handedOn(const platform::SecureBytes& body) {
    // The asking side undoes this in BrokeredDeviceAccount::reply and then runs the response
    // decoder itself, so the service's body isn't interpreted on this side.
    return resultOf({{"reply", platform::crypto::base64Encode(body.view())}});
}

// Writes the case by name and adds the delay or the refusal only when the error holds one.
// clientError treats an absent delay as unknown, but refuses a delay that is present and not a
// number, so no null is written for it.
json errorJSON(const AccountClientError& error) {
    json described = {{"family", "client"},
                      {"case", nameOf(clientCases, error.errorCase()).value_or("invalidResponse")}};
    if (error.retryAfterSeconds()) {
        described["retryAfterSeconds"] = *error.retryAfterSeconds();
    }
    if (error.refusal()) {
        described["refusal"] = *nameOf(refusals, *error.refusal());
    }
    return described;
}

// The message crosses for invalidRequest alone, where tokenError requires it. A refused token's id
// and its revoked flag travel as a pair, and tokenError accepts them only with the invalidResponse
// case.
json errorJSON(const APITokenError& error) {
    json described = {{"family", "token"},
                      {"case", nameOf(tokenCases, error.errorCase()).value_or("invalidResponse")}};
    if (error.errorCase() == TokenCase::invalidRequest) {
        described["message"] = error.errorDescription();
    }
    if (error.refusedTokenID()) {
        described["tokenID"] = *error.refusedTokenID();
        described["revoked"] = error.refusedTokenRevoked();
    }
    return described;
}

json errorJSON(const AccountReadError& error) {
    return {{"family", "read"},
            {"case", nameOf(readCases, error.errorCase()).value_or("invalidResponse")}};
}

// Whether the owner is asked before an operation that needs them: only where the account
// has a service to reach. Without one the operation can make or end no credential (a link
// or a token operation answers as unavailable, or as not linked, sending nothing, and a
// sign-out only forgets records no request can use), so it runs as the account runs it,
// asking no one.
bool asksOwner(DeviceAccountClient& account) {
    try {
        account.requireSupportedOrigin();
        return true;
    } catch (const AccountClientError&) {
        // Only an AccountClientError counts as having no service to reach. Any other exception
        // passes on to the caller and stops the operation before it runs.
        return false;
    }
}

void requireOwner(OwnerAuthenticating* owner, const std::string& reason) {
    // Without an authenticator the operation is denied; a null owner never counts as consent.
    // Operations that need no prompt don't come here, so they still run with a null owner.
    if (owner == nullptr) {
        throw QuorvaneError::policyDenied(std::string(AccountBrokerCall::ownerUnavailableMessage));
    }
    // The proof unlocks nothing: it is the owner's consent to this one operation.
    owner->authenticateOwner(ownerPromptLines({reason}), {}).invalidate();
}

// The new token's answer, composed in zeroing memory: the record, then the value spent
// straight from its one-time holder into the document.
platform::SecureBytes issuedAnswer(const IssuedAPIToken& issued) {
    // Builds {"token":{...},"value":"..."} by hand, with no "result" around it, so the value never
    // passes through a JSON object's ordinary strings. BrokeredDeviceAccount::issueAPIToken
    // expects this shape and reads it without going through ask.
    SecretText document;
    document.append(R"({"token":)");
    document.append(recordJSON(issued.token).dump());
    document.append(R"(,"value":")");
    // The bytes are appended inside the callbacks, so no view of the secret is kept after they
    // return. They go between the quotes as they are, which relies on a token value having no
    // character that JSON would escape.
    issued.value->withValue([&](const VaultSecret& secret) {
        secret.withBytes([&](platform::ByteView bytes) {
            document.append(
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        });
    });
    document.append(R"("})");
    return platform::SecureBytes(platform::asBytes(document.view()));
}

// A request's arguments, read in full before anything runs or the owner is asked.
struct Arguments {
    // Stays empty when the request names no device, and startLink is then called with nothing for
    // it.
    std::optional<std::string> deviceName;
    // Empty means that the request gave no method. An unknown method never ends up as empty,
    // because argumentsOf refuses it.
    std::optional<SignInMethod> method;
    std::string text;  // the URL, the token's name or its id
    // Filled for issueAPIToken alone, in the request's order, with repeats kept.
    std::vector<APITokenScope> scopes;
    APITokenExpiry expiry;
    // The default is only a starting value: for a read, argumentsOf either replaces it or refuses
    // the request.
    ReadRoute route = ReadRoute::account;
};

// Turns the request into typed values and throws on the first one that doesn't fit. It touches
// neither the account nor the owner, so a malformed request has no effect and raises no prompt.
Arguments argumentsOf(Operation operation, const json& request) {
    Arguments arguments;
    switch (operation) {
        case Operation::startLink:
            arguments.deviceName = requestText(request, "deviceName");
            if (const auto text = requestText(request, "method")) {
                // A method that was given but isn't recognised is refused. Passing it on as empty
                // would start a link as if the caller had expressed no choice.
                arguments.method = signInMethodFromRawValue(*text);
                if (!arguments.method) {
                    refuseRequest();
                }
            }
            break;
        case Operation::acceptLinkReturn:
            arguments.text = requiredRequestText(request, "url");
            break;
        case Operation::issueAPIToken: {
            arguments.text = requiredRequestText(request, "name");
            const json* scopes = member(request, "scopes");
            const json* days = member(request, "expiry");
            // The bound on the array is checked before its elements are read. It allows twice as
            // many entries as there are scopes, so with ten scopes twenty entries pass and
            // twenty-one are refused. An empty array passes this check.
            if (scopes == nullptr || !scopes->is_array() ||
                scopes->size() > APITokenScope::caseCount * 2 || days == nullptr ||
                !days->is_number_integer()) {
                refuseRequest();
            }
            for (const auto& each : *scopes) {
                // One entry that isn't text, or isn't a known scope, refuses the whole request.
                // Skipping it would create a token with other scopes than those asked for.
                const auto scope = each.is_string()
                                       ? APITokenScope::from(each.get_ref<const std::string&>())
                                       : std::nullopt;
                if (!scope) {
                    refuseRequest();
                }
                arguments.scopes.push_back(*scope);
            }
            // Being an integer isn't enough: the number must also be one that APITokenExpiry
            // accepts, or the request is refused.
            const auto expiry = APITokenExpiry::from(days->get<std::int64_t>());
            if (!expiry) {
                refuseRequest();
            }
            arguments.expiry = *expiry;
            break;
        }
        case Operation::revokeAPIToken:
            arguments.text = requiredRequestText(request, "id");
            break;
        case Operation::read: {
            const auto route = valueOf(readRoutes, member(request, "route"));
            if (!route) {
                refuseRequest();
            }
            arguments.route = *route;
            break;
        }
        // The other operations take no arguments, and carriesOnly has already refused any they
        // were sent with.
        default:
            break;
    }
    return arguments;
}

// Runs one operation whose arguments are read and whose owner, if needed, has agreed. Account
// errors are left to propagate, since answer turns them into documents. The switch has no default,
// so a compiler that checks enum switches can point out an operation added without a case.
platform::SecureBytes run(Operation operation, Arguments arguments, DeviceAccountClient& account,
                          const AccountBrokerCall::Connections& connections) {
    switch (operation) {
        case Operation::isLinked:
            return resultOf(account.isLinked());
        case Operation::linkedAccount:
            return resultOf(summaryJSON(account.linkedAccount()));
        case Operation::startLink:
            return resultOf(challengeJSON(account.startLink(arguments.deviceName, arguments.method)));
        case Operation::pendingLinkRequestID:
            return resultOf(optionalText(account.pendingLinkRequestID()));
        case Operation::acceptLinkReturn:
            return resultOf(pollJSON(account.acceptLinkReturn(arguments.text)));
        case Operation::pollLink:
            return resultOf(pollJSON(account.pollLink()));
        case Operation::cancelLink:
            account.cancelLink();
            return resultOf(nullptr);
        case Operation::signOut:
            return resultOf(*nameOf(signOutOutcomes, account.signOut()));
        case Operation::issueAPIToken:
            // The one success answer that doesn't go through resultOf, because it holds the
            // token's value.
            return issuedAnswer(
                account.issueAPIToken(arguments.text, std::move(arguments.scopes), arguments.expiry));
        case Operation::listAPITokens:
            return handedOn(account.tokenListingReply());
        case Operation::revokeAPIToken:
            return handedOn(account.tokenRevocationReply(arguments.text));
        case Operation::read:
            return handedOn(account.readReply(arguments.route));
        case Operation::reportConnections:
            // The service's own reading of the owner's connections: a caller can have this
            // machine's list sent again, never a list of its own.
            if (!connections) {
                // Reached when no source of connections was supplied. The check comes before the
                // call because an empty function can't be invoked.
                throw QuorvaneError::unsupported(
                    std::string(AccountBrokerCall::noConnectionsMessage));
            }
            account.reportConnections(connections());
            return resultOf(nullptr);
    }
    // Reached only by an Operation value that matches no case above, since each case returns or
    // throws.
    refuseRequest();
}

// --- The answer, as the asking side reads it -----------------------------------------------

[[noreturn]] void refuseAnswer() {
    // Reports an answer that can't be understood as a transport error, which keeps it apart from
    // the account errors that a well-formed answer carries.
    throw QuorvaneError::transport(std::string(AccountBrokerCall::invalidAnswerMessage));
}

// Rebuilds the error through the factory for its case. It returns the error rather than throwing
// it, so throwCarriedError does the throwing, while a detail of the wrong shape throws
// refuseAnswer from here instead.
AccountClientError clientError(ClientCase errorCase, const json& described) {
    switch (errorCase) {
        case ClientCase::rateLimited: {
            // The delay is optional, as errorJSON leaves it out when it has none. If present it
            // must be a number; a JSON null is refused.
            const json* delay = member(described, "retryAfterSeconds");
            if (delay != nullptr && !delay->is_number()) {
                refuseAnswer();
            }
            return AccountClientError::rateLimited(
                delay ? std::optional<double>(delay->get<double>()) : std::nullopt);
        }
        case ClientCase::unexpectedLinkReturn: {
            // Unlike the delay, the refusal is required: without a known one the error can't be
            // built.
            const auto refusal = valueOf(refusals, member(described, "refusal"));
            if (!refusal) {
                refuseAnswer();
            }
            return AccountClientError::unexpectedLinkReturn(*refusal);
        }
        case ClientCase::accountStorageUnavailable:
            return AccountClientError::accountStorageUnavailable();
        case ClientCase::accountNotLinked:
            return AccountClientError::accountNotLinked();
        case ClientCase::authorizationPending:
            return AccountClientError::authorizationPending();
        case ClientCase::authorizationExpired:
            return AccountClientError::authorizationExpired();
        case ClientCase::authorizationRevoked:
            return AccountClientError::authorizationRevoked();
        case ClientCase::serviceUnavailable:
            return AccountClientError::serviceUnavailable();
        case ClientCase::networkUnavailable:
            return AccountClientError::networkUnavailable();
        case ClientCase::invalidResponse:
            return AccountClientError::invalidResponse();
        case ClientCase::cancelled:
            return AccountClientError::cancelled();
        case ClientCase::authorizationConsumed:
            return AccountClientError::authorizationConsumed();
    }
    refuseAnswer();
}

// Handles the two shapes that carry details first, then builds the error from its case alone.
APITokenError tokenError(TokenCase errorCase, const json& described) {
    if (errorCase == TokenCase::invalidRequest) {
        const json* message = member(described, "message");
        if (message == nullptr || !message->is_string() ||
            message->get_ref<const std::string&>().size() > longestRequestText) {
            refuseAnswer();
        }
        return APITokenError::invalidRequest(message->get<std::string>());
    }
    // The id and its flag are accepted only together and only with invalidResponse, the one case
    // refusedIssue is used for here. A token id beside any other case refuses the answer.
    if (const json* id = member(described, "tokenID")) {
        const json* revoked = member(described, "revoked");
        if (errorCase != TokenCase::invalidResponse || !id->is_string() || revoked == nullptr ||
            !revoked->is_boolean()) {
            refuseAnswer();
        }
        try {
            // The id came from the answer, so it is validated before use. The validation reports a
            // bad id as an APITokenError, which would look like an error from the account; the
            // catch below replaces it with a refused answer.
            return APITokenError::refusedIssue(
                APITokenRequestValidation::tokenID(id->get_ref<const std::string&>()),
                revoked->get<bool>());
        } catch (const APITokenError&) {
            refuseAnswer();
        }
    }
    return APITokenError(errorCase);
}

// Throws the account error an answer carries; nothing for an answer without one.
void throwCarriedError(const json& answer) {
    // Once "error" is present this function doesn't return: it throws the carried error or refuses
    // the answer. Even an error of null is refused, because member finds no family in it.
    const json* described = member(answer, "error");
    if (described == nullptr) {
        return;
    }
    const json* family = member(*described, "family");
    const json* errorCase = member(*described, "case");
    if (family == nullptr || !family->is_string()) {
        refuseAnswer();
    }
    // The family picks both the table and the exception type. Family "client" with case
    // "accountNotLinked" throws an AccountClientError, while family "token" with that same case
    // matches no row and falls through to refuseAnswer.
    const auto& name = family->get_ref<const std::string&>();
    if (name == "client") {
        if (const auto known = valueOf(clientCases, errorCase)) {
            throw clientError(*known, *described);
        }
    } else if (name == "token") {
        if (const auto known = valueOf(tokenCases, errorCase)) {
            throw tokenError(*known, *described);
        }
    } else if (name == "read") {
        if (const auto known = valueOf(readCases, errorCase)) {
            throw AccountReadError(*known);
        }
    }
    refuseAnswer();
}

// Returns a reference into value, so the caller must keep the JSON alive or copy the text at once,
// as pendingLinkRequestID does by returning its own string.
const std::string& resultText(const json& value) {
    if (!value.is_string()) {
        refuseAnswer();
    }
    return value.get_ref<const std::string&>();
}

Date resultDate(const json& object, std::string_view key) {
    const auto date = dateFrom(member(object, key));
    if (!date) {
        refuseAnswer();
    }
    return *date;
}

// A linked answer needs only the flag. A pending one needs nextPollAt too, as the caller couldn't
// tell when to ask again without it.
AccountLinkPoll pollFrom(const json& result) {
    const json* linked = member(result, "linked");
    if (linked == nullptr || !linked->is_boolean()) {
        refuseAnswer();
    }
    return linked->get<bool>() ? AccountLinkPoll::linked()
                               : AccountLinkPoll::pending(resultDate(result, "nextPollAt"));
}

// The reference points into object and has the same lifetime limit as that of resultText.
const std::string& textMember(const json& object, std::string_view key) {
    const json* value = member(object, key);
    if (value == nullptr) {
        refuseAnswer();
    }
    return resultText(*value);
}

}  // namespace account_broker_calls

namespace calls = account_broker_calls;

// --- AccountBrokerCall -----------------------------------------------------------------------

const std::string& AccountBrokerCall::name(AccountBrokerCall::Operation operation) noexcept {
    // The table holds character pointers but callers get a std::string reference, so the strings
    // are built once, on first use, and live until the program ends. An unknown value gives the
    // first name, matching the fallback in row.
    static const auto names = [] {
        std::vector<std::pair<Operation, std::string>> made;
        for (const auto& each : calls::operationRows) {
            made.emplace_back(each.operation, each.name);
        }
        return made;
    }();
    for (const auto& [each, text] : names) {
        if (each == operation) {
            return text;
        }
    }
    return names.front().second;
}

// The inverse of name, by exact match. It returns nullopt and not a fallback row, so an unknown
// name in a request is refused and never runs as some other operation.
std::optional<AccountBrokerCall::Operation> AccountBrokerCall::operation(
    std::string_view name) noexcept {
    for (const auto& each : calls::operationRows) {
        if (name == each.name) {
            return each.operation;
        }
    }
    return std::nullopt;
}

bool AccountBrokerCall::mayAct(AccountBrokerCall::Operation operation) noexcept {
    return calls::row(operation).mayAct;
}

std::optional<std::string> AccountBrokerCall::ownerReason(AccountBrokerCall::Operation operation) {
    const char* reason = calls::row(operation).ownerReason;
    return reason != nullptr ? std::optional<std::string>(reason) : std::nullopt;
}

// The order of checks matters: size before parsing, then the operation, its allowed members and
// its arguments, then the owner, then the run. The owner is therefore never prompted for a request
// that would be refused anyway. A request that breaks the rules throws, whereas an account error
// becomes an ordinary answer holding "error".
platform::SecureBytes AccountBrokerCall::answer(platform::ByteView request,
                                                DeviceAccountClient& account,
                                                OwnerAuthenticating* owner,
                                                const Connections& connections) {
    if (request.size() > maximumRequestBytes) {
        calls::refuseRequest();
    }
    auto parsed = accountjson::parse(request);
    if (!parsed || !(*parsed)->is_object()) {
        calls::refuseRequest();
    }
    // Both an absent operation and one that isn't text end up as nullopt, the same as an unknown
    // name, and are refused together.
    const nlohmann::json* named = calls::member(**parsed, "operation");
    const auto operation =
        named != nullptr && named->is_string()
            ? AccountBrokerCall::operation(named->get_ref<const std::string&>())
            : std::nullopt;
    if (!operation) {
        calls::refuseRequest();
    }
    if (!calls::carriesOnly(**parsed, calls::argumentKeys(*operation))) {
        calls::refuseRequest();
    }
    calls::Arguments arguments = calls::argumentsOf(*operation, **parsed);
    // The try covers the owner's prompt as well as the run, so an account error from either
    // becomes an error document. Exceptions of other types pass through to the caller.
    try {
        // The reason is tested first, so asksOwner is consulted only for the four operations that
        // have one. If the account has no service to reach, the prompt is skipped and the
        // operation still runs.
        if (const auto reason = ownerReason(*operation);
            reason && calls::asksOwner(account)) {
            calls::requireOwner(owner, *reason);
        }
        return calls::run(*operation, std::move(arguments), account, connections);
    } catch (const AccountClientError& error) {
        return errorAnswer(error);
    } catch (const APITokenError& error) {
        return errorAnswer(error);
    } catch (const AccountReadError& error) {
        return errorAnswer(error);
    }
}

// An error answer has the single member "error". For accountNotLinked it holds family "client" and
// case "accountNotLinked", which throwCarriedError turns back into the same exception. The two
// overloads below differ in the family and in the details they add.
platform::SecureBytes AccountBrokerCall::errorAnswer(const AccountClientError& error) {
    return calls::written({{"error", calls::errorJSON(error)}});
}

platform::SecureBytes AccountBrokerCall::errorAnswer(const APITokenError& error) {
    return calls::written({{"error", calls::errorJSON(error)}});
}

platform::SecureBytes AccountBrokerCall::errorAnswer(const AccountReadError& error) {
    return calls::written({{"error", calls::errorJSON(error)}});
}

// --- BrokeredDeviceAccount --------------------------------------------------------------------

BrokeredDeviceAccount::BrokeredDeviceAccount(std::string origin, Call call,
                                             std::shared_ptr<const platform::Clock> clock)
    : origin_(std::move(origin)),
      call_(std::move(call)),
      clock_(clock ? std::move(clock)
                   : std::shared_ptr<const platform::Clock>(&platform::SystemClock::shared(),
                                                            [](const platform::Clock*) {})) {}

// The common path for all operations but issueAPIToken: write the request, make the call, throw a
// carried error, and return a copy of the result that outlives the parsed answer.
nlohmann::json BrokeredDeviceAccount::ask(AccountBrokerCall::Operation operation,
                                          nlohmann::json arguments) {
    // Arguments that aren't an object, such as the null that {} makes in listAPITokens, become an
    // empty object. The operation is set afterwards, so an argument with that key can't replace
    // it.
    nlohmann::json request = arguments.is_object() ? std::move(arguments) : nlohmann::json::object();
    request["operation"] = AccountBrokerCall::name(operation);
    const platform::SecureBytes document = accountjson::write(request);
    // The flag tells the call function whether the operation may act, without it having to read
    // the request.
    const platform::SecureBytes answered =
        call_(document.view(), AccountBrokerCall::mayAct(operation));
    auto parsed = accountjson::parse(answered.view());
    if (!parsed || !(*parsed)->is_object()) {
        calls::refuseAnswer();
    }
    // The error is looked for before the result, so an answer holding both throws. If there is no
    // error, a result must be present, though it may be null.
    calls::throwCarriedError(**parsed);
    const nlohmann::json* result = calls::member(**parsed, "result");
    if (result == nullptr) {
        calls::refuseAnswer();
    }
    return *result;
}

// Used for the operations that are answered with handedOn. It gives back the service's body as
// bytes, and a "reply" that isn't text or doesn't decode from base64 refuses the answer.
platform::SecureBytes BrokeredDeviceAccount::reply(AccountBrokerCall::Operation operation,
                                                   nlohmann::json arguments) {
    const nlohmann::json result = ask(operation, std::move(arguments));
    const auto bytes = platform::crypto::base64Decode(calls::textMember(result, "reply"));
    if (!bytes) {
        calls::refuseAnswer();
    }
    return platform::SecureBytes(*bytes);
}

bool BrokeredDeviceAccount::isLinked() {
    const nlohmann::json result = ask(AccountBrokerCall::Operation::isLinked);
    if (!result.is_boolean()) {
        calls::refuseAnswer();
    }
    return result.get<bool>();
}

// A null result means that no account is linked. For anything else "email" must be present as text
// or null, so an answer without the key is refused and not read as an account without an email.
std::optional<LinkedAccountSummary> BrokeredDeviceAccount::linkedAccount() {
    const nlohmann::json result = ask(AccountBrokerCall::Operation::linkedAccount);
    if (result.is_null()) {
        return std::nullopt;
    }
    const nlohmann::json* email = calls::member(result, "email");
    if (email == nullptr || !(email->is_null() || email->is_string())) {
        calls::refuseAnswer();
    }
    return LinkedAccountSummary{
        email->is_null() ? std::nullopt : std::optional<std::string>(email->get<std::string>()),
        calls::textMember(result, "deviceName"), calls::textMember(result, "deviceFingerprint")};
}

AccountLinkChallenge BrokeredDeviceAccount::startLink(const std::optional<std::string>& deviceName,
                                                      std::optional<SignInMethod> method) {
    // Arguments that weren't given are left out altogether. Written as null they would be refused,
    // since requestText accepts only text for a member that is present.
    nlohmann::json arguments = nlohmann::json::object();
    if (deviceName) {
        arguments["deviceName"] = *deviceName;
    }
    if (method) {
        arguments["method"] = rawValue(*method);
    }
    const nlohmann::json result = ask(AccountBrokerCall::Operation::startLink, std::move(arguments));
    const nlohmann::json* interval = calls::member(result, "pollingInterval");
    if (interval == nullptr || !interval->is_number()) {
        calls::refuseAnswer();
    }
    // The values are placed by position, so they must follow the field order of
    // AccountLinkChallenge. Most are text, so two that were swapped would still compile.
    return {calls::textMember(result, "userCode"),     calls::textMember(result, "approvalURL"),
            calls::textMember(result, "verificationURL"), calls::resultDate(result, "expiresAt"),
            interval->get<double>(),            calls::textMember(result, "deviceName"),
            calls::textMember(result, "requestID"),    calls::textMember(result, "returnTarget"),
            calls::textMember(result, "signInURL")};
}

// Null is a valid answer here and means that there is no pending request; any other value that
// isn't text refuses the answer.
std::optional<std::string> BrokeredDeviceAccount::pendingLinkRequestID() {
    const nlohmann::json result = ask(AccountBrokerCall::Operation::pendingLinkRequestID);
    if (result.is_null()) {
        return std::nullopt;
    }
    return calls::resultText(result);
}

AccountLinkPoll BrokeredDeviceAccount::acceptLinkReturn(std::string_view url) {
    return calls::pollFrom(ask(AccountBrokerCall::Operation::acceptLinkReturn, {{"url", std::string(url)}}));
}

AccountLinkPoll BrokeredDeviceAccount::pollLink() {
    // Checks for cancellation before the request is sent, so that a cancelled caller doesn't set
    // off one more poll.
    platform::CancellationToken::checkCurrent();
    return calls::pollFrom(ask(AccountBrokerCall::Operation::pollLink));
}

void BrokeredDeviceAccount::waitForLink() {
    // clock_ can be dereferenced without a check: given a null clock, the constructor substitutes
    // the shared system clock, held with a deleter that does nothing because this object doesn't
    // own it.
    pollUntilLinked(*clock_);
}

void BrokeredDeviceAccount::cancelLink() {
    // The result is dropped, but ask still throws an error the answer carries, so a cancel that
    // failed doesn't pass unnoticed.
    ask(AccountBrokerCall::Operation::cancelLink);
}

AccountSignOutOutcome BrokeredDeviceAccount::signOut() {
    const nlohmann::json result = ask(AccountBrokerCall::Operation::signOut);
    // The outcome is the result itself and not a member of it, so its address goes straight to
    // valueOf, which rejects a value that isn't text as well as an unknown one.
    const auto outcome = calls::valueOf(calls::signOutOutcomes, &result);
    if (!outcome) {
        calls::refuseAnswer();
    }
    return *outcome;
}

// Writes its own request instead of using ask, because ask would parse the whole answer and so
// copy the token's value into ordinary JSON strings. The secret is taken out of the raw bytes
// first, and only the redacted remainder is parsed for the record.
IssuedAPIToken BrokeredDeviceAccount::issueAPIToken(std::string_view name,
                                                    std::vector<APITokenScope> scopes,
                                                    APITokenExpiry expiry) {
    nlohmann::json asked = nlohmann::json::array();
    for (const auto scope : scopes) {
        asked.push_back(scope.rawValue());
    }
    nlohmann::json request = {{"operation", AccountBrokerCall::name(AccountBrokerCall::Operation::issueAPIToken)},
                    {"name", std::string(name)},
                    {"scopes", std::move(asked)},
                    {"expiry", expiry.rawValue()}};
    const platform::SecureBytes document = accountjson::write(request);
    // Not const, because the extraction blanks the value in this buffer.
    platform::SecureBytes answered =
        call_(document.view(), AccountBrokerCall::mayAct(AccountBrokerCall::Operation::issueAPIToken));
    // The value is lifted out (and blanked in the answer) before anything parses it.
    auto extracted = APITokenValueExtraction::extract(answered.mutableView());
    // No value was found, so the answer may be an error document. A carried error is thrown as
    // itself; an answer that is neither a token nor a known error is refused.
    if (!extracted) {
        auto parsed = accountjson::parse(answered.view());
        if (parsed) {
            calls::throwCarriedError(**parsed);
        }
        calls::refuseAnswer();
    }
    const auto parsed = accountjson::parse(extracted->redactedBody);
    // The wipe has to come after the parse, which reads this same buffer.
    platform::wipe(extracted->redactedBody);
    const nlohmann::json* token = parsed ? calls::member(**parsed, "token") : nullptr;
    if (token == nullptr) {
        calls::refuseAnswer();
    }
    APITokenRecord record = APITokenResponseDecoding::record(*token);
    // The extraction and the decoder each read an id from the same answer. If they differ, the
    // secret might be paired with another token's record, so the answer is refused.
    if (record.id != extracted->id) {
        calls::refuseAnswer();
    }
    // The holder is built before the return statement moves the record, because it needs the
    // record's prefix.
    auto value = std::make_shared<OneTimeTokenValue>(std::move(extracted->secret), record.prefix);
    return {std::move(record), std::move(value)};
}

APITokenListing BrokeredDeviceAccount::listAPITokens() {
    return APITokenResponseDecoding::listing(reply(AccountBrokerCall::Operation::listAPITokens, {}).view());
}

RevokedAPIToken BrokeredDeviceAccount::revokeAPIToken(std::string_view id) {
    // The id is copied once and used twice: in the request, and beside the reply for the decoder,
    // which gets the id that was asked for as well as the body.
    const std::string asked(id);
    return APITokenResponseDecoding::revocation(
        reply(AccountBrokerCall::Operation::revokeAPIToken, {{"id", asked}}).view(), asked);
}

// This and the six methods below share one path: a read request with a route, the body from reply,
// and the decoder for that route. The route text and the decoder must be changed as a pair.
AccountProfile BrokeredDeviceAccount::fetchAccount() {
    return AccountReadDecoding::profile(reply(AccountBrokerCall::Operation::read, {{"route", "account"}}).view());
}

AccountDeviceListing BrokeredDeviceAccount::listDevices() {
    return AccountReadDecoding::devices(reply(AccountBrokerCall::Operation::read, {{"route", "devices"}}).view());
}

AccountConnectionListing BrokeredDeviceAccount::listAccountConnections() {
    return AccountReadDecoding::connections(
        reply(AccountBrokerCall::Operation::read, {{"route", "connections"}}).view());
}

AccountReferralSummary BrokeredDeviceAccount::fetchReferrals() {
    return AccountReadDecoding::referral(reply(AccountBrokerCall::Operation::read, {{"route", "referrals"}}).view());
}

std::vector<AccountActivityEvent> BrokeredDeviceAccount::listActivity() {
    return AccountReadDecoding::activity(reply(AccountBrokerCall::Operation::read, {{"route", "activity"}}).view());
}

AccountMfaStatus BrokeredDeviceAccount::fetchMfaStatus() {
    return AccountReadDecoding::mfaStatus(reply(AccountBrokerCall::Operation::read, {{"route", "mfaStatus"}}).view());
}

std::optional<AccountDeletionRequest> BrokeredDeviceAccount::fetchDeletionRequest() {
    return AccountReadDecoding::deletionRequest(
        reply(AccountBrokerCall::Operation::read, {{"route", "deletionRequest"}}).view());
}

// The caller's list is ignored on purpose: a reportConnections request may carry no arguments, and
// the answering side sends what its own connections function returns.
void BrokeredDeviceAccount::reportConnections(const std::vector<DeviceConnectionReport>&) {
    ask(AccountBrokerCall::Operation::reportConnections);
}

}  // namespace quorvane
