/*
 * Exercises KeychainVault against a platform keychain kept in a temporary directory, with a
 * scripted prompt and, in the fixture, a manual clock in place of the owner and real time. A vault
 * turns its launch decision into a group, stores each value under group, service and account, and
 * turns keychain statuses into QuorvaneError. Reading needs the owner's passphrase unless a recent
 * authentication covers the account. Answers must be queued on the prompt before the call that
 * asks, and the prompt's count and recorded reasons show whether it did. The last test puts a
 * local service endpoint between the vault and the keychain.
 */
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/KeychainEndpoint.hpp"
#include "QuorvanePlatform/LocalIPC.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "QuorvanePlatform/RemoteKeychain.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace keychain_vault_tests {

using namespace std::chrono_literals;
using LaunchDecision = KeychainAccessGroup::LaunchDecision;
using platform::asBytes;
using quorvane::testing::TemporaryDirectory;

// Part of every item key in the fixture, and also the input of the hash that names the group's
// directory on disk.
const std::string group = "ABCDE12345.com.example.vault";
const std::string passphrase = "correct horse battery staple";
const std::string readPrompt = "Quorvane needs the API key to call the provider.";

// The bytes are copied out inside the callback, so the returned text does not depend on the
// secret's own storage.
std::string textOf(const VaultSecret& secret) {
    return secret.withBytes([](platform::ByteView bytes) { return platform::toString(bytes); });
}

using quorvane::testing::errorOf;

// Every path under `root` with its size and modification time.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
    std::map<std::string, std::string> entries;
    // A missing root gives an empty map, where the directory iterator would throw.
    if (!std::filesystem::exists(root)) {
        return entries;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        std::string detail = entry.is_directory() ? "dir" : std::to_string(entry.file_size());
        // The modification time exposes a file rewritten at the same size, which the size alone
        // would miss.
        detail += "@" + std::to_string(entry.last_write_time().time_since_epoch().count());
        entries[entry.path().string()] = detail;
    }
    return entries;
}

class KeychainVaultTest : public ::testing::Test {
  protected:
    // Members are initialised in the order they are declared below, not in the order written here.
    // The keyring needs the directory, the prompt and the clock, the keychain needs the keyring,
    // and the vault needs the keychain, so moving a field can hand an unbuilt member to another.
    KeychainVaultTest()
        : clock(std::make_shared<platform::ManualClock>(platform::Date{} + 500000h)),
          prompt(std::make_shared<platform::ScriptedOwnerPrompt>()),
          keyring(std::make_shared<platform::OwnerKeyring>(
              temp.path(), prompt, platform::PasswordHashLimits::minimum(), clock)),
          keychain(std::make_shared<platform::Keychain>(temp.path(), keyring, clock)),
          vault(LaunchDecision::pinned(group), keychain, clock),
          authenticator(keyring, clock) {
        // The passphrase is set before any test saves a value, because saving without one fails.
        // An expectation is used since a GoogleTest assertion returns from the function, which a
        // constructor does not allow.
        EXPECT_EQ(keyring->setPassphrase(asBytes(passphrase)), platform::KeychainStatus::success);
    }

    // Builds the key the vault is expected to use, so that a test can look at the stored item
    // without going through the vault.
    platform::KeychainItemKey itemKey(const std::string& account) const {
        return {group, std::string(KeychainVault::service), account};
    }

    // Queues one answer for one read, so it suits only reads that are expected to ask the owner.
    std::string readWithPassphrase(const std::string& account) {
        prompt->enqueuePassphrase(passphrase);
        return textOf(vault.read(account, readPrompt));
    }

    // Authenticating takes a prompt of its own. Tests that count prompts must either include it or
    // take their starting count afterwards.
    OwnerAuthentication authenticate(std::set<std::string> accounts) {
        prompt->enqueuePassphrase(passphrase);
        return authenticator.authenticateOwner("Unlock the values for this action.", accounts);
    }

