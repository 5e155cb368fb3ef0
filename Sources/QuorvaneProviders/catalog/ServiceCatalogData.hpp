#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"

namespace quorvane {

// The catalog's fixed tables and the one assembly of its rows. The rows come from three
// sources with a fixed precedence: the provider adapters' catalog entries (eight lists),
// then the donor entries of services described without an adapter of their own, then the
// roadmap rows of services that are only listed. An adapter entry replaces a donor entry
// of the same id whole; a support entry (adapter or donor) supersedes a roadmap row of the
// same id.
//
// Every table is built once, on first use, under the language's thread-safe
// initialisation of statics, and is immutable afterwards: any thread may read it without
// locks. The assembly's steps are also offered over given inputs, which is how the
// shipped tables are assembled.
struct CatalogData {
    CatalogData() = delete;

    // One service as an adapter's catalog entry or a donor entry gives it: a catalog row
    // whose `availability` and `tags` the assembly derives, and whose research the merged
    // manifests replace, whatever the entry holds there.
    using SupportEntry = CatalogProvider;

    // A service that is only listed: it becomes a requested row whose summary is its
    // service type, unless a support entry supplies the id.
    struct RoadmapRow {
        std::string_view id;
        std::string_view name;
        std::string_view shortName;
        CatalogCategoryID category;
        std::string_view serviceType;
    };

    using ResearchByID = std::unordered_map<std::string, ResearchManifest>;

    // The browsing tables: 10 categories (none for cloudSecrets), 7 use cases, 6
    // industries, in the order the services navigation lists them.
    static const std::vector<CatalogCategory>& categories();
    static const std::vector<CatalogUseCase>& useCases();
    static const std::vector<CatalogIndustry>& industries();

    // The adapters' catalog entries, in eight lists, each in its fixed member order.
    static const std::vector<SupportEntry>& wave1Support();
    static const std::vector<SupportEntry>& wave2Support();
    static const std::vector<SupportEntry>& wave3Support();
    static const std::vector<SupportEntry>& wave4Support();
    static const std::vector<SupportEntry>& wave5Support();
    static const std::vector<SupportEntry>& bl116Support();
    static const std::vector<SupportEntry>& bl117Support();
    static const std::vector<SupportEntry>& bl128Support();
    // The eight lists joined, in the order above.
    static const std::vector<SupportEntry>& runbookSupport();
    // The donor entries no adapter replaces, in donor order, then runbookSupport().
    static const std::vector<SupportEntry>& support();
    // The donor research manifests overlaid with those the support entries carry.
    static const ResearchByID& research();
    // The 81 roadmap rows, in the order the assembly considers them.
    static std::span<const RoadmapRow> roadmap();
    // The assembled rows, sorted by name: those of ServiceCatalog::current().
    static const std::vector<CatalogProvider>& providers();
    // The same rows assembled afresh from the adapters' entries, the donor entries and
    // manifests and the roadmap, building and keeping none of the tables above: the
    // program's one catalog is made from them, so that a process holds its rows once
    // rather than once more in every table they pass through.
    static std::vector<CatalogProvider> assembledProviders();
    // The ids of donor secret managers whose replacing adapter entry is not one, sorted
    // by plain text comparison; worked out on each call.
    static std::vector<std::string> secretManagerFlagsClearedByAnAdapter();

    // --- The assembly's steps ------------------------------------------------------

    // The donor entries whose id no runbook entry has, in donor order, then the runbook.
    static std::vector<SupportEntry> supportFrom(const std::vector<SupportEntry>& donors,
                                                 const std::vector<SupportEntry>& runbook);
    // The donor manifests, each replaced by the manifest of a support entry of the same
    // id; a later entry wins over an earlier one.
    static ResearchByID researchFrom(const ResearchByID& donorResearch,
                                     const std::vector<SupportEntry>& support);
    // One row per support entry, then one requested row per roadmap row whose id is not
    // yet taken, stably sorted by name with compareIgnoringCase. A row's research is the
    // map's manifest under its id, never the entry's own field.
    static std::vector<CatalogProvider> rowsFrom(const std::vector<SupportEntry>& support,
                                                 const ResearchByID& research,
                                                 std::span<const RoadmapRow> roadmap);
    // The donor secret managers whose id the runbook's first entry under that id does not
    // flag as one, sorted by plain text comparison.
    static std::vector<std::string> secretManagerFlagsCleared(
        const std::vector<SupportEntry>& donors, const std::vector<SupportEntry>& runbook);

  private:
    // Read by the assembly only; the tests reach them through a friend.
    friend struct CatalogDataInspection;
    // 22 entries: the full entries of OpenAI and Cloudflare, whose routes the provider
    // engine holds itself, and short entries for secret managers and platforms.
    static const std::vector<SupportEntry>& donorSupport();
    // 15 manifests keyed by provider id.
    static const ResearchByID& donorResearch();
    // The same two, made afresh on each call.
    static std::vector<SupportEntry> madeDonorSupport();
    static ResearchByID madeDonorResearch();
};

}  // namespace quorvane
