#include "QuorvanePresentation/projections/PanelProjections.hpp"

#include <functional>
#include <utility>

#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace {

using Kind = ProviderCredentialKind;
using Role = ProviderCredentialField::Role;

bool contains(std::string_view text, std::string_view piece) {
    return text.find(piece) != std::string_view::npos;
}

std::string lowered(std::string_view text) {
    return platform::text::lowercased(text);
}

// The first " and " in any letter case. Only ASCII letters are compared, so a byte
// offset found here is one of the text itself.
std::size_t findAndIgnoringCase(std::string_view text) {
    constexpr std::string_view needle = " and ";
    if (text.size() < needle.size()) {
        return std::string_view::npos;
    }
    for (std::size_t start = 0; start + needle.size() <= text.size(); ++start) {
        if (platform::text::equalsIgnoringASCIICase(text.substr(start, needle.size()), needle)) {
            return start;
        }
    }
    return std::string_view::npos;
}

}  // namespace

// --- Credential kinds ---------------------------------------------------------

const std::string& rawValue(ProviderCredentialKind kind) noexcept {
    static const std::array<std::string, 6> values = {
        "oauth", "token", "key-pair", "sid-and-token", "client-id-and-secret",
        "service-account-file"};
    return values[static_cast<std::size_t>(kind)];
}

std::optional<ProviderCredentialKind> providerCredentialKindFromRawValue(
    std::string_view text) noexcept {
    for (Kind kind : allProviderCredentialKinds) {
        if (rawValue(kind) == text) {
            return kind;
        }
    }
    return std::nullopt;
}

const std::string& ctaTitle(ProviderCredentialKind kind) noexcept {
    static const std::string signIn = "Sign in";
    static const std::string enable = "Enable";
    return kind == Kind::oauth ? signIn : enable;
}

const std::string& panelVerb(ProviderCredentialKind kind) noexcept {
    static const std::string connect = "Connect";
    static const std::string enable = "Enable";
    return kind == Kind::oauth ? connect : enable;
}

std::optional<ProviderCredentialKind> credentialKindOfMode(std::string_view mode) {
    // The order decides: "sid" inside any word wins, "token" wins over "oauth", and
    // "service account" is tested before the bare "key" a JSON key file mentions.
    struct Rule {
        std::string_view piece;
        Kind kind;
    };
    static constexpr std::array<Rule, 11> rules = {{
        {"sid", Kind::sidAndToken},
        {"client id", Kind::clientIDAndSecret},
        {"client credentials", Kind::clientIDAndSecret},
        {"client secret", Kind::clientIDAndSecret},
        {"access key", Kind::keyPair},
        {"key pair", Kind::keyPair},
        {"keypair", Kind::keyPair},
        {"token", Kind::token},
        {"oauth", Kind::oauth},
        {"service account", Kind::serviceAccountFile},
        {"key", Kind::token},
    }};
    const std::string text = lowered(mode);
    for (const Rule& rule : rules) {
        if (contains(text, rule.piece)) {
            return rule.kind;
        }
    }
    return std::nullopt;
}

std::optional<ProviderCredentialKind> deriveCredentialKind(
    const std::vector<std::string>& authModes) {
    for (const std::string& mode : authModes) {
        if (std::optional<Kind> kind = credentialKindOfMode(mode)) {
            return kind;
        }
    }
    return std::nullopt;
}

// --- Credential fields ----------------------------------------------------------

const std::string& rawValue(ProviderCredentialField::Role role) noexcept {
    static const std::array<std::string, 3> values = {"identifier", "secret", "file"};
    return values[static_cast<std::size_t>(role)];
}

