/*
 * Checks VaultHeadChainStore against real files in a temporary directory. The fixture builds the
 * store from a container, a settable clock, one account subject and a verifier for its own signer,
 * and linked() makes the signed heads that tests pass to accept() or reacquireBackwards().
 * Returned chains are compared with what chain() reads back, and refused calls are checked by
 * comparing the file's text before and after. Later tests write damaged chain files by hand and
 * expect an error and an untouched file. The last test installs a fault hook through a free
 * function and must clear it again.
 */
#include "QuorvaneCore/vaultsync/VaultHead.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/vaultstore/VaultStoreTestSupport.hpp"
#include "QuorvaneCoreTests/vaultsync/VaultFileFaultSupport.hpp"
#include "QuorvaneCoreTests/vaultsync/VaultHeadTestSupport.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace vault_head_chain_store_tests {

namespace files = platform::files;
using quorvane::testing::TemporaryDirectory;
using quorvane::testing::thrownBy;
using vaultstoretest::ManualMonotonicClock;
using vaultstoretest::modeOf;
using vaultstoretest::readText;
using vaultstoretest::writeText;
using vaultsynctest::headAt;
using vaultsynctest::signerFromSeed;
using vaultsynctest::signHead;
using vaultsynctest::vaultNumber;

const std::string subject = "account-a";
constexpr std::int64_t T = 1'800'000'000;

// Member order matters here, because C++ initialises members in the order they are declared:
// container needs temp, sequencer needs signer, and store takes container, clock and sequencer.
// Moving store higher would hand it members that are not built yet.
class VaultHeadChainStoreTest : public ::testing::Test {
  protected:
    TemporaryDirectory temp;
    BrokerContainer container{temp / "broker"};
    // The clock stands at 50 until a test sets it. accept() stamps this reading into the retained
    // head, so heads built by hand below also use 50.
    std::shared_ptr<ManualMonotonicClock> clock = std::make_shared<ManualMonotonicClock>(50);
    VaultHeadSigSigner signer = signerFromSeed(4);
    std::shared_ptr<const VaultHeadVerifying> sequencer =
        std::make_shared<VaultHeadSigVerifier>(signer.verifier());
    VaultHeadChainStore store{container, clock, subject, sequencer};
    platform::UUID vault = vaultNumber(1);

    // Heads first..last of one generation, each naming the one before it.
    std::vector<SignedVaultHead> linked(std::int64_t first, std::int64_t last) {
        std::vector<SignedVaultHead> heads;
        // The first head names the genesis digest whatever its sequence is, so linked(7, 12)
        // starts at head 7 with no link to a head 6.
        std::string previous = VaultHead::genesisPreviousDigest();
        for (std::int64_t seq = first; seq <= last; ++seq) {
            auto head = headAt(vault, 1, seq, previous);
            // The digest is taken under the account subject, so a test that compares digests has
            // to pass the same subject as here.
            previous = head.chainDigest(subject);
            heads.push_back(signHead(head, signer, subject));
        }
        return heads;
    }

    // Keeps the stored order and any duplicates, so a comparison with its result checks order and
    // repeated copies as well as membership.
    static std::vector<std::int64_t> sequences(const VaultHeadChainStore::Chain& chain) {
        std::vector<std::int64_t> out;
        for (const auto& head : chain.heads) {
            out.push_back(head.headSeq());
        }
        return out;
    }
};

TEST_F(VaultHeadChainStoreTest, AnAbsentVaultIsEmptyAndCreatesNothing) {
    const auto chain = store.chain(vault);
    EXPECT_EQ(chain, VaultHeadChainStore::Chain{});
    // Neither building the store nor reading an unknown vault may create the container directory;
    // it appears with the first write.
    EXPECT_FALSE(std::filesystem::exists(temp / "broker"));
    EXPECT_EQ(store.root(), temp / "broker" / "heads");
}

