/*
 * Drives MetadataStore against real files in temporary directories and checks both what it returns
 * and what it leaves on disk. The small helpers read and write the document without going through
 * a store, so the expected state comes from the bytes themselves. The decoding tests take the
 * whole tree's result as their reference and hold the rows-aside decoding and the store's own load
 * to it, errors included. The later tests strain the lock file and the replace step with forked
 * processes, threads, a lock held elsewhere and writers killed midway. There revocationGeneration
 * and everRevokedDeviceIDs serve as counters that show a lost or half-made change.
 */
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "Support/CrashingWriter.hpp"
#include "Support/ProcessHoldingLock.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace metadata_store_tests {

using quorvane::testing::TemporaryDirectory;
namespace files = platform::files;

std::string fileText(const std::filesystem::path& path) {
    return platform::toString(files::readFile(path));
}

// Throws when the text is not valid JSON, which the killed-writer test uses as its check that a
// document on disk is whole.
nlohmann::json fileJSON(const std::filesystem::path& path) {
    return nlohmann::json::parse(fileText(path));
}

// Plants a document without taking the store's lock, so callers use it while no store call is
// running. The directory is made first because a test may plant a file before the store has been
// used and has made it.
void writeText(const std::filesystem::path& path, const std::string& text) {
    files::createDirectories(path.parent_path(), 0700);
    files::atomicReplace(path, platform::asBytes(text));
}

TEST(MetadataStoreTest, FirstLoadMakesTheDirectoryAndLockButNoDocument) {
    TemporaryDirectory temp;
    // Neither `a` nor `a/b` exists yet, so the load has to create several levels and not just the
    // last one.
    MetadataStore store(temp / "a/b/metadata");
    QuorvaneMetadata document = store.load();
    EXPECT_EQ(document.schemaVersion, 30);
    EXPECT_EQ(files::fileMode(temp / "a/b/metadata"), 0700u);
    EXPECT_EQ(files::fileMode(store.lockURL()), 0600u);
    // A read of a missing document hands back a fresh one in memory; writing it is left to the
    // first update.
    EXPECT_FALSE(files::exists(store.fileURL()));
}

TEST(MetadataStoreTest, FirstUpdateWritesAPrivateStampedDocument) {
    TemporaryDirectory temp;
    MetadataStore store(temp.path());
    // With the umask cleared, nothing but the store's own choice of mode can make the file 0600.
    // The umask belongs to the whole process, so it is put back before the checks run.
    mode_t previous = ::umask(0);
    auto saved =
        store.update([](QuorvaneMetadata& document) { document.revocationGeneration = 7; });
    ::umask(previous);
    EXPECT_EQ(saved.revocationGeneration, 7);
    EXPECT_EQ(files::fileMode(store.fileURL()), 0600u);
    auto json = fileJSON(store.fileURL());
    EXPECT_EQ(json["schemaVersion"], 30);
    EXPECT_EQ(json["revocationGeneration"], 7);
    EXPECT_EQ(store.load().revocationGeneration, 7);
    // A temporary left behind by the replace step would have neither expected extension:
    // metadata.json must end in .json and whatever else is found must end in .lock.
    for (auto& entry : std::filesystem::directory_iterator(temp.path())) {
        EXPECT_EQ(entry.path().extension(),
                  entry.path().filename() == "metadata.json" ? ".json" : ".lock");
    }
}

TEST(MetadataStoreTest, UpdateResultReturnsTheClosuresValueAfterSaving) {
    TemporaryDirectory temp;
    MetadataStore store(temp.path());
    // The closure's return value, 41, is unrelated to the 3 it stores, so the two checks below
    // tell the returned result apart from the saved document.
    int result = store.updateResult([](QuorvaneMetadata& document) {
        document.revocationGeneration = 3;
        return 41;
    });
    EXPECT_EQ(result, 41);
    EXPECT_EQ(store.load().revocationGeneration, 3);
}

TEST(MetadataStoreTest, AThrowingClosureLeavesTheFileByteForByte) {
    TemporaryDirectory temp;
    MetadataStore store(temp.path());
    store.update([](QuorvaneMetadata& document) { document.revocationGeneration = 1; });
    std::string before = fileText(store.fileURL());
    // The closure changes its document before it throws. The edit must die with the in-memory
    // copy, and the exception must reach the caller instead of being swallowed by the store.
    EXPECT_THROW(store.update([](QuorvaneMetadata& document) {
        document.revocationGeneration = 99;
        throw QuorvaneError::policyDenied("No.");
    }),
                 QuorvaneError);
    EXPECT_EQ(fileText(store.fileURL()), before);
}

