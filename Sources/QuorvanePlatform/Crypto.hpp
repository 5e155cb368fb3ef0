#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "QuorvanePlatform/Bytes.hpp"

namespace quorvane::platform {

// A cryptographic operation the library refused (a malformed key, a failed
// signature computation). Its text never holds key or message bytes.
class CryptoError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

namespace crypto {

using Digest256 = std::array<std::uint8_t, 32>;

// --- Hashes and MACs -------------------------------------------------------

Digest256 sha256(ByteView data);
Digest256 sha256(std::string_view text);
// 64 lower-case hexadecimal digits.
std::string sha256Hex(ByteView data);
std::string sha256Hex(std::string_view text);

// BLAKE2b with a 32-byte output and no key: a digest of large local data that is only
// ever compared within this process, several times faster than the SHA-256 above.
Digest256 blake2b256(ByteView data);

// SHA-256 through OpenSSL, which uses the processor's SHA instructions where it has them:
// for large local data compared within this process, where it is several times faster than
// BLAKE2b and the SHA-256 above. OpenSSL is loaded at the first call. Throws CryptoError
// should OpenSSL fail.
Digest256 sha256ByOpenSSL(ByteView data);

// HMAC-SHA-256 with a key of any length.
Digest256 hmacSHA256(ByteView key, ByteView message);

// Incremental SHA-256 for data that arrives in pieces.
class SHA256 {
  public:
    SHA256();
    void update(ByteView data);
    Digest256 finish();

