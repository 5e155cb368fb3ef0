/*
 * Checks how grants are signed, verified and ended, and how secrets read under a grant are cached.
 * GrantSigner works from a key in memory, while KeychainGrantSigningKey keeps its key, its
 * revocation watermark and its record of ended grants as three keychain items; one test drives
 * both through GrantSigning. A test usually takes sampleGrant(), stores the result of mac() in
 * grant.mac, changes something and asks verifies() or isCurrent(). The keychain fixture can plant,
 * read or spoil raw items behind a signer's back. The cache takes the current time as an argument,
 * so its tests never wait for a clock.
 */
#include "QuorvaneCore/grants/GrantSigning.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvaneCore/grants/RevokedGrants.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace grant_signing_tests {

using namespace std::chrono_literals;
using LaunchDecision = KeychainAccessGroup::LaunchDecision;
using platform::KeychainAccess;
using platform::KeychainStatus;
using quorvane::testing::TemporaryDirectory;

// A whole second, so the signed time fields have a known text: t0 is "1800000000" and one day
// later is "1800086400".
const Date t0 = Date{} + 1800000000s;

// Bytes 0, 1, 2 up to 31. A fixed key is what lets the tests below compare against codes written
// out in full.
std::array<std::uint8_t, 32> sequentialKey() {
    std::array<std::uint8_t, 32> key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(i);
    }
    return key;
}

// A stored grant as commit leaves it, without a code.
Grant sampleGrant() {
    // The project, environment and binding ids are random, yet the code is the same in each run,
    // because the signed fields take in the digest string and not the scope or bindings. The grant
    // id is fixed, so two samples count as the same grant until a test gives one a new id.
    Grant grant;
    grant.id = *UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    grant.scope = GrantScope::projects({UUID::random()});
    grant.environmentIDs = {UUID::random()};
    // The binding points at the same project and environment that the grant's scope names.
    grant.bindings = {{UUID::random(),
                       *grant.scope.projectIDs.begin(),
                       *grant.environmentIDs.begin(),
                       {Operation::githubListRepositories}}};
    grant.createdAt = t0;
    grant.duration = GrantDuration::oneDay;
    grant.expiresAt = t0 + 86400s;
    grant.policyRevision = std::string(Grant::currentPolicyRevision);
    grant.armedAt = t0;
    // Gives 64 characters, the length of a SHA-256 digest in hex. It is a fixed text, not computed
    // from the grant, so changing the scope later does not change it.
    for (int i = 0; i < 32; ++i) {
        grant.digest += "ab";
    }
    return grant;
}

using quorvane::testing::errorOf;

TEST(GrantSignerTest, SignedFieldsAndCode) {
    Grant grant = sampleGrant();
    // Order matters as much as content, since the code is computed over the whole list. After the
    // label come id, digest, policy revision, creation, expiry, duration in seconds, deciding
    // device, arming, revocation and device kill switch. An absent device or kill switch reads
    // "none", an absent revocation "live".
    std::vector<std::string> expected = {"quorvane.grant.mac.v2",
                                         "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
                                         grant.digest,
                                         "quorvane.autoallow.v4",
                                         "1800000000",
                                         "1800086400",
                                         "86400.0",
                                         "none",
                                         "1800000000",
                                         "live",
                                         "none"};
    EXPECT_EQ(GrantSigner::fields(grant), expected);

    auto key = sequentialKey();
    GrantSigner signer(key);
    // Pins the code itself, not just the fields: a change to their text, their order or their
    // encoding would make codes already stored with grants stop verifying.
    EXPECT_EQ(signer.mac(grant),
              "6b09ba4ae15f28bd9872742dea4ddcb60da40148d688571ddcc609a25718e7cf");

    // Whole seconds round down, also before 1970; absent dates have their own words.
    grant.createdAt = Date{} - 1500ms;
    grant.duration = GrantDuration::sevenDays;
    grant.decidingDeviceID = "phone-1";
    grant.armedAt.reset();
    grant.revokedAt = Date{} + 2500ms;
    grant.deviceKillSwitch = Date{} + 7s;
    auto fields = GrantSigner::fields(grant);
    // Minus 1.5 seconds floors to -2, where a plain cast would truncate to -1. The revocation at
    // 2.5 seconds becomes 2 in the same way.
    EXPECT_EQ(fields[4], "-2");
    EXPECT_EQ(fields[6], "604800.0");
    EXPECT_EQ(fields[7], "phone-1");
    // An unarmed grant has a word of its own, so it cannot be mistaken for one armed at some time.
    EXPECT_EQ(fields[8], "pending");
    EXPECT_EQ(fields[9], "2");
    EXPECT_EQ(fields[10], "7");
    grant.duration = GrantDuration::twoDays;
    EXPECT_EQ(GrantSigner::fields(grant)[6], "172800.0");
}

TEST(GrantSignerTest, GrantSignedBeforeTheTargetsWereCoveredIsNotHonoured) {
    // The code of a grant stored by a build whose covering digest left out the bindings'
    // targets: the same fields under the first domain label.
    auto key = sequentialKey();
    GrantSigner signer(key);
    Grant grant = sampleGrant();
    // Everything but the label is taken from the current fields, and the key is the same, so the
    // label alone accounts for the refusal below.
    std::vector<std::string> earlier = GrantSigner::fields(grant);
    earlier.front() = "quorvane.grant.mac.v1";
    grant.mac =
        platform::crypto::hex(platform::crypto::hmacSHA256(key, CanonicalDigest::encode(earlier)));
    ASSERT_EQ(*grant.mac, "3625c7f910cddd30ed149a878074ae5472225eac5bb979547117ee4019df1726")
        << "the code the earlier build stored for this grant";
    EXPECT_FALSE(signer.verifies(grant));

    QuorvaneMetadata document;
    document.grants = {grant};
    // One hour after t0 is well inside the one-day grant, so the row is inactive because of its
    // code and not because it has expired.
    auto rows = GrantPolicy::summaries(document, t0 + 1h,
                                       [&](const Grant& g) { return signer.verifies(g); });
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows.front().isActive);
    EXPECT_EQ(rows.front().remainingLabel(), "Not honoured");

    // The code is computed afresh under the current label; nothing else in the grant has to
    // change.
    grant.mac = signer.mac(grant);
    EXPECT_TRUE(signer.verifies(grant)) << "signed again, it verifies";
}

