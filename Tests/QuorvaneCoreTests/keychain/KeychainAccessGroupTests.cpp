/*
 * Checks how a process settles on its keychain access group, and the attributes built from that
 * choice. Declared text or bundle settings become a Declaration, signing information becomes a
 * SigningPosture, and decide combines the two with the developer override into a LaunchDecision.
 * The resolvers then turn a decision into a group, into no group with a one-time note, or into a
 * thrown storage error. These steps are checked mainly through tables with explicit inputs, and
 * notes go to recorders owned by the test, so the process-wide state is only reached by the last
 * test.
 */
#include "QuorvaneCore/keychain/KeychainAccessGroup.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"

namespace quorvane {
namespace keychain_access_group_tests {

using Group = KeychainAccessGroup;
using Declaration = Group::Declaration;
using LaunchDecision = Group::LaunchDecision;
using SigningPosture = Group::SigningPosture;
using nlohmann::json;

// Well formed: ten uppercase letters or digits, a dot, and then a name made of letters and dots.
const std::string example = "ABCDE12345.com.example.vault";
const std::string refusal(Group::refusalMessage);
const std::string malformedRefusal(Group::malformedRefusalMessage);

// A note that records what it would have written.
struct RecordingNote {
    // The callback below captures this object's address, so a recorder must stay where it was
    // created; a copy would go on writing into the original's list. Each line is stored as its own
    // string because the view is only an argument of the call.
    std::vector<std::string> lines;
    FallbackNote note{[this](std::string_view line) { lines.emplace_back(line); }};
};

using quorvane::testing::errorOf;

TEST(KeychainAccessGroupTest, DeclaredTextsAreClassifiedWithoutTrimming) {
    const std::string longest = "ABCDE12345." + std::string(245, 'a');
    // "ABCDÉ12345.com": ten characters before the dot, but eleven bytes.
    const std::string accentedTeam = std::string("ABCD") + "\xC3\x89" + "12345.com";
    // The boundary rows depend on this length: 11 bytes up to and including the dot plus 245
    // letters make 256, which is accepted, and one more letter makes 257, which is not.
    ASSERT_EQ(longest.size(), 256u);
    struct Row {
        std::string text;
        Declaration expected;
    };
    // Malformed results keep the text exactly as given, stray spaces and newlines included, which
    // proves that nothing was trimmed. Only empty text counts as absent. The row with an embedded
    // NUL passes its length of 14 explicitly: without it the string would stop at "ABCDE12345.a",
    // which is well formed, and the row would test nothing.
    const std::vector<Row> rows = {
        {example, Declaration::pinned(example)},
        {"0123456789.a", Declaration::pinned("0123456789.a")},
        {"ABCDE12345.a-b.C.9", Declaration::pinned("ABCDE12345.a-b.C.9")},
        {longest, Declaration::pinned(longest)},
        {longest + "a", Declaration::malformed(longest + "a")},
        {"abcde12345.com.example.vault", Declaration::malformed("abcde12345.com.example.vault")},
        {"ABCDE1234.com.example.vault", Declaration::malformed("ABCDE1234.com.example.vault")},
        {"ABCDE123456.com.example.vault", Declaration::malformed("ABCDE123456.com.example.vault")},
        {"ABCDE12345.", Declaration::malformed("ABCDE12345.")},
        {"ABCDE12345", Declaration::malformed("ABCDE12345")},
        {"ABCDE12345com", Declaration::malformed("ABCDE12345com")},
        {example + " ", Declaration::malformed(example + " ")},
        {" " + example, Declaration::malformed(" " + example)},
        {example + "\n", Declaration::malformed(example + "\n")},
        {"ABCDE12345.com_example", Declaration::malformed("ABCDE12345.com_example")},
        {".ABCDE12345", Declaration::malformed(".ABCDE12345")},
        // Ten characters but not ASCII: a character count alone would pass it.
        {accentedTeam, Declaration::malformed(accentedTeam)},
        {"ABCDE12345.c\xC3\xB6m", Declaration::malformed("ABCDE12345.c\xC3\xB6m")},
        {std::string("ABCDE12345.a\0b", 14),
         Declaration::malformed(std::string("ABCDE12345.a\0b", 14))},
        {"", Declaration::absent()},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Group::declaration(row.text), row.expected) << "[" << row.text << "]";
        // The yes-or-no check has to agree with the classification on every row, so empty text is
        // not well formed either, although it is absent and not malformed.
        EXPECT_EQ(Group::isWellFormed(row.text), row.expected.kind == Declaration::Case::pinned)
            << "[" << row.text << "]";
    }
}

TEST(KeychainAccessGroupTest, BundleDeclarationTellsNonTextFromAbsent) {
    struct Row {
        json settings;
        Declaration expected;
    };
    const std::string key(Group::infoDictionaryKey);
    // A missing key and an empty string both read as absent. A value of another type is malformed
    // and is described by its JSON type name, so 5 gives "number". The difference matters in
    // decide, where an absent group may fall back but a malformed one is refused.
    const std::vector<Row> rows = {
        {json::object(), Declaration::absent()},
        {{{"Other", example}}, Declaration::absent()},
        {{{key, ""}}, Declaration::absent()},
        {{{key, example}}, Declaration::pinned(example)},
        {{{key, "not a group"}}, Declaration::malformed("not a group")},
        {{{key, 5}}, Declaration::malformed("number")},
        {{{key, true}}, Declaration::malformed("boolean")},
        {{{key, nullptr}}, Declaration::malformed("null")},
        {{{key, json::array({example})}}, Declaration::malformed("array")},
        {{{key, {{"group", example}}}}, Declaration::malformed("object")},
    };
    for (const auto& row : rows) {
        auto bundle = platform::BundleSettings::fromJSON(row.settings);
        EXPECT_EQ(Group::declaration(bundle), row.expected) << row.settings.dump();
    }
}

TEST(KeychainAccessGroupTest, SigningPostureFromSigningInformation) {
    struct Row {
        json information;
        bool entitled;
        bool distribution;
    };
    const json entitlement = {{"keychain-access-groups", json::array({example})}};
    // The entitlement is found by its key inside an entitlements object. Distribution signing
    // needs a non-empty certificates array and no ad hoc bit in the flags. The bit is tested
    // within the whole number, so 0x10002 counts like 2. The out-of-range rows guard against
    // narrowing: 4294967298 is 2^32 + 2 and would become 2 in 32 bits, and -2 would also have that
    // bit set. In these initialisers {"c"} builds a one-element array, while {{"c", 1}} builds an
    // object, which is not a certificate list.
    const std::vector<Row> rows = {
        {json::object(), false, false},
        {json::array(), false, false},
        {nullptr, false, false},
        // As the build writes the three postures.
        {{{"flags", 2}, {"certificates", json::array()}}, false, false},
        {{{"flags", 2}, {"certificates", json::array()}, {"entitlements", entitlement}},
         true,
         false},
        {{{"flags", 0},
          {"certificates", {"Quorvane build certificate"}},
          {"entitlements", entitlement}},
         true,
         true},
        // Ad hoc with certificates listed is still not distribution-signed.
        {{{"flags", 2}, {"certificates", {"c"}}}, false, false},
        {{{"flags", 0x10002}, {"certificates", {"c"}}}, false, false},
        {{{"certificates", {"c"}}}, false, true},
        {{{"flags", 0}, {"certificates", {"c"}}}, false, true},
        {{{"flags", 0}, {"certificates", json::array()}}, false, false},
        {{{"flags", 0}}, false, false},
        {{{"flags", 0}, {"certificates", "c"}}, false, false},
        {{{"flags", 0}, {"certificates", {{"c", 1}}}}, false, false},
        // Flags that are not an unsigned 32-bit number do not mark the build ad hoc.
        {{{"flags", "2"}, {"certificates", {"c"}}}, false, true},
        {{{"flags", -2}, {"certificates", {"c"}}}, false, true},
        {{{"flags", 4294967298ull}, {"certificates", {"c"}}}, false, true},
        // The entitlement counts whatever its value, but only as a key of an object.
        {{{"flags", 2}, {"entitlements", {{"keychain-access-groups", nullptr}}}}, true, false},
        {{{"entitlements", {{"keychain-access-groups", json::array()}}}}, true, false},
        {{{"entitlements", {{"other", 1}}}}, false, false},
        {{{"entitlements", json::array({"keychain-access-groups"})}}, false, false},
        {{{"entitlements", "keychain-access-groups"}}, false, false},
    };
    for (const auto& row : rows) {
        auto posture = Group::posture(row.information);
        EXPECT_EQ(posture.carriesKeychainAccessGroupsEntitlement, row.entitled)
            << row.information.dump();
        EXPECT_EQ(posture.isDistributionSigned, row.distribution) << row.information.dump();
        // Either sign alone is enough to require a named group; only a build with neither may go
        // without one.
        EXPECT_EQ(posture.mustNameItsGroup(), row.entitled || row.distribution);
    }
    // Empty information equals the named unsigned posture, so missing signing data never makes a
    // build look entitled or signed.
    EXPECT_EQ(Group::posture(json::object()), SigningPosture::unsigned_());
}

TEST(KeychainAccessGroupTest, DecisionTable) {
    // The first flag is the entitlement and the second is distribution signing; the four postures
    // cover every combination of the two.
    const SigningPosture unsignedBuild = SigningPosture::unsigned_();
    const SigningPosture entitled{true, false};
    const SigningPosture distribution{false, true};
    const std::vector<SigningPosture> postures = {unsignedBuild, entitled, distribution,
                                                  SigningPosture{true, true}};
    for (const auto& posture : postures) {
        for (bool override : {false, true}) {
            // A well-formed declaration wins whatever the posture and the override are.
            EXPECT_EQ(Group::decide(Declaration::pinned(example), posture, override),
                      LaunchDecision::pinned(example));
            // The override does not rescue a malformed declaration; it is refused even for an
            // unsigned build.
            EXPECT_EQ(Group::decide(Declaration::malformed("x"), posture, override),
                      LaunchDecision::refuse(malformedRefusal));
            // Only an absent declaration depends on the other inputs, and the posture is
            // considered first. An unsigned build with the override set therefore gets the
            // implicit fallback and not the developer override, which applies only where a group
            // would be required.
            LaunchDecision absent = Group::decide(Declaration::absent(), posture, override);
            if (!posture.mustNameItsGroup()) {
                EXPECT_EQ(absent, LaunchDecision::implicitFallback());
            } else if (override) {
                EXPECT_EQ(absent, LaunchDecision::developerOverride());
            } else {
                EXPECT_EQ(absent, LaunchDecision::refuse(refusal));
            }
        }
    }
}

TEST(KeychainAccessGroupTest, DecisionsFromBundles) {
    const std::string key(Group::infoDictionaryKey);
    // Runs the path from raw settings to a decision with the override off, so a build that must
    // name its group is refused when the text is empty.
    auto decideFor = [&](const json& settings, const SigningPosture& posture) {
        return Group::decide(Group::declaration(platform::BundleSettings::fromJSON(settings)),
                             posture, false);
    };
    EXPECT_EQ(decideFor({{key, ""}}, SigningPosture::unsigned_()),
              LaunchDecision::implicitFallback());
    EXPECT_EQ(decideFor({{key, ""}}, SigningPosture{true, false}), LaunchDecision::refuse(refusal));
    EXPECT_EQ(decideFor({{key, ""}}, SigningPosture{false, true}), LaunchDecision::refuse(refusal));
    // The least and the most demanding postures give the same refusal, because a number under the
    // key is malformed and the posture is never consulted.
    for (const auto& posture : {SigningPosture::unsigned_(), SigningPosture{true, true}}) {
        EXPECT_EQ(decideFor({{key, 12345}}, posture), LaunchDecision::refuse(malformedRefusal));
    }
    // The refusal never repeats what was declared.
    auto decision = decideFor({{key, "TOPSECRET-declared-value"}}, SigningPosture::unsigned_());
    // An assertion and not an expectation, because the next line dereferences the result.
    ASSERT_TRUE(Group::launchRefusal(decision));
    EXPECT_EQ(Group::launchRefusal(decision)->find("TOPSECRET"), std::string::npos);
    // The message does name the setting, which tells its reader where to look without quoting the
    // value found there.
    EXPECT_NE(malformedRefusal.find("QuorvaneKeychainAccessGroup"), std::string::npos);
}

TEST(KeychainAccessGroupTest, LaunchRefusalAndAccessGroup) {
    // The refusal text comes back unchanged, and the three other kinds of decision have none.
    EXPECT_EQ(Group::launchRefusal(LaunchDecision::refuse("m")), std::optional<std::string>("m"));
    EXPECT_FALSE(Group::launchRefusal(LaunchDecision::pinned(example)));
    EXPECT_FALSE(Group::launchRefusal(LaunchDecision::implicitFallback()));
    EXPECT_FALSE(Group::launchRefusal(LaunchDecision::developerOverride()));
    EXPECT_EQ(LaunchDecision::pinned(example).accessGroup(), std::optional<std::string>(example));
    // The kind of decision counts and not its text: a refusal built from a perfectly valid group
    // name still yields no group.
    EXPECT_FALSE(LaunchDecision::refuse(example).accessGroup());
    EXPECT_FALSE(LaunchDecision::implicitFallback().accessGroup());
    EXPECT_FALSE(LaunchDecision::developerOverride().accessGroup());
}

TEST(KeychainAccessGroupTest, ResolutionTable) {
    RecordingNote recorder;
    EXPECT_EQ(Group::resolvedForCustody(LaunchDecision::pinned(example), recorder.note),
              std::optional<std::string>(example));
    // The broker-only group is the pinned one with ".broker" appended, so the two uses keep their
    // items in different groups.
    EXPECT_EQ(Group::resolvedForBrokerOnly(LaunchDecision::pinned(example), recorder.note),
              std::optional<std::string>("ABCDE12345.com.example.vault.broker"));
    EXPECT_EQ(Group::brokerOnlyGroup(example), "ABCDE12345.com.example.vault.broker");
    // A refusal reaches the caller as a thrown storage error with the same message, from both
    // resolvers. Returning no group instead would look just like the implicit fallback.
    for (const auto& message : {refusal, malformedRefusal}) {
        EXPECT_EQ(errorOf([&] {
                      Group::resolvedForCustody(LaunchDecision::refuse(message), recorder.note);
                  }),
                  QuorvaneError::storage(message));
        EXPECT_EQ(errorOf([&] {
                      Group::resolvedForBrokerOnly(LaunchDecision::refuse(message), recorder.note);
                  }),
                  QuorvaneError::storage(message));
    }
    EXPECT_TRUE(recorder.lines.empty()) << "pinned and refused decisions write no note";

    for (const auto& decision :
         {LaunchDecision::implicitFallback(), LaunchDecision::developerOverride()}) {
        // No group and no exception: the caller carries on without naming one.
        EXPECT_FALSE(Group::resolvedForCustody(decision, recorder.note));
        EXPECT_FALSE(Group::resolvedForBrokerOnly(decision, recorder.note));
    }
}

TEST(KeychainAccessGroupTest, NoteIsWrittenOnlyForTheFirstResolution) {
    RecordingNote fallback;
    // Three resolutions share one note, across both resolvers and two kinds of decision. Only the
    // first writes, so the later developer override adds no line of its own.
    Group::resolvedForCustody(LaunchDecision::implicitFallback(), fallback.note);
    Group::resolvedForBrokerOnly(LaunchDecision::implicitFallback(), fallback.note);
    Group::resolvedForCustody(LaunchDecision::developerOverride(), fallback.note);
    EXPECT_EQ(fallback.lines,
              std::vector<std::string>{std::string(Group::implicitFallbackNote) + "\n"});

    // A new recorder with the order reversed shows that the text follows whichever decision is
    // resolved first. The written line ends with its own newline.
    RecordingNote override;
    Group::resolvedForCustody(LaunchDecision::developerOverride(), override.note);
    Group::resolvedForCustody(LaunchDecision::implicitFallback(), override.note);
    EXPECT_EQ(override.lines,
              std::vector<std::string>{std::string(Group::developerOverrideNote) + "\n"});
}

TEST(KeychainAccessGroupTest, NoteIsWrittenOnceAcrossThreadsAndOutsideItsLock) {
    std::atomic<int> writes{0};
    // The callback needs the note before the note exists, so it goes through this pointer, which
    // has to be set before anything is emitted.
    FallbackNote* self = nullptr;
    FallbackNote note([&](std::string_view) {
        ++writes;
        // The lock is already released here, so a nested emit returns at once.
        self->emit("again");
    });
    self = &note;
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i) {
        // Sixteen threads race on one note. Exactly one of them may run the callback, and the
        // nested call inside it must not count as a second write.
        threads.emplace_back([&] { note.emit("note"); });
    }
    // Joining first means that every emit has returned before the count is read, and that no
    // thread outlives the locals it refers to.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(writes.load(), 1);
    EXPECT_TRUE(note.emitted());
}

