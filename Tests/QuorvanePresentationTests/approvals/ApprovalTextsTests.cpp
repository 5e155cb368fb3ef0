#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "QuorvanePresentation/approvals/CredentialDeliveryApprovalSheet.hpp"
#include "QuorvanePresentation/approvals/ApprovalTexts.hpp"
#include "QuorvanePresentationTests/approvals/ApprovalFixtures.hpp"

namespace quorvane {
namespace native_approval_texts_tests {

using namespace approvaltest;
using Style = ApprovalTexts::AlertStyle;

const std::string kHead = "0123456789abcdef\u2026";
const std::string kClient = "Client: Editor (paired; identified by its code signature)";

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

ApprovalDetails with(ApprovalDetails::Disclosure disclosure) {
    ApprovalDetails details = plainDetails();
    details.disclosure = std::move(disclosure);
    return details;
}

TEST(ApprovalTexts, TheDefaultPromptForARequestWithoutDisclosure) {
    const ApprovalTexts approval;
    const auto prompt = approval.approvalPrompt(plainDetails());
    EXPECT_EQ(prompt.heading, "Approve Quorvane action?");
    EXPECT_EQ(prompt.informativeText,
              kClient +
                  "\nGitHub \u00B7 octo-org\nWebsite / Production\n\nAction: github.rate_limit\n\n"
                  "MCP actions require fresh approval.\n\nQuorvane will never return the "
                  "credential to the MCP client.");
    EXPECT_EQ(prompt.style, Style::warning);

    // "Either" only where two credentials are weighed: revoking a rotation's old one, whose
    // replacement stays.
    struct Case {
        std::string operation;
        std::string promise;
    };
    for (const Case& c : std::vector<Case>{
             {"github.rate_limit", "Quorvane will never return the credential to the MCP client."},
             {"provision.select.deploy",
              "Quorvane will never return the credential to the MCP client."},
             {"quorvane.rotation.revoke_old",
              "Quorvane will never return either credential to the MCP client."},
         }) {
        ApprovalDetails asked = plainDetails();
        asked.operation = c.operation;
        EXPECT_EQ(linesOf(ApprovalTexts::body(asked)).back(), c.promise) << c.operation;
    }

    ApprovalDetails unenrolled = plainDetails();
    unenrolled.client = ClientIdentity::unenrolled(UnenrolledReason::notPresented);
    EXPECT_EQ(linesOf(ApprovalTexts::body(unenrolled)).front(), "Client: unenrolled");

    // A status request involves no credential: no scope lines of placeholders, and no
    // promise about credentials it never touches.
    ApprovalDetails status = plainDetails();
    status.provider = "Quorvane";
    status.connection = "No credential";
    status.project = "Local metadata";
    status.environment = "No environment";
    status.operation = "Expose binding metadata";
    status.reason = "An MCP client asked to list metadata. No credential value is returned.";
    EXPECT_EQ(approval.approvalPrompt(status).informativeText,
              kClient + "\n\nAction: Expose binding metadata\n\nAn MCP client asked to list "
                        "metadata. No credential value is returned.");
}

// A request from a client that presented a credential the owner revoked reads as any unnamed
// client on the client line, and its reason says what that means, as the receipt of the
// presentation does; a client that presented nothing, or an unknown credential, gets no note.
TEST(ApprovalTexts, ARevokedCredentialIsSaidInWords) {
    const ApprovalTexts approval;
    ApprovalDetails revoked = plainDetails();
    revoked.client = ClientIdentity::unenrolled(UnenrolledReason::revoked);
    const auto lines = linesOf(approval.approvalPrompt(revoked).informativeText);
    EXPECT_EQ(lines.front(), "Client: unenrolled");
    const std::string note(ApprovalTexts::revokedCredentialNote);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        note + " MCP actions require fresh approval."),
              lines.end())
        << approval.approvalPrompt(revoked).informativeText;
    EXPECT_NE(note.find("revoked"), std::string::npos);

    for (const UnenrolledReason reason :
         {UnenrolledReason::notPresented, UnenrolledReason::unknown, UnenrolledReason::rotated}) {
        ApprovalDetails other = plainDetails();
        other.client = ClientIdentity::unenrolled(reason);
        EXPECT_EQ(approval.approvalPrompt(other).informativeText.find(note), std::string::npos);
    }
}

