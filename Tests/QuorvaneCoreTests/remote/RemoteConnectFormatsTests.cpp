/*
 * Fixes the formats used when a credential is connected from a phone: provider contracts, the
 * plaintext's byte layout, the signature over the context, and the JSON records with their failure
 * codes. Valid plaintexts come from the real encoder and are then cut, extended or given repeated
 * fields before parsing, while headers that the encoder cannot produce are put together by hand.
 * Signatures are made with freshly generated keys over the digest preimage of the context, and
 * then either the context, the key, the encoding or the pin is changed.
 */
#include "QuorvaneCore/remote/RemoteConnectFormats.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCore/remote/DevicePairingRecords.hpp"
#include "QuorvaneCore/remote/RemoteApprovalDigests.hpp"
#include "QuorvaneCore/remote/RemoteSignedRecords.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/JSON.hpp"

namespace quorvane {
namespace connect_formats_tests {

using Plain = RemoteConnectPlaintext;
using platform::Bytes;
namespace crypto = platform::crypto;

// Each failed parse below is expected to give this one sentence, whatever was wrong with the
// bytes. The last test ties it to envelopeInvalid as well.
const std::string malformed = "The sealed credential did not open on this computer. Nothing was stored.";

Bytes bytesOf(const platform::SecureBytes& secure) {
    return Bytes(secure.data(), secure.data() + secure.size());
}

// The raw r ‖ s signature (both halves below 2^255) as DER.
Bytes derOf(const Bytes& raw) {
    // Seventy bytes are a two-byte sequence header and two integers of 2 + 32 bytes each; 0x44 is
    // 68, the length of both integers together. The second value therefore starts at 4 + 32 + 2 =
    // 38.
    Bytes der(70);
    der[0] = 0x30;
    der[1] = 0x44;
    der[2] = 0x02;
    der[3] = 0x20;
    std::copy(raw.begin(), raw.begin() + 32, der.begin() + 4);
    der[36] = 0x02;
    der[37] = 0x20;
    std::copy(raw.begin() + 32, raw.end(), der.begin() + 38);
    return der;
}

Plain::Header header() {
    return {"quorvane.connect.fields.v1.github.apiToken", "github", "credential:verify"};
}

// Names are copied, but values are handed on as views, so fields has to live until Plain::encode
// returns.
Bytes encode(const std::vector<std::pair<std::string, Bytes>>& fields, Plain::Header h = header()) {
    std::vector<std::pair<std::string, platform::ByteView>> views;
    for (const auto& [name, value] : fields) {
        views.emplace_back(name, value);
    }
    return bytesOf(Plain::encode(h, views));
}

std::string parseError(const Bytes& bytes) {
    return testing::errorOf([&] { Plain::parse(bytes); }).errorDescription();
}

TEST(RemoteConnectFormats, Contracts) {
    const auto github = RemoteConnectContract::compiled("github");
    ASSERT_TRUE(github);
    EXPECT_EQ(github->fieldSchemaId, "quorvane.connect.fields.v1.github.apiToken");
    EXPECT_EQ(github->fieldNames, std::vector<std::string>{"apiToken"});
    EXPECT_FALSE(RemoteConnectContract::compiled("GitHub"));
    EXPECT_FALSE(RemoteConnectContract::compiled(""));
    EXPECT_TRUE(github->permits("credential:verify"));
    EXPECT_FALSE(github->permits("credential:write"));
    EXPECT_EQ(github->wording("credential:verify"),
              "Read-only access, used once to confirm the credential works.");
    EXPECT_FALSE(github->wording("other"));
}

TEST(RemoteConnectFormats, PlaintextLayout) {
    // The first two bytes give the header's length. Here they promise two bytes and none follow,
    // then they promise an empty header, which is not JSON, and last the length itself is cut
    // short.
    EXPECT_EQ(parseError({0x00, 0x02}), malformed);
    EXPECT_EQ(parseError({0x00, 0x00}), malformed);
    EXPECT_EQ(parseError({0x00}), malformed);

    Plain::Header big = header();
    // encode({}).size() - 2 is the length of the usual JSON, and taking off its schema ID leaves
    // everything else. Padding up to 300 gives 302 bytes with the prefix, and 300 is 0x012C, so
    // the high byte 0x01 has to come first.
    big.fieldSchemaId = std::string(300 - (encode({}).size() - 2 - header().fieldSchemaId.size()), 'x');
    const auto wide = encode({}, big);
    ASSERT_EQ(wide.size(), 302u);
    EXPECT_EQ(wide[0], 0x01);
    EXPECT_EQ(wide[1], 0x2C);

    const auto bare = encode({});
    const auto parsedBare = Plain::parse(bare);
    EXPECT_EQ(parsedBare.header, header());
    EXPECT_TRUE(parsedBare.fieldNames.empty());
    auto trailing = bare;
    trailing.push_back(0x05);
    EXPECT_EQ(parseError(trailing), malformed);

    // Names that differ only in case are two fields, kept in encoded order. An empty value is
    // legal too: its secret is found with a count of 0, while an unknown name finds nothing.
    const auto two = encode({{"apiToken", Bytes{'t', 'o', 'k'}}, {"APItoken", Bytes{}}});
    const auto parsed = Plain::parse(two);
    EXPECT_EQ(parsed.fieldNames, (std::vector<std::string>{"apiToken", "APItoken"}));
    EXPECT_EQ(parsed.secret("apiToken")->withBytes([](platform::ByteView v) { return platform::toString(v); }),
              "tok");
    EXPECT_EQ(parsed.secret("APItoken")->byteCount(), 0u);
    EXPECT_FALSE(parsed.secret("other"));
    // The encoder lets a repeated name through; refusing it is the parser's job.
    EXPECT_EQ(parseError(encode({{"apiToken", Bytes{1}}, {"apiToken", Bytes{2}}})), malformed);
    auto cut = two;
    // The last field has no value bytes, so losing two bytes damages its own name or length data.
    cut.pop_back();
    cut.pop_back();
    EXPECT_EQ(parseError(cut), malformed);
    auto badName = encode({{"a\xff", Bytes{1}}});
    EXPECT_EQ(parseError(badName), malformed);

    // Both sizes at their largest legal value, 255 for a name and 65535 for a value. One byte more
    // is refused while encoding, as is an empty name.
    EXPECT_NO_THROW(Plain::parse(encode({{std::string(255, 'n'), Bytes(65535, 1)}})));
    EXPECT_EQ(testing::errorOf([] { encode({{std::string(256, 'n'), Bytes{}}}); }).errorDescription(),
              "A connect field name is empty or too long.");
    EXPECT_EQ(testing::errorOf([] { encode({{"", Bytes{}}}); }).errorDescription(),
              "A connect field name is empty or too long.");
    EXPECT_EQ(testing::errorOf([] { encode({{"n", Bytes(65536, 1)}}); }).errorDescription(),
              "A connect field value is too long.");
    Plain::Header huge = header();
    huge.capability = std::string(65536, 'c');
    EXPECT_EQ(testing::errorOf([&] { encode({}, huge); }).errorDescription(),
              "A connect plaintext header is too large.");

    // Header members: an extra one is ignored, a missing one refused.
    const auto withHeader = [](const nlohmann::json& object) {
        // Builds the length prefix and JSON directly, because Plain::Header has no way to leave a
        // member out or add one.
        const std::string text = object.dump();
        Bytes out(2 + text.size());
        out[0] = static_cast<std::uint8_t>(text.size() >> 8);
        out[1] = static_cast<std::uint8_t>(text.size());
        std::copy(text.begin(), text.end(), out.begin() + 2);
        return out;
    };
    EXPECT_NO_THROW(Plain::parse(withHeader(
        {{"fieldSchemaId", "s"}, {"providerSlug", "p"}, {"capability", "c"}, {"extra", 1}})));
    EXPECT_EQ(parseError(withHeader({{"fieldSchemaId", "s"}, {"providerSlug", "p"}})), malformed);
    EXPECT_EQ(parseError(withHeader(nlohmann::json::array())), malformed);
}

TEST(RemoteConnectFormats, ContextSignature) {
    std::vector<crypto::P256PrivateKey> keys;
    std::vector<Bytes> points;
    for (int i = 0; i < 5; ++i) {
        keys.push_back(crypto::p256Generate());
        points.push_back(crypto::p256PublicKey(keys.back()));
    }
    const std::string phone = "AAAAAAAA-0000-4000-8000-00000000000A";
    // The pin takes all five public points in order. The signature by keys[2] verifies, while one
    // by keys[0], which belongs to the same pin, is refused: being pinned is not enough, the
    // position counts.
    const auto pin = DevicePairingRecord::make(phone, "Phone", points[0], points[1], points[2],
                                               points[3], points[4], Date{}, 1);
    const RemoteConnectContext context{"req", "sub", "mac", phone, "github", "credential:verify",
                                       "schema", "kex", 100};
    const auto preimage = CanonicalDigest::encode(RemoteApprovalDigests::connectContextFields(context));
    const Bytes signature = crypto::p256Sign(keys[2], preimage);
    EXPECT_TRUE(RemoteConnectContextVerification::verify(signature, context, pin));
    auto lower = context;
    lower.phoneDeviceId = "aaaaaaaa-0000-4000-8000-00000000000a";
    EXPECT_FALSE(RemoteConnectContextVerification::verify(signature, lower, pin));
    auto changed = context;
    changed.issuedAt = 101;
    EXPECT_FALSE(RemoteConnectContextVerification::verify(signature, changed, pin));
    EXPECT_FALSE(RemoteConnectContextVerification::verify(crypto::p256Sign(keys[0], preimage), context, pin));
    // The same signature in DER form.
    const Bytes der = derOf(signature);
    // It carries the same two values and is still refused, because the verifier takes the raw
    // form.
    EXPECT_FALSE(RemoteConnectContextVerification::verify(der, context, pin));
    auto broken = pin;
    broken.pinGeneration = 0;
    EXPECT_FALSE(RemoteConnectContextVerification::verify(signature, context, broken));
}

TEST(RemoteConnectFormats, WireRecordsAndFailures) {
    // Empty optionals are left out of the JSON, not written as null.
    const RemoteConnectResult refusal{false, std::nullopt, std::nullopt, "approval_expired"};
    EXPECT_EQ(platform::jsonCompactSorted(refusal.toJSON()),
              R"({"resultCode":"approval_expired","verified":false})");
    const RemoteConnectResult success{true, "octocat", 1700000000, std::nullopt};
    EXPECT_EQ(RemoteConnectResult::fromJSON(success.toJSON()), success);
    const RemoteConsumedEnvelope consumed{"ct", "phone", "kex", "sig", 9};
    auto extra = consumed.toJSON();
    extra["unknown"] = true;
    EXPECT_EQ(RemoteConsumedEnvelope::fromJSON(extra), consumed);
    auto missing = consumed.toJSON();
    missing.erase("issuedAt");
    EXPECT_THROW(RemoteConsumedEnvelope::fromJSON(missing), DecodingError);
    const RemoteConnectRequestCreation creation{"id", "github", "credential:verify", "Work",
                                                "AQE", "phone", "thumb", 1107};
    EXPECT_EQ(RemoteConnectRequestCreation::fromJSON(creation.toJSON()), creation);

    EXPECT_EQ(remoteConnectFailure("pairing_revoked"), RemoteConnectFailure::pairingRevoked);
    EXPECT_FALSE(remoteConnectFailure("Pairing_Revoked"));
    EXPECT_FALSE(wireResultCode(RemoteConnectFailure::pairingRevoked));
    EXPECT_TRUE(isLocalOnly(RemoteConnectFailure::pairingRevoked));
    EXPECT_TRUE(isLocalOnly(RemoteConnectFailure::presenceUnavailable));
    // Holds for each listed failure: its raw value maps back to it, it lacks a wire code exactly
    // when it is local-only, and it has a sentence for the owner.
    for (auto failure : allRemoteConnectFailures) {
        EXPECT_EQ(remoteConnectFailure(rawValue(failure)), failure);
        EXPECT_EQ(wireResultCode(failure).has_value(), !isLocalOnly(failure));
        EXPECT_FALSE(ownerSentence(failure).empty());
    }
    EXPECT_EQ(ownerSentence(RemoteConnectFailure::envelopeInvalid), malformed);
}

}  // namespace connect_formats_tests
}  // namespace quorvane
