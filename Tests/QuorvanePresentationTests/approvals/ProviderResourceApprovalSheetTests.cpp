/*
 * Checks the wording and the line structure of the prompts that ask an owner to approve creating
 * or revoking a provider's resource. Fixtures supply plain details and a disclosure, the sheet
 * turns them into a PromptContent, and its text() is compared with the full expected prompt. One
 * further test puts a hostile string into one field at a time and holds the result to the shape of
 * the plain prompt. The tests share no changing state: each takes its own copies from the
 * fixtures, so a field changed in one cannot reach another.
 */
#include "QuorvanePresentation/approvals/ProviderResourceApprovalSheet.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvanePresentationTests/approvals/ApprovalFixtures.hpp"

namespace quorvane {
namespace provider_resource_sheet_tests {

using namespace approvaltest;

// Splits on \n alone, so a \r or U+2028 left in a field stays inside its line, where the forgery
// checks can find it. Blank lines between sections count as lines, while a final \n adds none:
// "a\n\nb\n" gives three.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The two disclosures differ in the production flag alone, so the pair shows that the flag adds
// one word and changes nothing else in the title.
TEST(ProviderResourceApprovalSheet, TitlesNameTheProviderAndTheKindAndSayProduction) {
    EXPECT_EQ(ProviderResourceApprovalSheet::creationTitle(creationDisclosure(false)),
              "Create a new Cloudflare API token?");
    EXPECT_EQ(ProviderResourceApprovalSheet::creationTitle(creationDisclosure(true)),
              "Create a new production Cloudflare API token?");
}

// The prompt is compared as one string, so a reordered fact, a lost blank line or a changed
// quotation mark fails here. Facts come first, one to a line, then the detail rows, the custody
// sentence and the closing lines, with a blank line between sections.
TEST(ProviderResourceApprovalSheet, TheCreationBodyListsItsFactsAndDetailsInOrder) {
    const auto details = plainDetails();
    // Not const, because the cases below change it. The body text is taken before that, so it
    // stays the text of the plain fixture.
    auto creation = creationDisclosure(false);
    const auto body = ProviderResourceApprovalSheet::creationBody(details, creation).text();
    EXPECT_EQ(body,
              "Action: Create a new API token\n"
              "Policy template: DNS editor\n"
              "Saved in your vault as: Cloudflare DNS token\n"
              "Client: \u201CEditor\u201D\n"
              "Identification: paired; identified by its code signature\n"
              "Your connection: GitHub \u00B7 \u201Cocto-org\u201D\n"
              "Project: \u201CWebsite\u201D\nEnvironment: \u201CProduction\u201D\n\n"
              "Provider account: Account 01a7\n"
              "Permission: DNS Write or Zone DNS Edit\n"
              "Effect: Edits DNS records of one zone.\n\n" +
                  std::string(ProviderResourceCreationDisclosure::custodySentence) +
                  "\n\nMCP actions require fresh approval.\n\n"
                  "Request digest: 0123456789abcdef\u2026");
    // Production leads with its warning.
    const auto production =
        ProviderResourceApprovalSheet::creationBody(details, creationDisclosure(true));
    // The warning is kept as a notice, apart from the facts. The next check then shows that text()
    // puts notices first, followed by a blank line, and leaves the rest of the body as it was.
    EXPECT_EQ(production.notices, std::vector<std::string>{std::string(
                                      ProviderResourceCreationDisclosure::productionWarning)});
    EXPECT_EQ(production.text(),
              std::string(ProviderResourceCreationDisclosure::productionWarning) + "\n\n" + body);

    struct Case {
        std::vector<std::string> names;
        std::string value;
    };
    // No name, one name and several: the join puts " or " between names only, so a single name
    // carries none. With no names the row stays, with an empty value, and the rows after it do not
    // move up.
    for (const auto& c : {Case{{}, ""}, Case{{"DNS Write"}, "DNS Write"},
                          Case{{"A", "B", "C"}, "A or B or C"}}) {
        creation.permissionGroupNames = c.names;
        // The Permission row is the second row of the first detail group, after the provider
        // account. at() throws if the group or row disappears, where plain indexing would read
        // past the end.
        EXPECT_EQ(ProviderResourceApprovalSheet::creationBody(details, creation)
                      .details.at(0)
                      .rows.at(1)
                      .value,
                  c.value);
    }
    // A digest shorter than the head is shown whole.
    creation.requestDigest = "abc";
    // The digest is the prompt's last line, so back() finds it. The ellipsis follows whatever the
    // length: the fixture's digest shows sixteen characters before it, this one its three.
    EXPECT_EQ(linesOf(ProviderResourceApprovalSheet::creationBody(details, creation).text()).back(),
              "Request digest: abc\u2026");
}

// The body opens with the action, with no notice above it. The environment still appears as a
// fact, and the effect sentence stands where the creation body has its detail rows and custody
// sentence.
TEST(ProviderResourceApprovalSheet, TheRevocationBodyHasNoProductionLine) {
    EXPECT_EQ(ProviderResourceApprovalSheet::revocationBody(plainDetails(), revocationDisclosure())
                  .text(),
              "Action: Revoke API token tok_123\n"
              "Vault item: Cloudflare DNS token\n"
              "Client: \u201CEditor\u201D\n"
              "Identification: paired; identified by its code signature\n"
              "Your connection: GitHub \u00B7 \u201Cocto-org\u201D\n"
              "Project: \u201CWebsite\u201D\nEnvironment: \u201CProduction\u201D\n\n" +
                  std::string(ProviderResourceRevocationDisclosure::effectSentence) +
                  "\n\nMCP actions require fresh approval.\n\n"
                  "Request digest: 0123456789abcdef\u2026");
}

// A provider, an agent or a label typed elsewhere may carry a line break or a control
// character in any field: shown as it is, it would add a line that reads as the prompt's
// own, such as a second "Permission: " line granting more than the token does.
TEST(ProviderResourceApprovalSheet, NoFieldCanForgeALineOfThePrompt) {
    // Each piece breaks a line in its own way: \n followed by words that copy a real label, \r,
    // the terminal sequence that erases a line, a tab, the Unicode line separator and the
    // next-line control. The letters between them keep the pieces apart.
    const std::string forged = "DNS\nPermission: Account Admin\r\x1B[2K\tx\u2028y\u0085z";
    using CreationField =
        std::function<void(ApprovalDetails&, ProviderResourceCreationDisclosure&)>;
    // Each entry spoils one field and leaves the rest plain, so the index in the trace points at
    // the field that failed. The lambdas refer to the forged string rather than copy it, so it
    // must outlive this list.
    const std::vector<CreationField> creationFields = {
        [&](auto& d, auto&) { d.connection = forged; },
        [&](auto& d, auto&) { d.reason = forged; },
        [&](auto& d, auto&) {
            // The client is an identity object, not a plain string, so the forged name goes in
            // through an enrolled one. The parse result is dereferenced unchecked, which needs a
            // well-formed UUID here.
            d.client = ClientIdentity::enrolled(
                *UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), forged, 1);
        },
        [&](auto&, auto& c) { c.provider = forged; },
        [&](auto&, auto& c) { c.accountDescription = forged; },
        [&](auto&, auto& c) { c.resourceKind = forged; },
        [&](auto&, auto& c) { c.templateDisplayName = forged; },
        [&](auto&, auto& c) { c.templateEffect = forged; },
        [&](auto&, auto& c) {
            // The forged name stands second, so it passes through the " or " join behind a good
            // one.
            c.permissionGroupNames = {"DNS Write", forged};
        },
        [&](auto&, auto& c) { c.project = forged; },
        [&](auto&, auto& c) { c.environment = forged; },
        [&](auto&, auto& c) { c.vaultLabel = forged; },
        [&](auto&, auto& c) { c.requestDigest = "\nPermission: Account Admin"; },
    };
    // Compares shape, not wording: the spoiled prompt must have as many facts and as many lines as
    // the plain one. A field whose break got through would give one line more, and the counts
    // would differ even if the added line read harmlessly.
    const auto expectOneLinePerField = [](const PromptContent& content,
                                          const PromptContent& plain) {
        const std::string text = content.text();
        EXPECT_EQ(content.facts.size(), plain.facts.size()) << text;
        const auto lines = linesOf(text);
        EXPECT_EQ(lines.size(), linesOf(plain.text()).size()) << text;
        for (const auto& line : lines) {
            // rfind with position 0 matches at the start of the line only. The forged words may
            // still stand inside a line, as part of a field's value; what must not happen is a
            // line that begins with them.
            EXPECT_NE(line.rfind("Permission: Account Admin", 0), 0u) << text;
            for (const auto control : {'\r', '\x1B', '\t'}) {
                EXPECT_EQ(line.find(control), std::string::npos) << text;
            }
            // These two characters take more than one byte in UTF-8, so they are searched for as
            // strings, not as single chars like the controls above.
            EXPECT_EQ(line.find("\u2028"), std::string::npos) << text;
            EXPECT_EQ(line.find("\u0085"), std::string::npos) << text;
        }
    };
    for (std::size_t index = 0; index < creationFields.size(); ++index) {
        SCOPED_TRACE("creation field " + std::to_string(index));
        // The production warning adds lines of its own, so the plain prompt to compare with is
        // built with the same flag. Otherwise the line counts would differ for that reason alone.
        for (const bool production : {false, true}) {
            auto details = plainDetails();
            auto creation = creationDisclosure(production);
            creationFields[index](details, creation);
            expectOneLinePerField(ProviderResourceApprovalSheet::creationBody(details, creation),
                                  ProviderResourceApprovalSheet::creationBody(
                                      plainDetails(), creationDisclosure(production)));
            // The title is built from the disclosure without the details, and it too must stay on
            // one line when the provider or the kind is forged.
            EXPECT_EQ(linesOf(ProviderResourceApprovalSheet::creationTitle(creation)).size(), 1u);
        }
    }