TEST_F(VaultHeadChainStoreTest, AcceptSetsTheWatermarkAndWritesAPrivateSortedFile) {
    const auto head = linked(1, 1).front();
    // A reading other than the initial 50 shows that the stamp is taken when accept() runs, not
    // when the store is built.
    clock->set(77.5);
    const auto chain = store.accept(head, subject, T);
    ASSERT_EQ(chain.heads.size(), 1u);
    EXPECT_EQ(chain.heads[0], RetainedHead(head, 77.5, T));
    EXPECT_EQ(chain.heads[0].bytes, head.byteCount());
    EXPECT_EQ(chain.watermark, (VaultHeadWatermark{1, 1, head.head.chainDigest(subject)}));
    EXPECT_EQ(chain.retentionFloor, 0);
    EXPECT_EQ(store.chain(vault), chain);

    // The file name spells the vault's UUID in lower case, while the vaultID inside the JSON is
    // upper case. Code that looks for either has to use the matching form.
    const auto file = store.root() / "7a1b2c3d-4e5f-4a6b-8c7d-000000000001.json";
    EXPECT_EQ(modeOf(store.root()), 0700);
    EXPECT_EQ(modeOf(file), 0600);
    // Taking the JSON out of the file and wrapping it again must give the same text, so the file
    // depends on nothing but the "chain" tag, the vault and the JSON.
    const auto sealed = readText(file);
    const auto text = vaultsynctest::stateFileJSON(sealed);
    EXPECT_EQ(sealed, vaultsynctest::stateFileText("chain", vault, text));
    // Keys are written in sorted order, so belowHorizon comes first and heads second. A fixed
    // order keeps the text comparable byte for byte.
    EXPECT_EQ(text.rfind("{\"belowHorizon\":false,\"heads\":[{", 0), 0u) << text;
    EXPECT_NE(text.find("\"vaultID\":\"7A1B2C3D-4E5F-4A6B-8C7D-000000000001\""), std::string::npos);
    EXPECT_NE(text.find("\"watermark\":{\"headDigest\""), std::string::npos);

    // Accepting the head at the watermark again is no refusal: it adds a second copy and leaves
    // two entries with sequence 1.
    const auto twice = store.accept(head, subject, T);
    EXPECT_EQ(sequences(twice), (std::vector<std::int64_t>{1, 1}));
}

TEST_F(VaultHeadChainStoreTest, NoWatermarkKeyWhileAbsent) {
    // Marking a vault that has no file creates one. Its JSON leaves the watermark key out instead
    // of writing null, which the exact text below pins down.
    store.markBelowHorizon(vault);
    const auto text = readText(store.file(vault));
    EXPECT_EQ(text, vaultsynctest::stateFileText(
                        "chain", vault, "{\"belowHorizon\":true,\"heads\":[],\"retentionFloor\":0}"));
    EXPECT_TRUE(store.chain(vault).belowHorizon);
    // An accepted head clears the below-horizon mark.
    EXPECT_FALSE(store.accept(linked(1, 1).front(), subject, T).belowHorizon);
}