TEST(ApprovalTexts, NamesTheOperationAsTheOwnersTitleOnOneLine) {
    std::vector<std::string> asked;
    const ApprovalTexts approval(std::nullopt, {}, [&](std::string_view operation) {
        asked.emplace_back(operation);
        // A title is put on one line like every other field.
        return operation == "github.rate_limit" ? std::string("Rate limit\ncheck")
                                                : std::string(operation);
    });
    const auto lines = linesOf(approval.approvalPrompt(plainDetails()).informativeText);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Action: Rate limit check"), lines.end());
    EXPECT_EQ(asked, std::vector<std::string>{"github.rate_limit"});

    ApprovalDetails verb = plainDetails();
    verb.operation = "grant.create";
    const auto verbLines = linesOf(approval.approvalPrompt(verb).informativeText);
    EXPECT_NE(std::find(verbLines.begin(), verbLines.end(), "Action: grant.create"),
              verbLines.end());
}

TEST(ApprovalTexts, HeadingsAndStylesByKindInTheirOrder) {
    CredentialDeliveryDisclosure liveTraffic = deliveryDisclosure();
    liveTraffic.isLiveTrafficTarget = true;
    CredentialDeliveryDisclosure productionEnvironment = deliveryDisclosure();
    productionEnvironment.isProductionEnvironment = true;
    ResourceOperationDisclosure productionOperation = resourceOperationDisclosure();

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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto prompt = approval.approvalPrompt(c.details);
        EXPECT_EQ(prompt.heading, c.heading);
        EXPECT_EQ(prompt.style, c.style);
    }
}

TEST(ApprovalTexts, TheGrantBody) {
    const ApprovalDetails details = with(grantDisclosure(true));
    EXPECT_EQ(
        ApprovalTexts::body(details, fixedDates()),
        "WARNING: this grant includes a production environment. Production actions will run "
        "without a prompt.\nProduction environments: Website / Production\n\n" +
            kClient +
            "\nScope: This agent: Editor\nDuration: 1 day, expiring Sep 10, 2026, "
            "2:30\u202FPM\nEnvironments: Website / Production\n            Website / "
            "Staging\nOperations: github.rate_limit, github.list_repositories\n\nMatching actions "
            "will run without a prompt until this grant expires.\n\n" +
            std::string(GrantDisclosure::verificationCeilingSentence) +
            "\n\nEach of those actions is still fully re-validated and still writes a\nreceipt "
            "naming this grant. Anything outside this scope, and anything from\na client that "
            "is not enrolled, still asks you every time. You can revoke\nthis grant at any "
            "moment from Activity.\n\nGrant digest: " +
            kHead);

    // Without production the warning paragraph is gone; empty lists read "(none)".
    GrantDisclosure empty = grantDisclosure(false);
    empty.environmentLabels.clear();
    empty.operationLabels.clear();
    const auto lines = linesOf(ApprovalTexts::body(with(empty), fixedDates()));
    EXPECT_EQ(lines.at(0), kClient);
    EXPECT_EQ(lines.at(3), "Environments: (none)");
    EXPECT_EQ(lines.at(4), "Operations: (none)");
}

TEST(ApprovalTexts, CreationAndRevocationBodies) {
    EXPECT_EQ(ApprovalTexts::body(with(creationDisclosure(true))),
              std::string(ProviderResourceCreationDisclosure::productionWarning) + "\n\n" +
                  kClient +
                  "\nProvider: Cloudflare \u00B7 octo-org\nAccount: Account 01a7\nCreates: API "
                  "token\nPolicy template: DNS editor\nPermission: DNS Write or Zone DNS "
                  "Edit\nEffect: Edits DNS records of one zone.\nProject / environment: Website / "
                  "Production\nSaved in your vault as: Cloudflare DNS token\n\n" +
                  std::string(ProviderResourceCreationDisclosure::custodySentence) +
                  "\n\nMCP actions require fresh approval.\n\nRequest digest: " + kHead);
    EXPECT_EQ(ApprovalTexts::body(with(revocationDisclosure())),
              kClient +
                  "\nProvider: Cloudflare \u00B7 octo-org\nRevokes: API token tok_123\nVault item: "
                  "Cloudflare DNS token\nProject / environment: Website / Production\n\n" +
                  std::string(ProviderResourceRevocationDisclosure::effectSentence) +
                  "\n\nMCP actions require fresh approval.\n\nRequest digest: " + kHead);
}

