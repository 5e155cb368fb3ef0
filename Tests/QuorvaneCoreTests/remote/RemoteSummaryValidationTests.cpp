/*
 * Pins the exact text with which RemoteSummaryValidation refuses a single display text or a whole
 * approval summary. Small wrappers turn a thrown refusal into a string, so accepted and refused
 * inputs sit in one table and are compared alike. The summary cases start from a grant that
 * passes, and each applies its change to a fresh copy. The operation names that matter to a grant
 * are looked up in the compiled taxonomy at run time, one that a grant may cover and one that it
 * may not.
 */
#include "QuorvaneCore/remote/RemoteSummaryValidation.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "QuorvaneCore/remote/RemoteApprovalSummary.hpp"
#include "QuorvaneCore/vocabulary/OperationTaxonomy.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {
namespace remote_summary_validation_tests {

using Field = RemoteSummaryValidation::ClassBField;

// Only a Refusal becomes text. Any other exception leaves this function and fails the test, so an
// unexpected throw cannot pass for a refusal.
std::string refusalOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const RemoteSummaryValidation::Refusal& refusal) {
        return refusal.errorDescription();
    }
    return "passes";
}

std::string classB(const std::string& text, Field field = Field::agentLabel) {
    return refusalOf([&] { RemoteSummaryValidation::validateClassB(text, field); });
}

// Answers the first operation, in allCases order, whose approval requirement matches. A
// grant-scoped one is taken whatever its name; one of the other kind must also have "list" or
// "List" in its name. With no match the answer is the plain word "none".
std::string operationWhere(bool grantScoped) {
    for (const auto& operation : Operation::allCases()) {
        const bool scoped =
            approvalRequirementOf(operation) == ApprovalRequirement::grantScopedToOperation;
        if (scoped == grantScoped && (grantScoped || operation.rawValue().find("list") != std::string::npos ||
                                      operation.rawValue().find("List") != std::string::npos)) {
            return operation.rawValue();
        }
    }
    return "none";
}

// The baseline has to pass as it stands, since a fault here could be reported in place of the one
// a case provokes. The first row of the summary table checks that.
RemoteApprovalSummary validGrant() {
    RemoteApprovalSummary s;
    s.summaryClass = RemoteApprovalClass::grant;
    s.pendingId = "AAAAAAAA-0000-4000-8000-000000000001";
    s.accountSubject = "sub";
    s.macDeviceId = "bbbbbbbb-0000-4000-8000-000000000002";
    s.agentState = "enrolled";
    s.agentLabel = "Build agent";
    s.agentClientId = "cccccccc-0000-4000-8000-000000000003";
    s.provider = "github";
    s.connectionLabel = "Work";
    s.projectName = "Site";
    s.environmentName = "Production";
    s.sensitivity = "production";
    s.operation = "github.actions_secret_put";
    s.verb = "write";
    s.effect = "Writes a secret";
    s.trustClass = "ordinary";
    s.presence = RemotePresence::idle;
    s.brokerDigestKind = "quorvane.broker.request.v1";
    s.brokerRequestDigest = std::string(64, 'c');
    // The two times are 900 seconds apart, exactly the 15 minutes allowed, so an expiresAt of 1001
    // is already refused.
    s.issuedAt = 100;
    s.expiresAt = 1000;
    RemoteGrantSection g;
    g.offeredMutations = {operationWhere(true)};
    g.offeredCoverageDigest = std::string(64, 'd');
    g.recipientDeviceId = "DDDDDDDD-0000-4000-8000-000000000004";
    g.recipientApvThumbprint = std::string(43, 'T');
    s.grant = g;
    return s;
}

// The summary is built anew on each call, so one case's change never reaches the next.
std::string validation(const std::function<void(RemoteApprovalSummary&)>& change) {
    auto s = validGrant();
    change(s);
    return refusalOf([&] { RemoteSummaryValidation::validate(s); });
}

TEST(RemoteSummaryValidation, DisplayRule) {
    // Eight bytes and two code points, but one character on screen. After 63 letters it makes 64
    // and passes, which shows that the limit counts neither bytes nor code points.
    const std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";  // two regional indicators
    // Neighbouring rows mark where a rule stops: "my secret" is refused but "secrets" passes, so
    // whole words count; a space or hyphen before the Cyrillic letter ends the word and with it
    // the mixing; "ARN:" counts in either case, but only at the start. Some literals are split
    // before a "b" because a hex escape would otherwise take that letter as another digit.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {std::string(64, 'a'), "passes"},
        {std::string(65, 'a'), "agentLabel: is longer than 64 characters"},
        {std::string(63, 'a') + flag, "passes"},
        {"a\tb", "agentLabel: carries a control character"},
        {"a\nb", "agentLabel: carries a control character"},
        {"a\xC2\x85" "b", "agentLabel: carries a control character"},
        {"cafe\xCC\x81", "agentLabel: is not NFC-normalised"},
        {"caf\xC3\xA9", "passes"},
        {"a\xE2\x80\x8B" "b", "agentLabel: carries U+200B, a bidi control or invisible separator"},
        {"a\xEF\xBB\xBF" "b", "agentLabel: carries U+FEFF, a bidi control or invisible separator"},
        {"a\xE2\x81\xA5" "b", "passes"},
        {"p\xD0\xB0ypal", "agentLabel: mixes two writing systems inside one word"},
        {"pay \xD0\xB0", "passes"},
        {"pay-\xD0\xB0", "passes"},
        {"build2", "passes"},
        {"\xE3\x81\xB2\xE6\x97\xA5", "passes"},        // hiragana + kanji
        {"\xED\x95\x9C\xE6\x97\xA5", "passes"},        // Hangul + Han
        {"\xE3\x81\xB2\xED\x95\x9C", "agentLabel: mixes two writing systems inside one word"},
        {"ab\xD5\xA1", "passes"},                      // Latin + Armenian
        {"my secret", "agentLabel: names a credential"},
        {"API key", "agentLabel: names a credential"},
        {"ApiKey", "agentLabel: names a credential"},
        {"access_token", "agentLabel: names a credential"},
        {"private-key", "agentLabel: names a credential"},
        {"secrets", "passes"},
        {"keyboard", "passes"},
        {"c0ffee00-1234-4abc-9def-0123456789ab", "agentLabel: looks like a credential"},
        {"0123456789abcdef0123456789abcdef01234567", "agentLabel: looks like a credential"},
        {"a/b", "agentLabel: looks like a resource path or ARN"},
        {"a\\b", "agentLabel: looks like a resource path or ARN"},
        {"https://x", "agentLabel: looks like a resource path or ARN"},
        {"ARN:aws", "agentLabel: looks like a resource path or ARN"},
        {"my arn:aws", "passes"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(classB(text), expected) << text;
    }
    // The limit depends on the field: 120 characters pass here, though agentLabel stops at 64.
    EXPECT_EQ(classB(std::string(120, 'a'), Field::choiceDetail), "passes");
    EXPECT_EQ(classB(std::string(97, 'a'), Field::projectName),
              "projectName: is longer than 96 characters");
    EXPECT_EQ(classB(std::string(65, 'a'), Field::deviceName),
              "deviceName: is longer than 64 characters");
    // The two letters look the same but belong to Latin and Cyrillic; the refusal of the mixed
    // "paypal" above depends on telling them apart.
    EXPECT_NE(platform::text::script(U'a'), platform::text::script(U'\u0430'));
}

