/*
 * Pins the on-disk contract of the vault's cipher store: which paths its container may hold, how a
 * record's two files move between states, and what reads report when a file is absent or damaged.
 * Records are built by a small helper whose payload length follows the revision number, stored
 * through the public operations, then checked both through the store and by reading the files
 * directly. The fault hooks are shared by the whole process, so a test that sets one has to clear
 * it before others run. The remaining tests cover the container manifest, the sync classes of the
 * document's collections and the minimum-build guard.
 */
#include "QuorvaneCore/vaultstore/VaultCipherStore.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/vaultstore/VaultStoreTestSupport.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace vault_cipher_store_tests {

using platform::UUID;
using quorvane::testing::TemporaryDirectory;
using vaultstoretest::fixedID;
using vaultstoretest::modeOf;
using vaultstoretest::readText;
using vaultstoretest::writeText;
namespace files = platform::files;
namespace fs = std::filesystem;
using Manifest = VaultContainerManifest;

// Thirty-two lowercase hex characters, the form the store accepts. The malformed identifiers
// further down each break one part of it.
const std::string wire = "0123456789abcdef0123456789abcdef";
const UUID vault = fixedID(1);

// The payload length grows with the number, so revision 1 carries 29 bytes and revision 2 carries
// 30, and two revisions differ in size as well as in number. The number has to be non-negative
// because it is cast to an unsigned size. The constant 1 is the key generation.
VaultSealedRecord revision(std::int64_t number, const std::string& wireID = wire) {
    return {wireID, number, 1, platform::Bytes(12 + 16 + static_cast<std::size_t>(number), 0xAB)};
}

// Counts direct children of any kind without descending, so a leftover temporary shows up as one
// entry too many. A directory that does not exist makes the iterator throw, which fails the test
// instead of counting zero.
std::size_t entriesIn(const fs::path& directory) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(directory)) {
        ++count;
    }
    return count;
}

using quorvane::testing::thrownBy;

// --- Container and manifest ------------------------------------------------------

TEST(BrokerContainerTest, LiesInTheMetadataDirectoryWithItsPathsBelowIt) {
    // The dot component is normalised away, which is why the root compares equal to the plain
    // path. The line after next does the same with a parent component and a trailing slash, so
    // equality does not depend on how the path was spelled.
    const auto container = BrokerContainer::inMetadataDirectory("/a/b/./c");
    EXPECT_EQ(container.root(), fs::path("/a/b/c/broker"));
    EXPECT_EQ(BrokerContainer("/a/b/c/../c/broker/"), container);
    EXPECT_EQ(container.directory(VaultContainerPath::deletionQueue),
              "/a/b/c/broker/deletionQueue");
    EXPECT_EQ(container.directory(VaultContainerPath::cipherStore),
              "/a/b/c/broker/VaultCipherStore");

    // The names are gathered in the order of allCases and compared as a vector, so reordering the
    // cases fails just as renaming one does. Along the way each name has to come back to its own
    // case through both the raw value and JSON.
    std::vector<std::string> names;
    for (auto path : VaultContainerPath::allCases()) {
        names.push_back(path.rawValue());
        EXPECT_EQ(VaultContainerPath::from(path.rawValue()), path);
        EXPECT_EQ(nlohmann::json(path).get<VaultContainerPath>(), path);
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"VaultCipherStore", "heads", "deletionQueue", "fence",
                                        "foldFailures", "headRefusals", "durations"}));
    // Matching is case-sensitive. The raw lookup answers an unknown name with an empty optional,
    // while JSON decoding throws.
    EXPECT_FALSE(VaultContainerPath::from("Heads"));
    EXPECT_THROW(nlohmann::json("Heads").get<VaultContainerPath>(), DecodingError);
}

TEST(BrokerContainerTest, EnsureCreatesOrNarrowsThePrivateRoot) {
    TemporaryDirectory temp;
    // The parent "meta" does not exist yet either, so ensure has to create the intermediate
    // directory too. Calling it again on a finished root must succeed.
    BrokerContainer fresh(temp / "meta/broker");
    fresh.ensure();
    EXPECT_EQ(modeOf(fresh.root()), 0700);
    EXPECT_NO_THROW(fresh.ensure());

    BrokerContainer wide(temp / "wide");
    fs::create_directory(wide.root());
    // The mode is set explicitly because the one create_directory gives depends on the process
    // umask. Ensure must then narrow 0755 to 0700 on a directory it did not create.
    fs::permissions(wide.root(), fs::perms(0755));
    wide.ensure();
    EXPECT_EQ(modeOf(wide.root()), 0700);

    // A regular file standing where the root belongs is an error to report, not something to
    // replace.
    writeText(temp / "file", "not a directory");
    EXPECT_THROW(BrokerContainer(temp / "file").ensure(), platform::FileError);
}

