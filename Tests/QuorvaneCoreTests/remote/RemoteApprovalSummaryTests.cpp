/*
 * Fixes the JSON form of an approval summary, the strictness of its reader and the flat field list
 * from which its digests are made. The tests start from minimalAction, with its optional parts
 * unset, or fullGrant, with destination and grant filled in, then change one thing and compare
 * JSON, field lists or digests. A summary goes through json() and fromJSON() for the round trips,
 * and through summaryFields() for the positions and counts.
 */
#include "QuorvaneCore/remote/RemoteApprovalSummary.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"

namespace quorvane {
namespace remote_summary_tests {

using List = std::vector<std::string>;

// The pending id is in upper case while the Mac's id is in lower case, so the canonical form of
// the first visibly differs from its input.
RemoteApprovalSummary minimalAction() {
    RemoteApprovalSummary s;
    s.summaryClass = RemoteApprovalClass::action;
    s.pendingId = "AAAAAAAA-0000-4000-8000-000000000001";
    s.accountSubject = "sub";
    s.macDeviceId = "bbbbbbbb-0000-4000-8000-000000000002";
    s.agentState = "unenrolled";
    s.provider = "github";
    s.connectionLabel = "Work";
    s.projectName = "Site";
    s.environmentName = "prod";
    s.sensitivity = "production";
    s.isProduction = true;
    s.operation = "secrets.write";
    s.verb = "write";
    s.effect = "Writes a secret";
    s.trustClass = "ordinary";
    s.presence = RemotePresence::idle;
    s.openPendingCount = 1;
    s.custodyClass = RemoteCustodyClass::standby;
    s.brokerDigestKind = "quorvane.broker.request.v1";
    s.brokerRequestDigest = std::string(64, 'c');
    s.issuedAt = 100;
    s.expiresAt = 400;
    return s;
}

// Builds on minimalAction, so a change there reaches these tests too. Several lists are out of
// alphabetical order, for example "projects" before "once" and "b.op" before "a.op", which gives
// the digest's sorting something to do.
RemoteApprovalSummary fullGrant() {
    auto s = minimalAction();
    s.summaryClass = RemoteApprovalClass::grant;
    s.agentLabel = "Agent";
    s.agentState = "enrolled";
    s.agentClientId = "CCCCCCCC-0000-4000-8000-000000000003";
    s.principalHint = "octocat";
    s.resourceLabel = "repo/site";
    s.destination = RemoteSummaryDestination{"acct", "script", "VAR", "replace", "worker"};
    s.offeredScopes = {"projects", "once"};
    s.offeredDurations = {"sevenDays", "oneDay"};
    s.offeredProjects = {{"FFFFFFFF-0000-4000-8000-00000000000F", "Zed"},
                         {"11111111-0000-4000-8000-000000000001", "One"}};
    s.choices = {{"22222222-0000-4000-8000-000000000002", "Pick", "detail"}};
    RemoteGrantSection g;
    g.scopeLabel = "These projects";
    g.durationLabel = "7 days";
    g.expiresAtEpoch = 999;
    g.environments = {"prod", "dev"};
    g.operations = {"b.op", "a.op"};
    g.mutations = {"m2", "m1"};
    g.mutationKinds = {"write"};
    g.productionEnvs = {"prod"};
    g.includesProduction = true;
    g.offeredMutations = {"m2", "m1"};
    g.offeredCoverageDigest = std::string(64, 'd');
    g.recipientDeviceId = "DDDDDDDD-0000-4000-8000-000000000004";
    g.recipientApvThumbprint = std::string(43, 'T');
    s.grant = g;
    return s;
}

// Returns the error so that its message can be compared. If the text is read without an error, the
// test is marked as failed and an empty error goes back, so the caller's comparison does not match
// by accident.
QuorvaneError readError(const std::string& text) {
    try {
        RemoteApprovalSummary::fromJSON(text);
    } catch (const QuorvaneError& error) {
        return error;
    }
    ADD_FAILURE() << "read";
    return QuorvaneError::invalidInput("");
}

TEST(RemoteApprovalSummary, AbsentOptionalsAndTheMinimalList) {
    const auto s = minimalAction();
    const auto object = nlohmann::json::parse(s.json());
    // Absent optionals are written as null rather than left out, so the number of keys stays the
    // same whatever is set.
    EXPECT_EQ(object.size(), 35u);
    for (const char* key :
         {"agentLabel", "agentClientId", "principalHint", "resourceLabel", "destination", "grant", "connect"}) {
        EXPECT_TRUE(object.at(key).is_null()) << key;
    }
    const auto list = RemoteApprovalDigests::summaryFields(s);
    // 48 entries are the tag, the count and 46 fields, which is why the count reads "46".
    ASSERT_EQ(list.size(), 48u);
    EXPECT_EQ(list[1], "46");
    EXPECT_EQ(list[3], "aaaaaaaa-0000-4000-8000-000000000001");
    // The list has no null, so absent values become fixed text: an empty string, "none" or
    // "unknown", depending on the field.
    EXPECT_EQ((List{list[7], list[8], list[11], list[21]}), (List{"", "none", "unknown", "none"}));
    EXPECT_EQ(list[15], "isProduction");
    // An absent section keeps its label and a count of 0, so a reader of the list can tell where
    // it would have been.
    EXPECT_EQ((List{list[22], list[23]}), (List{"destination", "0"}));
    EXPECT_EQ(List(list.end() - 4, list.end()), (List{"grant", "0", "connect", "0"}));
    EXPECT_EQ(RemoteApprovalSummary::fromJSON(s.json()), s);

    // Absent and placeholder values render alike.
    auto placeholders = s;
    // These summaries differ as records but share their digests: the digests cannot tell an absent
    // value from its placeholder.
    placeholders.agentLabel = "";
    placeholders.agentClientId = "none";
    placeholders.principalHint = "unknown";
    EXPECT_EQ(RemoteApprovalDigests::digests(placeholders), RemoteApprovalDigests::digests(s));

    auto other = s;
    other.pendingId = "Not-A-UUID";
    EXPECT_EQ(RemoteApprovalDigests::summaryFields(other)[3], "Not-A-UUID");

    const auto request = RemoteApprovalDigests::approvalRequestFields(s, "digest");
    // The tag, the count and nine fields make 11 entries, with the summary digest passed in
    // standing at index 8.
    ASSERT_EQ(request.size(), 11u);
    EXPECT_EQ(request[1], "9");
    EXPECT_EQ(request[8], "digest");
}

TEST(RemoteApprovalSummary, StrictReaderMessages) {
    auto object = nlohmann::json::parse(minimalAction().json());
    auto missing = object;
    missing.erase("agentLabel");
    EXPECT_STREQ(readError(missing.dump()).what(),
                 "This summary is missing 1 canonical field: agentLabel.");
    auto extra = object;
    // One key is also missing, yet the message speaks only of the two extra ones, so unknown keys
    // are reported before missing ones. Their names come out in alphabetical order, not in the
    // order added here.
    extra["zeta"] = 1;
    extra["alpha"] = 2;
    extra.erase("verb");
    EXPECT_STREQ(readError(extra.dump()).what(),
                 "This summary carries 2 fields outside the canonical manifest: alpha, zeta.");
    auto renamed = object;
    // In JSON the key is "class", unlike the member summaryClass. The rename makes one key unknown
    // and another missing, and again the unknown one is reported.
    renamed["summaryClass"] = renamed["class"];
    renamed.erase("class");
    EXPECT_STREQ(readError(renamed.dump()).what(),
                 "This summary carries 1 field outside the canonical manifest: summaryClass.");
    auto old = object;
    // The set of keys is still right here, so the reader gets as far as comparing the schema name.
    old["schema"] = "quorvane.remote.summary.v3";
    EXPECT_STREQ(readError(old.dump()).what(),
                 "This summary declares schema quorvane.remote.summary.v3; this build reads "
                 "quorvane.remote.summary.v4.");

    // Values are not coerced: a fraction is no count, enum text is case-sensitive, null is refused
    // for a required field, and the string "true" is no boolean.
    for (const auto& [key, value] : std::vector<std::pair<std::string, nlohmann::json>>{
             {"openPendingCount", 1.5}, {"presence", "Idle"}, {"verb", nullptr}, {"isProduction", "true"}}) {
        auto bad = object;
        bad[key] = value;
        EXPECT_THROW(RemoteApprovalSummary::fromJSON(bad.dump()), DecodingError) << key;
    }
    EXPECT_THROW(RemoteApprovalSummary::fromJSON("[]"), DecodingError);
}

TEST(RemoteApprovalSummary, SortedCopiesAndNestedKeys) {
    const auto s = fullGrant();
    EXPECT_EQ(RemoteApprovalSummary::fromJSON(s.json()), s);
    const auto digests = RemoteApprovalDigests::digests(s);

    auto reordered = s;
    // The digests are made from sorted copies, so swapping entries in these four lists leaves both
    // digests unchanged.
    std::swap(reordered.offeredScopes[0], reordered.offeredScopes[1]);
    std::swap(reordered.offeredProjects[0], reordered.offeredProjects[1]);
    std::swap(reordered.grant->operations[0], reordered.grant->operations[1]);
    std::swap(reordered.grant->offeredMutations[0], reordered.grant->offeredMutations[1]);
    EXPECT_EQ(RemoteApprovalDigests::digests(reordered), digests);

    auto sameID = s;
    // This is the first project's id in lower case, so both entries now have the same canonical id
    // but different names. The name does not break the tie, and the input order still shows in the
    // digest.
    sameID.offeredProjects[1].id = "ffffffff-0000-4000-8000-00000000000f";
    auto sameIDSwapped = sameID;
    std::swap(sameIDSwapped.offeredProjects[0], sameIDSwapped.offeredProjects[1]);
    EXPECT_NE(RemoteApprovalDigests::summaryDigest(sameID),
              RemoteApprovalDigests::summaryDigest(sameIDSwapped));

    auto changed = s;
    // Altering one sentence must change both digests of the pair, not just the first.
    changed.effect = "Writes two secrets";
    const auto changedDigests = RemoteApprovalDigests::digests(changed);
    EXPECT_NE(changedDigests.first, digests.first);
    EXPECT_NE(changedDigests.second, digests.second);

    auto object = nlohmann::json::parse(s.json());
    // Unknown keys are ignored inside the nested objects, while at the top level they are an
    // error.
    object["grant"]["unknownKey"] = "ignored";
    object["destination"]["other"] = 1;
    EXPECT_EQ(RemoteApprovalSummary::fromJSON(object.dump()), s);

    const auto list = RemoteApprovalDigests::summaryFields(s);
    EXPECT_EQ(list[22], "destination");
    EXPECT_EQ(list[23], "5");
    // The label and count take two entries, the four sentence names four, and the absent connect
    // section the last two: 8 in all.
    EXPECT_EQ(List(list.end() - 8, list.end()),
              (List{"sentences", "4", "autoAllow.v1", "production.v1", "mutation.v1",
                    "verificationCeiling.v1", "connect", "0"}));
}

TEST(RemoteApprovalSummary, GrammarOfTheFieldList) {
    auto connect = minimalAction();
    connect.summaryClass = RemoteApprovalClass::connect;
    connect.connect = RemoteConnectSection{"github", "Work", "token", "schema.v1"};
    for (const auto& s : {minimalAction(), fullGrant(), connect}) {
        EXPECT_TRUE(RemoteApprovalDigests::summaryFieldListIsWellFormed(
            RemoteApprovalDigests::summaryFields(s)));
    }

    // Brings the overall count back in line after entries are added. Without this, the list would
    // fail on its prefix and the rule under test would not be reached.
    const auto withCount = [](List list) {
        list[1] = std::to_string(list.size() - 2);
        return list;
    };
    const List grant = RemoteApprovalDigests::summaryFields(fullGrant());
    // Finds the first entry equal to the label, be it a label or a value. A label that is not
    // there would give the list's size, which must not be used as an index.
    const auto indexOf = [&](const List& list, const std::string& label) {
        return static_cast<std::size_t>(std::find(list.begin(), list.end(), label) - list.begin());
    };
    // Each entry changes its own copy of the valid grant list. Replacing a value keeps the number
    // of entries, so only the appended case needs withCount.
    const std::vector<std::pair<std::string, std::function<List()>>> rejected = {
        {"appended", [&] { auto l = grant; l.push_back("x"); return withCount(l); }},
        {"destination 3", [&] { auto l = grant; l[23] = "3"; return l; }},
        {"grant 2", [&] { auto l = grant; l[indexOf(l, "custodyClass") + 7] = "2"; return l; }},
        {"overlong scopes", [&] { auto l = grant; l[indexOf(l, "offeredScopes") + 1] = "999"; return l; }},
        {"negative scopes", [&] { auto l = grant; l[indexOf(l, "offeredScopes") + 1] = "-1"; return l; }},
        {"count prefix", [&] { auto l = grant; l[1] = "+" + l[1]; return l; }},
    };
    for (const auto& [name, make] : rejected) {
        EXPECT_FALSE(RemoteApprovalDigests::summaryFieldListIsWellFormed(make())) << name;
    }
    auto plus = grant;
    // Counts inside the list are read as numbers, so "+2" passes for two scopes, while the same
    // sign in the overall count was refused above.
    plus[indexOf(plus, "offeredScopes") + 1] = "+2";
    EXPECT_TRUE(RemoteApprovalDigests::summaryFieldListIsWellFormed(plus));
    auto longSentences = grant;
    // Inserted ahead of the closing "connect", "0" pair so that it belongs to the sentences. With
    // both counts raised the list is accepted, so neither the number of sentences nor their names
    // are fixed.
    longSentences.insert(longSentences.end() - 2, "extra.v1");
    longSentences[indexOf(longSentences, "sentences") + 1] = "5";
    EXPECT_TRUE(RemoteApprovalDigests::summaryFieldListIsWellFormed(withCount(longSentences)));
    EXPECT_FALSE(RemoteApprovalDigests::summaryFieldListIsWellFormed({}));
}

}  // namespace remote_summary_tests
}  // namespace quorvane
