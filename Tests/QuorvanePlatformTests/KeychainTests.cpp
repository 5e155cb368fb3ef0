/*
 * Runs the keychain and its owner keyring against real files in a temporary directory, with a
 * clock the tests move by hand and a prompt that plays back queued answers. A typical test adds
 * items, queues what the owner will type, calls the keychain or keyring, and then checks the
 * status and the files left behind. Items with ownerPresence access depend on a passphrase set on
 * the keyring beforehand, and reading one consumes a prompt answer unless an evaluated context
 * covers it. Later tests damage, link or lock those files, or write them from other processes, so
 * the directory on disk is the state all parties share.
 */
#include "QuorvanePlatform/Keychain.hpp"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <thread>

#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/CrashingWriter.hpp"

namespace quorvane::platform {
namespace keychain_tests {

using quorvane::testing::TemporaryDirectory;
using namespace std::chrono_literals;

// Each test gets a fresh directory, clock, prompt, keyring and keychain. The keyring and keychain
// share one root and one clock, so owner.key, device.key and the group directories sit side by
// side, and advancing the clock moves both item timestamps and authentication windows.
class KeychainTest : public ::testing::Test {
  protected:
    // The keyring uses the minimum hash limits so that each passphrase derivation stays cheap;
    // many tests derive several times. Members are initialized in declaration order, which is why
    // temp, clock and prompt can be used here to build the keyring, and the keyring to build the
    // keychain.
    KeychainTest()
        : clock(std::make_shared<ManualClock>(Date{} + 1000h)),
          prompt(std::make_shared<ScriptedOwnerPrompt>()),
          keyring(std::make_shared<OwnerKeyring>(temp.path(), prompt, PasswordHashLimits::minimum(),
                                                 clock)),
          keychain(temp.path(), keyring, clock) {}

    // Only the account is required, so tests that differ by account alone land in one access group
    // and therefore in one directory. Passing std::nullopt gives a key with no group at all.
    static KeychainItemKey item(std::string account,
                                std::optional<std::string> group = std::string("ABCDE12345.test")) {
        return {std::move(group), "com.quorvane.test", std::move(account)};
    }

    // A failed read is recorded as a test failure and returns an empty string, so the caller's
    // comparison goes on without touching a missing value. With no context, an ownerPresence item
    // still goes to the prompt, so an answer must be queued first.
    std::string readText(const KeychainItemKey& key, AuthenticationContext* context = nullptr) {
        auto result = keychain.read(key, context);
        EXPECT_TRUE(result.ok()) << statusCode(result.status);
        return result.ok() ? toString(result.value->view()) : std::string();
    }

    // The group directory is named by the SHA-256 hex of the access group, so the key must have
    // one, and the directory must already exist or the iterator throws. The first entry that is
    // not the lock file is returned, in no defined order, so this is meaningful only while the
    // group holds a single item. An empty path means no item was found.
    std::filesystem::path onlyItemFile(const KeychainItemKey& key) {
        auto directory = temp.path() / crypto::sha256Hex(*key.accessGroup);
        for (auto& entry : std::filesystem::directory_iterator(directory)) {
            if (entry.path().filename() != "keychain.lock") {
                return entry.path();
            }
        }
        return {};
    }

    // Declared first so that it is destroyed last, after the keychain and keyring that work inside
    // the directory.
    TemporaryDirectory temp;
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<ScriptedOwnerPrompt> prompt;
    std::shared_ptr<OwnerKeyring> keyring;
    Keychain keychain;
};

// Walks one item through its whole life. Reading and updating report itemNotFound for an absent
// item, while removing one reports success, so callers can remove without checking first.
TEST_F(KeychainTest, AddReadUpdateAndRemoveAnItem) {
    auto key = item("account-1");
    EXPECT_EQ(keychain.read(key).status, KeychainStatus::itemNotFound);
    ASSERT_EQ(keychain.add(key, asBytes("first value"), KeychainAccess::afterFirstUnlock, "Label"),
              KeychainStatus::success);
    EXPECT_EQ(readText(key), "first value");

    EXPECT_EQ(keychain.add(key, asBytes("second"), KeychainAccess::afterFirstUnlock),
              KeychainStatus::duplicateItem);
    EXPECT_EQ(readText(key), "first value") << "a duplicate add changes nothing";

    // The clock moves between the add and the update, so a difference of exactly 5s shows that the
    // update refreshed the modified time and kept the created time. The label was not passed to
    // update and has to survive it as well.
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

// What a saver keeps beside the label goes with the item and survives an update; a rename
// changes only the label and it, and the value (sealed to the owner) opens as before. An
// item written without one, as every item of an earlier build, reads with none.
TEST_F(KeychainTest, TheGenericAttributeGoesWithTheItemAndARenameKeepsItsValue) {
    ASSERT_EQ(keyring->setPassphrase(asBytes("correct horse")), KeychainStatus::success);
    auto named = item("named");
    auto earlier = item("earlier");
    ASSERT_EQ(keychain.add(named, asBytes("value"), KeychainAccess::ownerPresence, "Staging token",
                           nullptr, "{\"item\":\"1\"}"),
              KeychainStatus::success);
    ASSERT_EQ(keychain.add(earlier, asBytes("old value"), KeychainAccess::ownerPresence),
              KeychainStatus::success);
    auto attributes = keychain.attributes(named);
    ASSERT_TRUE(attributes.ok());
    EXPECT_EQ(attributes.value->label, "Staging token");
    EXPECT_EQ(attributes.value->generic, "{\"item\":\"1\"}");
    EXPECT_EQ(keychain.attributes(earlier).value->generic, "");

    // The item was added without a label or generic attribute, so the rename has to introduce
    // both. The 3s step shows that a rename counts as a modification.
    clock->advance(3s);
    EXPECT_EQ(keychain.rename(earlier, "Deploy token", "{\"item\":\"2\"}"), KeychainStatus::success);
    const auto renamed = keychain.attributes(earlier);
    ASSERT_TRUE(renamed.ok());
    EXPECT_EQ(renamed.value->label, "Deploy token");
    EXPECT_EQ(renamed.value->generic, "{\"item\":\"2\"}");
    EXPECT_EQ(renamed.value->modified - renamed.value->created, 3s);
    EXPECT_EQ(renamed.value->access, KeychainAccess::ownerPresence);
    // The renamed item is still sealed to the owner, so opening it takes the passphrase. The
    // rename itself ran with no answer queued, which shows that it does not need to open the
    // value.
    AuthenticationContext context(clock);
    prompt->enqueuePassphrase("correct horse");
    EXPECT_EQ(readText(earlier, &context), "old value");
    EXPECT_EQ(keychain.rename(item("absent"), "x", "y"), KeychainStatus::itemNotFound);
}

// An empty value has to come back as a present but empty result, which differs from a failed read,
// where the result holds no value at all.
TEST_F(KeychainTest, EmptyValuesRoundTrip) {
    auto key = item("empty");
    ASSERT_EQ(keychain.add(key, {}, KeychainAccess::afterFirstUnlock), KeychainStatus::success);
    auto result = keychain.read(key);
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result.value->empty());
}

// Every key differs from the first in one part: no group, a group that merely extends the first
// one's name, another service, or another account. If two of them mapped to the same file, the
// second add would report duplicateItem.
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
    // Reading starts only after all five adds, so a later item that overwrote an earlier one would
    // show up as the wrong number in the text.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(readText(keys[i]), "value " + std::to_string(i));
    }
}

