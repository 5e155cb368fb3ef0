// Hashes, MACs, random bytes, encodings and Ed25519, on libsodium.
#include "QuorvanePlatform/Crypto.hpp"

#include <sodium.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quorvane::platform::crypto {

namespace {

// The function-local static runs the initialisation once, even when several threads arrive
// together; later calls only pass the finished static. sodium_init returns 1 when the library was
// already initialised, so only a negative result counts as failure.
void ensureSodium() {
    static const bool ready = [] {
        if (sodium_init() < 0) {
            std::fputs("Quorvane could not initialise its cryptography library.\n", stderr);
            std::abort();
        }
        return true;
    }();
    (void)ready;
}

// SHA256 in the header keeps its state as 128 raw bytes aligned to 16, so that users of the header
// need no sodium.h. These checks stop the build if libsodium's real state would not fit there.
static_assert(sizeof(crypto_hash_sha256_state) <= 128);
static_assert(alignof(crypto_hash_sha256_state) <= 16);

}  // namespace

Digest256 sha256(ByteView data) {
    ensureSodium();
    Digest256 out{};
    crypto_hash_sha256(out.data(), data.data(), data.size());
    return out;
}

Digest256 sha256(std::string_view text) {
    return sha256(asBytes(text));
}

std::string sha256Hex(ByteView data) {
    auto digest = sha256(data);
    return hex(digest);
}

std::string sha256Hex(std::string_view text) {
    return sha256Hex(asBytes(text));
}

Digest256 blake2b256(ByteView data) {
    ensureSodium();
    Digest256 out{};
    // The null key of length 0 selects plain, unkeyed hashing. The output length is itself an
    // input to BLAKE2b, so this is not the first half of a 64-byte digest.
    crypto_generichash(out.data(), out.size(), data.data(), data.size(), nullptr, 0);
    return out;
}

// Uses the init, update and final calls because the one-shot libsodium function takes a key of
// fixed size, while these accept any length. The state is derived from the key, so it is wiped
// before returning.
Digest256 hmacSHA256(ByteView key, ByteView message) {
    ensureSodium();
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, key.data(), key.size());
    crypto_auth_hmacsha256_update(&state, message.data(), message.size());
    Digest256 out{};
    crypto_auth_hmacsha256_final(&state, out.data());
    wipe(&state, sizeof state);
    return out;
}

SHA256::SHA256() {
    ensureSodium();
    crypto_hash_sha256_init(reinterpret_cast<crypto_hash_sha256_state*>(state_.data()));
}

void SHA256::update(ByteView data) {
    crypto_hash_sha256_update(reinterpret_cast<crypto_hash_sha256_state*>(state_.data()),
                              data.data(), data.size());
}

// Does not start a new hash afterwards: one object yields one digest, and update must not follow.
Digest256 SHA256::finish() {
    Digest256 out{};
    crypto_hash_sha256_final(reinterpret_cast<crypto_hash_sha256_state*>(state_.data()),
                             out.data());
    return out;
}

bool constantTimeEqual(ByteView a, ByteView b) {
    if (a.size() != b.size()) {
        return false;
    }
    // Two empty views are equal by definition; answering here keeps their pointers, which may be
    // null, away from sodium_memcmp.
    if (a.empty()) {
        return true;
    }
    ensureSodium();
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// getrandom may deliver fewer bytes than asked, so the loop continues from `filled` until the
// buffer is full. A call interrupted by a signal is repeated; another error ends the attempt with
// a partly filled buffer. An empty span succeeds without a system call.
bool tryRandomBytes(std::span<std::uint8_t> out) noexcept {
    std::size_t filled = 0;
    while (filled < out.size()) {
        ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

void randomBytes(std::span<std::uint8_t> out, std::string_view failureSentence) {
    if (!tryRandomBytes(out)) {
        std::string line(failureSentence);
        // The line feed joins the sentence first, so one write call carries the whole line.
        line.push_back('\n');
        (void)!::write(STDERR_FILENO, line.data(), line.size());
        std::abort();
    }
}

Bytes randomBytes(std::size_t count, std::string_view failureSentence) {
    Bytes out(count);
    randomBytes(out, failureSentence);
    return out;
}

std::string hex(ByteView bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0F]);
    }
    return out;
}

// Empty text is valid and gives empty bytes, not an absent result. Each pair of digits makes one
// byte, the high half first: "7F" gives 7 and 15, and 7 << 4 | 15 is 127.
std::optional<Bytes> fromHex(std::string_view text) {
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    Bytes out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int high = value(text[i]);
        int low = value(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        out.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return out;
}

namespace {

std::string base64EncodeVariant(ByteView bytes, int variant) {
    ensureSodium();
    // The reported length includes the terminating NUL: one input byte with padding needs 5, which
    // the resize below cuts to the 4 characters of text.
    std::size_t length = sodium_base64_encoded_len(bytes.size(), variant);
    std::string out(length, '\0');
    sodium_bin2base64(out.data(), length, bytes.data(), bytes.size(), variant);
    out.resize(length - 1);  // drop the terminating NUL
    return out;
}

// The two alphabets differ only in the symbols for 62 and 63. "=" has no value here, so padding
// left among the symbols makes decoding fail.
int base64Value(char c, bool urlSafe) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == (urlSafe ? '-' : '+'))
        return 62;
    if (c == (urlSafe ? '_' : '/'))
        return 63;
    return -1;
}