TEST(GrantSignerTest, VerificationFollowsEverySignedField) {
    auto key = sequentialKey();
    GrantSigner signer(key);
    Grant grant = sampleGrant();
    // A grant without a code is simply refused; verifies() does not throw for it.
    EXPECT_FALSE(signer.verifies(grant)) << "no code";
    grant.mac = signer.mac(grant);
    EXPECT_TRUE(signer.verifies(grant));

    // One change for each signed field that can vary. The expiry moves by a full second because
    // times are signed in whole seconds: half a second more would floor to the same text and leave
    // the code valid. The duration is signed separately, so changing it alone is noticed even
    // though the expiry stays put.
    const std::vector<std::pair<const char*, void (*)(Grant&)>> changes = {
        {"digest", [](Grant& g) { g.digest[0] = 'c'; }},
        {"expiresAt", [](Grant& g) { g.expiresAt += 1s; }},
        {"revokedAt", [](Grant& g) { g.revokedAt = g.createdAt; }},
        {"armedAt", [](Grant& g) { g.armedAt.reset(); }},
        {"duration", [](Grant& g) { g.duration = GrantDuration::twoDays; }},
        {"id", [](Grant& g) { g.id = UUID::random(); }},
        {"policyRevision", [](Grant& g) { g.policyRevision = "quorvane.autoallow.v3"; }},
        {"decidingDeviceID", [](Grant& g) { g.decidingDeviceID = "phone"; }},
        {"deviceKillSwitch", [](Grant& g) { g.deviceKillSwitch = g.createdAt; }},
    };
    for (const auto& [name, change] : changes) {
        // A fresh copy for each round keeps the changes from adding up, so a failure points at one
        // field.
        Grant changed = grant;
        change(changed);
        EXPECT_FALSE(signer.verifies(changed)) << name;
    }
    // Scope and bindings reach the code only through the covering digest.
    Grant rescoped = grant;
    // The digest string is left as it was, and verifies() does not recompute it from the scope and
    // bindings, so the code still matches.
    rescoped.scope = GrantScope::projects({UUID::random()});
    rescoped.bindings.front().allowedOperations.insert(Operation::githubRateLimit);
    EXPECT_TRUE(signer.verifies(rescoped));

    Grant shouting = grant;
    for (char& c : *shouting.mac) {
        // The cast to unsigned char is needed because std::toupper is undefined for negative
        // values other than EOF.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_FALSE(signer.verifies(shouting)) << "codes compare case-sensitively";

    auto otherKey = sequentialKey();
    // Flips a single bit of the key, which is enough to give a different code.
    otherKey[0] ^= 1;
    EXPECT_FALSE(GrantSigner(otherKey).verifies(grant)) << "another key";
}

// The copy is made before the raise and still sees 3, so copies refer to one watermark instead of
// taking its value along. The later raise to 1 is ignored without an error.
TEST(GrantSignerTest, WatermarkOnlyRisesAndCopiesShareIt) {
    auto key = sequentialKey();
    GrantSigner signer(key);
    GrantSigner copy = signer;
    signer.raiseRevocationWatermark(3);
    signer.raiseRevocationWatermark(1);
    EXPECT_EQ(copy.revocationWatermark(), 3);

    QuorvaneMetadata document;
    // With the watermark at 3, generation 2 is behind it and refused, while 3 is already enough:
    // the comparison includes equality.
    for (auto [generation, current] : {std::pair{2, false}, {3, true}, {4, true}}) {
        document.revocationGeneration = generation;
        EXPECT_EQ(copy.isCurrent(document), current) << generation;
    }
}

// Equal addresses show that both calls return one object, so codes made through either reference
// agree for as long as the process runs.
TEST(GrantSignerTest, ProcessSignerIsOneRandomKey) {
    const GrantSigner& first = GrantSigner::processEphemeral();
    const GrantSigner& second = GrantSigner::processEphemeral();
    EXPECT_EQ(&first, &second);
    Grant grant = sampleGrant();
    EXPECT_EQ(first.mac(grant), second.mac(grant));
    auto key = sequentialKey();
    EXPECT_NE(first.mac(grant), GrantSigner(key).mac(grant));
}

// --- Keychain signer -----------------------------------------------------------

const std::string group = "ABCDE12345.com.example.vault";
// The signer is given the plain group but keeps its items under this one, so helpers that reach
// past the signer must use it to find the same records.
const std::string brokerGroup = group + ".broker";
const std::string service(KeychainVault::service);

// Gives each test a keychain in a temporary directory of its own. Helpers go straight to the
// keychain, so a test can compare what a signer reports with what is really stored.
class KeychainGrantSigningKeyTest : public ::testing::Test {
  protected:
    KeychainGrantSigningKeyTest()
        : keychain(std::make_shared<platform::Keychain>(temp.path(), nullptr)) {}

    // Builds a new instance over the same keychain at each call. What a second signer() knows
    // therefore comes from the stored records and not from something the first one remembered.
    KeychainGrantSigningKey signer(LaunchDecision decision = LaunchDecision::pinned(group)) const {
        return KeychainGrantSigningKey(service, std::move(decision), keychain);
    }

    platform::KeychainItemKey key(std::string_view account) const {
        return {brokerGroup, service, std::string(account)};
    }

    void put(std::string_view account, const std::vector<std::uint8_t>& bytes) {
        // A fatal assertion returns from this helper alone, not from the calling test, and
        // compiles only because the helper returns void.
        ASSERT_EQ(keychain->add(key(account), bytes, KeychainAccess::afterFirstUnlock),
                  KeychainStatus::success);
    }

    // Gives nullopt for a record that cannot be read as well as for a missing one. The bytes are
    // copied into a vector because the view refers to storage held by the local result.
    std::optional<std::vector<std::uint8_t>> stored(std::string_view account) {
        auto result = keychain->read(key(account));
        if (!result.ok()) {
            return std::nullopt;
        }
        auto view = result.value->view();
        return std::vector<std::uint8_t>(view.begin(), view.end());
    }

    // Overwrites the only item file of the broker group with bytes that do not open.
    void corruptOnlyItem() {
        std::vector<std::filesystem::path> items;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(temp.path())) {
            // Skips files lying directly in the root and the lock file, so that only item files
            // are collected.
            if (entry.is_regular_file() && entry.path().parent_path() != temp.path() &&
                entry.path().filename() != "keychain.lock") {
                items.push_back(entry.path());
            }
        }
        // With two items it would be unclear which record gets spoiled, so a test must have stored
        // exactly one before calling this.
        ASSERT_EQ(items.size(), 1u);
        // The stream is a temporary, closed at the end of the statement, so the new bytes are in
        // the file before the next read.
        std::ofstream(items.front(), std::ios::binary | std::ios::trunc) << "not an item";
    }

    // Must stay declared before keychain: members are initialized in this order and the keychain's
    // initializer calls temp.path(). Destruction runs the other way, so the fixture lets go of the
    // keychain before the directory.
    TemporaryDirectory temp;
    std::shared_ptr<platform::Keychain> keychain;
};