TEST_F(KeychainTest, FilesAreOwnerOnlyAndLeakNeitherNamesNorValues) {
    auto key = item("visible-account-name");
    ASSERT_EQ(keychain.add(key, asBytes("super-secret-value"), KeychainAccess::afterFirstUnlock),
              KeychainStatus::success);
    // This works because the group holds one item. The file's parent is the group directory, whose
    // mode is checked along with the item's and the device key's.
    auto path = onlyItemFile(key);
    EXPECT_EQ(files::fileMode(path), 0600u);
    EXPECT_EQ(files::fileMode(path.parent_path()), 0700u);
    EXPECT_EQ(files::fileMode(temp / "device.key"), 0600u);
    // The raw bytes are searched for both the value and the account name, and the file name for
    // part of the account, since a directory listing alone could give the account away.
    std::string bytes = toString(files::readFile(path));
    EXPECT_EQ(bytes.find("super-secret-value"), std::string::npos);
    EXPECT_EQ(bytes.find("visible-account-name"), std::string::npos);
    EXPECT_EQ(path.filename().string().find("visible"), std::string::npos);
}

// A damaged item must be reported as an error with no value. If it came back as an empty value, a
// caller could take corruption for a secret that was saved empty.
TEST_F(KeychainTest, EveryAlteredByteMakesTheItemUnreadableNeverEmpty) {
    auto key = item("tamper");
    ASSERT_EQ(keychain.add(key, asBytes("value"), KeychainAccess::afterFirstUnlock),
              KeychainStatus::success);
    auto path = onlyItemFile(key);
    Bytes original = files::readFile(path);
    // Each pass starts from a fresh copy of the original, so exactly one bit is wrong at a time
    // and a failure names the byte that went unnoticed. Only the absence of success is checked
    // here, because the status may depend on which field was hit.
    for (std::size_t i = 0; i < original.size(); ++i) {
        Bytes altered = original;
        altered[i] ^= 0x01;
        files::atomicReplace(path, altered);
        auto result = keychain.read(key);
        EXPECT_FALSE(result.ok()) << "byte " << i;
        EXPECT_FALSE(result.value.has_value());
    }
    // Truncated files must give decode at lengths from nothing at all to one byte short, so the
    // parser has to check sizes before it reads fields.
    for (std::size_t length :
         {std::size_t(0), std::size_t(3), std::size_t(12), original.size() - 1}) {
        files::atomicReplace(path, ByteView(original.data(), length));
        EXPECT_EQ(keychain.read(key).status, KeychainStatus::decode) << "length " << length;
    }
    // A single extra zero byte must also be refused, so the length of the file counts as part of
    // what is verified.
    Bytes longer = original;
    longer.push_back(0);
    files::atomicReplace(path, longer);
    EXPECT_EQ(keychain.read(key).status, KeychainStatus::decode);
}

