/*
 * Runs the consumer that turns a phone's sealed credential into a stored, verified connection, and
 * checks where each kind of failure stops it. World plays the phone: it seals the fields to this
 * machine's key, signs the context and hands the envelope over through FakeTransport. The consumer
 * then works against fakes for presence, custody, verification and reporting. run() returns the
 * outcome with a trace of the steps attempted, and the tests compare both with what the fakes
 * recorded. Changes to a World must be made before run(), since the envelope is built during that
 * call.
 */
#include "QuorvaneCore/remote/RemoteConnectConsumer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QuorvaneCore/account/RemoteConnectAdapters.hpp"
#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/remote/RemoteApprovalDigests.hpp"
#include "QuorvaneCore/remote/RemoteDevicePairingPolicy.hpp"
#include "QuorvaneCore/remote/RemoteEnvelope.hpp"
#include "QuorvaneCore/remote/RemoteSignedRecords.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "Support/FixedIDs.hpp"

namespace quorvane {
namespace connect_consumer_tests {

using namespace std::chrono_literals;
using platform::Bytes;
using F = RemoteConnectFailure;
namespace crypto = platform::crypto;

const Date now = Date{} + 1'800'000'000s;
const std::string phoneID = "AAAAAAAA-0000-4000-8000-00000000000A";

struct FakeTransport final : RemoteConnectTransport {
    // A replaceable function, so a row can make the fetch throw or come back empty without another
    // transport type.
    std::function<std::optional<RemoteConsumedEnvelope>()> consume;
    std::vector<RemoteConnectResult> posted;
    bool postThrows = false;
    std::string createConnectRequest(const RemoteConnectRequestCreation& c) override { return c.id; }
    std::optional<RemoteConsumedEnvelope> consumeEnvelope(const std::string&) override { return consume(); }
    void reportConnectResult(const std::string&, const RemoteConnectResult& result) override {
        // Recorded before the throw, so a test can still see what the consumer tried to post when
        // the post fails.
        posted.push_back(result);
        if (postThrows) {
            throw QuorvaneError::transport("post failed");
        }
    }
};

struct FakePresence final : RemotePresenceProbe {
    RemotePresence value = RemotePresence::active;
    RemotePresence currentPresence() override { return value; }
};

struct FakeCustody final : RemoteConnectCustody {
    std::optional<std::string> stored;
    bool storeThrows = false, deleteThrows = false;
    void storeCredential(const VaultSecret& credential, const std::string& account) override {
        // Throws before anything is written, so a failed save leaves stored empty.
        if (storeThrows) {
            throw QuorvaneError::storage("no");
        }
        // Account and secret are joined in one string, so a single comparison shows both that the
        // right secret was saved and that it went under the right account.
        stored = account + "=" + credential.withBytes([](platform::ByteView v) { return platform::toString(v); });
    }
    void deleteCredential(const std::string&) override {
        // A failed delete leaves the credential in place, which the tests use to reach the "still
        // stored" refusal.
        if (deleteThrows) {
            throw QuorvaneError::storage("no");
        }
        stored.reset();
    }
};

struct FakeVerifier final : RemoteConnectVerifier {
    bool refuse = false;
    ConnectionVerification evidence;
    ConnectionVerification verify(const Connection&, const VaultItem&, const VaultSecret&) override {
        if (refuse) {
            throw QuorvaneError::authenticationFailed();
        }
        return evidence;
    }
};

struct FakeReports final : DeviceConnectionReporting {
    std::vector<std::vector<DeviceConnectionReport>> sent;
    void reportConnections(const std::vector<DeviceConnectionReport>& reports) override {
        sent.push_back(reports);
    }
};

// The phone: seals a connect plaintext to this machine's key-agreement key and signs the
// connect context with its approval key.
struct World {
    // The five keys stand in the same order as the points given to pin(). The one at index 2 signs
    // the connect context, so that index and the argument order must change together.
    std::vector<std::shared_ptr<crypto::P256PrivateKey>> phoneKeys;
    std::shared_ptr<crypto::P256PrivateKey> kex = std::make_shared<crypto::P256PrivateKey>(crypto::p256Generate());
    // Starts as the same key that opens the envelope, and must be declared after kex because it is
    // initialised from it. Pointing it at another key gives an envelope this machine cannot open.
    std::shared_ptr<crypto::P256PrivateKey> sealTo = kex;
    QuorvaneMetadata doc;
    DevicePairingRecord pin;
    RemoteConnectConsumptionRequest request{"req-1", "subject", "mac", phoneID, "github",
                                            "credential:verify", "Work", "kex-thumb", "acct-1",
                                            testing::fixedID(9), now + 600s};
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    std::shared_ptr<FakePresence> presence = std::make_shared<FakePresence>();
    std::shared_ptr<FakeCustody> custody = std::make_shared<FakeCustody>();
    std::shared_ptr<FakeVerifier> verifier = std::make_shared<FakeVerifier>();
    std::shared_ptr<FakeReports> reports = std::make_shared<FakeReports>();
    bool withReporter = true;
    Connection connection;
    VaultItem item;

