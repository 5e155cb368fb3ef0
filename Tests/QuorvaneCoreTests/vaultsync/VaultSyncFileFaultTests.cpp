// Kill and damage tests of every file the relayed vaults keep on this computer: the head
// chain, the fence, the head refusals, the fold markers (VaultStateFile) and the sealed
// records (VaultCipherStore). Each kind is driven through its own store, and a damaged
// record through a fold too.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneCore/vaultstore/VaultCipherStore.hpp"
#include "QuorvaneCore/vaultsync/VaultFoldFailureStore.hpp"
#include "QuorvaneCore/vaultsync/VaultHead.hpp"
#include "QuorvaneCore/vaultsync/VaultHeadRefusalStore.hpp"
#include "QuorvaneCore/vaultsync/VaultSyncApply.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/vaultstore/VaultStoreTestSupport.hpp"
#include "QuorvaneCoreTests/vaultsync/VaultFileFaultSupport.hpp"
#include "QuorvaneCoreTests/vaultsync/VaultHeadTestSupport.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "Support/CrashingWriter.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace vault_sync_file_fault_tests {

namespace files = platform::files;
namespace fs = std::filesystem;
using platform::Bytes;
using platform::UUID;
using quorvane::testing::TemporaryDirectory;
using quorvane::testing::thrownBy;
using vaultstoretest::ManualMonotonicClock;
using vaultstoretest::readText;
using vaultstoretest::writeText;
using vaultsynctest::temporariesIn;

const std::string subject = "account-a";
constexpr std::int64_t T = 1'800'000'000;
// The fold markers a writer keeps at once: its n-th change marks record n modulo this.
constexpr std::int64_t markedRecords = 16;
// Coprime to 8, so the damages a fold follows fall on every byte and every bit position.
constexpr std::int64_t foldEveryNthDamage = 3;

std::string wireOf(std::int64_t n) {
    char text[33];
    std::snprintf(text, sizeof text, "%032llx", static_cast<unsigned long long>(n));
    return text;
}

using Writer = std::function<void(std::int64_t n)>;

// One kind of file, driven through its store: a writer over stores of its own, whose n-th
// change (n from 1) it makes, how many changes the file holds (failing the test when it
// holds no whole value), and what reading it must give once it is damaged.
struct FileKind {
    fs::path directory;
    fs::path file;
    // What the line names besides the kind and the vault: a record's wire id.
    std::string filedUnder;
    std::function<Writer()> writer;
    std::function<std::int64_t()> progress;
    std::function<void()> refusesDamage;
};

class VaultSyncFileFaultTest : public ::testing::TestWithParam<std::string> {
  protected:
    TemporaryDirectory temp;
    BrokerContainer container{temp / "broker"};
    std::shared_ptr<ManualMonotonicClock> clock = std::make_shared<ManualMonotonicClock>(500);
    VaultHeadSigSigner signer = vaultsynctest::signerFromSeed(7);
    std::shared_ptr<const VaultHeadVerifying> sequencer =
        std::make_shared<VaultHeadSigVerifier>(signer.verifier());
    UUID vault = vaultsynctest::vaultNumber(40);
    VaultSecret key{Bytes(32, 0x5A)};
    VaultRecordSubject recordSubject = VaultRecordSubject::item(vaultsynctest::vaultNumber(41));
    std::string recordWire = wireOf(0xC0FFEE);

    SignedVaultHead headAfter(const std::optional<VaultHeadWatermark>& watermark,
                              std::int64_t headSeq) const {
        return vaultsynctest::signHead(
            vaultsynctest::headAt(vault, 1, headSeq,
                                  watermark ? watermark->headDigest
                                            : VaultHead::genesisPreviousDigest()),
            signer, subject);
    }
    SignedVaultHead firstHead = headAfter(std::nullopt, 1);
    // Room for about six heads, so writers evict as they go.
    std::int64_t chainBudget = 6 * firstHead.byteCount() + 60;
    std::shared_ptr<VaultHeadChainStore> chains() const {
        return std::make_shared<VaultHeadChainStore>(container, clock, subject, sequencer,
                                                     chainBudget);
    }
    VaultSealedRecord sealedRevision(std::int64_t revision) const {
        const std::string text = "revision " + std::to_string(revision);
        return VaultRecordEnvelope::seal(VaultSecret(platform::asBytes(text)), key, subject, vault,
                                         recordSubject, 1, revision, recordWire);
    }