TEST(ApprovalTexts, DeliveryBodiesDropAbsentLinesAndKeepTheNotesInOrder) {
    CredentialDeliveryDisclosure bare = deliveryDisclosure();
    EXPECT_EQ(
        ApprovalTexts::body(with(bare)),
        kClient +
            "\nDestination: GitHub Actions secret DEPLOY_KEY on octo/site\nAction: Create the "
            "secret DEPLOY_KEY.\nFrom: Deploy key\nProject / environment: Website / "
            "Staging\n\nThe value never travels through MCP.\n\nMCP actions require fresh "
            "approval.\n\nRequest digest: " +
            kHead);

    CredentialDeliveryDisclosure full = deliveryDisclosure();
    full.productionWarning = "WARNING: production.";
    full.sourceFieldLabel = "Token";
    full.sourceFieldNote = "field note";
    full.targetNote = "target note";
    full.valueDisclosure = "value note";
    full.rotationNote = "rotation note";
    const auto lines = linesOf(ApprovalTexts::body(with(full)));
    const std::vector<std::string> expected = {
        "WARNING: production.",
        "",
        kClient,
        "Destination: GitHub Actions secret DEPLOY_KEY on octo/site",
        "Action: Create the secret DEPLOY_KEY.",
        "From: Deploy key \u00B7 Token",
        "Project / environment: Website / Staging",
        "",
        "The value never travels through MCP.",
        "",
        "field note",
        "",
        "target note",
        "",
        "value note",
        "",
        "rotation note",
        "",
        "MCP actions require fresh approval.",
        "",
        "Request digest: " + kHead,
    };
    EXPECT_EQ(lines, expected);

    // An empty reason still has its line: three empty lines before the digest.
    ApprovalDetails noReason = with(bare);
    noReason.reason.clear();
    EXPECT_NE(ApprovalTexts::body(noReason).find("MCP.\n\n\n\nRequest digest: "),
              std::string::npos);

    EXPECT_EQ(ApprovalTexts::body(with(verificationDisclosure())),
              kClient +
                  "\nDestination: Worker secret on edge-worker\nAction: List the worker secret "
                  "names on edge-worker and compare them with the 2 entries Quorvane recorded for "
                  "Production.\nProject / environment: Website / Production\n\n" +
                  std::string(DeployedVerificationDisclosure::safetySentence) +
                  "\n\nMCP actions require fresh approval.\n\nRequest digest: " + kHead);
}

TEST(ApprovalTexts, TheResourceOperationBodyDropsAbsentLines) {
    EXPECT_EQ(ApprovalTexts::body(with(resourceOperationDisclosure())),
              "WARNING: this environment is production.\n\n" + kClient +
                  "\nResource: DNS record in example.com\nAction: Delete the record www.\nExact "
                  "resource id: 372e67954025e0ba6aaa6d586b9e0b59\nScope: Zone "
                  "example.com\nGitHub \u00B7 octo-org\nWebsite / Production\n\nApproved on this "
                  "Mac and receipted.\n\nMCP actions require fresh approval.\n\nRequest digest: " +
                  kHead);

    ResourceOperationDisclosure read = resourceOperationDisclosure();
    read.productionWarning.reset();
    read.resourceID.reset();
    read.valueDisclosure = "Values are dropped.";
    read.idempotencyNote = "A repeat creates a second object.";
    const auto lines = linesOf(ApprovalTexts::body(with(read)));
    const std::vector<std::string> expected = {
        kClient,
        "Resource: DNS record in example.com",
        "Action: Delete the record www.",
        "Scope: Zone example.com",
        "GitHub \u00B7 octo-org",
        "Website / Production",
        "",
        "Approved on this Mac and receipted.",
        "",
        "Values are dropped.",
        "",
        "A repeat creates a second object.",
        "",
        "MCP actions require fresh approval.",
        "",
        "Request digest: " + kHead,
    };
    EXPECT_EQ(lines, expected);
}

TEST(ApprovalTexts, DigestHeads) {
    EXPECT_EQ(ApprovalTexts::digestHead(kDigest), kHead);
    EXPECT_EQ(ApprovalTexts::digestHead("abc"), "abc\u2026");
    EXPECT_EQ(ApprovalTexts::digestHead(""), "\u2026");
    EXPECT_EQ(ApprovalTexts::digestHead(std::string(16, 'f')), std::string(16, 'f') + "\u2026");
}