// An intact file must open only in its own place and under its own device key. Otherwise someone
// able to copy files could make one account return another account's secret.
TEST_F(KeychainTest, AFileMovedOntoAnotherItemOrAnotherDeviceKeyFailsToOpen) {
    auto first = item("first");
    auto second = item("second");
    ASSERT_EQ(keychain.add(first, asBytes("one"), KeychainAccess::afterFirstUnlock),
              KeychainStatus::success);
    auto firstPath = onlyItemFile(first);
    ASSERT_EQ(keychain.add(second, asBytes("two"), KeychainAccess::afterFirstUnlock),
              KeychainStatus::success);
    std::filesystem::path secondPath;
    // The group now holds two items, so onlyItemFile could return either one. The second path is
    // found by leaving out the first item's path, which was taken while it was alone, and the lock
    // file.
    for (auto& entry : std::filesystem::directory_iterator(firstPath.parent_path())) {
        if (entry.path() != firstPath && entry.path().filename() != "keychain.lock") {
            secondPath = entry.path();
        }
    }
    // The copied bytes are exactly what the keychain wrote for the first item, so the failure
    // comes from reading them as the second item and not from damage.
    std::filesystem::copy_file(firstPath, secondPath,
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(keychain.read(second).status, KeychainStatus::decode);

    // The first item's file has not been touched since it was added. Replacing device.key with 32
    // other random bytes is enough to make it unreadable.
    files::atomicReplace(temp / "device.key",
                         crypto::randomBytes(32, "test could not read random bytes"));
    EXPECT_EQ(keychain.read(first).status, KeychainStatus::decode);
}

// Adding an ownerPresence item is refused until an owner key exists to seal it to. Being able to
// authenticate takes two things, a passphrase and an available prompt, and the last lines show
// that losing the prompt alone turns the answer to false.
TEST_F(KeychainTest, OwnerPresenceItemsNeedAPassphraseToExist) {
    auto key = item("protected");
    EXPECT_FALSE(keyring->canAuthenticateOwner());
    EXPECT_EQ(keychain.add(key, asBytes("v"), KeychainAccess::ownerPresence),
              KeychainStatus::notAvailable);
    ASSERT_EQ(keyring->setPassphrase(asBytes("correct horse")), KeychainStatus::success);
    EXPECT_TRUE(keyring->canAuthenticateOwner());
    // setPassphrase only creates the first passphrase. Replacing one goes through
    // changePassphrase, which asks for the old one.
    EXPECT_EQ(keyring->setPassphrase(asBytes("another passphrase")), KeychainStatus::duplicateItem);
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

    // The reason set on the context is the sentence the prompt shows. The read succeeds with the
    // queued passphrase even though this context was never evaluated beforehand.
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
        {"nobody answered in time", [&] { prompt->enqueueTimeOut(); }, KeychainStatus::timedOut},
        {"the caller stopped waiting", [&] { prompt->enqueueCallerLeft(); },
         KeychainStatus::callerLeft},
    };
    // All cases reuse the context that has just read successfully. Each still reaches the prompt
    // and fails in its own way, so a passphrase given for one read does not unlock the next.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Availability is restored before arrange runs, because the case without a prompt switches
        // it off and would otherwise decide the result of the cases after it.
        prompt->setAvailable(true);
        c.arrange();
        auto result = keychain.read(key, &fresh);
        EXPECT_EQ(result.status, c.expected);
        EXPECT_FALSE(result.value.has_value());
    }
}

// One evaluation covers the named accounts until the window ends. The prompt count is the
// evidence: a covered read leaves it unchanged, and a read that is not covered raises it by one.
TEST_F(KeychainTest, AnEvaluatedContextUnlocksItsAccountsForItsWindowOnly) {
    ASSERT_EQ(keyring->setPassphrase(asBytes("pass phrase")), KeychainStatus::success);
    auto covered = item("covered");
    auto other = item("other");
    ASSERT_EQ(keychain.add(covered, asBytes("c"), KeychainAccess::ownerPresence),
              KeychainStatus::success);
    ASSERT_EQ(keychain.add(other, asBytes("o"), KeychainAccess::ownerPresence),
              KeychainStatus::success);

    AuthenticationContext context(clock);
    prompt->enqueuePassphrase("pass phrase");
    ASSERT_EQ(keyring->evaluate(context, "Approve the action.", {"covered"}),
              KeychainStatus::success);
    EXPECT_EQ(context.evaluatedAt(), clock->now());
    EXPECT_EQ(context.accounts(), std::set<std::string>{"covered"});
    EXPECT_EQ(prompt->promptCount(), 1u);

    EXPECT_EQ(readText(covered, &context), "c");
    // The clock now stands exactly at the end of the window, and the read still passes without a
    // prompt, so the limit is inclusive. One millisecond more, further down, is outside it.
    clock->advance(AuthenticationContext::unlockWindow);
    EXPECT_EQ(readText(covered, &context), "c");
    EXPECT_EQ(prompt->promptCount(), 1u) << "no second prompt inside the window";

    EXPECT_EQ(keychain.read(other, &context).status, KeychainStatus::userCanceled)
        << "an account outside the context asks again (and the empty script cancels)";
    clock->advance(1ms);
    prompt->enqueuePassphrase("pass phrase");
    EXPECT_EQ(readText(covered, &context), "c");
    // The three prompts are the evaluation, the cancelled read of the other account, and this read
    // after the window. A prompt that is cancelled still counts.
    EXPECT_EQ(prompt->promptCount(), 3u) << "after the window the owner is asked again";

    // Invalidation is checked with no answers queued. A read that reached the prompt would report
    // userCanceled, so authFailed shows that the context was rejected before anyone was asked.
    context.invalidate();
    EXPECT_TRUE(context.isInvalidated());
    EXPECT_EQ(keychain.read(covered, &context).status, KeychainStatus::authFailed);
    EXPECT_EQ(keyring->evaluate(context, "again", {"covered"}), KeychainStatus::authFailed);
}

// After a wrong passphrase the context must stay without an evaluation time, because that time is
// what later reads would measure the window from.
TEST_F(KeychainTest, AContextThatFailedToEvaluateUnlocksNothing) {
    ASSERT_EQ(keyring->setPassphrase(asBytes("pass phrase")), KeychainStatus::success);
    AuthenticationContext context(clock);
    prompt->enqueuePassphrase("nope");
    EXPECT_EQ(keyring->evaluate(context, "r", {"a"}), KeychainStatus::authFailed);
    EXPECT_FALSE(context.evaluatedAt().has_value());
    AuthenticationContext noPassphrase(clock);
    // This keyring has a different root where no passphrase was set, so evaluation reports
    // notAvailable. That keeps a missing passphrase distinct from a wrong one.
    OwnerKeyring empty(temp / "elsewhere", prompt, PasswordHashLimits::minimum(), clock);
    EXPECT_EQ(empty.evaluate(noPassphrase, "r", {"a"}), KeychainStatus::notAvailable);
}

// Values out of range are clamped and not refused: one hour becomes the maximum and minus five
// seconds becomes zero.
TEST_F(KeychainTest, ReuseDurationIsClampedToTheMaximum) {
    AuthenticationContext context(clock);
    context.setReuseDuration(std::chrono::hours(1));
    EXPECT_EQ(context.reuseDuration(), AuthenticationContext::maximumReuseDuration);
    context.setReuseDuration(std::chrono::seconds(-5));
    EXPECT_EQ(context.reuseDuration().count(), 0);
}

