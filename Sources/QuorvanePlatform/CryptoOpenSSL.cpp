// AES-256-GCM, P-256 signatures and key agreement, HKDF-SHA256 and RS256, on
// the OpenSSL 3 EVP interfaces. Every OpenSSL object is owned by a unique_ptr so
// that each early return and each throw frees it, and every function leaves the
// thread's OpenSSL error queue as it found it.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/decoder.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "QuorvanePlatform/Crypto.hpp"

namespace quorvane::platform::crypto {

namespace {

template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T* object) const noexcept {
        Free(object);
    }
};

using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using PKeyContext = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>>;
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX_free>>;
using DecoderContext = std::unique_ptr<OSSL_DECODER_CTX, Deleter<OSSL_DECODER_CTX_free>>;
using KDF = std::unique_ptr<EVP_KDF, Deleter<EVP_KDF_free>>;
using KDFContext = std::unique_ptr<EVP_KDF_CTX, Deleter<EVP_KDF_CTX_free>>;
using ECGroup = std::unique_ptr<EC_GROUP, Deleter<EC_GROUP_free>>;
using ECPoint = std::unique_ptr<EC_POINT, Deleter<EC_POINT_free>>;
using BigNumber = std::unique_ptr<BIGNUM, Deleter<BN_clear_free>>;
using BigNumberContext = std::unique_ptr<BN_CTX, Deleter<BN_CTX_free>>;
using ParamBuilder = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM_free>>;
using Signature = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG_free>>;
void freeOpenSSLBytes(unsigned char* bytes) noexcept {
    OPENSSL_free(bytes);
}
using OpenSSLBytes = std::unique_ptr<unsigned char, Deleter<freeOpenSSLBytes>>;

// Errors OpenSSL queues while one of our calls runs are ours to drop: callers
// learn of failures through exceptions and return values, and a stale queue
// entry would only confuse the next unrelated caller on the thread.
class ErrorScope {
  public:
    ErrorScope() { ERR_set_mark(); }
    ~ErrorScope() { ERR_pop_to_mark(); }
    ErrorScope(const ErrorScope&) = delete;
    ErrorScope& operator=(const ErrorScope&) = delete;
};

// OpenSSL treats a null data pointer as "absent" in places even with a zero
// length; an empty view gets a valid address instead.
const unsigned char* bytesOf(ByteView view) {
    static const unsigned char empty = 0;
    return view.empty() ? &empty : view.data();
}

// Updates take an int length; longer inputs go in pieces.
constexpr std::size_t updatePiece = std::size_t{1} << 30;

constexpr std::size_t aesKeySize = 32;

// --- AES-256-GCM -----------------------------------------------------------

bool gcmFeed(EVP_CIPHER_CTX* context, bool encrypt, ByteView input, std::uint8_t* output) {
    std::size_t done = 0;
    while (done < input.size()) {
        std::size_t piece = std::min(updatePiece, input.size() - done);
        int written = 0;
        int ok = encrypt
                     ? EVP_EncryptUpdate(context, output == nullptr ? nullptr : output + done,
                                         &written, input.data() + done, static_cast<int>(piece))
                     : EVP_DecryptUpdate(context, output == nullptr ? nullptr : output + done,
                                         &written, input.data() + done, static_cast<int>(piece));
        if (ok != 1 || (output != nullptr && static_cast<std::size_t>(written) != piece)) {
            return false;
        }
        done += piece;
    }
    return true;
}

// --- P-256 -----------------------------------------------------------------

constexpr const char* p256GroupName = SN_X9_62_prime256v1;
constexpr std::size_t p256ScalarSize = 32;
constexpr std::size_t p256PointSize = 65;

// The order n of the P-256 base point, big-endian.
constexpr std::array<std::uint8_t, p256ScalarSize> p256Order = {
    0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17, 0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};

// Whether a big-endian scalar lies in [1, n-1], in time independent of its value:
// the borrow out of scalar - n says scalar < n.
bool p256ScalarInRange(ByteView scalar) {
    if (scalar.size() != p256ScalarSize) {
        return false;
    }
    unsigned borrow = 0;
    unsigned nonZero = 0;
    for (std::size_t i = p256ScalarSize; i-- > 0;) {
        unsigned difference = unsigned{scalar[i]} - unsigned{p256Order[i]} - borrow;
        borrow = (difference >> 8) & 1u;
        nonZero |= scalar[i];
    }
    return (borrow & static_cast<unsigned>(nonZero != 0)) == 1;
}

