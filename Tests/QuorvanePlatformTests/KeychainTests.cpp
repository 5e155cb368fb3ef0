#include "QuorvanePlatform/Keychain.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane::platform {
namespace {

using quorvane::testing::TemporaryDirectory;
using namespace std::chrono_literals;

class KeychainTest : public ::testing::Test {
  protected:
    KeychainTest()
        : clock(std::make_shared<ManualClock>(Date{} + 1000h)),
          prompt(std::make_shared<ScriptedOwnerPrompt>()),
          keyring(std::make_shared<OwnerKeyring>(temp.path(), prompt, PasswordHashLimits::minimum(),
                                                 clock)),
          keychain(temp.path(), keyring, clock) {}

    static KeychainItemKey item(std::string account,
                                std::optional<std::string> group = std::string("ABCDE12345.test")) {
        return {std::move(group), "com.quorvane.test", std::move(account)};
    }

    std::string readText(const KeychainItemKey& key, AuthenticationContext* context = nullptr) {
        auto result = keychain.read(key, context);
        EXPECT_TRUE(result.ok()) << statusCode(result.status);
        return result.ok() ? toString(result.value->view()) : std::string();
    }

    std::filesystem::path onlyItemFile(const KeychainItemKey& key) {
        auto directory = temp.path() / crypto::sha256Hex(*key.accessGroup);
        for (auto& entry : std::filesystem::directory_iterator(directory)) {
            if (entry.path().filename() != "keychain.lock") {
                return entry.path();
            }
        }
        return {};
    }

    TemporaryDirectory temp;
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<ScriptedOwnerPrompt> prompt;
    std::shared_ptr<OwnerKeyring> keyring;
    Keychain keychain;
};

TEST_F(KeychainTest, AddReadUpdateAndRemoveAnItem) {
    auto key = item("account-1");
    EXPECT_EQ(keychain.read(key).status, KeychainStatus::itemNotFound);
    ASSERT_EQ(keychain.add(key, asBytes("first value"), KeychainAccess::afterFirstUnlock, "Label"),
              KeychainStatus::success);
    EXPECT_EQ(readText(key), "first value");

    EXPECT_EQ(keychain.add(key, asBytes("second"), KeychainAccess::afterFirstUnlock),
              KeychainStatus::duplicateItem);
    EXPECT_EQ(readText(key), "first value") << "a duplicate add changes nothing";

    clock->advance(5s);
    EXPECT_EQ(keychain.update(key, asBytes("updated")), KeychainStatus::success);
    EXPECT_EQ(readText(key), "updated");
    auto attributes = keychain.attributes(key);
    ASSERT_TRUE(attributes.ok());
    EXPECT_EQ(attributes.value->label, "Label");
    EXPECT_EQ(attributes.value->modified - attributes.value->created, 5s);
    EXPECT_EQ(attributes.value->access, KeychainAccess::afterFirstUnlock);

    EXPECT_EQ(keychain.remove(key), KeychainStatus::success);
    EXPECT_EQ(keychain.read(key).status, KeychainStatus::itemNotFound);
    EXPECT_EQ(keychain.remove(key), KeychainStatus::success) << "absent counts as removed";
    EXPECT_EQ(keychain.update(key, asBytes("x")), KeychainStatus::itemNotFound);
}

TEST_F(KeychainTest, EmptyValuesRoundTrip) {
    auto key = item("empty");
    ASSERT_EQ(keychain.add(key, {}, KeychainAccess::afterFirstUnlock), KeychainStatus::success);
    auto result = keychain.read(key);
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result.value->empty());
}

TEST_F(KeychainTest, AccessGroupsServicesAndAccountsAreSeparate) {
    std::vector<KeychainItemKey> keys = {item("a"),
                                         item("a", std::nullopt),
                                         item("a", "ABCDE12345.test.broker"),
                                         {std::string("ABCDE12345.test"), "other.service", "a"},
                                         item("b")};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        ASSERT_EQ(keychain.add(keys[i], asBytes("value " + std::to_string(i)),
                               KeychainAccess::afterFirstUnlock),
                  KeychainStatus::success);
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(readText(keys[i]), "value " + std::to_string(i));
    }
}