TEST(VaultContainerManifestTest, DeclaresTheSevenContainerPathsAndTheirSlices) {
    // Seventeen rows yield seven distinct paths, so several rows share a path and the set folds
    // them. The assertion is fatal because rows are indexed by position below.
    ASSERT_EQ(Manifest::rows().size(), 17u);
    EXPECT_EQ(Manifest::declaredPaths(),
              (std::set<std::string>{"VaultCipherStore", "heads", "deletionQueue", "fence",
                                     "foldFailures", "headRefusals", "durations"}));
    // Slice A is expected to be everything declared except "durations", which leaves six of the
    // seven paths.
    auto sliceA = Manifest::declaredPaths();
    sliceA.erase("durations");
    EXPECT_EQ(Manifest::sliceAPaths(), sliceA);

    EXPECT_EQ(Manifest::sliceFrom("A"), Manifest::Slice::a);
    EXPECT_FALSE(Manifest::sliceFrom("a"));
    EXPECT_EQ(Manifest::rawValue(Manifest::Slice::shipped), "shipped");
    EXPECT_EQ(Manifest::platformFrom("iOSExtensionShared"), Manifest::Platform::iOSExtensionShared);
    // Rows are picked by index here and below, so inserting or moving a row in the manifest
    // changes what these lines look at.
    EXPECT_EQ(Manifest::rows()[7].fileNames,
              (std::vector<std::string>{"metadata.json", "metadata.lock"}));
    EXPECT_EQ(Manifest::rows()[0].kind, "sealed records \u2014 vault, item, folder, value, blob");
}

TEST(VaultContainerManifestTest, UndeclaredListsWhatNoRowDeclares) {
    TemporaryDirectory temp;
    BrokerContainer missing(temp / "broker");
    // A root that does not exist has no violations; it is neither an error nor a reason to create
    // it.
    EXPECT_TRUE(Manifest::undeclared(missing).empty());
    EXPECT_FALSE(fs::exists(missing.root())) << "asking creates nothing";

    // Each case lists the directories and files to place directly under a root and the violations
    // expected from them.
    struct Case {
        std::vector<std::string> directories;
        std::vector<std::string> files;
        std::vector<Manifest::Violation> expected;
    };
    const std::string directoryReason(Manifest::undeclaredDirectoryReason);
    const std::string fileReason(Manifest::undeclaredFileReason);
    // The first case shows that declared directories and a hidden file pass. The last shows that
    // "Heads" is reported although "heads" is declared, because names are compared exactly.
    const std::vector<Case> cases = {
        {{"VaultCipherStore", "heads", "durations"}, {".hidden"}, {}},
        {{"attachments"}, {}, {{"attachments", directoryReason}}},
        {{}, {"metadata.json"}, {{"metadata.json", fileReason}}},
        {{"Heads"}, {}, {{"Heads", directoryReason}}},
    };
    for (const auto& c : cases) {
        // A new root for each case keeps the entries of one from being reported in the next.
        TemporaryDirectory root;
        for (const auto& name : c.directories) {
            fs::create_directory(root / name);
        }
        for (const auto& name : c.files) {
            writeText(root / name, "x");
        }
        EXPECT_EQ(Manifest::undeclared(BrokerContainer(root.path())), c.expected);
    }

    // A link to a declared directory is no directory of the container.
    TemporaryDirectory linked;
    fs::create_directory(linked / "elsewhere-target");
    fs::create_directory_symlink(linked / "elsewhere-target", linked / "heads");
    // Removing the target keeps it from being reported as an undeclared directory itself, so the
    // link is the single entry left. The link now points at nothing, and it is classed as a file
    // even though its name is a declared directory.
    fs::remove(linked / "elsewhere-target");
    const auto violations = Manifest::undeclared(BrokerContainer(linked.path()));
    // Fatal on purpose, since the next lines read the first element.
    ASSERT_EQ(violations.size(), 1u);
    EXPECT_EQ(violations[0].path(), "heads");
    EXPECT_EQ(violations[0].reason(), fileReason);

    const Manifest::Violation attachments("attachments", directoryReason);
    EXPECT_EQ(attachments.description(),
              "attachments: an undeclared path class under the broker's container");
}