[[noreturn]] void p256Failure() {
    throw CryptoError("The P-256 operation failed.");
}

struct P256Key {
    PKey key;
    Bytes publicPoint;  // uncompressed
};

// Builds the OpenSSL key pair for a private scalar, computing the public point
// (OpenSSL's import does not derive it from the scalar alone).
P256Key p256KeyPair(const P256PrivateKey& privateKey) {
    if (!p256ScalarInRange(privateKey.scalar.view())) {
        throw CryptoError("The P-256 private key is malformed.");
    }
    ECGroup group(EC_GROUP_new_by_curve_name_ex(nullptr, nullptr, NID_X9_62_prime256v1));
    BigNumberContext numbers(BN_CTX_secure_new());
    BigNumber scalar(BN_secure_new());
    if (!group || !numbers || !scalar ||
        BN_bin2bn(privateKey.scalar.data(), static_cast<int>(p256ScalarSize), scalar.get()) ==
            nullptr) {
        p256Failure();
    }
    BN_set_flags(scalar.get(), BN_FLG_CONSTTIME);

    ECPoint point(EC_POINT_new(group.get()));
    Bytes publicPoint(p256PointSize);
    if (!point ||
        EC_POINT_mul(group.get(), point.get(), scalar.get(), nullptr, nullptr, numbers.get()) !=
            1 ||
        EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED,
                           publicPoint.data(), publicPoint.size(),
                           numbers.get()) != p256PointSize) {
        p256Failure();
    }

    // A secure BIGNUM makes the builder keep the scalar in a block that
    // OSSL_PARAM_free wipes.
    ParamBuilder builder(OSSL_PARAM_BLD_new());
    if (!builder ||
        OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, p256GroupName,
                                        0) != 1 ||
        OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, scalar.get()) != 1 ||
        OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, publicPoint.data(),
                                         publicPoint.size()) != 1) {
        p256Failure();
    }
    Params params(OSSL_PARAM_BLD_to_param(builder.get()));
    PKeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* raw = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
        EVP_PKEY_fromdata(context.get(), &raw, EVP_PKEY_KEYPAIR, params.get()) != 1) {
        p256Failure();
    }
    return P256Key{PKey(raw), std::move(publicPoint)};
}

// An uncompressed point that OpenSSL accepts and that passes the full public
// key check (on the curve, not the point at infinity, of order n); null for
// anything else.
PKey p256PublicFromPoint(ByteView point) {
    if (point.size() != p256PointSize || point[0] != 0x04) {
        return nullptr;
    }
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME,
                                         const_cast<char*>(p256GroupName), 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY,
                                          const_cast<std::uint8_t*>(point.data()), point.size()),
        OSSL_PARAM_construct_end()};
    PKeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* raw = nullptr;
    if (!context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
        EVP_PKEY_fromdata(context.get(), &raw, EVP_PKEY_PUBLIC_KEY, params) != 1) {
        return nullptr;
    }
    PKey key(raw);
    PKeyContext check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!check || EVP_PKEY_public_check(check.get()) != 1) {
        return nullptr;
    }
    return key;
}

// --- RSA -------------------------------------------------------------------

// DER larger than this is no RSA key anyone signs with, and OpenSSL's decoder
// wants the length as an int.
constexpr std::size_t rsaDERLimit = 64 * 1024;

