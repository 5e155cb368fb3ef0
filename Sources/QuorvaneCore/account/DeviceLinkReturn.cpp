#include "QuorvaneCore/account/DeviceLinkReturn.hpp"

#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace {

constexpr std::string_view proofPrefix = "proof=";
constexpr std::string_view statePrefix = "state=";

bool isBase64URLCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

bool isProof(std::string_view text) {
    return text.size() >= DeviceLinkReturn::minimumProofLength &&
           text.size() <= DeviceLinkReturn::maximumProofLength &&
           platform::text::isNonEmptyRunOf(text, isBase64URLCharacter);
}

bool isState(std::string_view text) {
    return text.size() >= DeviceLinkReturn::minimumStateLength &&
           text.size() <= DeviceLinkReturn::maximumStateLength &&
           platform::text::isNonEmptyRunOf(text, isBase64URLCharacter);
}

// Reads one query item into `slot` when it is `prefix` and a value `valid` takes, and the
// slot is still empty: a second proof or state makes the address another one.
bool readItem(std::string_view item, std::string_view prefix, bool (*valid)(std::string_view),
              std::optional<std::string>& slot) {
    if (slot || item.substr(0, prefix.size()) != prefix) {
        return false;
    }
    const std::string_view value = item.substr(prefix.size());
    if (!valid(value)) {
        return false;
    }
    slot = std::string(value);
    return true;
}

}  // namespace

std::optional<std::string> DeviceLinkReturn::url(std::string_view authorizationID) {
    if (!isCanonicalUUID(authorizationID)) {
        return std::nullopt;
    }
    std::string text = std::string(scheme) + "://" + std::string(host) + "/";
    text.append(authorizationID);
    auto readBack = accepted(text);
    if (!readBack || readBack->authorizationID != authorizationID || readBack->proof ||
        readBack->state) {
        return std::nullopt;
    }
    return text;
}

std::optional<std::string> DeviceLinkReturn::url(std::string_view authorizationID,
                                                  std::string_view state) {
    auto plain = url(authorizationID);
    if (!plain || !isState(state)) {
        return std::nullopt;
    }
    std::string text = *plain + "?" + std::string(statePrefix);
    text.append(state);
    auto readBack = accepted(text);
    if (!readBack || readBack->authorizationID != authorizationID || readBack->proof ||
        readBack->state != std::optional<std::string>(std::string(state))) {
        return std::nullopt;
    }
    return text;
}

std::optional<DeviceLinkReturn::Accepted> DeviceLinkReturn::accepted(std::string_view url) {
    // Scheme: everything before the first colon.
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos ||
        !platform::text::equalsIgnoringASCIICase(url.substr(0, colon), scheme)) {
        return std::nullopt;
    }
    std::string_view rest = url.substr(colon + 1);
    // A fragment, even an empty one, is never part of a return.
    if (rest.find('#') != std::string_view::npos) {
        return std::nullopt;
    }
    // Authority: after "//" up to the path. A user, a password or a port (even an empty
    // one) makes it another address.
    if (rest.substr(0, 2) != "//") {
        return std::nullopt;
    }
    rest.remove_prefix(2);
    const std::size_t pathStart = rest.find_first_of("/?");
    const std::string_view authority = rest.substr(0, pathStart);
    if (authority.find_first_of("@:") != std::string_view::npos ||
        !platform::text::equalsIgnoringASCIICase(authority, host)) {
        return std::nullopt;
    }
    if (pathStart == std::string_view::npos || rest[pathStart] != '/') {
        return std::nullopt;
    }
    rest.remove_prefix(pathStart + 1);
    // The identifier runs to the query, if there is one; a second segment, a trailing
    // "/" or a percent escape leaves it not canonical.
    const std::size_t queryStart = rest.find('?');
    const std::string_view identifier = rest.substr(0, queryStart);
    if (!isCanonicalUUID(identifier)) {
        return std::nullopt;
    }
    Accepted result{std::string(identifier), std::nullopt, std::nullopt};
    if (queryStart == std::string_view::npos) {
        return result;
    }
    // One or two items, split at "&": a proof, a state, or one of each in either order.
    std::string_view query = rest.substr(queryStart + 1);
    for (int items = 0;; ++items) {
        if (items == 2) {
            return std::nullopt;
        }
        const std::size_t end = query.find('&');
        const std::string_view item = query.substr(0, end);
        if (!readItem(item, proofPrefix, isProof, result.proof) &&
            !readItem(item, statePrefix, isState, result.state)) {
            return std::nullopt;
        }
        if (end == std::string_view::npos) {
            return result;
        }
        query.remove_prefix(end + 1);
    }
}

std::optional<std::string> DeviceLinkReturn::authorizationID(std::string_view url) {
    if (auto value = accepted(url)) {
        return std::move(value->authorizationID);
    }
    return std::nullopt;
}

DeviceLinkReturn::Resolution DeviceLinkReturn::resolve(
    std::string_view url, const std::optional<std::string>& pendingRequestID) {
    auto value = accepted(url);
    if (!value) {
        return Refusal::malformed;
    }
    if (!pendingRequestID) {
        return Refusal::noPendingLink;
    }
    if (value->authorizationID == *pendingRequestID) {
        return std::move(*value);
    }
    return Refusal::unknownAuthorization;
}

const std::string& rawValue(DeviceLinkReturn::Refusal refusal) noexcept {
    static const std::array<std::string, 3> texts = {"malformed", "unknownAuthorization",
                                                     "noPendingLink"};
    return texts[static_cast<std::size_t>(refusal)];
}

std::optional<DeviceLinkReturn::Refusal> deviceLinkRefusalFromRawValue(
    std::string_view text) noexcept {
    for (auto refusal : DeviceLinkReturn::allRefusals) {
        if (rawValue(refusal) == text) {
            return refusal;
        }
    }
    return std::nullopt;
}

}  // namespace quorvane
