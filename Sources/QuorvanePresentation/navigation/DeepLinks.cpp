/*
 * Sorts delivered link text into a kind and names the notification for it, decides whether a link
 * may bring the application forward, and settles where and on what terms a second launch may hand
 * a link over. The functions depend on their arguments alone; the activation class also remembers
 * the time of the last return that activated.
 */
#include "QuorvanePresentation/navigation/DeepLinks.hpp"

#include "QuorvaneCore/account/DeviceLinkReturn.hpp"
#include "QuorvaneCore/provisioning/ProviderConnectCeremony.hpp"
#include "QuorvanePresentation/development/DevelopmentRoutes.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

std::optional<DeepLinks::Dispatch> DeepLinks::classify(std::string_view text) {
    if (text.empty() || text.size() > maximumBytes) {
        return std::nullopt;
    }
    if (DeviceLinkReturn::accepted(text)) {
        return Dispatch{Kind::linkReturn, std::string(text), std::nullopt};
    }
    if (ProviderConnectReturn::requestID(text)) {
        return Dispatch{Kind::connectReturn, std::string(text), std::nullopt};
    }
    if (const auto section = SettingsRoute::sectionForLink(text)) {
        return Dispatch{Kind::settingsRoute, std::string(text), *section};
    }
    return std::nullopt;
}

std::string_view DeepLinks::notification(Kind kind) noexcept {
    switch (kind) {
        case Kind::linkReturn:
            return linkReturnNotification;
        case Kind::connectReturn:
            return connectReturnNotification;
        case Kind::settingsRoute:
            return openSettingsSectionNotification;
    }
    return linkReturnNotification;
}

bool DeepLinkActivation::activates(DeepLinks::Kind kind, Time now) {
    if (quiet_) {
        return false;
    }
    if (kind == DeepLinks::Kind::settingsRoute) {
        return true;
    }
    // A return at 0 s activates, one at 3 s does not, and one at 5 s does again because the
    // comparison is strict. A refused return leaves the timestamp alone, so a steady stream still
    // activates once the interval has passed.
    if (lastReturnActivation_ && now - *lastReturnActivation_ < returnInterval) {
        return false;
    }
    lastReturnActivation_ = now;
    return true;
}

}  // namespace quorvane

namespace quorvane {

std::optional<std::filesystem::path> DeepLinks::handOverDirectory(
    const std::map<std::string, std::string>& environment, const platform::BundleSettings& bundle) {
    auto absolute = [&](std::string_view key) { return absolutePathNamed(environment, key); };
    if (!bundle.isProductionChannel()) {
        // This directory is used exactly as named, while the XDG one below gets a "quorvane"
        // subdirectory.
        if (auto moved = absolute("QUORVANE_RUNTIME_DIRECTORY")) {
            return moved;
        }
    }
    if (auto runtime = absolute("XDG_RUNTIME_DIR")) {
        return *runtime / "quorvane";
    }
    return std::nullopt;
}

}  // namespace quorvane

namespace quorvane {

namespace deep_links {

// "quorvane://link" in any case, then the end, a path, a query, a fragment, a port or a
// user part: the address of the link host, however the rest reads.
bool addressesLinkHost(std::string_view text) {
    constexpr std::string_view head = "quorvane://link";
    if (text.size() < head.size() ||
        !platform::text::equalsIgnoringASCIICase(text.substr(0, head.size()), head)) {
        return false;
    }
    return text.size() == head.size() ||
           std::string_view("/?#:@").find(text[head.size()]) != std::string_view::npos;
}

}  // namespace deep_links

DeepLinks::HandOverTerms DeepLinks::handOverTerms(std::string_view text) {
    if (auto value = DeviceLinkReturn::accepted(text)) {
        // State is tested before proof, so a return that carries both can still go to a listener
        // that proves the state.
        if (value->state) {
            return {HandOverTerms::Kind::proveState, std::move(value->state)};
        }
        if (value->proof) {
            return {HandOverTerms::Kind::withhold, std::nullopt};
        }
        return {};
    }
    if (deep_links::addressesLinkHost(text) && text.find('?') != std::string_view::npos) {
        return {HandOverTerms::Kind::withhold, std::nullopt};
    }
    return {};
}

}  // namespace quorvane
