// RFC 9180 base mode over the primitives of CryptoOpenSSL.cpp: DHKEM(P-256, HKDF-SHA256)
// with its labelled extract and expand, the HKDF-SHA256 key schedule and one AEAD message
// at sequence 0, whose nonce is therefore the base nonce itself.
#include <string_view>

#include "QuorvanePlatform/Crypto.hpp"

namespace quorvane::platform::crypto {

namespace hpke_detail {

// One format byte, then X and Y of 32 bytes each.
constexpr std::size_t pointSize = 65;
constexpr std::size_t secretSize = 32;
constexpr std::size_t nonceSize = 12;
constexpr std::uint16_t kemID = 0x0010;  // DHKEM(P-256, HKDF-SHA256)
constexpr std::uint16_t kdfID = 0x0001;  // HKDF-SHA256

void append(Bytes& out, ByteView bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }
// High byte first, as HPKE encodes its integers: 0x0010 becomes 00 10. Both sides hash these
// bytes, so the order must not change.
void appendShort(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// Names the key agreement step alone, in 5 bytes. The key schedule uses the longer hpkeSuite, so
// the two stages derive under different labels.
Bytes kemSuite() {
    Bytes suite;
    append(suite, std::string_view("KEM"));
    appendShort(suite, kemID);
    return suite;
}

// The AEAD's identifier is part of these 10 bytes, so choosing another cipher changes the whole
// schedule, not just the key length.
Bytes hpkeSuite(HPKEAEAD aead) {
    Bytes suite;
    append(suite, std::string_view("HPKE"));
    appendShort(suite, kemID);
    appendShort(suite, kdfID);
    appendShort(suite, static_cast<std::uint16_t>(aead));
    return suite;
}

// Secret inputs go into zeroing buffers; the labelled message is wiped once used.
SecureBytes labeledExtract(ByteView suite, ByteView salt, std::string_view label, ByteView ikm) {
    Bytes message;
    append(message, std::string_view("HPKE-v1"));
    append(message, suite);
    append(message, label);
    append(message, ikm);
    auto prk = hkdfSHA256Extract(salt, message);
    wipe(message.data(), message.size());
    return prk;
}

SecureBytes labeledExpand(ByteView suite, ByteView prk, std::string_view label, ByteView info,
                          std::size_t length) {
    Bytes labeled;
    // The requested length comes first, as two bytes (32 is 00 20), so outputs of different
    // lengths are unrelated rather than one being a prefix of the other. The lengths used here,
    // 12, 16 and 32, fit easily.
    appendShort(labeled, static_cast<std::uint16_t>(length));
    append(labeled, std::string_view("HPKE-v1"));
    append(labeled, suite);
    append(labeled, label);
    append(labeled, info);
    return hkdfSHA256Expand(prk, labeled, length);
}

// Turns the raw agreement output into the shared secret, bound to both public keys through
// `context`. Sealing and opening both come through here and must supply the same bytes,
// encapsulated key first, or their secrets differ.
SecureBytes kemSharedSecret(ByteView dh, ByteView encapsulatedKey, ByteView recipientPublicKey) {
    const Bytes suite = kemSuite();
    Bytes context(encapsulatedKey.begin(), encapsulatedKey.end());
    append(context, recipientPublicKey);
    const auto prk = labeledExtract(suite, {}, "eae_prk", dh);
    return labeledExpand(suite, prk.view(), "shared_secret", context, secretSize);
}

// The AEAD key and base nonce for a single message. Sealing a second message with the same pair
// would repeat the nonce, which GCM does not tolerate.
struct Context {
    SecureBytes key;
    SecureBytes nonce;
};

Context keySchedule(ByteView sharedSecret, ByteView info, HPKEAEAD aead) {
    const Bytes suite = hpkeSuite(aead);
    // Base mode has no pre-shared key, yet the hash of its empty identifier still takes its place
    // in the context: 1 mode byte and two 32-byte hashes, 65 bytes in all.
    const auto pskIDHash = labeledExtract(suite, {}, "psk_id_hash", {});
    const auto infoHash = labeledExtract(suite, {}, "info_hash", info);
    Bytes context{0x00};  // mode_base
    append(context, pskIDHash.view());
    append(context, infoHash.view());
    // The shared secret is the salt and the empty pre-shared key is the input, in that order;
    // swapping them would break agreement with other HPKE implementations.
    const auto secret = labeledExtract(suite, sharedSecret, "secret", {});
    const std::size_t keySize = aead == HPKEAEAD::aes128GCM ? 16 : 32;
    return {labeledExpand(suite, secret.view(), "key", context, keySize),
            labeledExpand(suite, secret.view(), "base_nonce", context, nonceSize)};
}

// The AES-GCM open calls expect the nonce in front, but an HPKE message does not carry it, so the
// derived nonce is put back here.
Bytes box(ByteView nonce, ByteView ciphertext) {
    Bytes joined(nonce.begin(), nonce.end());
    append(joined, ciphertext);
    return joined;
}

}  // namespace hpke_detail

namespace hd = hpke_detail;

HPKESealed hpkeSeal(ByteView recipientPublicKey, ByteView info, ByteView aad, ByteView plaintext,
                    HPKEAEAD aead) {
    // A new ephemeral key for each message gives a new key and nonce, which is what makes the
    // fixed sequence number 0 acceptable.
    return hpkeSeal(p256Generate(), recipientPublicKey, info, aad, plaintext, aead);
}

HPKESealed hpkeSeal(const P256PrivateKey& ephemeral, ByteView recipientPublicKey, ByteView info,
                    ByteView aad, ByteView plaintext, HPKEAEAD aead) {
    auto dh = p256SharedSecret(ephemeral, recipientPublicKey);
    if (!dh) {
        throw CryptoError("The HPKE recipient key is not a valid P-256 point.");
    }
    Bytes encapsulatedKey = p256PublicKey(ephemeral);
    const auto shared = hd::kemSharedSecret(dh->view(), encapsulatedKey, recipientPublicKey);
    const auto context = hd::keySchedule(shared.view(), info, aead);
    Bytes sealed = aead == HPKEAEAD::aes128GCM
                       ? aes128GCMSeal(context.key.view(), context.nonce.view(), plaintext, aad)
                       : aesGCMSeal(context.key.view(), context.nonce.view(), plaintext, aad);
    // The seal calls return nonce, ciphertext and tag; the recipient derives the nonce, so its 12
    // bytes are dropped. A 5-byte plaintext gives 33 bytes, of which 21 remain.
    sealed.erase(sealed.begin(), sealed.begin() + static_cast<std::ptrdiff_t>(aesGCMNonceSize));
    return {std::move(encapsulatedKey), std::move(sealed)};
}

std::optional<SecureBytes> hpkeOpen(ByteView recipientPublicKey, const P256Agreement& agree,
                                    ByteView encapsulatedKey, ByteView info, ByteView aad,
                                    ByteView ciphertext, HPKEAEAD aead) {
    // Everything checkable without the private key is refused before `agree` runs, so a key held
    // elsewhere is not asked about a bad point. An empty `agree` would throw if called. A
    // ciphertext of exactly 16 bytes passes: it is the tag of an empty message.
    if (encapsulatedKey.size() != hd::pointSize || !p256IsValidPublicKey(encapsulatedKey) ||
        ciphertext.size() < aesGCMTagSize || !agree) {
        return std::nullopt;
    }
    auto dh = agree(encapsulatedKey);
    if (!dh) {
        return std::nullopt;
    }
    // `recipientPublicKey` must belong to the private key behind `agree`; otherwise the derived
    // key differs from the sender's and authentication fails.
    const auto shared = hd::kemSharedSecret(dh->view(), encapsulatedKey, recipientPublicKey);
    const auto context = hd::keySchedule(shared.view(), info, aead);
    const Bytes joined = hd::box(context.nonce.view(), ciphertext);
    auto opened = aead == HPKEAEAD::aes128GCM ? aes128GCMOpen(context.key.view(), joined, aad)
                                              : aesGCMOpen(context.key.view(), joined, aad);
    if (!opened) {
        return std::nullopt;
    }
    SecureBytes plaintext{ByteView(*opened)};
    // Wiped only after the plaintext has its SecureBytes, so no readable copy stays in the
    // ordinary buffer.
    wipe(opened->data(), opened->size());
    return plaintext;
}

std::optional<SecureBytes> hpkeOpen(const P256PrivateKey& recipient, ByteView encapsulatedKey,
                                    ByteView info, ByteView aad, ByteView ciphertext,
                                    HPKEAEAD aead) {
    // Deriving the public key from the private one keeps the two matched, as the general overload
    // requires. The lambda may hold `recipient` by reference because it is used only during this
    // call.
    const Bytes publicKey = p256PublicKey(recipient);
    return hpkeOpen(
        publicKey, [&](ByteView peer) { return p256SharedSecret(recipient, peer); },
        encapsulatedKey, info, aad, ciphertext, aead);
}

}  // namespace quorvane::platform::crypto