TEST_F(VaultHeadChainStoreTest, AgeEvictsOldestFirstButNeverTheLastHead) {
    const auto heads = linked(1, 3);
    store.accept(heads[0], subject, T);
    EXPECT_EQ(sequences(store.accept(heads[0], subject, T + 2'592'001)), (std::vector<std::int64_t>{1}))
        << "the same head twice: the old copy goes, one stays";
    // A separate container gives this store an empty chain, so the ages below count from its own
    // first accept.
    VaultHeadChainStore fresh{BrokerContainer(temp / "other"), clock, subject, sequencer};
    fresh.accept(heads[0], subject, T);
    // The age limit is inclusive. At T + 2'592'000 head 1 is exactly that old and stays; one later
    // it is 2'592'001 old and goes, while head 2 has an age of 1. The retention floor then rises
    // to 2, the lowest sequence still held.
    auto kept = fresh.accept(heads[1], subject, T + 2'592'000);
    EXPECT_EQ(sequences(kept), (std::vector<std::int64_t>{1, 2}));
    auto evicted = fresh.accept(heads[2], subject, T + 2'592'001);
    EXPECT_EQ(sequences(evicted), (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(evicted.retentionFloor, 2);

    VaultHeadChainStore lone{BrokerContainer(temp / "lone"), clock, subject, sequencer};
    // The time passed in lies far before T, and the single head still stays.
    EXPECT_EQ(sequences(lone.accept(heads[0], subject, T - 99'999'999)),
              (std::vector<std::int64_t>{1}));
}

TEST_F(VaultHeadChainStoreTest, ByteBudgetEvictsToFitAndKeepsAnOversizedLastHead) {
    const auto heads = linked(1, 4);
    const auto size = heads[0].byteCount();
    // The budget holds two heads of this size plus one byte. The third accept would need about
    // three sizes, so head 1 is dropped and heads 2 and 3 remain. This relies on the first three
    // heads being of nearly equal length.
    VaultHeadChainStore small{container, clock, subject, sequencer, 2 * size + 1};
    small.accept(heads[0], subject, T);
    small.accept(heads[1], subject, T);
    const auto chain = small.accept(heads[2], subject, T);
    EXPECT_EQ(sequences(chain), (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(chain.retentionFloor, 2);

    // A budget of one byte is smaller than any head, yet the newest is kept. Head 4 also follows
    // head 1 directly, which shows that accept() asks for a greater sequence and not for an
    // unbroken link.
    VaultHeadChainStore tiny{BrokerContainer(temp / "tiny"), clock, subject, sequencer, 1};
    tiny.accept(heads[0], subject, T);
    EXPECT_EQ(sequences(tiny.accept(heads[3], subject, T)), (std::vector<std::int64_t>{4}));
}

TEST_F(VaultHeadChainStoreTest, ReacquireBackwardsWalksTheDigestsDown) {
    const auto heads = linked(7, 12);
    // Indices 3 to 5 are heads 10, 11 and 12, so the walk has to begin at the digest that head 10
    // names.
    for (std::size_t i = 3; i < 6; ++i) {
        store.accept(heads[i], subject, T);
    }
    const auto verifier = signer.verifier();
    auto served = heads;
    // The reversal and the swap leave the served order 9, 11, 7, 10, 8, 12. Three of these are
    // already held and the rest are out of order, so the walk must find heads by digest and not by
    // position.
    std::reverse(served.begin(), served.begin() + 3);
    std::swap(served[1], served[4]);

    clock->set(900);
    const auto chain = store.reacquireBackwards(vault, subject, served, verifier, T + 5);
    EXPECT_EQ(sequences(chain), (std::vector<std::int64_t>{7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(chain.retentionFloor, 0);
    // Reacquired heads carry the clock reading and time of this call, 900 and T + 5, so their age
    // counts from when they came back.
    EXPECT_EQ(chain.heads[0], RetainedHead(heads[0], 900, T + 5));
    EXPECT_EQ(store.chain(vault), chain);
}

TEST_F(VaultHeadChainStoreTest, ReacquireRefusalsWriteNothing) {
    const auto heads = linked(7, 12);
    for (std::size_t i = 3; i < 6; ++i) {
        store.accept(heads[i], subject, T);
    }
    const auto before = readText(store.file(vault));
    const auto verifier = signer.verifier();

    auto gap = heads;
    gap.erase(gap.begin() + 2);  // head 9
    // With head 9 gone, head 10 asks for a digest that the next lower served head does not have.
    // The refusal carries both values: the digest head 10 names and that of head 8.
    EXPECT_EQ(thrownBy<VaultHeadRefusal>(
                  [&] { store.reacquireBackwards(vault, subject, gap, verifier, T); }),
              VaultHeadRefusal::chainBreak(heads[3].head.previousHeadDigest,
                                           heads[1].head.chainDigest(subject)));

    auto forged = heads;
    forged[0].signature[5] ^= 1;  // head 7, after 9 and 8 verified
    EXPECT_EQ(thrownBy<VaultHeadRefusal>(
                  [&] { store.reacquireBackwards(vault, subject, forged, verifier, T); }),
              VaultHeadRefusal::signatureInvalid());
    // Heads 9 and 8 had verified before head 7 failed, and still nothing of them is on disk. The
    // walk saves its result as a whole or not at all.
    EXPECT_EQ(readText(store.file(vault)), before);
}

TEST_F(VaultHeadChainStoreTest, ReacquireWithoutAWatermarkOrServedHeads) {
    const auto verifier = signer.verifier();
    // Without a watermark there is nothing to walk down from, so the served heads are ignored,
    // although they are validly signed, and no file is made.
    EXPECT_EQ(store.reacquireBackwards(vault, subject, linked(1, 2), verifier, T),
              VaultHeadChainStore::Chain{});
    EXPECT_FALSE(std::filesystem::exists(store.file(vault)));
    store.markBelowHorizon(vault);
    EXPECT_TRUE(store.reacquireBackwards(vault, subject, {}, verifier, T).belowHorizon)
        << "no watermark: returned unchanged";

    // Two copies of the newest head around an older one, as a file may hold them.
    const auto heads = linked(1, 2);
    // The stored order is 2, 1, 2, written as bare JSON without the opening line, a form the store
    // still reads.
    VaultHeadChainStore::Chain stored;
    stored.heads = {RetainedHead(heads[1], 50, T), RetainedHead(heads[0], 50, T),
                    RetainedHead(heads[1], 50, T)};
    stored.watermark = VaultHeadWatermark{1, 2, heads[1].head.chainDigest(subject)};
    writeText(store.file(vault), platform::jsonExactCompact(nlohmann::json(stored)));
    store.markBelowHorizon(vault);
    // No heads are served, yet the call has work to do: it sorts the chain, reduces the two copies
    // of head 2 to one and clears the below-horizon mark set just before.
    const auto chain = store.reacquireBackwards(vault, subject, {}, verifier, T);
    EXPECT_EQ(sequences(chain), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(chain.heads[1].signedHead, heads[1]);
    EXPECT_FALSE(store.chain(vault).belowHorizon) << "the file is rewritten";
}

TEST_F(VaultHeadChainStoreTest, AnUnreadableChainIsAnErrorAndIsKept) {
    const auto head = linked(1, 1).front();
    store.accept(head, subject, T);
    const auto expected = VaultCipherStoreError::storage("The head chain file could not be read.");
    const auto verifier = signer.verifier();
    // The first text is not JSON at all; the second parses but lacks the retentionFloor key that
    // the store writes.
    for (const std::string bad : {"not json", "{\"heads\":[],\"belowHorizon\":false}"}) {
        writeText(store.file(vault), bad);
        EXPECT_EQ(thrownBy<VaultCipherStoreError>([&] { store.chain(vault); }), expected);
        EXPECT_EQ(thrownBy<VaultCipherStoreError>([&] { store.accept(head, subject, T); }),
                  expected);
        EXPECT_EQ(thrownBy<VaultCipherStoreError>(
                      [&] { store.reacquireBackwards(vault, subject, {}, verifier, T); }),
                  expected);
        // Writing calls must fail as well. Starting over with an empty chain would lose the
        // watermark, and with it the bar against older heads.
        EXPECT_EQ(thrownBy<VaultCipherStoreError>([&] { store.markBelowHorizon(vault); }),
                  expected);
        EXPECT_EQ(readText(store.file(vault)), bad);
    }
}

TEST_F(VaultHeadChainStoreTest, TheWatermarkNeverMovesBack) {
    const auto heads = linked(1, 3);
    store.accept(heads[1], subject, T);
    const auto before = readText(store.file(vault));

    auto forked = headAt(vault, 1, 2, heads[0].head.chainDigest(subject));
    // headAt gets the same arguments that linked() used for head 2, so the changed time is what
    // makes this a different head with the same sequence.
    forked.writtenAt += 1;
    // Sequence 9 is above the watermark's 2, but generation 0 is below 1. The expected refusal
    // shows that the generation is compared before the sequence.
    auto older = headAt(vault, 0, 9, VaultHead::genesisPreviousDigest());
    const auto stranger = signerFromSeed(5);
    struct Case {
        std::string what;
        SignedVaultHead head;
        std::string accountSubject;
        VaultHeadRefusal refusal;
    };
    // The last two cases carry head 3, which would be accepted if it were signed properly, so the
    // signature alone decides them. In the last one the right key signs for another account, and
    // the store holds heads to the subject it was built with.
    const std::vector<Case> cases = {
        {"an older head", heads[0], subject, VaultHeadRefusal::headSeqNotStrictlyGreater(1, 2)},
        {"another head at the watermark", signHead(forked, signer, subject), subject,
         VaultHeadRefusal::headSeqNotStrictlyGreater(2, 2)},
        {"an older key generation", signHead(older, signer, subject), subject,
         VaultHeadRefusal::lowerKeyGeneration(0, 1)},
        {"a head another key signed", signHead(heads[2].head, stranger, subject), subject,
         VaultHeadRefusal::signatureInvalid()},
        {"a head of another account", signHead(heads[2].head, signer, "account-b"), "account-b",
         VaultHeadRefusal::signatureInvalid()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(thrownBy<VaultHeadRefusal>([&] { store.accept(c.head, c.accountSubject, T); }),
                  c.refusal)
            << c.what;
        EXPECT_EQ(readText(store.file(vault)), before) << c.what << ": nothing is written";
    }
    EXPECT_EQ(sequences(store.accept(heads[1], subject, T)), (std::vector<std::int64_t>{2, 2}))
        << "the same head again is retained again";
    // The refused heads have not blocked the chain: a proper head 3 still moves the watermark
    // forward.
    EXPECT_EQ(store.accept(heads[2], subject, T).watermark,
              (VaultHeadWatermark{1, 3, heads[2].head.chainDigest(subject)}));
}

// A chain file as this store wrote it before files opened with their line: whatever it
// holds that the heads' signatures do not vouch for is held to them.
TEST_F(VaultHeadChainStoreTest, AChainThatDoesNotHoldTogetherIsUnreadable) {
    const auto heads = linked(1, 3);
    VaultHeadChainStore::Chain whole;
    for (const auto& head : heads) {
        whole.heads.emplace_back(head, 50, T);
    }
    whole.watermark = VaultHeadWatermark{1, 3, heads[2].head.chainDigest(subject)};
    const auto plain = [](const VaultHeadChainStore::Chain& chain) {
        return platform::jsonExactCompact(nlohmann::json(chain));
    };
    writeText(store.file(vault), plain(whole));
    // The undamaged chain has to read first; otherwise the refusals below could come from the
    // hand-written form and not from the damage.
    EXPECT_EQ(store.chain(vault), whole) << "as it was written, it reads";

    const auto otherVault = vaultNumber(2);
    // This head is signed by the right key and is valid for vault 2, so what rules it out is the
    // vault it belongs to.
    const auto foreign =
        signHead(headAt(otherVault, 1, 1, VaultHead::genesisPreviousDigest()), signer, subject);
    const auto resigned = signHead(heads[0].head, signerFromSeed(5), subject);
    struct Case {
        std::string what;
        std::function<void(VaultHeadChainStore::Chain&)> damage;
    };
    const std::vector<Case> cases = {
        {"no watermark", [](auto& chain) { chain.watermark.reset(); }},
        {"a watermark below the newest head",
         [&](auto& chain) {
             // This watermark names a head that really is retained, with its correct digest. It is
             // refused because head 3 is newer, so a check that merely looks for a matching head
             // is not enough.
             chain.watermark = VaultHeadWatermark{1, 2, heads[1].head.chainDigest(subject)};
         }},
        {"a watermark past every head",
         [&](auto& chain) { chain.watermark->headSeq = 4; }},
        {"a watermark of an older key generation", [&](auto& chain) { chain.watermark->keyGeneration = 0; }},
        {"a watermark naming another head",
         [&](auto& chain) { chain.watermark->headDigest = heads[1].head.chainDigest(subject); }},
        {"a signature altered", [](auto& chain) { chain.heads[0].signedHead.signature[7] ^= 1; }},
        {"a signed field altered",
         [](auto& chain) { chain.heads[1].signedHead.head.writtenAt += 1; }},
        {"a head another key signed", [&](auto& chain) { chain.heads[0].signedHead = resigned; }},
        {"a head of another vault",
         [&](auto& chain) { chain.heads[0] = RetainedHead(foreign, 50, T); }},
        {"a size that is not the head's", [](auto& chain) { chain.heads[2].bytes -= 1; }},
    };
    const auto unreadable = VaultCipherStoreError::storage("The head chain file could not be read.");
    for (const auto& c : cases) {
        auto chain = whole;
        c.damage(chain);
        // Each damaged chain is tried as bare JSON and again with an opening line made for the
        // damaged text. In the second form that line matches, so the contents themselves must lead
        // to the refusal.
        for (const auto& text : {plain(chain), vaultsynctest::stateFileText("chain", vault, plain(chain))}) {
            writeText(store.file(vault), text);
            // A new store in each round cannot answer from anything an earlier one has read.
            VaultHeadChainStore fresh{container, clock, subject, sequencer};
            EXPECT_EQ(thrownBy<VaultCipherStoreError>([&] { fresh.chain(vault); }), unreadable)
                << c.what;
            EXPECT_EQ(thrownBy<VaultCipherStoreError>(
                          [&] { fresh.accept(heads[0], subject, T); }),
                      unreadable)
                << c.what;
            EXPECT_EQ(readText(store.file(vault)), text) << c.what << ": the file is kept";
        }
    }

    // One flipped bit of a key turns "watermark" into another key, which a reader would
    // ignore, leaving retained heads without one.
    auto text = plain(whole);
    const auto key = text.find("\"watermark\"");
    ASSERT_NE(key, std::string::npos);
    // The offset of 1 skips the quotation mark. 'w' is 0x77 and 'v' is 0x76, so a single bit
    // differs.
    text[key + 1] = 'v';
    writeText(store.file(vault), text);
    EXPECT_EQ(thrownBy<VaultCipherStoreError>([&] { store.chain(vault); }), unreadable);
}

// Every flip and cut of such a file either is refused or reads with the watermark and
// the signed heads it held: never a watermark that moved back, never a head no signature
// vouches for.
TEST_F(VaultHeadChainStoreTest, AnOlderChainFileDamagedAnywhereNeverMovesTheWatermarkBack) {
    const auto heads = linked(1, 3);
    for (const auto& head : heads) {
        store.accept(head, subject, T);
    }
    const auto written = store.chain(vault);
    // Taking off the opening line leaves the older bare form, where the contents are what the
    // reader has to check.
    const std::string plain = vaultsynctest::stateFileJSON(readText(store.file(vault)));
    std::int64_t refused = 0;
    std::int64_t read = 0;
    vaultsynctest::forEachDamage(plain, [&](const vaultsynctest::Damage& damage) {
        vaultsynctest::putDamaged(store.file(vault), damage.bytes);
        VaultHeadChainStore fresh{container, clock, subject, sequencer};
        try {
            const auto chain = fresh.chain(vault);
            ++read;
            // Just the watermark, the signed heads and their sizes are compared. Other fields,
            // such as the times of acceptance, may read back changed after a flip.
            EXPECT_EQ(chain.watermark, written.watermark) << damage.what;
            // A failed ASSERT returns from this lambda alone, so the loop below never indexes past
            // the shorter list.
            ASSERT_EQ(chain.heads.size(), written.heads.size()) << damage.what;
            for (std::size_t i = 0; i < chain.heads.size(); ++i) {
                EXPECT_EQ(chain.heads[i].signedHead, written.heads[i].signedHead) << damage.what;
                EXPECT_EQ(chain.heads[i].bytes, written.heads[i].bytes) << damage.what;
            }
        } catch (const VaultCipherStoreError&) {
            ++refused;
        }
    });
    // This also fails if no damage was tried at all. The number of files that still read is
    // recorded but not held to a value.
    EXPECT_GT(refused, 0);
    RecordProperty("refused", std::to_string(refused));
    RecordProperty("readWithTheSameWatermarkAndHeads", std::to_string(read));
}

TEST_F(VaultHeadChainStoreTest, ARefusedTemporaryFileKeepsTheOldChain) {
    const auto heads = linked(1, 2);
    const auto first = store.accept(heads[0], subject, T);
    // Returning false makes the replacement fail at the step that creates the temporary file,
    // before the old file can be touched.
    files::setReplaceFaultHook(
        [](files::ReplaceStep step) { return step != files::ReplaceStep::createTemporary; });
    const auto error =
        thrownBy<VaultCipherStoreError>([&] { store.accept(heads[1], subject, T); });
    // The hook is cleared before the checks, so later reads and other tests in the process run
    // without it.
    files::setReplaceFaultHook(nullptr);
    EXPECT_EQ(error, VaultCipherStoreError::storage("Could not create the head chain file."));
    EXPECT_EQ(store.chain(vault), first);
}

}  // namespace vault_head_chain_store_tests
}  // namespace quorvane