// Writes the lowest byte last and shifts the rest down: 258 gives six zero bytes, then 1, then 2.
// The index is signed so that the loop can end below 0.
std::vector<std::uint8_t> bigEndian(std::uint64_t value) {
    std::vector<std::uint8_t> bytes(8);
    for (int i = 7; i >= 0; --i) {
        bytes[i] = static_cast<std::uint8_t>(value);
        value >>= 8;
    }
    return bytes;
}

// The key is created by the first mac() and not by the constructor. After that, any instance over
// the same keychain signs with the stored bytes.
TEST_F(KeychainGrantSigningKeyTest, FirstCodeCreatesTheKeyEveryInstanceShares) {
    auto first = signer();
    EXPECT_FALSE(stored(KeychainGrantSigningKey::account)) << "construction touches nothing";
    Grant grant = sampleGrant();
    std::string code = first.mac(grant);
    // An HMAC-SHA256 value is 32 bytes, written as 64 hex characters.
    EXPECT_EQ(code.size(), 64u);
    auto key = stored(KeychainGrantSigningKey::account);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 32u);
    EXPECT_EQ(signer().mac(grant), code) << "a second signer reads the same key";
    // The stored 32 bytes are the HMAC key as it is used, with no derivation in between: an
    // in-memory signer given them produces the same code.
    EXPECT_EQ(GrantSigner(*key).mac(grant), code);
    grant.mac = code;
    EXPECT_TRUE(signer().verifies(grant));

    // Needs this-> because the local variable key hides the fixture's method of that name.
    auto attributes = keychain->attributes(this->key(KeychainGrantSigningKey::account));
    ASSERT_TRUE(attributes.ok());
    EXPECT_EQ(attributes.value->access, KeychainAccess::afterFirstUnlock) << "no owner prompt";
}

TEST_F(KeychainGrantSigningKeyTest, KeyRecordOfTheWrongLengthSignsNothing) {
    // One byte short and one byte long: neither padding nor cutting to 32 is accepted.
    for (std::size_t length : {31u, 33u}) {
        SCOPED_TRACE(length);
        // Each length gets its own keychain, so the record of the previous round is not in the
        // way.
        TemporaryDirectory root;
        auto other = std::make_shared<platform::Keychain>(root.path(), nullptr);
        ASSERT_EQ(
            other->add(key(KeychainGrantSigningKey::account), std::vector<std::uint8_t>(length, 7),
                       KeychainAccess::afterFirstUnlock),
            KeychainStatus::success);
        KeychainGrantSigningKey broken(service, LaunchDecision::pinned(group), other);
        Grant grant = sampleGrant();
        EXPECT_EQ(errorOf([&] { broken.mac(grant); }),
                  QuorvaneError::storage("The grant signing key record is not a 32-byte key."));
        // The grant has a code of the proper length, so the refusal is not for a missing one.
        // Where mac() throws, verifies() answers false.
        grant.mac = std::string(64, '0');
        EXPECT_FALSE(broken.verifies(grant));
    }
}

TEST_F(KeychainGrantSigningKeyTest, UnreadableKeyRecordIsReportedWithItsStatus) {
    // The record is valid when stored, so the spoiled file is the one thing wrong and the error
    // comes from reading, not from the length check.
    put(KeychainGrantSigningKey::account, std::vector<std::uint8_t>(32, 1));
    corruptOnlyItem();
    EXPECT_EQ(errorOf([&] { signer().mac(sampleGrant()); }),
              QuorvaneError::storage("The grant signing key is unavailable (-26275)."));
}

TEST_F(KeychainGrantSigningKeyTest, WatermarkRisesAndNeverFalls) {
    auto signing = signer();
    QuorvaneMetadata document;
    EXPECT_EQ(signing.revocationWatermark(), std::nullopt) << "no record yet";
    EXPECT_TRUE(signing.isCurrent(document)) << "a fresh document needs none";
    // Filled beforehand, so the test can tell that isCurrent() clears an old error instead of
    // merely leaving the argument alone.
    std::optional<QuorvaneError> reported = QuorvaneError::storage("stale");
    EXPECT_TRUE(signing.isCurrent(document, reported));
    EXPECT_FALSE(reported) << "a current document reports nothing";

    // A missing record and a recorded 0 are different states: revocationWatermark() gives nullopt
    // for the first and 0 for the second, so this raise has to write although the count does not
    // grow.
    signing.raiseRevocationWatermark(0);
    EXPECT_EQ(stored(KeychainGrantSigningKey::watermarkAccount), bigEndian(0))
        << "a missing record is written even for 0";
    EXPECT_EQ(signing.revocationWatermark(), 0);

    signing.raiseRevocationWatermark(5);
    EXPECT_EQ(stored(KeychainGrantSigningKey::watermarkAccount), bigEndian(5));
    signing.raiseRevocationWatermark(7);
    EXPECT_EQ(stored(KeychainGrantSigningKey::watermarkAccount), bigEndian(7));
    // A raise below the stored count is no error and leaves the 7 in place.
    signing.raiseRevocationWatermark(5);
    EXPECT_EQ(stored(KeychainGrantSigningKey::watermarkAccount), bigEndian(7));
    EXPECT_EQ(signer().revocationWatermark(), 7) << "read afresh by every instance";

    // The stored watermark is 7, so a document at 6 predates a revocation already counted, while
    // one at 7 or above is current.
    for (auto [generation, current] : {std::pair{6, false}, {7, true}, {8, true}}) {
        document.revocationGeneration = generation;
        EXPECT_EQ(signing.isCurrent(document), current) << generation;
    }
}