TEST(VaultSyncClassificationTest, CoversExactlyTheDocumentsCollectionsInFieldOrder) {
    const auto document = QuorvaneMetadata::fresh();
    const auto declared = VaultSyncClassification::declaredCollections(document);
    ASSERT_EQ(declared.size(), 26u);

    // Every member of the stored document that holds an array or an object, except the
    // mirroring setting, which is one value.
    std::set<std::string> stored;
    // Kept in a named variable because items() only refers to the object, and a temporary would be
    // gone before the loop body ran. A collection that toJSON left out would be absent from the
    // set below and fail the comparison.
    const nlohmann::json object = document.toJSON();
    for (const auto& [key, value] : object.items()) {
        if ((value.is_array() || value.is_object()) && key != "remoteMirroringSetting") {
            stored.insert(key);
        }
    }
    // Compared as sets because the JSON object iterates its keys in sorted order. Field order is
    // checked separately, by the positions just below and by the table.
    EXPECT_EQ(std::set<std::string>(declared.begin(), declared.end()), stored);
    EXPECT_EQ(declared.front(), "projects") << "the document's own field order holds";
    EXPECT_EQ(declared[2], "vaults");

    std::vector<std::string> tableNames;
    for (const auto& [name, value] : VaultSyncClassification::table()) {
        tableNames.push_back(name);
    }
    // A vector comparison, so the classification table must list the same names in the same order
    // as the document. Adding a collection to one side alone fails here.
    EXPECT_EQ(tableNames, declared);

    const std::vector<std::pair<std::string, VaultSyncClassification>> expected = {
        {"vaults", VaultSyncClassification::syncsValueFree},
        {"folders", VaultSyncClassification::syncsValueFree},
        {"vaultItems", VaultSyncClassification::syncsValueFree},
        {"deployedCredentials", VaultSyncClassification::syncsValueFree},
        {"connections", VaultSyncClassification::connectionOnly},
        {"projects", VaultSyncClassification::never},
        {"audit", VaultSyncClassification::never},
    };
    for (const auto& [name, value] : expected) {
        EXPECT_EQ(VaultSyncClassification::classification(name), value) << name;
    }
    // Counts whatever is not classed as never, so the connection-only collection is included: four
    // value-free and one connection-only make five. With 26 entries in the table, the other 21
    // must be never, and a new collection given a syncing class changes this total.
    std::size_t valueFree = 0;
    for (const auto& [name, value] : VaultSyncClassification::table()) {
        valueFree += value == VaultSyncClassification::never ? 0 : 1;
    }
    EXPECT_EQ(valueFree, 5u);
    // A field that is no collection has no class at all, which is a different answer from never.
    EXPECT_FALSE(VaultSyncClassification::classification("schemaVersion"));
    EXPECT_FALSE(VaultSyncClassification::classification("activeVaultID"));
    EXPECT_EQ(VaultSyncClassification::from("connectionOnly"),
              VaultSyncClassification::connectionOnly);
}

// --- Record store ----------------------------------------------------------------

class VaultCipherStoreTest : public ::testing::Test {
  protected:
    // Runs even when a fatal assertion leaves a test early. The hooks installed below capture
    // locals by reference, so one left in place would reach into a finished test and fail writes
    // in later ones.
    void TearDown() override {
        files::setReplaceFaultHook(nullptr);
        VaultCipherStore::setPromoteFaultHook(nullptr);
    }

    // A record has up to two files in its vault's directory, one for the revision that has arrived
    // and one for the current revision, told apart only by the suffix.
    fs::path arrivingFile(const std::string& wireID = wire) const {
        return store.vaultDirectory(vault) / (wireID + ".arriving");
    }
    fs::path currentFile(const std::string& wireID = wire) const {
        return store.vaultDirectory(vault) / (wireID + ".current");
    }
    // The revision a record file holds, read as the file of its name in `vault`.
    std::optional<std::int64_t> revisionIn(const fs::path& path) const {
        // A file that is absent and one that does not parse both give an empty optional, so tests
        // that must tell them apart ask the store instead.
        if (!fs::exists(path)) {
            return std::nullopt;
        }
        // The stem is the wire identifier the file is filed under, and it goes in as the expected
        // name along with the vault. The contents are thus checked against where the file lies.
        auto record = VaultCipherStore::fromFile(readText(path), path.stem().string(), vault);
        return record ? std::optional(record->revision) : std::nullopt;
    }

    // Declaration order matters: the container takes its path from the temporary directory and the
    // store takes the container. Destruction runs in reverse, so the directory outlasts the store.
    TemporaryDirectory temp;
    BrokerContainer container = BrokerContainer::inMetadataDirectory(temp.path());
    VaultCipherStore store{container};
};

TEST_F(VaultCipherStoreTest, MalformedWireIDsAreRefusedByEveryOperationBeforeTouchingDisk) {
    // Lengths of 31 and 33 sit on either side of the accepted 32. The uppercase identifier and the
    // climbing path are both exactly 32 characters, so only a check of the characters themselves
    // can refuse them.
    const std::vector<std::string> malformed = {std::string(31, 'a'), std::string(33, 'a'),
                                                "0123456789ABCDEF0123456789abcdef",
                                                "../../../../../../etc/passwd0000", ""};
    // All nine operations are wrapped in one signature so that each runs against each of the five
    // identifiers. Results are dropped because only the thrown error matters.
    const std::vector<std::function<void(const std::string&)>> operations = {
        [&](const std::string& id) { store.storeArriving(revision(1, id), vault); },
        [&](const std::string& id) { store.storeCurrent(revision(1, id), vault); },
        [&](const std::string& id) { store.promoteArriving(id, vault); },
        [&](const std::string& id) { store.discardArriving(id, vault); },
        [&](const std::string& id) { store.retainUnopenable(id, vault); },
        [&](const std::string& id) { store.record(id, vault); },
        [&](const std::string& id) { store.currentRevision(id, vault); },
        [&](const std::string& id) { store.hasOpenedRevision(id, vault); },
        [&](const std::string& id) { store.remove(id, vault); },
    };
    for (const auto& id : malformed) {
        for (std::size_t index = 0; index < operations.size(); ++index) {
            EXPECT_EQ(thrownBy<VaultCipherStoreError>([&] { operations[index](id); }),
                      VaultCipherStoreError::malformedWireID(id))
                << "operation " << index << " with " << id;
        }
    }
    // The root is still absent after the write operations too, so the identifier is checked before
    // any directory is created.
    EXPECT_FALSE(fs::exists(container.root()));
}