// Decodes exactly one PKCS#1 structure (RSAPrivateKey or RSAPublicKey, by
// `selection`) that fills the whole input; null otherwise.
PKey rsaDecode(ByteView der, int selection) {
    if (der.empty() || der.size() > rsaDERLimit) {
        return nullptr;
    }
    EVP_PKEY* raw = nullptr;
    DecoderContext decoder(OSSL_DECODER_CTX_new_for_pkey(&raw, "DER", "type-specific", "RSA",
                                                         selection, nullptr, nullptr));
    if (!decoder) {
        return nullptr;
    }
    const unsigned char* cursor = der.data();
    std::size_t remaining = der.size();
    int decoded = OSSL_DECODER_from_data(decoder.get(), &cursor, &remaining);
    PKey key(raw);
    if (decoded != 1 || !key || remaining != 0 || EVP_PKEY_is_a(key.get(), "RSA") != 1) {
        return nullptr;
    }
    // The decoder also takes other structures holding an RSA key (a PKCS#8
    // PrivateKeyInfo, for one). Only the PKCS#1 form itself is accepted: the
    // key's own PKCS#1 encoding must be the input, byte for byte.
    bool isPrivate = (selection & OSSL_KEYMGMT_SELECT_PRIVATE_KEY) != 0;
    unsigned char* encodedBytes = nullptr;
    int encodedLength = isPrivate ? i2d_PrivateKey(key.get(), &encodedBytes)
                                  : i2d_PublicKey(key.get(), &encodedBytes);
    bool same = encodedLength > 0 && static_cast<std::size_t>(encodedLength) == der.size() &&
                constantTimeEqual(ByteView(encodedBytes, der.size()), der);
    if (encodedBytes != nullptr) {
        OPENSSL_clear_free(encodedBytes, static_cast<std::size_t>(std::max(encodedLength, 0)));
    }
    return same ? std::move(key) : nullptr;
}

PKey rsaPrivateKey(ByteView der) {
    static constexpr const char* malformed =
        "The RSA private key is not one PKCS#1 RSA private key.";
    PKey key = rsaDecode(der, EVP_PKEY_PRIVATE_KEY);
    if (!key) {
        throw CryptoError(malformed);
    }
    // The decoder must have produced a private exponent, not just a public key.
    BIGNUM* exponent = nullptr;
    if (EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_D, &exponent) != 1) {
        throw CryptoError(malformed);
    }
    BN_clear_free(exponent);
    return key;
}

}  // namespace

// --- SHA-256 ---------------------------------------------------------------

Digest256 sha256ByOpenSSL(ByteView data) {
    ErrorScope errors;
    Digest256 digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytesOf(data), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size()) {
        throw CryptoError("SHA-256 could not be computed.");
    }
    return digest;
}

// --- AES-256-GCM -----------------------------------------------------------

Bytes aesGCMSeal(ByteView key, ByteView plaintext, ByteView aad) {
    std::array<std::uint8_t, aesGCMNonceSize> nonce{};
    randomBytes(nonce, "Quorvane could not read random bytes for an encryption nonce.");
    return aesGCMSeal(key, nonce, plaintext, aad);
}

namespace {

// AES-GCM with either key size; the public calls below fix which.
Bytes gcmSeal(const EVP_CIPHER* cipher, std::size_t keySize, ByteView key, ByteView nonce,
              ByteView plaintext, ByteView aad) {
    if (key.size() != keySize) {
        throw CryptoError(keySize == aesKeySize ? "The AES-256-GCM key is not 32 bytes."
                                                : "The AES-128-GCM key is not 16 bytes.");
    }
    if (nonce.size() != aesGCMNonceSize) {
        throw CryptoError("The AES-256-GCM nonce is not 12 bytes.");
    }
    ErrorScope errors;
    Bytes box(aesGCMNonceSize + plaintext.size() + aesGCMTagSize);
    std::copy(nonce.begin(), nonce.end(), box.begin());
    std::uint8_t* ciphertext = box.data() + aesGCMNonceSize;
    std::uint8_t* tag = ciphertext + plaintext.size();

    CipherContext context(EVP_CIPHER_CTX_new());
    int finalLength = 0;
    OSSL_PARAM tagParams[] = {
        OSSL_PARAM_construct_octet_string(OSSL_CIPHER_PARAM_AEAD_TAG, tag, aesGCMTagSize),
        OSSL_PARAM_construct_end()};
    // The default GCM nonce length is the 12 bytes used here.
    if (!context ||
        EVP_EncryptInit_ex2(context.get(), cipher, key.data(), nonce.data(), nullptr) !=
            1 ||
        !gcmFeed(context.get(), true, aad, nullptr) ||
        !gcmFeed(context.get(), true, plaintext, ciphertext) ||
        EVP_EncryptFinal_ex(context.get(), tag, &finalLength) != 1 || finalLength != 0 ||
        EVP_CIPHER_CTX_get_params(context.get(), tagParams) != 1) {
        wipe(box.data(), box.size());
        throw CryptoError("The AES-256-GCM encryption failed.");
    }
    return box;
}

std::optional<Bytes> gcmOpen(const EVP_CIPHER* cipher, std::size_t keySize, ByteView key,
                             ByteView box, ByteView aad) {
    if (key.size() != keySize || box.size() < aesGCMNonceSize + aesGCMTagSize) {
        return std::nullopt;
    }
    ErrorScope errors;
    ByteView nonce = box.first(aesGCMNonceSize);
    ByteView ciphertext =
        box.subspan(aesGCMNonceSize, box.size() - aesGCMNonceSize - aesGCMTagSize);
    std::array<std::uint8_t, aesGCMTagSize> tag{};
    std::copy(box.end() - aesGCMTagSize, box.end(), tag.begin());

    Bytes plaintext(ciphertext.size());
    CipherContext context(EVP_CIPHER_CTX_new());
    int finalLength = 0;
    OSSL_PARAM tagParams[] = {
        OSSL_PARAM_construct_octet_string(OSSL_CIPHER_PARAM_AEAD_TAG, tag.data(), tag.size()),
        OSSL_PARAM_construct_end()};
    std::array<std::uint8_t, 16> finalBlock{};
    if (!context ||
        EVP_DecryptInit_ex2(context.get(), cipher, key.data(), nonce.data(), nullptr) !=
            1 ||
        !gcmFeed(context.get(), false, aad, nullptr) ||
        !gcmFeed(context.get(), false, ciphertext, plaintext.data()) ||
        EVP_CIPHER_CTX_set_params(context.get(), tagParams) != 1 ||
        EVP_DecryptFinal_ex(context.get(), finalBlock.data(), &finalLength) != 1 ||
        finalLength != 0) {
        // Unauthenticated plaintext never leaves this function.
        wipe(plaintext.data(), plaintext.size());
        return std::nullopt;
    }
    return plaintext;
}

}  // namespace