    // A vault's file in one of the per-vault state directories.
    FileKind stateFileKind(VaultContainerPath path) const {
        FileKind kind;
        kind.directory = container.directory(path);
        kind.file = kind.directory / (vault.lowercased() + ".json");
        return kind;
    }

    FileKind chainKind() {
        FileKind kind = stateFileKind(VaultContainerPath::heads);
        kind.writer = [this]() -> Writer {
            return [this, store = chains()](std::int64_t n) {
                store->accept(headAfter(store->chain(vault).watermark, n), subject, T + n);
            };
        };
        kind.progress = [this]() -> std::int64_t {
            VaultHeadChainStore::Chain chain;
            EXPECT_NO_THROW(chain = chains()->chain(vault));
            if (!chain.watermark) {
                EXPECT_TRUE(chain.heads.empty());
                return 0;
            }
            // A whole chain: consecutive heads, each naming the one before, the newest
            // the watermark.
            EXPECT_FALSE(chain.heads.empty());
            for (std::size_t i = 1; i < chain.heads.size(); ++i) {
                EXPECT_EQ(chain.heads[i].headSeq(), chain.heads[i - 1].headSeq() + 1);
                EXPECT_EQ(chain.heads[i].signedHead.head.previousHeadDigest,
                          chain.heads[i - 1].signedHead.head.chainDigest(subject));
            }
            if (!chain.heads.empty()) {
                const auto& newest = chain.heads.back().signedHead.head;
                EXPECT_EQ(*chain.watermark,
                          (VaultHeadWatermark{1, newest.headSeq, newest.chainDigest(subject)}));
                EXPECT_EQ(chain.retentionFloor,
                          chain.heads.front().headSeq() == 1 ? 0 : chain.heads.front().headSeq());
            }
            return chain.watermark->headSeq;
        };
        kind.refusesDamage = [this] {
            const auto unreadable =
                VaultCipherStoreError::storage(std::string(VaultHeadChainStore::unreadableMessage));
            const auto store = chains();
            EXPECT_EQ(thrownBy<VaultCipherStoreError>([&] { store->chain(vault); }), unreadable);
            // Read as no chain, the first head would be admitted again.
            EXPECT_EQ(thrownBy<VaultCipherStoreError>([&] { store->accept(firstHead, subject, T); }),
                      unreadable);
        };
        return kind;
    }

    FileKind fenceKind() {
        FileKind kind = stateFileKind(VaultContainerPath::fence);
        kind.writer = [this]() -> Writer {
            return [this, fence = std::make_shared<VaultFenceAccumulator>(container, clock)](
                       std::int64_t) { fence->queueUnsentChange(vault); };
        };
        kind.progress = [this, directory = kind.directory]() -> std::int64_t {
            const auto state = VaultFenceAccumulator(container, clock).state(vault);
            // A torn file would read as a fresh fence and be set aside at the next write.
            for (const auto& name : vault_store_detail::entryNames(directory)) {
                EXPECT_EQ(name.find(".unreadable-"), std::string::npos) << name;
            }
            return state.unsentChanges;
        };
        kind.refusesDamage = [this] {
            EXPECT_EQ(VaultFenceAccumulator(container, clock).state(vault),
                      (VaultFenceAccumulator::State{0, clock->uptime(), 0, false}));
        };
        return kind;
    }

