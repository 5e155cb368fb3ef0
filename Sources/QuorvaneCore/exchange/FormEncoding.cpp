/*
 * Writes names and values in form encoding into a builder the caller supplies. The append
 * functions all end in appendEncoded, which takes each byte's piece from percentEncoded, appends
 * it and clears it before the next byte. A credential's field is read in place through
 * withCompositeField and checked as a whole first, so a refusal there leaves the builder as it
 * was. The table of unreserved bytes is built on first use and only read afterwards.
 */
#include "QuorvaneCore/exchange/FormEncoding.hpp"

#include "QuorvaneCore/foundation/QuorvaneError.hpp"

namespace quorvane {

namespace {

constexpr const char* notUTF8Sentence = "The protected credential is not valid UTF-8.";
constexpr char hexDigits[] = "0123456789ABCDEF";

}  // namespace

const std::bitset<256>& FormEncoding::formUnreservedBytes() {
    static const std::bitset<256> unreserved = [] {
        std::bitset<256> set;
        for (int byte = 'A'; byte <= 'Z'; ++byte) {
            set.set(static_cast<std::size_t>(byte));
        }
        for (int byte = 'a'; byte <= 'z'; ++byte) {
            set.set(static_cast<std::size_t>(byte));
        }
        for (int byte = '0'; byte <= '9'; ++byte) {
            set.set(static_cast<std::size_t>(byte));
        }
        for (char byte : {'-', '.', '_', '~'}) {
            set.set(static_cast<std::uint8_t>(byte));
        }
        return set;
    }();
    return unreserved;
}

FormEncoding::Piece FormEncoding::percentEncoded(std::uint8_t byte) noexcept {
    Piece piece;
    if (formUnreservedBytes().test(byte)) {
        piece.bytes[0] = byte;
        piece.count = 1;
    } else {
        // The high four bits pick the first digit and the low four the second: '/' is 0x2F, so it
        // becomes "%2F".
        piece.bytes = {'%', static_cast<std::uint8_t>(hexDigits[byte >> 4]),
                       static_cast<std::uint8_t>(hexDigits[byte & 0x0F])};
        piece.count = 3;
    }
    return piece;
}

void FormEncoding::appendEncoded(SecretPayloadBuilder& builder, platform::ByteView bytes) {
    for (std::uint8_t byte : bytes) {
        Piece piece = percentEncoded(byte);
        // All of the piece or, when it does not fit, the capacity refusal.
        builder.appendBytes(piece.view());
        // The piece can hold a byte of a secret, so it is zeroed before the next byte is handled.
        SecretMemory::zero(piece.bytes.data(), piece.bytes.size());
    }
}

void FormEncoding::appendFormName(SecretPayloadBuilder& builder, std::string_view text) {
    appendFormValue(builder, text);
}

void FormEncoding::appendFormValue(SecretPayloadBuilder& builder, std::string_view text) {
    appendEncoded(builder, platform::asBytes(text));
}

void FormEncoding::appendFormValue(SecretPayloadBuilder& builder, const VaultSecret& credential,
                                   CompositeCredentialField field) {
    CompositeCredential::withCompositeField(credential, field, [&](platform::ByteView bytes) {
        // Only this overload checks for UTF-8; the one that takes text encodes whatever bytes it
        // is given.
        if (!VaultSecret::bytesAreValidUTF8(bytes)) {
            throw QuorvaneError::invalidInput(notUTF8Sentence);
        }
        appendEncoded(builder, bytes);
    });
}

}  // namespace quorvane