TEST(ApprovalTexts, TheSignedOutNoticeLeadsBothPrompts) {
    const ApprovalTexts signedOut(std::string(ApprovalTexts::signedOutNotice), fixedDates());
    const ApprovalTexts linked(std::nullopt, fixedDates());
    const std::string lead = "This computer is signed out of Quorvane.\n\n";

    EXPECT_EQ(signedOut.approvalPrompt(plainDetails()).informativeText,
              lead + linked.approvalPrompt(plainDetails()).informativeText);
    const auto pairing = signedOut.pairingPrompt(pairingDetails());
    EXPECT_EQ(pairing.informativeText,
              lead + linked.pairingPrompt(pairingDetails()).informativeText);
    EXPECT_EQ(pairing.heading, "Pair this agent with Quorvane?");
}

TEST(ApprovalTexts, ThePairingPrompt) {
    const ApprovalTexts approval(std::nullopt, fixedDates());
    const auto prompt = approval.pairingPrompt(pairingDetails());
    EXPECT_EQ(prompt.informativeText,
              "Client: Editor\nFolder: ~/shop\nIdentified by its code signature.\n\nType the "
              "pairing code your agent showed you. The sheet does not show it, so a pairing you "
              "did not ask for cannot match. Pairing names the agent on every approval; it grants "
              "nothing by itself.\nAttempts left: 5. The code expires at 2:30\u202FPM.");
    EXPECT_EQ(prompt.suggestedName, "Editor");
}

// Whatever an agent, a provider or a typed label puts in a field stays inside that field:
// no line break or control character of theirs reaches the prompt, so no field can add a
// line that reads like one of the prompt's own.
TEST(ApprovalTexts, OutsideTextCannotStartALineOfItsOwn) {
    const std::string forged = "ok\nRequest digest: ffffffffffffffff\u2026\r\u2028\u202E";
    ApprovalDetails details = plainDetails();
    details.reason = forged;
    details.connection = forged;
    details.project = forged;
    ResourceOperationDisclosure operation = resourceOperationDisclosure();
    operation.actionLine = forged;
    operation.valueDisclosure = forged;
    CredentialDeliveryDisclosure delivery = deliveryDisclosure();
    delivery.sourceFieldLabel = forged;
    delivery.targetNote = forged;
    ProviderResourceRevocationDisclosure revocation = revocationDisclosure();
    revocation.providerResourceID = forged;
    GrantDisclosure grant = grantDisclosure(true);
    grant.environmentLabels = {forged};
    grant.productionEnvironmentLabels = {forged};

    const ApprovalTexts approval(std::nullopt, fixedDates());
    for (const auto& disclosure : std::vector<ApprovalDetails::Disclosure>{
             std::monostate{}, operation, delivery, revocation, grant}) {
        ApprovalDetails shown = details;
        shown.disclosure = disclosure;
        const auto prompt = approval.approvalPrompt(shown);
        for (const auto& line : linesOf(prompt.informativeText)) {
            EXPECT_NE(line.rfind("Request digest: ffff", 0), 0u) << prompt.informativeText;
            EXPECT_EQ(line.find('\r'), std::string::npos);
            EXPECT_EQ(line.find("\u2028"), std::string::npos);
            EXPECT_EQ(line.find("\u202E"), std::string::npos);
        }
        EXPECT_NE(prompt.informativeText.find("ok Request digest: ffffffffffffffff\u2026"),
                  std::string::npos);
    }

    // The client's own name never carries a line break either, and the pairing fields
    // are held to the same rule.
    ApprovalDetails named = plainDetails();
    named.client =
        ClientIdentity::enrolled(*UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), forged, 1);
    EXPECT_EQ(linesOf(approval.approvalPrompt(named).informativeText).front().find('\n'),
              std::string::npos);
    EXPECT_EQ(linesOf(approval.approvalPrompt(named).informativeText).size(),
              linesOf(approval.approvalPrompt(plainDetails()).informativeText).size());
    PairingSheetDetails pairing = pairingDetails();
    pairing.folderLine = forged;
    pairing.identification = forged;
    pairing.suggestedName = "a\nb";
    const auto pairingPrompt = approval.pairingPrompt(pairing);
    EXPECT_EQ(linesOf(pairingPrompt.informativeText).size(),
              linesOf(approval.pairingPrompt(pairingDetails()).informativeText).size());
    EXPECT_EQ(pairingPrompt.suggestedName, "a b");
}

}  // namespace native_approval_texts_tests
}  // namespace quorvane

