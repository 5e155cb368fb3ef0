#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string_view>

#include "QuorvaneCore/secrets/CompositeCredential.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvanePlatform/Bytes.hpp"

// The form encoding (application/x-www-form-urlencoded) of token exchange bodies, written
// byte by byte straight into a SecretPayloadBuilder's fixed buffer, so a secret value is
// never copied into a string or other growable storage on its way into a body.
namespace quorvane {

struct FormEncoding {
    FormEncoding() = delete;

    // The 66 byte values written unchanged: A-Z, a-z, 0-9, '-', '.', '_' and '~'.
    static const std::bitset<256>& formUnreservedBytes();

    // One byte's encoding: the byte itself, or '%' and two upper-case hexadecimal digits.
    // A space is therefore "%20", never '+', and a multi-byte UTF-8 character is encoded
    // byte by byte.
    struct Piece {
        std::array<std::uint8_t, 3> bytes{};
        std::uint8_t count = 0;
        platform::ByteView view() const noexcept { return {bytes.data(), count}; }
    };
    static Piece percentEncoded(std::uint8_t byte) noexcept;

    // Names and values are encoded alike. Each byte's whole encoding goes in or, when the
    // builder's remaining capacity cannot hold it, the capacity refusal and nothing more;
    // an empty text appends nothing.
    static void appendFormName(SecretPayloadBuilder& builder, std::string_view text);
    static void appendFormValue(SecretPayloadBuilder& builder, std::string_view text);
    // The field of the credential, read in place; "The protected credential is not valid
    // UTF-8." before anything is written when its bytes are not UTF-8, and the
    // credential's missing-field refusal when it has no such field.
    static void appendFormValue(SecretPayloadBuilder& builder, const VaultSecret& credential,
                                CompositeCredentialField field);

  private:
    static void appendEncoded(SecretPayloadBuilder& builder, platform::ByteView bytes);
};

}  // namespace quorvane