TEST(MetadataStoreTest, ANoOpUpdateRewritesAndUpgradesAnOlderDocument) {
    TemporaryDirectory temp;
    MetadataStore store(temp.path());
    writeText(store.fileURL(), R"({"schemaVersion": 12, "revocationGeneration": 2})");
    // A load reports the version as stored, 12, and does not upgrade it. The upgrade to 30 happens
    // at the save below, so an update whose closure changes nothing must still write the file.
    EXPECT_EQ(store.load().schemaVersion, 12);
    store.update([](QuorvaneMetadata&) {});
    auto json = fileJSON(store.fileURL());
    EXPECT_EQ(json["schemaVersion"], 30);
    EXPECT_EQ(json["revocationGeneration"], 2);
}

// Each content is tried through load() and then through update(), since an update reads before it
// writes and must stop at the same error. Version 31 is one above the 30 this store writes, the
// nearest version it has to refuse.
TEST(MetadataStoreTest, UnreadableDocumentsAreReportedAndNeverOverwritten) {
    struct Case {
        const char* name;
        std::string content;
        std::string messagePrefix;
    };
    const std::vector<Case> cases = {
        {"newer version", R"({"schemaVersion": 31})", "Unsupported local metadata version."},
        {"not JSON", "this is not json", "Could not read local metadata: "},
        {"not an object", "[1, 2]", "Could not read local metadata: "},
        {"wrong scalar type", R"({"schemaVersion": "thirty"})", "Could not read local metadata: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory temp;
        MetadataStore store(temp.path());
        writeText(store.fileURL(), c.content);
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                if (attempt == 0) {
                    store.load();
                } else {
                    store.update(
                        [](QuorvaneMetadata& document) { document.revocationGeneration = 5; });
                }
                ADD_FAILURE() << "expected a storage error";
            } catch (const QuorvaneError& error) {
                EXPECT_EQ(error.kind(), QuorvaneError::Kind::storage);
                // Searching backwards from position 0 can match only at the start, so this is a
                // starts-with test. The parser's own detail may follow the prefix.
                EXPECT_EQ(error.errorDescription().rfind(c.messagePrefix, 0), 0u)
                    << error.errorDescription();
            }
        }
        // Compared after both attempts, so an update that replaced the unreadable file with a
        // fresh document holding generation 5 would show here.
        EXPECT_EQ(fileText(store.fileURL()), c.content);
    }
}

// The document the whole tree of `text` decodes to, or the error its decoding reports.
std::pair<std::optional<QuorvaneMetadata>, std::string> readWhole(const std::string& text,
                                                                  Date now) {
    // Either the document or the error text is filled in, never both. Only DecodingError is turned
    // into a result; another exception escapes and fails the test. The parse result is
    // dereferenced unchecked, so `text` has to be valid JSON.
    try {
        return {QuorvaneMetadata::fromJSON(*platform::parseJSON(text), now), ""};
    } catch (const DecodingError& error) {
        return {std::nullopt, error.what()};
    }
}

