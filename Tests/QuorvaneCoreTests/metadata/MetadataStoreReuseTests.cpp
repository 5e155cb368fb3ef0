// A store reuses the document it decoded from the bytes it last read or wrote. These
// tests hold every read to what decoding the file's current bytes at that moment gives.
#include <fcntl.h>
#include <gtest/gtest.h>

#include "QuorvanePlatform/Crypto.hpp"
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace metadata_store_reuse_tests {

using namespace std::chrono_literals;
using quorvane::testing::TemporaryDirectory;
namespace files = platform::files;

std::string fileText(const std::filesystem::path& path) {
    return platform::toString(files::readFile(path));
}

// What a process that never saw the file before reads from it now.
QuorvaneMetadata decodedFile(const std::filesystem::path& path) {
    return QuorvaneMetadata::fromJSON(nlohmann::json::parse(fileText(path)));
}

void writeText(const std::filesystem::path& path, const std::string& text) {
    files::atomicReplace(path, platform::asBytes(text));
}

const Date at = platform::parseISO8601("2026-09-10T08:30:00Z").value();

// Rows in several collections, a documented region and a raw row.
void addRows(QuorvaneMetadata& document) {
    for (int i = 0; i < 3; ++i) {
        document.projects.push_back({UUID::random(), "Project " + std::to_string(i), {}, at});
    }
    VaultItem item;
    item.id = UUID::random();
    item.label = "Token";
    item.provider = Provider::posthog;
    item.keychainAccount = UUID::random().toString();
    item.vaultID = QuorvaneMetadata::defaultVaultID;
    item.createdAt = at;
    document.vaultItems.push_back(item);
    Connection link;
    link.id = UUID::random();
    link.provider = Provider::posthog;
    link.label = "PostHog";
    link.region = "eu";
    link.vaultItemID = item.id;
    document.connections.push_back(link);
    document.resources.push_back(
        *ResourceRecord::make(link.id, Provider::posthog, ResourceKind::organization, "Acme",
                              "org-1", std::nullopt, std::nullopt, {}, at, at + 1h));
    document.everRevokedDeviceIDs = {"device-a", "device-b"};
    document.revocationGeneration = 3;
}

TEST(MetadataStoreReuseTest, ReadsOfUnchangedBytesGiveTheDecodedDocumentAsIndependentCopies) {
    TemporaryDirectory temp;
    MetadataStore store(temp.path());
    store.update(addRows);
    // Another writer files the item under a vault that does not exist: every read
    // must give the repaired document, as decoding does.
    auto json = nlohmann::json::parse(fileText(store.fileURL()));
    json["vaultItems"][0]["vaultID"] = UUID::random().toString();
    writeText(store.fileURL(), json.dump(2));
    const QuorvaneMetadata expected = decodedFile(store.fileURL());
    ASSERT_EQ(expected.vaultItems.at(0).vaultID, QuorvaneMetadata::defaultVaultID);

    QuorvaneMetadata first = store.load();
    EXPECT_EQ(first, expected);
    first.projects.clear();
    first.vaultItems.front().label = "changed by the caller";
    EXPECT_EQ(store.load(), expected) << "a caller's copy is its own";
    EXPECT_EQ(MetadataStore(temp.path()).load(), expected) << "another store of the process";

    QuorvaneMetadata saved =
        store.update([](QuorvaneMetadata& document) { document.revocationGeneration += 1; });
    const QuorvaneMetadata afterUpdate = decodedFile(store.fileURL());
    EXPECT_EQ(afterUpdate.revocationGeneration, 4);
    saved.projects.clear();
    EXPECT_EQ(store.load(), afterUpdate);
    EXPECT_EQ(store.load(), afterUpdate);
}

TEST(MetadataStoreReuseTest, SharedReadsOfUnchangedBytesHandOutOneDocumentThatNoReadChanges) {
    TemporaryDirectory temp;
    MetadataStore store(temp.path());
    store.update(addRows);
    const auto first = store.loadShared();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(*first, decodedFile(store.fileURL()));
    // One decoded copy for the process: the same store, another store on the directory.
    EXPECT_EQ(store.loadShared().get(), first.get());
    EXPECT_EQ(MetadataStore(temp.path()).loadShared().get(), first.get());
    EXPECT_EQ(store.load(), *first);

    // Another writer's bytes give a document of their own; the one a reader holds stays
    // as it was read.
    const QuorvaneMetadata held = *first;
    auto json = nlohmann::json::parse(fileText(store.fileURL()));
    json["revocationGeneration"] = 40;
    writeText(store.fileURL(), json.dump(2));
    const auto second = store.loadShared();
    EXPECT_NE(second.get(), first.get());
    EXPECT_EQ(second->revocationGeneration, 40);
    EXPECT_EQ(*second, decodedFile(store.fileURL()));
    EXPECT_EQ(*first, held);

    // So do this process's own saves.
    store.update([](QuorvaneMetadata& document) { document.revocationGeneration += 1; });
    const auto third = store.loadShared();
    EXPECT_EQ(third->revocationGeneration, 41);
    EXPECT_EQ(*third, decodedFile(store.fileURL()));
    EXPECT_EQ(second->revocationGeneration, 40);
}

// A document of megabytes is read into pages of its own and parsed where it lies; it is
// still remembered by every one of its bytes: the same bytes give the one remembered
// document, and a single byte changed anywhere, the size kept, gives the new document.
TEST(MetadataStoreReuseTest, ALargeDocumentIsRememberedByEveryOneOfItsBytes) {
    TemporaryDirectory temp;
    MetadataStore store(temp.path());
    store.update([](QuorvaneMetadata& document) {
        addRows(document);
        for (int i = 0; i < 6000; ++i) {
            VaultItem item;
            item.id = UUID::random();
            item.label = "Item " + std::to_string(100000 + i) + std::string(120, 'x');
            item.provider = Provider::posthog;
            item.keychainAccount = UUID::random().toString();
            item.vaultID = QuorvaneMetadata::defaultVaultID;
            item.createdAt = at;
            document.vaultItems.push_back(item);
        }
    });
    const std::string text = fileText(store.fileURL());
    ASSERT_GT(text.size(), std::size_t{1} << 20);
    // The label of the first item, of one in the middle, and of the last.
    const std::size_t labels[] = {text.find("Item 100000"), text.find("Item 103000"),
                                  text.find("Item 105999")};
    for (const std::size_t label : labels) {
        ASSERT_NE(label, std::string::npos);
        SCOPED_TRACE(label);
        // Another writer's copy of the text, so the store reads and decodes it.
        writeText(store.fileURL(), text);
        const auto first = store.loadShared();
        EXPECT_EQ(store.loadShared().get(), first.get()) << "the same bytes are remembered";

        std::string changed = text;
        changed[label + 5] = 'Z';
        const int fd = ::open(store.fileURL().c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(files::writeAll(fd, platform::asBytes(changed)));
        ::close(fd);
        const auto second = store.loadShared();
        EXPECT_NE(second.get(), first.get());
        EXPECT_EQ(*second, decodedFile(store.fileURL()));
    }
}

TEST(MetadataStoreReuseTest, AnotherWritersBytesOfTheSameSizeAndTimeAreRead) {
    // Neither the size, the modification time nor (for a change in place) the inode
    // tells the new bytes from the old: only the bytes do.
    for (bool inPlace : {true, false}) {
        SCOPED_TRACE(inPlace ? "rewritten in place" : "replaced by rename");
        TemporaryDirectory temp;
        MetadataStore store(temp.path());
        store.update([](QuorvaneMetadata& document) {
            addRows(document);
            document.revocationGeneration = 11;
        });
        ASSERT_EQ(store.load().revocationGeneration, 11);

        struct stat before {};
        ASSERT_EQ(::stat(store.fileURL().c_str(), &before), 0);
        std::string text = fileText(store.fileURL());
        const std::string old = "\"revocationGeneration\": 11";
        auto found = text.find(old);
        ASSERT_NE(found, std::string::npos);
        text.replace(found, old.size(), "\"revocationGeneration\": 12");
        if (inPlace) {
            int fd = ::open(store.fileURL().c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_TRUE(files::writeAll(fd, platform::asBytes(text)));
            ::close(fd);
        } else {
            writeText(store.fileURL(), text);
        }
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, store.fileURL().c_str(), times, 0), 0);
        struct stat after {};
        ASSERT_EQ(::stat(store.fileURL().c_str(), &after), 0);
        ASSERT_EQ(after.st_size, before.st_size);
        ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        ASSERT_EQ(after.st_ino == before.st_ino, inPlace);

        EXPECT_EQ(store.load().revocationGeneration, 12);
        EXPECT_EQ(store.load(), decodedFile(store.fileURL()));
        auto saved =
            store.update([](QuorvaneMetadata& document) { document.revocationGeneration += 1; });
        EXPECT_EQ(saved.revocationGeneration, 13) << "an update starts from the new bytes";
    }
}

// A read-ahead hands its document on to the next read only while the file is the one it
// read: a file replaced or changed in place since is read anew, and one that no longer
// reads fails that read as it would have.
TEST(MetadataStoreReuseTest, AReadAheadHandsOnOnlyTheFileItRead) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&, std::string)> change;
        std::optional<std::int64_t> generation;
    };
    const auto withGeneration = [](std::string text, const std::string& generation) {
        const std::string old = "\"revocationGeneration\": 11";
        text.replace(text.find(old), old.size(), "\"revocationGeneration\": " + generation);
        return text;
    };
    const Case cases[] = {
        {"unchanged", [](const std::filesystem::path&, std::string) {}, 11},
        {"replaced",
         [&](const std::filesystem::path& file, std::string text) {
             writeText(file, withGeneration(std::move(text), "12"));
         },
         12},
        {"rewritten in place",
         [&](const std::filesystem::path& file, std::string text) {
             const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
             ASSERT_GE(fd, 0);
             ASSERT_TRUE(files::writeAll(fd, platform::asBytes(withGeneration(text, "1300"))));
             ::close(fd);
         },
         1300},
        {"no longer readable",
         [](const std::filesystem::path& file, std::string) { writeText(file, "not json"); },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory temp;
        MetadataStore store(temp.path());
        // Written as another process writes it, so this one remembers nothing of it.
        QuorvaneMetadata document = QuorvaneMetadata::fresh(at);
        addRows(document);
        document.revocationGeneration = 11;
        const std::string text = platform::jsonPrettySorted(document.toJSON());
        writeText(store.fileURL(), text);
        { const MetadataStore::ReadAhead ahead(temp.path()); }

        c.change(store.fileURL(), text);
        if (c.generation) {
            const auto read = store.loadShared();
            EXPECT_EQ(read->revocationGeneration, *c.generation);
            EXPECT_EQ(*read, decodedFile(store.fileURL()));
        } else {
            EXPECT_THROW(store.loadShared(), QuorvaneError);
        }
    }
}