TEST(VaultCipherStoreErrorTest, DescriptionsShortenTheIdentifier) {
    // Forty characters are cut to the first sixteen, while a shorter identifier is printed whole.
    // The unknown-record message keeps only eight and adds an ellipsis.
    EXPECT_EQ(VaultCipherStoreError::malformedWireID(std::string(40, 'x')).errorDescription(),
              "That is not a record identifier: xxxxxxxxxxxxxxxx.");
    EXPECT_EQ(VaultCipherStoreError::malformedWireID("ab").errorDescription(),
              "That is not a record identifier: ab.");
    EXPECT_EQ(VaultCipherStoreError::unknownRecord(wire).errorDescription(),
              "This computer holds no record 01234567\u2026.");
    EXPECT_EQ(VaultCipherStoreError::storage("Could not write a sealed record.").errorDescription(),
              "Could not write a sealed record.");
}

TEST_F(VaultCipherStoreTest, StoringAnArrivingRevisionCreatesPrivateDirectoriesAndFile) {
    // The result tells whether an earlier arriving revision was replaced: false for this first
    // one, true for the second store below.
    EXPECT_FALSE(store.storeArriving(revision(1), vault));
    EXPECT_EQ(modeOf(container.root()), 0700);
    EXPECT_EQ(modeOf(store.root()), 0700);
    EXPECT_EQ(modeOf(store.vaultDirectory(vault)), 0700);
    EXPECT_EQ(modeOf(arrivingFile()), 0600);
    EXPECT_EQ(store.vaultDirectory(vault).filename(), vault.lowercased());

    EXPECT_TRUE(store.storeArriving(revision(2), vault));
    EXPECT_EQ(revisionIn(arrivingFile()), 2);
    // The second revision took the place of the first under the same name. The vault's lock file
    // lies one level up in the store's root, so it does not add to this count.
    EXPECT_EQ(entriesIn(store.vaultDirectory(vault)), 1u) << "no temporary file is left";
}

// A record file is the line that files it under its vault and wire identifier, with the
// digest of what follows, then the record's compact JSON with sorted keys.
TEST_F(VaultCipherStoreTest, TheRecordFileIsItsLineThenCompactSortedJSON) {
    // These three bytes encode in base64 as "+//+", picked so that the payload contains slashes
    // and the escaping becomes visible in the JSON.
    const VaultSealedRecord record{wire, 3, 1, {0xFB, 0xFF, 0xFE}};
    store.storeCurrent(record, vault);
    const std::string text = readText(currentFile());
    const std::string json =
        R"({"keyGeneration":1,"revision":3,"sealed":"+\/\/+","wireID":")" + wire + R"("})";
    EXPECT_EQ(VaultCipherStore::encode(record), json) << "slashes are escaped";
    // The digest covers the vault and the wire identifier along with the JSON, so moving a file to
    // another name or vault invalidates it as surely as changing its contents. Altering any of
    // these parts, or their order, makes existing files read as damaged.
    const std::string digest = CanonicalDigest::hex(
        {"quorvane.vault.state.v1", "record", vault.lowercased(), wire, json});
    EXPECT_EQ(text, "quorvane-vault-state 1 record " + vault.lowercased() + " " + wire + " " +
                        digest + "\n" + json);
    // The fields after the identifier are the current revision, then the arriving one. Later tests
    // add two more, the damage found in the current file and in the arriving file.
    EXPECT_EQ(store.record(wire, vault), (VaultStoredRecord{wire, record, std::nullopt}));

    // A promotion renames the arriving file as it is: both revisions share the line.
    store.storeArriving(revision(4), vault);
    const std::string arriving = readText(arrivingFile());
    store.promoteArriving(wire, vault);
    EXPECT_EQ(readText(currentFile()), arriving);
    EXPECT_EQ(store.currentRevision(wire, vault), revision(4));
}

// Files written before record files had their line are the JSON alone, and read as they
// did, slashes escaped or not; the next write of the revision writes the line.
TEST_F(VaultCipherStoreTest, ARecordFileWrittenBeforeTheLineStillReads) {
    const VaultSealedRecord record{wire, 3, 1, {0xFB, 0xFF, 0xFE}};
    // Both spellings of the slash decode to the same payload, so the two passes expect an
    // identical record.
    for (const std::string slash : {"\\/", "/"}) {
        const std::string json = R"({"keyGeneration":1,"revision":3,"sealed":"+)" + slash + slash +
                                 R"(+","wireID":")" + wire + R"("})";
        writeText(currentFile(), json);
        EXPECT_EQ(store.record(wire, vault), (VaultStoredRecord{wire, record, std::nullopt}))
            << json;
    }
    store.storeCurrent(revision(5), vault);
    EXPECT_TRUE(readText(currentFile()).starts_with("quorvane-vault-state 1 record "));
    EXPECT_EQ(store.currentRevision(wire, vault), revision(5));
}