    // Declared first and so destroyed last, which keeps the directory in place while the objects
    // working in it are torn down.
    TemporaryDirectory temp;
    std::shared_ptr<platform::ManualClock> clock;
    std::shared_ptr<platform::ScriptedOwnerPrompt> prompt;
    std::shared_ptr<platform::OwnerKeyring> keyring;
    std::shared_ptr<platform::Keychain> keychain;
    KeychainVault vault;
    LocalOwnerAuthentication authenticator;
};

TEST_F(KeychainVaultTest, SavedValueIsAnOwnerPresenceItemReadBehindOnePrompt) {
    // The service name is part of every item key, so values already stored would no longer be
    // found if it changed.
    EXPECT_EQ(KeychainVault::service.size(), 38u);
    vault.save(asBytes("sk-live-value"), "account-1");

    // Looking at attributes does not ask the owner: the list of reasons below holds only the
    // prompt of the read.
    auto attributes = keychain->attributes(itemKey("account-1"));
    ASSERT_TRUE(attributes.ok()) << platform::statusCode(attributes.status);
    EXPECT_EQ(attributes.value->access, platform::KeychainAccess::ownerPresence);

    EXPECT_EQ(readWithPassphrase("account-1"), "sk-live-value");
    EXPECT_EQ(prompt->reasonsShown(), std::deque<std::string>{readPrompt});
    EXPECT_EQ(vault.accessGroupDecision(), LaunchDecision::pinned(group));
}

TEST_F(KeychainVaultTest, DuplicateSaveFailsAndKeepsTheOldValue) {
    vault.save(asBytes("first"), "account-1");
    // Saving never overwrites. The second save fails and the first value stays readable, so a new
    // value needs a new account.
    EXPECT_EQ(errorOf([&] { vault.save(asBytes("second"), "account-1"); }),
              QuorvaneError::storage("A protected vault record already exists. Create a new "
                                     "vault item to rotate it safely."));
    EXPECT_EQ(readWithPassphrase("account-1"), "first");
}

TEST_F(KeychainVaultTest, DeleteRemovesTheValueAndAbsentAccountsAreNoError) {
    vault.save(asBytes("value"), "account-1");
    vault.delete_("account-1");
    // No answer is queued: the missing item is reported before any prompt.
    EXPECT_EQ(errorOf([&] { vault.read("account-1", readPrompt); }),
              QuorvaneError::destinationNotFound());
    // Deleting twice, or deleting an account that was never saved, succeeds, so a caller can
    // repeat a deletion without checking first.
    EXPECT_NO_THROW(vault.delete_("account-1"));
    EXPECT_NO_THROW(vault.delete_("never-saved"));
    EXPECT_EQ(prompt->promptCount(), 0u) << "a missing item is known before asking the owner";
}

TEST_F(KeychainVaultTest, ReadFailuresMapToTheirErrors) {
    vault.save(asBytes("value"), "account-1");
    struct Row {
        const char* name;
        std::function<void()> arrange;
        QuorvaneError expected;
    };
    // Each row sets up the prompt for a single read. All five are denials by type, and the ending
    // keeps them apart: a plain cancel has none, while a wrong passphrase, a prompt that could not
    // be shown, a timeout and a departed caller each carry their own.
    const std::vector<Row> rows = {
        {"cancelled prompt", [&] { prompt->enqueueCancel(); }, QuorvaneError::approvalDenied()},
        {"wrong passphrase", [&] { prompt->enqueuePassphrase("wrong"); },
         QuorvaneError::approvalDenied(QuorvaneError::Ending::passphraseNotAccepted)},
        {"no way to ask", [&] { prompt->setAvailable(false); },
         QuorvaneError::approvalDenied(QuorvaneError::Ending::promptNotShown)},
        {"nobody answered in time", [&] { prompt->enqueueTimeOut(); },
         QuorvaneError::approvalDenied(QuorvaneError::Ending::notAnsweredInTime)},
        {"the caller stopped waiting", [&] { prompt->enqueueCallerLeft(); },
         QuorvaneError::approvalDenied(QuorvaneError::Ending::callerLeft)},
    };
    for (const auto& row : rows) {
        row.arrange();
        EXPECT_EQ(errorOf([&] { vault.read("account-1", readPrompt); }), row.expected) << row.name;
        // Only one row switches the prompt off, but it is switched back on after each so that the
        // later rows fail for their own reason.
        prompt->setAvailable(true);
    }

    // A damaged item file cannot be opened.
    auto directory = temp.path() / platform::crypto::sha256Hex(group);
    // The directory is named after the hash of the group. One extra byte goes onto every file in
    // it except the lock file, which is not an item.
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        if (entry.path().filename() != "keychain.lock") {
            std::ofstream(entry.path(), std::ios::binary | std::ios::app) << "x";
        }
    }
    // The passphrase is right this time, so the failure comes from the damaged item and surfaces
    // as a storage error, not as a denial.
    prompt->enqueuePassphrase(passphrase);
    EXPECT_EQ(errorOf([&] { vault.read("account-1", readPrompt); }),
              QuorvaneError::storage("Protected vault item is unavailable (-26275)."));
}