TEST_F(KeychainTest, ChangingThePassphraseKeepsItemsAndAWrongOneChangesNothing) {
    ASSERT_EQ(keyring->setPassphrase(asBytes("old passphrase")), KeychainStatus::success);
    auto key = item("kept");
    ASSERT_EQ(keychain.add(key, asBytes("kept value"), KeychainAccess::ownerPresence),
              KeychainStatus::success);
    // The whole file is kept for comparison, so a failed change that rewrote anything, even with a
    // new salt or nonce, would be noticed.
    Bytes before = files::readFile(temp / "owner.key");
    EXPECT_EQ(keyring->changePassphrase(asBytes("wrong"), asBytes("new passphrase")),
              KeychainStatus::authFailed);
    EXPECT_EQ(files::readFile(temp / "owner.key"), before);
    EXPECT_EQ(keyring->changePassphrase(asBytes("old passphrase"), {}), KeychainStatus::param);

    ASSERT_EQ(keyring->changePassphrase(asBytes("old passphrase"), asBytes("new passphrase")),
              KeychainStatus::success);
    // The item was sealed before the change and its file is not rewritten here, yet the new
    // passphrase opens it and the old one no longer does. A change only re-wraps the owner's key
    // and leaves the items alone.
    prompt->enqueuePassphrase("old passphrase");
    EXPECT_EQ(keychain.read(key).status, KeychainStatus::authFailed);
    prompt->enqueuePassphrase("new passphrase");
    EXPECT_EQ(readText(key), "kept value");
}

TEST_F(KeychainTest, ATamperedOwnerKeyFileUnlocksNothing) {
    ASSERT_EQ(keyring->setPassphrase(asBytes("pass phrase")), KeychainStatus::success);
    auto key = item("p");
    ASSERT_EQ(keychain.add(key, asBytes("v"), KeychainAccess::ownerPresence),
              KeychainStatus::success);
    Bytes original = files::readFile(temp / "owner.key");
    // One byte in each field: magic, version, public key, both Argon2id limits
    // (low bytes, so the derivation stays cheap), salt, nonce, sealed key, tag.
    for (std::size_t i :
         {std::size_t(0), std::size_t(4), std::size_t(20), std::size_t(44), std::size_t(52),
          std::size_t(60), std::size_t(80), std::size_t(110), original.size() - 1}) {
        // The correct passphrase is queued on every pass, so any failure comes from the altered
        // byte. A pass that fails before the prompt may leave its answer in the queue, which does
        // no harm because all the answers are the same.
        Bytes altered = original;
        altered[i] ^= 0x01;
        files::atomicReplace(temp / "owner.key", altered);
        prompt->enqueuePassphrase("pass phrase");
        EXPECT_FALSE(keychain.read(key).ok()) << "byte " << i;
    }
}

// --- Directories and files on disk --------------------------------------------

std::set<std::string> entries(const std::filesystem::path& directory) {
    // The names come back as a sorted set, so two listings of a directory compare equal whatever
    // order the file system returned them in.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

bool mentions(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Modes that have been loosened from outside are put right by ordinary use, with no separate
// repair call. The update and the passphrase change between them cover the root, the group
// directory, the item file and owner.key.
TEST_F(KeychainTest, LoosenedDirectoriesAndKeyAndItemFilesAreTightenedAgain) {
    ASSERT_EQ(keyring->setPassphrase(asBytes("correct horse")), KeychainStatus::success);
    auto key = item("loose");
    ASSERT_EQ(keychain.add(key, asBytes("v1"), KeychainAccess::afterFirstUnlock),
              KeychainStatus::success);
    auto itemFile = onlyItemFile(key);
    auto group = itemFile.parent_path();
    for (const auto& path : {temp.path(), group}) {
        ::chmod(path.c_str(), 0755);
    }
    for (const auto& path : {itemFile, temp / "owner.key"}) {
        ::chmod(path.c_str(), 0644);
    }
    EXPECT_EQ(keychain.update(key, asBytes("v2")), KeychainStatus::success);
    EXPECT_EQ(keyring->changePassphrase(asBytes("correct horse"), asBytes("battery staple")),
              KeychainStatus::success);
    EXPECT_EQ(files::fileMode(temp.path()), 0700u);
    EXPECT_EQ(files::fileMode(group), 0700u);
    EXPECT_EQ(files::fileMode(itemFile), 0600u);
    EXPECT_EQ(files::fileMode(temp / "owner.key"), 0600u);
    EXPECT_EQ(readText(key), "v2");

    // A read alone takes group and other permissions off the directories too.
    ::chmod(temp.path().c_str(), 0750);
    ::chmod(group.c_str(), 0705);
    // The root was left open to its group and the group directory to others, so both sets of bits
    // have to be cleared by this read.
    EXPECT_EQ(readText(key), "v2");
    EXPECT_EQ(files::fileMode(temp.path()), 0700u);
    EXPECT_EQ(files::fileMode(group), 0700u);
}

// Each case moves the real data aside and puts a link in its place. Following the link would
// succeed, so the io status can only come from the keychain noticing the link.
TEST_F(KeychainTest, LinkedGroupDirectoriesAndItemFilesAreRefused) {
    auto key = item("linked");
    ASSERT_EQ(keychain.add(key, asBytes("real"), KeychainAccess::afterFirstUnlock),
              KeychainStatus::success);
    const auto itemFile = onlyItemFile(key);
    const auto group = itemFile.parent_path();

    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"group directory",
         [&] {
             // A full copy of the group behind a link: following it would work.
             std::filesystem::copy(group, temp / "elsewhere");
             // The original must go before the link is made, because creating a symlink fails if
             // the name is already taken. The copy already holds the data.
             std::filesystem::remove_all(group);
             std::filesystem::create_directory_symlink(temp / "elsewhere", group);
         }},
        {"item file",
         [&] {
             std::filesystem::rename(itemFile, temp / "item-elsewhere");
             std::filesystem::create_symlink(temp / "item-elsewhere", itemFile);
         }},
    };
    // The cases share one group on disk, so each must put the real directory or file back before
    // the next begins. The names are compared through std::string because comparing two char
    // pointers would compare addresses.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        auto result = keychain.read(key);
        EXPECT_EQ(result.status, KeychainStatus::io);
        EXPECT_FALSE(result.value.has_value());
        EXPECT_TRUE(mentions(result.message, "symbolic link")) << result.message;
        EXPECT_EQ(keychain.attributes(key).status, KeychainStatus::io);
        EXPECT_EQ(keychain.update(key, asBytes("changed")), KeychainStatus::io);
        EXPECT_TRUE(
            std::filesystem::is_symlink(c.name == std::string("item file") ? itemFile : group))
            << "the link is left as it was";
        if (c.name == std::string("group directory")) {
            EXPECT_EQ(keychain.remove(key), KeychainStatus::io);
            // The two entries are the item file and keychain.lock. A removal that followed the
            // link would have left fewer.
            EXPECT_EQ(entries(temp / "elsewhere").size(), 2u) << "nothing removed through it";
        }

        // Undo, so the next case starts from a real group again.
        std::filesystem::remove(c.name == std::string("item file") ? itemFile : group);
        if (c.name == std::string("group directory")) {
            std::filesystem::rename(temp / "elsewhere", group);
        } else {
            std::filesystem::rename(temp / "item-elsewhere", itemFile);
        }
        // This also proves that the refused update wrote nothing through the link, since the value
        // would otherwise read as changed.
        EXPECT_EQ(readText(key), "real");
    }
    // Adding into a linked group writes nothing through the link.
    auto other = item("other", "ABCDE12345.other");
    std::filesystem::create_directory(temp / "target");
    // The link is planted under the exact name the keychain will compute for this group, before
    // the group has ever been used. The add then meets the link where it would otherwise create a
    // directory.
    std::filesystem::create_directory_symlink(temp / "target",
                                              temp / crypto::sha256Hex(*other.accessGroup));
    EXPECT_EQ(keychain.add(other, asBytes("x"), KeychainAccess::afterFirstUnlock),
              KeychainStatus::io);
    EXPECT_TRUE(entries(temp / "target").empty());
}

