#include "QuorvaneCore/keychain/VerifiedCredentials.hpp"

#include <algorithm>
#include <utility>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/keychain/BrokerOnlyRecord.hpp"
#include "QuorvanePlatform/Crypto.hpp"

namespace quorvane {

namespace verified_credentials {

constexpr std::string_view fingerprintDomain = "quorvane.credential.fingerprint.v1";
constexpr std::string_view unreadableRecord =
    "Quorvane's record of what it verified for a credential could not be read.";

const BrokerOnlyRecord::Texts recordTexts = {
    "Quorvane's record of what it verified for a credential could not be read (",
    "Quorvane could not record what it verified for a credential ("};

}  // namespace verified_credentials

namespace vc = verified_credentials;

platform::Bytes VerifiedCredential::encoded() const {
    nlohmann::json object = {{"provider", provider},
                             {"verifiedAt", recordjson::dateJSON(verifiedAt)},
                             {"fingerprint", fingerprint}};
    if (accountID) {
        object["accountID"] = *accountID;
    }
    if (accountLogin) {
        object["accountLogin"] = *accountLogin;
    }
    const std::string text = object.dump();
    return platform::Bytes(text.begin(), text.end());
}

VerifiedCredential VerifiedCredential::decoded(platform::ByteView bytes) {
    try {
        const auto object = nlohmann::json::parse(bytes.begin(), bytes.end());
        recordjson::ObjectFields fields(object, "A verified credential");
        VerifiedCredential record;
        record.provider = fields.text("provider");
        record.verifiedAt = fields.date("verifiedAt");
        record.fingerprint = fields.text("fingerprint");
        record.accountID = fields.optionalText("accountID");
        record.accountLogin = fields.optionalText("accountLogin");
        return record;
    } catch (const std::exception&) {
        throw QuorvaneError::storage(std::string(vc::unreadableRecord));
    }
}

std::string VerifiedCredential::shownFingerprint() const {
    std::string shown;
    for (std::size_t at = 0; at < fingerprint.size(); at += 4) {
        if (at > 0) {
            shown += ' ';
        }
        shown += fingerprint.substr(at, 4);
    }
    return shown;
}

std::string VerifiedCredentials::fingerprintUnder(platform::ByteView key,
                                                  platform::ByteView credential) {
    // The domain keeps the code apart from every other use of the key; the code is cut to
    // eight bytes, which tell credentials apart at a glance and say nothing of the value.
    platform::Bytes message(vc::fingerprintDomain.begin(), vc::fingerprintDomain.end());
    message.push_back(0);
    platform::SecureBytes framed(message.size() + credential.size());
    auto into = framed.mutableView();
    std::copy(message.begin(), message.end(), into.begin());
    std::copy(credential.begin(), credential.end(), into.begin() + message.size());
    const auto code = platform::crypto::hmacSHA256(key, framed.view());
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < 8; ++i) {
        hex += digits[code[i] >> 4];
        hex += digits[code[i] & 0xF];
    }
    return hex;
}

// --- In memory ------------------------------------------------------------------------------

InMemoryVerifiedCredentials::InMemoryVerifiedCredentials() : key_(32) {
    if (!platform::crypto::tryRandomBytes(key_.mutableView())) {
        throw QuorvaneError::storage("Quorvane could not obtain secure random bytes.");
    }
}

std::optional<VerifiedCredential> InMemoryVerifiedCredentials::record(
    const std::string& keychainAccount) const {
    std::lock_guard guard(lock_);
    const auto found = records_.find(keychainAccount);
    if (found == records_.end()) {
        return std::nullopt;
    }
    return found->second;
}

void InMemoryVerifiedCredentials::keep(const std::string& keychainAccount,
                                       const VerifiedCredential& record) const {
    std::lock_guard guard(lock_);
    records_[keychainAccount] = record;
}

std::string InMemoryVerifiedCredentials::fingerprint(platform::ByteView credential) const {
    return fingerprintUnder(key_.view(), credential);
}

// --- In the keychain ------------------------------------------------------------------------

KeychainVerifiedCredentials::KeychainVerifiedCredentials(
    std::string service, KeychainAccessGroup::LaunchDecision accessGroupDecision,
    std::shared_ptr<platform::Keychain> keychain)
    : key_(std::move(service), std::string(keyAccount), keyByteCount,
           std::move(accessGroupDecision), std::move(keychain),
           {"The key of Quorvane's credential fingerprints is unavailable (",
            "The key of Quorvane's credential fingerprints is not a 32-byte key.",
            "Could not create the key of Quorvane's credential fingerprints.",
            "The key of Quorvane's credential fingerprints was created by another process and "
            "could not be read back.",
            "Could not save the key of Quorvane's credential fingerprints ("}) {}

std::optional<VerifiedCredential> KeychainVerifiedCredentials::record(
    const std::string& keychainAccount) const {
    const BrokerOnlyRecord stored(key_, std::string(recordPrefix) + keychainAccount,
                                  "verified-credentials.lock", vc::recordTexts);
    return stored.readAs<VerifiedCredential>();
}

void KeychainVerifiedCredentials::keep(const std::string& keychainAccount,
                                       const VerifiedCredential& record) const {
    const BrokerOnlyRecord stored(key_, std::string(recordPrefix) + keychainAccount,
                                  "verified-credentials.lock", vc::recordTexts);
    // Replaced whole: what was verified now is all the record says.
    stored.change([&](const std::optional<platform::SecureBytes>&) {
        return std::optional<platform::Bytes>(record.encoded());
    });
}

std::string KeychainVerifiedCredentials::fingerprint(platform::ByteView credential) const {
    return fingerprintUnder(key_.key()->view(), credential);
}

}  // namespace quorvane