    FileKind refusalKind() {
        FileKind kind = stateFileKind(VaultContainerPath::headRefusals);
        kind.writer = [this]() -> Writer {
            return [this, store = std::make_shared<VaultHeadRefusalStore>(container)](std::int64_t n) {
                store->record(VaultHeadRefusalMarker(vault, "head", {}, 0, 0,
                                                     VaultRefusalNotice::Reason::boundOne, "refused"),
                              "served-" + std::to_string(n), n);
            };
        };
        kind.progress = [this]() -> std::int64_t {
            const auto marker = VaultHeadRefusalStore(container).marker(vault, "head");
            if (!marker) {
                return 0;
            }
            // The n-th refusal counts n attempts, 1 + ... + n bytes, the first eight copies.
            const std::int64_t n = marker->attempts;
            EXPECT_EQ(marker->bytesFetched, n * (n + 1) / 2);
            std::vector<std::string> served;
            for (std::int64_t i = 1; i <= std::min<std::int64_t>(n, 8); ++i) {
                served.push_back("served-" + std::to_string(i));
            }
            EXPECT_EQ(marker->servedDigests, served);
            return n;
        };
        kind.refusesDamage = [this] {
            EXPECT_TRUE(VaultHeadRefusalStore(container).markers(vault).empty());
            EXPECT_FALSE(VaultHeadRefusalStore::isHoldingARefusal(container, vault));
        };
        return kind;
    }

    FileKind markerKind() {
        FileKind kind = stateFileKind(VaultContainerPath::foldFailures);
        kind.writer = [this]() -> Writer {
            return [this, store = std::make_shared<VaultFoldFailureStore>(container)](std::int64_t n) {
                store->record({vault, wireOf(n % markedRecords), n, VaultRecordKind::item});
            };
        };
        kind.progress = [this]() -> std::int64_t {
            const auto markers = VaultFoldFailureStore(container).markers(vault);
            std::int64_t newest = 0;
            for (const auto& marker : markers) {
                newest = std::max(newest, marker.revision);
            }
            // After n changes: the records of the last sixteen, each at its change.
            EXPECT_EQ(static_cast<std::int64_t>(markers.size()), std::min(newest, markedRecords));
            for (const auto& marker : markers) {
                EXPECT_GT(marker.revision, newest - markedRecords);
                EXPECT_EQ(marker.wireID, wireOf(marker.revision % markedRecords));
            }
            return newest;
        };
        kind.refusesDamage = [this] {
            VaultFoldFailureStore store(container);
            EXPECT_TRUE(store.markers(vault).empty());
            EXPECT_FALSE(store.isFoldedSynchronously(vault));
        };
        return kind;
    }

    FileKind recordKind() {
        FileKind kind;
        kind.directory = VaultCipherStore(container).vaultDirectory(vault);
        kind.file = kind.directory / (recordWire + ".current");
        kind.filedUnder = recordWire;
        kind.writer = [this]() -> Writer {
            return [this, store = std::make_shared<VaultCipherStore>(container)](std::int64_t n) {
                store->storeCurrent(sealedRevision(n), vault);
            };
        };
        kind.progress = [this, directory = kind.directory]() -> std::int64_t {
            VaultCipherStore store(container);
            // The vault's bytes are its record files' and nothing else's.
            const std::int64_t counted = store.byteCount(vault);
            std::int64_t onDisk = 0;
            for (const auto& name : vault_store_detail::entryNames(directory)) {
                if (name.ends_with(".current") || name.ends_with(".arriving")) {
                    onDisk += static_cast<std::int64_t>(fs::file_size(directory / name));
                }
            }
            EXPECT_EQ(counted, onDisk);
            const auto current = store.record(recordWire, vault).current;
            if (!current) {
                return 0;
            }
            const auto text = bytesOfOpened(*current);
            EXPECT_EQ(text, "revision " + std::to_string(current->revision));
            return current->revision;
        };
        kind.refusesDamage = [this, file = kind.file,
                              folding = std::make_shared<std::optional<Folding>>(),
                              damages = std::make_shared<std::int64_t>(0)] {
            const auto current = VaultCipherStore::fromFile(readText(file), recordWire, vault);
            EXPECT_FALSE(current) << "read as revision " << current->revision;
            // The store's own read, through a fold: a revision arrives that does not open.
            // A current revision that served would have it dropped; a damaged copy serves
            // nothing, so the arriving one is kept, and the copy is said to be damaged. A
            // fold reads both files and the markers, so it follows every third damage only,
            // to keep the sweep quick.
            if ((*damages)++ % foldEveryNthDamage != 0) {
                return;
            }
            if (!*folding) {
                folding->emplace(*this, std::make_shared<VaultCipherStore>(container));
            }
            const auto outcome = (**folding).fold();
            EXPECT_TRUE(outcome.discarded.empty());
            EXPECT_EQ(outcome.retainedUnopenable, std::vector<std::string>{recordWire});
            EXPECT_EQ(outcome.damagedCopiesReplaced,
                      (std::vector<VaultDamagedCopy>{{(**folding).marker(), false}}));
        };
        return kind;
    }