    // What the phone sends; tests change these.
    std::string schema = "quorvane.connect.fields.v1.github.apiToken";
    // The header inside the plaintext has its own provider and capability, apart from those in
    // request. Changing one of them leaves the signature and the sealing intact, so the mismatch
    // shows only after the envelope is opened.
    std::string headerProvider = "github";
    std::string headerCapability = "credential:verify";
    std::vector<std::pair<std::string, Bytes>> fields = {{"apiToken", platform::toBytes("ghp_secret")}};
    // Runs last, on the finished envelope, so its changes are covered by neither the sealing nor
    // the signature.
    std::function<void(RemoteConsumedEnvelope&)> alter;

    World() {
        std::vector<Bytes> points;
        for (int i = 0; i < 5; ++i) {
            phoneKeys.push_back(std::make_shared<crypto::P256PrivateKey>(crypto::p256Generate()));
            points.push_back(crypto::p256PublicKey(*phoneKeys.back()));
        }
        pin = RemoteDevicePairingPolicy::pin(phoneID, "Phone", points[0], points[1], points[2],
                                             points[3], points[4], "mac", now, doc);
        connection.id = testing::fixedID(1);
        connection.provider = Provider::github;
        connection.label = "Work";
        // The half second is there to show rounding: the posted time must come out as a whole
        // 1'800'000'001.
        verifier->evidence.verifiedAt = now + 1500ms;
        verifier->evidence.principalLabel = "octocat";
        verifier->evidence.keychainAccount = "acct-1";
        // Builds the envelope when it is fetched, so changes made after construction count. The
        // function keeps a pointer to this World, so a copied World would still send the
        // original's envelope.
        transport->consume = [this] { return envelope(); };
    }

    RemoteConsumedEnvelope envelope() const {
        // The views point into the values in fields and own nothing, so fields must stay unchanged
        // until encode() returns.
        std::vector<std::pair<std::string, platform::ByteView>> views;
        for (const auto& [name, value] : fields) {
            views.emplace_back(name, value);
        }
        const auto plaintext = RemoteConnectPlaintext::encode({schema, headerProvider, headerCapability}, views);
        // The schema is written out here and in the signed context, whereas the plaintext header
        // uses the schema member. Changing that member therefore alters the header alone.
        const RemoteConnectEnvelopeInfo info{request.connectRequestID, request.accountSubject,
                                             request.macDeviceID,      request.providerSlug,
                                             request.phoneDeviceID,    request.macKexThumbprint,
                                             "quorvane.connect.fields.v1.github.apiToken"};
        const auto infoBytes = CanonicalDigest::encode(RemoteApprovalDigests::connectEnvelopeInfoFields(info));
        const auto sealed = RemoteSealedEnvelope::seal(crypto::p256PublicKey(*sealTo), infoBytes, plaintext.view());
        const RemoteConnectContext context{request.connectRequestID, request.accountSubject,
                                           request.macDeviceID, request.phoneDeviceID,
                                           request.providerSlug, request.capability,
                                           "quorvane.connect.fields.v1.github.apiToken",
                                           request.macKexThumbprint, 1234};
        // The signature covers the issue time 1234, and the envelope repeats the same number. When
        // a row changes the envelope's copy to 1235, the signature no longer matches.
        const auto signature = crypto::p256Sign(
            *phoneKeys[2], CanonicalDigest::encode(RemoteApprovalDigests::connectContextFields(context)));
        RemoteConsumedEnvelope consumed{RemoteBase64URL::encode(sealed), phoneID, "kex",
                                        RemoteBase64URL::encode(signature), 1234};
        if (alter) {
            alter(consumed);
        }
        return consumed;
    }

