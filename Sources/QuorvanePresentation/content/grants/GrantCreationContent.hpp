#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/UUID.hpp"
#include "QuorvanePresentation/approvals/PromptDates.hpp"

// The grant creation sheet's state and everything it shows, worked out from that state and
// the metadata document: the client and project lists, the environments on offer, the
// request the owner's choices make, the policy's preview of it and the sheet's texts. The
// preview runs the grant policy's own preparation, which stores nothing and prompts for
// nothing; only the sheet's submit hands the request on.
namespace quorvane::GrantCreationContent {

inline constexpr std::string_view title = "Grant auto-allow";
inline constexpr std::string_view cancel = "Cancel";
inline constexpr std::string_view introduction =
    "A grant lets one enrolled agent take actions you have already bound, inside one window, "
    "without asking each time. Everything else \u2014 an operation the binding does not "
    "allow, an environment outside this grant, a client that is not enrolled \u2014 still "
    "asks you.";
inline constexpr std::string_view noClientMessage =
    "No MCP client is enrolled and active. A grant is scoped to an enrolled client, or to "
    "projects that only an enrolled client may use, so there is nothing to grant to yet. "
    "Enroll one under Settings \u203A Enrolled clients.";
inline constexpr std::string_view scopePanel = "Scope";
inline constexpr std::string_view scopeClient = "This client";
inline constexpr std::string_view scopeProjects = "Selected projects";
inline constexpr std::string_view scopeLabel = "Grant scope";
inline constexpr std::string_view chooseClient = "Choose a client";
inline constexpr std::string_view clientLabel = "Enrolled client";
inline constexpr std::string_view clientNote =
    "The grant is tied to this client's enrollment, not to its display name. Rotating or "
    "revoking the client ends the grant.";
inline constexpr std::string_view projectsNote =
    "A project-scoped grant means any *enrolled* client, but only these projects. An "
    "unenrolled client can never use a grant, not even in these projects, and that is "
    "deliberate.";
inline constexpr std::string_view environmentsPanel = "Environments";
inline constexpr std::string_view productionChip = "Production";
inline constexpr std::string_view chooseProjectFirst = "Choose at least one project first.";
inline constexpr std::string_view noEnvironment =
    "There is no environment to cover. A grant names environments, and a grant over none "
    "covers nothing.";
inline constexpr std::string_view durationPanel = "Duration";
inline constexpr std::string_view durationLabel = "Grant duration";
inline constexpr std::string_view durationNote =
    "A grant lasts 1 day, 2 days or 7 days. There is no custom value: a free-form "
    "interval is one typo away from a grant nobody remembers making. A grant survives a "
    "restart only as metadata \u2014 the first matching action afterwards takes one macOS "
    "authentication and re-arms the window.";
inline constexpr std::string_view productionPanel = "Production";
inline constexpr std::string_view productionToggle = "Include production environments";
inline constexpr std::string_view productionHint =
    "A grant never covers a production environment unless this is on";
inline constexpr std::string_view productionOffNote =
    "Off by default. An environment is production when its sensitivity says so, or when it "
    "is named \u201Cproduction\u201D.";
inline constexpr std::string_view coveragePanel = "What this would cover";
inline constexpr std::string_view incomplete = "Choose a scope and at least one environment.";
inline constexpr std::string_view neverAutoAllowed =
    "Putting a secret into Cloudflare Workers is never auto-allowed: it moves a credential "
    "value to a third party and keeps its own approval.";
inline constexpr std::string_view footer =
    "Next: Quorvane shows the approval sheet and asks macOS to confirm it is you. Both are "
    "required.";
inline constexpr std::string_view submit = "Continue\u2026";
inline constexpr std::string_view submitting = "Waiting for you\u2026";
inline constexpr std::string_view unknownProject = "Unknown project";

// Where the sheet starts.
struct Seed {
    enum class Kind { client, project, anyEnrolledClient };
    Kind kind = Kind::anyEnrolledClient;
    std::optional<platform::UUID> id;