TEST_F(KeychainGrantSigningKeyTest, MissingWatermarkVouchesOnlyForAFreshDocument) {
    // Deleting the record beside an older document put back must not revive what was
    // revoked: without a record only a document that never needed one is current.
    Grant grant = sampleGrant();
    struct Case {
        const char* name;
        std::vector<Grant> grants;
        std::int64_t generation;
        bool current;
    };
    // Without a record, a document passes when it holds no grants and its generation is 0 or less.
    // A high generation does not help: 1000 with a grant is refused just as 0 with a grant is.
    const std::vector<Case> cases = {
        {"fresh", {}, 0, true},
        {"generation below 0 without grants", {}, -1, true},
        {"holding a grant", {grant}, 0, false},
        {"holding a grant at a high generation", {grant}, 1000, false},
        {"counting a revocation without grants", {}, 1, false},
    };
    auto signing = signer();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QuorvaneMetadata document;
        document.grants = c.grants;
        document.revocationGeneration = c.generation;
        // Declared inside the loop so that an error from one case cannot show up in the next.
        std::optional<QuorvaneError> reported;
        EXPECT_EQ(signing.isCurrent(document, reported), c.current);
        if (c.current) {
            EXPECT_FALSE(reported);
        } else {
            EXPECT_EQ(reported, QuorvaneError::storage(
                                    std::string(GrantSigning::unreadableWatermarkMessage)));
        }

        // Anchoring records the watermark only where a missing one vouches for the
        // document; elsewhere it refuses with the same reason and records nothing.
        if (c.current) {
            EXPECT_NO_THROW(signing.anchorRevocationWatermark(document));
            // Both accepted cases record 0, including the one whose generation is -1, so a
            // negative count is never stored.
            EXPECT_EQ(stored(KeychainGrantSigningKey::watermarkAccount), bigEndian(0));
            // Removes what the anchoring wrote; otherwise the next case would find a record and no
            // longer test a missing one.
            ASSERT_EQ(keychain->remove(key(KeychainGrantSigningKey::watermarkAccount)),
                      KeychainStatus::success);
        } else {
            EXPECT_EQ(
                errorOf([&] { signing.anchorRevocationWatermark(document); }),
                QuorvaneError::storage(std::string(GrantSigning::unreadableWatermarkMessage)));
            EXPECT_FALSE(stored(KeychainGrantSigningKey::watermarkAccount));
        }
    }

    // A recorded watermark is left as it is, whatever the document.
    put(KeychainGrantSigningKey::watermarkAccount, bigEndian(4));
    QuorvaneMetadata holding;
    holding.grants = {grant};
    // Equal to the recorded 4, so the document is current although it holds a grant. The same
    // document would be refused if there were no record.
    holding.revocationGeneration = 4;
    signing.anchorRevocationWatermark(holding);
    EXPECT_EQ(stored(KeychainGrantSigningKey::watermarkAccount), bigEndian(4));
    EXPECT_TRUE(signing.isCurrent(holding));
}

TEST_F(KeychainGrantSigningKeyTest, UnreadableWatermarkAuthorizesNothingAndIsKept) {
    // A watermark that cannot be read must not pass for 0, and a raise must not replace
    // it: both would let an older document's grants authorize again.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> record;
        std::string message;
    };
    // The first two records hold nothing but zeros and would read as 0 if the length were ignored.
    // The third has the right length, but its value is 2 to the power 63 plus 1, beyond a signed
    // 64-bit count, and would turn negative if cast.
    const std::vector<Case> cases = {
        {"seven bytes", std::vector<std::uint8_t>(7, 0),
         "The revocation anchor record is not a readable 8-byte count."},
        {"nine bytes", std::vector<std::uint8_t>(9, 0),
         "The revocation anchor record is not a readable 8-byte count."},
        {"beyond the signed range",
         {0x80, 0, 0, 0, 0, 0, 0, 1},
         "The revocation anchor record is not a readable 8-byte count."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory root;
        auto other = std::make_shared<platform::Keychain>(root.path(), nullptr);
        ASSERT_EQ(other->add(key(KeychainGrantSigningKey::watermarkAccount), c.record,
                             KeychainAccess::afterFirstUnlock),
                  KeychainStatus::success);
        KeychainGrantSigningKey signing(service, LaunchDecision::pinned(group), other);
        QuorvaneMetadata document;
        // High enough to be current against an ordinary low watermark, so the refusal must come
        // from the unreadable record.
        document.revocationGeneration = 1000;
        EXPECT_EQ(errorOf([&] { signing.revocationWatermark(); }),
                  QuorvaneError::storage(c.message));
        EXPECT_FALSE(signing.isCurrent(document));
        std::optional<QuorvaneError> reported;
        EXPECT_FALSE(signing.isCurrent(document, reported));
        EXPECT_EQ(reported, QuorvaneError::storage(c.message)) << "the failure is reported";
        // Raising reads the old count first, and the failed read stops it before anything is
        // written.
        EXPECT_EQ(errorOf([&] { signing.raiseRevocationWatermark(2); }),
                  QuorvaneError::storage(c.message));
        auto kept = other->read(key(KeychainGrantSigningKey::watermarkAccount));
        ASSERT_TRUE(kept.ok());
        // Comparing with an end on both sides also checks the length, so a record cut short or
        // extended would fail too.
        EXPECT_TRUE(std::equal(kept.value->view().begin(), kept.value->view().end(),
                               c.record.begin(), c.record.end()))
            << "the record is left as it was";
    }

    // The count is valid here but its item file is spoiled. This gives the message with the
    // keychain status, not the one about the format.
    put(KeychainGrantSigningKey::watermarkAccount, bigEndian(3));
    corruptOnlyItem();
    auto signing = signer();
    EXPECT_EQ(errorOf([&] { signing.revocationWatermark(); }),
              QuorvaneError::storage("The revocation anchor could not be read (-26275)."));
    EXPECT_EQ(errorOf([&] { signing.raiseRevocationWatermark(9); }),
              QuorvaneError::storage("The revocation anchor could not be read (-26275)."));
}