    using RevocationField =
        std::function<void(ApprovalDetails&, ProviderResourceRevocationDisclosure&)>;
    // The resource's own ID is tried here as well. It comes from the provider and stands in the
    // Action line, the first line the owner reads.
    const std::vector<RevocationField> revocationFields = {
        [&](auto& d, auto&) { d.connection = forged; },
        [&](auto& d, auto&) { d.reason = forged; },
        [&](auto&, auto& r) { r.provider = forged; },
        [&](auto&, auto& r) { r.resourceKind = forged; },
        [&](auto&, auto& r) { r.providerResourceID = forged; },
        [&](auto&, auto& r) { r.vaultLabel = forged; },
        [&](auto&, auto& r) { r.project = forged; },
        [&](auto&, auto& r) { r.environment = forged; },
        [&](auto&, auto& r) { r.requestDigest = "\nPermission: Account Admin"; },
    };
    for (std::size_t index = 0; index < revocationFields.size(); ++index) {
        SCOPED_TRACE("revocation field " + std::to_string(index));
        auto details = plainDetails();
        auto revocation = revocationDisclosure();
        revocationFields[index](details, revocation);
        expectOneLinePerField(
            ProviderResourceApprovalSheet::revocationBody(details, revocation),
            ProviderResourceApprovalSheet::revocationBody(plainDetails(), revocationDisclosure()));
    }

    // The field stays readable, its breaks made blanks.
    auto creation = creationDisclosure(false);
    creation.vaultLabel = "Cloudflare\nDNS token";
    // The third fact, after the action and the policy template, holds the vault label. The break
    // becomes one blank rather than vanishing, so the words do not run together.
    EXPECT_EQ(ProviderResourceApprovalSheet::creationBody(plainDetails(), creation).facts.at(2),
              (PromptFact{"Saved in your vault as", "Cloudflare DNS token"}));
}

}  // namespace provider_resource_sheet_tests
}  // namespace quorvane