// Every operation from every state, as the record's two files end up.
TEST_F(VaultCipherStoreTest, TheRecordStateMachine) {
    // The enumerators double as indexes into each row's outcomes, so their order must match the
    // columns of the table.
    enum State { absent, arrivingOnly, currentOnly, both };
    // An empty revision means that file must not exist afterwards. The last field stays empty
    // except for storeArriving, the one operation here whose result is kept.
    struct Outcome {
        std::optional<std::int64_t> current;
        std::optional<std::int64_t> arriving;
        bool unknownRecord = false;
        std::optional<bool> replacedArriving = std::nullopt;
    };
    // Before each operation the current file holds revision 1 and the arriving file 2
    // (as the state has them); the operation's own record is revision 3.
    struct Row {
        std::string operation;
        std::array<Outcome, 4> outcomes;
    };
    // Promoting from both files turns 1 and 2 into a current 2 with nothing arriving; promoting
    // with nothing arriving reports an unknown record and leaves the current file alone. Storing a
    // current revision also drops whatever was arriving. Discarding and removing succeed even when
    // there is nothing to delete. The first outcome of each row names its type because a bare
    // brace list there would be taken for the array's inner storage.
    const std::vector<Row> table = {
        {"storeArriving",
         {Outcome{{}, 3, false, false},
          {{}, 3, false, true},
          {1, 3, false, false},
          {1, 3, false, true}}},
        {"promoteArriving", {Outcome{{}, {}, true}, {2, {}}, {1, {}, true}, {2, {}}}},
        {"discardArriving", {Outcome{{}, {}}, {{}, {}}, {1, {}}, {1, {}}}},
        {"retainUnopenable", {Outcome{{}, {}, true}, {{}, 2}, {1, {}, true}, {1, 2}}},
        {"storeCurrent", {Outcome{3, {}}, {3, {}}, {3, {}}, {3, {}}}},
        {"remove", {Outcome{{}, {}}, {{}, {}}, {{}, {}}, {{}, {}}}},
    };
    for (const auto& row : table) {
        for (int state = absent; state <= both; ++state) {
            // A directory of its own for each of the 24 combinations, so no state carries over
            // from the operation before.
            TemporaryDirectory directory;
            VaultCipherStore fresh(BrokerContainer::inMetadataDirectory(directory.path()));
            // The current revision has to be stored first. Storing it second would delete the
            // arriving file, as the storeCurrent row shows, and the state with both files could
            // not be set up.
            if (state == currentOnly || state == both) {
                fresh.storeCurrent(revision(1), vault);
            }
            if (state == arrivingOnly || state == both) {
                fresh.storeArriving(revision(2), vault);
            }
            const Outcome& expected = row.outcomes[static_cast<std::size_t>(state)];
            bool unknown = false;
            std::optional<bool> replaced;
            try {
                if (row.operation == "storeArriving") {
                    replaced = fresh.storeArriving(revision(3), vault);
                } else if (row.operation == "promoteArriving") {
                    fresh.promoteArriving(wire, vault);
                } else if (row.operation == "discardArriving") {
                    fresh.discardArriving(wire, vault);
                } else if (row.operation == "retainUnopenable") {
                    fresh.retainUnopenable(wire, vault);
                } else if (row.operation == "storeCurrent") {
                    fresh.storeCurrent(revision(3), vault);
                } else {
                    fresh.remove(wire, vault);
                }
            } catch (const VaultCipherStoreError& error) {
                // Any other store error leaves the flag false, so it is not mistaken for the
                // expected one. Exceptions of other types escape and fail the test.
                unknown = error == VaultCipherStoreError::unknownRecord(wire);
            }
            const auto found = fresh.record(wire, vault);
            auto revisionOf = [](const std::optional<VaultSealedRecord>& record) {
                return record ? std::optional(record->revision) : std::nullopt;
            };
            const std::string where = row.operation + " from state " + std::to_string(state);
            EXPECT_EQ(unknown, expected.unknownRecord) << where;
            EXPECT_EQ(revisionOf(found.current), expected.current) << where;
            EXPECT_EQ(revisionOf(found.arriving), expected.arriving) << where;
            EXPECT_EQ(replaced, expected.replacedArriving) << where;
            // The private mode has to hold however the file became current, whether written
            // directly or renamed from the arriving one.
            if (found.current) {
                EXPECT_EQ(modeOf(fresh.vaultDirectory(vault) / (wire + ".current")), 0600) << where;
            }
        }
    }
}