// A kept copy of a grant from before its revocation still carries a code that verifies;
// only the broker's record of ended grants tells it apart, in memory and in the keychain.
TEST_F(KeychainGrantSigningKeyTest, AGrantTheRecordEndsVerifiesOnlyAsEnded) {
    // Both signers are const and are used through pointers to const: recording an ended grant
    // changes what lies behind a signer, not the signer object.
    const KeychainGrantSigningKey keychainSigner = signer();
    const GrantSigner memorySigner(sequentialKey());
    const std::vector<std::pair<const char*, const GrantSigning*>> signers = {
        {"in memory", &memorySigner}, {"in the keychain", &keychainSigner}};
    for (const auto& [name, signing] : signers) {
        SCOPED_TRACE(name);
        Grant live = sampleGrant();
        live.mac = signing->mac(live);
        Grant revoked = live;
        revoked.revokedAt = t0 + 60s;
        // Signed again after revokedAt is set, because the code copied from live covers the text
        // "live" in that place.
        revoked.mac = signing->mac(revoked);
        QuorvaneMetadata document;
        document.grants = {revoked};
        ASSERT_TRUE(signing->verifies(live));

        // Afterwards the same id gives two answers: a copy that claims to be live is refused, a
        // row that itself shows an end still verifies.
        signing->recordEndedGrants({live}, document, t0 + 60s);
        EXPECT_FALSE(signing->verifies(live)) << "the kept copy is not honoured";
        // codeVerifies() checks the code alone, while verifies() also consults the record. The
        // difference shows that the record is what refuses this copy, not a broken code.
        EXPECT_TRUE(signing->codeVerifies(live));
        EXPECT_TRUE(signing->verifies(revoked)) << "the revoked row still shows as revoked";
        Grant stamped = live;
        // A device kill switch marks a grant as ended just as a revocation does, so this copy
        // passes although its id is in the record.
        stamped.deviceKillSwitch = t0 + 60s;
        stamped.mac = signing->mac(stamped);
        EXPECT_TRUE(signing->verifies(stamped));
        Grant other = sampleGrant();
        other.id = UUID::random();
        other.mac = signing->mac(other);
        EXPECT_TRUE(signing->verifies(other)) << "no other grant is touched";

        // The entry goes once the grant's signed expiry has passed, as later records prune.
        Grant later = other;
        later.id = UUID::random();
        // Expires a day after live, so the record made one second past live's expiry drops live's
        // entry and keeps this one.
        later.expiresAt = live.expiresAt + 86400s;
        later.mac = signing->mac(later);
        signing->recordEndedGrants({later}, document, live.expiresAt + 1s);
        const auto record = signing->revokedGrants();
        ASSERT_TRUE(record);
        EXPECT_FALSE(record->entries.contains(live.id));
        EXPECT_TRUE(record->entries.contains(later.id));
    }
    // Of the two signers, just the keychain one was given this keychain, so the stored item is its
    // work.
    EXPECT_TRUE(stored(KeychainGrantSigningKey::revokedGrantsAccount));
}

TEST_F(KeychainGrantSigningKeyTest, AMissingRecordIsFilledFromTheDocumentOnce) {
    const auto signing = signer();
    Grant live = sampleGrant();
    live.mac = signing.mac(live);
    Grant revoked = live;
    revoked.revokedAt = t0 + 60s;
    // Ended without a new code, as a failed signing leaves a row: its old code still vouches
    // for its times.
    Grant endedLive = sampleGrant();
    // Needs its own id, since entries are kept by grant id and the revoked row already uses the
    // sample's.
    endedLive.id = UUID::random();
    endedLive.mac = signing.mac(endedLive);
    Grant endedUnsigned = endedLive;
    // Set after signing and not signed again, so the row's code belongs to the grant as it was
    // while live.
    endedUnsigned.deviceKillSwitch = t0 + 60s;
    revoked.mac = signing.mac(revoked);
    QuorvaneMetadata document;
    document.grants = {revoked, endedUnsigned, sampleGrant()};
    document.revocationGeneration = 2;
    // The document holds grants, so without a recorded watermark isCurrent() would refuse it. With
    // 2 recorded against generation 2 it passes.
    signing.raiseRevocationWatermark(2);
    ASSERT_FALSE(signing.revokedGrants()) << "an installation from before the record";

    // The question has a side effect: when the record of ended grants is missing, isCurrent()
    // writes it from the document's ended rows.
    EXPECT_TRUE(signing.isCurrent(document)) << "filling it is no failure";
    const auto record = signing.revokedGrants();
    ASSERT_TRUE(record);
    ASSERT_EQ(record->entries.size(), 2u);
    // Rounds down to whole seconds, as the signed fields do, so the expected values match the
    // stored ones.
    const auto seconds = [](Date date) {
        return std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()).count();
    };
    EXPECT_EQ(record->entries.at(live.id).expiresAt, seconds(live.expiresAt));
    // The expiry is the one the old code covers, not the substitute of seven days from now that a
    // row gets when its code vouches for nothing.
    EXPECT_EQ(record->entries.at(endedLive.id).expiresAt, seconds(endedLive.expiresAt));
    EXPECT_FALSE(signing.verifies(live));
    EXPECT_FALSE(signing.verifies(endedLive));

    // Once written it is what counts: the document no longer adds to it.
    document.grants.clear();
    Grant another = sampleGrant();
    another.id = UUID::random();
    another.revokedAt = t0;
    document.grants = {another};
    // The document now lists an ended grant that the record lacks. The record stays equal to the
    // earlier one, so filling is for a missing record and not a merge.
    signing.fillRevokedGrants(document, t0);
    EXPECT_EQ(signing.revokedGrants(), record);
}