// Root can read and write the directory whatever its mode, so ordinary permission checks would not
// stop these calls. The io results therefore come from comparing the owner.
TEST_F(KeychainTest, ARootOwnedByAnotherUserIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give the keychain root to another user";
    }
    auto rootPath = temp / "foreign-root";
    std::filesystem::create_directory(rootPath);
    Keychain seeded(rootPath, keyring, clock);
    auto key = item("foreign");
    ASSERT_EQ(seeded.add(key, asBytes("v"), KeychainAccess::afterFirstUnlock),
              KeychainStatus::success);
    // The listing is taken after the seeding add and before ownership changes, so any lock,
    // temporary or key file created by the refused calls would make the final comparison fail.
    auto before = entries(rootPath);
    ::chmod(rootPath.c_str(), 0755);
    ASSERT_EQ(::chown(rootPath.c_str(), 65534, 65534), 0);

    // A new keychain and a new keyring are both rooted in the foreign directory, so nothing cached
    // by the seeding instance can answer, and the keyring's own calls are tested against the same
    // root.
    Keychain foreign(
        rootPath,
        std::make_shared<OwnerKeyring>(rootPath, prompt, PasswordHashLimits::minimum(), clock),
        clock);
    auto result = foreign.read(key);
    EXPECT_EQ(result.status, KeychainStatus::io);
    EXPECT_FALSE(result.value.has_value());
    EXPECT_TRUE(mentions(result.message, "belongs to another user")) << result.message;
    EXPECT_EQ(foreign.add(item("new"), asBytes("v"), KeychainAccess::afterFirstUnlock),
              KeychainStatus::io);
    EXPECT_EQ(foreign.update(key, asBytes("w")), KeychainStatus::io);
    EXPECT_EQ(foreign.remove(key), KeychainStatus::io);
    EXPECT_EQ(foreign.keyring()->setPassphrase(asBytes("correct horse")), KeychainStatus::io);
    EXPECT_EQ(foreign.keyring()->publicKey().status, KeychainStatus::io);
    EXPECT_EQ(files::fileMode(rootPath), 0755u) << "another user's directory is left alone";
    EXPECT_EQ(entries(rootPath), before);
}

// Keychain writes, crashing at the first rename in a child process.
void crashingWrite(const std::function<void()>& write) {
    // The write runs in a child that dies, so nothing it changed in memory reaches the test. Only
    // what it left on disk does: the finished temporary file, not yet renamed into place.
    quorvane::testing::writeKilledAt(files::ReplaceStep::rename, write);
}

std::size_t temporaries(const std::filesystem::path& directory) {
    auto names = entries(directory);
    return static_cast<std::size_t>(std::count_if(
        names.begin(), names.end(), [](auto& name) { return name.ends_with(".tmp"); }));
}

