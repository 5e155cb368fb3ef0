#include "QuorvaneCore/secrets/VaultSecret.hpp"

#include <gtest/gtest.h>

#include <concepts>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "Support/MemoryMappings.hpp"

namespace quorvane {
namespace vault_secret_tests {

using platform::Bytes;
using platform::ByteView;

const std::string notText = "The protected value is not text and cannot be revealed or copied.";
const std::string badSize = "The protected value is empty or too large to reveal or copy.";
const std::string notUTF8 = "The protected credential is not valid UTF-8.";
const std::string hasNUL = "The protected credential cannot be delivered as an environment value.";
const std::string badScheme = "An authentication scheme must be a short ASCII token.";
const std::string controlCharacter =
    "The saved credential contains a control character, so it cannot be sent as a header. "
    "Re-copy it without a line break or a tab.";
const std::string overCapacity = "The provider request body exceeds its fixed capacity.";

VaultSecret secretOf(std::string_view text) {
    return VaultSecret(platform::asBytes(text));
}

using quorvane::testing::refusalOf;

std::string bytesOf(const SecretPayload& payload) {
    return payload.withBytes([](ByteView bytes) { return platform::toString(bytes); });
}

static_assert(!std::equality_comparable<VaultSecret>);
static_assert(!std::equality_comparable<SecretPayload>);

TEST(SecretStorage, EmptyValueOwnsOneZeroedByte) {
    SecretStorage storage{ByteView{}};
    EXPECT_EQ(storage.count(), 0u);
    EXPECT_EQ(storage.capacity(), 1u);
    EXPECT_TRUE(storage.bytes().empty());
    EXPECT_EQ(*storage.bytes().data(), 0);

    SecretStorage three{platform::asBytes("abc")};
    EXPECT_EQ(three.capacity(), 3u);
    EXPECT_EQ(platform::toString(three.bytes()), "abc");
}

// Locked memory of this process in kB, as the kernel reports it.
long lockedKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmLck:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

TEST(SecretStorage, ReleasingOneBufferKeepsItsPageNeighboursLocked) {
    long before = lockedKilobytes();
    std::vector<std::unique_ptr<SecretStorage>> storages;
    for (int index = 0; index < 256; ++index) {
        storages.push_back(std::make_unique<SecretStorage>(platform::asBytes("k")));
        if (!storages.back()->pinned() || before < 0) {
            GTEST_SKIP() << "memory locking is not available here";
        }
    }
    if (lockedKilobytes() <= before) {
        // Sanitizer runtimes answer mlock with success and lock nothing.
        GTEST_SKIP() << "memory locks are not observable here";
    }
    // Small buffers share pages; the survivor's page must stay locked.
    storages.erase(storages.begin(), storages.end() - 1);
    EXPECT_GT(lockedKilobytes(), before);
    storages.clear();
    EXPECT_EQ(lockedKilobytes(), before);
}

// Holders, payloads and the one-call header buffers all come from the one secure
// allocator, whose pages are left out of core dumps.
TEST(SecretStorage, BuffersLieOnPagesExcludedFromCoreDumps) {
    auto excluded = [](const void* address) {
        const auto flags = testing::mappingFlags(address);
        return flags && testing::hasMappingFlag(*flags, "dd");
    };
    SecretStorage storage{platform::asBytes("token-123")};
    EXPECT_TRUE(excluded(storage.bytes().data()));
    SecretPayloadBuilder builder(64);
    builder.append("grant=");
    EXPECT_TRUE(builder.finish().withBytes([&](ByteView bytes) { return excluded(bytes.data()); }));
    EXPECT_TRUE(
        secretOf("token-123").withAuthorizationHeaderValue("Bearer", [&](std::string_view header) {
            return excluded(header.data());
        }));
    EXPECT_TRUE(secretOf("token-123").aws4Prefixed().withBytes([&](ByteView bytes) {
        return excluded(bytes.data());
    }));
}

TEST(VaultSecret, EmptyValue) {
    VaultSecret empty{ByteView{}};
    EXPECT_EQ(empty.byteCount(), 0u);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(empty.isValidUTF8());
    EXPECT_EQ(empty.withBytes([](ByteView bytes) { return bytes.size(); }), 0u);
    EXPECT_TRUE(empty.matches(""));
    EXPECT_FALSE(empty.matches("a"));
    EXPECT_FALSE(empty.occurs(""));
    EXPECT_FALSE(empty.occurs("anything"));
}

TEST(VaultSecret, CopiesShareOneBufferAndTheSourceIsNotRetained) {
    Bytes source = platform::toBytes("token-123");
    VaultSecret secret(source);
    source[0] = 'X';
    VaultSecret copy = secret;
    EXPECT_TRUE(secret.matches("token-123"));
    EXPECT_EQ(secret.withBytes([](ByteView b) { return b.data(); }),
              copy.withBytes([](ByteView b) { return b.data(); }));
}

TEST(VaultSecret, WithBytesPassesTheBodysErrorThrough) {
    auto secret = secretOf("abc");
    EXPECT_THROW(secret.withBytes([](ByteView) { throw std::logic_error("body"); }),
                 std::logic_error);
}

TEST(VaultSecret, UTF8Validation) {
    struct Case {
        Bytes bytes;
        bool valid;
    };
    const std::vector<Case> cases = {
        {{}, true},
        {{'a', 'b', 0x00, 0x7F}, true},
        {{0xC3, 0xA9}, true},              // é
        {{0xE0, 0xA0, 0x80}, true},        // U+0800, smallest three-byte
        {{0xED, 0x9F, 0xBF}, true},        // U+D7FF, just below the surrogates
        {{0xEE, 0x80, 0x80}, true},        // U+E000, just above them
        {{0xEF, 0xBF, 0xBF}, true},        // U+FFFF
        {{0xF0, 0x90, 0x80, 0x80}, true},  // U+10000
        {{0xF4, 0x8F, 0xBF, 0xBF}, true},  // U+10FFFF
        {{0x80}, false},                   // lone continuation byte
        {{0xC0, 0x80}, false},             // overlong NUL
        {{0xC1, 0xBF}, false},
        {{0xE0, 0x9F, 0xBF}, false},        // overlong three-byte
        {{0xED, 0xA0, 0x80}, false},        // surrogate U+D800
        {{0xED, 0xBF, 0xBF}, false},        // surrogate U+DFFF
        {{0xF0, 0x8F, 0xBF, 0xBF}, false},  // overlong four-byte
        {{0xF4, 0x90, 0x80, 0x80}, false},  // above U+10FFFF
        {{0xF5, 0x80, 0x80, 0x80}, false},
        {{0xFF}, false},
        {{'a', 0xC3}, false},         // cut off at the end
        {{0xE2, 0x82}, false},        // cut off at the end
        {{0xF0, 0x9F, 0x98}, false},  // cut off at the end
        {{0xC3, 0x28}, false},        // continuation byte missing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::crypto::hex(c.bytes));
        EXPECT_EQ(VaultSecret::bytesAreValidUTF8(c.bytes), c.valid);
        EXPECT_EQ(VaultSecret(c.bytes).isValidUTF8(), c.valid);
    }
}

TEST(VaultSecret, DisclosureText) {
    std::string largest(65536, 'a');
    std::string shown;
    secretOf(largest).withDisclosureText([&](std::string_view text) { shown = text; });
    EXPECT_EQ(shown, largest);

    struct Case {
        Bytes bytes;
        std::string sentence;
    };
    Bytes longInvalid(70000, 'a');
    longInvalid.back() = 0x80;
    const std::vector<Case> refused = {
        {{}, badSize},
        {Bytes(65537, 'a'), badSize},
        {{0x80}, notText},
        {{0xC0, 0x80}, notText},
        {{0xED, 0xA0, 0x80}, notText},
        {{0xF5}, notText},
        {{'a', 0xE2, 0x82}, notText},
        {longInvalid, notText},  // the text check comes before the size check
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.bytes.size());
        bool called = false;
        auto sentence = refusalOf([&] {
            VaultSecret(c.bytes).withDisclosureText([&](std::string_view) { called = true; });
        });
        EXPECT_EQ(sentence, c.sentence);
        EXPECT_FALSE(called);
    }
}

TEST(VaultSecret, RuntimeEnvironmentValue) {
    std::string delivered = "unset";
    secretOf("").withRuntimeEnvironmentValue([&](std::string_view text) { delivered = text; });
    EXPECT_EQ(delivered, "");
    std::string large(100000, 'x');
    secretOf(large).withRuntimeEnvironmentValue([&](std::string_view text) { delivered = text; });
    EXPECT_EQ(delivered, large);

    EXPECT_EQ(refusalOf([] {
                  VaultSecret(Bytes{'a', 0x00, 'b'}).withRuntimeEnvironmentValue([](auto) {});
              }),
              hasNUL);
    EXPECT_EQ(refusalOf([] {
                  VaultSecret(Bytes{0xC0, 0x80}).withRuntimeEnvironmentValue([](auto) {});
              }),
              notUTF8);
}

TEST(VaultSecret, MatchesAndOccurs) {
    auto secret = secretOf("s3cr3t");
    EXPECT_TRUE(secret.matches("s3cr3t"));
    EXPECT_FALSE(secret.matches("s3cr3"));
    EXPECT_FALSE(secret.matches("s3cr3t "));
    EXPECT_FALSE(secret.matches("S3cr3t"));
    EXPECT_TRUE(secret.occurs("s3cr3t"));
    EXPECT_TRUE(secret.occurs("{\"token\":\"s3cr3t\"}"));
    EXPECT_FALSE(secret.occurs("s3cr 3t"));
    EXPECT_FALSE(secret.occurs("s3cr"));

    auto accented = secretOf("é");
    EXPECT_TRUE(accented.occurs("café"));
    EXPECT_FALSE(accented.occurs("cafe\xCC\x81"));  // decomposed accent: different bytes
}

TEST(VaultSecret, AuthorizationHeaderValue) {
    std::string header;
    secretOf("abc").withAuthorizationHeaderValue("Bearer",
                                                 [&](std::string_view text) { header = text; });
    EXPECT_EQ(header, "Bearer abc");
    secretOf("").withAuthorizationHeaderValue("token",
                                              [&](std::string_view text) { header = text; });
    EXPECT_EQ(header, "token ");
    secretOf("v").withAuthorizationHeaderValue(std::string(16, 'Z'),
                                               [&](std::string_view text) { header = text; });
    EXPECT_EQ(header, std::string(16, 'Z') + " v");

    // The scheme is refused before the value is looked at, even an unsendable one.
    auto unsendable = VaultSecret(Bytes{'a', '\n', 0x80});
    for (const std::string& scheme : std::vector<std::string>{"", "Bearer2", "Bea rer", "Bearer\n",
                                                              std::string(17, 'a'), "Bearér"}) {
        SCOPED_TRACE(scheme);
        EXPECT_EQ(refusalOf([&] { unsendable.withAuthorizationHeaderValue(scheme, [](auto) {}); }),
                  badScheme);
    }
}

TEST(VaultSecret, HeaderValuesRefuseControlCharactersAndInvalidUTF8) {
    struct Case {
        Bytes bytes;
        std::string sentence;
    };
    const std::vector<Case> cases = {
        {{'a', '\t', 'b'}, controlCharacter},
        {{'a', '\n'}, controlCharacter},
        {{'\r', 'a'}, controlCharacter},
        {{'a', 0x7F}, controlCharacter},
        {{'a', 0x00}, controlCharacter},
        {{'a', 0x1F}, controlCharacter},
        {{'a', 0xC3}, notUTF8},
        {{'\n', 0xFF}, notUTF8},  // the UTF-8 check comes first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::crypto::hex(c.bytes));
        VaultSecret secret(c.bytes);
        EXPECT_EQ(refusalOf([&] { secret.withBareHeaderValue([](auto) {}); }), c.sentence);
        EXPECT_EQ(refusalOf([&] { secret.withAuthorizationHeaderValue("Bearer", [](auto) {}); }),
                  c.sentence);
    }

    std::string header;
    secretOf("clé~").withBareHeaderValue([&](std::string_view text) { header = text; });
    EXPECT_EQ(header, "clé~");
    secretOf("").withBareHeaderValue([&](std::string_view text) { header = text; });
    EXPECT_EQ(header, "");
}

TEST(VaultSecret, HeaderBodyResultAndErrorPassThrough) {
    auto secret = secretOf("abc");
    EXPECT_EQ(secret.withBareHeaderValue([](std::string_view text) { return text.size(); }), 3u);
    EXPECT_THROW(secret.withAuthorizationHeaderValue(
                     "Bearer", [](std::string_view) { throw std::logic_error("body"); }),
                 std::logic_error);
}

TEST(VaultSecret, HMACKeysWithTheValue) {
    // RFC 4231 test case 2: key "Jefe".
    auto code = secretOf("Jefe").hmacSHA256(platform::asBytes("what do ya want for nothing?"));
    EXPECT_EQ(code.byteCount(), 32u);
    EXPECT_EQ(code.withBytes([](ByteView bytes) { return platform::crypto::hex(bytes); }),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(VaultSecret, AWS4Prefixed) {
    std::string value(40, 'k');
    value[39] = 'z';
    auto prefixed = secretOf(value).aws4Prefixed();
    EXPECT_EQ(prefixed.byteCount(), 44u);
    EXPECT_TRUE(prefixed.matches("AWS4" + value));
    EXPECT_TRUE(secretOf("").aws4Prefixed().matches("AWS4"));
}

TEST(SecretHolders, DescriptionsAreRedacted) {
    auto secret = secretOf("hunter2");
    SecretPayload payload(platform::asBytes("{\"password\":\"hunter2\"}"));
    EXPECT_EQ(secret.description(), "VaultSecret(redacted)");
    EXPECT_EQ(secret.debugDescription(), "VaultSecret(redacted)");
    EXPECT_EQ(payload.description(), "SecretPayload(redacted)");
    EXPECT_EQ(payload.debugDescription(), "SecretPayload(redacted)");
    std::ostringstream printed;
    printed << secret << ' ' << payload;
    EXPECT_EQ(printed.str(), "VaultSecret(redacted) SecretPayload(redacted)");
}

TEST(SecretPayloadBuilder, JSONStringEscapes) {
    struct Case {
        Bytes value;
        std::string appended;
    };
    const std::vector<Case> cases = {
        {{0x61, 0x22, 0x5C, 0x09, 0x01}, "\"a\\\"\\\\\\t\\u0001\""},  // 15 bytes
        {{'/', 0x7F, 0xC3, 0xA9}, "\"/\x7F\xC3\xA9\""},
        {{0x08, 0x0A, 0x0C, 0x0D, 0x1B, 0x00}, "\"\\b\\n\\f\\r\\u001b\\u0000\""},
        {{}, "\"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::crypto::hex(c.value));
        SecretPayloadBuilder builder(64);
        builder.appendJSONString(VaultSecret(c.value));
        EXPECT_EQ(builder.byteCount(), c.appended.size());
        EXPECT_EQ(bytesOf(builder.finish()), c.appended);
    }
}

TEST(SecretPayloadBuilder, JSONStringRefusals) {
    SecretPayloadBuilder builder(64);
    builder.append("{");
    EXPECT_EQ(refusalOf([&] { builder.appendJSONString(VaultSecret(Bytes{'a', 0xFF})); }), notUTF8);
    EXPECT_EQ(builder.byteCount(), 1u);

    // A piece that does not fit fails the whole operation; earlier pieces stay.
    SecretPayloadBuilder small(4);
    EXPECT_EQ(refusalOf([&] { small.appendJSONString(secretOf("a\tb")); }), overCapacity);
    EXPECT_EQ(bytesOf(small.finish()), "\"a\\t");
}

TEST(SecretPayloadBuilder, FixedCapacity) {
    for (std::size_t requested : {0u, 1u}) {
        SCOPED_TRACE(requested);
        SecretPayloadBuilder builder(requested);
        EXPECT_EQ(builder.capacity(), 1u);
        EXPECT_EQ(refusalOf([&] { builder.append("ab"); }), overCapacity);
        EXPECT_EQ(builder.byteCount(), 0u);
        builder.appendBytes(Bytes{'x'});
        EXPECT_EQ(builder.byteCount(), 1u);
        builder.appendBytes(Bytes{});
        EXPECT_EQ(refusalOf([&] { builder.append("y"); }), overCapacity);
        EXPECT_EQ(bytesOf(builder.finish()), "x");
    }
}

TEST(SecretPayloadBuilder, FinishLeavesTheBuilderAsItWas) {
    SecretPayloadBuilder builder(16);
    builder.append("grant=");
    auto first = builder.finish();
    builder.appendJSONString(secretOf("v"));
    EXPECT_EQ(bytesOf(first), "grant=");
    EXPECT_EQ(first.byteCount(), 6u);
    EXPECT_EQ(bytesOf(builder.finish()), "grant=\"v\"");
    EXPECT_EQ(bytesOf(builder.finish()), "grant=\"v\"");
}

TEST(SecretMemory, ZeroWipesTheWholeBuffer) {
    Bytes scratch = platform::toBytes("scratch");
    SecretMemory::zero(scratch);
    EXPECT_EQ(scratch, Bytes(7, 0));
    SecretMemory::zero(std::span<std::uint8_t>{});
    SecretMemory::zero(nullptr, 0);
}

}  // namespace vault_secret_tests
}  // namespace quorvane