TEST_F(KeychainGrantSigningKeyTest, AnUnreadableRecordOfEndedGrantsHonoursNoGrant) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> record;
    };
    // Eight leading bytes, then entries of 32 bytes that begin with the id. The first bytes are 2
    // and then 1, so the ids descend where ascending order is required.
    std::vector<std::uint8_t> unsorted = bigEndian(0x8000000000000000);
    for (std::uint8_t first : {2, 1}) {
        std::vector<std::uint8_t> entry(32, 0);
        entry[0] = first;
        unsorted.insert(unsorted.end(), entry.begin(), entry.end());
    }
    std::vector<std::uint8_t> tooMany = bigEndian(0x8000000000000000);
    // Runs up to and including the limit, giving one entry too many. The counter goes in high byte
    // first, so 258 becomes 1, 2 and the ids stay ascending; the number of entries is then the
    // sole fault.
    for (std::size_t n = 0; n <= RevokedGrants::maximumEntries; ++n) {
        std::vector<std::uint8_t> entry(32, 0);
        entry[0] = static_cast<std::uint8_t>(n >> 8);
        entry[1] = static_cast<std::uint8_t>(n);
        tooMany.insert(tooMany.end(), entry.begin(), entry.end());
    }
    // An empty item is not the same as a missing one: it is refused, not filled from the document.
    // The partial entry is one byte short of 8 plus 32.
    const std::vector<Case> cases = {
        {"empty", {}},
        {"seven bytes", std::vector<std::uint8_t>(7, 0)},
        {"a partial entry", std::vector<std::uint8_t>(8 + 31, 0)},
        {"ids out of order", unsorted},
        {"more entries than the limit", tooMany},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory root;
        auto other = std::make_shared<platform::Keychain>(root.path(), nullptr);
        ASSERT_EQ(other->add(key(KeychainGrantSigningKey::revokedGrantsAccount), c.record,
                             KeychainAccess::afterFirstUnlock),
                  KeychainStatus::success);
        KeychainGrantSigningKey signing(service, LaunchDecision::pinned(group), other);
        Grant grant = sampleGrant();
        grant.mac = signing.mac(grant);
        QuorvaneMetadata document;
        document.grants = {grant};
        // The document holds a grant, so without a recorded watermark isCurrent() would stop at
        // that check and report the other message instead of reaching this record.
        signing.raiseRevocationWatermark(0);
        std::optional<QuorvaneError> reported;
        EXPECT_FALSE(signing.isCurrent(document, reported));
        EXPECT_EQ(reported, QuorvaneError::storage(std::string(RevokedGrants::formatMessage)));
        EXPECT_FALSE(signing.verifies(grant));
        // Adding to the record means decoding the old one first, so the bad record is reported and
        // not overwritten.
        EXPECT_EQ(errorOf([&] { signing.recordEndedGrants({grant}, document, t0); }),
                  QuorvaneError::storage(std::string(RevokedGrants::formatMessage)));
        auto kept = other->read(key(KeychainGrantSigningKey::revokedGrantsAccount));
        ASSERT_TRUE(kept.ok());
        EXPECT_TRUE(std::equal(kept.value->view().begin(), kept.value->view().end(),
                               c.record.begin(), c.record.end()))
            << "the record is left as it was";
    }
}

// Works on the record alone, without a signer: the second argument of add() says whether the
// grant's code verified, and the third is the current time.
TEST(RevokedGrantsTest, KeepsEveryGrantThatCouldRunAndNoMore) {
    RevokedGrants record;
    Grant signedGrant = sampleGrant();
    // The extra half second lets the pruning below tell the signed whole second from the full
    // expiry.
    signedGrant.expiresAt = t0 + 86400s + 500ms;
    record.add(signedGrant, true, t0);
    // A row whose code does not verify says nothing of its times, however short it claims.
    Grant forged = sampleGrant();
    forged.id = UUID::random();
    // Claims to have expired 29 days before t0. If that were believed, the next prune would drop
    // the entry at once.
    forged.createdAt = t0 - 86400s * 30;
    forged.expiresAt = t0 - 86400s * 29;
    record.add(forged, false, t0);
    const auto seconds = [](Date date) {
        return std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()).count();
    };
    // The claimed expiry is replaced by seven days after the time of adding, 604800 seconds, the
    // length of GrantDuration::sevenDays.
    EXPECT_EQ(record.entries.at(forged.id).expiresAt, seconds(t0 + 604800s));
    EXPECT_EQ(RevokedGrants::decoded(record.encoded()), record);

    // Kept through the second of the signed expiry, whose fraction the code does not cover.
    record.prune(signedGrant.expiresAt);
    // The entry holds the floored expiry, t0 + 86400. Pruning at 86400.5 is still within that
    // second and keeps it; pruning at 86401.5 is past it and drops it.
    EXPECT_TRUE(record.ends(signedGrant));
    record.prune(signedGrant.expiresAt + 1s);
    EXPECT_FALSE(record.ends(signedGrant));
    // Its entry runs to seven days after t0, so pruning a little over one day in does not reach
    // it.
    EXPECT_TRUE(record.ends(forged));

    // Past the limit every grant created so far is ended at once, a newer one is not.
    for (std::size_t n = 0; n <= RevokedGrants::maximumEntries; ++n) {
        // These come on top of the forged entry, each with a new id because a repeated one would
        // not add to the count.
        Grant grant = sampleGrant();
        grant.id = UUID::random();
        record.add(grant, true, t0);
    }
    // Pruning is what applies the limit. None of the new entries has expired at t0, so instead of
    // choosing some to drop it clears them all and sets endedThrough to the current second.
    record.prune(t0);
    EXPECT_TRUE(record.entries.empty());
    EXPECT_EQ(record.endedThrough, seconds(t0));
    Grant older = sampleGrant();
    older.id = UUID::random();
    // Created exactly at t0, so the bound includes its own second. The grant was never added; its
    // creation time alone ends it.
    EXPECT_TRUE(record.ends(older));
    Grant newer = older;
    newer.createdAt = t0 + 1s;
    EXPECT_FALSE(record.ends(newer));
    EXPECT_EQ(RevokedGrants::decoded(record.encoded()), record);
    // With no entries left, the encoding is just its eight leading bytes, and the round trip above
    // shows that endedThrough survives in them.
    EXPECT_EQ(record.encoded().size(), 8u);
}

