/*
 * Delivers one value in a strict sequence: the arguments are checked, a listing shows that the
 * destination answers, the body is built, and only then does the write go out. Failures before the
 * write keep their own error; after it, anything but a reply that confirms name and type ends as
 * an unknown result. The same listing request serves the check beforehand and the look afterwards.
 * The JSON helpers return pointers into the parsed reply, so that document has to outlive every
 * use of them.
 */
#include <optional>
#include <string>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/JSONLibrary.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvaneProviders/adapters/QuorvaneProviderAdapters.hpp"
#include "QuorvaneProviders/reply/ReplyDocument.hpp"
#include "QuorvaneProviders/routes/ApprovedRequest.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"

// Writing one vault value into a Cloudflare Worker's secrets.
namespace quorvane {

namespace {

using nlohmann::json;

// Spelled out again in the literal of workerSecretBody; the two must agree, because replies are
// compared with this one.
constexpr std::string_view secretTextType = "secret_text";
constexpr std::string_view emptySourceMessage =
    "cloudflare.worker.secret.put needs the value the broker read from the vault.";

bool isVariableNameStart(char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$';
}

// workerSecretBody writes the name into JSON unescaped, so no quote, backslash or control
// character may be added here. KEY_1 fits the two rules, while 1KEY fails because a digit may
// follow but not lead.
bool isVariableNameCharacter(char c) noexcept {
    return isVariableNameStart(c) || (c >= '0' && c <= '9');
}

FixedHTTPRequest listRequest(const VaultSecret& destinationToken,
                             const CloudflareWorkerDestination& destination) {
    return FixedHTTPRequest(
        Provider::cloudflare,
        ProviderRoute::cloudflareWorkerSecretList(destination.accountID, destination.scriptName),
        ApprovedRequest::cloudflareURL(destination.accountID, destination.scriptName),
        HTTPMethod::get, destinationToken, std::nullopt, std::nullopt, std::nullopt);
}

// The top-level object when it has "success" true, else null.
const json* successfulEnvelope(const json& document) {
    if (!document.is_object()) {
        return nullptr;
    }
    // Only the JSON boolean true counts; the text "true" or the number 1 is treated as failure.
    auto success = document.find("success");
    if (success == document.end() || !success->is_boolean() || !success->get<bool>()) {
        return nullptr;
    }
    return &document;
}

const json* member(const json& object, std::string_view key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

bool isText(const json* value, std::string_view expected) {
    return value != nullptr && value->is_string() &&
           value->get_ref<const std::string&>() == expected;
}

// The "result" array of a successful envelope whose elements are all objects, or null.
const json* resultRows(const json& document) {
    const json* envelope = successfulEnvelope(document);
    if (envelope == nullptr) {
        return nullptr;
    }
    const json* result = member(*envelope, "result");
    if (result == nullptr || !result->is_array()) {
        return nullptr;
    }
    // One row of another kind rejects the whole list, which lets callers look up keys in each row
    // without testing it. An empty array is returned as it is, not as null, so a Worker without
    // secrets still counts as a valid listing.
    for (const json& row : *result) {
        if (!row.is_object()) {
            return nullptr;
        }
    }
    return result;
}

}  // namespace

ProviderReceipt QuorvaneProviderAdapters::putCloudflareWorkerSecret(
    const VaultSecret& destinationToken, const VaultSecret& sourceValue,
    const CloudflareWorkerDestination& destination, const std::string& variableName) {
    validate(destination, variableName, sourceValue);
    if (destinationToken.byteCount() < 1 || !sourceValue.isValidUTF8()) {
        throw QuorvaneError::invalidInput(std::string(workerTokenOrValueMessage));
    }
    preflight(destinationToken, destination);
    // Built before the try block, so a failure here, when the write has not been sent, keeps its
    // own error instead of turning into an unknown result.
    const SecretPayload body = workerSecretBody(variableName, sourceValue);

    const FixedHTTPRequest write(
        Provider::cloudflare,
        ProviderRoute::cloudflareWorkerSecretPut(destination.accountID, destination.scriptName),
        ApprovedRequest::cloudflareURL(destination.accountID, destination.scriptName),
        HTTPMethod::put, destinationToken, body, std::nullopt, std::nullopt);
    bool accepted = false;
    try {
        const FixedHTTPResponse reply = transport_->send(write);
        requireCloudflarePutSuccess(reply, variableName, sourceValue);
        // Set last, so it holds only when the send returned and the reply passed its check. A 403
        // and a dropped connection both leave it false.
        accepted = true;
    } catch (...) {
        // The write may have taken effect: whatever went wrong, the outcome is unknown.
    }
    if (!accepted) {
        try {
            (void)reconcile(destinationToken, sourceValue, destination, variableName);
        } catch (...) {
            // The listing's answer, or its failure, does not change the outcome.
        }
        throw QuorvaneError::resultUnknown();
    }

    ProviderReceipt receipt;
    receipt.provider = "cloudflare";
    receipt.accountID = destination.accountID;
    receipt.scriptName = destination.scriptName;
    receipt.variableName = variableName;
    receipt.bindingType = std::string(secretTextType);
    receipt.status = "accepted_immediate_deployment";
    // The reply confirms only the name and the type; nothing here reads the stored value back.
    receipt.valueVerified = false;
    return receipt;
}

void QuorvaneProviderAdapters::validate(const CloudflareWorkerDestination& destination,
                                        const std::string& variableName,
                                        const VaultSecret& sourceValue) {
    const bool wellFormedName =
        !variableName.empty() && variableName.size() <= longestWorkerVariableNameBytes &&
        isVariableNameStart(variableName.front()) &&
        platform::text::isNonEmptyRunOf(variableName, isVariableNameCharacter);
    // The limits are inclusive: a value of 5120 bytes and a name of 128 pass, 5121 or 129 do not.
    // A bad name, account, script or size all give the same message, which does not tell which one
    // failed.
    if (sourceValue.byteCount() > largestWorkerSecretBytes || !wellFormedName ||
        !ApprovedRequest::canonicalAccountID(destination.accountID) ||
        !ApprovedRequest::canonicalScriptName(destination.scriptName)) {
        throw QuorvaneError::invalidInput(std::string(workerParametersMessage));
    }
    // An empty vault value would blank a live secret, as a GitHub or Vercel write would.
    if (sourceValue.byteCount() == 0) {
        throw QuorvaneError::invalidInput(std::string(emptySourceMessage));
    }
}

void QuorvaneProviderAdapters::preflight(const VaultSecret& destinationToken,
                                         const CloudflareWorkerDestination& destination) const {
    // Nothing has been written yet, so a listing that did not complete is a provider that
    // could not be reached.
    const FixedHTTPResponse reply = safeSend(listRequest(destinationToken, destination));
    if (reply.status >= 200 && reply.status <= 299) {
        if (!isCloudflareSecretList(reply)) {
            throw QuorvaneError::providerResultInvalid();
        }
        // Rows are judged by shape only; a secret already stored under the same name does not stop
        // the write.
        return;
    }
    throw ProviderStatus::standardError(reply.status);
}

SecretPayload QuorvaneProviderAdapters::workerSecretBody(const std::string& variableName,
                                                         const VaultSecret& sourceValue) {
    // The fixed text takes 40 bytes, the longest name 128 and the quotes around the value 2. With
    // the largest value of 5120 that makes 5290, leaving 854 of the 6144 for characters that grow
    // when escaped.
    SecretPayloadBuilder builder(workerSecretBodyCapacity);
    builder.append(R"({"name":")");
    // The name's pattern admits no character that JSON would escape.
    builder.append(variableName);
    builder.append(R"(","text":)");
    // This call has to supply the quotes around the value, since the pieces on either side have
    // none. For KEY and ab the body is {"name":"KEY","text":"ab","type":"secret_text"}.
    builder.appendJSONString(sourceValue);
    builder.append(R"(,"type":"secret_text"})");
    return builder.finish();
}

void QuorvaneProviderAdapters::requireCloudflarePutSuccess(const FixedHTTPResponse& reply,
                                                           const std::string& variableName,
                                                           const VaultSecret& source) {
    if (reply.status < 200 || reply.status > 299) {
        throw QuorvaneError::providerResultInvalid();
    }
    const json parsed = document(reply);
    const json* envelope = successfulEnvelope(parsed);
    const json* result = envelope ? member(*envelope, "result") : nullptr;
    // A reply that repeats the value is refused even when name and type are right, and the search
    // covers the whole document, not just result.
    if (result == nullptr || !result->is_object() ||
        !isText(member(*result, "name"), variableName) ||
        !isText(member(*result, "type"), secretTextType) || containsPlaintextEcho(parsed, source)) {
        throw QuorvaneError::providerResultInvalid();
    }
}

// True means that a secret_text entry of that name is listed. It may have been there before the
// write, so it is no proof that the new value was stored.
bool QuorvaneProviderAdapters::reconcile(const VaultSecret& destinationToken,
                                         const VaultSecret& source,
                                         const CloudflareWorkerDestination& destination,
                                         const std::string& variableName) const {
    const FixedHTTPResponse reply = transport_->send(listRequest(destinationToken, destination));
    if (reply.status < 200 || reply.status > 299) {
        return false;
    }
    const json parsed = document(reply);
    const json* rows = resultRows(parsed);
    if (rows == nullptr || containsPlaintextEcho(parsed, source)) {
        return false;
    }
    for (const json& row : *rows) {
        if (isText(member(row, "name"), variableName) &&
            isText(member(row, "type"), secretTextType)) {
            return true;
        }
    }
    return false;
}

bool QuorvaneProviderAdapters::isCloudflareSecretList(const FixedHTTPResponse& reply) {
    // Parsed without document(), which throws: a reply that cannot be parsed simply answers false
    // here, and preflight chooses the error.
    const std::optional<json> parsed = reply::parseDocument(reply.body);
    if (!parsed) {
        return false;
    }
    const json* rows = resultRows(*parsed);
    if (rows == nullptr) {
        return false;
    }
    for (const json& row : *rows) {
        const json* name = member(row, "name");
        if (name == nullptr || !name->is_string() || name->get_ref<const std::string&>().empty() ||
            !isText(member(row, "type"), secretTextType)) {
            return false;
        }
    }
    return true;
}

// Looks for the value at every depth in two ways: by a telling key that holds a string, or by a
// string that source.matches accepts.
bool QuorvaneProviderAdapters::containsPlaintextEcho(const json& value, const VaultSecret& source) {
    if (value.is_object()) {
        for (auto entry = value.begin(); entry != value.end(); ++entry) {
            const std::string folded = platform::text::lowercased(entry.key());
            // The string's content does not matter: {"Text":"x"} already counts, since the key is
            // folded to lower case. A number or object under such a key does not count by itself,
            // though an object is searched in turn.
            if (entry.value().is_string() && (folded == "text" || folded == "value" ||
                                              folded == "secret" || folded == "plaintext")) {
                return true;
            }
        }
        for (const json& child : value) {
            if (containsPlaintextEcho(child, source)) {
                return true;
            }
        }
        return false;
    }
    if (value.is_array()) {
        for (const json& element : value) {
            if (containsPlaintextEcho(element, source)) {
                return true;
            }
        }
        return false;
    }
    if (value.is_string()) {
        return source.matches(value.get_ref<const std::string&>());
    }
    return false;
}

}  // namespace quorvane