TEST_F(KeychainTest, FilesAreOwnerOnlyAndLeakNeitherNamesNorValues) {
    auto key = item("visible-account-name");
    ASSERT_EQ(keychain.add(key, asBytes("super-secret-value"), KeychainAccess::afterFirstUnlock),
              KeychainStatus::success);
    auto path = onlyItemFile(key);
    EXPECT_EQ(files::fileMode(path), 0600u);
    EXPECT_EQ(files::fileMode(path.parent_path()), 0700u);
    EXPECT_EQ(files::fileMode(temp / "device.key"), 0600u);
    std::string bytes = toString(files::readFile(path));
    EXPECT_EQ(bytes.find("super-secret-value"), std::string::npos);
    EXPECT_EQ(bytes.find("visible-account-name"), std::string::npos);
    EXPECT_EQ(path.filename().string().find("visible"), std::string::npos);
}

TEST_F(KeychainTest, EveryAlteredByteMakesTheItemUnreadableNeverEmpty) {
    auto key = item("tamper");
    ASSERT_EQ(keychain.add(key, asBytes("value"), KeychainAccess::afterFirstUnlock),
              KeychainStatus::success);
    auto path = onlyItemFile(key);
    Bytes original = files::readFile(path);
    for (std::size_t i = 0; i < original.size(); ++i) {
        Bytes altered = original;
        altered[i] ^= 0x01;
        files::atomicReplace(path, altered);
        auto result = keychain.read(key);
        EXPECT_FALSE(result.ok()) << "byte " << i;
        EXPECT_FALSE(result.value.has_value());
    }
    for (std::size_t length :
         {std::size_t(0), std::size_t(3), std::size_t(12), original.size() - 1}) {
        files::atomicReplace(path, ByteView(original.data(), length));
        EXPECT_EQ(keychain.read(key).status, KeychainStatus::decode) << "length " << length;
    }
    Bytes longer = original;
    longer.push_back(0);
    files::atomicReplace(path, longer);
    EXPECT_EQ(keychain.read(key).status, KeychainStatus::decode);
}

