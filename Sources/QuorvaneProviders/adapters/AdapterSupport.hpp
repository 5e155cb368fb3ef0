#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/JSONLibrary.hpp"
#include "QuorvaneProviders/http/TableRoute.hpp"
#include "QuorvaneProviders/http/URL.hpp"
#include "QuorvaneProviders/reply/ValueFree.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"
#include "QuorvaneProviders/routes/ProviderRouteSpec.hpp"

namespace quorvane {

// What the provider adapters are written with: the route rows they share and the few
// reply readings several of them make. Adapters are data; these builders only spare
// each of them the same lines. Pure, callable from any thread.
struct AdapterSupport {
    AdapterSupport() = delete;

    using Routes = std::map<TableRoute, ProviderRouteSpec>;
    using Headers = std::map<std::string, std::string>;

    // "https://", the host and the path. A host setting and path that make no URL are a
    // fault of the build: std::logic_error when the route table is first built.
    static URL hostURL(std::string_view host, std::string_view path);
    // The same on the host of an adapter role (ProviderAPIHosts::adapter).
    static URL roleURL(std::string_view role, std::string_view path);

    // A GET that carries the stored token in `header` and sends `staticHeaders`, with no
    // body, query or signature.
    static ProviderRouteSpec tokenGet(Provider provider, URL url, ProviderCredentialHeader header,
                                      Headers staticHeaders = {});
    // The common case: "Authorization: Bearer <token>".
    static ProviderRouteSpec bearerGet(Provider provider, URL url, Headers staticHeaders = {});

    // A principal rule that records no principal and reads nothing.
    static ProviderAdapterManifest::PrincipalReader noPrincipal();
    // A principal rule that records none once the reply is an object whose `key` holds an
    // array of objects; any other reply is refused, so a success from something that is
    // not the provider's list does not verify.
    static ProviderAdapterManifest::PrincipalReader noPrincipalAfterRows(std::string key);

    // The rows under `key` of the reply's top-level object: refused when the reply is not
    // an object or `key` is not an array of objects.
    static ValueFree::Rows rowsUnder(platform::ByteView body, std::string_view key);
    // The object under `key` of `object`: refused when there is none.
    static nlohmann::json objectUnder(const nlohmann::json& object, std::string_view key);

    // The value-free identifier (at most 128 bytes) under `key` of `object`: refused when
    // there is none, for the principal rules whose account id is required.
    static std::string requiredIdentifier(const nlohmann::json& object, std::string_view key,
                                          const VaultSecret& credential);
    // The value-free display text (at most 96 bytes) under `key` of `object`, or nothing:
    // the label of most principals.
    static std::optional<std::string> displayName(const nlohmann::json& object,
                                                  std::string_view key,
                                                  const VaultSecret& credential);

    // The organization a reply lists when it lists exactly one: the value-free identifiers
    // under `idKey` and `nameKey` of the one row, each absent when it is not there. Zero
    // or several rows name no one account, and so no principal.
    static ProviderPrincipal soleRowPrincipal(const ValueFree::Rows& rows, std::string_view idKey,
                                              std::string_view nameKey,
                                              const VaultSecret& credential);

    // The value-free identifier or display text of a text that is not a reply member
    // (a credential's own address, a reader's leaf value).
    static std::optional<std::string> identifierText(std::string_view text, std::size_t maxBytes,
                                                     const VaultSecret& credential);

    // The text, or the missing-item mark.
    static std::string orMissing(const std::optional<std::string>& text);

    // The makers' web site, which the agent strings some providers require name.
    static constexpr std::string_view makersSite = "https://quorvane.com";
};

}  // namespace quorvane