  private:
    alignas(16) std::array<std::uint8_t, 128> state_{};
};

// Compares in time that depends only on the lengths, never on where the bytes
// first differ. Different lengths compare unequal.
bool constantTimeEqual(ByteView a, ByteView b);

// --- Random bytes ----------------------------------------------------------

// Fills the buffer from the kernel's random source. There is no fallback: if the
// source fails, the process writes `failureSentence` and a line feed to standard
// error and stops (abort), since continuing would hand out guessable secrets.
void randomBytes(std::span<std::uint8_t> out, std::string_view failureSentence);
// The same source for callers that can refuse cleanly instead: false when it fails
// (the buffer's contents are then unspecified and must not be used).
bool tryRandomBytes(std::span<std::uint8_t> out) noexcept;
Bytes randomBytes(std::size_t count, std::string_view failureSentence);

// --- Encoding --------------------------------------------------------------

std::string hex(ByteView bytes);  // lower case
// Either case; absent for odd length or a non-hexadecimal character.
std::optional<Bytes> fromHex(std::string_view text);

// Standard alphabet with padding.
std::string base64Encode(ByteView bytes);
// Strict: standard alphabet, length a multiple of 4, padding only at the end and
// only as much as the length needs, no whitespace, and unused bits of the last
// character zero. Absent for anything else.
std::optional<Bytes> base64Decode(std::string_view text);
// URL-safe alphabet without padding.
std::string base64URLEncode(ByteView bytes);
// Strict: URL-safe alphabet, no padding, no length of 1 mod 4, unused bits zero.
std::optional<Bytes> base64URLDecode(std::string_view text);
// As peers write it: either alphabet ("-" and "_", or "+" and "/"), padding optional;
// still no length of 1 mod 4, no stray character and unused bits zero.
std::optional<Bytes> base64URLDecodeLenient(std::string_view text);

// --- Ed25519 ---------------------------------------------------------------

struct Ed25519KeyPair {
    SecureBytes seed;  // 32 bytes: the private key as stored
    Bytes publicKey;   // 32 bytes
};

Ed25519KeyPair ed25519Generate();
// Absent when the seed is not 32 bytes.
std::optional<Ed25519KeyPair> ed25519FromSeed(ByteView seed);
Bytes ed25519Sign(const Ed25519KeyPair& key, ByteView message);  // 64 bytes
bool ed25519Verify(ByteView publicKey, ByteView message, ByteView signature);

// --- AES-256-GCM -----------------------------------------------------------

inline constexpr std::size_t aesGCMNonceSize = 12;
inline constexpr std::size_t aesGCMTagSize = 16;

// Seals with a fresh random nonce; the result is nonce ‖ ciphertext ‖ tag.
// Throws CryptoError for a key that is not 32 bytes.
Bytes aesGCMSeal(ByteView key, ByteView plaintext, ByteView aad);
// The same with a caller-chosen nonce (12 bytes), for fixed test vectors.
Bytes aesGCMSeal(ByteView key, ByteView nonce, ByteView plaintext, ByteView aad);
// Opens nonce ‖ ciphertext ‖ tag. Absent when the key is not 32 bytes, the box is
// shorter than nonce and tag, or authentication fails.
std::optional<Bytes> aesGCMOpen(ByteView key, ByteView box, ByteView aad);

// AES-128-GCM with a caller-chosen nonce, for the suites that name it; the same layout
// and answers as the 256-bit calls, with a 16-byte key.
Bytes aes128GCMSeal(ByteView key, ByteView nonce, ByteView plaintext, ByteView aad);
std::optional<Bytes> aes128GCMOpen(ByteView key, ByteView box, ByteView aad);

// --- P-256 -----------------------------------------------------------------

struct P256PrivateKey {
    SecureBytes scalar;  // 32 bytes, big-endian
};

P256PrivateKey p256Generate();
// Absent when the scalar is not 32 bytes or not in [1, n-1].
std::optional<P256PrivateKey> p256FromScalar(ByteView scalar);
// Uncompressed public point: 0x04 ‖ X ‖ Y (65 bytes).
Bytes p256PublicKey(const P256PrivateKey& key);
// Raw signature r ‖ s, 64 bytes, over SHA-256 of the message.
Bytes p256Sign(const P256PrivateKey& key, ByteView message);
// Verifies a raw r ‖ s signature against an uncompressed public point; false
// for malformed keys or signatures.
bool p256Verify(ByteView publicKey, ByteView message, ByteView signature);
// ECDH: the 32-byte X coordinate of the shared point. Absent for a public key
// that is not a valid uncompressed point on the curve.
std::optional<SecureBytes> p256SharedSecret(const P256PrivateKey& key, ByteView peerPublicKey);
// Whether the bytes are an uncompressed point that passes the full public key check
// (on the curve, not the point at infinity), as p256Verify and p256SharedSecret need.
bool p256IsValidPublicKey(ByteView publicKey);

// --- HKDF-SHA256 -----------------------------------------------------------

// RFC 5869 extract-and-expand. Throws CryptoError when `length` exceeds 255 * 32.
SecureBytes hkdfSHA256(ByteView inputKey, ByteView salt, ByteView info, std::size_t length);
// The two halves on their own, for key schedules that label each step: the 32-byte
// pseudorandom key, and its expansion (throws CryptoError past 8160 bytes).
SecureBytes hkdfSHA256Extract(ByteView salt, ByteView inputKey);
SecureBytes hkdfSHA256Expand(ByteView pseudorandomKey, ByteView info, std::size_t length);

// --- HPKE ------------------------------------------------------------------

// RFC 9180 base mode with DHKEM(P-256, HKDF-SHA256) and HKDF-SHA256, one message per
// context (sequence 0). The AEAD is a parameter: AES-256-GCM is this system's suite,
// AES-128-GCM the one the RFC's published vectors use.
enum class HPKEAEAD : std::uint16_t { aes128GCM = 0x0001, aes256GCM = 0x0002 };

struct HPKESealed {
    Bytes encapsulatedKey;  // the ephemeral public point, 65 bytes
    Bytes ciphertext;       // the AEAD ciphertext followed by its 16-byte tag
};

// Seals to an uncompressed P-256 point with a fresh ephemeral key. Throws CryptoError for
// a recipient key that is not a valid point.
HPKESealed hpkeSeal(ByteView recipientPublicKey, ByteView info, ByteView aad, ByteView plaintext,
                    HPKEAEAD aead = HPKEAEAD::aes256GCM);
// The same with a given ephemeral key: only for fixed test vectors.
HPKESealed hpkeSeal(const P256PrivateKey& ephemeral, ByteView recipientPublicKey, ByteView info,
                    ByteView aad, ByteView plaintext, HPKEAEAD aead = HPKEAEAD::aes256GCM);
// The recipient's half of the key agreement: the shared X coordinate with a peer point,
// absent when the point is unusable. Lets a key held elsewhere (a hardware store) open.
using P256Agreement = std::function<std::optional<SecureBytes>(ByteView peerPublicKey)>;
// Absent when the encapsulated key is unusable or authentication fails.
std::optional<SecureBytes> hpkeOpen(ByteView recipientPublicKey, const P256Agreement& agree,
                                    ByteView encapsulatedKey, ByteView info, ByteView aad,
                                    ByteView ciphertext, HPKEAEAD aead = HPKEAEAD::aes256GCM);
std::optional<SecureBytes> hpkeOpen(const P256PrivateKey& recipient, ByteView encapsulatedKey,
                                    ByteView info, ByteView aad, ByteView ciphertext,
                                    HPKEAEAD aead = HPKEAEAD::aes256GCM);

// --- RSA -------------------------------------------------------------------

// RSASSA-PKCS1-v1_5 with SHA-256, the private key given as PKCS#1 RSAPrivateKey
// DER. Throws CryptoError when the DER is not exactly one RSA private key.
Bytes rsaSignSHA256(ByteView pkcs1PrivateKeyDER, ByteView message);
// The PKCS#1 RSAPublicKey DER of a PKCS#1 private key (for checks and tests).
Bytes rsaPublicKeyDER(ByteView pkcs1PrivateKeyDER);
// Verifies against a PKCS#1 RSAPublicKey DER.
bool rsaVerifySHA256(ByteView pkcs1PublicKeyDER, ByteView message, ByteView signature);

}  // namespace crypto
}  // namespace quorvane::platform
