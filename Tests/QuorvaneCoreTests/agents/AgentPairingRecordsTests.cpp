/*
 * Checks the JSON forms and fixed texts that pass between the agent, the pairing sheet and the
 * program while an agent is paired. Records are encoded and decoded back, and input with a missing
 * key or a wrong type must throw DecodingError instead of getting a default. The issued outcome
 * and the sheet details are both derived from a PendingPairing, which the tests build from a fixed
 * code and issue time so that expiry and remaining attempts have exact values.
 */
#include "QuorvaneCore/agents/AgentPairing.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/ISODate.hpp"

namespace quorvane {
namespace agent_pairing_records_tests {

using namespace std::chrono_literals;
using nlohmann::json;
using Status = AgentPairingOutcome::Status;

// Expiry times below are counted from this instant: 08:30:00 plus 600 seconds is 08:40:00.
const platform::Date kIssued = *platform::parseISO8601("2026-09-10T08:30:00Z");

// Comparing key sets shows a key that should have been left out, even if its value is null.
std::set<std::string> keysOf(const json& object) {
    std::set<std::string> keys;
    for (const auto& item : object.items()) {
        keys.insert(item.key());
    }
    return keys;
}

TEST(AgentPairingRecordsTest, Request) {
    EXPECT_EQ(AgentPairingRequest{true}.toJSON(), json({{"confirm", true}}));
    EXPECT_EQ(AgentPairingRequest::fromJSON({{"confirm", false}}), AgentPairingRequest{false});
    // Unknown keys are ignored, but the known one is strict: a text, a number or null is not
    // converted to a boolean, and a missing key doesn't mean false.
    EXPECT_EQ(AgentPairingRequest::fromJSON({{"confirm", true}, {"extra", 1}}),
              AgentPairingRequest{true});
    for (const json& bad : {json::object(), json({{"confirm", "true"}}), json({{"confirm", 1}}),
                            json({{"confirm", nullptr}}), json::array()}) {
        EXPECT_THROW(AgentPairingRequest::fromJSON(bad), DecodingError) << bad.dump();
    }
}

TEST(AgentPairingRecordsTest, StatusesAndNextSteps) {
    EXPECT_EQ(rawValue(Status::codeIssued), "code_issued");
    EXPECT_EQ(rawValue(Status::paired), "paired");
    EXPECT_EQ(agentPairingStatusFromRawValue("code_issued"), Status::codeIssued);
    EXPECT_FALSE(agentPairingStatusFromRawValue("codeIssued"));
    EXPECT_EQ(json(Status::codeIssued), "code_issued");
    EXPECT_EQ(json("paired").get<Status>(), Status::paired);
    EXPECT_THROW(json("codeIssued").get<Status>(), DecodingError);
    // The ten minutes and five entries in this text repeat the limits that the sheet details show
    // as 600 seconds and 5 attempts, so the text has to change along with them.
    EXPECT_EQ(AgentPairingOutcome::nextStepFor(Status::codeIssued),
              "Show this code to the person at the computer, exactly as written, and ask them to type "
              "it on the Quorvane pairing sheet. Then call quorvane_pair again with confirm set to "
              "true; the sheet opens on the computer, they type the code, name this agent and confirm "
              "with the Quorvane passphrase. The code expires in ten minutes and allows five wrong "
              "entries.");
    EXPECT_EQ(AgentPairingOutcome::nextStepFor(Status::paired),
              "This agent is paired and named on every approval. It has no standing permission: "
              "the owner can now grant it auto-allow for chosen environments in the Quorvane app, "
              "and each such grant takes its own approval and the Quorvane passphrase.");
}

TEST(AgentPairingRecordsTest, OutcomesEncodeOnlyTheirStatusKeys) {
    const PendingPairing pending(
        AgentOrigin(AgentClient::unsigned_("/usr/local/bin/tool"), "/srv/shop"),
        *PairingCode::fixture("BCDFGHJK"), kIssued);
    const auto issued = AgentPairingOutcome::codeIssued(pending);
    const json issuedJSON = issued.toJSON();
    // Members that don't belong to the status are left out, not written as null: an issued code
    // has no clientName, and a paired outcome has no code or expiresAt.
    EXPECT_EQ(keysOf(issuedJSON),
              (std::set<std::string>{"code", "expiresAt", "nextStep", "status"}));
    EXPECT_EQ(issuedJSON["status"], "code_issued");
    // The eight letters are shown in two groups of four, so BCDFGHJK becomes BCDF-GHJK.
    EXPECT_EQ(issuedJSON["code"], "BCDF-GHJK");
    EXPECT_EQ(issuedJSON["expiresAt"], "2026-09-10T08:40:00Z");
    EXPECT_EQ(issuedJSON["nextStep"], AgentPairingOutcome::codeIssuedNextStep);
    EXPECT_EQ(AgentPairingOutcome::fromJSON(issuedJSON), issued);

    const auto paired =
        AgentPairingOutcome::paired("Shop tool", AgentIdentificationStrength::fileLocation);
    const json pairedJSON = paired.toJSON();
    EXPECT_EQ(keysOf(pairedJSON),
              (std::set<std::string>{"clientName", "identification", "nextStep", "status"}));
    // The strength travels as its full sentence, not as the raw value "file-location".
    EXPECT_EQ(pairedJSON["identification"],
              "Identified by its file location only: any program that runs as that file in that "
              "folder is the same agent.");
    EXPECT_EQ(AgentPairingOutcome::fromJSON(pairedJSON), paired);

    // Different expiries are different outcomes.
    auto later = issued;
    later.expiresAt = *later.expiresAt + 1s;
    EXPECT_FALSE(later == issued);
    // Unequal values may share a hash in general. For these two fixed ones the check shows that
    // the expiry takes part in it.
    EXPECT_NE(std::hash<AgentPairingOutcome>{}(later), std::hash<AgentPairingOutcome>{}(issued));
}

TEST(AgentPairingRecordsTest, OutcomeDecodingIsStrict) {
    // Has no identification and still decodes: only status and nextStep are required, as the loop
    // at the end confirms.
    const json good = {{"status", "paired"}, {"nextStep", "x"}, {"clientName", "A"}};
    EXPECT_NO_THROW(AgentPairingOutcome::fromJSON(good));
    const std::pair<const char*, json> wrong[] = {
        {"status", "codeIssued"},
        {"status", "Paired"},
        {"status", 1},
        {"nextStep", 5},
        {"code", 12345678},
        {"expiresAt", "2026-09-10"},
        {"clientName", true},
        {"identification", json::object()},
    };
    // Each round spoils one key of a good object, so that key alone causes the throw. A code or
    // expiresAt of the wrong form is refused even though a paired outcome doesn't use it, and a
    // date without a time is not enough.
    for (const auto& [key, value] : wrong) {
        json bad = good;
        bad[key] = value;
        EXPECT_THROW(AgentPairingOutcome::fromJSON(bad), DecodingError) << key;
    }
    for (const char* key : {"status", "nextStep"}) {
        json missing = good;
        missing.erase(key);
        EXPECT_THROW(AgentPairingOutcome::fromJSON(missing), DecodingError) << key;
    }
}

TEST(AgentPairingRecordsTest, SheetDetailsForAPendingPairing) {
    // Not const, because check counts failed attempts in the pairing itself.
    PendingPairing pending(
        AgentOrigin(AgentClient::signed_("ABCDE12345", "com.anthropic.claude-code"), "/srv/shop"),
        *PairingCode::fixture("BCDFGHJK"), kIssued);
    auto details = PairingSheetDetails::forPending(pending);
    EXPECT_EQ(details.clientLine, "Claude Code (team ABCDE12345)");
    EXPECT_EQ(details.folderLine, "/srv/shop");
    EXPECT_EQ(details.identification, "Identified by its code signature.");
    EXPECT_EQ(details.suggestedName, "Claude Code \xE2\x80\x94 shop");
    EXPECT_EQ(details.attemptsRemaining, 5);
    EXPECT_EQ(details.expiresAt, kIssued + 600s);
    // The code is wrong in its last letter and comes one second after issue, well before expiry.
    // Four misses leave 5 - 4 = 1 attempt.
    for (int i = 0; i < 4; ++i) {
        pending.check("BCDFGHJX", kIssued + 1s);
    }
    // The count shows only in details made anew; the earlier ones are a snapshot and still say 5,
    // which the JSON below relies on.
    EXPECT_EQ(PairingSheetDetails::forPending(pending).attemptsRemaining, 1);

    const json wire = details.toJSON();
    EXPECT_EQ(wire, json({{"clientLine", "Claude Code (team ABCDE12345)"},
                          {"folderLine", "/srv/shop"},
                          {"identification", "Identified by its code signature."},
                          {"suggestedName", "Claude Code \xE2\x80\x94 shop"},
                          {"attemptsRemaining", 5},
                          {"expiresAt", "2026-09-10T08:40:00Z"}}));
    EXPECT_EQ(PairingSheetDetails::fromJSON(wire), details);
    // Unlike in an outcome, all six keys are required here.
    for (const char* key : {"clientLine", "folderLine", "identification", "suggestedName",
                            "attemptsRemaining", "expiresAt"}) {
        json missing = wire;
        missing.erase(key);
        EXPECT_THROW(PairingSheetDetails::fromJSON(missing), DecodingError) << key;
    }
    json fractional = wire;
    // A fraction must be refused, not cut down to 4.
    fractional["attemptsRemaining"] = 4.5;
    EXPECT_THROW(PairingSheetDetails::fromJSON(fractional), DecodingError);
}

TEST(AgentPairingRecordsTest, SheetReply) {
    // The lower case, the inner space and the spaces around the name must come through unchanged;
    // the record itself does no tidying.
    const PairingSheetReply reply{"bcdf ghjk", " Shop tool "};
    const json wire = {{"typedCode", "bcdf ghjk"}, {"name", " Shop tool "}};
    EXPECT_EQ(reply.toJSON(), wire);
    EXPECT_EQ(PairingSheetReply::fromJSON(wire), reply);
    // An empty code is a reply, not a cancellation.
    EXPECT_EQ(PairingSheetReply::fromJSON({{"typedCode", ""}, {"name", ""}}),
              (PairingSheetReply{"", ""}));
    EXPECT_THROW(PairingSheetReply::fromJSON({{"typedCode", "x"}}), DecodingError);
    EXPECT_THROW(PairingSheetReply::fromJSON({{"name", "x"}}), DecodingError);

    std::ostringstream stream;
    stream << reply
           << AgentPairingOutcome::codeIssued(
                  PendingPairing(AgentOrigin(AgentClient::unknown(), std::nullopt),
                                 *PairingCode::fixture("BCDFGHJK"), kIssued));
    // Printed records must not reveal the code. The typed one is in lower case and the issued one
    // in capitals, so both spellings are searched, by the first four letters because the issued
    // code is grouped with a dash.
    EXPECT_EQ(stream.str().find("bcdf"), std::string::npos);
    EXPECT_EQ(stream.str().find("BCDF"), std::string::npos);
    EXPECT_NE(stream.str().find("redacted"), std::string::npos);
}

}  // namespace agent_pairing_records_tests
}  // namespace quorvane
