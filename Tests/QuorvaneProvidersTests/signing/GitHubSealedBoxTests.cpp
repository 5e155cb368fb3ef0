#include "QuorvaneProviders/signing/GitHubSealedBox.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuorvanePlatform/Crypto.hpp"

namespace quorvane {
namespace git_hub_sealed_box_tests {

using Failure = GitHubSealedBox::Failure;
using platform::Bytes;
using platform::ByteView;

template <class Action>
std::optional<Failure> failureOf(Action action) {
    try {
        action();
    } catch (const GitHubSealedBox::Error& error) {
        return error.failure();
    }
    return std::nullopt;
}

std::string textOf(const VaultSecret& secret) {
    // Sealed texts and test plaintexts are not real secrets; reading them out is what
    // these tests are for.
    return secret.withBytes([](ByteView bytes) { return platform::toString(bytes); });
}

std::string base64OfLength(std::size_t length) {
    return platform::crypto::base64Encode(Bytes(length, 0x5a));
}

// A recipient made directly with libsodium, so the seal is checked against the
// library's own opening rather than against our own helper.
struct SodiumRecipient {
    Bytes publicKey = Bytes(crypto_box_PUBLICKEYBYTES);
    platform::SecureBytes secretKey{crypto_box_SECRETKEYBYTES};

    SodiumRecipient() {
        EXPECT_EQ(sodium_init() >= 0, true);
        EXPECT_EQ(crypto_box_keypair(publicKey.data(), secretKey.data()), 0);
    }

    std::string publicKeyBase64() const { return platform::crypto::base64Encode(publicKey); }

