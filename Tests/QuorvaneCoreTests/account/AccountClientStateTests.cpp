/*
 * Checks the state the account client keeps on this computer: the device identity, the pending
 * link and the session, and the sentences its errors show. The fixture supplies the client, and
 * the tests look at its secure store from two sides, through the client's own load and save calls
 * and as raw JSON. Records are saved before they are read back, because the signing identity and
 * the loaders work from what the store holds. Damaged records are written straight to the store to
 * reach the refusals.
 */
#include <gtest/gtest.h>

#include <string>

#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCoreTests/account/AccountTestSupport.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {
namespace account_client_state_tests {

using Key = DeviceAccountClient::Key;
using testing::thrownBy;
namespace crypto = platform::crypto;

// Reads a record without the client's own reader, so a test sees the members and number forms
// actually written. The key is first mapped to the name the store files it under. A missing record
// fails the test and gives a null value instead of stopping it.
nlohmann::json storedJSON(AccountSecureStore& store, Key key) {
    auto bytes = store.data(std::string(DeviceAccountClient::accountName(key)));
    EXPECT_TRUE(bytes);
    return bytes ? *platform::parseJSON(platform::toString(bytes->view())) : nlohmann::json();
}

class AccountClientStateTest : public testing::AccountClientFixture {};

TEST_F(AccountClientStateTest, TheIdentityIsMadeOnceAndKeptWhateverNameComesLater) {
    const DeviceIdentity made = client->loadOrCreateIdentity("  Studio Mac \n");
    EXPECT_EQ(made.deviceName, "Studio Mac");
    // The four characters of "mac-" plus the 36 of a UUID's text make 40.
    EXPECT_EQ(made.installationID.size(), 40u);
    EXPECT_TRUE(made.installationID.starts_with("mac-"));
    const auto uuid = platform::UUID::parse(made.installationID.substr(4));
    ASSERT_TRUE(uuid);
    // Parsing alone would not settle the letter case, so the text is compared with its lower-case
    // form.
    EXPECT_EQ(uuid->lowercased(), made.installationID.substr(4));
    EXPECT_EQ(made.privateKey.size(), 32u);
    // The stored public key is the one the private key makes.
    const auto pair = crypto::ed25519FromSeed(made.privateKey.view());
    // Stops the test here, since the next line dereferences the pair.
    ASSERT_TRUE(pair);
    EXPECT_EQ(made.publicJWK.x, crypto::base64URLEncode(pair->publicKey));
    EXPECT_EQ(made.publicJWK.kty, "OKP");
    EXPECT_EQ(made.publicJWK.crv, "Ed25519");
    EXPECT_FALSE(made.deviceID || made.deviceFingerprint || made.accountSubject ||
                 made.accountEmail);

    // A second client finds the first one's record, so its own name argument changes nothing. The
    // private key is compared too, because a kept installation ID with a new key would not be the
    // same identity.
    const DeviceIdentity again = otherClient()->loadOrCreateIdentity("Another name");
    EXPECT_EQ(again.installationID, made.installationID);
    EXPECT_EQ(again.deviceName, "Studio Mac");
    EXPECT_EQ(platform::toString(again.privateKey.view()),
              platform::toString(made.privateKey.view()));
}

TEST_F(AccountClientStateTest, NamesAreTrimmedDefaultedAndCutByCharacters) {
    const std::string accented = "e\u0301";  // one character, two scalars
    const struct {
        // A name that is given but blank falls to the default even when a host name is there: the
        // first case yields "This computer", not "Host". The host name counts only when no name is
        // given.
        std::optional<std::string> name;
        std::optional<std::string> hostName;
        std::string expected;
    } cases[] = {
        {"\t \n", "Host", "This computer"},
        {std::nullopt, std::nullopt, "This computer"},
        {std::nullopt, " Studio\n", "Studio"},
        {std::nullopt, "   ", "This computer"},
        {std::string(100, 'a'), std::nullopt, std::string(96, 'a')},
        {std::string(95, 'a') + accented + "b", std::nullopt, std::string(95, 'a') + accented},
    };
    // The last case has 97 characters: 95 letters, the accented one and "b". Cutting at 96 drops
    // only "b". A cut at 96 scalars would leave a bare "e" without its accent, and a cut at 96
    // bytes would do the same.
    for (const auto& [name, hostName, expected] : cases) {
        EXPECT_EQ(DeviceAccountClient::normalizedName(name, hostName), expected)
            << name.value_or("(none)");
    }
}

TEST_F(AccountClientStateTest, FingerprintAndThumbprintMatchTheirVectors) {
    DevicePublicJWK jwk;
    jwk.x = "abc";
    // {"kty":"OKP","crv":"Ed25519","x":"abc"}, hashed, base64url, 16 characters, upper case.
    EXPECT_EQ(DeviceAccountClient::deviceFingerprint(jwk), "YZDMC2HNPTVFIYLT");
    const std::string fingerprint = DeviceAccountClient::deviceFingerprint(
        client->loadOrCreateIdentity(std::nullopt).publicJWK);
    EXPECT_EQ(fingerprint.size(), 16u);
    // Digits, "-" and "_" may still appear, so only lower-case letters are ruled out.
    EXPECT_EQ(fingerprint.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos);

    // {"crv":"Ed25519","kty":"OKP","x":"abc"} and the key of RFC 8037's appendix.
    const struct {
        // The thumbprint hashes its members in alphabetical order, while the fingerprint above
        // puts kty before crv. The same key therefore gives unrelated values, and the two orders
        // must not be merged.
        std::string x;
        std::string thumbprint;
    } keys[] = {
        {"abc", "7FTj6tCtr4EuWSvYlX1Gszax8_PcDg-qPucOYGsCtOg"},
        {"11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo",
         "kPrK_qmxVWaYVA9wwBF6Iuo3vVzz7TxHCTwXBygrS4k"},
    };
    for (const auto& [x, thumbprint] : keys) {
        // On the second pass this loads the identity saved by the first, so x is set again each
        // time. The private key stays as it was and no longer belongs to x, which shows the
        // thumbprint comes from the stored public key.
        DeviceIdentity identity = client->loadOrCreateIdentity(std::nullopt);
        identity.publicJWK.x = x;
        identity.deviceID = "0b7a3c6e-0000-4000-8000-000000000001";
        identity.accountSubject = "subject-1";
        client->save(identity);
        const MacSigIdentity signing = client->remoteApprovalSigIdentity();
        EXPECT_EQ(signing.sigThumbprint, thumbprint);
        EXPECT_EQ(signing.deviceID, identity.deviceID);
        EXPECT_EQ(signing.deviceName, identity.deviceName);
        EXPECT_EQ(signing.accountSubject, "subject-1");
    }
}

TEST_F(AccountClientStateTest, TheSigningIdentityNeedsAnIdentityWithABase64URLKey) {
    // Asked before any identity exists, the call refuses instead of making one, so it has to come
    // before the load below.
    EXPECT_EQ(thrownBy<AccountClientError>([&] { client->remoteApprovalSigIdentity(); }),
              AccountClientError::accountNotLinked());
    DeviceIdentity identity = client->loadOrCreateIdentity(std::nullopt);
    // The spaces and "!" lie outside the base64url alphabet.
    identity.publicJWK.x = "not base64url!";
    client->save(identity);
    EXPECT_EQ(thrownBy<AccountClientError>([&] { client->remoteApprovalSigIdentity(); }),
              AccountClientError::invalidResponse());
}

TEST_F(AccountClientStateTest, RecordsUseTheDefaultEncodersForms) {
    PendingLink pending;
    pending.requestID = "2f1c0d7e-6a51-4b8e-9c3d-5e2f10a4b6c7";
    pending.pollingSecret = SecretText("p");
    pending.pkceVerifier = SecretText("v");
    // Ten and a half seconds after 2001-01-01T00:00:00Z.
    pending.expiresAt =
        *platform::parseISO8601("2001-01-01T00:00:10Z") + std::chrono::milliseconds(500);
    pending.interval = 5.5;
    pending.nextPollAt = *platform::parseISO8601("2000-12-31T23:59:59Z");
    pending.deviceName = "Studio";
    pending.userCode = "ABCD-EFGH";
    pending.verificationURL = "https://account.quorvane.com/app/link";
    client->save(pending);

    const nlohmann::json stored = storedJSON(*store, Key::pendingLink);
    // Dates are stored as seconds counted from the start of 2001 in UTC, fractions kept.
    EXPECT_EQ(stored["expiresAt"], 10.5);
    // One second before that start, so the number is negative.
    EXPECT_EQ(stored["nextPollAt"], -1.0);
    EXPECT_EQ(stored["interval"], 5.5);
    EXPECT_EQ(stored["verificationURL"], "https://account.quorvane.com/app/link");
    // Members with no value are left out, not written as null.
    EXPECT_FALSE(stored.contains("returnProof"));
    EXPECT_FALSE(stored.contains("method"));

    const DeviceIdentity identity = client->loadOrCreateIdentity(std::nullopt);
    const nlohmann::json identityJSON = storedJSON(*store, Key::deviceIdentity);
    EXPECT_EQ(identityJSON["privateKey"], crypto::base64Encode(identity.privateKey.view()));
    // The key's 32 bytes leave two over after ten groups of three, so padded base64 ends in one
    // "=". The public key's base64url form has no padding.
    EXPECT_EQ(identityJSON["privateKey"].get<std::string>().back(), '=');
    for (const char* member : {"deviceID", "deviceFingerprint", "accountSubject", "accountEmail"}) {
        EXPECT_FALSE(identityJSON.contains(member)) << member;
    }

    // A member written as null reads as absent; the reader takes any member order.
    nlohmann::json withNull = stored;
    withNull["returnProof"] = nullptr;
    // Goes around the client's own save, which leaves absent members out and so would not produce
    // this null.
    store->save(platform::asBytes(withNull.dump()), "pending-link");
    const auto read = client->loadPendingLink();
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->returnProof);
    // The half second survives the round trip.
    EXPECT_EQ(read->expiresAt, pending.expiresAt);
    EXPECT_EQ(read->interval, 5.5);
    EXPECT_TRUE(read->pollingSecret.matches("p"));
}

