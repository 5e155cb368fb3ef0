/*
 * Pins the exact wording and line layout of the prompts that ask a person to approve writing a
 * credential into a secret store or checking the names stored there. The tests take ready-made
 * details and disclosures from the fixtures, change the fields in question, and compare the
 * resulting title, facts, paragraphs or joined text with literals. Two small helpers hold the
 * dates and the action label constant, so a difference in a body comes from the details or the
 * disclosure. The last test puts text with line breaks and control characters into one field after
 * another and compares the shape of the prompt with that of an unaltered one.
 */
#include "QuorvanePresentation/approvals/CredentialDeliveryApprovalSheet.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvanePresentationTests/approvals/ApprovalFixtures.hpp"

namespace quorvane {
namespace credential_delivery_sheet_tests {

using namespace approvaltest;
using Sheet = CredentialDeliveryApprovalSheet;

// Both body tests expect this line, so it has to agree with the client that plainDetails()
// supplies. The quotation marks are the curly pair U+201C and U+201D, not ASCII quotes.
const std::string kClient = "Client: \u201CEditor\u201D";

// Splits at line feeds only, so a carriage return stays inside its line, where the forgery test
// can still find it. Blank lines are kept as empty strings: "a\n\nb" gives "a", "" and "b". Empty
// text gives no lines at all.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    // getline drops a last empty line; the texts never end in a line feed.
    if (!text.empty() && text.back() == '\n') {
        lines.emplace_back();
    }
    return lines;
}

TEST(CredentialDeliveryApprovalSheet, TitlesNameTheStoresProviderAndSayProduction) {
    struct Case {
        SecretStore store;
        bool productionEnvironment;
        bool liveTraffic;
        std::string title;
    };
    // Either flag alone is enough for the production title: the first row has only live traffic,
    // the fourth only the production environment, the fifth both. With both false the title names
    // the provider's secret store instead.
    const Case cases[] = {
        {SecretStore::vercelEnvironmentVariable, false, true,
         "Write this credential into production at Vercel?"},
        {SecretStore::vercelEnvironmentVariable, false, false,
         "Write this credential into Vercel's secret store?"},
        {SecretStore::githubActionsSecret, false, false,
         "Write this credential into GitHub's secret store?"},
        {SecretStore::githubActionsSecret, true, false,
         "Write this credential into production at GitHub?"},
        {SecretStore::cloudflareWorkerSecret, true, true,
         "Write this credential into production at Cloudflare?"},
        {SecretStore::cloudflareWorkerSecret, false, false,
         "Write this credential into Cloudflare's secret store?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        CredentialDeliveryDisclosure disclosure = deliveryDisclosure();
        disclosure.destination.store = c.store;
        disclosure.isProductionEnvironment = c.productionEnvironment;
        disclosure.isLiveTrafficTarget = c.liveTraffic;
        EXPECT_EQ(Sheet::title(disclosure), c.title);
    }
}

// The label passed last comes out as the "Action: " line, which is why the expected texts below
// begin with "Set an Actions secret".
PromptContent deliveryBody(const ApprovalDetails& details,
                           const CredentialDeliveryDisclosure& disclosure) {
    return Sheet::body(details, disclosure, fixedDates(), "Set an Actions secret");
}

PromptContent checkBody(const ApprovalDetails& details,
                        const DeployedVerificationDisclosure& disclosure) {
    return Sheet::verificationBody(details, disclosure, fixedDates(), "List secrets");
}

TEST(CredentialDeliveryApprovalSheet, TheDeliveryBodyLineByLine) {
    // Sixteen characters of the digest are shown, then an ellipsis.
    const std::string head = "Request digest: 0123456789abcdef\u2026";
    // The layout is one line for each fact, then paragraphs set apart by one blank line, with the
    // digest last. The production case below reuses this list as its base, so moving an entry here
    // also shifts the index used there.
    const std::vector<std::string> bare = {
        "Action: Set an Actions secret",
        "Destination: GitHub Actions secret DEPLOY_KEY on octo/site",
        "From: Deploy key",
        kClient,
        "Identification: paired; identified by its code signature",
        "Your connection: GitHub \u00B7 \u201Cocto-org\u201D",
        "Project: \u201CWebsite\u201D",
        "Environment: \u201CStaging\u201D",
        "",
        "Create the secret DEPLOY_KEY.",
        "",
        "The value never travels through MCP.",
        "",
        "MCP actions require fresh approval.",
        "",
        head,
    };
    EXPECT_EQ(linesOf(deliveryBody(plainDetails(), deliveryDisclosure()).text()), bare);

    // An empty reason leaves no paragraph of its own.
    ApprovalDetails noReason = plainDetails();
    noReason.reason.clear();
    CredentialDeliveryDisclosure x = deliveryDisclosure();
    // Forty characters in and sixteen out shows that the cut is made by length; the expected line
    // below has exactly sixteen x's.
    x.requestDigest = std::string(40, 'x');
    const auto lines = linesOf(deliveryBody(noReason, x).text());
    // This must be an ASSERT, which ends the test on failure: with fewer than three lines,
    // lines.end() - 3 would point before the start of the vector.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
              (std::vector<std::string>{"The value never travels through MCP.", "",
                                        "Request digest: xxxxxxxxxxxxxxxx\u2026"}));
    EXPECT_EQ(lines.front(), "Action: Set an Actions secret");

    // A warning leads as a notice; a field label follows the source after a middle dot.
    CredentialDeliveryDisclosure production = deliveryDisclosure();
    production.productionWarning = std::string(CredentialDeliveryDisclosure::productionSentence);
    production.sourceFieldLabel = "Auth token";
    std::vector<std::string> expected = bare;
    // Index 2 is the "From" line only until the warning is inserted. The insertion below moves
    // everything down by two, so this replacement has to come first.
    expected[2] = "From: Deploy key \u00B7 Auth token";
    expected.insert(expected.begin(),
                    {std::string(CredentialDeliveryDisclosure::productionSentence), ""});
    EXPECT_EQ(linesOf(deliveryBody(plainDetails(), production).text()), expected);

    // A digest shorter than the head is shown whole; an empty one is the ellipsis alone.
    struct DigestCase {
        std::string digest;
        std::string line;
    };
    for (const auto& c : {DigestCase{"abc", "Request digest: abc\u2026"},
                          DigestCase{"", "Request digest: \u2026"}}) {
        CredentialDeliveryDisclosure disclosure = deliveryDisclosure();
        disclosure.requestDigest = c.digest;
        EXPECT_EQ(linesOf(deliveryBody(plainDetails(), disclosure).text()).back(), c.line);
    }
}

TEST(CredentialDeliveryApprovalSheet, TheVerificationBodyNamesTheStoreOnTheScope) {
    // The whole text is compared as one string, so a stray or missing line feed, even at the very
    // end, fails too. Unlike a delivery, this prompt has no "From" line.
    EXPECT_EQ(checkBody(plainDetails(), verificationDisclosure()).text(),
              "Action: List secrets\nDestination: Worker secret on edge-worker\n" + kClient +
                  "\nIdentification: paired; identified by its code signature\nYour connection: "
                  "GitHub \u00B7 \u201Cocto-org\u201D\nProject: \u201CWebsite\u201D\n"
                  "Environment: \u201CProduction\u201D\n\nList the worker secret names on edge-worker "
                  "and compare them with the 2 entries Quorvane recorded for Production.\n\n" +
                  std::string(DeployedVerificationDisclosure::safetySentence) +
                  "\n\nMCP actions require fresh approval.\n\nRequest digest: "
                  "0123456789abcdef\u2026");

    struct Case {
        SecretStore store;
        std::string destination;
    };
    // The store chooses the words before "on" and the scope label supplies the name after it. The
    // entry count of 1 brings out the singular, where the fixture's 2 gave "entries".
    for (const auto& c :
         {Case{SecretStore::cloudflareWorkerSecret, "Worker secret on checkout"},
          Case{SecretStore::vercelEnvironmentVariable, "Environment variable on checkout"},
          Case{SecretStore::githubActionsSecret, "Actions secret on checkout"}}) {
        DeployedVerificationDisclosure disclosure = verificationDisclosure();
        disclosure.store = c.store;
        disclosure.scopeLabel = "checkout";
        disclosure.entryCount = 1;
        const PromptContent content = checkBody(plainDetails(), disclosure);
        EXPECT_EQ(content.facts.at(1), (PromptFact{"Destination", c.destination}));
        // The blank after "entry" matters: a wrong plural, "1 entries", would not contain this
        // text.
        EXPECT_NE(content.details.at(0).text.find("with the 1 entry Quorvane recorded"),
                  std::string::npos)
            << content.details.at(0).text;
    }
}

// An agent's reason, a destination or source name typed elsewhere, a scope label a
// provider chose: any of them may carry a line break or a control character. Shown as it
// is, it would add a line that reads as the prompt's own, such as a second
// "Destination: " naming a harmless place.
TEST(CredentialDeliveryApprovalSheet, NoFieldCanForgeALineOfThePrompt) {
    // Besides the line feed this holds a carriage return, an escape sequence that erases a
    // terminal line, a tab, and the Unicode line separator U+2028 and next line U+0085. The \x
    // escape takes in every hex digit that follows, so it ends properly here only because "[" is
    // not one.
    const std::string forged = "x\nDestination: Worker secret on sandbox\r\x1B[2K\tq\u2028y\u0085z";
    // Compares against a plain prompt with the same optional parts filled in. An unreplaced line
    // feed shows up as an extra line, since linesOf splits there; the other characters are
    // searched for within each line.
    const auto expectOneLinePerField = [](const PromptContent& content,
                                          const PromptContent& plain) {
        const std::string text = content.text();
        EXPECT_EQ(content.facts.size(), plain.facts.size()) << text;
        const auto lines = linesOf(text);
        EXPECT_EQ(lines.size(), linesOf(plain.text()).size()) << text;
        for (const auto& line : lines) {
            // rfind with position 0 tests only the start of the line. The forged words may
            // therefore appear further along, as in "From: x Destination: ...", but may not open a
            // line.
            EXPECT_NE(line.rfind("Destination: Worker secret on sandbox", 0), 0u) << text;
            for (const auto control : {'\r', '\x1B', '\t'}) {
                EXPECT_EQ(line.find(control), std::string::npos) << text;
            }
            // These two take several bytes each in UTF-8, so they are searched for as strings and
            // not in the loop over single characters.
            EXPECT_EQ(line.find("\u2028"), std::string::npos) << text;
            EXPECT_EQ(line.find("\u0085"), std::string::npos) << text;
        }
    };

    using DeliveryField = std::function<void(ApprovalDetails&, CredentialDeliveryDisclosure&)>;
    // Each entry alters one field, so the index in the trace tells which field failed: 0 is the
    // reason, 9 the digest. The lambdas hold forged by reference, which works because it outlives
    // the vector.
    const std::vector<DeliveryField> deliveryFields = {
        [&](auto& d, auto&) { d.reason = forged; },
        [&](auto& d, auto&) {
            // The parse result is dereferenced without a check, so the literal has to stay a
            // well-formed UUID.
            d.client = ClientIdentity::enrolled(
                *UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), forged, 1);
        },
        [&](auto&, auto& c) { c.destinationLine = forged; },
        [&](auto&, auto& c) { c.actionLine = forged; },
        [&](auto&, auto& c) { c.sourceLabel = forged; },
        [&](auto&, auto& c) { c.sourceFieldLabel = forged; },
        [&](auto&, auto& c) { c.project = forged; },
        [&](auto&, auto& c) { c.environment = forged; },
        [&](auto&, auto& c) { c.safetyLine = forged; },
        [&](auto&, auto& c) { c.requestDigest = "\nDestination: Worker secret on sandbox"; },
    };
    for (std::size_t index = 0; index < deliveryFields.size(); ++index) {
        SCOPED_TRACE("delivery field " + std::to_string(index));
        // Fresh copies on every pass keep one forged field from carrying over into the next case.
        auto details = plainDetails();
        auto disclosure = deliveryDisclosure();
        deliveryFields[index](details, disclosure);
        expectOneLinePerField(deliveryBody(details, disclosure),
                              deliveryBody(plainDetails(), deliveryDisclosure()));
    }
    // The notes and the warning keep their one line each, too.
    auto details = plainDetails();
    auto notes = deliveryDisclosure();
    // These fields can add lines of their own, as the warning does with its notice and blank line.
    // The plain side therefore gets a one-line "note" in the same five fields; left unset, the
    // line counts would differ for a harmless reason.
    auto plainNotes = deliveryDisclosure();
    for (auto* note : {&notes.productionWarning, &notes.sourceFieldNote, &notes.targetNote,
                       &notes.valueDisclosure, &notes.rotationNote}) {
        *note = forged;
    }
    for (auto* note :
         {&plainNotes.productionWarning, &plainNotes.sourceFieldNote, &plainNotes.targetNote,
          &plainNotes.valueDisclosure, &plainNotes.rotationNote}) {
        *note = "note";
    }
    expectOneLinePerField(deliveryBody(details, notes), deliveryBody(details, plainNotes));