// Reads of the file a read-ahead is reading wait for it to end, whether it decodes the
// document, fails to, or finds no file; reads of another file in the same process do not.
TEST(MetadataStoreReuseTest, ReadsBesideAReadAheadGetWhatTheFileHoldsAndNeverHang) {
    QuorvaneMetadata document = QuorvaneMetadata::fresh(at);
    for (int i = 0; i < 40; ++i) {
        addRows(document);
    }
    const std::string text = platform::jsonPrettySorted(document.toJSON());
    const std::optional<std::string> contents[] = {text, std::string("not json"), std::nullopt};
    for (const auto& content : contents) {
        SCOPED_TRACE(content ? content->substr(0, 8) : "no file");
        TemporaryDirectory temp;
        TemporaryDirectory other;
        MetadataStore store(temp.path());
        MetadataStore elsewhere(other.path());
        if (content) {
            writeText(store.fileURL(), *content);
        }
        writeText(elsewhere.fileURL(), text);
        const MetadataStore::ReadAhead ahead(temp.path());
        std::thread beside([&] { EXPECT_EQ(elsewhere.load(), decodedFile(elsewhere.fileURL())); });
        if (!content) {
            const auto read = store.loadShared();
            EXPECT_TRUE(read->vaultItems.empty() && read->projects.empty());
            EXPECT_FALSE(files::exists(store.fileURL()));
        } else if (*content == text) {
            EXPECT_EQ(*store.loadShared(), decodedFile(store.fileURL()));
        } else {
            EXPECT_THROW(store.loadShared(), QuorvaneError);
        }
        beside.join();
    }
}