// The refusal does not come from the constructor but from the first use. Calls that return a value
// or change the count throw it, while isCurrent() and verifies() answer false.
TEST_F(KeychainGrantSigningKeyTest, RefusedAccessGroupSurfacesEverywhere) {
    const std::string refusal = "This build must name its keychain access group.";
    auto signing = signer(LaunchDecision::refuse(refusal));
    Grant grant = sampleGrant();
    EXPECT_EQ(errorOf([&] { signing.mac(grant); }), QuorvaneError::storage(refusal));
    EXPECT_EQ(errorOf([&] { signing.revocationWatermark(); }), QuorvaneError::storage(refusal));
    EXPECT_EQ(errorOf([&] { signing.raiseRevocationWatermark(1); }),
              QuorvaneError::storage(refusal));
    // An empty document would be current over a missing watermark, so this false comes from the
    // refused group.
    EXPECT_FALSE(signing.isCurrent(QuorvaneMetadata{}));
    grant.mac = std::string(64, '0');
    EXPECT_FALSE(signing.verifies(grant));
}

// --- Grant secret cache --------------------------------------------------------

VaultSecret secretOf(std::string_view text) {
    return VaultSecret(platform::asBytes(text));
}

// Tests the optional before using it, so a cache miss counts as a wrong value and does not crash
// the test.
bool holds(const std::optional<VaultSecret>& secret, std::string_view text) {
    return secret && secret->matches(text);
}

// Chosen once for the whole run, so two calls of cacheKey() with the same arguments give equal
// keys.
const UUID cachedGrant = UUID::random();
const UUID cachedBinding = UUID::random();
const UUID cachedConnection = UUID::random();
const UUID cachedItem = UUID::random();

// A value read for `account` through the same binding, connection and item under one
// signed grant, unless the test changes a part.
GrantSecretKey cacheKey(std::string account = "acct", const UUID& grant = cachedGrant,
                        std::optional<UUID> version = std::nullopt) {
    // Aggregate initialization goes by position, and several neighbours are UUIDs, so a change in
    // the order of the members would still compile with the values swapped. The digest and code
    // are fillers, all 'd' and all 'm', that the tests alter by one character or as a whole.
    return GrantSecretKey{std::move(account),   cachedBinding, cachedConnection,
                          cachedItem,           grant,         std::string(64, 'd'),
                          std::string(64, 'm'), version};
}

TEST(GrantSecretCacheTest, KeyIsTheGrantAsSignedAndTheRoadOfTheRead) {
    Grant grant = sampleGrant();
    grant.mac = std::string(64, 'a');
    Binding binding;
    binding.id = UUID::random();
    Connection connection;
    connection.id = UUID::random();
    VaultItem item;
    item.id = UUID::random();
    item.keychainAccount = "account-I";
    item.credentialVersion = UUID::random();
    // Each id is random and separate, so two that changed places in GrantSecretKey::of would make
    // the comparison fail.
    const GrantSecretKey expected{"account-I", binding.id,   connection.id, item.id,
                                  grant.id,    grant.digest, grant.mac,     item.credentialVersion};
    EXPECT_EQ(GrantSecretKey::of(grant, binding, connection, item), expected);
}