Bytes aesGCMSeal(ByteView key, ByteView nonce, ByteView plaintext, ByteView aad) {
    return gcmSeal(EVP_aes_256_gcm(), aesKeySize, key, nonce, plaintext, aad);
}

std::optional<Bytes> aesGCMOpen(ByteView key, ByteView box, ByteView aad) {
    return gcmOpen(EVP_aes_256_gcm(), aesKeySize, key, box, aad);
}

Bytes aes128GCMSeal(ByteView key, ByteView nonce, ByteView plaintext, ByteView aad) {
    return gcmSeal(EVP_aes_128_gcm(), 16, key, nonce, plaintext, aad);
}

std::optional<Bytes> aes128GCMOpen(ByteView key, ByteView box, ByteView aad) {
    return gcmOpen(EVP_aes_128_gcm(), 16, key, box, aad);
}

// --- P-256 -----------------------------------------------------------------

P256PrivateKey p256Generate() {
    // Rejection sampling: a uniform 256-bit string falls outside [1, n-1] with
    // probability about 2^-32, so the loop almost never repeats.
    P256PrivateKey key{SecureBytes(p256ScalarSize)};
    do {
        randomBytes(key.scalar.mutableView(),
                    "Quorvane could not read random bytes for a P-256 key.");
    } while (!p256ScalarInRange(key.scalar.view()));
    return key;
}

std::optional<P256PrivateKey> p256FromScalar(ByteView scalar) {
    if (!p256ScalarInRange(scalar)) {
        return std::nullopt;
    }
    return P256PrivateKey{SecureBytes(scalar)};
}

Bytes p256PublicKey(const P256PrivateKey& key) {
    ErrorScope errors;
    return p256KeyPair(key).publicPoint;
}

