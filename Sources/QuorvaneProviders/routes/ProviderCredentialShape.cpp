/*
 * Matches the leading bytes of a value against a per-provider table and, on a match, builds an
 * error that names the kind found. A separate table gives the label of a verified credential, with
 * a fixed sentence on how its kind is known. Both tables are built on first use, stay constant and
 * are handed out by reference.
 */
#include "QuorvaneProviders/routes/ProviderCredentialShape.hpp"

#include <algorithm>

namespace quorvane {

namespace {

// Doppler's published prefix of the one kind its connections take.
constexpr std::string_view kDopplerServiceAccountPrefix = "dp.sa.";

std::string refusalSentence(Provider provider, const ProviderCredentialShape::RefusedPrefix& row) {
    if (provider == Provider::doppler) {
        return "That value starts with " + row.prefix + ", which Doppler documents as a " +
               row.kind + ". This connection takes a Service Account API token (" +
               std::string(kDopplerServiceAccountPrefix) +
               ") \xE2\x80\x94 the narrowest credential Doppler issues for it. Nothing was saved "
               "and no request was made.";
    }
    return "That value is not the kind of credential this connection takes. Nothing was saved "
           "and no request was made.";
}

}  // namespace

const std::map<Provider, std::vector<ProviderCredentialShape::RefusedPrefix>>&
ProviderCredentialShape::refusedPrefixes() {
    // No prefix here begins another, so at most one row can match and the order does not affect
    // the result. A longer prefix that extends a listed one would have to stand before it.
    static const std::map<Provider, std::vector<RefusedPrefix>> rows = {
        {Provider::doppler,
         {
             {"dp.pt.", "Personal token"},
             {"dp.ct.", "CLI token"},
             {"dp.st.", "Service Token"},
             {"dp.scim.", "SCIM token"},
             {"dp.audit.", "Audit token"},
         }},
    };
    return rows;
}

std::optional<QuorvaneError> ProviderCredentialShape::refusal(std::optional<Provider> provider,
                                                              platform::ByteView bytes) {
    if (!provider) {
        return std::nullopt;
    }
    auto found = refusedPrefixes().find(*provider);
    if (found == refusedPrefixes().end()) {
        return std::nullopt;
    }
    for (const RefusedPrefix& row : found->second) {
        platform::ByteView prefix = platform::asBytes(row.prefix);
        // The size test comes first because std::equal reads as many bytes as the prefix has: the
        // four bytes "dp.p" are passed over for the six of "dp.pt." instead of being read past
        // their end.
        if (bytes.size() >= prefix.size() &&
            std::equal(prefix.begin(), prefix.end(), bytes.begin())) {
            return QuorvaneError::credentialKindRefused(std::string(refusalCode),
                                                        refusalSentence(*provider, row));
        }
    }
    // No match means only that no listed prefix was found; an empty value or an unknown prefix
    // ends here too.
    return std::nullopt;
}

const std::map<Provider, std::string>& ProviderVerifiedCredentialKind::labels() {
    static const std::map<Provider, std::string> rows = {
        {Provider::doppler, "Service account token"},
    };
    return rows;
}

std::optional<std::string> ProviderVerifiedCredentialKind::label(Provider provider) {
    auto found = labels().find(provider);
    if (found == labels().end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<std::string> ProviderVerifiedCredentialKind::provenance(Provider provider) {
    // Tested apart from labels(): a row added there gains a label but no provenance until this
    // condition admits it.
    if (provider != Provider::doppler) {
        return std::nullopt;
    }
    return "Doppler reported this token's kind on the reply the last verification read. A token "
           "of any other kind is refused there and the connection is not verified, so this is "
           "what the credential is rather than what it was asked to be.";
}

}  // namespace quorvane