    // A fold of the record over whatever its current file holds, with one arriving revision
    // sealed under another key, which does not open.
    struct Folding {
        Folding(const VaultSyncFileFaultTest& test, std::shared_ptr<VaultCipherStore> store)
            : test(test),
              arriving(VaultRecordEnvelope::seal(VaultSecret(platform::asBytes("elsewhere")),
                                                 VaultSecret(Bytes(32, 0x3C)), subject, test.vault,
                                                 test.recordSubject, 1, 9, test.recordWire)),
              apply(subject, store, test.chains(),
                    std::make_shared<VaultFoldFailureStore>(test.container),
                    std::make_shared<VaultHeadRefusalStore>(test.container),
                    VaultVaultBudget::shipped, test.clock) {
            store->storeArriving(arriving, test.vault);
        }
        VaultFoldOutcome fold() {
            return apply.fold(test.vault, {{test.recordWire, test.recordSubject}},
                              [this](const VaultSealedRecord& record, const VaultRecordSubject&) {
                                  (void)test.bytesOfOpened(record);
                              });
        }
        VaultFoldMarker marker() const {
            return {test.vault, test.recordWire, arriving.revision, test.recordSubject.kind};
        }

        const VaultSyncFileFaultTest& test;
        VaultSealedRecord arriving;
        VaultSyncApply apply;
    };

    std::string bytesOfOpened(const VaultSealedRecord& record) const {
        const auto bytes = vaultstoretest::bytesOf(
            VaultRecordEnvelope::open(record, key, subject, vault, recordSubject));
        return std::string(bytes.begin(), bytes.end());
    }

    // The first `count` changes, by one writer.
    static void writeChanges(const FileKind& kind, std::int64_t count) {
        const Writer write = kind.writer();
        for (std::int64_t n = 1; n <= count; ++n) {
            write(n);
        }
    }

    FileKind fileKind() {
        const std::string& name = GetParam();
        if (name == "chain") {
            return chainKind();
        }
        if (name == "fence") {
            return fenceKind();
        }
        if (name == "refusal") {
            return refusalKind();
        }
        if (name == "marker") {
            return markerKind();
        }
        return recordKind();
    }
};