TEST(RemoteSummaryValidation, SummaryChecks) {
    // Looked up once and captured by reference, because the expected message has to name the same
    // operation that the change adds.
    const std::string readOperation = operationWhere(false);
    // Limits are tried on both sides: an openPendingCount of 8 passes, 9 and -1 do not. An
    // issuedAt of 0 gets the "not after" message although expiresAt is still 1000, so zero is
    // refused before the 15-minute span is considered.
    const std::vector<std::pair<std::string, std::function<void(RemoteApprovalSummary&)>>> cases = {
        {"passes", [](auto&) {}},
        {"pendingId: is not a UUID", [](auto& s) { s.pendingId = "x"; }},
        {"brokerRequestDigest: is not 64 lower-case hex characters",
         [](auto& s) { s.brokerRequestDigest = std::string(64, 'C'); }},
        {"brokerDigestKind: is empty or longer than 48 characters", [](auto& s) { s.brokerDigestKind = ""; }},
        {"openPendingCount: is outside 0...8", [](auto& s) { s.openPendingCount = 9; }},
        {"openPendingCount: is outside 0...8", [](auto& s) { s.openPendingCount = -1; }},
        {"passes", [](auto& s) { s.openPendingCount = 8; }},
        {"expiresAt: is not after issuedAt", [](auto& s) { s.issuedAt = 0; }},
        {"expiresAt: is more than 15 minutes after issuedAt", [](auto& s) { s.expiresAt = 1001; }},
        {"verb: is not one of connect, deploy, grant, read, write", [](auto& s) { s.verb = "delete"; }},
        {"offeredDurations: is not one of none, oneDay, sevenDays, twoDays",
         [](auto& s) { s.offeredDurations = {"forever"}; }},
        {"agentState: says enrolled but the summary names no client", [](auto& s) { s.agentLabel.reset(); }},
        {"offeredMutations: names more than 32 mutations",
         [](auto& s) { s.grant->offeredMutations.assign(33, s.grant->offeredMutations[0]); }},
        {"offeredMutations: names " + readOperation + ", which no grant may cover",
         [&](auto& s) { s.grant->offeredMutations.push_back(readOperation); }},
        {"offeredMutations: names nope.op, which is not a compiled operation",
         [](auto& s) { s.grant->offeredMutations = {"nope.op"}; }},
        {"recipient: carries a malformed apv thumbprint",
         [](auto& s) { s.grant->recipientApvThumbprint = "short"; }},
        {"grant: a grant summary must carry the grant section and no connect section",
         [](auto& s) { s.grant.reset(); }},
        {"class: action carries a class section that belongs to another class",
         [](auto& s) {
             // The grant section is dropped as well, so the connect section is the only one out of
             // place for an action.
             s.summaryClass = RemoteApprovalClass::action;
             s.grant.reset();
             s.connect = RemoteConnectSection{};
         }},
        {"environmentName: names a credential", [](auto& s) { s.environmentName = "Password"; }},
    };
    for (const auto& [expected, change] : cases) {
        EXPECT_EQ(validation(change), expected);
    }

    // The encoded size, padded through a display text of one character per byte.
    auto s = validGrant();
    // Emptied first so that the base size already holds the key and quotes of the effect; each "e"
    // then adds exactly one byte, as ASCII letters need no escaping.
    s.effect.clear();
    const std::size_t base = s.json().size();
    s.effect = std::string(4096 - base, 'e');
    // Exactly 4096 bytes still pass, so the ceiling is inclusive. It also shows that no shorter
    // limit on the effect itself gets in first.
    EXPECT_EQ(refusalOf([&] { RemoteSummaryValidation::validate(s); }), "passes");
    s.effect.push_back('e');
    EXPECT_EQ(refusalOf([&] { RemoteSummaryValidation::validate(s); }),
              "summary: is 4097 bytes compact, over the 4096-byte ceiling");
}

}  // namespace remote_summary_validation_tests
}  // namespace quorvane