    static Seed client(platform::UUID id) { return {Kind::client, id}; }
    static Seed project(platform::UUID id) { return {Kind::project, id}; }
    static Seed anyEnrolledClient() { return {Kind::anyEnrolledClient, std::nullopt}; }
    // "client.<ID>", "project.<ID>" or "any": a new seed means a new sheet.
    std::string identifier() const;

    friend bool operator==(const Seed&, const Seed&) = default;
};

// The sheet's own state; every new sheet starts from these values.
struct State {
    GrantScope::Kind scopeKind = GrantScope::Kind::client;
    std::optional<platform::UUID> clientID;
    std::set<platform::UUID> projectIDs;
    std::set<platform::UUID> environmentIDs;
    GrantDuration duration = GrantDuration::oneDay;
    bool includeProduction = false;
    bool submitting = false;
    bool seeded = false;
};

// The active enrolled clients by display name, compared as plain bytes (upper case first);
// equal names keep their document order.
std::vector<EnrolledClient> activeClients(const QuorvaneMetadata& document);
// Every project by name, case-insensitively; equal names keep their document order.
std::vector<Project> projects(const QuorvaneMetadata& document);
// The environments the owner may tick: every one for a client scope, the ticked projects'
// for a projects scope; ordered by project name, then (for exactly equal project names) by
// environment name.
std::vector<Environment> offeredEnvironments(const State& state,
                                             const QuorvaneMetadata& document);
std::string projectName(const QuorvaneMetadata& document, const platform::UUID& projectID);
// The ticked offered environments that are production, in offered order.
std::vector<Environment> selectedProductionEnvironments(const State& state,
                                                        const QuorvaneMetadata& document);

// A client as the client menu names it: by its name as the prompts show it (identification
// words and invisible characters gone, its quotation marks single), never as the document
// holds it.
std::string clientTitle(const EnrolledClient& client);

// Which agents a grant over projects covers, in words: every enrolled agent, those given by
// `names` (the active ones now, as the prompts show them), each in quotation marks, and every
// one enrolled or paired later. The sheet says it under its projects, and a grant's row
// under its scope.
std::string projectAgentsLine(const std::vector<std::string>& names);
// The same for the active enrolled clients of `document`, in the sheet's order.
std::string projectAgentsLine(const QuorvaneMetadata& document);

// The request the choices make, once they name a scope and at least one environment.
std::optional<GrantRequest> request(const State& state);

// What the policy makes of the request: a draft, or the public text of its refusal.
struct Preview {
    std::optional<GrantDraft> draft;
    std::string error;
    bool succeeded() const { return draft.has_value(); }
};
std::optional<Preview> preview(const State& state, const QuorvaneMetadata& document,
                               platform::Date now);

// Applies the seed the first time the sheet is shown; later calls change nothing.
void applySeed(State& state, const Seed& seed, const QuorvaneMetadata& document);
// The owner's edits, with the selection kept consistent.
void chooseScope(State& state, GrantScope::Kind kind);
void setProject(State& state, const platform::UUID& projectID, bool ticked,
                const QuorvaneMetadata& document);
void setEnvironment(State& state, const platform::UUID& environmentID, bool ticked);

// "<project> · <environment>", and the toggle's spoken label.
std::string environmentTitle(const Environment& environment, const QuorvaneMetadata& document);
std::string environmentAccessibleName(const Environment& environment,
                                      const QuorvaneMetadata& document);
// What the environments panel says when it offers nothing.
std::string environmentsEmptyText(const State& state);

// The line under the production switch.
struct ProductionNote {
    enum class Kind { warning, selectedWithoutSwitch, offByDefault };
    Kind kind = Kind::offByDefault;
    // The warning's list line (empty when nothing production is ticked), the warning
    // line, or the default note.
    std::string text;
};
ProductionNote productionNote(const State& state, const QuorvaneMetadata& document);

// The six lines of a successful preview.
std::vector<std::string> coverageLines(const GrantDraft& draft,
                                       const PromptDateStyle& dates = {});

bool canSubmit(const State& state, const std::optional<Preview>& preview);
std::string_view submitTitle(const State& state);

}  // namespace quorvane::GrantCreationContent
