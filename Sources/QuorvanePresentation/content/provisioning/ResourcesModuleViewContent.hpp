#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePresentation/content/provisioning/ProvisioningViewsContent.hpp"
#include "QuorvanePresentation/projections/ResourceInventoryProjections.hpp"

// What the owner reads of the cached provider inventory: the resources module with one
// block per connection, the rows of those blocks, the resources block of an environment's
// card, and the sheet that binds a listed resource as the scope of an existing binding.
// Pure functions of the projections and the sheet's own state.
namespace quorvane {

// One value-free attribute as a chip: "Label: value" shown, "Label value" read.
struct ResourceAttributeChip {
    std::string id;
    std::string text;
    std::string accessibility;
    friend bool operator==(const ResourceAttributeChip&, const ResourceAttributeChip&) = default;
};

// One cached resource as its row shows it.
struct ResourceRowContent {
    static constexpr std::string_view bindTitle = "Bind to environment\u2026";
    static constexpr std::string_view bindHint =
        "Adds this resource as the scope of a binding that already exists, under Quorvane's "
        "own approval";

    // What sits at the row's trailing edge.
    enum class Trailing { none, bind, info };

    UUID id;
    std::string name;
    // The kind, then the stale label when there is one.
    std::vector<ProvisioningChip> chips;
    std::string detail;
    // None in the compact row.
    std::vector<ResourceAttributeChip> attributes;
    std::optional<std::string> boundLabel;
    Trailing trailing = Trailing::none;
    // The reason the information symbol shows, for a resource that cannot be bound.
    std::optional<std::string> reason;
    // "resources.row." and the resource's identifier.
    std::string scrollID;
    std::string accessibilityLabel;

    // `hasBind`: the host gave a bind action.
    static ResourceRowContent of(const ResourceModuleRow& row, bool compact, bool hasBind);

    friend bool operator==(const ResourceRowContent&, const ResourceRowContent&) = default;
};

// The "RESOURCES" block of one environment's card.
struct EnvironmentResourcesContent {
    static constexpr std::string_view wordingPlace = "Environment resources section";
    static constexpr std::string_view heading = "RESOURCES";
    // The design's paragraph, which names the system keychain; the wording table holds
    // where this build keeps the values.
    static constexpr std::string_view custodyOriginal =
        "Quorvane created the resources above and holds their values in your Keychain. "
        "Revoking asks the provider to stop accepting the credential, and once the provider "
        "confirms, Quorvane deletes that resource's protected value from this Mac and keeps "
        "the value-free record for audit. A row that says the value could not be deleted still "
        "has one here.";

    struct Created {
        ProvisionedResourceRow row;
        // Only while the resource is not revoked.
        bool revocable = false;
        friend bool operator==(const Created&, const Created&) = default;
    };

    std::string summary;
    // Nothing listed: only the empty message shows under the header.
    bool isEmpty = false;
    std::string emptyMessage;
    std::vector<ResourceRowContent> rows;
    std::vector<Created> created;
    // Only after created resources.
    std::optional<std::string> custody;
    std::string accessibilityLabel;

    static EnvironmentResourcesContent of(const EnvironmentResourcesProjection& projection,
                                          bool compact);

    friend bool operator==(const EnvironmentResourcesContent&,
                           const EnvironmentResourcesContent&) = default;
};

// One connection's block of the resources module.
struct ResourceSectionContent {
    static constexpr std::string_view refreshTitle = "Refresh";
    static constexpr std::string_view refreshHint =
        "Runs the reads this connection's bindings already allow and caches what they report";
    static constexpr std::string_view firstPageNote =
        "First page only; additional resources may exist.";
    static constexpr std::string_view interruptedChip = "Interrupted";
    static constexpr std::string_view failureNote =
        "Only the reads that succeeded were replaced. What the failed reads had already found "
        "is still listed above, and the other providers are untouched.";

    UUID id;
    std::string title;
    // The connection's label, then the stale count and the interruption when they apply.
    std::vector<ProvisioningChip> chips;
    bool showsFirstPageNote = false;
    // "<last refreshed> · <n> cached".
    std::string refreshLine;
    bool refreshEnabled = false;
    // The reason under a disabled Refresh button, which is also its hint.
    std::optional<std::string> disabledReason;
    std::string refreshAccessibilityHint;
    // "resources.section." and the connection's identifier.
    std::string scrollID;
    std::vector<std::string> failureLines;
    // The border in the warning tint at 45 percent while there are failures.
    bool warningBorder = false;
    std::vector<ResourceRowContent> rows;
    // Only when no row is listed.
    std::optional<std::string> emptyText;
    std::string accessibilityLabel;

