// Raising the revocation watermark waits for a lock file other processes share; the
// signer's other work must go on meanwhile.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/grants/GrantRecords.hpp"
#include "QuorvaneCore/grants/GrantSigning.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "Support/ProcessHoldingLock.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace grant_signing_lock_tests {

using namespace std::chrono_literals;
using LaunchDecision = KeychainAccessGroup::LaunchDecision;
using quorvane::testing::TemporaryDirectory;

// The holder process takes the lock file first, the raise then blocks on its own thread, and
// signing and reading must finish while it is still blocked. The order of the waits is what proves
// this, so they cannot be moved about freely.
TEST(GrantSigningLockTest, SigningGoesOnWhileAnotherProcessHoldsTheWatermarkLock) {
    TemporaryDirectory temp;
    auto keychain = std::make_shared<platform::Keychain>(temp.path(), nullptr);
    KeychainGrantSigningKey signing(std::string(KeychainVault::service),
                                    LaunchDecision::pinned("ABCDE12345.com.example.vault"),
                                    keychain);
    Grant grant;
    grant.id = UUID::random();
    grant.createdAt = Date{} + 1800000000s;
    grant.expiresAt = grant.createdAt + 3600s;
    // This first code also creates the key, so the later call with the same grant has a known
    // answer to match.
    const std::string code = signing.mac(grant);
    // Makes sure the directory exists before the holder opens a lock file in it; 0700 leaves it to
    // the owner alone.
    platform::files::createDirectories(keychain->root(), 0700);
    quorvane::testing::ProcessHoldingLock holder(keychain->root() / "grant-watermark.lock");

    auto raising = std::async(std::launch::async, [&] { signing.raiseRevocationWatermark(5); });
    EXPECT_EQ(raising.wait_for(300ms), std::future_status::timeout)
        << "the lock belongs to another process";
    auto signingMeanwhile = std::async(std::launch::async, [&] { return signing.mac(grant); });
    auto readingMeanwhile =
        std::async(std::launch::async, [&] { return signing.revocationWatermark(); });
    EXPECT_EQ(signingMeanwhile.wait_for(10s), std::future_status::ready)
        << "signing waited for another process's lock";
    EXPECT_EQ(readingMeanwhile.wait_for(10s), std::future_status::ready)
        << "reading the watermark waited for another process's lock";
    // A wait of zero is a poll: the raise is still blocked after both other calls ended, so they
    // did not finish merely because the lock had come free.
    EXPECT_EQ(raising.wait_for(0s), std::future_status::timeout);

    // Must come before raising.get(), which would otherwise wait for a lock that nobody gives up.
    EXPECT_TRUE(holder.release());
    EXPECT_EQ(signingMeanwhile.get(), code);
    EXPECT_EQ(readingMeanwhile.get(), std::nullopt) << "no record until the raise";
    EXPECT_NO_THROW(raising.get());
    EXPECT_EQ(signing.revocationWatermark(), 5);
}

TEST(GrantSigningLockTest, ThreadsCreatingTheKeyTogetherAllSignWithTheStoredOne) {
    // The key is made on first use without a lock held across the keychain: racing
    // first uses must still agree, with each other and with a later instance.
    TemporaryDirectory temp;
    auto keychain = std::make_shared<platform::Keychain>(temp.path(), nullptr);
    auto decision = LaunchDecision::pinned("ABCDE12345.com.example.vault");
    KeychainGrantSigningKey signing(std::string(KeychainVault::service), decision, keychain);
    Grant grant;
    grant.id = UUID::random();
    // Declared after signing and grant, so it is destroyed before them: the destructor of a future
    // from std::async waits for its thread, and those threads use both by reference.
    std::vector<std::future<std::string>> codes;
    for (int i = 0; i < 6; ++i) {
        codes.push_back(std::async(std::launch::async, [&] { return signing.mac(grant); }));
    }
    KeychainGrantSigningKey later(std::string(KeychainVault::service), decision, keychain);
    const std::string expected = codes.front().get();
    for (std::size_t i = 1; i < codes.size(); ++i) {
        EXPECT_EQ(codes[i].get(), expected);
    }
    // This instance took no part in the race, so an equal code shows that the threads signed with
    // the key left in the keychain.
    EXPECT_EQ(later.mac(grant), expected);
}

}  // namespace grant_signing_lock_tests
}  // namespace quorvane
