/*
 * Checks what the documentation panel shows for a catalog provider: its sentence, its document
 * rows, and the knowledge block with its rows, capabilities, notes and links. Each test starts
 * from a bare provider, adds research or capabilities, and hands it to the two of() functions. The
 * knowledge block can be asked for on its own or read from the panel's content, and where both are
 * taken they must agree. Some tests change the provider and call of() again, relying on the result
 * being built from the provider as it then stands.
 */
#include "QuorvanePresentation/content/services/ProviderDocsContent.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvane {
namespace provider_docs_content_tests {

using Knowledge = ProviderKnowledgeContent;
using Docs = ProviderDocsContent;

// Has neither research nor capabilities, which is the case with nothing to show. The name is set
// because the panel's sentence and the knowledge title both use it.
CatalogProvider bare() {
    CatalogProvider provider;
    provider.id = "acme";
    provider.name = "Acme Cloud";
    return provider;
}

// The fixed fields give the first three research rows their values. The retrievability is
// metadataOnly, which the last of the four rows puts into words.
ResearchManifest research(std::vector<CatalogDoc> docs, std::vector<std::string> notes) {
    ResearchManifest manifest;
    manifest.service = "Secret Manager";
    manifest.resource = "Secrets and versions";
    manifest.firstSlice = "List secret names";
    manifest.valueRetrievable = SecretValueRetrievability::metadataOnly;
    manifest.docs = std::move(docs);
    manifest.notes = std::move(notes);
    return manifest;
}

CatalogDoc doc(std::string label, std::string_view url) {
    return {std::move(label), catalogURL(url)};
}

TEST(ProviderDocsContent, NeitherResearchNorCapabilitiesLeavesOnlyTheEmptySentence) {
    const CatalogProvider provider = bare();
    // Nothing known gives no block at all, not a block with empty lists, so the panel can tell the
    // two apart.
    EXPECT_FALSE(Knowledge::of(provider).has_value());
    const Docs docs = Docs::of(provider);
    EXPECT_EQ(docs.sentence,
              "No official documentation is recorded for Acme Cloud in the compiled catalog yet.");
    EXPECT_TRUE(docs.documents.empty());
    EXPECT_FALSE(docs.knowledge.has_value());
    EXPECT_EQ(Docs::title, "Official documentation");
}

TEST(ProviderDocsContent, CapabilitiesAloneGiveTheHeaderAndTheTracks) {
    CatalogProvider provider = bare();
    // The three entries cover a track with a note, one without, and a note beside a status other
    // than available. Without a note the spoken text ends after the status, as in "Rotate:
    // Guided", with no comma left over.
    provider.capabilities = {{CapabilityTrack::secrets, CapabilityStatus::available, "Env vars"},
                             {CapabilityTrack::rotation, CapabilityStatus::guided, std::nullopt},
                             {CapabilityTrack::billing, CapabilityStatus::external, "Invoices"}};
    const auto knowledge = Knowledge::of(provider);
    ASSERT_TRUE(knowledge.has_value());
    EXPECT_EQ(knowledge->title, "What we know about Acme Cloud");
    EXPECT_TRUE(knowledge->rows.empty());
    EXPECT_TRUE(knowledge->notes.empty());
    EXPECT_TRUE(knowledge->links.empty());
    // The flag is true for the available track alone; guided and external ones are false. The
    // entries keep the order in which the provider lists them.
    EXPECT_EQ(
        knowledge->capabilities,
        (std::vector<Knowledge::Capability>{
            {CapabilityTrack::secrets, "Secrets", "Available", true, "Env vars",
             "Secrets: Available, Env vars"},
            {CapabilityTrack::rotation, "Rotate", "Guided", false, std::nullopt, "Rotate: Guided"},
            {CapabilityTrack::billing, "Billing", "External", false, "Invoices",
             "Billing: External, Invoices"}}));
    // Without research the documentation panel still says none are recorded.
    const Docs docs = Docs::of(provider);
    EXPECT_TRUE(docs.documents.empty());
    // The capabilities still reach the panel through its knowledge block, although its document
    // list is empty.
    EXPECT_EQ(docs.knowledge, knowledge);
}

TEST(ProviderDocsContent, ResearchGivesTheFourRowsNotesAndLinks) {
    CatalogProvider provider = bare();
    provider.research = research({doc("API reference", "https://docs.acme.example/api")},
                                 {"Values are never returned.", "Versions are kept."});
    const auto knowledge = Knowledge::of(provider);
    ASSERT_TRUE(knowledge.has_value());
    EXPECT_EQ(knowledge->rows, (std::vector<Knowledge::Row>{
                                   {"Service", "Secret Manager"},
                                   {"Resource", "Secrets and versions"},
                                   {"First slice", "List secret names"},
                                   {"Secret values", "Metadata only; value never returned"}}));
    EXPECT_TRUE(knowledge->capabilities.empty());
    EXPECT_EQ(knowledge->notes,
              (std::vector<std::string>{"Values are never returned.", "Versions are kept."}));
    // The address serves twice, first as the link's identity and last as the text shown, with the
    // document's label between them.
    EXPECT_EQ(knowledge->links,
              (std::vector<Knowledge::Link>{{"https://docs.acme.example/api", "API reference",
                                             "https://docs.acme.example/api"}}));

    // Covers the values other than metadataOnly, which the rows above have already checked.
    const std::vector<std::pair<SecretValueRetrievability, std::string>> values = {
        {SecretValueRetrievability::yes, "Value readable by authorized callers"},
        {SecretValueRetrievability::oneTime, "Shown once by the provider"},
        {SecretValueRetrievability::mixed, "Mixed by endpoint"},
    };
    for (const auto& [value, text] : values) {
        provider.research->valueRetrievable = value;
        // The secret values row is the last of the four, so back() finds it. The block is built
        // anew on each pass, from the value just set.
        EXPECT_EQ(Knowledge::of(provider)->rows.back().value, text);
    }
}

TEST(ProviderDocsContent, DocumentRowsCarryTheWholeAddressAndDividersBetweenThem) {
    // Long enough that a shortened address would show. It must appear whole both in the row and in
    // the spoken text, so that the owner can see where the link leads.
    const std::string longAddress =
        "https://docs.acme.example/reference/secret-manager/v2/projects/secrets/versions/"
        "access-and-retrieval-of-every-version";
    CatalogProvider provider = bare();
    provider.research =
        research({doc("Overview", "https://docs.acme.example/"), doc("Versions", longAddress),
                  doc("Limits", "https://docs.acme.example/limits")},
                 {});
    const Docs docs = Docs::of(provider);
    EXPECT_EQ(docs.sentence,
              "These are the provider's own pages, opened in your browser. Quorvane does not "
              "proxy them and sends nothing to them.");
    ASSERT_EQ(docs.documents.size(), 3u);
    EXPECT_EQ(docs.documents[1],
              (Docs::Document{longAddress, "Versions", longAddress,
                              "Versions. Opens " + longAddress + " in your browser", true}));
    std::vector<bool> dividers;
    for (const Docs::Document& document : docs.documents) {
        dividers.push_back(document.dividerBefore);
    }
    // A divider stands before each row but the first, so three documents give two dividers: false,
    // true, true.
    EXPECT_EQ(dividers, (std::vector<bool>{false, true, true}));
    ASSERT_TRUE(docs.knowledge.has_value());
    EXPECT_EQ(docs.knowledge->links.size(), 3u);

    // Erases from the second document on and leaves one. Being first, it has no divider, even
    // though the same provider gave a list with dividers before.
    provider.research->docs.erase(provider.research->docs.begin() + 1,
                                  provider.research->docs.end());
    EXPECT_FALSE(Docs::of(provider).documents.front().dividerBefore);
}

}  // namespace provider_docs_content_tests
}  // namespace quorvane