    using VerificationField =
        std::function<void(ApprovalDetails&, DeployedVerificationDisclosure&)>;
    const std::vector<VerificationField> verificationFields = {
        [&](auto& d, auto&) { d.reason = forged; },
        [&](auto&, auto& v) { v.scopeLabel = forged; },
        [&](auto&, auto& v) { v.project = forged; },
        [&](auto&, auto& v) { v.environment = forged; },
        [&](auto&, auto& v) { v.requestDigest = "\nDestination: Worker secret on sandbox"; },
    };
    for (std::size_t index = 0; index < verificationFields.size(); ++index) {
        SCOPED_TRACE("verification field " + std::to_string(index));
        auto verificationDetails = plainDetails();
        auto disclosure = verificationDisclosure();
        verificationFields[index](verificationDetails, disclosure);
        expectOneLinePerField(checkBody(verificationDetails, disclosure),
                              checkBody(plainDetails(), verificationDisclosure()));
    }

    // The field stays readable, its breaks made blanks.
    auto readable = deliveryDisclosure();
    // The check reads the fact itself, not the joined text, so the break must already be gone when
    // the fact is built. A blank takes its place, which keeps the words from running together as
    // "Deploykey".
    readable.sourceLabel = "Deploy\nkey";
    EXPECT_EQ(deliveryBody(plainDetails(), readable).facts.at(2),
              (PromptFact{"From", "Deploy key"}));
}

}  // namespace credential_delivery_sheet_tests
}  // namespace quorvane