TEST_F(AccountClientStateTest, BytesThatAreNotTheRecordAreRefusedAndKept) {
    const std::string damaged[] = {
        "not json",
        R"({"requestID":"x"})",
        R"({"token":5,"expiresAt":1})",
    };
    // The samples fail in different ways: text that does not parse, an object lacking members, and
    // a number as the token. Each is stored under both names, so both loaders must refuse it.
    for (const auto& bytes : damaged) {
        store->save(platform::asBytes(bytes), "pending-link");
        store->save(platform::asBytes(bytes), "device-session");
        EXPECT_EQ(thrownBy<AccountClientError>([&] { client->loadPendingLink(); }),
                  AccountClientError::invalidResponse())
            << bytes;
        EXPECT_EQ(thrownBy<AccountClientError>([&] { client->loadSession(); }),
                  AccountClientError::invalidResponse())
            << bytes;
        // A refused load leaves the record in place instead of clearing it.
        EXPECT_TRUE(holds(Key::pendingLink));
    }
}

TEST(AccountClientErrorTest, EveryCaseReadsAsItsSentence) {
    using Refusal = DeviceLinkReturn::Refusal;
    const std::pair<AccountClientError, std::string> cases[] = {
        {AccountClientError::rateLimited(30),
         "Too many sign-in attempts from this computer. Wait a few minutes, then try again."},
        {AccountClientError::unexpectedLinkReturn(Refusal::malformed),
         "That link was not a Quorvane sign-in return."},
        {AccountClientError::unexpectedLinkReturn(Refusal::unknownAuthorization),
         "That sign-in belongs to a different request. Nothing was linked."},
        {AccountClientError::unexpectedLinkReturn(Refusal::noPendingLink),
         "This computer is not waiting to be linked. Nothing was linked."},
        {AccountClientError::accountStorageUnavailable(),
         "Quorvane could not access this computer\u2019s account storage. Check the app\u2019s signing "
         "and Keychain access, then try again."},
        {AccountClientError::accountNotLinked(), "This computer is not linked to an account."},
        {AccountClientError::authorizationPending(), "Waiting for account confirmation."},
        {AccountClientError::authorizationExpired(), "The linking code expired. Start a new link."},
        {AccountClientError::authorizationRevoked(), "This device session is no longer active."},
        {AccountClientError::serviceUnavailable(),
         "Account service is not configured or is unavailable."},
        {AccountClientError::networkUnavailable(), "Could not reach the account service."},
        {AccountClientError::invalidResponse(),
         "The account service returned an invalid response."},
        {AccountClientError::cancelled(), "Account linking was cancelled."},
        {AccountClientError::authorizationConsumed(),
         "That sign-in was already completed. Start a new one."},
    };
    // The sentence for an unexpected return depends on its payload, so that case appears once for
    // each refusal. Both accessors must give the same text.
    for (const auto& [error, sentence] : cases) {
        EXPECT_EQ(error.errorDescription(), sentence);
        EXPECT_STREQ(error.what(), sentence.c_str());
    }
    // The delay is for callers and never in the sentence; it takes part in equality.
    EXPECT_NE(AccountClientError::rateLimited(30), AccountClientError::rateLimited(std::nullopt));
    EXPECT_EQ(AccountClientError::rateLimited(30).retryAfterSeconds(), 30);
}

}  // namespace account_client_state_tests
}  // namespace quorvane
