#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"

// What the provider pages say about a service beyond its overview: the knowledge panel
// (the catalog's research record, capability tracks, research notes, documentation links)
// and the official documentation panel that ends with it. Pure functions of the catalog
// row; the pages' widgets lay these out.
namespace quorvane {

struct ProviderKnowledgeContent {
    static constexpr std::string_view capabilitiesHeading = "Capability tracks";
    static constexpr std::string_view notesHeading = "Research notes";
    static constexpr std::string_view linksHeading = "Provider documentation";

    struct Row {
        std::string label;
        std::string value;
        friend bool operator==(const Row&, const Row&) = default;
    };
    // One capability track, identified by its track.
    struct Capability {
        CapabilityTrack track = CapabilityTrack::secrets;
        std::string trackLabel;
        std::string statusLabel;
        // The status chip is tinted with the accent for an available capability, neutral
        // otherwise.
        bool accentChip = false;
        std::optional<std::string> label;
        // The row reads as one element: "Rotate: Guided, Key rotation".
        std::string accessibleName;
        friend bool operator==(const Capability&, const Capability&) = default;
    };
    // One documentation link, identified by the absolute text of its address.
    struct Link {
        std::string id;
        std::string label;
        std::string url;
        friend bool operator==(const Link&, const Link&) = default;
    };

    // "What we know about " and the service's name.
    std::string title;
    // Service, Resource, First slice and Secret values, with a research record only.
    std::vector<Row> rows;
    std::vector<Capability> capabilities;
    std::vector<std::string> notes;
    std::vector<Link> links;

    // None, and no panel at all, for a row with neither research nor capabilities.
    static std::optional<ProviderKnowledgeContent> of(const CatalogProvider& provider);

    friend bool operator==(const ProviderKnowledgeContent&,
                           const ProviderKnowledgeContent&) = default;
};

struct ProviderDocsContent {
    static constexpr std::string_view title = "Official documentation";

    // One row per official documentation page, identified by its address.
    struct Document {
        std::string id;
        std::string label;
        // The whole address, as the row shows it (shortened in the middle when too long).
        std::string address;
        // The document's label, ". Opens ", the whole address and " in your browser".
        std::string accessibleName;
        // Every row but the first is preceded by a divider.
        bool dividerBefore = false;
        friend bool operator==(const Document&, const Document&) = default;
    };

    // What the panel says above its rows, or, without documents, the sentence that none
    // are recorded.
    std::string sentence;
    std::vector<Document> documents;
    // The knowledge panel that ends the documentation panel, when there is one.
    std::optional<ProviderKnowledgeContent> knowledge;

    static ProviderDocsContent of(const CatalogProvider& provider);
};

}  // namespace quorvane
