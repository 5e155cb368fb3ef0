/*
 * Pins what the settings window and its workspace sections say and how they are sized, sorted and
 * counted. Inputs are plain numbers, optional strings and small metadata states built in memory;
 * each section turns them into content that is compared by exact text, position or flag. Small
 * helpers make ids and dates from short literals, so records refer to each other by number and
 * expected strings can be rebuilt from the same numbers. Several checks index into lists, so the
 * order of rows matters as much as their wording.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvanePresentation/content/settings/SettingsModalContent.hpp"
#include "QuorvanePresentation/content/settings/SettingsWorkspaceSectionsContent.hpp"
#include "Support/OwnerWords.hpp"

namespace quorvane {
namespace settings_workspace_content_tests {

// Turns a small number into a valid, repeatable id: uuid(31) ends in "000000000031". The padding
// to 12 digits keeps the text at 36 characters, which with its terminator fits the buffer, and the
// parse result is dereferenced unchecked. Equal numbers give equal ids, which is how the fixtures
// link records.
UUID uuid(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return *UUID::parse(text);
}

// Takes only well-formed ISO 8601 text, since the parsed optional is dereferenced without a check.
Date at(const char* iso) { return *platform::parseISO8601(iso); }

// Fixes language and time zone, so that expected dates do not depend on the machine running the
// tests.
const AccountTextSetting utc{"en_US", "UTC"};

// --- The window ----------------------------------------------------------------------------

TEST(SettingsModalContentTest, TheWindowFollowsTheMainWindowWithinItsFloor) {
    using Metrics = SettingsModalContent::Metrics;
    // The main window's size and the settings metrics expected for it. The first two metrics are
    // the settings window's own width and height.
    struct Row {
        double width, height;
        Metrics expected;
    };
    // Each side is the main window's less 32, never under 560 by 420: 1200 x 800 gives 1168 x 768,
    // while 591 x 451 would give 559 x 419 and is raised to the floor. The last two metrics switch
    // together between widths 931.9 and 932, and 931.9 also shows the fraction being dropped,
    // 899.9 to 899. A width that is not a number falls to the floor without disturbing the height.
    const std::vector<Row> rows = {
        {1200, 800, {1168, 768, 330, 48}},
        {900, 600, {868, 568, 260, 24}},
        {932, 600, {900, 568, 330, 48}},
        {931.9, 600, {899, 568, 260, 24}},
        {591, 451, {560, 420, 260, 24}},
        {400, 300, {560, 420, 260, 24}},
        {std::numeric_limits<double>::quiet_NaN(), 800, {560, 768, 260, 24}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(SettingsModalContent::metrics(row.width, row.height), row.expected)
            << row.width << " x " << row.height;
    }
}

TEST(SettingsModalContentTest, TheSidebarListsEveryGroupWithTheSelectedRowMarked) {
    const auto groups = SettingsModalContent::sidebar(SettingsSection::tokens);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].label, "WORKSPACE");
    EXPECT_EQ(groups[0].accessibleName, "Workspace settings");
    EXPECT_EQ(groups[1].label, "ACCOUNT");
    EXPECT_EQ(groups[2].label, "USER");
    std::vector<std::string> titles;
    // Counted across every group, so the check below catches a second marked row anywhere in the
    // sidebar, not just within the selected section's group.
    int selected = 0;
    for (const auto& group : groups) {
        for (const auto& row : group.rows) {
            titles.push_back(row.title);
            selected += row.selected ? 1 : 0;
        }
    }
    EXPECT_EQ(titles, (std::vector<std::string>{
                          "MCP setup", "Enrolled clients", "Runtime delivery", "Vaults & Keychain",
                          "Appearance", "Security", "API tokens", "Devices & MCP clients",
                          "Connected providers", "Advanced", "Profile", "Promotions & Referrals",
                          "Support"}));
    EXPECT_EQ(selected, 1);
    // API tokens is the second row of the second group, so the mark is checked by place as well as
    // by count.
    EXPECT_TRUE(groups[1].rows[1].selected);
    EXPECT_EQ(groups[0].rows[0].accessibleName, "MCP setup. How an MCP host launches Quorvane.");
    const auto heading = SettingsModalContent::heading(SettingsSection::perks);
    EXPECT_EQ(heading.groupLabel, "USER");
    EXPECT_EQ(heading.title, "Promotions & Referrals");
    EXPECT_EQ(heading.summary, "Your referral link, and offers from partners.");
}

// --- Appearance ----------------------------------------------------------------------------

TEST(AppearanceSectionContentTest, TheStoredStringChoosesAndHighlightsExactly) {
    // Choosing and highlighting are separate results. The selected value always has a fallback,
    // while the two lit flags say whether the stored string matched an option.
    struct Row {
        std::optional<std::string> stored;
        ShellPresentation selected;
        bool tabsLit, stackedLit;
    };
    // Only an unset preference or exactly "a" lights Tabs. An empty string, "B" or "stacked" still
    // selects the first presentation but lights neither option, so an unrecognised setting is not
    // shown as if the user had picked it.
    const std::vector<Row> rows = {
        {std::nullopt, ShellPresentation::a, true, false},
        {"a", ShellPresentation::a, true, false},
        {"b", ShellPresentation::b, false, true},
        {"", ShellPresentation::a, false, false},
        {"B", ShellPresentation::a, false, false},
        {"stacked", ShellPresentation::a, false, false},
    };
    for (const Row& row : rows) {
        const auto content = AppearanceSectionContent::make(1200, 800, row.stored);
        EXPECT_EQ(content.selected, row.selected) << row.stored.value_or("(unset)");
        ASSERT_EQ(content.options.size(), 2u);
        EXPECT_EQ(content.options[0].label, "Tabs");
        EXPECT_EQ(content.options[1].label, "Stacked pages");
        EXPECT_EQ(content.options[0].highlighted, row.tabsLit) << row.stored.value_or("(unset)");
        EXPECT_EQ(content.options[1].highlighted, row.stackedLit) << row.stored.value_or("(unset)");
    }
}

TEST(AppearanceSectionContentTest, TheWindowRowDropsFractionsAndNeverFails) {
    // Fractions are cut, not rounded: 1280.6 x 799.9 reads 1280 x 799, where rounding would give
    // 1281 x 800.
    EXPECT_EQ(AppearanceSectionContent::make(1280.6, 799.9, std::nullopt).theme[2].fact.value,
              "1280 \u00D7 799 pixels");
    EXPECT_EQ(AppearanceSectionContent::windowSize(0, 0), "0 \u00D7 0 pixels");
    // Infinity has no whole-number form, and converting it to an integer is undefined in C++, so
    // that side reads as a dash while the other side still shows its number.
    EXPECT_EQ(AppearanceSectionContent::windowSize(std::numeric_limits<double>::infinity(), 10),
              "\u2014 \u00D7 10 pixels");
    const auto type = AppearanceSectionContent::make(1, 1, std::nullopt).typeAndMotion[0];
    EXPECT_EQ(type.fact.value, "Inter, in sizes from 10 to 36 pixels");
}

// --- MCP setup -----------------------------------------------------------------------------

TEST(MCPSetupSectionContentTest, OnlyTheExactProductionChannelIsASignedRelease) {
    // The flag's trailing underscore is needed because "signed" is a C++ keyword.
    struct Row {
        std::optional<std::string> channel;
        bool signed_;
    };
    // The match is exact and case-sensitive, so "Production-Signed" is still a preview. An absent
    // channel is a preview here too, whereas the vaults section below takes an absent channel as a
    // release. Title and note tone follow the same flag and must change together.
    for (const Row& row : std::vector<Row>{{std::nullopt, false},
                                           {"development-signed", false},
                                           {"Production-Signed", false},
                                           {"production-signed", true}}) {
        const auto content = MCPSetupSectionContent::make(row.channel, "/usr/bin/quorvane", 0);
        EXPECT_EQ(content.isSignedRelease, row.signed_) << row.channel.value_or("(none)");
        EXPECT_EQ(content.title, row.signed_ ? "MCP setup" : "MCP development preview");
        EXPECT_EQ(content.note.tone,
                  row.signed_ ? SettingsNoteTone::neutral : SettingsNoteTone::warning);
    }
}

TEST(MCPSetupSectionContentTest, TheCommandQuotesThePathAndTheCountReadsAsASentence) {
    // The command is meant for a shell, so a path is quoted only when it needs it. A space puts
    // the path in single quotes. A quote inside the path closes the quoting, adds an escaped quote
    // and reopens it, which turns it's;rm into 'it'\''s;rm' and keeps the semicolon from ending
    // the command. With no path known, the bare program name is used.
    EXPECT_EQ(MCPSetupSectionContent::make(std::nullopt, "/usr/bin/quorvane", 0).command,
              "/usr/bin/quorvane --mcp");
    EXPECT_EQ(MCPSetupSectionContent::make(std::nullopt, "/home/o/My Apps/quorvane", 0).command,
              "'/home/o/My Apps/quorvane' --mcp");
    EXPECT_EQ(MCPSetupSectionContent::make(std::nullopt, "/tmp/it's;rm", 0).command,
              "'/tmp/it'\\''s;rm' --mcp");
    EXPECT_EQ(MCPSetupSectionContent::make(std::nullopt, std::nullopt, 0).command,
              "quorvane --mcp");
    // Zero clients gives no value at all rather than "0 clients", which leaves the row to show its
    // reason for being empty.
    EXPECT_EQ(MCPSetupSectionContent::make(std::nullopt, "", 0).enrolled.fact.value, std::nullopt);
    EXPECT_EQ(MCPSetupSectionContent::make(std::nullopt, "", 1).enrolled.fact.value,
              "1 client enrolled on this computer.");
    EXPECT_EQ(MCPSetupSectionContent::make(std::nullopt, "", 2).enrolled.fact.value,
              "2 clients enrolled on this computer.");
}

// The count is of clients still active, as the Activity and grant sheets count them; revoked
// ones are counted apart, and a list of revoked clients never reads as one enrolled.
TEST(MCPSetupSectionContentTest, RevokedClientsAreCountedApart) {
    // Counts passed in and the sentence expected; an empty sentence means that no client was ever
    // enrolled.
    struct Case {
        std::size_t active;
        std::size_t revoked;
        std::optional<std::string> shown;
    };
    // Noun and verb agree with their own counts: 2 active and 3 revoked reads "2 clients" and "3
    // more were revoked", while 1 and 1 reads "1 client" and "1 more was revoked". With none
    // active but some revoked, the sentence says so instead of going empty.
    for (const Case& c : std::vector<Case>{
             {0, 0, std::nullopt},
             {0, 1, "No client is enrolled and active on this computer; 1 was revoked."},
             {0, 2, "No client is enrolled and active on this computer; 2 were revoked."},
             {1, 1, "1 client enrolled on this computer. 1 more was revoked."},
             {2, 3, "2 clients enrolled on this computer. 3 more were revoked."},
         }) {
        EXPECT_EQ(MCPSetupSectionContent::make(std::nullopt, "", c.active, c.revoked)
                      .enrolled.fact.value,
                  c.shown)
            << c.active << " and " << c.revoked;
    }
}

// What a development build says of itself names no signed app, no launch variable and no
// screenshot route: what it does differently, in words.
TEST(MCPSetupSectionContentTest, ADevelopmentBuildSaysWhatItIsInWords) {
    const auto preview = MCPSetupSectionContent::make("development-signed", "/usr/bin/q", 0);
    for (const std::string& text : {preview.help, preview.note.text}) {
        for (const char* word : {"signed app", "profile-authorized", "native approval",
                                 "Metadata requests", "stdio"}) {
            // A result of npos means the phrase is absent. The search is case-sensitive and runs
            // over the help and the note separately.
            EXPECT_EQ(text.find(word), std::string::npos) << word << " in " << text;
        }
    }
    VaultsSectionContent::Build build;
    build.metadataDirectory = "/home/o/.local/share/q";
    // Sets the override so that the custody rows are checked in the case where the directory is
    // not the standard one.
    build.usesOverriddenDirectory = true;
    for (const SettingsFactItem& item : VaultsSectionContent::make({}, build).custody) {
        const std::string detail = item.fact.detail.value_or("");
        EXPECT_EQ(testing::forbiddenWordsIn(detail), std::vector<std::string>{}) << detail;
        EXPECT_EQ(detail.find("screenshot"), std::string::npos) << detail;
    }
}

// --- Runtime delivery ----------------------------------------------------------------------

QuorvaneMetadata runtimeState() {
    // Two valid project and environment pairs, plus authorizations that point at missing or
    // mismatched records. The project names differ in case, "api" and "Web", so that the sort
    // order shows whether case counts. Tests that need less shrink the authorization list from the
    // end, which keeps the first entry, STRIPE_KEY.
    QuorvaneMetadata state;
    state.projects = {Project{uuid(1), "api", std::nullopt, at("2026-01-01T00:00:00Z")},
                      Project{uuid(2), "Web", std::nullopt, at("2026-01-01T00:00:00Z")}};
    Environment staging;
    staging.id = uuid(11);
    staging.projectID = uuid(1);
    staging.name = "staging";
    Environment prod;
    prod.id = uuid(12);
    prod.projectID = uuid(2);
    // The padding is deliberate test data: the name is expected to be shown trimmed, and the
    // environment to be recognised as production from its name alone, as its sensitivity is not
    // set here.
    prod.name = "  Production ";
    state.environments = {staging, prod};
    VaultItem item;
    item.id = uuid(21);
    item.label = "Stripe key";
    state.vaultItems = {item};
    // The integers are fixture numbers that become ids through uuid, so 99, 88 and 9 in the list
    // below refer to records that do not exist. All entries share one creation time, so time
    // cannot explain the order of the rows.
    const auto authorization = [](int id, int project, int environment, int itemID,
                                  std::string name) {
        RuntimeInjectionAuthorization made;
        made.id = uuid(id);
        made.projectID = uuid(project);
        made.environmentID = uuid(environment);
        made.vaultItemID = uuid(itemID);
        made.variableName = std::move(name);
        made.createdAt = at("2026-09-10T14:00:00Z");
        return made;
    };
    // Listed out of display order on purpose, so that the rows must really be sorted to match.
    state.runtimeInjectionAuthorizations = {
        authorization(31, 1, 11, 21, "STRIPE_KEY"),  // api · staging
        authorization(32, 2, 12, 99, "B_TOKEN"),     // Web · production, item gone
        authorization(33, 1, 11, 21, "A_KEY"),       // api · staging
        authorization(34, 9, 11, 21, "ORPHAN"),      // project gone
        authorization(35, 2, 11, 21, "CROSS"),       // environment of another project
        authorization(36, 2, 88, 21, "NOENV"),       // environment gone
    };
    return state;
}

TEST(RuntimeDeliverySectionContentTest, RowsSortCaseSensitivelyAndOrphansStayRevocable) {
    const auto content = RuntimeDeliverySectionContent::make(runtimeState(), "/opt/q/quorvane", utc);
    std::vector<std::string> lines;
    for (const auto& item : content.facts) {
        // The dash stands for a missing value, so a row without one would fail the comparison
        // visibly instead of throwing.
        lines.push_back(item.fact.label + " = " + item.fact.value.value_or("-"));
        // Checked for every row, including those whose project, environment or item is gone: a
        // stale authorization must still be something the owner can revoke.
        ASSERT_TRUE(item.action.has_value());
        EXPECT_EQ(item.action->title, "Revoke");
        EXPECT_EQ(item.action->kind, SettingsRowActionKind::destructive);
    }
    // Capitals come before small letters, so "Web" precedes "api". The row with no project sorts
    // under its replacement text, and "a project" precedes "api" because a space comes before "p".
    // Within api · staging the variable names decide, A_KEY before STRIPE_KEY.
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "B_TOKEN = Web \u00B7 Production (production) \u00B7 a vault item that has "
                  "since been removed",
                  "CROSS = Web \u00B7 staging (of another project) \u00B7 Stripe key",
                  "NOENV = Web \u00B7 an environment that has since been removed \u00B7 Stripe key",
                  "ORPHAN = a project that has since been removed \u00B7 staging \u00B7 Stripe key",
                  "A_KEY = api \u00B7 staging \u00B7 Stripe key",
                  "STRIPE_KEY = api \u00B7 staging \u00B7 Stripe key",
              }));
    EXPECT_EQ(content.facts[0].fact.detail, "Authorized Sep 10, 2026, 2:00\u202FPM");
    // The fact's id is the authorization's id, and the first fact and first row name the same
    // authorization, so a revoke can be traced back to its record.
    EXPECT_EQ(content.facts[0].fact.id, uuid(32).toString());
    EXPECT_EQ(content.rows[0].authorization.id, uuid(32));
    // One line per project environment that exists as the authorization names it: api ·
    // staging with both its variables (in name order), and Web · Production for B_TOKEN,
    // whose item is gone and which the run refuses with its own sentence. The orphans run
    // nowhere, so they have no line.
    const auto id = [](int n) { return uuid(n).toString(); };
    // Six authorizations give two commands, each identified by its environment's id. The backslash
    // and newline pairs continue a shell line, so the text can be pasted as one command. Every
    // --env pairs a variable name with a vault item id, never with the credential itself.
    EXPECT_EQ(content.invocations,
              (std::vector<RuntimeDeliverySectionContent::Invocation>{
                  {id(12), "Web \u00B7 Production",
                   "/opt/q/quorvane --run \\\n  --project " + id(2) + " \\\n  --environment " +
                       id(12) + " \\\n  --env B_TOKEN=" + id(99) + " \\\n  -- <your command>"},
                  {id(11), "api \u00B7 staging",
                   "/opt/q/quorvane --run \\\n  --project " + id(1) + " \\\n  --environment " +
                       id(11) + " \\\n  --env A_KEY=" + id(21) + " \\\n  --env STRIPE_KEY=" +
                       id(21) + " \\\n  -- <your command>"},
              }));
    // Searching backwards from position 0 can match only at the start, so a result of 0 means
    // "begins with". The same idiom is used in the checks further down.
    EXPECT_EQ(content.invocationNote.rfind("Replace <your command> with the command", 0), 0u);
    // Nothing authorized: no line to run, and the note says how one comes; an unknown path
    // names the program as it is installed.
    const auto none = RuntimeDeliverySectionContent::make(QuorvaneMetadata{}, std::nullopt, utc);
    EXPECT_TRUE(none.invocations.empty());
    EXPECT_EQ(none.invocationNote, RuntimeDeliverySectionContent::noInvocation);
    QuorvaneMetadata one = runtimeState();
    // Keeps only the STRIPE_KEY authorization, whose project and environment both exist, so
    // exactly one command is expected.
    one.runtimeInjectionAuthorizations.resize(1);
    const auto unnamed = RuntimeDeliverySectionContent::make(one, std::nullopt, utc);
    ASSERT_EQ(unnamed.invocations.size(), 1u);
    EXPECT_EQ(unnamed.invocations[0].command.rfind("quorvane --run \\\n", 0), 0u);
    EXPECT_EQ(content.exposure[0].text, "The process receives real credential values.");
    EXPECT_EQ(content.exposure[0].tone, SettingsNoteTone::warning);
}

TEST(RuntimeDeliverySectionContentTest, ProductionFollowsSensitivityOrTheName) {
    QuorvaneMetadata state = runtimeState();
    // This environment is named "staging", so only the sensitivity can make its row count as
    // production. The name alone is enough in the earlier test, where Web's environment reads
    // "(production)".
    state.environments[0].sensitivity = EnvironmentSensitivity::production;
    state.runtimeInjectionAuthorizations.resize(1);
    const auto rows = RuntimeDeliverySectionContent::buildRows(state);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].isProduction);
    EXPECT_TRUE(RuntimeDeliverySectionContent::buildRows(QuorvaneMetadata{}).empty());
}

// --- Vaults --------------------------------------------------------------------------------

TEST(VaultsSectionContentTest, EachVaultCountsItsItemsAndFolders) {
    // The item belongs to the second vault and both folders to the first, so the two counts differ
    // for each vault and a mix-up of owners or kinds would show.
    QuorvaneMetadata state;
    Vault one;
    one.id = uuid(1);
    one.name = "Personal";
    Vault two;
    two.id = uuid(2);
    two.name = "Old";
    two.archivedAt = at("2026-02-01T00:00:00Z");
    state.vaults = {one, two};
    state.activeVaultID = uuid(1);
    VaultItem item;
    item.id = uuid(10);
    item.vaultID = uuid(2);
    state.vaultItems = {item};
    Folder folder;
    folder.id = uuid(20);
    folder.vaultID = uuid(1);
    // The copy keeps the first folder's vault and changes only the id, which makes two folders in
    // that vault.
    Folder nested = folder;
    nested.id = uuid(21);
    state.folders = {folder, nested};
    const auto content = VaultsSectionContent::make(state, {});
    ASSERT_EQ(content.vaults.size(), 2u);
    // Zero takes the plural and one the singular. Only the active vault says that new items are
    // filed there; the archived one carries a word in its value and no detail.
    EXPECT_EQ(content.vaults[0].fact.value, "0 items \u00B7 2 folders");
    EXPECT_EQ(content.vaults[0].fact.detail, "New items are filed here.");
    EXPECT_EQ(content.vaults[1].fact.value, "1 item \u00B7 0 folders \u00B7 archived");
    EXPECT_EQ(content.vaults[1].fact.detail, std::nullopt);
}

TEST(VaultsSectionContentTest, CustodyFollowsTheBuildsDeclarations) {
    // One build is changed step by step through this test, so each block inherits the fields set
    // before it. Moving a block changes what the later ones check.
    VaultsSectionContent::Build build;
    build.metadataDirectory = "/home/o/.local/share/q";
    build.buildChannel = "development-signed";
    auto content = VaultsSectionContent::make({}, build);
    // Rows are picked by position. A development build has four, with the kind of build at index 2
    // and the directory at 3; a release leaves out the kind of build, so the directory moves up to
    // index 2.
    EXPECT_EQ(content.custody[1].fact.value,
              "In the window's own process, with no separate broker service");
    // The kind of build in an owner's words, never the channel's name.
    EXPECT_EQ(content.custody[2].fact.label, "Kind of build");
    EXPECT_EQ(content.custody[2].fact.value, "Development build");
    EXPECT_EQ(content.custody[2].fact.detail->rfind("A development build also follows", 0), 0u);
    EXPECT_EQ(content.custody[3].fact.detail, "The standard per-user location.");
    EXPECT_TRUE(content.custody[3].fact.mono);
    // What this build really does, not the macOS mechanisms the design names.
    EXPECT_EQ(content.custody[0].fact.value,
              "Encrypted local keychain, one protected item per secret field");
    EXPECT_NE(content.closingNote.find("opaque keychain account names"), std::string::npos);

    // The transport is matched by case: "XPC" still reads as working inside the window's own
    // process, and only the lowercase form further down describes a separate broker service.
    build.brokerTransport = "XPC";
    build.buildChannel = "production-signed";
    build.usesOverriddenDirectory = true;
    content = VaultsSectionContent::make({}, build);
    // An owner's build names no build key, channel or development variable: the override
    // is ignored there, so the directory is the standard one.
    ASSERT_EQ(content.custody.size(), 3u);
    EXPECT_EQ(content.custody[1].fact.value->rfind("In the window's own process", 0), 0u);
    EXPECT_EQ(content.custody[1].fact.detail, std::nullopt);
    EXPECT_EQ(content.custody[2].fact.id, "metadata");
    EXPECT_EQ(content.custody[2].fact.detail, "The standard per-user location.");
    // A separate service says what it holds, in words; a channel of blanks is not the
    // production one, so the program follows what developers test with, and says so.
    build.brokerTransport = "xpc";
    // Blanks are not treated like an absent channel: three spaces give a development build, while
    // resetting the channel below gives a release.
    build.buildChannel = "   ";
    content = VaultsSectionContent::make({}, build);
    EXPECT_EQ(content.custody[1].fact.value,
              "A separate broker service under its own account: it holds the credentials and "
              "makes every request agents ask for");
    EXPECT_EQ(content.custody[2].fact.value, "Development build");
    // A build that declares no channel is a release, as the program takes it.
    build.buildChannel.reset();
    // The transport set earlier still applies, so the build now has a separate broker service and
    // no declared channel. The row count drops back to three, which shows the kind of build is
    // left out again.
    content = VaultsSectionContent::make({}, build);
    ASSERT_EQ(content.custody.size(), 3u);
    EXPECT_EQ(content.custody[2].fact.id, "metadata");
}

TEST(VaultsSectionContentTest, ThePresenceRowCountsUnresolvedReadings) {
    VaultsSectionContent::Build build;
    // A count of unresolved readings with the full value expected and only the opening words of
    // the detail.
    struct Row {
        std::uint64_t n;
        const char* value;
        const char* detailStart;
    };
    // Zero has its own sentence and its own detail rather than "0 readings". One and two share a
    // detail and differ only in the noun's number.
    for (const Row& row : std::vector<Row>{
             {0, "Every reading so far has been conclusive", "Presence decides whether"},
             {1, "1 reading could not be resolved", "A reading this computer cannot resolve"},
             {2, "2 readings could not be resolved", "A reading this computer cannot resolve"}}) {
        // Only the count changes between rounds; the content is built afresh each time from the
        // same build.
        build.unresolvedPresenceReadings = row.n;
        const auto presence = VaultsSectionContent::make({}, build).presence;
        EXPECT_EQ(presence.fact.value, row.value);
        EXPECT_EQ(presence.fact.detail->rfind(row.detailStart, 0), 0u) << row.n;
    }
}

}  // namespace settings_workspace_content_tests
}  // namespace quorvane