TEST(MetadataStoreReuseTest, AChangeThatThrowsLeavesTheStoredDocumentForLaterReads) {
    TemporaryDirectory temp;
    MetadataStore store(temp.path());
    store.update(addRows);
    const QuorvaneMetadata stored = store.load();
    EXPECT_THROW(store.update([](QuorvaneMetadata& document) {
        document.projects.clear();
        document.connections.front().label = "half-way";
        document.revocationGeneration = 99;
        throw QuorvaneError::policyDenied("No.");
    }),
                 QuorvaneError);
    EXPECT_EQ(store.load(), stored);
    EXPECT_EQ(store.load(), decodedFile(store.fileURL()));
    auto saved =
        store.update([](QuorvaneMetadata& document) { document.revocationGeneration += 1; });
    EXPECT_EQ(saved.projects, stored.projects);
    EXPECT_EQ(saved.revocationGeneration, stored.revocationGeneration + 1);
}

// A time in the next whole second, so that a stamp taken now and one taken then differ.
void waitForTheNextSecond() {
    auto now = std::chrono::system_clock::now();
    std::this_thread::sleep_until(std::chrono::floor<std::chrono::seconds>(now) + 1s + 20ms);
}

TEST(MetadataStoreReuseTest, ADocumentWithoutVaultsGetsItsDefaultVaultStampedAtEachRead) {
    // Reading a document without vaults makes the default vault, created at the time
    // of reading; a read a second later must not hand out the earlier stamp. One
    // document was read that way, the other saved without vaults by an update.
    TemporaryDirectory readDirectory;
    TemporaryDirectory savedDirectory;
    MetadataStore read(readDirectory.path());
    MetadataStore saved(savedDirectory.path());
    files::createDirectories(readDirectory.path(), 0700);
    writeText(read.fileURL(), R"({"schemaVersion": 30, "vaults": [], "revocationGeneration": 5})");
    saved.update([](QuorvaneMetadata& document) {
        addRows(document);
        document.vaults.clear();
    });
    std::vector<Date> earlier;
    for (MetadataStore* store : {&read, &saved}) {
        auto document = store->load();
        ASSERT_EQ(document.vaults.size(), 1u);
        earlier.push_back(document.vaults.front().createdAt);
    }

    waitForTheNextSecond();
    const Date from = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    std::vector<QuorvaneMetadata> later = {read.load(), saved.load()};
    const Date to = std::chrono::system_clock::now();
    for (std::size_t i = 0; i < later.size(); ++i) {
        SCOPED_TRACE(i == 0 ? "read without vaults" : "saved without vaults");
        ASSERT_EQ(later[i].vaults.size(), 1u);
        const Date stamp = later[i].vaults.front().createdAt;
        EXPECT_GT(stamp, earlier[i]);
        EXPECT_GE(stamp, from);
        EXPECT_LE(stamp, to);
    }
    EXPECT_EQ(later[0].revocationGeneration, 5);
}