TEST_F(VaultCipherStoreTest, AFailedWriteKeepsTheFormerFile) {
    store.storeCurrent(revision(1), vault);
    store.storeArriving(revision(2), vault);
    // These are the steps up to and including the rename, the point at which the new file takes
    // the old one's place. A failure in any of them must leave the old file untouched.
    for (auto failing : {files::ReplaceStep::createTemporary, files::ReplaceStep::write,
                         files::ReplaceStep::copyMode, files::ReplaceStep::syncFile,
                         files::ReplaceStep::close, files::ReplaceStep::rename}) {
        // The hook is asked before a step's outcome is decided, and answering false makes that
        // step fail. Here a single step fails and the rest go ahead.
        files::setReplaceFaultHook([&](files::ReplaceStep step) { return step != failing; });
        // Only the creation of the temporary has its own message; the five later steps share one.
        const std::string expected = failing == files::ReplaceStep::createTemporary
                                         ? "Could not create a sealed record file."
                                         : "Could not write a sealed record.";
        EXPECT_EQ(thrownBy<VaultCipherStoreError>([&] { store.storeArriving(revision(5), vault); }),
                  VaultCipherStoreError::storage(expected));
        // A successful storeCurrent removes the arriving file, so that removal must come after the
        // write has gone through. Otherwise this failure would lose revision 2 while revision 1
        // stayed current.
        EXPECT_EQ(thrownBy<VaultCipherStoreError>([&] { store.storeCurrent(revision(6), vault); }),
                  VaultCipherStoreError::storage(expected));
        files::setReplaceFaultHook(nullptr);
        EXPECT_EQ(revisionIn(currentFile()), 1);
        EXPECT_EQ(revisionIn(arrivingFile()), 2) << "a failed current write keeps the arriving";
        EXPECT_EQ(store.wireIDs(vault), std::set<std::string>{wire});
        EXPECT_EQ(entriesIn(store.vaultDirectory(vault)), 2u) << "no temporary file stays behind";
    }

    // Only the directory flush failing: the new file is whole and in place.
    files::setReplaceFaultHook(
        [](files::ReplaceStep step) { return step != files::ReplaceStep::syncDirectory; });
    // The directory flush follows the rename, so its failure is not reported. The call returns
    // true because revision 2 was replaced by revision 7.
    EXPECT_TRUE(store.storeArriving(revision(7), vault));
    files::setReplaceFaultHook(nullptr);
    EXPECT_EQ(revisionIn(arrivingFile()), 7);
}

TEST_F(VaultCipherStoreTest, APromoteThatFailsAtAnyStepLeavesTheCurrentRevisionReadable) {
    for (auto failing :
         {VaultCipherStore::PromoteStep::rename, VaultCipherStore::PromoteStep::syncDirectory,
          VaultCipherStore::PromoteStep::setMode}) {
        TemporaryDirectory directory;
        VaultCipherStore fresh(BrokerContainer::inMetadataDirectory(directory.path()));
        fresh.storeCurrent(revision(1), vault);
        fresh.storeArriving(revision(2), vault);
        // Answering false fails the chosen step. The capture is by reference, so the hook is
        // cleared before the loop variable goes away.
        VaultCipherStore::setPromoteFaultHook(
            [&](VaultCipherStore::PromoteStep step) { return step != failing; });
        if (failing == VaultCipherStore::PromoteStep::rename) {
            // A failed rename surfaces as the platform's file error and not as the store's own
            // type, so callers that catch only the latter will not see it. Both revisions stay
            // where they were.
            EXPECT_THROW(fresh.promoteArriving(wire, vault), platform::FileError);
            const auto found = fresh.record(wire, vault);
            // Fatal because the next line dereferences the optional. The fixture's teardown clears
            // the hook if the test stops here.
            ASSERT_TRUE(found.current);
            EXPECT_EQ(found.current->revision, 1) << "the current revision is never removed";
            ASSERT_TRUE(found.arriving);
            EXPECT_EQ(found.arriving->revision, 2);
        } else {
            // After the rename nothing can take the new revision away again.
            EXPECT_NO_THROW(fresh.promoteArriving(wire, vault));
            const auto found = fresh.record(wire, vault);
            ASSERT_TRUE(found.current);
            EXPECT_EQ(found.current->revision, 2);
            EXPECT_FALSE(found.arriving);
        }
        VaultCipherStore::setPromoteFaultHook(nullptr);
    }
}

