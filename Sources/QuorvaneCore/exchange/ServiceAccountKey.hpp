#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvanePlatform/Bytes.hpp"

// A Google service-account key file: the JSON document Google issues for a service
// account, with the account's address, an RSA private key in PEM form and the key's id.
// Reading one checks that it is exactly that kind of document and turns it into one
// stored credential of kind serviceAccountKey. The private key is lifted out of the raw
// bytes by a dedicated scanner before any JSON parser sees the document, so its text
// only ever lives in zeroed scratch memory and in a VaultSecret.
namespace quorvane {

struct ServiceAccountKey {
    ServiceAccountKey() = delete;

    static constexpr std::size_t maximumDocumentBytes = 32768;
    // The largest decoded private_key text.
    static constexpr std::size_t maximumPEMBytes = 16384;
    static constexpr std::size_t maximumEmailBytes = 256;
    static constexpr std::size_t maximumKeyIDBytes = 128;
    static constexpr std::string_view documentedType = "service_account";
    // Google's OAuth 2.0 token endpoint: the only place this build sends an assertion,
    // so a file naming any other endpoint is refused rather than obeyed.
    static constexpr std::string_view tokenURI = "https://oauth2.googleapis.com/token";
    // The domain every Google service-account address ends with.
    static constexpr std::string_view emailDomainSuffix = ".gserviceaccount.com";

    // The file's bytes as a stored credential: a composite envelope of kind
    // serviceAccountKey with `identifier` (client_email), `privateKey` (the decoded
    // private_key text, line breaks included) and, when the file carries private_key_id
    // as a string, `keyIdentifier`. Refuses with QuorvaneError::invalidInput naming the
    // first problem; the PEM reader's and the envelope's refusals pass through unchanged.
    // The caller's bytes are not changed; the working copy is wiped on every path.
    static VaultSecret envelope(platform::ByteView file);

    // The credential's client e-mail; "This credential carries no service-account
    // address." when its identifier is not one, the missing-field error when it has none.
    static std::string clientEmail(const VaultSecret& credential);
    // The credential's key id when it carries a well-formed one; never throws.
    static std::optional<std::string> keyID(const VaultSecret& credential) noexcept;
    // Whether the reply quotes the credential's private key material; no for a credential
    // without a privateKey field and on any error.
    static bool keyMaterialOccurs(const VaultSecret& credential, platform::ByteView reply) noexcept;

    // 1 to 256 bytes of "^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+$" with exactly one "@" and
    // emailDomainSuffix at the end, case as written.
    static bool isDocumentedEmail(std::string_view text) noexcept;
    // 1 to 128 ASCII letters and digits.
    static bool isDocumentedKeyID(std::string_view text) noexcept;
};

// Exposed for the self-check suites.
struct ServiceAccountKeyProbe {
    ServiceAccountKeyProbe() = delete;

    // What overwrites the private key's raw text in the working copy: "#".
    static constexpr std::uint8_t fillerByte = 35;
};

}  // namespace quorvane