TEST_F(KeychainVaultTest, SaveAndDeleteFailuresCarryTheStatus) {
    // A file where the group's directory belongs makes every write fail.
    auto blocked = temp.path() / platform::crypto::sha256Hex("ABCDE12345.blocked");
    // The name is the hash of a group used only in this test, so the fixture's own items are
    // unaffected. The temporary stream closes at the end of the statement, so the file exists
    // before the vault needs the path.
    std::ofstream(blocked) << "not a directory";
    KeychainVault blockedVault(LaunchDecision::pinned("ABCDE12345.blocked"), keychain, clock);
    EXPECT_EQ(errorOf([&] { blockedVault.save(asBytes("value"), "account-1"); }),
              QuorvaneError::storage("Could not save protected vault item (-36)."));
    // This account was never saved, which normally makes a deletion succeed. Only "not found" is
    // ignored, and other failures still reach the caller with their status.
    EXPECT_EQ(errorOf([&] { blockedVault.delete_("account-1"); }),
              QuorvaneError::storage("Could not delete protected vault item (-36)."));
}

TEST_F(KeychainVaultTest, SaveWithoutAnOwnerPassphraseHasNoUserPresenceControl) {
    TemporaryDirectory bare;
    // A keyring in a fresh directory where no passphrase was ever set, so there is nothing to tie
    // an owner-presence item to.
    auto bareKeyring = std::make_shared<platform::OwnerKeyring>(
        bare.path(), prompt, platform::PasswordHashLimits::minimum(), clock);
    auto bareKeychain = std::make_shared<platform::Keychain>(bare.path(), bareKeyring, clock);
    KeychainVault bareVault(LaunchDecision::pinned(group), bareKeychain, clock);
    EXPECT_EQ(errorOf([&] { bareVault.save(asBytes("value"), "account-1"); }),
              QuorvaneError::storage("Could not create Keychain user-presence control."));
    // The failed save must leave no item behind, not even one with weaker access.
    EXPECT_EQ(
        bareKeychain->attributes({group, std::string(KeychainVault::service), "account-1"}).status,
        platform::KeychainStatus::itemNotFound);
}

TEST_F(KeychainVaultTest, RefusingDecisionFailsEveryOperationWithoutTouchingTheKeychain) {
    vault.save(asBytes("value"), "account-1");
    // Obtained before the snapshot because it uses a prompt. With it in hand, the third call below
    // would succeed without asking if the decision were not a refusal.
    auto authentication = authenticate({"account-1"});
    const auto before = snapshot(temp.path());
    const auto promptsBefore = prompt->promptCount();

    for (const auto& message : {std::string(KeychainAccessGroup::refusalMessage),
                                std::string(KeychainAccessGroup::malformedRefusalMessage)}) {
        // Shares the fixture's keychain, where account-1 exists, so the decision is the only
        // reason for these calls to fail.
        KeychainVault refusing(LaunchDecision::refuse(message), keychain, clock);
        const auto expected = QuorvaneError::storage(message);
        EXPECT_EQ(errorOf([&] { refusing.save(asBytes("other"), "account-2"); }), expected);
        EXPECT_EQ(errorOf([&] { refusing.read("account-1", readPrompt); }), expected);
        EXPECT_EQ(errorOf([&] { refusing.read("account-1", readPrompt, authentication); }),
                  expected);
        EXPECT_EQ(errorOf([&] { refusing.delete_("account-1"); }), expected);
    }
    // Equal snapshots mean that no file was created, removed or rewritten, and the unchanged count
    // means that the owner was not asked.
    EXPECT_EQ(snapshot(temp.path()), before);
    EXPECT_EQ(prompt->promptCount(), promptsBefore);
}

