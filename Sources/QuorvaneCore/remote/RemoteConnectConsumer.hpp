#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/metadata/Connections.hpp"
#include "QuorvaneCore/remote/DevicePairingRecords.hpp"
#include "QuorvaneCore/remote/RemoteApprovalTransport.hpp"
#include "QuorvaneCore/remote/RemoteConnectFormats.hpp"
#include "QuorvaneCore/remote/RemotePresence.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvanePlatform/Bytes.hpp"

namespace quorvane {

struct QuorvaneMetadata;
struct VaultItem;
struct RemoteConnectEnvelopeInfo;

// What this machine asked a phone for, as the consumer needs it.
struct RemoteConnectConsumptionRequest {
    std::string connectRequestID;
    std::string accountSubject;
    std::string macDeviceID;
    std::string phoneDeviceID;
    std::string providerSlug;
    std::string capability;
    std::string connectionLabel;
    std::string macKexThumbprint;
    std::string keychainAccount;
    UUID credentialVersion;
    Date expiresAt;
};

struct RemoteConnectOutcome {
    // Said when the provider refused the credential and the keychain could not delete
    // it: the owner must not be told it is gone.
    static constexpr std::string_view stillStoredSentence =
        "The provider refused the credential, and it could not be deleted from the Keychain: "
        "it is still stored on this Mac.";

    std::optional<ConnectionVerification> verification;  // verified
    std::optional<RemoteConnectFailure> failure;         // refused
    // The refusal was posted to the account service.
    bool reported = false;
    // verificationFailed only: the stored credential could not be deleted again.
    bool deletionFailed = false;

    static RemoteConnectOutcome verified(ConnectionVerification verification) {
        return {std::move(verification), std::nullopt, false, false};
    }
    static RemoteConnectOutcome refused(RemoteConnectFailure failure, bool reported,
                                        bool deletionFailed = false) {
        return {std::nullopt, failure, reported, deletionFailed};
    }
    bool isVerified() const { return verification.has_value(); }
    // The failure's sentence, or the still-stored one.
    std::string ownerSentence() const;

    friend bool operator==(const RemoteConnectOutcome&, const RemoteConnectOutcome&) = default;
};

struct RemoteConnectTrace {
    bool consumeAttempted = false;
    bool keychainSaveAttempted = false;
    bool keychainDeleteAttempted = false;
    bool verificationAttempted = false;
    bool resultPosted = false;
    bool connectionReported = false;
    friend bool operator==(const RemoteConnectTrace&, const RemoteConnectTrace&) = default;
};

// Stores and deletes the credential in the keychain; throws when it cannot.
class RemoteConnectCustody {
  public:
    virtual ~RemoteConnectCustody() = default;
    virtual void storeCredential(const VaultSecret& credential, const std::string& keychainAccount) = 0;
    virtual void deleteCredential(const std::string& keychainAccount) = 0;
};

// The provider's verification of the stored credential; throws when the provider refuses.
class RemoteConnectVerifier {
  public:
    virtual ~RemoteConnectVerifier() = default;
    virtual ConnectionVerification verify(const Connection& connection, const VaultItem& item,
                                          const VaultSecret& credential) = 0;
};

// Sends this machine's connection list, as if `connection` were saved verified by
// `evidence`, to the account service; throws the sender's errors.
class RemoteConnectReporting {
  public:
    virtual ~RemoteConnectReporting() = default;
    virtual void reportVerifiedConnection(const QuorvaneMetadata& document,
                                          const Connection& connection,
                                          const ConnectionVerification& evidence) = 0;
};

// Whether the owner can be asked to be present: only at an unlocked, awake machine whose
// state is known.
bool canPromptForPresence(RemotePresence presence);

// Collects a phone-sealed credential once, checks all that can be checked before opening
// it, opens, stores, verifies at the provider and reports. Keeps no state.
class RemoteConnectConsumer {
  public:
    // Opens the whole envelope with the connect envelope info; throws when it does not.
    using OpenEnvelope = std::function<platform::SecureBytes(platform::ByteView envelope,
                                                             const RemoteConnectEnvelopeInfo& info)>;

    RemoteConnectConsumer(std::shared_ptr<RemoteConnectTransport> transport,
                          std::shared_ptr<RemotePresenceProbe> presence,
                          std::shared_ptr<RemoteConnectCustody> custody,
                          std::shared_ptr<RemoteConnectVerifier> verifier, DevicePairingRecord pin,
                          std::shared_ptr<RemoteConnectReporting> connections,
                          OpenEnvelope openEnvelope);

    // Never throws; `trace` receives the final trace once, on every path.
    RemoteConnectOutcome consume(const RemoteConnectConsumptionRequest& request,
                                 const Connection& connection, const VaultItem& item,
                                 const QuorvaneMetadata& pairedIn, Date now,
                                 const std::function<void(const RemoteConnectTrace&)>& trace) const;

    // Opens with a key-agreement key held elsewhere: the version and suite bytes checked,
    // the envelope info's canonical encoding as info and additional data, the padding
    // removed.
    static OpenEnvelope envelopeOpener(
        platform::Bytes recipientPublicKey,
        std::function<std::optional<platform::SecureBytes>(platform::ByteView)> agree);

  private:
    RemoteConnectOutcome run(const RemoteConnectConsumptionRequest& request,
                             const Connection& connection, const VaultItem& item,
                             const QuorvaneMetadata& pairedIn, Date now,
                             RemoteConnectTrace& trace) const;

    std::shared_ptr<RemoteConnectTransport> transport_;
    std::shared_ptr<RemotePresenceProbe> presence_;
    std::shared_ptr<RemoteConnectCustody> custody_;
    std::shared_ptr<RemoteConnectVerifier> verifier_;
    DevicePairingRecord pin_;
    std::shared_ptr<RemoteConnectReporting> connections_;
    OpenEnvelope openEnvelope_;
};

}  // namespace quorvane
