/*
 * Builds a provider's documentation section: a lead sentence, the list of its official pages and,
 * when there is something to tell, a block of what the catalog records about it.
 * ProviderDocsContent::of fills the first two and then calls ProviderKnowledgeContent::of for the
 * block, which may come back empty. Both read only the catalog row.
 */
#include "QuorvanePresentation/content/services/ProviderDocsContent.hpp"

#include <utility>

namespace quorvane {

std::optional<ProviderKnowledgeContent> ProviderKnowledgeContent::of(
    const CatalogProvider& provider) {
    // Either source is enough: a row with capabilities but no research still gets a block, with
    // its rows, notes and links left empty.
    if (!provider.research && provider.capabilities.empty()) {
        return std::nullopt;
    }
    ProviderKnowledgeContent content;
    content.title = "What we know about " + provider.name;
    if (const auto& research = provider.research) {
        content.rows = {{"Service", research->service},
                        {"Resource", research->resource},
                        {"First slice", research->firstSlice},
                        {"Secret values", label(research->valueRetrievable)}};
        content.notes = research->notes;
        for (const CatalogDoc& doc : research->docs) {
            content.links.push_back({doc.id(), doc.label, doc.url.absoluteString()});
        }
    }
    for (const CatalogCapability& capability : provider.capabilities) {
        Capability row;
        row.track = capability.track;
        row.trackLabel = label(capability.track);
        row.statusLabel = label(capability.status);
        row.accentChip = capability.status == CapabilityStatus::available;
        row.label = capability.label;
        row.accessibleName = row.trackLabel + ": " + row.statusLabel;
        // The capability's own label is optional, so the name reads "track: status" and gains ",
        // label" only when there is one.
        if (capability.label) {
            row.accessibleName += ", " + *capability.label;
        }
        content.capabilities.push_back(std::move(row));
    }
    return content;
}

ProviderDocsContent ProviderDocsContent::of(const CatalogProvider& provider) {
    ProviderDocsContent content;
    // Research may exist without documents. Such a row gets the "No official documentation"
    // sentence, yet its research still appears in the knowledge block.
    if (provider.research && !provider.research->docs.empty()) {
        content.sentence =
            "These are the provider's own pages, opened in your browser. Quorvane does not "
            "proxy them and sends nothing to them.";
        bool first = true;
        for (const CatalogDoc& doc : provider.research->docs) {
            const std::string address = doc.url.absoluteString();
            // The last field is false for the first document and true for each later one, so three
            // documents give false, true, true. The flag must therefore be cleared after the push.
            content.documents.push_back({doc.id(), doc.label, address,
                                         doc.label + ". Opens " + address + " in your browser",
                                         !first});
            first = false;
        }
    } else {
        content.sentence = "No official documentation is recorded for " + provider.name +
                           " in the compiled catalog yet.";
    }
    content.knowledge = ProviderKnowledgeContent::of(provider);
    return content;
}

}  // namespace quorvane
