/*
 * Seals summaries to a phone's public key and opens them again, checking envelope sizes, the
 * binding to key and envelope information, and the refusal of malformed input. publicationOf
 * builds a publication with a plaintext of a chosen length, seal picks the phone's first or second
 * summary key by sensitivity, and open needs the matching private key and the same information.
 * Version, suite and length are checked before any cryptography, which the tests show by opening
 * with an unusable key.
 */
#include "QuorvaneCore/remote/RemoteSummarySealing.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "QuorvaneCore/remote/RemoteApprovalDigests.hpp"
#include "QuorvaneCoreTests/remote/RemoteDecisionFixture.hpp"

namespace quorvane {
namespace remote_summary_sealing_tests {

using remote_decision_fixture::Phone;

// Returns "passes" when nothing is thrown. Only QuorvaneError is caught, so any other exception
// fails the test.
std::string refusalOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const QuorvaneError& error) {
        return error.errorDescription();
    }
    return "passes";
}

// A publication to `phone` whose summary's plaintext is exactly `length` bytes.
RemoteRecipientPublication publicationOf(const Phone& phone, std::size_t length,
                                         bool sensitive = false) {
    RemoteRecipientPublication p;
    p.recipient = phone.pin;
    p.isSensitive = sensitive;
    p.summary.pendingId = "5E5E5E5E-0000-4000-8000-000000000001";
    p.summary.accountSubject = "acct-7f3a";
    p.summary.macDeviceId = "0f0f0f0f-0000-4000-8000-0000000000aa";
    p.summary.issuedAt = 1'800'000'000;
    p.summary.expiresAt = 1'800'000'300;
    // Measured while the effect is still empty. Each 'x' then adds exactly one byte, as JSON does
    // not escape it. The requested length must be at least this base, because the subtraction is
    // unsigned.
    const std::size_t base = p.summary.json().size();
    p.summary.effect = std::string(length - base, 'x');
    EXPECT_EQ(RemoteSummaryComposer::plaintext(p.summary).size(), length);
    return p;
}

TEST(RemoteSummarySealing, SizesFollowThePaddingBucket) {
    const Phone phone{"AAAAAAAA-0000-4000-8000-000000000001"};
    // The envelope is the padded plaintext plus 83 bytes: 1107 is 1024 + 83, 2131 is 2048 + 83 and
    // 8275 is 8192 + 83. A plaintext of 1022 still fits 1024 but 1023 does not, so padding needs
    // at least two bytes, and 4096 moves up to 8192 for the same reason.
    for (const auto& [length, sealed] : {std::pair{1022u, 1107u}, {1023u, 2131u}, {4096u, 8275u}}) {
        EXPECT_EQ(RemoteSummarySealing::seal(publicationOf(phone, length)).envelope.size(), sealed)
            << length;
    }
}

TEST(RemoteSummarySealing, SealsOpenOnlyUnderTheirKeyAndInformation) {
    const Phone phone{"AAAAAAAA-0000-4000-8000-000000000001"};
    for (const bool sensitive : {false, true}) {
        const auto publication = publicationOf(phone, 1500, sensitive);
        const auto first = RemoteSummarySealing::seal(publication);
        const auto second = RemoteSummarySealing::seal(publication);
        // Sealing is randomised, so the same publication gives different bytes of equal length,
        // and both envelopes must open.
        EXPECT_NE(first.envelope, second.envelope);
        EXPECT_EQ(first.envelope.size(), second.envelope.size());
        EXPECT_EQ(first.phoneDeviceID, phone.deviceID);
        EXPECT_EQ(first.isSensitive, sensitive);
        // Equal to the summary's issue time set in publicationOf.
        EXPECT_EQ(first.sealedAt, 1'800'000'000);
        EXPECT_EQ(first.recipientThumbprint,
                  sensitive ? phone.pin.sum2Thumbprint : phone.pin.sumThumbprint);

        const auto info = publication.envelopeInfo();
        // Index 3 holds the private key for ordinary summaries and index 4 the one for sensitive
        // ones. The other of the pair must fail to open the envelope.
        const auto& key = phone.keys[sensitive ? 4 : 3];
        const auto& other = phone.keys[sensitive ? 3 : 4];
        EXPECT_EQ(RemoteSummarySealing::open(first, info, key), publication.summary);
        EXPECT_EQ(RemoteSummarySealing::open(second, info, key), publication.summary);
        EXPECT_NE(refusalOf([&] { RemoteSummarySealing::open(first, info, other); }), "passes");

        // One change for each of the six fields of the envelope information. The envelope and key
        // stay right, so a refusal shows that the field is bound into the seal; a field left out
        // of the binding would let its changed copy open.
        const std::vector<std::function<void(RemoteSummaryEnvelopeInfo&)>> changes = {
            [](auto& i) { i.pendingId = "5E5E5E5E-0000-4000-8000-000000000002"; },
            [](auto& i) { i.accountSubject = "acct-other"; },
            [](auto& i) { i.macDeviceId = "0f0f0f0f-0000-4000-8000-0000000000ab"; },
            [](auto& i) { i.phoneDeviceId = "AAAAAAAA-0000-4000-8000-000000000002"; },
            [&](auto& i) { i.recipientThumbprint = phone.pin.apvThumbprint; },
            [](auto& i) { i.issuedAt += 1; }};
        for (const auto& change : changes) {
            auto moved = info;
            change(moved);
            EXPECT_EQ(refusalOf([&] { RemoteSummarySealing::open(first, moved, key); }),
                      "A sealed summary did not open with this key and envelope information.");
        }
    }
}

TEST(RemoteSummarySealing, MalformedEnvelopesAndUnusableKeys) {
    const Phone phone{"AAAAAAAA-0000-4000-8000-000000000001"};
    const auto publication = publicationOf(phone, 1000);
    const auto sealed = RemoteSummarySealing::seal(publication);
    const std::string malformed = "A sealed summary's version, suite or length is wrong.";
    // An unusable key would fail the cryptography; these fail before it.
    const platform::crypto::P256PrivateKey none{};
    // The first two cases alter the version and suite bytes. The third adds one byte, turning 1107
    // into 1108, which no longer matches a padded size.
    for (const auto& change : std::vector<std::function<void(platform::Bytes&)>>{
             [](auto& e) { e[0] = 0x02; }, [](auto& e) { e[1] = 0x02; },
             [](auto& e) { e.push_back(0); }}) {
        auto bad = sealed;
        change(bad.envelope);
        EXPECT_EQ(refusalOf([&] {
                      RemoteSummarySealing::open(bad, publication.envelopeInfo(), none);
                  }),
                  malformed);
    }

    auto offCurve = publication;
    // The length of 65 and the leading 0x04 are those of an uncompressed point, so the shape is
    // right. The coordinates x = 0 and y = 7 do not satisfy the P-256 equation, so the refusal
    // comes from the curve check. The publication is not sensitive, which makes this the key that
    // seal uses.
    offCurve.recipient.sumPublicKey = platform::Bytes(65, 0);
    offCurve.recipient.sumPublicKey[0] = 0x04;
    offCurve.recipient.sumPublicKey[64] = 0x07;
    EXPECT_EQ(refusalOf([&] { RemoteSummarySealing::seal(offCurve); }),
              "A paired phone's summary key is not a usable P-256 point; re-pair it before "
              "mirroring.");
}

}  // namespace remote_summary_sealing_tests
}  // namespace quorvane