TEST_F(KeychainVaultTest, ImplicitGroupItemsLiveApartFromPinnedOnes) {
    KeychainVault implicitVault(LaunchDecision::implicitFallback(), keychain, clock);
    // Both vaults save under the same account name. If they shared a key, the second save would
    // fail as a duplicate.
    implicitVault.save(asBytes("implicit value"), "account-1");
    vault.save(asBytes("pinned value"), "account-1");
    EXPECT_EQ(readWithPassphrase("account-1"), "pinned value");
    prompt->enqueuePassphrase(passphrase);
    EXPECT_EQ(textOf(implicitVault.read("account-1", readPrompt)), "implicit value");
    // Items saved without a group are found under a key whose group is empty, and they need the
    // owner's presence just like pinned ones.
    EXPECT_EQ(keychain->attributes({std::nullopt, std::string(KeychainVault::service), "account-1"})
                  .value->access,
              platform::KeychainAccess::ownerPresence);
}

TEST_F(KeychainVaultTest, ImplicitGroupNoteIsWrittenOncePerProcess) {
    // In this style GoogleTest runs the binary again for the child process. A plain fork would
    // inherit the parent's state, in which an earlier test may already have used up the one note
    // of the process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child's whole error output must equal the note and its newline. The repeated calls, and
    // the second vault with its different decision, therefore add nothing, and the implicit
    // fallback's text wins because it resolved first.
    EXPECT_EXIT(
        {
            KeychainVault implicitVault(LaunchDecision::implicitFallback(), keychain, clock);
            implicitVault.save(asBytes("value"), "account-1");
            prompt->enqueuePassphrase(passphrase);
            (void)implicitVault.read("account-1", readPrompt);
            implicitVault.delete_("account-1");
            implicitVault.delete_("account-1");
            KeychainVault overrideVault(LaunchDecision::developerOverride(), keychain, clock);
            overrideVault.save(asBytes("value"), "account-2");
            overrideVault.delete_("account-2");
            // The child ends without destructors, so it removes its own fixture directory.
            std::error_code ignored;
            std::filesystem::remove_all(temp.path(), ignored);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0),
        ::testing::Eq(std::string(KeychainAccessGroup::implicitFallbackNote) + "\n"));
}