// The store decodes the vault items one at a time from their own texts rather than from
// the whole tree: every document reads to the same document, or fails with the same
// error, as the whole tree decodes.
TEST(MetadataStoreTest, ItemsReadFromTheirOwnTextsGiveWhatTheWholeTreeGives) {
    VaultItem item;
    item.id = UUID::parse("00000003-F1C5-4000-8000-000000000005").value();
    item.label = "Deploy key";
    item.keychainAccount = "item.one";
    item.vaultID = QuorvaneMetadata::defaultVaultID;
    item.createdAt = platform::parseISO8601("2026-09-10T08:30:00Z").value();
    item.fields = {VaultItemField::secret(item.id, "Note", "item.one", std::nullopt)};
    const std::string row = item.toJSON().dump();
    const std::string vault = Vault::personal(item.createdAt).toJSON().dump();
    // `rest` is appended after the vaultItems member, which lets a case repeat that key or add a
    // second fault behind the items.
    const auto withItems = [&](const std::string& items, const std::string& rest = "") {
        return "{\"schemaVersion\": 30, \"vaults\": [" + vault + "], \"vaultItems\": " + items +
               rest + "}";
    };
    // The texts with two vaultItems members check that setting rows aside settles on the same
    // occurrence as the whole tree does. Those that pair the row 7 with a wrongly typed
    // `projects`, or good rows with a bad `audit`, check that the same one of the possible errors
    // is reported.
    const std::string texts[] = {
        withItems("[" + row + ", " + row + "]"),
        withItems("[]"),
        withItems("null"),
        withItems("{}"),
        withItems("\"rows\""),
        withItems("[" + row + ", \"not a row\"]"),
        withItems("[" + row + ", {\"id\": \"" + item.id.toString() + "\", \"label\": 5}]"),
        withItems("[{\"label\": \"no identifier\"}]"),
        withItems("[" + row + "]", ", \"vaultItems\": [7]"),
        withItems("[7]", ", \"vaultItems\": [" + row + "]"),
        withItems("[7]", ", \"vaultItems\": null"),
        withItems("[7]", ", \"projects\": {}"),
        withItems("[" + row + "]", ", \"audit\": {}"),
        withItems("[" + row + "]", ", \"audit\": [7]"),
        // Texts the quick reader leaves to nlohmann's parser, read whole.
        "\xEF\xBB\xBF" + withItems("[" + row + "]"),
        withItems("[" + row + "]", ", \"audit\": [-0]"),
        "[" + row + "]",
    };
    // Decoding takes the time of reading as an argument, so both ways are given one fixed time;
    // two clock readings could make equal texts decode to different documents.
    const Date now = platform::parseISO8601("2026-12-01T12:00:00Z").value();
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const auto [whole, wholeError] = readWhole(text, now);
        // Success and failure are both legitimate here. Whichever way this decoding ends, `whole`
        // must have ended the same way, and on failure the error texts must be identical.
        try {
            const auto apart = QuorvaneMetadata::fromJSONWithRowsAside(
                *platform::parseJSONSettingRowsAside(text, QuorvaneMetadata::rowsAsideKey), now);
            ASSERT_TRUE(whole) << "read, where the whole tree fails: " << wholeError;
            EXPECT_EQ(apart, *whole);
        } catch (const DecodingError& error) {
            EXPECT_FALSE(whole) << "failed, where the whole tree reads: " << error.what();
            EXPECT_EQ(error.what(), wholeError);
        }

        TemporaryDirectory temp;
        MetadataStore store(temp.path());
        writeText(store.fileURL(), text);
        try {
            const QuorvaneMetadata loaded = store.load();
            ASSERT_TRUE(whole);
            // load() is not handed the fixed `now` that `whole` was decoded with, so the
            // comparison is limited to the items and leaves out the rest of the document.
            EXPECT_EQ(loaded.vaultItems, whole->vaultItems);
        } catch (const QuorvaneError& error) {
            EXPECT_FALSE(whole) << error.errorDescription();
            // The store turns the decoding error into a QuorvaneError and puts its own prefix in
            // front; the decoder's message must survive unaltered behind it.
            EXPECT_EQ(error.errorDescription(), "Could not read local metadata: " + wholeError);
        }
    }
}

// A document of `count` vault items of several shapes (types, providers, text and
// secret fields, attachments, folders), each row written as `rowText` gives it.
std::string documentWithItems(std::size_t count,
                              const std::function<std::string(std::size_t, const std::string&)>&
                                  rowText = [](std::size_t, const std::string& row) { return row; }) {
    const Date created = platform::parseISO8601("2026-09-10T08:30:00Z").value();
    // Builds a repeatable identifier from a kind and an index: id(3, 5) gives
    // 00000003-F1C5-4000-8000-000000000005. The kind has to stay a single digit and the index
    // within twelve, or the text no longer has the length of a UUID and value() throws.
    const auto id = [](std::size_t kind, std::size_t index) {
        char text[64];
        std::snprintf(text, sizeof text, "0000000%zu-F1C5-4000-8000-%012zu", kind, index);
        return UUID::parse(text).value();
    };
    std::string rows;
    for (std::size_t i = 0; i < count; ++i) {
        VaultItem item;
        item.id = id(3, i);
        item.label = "Item " + std::to_string(i);
        item.keychainAccount = "item." + std::to_string(i);
        item.vaultID = QuorvaneMetadata::defaultVaultID;
        item.createdAt = created + std::chrono::seconds(i);
        // The remainders by 4, 3, 5, 2 and 7 vary independently, so the optional parts mix. Item
        // 12, for example, is an apiKey with a provider and a URL field but no credential version
        // or attachment, while item 0 has every part.
        item.storedType = std::array{"apiKey", "password", "secureNote", "custom"}[i % 4];
        if (i % 3 == 0) {
            item.provider = Provider::allCases()[i % Provider::caseCount];
        }
        // Has to come before the fields are built, because the secret field below copies the
        // item's credential version.
        if (i % 5 == 0) {
            item.credentialVersion = id(4, i);
        }
        item.fields = {VaultItemField::secret(id(5, i), "Key", item.keychainAccount,
                                              item.credentialVersion)};
        if (i % 2 == 0) {
            item.fields.push_back(
                VaultItemField::plain(id(6, i), "URL", "https://example.com/" + std::to_string(i)));
        }
        if (i % 7 == 0) {
            item.attachments.emplace_back("attachment-" + std::to_string(i), item.vaultID,
                                          "text/plain", "note.txt", 12 + i,
                                          VaultAttachmentRole::document, std::nullopt, created);
        }
        // The separator is added outside rowText, so a row swapped for another text keeps its
        // index i in the array. Tests that expect an error naming vaultItems[i] depend on that.
        rows += (i == 0 ? "" : ", ") + rowText(i, item.toJSON().dump());
    }
    const std::string vault = Vault::personal(created).toJSON().dump();
    return "{\"schemaVersion\": 30, \"vaults\": [" + vault + "], \"vaultItems\": [" + rows + "]}";
}

