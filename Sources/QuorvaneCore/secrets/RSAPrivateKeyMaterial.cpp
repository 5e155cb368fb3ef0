#include "QuorvaneCore/secrets/RSAPrivateKeyMaterial.hpp"

#include <cstring>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"

namespace quorvane {

namespace {

using platform::ByteView;

constexpr const char* notPKCS8Sentence =
    "That private key is not an unencrypted PKCS#8 key, which is what a Google service-account "
    "file carries.";
constexpr const char* notPEMSentence = "That private key is not a PEM private key.";
constexpr const char* emptyBodySentence = "That private key's PEM body is empty.";
constexpr const char* decodedToNothingSentence = "That private key's PEM body decoded to nothing.";
constexpr const char* notBase64Sentence = "That private key's PEM body is not base64.";
constexpr const char* afterPaddingSentence =
    "That private key's PEM body carries base64 after its padding.";
constexpr const char* unusedBitsSentence =
    "That private key's PEM body ends in a base64 character whose unused bits are not zero.";
constexpr const char* tooLargeSentence = "That private key is larger than this build will read.";
constexpr const char* partialQuantumSentence =
    "That private key's PEM body is not a whole number of base64 quanta.";
constexpr const char* shapeSentence =
    "That private key's DER is not the shape a PKCS#8 RSA key has.";
constexpr const char* lengthSentence =
    "That private key's DER carries a length this build will not read.";
constexpr const char* overrunSentence =
    "That private key's DER declares more bytes than it carries.";
constexpr const char* trailingSentence =
    "That private key carries bytes after its PKCS#8 structure.";
constexpr const char* versionSentence = "That private key is not a version 0 PKCS#8 key.";
constexpr const char* notRSASentence = "That private key is not an RSA key.";
constexpr const char* emptyKeySentence = "That private key's PKCS#8 body is empty.";

constexpr std::uint8_t sequenceTag = 0x30;
constexpr std::uint8_t integerTag = 0x02;
constexpr std::uint8_t octetStringTag = 0x04;

[[noreturn]] void refuse(const char* sentence) {
    throw QuorvaneError::invalidInput(sentence);
}

constexpr std::array<std::uint8_t, 256> makeBase64Values() {
    std::array<std::uint8_t, 256> table{};
    for (auto& value : table) {
        value = 255;
    }
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t index = 0; index < alphabet.size(); ++index) {
        table[static_cast<std::uint8_t>(alphabet[index])] = static_cast<std::uint8_t>(index);
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> base64Table = makeBase64Values();

}  // namespace

const std::array<std::uint8_t, 256>& RSAPrivateKeyMaterial::base64Values() noexcept {
    return base64Table;
}

std::optional<std::size_t> RSAPrivateKeyMaterial::firstIndex(platform::ByteView needle,
                                                             platform::ByteView buffer) noexcept {
    if (needle.empty() || needle.size() > buffer.size()) {
        return std::nullopt;
    }
    const std::size_t last = buffer.size() - needle.size();
    for (std::size_t offset = 0; offset <= last; ++offset) {
        if (std::memcmp(buffer.data() + offset, needle.data(), needle.size()) == 0) {
            return offset;
        }
    }
    return std::nullopt;
}

platform::ByteView RSAPrivateKeyMaterial::armouredBody(platform::ByteView pem) {
    for (std::string_view armour : refusedArmour) {
        if (firstIndex(platform::asBytes(armour), pem)) {
            refuse(notPKCS8Sentence);
        }
    }
    auto begin = firstIndex(platform::asBytes(pkcs8Begin), pem);
    auto end = firstIndex(platform::asBytes(pkcs8End), pem);
    if (!begin || !end) {
        refuse(notPEMSentence);
    }
    const std::size_t bodyStart = *begin + pkcs8Begin.size();
    if (*end <= bodyStart) {
        refuse(emptyBodySentence);
    }
    return pem.subspan(bodyStart, *end - bodyStart);
}

std::size_t RSAPrivateKeyMaterial::decodeBase64(platform::ByteView input,
                                                std::span<std::uint8_t> output) {
    if (input.empty()) {
        refuse(decodedToNothingSentence);
    }
    std::size_t symbols = 0;
    std::uint32_t accumulator = 0;
    std::size_t padding = 0;
    std::size_t written = 0;
    for (std::uint8_t byte : input) {
        if (SecretWindowScan::isScanWhitespace(byte)) {
            continue;
        }
        std::uint8_t value;
        if (byte == '=') {
            padding += 1;
            if (padding > 2 || symbols < 2) {
                refuse(notBase64Sentence);
            }
            value = 0;
        } else {
            if (padding > 0) {
                refuse(afterPaddingSentence);
            }
            value = base64Table[byte];
            if (value == 255) {
                refuse(notBase64Sentence);
            }
        }
        accumulator = (accumulator << 6) | value;
        symbols += 1;
        if (symbols == 4) {
            const std::size_t yield = 3 - padding;
            // The bits of a padded quantum beyond its last byte must be zero, so two
            // different texts never decode to the same key.
            const std::uint32_t unused = padding == 0 ? 0 : padding == 1 ? 0xFF : 0xFFFF;
            if ((accumulator & unused) != 0) {
                SecretMemory::zero(&accumulator, sizeof accumulator);
                refuse(unusedBitsSentence);
            }
            if (output.size() - written < yield) {
                refuse(tooLargeSentence);
            }
            const std::uint8_t quantum[3] = {static_cast<std::uint8_t>(accumulator >> 16),
                                             static_cast<std::uint8_t>(accumulator >> 8),
                                             static_cast<std::uint8_t>(accumulator)};
            for (std::size_t index = 0; index < yield; ++index) {
                output[written++] = quantum[index];
            }
            symbols = 0;
            accumulator = 0;
        }
    }
    SecretMemory::zero(&accumulator, sizeof accumulator);
    if (symbols != 0) {
        refuse(partialQuantumSentence);
    }
    if (written == 0) {
        refuse(decodedToNothingSentence);
    }
    return written;
}

RSAPrivateKeyMaterial::Range RSAPrivateKeyMaterial::element(std::uint8_t tag,
                                                            platform::ByteView bytes, Range range,
                                                            std::size_t& position) {
    if (position > range.end || range.end - position < 2 || bytes[position] != tag) {
        refuse(shapeSentence);
    }
    std::size_t cursor = position + 1;
    std::size_t length = bytes[cursor++];
    if (length >= 0x80) {
        const std::size_t lengthBytes = length & 0x7F;
        if (lengthBytes < 1 || lengthBytes > 4 || range.end - cursor < lengthBytes) {
            refuse(lengthSentence);
        }
        length = 0;
        for (std::size_t index = 0; index < lengthBytes; ++index) {
            length = (length << 8) | bytes[cursor++];
        }
    }
    if (range.end - cursor < length) {
        refuse(overrunSentence);
    }
    position = cursor + length;
    return {cursor, cursor + length};
}

platform::ByteView RSAPrivateKeyMaterial::privateKeyOctetString(platform::ByteView decoded) {
    const Range whole{0, decoded.size()};
    std::size_t position = 0;
    const Range outer = element(sequenceTag, decoded, whole, position);
    if (position != decoded.size()) {
        refuse(trailingSentence);
    }

    std::size_t inner = outer.start;
    const Range version = element(integerTag, decoded, outer, inner);
    if (version.size() != 1 || decoded[version.start] != 0) {
        refuse(versionSentence);
    }
    const Range algorithm = element(sequenceTag, decoded, outer, inner);
    if (algorithm.size() < rsaEncryptionIdentifier.size() ||
        std::memcmp(decoded.data() + algorithm.start, rsaEncryptionIdentifier.data(),
                    rsaEncryptionIdentifier.size()) != 0) {
        refuse(notRSASentence);
    }
    const Range key = element(octetStringTag, decoded, outer, inner);
    if (key.size() == 0) {
        refuse(emptyKeySentence);
    }
    return decoded.subspan(key.start, key.size());
}

bool RSAPrivateKeyMaterial::keyMaterialOccurs(platform::ByteView pem,
                                              platform::ByteView reply) noexcept {
    auto begin = firstIndex(platform::asBytes(pkcs8Begin), pem);
    if (!begin) {
        return false;
    }
    const std::size_t bodyStart = *begin + pkcs8Begin.size();
    auto end = firstIndex(platform::asBytes(pkcs8End), pem);
    const std::size_t bodyEnd = end ? *end : pem.size();
    if (bodyEnd <= bodyStart) {
        return false;
    }
    try {
        SecretWindowScan::StrippedCopy body(pem.subspan(bodyStart, bodyEnd - bodyStart));
        if (body.view().size() < echoWindow) {
            return false;
        }
        SecretWindowScan::StrippedCopy strippedReply(reply);
        return SecretWindowScan::occursStripped(body.view(), strippedReply.view());
    } catch (...) {
        // Out of memory: the reply cannot be cleared, so it counts as an echo and
        // is withheld rather than passed on unchecked.
        return true;
    }
}

}  // namespace quorvane