// Which reads may skip their prompt, by the authentication handed in.
TEST_F(KeychainVaultTest, AuthenticationIsReusedOnlyForItsAccountsWithinSixtySeconds) {
    vault.save(asBytes("value-1"), "account-1");
    struct Row {
        const char* name;
        std::chrono::nanoseconds wait;  // between authenticating and reading
        // Builds the authentication handed to the read from the one just made.
        std::function<std::optional<OwnerAuthentication>(const OwnerAuthentication&)> handIn;
        // The accounts the authentication is made for; the read itself is always for account-1.
        std::set<std::string> accounts;
        bool reused;
    };
    auto same = [](const OwnerAuthentication& made) { return std::optional(made); };
    // Keeps the id, accounts and carrier and changes only the time, so that the age rule is tested
    // apart from the state of the context.
    auto shiftedBy = [this](std::chrono::nanoseconds shift) {
        return [this, shift](const OwnerAuthentication& made) {
            return std::optional(OwnerAuthentication(made.id(), clock->now() + shift,
                                                     made.accounts(), made.carrier()));
        };
    };
    // The limit is inclusive: an age of exactly 60 s is reused and 60.001 s is not. An
    // authentication dated even 1 ms ahead is refused as well, so its age has to lie between 0 and
    // 60 s. The remaining rows take away one requirement at a time: a matching account, a carrier,
    // a binding to accounts, or a context that is still valid.
    const std::vector<Row> rows = {
        {"at once", 0s, same, {"account-1"}, true},
        {"exactly 60 s", 60s, same, {"account-1"}, true},
        {"60.001 s", 60001ms, same, {"account-1"}, false},
        {"other accounts only", 0s, same, {"account-2"}, false},
        {"no carrier",
         0s,
         [](const OwnerAuthentication& made) {
             return std::optional(
                 OwnerAuthentication(made.id(), made.authenticatedAt(), made.accounts(), nullptr));
         },
         {"account-1"},
         false},
        {"unbound with a carrier",
         0s,
         [](const OwnerAuthentication& made) {
             return std::optional(
                 OwnerAuthentication::unbound(made.authenticatedAt(), made.carrier()));
         },
         {"account-1"},
         false},
        {"none",
         0s,
         [](const OwnerAuthentication&) { return std::optional<OwnerAuthentication>(); },
         {"account-1"},
         false},
        // The context itself would still open the item; the age rule alone refuses.
        {"authenticated 60.001 s ago", 0s, shiftedBy(-60001ms), {"account-1"}, false},
        {"authenticated exactly 60 s ago", 0s, shiftedBy(-60s), {"account-1"}, true},
        {"authenticated in the future", 0s, shiftedBy(1ms), {"account-1"}, false},
        {"invalidated",
         0s,
         [](const OwnerAuthentication& made) {
             made.invalidate();
             return std::optional(made);
         },
         {"account-1"},
         false},
    };
    for (const auto& row : rows) {
        // The order matters here. The authentication is made first, then time passes, then the row
        // builds what it hands in, and only then is the prompt count taken, so the difference
        // covers the read alone.
        auto made = authenticate(row.accounts);
        clock->advance(row.wait);
        auto handed = row.handIn(made);
        auto promptsBefore = prompt->promptCount();
        // An answer is queued only where a prompt is expected, so that none is left over for the
        // next row.
        if (!row.reused) {
            prompt->enqueuePassphrase(passphrase);
        }
        // The value is returned in both cases: an authentication that cannot be reused leads to a
        // fresh prompt and not to an error.
        EXPECT_EQ(textOf(vault.read("account-1", readPrompt, handed)), "value-1") << row.name;
        EXPECT_EQ(prompt->promptCount() - promptsBefore, row.reused ? 0u : 1u) << row.name;
        if (!row.reused) {
            EXPECT_EQ(prompt->reasonsShown().back(), readPrompt) << row.name;
        } else {
            // The reason is visible through the original object because what was handed in shares
            // its carrier.
            EXPECT_EQ(made.carrier()->context()->localizedReason(), readPrompt)
                << row.name << ": a reused context shows the read's reason";
        }
    }
}

TEST_F(KeychainVaultTest, OneAuthenticationServesSeveralReadsOfItsAccounts) {
    vault.save(asBytes("value-1"), "account-1");
    vault.save(asBytes("value-2"), "account-2");
    auto authentication = authenticate({"account-1", "account-2"});
    EXPECT_EQ(textOf(vault.read("account-1", readPrompt, authentication)), "value-1");
    // Well inside the 60 s limit, so the second account opens under the same authentication.
    clock->advance(30s);
    EXPECT_EQ(textOf(vault.read("account-2", readPrompt, authentication)), "value-2");
    // The one prompt counted is the authentication's own; neither read added another.
    EXPECT_EQ(prompt->promptCount(), 1u);

    // Once its holder is done with it, the next read asks the owner again.
    authentication.invalidate();
    prompt->enqueuePassphrase(passphrase);
    EXPECT_EQ(textOf(vault.read("account-1", readPrompt, authentication)), "value-1");
    EXPECT_EQ(prompt->promptCount(), 2u);
}

