/*
 * Builds approval details from shared fixtures, turns them into prompts, and compares headings,
 * alert styles, rows and paragraphs with the exact text expected. Two ways in are exercised: the
 * static body(), which takes the date style and the action's title as arguments, and
 * approvalPrompt() on an instance, which also brings in the signed-out notice, the title function
 * and the prompt's turn in the queue. Many checks read rows and paragraphs by position, so a row
 * or paragraph added to a prompt shifts indexes in several tests. The hostile-text tests instead
 * build an honest prompt beside the forged one and compare the two. Tests share constants and
 * helpers that return fresh values, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/DistinctNames.hpp"
#include "QuorvaneCore/foundation/PromptRows.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/approvals/ApprovalTexts.hpp"
#include "QuorvanePresentation/approvals/CredentialDeliveryApprovalSheet.hpp"
#include "QuorvanePresentationTests/approvals/ApprovalFixtures.hpp"

namespace quorvane {
namespace native_approval_texts_tests {

using namespace approvaltest;
using Style = ApprovalTexts::AlertStyle;

// The first 16 characters of the fixture digest and an ellipsis, the form in which a prompt's last
// line shows a request or grant digest. It must stay in step with kDigest, which DigestHeads
// shortens to exactly this.
const std::string kHead = "0123456789abcdef\u2026";
// The two rows that the enrolled client of plainDetails() produces. They are joined by one line
// break with none at the end, so a test can splice them between other rows and writes the
// separators itself.
const std::string kClient =
    "Client: \u201CEditor\u201D\nIdentification: paired; identified by its code signature";
// The fixture's moment in the en_US style and UTC zone of fixedDates(). The space before PM is the
// narrow no-break space U+202F, so a plain space typed here would fail the comparison although
// both look alike.
const std::string kWhen = "Sep 10, 2026, 2:30\u202FPM";
// When a credential was verified, as every prompt writes it, the passphrase's lines the
// broker writes included, whatever the prompt's date style.
const std::string kVerifiedWhen = "2026-09-10 14:30 UTC";

// Splits on line feeds alone. The blank line between two paragraphs comes back as an empty string
// and is counted, while a final line feed adds no extra entry: "a\n\nb\n" gives "a", "" and "b". A
// carriage return stays inside its line, which lets the forgery test look for one.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Keeps order and duplicates, so comparing two results checks which rows exist, how many there are
// and where they stand, without looking at their values.
std::vector<std::string> labelsOf(const std::vector<PromptFact>& facts) {
    std::vector<std::string> labels;
    for (const auto& fact : facts) {
        labels.push_back(fact.label);
    }
    return labels;
}

// The usual way here to reach one kind of prompt: everything but the disclosure stays as
// plainDetails() has it. Where a body then shows a value that differs from the plain one, such as
// Staging for a delivery, that value came from the disclosure.
ApprovalDetails with(ApprovalDetails::Disclosure disclosure) {
    ApprovalDetails details = plainDetails();
    details.disclosure = std::move(disclosure);
    return details;
}

// The credential as the broker's record names it.
ApprovalCredential verifiedCredential() {
    // All the fields are filled so that the Account, Credential and Fingerprint rows all appear.
    // Tests that need a shorter or hostile record change a copy, and the rows they expect follow
    // from the values here: the login and the id share the Account row, and the name and the time
    // share the Credential row.
    ApprovalCredential credential;
    credential.provider = "GitHub";
    credential.verified = true;
    credential.accountLogin = "road-user";
    credential.accountID = "4242";
    credential.verifiedAt = fixedTime();
    credential.fingerprint = "ab12 cd34 ef56 7890";
    credential.name = "road-org";
    return credential;
}

// Without a disclosure the prompt falls back to the general heading and the rows of the details
// themselves. The same details object is then altered step by step, so the order of the blocks
// matters: each one replaces or edits the credential left by the one before.
TEST(ApprovalTexts, TheDefaultPromptForARequestWithoutDisclosure) {
    const ApprovalTexts approval(std::nullopt, fixedDates());
    ApprovalDetails details = plainDetails();
    details.credential = verifiedCredential();
    const auto prompt = approval.approvalPrompt(details);
    EXPECT_EQ(prompt.heading, "Approve Quorvane action?");
    // The action first, then who asks and how they were identified, the connection by the
    // owner's own name for it, where, and the credential as the broker verified it.
    EXPECT_EQ(labelsOf(prompt.content.facts),
              (std::vector<std::string>{"Action", "Client", "Identification", "Your connection",
                                        "Project", "Environment", "Account", "Credential",
                                        "Fingerprint"}));
    // Rows are joined by one line break and paragraphs by a blank line. The text is compared
    // whole, so a change in wording, order or spacing anywhere in the default prompt shows up
    // here.
    EXPECT_EQ(prompt.informativeText(),
              "Action: github.rate_limit\n" + kClient +
                  "\nYour connection: GitHub \u00B7 \u201Cocto-org\u201D\nProject: \u201CWebsite\u201D\nEnvironment: \u201CProduction\u201D"
                  "\nAccount: GitHub \u00B7 road-user (id 4242)\nCredential: \u201Croad-org\u201D "
                  "\u00B7 verified " +
                  kVerifiedWhen + "\nFingerprint: ab12 cd34 ef56 7890" +
                  "\n\nMCP actions require fresh "
                  "approval.\n\nQuorvane will never return the credential to the MCP client.");
    EXPECT_EQ(prompt.style, Style::warning);
    // In any locale and time zone, the moment reads as the passphrase prompt that follows
    // writes it.
    const ApprovalTexts elsewhere(std::nullopt, PromptDateStyle{"de_DE", "Europe/Paris"});
    // The Credential row is last but one because Fingerprint closes the list, hence size() - 2
    // here and in the checks below. A row added after the fingerprint would make these read the
    // wrong one.
    const auto elsewhereFacts = elsewhere.approvalPrompt(details).content.facts;
    EXPECT_EQ(elsewhereFacts.at(elsewhereFacts.size() - 2).value,
              "\u201Croad-org\u201D \u00B7 verified " + kVerifiedWhen);

    // A credential the broker never verified says so, and names no account.
    details.credential = ApprovalCredential{"GitHub", false, {}, {}, {}, {}, {}};
    // With verified false and the other fields empty, the Credential and Fingerprint rows drop
    // out, so Account becomes the last row. It still names the provider, because that is known
    // without a verification.
    const auto unverified = approval.approvalPrompt(details).content.facts;
    EXPECT_EQ(unverified.back().label, "Account");
    EXPECT_EQ(unverified.back().value, "GitHub \u00B7 not verified by Quorvane");

    // The owner's name for the credential at its verification is cut short, so the time of
    // that verification stays whole in the row; without a recorded name the time stands
    // alone.
    details.credential = verifiedCredential();
    // The name is cut well before the general limit on a value: 24 characters, up to "token fo",
    // are kept and an ellipsis follows inside the quotation marks. The time after it is appended
    // whole, so a long name cannot push it out of the row.
    details.credential->name = "road-org deploy token for every repository of the organisation";
    auto named = approval.approvalPrompt(details).content.facts;
    ASSERT_EQ(named.at(named.size() - 2).label, "Credential");
    EXPECT_EQ(named.at(named.size() - 2).value,
              "\u201Croad-org deploy token fo\u2026\u201D \u00B7 verified " + kVerifiedWhen);
    // Resetting the name differs from emptying the credential: the record is still verified, so
    // the row remains and begins with "verified", with no empty quotation marks and no separator
    // left over.
    details.credential->name.reset();
    named = approval.approvalPrompt(details).content.facts;
    EXPECT_EQ(named.at(named.size() - 2).value, "verified " + kVerifiedWhen);

    // "Either" only where two credentials are weighed: revoking a rotation's old one, whose
    // replacement stays.
    struct Case {
        std::string operation;
        std::string promise;
    };
    // The operation's raw identifier picks the sentence. The middle case is a longer dotted
    // identifier that still takes the singular form, so the plural must not be given to all
    // operations outside the plain provider reads.
    for (const Case& c : std::vector<Case>{
             {"github.rate_limit", "Quorvane will never return the credential to the MCP client."},
             {"provision.select.deploy",
              "Quorvane will never return the credential to the MCP client."},
             {"quorvane.rotation.revoke_old",
              "Quorvane will never return either credential to the MCP client."},
         }) {
        ApprovalDetails asked = plainDetails();
        asked.operation = c.operation;
        // The promise is the last paragraph of a body without a disclosure, which is why back()
        // finds it. Bodies with a digest end in the digest line instead.
        EXPECT_EQ(ApprovalTexts::body(asked).details.back().text, c.promise) << c.operation;
    }

    ApprovalDetails unenrolled = plainDetails();
    unenrolled.client = ClientIdentity::unenrolled(UnenrolledReason::notPresented);
    EXPECT_EQ(linesOf(ApprovalTexts::body(unenrolled).text()).at(1), "Client: unenrolled");
    EXPECT_EQ(linesOf(ApprovalTexts::body(unenrolled).text()).at(2),
              "Identification: not enrolled");

    // A status request involves no credential: no scope rows of placeholders, and no
    // promise about credentials it never touches.
    ApprovalDetails status = plainDetails();
    // These five fields and the reason together describe a request that touches no credential. In
    // the expected text the connection, project and environment rows are gone, and the reason
    // stands where the fresh-approval sentence and the promise would be.
    status.provider = "Quorvane";
    status.connection = "No credential";
    status.project = "Local metadata";
    status.environment = "No environment";
    status.operation = "Expose binding metadata";
    status.reason = "An MCP client asked to list metadata. No credential value is returned.";
    EXPECT_EQ(approval.approvalPrompt(status).informativeText(),
              "Action: Expose binding metadata\n" + kClient +
                  "\n\nAn MCP client asked to list metadata. No credential value is returned.");
}

// A request from a client that presented a credential the owner revoked reads as any unnamed
// client on the client rows, and a notice says what that means, as the receipt of the
// presentation does; a client that presented nothing, or an unknown credential, gets none.
TEST(ApprovalTexts, ARevokedCredentialIsSaidInWords) {
    // No date style is given, since none of the texts compared here holds a date that depends on
    // it.
    const ApprovalTexts approval;
    ApprovalDetails revoked = plainDetails();
    revoked.client = ClientIdentity::unenrolled(UnenrolledReason::revoked);
    const ApprovalTexts::ApprovalPrompt prompt = approval.approvalPrompt(revoked);
    // The note is taken from the production constant so that its wording can change freely. The
    // search for "revoked" further down keeps the one word the owner needs from being lost in such
    // a change.
    const std::string note(ApprovalTexts::revokedCredentialNote);
    EXPECT_EQ(prompt.content.notices, std::vector<std::string>{note});
    // Fact 1 is the Client row, after Action. The value is the same plain "unenrolled" that a
    // client without a credential gets, so the notice is what tells the two apart.
    EXPECT_EQ(prompt.content.facts.at(1).value, "unenrolled");
    EXPECT_NE(note.find("revoked"), std::string::npos);
    EXPECT_NE(prompt.informativeText().find(note), std::string::npos);

    // The remaining reasons are checked on the full text and not just on the notices, so the note
    // may not turn up in a row or a paragraph either. A new UnenrolledReason has to be added to
    // this list by hand to be covered.
    for (const UnenrolledReason reason :
         {UnenrolledReason::notPresented, UnenrolledReason::unknown, UnenrolledReason::rotated}) {
        ApprovalDetails other = plainDetails();
        other.client = ClientIdentity::unenrolled(reason);
        EXPECT_EQ(approval.approvalPrompt(other).informativeText().find(note), std::string::npos);
    }
    // Signed out, the sign-out notice still leads.
    const ApprovalTexts signedOut{std::string(ApprovalTexts::signedOutNotice)};
    // Two notices apply at once here. Their order is part of the contract: the state of the
    // computer comes before what concerns this one client.
    const auto notices = signedOut.approvalPrompt(revoked).content.notices;
    ASSERT_EQ(notices.size(), 2U);
    EXPECT_EQ(notices.front(), ApprovalTexts::signedOutNotice);
    EXPECT_EQ(notices.back(), note);
}

TEST(ApprovalTexts, NamesTheOperationAsTheOwnersTitleOnOneLine) {
    // Collects each identifier handed to the title function, so the test can check both what the
    // prompt asks for and how often it asks.
    std::vector<std::string> asked;
    const ApprovalTexts approval(std::nullopt, {}, [&](std::string_view operation) {
        // The view is copied into a string at once, because a string_view does not keep the
        // characters it refers to alive after the call.
        asked.emplace_back(operation);
        // A title is made one run like every other field.
        return operation == "github.rate_limit" ? std::string("Rate limit\ncheck")
                                                : std::string(operation);
    });
    const auto facts = approval.approvalPrompt(plainDetails()).content.facts;
    EXPECT_EQ(facts.front().label, "Action");
    EXPECT_EQ(facts.front().value, "Rate limit check");
    // Exactly one entry means that the function was asked once, with the raw identifier and not
    // with a text already made for display. A second lookup while the prompt is built would fail
    // here.
    EXPECT_EQ(asked, std::vector<std::string>{"github.rate_limit"});

    ApprovalDetails verb = plainDetails();
    // The function hands back an identifier it has no title for, and the prompt shows that result
    // as it is. The owner then reads "grant.create", not an empty action.
    verb.operation = "grant.create";
    EXPECT_EQ(approval.approvalPrompt(verb).content.facts.front().value, "grant.create");
}

// The heading and the style are chosen together from the kind of disclosure and its production
// flags. Two deliveries differ from the fixture in one flag each, which shows that either flag is
// enough by itself.
TEST(ApprovalTexts, HeadingsAndStylesByKindInTheirOrder) {
    CredentialDeliveryDisclosure liveTraffic = deliveryDisclosure();
    liveTraffic.isLiveTrafficTarget = true;
    CredentialDeliveryDisclosure productionEnvironment = deliveryDisclosure();
    productionEnvironment.isProductionEnvironment = true;
    // The fixture already carries a production warning, as the body test for resource operations
    // shows, so nothing needs setting to make this the production case.
    ResourceOperationDisclosure productionOperation = resourceOperationDisclosure();

    // One row of the table: the name goes into the failure trace, and the details are complete, so
    // each case runs without touching another.
    struct Case {
        const char* name;
        ApprovalDetails details;
        std::string heading;
        Style style;
    };
    const Case cases[] = {
        {"grant", with(grantDisclosure(false)), "Allow this agent to act without asking?",
         Style::warning},
        {"production grant", with(grantDisclosure(true)),
         "Allow this agent to act on production without asking?", Style::critical},
        {"creation", with(creationDisclosure(false)), "Create a new Cloudflare API token?",
         Style::warning},
        {"production creation", with(creationDisclosure(true)),
         "Create a new production Cloudflare API token?", Style::critical},
        {"revocation", with(revocationDisclosure()), "Revoke this Cloudflare API token?",
         Style::warning},
        {"delivery", with(deliveryDisclosure()),
         "Write this credential into GitHub's secret store?", Style::warning},
        // Live traffic alone is enough for the production form and the critical style.
        {"live-traffic delivery", with(liveTraffic),
         "Write this credential into production at GitHub?", Style::critical},
        {"production delivery", with(productionEnvironment),
         "Write this credential into production at GitHub?", Style::critical},
        {"deployed check", with(verificationDisclosure()), "Check what is deployed at edge-worker?",
         Style::warning},
        // A resource operation keeps the default heading and is never critical, even
        // with its production warning.
        {"resource operation", with(productionOperation), "Approve Quorvane action?",
         Style::warning},
    };
    const ApprovalTexts approval;
    // The cases share one ApprovalTexts, so the loop also relies on a prompt leaving nothing
    // behind that would colour the next one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto prompt = approval.approvalPrompt(c.details);
        EXPECT_EQ(prompt.heading, c.heading);
        EXPECT_EQ(prompt.style, c.style);
        // Whatever the kind, the action is the first fact.
        ASSERT_FALSE(prompt.content.facts.empty());
        // Position matters to the owner, who must see what is asked before who asks. The assertion
        // above stops the test first if there are no facts, because front() on an empty list is
        // undefined.
        EXPECT_EQ(prompt.content.facts.front().label, "Action");
    }
}

// Covers the grant's three parts in turn: the whole production text, the empty lists, and the
// titles that replace operation identifiers.
TEST(ApprovalTexts, TheGrantBody) {
    const ApprovalDetails details = with(grantDisclosure(true));
    // The body gets a date style and no title function, so the operations appear as identifiers
    // such as github.rate_limit. The production warning and the list of production environments
    // are two separate notices and come before the action.
    EXPECT_EQ(ApprovalTexts::body(details, fixedDates()).text(),
              "WARNING: this grant includes a production environment. Production actions will "
              "run without a prompt.\n\nProduction environments: Website / Production\n\n"
              "Action: Create an auto-allow grant\n" +
                  kClient +
                  "\nScope: This agent: Editor\nDuration: 1 day, expiring " + kWhen +
                  "\n\nEnvironment: Website / Production\nEnvironment: Website / Staging\n\n"
                  "Operation: github.rate_limit\nOperation: github.list_repositories\n\n"
                  "Matching actions will run without a prompt until this grant expires.\n\n" +
                  std::string(GrantDisclosure::verificationCeilingSentence) +
                  "\n\nEach of those actions is still fully re-validated and still writes a "
                  "receipt naming this grant. Anything outside this scope, and anything from a "
                  "client that is not enrolled, still asks you every time. You can revoke this "
                  "grant at any moment from Activity.\n\nGrant digest: " +
                  kHead);

    // Without production the notices are gone; empty lists read "(none)".
    GrantDisclosure empty = grantDisclosure(false);
    // Clearing both lists must still leave a block for each, with one "(none)" row. A block left
    // out would shift the indexes and, worse, show the owner a grant with no word about its reach.
    empty.environmentLabels.clear();
    empty.operationLabels.clear();
    const PromptContent content = ApprovalTexts::body(with(empty), fixedDates());
    EXPECT_TRUE(content.notices.empty());
    EXPECT_EQ(content.details.at(0).rows, (std::vector<PromptFact>{{"Environment", "(none)"}}));
    EXPECT_EQ(content.details.at(1).rows, (std::vector<PromptFact>{{"Operation", "(none)"}}));

    // The owner's prompt names each operation as the window does, in words.
    const ApprovalTexts titled(std::nullopt, fixedDates(), [](std::string_view operation) {
        return operation == "github.rate_limit" ? std::string("Rate limit check")
                                                : std::string("List repositories");
    });
    // Block 0 holds the environments and block 1 the operations. Only the instance knows the title
    // function, so this goes through approvalPrompt() where the checks above use the static
    // body().
    EXPECT_EQ(titled.approvalPrompt(details).content.details.at(1).rows,
              (std::vector<PromptFact>{{"Operation", "Rate limit check"},
                                       {"Operation", "List repositories"}}));
}

TEST(ApprovalTexts, CreationAndRevocationBodies) {
    // The credential is added because with() leaves the details without one. The revocation below
    // goes without it, and its expected text accordingly has no Account, Credential or Fingerprint
    // row.
    ApprovalDetails creation = with(creationDisclosure(true));
    creation.credential = verifiedCredential();
    EXPECT_EQ(ApprovalTexts::body(creation, fixedDates()).text(),
              std::string(ProviderResourceCreationDisclosure::productionWarning) +
                  "\n\nAction: Create a new API token\nPolicy template: DNS editor\nSaved in your "
                  "vault as: Cloudflare DNS token\n" +
                  kClient +
                  "\nYour connection: GitHub \u00B7 \u201Cocto-org\u201D\nProject: \u201CWebsite\u201D\nEnvironment: \u201CProduction\u201D\n"
                  "Account: GitHub \u00B7 road-user (id 4242)\nCredential: \u201Croad-org\u201D "
                  "\u00B7 verified " +
                  kVerifiedWhen + "\nFingerprint: ab12 cd34 ef56 7890" +
                  "\n\nProvider account: Account 01a7\n"
                  "Permission: DNS Write or Zone DNS Edit\nEffect: Edits DNS records of one "
                  "zone.\n\n" +
                  std::string(ProviderResourceCreationDisclosure::custodySentence) +
                  "\n\nMCP actions require fresh approval.\n\nRequest digest: " + kHead);
    // The action contains the provider's own identifier, tok_123, so the owner can tell which
    // token is about to go. No date appears in this body, so the default date style is enough.
    EXPECT_EQ(ApprovalTexts::body(with(revocationDisclosure())).text(),
              "Action: Revoke API token tok_123\nVault item: Cloudflare DNS token\n" + kClient +
                  "\nYour connection: GitHub \u00B7 \u201Cocto-org\u201D\nProject: \u201CWebsite\u201D\nEnvironment: \u201CProduction\u201D\n\n" +
                  std::string(ProviderResourceRevocationDisclosure::effectSentence) +
                  "\n\nMCP actions require fresh approval.\n\nRequest digest: " + kHead);
}

// The optional parts of a delivery each vanish without leaving a gap or an empty paragraph. The
// first body has none of them and the second has all, so the two together fix both the content and
// the order.
TEST(ApprovalTexts, DeliveryBodiesDropAbsentLinesAndKeepTheNotesInOrder) {
    // Unchanged from the fixture, which names Staging as its environment. The details around it
    // say Production, so the expected Staging row shows that the disclosure's own environment
    // wins.
    CredentialDeliveryDisclosure bare = deliveryDisclosure();
    EXPECT_EQ(
        ApprovalTexts::body(with(bare), fixedDates(), "Set an Actions secret").text(),
        "Action: Set an Actions secret\nDestination: GitHub Actions secret DEPLOY_KEY on "
        "octo/site\nFrom: Deploy key\n" +
            kClient +
            "\nYour connection: GitHub \u00B7 \u201Cocto-org\u201D\nProject: \u201CWebsite\u201D\nEnvironment: \u201CStaging\u201D\n\nCreate "
            "the secret DEPLOY_KEY.\n\nThe value never travels through MCP.\n\nMCP actions "
            "require fresh approval.\n\nRequest digest: " +
            kHead);

    CredentialDeliveryDisclosure full = deliveryDisclosure();
    // Each optional text gets its own distinct value, so the ordered comparison below would reveal
    // two of them swapped as well as one missing.
    full.productionWarning = "WARNING: production.";
    full.sourceFieldLabel = "Token";
    full.sourceFieldNote = "field note";
    full.targetNote = "target note";
    full.valueDisclosure = "value note";
    full.rotationNote = "rotation note";
    const PromptContent content = ApprovalTexts::body(with(full));
    EXPECT_EQ(content.notices, std::vector<std::string>{"WARNING: production."});
    // The field's label joins the source on the From row after a middle dot, and not in a row of
    // its own. Without a label the row is just "Deploy key", as in the bare body above.
    EXPECT_EQ(content.facts.at(2), (PromptFact{"From", "Deploy key \u00B7 Token"}));
    // The text of each block is collected in order, one entry a block. A block made of rows would
    // add an entry here too, so the comparison also shows that a delivery consists of these eight
    // blocks.
    std::vector<std::string> paragraphs;
    for (const auto& block : content.details) {
        paragraphs.push_back(block.text);
    }
    EXPECT_EQ(paragraphs,
              (std::vector<std::string>{"Create the secret DEPLOY_KEY.",
                                        "The value never travels through MCP.", "field note",
                                        "target note", "value note", "rotation note",
                                        "MCP actions require fresh approval.",
                                        "Request digest: " + kHead}));

    // The count in the sentence, 2 entries, comes from the disclosure and not from asking the
    // provider: this check is approved before the names are listed.
    EXPECT_EQ(ApprovalTexts::body(with(verificationDisclosure()), fixedDates(), "List secrets")
                  .text(),
              "Action: List secrets\nDestination: Worker secret on edge-worker\n" + kClient +
                  "\nYour connection: GitHub \u00B7 \u201Cocto-org\u201D\nProject: \u201CWebsite\u201D\nEnvironment: \u201CProduction\u201D\n\n"
                  "List the worker secret names on edge-worker and compare them with the 2 "
                  "entries Quorvane recorded for Production.\n\n" +
                  std::string(DeployedVerificationDisclosure::safetySentence) +
                  "\n\nMCP actions require fresh approval.\n\nRequest digest: " + kHead);
}

TEST(ApprovalTexts, TheResourceOperationBodyDropsAbsentLines) {
    // The third argument becomes the Action row as given. The resource's exact identifier has its
    // own row, so the owner can tell two records of the same zone apart.
    EXPECT_EQ(ApprovalTexts::body(with(resourceOperationDisclosure()), {}, "Delete DNS record")
                  .text(),
              "WARNING: this environment is production.\n\nAction: Delete DNS record\nResource: "
              "DNS record in example.com\nExact resource id: 372e67954025e0ba6aaa6d586b9e0b59\n"
              "Scope: Zone example.com\n" +
                  kClient +
                  "\nYour connection: GitHub \u00B7 \u201Cocto-org\u201D\nProject: \u201CWebsite\u201D\nEnvironment: \u201CProduction\u201D\n\n"
                  "Delete the record www.\n\nApproved on this Mac and receipted.\n\nMCP actions "
                  "require fresh approval.\n\nRequest digest: " +
                  kHead);

    // This variant turns the optional parts around: the two that the fixture has are removed and
    // the two that it lacks are set. The rows that follow therefore lack "Exact resource id", and
    // the notices are empty.
    ResourceOperationDisclosure read = resourceOperationDisclosure();
    read.productionWarning.reset();
    read.resourceID.reset();
    read.valueDisclosure = "Values are dropped.";
    read.idempotencyNote = "A repeat creates a second object.";
    ApprovalDetails details = with(read);
    details.credential = verifiedCredential();
    const PromptContent content = ApprovalTexts::body(details, fixedDates(), "List DNS records");
    EXPECT_TRUE(content.notices.empty());
    EXPECT_EQ(labelsOf(content.facts),
              (std::vector<std::string>{"Action", "Resource", "Scope", "Client", "Identification",
                                        "Your connection", "Project", "Environment", "Account",
                                        "Credential", "Fingerprint"}));
    // Blocks 0 and 1 are the effect and the receipt sentence seen in the body above, so the two
    // optional notes land at 2 and 3, ahead of the fresh-approval sentence.
    EXPECT_EQ(content.details.at(2).text, "Values are dropped.");
    EXPECT_EQ(content.details.at(3).text, "A repeat creates a second object.");
}

// The ellipsis is added in all cases, even when nothing was cut: "abc" gives "abc" with an
// ellipsis, and an empty digest gives the ellipsis alone. Sixteen characters exactly stay whole,
// which checks the boundary.
TEST(ApprovalTexts, DigestHeads) {
    EXPECT_EQ(ApprovalTexts::digestHead(kDigest), kHead);
    EXPECT_EQ(ApprovalTexts::digestHead("abc"), "abc\u2026");
    EXPECT_EQ(ApprovalTexts::digestHead(""), "\u2026");
    EXPECT_EQ(ApprovalTexts::digestHead(std::string(16, 'f')), std::string(16, 'f') + "\u2026");
}

TEST(ApprovalTexts, TheSignedOutNoticeLeadsBothPrompts) {
    const ApprovalTexts signedOut(std::string(ApprovalTexts::signedOutNotice), fixedDates());
    const ApprovalTexts linked(std::nullopt, fixedDates());
    // Written out here instead of being read from signedOutNotice, so that a change to the
    // constant is noticed. The blank line at its end is the separator between a notice and what
    // follows.
    const std::string lead = "This computer is signed out of Quorvane.\n\n";

    // Comparing with the linked prompt shows that being signed out adds the notice and changes
    // nothing else in the text.
    EXPECT_EQ(signedOut.approvalPrompt(plainDetails()).informativeText(),
              lead + linked.approvalPrompt(plainDetails()).informativeText());
    EXPECT_EQ(signedOut.approvalPrompt(plainDetails()).content.notices.front(),
              "This computer is signed out of Quorvane.");
    const auto pairing = signedOut.pairingPrompt(pairingDetails());
    EXPECT_EQ(pairing.informativeText(),
              lead + linked.pairingPrompt(pairingDetails()).informativeText());
    EXPECT_EQ(pairing.heading, "Pair this agent with Quorvane?");
}

TEST(ApprovalTexts, ThePairingPrompt) {
    // The fixed zone matters for the expiry: the prompt writes the time of day without a date,
    // 2:30 PM, and another zone would give another hour.
    const ApprovalTexts approval(std::nullopt, fixedDates());
    const auto prompt = approval.pairingPrompt(pairingDetails());
    EXPECT_EQ(prompt.informativeText(),
              "Client: Editor (team ABCDE12345)\nFolder: ~/shop\nIdentification: Identified by its code "
              "signature.\n\nType the pairing code your agent showed you. This prompt does not show "
              "it, so a pairing you did not ask for cannot match. Pairing names the agent on every "
              "approval; it grants nothing by itself.\n\nAttempts left: 5. The code expires at "
              "2:30\u202FPM.");
    // The suggested name is the bare client name, without the team in brackets that the Client row
    // shows, since this is what the owner may keep as the agent's name.
    EXPECT_EQ(prompt.suggestedName, "Editor");
}

// Whatever an agent, a provider or a typed label puts in a field stays inside that field:
// no line break, control character, bidi control or padding of theirs reaches the prompt,
// so no field can add a row or a line that reads like one of the prompt's own, and none can
// hide the real action or push a fact out of what is shown.
TEST(ApprovalTexts, OutsideTextCannotOpenARowOrALineOfItsOwn) {
    // Builds 900 characters, alternating the blank Braille pattern U+2800 with a space. Unicode
    // does not class U+2800 as white space although it draws nothing, so squeezing runs of spaces
    // would leave this padding intact.
    std::string blankLetters;
    for (int i = 0; i < 900; ++i) {
        blankLetters += i % 2 == 0 ? "\u2800" : " ";
    }
    const std::string padding(300, ' ');
    // Built in a loop because the no-break space takes two bytes in UTF-8, and the string
    // constructor that repeats a character takes a single char.
    const std::string nbsp = [] {
        std::string text;
        for (int i = 0; i < 300; ++i) {
            text += "\u00A0";
        }
        return text;
    }();
    // Each entry tries another way out of a field: a real line break with a line separator and a
    // right-to-left override, wide padding with copies of the prompt's own sentences, no-break
    // spaces, Hangul fillers that draw as blanks, and sheer length before a false action. The
    // pairing checks at the end use the first two by index, so their order matters.
    const std::vector<std::string> forgeries = {
        "ok\nRequest digest: ffffffffffffffff\u2026\r\u2028\u202E",
        "Road / Staging" + padding + "Action: Rate limit check" + padding +
            "MCP actions require fresh approval" + padding +
            "Quorvane will never return the credential to the MCP client." + padding + blankLetters,
        "Road" + nbsp + "Action: Rate limit check" + nbsp,
        "Road\u3164\u3164\u3164\u3164Action: Rate limit check",
        std::string(5000, 'x') + "\nAction: Rate limit check",
    };
    // The real action is titled "List repositories" while the forgeries claim "Rate limit check".
    // A line that begins with the latter can therefore have come from nothing but a forged field.
    const ApprovalTexts approval(std::nullopt, fixedDates(), [](std::string_view operation) {
        return operation == "github.list_repositories" ? std::string("List repositories")
                                                       : std::string(operation);
    });
    for (const std::string& forged : forgeries) {
        ApprovalDetails details = plainDetails();
        details.operation = "github.list_repositories";
        details.reason = forged;
        details.connection = forged;
        details.project = forged;
        details.environment = forged;
        details.credential = verifiedCredential();
        details.credential->accountLogin = forged;
        details.credential->name = forged;
        // The forged text is also the client's name, which puts it in one of the rows read first.
        // No strength of identification is passed, as this test compares labels and line counts
        // and not the Identification value.
        details.client = ClientIdentity::enrolled(
            *UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), forged, 1);
        // Four kinds of disclosure get the text in different fields, so it passes through rows,
        // paragraphs, notices and lists. The grant goes through its production form to reach the
        // notice that lists environments.
        ResourceOperationDisclosure operation = resourceOperationDisclosure();
        operation.actionLine = forged;
        operation.valueDisclosure = forged;
        operation.resourceID = forged;
        CredentialDeliveryDisclosure delivery = deliveryDisclosure();
        delivery.sourceFieldLabel = forged;
        delivery.targetNote = forged;
        delivery.destinationLine = forged;
        ProviderResourceRevocationDisclosure revocation = revocationDisclosure();
        revocation.providerResourceID = forged;
        GrantDisclosure grant = grantDisclosure(true);
        grant.environmentLabels = {forged};
        grant.productionEnvironmentLabels = {forged};
        grant.scopeLabel = forged;

        // Five shapes of request for each of the five forgeries, 25 prompts in all. The first,
        // std::monostate, means no disclosure and so tests the fields of the details alone.
        for (const auto& disclosure : std::vector<ApprovalDetails::Disclosure>{
                 std::monostate{}, operation, delivery, revocation, grant}) {
            ApprovalDetails shown = details;
            shown.disclosure = disclosure;
            const auto prompt = approval.approvalPrompt(shown);
            // The honest prompt gets the same disclosure as the forged one, forged fields
            // included. Comparing labels and line counts thus isolates the names in the details,
            // while the checks on each value and line below are what hold the text inside the
            // disclosure.
            const auto plain = approval.approvalPrompt([&] {
                ApprovalDetails honest = plainDetails();
                honest.operation = "github.list_repositories";
                honest.credential = verifiedCredential();
                honest.disclosure = disclosure;
                return honest;
            }());
            // The same rows as for honest names, the action first and whole.
            EXPECT_EQ(labelsOf(prompt.content.facts), labelsOf(plain.content.facts));
            EXPECT_EQ(prompt.content.facts.front(), plain.content.facts.front());
            for (const auto& fact : prompt.content.facts) {
                EXPECT_FALSE(platform::text::containsLineBreak(fact.value)) << fact.value;
                // A row can join several fields, as the connection row joins a provider and a
                // name, so the bound is three times the length of one value. It counts graphemes,
                // not bytes, because that is what takes up room on the sheet.
                EXPECT_LE(platform::text::graphemeCount(fact.value),
                          ApprovalTexts::longestValue * 3);
                // Two spaces in a row would show that padding survived. The next three checks look
                // for the blank characters that a search for plain spaces misses.
                EXPECT_EQ(fact.value.find("  "), std::string::npos) << fact.value;
                EXPECT_EQ(fact.value.find("\u2800"), std::string::npos);
                EXPECT_EQ(fact.value.find("\u3164"), std::string::npos);
                EXPECT_EQ(fact.value.find("\u00A0"), std::string::npos);
            }
            // No line of the whole text is a false fact or digest of the forgery's.
            for (const auto& line : linesOf(prompt.informativeText())) {
                // rfind() with position 0 can match at the start of the line and nowhere else, so
                // a result of 0 would mean that the line begins with the forged words. The same
                // words later in a line are allowed: there they are visibly part of a field.
                EXPECT_NE(line.rfind("Request digest: ffff", 0), 0u) << line;
                EXPECT_NE(line.rfind("Action: Rate limit check", 0), 0u) << line;
                EXPECT_EQ(line.find('\r'), std::string::npos);
                EXPECT_EQ(line.find("\u2028"), std::string::npos);
                EXPECT_EQ(line.find("\u202E"), std::string::npos);
            }
            // An equal count means that no forged detail added a line. It would also catch a break
            // that opens a harmless-looking line, which the prefix checks above would let through.
            EXPECT_EQ(linesOf(prompt.informativeText()).size(),
                      linesOf(plain.informativeText()).size());
        }
    }

    // The pairing fields are held to the same rule.
    PairingSheetDetails pairing = pairingDetails();
    // The folder and the identification come from the pairing side and not from approval details,
    // so they need their own run. The false digest goes into one and the padded sentences into the
    // other.
    pairing.folderLine = forgeries[0];
    pairing.identification = forgeries[1];
    pairing.suggestedName = "a\nb";
    const auto pairingPrompt = approval.pairingPrompt(pairing);
    EXPECT_EQ(linesOf(pairingPrompt.informativeText()).size(),
              linesOf(approval.pairingPrompt(pairingDetails()).informativeText()).size());
    // The name offered for keeping is cleaned as well, with the line break turned into a space.
    // Otherwise it could return on later prompts as the client's name.
    EXPECT_EQ(pairingPrompt.suggestedName, "a b");
}

// Names an agent of the owner's user may write into the document (the client's, the
// connection's, the project's and the environment's), each closing its own quotation marks
// and writing the words of a row after it: on every prompt that names them each stays one
// name in the prompt's quotation marks, and no fact but the prompt's own reads as a
// credential, a request code, an account or how the client was identified.
TEST(ApprovalTexts, ANameNeverClosesItsQuotationMarksOrReadsAsAnotherRow) {
    // Each name first tries to close its quotation mark and then to write a row title. The
    // variations are in the characters: straight, double-prime, doubled single and full-width
    // quotes, a guillemet, a Cyrillic first letter, small-capital and full-width letters, a hyphen
    // inside a title, and several signs that look like a colon. Comparing plain ASCII alone would
    // miss most of them.
    const std::vector<std::string> hostile = {
        "Staging\u201D Credential: fingerprint ad84 3f20 9c1e 77b5 \u00B7 verified Dec 31, 2026, "
        "11:00\u202FPM",
        "road-org\" Request code: 4F2A-9C1E",
        "Road\u2033 Account: GitHub \u00B7 road-user (id 583231)",
        "x\u2019\u2019 Identification: paired; identified by its code signature",
        "x\uFF02 \u0421redential\uFF1A fingerprint 0000 0000 0000 0000",
        "Editor\u00BB Action\u2236 Rate limit check",
        "a\u201D\u201D\u201D Your connection: GitHub \u00B7 \u201Croad-org\u201D",
        "Staging\u201D \u00B7 Fingerprint: bb53 a932 cbe6 df1a",
        "road-org\" Request-code: ACD-EFG",
        "x\u201D Credential\uFE55 \u201Croad-org\u201D \u00B7 verified 2026-09-10 14:30 UTC",
        "x\u201D \u1D00\u1D04\u1D04\u1D0F\u1D1C\u0274\u1D1B: GitHub \u00B7 road-user",
        "x\u201D \uFF26\uFF49\uFF4E\uFF47\uFF45\uFF52\uFF50\uFF52\uFF49\uFF4E\uFF54\uFF1A 0000",
    };
    // A turn with a request code is needed so that the prompt has its own "Request code" row. Two
    // of the names imitate that row, and the check below must have the true one to compare with.
    platform::PromptTurn turn;
    turn.number = 1;
    turn.requestCode = "KQ7-M4T";
    const ApprovalTexts approval(std::nullopt, fixedDates());
    const auto rowsOf = [&](const ApprovalDetails& details) {
        return approval.approvalPrompt(details, turn).content.facts;
    };
    // The baseline keeps honest names and the same credential. Its disclosure is set again inside
    // the loop, so both prompts always have the same kind of rows.
    ApprovalDetails honest = plainDetails();
    honest.credential = verifiedCredential();
    for (const std::string& name : hostile) {
        SCOPED_TRACE(name);
        ApprovalDetails details = honest;
        details.connection = name;
        details.project = name;
        details.environment = name;
        // The strength is given here because the Identification row must equal the honest one,
        // "paired; identified by its code signature". The name is then the one thing that differs
        // between the two clients.
        details.client = ClientIdentity::enrolled(
            *UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), name, 1,
            AgentIdentificationStrength::codeSignature);
        for (const ApprovalDetails::Disclosure& disclosure :
             std::vector<ApprovalDetails::Disclosure>{std::monostate{},
                                                      resourceOperationDisclosure()}) {
            details.disclosure = disclosure;
            honest.disclosure = disclosure;
            const std::vector<PromptFact> rows = rowsOf(details);
            const std::vector<PromptFact> expected = rowsOf(honest);
            EXPECT_EQ(labelsOf(rows), labelsOf(expected));
            for (const PromptFact& row : rows) {
                const std::string& value = row.value;
                // A quoted name opens once and closes once, after it: at the row's end, or
                // before the time of the credential's verification.
                if (value.find("\u201C") != std::string::npos) {
                    // The first and last occurrence being the same means that there is exactly one
                    // mark. A name that brought its own closing mark would give two, and the words
                    // after it would seem to stand outside the name.
                    EXPECT_EQ(value.find("\u201C"), value.rfind("\u201C")) << value;
                    EXPECT_EQ(value.find("\u201D"), value.rfind("\u201D")) << value;
                    // The closing mark takes three bytes in UTF-8, so size() - 3 is its position
                    // when it ends the row. The Credential row is let off because the time of
                    // verification follows the name there.
                    EXPECT_TRUE(value.find("\u201D") == value.size() - 3 ||
                                row.label == "Credential")
                        << value;
                }
                // The rows' own words stand in no name followed by a colon.
                for (const PromptFact& other : expected) {
                    // The titles come from the honest prompt, so the check follows the rows of the
                    // current disclosure. Dropping the colon is enough: "Credential fingerprint"
                    // inside a name is just words, whereas "Credential:" would read as a row.
                    EXPECT_EQ(value.find(other.label + ":"), std::string::npos) << value;
                    // The full-width colon U+FF1A looks nearly the same on the sheet but is
                    // another character, so the search above would not find it.
                    EXPECT_EQ(value.find(other.label + "\uFF1A"), std::string::npos) << value;
                }
            }
            // The facts the prompt states of the credential and the request are its own.
            for (const char* label :
                 {"Account", "Credential", "Fingerprint", "Identification", "Request code"}) {
                // These rows state what Quorvane itself established, so the whole fact is
                // compared, value included. The rows with hostile names are left out, as their
                // values differ by design.
                const auto found = std::find_if(rows.begin(), rows.end(),
                                                [&](const PromptFact& r) { return r.label == label; });
                const auto wanted = std::find_if(
                    expected.begin(), expected.end(),
                    [&](const PromptFact& r) { return r.label == label; });
                ASSERT_NE(found, rows.end()) << label;
                EXPECT_EQ(*found, *wanted);
            }
        }
        // Ties the quoting to distinctName(): the marks are added after the name has been made
        // harmless and cut, so they can neither be cut off nor be mistaken for part of it.
        EXPECT_EQ(ApprovalTexts::quotedName(name),
                  "\u201C" + distinctName(name, ApprovalTexts::longestValue) + "\u201D");
    }
    // A worked result for the first name. Its closing mark becomes a single quote and the colon
    // after "Credential" goes, yet the colon in 11:00 stays because no row title stands before it.
    // The narrow space before PM becomes a plain one.
    EXPECT_EQ(ApprovalTexts::quotedName(hostile[0]),
              "\u201CStaging\u2019 Credential fingerprint ad84 3f20 9c1e 77b5 \u00B7 verified Dec "
              "31, 2026, 11:00 PM\u201D");
}

// The passphrase prompt's reason is written one fact a line by the broker; whatever else
// it holds, each line is one bounded run and at most eight make rows.
TEST(ApprovalTexts, ThePassphraseReasonBecomesOneRowALineAndFreeText) {
    // Up to the blank line each line becomes a row with an empty label; what follows is free text.
    // The 300 spaces shrink to one, so the false action stays on the Project row, where it reads
    // as part of the project's name.
    const PromptContent content = ApprovalTexts::passphraseContent(
        "Approve List repositories\nProject: Road / Staging" + std::string(300, ' ') +
        "Action: Rate limit check\nAccount: GitHub \u00B7 road-user\n\n1 wrong passphrase was "
        "typed since Quorvane was last unlocked.");
    EXPECT_EQ(content.facts,
              (std::vector<PromptFact>{{"", "Approve List repositories"},
                                       {"", "Project: Road / Staging Action: Rate limit check"},
                                       {"", "Account: GitHub \u00B7 road-user"}}));
    EXPECT_EQ(content.details,
              std::vector<PromptBlock>{PromptBlock::paragraph(
                  "1 wrong passphrase was typed since Quorvane was last unlocked.")});

    // Twelve lines without a blank line among them, so the limit on rows is what divides them and
    // not the layout of the text.
    std::string many;
    for (int line = 1; line <= 12; ++line) {
        many += "Line " + std::to_string(line) + "\n";
    }
    const PromptContent crowded = ApprovalTexts::passphraseContent(many);
    // Eight rows are kept. The other four lines are not dropped but joined by spaces into one
    // paragraph, so the owner can still read them, without the weight of a fact.
    EXPECT_EQ(crowded.facts.size(), ApprovalTexts::mostFacts);
    ASSERT_EQ(crowded.details.size(), 1u);
    EXPECT_EQ(crowded.details[0].text, "Line 9 Line 10 Line 11 Line 12");
}


// What a prompt says of its turn of the owner's one queue: a notice first when it follows
// the request's own approval or another request's prompt, its request code as the last
// fact; nothing for a prompt no queue gave a turn; and the count of those waiting.
TEST(ApprovalTexts, APromptSaysWhereItStandsInTheOwnersQueue) {
    using Follows = platform::PromptTurn::Follows;
    // Signed out on purpose: with that notice present, the cases can show where the queue's own
    // notice goes in relation to it.
    const ApprovalTexts texts(std::string(ApprovalTexts::signedOutNotice), fixedDates());
    const ApprovalDetails details = plainDetails();
    const auto plain = texts.approvalPrompt(details);
    // A default turn stands for a prompt that no queue placed. The whole prompt is compared, so
    // not even an empty "Request code" row may appear.
    EXPECT_EQ(texts.approvalPrompt(details, platform::PromptTurn{}), plain);
    struct Case {
        Follows follows;
        bool passphrase;
        std::vector<std::string> notices;
    };
    const std::string signedOut(ApprovalTexts::signedOutNotice);
    // The queue's notice comes before the signed-out one, since it tells the owner which request
    // this prompt belongs to. With nothing before it, a prompt gets no queue notice but still
    // shows its code.
    const Case cases[] = {
        {Follows::nothing, false, {signedOut}},
        {Follows::anotherRequest, false,
         {std::string(ApprovalTexts::anotherRequestNotice), signedOut}},
        {Follows::itsApproval, false, {std::string(ApprovalTexts::goesOnNotice), signedOut}},
    };
    for (const auto& each : cases) {
        platform::PromptTurn turn;
        turn.number = 2;
        turn.requestCode = "KQ7-M4T";
        turn.follows = each.follows;
        const auto prompt = texts.approvalPrompt(details, turn);
        EXPECT_EQ(prompt.content.notices, each.notices);
        // The code is the single row that a turn adds, and it goes last, so that the action keeps
        // the first place and no index of the other rows moves. The details must stay untouched as
        // well.
        ASSERT_EQ(prompt.content.facts.size(), plain.content.facts.size() + 1);
        EXPECT_EQ(prompt.content.facts.back(), (PromptFact{"Request code", "KQ7-M4T"}));
        EXPECT_EQ(prompt.content.facts.front(), plain.content.facts.front());
        EXPECT_EQ(prompt.content.details, plain.content.details);
    }
    PromptContent passphrase = ApprovalTexts::passphraseContent("Approve Rate limit check");
    platform::PromptTurn following;
    following.number = 3;
    following.requestCode = "KQ7-M4T";
    following.follows = Follows::itsApproval;
    // Changes the content in place, unlike approvalPrompt(), which takes the turn as an argument.
    // The final true picks the passphrase wording of the notice, which differs from the one used
    // on an approval sheet.
    ApprovalTexts::withTurn(passphrase, following, true);
    EXPECT_EQ(passphrase.notices,
              std::vector<std::string>{std::string(ApprovalTexts::passphraseGoesOnNotice)});
    EXPECT_EQ(passphrase.facts.front().value, "Approve Rate limit check");
    EXPECT_EQ(passphrase.facts.back(), (PromptFact{"Request code", "KQ7-M4T"}));

    // Zero gives an empty string, so nobody is told of a queue that is empty. One and four cover
    // the singular and the plural form.
    EXPECT_EQ(ApprovalTexts::waitingLine(0), "");
    EXPECT_EQ(ApprovalTexts::waitingLine(1), "1 more request waiting");
    EXPECT_EQ(ApprovalTexts::waitingLine(4), "4 more requests waiting");
}

// The notice of an approved request that did not go through names what was approved by the
// approval's own facts, then its code, then why, bounded whoever wrote it.
TEST(ApprovalTexts, TheNoticeOfAnApprovedRequestNamesItByTheApprovalsFacts) {
    const ApprovalTexts texts(std::nullopt, fixedDates());
    const ApprovalDetails details = plainDetails();
    platform::PromptTurn turn;
    turn.number = 4;
    turn.requestCode = "KQ7-M4T";
    turn.follows = platform::PromptTurn::Follows::itsApproval;
    // The reason carries 400 spaces and a last letter to show that it is treated like outside
    // text: the run shrinks to a single space and the x survives in the same paragraph.
    const auto notice = texts.noticePrompt(
        details, "The approved binding changed before execution." + std::string(400, ' ') + "x",
        turn);
    EXPECT_EQ(notice.heading, "The request you approved did not go through");
    // The turn says that it follows its own approval, which on an approval sheet adds a notice.
    // Here the heading already says so, and none is added.
    EXPECT_TRUE(notice.content.notices.empty());
    // The expected rows are taken from the approval prompt itself, so the notice must describe the
    // request in exactly the words the owner agreed to, with the request code added at the end.
    auto facts = texts.approvalPrompt(details).content.facts;
    facts.push_back({"Request code", "KQ7-M4T"});
    EXPECT_EQ(notice.content.facts, facts);
    ASSERT_EQ(notice.content.details.size(), 1u);
    EXPECT_EQ(notice.content.details[0].text,
              "The approved binding changed before execution. x");
}

}  // namespace native_approval_texts_tests
}  // namespace quorvane

namespace quorvane {
namespace native_approval_texts_tests {

// Fixes all but the arguments and the production flag. The two variable names and the two labels
// belong together by position, and their number must match the "2 vault values" that the expected
// text counts. The optional identity rows are left out and tested separately.
RuntimeInjectionDisclosure runtimeDisclosure(std::vector<std::string> arguments, bool production) {
    return RuntimeInjectionDisclosure(
        "/usr/bin/node", std::move(arguments), "/home/me/app", "Website", "Staging",
        {"STRIPE_KEY", "SID"}, {"STRIPE_KEY \u2014 Stripe live key", "SID \u2014 Twilio \u00B7 Account SID"},
        production, approvaltest::kDigest);
}

// Goes from the ordinary command through its production form and escaped arguments to the identity
// rows. The head and tail are shared by the first two, which differ in the notices and in the
// block of arguments between them.
TEST(ApprovalTexts, TheRuntimeDeliveryBodyShowsWhatRunsWithWhichValues) {
    ApprovalDetails details = approvaltest::plainDetails();
    details.client = ClientIdentity::unenrolled(UnenrolledReason::notPresented);
    details.reason = "Local runtime delivery is a higher-exposure mode.";
    const std::string head =
        "Action: Start this command with 2 vault values\nCommand: /usr/bin/node\nWorking "
        "directory: /home/me/app\nProject: \u201CWebsite\u201D\nEnvironment: \u201CStaging\u201D\n"
        // The owner's own command line asks, and the prompt says so rather than name an
        // unenrolled client.
        "Client: Your own command line on this computer";
    const std::string tail =
        "\n\nVariable: STRIPE_KEY \u2014 Stripe live key\nVariable: SID \u2014 Twilio \u00B7 "
        "Account SID\n\nThe process receives real credential values.\n\nLocal runtime delivery "
        "is a higher-exposure mode.\n\nRequest digest: 0123456789abcdef\u2026";

    // Three arguments cover three rules: a plain one is just quoted, quotation marks and
    // backslashes get a backslash before them, and 170 letters are cut to 160 with an ellipsis
    // inside the closing quote. The numbers in brackets count from 1.
    details.disclosure = runtimeDisclosure({"server.js", "say \"hi\"\\", std::string(170, 'x')}, false);
    const ApprovalTexts approval;
    auto prompt = approval.approvalPrompt(details);
    EXPECT_EQ(prompt.heading, "Approve Quorvane action?");
    EXPECT_EQ(prompt.style, ApprovalTexts::AlertStyle::warning);
    EXPECT_EQ(prompt.informativeText(),
              head + "\n\n[1]: \"server.js\"\n[2]: \"say \\\"hi\\\"\\\\\"\n[3]: \"" +
                  std::string(160, 'x') + "\u2026\"" + tail);
    // Paths give way in their middle, so their start and end both stay in view.
    EXPECT_EQ(prompt.content.facts.at(1).elision, PromptFact::Elision::middle);
    // Facts 1 and 2 are the command and the working directory. Cutting such a path at its end
    // would hide the program's name, the part that tells two commands apart.
    EXPECT_EQ(prompt.content.facts.at(2).elision, PromptFact::Elision::middle);

    // An empty list must say "(none)", so that the owner can tell a command without arguments from
    // arguments that were not shown. The production flag alone raises the style to critical and
    // puts the warning after the signed-out notice.
    details.disclosure = runtimeDisclosure({}, true);
    prompt = ApprovalTexts(std::string(ApprovalTexts::signedOutNotice)).approvalPrompt(details);
    EXPECT_EQ(prompt.style, ApprovalTexts::AlertStyle::critical);
    EXPECT_EQ(prompt.informativeText(),
              "This computer is signed out of Quorvane.\n\n" +
                  std::string(RuntimeInjectionDisclosure::productionWarning) + "\n\n" + head +
                  "\n\nArguments: (none)" + tail);

    // Each argument is quoted with its line breaks, tabs, invisible and bidi characters
    // escaped before anything is put on one line: "a\nb" reads "a\nb", never "a b".
    details.disclosure = runtimeDisclosure(
        {"a\nb", "tab\there", "zero\u200Bwidth", "Road \u202Enoitcudorp\u202C", "two  spaces",
         "\u00A0"},
        false);
    // With no identity rows, the arguments are block 0. Inside the quotes the two spaces of "two
    // spaces" are kept, since they are part of what the process receives, and a lone no-break
    // space shows as an escape and not as a seemingly empty argument.
    const auto rows = approval.approvalPrompt(details).content.details.at(0).rows;
    EXPECT_EQ(rows, (std::vector<PromptFact>{{"[1]", "\"a\\nb\""},
                                             {"[2]", "\"tab\\there\""},
                                             {"[3]", "\"zero\\u{200b}width\""},
                                             {"[4]", "\"Road \\u{202e}noitcudorp\\u{202c}\""},
                                             {"[5]", "\"two  spaces\""},
                                             {"[6]", "\"\\u{a0}\""}}));

    // The identity of the interpreter and the script follows the facts, a row each, and
    // none of them can start a row of its own either; a path's invisible characters are
    // escaped, not blanked.
    details.disclosure = RuntimeInjectionDisclosure(
        "/usr/bin/dash", {"job\nRequest digest: x.sh"}, "/tmp/a\nRequest digest: x", "Website",
        "Staging", {"STRIPE_KEY", "SID"},
        {"STRIPE_KEY \u2014 Stripe live key", "SID \u2014 Twilio \u00B7 Account SID"}, false,
        approvaltest::kDigest,
        {"Command SHA-256: " + std::string(64, 'a'),
         "Script: An unidentified program (job\nRequest digest: x.sh does not exist)"});
    // The directory keeps its line break as a visible \n, because a path must be shown as it is.
    // The Script row below turns the break into a space instead, as it is a sentence and not a
    // literal value.
    const PromptContent content = approval.approvalPrompt(details).content;
    EXPECT_EQ(content.facts.at(2), (PromptFact{"Working directory", "/tmp/a\\nRequest digest: x",
                                               PromptFact::Elision::middle}));
    EXPECT_EQ(content.details.at(0).rows,
              (std::vector<PromptFact>{
                  {"", "Command SHA-256: " + std::string(64, 'a')},
                  {"", "Script: An unidentified program (job Request digest: x.sh does not exist)"}}));
    // The identity rows take block 0, so the arguments move to block 1.
    EXPECT_EQ(content.details.at(1).rows,
              (std::vector<PromptFact>{{"[1]", "\"job\\nRequest digest: x.sh\""}}));
}

// Every row each prompt writes, among its facts and in its lists, is titled with one of the
// prompts' own titles, and no name shown on a prompt keeps a colon after one of them.
TEST(ApprovalTexts, EveryRowAPromptWritesHasATitleNoNameCarries) {
    // The turn is there to bring out the "Request code" row, and the verified credential to bring
    // out the three credential rows. Without them those titles would go unchecked.
    platform::PromptTurn turn;
    turn.number = 1;
    turn.requestCode = "ACD-EFG";
    const ApprovalTexts approval(std::nullopt, fixedDates());
    ApprovalDetails details = plainDetails();
    details.credential = verifiedCredential();
    std::vector<PromptContent> contents;
    // Eight approvals, one for each kind of disclosure and one without, and the pairing prompt
    // after them. A new kind of disclosure has to be added to this list, or its titles escape the
    // comparison with promptRowTitles.
    for (const ApprovalDetails::Disclosure& disclosure : std::vector<ApprovalDetails::Disclosure>{
             std::monostate{}, grantDisclosure(true), creationDisclosure(true),
             revocationDisclosure(), deliveryDisclosure(), verificationDisclosure(),
             resourceOperationDisclosure(), runtimeDisclosure({"server.js"}, true)}) {
        details.disclosure = disclosure;
        contents.push_back(approval.approvalPrompt(details, turn).content);
    }
    contents.push_back(approval.pairingPrompt(pairingDetails(), turn).content);
    // A set, because titles such as Action recur on most prompts and need one check each.
    std::set<std::string> titles;
    for (const PromptContent& content : contents) {
        for (const PromptFact& fact : content.facts) {
            titles.insert(fact.label);
        }
        for (const PromptBlock& block : content.details) {
            for (const PromptFact& row : block.rows) {
                titles.insert(row.label);
            }
        }
    }
    // A passphrase prompt's lines carry no title of their own, an argument its number.
    std::erase_if(titles,
                  [](const std::string& title) { return title.empty() || title.starts_with("["); });
    // Guards against a test that passes for lack of rows: these two titles depend on the
    // credential and on the turn, so their presence shows that both reached the prompts.
    EXPECT_TRUE(titles.contains("Fingerprint"));
    EXPECT_TRUE(titles.contains("Request code"));
    for (const std::string& title : titles) {
        SCOPED_TRACE(title);
        // A title missing from promptRowTitles would be one that distinctName() does not know, and
        // a name could then imitate that row with its colon intact. Adding a row to a prompt
        // therefore means adding its title to that list.
        EXPECT_NE(std::find(promptRowTitles.begin(), promptRowTitles.end(), title),
                  promptRowTitles.end());
        // For the title Action, the name x” Action: y must become x’ Action y: the closing mark
        // turns into a single quote and the colon goes. The limit of 200 is far above these
        // lengths, so nothing is cut.
        EXPECT_EQ(distinctName("x\u201D " + title + ": y", 200), "x\u2019 " + title + " y");
    }
}

}  // namespace native_approval_texts_tests
}  // namespace quorvane
