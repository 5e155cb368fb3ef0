#pragma once

#include <string>
#include <utility>
#include <vector>

#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"
#include "QuorvaneProviders/templates/ProjectTemplates.hpp"

// Small catalogs and templates the template tests build on: a template that meets every
// rule of the feed standard, so a test changes one thing and sees one refusal.
namespace quorvane::templatefixtures {

inline CatalogProvider provider(std::string id, std::string name,
                                CatalogAvailability availability = CatalogAvailability::available) {
    CatalogProvider row;
    row.id = std::move(id);
    row.name = std::move(name);
    row.availability = availability;
    return row;
}

inline CatalogUseCase useCase(std::string id) {
    CatalogUseCase row;
    row.id = std::move(id);
    row.title = row.id;
    return row;
}

inline ServiceCatalog catalog() {
    ServiceCatalog value;
    value.providers = {provider("cloudflare", "Cloudflare"),
                       provider("github", "GitHub"),
                       provider("netlify", "Netlify"),
                       provider("neon", "Neon"),
                       provider("resend", "Resend", CatalogAvailability::comingSoon),
                       provider("supabase", "Supabase"),
                       provider("vercel", "Vercel"),
                       provider("postmark", "Postmark", CatalogAvailability::requested)};
    value.useCases = {useCase("launch"), useCase("ai")};
    return value;
}

inline TemplateCostFigure cents(std::int64_t amount, std::optional<std::string> note = {}) {
    return TemplateCostFigure{amount, std::move(note)};
}

inline TemplateCostContribution flat(std::int64_t amount, std::optional<std::string> note = {}) {
    return TemplateCostContribution{cents(amount, note), cents(amount, note), cents(amount, note)};
}

inline TemplateChecklistItem row(std::optional<std::string> slot,
                                 std::optional<std::string> providerID, std::string text,
                                 bool enforced = false) {
    return TemplateChecklistItem{std::move(slot), std::move(providerID), std::move(text), enforced};
}

inline const std::string& separationText() {
    static const std::string text =
        "A local environment's credential is never the same record as a cloud environment's; "
        "each environment gets its own.";
    return text;
}

// Source (github) and Hosting (vercel, or netlify): every phrase, rationale, cost and
// checklist row present, provenance well formed, environments local and cloud.
inline ProjectTemplate feedTemplate(std::string id = "edge") {
    TemplateSlot source;
    source.role = "Source";
    source.firstChoice = "github";
    source.rationales = {{"github", {TemplateAxis::battleTested, "Reviews every change."}}};
    source.costContributions = {{"github", flat(0)}};
    source.instructionPhrases = {{"github", "a GitHub repository"}};

    TemplateSlot hosting;
    hosting.role = "Hosting";
    hosting.firstChoice = "vercel";
    hosting.alternatives = {"netlify"};
    hosting.rationales = {{"vercel", {TemplateAxis::efficiency, "Previews on every push."}},
                          {"netlify", {TemplateAxis::cost, "A generous free tier."}}};
    hosting.costContributions = {{"vercel", flat(2000, "plus usage")}, {"netlify", flat(1900)}};
    hosting.instructionPhrases = {{"vercel", "a Vercel project"}, {"netlify", "a Netlify site"}};

    ProjectTemplate value;
    value.id = id;
    value.title = "Edge site";
    value.description = "A site served from the edge.";
    value.symbol = "globe";
    value.gradient = {TemplateGradientToken::accent, TemplateGradientToken::categoryBlue};
    value.useCaseID = "launch";
    value.slots = {source, hosting};
    value.environments = {{"Local", TemplateEnvironment::Kind::local},
                          {"Prod", TemplateEnvironment::Kind::cloud}};
    value.starterInstructionTemplate = "Keep the code in {Source} and deploy it to {Hosting}.";
    value.checklist = {row(std::nullopt, std::nullopt, separationText()),
                       row("Source", std::nullopt, "Protect the default branch."),
                       row("Hosting", "vercel", "Turn on deployment protection for previews."),
                       row("Hosting", "netlify", "Put deploy previews behind a password."),
                       row(std::nullopt, std::nullopt, "Set a spending limit.")};
    value.costCheckedOn = "2026-09-11";
    value.version = 1;
    value.evidenceFile = ProjectTemplate::evidencePath(id);
    value.reviewerID = "reviewer-7";
    value.evidenceSHA256 = std::string(64, 'a');
    return value;
}

}  // namespace quorvane::templatefixtures