// A vault that knows nothing of authentications still answers the third form.
class PlainVault final : public SecretVault {
  public:
    using SecretVault::read;
    void save(platform::ByteView, const std::string&) override {}
    // Overrides only the two-argument form and records its arguments, so the test can see what the
    // three-argument form passed on.
    VaultSecret read(const std::string& account, const std::string& prompt) override {
        calls.push_back(account + "|" + prompt);
        return VaultSecret(asBytes("plain"));
    }
    void delete_(const std::string&) override {}
    std::vector<std::string> calls;
};

TEST(SecretVaultTest, ReadWithAuthenticationDefaultsToThePlainRead) {
    PlainVault plain;
    auto authentication = OwnerAuthentication::unbound(platform::Date{});
    // The call goes through the base class, whose three-argument read forwards account and prompt
    // to the override. Both calls are recorded alike, so the authentication has no effect there,
    // whether present or not.
    SecretVault& vault = plain;
    EXPECT_EQ(textOf(vault.read("account-1", "why", authentication)), "plain");
    EXPECT_EQ(textOf(vault.read("account-2", "why", std::nullopt)), "plain");
    EXPECT_EQ(plain.calls, (std::vector<std::string>{"account-1|why", "account-2|why"}));
}

// A value saved through Quorvane carries what it was saved as; one saved before Quorvane
// named its values reads as that until it is named, and naming it keeps the value; a name
// of text this build never wrote is no name.
TEST_F(KeychainVaultTest, ValuesCarryTheNameTheyWereSavedAs) {
    // The last field is optional. This name carries it and the later one leaves it empty, so both
    // forms are checked through storing and reading back.
    const SavedValueName staging{platform::UUID::random(), "Staging deploy token",
                                 platform::UUID::random()};
    vault.save(asBytes("named value"), "acct-named", std::nullopt, staging);
    vault.save(asBytes("earlier value"), "acct-earlier");
    const ValueNaming named = vault.naming("acct-named");
    EXPECT_EQ(named.kind, ValueNaming::Kind::named);
    EXPECT_EQ(named.as, staging);
    // Unnamed means that a value exists without a name, while unknown means that there was nothing
    // to answer about. Callers have to keep the two apart.
    EXPECT_EQ(vault.naming("acct-earlier").kind, ValueNaming::Kind::unnamed);
    EXPECT_EQ(vault.naming("acct-absent").kind, ValueNaming::Kind::unknown);

    const SavedValueName deploy{platform::UUID::random(), "Deploy bot token", std::nullopt};
    // Naming changes only what is stored beside the value; the read below still returns the
    // original text.
    EXPECT_TRUE(vault.name("acct-earlier", deploy));
    EXPECT_EQ(vault.naming("acct-earlier").kind, ValueNaming::Kind::named);
    EXPECT_EQ(vault.naming("acct-earlier").as, deploy);
    EXPECT_EQ(readWithPassphrase("acct-earlier"), "earlier value");

    // The four texts fail at different points: no fields at all, not JSON, the right kind with an
    // item that is not an id, and a valid id under a kind that is not known. Each reads as no
    // name, and none throws.
    for (const std::string& generic : std::vector<std::string>{"{}", "not json", "{\"savedAs\":\"vaultItem\",\"item\":\"x\"}",
                                      "{\"savedAs\":\"other\",\"item\":\"" +
                                          staging.itemID.toString() + "\"}"}) {
        EXPECT_EQ(KeychainVault::fromAttributes("Name", generic), std::nullopt) << generic;
    }
    // Writing and parsing are inverse to each other. The item's name travels as a separate
    // attribute and has to be passed in next to the generic data.
    EXPECT_EQ(KeychainVault::fromAttributes(staging.itemName, KeychainVault::genericOf(staging)),
              std::optional(staging));
}