// The items are read in runs, on as many threads as asked for: whatever run an unreadable
// item falls in, and whatever else fails after it, in the same run or a later one, the
// error is the first unreadable item's, exactly as the whole tree's reading reports it.
TEST(MetadataStoreTest, ItemsReadOnSeveralThreadsReportTheFirstUnreadableItem) {
    constexpr std::size_t run = QuorvaneMetadata::rowsDecodedTogether;
    // Makes four full runs and a fifth of five items. The last index, 4 * run + 4, therefore falls
    // in a short run, which a division that handled full runs alone would drop.
    const std::size_t count = 4 * run + 5;
    // Apart from the bare 7, each text carries the fields of a row and breaks just the one it is
    // named after. The faults give different messages, so reporting the wrong item is noticed by
    // its text as well as by its index.
    const std::map<std::string, std::string> unreadable = {
        {"not an object", "7"},
        {"label of the wrong kind", R"({"id": "00000003-F1C5-4000-8000-000000000001", "label": 5,
           "keychainAccount": "a", "createdAt": "2026-09-10T08:30:00Z"})"},
        {"no identifier", R"({"label": "x", "keychainAccount": "a",
           "createdAt": "2026-09-10T08:30:00Z"})"},
        {"no date", R"({"id": "00000003-F1C5-4000-8000-000000000001", "label": "x",
           "keychainAccount": "a", "createdAt": "yesterday"})"},
    };
    using Bad = std::map<std::size_t, std::string>;
    // Faults sit at the edges of runs: run - 1 is the last item of the first run and run the first
    // of the second. Pairs across that edge let a later run fail before an earlier one has
    // finished, and the lower index must still win. The empty case is the control in which
    // everything reads.
    const std::vector<Bad> cases = {
        {},
        {{0, "not an object"}},
        {{run - 1, "no date"}},
        {{run, "no identifier"}},
        {{run - 1, "not an object"}, {run, "label of the wrong kind"}},
        {{run + 1, "label of the wrong kind"}, {3 * run + 2, "no date"}},
        {{2 * run + 3, "no identifier"}, {2 * run + 4, "not an object"}, {count - 1, "no date"}},
        {{count - 1, "not an object"}},
        {{1, "no date"}, {2, "not an object"}, {run, "not an object"}, {2 * run, "no date"},
         {3 * run, "label of the wrong kind"}, {4 * run, "no identifier"}},
    };
    const Date now = platform::parseISO8601("2026-12-01T12:00:00Z").value();
    for (const Bad& bad : cases) {
        // Swaps in the unreadable text at the chosen indexes and keeps the generated row
        // everywhere else.
        const std::string text = documentWithItems(count, [&](std::size_t i, const std::string& row) {
            const auto found = bad.find(i);
            return found == bad.end() ? row : unreadable.at(found->second);
        });
        const auto [whole, wholeError] = readWhole(text, now);
        ASSERT_EQ(whole.has_value(), bad.empty());
        if (!bad.empty()) {
            // Checks the reference itself before anything is held to it. The map is ordered by
            // index, so begin() is the first unreadable item, and its position must appear in the
            // whole tree's error.
            ASSERT_NE(wholeError.find("vaultItems[" + std::to_string(bad.begin()->first) + "]"),
                      std::string::npos)
                << wholeError;
        }
        const auto read =
            platform::parseJSONSettingRowsAside(text, QuorvaneMetadata::rowsAsideKey);
        // Setting rows aside does not judge them: an unreadable row is still counted, and it fails
        // only when the rows are decoded below.
        ASSERT_TRUE(read && read->rows && read->rows->size() == count);
        // The same parsed result is decoded again for each thread count. The items make five runs,
        // so 16 asks for more threads than there are runs to share out, and 1 covers reading
        // without any sharing.
        for (const std::size_t threads : {1, 2, 3, 4, 16}) {
            SCOPED_TRACE(::testing::Message()
                         << threads << " threads, first unreadable item "
                         << (bad.empty() ? std::string("none") : std::to_string(bad.begin()->first)));
            try {
                const QuorvaneMetadata apart =
                    QuorvaneMetadata::fromJSONWithRowsAside(*read, now, threads);
                ASSERT_TRUE(whole) << "read, where the whole tree fails: " << wholeError;
                EXPECT_EQ(apart, *whole);
            } catch (const DecodingError& error) {
                EXPECT_FALSE(whole) << "failed, where the whole tree reads: " << error.what();
                EXPECT_EQ(error.what(), wholeError);
            }
        }
    }
}

