/*
 * Runs AccountKeychainStore against a keychain kept as files in a temporary directory. Each test
 * turns a launch decision into a store through the fixture, calls save, data and remove, then
 * looks at the keychain directly to see what was written and under which group. The store reports
 * through two sinks owned by the fixture, one for the notes about an implicit group and one for
 * failures, so a test can also check that nothing was said.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCoreTests/account/AccountTestSupport.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace account_keychain_store_tests {

using LaunchDecision = KeychainAccessGroup::LaunchDecision;
using platform::asBytes;
using testing::accountTestGroup;
using testing::TemporaryDirectory;
using testing::thrownBy;

std::string textOf(const std::optional<platform::SecureBytes>& bytes) {
    return bytes ? platform::toString(bytes->view()) : std::string("(none)");
}

class AccountKeychainStoreTest : public ::testing::Test {
  protected:
    // The store is given a pointer to note and a callback that captures the fixture, so it must
    // not outlive the test. It is built on the keychain held at the time of the call, so a test
    // that swaps the keychain does that first.
    AccountKeychainStore storeWith(LaunchDecision decision) {
        return AccountKeychainStore(std::move(decision), keychain, &note,
                                    [this](std::string_view line) { logged.emplace_back(line); });
    }

    // An empty group stands for the implicit access group.
    platform::KeychainItemKey key(std::optional<std::string> group, const std::string& account) {
        return {std::move(group), std::string(AccountKeychainStore::service), account};
    }

    // Members are built in this order: the keychain takes its path from temp, and is destroyed
    // before temp is.
    TemporaryDirectory temp;
    std::shared_ptr<platform::Keychain> keychain =
        std::make_shared<platform::Keychain>(temp.path() / "keychain", nullptr);
    std::vector<std::string> notes;
    FallbackNote note{[this](std::string_view line) { notes.emplace_back(line); }};
    std::vector<std::string> logged;
};

TEST_F(AccountKeychainStoreTest, SavesReplacesAndRemovesOneItemPerAccount) {
    auto store = storeWith(LaunchDecision::pinned(accountTestGroup));
    EXPECT_FALSE(store.data("device-session"));

    store.save(asBytes("first"), "device-session");
    const auto added = keychain->attributes(key(accountTestGroup, "device-session"));
    ASSERT_TRUE(added.ok());
    // Readable without the owner while the session is unlocked, never synchronised.
    EXPECT_EQ(added.value->access, platform::KeychainAccess::afterFirstUnlock);

    store.save(asBytes("second"), "device-session");
    EXPECT_EQ(textOf(store.data("device-session")), "second");
    // The creation time read before the second save still holds, so that save changed the existing
    // item instead of adding a new one.
    EXPECT_EQ(keychain->attributes(key(accountTestGroup, "device-session")).value->created,
              added.value->created);

    store.remove("device-session");
    EXPECT_FALSE(store.data("device-session"));
    // Removing an account that has no item is not an error and logs nothing.
    store.remove("never-stored");
    EXPECT_TRUE(logged.empty());
    EXPECT_TRUE(notes.empty());
}

TEST_F(AccountKeychainStoreTest, ItemsAreFilesOfTheOwnerOnly) {
    auto store = storeWith(LaunchDecision::pinned(accountTestGroup));
    store.save(asBytes("a session"), "device-session");
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(keychain->root())) {
        struct stat status {};
        ASSERT_EQ(::stat(entry.path().c_str(), &status), 0);
        // The mask drops the file type bits. Directories keep the execute bit, without which their
        // owner could not enter them.
        EXPECT_EQ(status.st_mode & 0777, entry.is_directory() ? 0700u : 0600u) << entry.path();
        files += entry.is_regular_file() ? 1 : 0;
    }
    // Without this check an empty directory tree would pass the loop above.
    EXPECT_GT(files, 0u);
}

TEST_F(AccountKeychainStoreTest, TheImplicitGroupIsNotedOnceAndNamesNoGroup) {
    auto store = storeWith(LaunchDecision::implicitFallback());
    store.save(asBytes("x"), "pending-link");
    store.data("pending-link");
    store.remove("pending-link");
    store.save(asBytes("y"), "device-identity");
    // Four calls on two accounts share the fixture's one FallbackNote, which writes its text a
    // single time.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], std::string(KeychainAccessGroup::implicitFallbackNote) + "\n");
    EXPECT_TRUE(keychain->read(key(std::nullopt, "device-identity")).ok());
    // The same account under the named group finds nothing, so the two groups are separate places.
    EXPECT_EQ(keychain->read(key(accountTestGroup, "device-identity")).status,
              platform::KeychainStatus::itemNotFound);
}

TEST_F(AccountKeychainStoreTest, TheDeveloperOverrideWritesItsOwnNote) {
    auto store = storeWith(LaunchDecision::developerOverride());
    // A read that finds no item is enough to bring out the note.
    store.data("device-identity");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0],
              "Quorvane was compiled with -DQUORVANE_ALLOW_IMPLICIT_KEYCHAIN_GROUP: Keychain items "
              "use the implicit access group on a build that should name one. This binary must "
              "never be signed or shipped.\n");
}

TEST_F(AccountKeychainStoreTest, ARefusedGroupTouchesNothing) {
    // The text of the refusal comes back as the message of the storage error.
    auto store = storeWith(LaunchDecision::refuse("Rebuild with the group."));
    const std::vector<std::function<void()>> calls = {
        [&] { store.data("device-identity"); },
        [&] { store.save(asBytes("x"), "device-identity"); },
        [&] { store.remove("device-identity"); },
    };
    for (const auto& call : calls) {
        EXPECT_EQ(thrownBy<QuorvaneError>(call), QuorvaneError::storage("Rebuild with the group."));
    }
    // Not even the root directory appears, so the refusal comes before the keychain is written to.
    EXPECT_FALSE(std::filesystem::exists(keychain->root()));
}

TEST_F(AccountKeychainStoreTest, AKeychainFailureIsLoggedByOperationAndStatus) {
    // A keychain whose root is a plain file answers every call with an I/O status.
    std::ofstream(temp.path() / "blocked") << "not a directory";
    keychain = std::make_shared<platform::Keychain>(temp.path() / "blocked", nullptr);
    auto store = storeWith(LaunchDecision::pinned(accountTestGroup));
    // The second member is the word expected in the log line; a failing save is reported as an
    // update.
    const struct {
        std::function<void()> call;
        std::string operation;
    } cases[] = {
        {[&] { store.data("device-session"); }, "read"},
        {[&] { store.save(asBytes("x"), "device-session"); }, "update"},
        {[&] { store.remove("device-session"); }, "remove"},
    };
    for (const auto& [call, operation] : cases) {
        // Cleared for each case, so that the size check counts the lines of this call alone.
        logged.clear();
        EXPECT_EQ(thrownBy<AccountClientError>(call),
                  AccountClientError::accountStorageUnavailable());
        ASSERT_EQ(logged.size(), 1u) << operation;
        // The status number appears in the log line, while the caller gets the same error for all
        // three operations.
        EXPECT_EQ(logged[0],
                  "Quorvane account storage " + operation + " failed (OSStatus " +
                      std::to_string(platform::statusCode(platform::KeychainStatus::io)) + ")");
    }
}

}  // namespace account_keychain_store_tests
}  // namespace quorvane