// One strict decoder for both alphabets: `padded` says whether the text must
// carry "=" up to a multiple of four (standard) or must carry none (URL-safe).
std::optional<Bytes> base64DecodeStrict(std::string_view text, bool urlSafe, bool padded) {
    std::size_t symbols = text.size();
    if (padded) {
        if (text.size() % 4 != 0) {
            return std::nullopt;
        }
        std::size_t padding = 0;
        // At most two "=" are stripped, the most a final group of four can need. In "====" the
        // other two stay as symbols and are rejected.
        while (padding < 2 && symbols > 0 && text[symbols - 1] == '=') {
            --symbols;
            ++padding;
        }
    } else if (text.size() % 4 == 1) {
        // A lone last symbol carries 6 bits, too few for a byte.
        return std::nullopt;
    }
    Bytes out;
    out.reserve(symbols * 3 / 4);
    std::uint32_t accumulator = 0;
    int bits = 0;
    // Each symbol adds 6 bits and each full 8 leave as a byte. "TWE=" has symbols 19, 22 and 4:
    // after two, 12 bits give 0x4D and leave 4; the third makes 10, giving 0x61 and leaving two
    // zero bits. "TWF=" would leave 01 and is refused. Old high bits shifted out of the
    // accumulator were already written, so their loss is harmless.
    for (std::size_t i = 0; i < symbols; ++i) {
        int value = base64Value(text[i], urlSafe);
        if (value < 0) {
            return std::nullopt;
        }
        accumulator = (accumulator << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((accumulator >> bits) & 0xFF));
        }
    }
    // The bits left over must be zero, so each byte string has one encoding.
    if (bits > 0 && (accumulator & ((1u << bits) - 1)) != 0) {
        return std::nullopt;
    }
    if (padded && symbols % 4 == 1) {
        return std::nullopt;
    }
    return out;
}

}  // namespace

std::string base64Encode(ByteView bytes) {
    return base64EncodeVariant(bytes, sodium_base64_VARIANT_ORIGINAL);
}

std::optional<Bytes> base64Decode(std::string_view text) {
    return base64DecodeStrict(text, false, true);
}

std::string base64URLEncode(ByteView bytes) {
    return base64EncodeVariant(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

std::optional<Bytes> base64URLDecode(std::string_view text) {
    return base64DecodeStrict(text, true, false);
}

// Rewrites the text into the standard alphabet with full padding, then relies on the strict
// decoder for every refusal. A length of 1 mod 4 receives three "=", of which the decoder strips
// only two, so the third fails as a symbol.
std::optional<Bytes> base64URLDecodeLenient(std::string_view text) {
    std::string standard(text);
    for (char& c : standard) {
        if (c == '-') {
            c = '+';
        } else if (c == '_') {
            c = '/';
        }
    }
    while (standard.size() % 4 != 0) {
        standard.push_back('=');
    }
    return base64Decode(standard);
}

Ed25519KeyPair ed25519Generate() {
    ensureSodium();
    SecureBytes seed(crypto_sign_SEEDBYTES);
    randomBytes(seed.mutableView(), "Quorvane could not read random bytes for a signing key.");
    auto pair = ed25519FromSeed(seed.view());
    // Dereferenced without a check because ed25519FromSeed is absent only for a wrong seed length,
    // and this seed was made with the right one.
    return std::move(*pair);
}

std::optional<Ed25519KeyPair> ed25519FromSeed(ByteView seed) {
    ensureSodium();
    // libsodium takes the seed as a bare pointer and reads a fixed 32 bytes, so the length must be
    // checked before the call.
    if (seed.size() != crypto_sign_SEEDBYTES) {
        return std::nullopt;
    }
    // The expanded secret key is needed only as an output of the call; the pair keeps the seed,
    // from which signing derives it again.
    SecureBytes secret(crypto_sign_SECRETKEYBYTES);
    Bytes publicKey(crypto_sign_PUBLICKEYBYTES);
    crypto_sign_seed_keypair(publicKey.data(), secret.data(), seed.data());
    return Ed25519KeyPair{SecureBytes(seed), std::move(publicKey)};
}

// Expands the seed on each call and signs with the result. The pair's stored public key is not
// read, so a mismatched one does not alter the signature, though verification against it would
// fail.
Bytes ed25519Sign(const Ed25519KeyPair& key, ByteView message) {
    ensureSodium();
    if (key.seed.size() != crypto_sign_SEEDBYTES) {
        throw CryptoError("The Ed25519 key is malformed.");
    }
    SecureBytes secret(crypto_sign_SECRETKEYBYTES);
    Bytes publicKey(crypto_sign_PUBLICKEYBYTES);
    crypto_sign_seed_keypair(publicKey.data(), secret.data(), key.seed.data());
    Bytes signature(crypto_sign_BYTES);
    // The null pointer skips the length output, since an Ed25519 signature has a fixed size.
    crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secret.data());
    return signature;
}

bool ed25519Verify(ByteView publicKey, ByteView message, ByteView signature) {
    ensureSodium();
    // Both sizes are checked first because the library reads fixed lengths from these pointers; a
    // wrong size is answered as a failed verification.
    if (publicKey.size() != crypto_sign_PUBLICKEYBYTES || signature.size() != crypto_sign_BYTES) {
        return false;
    }
    return crypto_sign_verify_detached(signature.data(), message.data(), message.size(),
                                       publicKey.data()) == 0;
}

}  // namespace quorvane::platform::crypto