    static ResourceSectionContent of(const ResourceProviderSection& section, bool isFiltered,
                                     bool compact, bool hasBind);

    friend bool operator==(const ResourceSectionContent&, const ResourceSectionContent&) = default;
};

// The resources module.
struct ResourcesModuleContent {
    static constexpr std::string_view title = "Resources";
    static constexpr std::string_view helpMessage =
        "What these connected providers say already exists. Quorvane never polls: a refresh "
        "happens only when you ask, and a row here is a thing you can bind \u2014 it is not "
        "permission to touch it.";
    static constexpr std::string_view scopeCaption = "Scope";
    static constexpr std::string_view allProvidersTitle = "All providers";
    static constexpr std::string_view filterPrompt = "Filter resources";
    static constexpr std::string_view filterAccessibility =
        "Filter resources by name, provider identifier or container";
    static constexpr std::string_view routedAllProviders = "all";
    static constexpr int scopeWidth = 220;

    // The metric grid's columns for `count` tiles.
    static int metricColumns(std::size_t count, bool compact);
    // The filter field's width.
    static int filterWidth(bool compact) { return compact ? 140 : 220; }
    // The provider the projection is asked for: none while every provider is listed.
    static std::optional<Provider> scopedProvider(const std::optional<Provider>& provider,
                                                  bool allProviders);
    // Whether the scope starts on every provider, from the routed scope.
    static bool startsOnAllProviders(const std::optional<std::string>& routedScope) {
        return routedScope == routedAllProviders;
    }
    // The first bindable row named exactly `name`, in block order.
    static std::optional<ResourceModuleRow> routedRow(const ResourcesModuleProjection& projection,
                                                      const std::string& name);

    bool showsScope = false;
    std::string providerSegment;
    std::string scopeAccessibility;
    // Only when there is no block; then nothing else shows.
    std::optional<std::string> emptyMessage;
    std::vector<DashboardMetric> metrics;
    int columns = 1;
    std::vector<ResourceSectionContent> sections;

    static ResourcesModuleContent of(const ResourcesModuleProjection& projection,
                                     const std::optional<Provider>& provider, bool compact);
};

// The sheet that binds one cached resource as the scope of an existing binding.
struct BindResourceContent {
    static constexpr std::string_view title = "Bind to environment";
    static constexpr int width = 560;
    static constexpr std::string_view environmentCaption = "Environment";
    static constexpr std::string_view productionChip = "Production";
    static constexpr std::string_view approvalNote =
        "Quorvane raises its own approval prompt naming the exact scope and the operations the "
        "binding will allow. Nothing is widened beyond the reads this scope needs unless the "
        "prompt says so, and no provider is contacted by the binding itself.";
    static constexpr std::string_view cancelTitle = "Cancel";
    static constexpr std::string_view bindTitle = "Bind";
    static constexpr std::string_view bindingTitle = "Binding\u2026";

    // An environment that already has a binding for the resource's connection.
    struct Candidate {
        Environment environment;
        Project project;
        friend bool operator==(const Candidate&, const Candidate&) = default;
    };
    struct Choice {
        UUID environmentID;
        // "<project> / <environment>".
        std::string title;
        bool isProduction = false;
        bool selected = false;
        friend bool operator==(const Choice&, const Choice&) = default;
    };

    // One per environment, the first binding in stored order winning, ordered by project
    // name, "/" and environment name compared code point by code point once composed.
    static std::vector<Candidate> candidates(const QuorvaneMetadata& document,
                                             const UUID& connectionID);

    std::string name;
    // "<kind> · <detail>".
    std::string summary;
    std::vector<Choice> choices;
    // Instead of the choices, when no environment can be offered.
    std::optional<std::string> noCandidates;
    std::string buttonTitle;
    bool buttonEnabled = false;

    static BindResourceContent of(const ResourceModuleRow& row, const QuorvaneMetadata& document,
                                  const std::optional<UUID>& selected, bool working);

    friend bool operator==(const BindResourceContent&, const BindResourceContent&) = default;
};

}  // namespace quorvane
