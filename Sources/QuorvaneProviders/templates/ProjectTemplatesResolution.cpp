// Templates resolved against the service catalog, with their paid placements.

#include <string>
#include <vector>

#include "QuorvaneProviders/templates/ProjectTemplates.hpp"

namespace quorvane {

namespace template_text {

// The catalog's own look-up compares bytes; ids here are equal under canonical
// equivalence too, so a spelling the catalog lacks byte for byte is looked for again.
std::optional<CatalogProvider> catalogProvider(const ServiceCatalog& catalog, std::string_view id) {
    // The byte-exact row is returned before the scan starts, so it wins even when an equivalent
    // spelling stands earlier in the catalog.
    if (auto exact = catalog.provider(id)) {
        return exact;
    }
    for (const auto& row : catalog.providers) {
        if (templateTextEqual(row.id, id)) {
            return row;
        }
    }
    return std::nullopt;
}

}  // namespace template_text

// First choices are required and alternatives are not: one slot whose first choice the catalog
// lacks makes the whole template unresolvable, while an unknown alternative is only left out.
std::optional<ResolvedTemplate> ProjectTemplate::resolve(const ServiceCatalog& catalog) const {
    ResolvedTemplate resolved;
    resolved.template_ = *this;
    resolved.slots.reserve(slots.size());
    for (const auto& slot : slots) {
        auto first = template_text::catalogProvider(catalog, slot.firstChoice);
        if (!first) {
            return std::nullopt;
        }
        ResolvedTemplateSlot row;
        row.slot = slot;
        row.firstChoice = std::move(*first);
        for (const auto& alternative : slot.alternatives) {
            // Because unknown ids are skipped, `row.alternatives` can be shorter than
            // `slot.alternatives`, and positions in the two lists need not correspond.
            if (auto found = template_text::catalogProvider(catalog, alternative)) {
                row.alternatives.push_back(std::move(*found));
            }
        }
        resolved.slots.push_back(std::move(row));
    }
    // The first matching use case is taken. Without a match `resolved.useCase` keeps its initial
    // value and the template still resolves.
    for (const auto& useCase : catalog.useCases) {
        if (templateTextEqual(useCase.id, useCaseID)) {
            resolved.useCase = useCase;
            break;
        }
    }
    return resolved;
}

// The first choice is at index 0 and the alternatives follow in template order, so the list holds
// at least one row; two resolved alternatives give three.
std::vector<CatalogProvider> ResolvedTemplateSlot::options() const {
    std::vector<CatalogProvider> rows;
    rows.reserve(alternatives.size() + 1);
    rows.push_back(firstChoice);
    rows.insert(rows.end(), alternatives.begin(), alternatives.end());
    return rows;
}

std::vector<CatalogProvider> ResolvedTemplateSlot::availableAlternatives() const {
    std::vector<CatalogProvider> rows;
    for (const auto& row : alternatives) {
        if (row.availability == CatalogAvailability::available) {
            rows.push_back(row);
        }
    }
    return rows;
}

std::optional<TemplateSlotSponsorship> ResolvedTemplateSlot::optionSponsorship() const {
    // A placement needs both the provider and its label, so half-filled data yields none.
    if (!slot.sponsoredProviderID || !slot.sponsorLabel) {
        return std::nullopt;
    }
    // Only the alternatives are searched: a paid placement never sits on the first choice.
    for (const auto& row : alternatives) {
        // These rows came out of the catalog, so a sponsored provider that `resolve` could not
        // find there yields no placement.
        if (templateTextEqual(row.id, *slot.sponsoredProviderID)) {
            return TemplateSlotSponsorship{row, *slot.sponsorLabel,
                                           std::string(TemplateSponsorshipCopy::explanation)};
        }
    }
    return std::nullopt;
}

// This and `sponsorship()` both read `optionSponsorship()`, so a slot has the provider and its
// disclosure text together or has neither.
std::optional<CatalogProvider> ResolvedTemplateSlot::sponsoredOption() const {
    auto sponsorship = optionSponsorship();
    if (!sponsorship) {
        return std::nullopt;
    }
    return std::move(sponsorship->provider);
}

std::optional<TemplateSponsorshipText> ResolvedTemplateSlot::sponsorship() const {
    auto sponsorship = optionSponsorship();
    if (!sponsorship) {
        return std::nullopt;
    }
    return TemplateSponsorshipText{std::move(sponsorship->label),
                                   std::move(sponsorship->explanation)};
}

// This covers a paid placement of the template itself and does not look at the placements inside
// its slots.
std::optional<TemplateSponsorshipText> ResolvedTemplate::sponsorship() const {
    if (!template_.sponsored || !template_.sponsorLabel) {
        return std::nullopt;
    }
    return TemplateSponsorshipText{*template_.sponsorLabel,
                                   std::string(TemplateSponsorshipCopy::explanation)};
}

std::vector<ResolvedTemplateSlot> ResolvedTemplate::slotsWithoutAvailableFirstChoice() const {
    std::vector<ResolvedTemplateSlot> rows;
    for (const auto& slot : slots) {
        if (!slot.offersConnect()) {
            rows.push_back(slot);
        }
    }
    return rows;
}

// True exactly when `slotsWithoutAvailableFirstChoice()` is empty, as both ask `offersConnect()`;
// a template without slots therefore counts as connectable.
bool ResolvedTemplate::isFullyConnectable() const {
    for (const auto& slot : slots) {
        if (!slot.offersConnect()) {
            return false;
        }
    }
    return true;
}

std::optional<ProjectTemplate> ProjectTemplateCatalog::templateWithID(
    std::string_view id, const std::vector<ProjectTemplate>& among) {
    for (const auto& candidate : among) {
        // With duplicate ids the earliest entry in `among` is returned.
        if (templateTextEqual(candidate.id, id)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::vector<ResolvedTemplate> ProjectTemplateCatalog::resolvedAll(
    const std::vector<ProjectTemplate>& templates, const ServiceCatalog& catalog) {
    std::vector<ResolvedTemplate> resolved;
    for (const auto& candidate : templates) {
        // A template that does not resolve is dropped without a report, so the result may be
        // shorter than `templates`; match the two by id and not by index.
        if (auto one = candidate.resolve(catalog)) {
            resolved.push_back(std::move(*one));
        }
    }
    return resolved;
}

}  // namespace quorvane