std::size_t hashValue(const ProviderCredentialField& field) noexcept {
    std::size_t seed = std::hash<std::string>{}(field.key);
    const auto mix = [&seed](std::size_t value) {
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    mix(std::hash<std::string>{}(field.label));
    mix(static_cast<std::size_t>(field.role));
    return seed;
}

std::vector<std::string> ProviderCredentialField::splitCompositeLabel(std::string_view text) {
    std::vector<std::string> parts;
    if (contains(text, "/")) {
        std::size_t start = 0;
        while (start <= text.size()) {
            const std::size_t slash = text.find('/', start);
            const std::size_t end = slash == std::string_view::npos ? text.size() : slash;
            if (end > start) {
                parts.push_back(platform::text::trimmedWhiteSpace(text.substr(start, end - start)));
            }
            if (slash == std::string_view::npos) {
                break;
            }
            start = slash + 1;
        }
        return parts;
    }
    const std::size_t match = findAndIgnoringCase(text);
    if (match == std::string_view::npos) {
        parts.emplace_back(text);
        return parts;
    }
    parts.push_back(platform::text::trimmedWhiteSpace(text.substr(0, match)));
    parts.push_back(platform::text::trimmedWhiteSpace(text.substr(match + 5)));
    return parts;
}

std::vector<ProviderCredentialField> ProviderCredentialField::fields(
    ProviderCredentialKind kind, const std::vector<std::string>& authModes) {
    // The provider's own wording labels the inputs: its first mode of this kind, or its
    // first mode of any kind when it names none of this one.
    std::optional<std::string> mode;
    for (const std::string& candidate : authModes) {
        if (credentialKindOfMode(candidate) == kind) {
            mode = candidate;
            break;
        }
    }
    if (!mode && !authModes.empty()) {
        mode = authModes.front();
    }

    switch (kind) {
        case Kind::oauth:
            return {};
        case Kind::token:
            return {{"token", mode.value_or("API token"), Role::secret}};
        case Kind::keyPair: {
            const bool accessKey = mode && contains(lowered(*mode), "access key");
            return {{"key-id", accessKey ? "Access key ID" : "Key ID", Role::identifier},
                    {"key-secret", accessKey ? "Secret access key" : "Key secret", Role::secret}};
        }
        case Kind::sidAndToken: {
            const std::vector<std::string> parts =
                splitCompositeLabel(mode.value_or("Account SID and Auth token"));
            return {{"sid", parts.empty() ? "Account SID" : parts[0], Role::identifier},
                    {"token", parts.size() >= 2 ? parts[1] : "Auth token", Role::secret}};
        }
        case Kind::clientIDAndSecret:
            return {{"client-id", "Client ID", Role::identifier},
                    {"client-secret", "Client secret", Role::secret}};
        case Kind::serviceAccountFile:
            return {{"service-account", mode.value_or("Service account JSON"), Role::file}};
    }
    return {};
}

// --- Card call to action ----------------------------------------------------------

const std::string& rawValue(ProviderCardCTA cta) noexcept {
    static const std::array<std::string, 4> values = {"signIn", "enable", "comingSoon",
                                                      "connected"};
    return values[static_cast<std::size_t>(cta)];
}

const std::string& title(ProviderCardCTA cta) noexcept {
    static const std::array<std::string, 4> values = {"Sign in", "Enable", "Coming soon",
                                                      "Connected \u2713"};
    return values[static_cast<std::size_t>(cta)];
}

const std::string& accessibilityHint(ProviderCardCTA cta) noexcept {
    static const std::array<std::string, 4> values = {
        "Opens the connection panel, which hands off to the provider's authorization page",
        "Opens the connection panel, where the credential and the allowed operations are "
        "configured",
        "No adapter has shipped for this service, so there is nothing to connect",
        "Opens this connection's page"};
    return values[static_cast<std::size_t>(cta)];
}

// --- Credential page --------------------------------------------------------------

std::string ProviderCredentialPage::title(std::string_view providerName) const {
    std::string text = isRevocation ? "Revoke at " : "Manage credentials at ";
    text += providerName;
    text += " \u2197";
    return text;
}

// --- What a catalog row gives -----------------------------------------------------

std::optional<ProviderCredentialKind> credentialKind(const CatalogProvider& provider) {
    if (std::optional<Kind> kind = deriveCredentialKind(provider.authModes)) {
        return kind;
    }
    // A compiled adapter always takes at least one secret, even when the catalog does
    // not say which.
    if (provider.implemented) {
        return Kind::token;
    }
    return std::nullopt;
}

std::vector<ProviderCredentialField> credentialFields(const CatalogProvider& provider) {
    const std::optional<Kind> kind = credentialKind(provider);
    if (!kind) {
        return {};
    }
    return ProviderCredentialField::fields(*kind, provider.authModes);
}

ProviderCardCTA cardCTA(const CatalogProvider& provider, bool isConnected) {
    if (isConnected) {
        return ProviderCardCTA::connected;
    }
    if (provider.availability != CatalogAvailability::available) {
        return ProviderCardCTA::comingSoon;
    }
    const std::optional<Kind> kind = credentialKind(provider);
    if (!kind) {
        return ProviderCardCTA::comingSoon;
    }
    return *kind == Kind::oauth ? ProviderCardCTA::signIn : ProviderCardCTA::enable;
}

std::optional<ProviderCredentialPage> credentialPage(const CatalogProvider& provider) {
    if (!provider.research || provider.research->docs.empty()) {
        return std::nullopt;
    }
    const std::vector<CatalogDoc>& docs = provider.research->docs;
    // A page about revoking beats one about creating: the link is what the owner follows
    // to take a credential out of use.
    for (const CatalogDoc& doc : docs) {
        const std::string label = lowered(doc.label);
        if (contains(label, "revok") || contains(label, "revocation")) {
            return ProviderCredentialPage{doc, true};
        }
    }
    static constexpr std::array<std::string_view, 6> credentialWords = {
        "api key", "api keys", "auth token", "access token", "token", "credential"};
    for (const CatalogDoc& doc : docs) {
        const std::string label = lowered(doc.label);
        for (std::string_view word : credentialWords) {
            if (contains(label, word)) {
                return ProviderCredentialPage{doc, false};
            }
        }
    }
    return std::nullopt;
}

}  // namespace quorvane