// A crowded vault's list of items read on several threads, and by the store as the window
// reads it, is the document the whole tree gives.
TEST(MetadataStoreTest, ACrowdedListReadOnSeveralThreadsIsTheWholeTreesDocument) {
    const std::string text = documentWithItems(10'000);
    const Date now = platform::parseISO8601("2026-12-01T12:00:00Z").value();
    const QuorvaneMetadata whole = QuorvaneMetadata::fromJSON(*platform::parseJSON(text), now);
    ASSERT_EQ(whole.vaultItems.size(), 10'000U);
    const auto read = platform::parseJSONSettingRowsAside(text, QuorvaneMetadata::rowsAsideKey);
    ASSERT_TRUE(read && read->rows);
    // The thread count is given here, while the load further down leaves that choice to the store;
    // both must arrive at the same items in the same order.
    EXPECT_EQ(QuorvaneMetadata::fromJSONWithRowsAside(*read, now, 4), whole);

    TemporaryDirectory temp;
    MetadataStore store(temp.path());
    writeText(store.fileURL(), text);
    EXPECT_EQ(store.load().vaultItems, whole.vaultItems);
}

TEST(MetadataStoreTest, ReplacementsKeepTheOwnersModeAndADeletedFileComesBackPrivate) {
    TemporaryDirectory temp;
    MetadataStore store(temp.path());
    store.update([](QuorvaneMetadata&) {});
    ::chmod(store.fileURL().c_str(), 0644);
    // The owner's 0644 must survive even though an update puts a new file in the old one's place,
    // so the mode has to be carried over from the file being replaced.
    store.update([](QuorvaneMetadata&) {});
    EXPECT_EQ(files::fileMode(store.fileURL()), 0644u);
    // With no file left there is no mode to carry over, and the next update must fall back to 0600
    // rather than remember 0644.
    std::filesystem::remove(store.fileURL());
    store.update([](QuorvaneMetadata&) {});
    EXPECT_EQ(files::fileMode(store.fileURL()), 0600u);
    ::chmod(store.lockURL().c_str(), 0666);
    ::chmod(temp.path().c_str(), 0755);
    // The lock file and the directory are treated differently from the document: modes loosened to
    // 0666 and 0755 are tightened again by the next update.
    store.update([](QuorvaneMetadata&) {});
    EXPECT_EQ(files::fileMode(store.lockURL()), 0600u);
    EXPECT_EQ(files::fileMode(temp.path()), 0700u);
}

TEST(MetadataStoreTest, AStoreCallInsideAnUpdateFailsAtOnce) {
    TemporaryDirectory temp;
    MetadataStore store(temp.path());
    MetadataStore other(temp.path());
    // The second store is a separate object on the same directory, so the nesting has to be
    // recognised by directory and not by store object. A nested call that waited for the lock
    // instead would never return, since the outer update ends only after its closure does.
    for (MetadataStore* nested : {&store, &other}) {
        EXPECT_THROW(store.update([&](QuorvaneMetadata&) { nested->load(); }), QuorvaneError);
        try {
            store.update([&](QuorvaneMetadata&) { nested->update([](QuorvaneMetadata&) {}); });
        } catch (const QuorvaneError& error) {
            EXPECT_EQ(error.kind(), QuorvaneError::Kind::storage);
            EXPECT_NE(error.errorDescription().find("already being changed"), std::string::npos);
        }
    }
    // The nested errors unwound through the outer update, so whatever marks the directory as being
    // changed must be cleared on that path too.
    EXPECT_NO_THROW(store.load()) << "the store is usable again afterwards";
}

TEST(MetadataStoreTest, TwoProcessesAppendingConcurrentlyLoseNothing) {
    TemporaryDirectory temp;
    constexpr int perProcess = 100;
    pid_t children[2];
    for (int p = 0; p < 2; ++p) {
        children[p] = ::fork();
        ASSERT_GE(children[p], 0);
        // The child builds its store after the fork, so no store state is shared with the other
        // writer. It leaves through _exit, which runs neither destructors nor exit handlers, so
        // the inherited `temp` and the test framework are not torn down a second time.
        if (children[p] == 0) {
            MetadataStore store(temp.path());
            for (int i = 0; i < perProcess; ++i) {
                store.update([&](QuorvaneMetadata& document) {
                    // Names run from p0-0 to p1-99 with no repeats. If one process saved over a
                    // document it had read before the other's save, the other's name would vanish
                    // and the set would hold fewer than 200.
                    document.everRevokedDeviceIDs.insert("p" + std::to_string(p) + "-" +
                                                         std::to_string(i));
                });
            }
            ::_exit(0);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    MetadataStore store(temp.path());
    EXPECT_EQ(store.load().everRevokedDeviceIDs.size(), 2u * perProcess);
}

TEST(MetadataStoreTest, AProcessKilledMidUpdateNeverLeavesAHalfWrittenDocument) {
    // Kill the writer at several points of a run of 200 updates; the document must
    // always read back whole.
    for (int delayMicroseconds : {500, 3000, 9000, 20000, 45000}) {
        SCOPED_TRACE(delayMicroseconds);
        TemporaryDirectory temp;
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            MetadataStore store(temp.path());
            for (int i = 0; i < 200; ++i) {
                store.update([&](QuorvaneMetadata& document) {
                    // The padding adds over 200 bytes per update, so the document grows past
                    // 40,000 bytes in a full run and later writes take longer, which gives the
                    // kill more chance to land inside one.
                    document.everRevokedDeviceIDs.insert(std::string(200, 'x') + std::to_string(i));
                });
            }
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds));
        ::kill(child, SIGKILL);
        int status = 0;
        // The child's status is not checked, because a fast child may have finished before the
        // signal. Waiting still matters: it guarantees that the writer is gone before the file is
        // examined.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        MetadataStore store(temp.path());
        QuorvaneMetadata document;
        ASSERT_NO_THROW(document = store.load());
        // An early kill can come before the first save, and then there is no document to parse.
        if (files::exists(store.fileURL())) {
            EXPECT_NO_THROW(fileJSON(store.fileURL()));
        }
        // A writer killed while holding the lock must not leave it held; this update needs to take
        // it again and save.
        EXPECT_NO_THROW(store.update([](QuorvaneMetadata&) {}));
    }
}

TEST(MetadataStoreTest, DirectoryResolutionHonoursTheOverrideOutsideProduction) {
    auto development =
        platform::BundleSettings::fromJSON({{"QuorvaneBuildChannel", "development-signed"}});
    auto production =
        platform::BundleSettings::fromJSON({{"QuorvaneBuildChannel", "production-signed"}});
    auto undeclared = platform::BundleSettings::empty();
    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "/";
    auto standard = MetadataStore::standardDirectory();
    EXPECT_EQ(standard.filename(), "QuorvaneBrightloam20260910");

    struct Case {
        MetadataStore::Environment environment;
        const platform::BundleSettings* bundle;
        std::filesystem::path expected;
    };
    // In the first case the tilde becomes the home directory, `.` is dropped, `data/..` cancels
    // out and the trailing slash goes, leaving qv/meta. A relative path is resolved against the
    // current directory. The override is ignored for a production bundle and equally for one that
    // declares no channel, so a missing declaration counts as the stricter case.
    const std::vector<Case> cases = {
        {{{"QUORVANE_METADATA_DIRECTORY", "~/qv/./data/../meta/"}},
         &development,
         std::filesystem::path(home) / "qv/meta"},
        {{{"QUORVANE_METADATA_DIRECTORY", "/tmp/x"}}, &development, "/tmp/x"},
        {{{"QUORVANE_METADATA_DIRECTORY", "rel/dir"}},
         &development,
         std::filesystem::current_path() / "rel/dir"},
        {{{"QUORVANE_METADATA_DIRECTORY", ""}}, &development, standard},
        {{}, &development, standard},
        {{{"QUORVANE_METADATA_DIRECTORY", "/tmp/x"}}, &production, standard},
        {{{"QUORVANE_METADATA_DIRECTORY", "/tmp/x"}}, &undeclared, standard},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MetadataStore::resolvedDirectory(c.environment, *c.bundle), c.expected);
    }
    EXPECT_EQ(MetadataStore::buildChannel(development), "development-signed");
}

TEST(MetadataStoreTest, WaitingForAnotherProcessesLockHoldsUpNoOtherStore) {
    using namespace std::chrono_literals;
    TemporaryDirectory busyDirectory;
    TemporaryDirectory freeDirectory;
    MetadataStore busy(busyDirectory.path());
    busy.update([](QuorvaneMetadata& document) { document.revocationGeneration = 1; });
    // Has to follow the first update, which creates the lock file and needs the lock itself.
    quorvane::testing::ProcessHoldingLock holder(busy.lockURL());

    auto reading = std::async(std::launch::async, [&] { return busy.load(); });
    auto changing = std::async(std::launch::async, [&] {
        return busy.update([](QuorvaneMetadata& document) { document.revocationGeneration += 1; });
    });
    // The checks up to the release are non-fatal on purpose of order: a future from std::async
    // waits in its destructor, and these are destroyed before `holder`, so returning early would
    // wait on calls that are still blocked by the lock.
    EXPECT_EQ(reading.wait_for(300ms), std::future_status::timeout)
        << "the lock belongs to another process";
    MetadataStore elsewhere(freeDirectory.path());
    auto unrelated = std::async(std::launch::async, [&] {
        elsewhere.update([](QuorvaneMetadata& document) { document.revocationGeneration = 9; });
        return elsewhere.load().revocationGeneration;
    });
    // The bound is generous for a slow machine; what counts is that this work finishes while the
    // other directory's lock is still held, as the poll of `changing` just below confirms.
    EXPECT_EQ(unrelated.wait_for(10s), std::future_status::ready)
        << "a store of another directory waited for this directory's lock";
    EXPECT_EQ(changing.wait_for(0s), std::future_status::timeout);

    // The lock must be released before get() is called on either blocked future, or the test would
    // wait forever.
    EXPECT_TRUE(holder.release());
    EXPECT_EQ(unrelated.get(), 9);
    EXPECT_EQ(changing.get().revocationGeneration, 2);
    auto read = reading.get().revocationGeneration;
    // The read and the change queue for the same lock and either may get it first: the read sees 1
    // if it goes before the change and 2 if after.
    EXPECT_TRUE(read == 1 || read == 2) << read;
    EXPECT_EQ(busy.load().revocationGeneration, 2);
}

// Whatever is planted at the document's name in place of the document (a named pipe
// nobody writes, a directory, a link, a sparse file past the largest document) is refused
// at once by a read and by a change, saying which file and what it is, and changes nothing;
// the document put back reads as before.
TEST(MetadataStoreTest, WhatIsNotADocumentAtItsNameIsRefusedAtOnce) {
    TemporaryDirectory temp;
    MetadataStore store(temp / "metadata");
    store.update([](QuorvaneMetadata& document) { document.revocationGeneration = 7; });
    // The real document is kept beside the store's directory, not in it, so the store's own
    // handling of its directory cannot touch it.
    const auto kept = temp / "kept.json";
    std::filesystem::rename(store.fileURL(), kept);
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> plant;
        const char* said;
    };
    // A named pipe without a writer would block an ordinary open for reading. The link points at
    // the good document, so refusing it depends on the link itself and not on its content. The
    // sparse file is one byte over the limit, 268435457 bytes, and would be costly to read if its
    // size were not checked first.
    const Case cases[] = {
        {"named pipe", [](const auto& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
         "it is a named pipe, not a regular file"},
        {"directory", [](const auto& at) { std::filesystem::create_directory(at); },
         "it is a directory, not a regular file"},
        {"link", [&](const auto& at) { std::filesystem::create_symlink(kept, at); },
         "it is a symbolic link"},
        {"sparse file",
         [](const auto& at) {
             std::ofstream(at).close();
             std::filesystem::resize_file(at, MetadataStore::largestDocumentBytes + 1);
         },
         "it is larger than the 268435456 bytes such a file may hold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.plant(store.fileURL());
        const auto began = std::chrono::steady_clock::now();
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                if (attempt == 0) {
                    (void)store.load();
                } else {
                    store.update([](QuorvaneMetadata& document) { document.revocationGeneration = 8; });
                }
                ADD_FAILURE() << "read";
            } catch (const QuorvaneError& error) {
                EXPECT_EQ(error.kind(), QuorvaneError::Kind::storage);
                EXPECT_EQ(error.errorDescription().rfind(
                              std::string("Could not read local metadata: Reading the file "
                                          "failed for \"metadata.json\": ") +
                                  c.said,
                              0),
                          0u)
                    << error.errorDescription();
            }
        }
        // Covers both attempts together. Waiting on the pipe or reading the oversized file through
        // would exceed it.
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(1));
        // remove_all deletes a symbolic link itself and does not follow it, so kept.json outlives
        // the link case.
        std::filesystem::remove_all(store.fileURL());
    }
    std::filesystem::rename(kept, store.fileURL());
    // A refused update would have stored 8. Finding 7 shows that none of them reached the kept
    // document, not even through the link.
    EXPECT_EQ(store.load().revocationGeneration, 7);
}

