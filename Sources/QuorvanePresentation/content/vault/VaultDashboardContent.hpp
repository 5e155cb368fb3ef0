#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/broker/ReceiptRecovery.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/UUID.hpp"
#include "QuorvanePresentation/content/layout/LandingChecklist.hpp"
#include "QuorvanePresentation/content/layout/LandingSections.hpp"
#include "QuorvanePresentation/navigation/SettingsSections.hpp"
#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"

// What the vault's landing dashboard shows, as plain values: the two onboarding steps, the
// per-vault record of dismissed checklists, the rows that need attention (certificates
// running out, deletions left unfinished) and the newest audit events, and the fixed texts
// of its panels, its import-or-export chooser and its first-run card. Pure functions of the
// projection, the metadata snapshot and the moment given; nothing here reads a value.
namespace quorvane::VaultDashboardContent {

// The one preference the dashboard keeps: the vaults whose checklist the owner put away.
inline constexpr std::string_view dismissedVaultsKey = "quorvane.vault.checklistDismissedByVault.v1";

// A certificate ending at most this far ahead (30 days), or already ended, needs attention.
inline constexpr std::int64_t certificateHorizonSeconds = 2'592'000;
inline constexpr std::size_t activityLimit = 20;
inline constexpr std::size_t remindersShown = 3;
inline constexpr std::size_t issuesPanelShown = 4;
inline constexpr std::size_t activityPanelShown = 5;

// The landing rows, top to bottom (id, ideal, minimum) and their spacing.
using landing_sections::canvasSpacing;
using landing_sections::overviewSection;
using landing_sections::quickActionsSection;
using landing_sections::SectionSize;
inline constexpr SectionSize issuesActivitySection{"issues-activity", 236, 132};

// The hero and the quick-action cards lose the 20-point heading and its 12 points of gap.
double bodyHeight(double granted);
// The quick-action grid's gap: 8 points for dense cards (under 108), 20 otherwise.
double quickActionSpacing(double cardHeight);

// One row of the issues, the reminders, the activity panel or the view-all sheet.
struct ModuleRow {
    std::string id;
    std::string title;
    std::string detail;
    std::optional<platform::UUID> targetID;  // the item the row is about; none for activity
    std::string actionTitle;

    friend bool operator==(const ModuleRow&, const ModuleRow&) = default;
};

// What the view-all sheet lists: the rows as they were when "View all" was pressed.
struct ViewAllModule {
    std::string id;
    std::string title;
    std::vector<ModuleRow> rows;