TEST(MetadataStoreReuseTest, DecodingADocumentAtAnyTimeGivesTheSameDocument) {
    // Reuse relies on this: once a document names a vault, no repair looks at the
    // time of reading. A repair that starts to must change when reuse applies.
    QuorvaneMetadata document = QuorvaneMetadata::fresh(at);
    addRows(document);
    std::vector<platform::Bytes> keys;
    for (int i = 0; i < 5; ++i) {
        keys.push_back(platform::crypto::p256PublicKey(platform::crypto::p256Generate()));
    }
    document.devicePairings.push_back(
        DevicePairingRecord::make("8A8A8A8A-0000-4000-8000-000000000001", "Phone", keys[0], keys[1],
                                  keys[2], keys[3], keys[4], at, 1));
    document.remoteDecisionReplays.push_back({"r", at});
    document.inventoryRefreshes.push_back(
        {UUID::random(), document.connections.front().id, at, std::nullopt, {}});
    const auto json = nlohmann::json::parse(platform::jsonPrettySorted(document.toJSON()));
    const auto early = QuorvaneMetadata::fromJSON(json, Date{} + 1s);
    for (Date now : {at - 24h * 3650, at, at + 24h * 3650, at + 24h * 36500}) {
        EXPECT_EQ(QuorvaneMetadata::fromJSON(json, now), early);
    }
}