TEST(MetadataStoreTest, ThreadsOfOneProcessLoseNoChange) {
    // Two stores on one directory, two threads on each: the lock file alone keeps
    // every read-modify-write whole.
    TemporaryDirectory temp;
    MetadataStore first(temp.path());
    MetadataStore second(temp.path());
    constexpr int threads = 4;
    constexpr int perThread = 25;
    std::atomic<int> failures = 0;
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([&, t] {
            // Even threads use one store and odd threads the other, so there is contention both
            // within a store object and between two objects.
            MetadataStore& store = t % 2 == 0 ? first : second;
            for (int i = 0; i < perThread; ++i) {
                try {
                    store.update([&](QuorvaneMetadata& document) {
                        document.everRevokedDeviceIDs.insert("t" + std::to_string(t) + "-" +
                                                             std::to_string(i));
                        document.revocationGeneration += 1;
                    });
                } catch (...) {
                    // An exception leaving a thread's function would end the whole process, so
                    // failures are counted here and checked after the threads have joined.
                    ++failures;
                }
            }
        });
    }
    for (auto& thread : running) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    auto document = first.load();
    EXPECT_EQ(document.everRevokedDeviceIDs.size(), std::size_t{threads * perThread});
    // The counter catches what distinct names alone might not make plain: two updates starting
    // from the same document would both write the same next value, and the total would fall short
    // of 4 * 25 = 100.
    EXPECT_EQ(document.revocationGeneration, threads * perThread);
    EXPECT_EQ(second.load(), document);
}

