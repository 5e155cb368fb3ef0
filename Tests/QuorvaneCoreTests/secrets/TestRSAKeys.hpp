#pragma once

// Keys made with OpenSSL for the tests of the PEM reader and the JWT signer, so
// that their results are checked by an implementation other than the code under
// test.

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "QuorvanePlatform/Bytes.hpp"

namespace quorvane::testing {

struct PKeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using PKey = std::unique_ptr<EVP_PKEY, PKeyFree>;

struct BIOFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

inline PKey generateRSAKey(unsigned bits = 2048) {
    PKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits)));
    if (!key) {
        throw std::runtime_error("RSA key generation failed");
    }
    return key;
}

inline PKey generateP256Key() {
    PKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key) {
        throw std::runtime_error("EC key generation failed");
    }
    return key;
}

template <class Write>
std::string pemOf(Write write) {
    std::unique_ptr<BIO, BIOFree> bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) != 1) {
        throw std::runtime_error("PEM writing failed");
    }
    char* data = nullptr;
    long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

// "-----BEGIN PRIVATE KEY-----": unencrypted PKCS#8.
inline std::string pkcs8PEM(EVP_PKEY* key) {
    return pemOf([&](BIO* bio) {
        return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    });
}

// "-----BEGIN RSA PRIVATE KEY-----": the traditional PKCS#1 armour.
inline std::string pkcs1PEM(EVP_PKEY* key) {
    return pemOf([&](BIO* bio) {
        return PEM_write_bio_PrivateKey_traditional(bio, key, nullptr, nullptr, 0, nullptr,
                                                    nullptr);
    });
}

// "-----BEGIN ENCRYPTED PRIVATE KEY-----".
inline std::string encryptedPKCS8PEM(EVP_PKEY* key) {
    static char passphrase[] = "correct horse";
    return pemOf([&](BIO* bio) {
        return PEM_write_bio_PKCS8PrivateKey(bio, key, EVP_aes_256_cbc(), passphrase,
                                             static_cast<int>(sizeof passphrase - 1), nullptr,
                                             nullptr);
    });
}

// The PKCS#1 RSAPrivateKey DER (the key inside a PKCS#8 structure).
inline platform::Bytes pkcs1DER(EVP_PKEY* key) {
    unsigned char* der = nullptr;
    int length = i2d_PrivateKey(key, &der);
    if (length <= 0) {
        throw std::runtime_error("DER export failed");
    }
    platform::Bytes bytes(der, der + length);
    OPENSSL_clear_free(der, static_cast<std::size_t>(length));
    return bytes;
}

// Verifies an RS256 signature with OpenSSL's own EVP interface.
inline bool verifyRS256(EVP_PKEY* key, const std::string& message,
                        const platform::Bytes& signature) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    bool verified = context != nullptr &&
                    EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, key) == 1 &&
                    EVP_DigestVerify(context, signature.data(), signature.size(),
                                     reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size()) == 1;
    EVP_MD_CTX_free(context);
    return verified;
}

// Wraps DER bytes in the unencrypted PKCS#8 armour, 64 characters a line.
inline std::string armoured(const std::string& base64Body) {
    std::string pem = "-----BEGIN PRIVATE KEY-----\n";
    for (std::size_t index = 0; index < base64Body.size(); index += 64) {
        pem += base64Body.substr(index, 64) + "\n";
    }
    return pem + "-----END PRIVATE KEY-----\n";
}

}  // namespace quorvane::testing