// A writer that dies before its rename must neither change the visible data nor leave its
// temporary behind for good. The next successful write in the same directory clears it away,
// whichever kind of write it is.
TEST_F(KeychainTest, AWriterKilledBeforeItsRenameLeavesNoTemporaryPastTheNextWrite) {
    const auto group = temp / crypto::sha256Hex("ABCDE12345.test");
    // The very first write makes the device key in the root.
    crashingWrite(
        [&] { keychain.add(item("lost"), asBytes("x"), KeychainAccess::afterFirstUnlock); });
    ASSERT_EQ(temporaries(temp.path()), 1u);
    ASSERT_EQ(keychain.add(item("first"), asBytes("1"), KeychainAccess::afterFirstUnlock),
              KeychainStatus::success);
    EXPECT_EQ(temporaries(temp.path()), 0u);

    struct Case {
        const char* name;
        std::function<void()> crash;
        std::function<void()> next;
    };
    const Case cases[] = {
        {"add then add",
         [&] { keychain.add(item("lost"), asBytes("x"), KeychainAccess::afterFirstUnlock); },
         [&] {
             EXPECT_EQ(keychain.add(item("second"), asBytes("2"), KeychainAccess::afterFirstUnlock),
                       KeychainStatus::success);
         }},
        {"update then update", [&] { keychain.update(item("first"), asBytes("lost")); },
         [&] { EXPECT_EQ(keychain.update(item("first"), asBytes("1")), KeychainStatus::success); }},
        {"add then remove",
         [&] { keychain.add(item("lost"), asBytes("x"), KeychainAccess::afterFirstUnlock); },
         [&] { EXPECT_EQ(keychain.remove(item("second")), KeychainStatus::success); }},
    };
    // The order of the cases matters: the last one removes the item that the first one added.
    // Finding one temporary after each crash confirms that the child really died midway, without
    // which the later count of zero would prove nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        crashingWrite(c.crash);
        ASSERT_EQ(temporaries(group), 1u);
        c.next();
        EXPECT_EQ(temporaries(group), 0u);
    }
    // The crashed update never became visible, and the account whose adds were all killed does not
    // exist, so an item appears only with the rename.
    EXPECT_EQ(readText(item("first")), "1");
    EXPECT_EQ(keychain.read(item("lost")).status, KeychainStatus::itemNotFound);

    // The owner key file, in the root, under the key lock.
    ASSERT_EQ(keyring->setPassphrase(asBytes("correct horse")), KeychainStatus::success);
    crashingWrite(
        [&] { keyring->changePassphrase(asBytes("correct horse"), asBytes("lost one")); });
    ASSERT_EQ(temporaries(temp.path()), 1u);
    // The old passphrase is still accepted here, which shows that the killed change did not take
    // effect.
    EXPECT_EQ(keyring->changePassphrase(asBytes("correct horse"), asBytes("battery staple")),
              KeychainStatus::success);
    EXPECT_EQ(temporaries(temp.path()), 0u);
}

// --- The owner key's passphrase and its derivation ------------------------------

// owner.key: magic (4), version (1), public key (32), then the pass count and the
// memory limit as big-endian 64-bit numbers.
constexpr std::size_t operationsOffset = 4 + 1 + 32;
// The pass count fills bytes 37 to 44 and the memory limit bytes 45 to 52. With big-endian storage
// the lowest bytes are therefore 44 and 52, the two the tampering test flips. A change to the
// file's layout has to be carried into both places.
constexpr std::size_t memoryOffset = operationsOffset + 8;

// Reads the most significant byte first, shifting what it has left by eight each time, so stored
// bytes ending in 01 00 give 256. A file too short for the field throws through at() and is not
// read past its end.
std::uint64_t storedNumber(const Bytes& file, std::size_t offset) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        value = value << 8 | file.at(offset + i);
    }
    return value;
}