// A missing file is no revision and nothing more; a file that is there and holds no whole
// record of its name is no revision either, and is said to be damaged.
TEST_F(VaultCipherStoreTest, ReadsTellMissingFilesFromDamagedOnes) {
    EXPECT_EQ(store.record(wire, vault), (VaultStoredRecord{wire, std::nullopt, std::nullopt}));
    EXPECT_FALSE(store.hasOpenedRevision(wire, vault));
    EXPECT_FALSE(fs::exists(container.root()));

    store.storeCurrent(revision(1), vault);
    store.storeArriving(revision(2), vault);
    // A whole file of the same vault and identifier, which would read correctly under the current
    // name as well. Whatever makes the variants below unreadable is therefore the change made to
    // them and not where they are put.
    const std::string sealed = readText(arrivingFile());
    const std::string damaged(VaultCipherStore::damagedMessage);
    EXPECT_EQ(damaged, "This computer's copy of a sealed record is damaged, so it was not read.");
    std::string flipped = sealed;
    // The file ends with the 32 characters of the identifier, a quote and a brace, so the
    // twentieth byte from the end is the identifier's "e", which becomes "d". The JSON still
    // parses and the identifier still looks valid, yet it no longer matches the digest or the file
    // name.
    flipped[flipped.size() - 20] ^= 0x01;
    const std::vector<std::pair<std::string, std::string>> contents = {
        {"not a sealed record", "words"},
        {"", "an empty file"},
        {sealed.substr(0, sealed.find('\n')), "the line alone"},
        {flipped, "a flipped bit"},
        {sealed.substr(0, sealed.size() - 1), "a cut"},
        {R"({"keyGeneration":1,"revision":"3","sealed":"","wireID":")" + wire + R"("})",
         "JSON that is no record"},
    };
    for (const auto& [text, what] : contents) {
        writeText(currentFile(), text);
        const auto found = store.record(wire, vault);
        // Damage in the current file does not spread: the arriving revision 2 is still returned
        // whole, next to the message about the other file.
        EXPECT_EQ(found, (VaultStoredRecord{wire, std::nullopt, revision(2), damaged}))
            << what;
        EXPECT_TRUE(found.hasArriving());
        // Only sealed bytes that could be read are counted, here the 30 of revision 2. The damaged
        // file adds nothing.
        EXPECT_EQ(found.byteCount(), found.arriving->sealed.size()) << what;
        EXPECT_FALSE(store.hasOpenedRevision(wire, vault)) << what;
    }
    // The JSON of the revision itself, written before files had their line, reads whole.
    writeText(currentFile(), VaultCipherStore::encode(revision(1)));
    EXPECT_EQ(store.currentRevision(wire, vault), revision(1));

    // What cannot be read as a file at all is damaged too, not missing.
    fs::remove(arrivingFile());
    // A directory in the file's place exists but cannot be read as a file, which separates damage
    // from mere absence. The message lands in the arriving file's field and the current revision
    // remains readable.
    fs::create_directory(arrivingFile());
    EXPECT_EQ(store.record(wire, vault),
              (VaultStoredRecord{wire, revision(1), std::nullopt, std::nullopt, damaged}));

    // The decoder is handed bare JSON with a revision of the wrong type, a payload that is not
    // base64, a top-level array and a truncated object. It answers each with an empty optional
    // instead of throwing.
    for (const std::string text :
         {R"({"keyGeneration":1,"revision":"3","sealed":"","wireID":"w"})",
          R"({"keyGeneration":1,"revision":3,"sealed":"***","wireID":"w"})", "[]", "{"}) {
        EXPECT_FALSE(VaultCipherStore::decode(text)) << text;
    }
}

TEST_F(VaultCipherStoreTest, ListingsReadTheVaultDirectoryAsItIs) {
    // A vault that was never written gives zeros and empty sets, not errors.
    const UUID nowhere = fixedID(9);
    EXPECT_EQ(store.liveRecordCount(nowhere), 0);
    EXPECT_EQ(store.arrivingRecordCount(nowhere), 0);
    EXPECT_EQ(store.byteCount(nowhere), 0);
    EXPECT_TRUE(store.liveWireIDs(nowhere).empty());
    EXPECT_TRUE(store.wireIDs(nowhere).empty());
    EXPECT_FALSE(fs::exists(container.root())) << "asking creates nothing";

    const std::string second = "fedcba9876543210fedcba9876543210";
    const std::string third = "00000000000000000000000000000000";
    // Three records in four files: the first has both, the second only an arriving one, the third
    // only a current one. That gives two live records and two arriving ones, with three
    // identifiers in all.
    store.storeCurrent(revision(1), vault);
    store.storeArriving(revision(2), vault);
    store.storeArriving(revision(1, second), vault);
    store.storeCurrent(revision(4, third), vault);
    // Adds up whole file sizes, including the leading line and the JSON, unlike a single record's
    // byte count, which covers the sealed payload alone. It is taken before the strays are added,
    // so their 150 bytes must not appear in the store's answer.
    std::int64_t sizes = 0;
    for (const auto& entry : fs::directory_iterator(store.vaultDirectory(vault))) {
        sizes += static_cast<std::int64_t>(entry.file_size());
    }
    // What a writer killed before its rename leaves behind, and what is no record.
    writeText(store.vaultDirectory(vault) / "record-LEFT.tmp", std::string(100, 'x'));
    // The suffix is right but the stem is no wire identifier, so the file counts neither as a
    // record nor towards the size.
    writeText(store.vaultDirectory(vault) / "notes.current", std::string(50, 'x'));

    // This call also does the sweeping, so it has to come before the check that the temporary is
    // gone.
    EXPECT_EQ(store.byteCount(vault), sizes) << "only the records count against the budget";
    EXPECT_FALSE(fs::exists(store.vaultDirectory(vault) / "record-LEFT.tmp"))
        << "no writer holds the vault's lock, so the temporary is a dead writer's";
    EXPECT_EQ(store.liveRecordCount(vault), 2) << "a name that is no wire id is no record";
    EXPECT_EQ(store.arrivingRecordCount(vault), 2);
    EXPECT_EQ(store.liveWireIDs(vault), (std::set<std::string>{wire, third}));
    EXPECT_EQ(store.wireIDs(vault), (std::set<std::string>{wire, second, third}));
    // A sum over an empty listing would be zero, so this makes sure the size comparisons above had
    // real files behind them.
    EXPECT_GT(sizes, 100);

    // A writer's temporary while it holds the lock is its own.
    writeText(store.vaultDirectory(vault) / "record-LIVE.tmp", std::string(100, 'x'));
    {
        // The path must be the very lock file the store uses for this vault, or the test would
        // hold nothing of interest. While it is held, byteCount must still answer but leave the
        // temporary alone. The enclosing block releases the lock before the next write needs it.
        const files::FileLock writer(store.root() / (vault.lowercased() + ".lock"));
        EXPECT_EQ(store.byteCount(vault), sizes);
        EXPECT_TRUE(fs::exists(store.vaultDirectory(vault) / "record-LIVE.tmp"));
    }
    // The fixture's store has already written to this vault, so a new one on the same container is
    // needed to make a first write. The sweep must happen there even though no listing was asked
    // for.
    VaultCipherStore(container).storeArriving(revision(3, third), vault);
    EXPECT_FALSE(fs::exists(store.vaultDirectory(vault) / "record-LIVE.tmp"))
        << "a store's first write of the vault sweeps";
}

