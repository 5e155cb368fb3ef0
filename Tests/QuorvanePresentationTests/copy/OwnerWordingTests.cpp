/*
 * Scans sentences an owner reads for words that do not belong there, using the matchers of
 * Support/OwnerWords.hpp. Some tests feed the matchers fixed sentences with the exact hits
 * expected, including near misses that must give none, so the scans rest on matchers whose limits
 * are pinned down. The scans collect texts from constant tables and content builders into a Texts
 * list, each beside the name of its source, and check the list once it is full. Another test
 * covers the sentences shown when a build names no account service.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/keychain/KeychainAccessGroup.hpp"
#include "QuorvaneCore/vault/VaultRecordEnvelope.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePresentation/approvals/ApprovalTexts.hpp"
#include "QuorvanePresentation/content/grants/GrantCreationContent.hpp"
#include "QuorvanePresentation/content/projects/ProjectsPageState.hpp"
#include "QuorvanePresentation/content/settings/SettingsAccountSectionsContent.hpp"
#include "QuorvanePresentation/content/settings/SettingsUserSectionsContent.hpp"
#include "QuorvanePresentation/content/settings/SettingsWorkspaceSectionsContent.hpp"
#include "QuorvanePresentation/content/templates/TemplateViewsContent.hpp"
#include "QuorvanePresentation/content/vault/VaultDashboardContent.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"
#include "QuorvanePresentation/navigation/SettingsSections.hpp"
#include "Support/OwnerWords.hpp"

namespace quorvane {
namespace owner_wording_tests {

using testing::forbiddenWordsIn;

// The matcher itself: a word counts only where it stands alone, so the scans below neither
// pass a sentence that says "this Mac" nor fail one that stores an id or names a path.
TEST(OwnerWording, TheMatcherTakesWholeWordsOnly) {
    // The text can be a view because the sentences are string literals, which outlive the loop. An
    // empty found list means the sentence must give no hit.
    struct Case {
        std::string_view text;
        std::vector<std::string> found;
    };
    // Several rows come in pairs that mark a boundary. "v1" is a hit as a separate word but not
    // inside the path /v1/models, and "points" is a hit after 640 × 600 but not as the verb in
    // "points at". An apostrophe ends a word, so "Mac's" reports "Mac", while "Macs" is reported
    // as itself. The row with two backticks expects a single entry, so a repeated hit is listed
    // once.
    for (const Case& c : std::vector<Case>{
             {"Stored on this computer.", {}},
             {"Machine learning and macros", {}},
             {"GET /v1/models lists them", {}},
             {"quorvane.vault.head.v2 and github.user-rate-limit-repos.v2", {}},
             {"Stored on this Mac.", {"Mac"}},
             {"this Mac's keychain", {"Mac"}},
             {"Every Mac you linked", {"Mac"}},
             {"2 Macs", {"Macs"}},
             {"asks macOS to confirm", {"macOS"}},
             {"copied to the pasteboard", {"pasteboard"}},
             {"The shipped v1 accent.", {"v1"}},
             {"v2 does not write one yet", {"v2"}},
             {"the faces of Inter this build renders.", {"this build renders"}},
             {"Overridden by QUORVANE_METADATA_DIRECTORY here", {"QUORVANE_METADATA_DIRECTORY"}},
             {"the QUORVANE_OPEN_* routes", {"QUORVANE_OPEN_*"}},
             {"Run `quorvane --run` here", {"`"}},
             {"Quorvane will not shrink below 640 \u00D7 600 points.", {"points"}},
             {"A 12 pt label", {"pt"}},
             {"a value that something still points at", {}},
             {"with Quorvane quit and this laptop shut.", {"this laptop"}},
             {"Not built in this version: nothing", {"this version"}},
             {"Inter at a fixed pixel ramp (10\u201336)", {"pixel ramp"}},
             {"That is what the control plane holds.", {"control plane"}},
         }) {
        EXPECT_EQ(forbiddenWordsIn(c.text), c.found) << c.text;
    }
}

// What only an account service gives, caught on its own: an owner's build that names none
// must neither offer it nor speak of it.
TEST(OwnerWording, TheAccountServiceWordsAreTheirOwnList) {
    struct Case {
        std::string_view text;
        std::vector<std::string> found;
    };
    // The phrase decides, not the single word: "Quorvane's servers" and "its servers" are hits,
    // while "The Discord servers" is not. "Account service" must stay allowed, because the
    // sentences for a build without one use those very words.
    for (const Case& c : std::vector<Case>{
             {"Log out", {"Log out"}},
             {"Continue with Google", {"Continue with Google"}},
             {"Support is handled on the web, where your account is.", {"your account"}},
             {"Pair a phone", {"Pair a phone"}},
             {"Auto-allow paused until paired", {"until paired"}},
             {"your computer sends a summary of the request to Quorvane's servers",
              {"Quorvane's servers"}},
             {"Apple receives a push notification for each request.",
              {"Apple", "push notification"}},
             {"which is how notifications work on iPhone.", {"iPhone"}},
             {"what Quorvane sends to its servers and to Apple", {"its servers", "Apple"}},
             {"The Discord servers your bot is in.", {}},
             {"This computer has no Quorvane account service, so signing in is not available.",
              {}},
             {"Nothing is being asked of the account service.", {}},
         }) {
        EXPECT_EQ(testing::accountServiceWordsIn(c.text), c.found) << c.text;
        // Keeps the two lists apart. None of these sentences may also be a hit for the general
        // matcher, so a phrase that ends up in both lists fails here.
        EXPECT_EQ(forbiddenWordsIn(c.text), std::vector<std::string>{}) << c.text;
    }
}

// The code's names an owner is to read in words are caught whole, as the walks met them:
// tools, capabilities and verbs by the list the caller gives, a signed app or a screenshot
// route always; a name inside a longer one, and the words themselves, are not.
TEST(OwnerWording, TheCodesNamesAreCaughtWhereAnOwnerReadsThem) {
    // Only names passed in this list are matched as identifiers; phrases such as "signed app" are
    // matched without it. The row with quorvane_provisioning shows that a listed name must not
    // match as the start of a longer one.
    const std::vector<std::string> identifiers = {"quorvane_provision", "quorvane_deliver",
                                                  "cloudflare.workers.deploy", "client.identify"};
    struct Case {
        std::string_view text;
        std::vector<std::string> found;
    };
    for (const Case& c : std::vector<Case>{
             {"or let an agent ask through quorvane_provision \u2014 either way", {"quorvane_provision"}},
             {"deliver a credential (quorvane_deliver), which you approve", {"quorvane_deliver"}},
             {"Deploy Workers scripts \u2014 cloudflare.workers.deploy", {"cloudflare.workers.deploy"}},
             {"client.identify", {"client.identify"}},
             {"Build a profile-authorized signed app before configuring",
              {"signed app", "profile-authorized"}},
             {"the QUORVANE_OPEN_* screenshot routes.", {"screenshot routes"}},
             {"Metadata requests require native approval.", {"native approval"}},
             {"gives up Quorvane's no-secret-to-process property.", {"no-secret-to-process"}},
             {"The Quorvane mark, and a notarized build from the day's main.", {"notarized"}},
             {"Deploy Workers scripts", {}},
             {"quorvane_provisioning is not a tool", {}},
             {"An agent may ask for one; either way you approve it here.", {}},
         }) {
        // The vectors are compared in order, and the hits need not follow the sentence:
        // "profile-authorized signed app" is expected as "signed app" first, then
        // "profile-authorized". A change to the order in which the matcher reports hits would fail
        // that row.
        EXPECT_EQ(testing::codeNamesIn(c.text, identifiers), c.found) << c.text;
    }
}

// Collects every text a table or builder gives, named by where it came from.
struct Texts {
    // The source name comes first and the text second. Both are stored as owned strings, so a text
    // taken from a temporary builder result is still valid when it is checked later.
    std::vector<std::pair<std::string, std::string>> all;
    // The separate overloads for string_view, std::string and const char* are needed because of
    // the optional one below. Without an exact match, a literal or a std::string could convert to
    // either a view or an optional, and the call would be ambiguous.
    void add(std::string where, std::string_view text) { all.emplace_back(std::move(where), text); }
    void add(std::string where, const std::string& text) { all.emplace_back(std::move(where), text); }
    void add(std::string where, const char* text) { all.emplace_back(std::move(where), text); }
    // An absent text adds no entry, so optional fields can be passed without a test at the call.
    void add(std::string where, const std::optional<std::string>& text) {
        if (text) {
            add(std::move(where), *text);
        }
    }
    // Takes all four texts of a fact, the empty reason included even when a value is present, so
    // both are scanned whichever one a page would show. The fact's id goes into the source name,
    // so a failure points to the exact field.
    void add(const std::string& where, const SettingsFactItem& item) {
        add(where + "/" + item.fact.id + " label", item.fact.label);
        add(where + "/" + item.fact.id + " value", item.fact.value);
        add(where + "/" + item.fact.id + " empty", item.fact.emptyReason);
        add(where + "/" + item.fact.id + " detail", item.fact.detail);
    }
    // The items share one source name; the id that the single-item overload appends tells them
    // apart.
    void add(const std::string& where, const std::vector<SettingsFactItem>& items) {
        for (const SettingsFactItem& item : items) {
            add(where, item);
        }
    }
    // EXPECT is used, not ASSERT, so one run reports each offending text along with its source.
    // The identifier list given to codeNamesIn is empty, which leaves only the phrases it matches
    // without a list.
    void expectClean() const {
        for (const auto& [where, text] : all) {
            EXPECT_EQ(forbiddenWordsIn(text), std::vector<std::string>{}) << where << ": " << text;
            EXPECT_EQ(testing::codeNamesIn(text, {}), std::vector<std::string>{})
                << where << ": " << text;
        }
    }
};

// Every owner-facing string table, and the settings pages' builders as an owner's build
// runs them.
TEST(OwnerWording, NoTableOrBuilderOfAnOwnersBuildSaysAMacOrDeveloperWord) {
    Texts texts;
    for (const PlatformWordingEntry& entry : PlatformWording::all()) {
        texts.add("PlatformWording " + std::string(entry.where), entry.text);
    }
    // Walking allCases() means that a section added there has its title and summary scanned with
    // no change to this test.
    for (const SettingsSection section : SettingsSection::allCases()) {
        texts.add("Settings section " + std::string(section.rawValue()) + " title", section.title());
        texts.add("Settings section " + std::string(section.rawValue()) + " summary",
                  std::string(section.summary()));
    }
    const std::string production(platform::productionBuildChannel);

    VaultsSectionContent::Build build;
    build.buildChannel = production;
    build.metadataDirectory = "/home/owner/.local/share/quorvane";
    // Runs the builder for the four combinations of folder overridden or not and transport absent
    // or "xpc", so wording that depends on either setting, or on both together, is collected.
    for (const bool overridden : {false, true}) {
        build.usesOverriddenDirectory = overridden;
        for (const std::optional<std::string>& transport :
             {std::optional<std::string>(), std::optional<std::string>("xpc")}) {
            build.brokerTransport = transport;
            const auto vaults = VaultsSectionContent::make({}, build);
            texts.add("Vaults custody", vaults.custody);
            texts.add("Vaults presence", vaults.presence);
            texts.add("Vaults closing", vaults.closingNote);
        }
    }
    // The build still holds the values of the last pass, an overridden folder and the "xpc"
    // transport. The unresolved readings come on top of those, and only the presence text is added
    // again.
    build.unresolvedPresenceReadings = 2;
    texts.add("Vaults presence unresolved", VaultsSectionContent::make({}, build).presence);

    const auto appearance = AppearanceSectionContent::make(1280, 800, std::nullopt);
    texts.add("Appearance theme", appearance.theme);
    texts.add("Appearance type", appearance.typeAndMotion);
    for (const auto& option : appearance.options) {
        texts.add("Appearance option", option.label);
        texts.add("Appearance option", option.description);
    }

    // A missing channel is a case of its own beside the production and development ones, because
    // the builder takes an optional and may word that state differently.
    for (const std::optional<std::string>& channel :
         {std::optional<std::string>(production), std::optional<std::string>("development-signed"),
          std::optional<std::string>()}) {
        const auto mcp = MCPSetupSectionContent::make(channel, "/usr/bin/quorvane", 1, 1);
        texts.add("MCP setup title", mcp.title);
        texts.add("MCP setup help", mcp.help);
        texts.add("MCP setup note", mcp.note.text);
        texts.add("MCP setup", mcp.enrolled);
    }
    // The count line is also called directly, once with one argument and once with two, so both
    // forms of the call are scanned.
    texts.add("MCP setup count", MCPSetupSectionContent::countLine(2));
    texts.add("MCP setup count revoked", MCPSetupSectionContent::countLine(0, 1));
    // A development build's custody facts, over another metadata folder.
    VaultsSectionContent::Build development;
    // This is a new Build rather than the one above, so the transport, folder path and unresolved
    // readings set there do not carry over.
    development.buildChannel = "development-signed";
    development.usesOverriddenDirectory = true;
    texts.add("Vaults custody, development", VaultsSectionContent::make({}, development).custody);

    for (const auto& format : TemplateViewsContent::exportFormats()) {
        texts.add("Export format " + std::string(format.label), format.explanation);
    }
    texts.add("Pinned projects", TemplateViewsContent::pinnedEmptyDetail);
    for (const auto tab : {VaultDashboardContent::PinnedTab::secrets,
                           VaultDashboardContent::PinnedTab::collections}) {
        texts.add("Vault dashboard pinned", VaultDashboardContent::pinnedEmptyMessage(tab));
    }
    texts.add("Projects empty", ProjectsPageState::emptyMessage);
    texts.add("Projects rail", ProjectsPageState::railFootnote);
    texts.add("Approval signed-out notice", ApprovalTexts::signedOutNotice);
    // Adding a text only stores it. This call does the checking, so it has to stay after the last
    // add.
    texts.expectClean();
}

}  // namespace owner_wording_tests
}  // namespace quorvane

namespace quorvane {
namespace owner_wording_tests {

// A build that names no account service has one sentence per account section and nothing
// that offers a sign-in, a link or a web page; a build that names one, or a window given an
// origin of its own, keeps its sections.
TEST(NoAccountService, EachAccountSectionSaysOncePlainlyThatThereIsNone) {
    // An empty object stands for settings that name no origin. In the second value the inner pair
    // starts with a string, so nlohmann::json builds an object with one key instead of an array.
    const auto none = platform::BundleSettings::fromJSON(nlohmann::json::object());
    const auto named = platform::BundleSettings::fromJSON(
        {{"QuorvaneAccountServiceOrigin", "https://accounts.example"}});
    // The sentences apply only when neither the settings nor the second argument gives an origin.
    // None with nullopt is the one true case here, and either origin by itself turns them off.
    EXPECT_TRUE(NoAccountServiceContent::applies(none, std::nullopt));
    EXPECT_FALSE(NoAccountServiceContent::applies(named, std::nullopt));
    EXPECT_FALSE(NoAccountServiceContent::applies(none, std::string("https://127.0.0.1:4443")));

    struct Case {
        SettingsSection section;
        std::string_view sentence;
    };
    // Adjacent literals are joined into one sentence, so the space at the end of a piece is part
    // of the expected text. Losing it while rewrapping would make the comparison fail.
    for (const Case& c : std::vector<Case>{
             {SettingsSection::security,
              "This computer has no Quorvane account service, so signing in, linking this "
              "computer and two-factor authentication are not available."},
             {SettingsSection::tokens,
              "This computer has no Quorvane account service, so API tokens are not available."},
             {SettingsSection::devices,
              "This computer has no Quorvane account service, so linking computers and pairing "
              "a phone are not available."},
             {SettingsSection::connections,
              "This computer has no Quorvane account service, so reporting connections to an "
              "account is not available."},
             {SettingsSection::advanced,
              "This computer has no Quorvane account service, so a hosted account to export or "
              "delete is not available."},
             {SettingsSection::profile,
              "This computer has no Quorvane account service, so an account profile is not "
              "available."},
             {SettingsSection::perks,
              "This computer has no Quorvane account service, so partner offers are not "
              "available."},
         }) {
        const std::string sentence = NoAccountServiceContent::sentence(c.section);
        EXPECT_EQ(sentence, c.sentence) << c.section.rawValue();
        // The exact text is already compared above, but this check still fails if a forbidden word
        // is put into both the sentence and its expected copy.
        EXPECT_EQ(testing::forbiddenWordsIn(sentence), std::vector<std::string>{});
    }

    // Support with no account service sends the owner nowhere and says nothing leaves.
    std::vector<std::string> support{std::string(SupportSectionContent::noAccountServiceHelp)};
    for (const SettingsFactItem& item : SupportSectionContent::visibility(false)) {
        // The fact with the id "can" must have no value when there is no account service, so its
        // text below comes from the empty reason. Facts with other ids may have a value.
        EXPECT_FALSE(item.fact.value.has_value() && item.fact.id == "can");
        // Takes the value if there is one and the empty reason otherwise, so one of the two is
        // scanned for each fact. Texts::add differs: it collects both.
        support.push_back(item.fact.value.value_or(item.fact.emptyReason));
        support.push_back(item.fact.detail.value_or(std::string()));
    }
    for (const std::string& text : support) {
        EXPECT_EQ(testing::forbiddenWordsIn(text), std::vector<std::string>{}) << text;
        // This goes further than the check on the section sentences. Support texts must also hold
        // no account phrase, such as "your account" or "its servers".
        EXPECT_EQ(testing::accountServiceWordsIn(text), std::vector<std::string>{}) << text;
    }
}

}  // namespace owner_wording_tests
}  // namespace quorvane

namespace quorvane {
namespace owner_wording_tests {

// The developer's reference codes are caught whole wherever an owner reads them, and the
// words written in the same shape (standards, algorithms, a provider's products, ids) are
// not.
TEST(OwnerWording, ReferenceCodesAreToldFromStandardsProductsAndIdentifiers) {
    struct Case {
        std::string_view text;
        std::vector<std::string> found;
    };
    // Shape alone does not decide. "D1" is a hit in "decision D1 said" but not in "Cloudflare D1,
    // R2 and S3 buckets", so the words around it count. Position matters too: BL-069 is a hit in
    // brackets, but not inside /api/BL-069/items or BL-069_note. A full stop after a code leaves
    // it a hit, as in "Ends with D6.", while a dot before it, as in "2.D6", does not. Where a row
    // has two codes, they are expected in the order of the sentence.
    for (const Case& c : std::vector<Case>{
             {"keyed to this client's durable identity (BL-069), not to its name", {"BL-069"}},
             {"The three durations owner decision D6 fixed.", {"D6"}},
             {"that is stricter than D6 reads, and deliberate.", {"D6"}},
             {"until restored, or until BL-110 drains it", {"BL-110"}},
             {"deletion sync is a later release (BL-110).", {"BL-110"}},
             {"the implicit access group (BL-101 fallback).", {"BL-101"}},
             {"same shape (O-10) and again DB17-H1", {"O-10", "DB17-H1"}},
             {"D44's regions, as decision D1 said", {"D44", "D1"}},
             {"Ends with D6.", {"D6"}},
             // What a person reads as words.
             {"SHA-256, HMAC-SHA-256 and AES-256-GCM over P-256", {}},
             {"UTF-8 text, UTF-16 offsets, an ISO-8601 date, RFC-9180 sealing", {}},
             {"X-Request-Id headers, ES256 and RS256 signatures, Ed25519 keys", {}},
             {"GPT-4 and GPT-4o models; Cloudflare D1, R2 and S3 buckets; EC2", {}},
             {"Wi-Fi, e-mail, COVID-19, Ctrl+1, D2C sales, DNS records", {}},
             // Inside an identifier, a path, a version or a UUID.
             {"E1F2A3B4-C5D6-4E7F-8A9B-0C1D2E3F4A5B and AAAAAAAA-0000-4000-8000-00000000CAFE", {}},
             {"quorvane.D6.v2, /api/BL-069/items, BL-069_note and version 2.D6", {}},
         }) {
        EXPECT_EQ(testing::referenceCodesIn(c.text), c.found) << c.text;
    }
}

// The grant sheet's notes, the keychain's notes, the sealed-record store's refusals and the
// Linux wording table say what happens in plain sentences.
TEST(OwnerWording, NoGrantNoteStoreMessageOrWordingRowHoldsAReferenceCode) {
    Texts texts;
    for (const PlatformWordingEntry& entry : PlatformWording::all()) {
        texts.add("PlatformWording " + std::string(entry.where), entry.text);
    }
    namespace G = GrantCreationContent;
    // The duration note and the footer go through PlatformWording::text under this sheet's name,
    // so the wording it returns is what gets scanned. The other notes are taken directly from
    // their constants.
    for (const std::string_view note :
         {G::introduction, G::noClientMessage, G::clientNote, G::projectsNote, G::noEnvironment,
          PlatformWording::text("Grant creation sheet", G::durationNote), G::productionHint,
          G::productionOffNote, G::neverAutoAllowed,
          PlatformWording::text("Grant creation sheet", G::footer)}) {
        texts.add("Grant creation sheet", note);
    }
    // The four notes share one source name. The failure message prints the text as well, which
    // shows which of them was hit.
    for (const std::string_view note :
         {KeychainAccessGroup::refusalMessage, KeychainAccessGroup::malformedRefusalMessage,
          KeychainAccessGroup::implicitFallbackNote, KeychainAccessGroup::developerOverrideNote}) {
        texts.add("Keychain access group", note);
    }
    // The refusal is built from the kind, so one message is collected for each. A kind added to
    // allCases() is scanned without a change here.
    for (const VaultRecordKind& kind : VaultRecordKind::allCases()) {
        texts.add("Sealed record " + kind.rawValue(),
                  VaultRecordError::sliceCKind(kind).errorDescription());
    }
    // Runs the reference-code matcher alone over the collected texts, in place of expectClean,
    // which applies the other two matchers and does not look for reference codes.
    for (const auto& [where, text] : texts.all) {
        EXPECT_EQ(testing::referenceCodesIn(text), std::vector<std::string>{})
            << where << ": " << text;
    }
}

}  // namespace owner_wording_tests
}  // namespace quorvane