    friend bool operator==(const ViewAllModule&, const ViewAllModule&) = default;
};
ViewAllModule issuesModule(std::vector<ModuleRow> rows);
ViewAllModule activityModule(std::vector<ModuleRow> rows);

enum class PinnedTab { secrets, collections };
std::string_view pinnedTabLabel(PinnedTab tab);
std::string_view pinnedEmptyMessage(PinnedTab tab);

using landing_checklist::allDone;
using landing_checklist::ChecklistStep;

// "ready" (done once the workspace has loaded) and "first" (done once the active vault
// holds an item). Each reads "Completed" only when it is done: the first step says
// "Loading…" until the workspace has loaded, the second "Next step".
std::vector<ChecklistStep> checklistSteps(bool hasLoaded, const VaultLandingProjection& projection,
                                          const platform::UUID& activeVaultID);

// The stored dismissals: upper-case vault ids joined by "," in ascending order, without
// duplicates or empty entries; "" when none. Reading tolerates any order and empty entries.
bool isDismissed(std::string_view stored, const platform::UUID& vaultID);
std::string withDismissal(std::string_view stored, const platform::UUID& vaultID, bool dismissed);

// A date as the panels show it (the owner's short date style, no time).
using DateText = std::function<std::string(platform::Date)>;

// For every item in projection order: each certificate attachment ending at or before
// `now()` + 30 days, then each connection whose provider ends the item's credential within
// the same 30 days (or has ended it), then each connection of the item whose last
// verification failed ("Verification failed · <connection>"), then the item's unfinished
// deletion. `now` is asked anew for every date. An ended one reads "Certificate expired
// <date>", "Credential expired <date>".
std::vector<ModuleRow> issueRows(const VaultLandingProjection& projection,
                                 const std::function<platform::Date()>& now,
                                 const DateText& dateText,
                                 const std::vector<Connection>& connections = {});
// The requests the audit records (listedReceipts over the receipt log's `invocations`),
// newest first (equal times keep document order), at most 20, each with what it came to and
// its date ("Failed · 5/3/26").
std::vector<ModuleRow> activityRows(const QuorvaneMetadata& state,
                                    const std::vector<ReceiptInvocation>& invocations,
                                    const DateText& dateText);

// The first `limit` rows (all when fewer).
std::vector<ModuleRow> leading(const std::vector<ModuleRow>& rows, std::size_t limit);

// Where the settings open for the two controls that lead there: the MCP setup for the
// agent instruction, the section "account" names for linking this computer.
SettingsSection agentInstructionSection();
SettingsSection linkAccountSection();

// --- Fixed texts -------------------------------------------------------------------------

inline constexpr std::string_view remindersHeading = "Reminders";
inline constexpr std::string_view pinnedHeading = "Pinned";
inline constexpr std::string_view quickActionsHeading = "Quick actions";
inline constexpr std::string_view heroEyebrow = "Getting started";
inline constexpr std::string_view heroTitle = "Finish Vault setup";
inline constexpr std::string_view heroSummary =
    "Add a protected secret or import a CSV to start using this vault.";
inline constexpr std::string_view onboardingSentence = "Add a protected item to finish Vault setup.";
inline constexpr std::string_view continueOnboarding = "Continue onboarding";
inline constexpr std::string_view importCSV = "Import CSV";
inline constexpr std::string_view moreActions = "More actions";
inline constexpr std::string_view remindersEmpty = "Nothing in your vault needs attention right now.";
inline constexpr std::string_view pinnedKindLabel = "Pinned kind";
inline constexpr std::string_view issuesTitle = "Issues / reminders";
inline constexpr std::string_view issuesEmpty = "Nothing needs attention.";
inline constexpr std::string_view activityTitle = "General activity";
inline constexpr std::string_view activityEmpty = "No recent secret updates.";
inline constexpr std::string_view viewAll = "View all";

inline constexpr int viewAllWidth = 704;
inline constexpr int viewAllHeight = 608;

// The application notification "Import CSV" posts, without an object.
inline constexpr std::string_view importCSVNotification = "quorvane.vault.importCSV";

struct QuickActionCard {
    std::string_view id;
    std::string_view title;
    std::string_view symbol;
};
// "Add secret", "Import or export", "New collection", "Copy agent instruction", in order.
const std::vector<QuickActionCard>& quickActionCards();

// --- The import or export chooser --------------------------------------------------------

inline constexpr std::string_view chooserTitle = "Import or export";
inline constexpr std::string_view chooserSubtitle = "Choose the transfer flow you want to open.";
inline constexpr std::string_view importRowTitle = "Import secrets";
inline constexpr std::string_view importRowDetail = "Bring in a CSV, a browser export, or images.";
inline constexpr std::string_view exportRowTitle = "Export secrets";
// Why there is no export, as this build says it.
std::string exportRowDetail();
inline constexpr int chooserWidth = 446;
// What a chooser row is read as: the title, ". ", the detail.
std::string chooserRowLabel(std::string_view title, std::string_view detail);

// --- The first-run card ------------------------------------------------------------------

inline constexpr std::string_view welcomeEyebrow = "WELCOME";
inline constexpr std::string_view welcomeTitle = "Your local workspace is ready";
inline constexpr std::string_view addFirstSecret = "Add your first secret";
inline constexpr std::string_view welcomeLabel = "Welcome. Your local workspace is ready.";
// The welcome sentence and the link button's words with their hint, as this build says
// them (the platform wording table holds each beside the original).
std::string welcomeBody();
std::string linkAccountTitle();
std::string linkAccountHint();

}  // namespace quorvane::VaultDashboardContent
