#pragma once

#include <string>
#include <string_view>

#include "QuorvaneCore/metadata/Connections.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"

// Sentences about connecting a provider and about a capability's status. Several pages and
// the built-in self-checks show or compare these exact texts, so they are written once,
// here. Each function reads only its argument and the catalog it is given (the compiled
// one by default), keeps nothing and answers every argument.
namespace quorvane {

namespace ConnectionCopy {

// Said of a provider the catalog knows nothing more specific about; it names no provider.
inline constexpr std::string_view minimumAccessFallback =
    "Read-only access to the metadata the shipped operations name, and nothing wider.";
inline constexpr std::string_view helpFallback =
    "Save this provider's credential. The supported actions read metadata only.";

// The catalog row's minimum permission, or the shared fallback when the provider has no
// row or its row names none.
std::string minimumAccess(Provider provider,
                          const ServiceCatalog& catalog = ServiceCatalog::current());
// The catalog row's summary, as it is (also when empty), or the shared fallback when the
// provider has no row.
std::string help(Provider provider, const ServiceCatalog& catalog = ServiceCatalog::current());
// The connection's verification state in one line: "Verification required",
// "Verification failed", or for a verified connection the principal the provider named,
// when the last verification recorded one.
std::string verification(const Connection& connection);

}  // namespace ConnectionCopy

namespace CapabilityCopy {

// What a capability's status means for the owner; only an available capability's own
// label enters the sentence.
std::string detail(const CatalogCapability& capability);

}  // namespace CapabilityCopy

}  // namespace quorvane
