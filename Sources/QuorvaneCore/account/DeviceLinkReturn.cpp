#include "QuorvaneCore/account/DeviceLinkReturn.hpp"

#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace {

constexpr std::string_view proofPrefix = "proof=";

bool isBase64URLCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

bool isProof(std::string_view text) {
    return text.size() >= DeviceLinkReturn::minimumProofLength &&
           text.size() <= DeviceLinkReturn::maximumProofLength &&
           platform::text::isNonEmptyRunOf(text, isBase64URLCharacter);
}

}  // namespace

std::optional<std::string> DeviceLinkReturn::url(std::string_view authorizationID) {
    if (!isCanonicalUUID(authorizationID)) {
        return std::nullopt;
    }
    std::string text = std::string(scheme) + "://" + std::string(host) + "/";
    text.append(authorizationID);
    auto readBack = accepted(text);
    if (!readBack || readBack->authorizationID != authorizationID || readBack->proof) {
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
    Accepted result{std::string(identifier), std::nullopt};
    if (queryStart == std::string_view::npos) {
        return result;
    }
    const std::string_view query = rest.substr(queryStart + 1);
    if (query.substr(0, proofPrefix.size()) != proofPrefix) {
        return std::nullopt;
    }
    const std::string_view proof = query.substr(proofPrefix.size());
    if (!isProof(proof)) {
        return std::nullopt;
    }
    result.proof = std::string(proof);
    return result;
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
