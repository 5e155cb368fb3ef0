#pragma once

#include "QuorvaneCore/remote/RemoteApprovalSummary.hpp"
#include "QuorvaneCore/remote/RemoteEnvelope.hpp"
#include "QuorvaneCore/remote/RemoteSignedRecords.hpp"
#include "QuorvaneCore/remote/RemoteSummaryComposer.hpp"
#include "QuorvanePlatform/Crypto.hpp"

namespace quorvane {

// Seals a composed summary to its phone's summary key, so the account service that
// relays it learns only its padding bucket. The envelope information names the pending,
// the account, this machine, the phone, the key and the issue time; it is both the HPKE
// info and the additional data, so an envelope moved to any other of these fails to open.
struct RemoteSummarySealing {
    RemoteSummarySealing() = delete;

    // Throws QuorvaneError::invalidInput for a summary key that is not a usable point,
    // the encoding and padding errors unchanged, and QuorvaneError::storage for an
    // envelope of a size outside the four permitted ones.
    static RemoteSealedSummary seal(const RemoteRecipientPublication& publication);
    // How a phone reads an envelope. Throws QuorvaneError::invalidInput for a malformed
    // envelope (before any cryptography) or one that does not open, then the unpadding
    // and decoding errors.
    static RemoteApprovalSummary open(const RemoteSealedSummary& sealed,
                                      const RemoteSummaryEnvelopeInfo& info,
                                      const platform::crypto::P256PrivateKey& recipientPrivateKey);
};

}  // namespace quorvane