TEST(MetadataStoreReuseTest, RegionRepairsAreNotedAtEveryReadAndNeverAtASave) {
    auto& diagnostics = ConnectionRegions::diagnostics();
    struct Restore {
        RegionRepairDiagnostics& diagnostics;
        RegionRepairDiagnostics::Sink previous;
        ~Restore() {
            diagnostics.reset();
            diagnostics.setSink(std::move(previous));
        }
    } restore{diagnostics, diagnostics.setSink([](std::string_view) {})};
    diagnostics.reset();

    TemporaryDirectory temp;
    MetadataStore store(temp.path());
    store.update(addRows);
    ASSERT_EQ(diagnostics.count(), 0u);
    auto json = nlohmann::json::parse(fileText(store.fileURL()));
    json["connections"][0]["region"] = "mars";
    writeText(store.fileURL(), json.dump(2));

    EXPECT_FALSE(store.load().connections.front().region);
    EXPECT_FALSE(store.load().connections.front().region);
    EXPECT_EQ(diagnostics.count(), 2u) << "each read repairs the region and notes it";

    // The update's read notes the stored region; the region its closure stores is
    // noted by the read after the save, not by the save.
    store.update([](QuorvaneMetadata& document) { document.connections.front().region = "venus"; });
    EXPECT_EQ(diagnostics.count(), 3u);
    EXPECT_FALSE(store.load().connections.front().region);
    EXPECT_EQ(diagnostics.count(), 4u);
    auto recorded = diagnostics.recorded();
    ASSERT_EQ(recorded.size(), 4u);
    EXPECT_NE(recorded[3].find("\"venus\""), std::string::npos) << recorded[3];
}

// A JSON object nested `depth` levels deep.
nlohmann::json nested(int depth) {
    nlohmann::json value = nlohmann::json::object();
    for (int i = 1; i < depth; ++i) {
        value = nlohmann::json{{"inner", std::move(value)}};
    }
    return value;
}

TEST(MetadataStoreReuseTest, ASavedDocumentIsReadBackAsItsBytesDecodeNotAsSaved) {
    // Each change gives a saved document that differs from what its bytes decode to;
    // the next read must give the decoded one (or the reader's error).
    struct Case {
        const char* name;
        std::function<void(QuorvaneMetadata&)> change;
        bool readable;
    };
    const std::vector<Case> cases = {
        {"a time with a fraction of a second",
         [](QuorvaneMetadata& document) { document.projects.front().createdAt += 250ms; }, true},
        {"an item filed in a vault that does not exist",
         [](QuorvaneMetadata& document) { document.vaultItems.front().vaultID = UUID::random(); },
         true},
        {"a number JSON has no text for",
         [](QuorvaneMetadata& document) {
             document.unreadableDeployedCredentials.push_back(
                 {{"id", "zone-2"}, {"weight", std::numeric_limits<double>::quiet_NaN()}});
         },
         true},
        {"an older version without runtime source authorizations",
         [](QuorvaneMetadata& document) {
             RuntimeSourceAuthorization authorization;
             authorization.id = UUID::random();
             document.runtimeSourceAuthorizations.push_back(authorization);
         },
         true},
        {"nesting deeper than the reader takes",
         [](QuorvaneMetadata& document) {
             document.unreadableDeployedCredentials.push_back(nested(600));
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory temp;
        const bool older = std::string(c.name).starts_with("an older version");
        MetadataStore store(temp.path(), older ? 27 : QuorvaneMetadata::schemaVersionCurrent);
        store.update(addRows);
        QuorvaneMetadata saved = store.update(c.change);
        if (c.readable) {
            const QuorvaneMetadata expected = decodedFile(store.fileURL());
            EXPECT_FALSE(saved == expected) << "the case must really differ";
            EXPECT_EQ(store.load(), expected);
            EXPECT_EQ(store.load(), expected);
        } else {
            auto error = quorvane::testing::errorOf([&] { store.load(); });
            EXPECT_EQ(error.kind(), QuorvaneError::Kind::storage);
            EXPECT_EQ(error.errorDescription().rfind("Could not read local metadata: ", 0), 0u)
                << error.errorDescription();
        }
    }
}

TEST(MetadataStoreReuseTest, ANewerDocumentAnotherStoreOfTheProcessWroteIsStillRefused) {
    TemporaryDirectory temp;
    MetadataStore newer(temp.path(), 31);
    MetadataStore current(temp.path());
    newer.update([](QuorvaneMetadata& document) { document.revocationGeneration = 4; });
    EXPECT_EQ(newer.load().schemaVersion, 31);
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(quorvane::testing::errorOf([&] { current.load(); }),
                  QuorvaneError::storage("Unsupported local metadata version."));
    }
    EXPECT_EQ(newer.load().revocationGeneration, 4);
}

}  // namespace metadata_store_reuse_tests
}  // namespace quorvane