TEST(KeychainAccessGroupTest, AttributeBuilders) {
    using Builder = KeychainAttributes (*)(const std::string&, const std::string&,
                                           const std::optional<std::string>&);
    using Map = std::map<std::string, std::string>;
    // Service and account come from the arguments of the call; the other two entries are the same
    // for every builder.
    const Map base = {{"kSecClass", "kSecClassGenericPassword"},
                      {"kSecAttrService", "svc"},
                      {"kSecAttrAccount", "acct"},
                      {"kSecUseDataProtectionKeychain", "true"}};
    // Works on a copy of the base map, so one row's extra entries do not leak into another's.
    // Insert leaves existing keys alone, so extras can add entries but not replace them.
    auto with = [&](Map extra) {
        Map result = base;
        result.insert(extra.begin(), extra.end());
        return result;
    };
    struct Row {
        const char* name;
        Builder builder;
        Map expected;
    };
    const std::vector<Row> rows = {
        {"base", Group::baseAttributes, base},
        {"save", Group::saveAttributes, base},
        {"delete", Group::deleteAttributes, base},
        {"sessionUpdateQuery", Group::sessionUpdateQueryAttributes, base},
        {"sessionDelete", Group::sessionDeleteAttributes, base},
        {"read", Group::readAttributes, with({{"kSecReturnData", "true"}})},
        {"sessionRead", Group::sessionReadAttributes,
         with({{"kSecReturnData", "true"}, {"kSecMatchLimit", "kSecMatchLimitOne"}})},
        {"sessionAdd", Group::sessionAddAttributes,
         with({{"kSecAttrAccessible", "kSecAttrAccessibleWhenUnlockedThisDeviceOnly"}})},
    };
    for (const auto& row : rows) {
        // Each builder runs once without a group and once with one. The group may add its own
        // entry and change nothing else, which the full comparison and the count both confirm.
        auto implicit = row.builder("svc", "acct", std::nullopt);
        EXPECT_EQ(implicit.dictionary(), row.expected) << row.name;
        auto grouped = row.builder("svc", "acct", example);
        auto expectedGrouped = row.expected;
        expectedGrouped.emplace("kSecAttrAccessGroup", example);
        EXPECT_EQ(grouped.dictionary(), expectedGrouped) << row.name;
        EXPECT_EQ(grouped.count(), implicit.count() + 1) << row.name;

        // The key used to find the item is derived from the same attributes, so the group has to
        // show up in it when given and be missing when not.
        auto key = grouped.itemKey();
        EXPECT_EQ(key.accessGroup, std::optional<std::string>(example));
        EXPECT_EQ(key.service, "svc");
        EXPECT_EQ(key.account, "acct");
        EXPECT_FALSE(implicit.itemKey().accessGroup);
        EXPECT_EQ(grouped.access(), platform::KeychainAccess::afterFirstUnlock);
    }
    EXPECT_EQ(Group::baseAttributes("svc", "acct", std::nullopt).count(), 4u);
    EXPECT_EQ(Group::baseAttributes("svc", "acct", example).count(), 5u);
}

TEST(KeychainAccessGroupTest, CurrentIsTheMainBundlesDecisionComputedOnce) {
#ifdef QUORVANE_ALLOW_IMPLICIT_KEYCHAIN_GROUP
    // The constant has to follow the build flag, since it is what current passes to decide as the
    // override.
    EXPECT_TRUE(Group::developerOverrideIsCompiledIn);
#else
    EXPECT_FALSE(Group::developerOverrideIsCompiledIn);
#endif
    // Each thread writes only its own slot and the vector is never resized while they run, so the
    // slots need no lock.
    std::vector<const LaunchDecision*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = &Group::current(); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto* decision : seen) {
        // Addresses are compared and not values: equal decisions computed several times would pass
        // a value check but not this one.
        EXPECT_EQ(decision, &Group::current());
    }
    // Recomputing from the main bundle, the current posture and the compiled-in override must give
    // the same value, which ties the cached decision to those three inputs.
    EXPECT_EQ(Group::current(),
              Group::decide(Group::declaration(platform::BundleSettings::main()),
                            Group::currentSigningPosture(), Group::developerOverrideIsCompiledIn));
}

}  // namespace keychain_access_group_tests
}  // namespace quorvane