Bytes p256Sign(const P256PrivateKey& key, ByteView message) {
    ErrorScope errors;
    P256Key pair = p256KeyPair(key);
    DigestContext digest(EVP_MD_CTX_new());
    std::size_t derLength = 0;
    if (!digest ||
        EVP_DigestSignInit_ex(digest.get(), nullptr, "SHA256", nullptr, nullptr, pair.key.get(),
                              nullptr) != 1 ||
        EVP_DigestSign(digest.get(), nullptr, &derLength, bytesOf(message), message.size()) != 1) {
        p256Failure();
    }
    Bytes der(derLength);
    if (EVP_DigestSign(digest.get(), der.data(), &derLength, bytesOf(message), message.size()) !=
        1) {
        p256Failure();
    }
    const unsigned char* cursor = der.data();
    Signature signature(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(derLength)));
    if (!signature) {
        p256Failure();
    }
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    ECDSA_SIG_get0(signature.get(), &r, &s);
    Bytes raw(2 * p256ScalarSize);
    if (BN_bn2binpad(r, raw.data(), p256ScalarSize) != static_cast<int>(p256ScalarSize) ||
        BN_bn2binpad(s, raw.data() + p256ScalarSize, p256ScalarSize) !=
            static_cast<int>(p256ScalarSize)) {
        p256Failure();
    }
    return raw;
}

bool p256IsValidPublicKey(ByteView publicKey) {
    return p256PublicFromPoint(publicKey) != nullptr;
}

bool p256Verify(ByteView publicKey, ByteView message, ByteView signature) {
    if (signature.size() != 2 * p256ScalarSize) {
        return false;
    }
    try {
        ErrorScope errors;
        PKey key = p256PublicFromPoint(publicKey);
        if (!key) {
            return false;
        }
        BigNumber r(BN_bin2bn(signature.data(), p256ScalarSize, nullptr));
        BigNumber s(BN_bin2bn(signature.data() + p256ScalarSize, p256ScalarSize, nullptr));
        Signature parsed(ECDSA_SIG_new());
        if (!r || !s || !parsed || ECDSA_SIG_set0(parsed.get(), r.get(), s.get()) != 1) {
            return false;
        }
        // The signature object owns r and s from here on.
        (void)r.release();
        (void)s.release();
        unsigned char* derBytes = nullptr;
        int derLength = i2d_ECDSA_SIG(parsed.get(), &derBytes);
        OpenSSLBytes der(derBytes);
        if (derLength <= 0) {
            return false;
        }
        DigestContext digest(EVP_MD_CTX_new());
        // Out-of-range r or s (zero, n or more) fail inside the verification.
        return digest &&
               EVP_DigestVerifyInit_ex(digest.get(), nullptr, "SHA256", nullptr, nullptr, key.get(),
                                       nullptr) == 1 &&
               EVP_DigestVerify(digest.get(), der.get(), static_cast<std::size_t>(derLength),
                                bytesOf(message), message.size()) == 1;
    } catch (...) {
        return false;
    }
}

std::optional<SecureBytes> p256SharedSecret(const P256PrivateKey& key, ByteView peerPublicKey) {
    ErrorScope errors;
    P256Key pair = p256KeyPair(key);
    PKey peer = p256PublicFromPoint(peerPublicKey);
    if (!peer) {
        return std::nullopt;
    }
    PKeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, pair.key.get(), nullptr));
    std::size_t length = 0;
    if (!context || EVP_PKEY_derive_init(context.get()) != 1 ||
        EVP_PKEY_derive_set_peer_ex(context.get(), peer.get(), 1) != 1 ||
        EVP_PKEY_derive(context.get(), nullptr, &length) != 1 || length != p256ScalarSize) {
        p256Failure();
    }
    SecureBytes secret(p256ScalarSize);
    if (EVP_PKEY_derive(context.get(), secret.data(), &length) != 1 || length != p256ScalarSize) {
        p256Failure();
    }
    return secret;
}

// --- HKDF-SHA256 -----------------------------------------------------------

namespace {

// OpenSSL's HKDF over SHA-256 in `mode`: from an input key and a salt, or, expanding only,
// from a pseudorandom key and no salt. `failure` says which step failed.
SecureBytes hkdfDerive(int mode, ByteView key, std::optional<ByteView> salt, ByteView info,
                       std::size_t length, const char* failure) {
    constexpr std::size_t maximumLength = 255 * 32;
    if (length > maximumLength) {
        throw CryptoError("HKDF-SHA256 cannot produce more than 8160 bytes.");
    }
    SecureBytes output(length);
    if (length == 0) {
        return output;
    }
    ErrorScope errors;
    KDF kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    KDFContext context(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
    auto octets = [](const char* name, ByteView view) {
        return OSSL_PARAM_construct_octet_string(name, const_cast<unsigned char*>(bytesOf(view)),
                                                 view.size());
    };
    std::vector<OSSL_PARAM> params = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("SHA256"), 0),
        OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode), octets(OSSL_KDF_PARAM_KEY, key)};
    if (salt) {
        params.push_back(octets(OSSL_KDF_PARAM_SALT, *salt));
    }
    params.push_back(octets(OSSL_KDF_PARAM_INFO, info));
    params.push_back(OSSL_PARAM_construct_end());
    if (!context || EVP_KDF_derive(context.get(), output.data(), length, params.data()) != 1) {
        throw CryptoError(failure);
    }
    return output;
}

}  // namespace