namespace quorvane {
namespace native_approval_texts_tests {

RuntimeInjectionDisclosure runtimeDisclosure(std::vector<std::string> arguments, bool production) {
    return RuntimeInjectionDisclosure(
        "/usr/bin/node", std::move(arguments), "/home/me/app", "Website", "Staging",
        {"STRIPE_KEY", "SID"}, {"STRIPE_KEY \u2014 Stripe live key", "SID \u2014 Twilio \u00B7 Account SID"},
        production, approvaltest::kDigest);
}

TEST(ApprovalTexts, TheRuntimeDeliveryBodyShowsWhatRunsWithWhichValues) {
    ApprovalDetails details = approvaltest::plainDetails();
    details.client = ClientIdentity::unenrolled(UnenrolledReason::notPresented);
    details.reason = "Local runtime delivery is a higher-exposure mode.";
    const std::string tail =
        "\nWorking directory: /home/me/app\nProject / environment: Website / Staging"
        "\nVariables:\nSTRIPE_KEY \u2014 Stripe live key\n        SID \u2014 Twilio \u00B7 Account SID"
        "\n\nThe process receives real credential values.\n\nLocal runtime delivery is a "
        "higher-exposure mode.\n\nRequest digest: 0123456789abcdef\u2026";

    details.disclosure = runtimeDisclosure({"server.js", "say \"hi\"\\", std::string(170, 'x')}, false);
    const ApprovalTexts approval;
    auto prompt = approval.approvalPrompt(details);
    EXPECT_EQ(prompt.heading, "Approve Quorvane action?");
    EXPECT_EQ(prompt.style, ApprovalTexts::AlertStyle::warning);
    EXPECT_EQ(prompt.informativeText,
              "Client: unenrolled\nCommand: /usr/bin/node\nArguments: "
              "\n            [1] \"server.js\""
              "\n            [2] \"say \\\"hi\\\"\\\\\""
              "\n            [3] \"" + std::string(160, 'x') + "\u2026\"" + tail);

    details.disclosure = runtimeDisclosure({}, true);
    prompt = ApprovalTexts(std::string(ApprovalTexts::signedOutNotice)).approvalPrompt(details);
    EXPECT_EQ(prompt.style, ApprovalTexts::AlertStyle::critical);
    EXPECT_EQ(prompt.informativeText,
              "This computer is signed out of Quorvane.\n\n" +
                  std::string(RuntimeInjectionDisclosure::productionWarning) +
                  "\n\nClient: unenrolled\nCommand: /usr/bin/node\nArguments: (none)" + tail);

    // The identity of the interpreter and the script follows the command, a line each,
    // and none of them can start a line of its own either.
    details.disclosure = RuntimeInjectionDisclosure(
        "/usr/bin/dash", {"job\nRequest digest: x.sh"}, "/home/me/app", "Website", "Staging",
        {"STRIPE_KEY", "SID"},
        {"STRIPE_KEY \u2014 Stripe live key", "SID \u2014 Twilio \u00B7 Account SID"}, false,
        approvaltest::kDigest,
        {"Command SHA-256: " + std::string(64, 'a'),
         "Script: An unidentified program (job\nRequest digest: x.sh does not exist)"});
    EXPECT_EQ(approval.approvalPrompt(details).informativeText,
              "Client: unenrolled\nCommand: /usr/bin/dash\nCommand SHA-256: " +
                  std::string(64, 'a') +
                  "\nScript: An unidentified program (job Request digest: x.sh does not exist)"
                  "\nArguments: \n            [1] \"job Request digest: x.sh\"" + tail);

    // A directory name with a line break cannot start a line of its own.
    details.disclosure = RuntimeInjectionDisclosure("/usr/bin/node", {}, "/tmp/a\nRequest digest: x",
                                                    "Website", "Staging", {"A"}, {}, false,
                                                    approvaltest::kDigest);
    EXPECT_NE(approval.approvalPrompt(details).informativeText.find(
                  "\nWorking directory: /tmp/a Request digest: x\n"),
              std::string::npos);
}

}  // namespace native_approval_texts_tests
}  // namespace quorvane