TEST_P(VaultSyncFileFaultTest, KilledWritersLeaveAWholeFileAndNoTemporaryPastTheNextOpen) {
    const FileKind kind = fileKind();
    std::int64_t held = 0;
    int leftATemporary = 0;
    vaultsynctest::killWritersAtRandom(
        vaultsynctest::killedWritersPerFile, vaultsynctest::killSeed,
        vaultsynctest::longestPauseBeforeKill,
        [&](const std::function<void()>& ready) {
            // Ready once it wrote once: from then on a kill falls among its writes.
            const Writer write = kind.writer();
            write(held + 1);
            ready();
            for (std::int64_t n = held + 2;; ++n) {
                write(n);
            }
        },
        [&](int round) {
            SCOPED_TRACE("round " + std::to_string(round));
            if (!temporariesIn(kind.directory).empty()) {
                ++leftATemporary;
            }
            const std::int64_t now = kind.progress();
            EXPECT_GE(now, held) << "a change that had landed was lost";
            held = now;
            EXPECT_EQ(temporariesIn(kind.directory), std::vector<std::string>{})
                << "opening the file again sweeps what the killed writer left";
            if (round % 10 == 9) {
                kind.writer()(held + 1);
                EXPECT_EQ(kind.progress(), held + 1);
                held += 1;
            }
        });
    EXPECT_GT(held, 0) << "the writers made no change at all";
    RecordProperty("changesKept", std::to_string(held));
    RecordProperty("killedWritersThatLeftATemporary", std::to_string(leftATemporary));
}

TEST_P(VaultSyncFileFaultTest, AWriterKilledAtAnyStepOfItsReplaceLeavesTheOldOrTheNewFile) {
    const FileKind kind = fileKind();
    const Writer write = kind.writer();
    write(1);
    write(2);
    std::int64_t held = kind.progress();
    ASSERT_EQ(held, 2);
    using Step = files::ReplaceStep;
    for (const auto step : {Step::createTemporary, Step::write, Step::copyMode, Step::syncFile,
                            Step::close, Step::rename, Step::syncDirectory}) {
        SCOPED_TRACE("killed before step " + std::to_string(static_cast<int>(step)));
        quorvane::testing::writeKilledAt(step, [&] { kind.writer()(held + 1); });
        const bool leavesOne = step != Step::createTemporary && step != Step::syncDirectory;
        EXPECT_EQ(temporariesIn(kind.directory).size(), leavesOne ? 1u : 0u);
        const std::int64_t now = kind.progress();
        if (step == Step::syncDirectory) {
            EXPECT_TRUE(now == held || now == held + 1) << now;
        } else {
            EXPECT_EQ(now, held) << "nothing is renamed before the rename";
        }
        EXPECT_EQ(temporariesIn(kind.directory), std::vector<std::string>{});
        held = now;
    }
    write(held + 1);
    EXPECT_EQ(kind.progress(), held + 1);
}

TEST_P(VaultSyncFileFaultTest, EveryFlippedBitAndEveryCutOfTheFileIsRefused) {
    const FileKind kind = fileKind();
    writeChanges(kind, 3);
    const std::string original = readText(kind.file);
    std::int64_t damages = 0;
    vaultsynctest::forEachDamage(original, [&](const vaultsynctest::Damage& damage) {
        SCOPED_TRACE(damage.what);
        vaultsynctest::putDamaged(kind.file, damage.bytes);
        kind.refusesDamage();
        ++damages;
    });
    writeText(kind.file, original);
    EXPECT_EQ(kind.progress(), 3) << "the file as it was still reads";
    RecordProperty("damagedFilesRefused", std::to_string(damages));
}

// Files written before they opened with a line read as they did, and the next change
// writes the line.
TEST_P(VaultSyncFileFaultTest, AFileWrittenBeforeFilesHadTheirFirstLineStillReads) {
    const FileKind kind = fileKind();
    writeChanges(kind, 3);
    const std::string written = readText(kind.file);
    const std::string json = vaultsynctest::stateFileJSON(written);
    ASSERT_EQ(written, vaultsynctest::stateFileText(GetParam(), vault, json, kind.filedUnder));
    writeText(kind.file, json);
    EXPECT_EQ(kind.progress(), 3);
    kind.writer()(4);
    EXPECT_EQ(kind.progress(), 4);
    EXPECT_TRUE(readText(kind.file).starts_with("quorvane-vault-state 1 " + GetParam() + " "));
}

INSTANTIATE_TEST_SUITE_P(VaultSyncFiles, VaultSyncFileFaultTest,
                         ::testing::Values("chain", "fence", "refusal", "marker", "record"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace vault_sync_file_fault_tests
}  // namespace quorvane