// The name is what a record is looked up by, and nothing in reach of a read vouches for
// the wire identifier written inside but the line: a file copied under another record's
// name, or into another vault's directory, is damaged there, and so is the JSON of a
// record that names another.
TEST_F(VaultCipherStoreTest, ARecordUnderAnotherNameIsDamagedThere) {
    const std::string other = "fedcba9876543210fedcba9876543210";
    const std::string damaged(VaultCipherStore::damagedMessage);
    store.storeCurrent(revision(1), vault);
    store.storeArriving(revision(2, other), vault);
    // The two copies go crosswise, so each identifier ends up with one file of its own and one
    // belonging to the other. Each read must return the former and flag the latter.
    fs::copy_file(currentFile(), currentFile(other));
    fs::copy_file(arrivingFile(other), arrivingFile());
    EXPECT_EQ(store.record(other, vault),
              (VaultStoredRecord{other, std::nullopt, revision(2, other), damaged}));
    EXPECT_EQ(store.record(wire, vault),
              (VaultStoredRecord{wire, revision(1), std::nullopt, std::nullopt, damaged}));

    const UUID elsewhere = fixedID(2);
    // The store has not written to this second vault, so its directory has to be made by hand
    // before the copy.
    fs::create_directories(store.vaultDirectory(elsewhere));
    fs::copy_file(currentFile(), store.vaultDirectory(elsewhere) / (wire + ".current"));
    // The identifier matches the file name here and the JSON does not mention a vault, so only the
    // leading line can show that the file is out of place.
    EXPECT_EQ(store.record(wire, elsewhere),
              (VaultStoredRecord{wire, std::nullopt, std::nullopt, damaged}));

    // These files have no leading line, so the identifier inside the JSON is compared with the
    // file name. The second is not even well formed, yet it is reported as damage in the file; the
    // malformed-identifier error is for what the caller passes in.
    for (const auto& named : {revision(1, other), revision(1, "not a wire id")}) {
        writeText(currentFile(), VaultCipherStore::encode(named));
        EXPECT_FALSE(store.currentRevision(wire, vault));
        EXPECT_EQ(store.record(wire, vault).currentDamage, damaged);
    }
}

TEST(VaultSealedStoreGuardTest, RefusesOnlyBuildsBelowTheDocumentsMinimum) {
    QuorvaneMetadata document = QuorvaneMetadata::fresh();
    // A fresh document turns away not even build 1.
    EXPECT_FALSE(VaultSealedStoreGuard::refusal(1, document));
    document.minimumAppBuild = 42;
    // The minimum itself is accepted: with 42 recorded, builds 42 and 43 pass and 41 is refused.
    // The refusal text names both builds, the recorded minimum first.
    EXPECT_FALSE(VaultSealedStoreGuard::refusal(42, document));
    EXPECT_FALSE(VaultSealedStoreGuard::refusal(43, document));
    EXPECT_EQ(VaultSealedStoreGuard::refusal(41, document),
              "This computer's vault was last written by a newer version of Quorvane (build 42), and "
              "this build (41) cannot read its sealed records. Nothing has been changed. Please "
              "update Quorvane.");
}

}  // namespace vault_cipher_store_tests
}  // namespace quorvane
