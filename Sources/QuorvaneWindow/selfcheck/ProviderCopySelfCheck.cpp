// Keeps the wording of provider pages tied to the catalog: the minimum-access line and
// the connect help line of every provider with a compiled adapter come from its catalog
// row, the two shared fallbacks stand in only where the row is silent and never name a
// provider, and lines that were once hard-coded never come back.
#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>

#include "QuorvaneApp/selfcheck/AppSelfTests.hpp"
#include "QuorvaneWindow/selfcheck/SelfCheckText.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"
#include "QuorvanePresentation/copy/ConnectionCopy.hpp"

namespace quorvane {

namespace {

using namespace selfcheck_text;

constexpr std::string_view copySuite = "provider detail copy provenance";

// The identifiers are looked up in the catalog as they stand. The count of three is repeated in
// the minimum that the first loop's tally is held to, so change both together.
constexpr std::array<std::string_view, 3> dayOneAdapters = {"github", "openai", "cloudflare"};

// Adjacent literals join, so a comma ends an entry. Dropping one would merge two lines and leave
// the sixth entry empty, and an empty entry matches any copy that is itself empty.
constexpr std::array<std::string_view, 6> deletedLines = {
    "No repository, organisation or write scope is needed. The shipped operation reads the "
    "account's own rate-limit status.",
    "A plain project API key is enough. No admin or organisation key is required to list "
    "visible models.",
    "Verification needs no extra permission. Worker secret delivery additionally needs Workers "
    "Scripts edit on the one account you name, and nothing wider.",
    "Save a GitHub personal access token. The supported action reports the account's rate-limit "
    "status; Quorvane asks for nothing wider.",
    "Save an OpenAI API key. The supported action lists up to 25 account-visible model IDs.",
    "Save a Cloudflare API token. The supported actions verify the token, and deliver a secret "
    "to one named Worker script when you bind that operation explicitly.",
};


}  // namespace

// Works in passes: rows with an adapter against the copy they render, the day-one providers more
// strictly, the deleted lines, the value lines and verbs, then the shared fallbacks.
void AppSelfTests::providerCopyProvenance() {
    const ServiceCatalog& catalog = ServiceCatalog::current();
    std::size_t withAdapter = 0;
    for (const CatalogProvider& row : catalog.providers) {
        if (!row.implemented) {
            continue;
        }
        ++withAdapter;
        const Provider adapter = *row.implemented;
        if (row.minimumPermission) {
            check(ConnectionCopy::minimumAccess(adapter) == *row.minimumPermission, copySuite,
                   row.id + "'s minimum-access line is not the manifest's minimumPermission");
        } else {
            check(ConnectionCopy::minimumAccess(adapter) == ConnectionCopy::minimumAccessFallback,
                   copySuite,
                   row.id +
                       " has no manifest minimumPermission but the page does not show the shared "
                       "fallback");
        }
        // The help line has no fallback branch here: a row with an adapter must render its summary
        // exactly.
        check(ConnectionCopy::help(adapter) == row.summary, copySuite,
               row.id + "'s connect help line is not the manifest's summary");
        // Looks the row up again by its adapter's raw value. If two rows claimed one adapter, the
        // lookup could return only one of them and the other row would fail here.
        const std::optional<CatalogProvider> own = catalog.provider(rawValue(adapter));
        check(own && own->id == row.id, copySuite,
               row.id + " does not resolve to its own manifest entry");
    }
    // Without this floor, a catalog that had lost its adapters would pass the loop above by
    // checking nothing.
    check(withAdapter >= 3, copySuite, "the catalog no longer carries the three day-one adapters");

    // The loop above accepts the fallback for a row with no minimumPermission; these three
    // providers must have their own.
    for (const std::string_view id : dayOneAdapters) {
        const std::optional<CatalogProvider> row = catalog.provider(id);
        // Uses require, not check, because the lines below dereference both the row and its
        // adapter.
        require(row && row->implemented, copySuite, std::string(id) + " is not in the shipped catalog");
        require(row->minimumPermission.has_value(), copySuite,
                std::string(id) + " still has no manifest minimumPermission");
        check(ConnectionCopy::minimumAccess(*row->implemented) == *row->minimumPermission, copySuite,
               std::string(id) + " does not render the manifest's minimum permission");
        check(row->providerCallout && !row->providerCallout->empty(), copySuite,
               std::string(id) + " has no provider callout");
    }

    // Walks the Provider cases, not the catalog rows, so a case without a row is covered too. Each
    // of the six lines is compared with both texts, and only an exact whole match fails.
    for (const Provider provider : Provider::allCases()) {
        const std::string minimum = ConnectionCopy::minimumAccess(provider);
        const std::string help = ConnectionCopy::help(provider);
        for (const std::string_view line : deletedLines) {
            check(minimum != line && help != line, copySuite,
                   "a deleted hard-coded line is still rendered for " + rawValue(provider));
        }
    }

    for (const CatalogProvider& row : catalog.providers) {
        if (row.valueLine) {
            countHolding();
        } else {
            countHolding();
            // A missing value line is allowed only while the row has no compiled adapter.
            check(!row.implemented, copySuite,
                   row.id + " has a compiled adapter and no D49 value line");
        }
        // A row whose summary just repeats its service type is exempt. For the others the search
        // is case-sensitive, and an empty value line would be found at position 0 and fail.
        if (row.summary != row.serviceType) {
            check(row.summary.find(row.signalValueLine()) == std::string::npos, copySuite,
                   row.id + "'s value line is a fragment of its summary");
        }
        for (const CatalogCapabilityVerb& verb : row.capabilityVerbs) {
            check(!verb.symbol.empty(), copySuite,
                   row.id + "'s verb \"" + verb.label + "\" has no icon");
        }
    }

    // Both sides are lowered, so case cannot hide a name. The match is by substring: a provider
    // named "Key" would fail on the word "keys", and an empty name would fail on any text.
    const std::string minimumFallback = lower(ConnectionCopy::minimumAccessFallback);
    for (const CatalogProvider& row : catalog.providers) {
        check(minimumFallback.find(lower(row.name)) == std::string::npos, copySuite,
               "a shared fallback names " + row.name);
    }
    const std::string helpFallback = lower(ConnectionCopy::helpFallback);
    for (const CatalogProvider& row : catalog.providers) {
        check(helpFallback.find(lower(row.name)) == std::string::npos, copySuite,
               "a shared fallback names " + row.name);
    }
}

}  // namespace quorvane