TEST(GrantSecretCacheTest, OnlyTheWholeKeyIsServed) {
    // A rewritten grant keeps its id but not its digest or code; another binding, or a
    // connection or item behind it, is another read.
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*change)(GrantSecretKey&);
        // Whether the original entry is still served afterwards.
        bool originalKept;
    };
    // Account, binding, connection and item decide which entry is looked up, so changing one of
    // them misses and leaves the original alone. Grant, digest, code and version are compared with
    // the entry found, and a mismatch there removes it.
    const std::vector<Case> cases = {
        {"another grant", [](GrantSecretKey& k) { k.grantID = UUID::random(); }, false},
        {"another covering digest", [](GrantSecretKey& k) { k.grantDigest[0] = 'e'; }, false},
        {"another code", [](GrantSecretKey& k) { k.grantMAC = std::string(64, 'n'); }, false},
        {"no code", [](GrantSecretKey& k) { k.grantMAC.reset(); }, false},
        {"another version", [](GrantSecretKey& k) { k.credentialVersion = UUID::random(); }, false},
        {"another binding", [](GrantSecretKey& k) { k.bindingID = UUID::random(); }, true},
        {"another connection", [](GrantSecretKey& k) { k.connectionID = UUID::random(); }, true},
        {"another item", [](GrantSecretKey& k) { k.vaultItemID = UUID::random(); }, true},
        {"another account", [](GrantSecretKey& k) { k.account = "other"; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GrantSecretCache cache;
        cache.store(secretOf("one"), cacheKey(), t0 + 1h, t0);
        GrantSecretKey changed = cacheKey();
        c.change(changed);
        // Must run before the next check, since this lookup is what may remove the original entry.
        EXPECT_FALSE(cache.secret(changed, t0));
        EXPECT_EQ(holds(cache.secret(cacheKey(), t0), "one"), c.originalKept);
    }
}

TEST(GrantSecretCacheTest, AGrantReadUnderAnotherSignatureLosesEveryEntry) {
    GrantSecretCache cache;
    // Same grant and signature through another binding, which makes it a second entry beside the
    // first.
    GrantSecretKey viaOther = cacheKey();
    viaOther.bindingID = UUID::random();
    GrantSecretKey otherGrant = cacheKey("acct-2", UUID::random());
    cache.store(secretOf("one"), cacheKey(), t0 + 1h, t0);
    cache.store(secretOf("one"), viaOther, t0 + 1h, t0);
    cache.store(secretOf("two"), otherGrant, t0 + 1h, t0);
    ASSERT_EQ(cache.entryCount(), 3u);

    // The document now holds the grant under another code: nothing read under the old
    // one is left, on any road, and other grants' entries stay.
    GrantSecretKey rewritten = viaOther;
    rewritten.grantMAC = std::string(64, 'n');
    // Asks along the second road, yet the entry on the first road goes as well: the changed code
    // drops what was read for the whole grant, taking the count from 3 to 1.
    EXPECT_FALSE(cache.secret(rewritten, t0));
    EXPECT_EQ(cache.entryCount(), 1u);
    EXPECT_FALSE(cache.secret(cacheKey(), t0));
    EXPECT_TRUE(holds(cache.secret(otherGrant, t0), "two"));
}

TEST(GrantSecretCacheTest, EntryServesOnlyItsGrantVersionAndTime) {
    GrantSecretCache cache;
    UUID v1 = UUID::random(), v2 = UUID::random();
    cache.store(secretOf("one"), cacheKey("acct", cachedGrant, v1), t0 + 1h, t0);
    EXPECT_TRUE(holds(cache.secret(cacheKey("acct", cachedGrant, v1), t0 + 10min), "one"));
    EXPECT_EQ(cache.entryCount(), 1u) << "a hit keeps the entry";

    // The lookup is not a harmless miss. It removes the entry, so even the right version finds
    // nothing afterwards.
    EXPECT_FALSE(cache.secret(cacheKey("acct", cachedGrant, v2), t0)) << "another version";
    EXPECT_FALSE(cache.secret(cacheKey("acct", cachedGrant, v1), t0))
        << "the mismatch removed the entry";

    cache.store(secretOf("three"), cacheKey(), t0 + 1h, t0);
    // The entry was stored without a version and is asked for with one. That mismatch removes it
    // too, which is why it is stored again below.
    EXPECT_FALSE(cache.secret(cacheKey("acct", cachedGrant, v1), t0))
        << "absent never equals present";
    cache.store(secretOf("three"), cacheKey(), t0 + 1h, t0);
    EXPECT_TRUE(holds(cache.secret(cacheKey(), t0), "three"));

    // The end is exclusive: at exactly t0 + 1h the secret is no longer served, and the lookup
    // itself drops the entry.
    EXPECT_FALSE(cache.secret(cacheKey(), t0 + 1h)) << "expires at its time";
    EXPECT_EQ(cache.entryCount(), 0u);

    // The same bound applies on storing, so an entry that ends at the current time is never taken
    // in.
    cache.store(secretOf("late"), cacheKey(), t0, t0);
    EXPECT_EQ(cache.entryCount(), 0u) << "an entry that expires now is not kept";
}

TEST(GrantSecretCacheTest, HoldsAtMostThirtyTwoEntriesWithoutEvicting) {
    GrantSecretCache cache;
    for (int i = 0; i < 32; ++i) {
        // The first entry gets one minute and the others an hour, so a single place comes free
        // later.
        cache.store(secretOf("v"), cacheKey("acct-" + std::to_string(i)),
                    i == 0 ? t0 + 1min : t0 + 1h, t0);
    }
    // The 33rd entry is dropped silently. The caller gets no error, and no older secret is pushed
    // out for it.
    cache.store(secretOf("v"), cacheKey("acct-32"), t0 + 1h, t0);
    EXPECT_FALSE(cache.holdsAccount("acct-32"));
    EXPECT_EQ(cache.entryCount(), 32u);

    UUID newer = UUID::random();
    // The cache is full, but account, binding, connection and item match an existing entry, so it
    // is overwritten in place although the grant differs.
    cache.store(secretOf("new"), cacheKey("acct-5", newer), t0 + 2h, t0);
    EXPECT_EQ(cache.entryCount(), 32u) << "a known road is replaced";
    EXPECT_TRUE(holds(cache.secret(cacheKey("acct-5", newer), t0), "new"));

    // Once acct-0 has expired, the purge before a store frees its place.
    cache.store(secretOf("v"), cacheKey("acct-32"), t0 + 1h, t0 + 1min);
    // The store came at t0 + 1min, exactly when acct-0 ends, so the purge includes that instant:
    // one out, one in, and the count stays 32.
    EXPECT_TRUE(cache.holdsAccount("acct-32"));
    EXPECT_FALSE(cache.holdsAccount("acct-0"));
    EXPECT_EQ(cache.entryCount(), 32u);
}

TEST(GrantSecretCacheTest, InvalidatePurgeAndClear) {
    GrantSecretCache cache;
    UUID a = UUID::random(), b = UUID::random();
    cache.store(secretOf("1"), cacheKey("a1", a), t0 + 1h, t0);
    cache.store(secretOf("2"), cacheKey("a2", a), t0 + 3h, t0);
    cache.store(secretOf("3"), cacheKey("b1", b), t0 + 1h, t0);

    // A grant with no entries is accepted and changes nothing.
    cache.invalidate(UUID::random());
    EXPECT_EQ(cache.entryCount(), 3u);
    // Removes both of this grant's entries whatever their account or expiry, and leaves the other
    // grant's entry.
    cache.invalidate(a);
    EXPECT_EQ(cache.entryCount(), 1u);
    EXPECT_TRUE(cache.holdsAccount("b1"));

    cache.store(secretOf("4"), cacheKey("a2", a), t0 + 3h, t0);
    // holdsAccount() and entryCount() take no time, so they cannot leave out an entry that has
    // expired.
    EXPECT_TRUE(cache.holdsAccount("b1")) << "expired entries stay until something purges";
    // At t0 + 1h the entry for b1 ends exactly now and goes, while a2 has two hours left and
    // stays.
    cache.purge(t0 + 1h);
    EXPECT_FALSE(cache.holdsAccount("b1"));
    EXPECT_TRUE(cache.holdsAccount("a2"));
    cache.clear();
    EXPECT_EQ(cache.entryCount(), 0u);
}

TEST(GrantSecretCacheTest, HandsBackTheSameSecretUnchanged) {
    GrantSecretCache cache;
    VaultSecret value = secretOf("token-value");
    // The value is still used after this call, so storing must leave the caller's own secret
    // intact.
    cache.store(value, cacheKey(), t0 + 1h, t0);
    auto hit = cache.secret(cacheKey(), t0);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->byteCount(), value.byteCount());
    EXPECT_TRUE(hit->matches("token-value"));
}

}  // namespace grant_signing_tests
}  // namespace quorvane
