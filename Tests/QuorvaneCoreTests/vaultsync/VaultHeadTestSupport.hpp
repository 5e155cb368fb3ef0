#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCore/vaultsync/VaultHead.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/UUID.hpp"

namespace quorvane::vaultsynctest {

inline platform::UUID vaultNumber(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "7A1B2C3D-4E5F-4A6B-8C7D-%012d", n);
    return *platform::UUID::parse(text);
}

// A signer over a fixed seed, so that a test's keys are its own and repeatable.
inline VaultHeadSigSigner signerFromSeed(unsigned char fill, std::string device = "device-a") {
    platform::Bytes seed(32, fill);
    return VaultHeadSigSigner(std::move(device), *platform::crypto::ed25519FromSeed(seed));
}

inline VaultHead headAt(const platform::UUID& vaultID, std::int64_t keyGeneration,
                        std::int64_t headSeq, std::string previous) {
    VaultHead head;
    head.vaultID = vaultID;
    head.keyGeneration = keyGeneration;
    head.headSeq = headSeq;
    head.previousHeadDigest = std::move(previous);
    head.digest = std::string(64, 'd');
    head.writtenAt = 1'700'000'000;
    head.writerDeviceId = "sequencer";
    return head;
}

inline SignedVaultHead signHead(const VaultHead& head, const VaultHeadSigning& signer,
                                std::string_view accountSubject) {
    return head.signedWith(signer.sign(head.preimage(accountSubject)));
}

// The text a vault state file holds: the line naming its kind and vault (and, for a
// sealed record's file, its wire id) with the digest of the JSON, then the JSON.
inline std::string stateFileText(std::string_view kind, const platform::UUID& vaultID,
                                 const std::string& json, const std::string& wireID = {}) {
    std::vector<std::string> preimage = {"quorvane.vault.state.v1", std::string(kind),
                                         vaultID.lowercased()};
    std::string names = vaultID.lowercased();
    if (!wireID.empty()) {
        preimage.push_back(wireID);
        names += " " + wireID;
    }
    preimage.push_back(json);
    return "quorvane-vault-state 1 " + std::string(kind) + " " + names + " " +
           CanonicalDigest::hex(preimage) + "\n" + json;
}

// The JSON after a state file's first line.
inline std::string stateFileJSON(const std::string& text) {
    const auto end = text.find('\n');
    return end == std::string::npos ? std::string() : text.substr(end + 1);
}

}  // namespace quorvane::vaultsynctest
