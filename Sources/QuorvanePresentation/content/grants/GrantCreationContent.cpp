/*
 * Keeps a State consistent while it is edited and derives from it, together with the metadata
 * document, the lists, request, preview and texts to show. applySeed fills the State once;
 * chooseScope, setProject and setEnvironment then change it. offeredEnvironments is the shared
 * filter: setProject prunes ticks against it, and selectedProductionEnvironments, which feeds
 * productionNote, intersects the ticks with it. request turns the ticks into a GrantRequest,
 * preview runs that through GrantPolicy::prepare, and canSubmit depends on the outcome. Nothing is
 * cached, so a list or preview has to be computed again after each edit.
 */
#include "QuorvanePresentation/content/grants/GrantCreationContent.hpp"

#include <algorithm>
#include <compare>
#include <exception>
#include <utility>

#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCore/foundation/DistinctNames.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/copy/ShownNames.hpp"
#include "QuorvanePresentation/projections/ReceiptLine.hpp"

namespace quorvane::GrantCreationContent {

namespace grant_creation_detail {

// Names that differ only in letter case compare as equivalent, so neither comes before the other
// and a stable sort leaves them in document order.
bool nameBefore(std::string_view a, std::string_view b) {
    return platform::text::compareIgnoringCase(a, b) == std::weak_ordering::less;
}

std::string joinedOr(const std::vector<std::string>& labels, std::string_view none) {
    return labels.empty() ? std::string(none) : platform::text::joined(labels, ", ");
}

}  // namespace grant_creation_detail

// Two seeds with equal text count as the same sheet. A client or project seed without an id still
// gets its prefix, "client." or "project.", so it never collides with "any".
std::string Seed::identifier() const {
    switch (kind) {
        case Kind::client:
            return "client." + (id ? id->toString() : std::string());
        case Kind::project:
            return "project." + (id ? id->toString() : std::string());
        case Kind::anyEnrolledClient:
            break;
    }
    return "any";
}

std::vector<EnrolledClient> activeClients(const QuorvaneMetadata& document) {
    std::vector<EnrolledClient> clients;
    for (const EnrolledClient& client : document.enrolledClients) {
        if (client.isActive()) {
            clients.push_back(client);
        }
    }
    // The order also decides which client applySeed preselects. Comparison is by the bytes of the
    // stored name, so "Zed" comes before "amy", unlike the case-insensitive order of projects().
    std::stable_sort(clients.begin(), clients.end(),
                     [](const EnrolledClient& a, const EnrolledClient& b) {
                         return a.displayName < b.displayName;
                     });
    return clients;
}

std::string clientTitle(const EnrolledClient& client) {
    return ClientEnrollment::shownDisplayName(client.displayName);
}

// Eight names give six quoted ones, then an unquoted "2 more", then "and every agent enrolled or
// paired later."; six names give no "more" entry. With no names the line goes straight from
// "Agents covered: " to "every agent enrolled or paired later."
std::string projectAgentsLine(const std::vector<std::string>& names) {
    // Names are the agents' own words: each in quotation marks as the prompts show a name,
    // so none can pass for two agents or for the line's own end, and no more than a line's
    // worth of them.
    constexpr std::size_t shownNames = 6;
    std::vector<std::string> shown;
    for (std::size_t index = 0; index < names.size() && index < shownNames; ++index) {
        shown.push_back("\u201C" + distinctName(names[index], 48) + "\u201D");
    }
    if (names.size() > shownNames) {
        shown.push_back(std::to_string(names.size() - shownNames) + " more");
    }
    std::string line = "Agents covered: ";
    if (!shown.empty()) {
        line += platform::text::joined(shown, ", ") + ", and ";
    }
    return line + "every agent enrolled or paired later.";
}

std::string projectAgentsLine(const QuorvaneMetadata& document) {
    std::vector<std::string> names;
    for (const EnrolledClient& client : activeClients(document)) {
        names.push_back(clientTitle(client));
    }
    return projectAgentsLine(names);
}

std::vector<Project> projects(const QuorvaneMetadata& document) {
    std::vector<Project> out = document.projects;
    std::stable_sort(out.begin(), out.end(), [](const Project& a, const Project& b) {
        return grant_creation_detail::nameBefore(a.name, b.name);
    });
    return out;
}

// An id with no matching project yields the placeholder text instead of failing, so under a client
// scope an environment whose project is gone is still offered, sorted and titled under that text.
std::string projectName(const QuorvaneMetadata& document, const platform::UUID& projectID) {
    for (const Project& project : document.projects) {
        if (project.id == projectID) {
            return project.name;
        }
    }
    return std::string(unknownProject);
}

std::vector<Environment> offeredEnvironments(const State& state,
                                             const QuorvaneMetadata& document) {
    struct Entry {
        Environment environment;
        std::string project;
    };
    std::vector<Entry> entries;
    for (const Environment& environment : document.environments) {
        // Only a projects scope filters. Under a client scope every environment passes, even if
        // projectIDs still holds ticks from an earlier visit to the other scope.
        if (state.scopeKind == GrantScope::Kind::projects &&
            !state.projectIDs.contains(environment.projectID)) {
            continue;
        }
        entries.push_back({environment, projectName(document, environment.projectID)});
    }
    // Project names that differ only in letter case are neither ordered nor broken by
    // environment name, so the rule is no strict weak order; an insertion sort applies it
    // pairwise, keeping document order wherever the rule says nothing.
    const auto before = [](const Entry& a, const Entry& b) {
        if (a.project == b.project) {
            return grant_creation_detail::nameBefore(a.environment.name, b.environment.name);
        }
        return grant_creation_detail::nameBefore(a.project, b.project);
    };
    // Take App/b, app/x, App/a in document order. App/a belongs before App/b, but the rule says
    // nothing between App/a and app/x, so the walk stops there and the order stays as it was.
    // std::sort and std::stable_sort require a strict weak order, which this rule does not give
    // them.
    for (std::size_t index = 1; index < entries.size(); ++index) {
        std::size_t at = index;
        // The entry stays in its slot during the walk, so entries[index] remains valid to compare;
        // only the target position moves.
        while (at > 0 && before(entries[index], entries[at - 1])) {
            --at;
        }
        if (at != index) {
            // Moves the entry to its target and shifts those between one place right: with at 1
            // and index 3, positions 0 1 2 3 become 0 3 1 2.
            std::rotate(entries.begin() + static_cast<std::ptrdiff_t>(at),
                        entries.begin() + static_cast<std::ptrdiff_t>(index),
                        entries.begin() + static_cast<std::ptrdiff_t>(index) + 1);
        }
    }
    std::vector<Environment> out;
    out.reserve(entries.size());
    for (Entry& entry : entries) {
        out.push_back(std::move(entry.environment));
    }
    return out;
}

std::vector<Environment> selectedProductionEnvironments(const State& state,
                                                        const QuorvaneMetadata& document) {
    std::vector<Environment> out;
    // The list is a fresh copy that lives for the whole loop, so moving elements out of it does
    // not touch the document.
    for (Environment& environment : offeredEnvironments(state, document)) {
        if (state.environmentIDs.contains(environment.id) && environment.isProduction()) {
            out.push_back(std::move(environment));
        }
    }
    return out;
}

// Only the identity belonging to the current scope kind is read; the other may still be set,
// because chooseScope keeps it. Production ticks are not filtered out here: they go into the
// request next to the includeProduction flag as the owner left them.
std::optional<GrantRequest> request(const State& state) {
    GrantScope scope;
    if (state.scopeKind == GrantScope::Kind::projects) {
        if (state.projectIDs.empty()) {
            return std::nullopt;
        }
        scope = GrantScope::projects(state.projectIDs);
    } else {
        if (!state.clientID) {
            return std::nullopt;
        }
        scope = GrantScope::client(*state.clientID);
    }
    if (state.environmentIDs.empty()) {
        return std::nullopt;
    }
    return GrantRequest{std::move(scope), state.environmentIDs, state.duration,
                        state.includeProduction, {}};
}

// There are three outcomes: nullopt while the choices are incomplete, a Preview with a draft, or a
// Preview with only an error text. The caller supplies the time, so the same inputs are judged
// against the same moment.
std::optional<Preview> preview(const State& state, const QuorvaneMetadata& document,
                               platform::Date now) {
    const std::optional<GrantRequest> asked = request(state);
    if (!asked) {
        return std::nullopt;
    }
    Preview out;
    try {
        // prepare reports a refusal by throwing. The draft is assigned only after it returns, so a
        // refusal leaves it unset and succeeded() is false.
        out.draft = GrantPolicy::prepare(*asked, document, now, std::nullopt);
    } catch (const std::exception& error) {
        out.error = Redactor::publicError(error);
    }
    return out;
}

void applySeed(State& state, const Seed& seed, const QuorvaneMetadata& document) {
    if (state.seeded) {
        return;
    }
    // Set before the seed is looked at, so a seed that finds no client also counts as applied, and
    // a later call cannot overwrite the owner's edits.
    state.seeded = true;
    switch (seed.kind) {
        case Seed::Kind::client:
            state.scopeKind = GrantScope::Kind::client;
            state.clientID = seed.id;
            break;
        case Seed::Kind::project:
            state.scopeKind = GrantScope::Kind::projects;
            state.projectIDs.clear();
            state.environmentIDs.clear();
            if (seed.id) {
                state.projectIDs.insert(*seed.id);
                // Starts with the project's non-production environments ticked. With dev, staging
                // and production, the first two are ticked, which fits includeProduction starting
                // as false.
                for (const Environment& environment : document.environments) {
                    if (environment.projectID == *seed.id && !environment.isProduction()) {
                        state.environmentIDs.insert(environment.id);
                    }
                }
            }
            break;
        case Seed::Kind::anyEnrolledClient: {
            const std::vector<EnrolledClient> clients = activeClients(document);
            // The scope kind is left as it is. The emptiness check must come first, since front()
            // on an empty vector is undefined.
            state.clientID =
                clients.empty() ? std::nullopt : std::optional<platform::UUID>(clients.front().id);
            break;
        }
    }
}

// Choosing the current kind again keeps the ticks. A real change drops the environments, because
// the two scopes offer different ones, but keeps clientID and projectIDs, so switching back finds
// the earlier client or projects still chosen.
void chooseScope(State& state, GrantScope::Kind kind) {
    if (state.scopeKind == kind) {
        return;
    }
    state.scopeKind = kind;
    state.environmentIDs.clear();
}

void setProject(State& state, const platform::UUID& projectID, bool ticked,
                const QuorvaneMetadata& document) {
    if (ticked) {
        state.projectIDs.insert(projectID);
    } else {
        state.projectIDs.erase(projectID);
    }
    // Must run after projectIDs has changed, since the offer depends on it. With E1 in P1 and E2
    // in P2 both ticked, unticking P1 drops E1 and keeps E2. Ticking a project adds none of its
    // environments.
    std::set<platform::UUID> offered;
    for (const Environment& environment : offeredEnvironments(state, document)) {
        offered.insert(environment.id);
    }
    std::erase_if(state.environmentIDs,
                  [&offered](const platform::UUID& id) { return !offered.contains(id); });
}

void setEnvironment(State& state, const platform::UUID& environmentID, bool ticked) {
    if (ticked) {
        state.environmentIDs.insert(environmentID);
    } else {
        state.environmentIDs.erase(environmentID);
    }
}

std::string environmentTitle(const Environment& environment, const QuorvaneMetadata& document) {
    return shownName(projectName(document, environment.projectID)) + " \u00B7 " +
           shownName(environment.name);
}

std::string environmentAccessibleName(const Environment& environment,
                                      const QuorvaneMetadata& document) {
    std::string name = shownName(projectName(document, environment.projectID)) + ", " +
                       shownName(environment.name);
    // Says in words what environmentTitle leaves out, so the spoken label tells production
    // environments apart.
    if (environment.isProduction()) {
        name += ", production";
    }
    return name;
}

std::string environmentsEmptyText(const State& state) {
    if (state.scopeKind == GrantScope::Kind::projects && state.projectIDs.empty()) {
        return std::string(chooseProjectFirst);
    }
    return std::string(noEnvironment);
}

// The switch decides first. When it is on the kind is warning, with an empty text if nothing
// production is ticked. When it is off, two ticked production environments give "You selected 2
// production environments", and none gives the default note.
ProductionNote productionNote(const State& state, const QuorvaneMetadata& document) {
    const std::vector<Environment> selected = selectedProductionEnvironments(state, document);
    if (state.includeProduction) {
        std::string list;
        if (!selected.empty()) {
            std::vector<std::string> entries;
            for (const Environment& environment : selected) {
                entries.push_back(environmentTitle(environment, document));
            }
            list = "Production environments in this grant: " +
                   platform::text::joined(entries, ", ");
        }
        return {ProductionNote::Kind::warning, std::move(list)};
    }
    if (!selected.empty()) {
        const std::size_t count = selected.size();
        return {ProductionNote::Kind::selectedWithoutSwitch,
                "You selected " + std::to_string(count) + " production environment" +
                    (count == 1 ? "" : "s") +
                    ". Without this switch the grant is refused rather than quietly narrowed."};
    }
    return {ProductionNote::Kind::offByDefault, std::string(productionOffNote)};
}

namespace grant_creation_detail {

// The disclosure's operations in the words the window names them by.
std::vector<std::string> operationTitles(const GrantDisclosure& disclosure) {
    std::vector<std::string> titles;
    for (const std::string& label : disclosure.operationLabels) {
        titles.push_back(ReceiptLine::operationTitle(label));
    }
    return titles;
}

}  // namespace grant_creation_detail

// The binding count comes from the draft itself, the labels and expiry from its disclosure.
// Environment labels are joined first and then passed through shownName as one line with the
// longer limit, so that limit applies to the whole list, not to each label.
std::vector<std::string> coverageLines(const GrantDraft& draft, const PromptDateStyle& dates) {
    const GrantDisclosure& disclosure = draft.disclosure;
    const std::size_t bindings = draft.bindings.size();
    return {
        shownName(disclosure.scopeLabel),
        "Expires " + dates.mediumDateShortTime(disclosure.expiresAt),
        "Environments: " +
            shownName(grant_creation_detail::joinedOr(disclosure.environmentLabels, "(none)"),
                      longestShownLine),
        "Operations: " + grant_creation_detail::joinedOr(
                             grant_creation_detail::operationTitles(disclosure), "(none)"),
        std::to_string(bindings) + " binding" + (bindings == 1 ? "" : "s") + " covered. " +
            std::string(GrantDisclosure::autoAllowSentence),
        std::string(neverAutoAllowed),
    };
}

// The preview is tested before it is dereferenced, so an incomplete choice simply gives false. The
// submitting flag blocks a second submit while one is pending.
bool canSubmit(const State& state, const std::optional<Preview>& preview) {
    return !state.submitting && preview && preview->succeeded();
}

std::string_view submitTitle(const State& state) {
    // The flag is the State member; the two results are the namespace's text constants, one of
    // which shares its name.
    return state.submitting ? submitting : submit;
}

}  // namespace quorvane::GrantCreationContent