    // Builds a new consumer from the World's current state and makes one consume call. The opener
    // gets the public key and a function that does the key agreement, not the private key itself.
    std::pair<RemoteConnectOutcome, RemoteConnectTrace> run(Date at = now) {
        auto kexKey = kex;
        RemoteConnectConsumer consumer(
            transport, presence, custody, verifier, pin,
            withReporter ? std::make_shared<DeviceRemoteConnectReporter>(reports) : nullptr,
            RemoteConnectConsumer::envelopeOpener(crypto::p256PublicKey(*kex),
                                                  [kexKey](platform::ByteView peer) {
                                                      return crypto::p256SharedSecret(*kexKey, peer);
                                                  }));
        std::optional<RemoteConnectTrace> seen;
        int calls = 0;
        auto outcome = consumer.consume(request, connection, item, doc, at, [&](const RemoteConnectTrace& t) {
            seen = t;
            ++calls;
        });
        // The trace must arrive exactly once per call, for refusals as well as for success. If it
        // never came, the default trace is returned and this check reports the reason.
        EXPECT_EQ(calls, 1);
        return {outcome, seen.value_or(RemoteConnectTrace{})};
    }
};

// consume, save, delete, verify, posted, reported
RemoteConnectTrace flags(const std::string& set) {
    // Only the presence of a letter counts, not its place: "csvdp" and "csdvp" give the same
    // trace, and an empty string means that nothing was attempted. A trace therefore does not
    // prove the order of the steps.
    RemoteConnectTrace t;
    t.consumeAttempted = set.find('c') != std::string::npos;
    t.keychainSaveAttempted = set.find('s') != std::string::npos;
    t.keychainDeleteAttempted = set.find('d') != std::string::npos;
    t.verificationAttempted = set.find('v') != std::string::npos;
    t.resultPosted = set.find('p') != std::string::npos;
    t.connectionReported = set.find('r') != std::string::npos;
    return t;
}

// Writes two leading bytes and leaves the rest zero, so size must be at least 2. The rows with
// 1106 and 1108 bytes lie on either side of the 1107 used by the suite row, which changes the
// second byte to 2.
std::string padded(std::size_t size, std::uint8_t first = 1, std::uint8_t second = 1) {
    Bytes bytes(size, 0);
    bytes[0] = first;
    bytes[1] = second;
    return RemoteBase64URL::encode(bytes);
}

TEST(RemoteConnectConsumer, StepTable) {
    struct Row {
        std::string name;
        std::function<void(World&)> arrange;
        std::optional<F> failure;  // none: verified
        // Read only for rows with a failure: it says whether the refusal is posted to the phone's
        // side. For verified rows it has no effect.
        bool reported;
        // Letters as flags() takes them. "p" marks an attempt, not a delivery: the row "posts
        // fail" expects it although the post throws.
        std::string trace;
        bool stored;
    };
    // The traces show how far each run gets. A revoked pairing or an unsuitable presence ends it
    // with nothing fetched or posted; an expired approval is posted without a fetch; later
    // refusals follow a fetch and are posted too. The row "other capability" also carries a bad
    // signature, and the capability is what gets reported, so that check comes first. Once a
    // credential is saved, a provider's refusal must lead to its deletion, hence the "d" in
    // "csvdp".
    const std::vector<Row> rows = {
        {"revoked phone",
         [](World& w) { w.doc.deviceRevocations.push_back({"s", phoneID, now, "x", 1, RemoteRevocationReason::lost, now, std::nullopt}); },
         F::pairingRevoked, false, "", false},
        {"locked", [](World& w) { w.presence->value = RemotePresence::locked; }, F::presenceUnavailable, false, "", false},
        {"asleep", [](World& w) { w.presence->value = RemotePresence::asleep; }, F::presenceUnavailable, false, "", false},
        {"unknown", [](World& w) { w.presence->value = RemotePresence::unknown; }, F::presenceUnavailable, false, "", false},
        {"idle goes on", [](World& w) { w.presence->value = RemotePresence::idle; }, std::nullopt, false, "csvpr", true},
        {"expired at expiresAt", [](World& w) { w.request.expiresAt = now; }, F::approvalExpired, true, "p", false},
        {"fetch throws", [](World& w) { w.transport->consume = []() -> std::optional<RemoteConsumedEnvelope> { throw QuorvaneError::transport("x"); }; },
         F::envelopeInvalid, true, "cp", false},
        {"already consumed", [](World& w) { w.transport->consume = [] { return std::optional<RemoteConsumedEnvelope>(); }; },
         F::envelopeConsumed, true, "cp", false},
        {"1106 bytes", [](World& w) { w.alter = [](auto& e) { e.ciphertext = padded(1106); }; }, F::envelopeInvalid, true, "cp", false},
        {"1108 bytes", [](World& w) { w.alter = [](auto& e) { e.ciphertext = padded(1108); }; }, F::envelopeInvalid, true, "cp", false},
        {"suite 2", [](World& w) { w.alter = [](auto& e) { e.ciphertext = padded(1107, 1, 2); }; }, F::envelopeInvalid, true, "cp", false},
        {"16385 characters", [](World& w) { w.alter = [](auto& e) { e.ciphertext = std::string(16385, 'A'); }; }, F::envelopeInvalid, true, "cp", false},
        {"trailing newline", [](World& w) { w.alter = [](auto& e) { e.ciphertext += "\n"; }; }, F::envelopeInvalid, true, "cp", false},
        {"other capability", [](World& w) { w.request.capability = "credential:write"; w.alter = [](auto& e) { e.connectSignature = "AA"; }; },
         F::capabilityNotCompiled, true, "cp", false},
        {"63-byte signature", [](World& w) { w.alter = [](auto& e) { e.connectSignature = RemoteBase64URL::encode(Bytes(63, 1)); }; },
         F::connectSignatureInvalid, true, "cp", false},
        {"DER signature", [](World& w) { w.alter = [](auto& e) {
             // Wraps the two 32-byte halves of the raw signature in a DER sequence of two
             // integers. Each half takes 2 + 32 = 34 bytes, so the content is 68 bytes, or 0x44,
             // and the whole is 70. The same numbers in this form must be refused, because the
             // consumer takes the raw 64-byte form.
             const auto raw = *RemoteBase64URL::decode(e.connectSignature);
             Bytes der(70);
             der[0] = 0x30;
             der[1] = 0x44;
             der[2] = 0x02;
             der[3] = 0x20;
             std::copy(raw.begin(), raw.begin() + 32, der.begin() + 4);
             der[36] = 0x02;
             der[37] = 0x20;
             std::copy(raw.begin() + 32, raw.end(), der.begin() + 38);
             e.connectSignature = RemoteBase64URL::encode(der); }; },
         F::connectSignatureInvalid, true, "cp", false},
        {"signed another time", [](World& w) { w.alter = [](auto& e) { e.issuedAt = 1235; }; }, F::connectSignatureInvalid, true, "cp", false},
        {"sealed to another key", [](World& w) { w.sealTo = std::make_shared<crypto::P256PrivateKey>(crypto::p256Generate()); },
         F::envelopeInvalid, true, "cp", false},
        {"other provider in header", [](World& w) { w.headerProvider = "openai"; }, F::schemaMismatch, true, "cp", false},
        {"other capability in header", [](World& w) { w.headerCapability = "credential:write"; }, F::schemaMismatch, true, "cp", false},
        {"extra field", [](World& w) { w.fields.push_back({"extra", Bytes{1}}); }, F::unknownField, true, "cp", false},
        {"renamed field", [](World& w) { w.fields = {{"token", Bytes{1}}}; }, F::unknownField, true, "cp", false},
        {"no fields", [](World& w) { w.fields.clear(); }, F::unknownField, true, "cp", false},
        {"empty token", [](World& w) { w.fields = {{"apiToken", Bytes{}}}; }, F::envelopeInvalid, true, "cp", false},
        {"keychain fails", [](World& w) { w.custody->storeThrows = true; }, F::storageFailed, true, "csp", false},
        {"provider refuses", [](World& w) { w.verifier->refuse = true; }, F::verificationFailed, true, "csvdp", false},
        {"no reporter", [](World& w) { w.withReporter = false; }, std::nullopt, false, "csvp", true},
        {"posts fail", [](World& w) { w.transport->postThrows = true; }, std::nullopt, false, "csvpr", true},
    };
    for (const auto& row : rows) {
        // A new World for each row, so keys, posted results and stored credentials do not carry
        // over.
        World w;
        row.arrange(w);
        // Runs at now, so the row that sets expiresAt to now shows that an approval has already
        // expired at that very instant.
        const auto [outcome, trace] = w.run();
        if (row.failure) {
            EXPECT_EQ(outcome, RemoteConnectOutcome::refused(*row.failure, row.reported)) << row.name;
        } else {
            EXPECT_TRUE(outcome.isVerified()) << row.name << ": " << outcome.ownerSentence();
        }
        EXPECT_EQ(trace, flags(row.trace)) << row.name;
        EXPECT_EQ(w.custody->stored.has_value(), row.stored) << row.name;
        if (row.failure && row.reported) {
            ASSERT_EQ(w.transport->posted.size(), 1u) << row.name;
            // A posted refusal carries the wire code alone, with no principal hint and no
            // verification time.
            EXPECT_EQ(w.transport->posted[0], (RemoteConnectResult{false, std::nullopt, std::nullopt,
                                                                   wireResultCode(*row.failure)}))
                << row.name;
        } else if (row.failure) {
            // For a revoked pairing or an unavailable presence, silence is part of the contract,
            // so even a refusal must not be posted.
            EXPECT_TRUE(w.transport->posted.empty()) << row.name;
        }
    }
}

TEST(RemoteConnectConsumer, SuccessReportsAndMendedRefusal) {
    World w;
    w.verifier->evidence.principalLabel = std::string(100, 'L');
    const auto [outcome, trace] = w.run();
    ASSERT_TRUE(outcome.isVerified());
    EXPECT_EQ(w.custody->stored, "acct-1=ghp_secret");
    ASSERT_EQ(w.transport->posted.size(), 1u);
    const auto& posted = w.transport->posted[0];
    EXPECT_TRUE(posted.verified);
    // The 100-character label is cut to 96 before it is posted.
    EXPECT_EQ(posted.principalHint, std::string(96, 'L'));
    EXPECT_EQ(posted.verifiedAt, 1'800'000'001);
    EXPECT_FALSE(posted.resultCode);
    ASSERT_EQ(w.reports->sent.size(), 1u);
    ASSERT_EQ(w.reports->sent[0].size(), 1u);
    EXPECT_EQ(w.reports->sent[0][0].label, "Work");

    World empty;
    // An empty label still counts as present: it does not fall back to the principal id, and the
    // hint is left out.
    empty.verifier->evidence.principalLabel = "";
    empty.verifier->evidence.principalID = "12345";
    empty.run();
    EXPECT_FALSE(empty.transport->posted.at(0).principalHint);
    World byID;
    // With no label at all, the principal id is used as the hint.
    byID.verifier->evidence.principalLabel.reset();
    byID.verifier->evidence.principalID = "12345";
    byID.run();
    EXPECT_EQ(byID.transport->posted.at(0).principalHint, "12345");

    // The provider refuses and the keychain cannot delete: still "verification_failed"
    // on the wire, but the owner learns the credential is still stored.
    World stuck;
    // Three failures at once: the provider refuses, the deletion throws and so does the post. The
    // failed post does not change the outcome, and the last true in the expected refusal records
    // that the credential is still stored.
    stuck.verifier->refuse = true;
    stuck.custody->deleteThrows = true;
    stuck.transport->postThrows = true;
    const auto [refused, steps] = stuck.run();
    EXPECT_EQ(refused, RemoteConnectOutcome::refused(F::verificationFailed, true, true));
    EXPECT_EQ(stuck.transport->posted.at(0).resultCode, "verification_failed");
    EXPECT_EQ(refused.ownerSentence(), RemoteConnectOutcome::stillStoredSentence);
    EXPECT_TRUE(stuck.custody->stored);
    World deleted;
    deleted.verifier->refuse = true;
    // Here the deletion works, so the owner is told that the credential is gone. The two sentences
    // must stay distinct, as the wire code is the same for both cases.
    EXPECT_EQ(deleted.run().first.ownerSentence(),
              "The provider refused the credential. It has been deleted from the Keychain.");
}

}  // namespace connect_consumer_tests
}  // namespace quorvane