TEST_F(KeychainTest, AFileMovedOntoAnotherItemOrAnotherDeviceKeyFailsToOpen) {
    auto first = item("first");
    auto second = item("second");
    ASSERT_EQ(keychain.add(first, asBytes("one"), KeychainAccess::afterFirstUnlock),
              KeychainStatus::success);
    auto firstPath = onlyItemFile(first);
    ASSERT_EQ(keychain.add(second, asBytes("two"), KeychainAccess::afterFirstUnlock),
              KeychainStatus::success);
    std::filesystem::path secondPath;
    for (auto& entry : std::filesystem::directory_iterator(firstPath.parent_path())) {
        if (entry.path() != firstPath && entry.path().filename() != "keychain.lock") {
            secondPath = entry.path();
        }
    }
    std::filesystem::copy_file(firstPath, secondPath,
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(keychain.read(second).status, KeychainStatus::decode);

    files::atomicReplace(temp / "device.key",
                         crypto::randomBytes(32, "test could not read random bytes"));
    EXPECT_EQ(keychain.read(first).status, KeychainStatus::decode);
}

TEST_F(KeychainTest, OwnerPresenceItemsNeedAPassphraseToExist) {
    auto key = item("protected");
    EXPECT_FALSE(keyring->canAuthenticateOwner());
    EXPECT_EQ(keychain.add(key, asBytes("v"), KeychainAccess::ownerPresence),
              KeychainStatus::notAvailable);
    ASSERT_EQ(keyring->setPassphrase(asBytes("correct horse")), KeychainStatus::success);
    EXPECT_TRUE(keyring->canAuthenticateOwner());
    EXPECT_EQ(keyring->setPassphrase(asBytes("another")), KeychainStatus::duplicateItem);
    EXPECT_EQ(keychain.add(key, asBytes("v"), KeychainAccess::ownerPresence),
              KeychainStatus::success);
    EXPECT_EQ(prompt->promptCount(), 0u) << "adding asks nobody";
    prompt->setAvailable(false);
    EXPECT_FALSE(keyring->canAuthenticateOwner());
}

TEST_F(KeychainTest, ReadingAnOwnerPresenceItemAsksTheOwner) {
    ASSERT_EQ(keyring->setPassphrase(asBytes("correct horse")), KeychainStatus::success);
    auto key = item("protected");
    ASSERT_EQ(keychain.add(key, asBytes("the value"), KeychainAccess::ownerPresence),
              KeychainStatus::success);

    AuthenticationContext fresh(clock);
    fresh.setLocalizedReason("Read the value.");
    prompt->enqueuePassphrase("correct horse");
    EXPECT_EQ(readText(key, &fresh), "the value");
    EXPECT_EQ(prompt->reasonsShown().back(), "Read the value.");

    struct Case {
        const char* name;
        std::function<void()> arrange;
        KeychainStatus expected;
    };
    std::vector<Case> cases = {
        {"cancelled", [&] { prompt->enqueueCancel(); }, KeychainStatus::userCanceled},
        {"wrong passphrase", [&] { prompt->enqueuePassphrase("wrong"); },
         KeychainStatus::authFailed},
        {"no prompt", [&] { prompt->setAvailable(false); }, KeychainStatus::interactionNotAllowed},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompt->setAvailable(true);
        c.arrange();
        auto result = keychain.read(key, &fresh);
        EXPECT_EQ(result.status, c.expected);
        EXPECT_FALSE(result.value.has_value());
    }
}

TEST_F(KeychainTest, AnEvaluatedContextUnlocksItsAccountsForItsWindowOnly) {
    ASSERT_EQ(keyring->setPassphrase(asBytes("pass")), KeychainStatus::success);
    auto covered = item("covered");
    auto other = item("other");
    ASSERT_EQ(keychain.add(covered, asBytes("c"), KeychainAccess::ownerPresence),
              KeychainStatus::success);
    ASSERT_EQ(keychain.add(other, asBytes("o"), KeychainAccess::ownerPresence),
              KeychainStatus::success);

    AuthenticationContext context(clock);
    prompt->enqueuePassphrase("pass");
    ASSERT_EQ(keyring->evaluate(context, "Approve the action.", {"covered"}),
              KeychainStatus::success);
    EXPECT_EQ(context.evaluatedAt(), clock->now());
    EXPECT_EQ(context.accounts(), std::set<std::string>{"covered"});
    EXPECT_EQ(prompt->promptCount(), 1u);

    EXPECT_EQ(readText(covered, &context), "c");
    clock->advance(AuthenticationContext::unlockWindow);
    EXPECT_EQ(readText(covered, &context), "c");
    EXPECT_EQ(prompt->promptCount(), 1u) << "no second prompt inside the window";

    EXPECT_EQ(keychain.read(other, &context).status, KeychainStatus::userCanceled)
        << "an account outside the context asks again (and the empty script cancels)";
    clock->advance(1ms);
    prompt->enqueuePassphrase("pass");
    EXPECT_EQ(readText(covered, &context), "c");
    EXPECT_EQ(prompt->promptCount(), 3u) << "after the window the owner is asked again";

    context.invalidate();
    EXPECT_TRUE(context.isInvalidated());
    EXPECT_EQ(keychain.read(covered, &context).status, KeychainStatus::authFailed);
    EXPECT_EQ(keyring->evaluate(context, "again", {"covered"}), KeychainStatus::authFailed);
}

TEST_F(KeychainTest, AContextThatFailedToEvaluateUnlocksNothing) {
    ASSERT_EQ(keyring->setPassphrase(asBytes("pass")), KeychainStatus::success);
    AuthenticationContext context(clock);
    prompt->enqueuePassphrase("nope");
    EXPECT_EQ(keyring->evaluate(context, "r", {"a"}), KeychainStatus::authFailed);
    EXPECT_FALSE(context.evaluatedAt().has_value());
    AuthenticationContext noPassphrase(clock);
    OwnerKeyring empty(temp / "elsewhere", prompt, PasswordHashLimits::minimum(), clock);
    EXPECT_EQ(empty.evaluate(noPassphrase, "r", {"a"}), KeychainStatus::notAvailable);
}

TEST_F(KeychainTest, ReuseDurationIsClampedToTheMaximum) {
    AuthenticationContext context(clock);
    context.setReuseDuration(std::chrono::hours(1));
    EXPECT_EQ(context.reuseDuration(), AuthenticationContext::maximumReuseDuration);
    context.setReuseDuration(std::chrono::seconds(-5));
    EXPECT_EQ(context.reuseDuration().count(), 0);
}

TEST_F(KeychainTest, ChangingThePassphraseKeepsItemsAndAWrongOneChangesNothing) {
    ASSERT_EQ(keyring->setPassphrase(asBytes("old")), KeychainStatus::success);
    auto key = item("kept");
    ASSERT_EQ(keychain.add(key, asBytes("kept value"), KeychainAccess::ownerPresence),
              KeychainStatus::success);
    Bytes before = files::readFile(temp / "owner.key");
    EXPECT_EQ(keyring->changePassphrase(asBytes("wrong"), asBytes("new")),
              KeychainStatus::authFailed);
    EXPECT_EQ(files::readFile(temp / "owner.key"), before);
    EXPECT_EQ(keyring->changePassphrase(asBytes("old"), {}), KeychainStatus::param);

    ASSERT_EQ(keyring->changePassphrase(asBytes("old"), asBytes("new")), KeychainStatus::success);
    prompt->enqueuePassphrase("old");
    EXPECT_EQ(keychain.read(key).status, KeychainStatus::authFailed);
    prompt->enqueuePassphrase("new");
    EXPECT_EQ(readText(key), "kept value");
}

TEST_F(KeychainTest, ATamperedOwnerKeyFileUnlocksNothing) {
    ASSERT_EQ(keyring->setPassphrase(asBytes("pass")), KeychainStatus::success);
    auto key = item("p");
    ASSERT_EQ(keychain.add(key, asBytes("v"), KeychainAccess::ownerPresence),
              KeychainStatus::success);
    Bytes original = files::readFile(temp / "owner.key");
    // One byte in each field: magic, version, public key, both Argon2id limits
    // (low bytes, so the derivation stays cheap), salt, nonce, sealed key, tag.
    for (std::size_t i :
         {std::size_t(0), std::size_t(4), std::size_t(20), std::size_t(44), std::size_t(52),
          std::size_t(60), std::size_t(80), std::size_t(110), original.size() - 1}) {
        Bytes altered = original;
        altered[i] ^= 0x01;
        files::atomicReplace(temp / "owner.key", altered);
        prompt->enqueuePassphrase("pass");
        EXPECT_FALSE(keychain.read(key).ok()) << "byte " << i;
    }
}

TEST_F(KeychainTest, RacingAddsFromTwoProcessesHaveExactlyOneWinnerEach) {
    constexpr int rounds = 100;
    int pipes[2][2];
    pid_t children[2];
    for (int p = 0; p < 2; ++p) {
        ASSERT_EQ(::pipe(pipes[p]), 0);
        children[p] = ::fork();
        ASSERT_GE(children[p], 0);
        if (children[p] == 0) {
            ::close(pipes[p][0]);
            Keychain own(temp.path(), nullptr, clock);
            std::string wins;
            for (int i = 0; i < rounds; ++i) {
                auto status = own.add(item("race-" + std::to_string(i)),
                                      asBytes("process " + std::to_string(p)),
                                      KeychainAccess::afterFirstUnlock);
                wins.push_back(status == KeychainStatus::success         ? '1'
                               : status == KeychainStatus::duplicateItem ? '0'
                                                                         : 'x');
            }
            (void)files::writeAll(pipes[p][1], asBytes(wins));
            ::_exit(0);
        }
        ::close(pipes[p][1]);
    }
    std::string outcomes[2];
    for (int p = 0; p < 2; ++p) {
        char buffer[rounds];
        std::size_t got = 0;
        while (got < rounds) {
            ssize_t n = ::read(pipes[p][0], buffer + got, rounds - got);
            ASSERT_GT(n, 0);
            got += static_cast<std::size_t>(n);
        }
        outcomes[p].assign(buffer, rounds);
        ::close(pipes[p][0]);
        int status = 0;
        ASSERT_EQ(::waitpid(children[p], &status, 0), children[p]);
    }
    for (int i = 0; i < rounds; ++i) {
        ASSERT_NE(outcomes[0][i], 'x');
        ASSERT_NE(outcomes[1][i], 'x');
        EXPECT_NE(outcomes[0][i], outcomes[1][i]) << "round " << i;
        std::string winner = outcomes[0][i] == '1' ? "process 0" : "process 1";
        EXPECT_EQ(readText(item("race-" + std::to_string(i))), winner);
    }
}

}  // namespace
}  // namespace quorvane::platform