// Over the broker service's endpoint the keychain tells a value's name only to the owner: a
// deletion asks it under the authentication it deletes with, so the owner answers one
// prompt, in the deletion's words, for both. An absent value has no name, and a refused
// prompt is the owner's refusal, never "unnamed".
TEST(KeychainVaultOverTheService, ANameIsReadUnderTheDeletionsOwnAuthentication) {
    TemporaryDirectory temp;
    // The service's own keyring has no way to ask anyone, so an answer from the owner can only
    // come through the client's prompt.
    auto service = std::make_shared<platform::Keychain>(
        temp.path() / "keychain",
        std::make_shared<platform::OwnerKeyring>(
            temp.path() / "keychain", std::make_shared<platform::UnavailableOwnerPrompt>(),
            platform::PasswordHashLimits::minimum()));
    ASSERT_EQ(service->keyring()->setPassphrase(asBytes(passphrase)),
              platform::KeychainStatus::success);
    const auto runtime = platform::RuntimeDirectory::open(temp.path() / "run");
    platform::KeychainEndpoint endpoint(service, {});
    endpoint.listen(runtime);
    auto prompt = std::make_shared<platform::ScriptedOwnerPrompt>();
    // The client opens its connections through this function, which holds the runtime directory by
    // reference. The directory is declared earlier and so outlives the client.
    auto client = std::make_shared<platform::Keychain>(
        [&runtime] {
            return platform::LocalIPCConnection::connect(
                runtime, std::string(platform::KeychainEndpoint::socketName),
                platform::RemoteKeychain::limits(), std::make_shared<platform::WorkerPool>(1, 4));
        },
        prompt);
    const auto decision = LaunchDecision::pinned(group);
    // One vault uses the keychain directly and the other goes over the endpoint. Both have the
    // same pinned group, so they see the same items, and the direct one can confirm what the other
    // did.
    KeychainVault owners(decision, service);
    KeychainVault window(decision, client);
    const SavedValueName staging{platform::UUID::random(), "Staging deploy token", std::nullopt};
    owners.save(asBytes("named value"), "acct-named", std::nullopt, staging);
    owners.save(asBytes("earlier value"), "acct-earlier");
    // Without the owner the window is told nothing.
    EXPECT_EQ(window.naming("acct-named").kind, ValueNaming::Kind::unknown);
    EXPECT_EQ(prompt->promptCount(), 0u);

    const std::string reason = "Delete \u201CStaging deploy token\u201D, the token you replaced?";
    // Making this authentication asks nothing yet; it only carries the words to show. The system
    // clock is used because the vaults here are built without a manual one.
    const auto deleting = [&] {
        auto authentication = OwnerAuthentication::forWrites(platform::SystemClock::shared().now());
        authentication.carrier()->context()->setLocalizedReason(reason);
        return std::optional<OwnerAuthentication>(std::move(authentication));
    };
    {
        const auto authentication = deleting();
        prompt->enqueuePassphrase(passphrase);
        // The first call that needs the owner shows the prompt. The two further lookups and the
        // deletion run under the same authentication, so one queued passphrase is enough for all
        // of them.
        const ValueNaming named = window.naming("acct-named", authentication);
        EXPECT_EQ(named.kind, ValueNaming::Kind::named);
        EXPECT_EQ(named.as, staging);
        EXPECT_EQ(window.naming("acct-earlier", authentication).kind, ValueNaming::Kind::unnamed);
        EXPECT_EQ(window.naming("acct-absent", authentication).kind, ValueNaming::Kind::unknown);
        window.delete_("acct-earlier", authentication);
        // The list holds every reason shown so far, so a single entry proves that there was one
        // prompt and that it used the deletion's words.
        EXPECT_EQ(prompt->reasonsShown(), std::deque<std::string>{reason});
        EXPECT_EQ(owners.naming("acct-earlier").kind, ValueNaming::Kind::unknown);
    }
    {
        // A new authentication is needed because the owner has already approved the first one, and
        // it would not ask again.
        const auto authentication = deleting();
        prompt->enqueueCancel();
        // A cancelled prompt throws. Returning unnamed or unknown would let a caller mistake the
        // refusal for a fact about the value, which is still there with its name.
        EXPECT_THROW(window.naming("acct-named", authentication), QuorvaneError);
        EXPECT_EQ(owners.naming("acct-named").kind, ValueNaming::Kind::named);
    }
}

}  // namespace keychain_vault_tests
}  // namespace quorvane