SecureBytes hkdfSHA256(ByteView inputKey, ByteView salt, ByteView info, std::size_t length) {
    return hkdfDerive(EVP_KDF_HKDF_MODE_EXTRACT_AND_EXPAND, inputKey, salt, info, length,
                      "The HKDF-SHA256 derivation failed.");
}

SecureBytes hkdfSHA256Extract(ByteView salt, ByteView inputKey) {
    // An absent salt is RFC 5869's default, a hash length of zeros (which HMAC treats as
    // the empty key); the HMAC call itself wants a real buffer either way.
    static constexpr std::array<std::uint8_t, 32> zeroSalt{};
    Digest256 prk = hmacSHA256(salt.empty() ? ByteView(zeroSalt) : salt, inputKey);
    SecureBytes output{ByteView(prk.data(), prk.size())};
    wipe(prk.data(), prk.size());
    return output;
}

SecureBytes hkdfSHA256Expand(ByteView pseudorandomKey, ByteView info, std::size_t length) {
    return hkdfDerive(EVP_KDF_HKDF_MODE_EXPAND_ONLY, pseudorandomKey, std::nullopt, info, length,
                      "The HKDF-SHA256 expansion failed.");
}

// --- RSA -------------------------------------------------------------------

Bytes rsaSignSHA256(ByteView pkcs1PrivateKeyDER, ByteView message) {
    ErrorScope errors;
    PKey key = rsaPrivateKey(pkcs1PrivateKeyDER);
    DigestContext digest(EVP_MD_CTX_new());
    EVP_PKEY_CTX* keyContext = nullptr;  // owned by the digest context
    std::size_t length = 0;
    if (!digest ||
        EVP_DigestSignInit_ex(digest.get(), &keyContext, "SHA256", nullptr, nullptr, key.get(),
                              nullptr) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PADDING) != 1 ||
        EVP_DigestSign(digest.get(), nullptr, &length, bytesOf(message), message.size()) != 1) {
        throw CryptoError("The RSA signature could not be computed.");
    }
    Bytes signature(length);
    if (EVP_DigestSign(digest.get(), signature.data(), &length, bytesOf(message), message.size()) !=
        1) {
        throw CryptoError("The RSA signature could not be computed.");
    }
    signature.resize(length);
    return signature;
}

Bytes rsaPublicKeyDER(ByteView pkcs1PrivateKeyDER) {
    ErrorScope errors;
    PKey key = rsaPrivateKey(pkcs1PrivateKeyDER);
    // For an RSA key the DER public form is PKCS#1 RSAPublicKey.
    unsigned char* derBytes = nullptr;
    int length = i2d_PublicKey(key.get(), &derBytes);
    OpenSSLBytes der(derBytes);
    if (length <= 0) {
        throw CryptoError("The RSA public key could not be exported.");
    }
    return Bytes(der.get(), der.get() + length);
}

bool rsaVerifySHA256(ByteView pkcs1PublicKeyDER, ByteView message, ByteView signature) {
    if (signature.empty()) {
        return false;
    }
    try {
        ErrorScope errors;
        PKey key = rsaDecode(pkcs1PublicKeyDER, EVP_PKEY_PUBLIC_KEY);
        DigestContext digest(key ? EVP_MD_CTX_new() : nullptr);
        EVP_PKEY_CTX* keyContext = nullptr;
        return digest &&
               EVP_DigestVerifyInit_ex(digest.get(), &keyContext, "SHA256", nullptr, nullptr,
                                       key.get(), nullptr) == 1 &&
               EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PADDING) == 1 &&
               EVP_DigestVerify(digest.get(), signature.data(), signature.size(), bytesOf(message),
                                message.size()) == 1;
    } catch (...) {
        return false;
    }
}

}  // namespace quorvane::platform::crypto