    std::optional<Bytes> open(const VaultSecret& sealed) const {
        std::optional<Bytes> box = platform::crypto::base64Decode(textOf(sealed));
        if (!box || box->size() < crypto_box_SEALBYTES) {
            return std::nullopt;
        }
        Bytes plaintext(box->size() - crypto_box_SEALBYTES);
        if (crypto_box_seal_open(plaintext.data(), box->data(), box->size(), publicKey.data(),
                                 secretKey.data()) != 0) {
            return std::nullopt;
        }
        return plaintext;
    }
};

TEST(GitHubSealedBox, SizesAreLibsodiumsAnonymousBoxSizes) {
    EXPECT_EQ(GitHubSealedBox::sealOverhead(), 48u);
    EXPECT_EQ(GitHubSealedBox::publicKeyBytes(), 32u);
}

TEST(GitHubSealedBox, SealedValueOpensWithLibsodiumAndTheRecipientsKeys) {
    SodiumRecipient recipient;
    // Every byte value, so nothing in the path treats the value as text.
    Bytes value;
    for (int byte = 0; byte < 256; ++byte) {
        value.push_back(static_cast<std::uint8_t>(byte));
    }

    VaultSecret sealed = GitHubSealedBox::seal(VaultSecret(value), recipient.publicKeyBase64());

    std::optional<Bytes> opened = recipient.open(sealed);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(*opened, value);
}

TEST(GitHubSealedBox, OneByteValueGivesA49ByteBoxIn68StandardBase64Characters) {
    SodiumRecipient recipient;
    VaultSecret sealed =
        GitHubSealedBox::seal(VaultSecret(platform::asBytes("x")), recipient.publicKeyBase64());

    std::string text = textOf(sealed);
    EXPECT_EQ(text.size(), 68u);
    for (char c : text) {
        bool standard = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
        EXPECT_TRUE(standard) << "character " << static_cast<int>(c);
    }
    std::optional<Bytes> box = platform::crypto::base64Decode(text);
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->size(), 49u);
    EXPECT_EQ(recipient.open(sealed), Bytes{'x'});
}

TEST(GitHubSealedBox, LargestGitHubValueSealsAndOpens) {
    SodiumRecipient recipient;
    Bytes value(49152, 0);
    for (std::size_t i = 0; i < value.size(); ++i) {
        value[i] = static_cast<std::uint8_t>(i * 7);
    }

    VaultSecret sealed = GitHubSealedBox::seal(VaultSecret(value), recipient.publicKeyBase64());

    EXPECT_EQ(sealed.byteCount(), 4 * ((49152 + 48 + 2) / 3));
    EXPECT_EQ(recipient.open(sealed), value);
}

TEST(GitHubSealedBox, TwoSealsOfOneValueDifferAndBothOpenToIt) {
    GitHubSealedBox::TestRecipient recipient;
    VaultSecret value(platform::asBytes("same value"));

    VaultSecret first = GitHubSealedBox::seal(value, recipient.publicKeyBase64());
    VaultSecret second = GitHubSealedBox::seal(value, recipient.publicKeyBase64());

    EXPECT_NE(textOf(first), textOf(second));
    for (const VaultSecret* sealed : {&first, &second}) {
        std::optional<VaultSecret> opened = recipient.open(textOf(*sealed));
        ASSERT_TRUE(opened.has_value());
        EXPECT_TRUE(opened->matches("same value"));
    }
}

TEST(GitHubSealedBox, RefusesKeysThatAreNotBase64OfExactly32Bytes) {
    std::string valid = base64OfLength(32);
    std::string withoutPadding = valid.substr(0, valid.size() - 1);
    std::string urlSafe = valid;
    urlSafe[3] = '-';
    // The last character before the padding carries two unused bits; a text that sets
    // them is not the canonical form of any key.
    std::string nonCanonical = valid;
    nonCanonical[valid.size() - 2] = 'p';

    struct Row {
        const char* name;
        std::string key;
    };
    const std::vector<Row> rows = {
        {"31 bytes", base64OfLength(31)},
        {"33 bytes", base64OfLength(33)},
        {"empty", ""},
        {"character outside the alphabet", urlSafe},
        {"missing padding", withoutPadding},
        {"line break", valid.substr(0, 20) + "\n" + valid.substr(20)},
        {"trailing space", valid + " "},
        {"unused bits set", nonCanonical},
    };
    VaultSecret value(platform::asBytes("value"));
    for (const Row& row : rows) {
        EXPECT_EQ(failureOf([&] { GitHubSealedBox::seal(value, row.key); }), Failure::badPublicKey)
            << row.name;
    }
    EXPECT_EQ(failureOf([&] { GitHubSealedBox::seal(value, valid); }), std::nullopt);
}

TEST(GitHubSealedBox, EmptyValueIsRefusedAfterTheKey) {
    VaultSecret empty(ByteView{});
    EXPECT_EQ(failureOf([&] { GitHubSealedBox::seal(empty, base64OfLength(32)); }),
              Failure::emptyValue);
    EXPECT_EQ(failureOf([&] { GitHubSealedBox::seal(empty, base64OfLength(31)); }),
              Failure::badPublicKey);
}

TEST(GitHubSealedBox, TestRecipientOpensNothingButItsOwnIntactBoxes) {
    GitHubSealedBox::TestRecipient recipient;
    GitHubSealedBox::TestRecipient stranger;
    VaultSecret value(platform::asBytes("payload"));
    std::string own = textOf(GitHubSealedBox::seal(value, recipient.publicKeyBase64()));
    std::string foreign = textOf(GitHubSealedBox::seal(value, stranger.publicKeyBase64()));

    Bytes corruptedBox = *platform::crypto::base64Decode(own);
    corruptedBox.back() ^= 0x01;
    Bytes emptyPlaintextBox(48, 0);  // as long as the overhead: the smallest box shape

    struct Row {
        const char* name;
        std::string text;
    };
    const std::vector<Row> rows = {
        {"empty text", ""},
        {"not Base64", "not base64!"},
        {"47-byte box", base64OfLength(47)},
        {"box of another recipient", foreign},
        {"corrupted box", platform::crypto::base64Encode(corruptedBox)},
        {"48 bytes that are no box", platform::crypto::base64Encode(emptyPlaintextBox)},
    };
    for (const Row& row : rows) {
        EXPECT_FALSE(recipient.open(row.text).has_value()) << row.name;
    }
    std::optional<VaultSecret> opened = recipient.open(own);
    ASSERT_TRUE(opened.has_value());
    EXPECT_TRUE(opened->matches("payload"));
}

TEST(GitHubSealedBox, TestRecipientsHaveTheirOwnKeysAndHideThem) {
    GitHubSealedBox::TestRecipient a;
    GitHubSealedBox::TestRecipient b;
    EXPECT_NE(a.publicKeyBase64(), b.publicKeyBase64());
    EXPECT_EQ(platform::crypto::base64Decode(a.publicKeyBase64())->size(), 32u);
    EXPECT_EQ(a.description().find(a.publicKeyBase64()), std::string::npos);
}

TEST(GitHubSealedBox, RoundTripOfAThreeByteSampleReportsAWorkingPath) {
    GitHubSealedBox::RoundTrip expected{true, 51, true, true};
    EXPECT_EQ(GitHubSealedBox::roundTrip("abc"), expected);
}

TEST(GitHubSealedBox, RoundTripOfAnEmptySampleFailsAsAnEmptyValue) {
    EXPECT_EQ(failureOf([] { GitHubSealedBox::roundTrip(""); }), Failure::emptyValue);
}

}  // namespace git_hub_sealed_box_tests
}  // namespace quorvane