TEST(MetadataStoreTest, ATemporaryLeftByAWriterKilledBeforeItsRenameGoesWithTheNextWrite) {
    // Matches `metadata-`, 36 characters of uppercase hex digits and hyphens, then `.tmp`. A
    // change to how temporaries are named must be made here too, or the counts below would find
    // none.
    const std::regex temporary("^metadata-[0-9A-F-]{36}\\.tmp$");
    auto temporaries = [&](const std::filesystem::path& directory) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(directory)) {
            auto name = entry.path().filename().string();
            if (std::regex_match(name, temporary)) {
                names.push_back(name);
            }
        }
        return names;
    };
    for (bool documentExists : {false, true}) {
        SCOPED_TRACE(documentExists ? "replacing a document" : "first document");
        TemporaryDirectory temp;
        MetadataStore store(temp.path());
        if (documentExists) {
            store.update([](QuorvaneMetadata& document) { document.revocationGeneration = 1; });
        }
        for (int killed = 0; killed < 2; ++killed) {
            // The writer dies at the rename step, when its temporary is written but has not taken
            // the document's place. Generation 50 marks its change, so it would be recognised if
            // it landed.
            quorvane::testing::writeKilledAt(files::ReplaceStep::rename, [&] {
                MetadataStore dying(temp.path());
                dying.update(
                    [](QuorvaneMetadata& document) { document.revocationGeneration = 50; });
            });
        }
        // The second writer swept the first one's temporary before it died too.
        ASSERT_EQ(temporaries(temp.path()).size(), 1u) << "only the last killed writer's is left";
        EXPECT_EQ(store.load().revocationGeneration, documentExists ? 1 : 0)
            << "no killed writer's change landed";

        // Adding 2 shows which document the update started from: 1 becomes 3 and a fresh 0 becomes
        // 2, while a killed writer's 50 would give 52.
        store.update([](QuorvaneMetadata& document) { document.revocationGeneration += 2; });
        EXPECT_EQ(temporaries(temp.path()), std::vector<std::string>{});
        EXPECT_EQ(store.load().revocationGeneration, documentExists ? 3 : 2);
        // The regular expression sees only names of the expected form; this pass also catches
        // leftovers under another name.
        for (auto& entry : std::filesystem::directory_iterator(temp.path())) {
            auto name = entry.path().filename();
            EXPECT_TRUE(name == "metadata.json" || name == "metadata.lock") << name;
        }
    }
}

}  // namespace metadata_store_tests
}  // namespace quorvane
