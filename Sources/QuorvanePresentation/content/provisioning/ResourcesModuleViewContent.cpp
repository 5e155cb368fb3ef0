/*
 * Builds the plain content values behind the resources module, an environment's resources block
 * and the bind sheet. Data flows outward in: the module builds sections, each section builds rows,
 * and the environment block reuses the same row builder with binding switched off. Nothing is kept
 * between calls, so a changed projection, selection or working state means building the content
 * again. The bind sheet instead starts from one row and looks through the stored metadata for
 * environments already bound to that row's connection.
 */
#include "QuorvanePresentation/content/provisioning/ResourcesModuleViewContent.hpp"

#include <algorithm>
#include <utility>

#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"
#include "QuorvanePresentation/copy/ShownNames.hpp"

namespace quorvane {

namespace resources_module_content {

// Brings its own spaces, so callers add none. Being a string_view, it is wrapped in std::string
// before it is joined with +.
constexpr std::string_view middleDot = " \u00B7 ";

}  // namespace resources_module_content

// Named, not opened: the unity build compiles other files after this one.
namespace rmc = resources_module_content;

// --- Rows -----------------------------------------------------------------------------

ResourceRowContent ResourceRowContent::of(const ResourceModuleRow& row, bool compact,
                                          bool hasBind) {
    ResourceRowContent content;
    content.id = row.id;
    content.name = shownName(row.name);
    content.chips.push_back({row.kindLabel(), "neutral", ""});
    // Taken once and used twice, so the chip and the spoken label below carry the same words.
    const std::optional<std::string> stale = row.staleLabel();
    if (stale) {
        content.chips.push_back({*stale, "warning", "clock.arrow.circlepath"});
    }
    content.detail = shownName(row.detail(), longestShownLine);
    // The compact row leaves `attributes` empty and never asks for the labels.
    if (!compact) {
        for (const ResourceAttribute& attribute : row.attributes) {
            const std::string value = shownName(attribute.value);
            content.attributes.push_back(
                {attribute.key, attribute.label() + ": " + value, attribute.label() + " " + value});
        }
    }
    content.boundLabel = row.boundLabel();
    const std::optional<std::string> reason = row.unbindableReason();
    // Bind wins when the host offers it and the row allows it; otherwise any reason turns into the
    // information symbol. A bindable row without a reason, shown where `hasBind` is false,
    // therefore keeps Trailing::none.
    if (hasBind && row.bindable) {
        content.trailing = Trailing::bind;
    } else if (reason) {
        content.trailing = Trailing::info;
        content.reason = reason;
    }
    content.scrollID = "resources.row." + row.id.toString();
    content.accessibilityLabel = content.name + ", " + row.kindLabel() + ", " + content.detail;
    if (stale) {
        content.accessibilityLabel += ", " + *stale;
    }
    if (content.boundLabel) {
        content.accessibilityLabel += ", " + *content.boundLabel;
    }
    // Tests the row rather than `trailing`, so the spoken reason depends on bindability alone. It
    // follows a full stop because it is a sentence of its own, while the parts before it are
    // joined by commas.
    if (!row.bindable && reason) {
        content.accessibilityLabel += ". " + *reason;
    }
    return content;
}

EnvironmentResourcesContent EnvironmentResourcesContent::of(
    const EnvironmentResourcesProjection& projection, bool compact) {
    EnvironmentResourcesContent content;
    content.summary = projection.summary();
    content.isEmpty = projection.isEmpty();
    content.emptyMessage = projection.emptyMessage();
    content.accessibilityLabel =
        "Resources in " + projection.environmentName + ". " + content.summary;
    // The header fields are filled before this return because they show even when nothing is
    // listed; the lists and `custody` keep their empty defaults.
    if (content.isEmpty) {
        return content;
    }
    for (const ResourceModuleRow& row : projection.rows) {
        // The card lists where things are; binding is the resources module's.
        content.rows.push_back(ResourceRowContent::of(row, compact, false));
    }
    for (const ProvisionedResourceRow& row : projection.provisioned) {
        // Keeps a copy of the row beside the answer of canRevoke(), so the view needs no second
        // call to decide on the button.
        content.created.push_back({row, row.canRevoke()});
    }
    // The paragraph speaks of "the resources above", which would point at nothing without a
    // created row.
    if (!content.created.empty()) {
        content.custody = std::string(PlatformWording::text(wordingPlace, custodyOriginal));
    }
    return content;
}

// --- Module ---------------------------------------------------------------------------

ResourceSectionContent ResourceSectionContent::of(const ResourceProviderSection& section,
                                                  bool isFiltered, bool compact, bool hasBind) {
    ResourceSectionContent content;
    content.id = section.id;
    content.title = section.providerTitle();
    content.chips.push_back({section.connectionLabel, "neutral", ""});
    // Three stale rows give "3 stale"; a count of zero adds no chip.
    if (section.staleCount >= 1) {
        content.chips.push_back(
            {std::to_string(section.staleCount) + " stale", "warning", "clock.arrow.circlepath"});
    }
    if (section.refreshInterrupted) {
        content.chips.push_back(
            {std::string(interruptedChip), "warning", "exclamationmark.triangle"});
    }
    content.showsFirstPageNote = section.firstPageOnly;
    // With twelve records the line ends in " · 12 cached". The number is the section's own
    // recordCount, not the size of `rows`.
    content.refreshLine = section.lastRefreshedLabel() + std::string(rmc::middleDot) +
                          std::to_string(section.recordCount) + " cached";
    content.refreshEnabled = section.canRefresh;
    content.disabledReason = section.refreshDisabledReason();
    // Must come after `disabledReason` is set: that reason replaces the general hint when there is
    // one.
    content.refreshAccessibilityHint =
        content.disabledReason ? *content.disabledReason : std::string(refreshHint);
    content.scrollID = "resources.section." + section.id.toString();
    for (const ResourceRefreshFailure& failure : section.failures) {
        content.failureLines.push_back(failure.line());
    }
    // Failures colour the block but do not stop the rows below from being filled, so a failed
    // refresh can still show what is cached.
    content.warningBorder = !section.failures.empty();
    for (const ResourceModuleRow& row : section.rows) {
        content.rows.push_back(ResourceRowContent::of(row, compact, hasBind));
    }
    // The only place `isFiltered` matters: it lets the message depend on whether a filter is
    // applied.
    if (section.rows.empty()) {
        content.emptyText = section.emptyMessage(isFiltered);
    }
    content.accessibilityLabel = content.title + " resources, " + section.connectionLabel + ". " +
                                 section.lastRefreshedLabel() + ".";
    return content;
}

// Compact gives 2 whatever the count. Otherwise 0 and 1 give 1, 2 gives 2, 3 gives 3, 4 gives 4,
// and 5 or more wrap in rows of 3, so five tiles fall as 3 and 2. Zero tiles still give one
// column, so the result is never below 1.
int ResourcesModuleContent::metricColumns(std::size_t count, bool compact) {
    if (compact) {
        return 2;
    }
    if (count == 0) {
        return 1;
    }
    if (count <= 2) {
        return static_cast<int>(count);
    }
    return count == 4 ? 4 : 3;
}

std::optional<Provider> ResourcesModuleContent::scopedProvider(
    const std::optional<Provider>& provider, bool allProviders) {
    // An empty result stands for every provider, and it is also what comes back when no provider
    // was given and `allProviders` is false.
    return allProviders ? std::nullopt : provider;
}

// Compares the stored name, not the shownName form the rows display, so the caller must pass the
// raw name. An unbindable row of the same name is passed over and the search goes on. The row
// comes back as a copy.
std::optional<ResourceModuleRow> ResourcesModuleContent::routedRow(
    const ResourcesModuleProjection& projection, const std::string& name) {
    for (const ResourceModuleRow& row : projection.allRows()) {
        if (row.bindable && row.name == name) {
            return row;
        }
    }
    return std::nullopt;
}

ResourcesModuleContent ResourcesModuleContent::of(const ResourcesModuleProjection& projection,
                                                  const std::optional<Provider>& provider,
                                                  bool compact) {
    ResourcesModuleContent content;
    // Set before the empty check below, so the scope choice remains available when the current
    // scope lists nothing.
    if (provider) {
        content.showsScope = true;
        content.providerSegment = provider->title();
        content.scopeAccessibility =
            "Show " + provider->title() + " resources or every connected provider's";
    }
    if (projection.sections.empty()) {
        content.emptyMessage = projection.emptyMessage();
        return content;
    }
    content.metrics = projection.metrics();
    // Reads the size of `metrics`, so it has to follow the assignment above.
    content.columns = metricColumns(content.metrics.size(), compact);
    for (const ResourceProviderSection& section : projection.sections) {
        // The literal true offers binding in every section here, where the environment block
        // passes false to the same rows.
        content.sections.push_back(
            ResourceSectionContent::of(section, projection.isFiltered, compact, true));
    }
    return content;
}

// --- Bind sheet -----------------------------------------------------------------------

std::vector<BindResourceContent::Candidate> BindResourceContent::candidates(
    const QuorvaneMetadata& document, const UUID& connectionID) {
    // Follows each binding of the connection to its environment and on to that environment's
    // project. A binding whose environment or project is not in the document is skipped, since a
    // choice needs both names.
    std::vector<Candidate> found;
    for (const Binding& binding : document.bindings) {
        if (binding.connectionID != connectionID) {
            continue;
        }
        const auto environment =
            std::find_if(document.environments.begin(), document.environments.end(),
                         [&](const Environment& e) { return e.id == binding.environmentID; });
        if (environment == document.environments.end()) {
            continue;
        }
        const auto project =
            std::find_if(document.projects.begin(), document.projects.end(),
                         [&](const Project& p) { return p.id == environment->projectID; });
        if (project == document.projects.end()) {
            continue;
        }
        // Several bindings may join the same environment to this connection; without this check
        // the sheet would offer that environment more than once.
        const bool listed = std::any_of(found.begin(), found.end(), [&](const Candidate& c) {
            return c.environment.id == environment->id;
        });
        if (!listed) {
            found.push_back({*environment, *project});
        }
    }
    // UTF-8 bytes of composed text order as their code points do, not as UTF-16 units.
    std::vector<std::pair<std::string, Candidate>> keyed;
    keyed.reserve(found.size());
    for (Candidate& candidate : found) {
        // Made in its own statement before the candidate is moved from. Normalizing lets an
        // accented letter sort the same whether stored as one code point or as letter plus mark.
        // The slash takes part in the order: "a b/x" comes before "a/x", because a space sorts
        // below "/".
        std::string key =
            platform::text::nfc(candidate.project.name + "/" + candidate.environment.name);
        keyed.emplace_back(std::move(key), std::move(candidate));
    }
    // Stable, so equal keys, such as two projects of one name with like-named environments, stay
    // in binding order.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Candidate> ordered;
    ordered.reserve(keyed.size());
    for (auto& [key, candidate] : keyed) {
        ordered.push_back(std::move(candidate));
    }
    return ordered;
}

BindResourceContent BindResourceContent::of(const ResourceModuleRow& row,
                                            const QuorvaneMetadata& document,
                                            const std::optional<UUID>& selected, bool working) {
    BindResourceContent content;
    content.name = shownName(row.name);
    content.summary =
        row.kindLabel() + std::string(rmc::middleDot) + shownName(row.detail(), longestShownLine);
    // A selection that matches no candidate marks no choice.
    for (const Candidate& candidate : candidates(document, row.connectionID)) {
        content.choices.push_back(
            {candidate.environment.id,
             shownName(candidate.project.name) + " / " + shownName(candidate.environment.name),
             candidate.environment.isProduction(),
             selected.has_value() && *selected == candidate.environment.id});
    }
    // Names the row's provider so the reader knows which connection still needs a binding.
    if (content.choices.empty()) {
        content.noCandidates = "No environment has a binding for the " + row.provider.title() +
                               " connection this resource came from. Bind that connection to a "
                               "project environment first; a resource scope is added to a "
                               "binding that already exists, never in place of one.";
    }
    content.buttonTitle = std::string(working ? bindingTitle : bindTitle);
    // `working` also swaps the title above, so the button reads as busy and cannot be pressed
    // again meanwhile.
    content.buttonEnabled = selected.has_value() && !working;
    return content;
}

}  // namespace quorvane