// The inverse of storedNumber. The lowest byte goes to offset + 7 and the rest towards the front:
// 0x0102 puts 02 at offset + 7 and 01 at offset + 6, and 2^40 puts a single 1 at offset + 2.
void storeNumber(Bytes& file, std::size_t offset, std::uint64_t value) {
    for (std::size_t i = 0; i < 8; ++i) {
        file.at(offset + 7 - i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// The limits in owner.key are read before anything can be authenticated, so an altered file could
// demand any amount of memory or time. They have to be checked against bounds before the
// derivation starts and before the owner is asked.
TEST_F(KeychainTest, AnOwnerFileAskingForAnExcessiveDerivationIsRefusedAtOnce) {
    ASSERT_EQ(keyring->setPassphrase(asBytes("correct horse")), KeychainStatus::success);
    auto key = item("p");
    ASSERT_EQ(keychain.add(key, asBytes("v"), KeychainAccess::ownerPresence),
              KeychainStatus::success);
    const Bytes original = files::readFile(temp / "owner.key");

    struct Case {
        const char* name;
        std::size_t offset;
        std::uint64_t value;
    };
    // Were a cap missing, the memory cases would fail at once and the pass counts
    // would not end for hours.
    const Case cases[] = {
        {"memory limit 2^40", memoryOffset, 1ull << 40},
        {"memory limit 2^64-1", memoryOffset, ~0ull},
        {"pass count zero", operationsOffset, 0},
        {"pass count 2^32-1", operationsOffset, 0xFFFFFFFFull},
        {"pass count 2^64-1", operationsOffset, ~0ull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes altered = original;
        storeNumber(altered, c.offset, c.value);
        files::atomicReplace(temp / "owner.key", altered);
        prompt->enqueuePassphrase("correct horse");
        // The count is taken after the answer is queued and compared at the end of the case.
        // Queuing does not raise it, so any increase would mean the prompt was shown.
        const auto shown = prompt->promptCount();
        const auto started = std::chrono::steady_clock::now();

        auto result = keychain.read(key);
        EXPECT_EQ(result.status, KeychainStatus::decode);
        EXPECT_FALSE(result.value.has_value());
        EXPECT_TRUE(mentions(result.message, "may have been altered")) << result.message;
        EXPECT_FALSE(mentions(result.message, "correct horse"));
        AuthenticationContext context(clock);
        EXPECT_EQ(keyring->evaluate(context, "Unlock.", {"p"}), KeychainStatus::decode);
        EXPECT_EQ(keyring->changePassphrase(asBytes("correct horse"), asBytes("battery staple")),
                  KeychainStatus::decode);

        // The two seconds cover the read, the evaluation and the passphrase change together, since
        // all three parse the same file.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
        EXPECT_EQ(prompt->promptCount(), shown) << "nobody is asked for a file that cannot open";
        EXPECT_EQ(files::readFile(temp / "owner.key"), altered) << "the file is left as found";
    }
    // No answer is queued for this read. None of the five cases consumed the one it queued, so a
    // correct passphrase is still waiting.
    files::atomicReplace(temp / "owner.key", original);
    EXPECT_EQ(readText(key), "v");
}

// Checks the default in three places: the preset itself, a keyring built without limits, and the
// keyring a keychain makes for itself when it is given none.
TEST_F(KeychainTest, NewWrapsUseTheModeratePresetUnlessToldOtherwise) {
    EXPECT_EQ(
        PasswordHashLimits::moderate(),
        (PasswordHashLimits{crypto_pwhash_OPSLIMIT_MODERATE, crypto_pwhash_MEMLIMIT_MODERATE}));
    OwnerKeyring standard(temp / "standard", prompt);
    EXPECT_EQ(standard.limits(), PasswordHashLimits::moderate());
    Keychain ownKeyring(temp / "own", nullptr, clock);
    EXPECT_EQ(ownKeyring.keyring()->limits(), PasswordHashLimits::moderate());

    // The preset is confirmed from the written file as well as from the getter, because the stored
    // numbers are what a later unlock will use. The directory was not created beforehand, so the
    // keyring has to make it.
    ASSERT_EQ(standard.setPassphrase(asBytes("correct horse")), KeychainStatus::success);
    Bytes file = files::readFile(temp / "standard" / "owner.key");
    EXPECT_EQ(storedNumber(file, operationsOffset), crypto_pwhash_OPSLIMIT_MODERATE);
    EXPECT_EQ(storedNumber(file, memoryOffset), crypto_pwhash_MEMLIMIT_MODERATE);

    // Each call goes too far in one limit and stays low in the other, so both are shown to be
    // bounded when the keyring is constructed, before any file is written.
    EXPECT_THROW(OwnerKeyring(temp.path(), prompt, {0xFFFFFFFFull, crypto_pwhash_MEMLIMIT_MIN}),
                 std::invalid_argument);
    EXPECT_THROW(OwnerKeyring(temp.path(), prompt, {1, std::size_t(1) << 40}),
                 std::invalid_argument);
}

// Two keyrings with different limits share one owner.key. The stronger one upgrades the file
// during a successful unlock, since that is when it holds the passphrase needed to wrap the key
// again.
TEST_F(KeychainTest, AnUnlockRewrapsAnOwnerKeyWrappedUnderWeakerLimits) {
    ASSERT_EQ(keyring->setPassphrase(asBytes("correct horse")), KeychainStatus::success);
    auto key = item("rewrapped");
    ASSERT_EQ(keychain.add(key, asBytes("kept"), KeychainAccess::ownerPresence),
              KeychainStatus::success);
    const Bytes weak = files::readFile(temp / "owner.key");

    // Stronger than the minimum in both costs, and still cheap for a test.
    const PasswordHashLimits stronger{crypto_pwhash_OPSLIMIT_MIN + 1,
                                      crypto_pwhash_MEMLIMIT_MIN * 8};
    auto strongKeyring = std::make_shared<OwnerKeyring>(temp.path(), prompt, stronger, clock);
    Keychain strong(temp.path(), strongKeyring, clock);

    // Both failing reads go through the stronger keychain, so the unchanged file shows that a
    // wrong or missing passphrase does not trigger the upgrade.
    prompt->enqueuePassphrase("wrong passphrase");
    EXPECT_EQ(strong.read(key).status, KeychainStatus::authFailed);
    prompt->enqueueCancel();
    EXPECT_EQ(strong.read(key).status, KeychainStatus::userCanceled);
    EXPECT_EQ(files::readFile(temp / "owner.key"), weak) << "only a successful unlock re-wraps";

    prompt->enqueuePassphrase("correct horse");
    auto result = strong.read(key);
    ASSERT_TRUE(result.ok()) << result.message;
    EXPECT_EQ(toString(result.value->view()), "kept");
    const Bytes rewrapped = files::readFile(temp / "owner.key");
    // With libsodium's minimums of 1 pass and 8192 bytes, the file should now hold 2 passes and
    // 65536 bytes.
    EXPECT_EQ(storedNumber(rewrapped, operationsOffset), stronger.operations);
    EXPECT_EQ(storedNumber(rewrapped, memoryOffset), stronger.memoryBytes);
    // The first 37 bytes are the magic, version and public key. Items are sealed to that key, so a
    // re-wrap that produced a new pair would leave them all unreadable.
    EXPECT_TRUE(std::equal(weak.begin(), weak.begin() + operationsOffset, rewrapped.begin()))
        << "same owner key pair, so every item still opens";
    EXPECT_EQ(files::fileMode(temp / "owner.key"), 0600u);
    EXPECT_EQ(temporaries(temp.path()), 0u);

    // Under the default it is left alone, by this keyring and by a weaker one.
    for (auto* reader : {&strong, &keychain}) {
        prompt->enqueuePassphrase("correct horse");
        auto again = reader->read(key);
        ASSERT_TRUE(again.ok()) << again.message;
        EXPECT_EQ(toString(again.value->view()), "kept");
        EXPECT_EQ(files::readFile(temp / "owner.key"), rewrapped);
    }
    // And the passphrase is unchanged for an evaluation too.
    AuthenticationContext context(clock);
    prompt->enqueuePassphrase("correct horse");
    EXPECT_EQ(keyring->evaluate(context, "Unlock.", {"rewrapped"}), KeychainStatus::success);
}

// Length is counted in characters and not in bytes: seven two-byte letters make 14 bytes and are
// still too short. The same rule applies when setting and when changing a passphrase.
TEST_F(KeychainTest, APassphraseShorterThanTheMinimumIsRefusedWithASentence) {
    EXPECT_EQ(OwnerKeyring::minimumPassphraseLength, 8u);
    struct Case {
        const char* passphrase;
        bool accepted;
    };
    const Case cases[] = {
        {"", false},
        {"1234567", false},
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
         false},  // 7 characters, 14 bytes
        {"12345678", true},
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", true},  // 8 characters
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.passphrase);
        auto refusal = OwnerKeyring::passphraseRefusal(asBytes(c.passphrase));
        EXPECT_EQ(refusal.has_value(), !c.accepted);
        if (refusal) {
            EXPECT_EQ(*refusal, "The passphrase must be at least 8 characters long.");
        }
        // Only refused passphrases are passed to setPassphrase in the loop. Setting an accepted
        // one would create owner.key, and the call after the loop would then report duplicateItem.
        if (!c.accepted) {
            EXPECT_EQ(keyring->setPassphrase(asBytes(c.passphrase)), KeychainStatus::param);
            EXPECT_FALSE(keyring->hasPassphrase());
            EXPECT_FALSE(files::exists(temp / "owner.key"));
        }
    }
    ASSERT_EQ(keyring->setPassphrase(asBytes("12345678")), KeychainStatus::success);
    const Bytes before = files::readFile(temp / "owner.key");
    EXPECT_EQ(keyring->changePassphrase(asBytes("12345678"), asBytes("1234567")),
              KeychainStatus::param);
    EXPECT_EQ(files::readFile(temp / "owner.key"), before);
    // An existing passphrase still unlocks whatever its length: the minimum is for
    // new ones only.
    AuthenticationContext context(clock);
    prompt->enqueuePassphrase("12345678");
    EXPECT_EQ(keyring->evaluate(context, "Unlock.", {"a"}), KeychainStatus::success);
}

// --- Waiting for other processes -------------------------------------------------

TEST_F(KeychainTest, WaitingForAnotherHoldersLockBlocksNoOtherCall) {
    // A write that waits for a file lock held elsewhere must not hold up reads, status checks or
    // prompt changes on the same objects. The two cases wait on the keyring's lock in the root and
    // on the group's own lock.
    ASSERT_EQ(keyring->setPassphrase(asBytes("correct horse")), KeychainStatus::success);
    auto key = item("readable");
    ASSERT_EQ(keychain.add(key, asBytes("v"), KeychainAccess::afterFirstUnlock),
              KeychainStatus::success);
    const auto group = onlyItemFile(key).parent_path();

    struct Case {
        const char* name;
        std::filesystem::path lockFile;
        std::function<KeychainStatus()> waitingWrite;
    };
    const Case cases[] = {
        {"owner key", temp / "keys.lock",
         [&] {
             // The new passphrase equals the old one, so the write has to take the lock and
             // rewrite the file but leaves the passphrase as it was.
             return keyring->changePassphrase(asBytes("correct horse"), asBytes("correct horse"));
         }},
        {"group", group / "keychain.lock", [&] { return keychain.update(key, asBytes("v")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag is atomic because this thread reads it while the writer is still running. The
        // status is read only after join, which orders the accesses, and it starts as io so that a
        // write that never reported would fail the check.
        std::atomic<bool> finished{false};
        KeychainStatus written = KeychainStatus::io;
        std::thread writer;
        {
            // flock ties a lock to the open file and not to the process, so a second open of the
            // same path in this process conflicts just as another process would.
            files::FileLock other(c.lockFile);  // another process, as far as flock can tell
            writer = std::thread([&] {
                written = c.waitingWrite();
                finished = true;
            });
            // The pause gives the writer time to reach the lock. On a slow machine it might not
            // get there, which would weaken the check but not fail it.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // Meanwhile everything that needs no lock goes on.
            keyring->setPrompt(prompt);
            // These calls must return while the lock is still held. If one of them waited for the
            // writer, the test would hang, because the lock is released only at the end of this
            // block. EXPECT is used because leaving early would destroy a thread that has not been
            // joined, which ends the program.
            EXPECT_TRUE(keyring->canAuthenticateOwner());
            EXPECT_TRUE(keyring->publicKey().ok());
            EXPECT_EQ(readText(key), "v");
            EXPECT_TRUE(keychain.attributes(key).ok());
            EXPECT_FALSE(finished.load()) << "the write waits for the lock";
        }
        // The join stays outside the block, after the lock has been released. Inside it, the
        // writer and this thread would wait for each other.
        writer.join();
        EXPECT_EQ(written, KeychainStatus::success);
    }
}

// Two real processes add the same 100 accounts with different values. No write precedes the fork,
// so the children also race to create the device key and the group directory.
TEST_F(KeychainTest, RacingAddsFromTwoProcessesHaveExactlyOneWinnerEach) {
    constexpr int rounds = 100;
    int pipes[2][2];
    pid_t children[2];
    // The parent closes its write end before the next fork, so the second child does not inherit
    // it. If the first child dies early, the parent's read then sees the end of the pipe and fails
    // the assertion, where it would otherwise wait for ever.
    for (int p = 0; p < 2; ++p) {
        ASSERT_EQ(::pipe(pipes[p]), 0);
        children[p] = ::fork();
        ASSERT_GE(children[p], 0);
        if (children[p] == 0) {
            ::close(pipes[p][0]);
            // Each child builds its own keychain on the shared root, so the two can exclude each
            // other only through the files. The child leaves through _exit, which skips
            // destructors, so it does not remove the directory the others are using.
            Keychain own(temp.path(), nullptr, clock);
            std::string wins;
            for (int i = 0; i < rounds; ++i) {
                auto status = own.add(item("race-" + std::to_string(i)),
                                      asBytes("process " + std::to_string(p)),
                                      KeychainAccess::afterFirstUnlock);
                // One character is kept for each round: 1 for a win, 0 for a duplicate and x for
                // anything else. The parent can then line up the two strings by index.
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
        // A read from a pipe may return fewer bytes than asked for, so the loop goes on until all
        // 100 outcomes have arrived. The buffer has no terminating zero, which is why it is
        // assigned with an explicit length.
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
    // With x ruled out first, two different characters mean exactly one 1 and one 0. Equal ones
    // would mean that both adds won, and one value was lost, or that neither did.
    for (int i = 0; i < rounds; ++i) {
        ASSERT_NE(outcomes[0][i], 'x');
        ASSERT_NE(outcomes[1][i], 'x');
        EXPECT_NE(outcomes[0][i], outcomes[1][i]) << "round " << i;
        std::string winner = outcomes[0][i] == '1' ? "process 0" : "process 1";
        // The stored value must be the one from the process that was told it won. The parent reads
        // all items with the device key on disk, so the children must also have settled on a
        // single key.
        EXPECT_EQ(readText(item("race-" + std::to_string(i))), winner);
    }
}

}  // namespace keychain_tests
}  // namespace quorvane::platform
