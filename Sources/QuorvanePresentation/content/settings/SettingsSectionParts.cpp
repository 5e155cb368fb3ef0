/*
 * Makes the small values that the settings sections assemble their rows from. Facts are put
 * together from moved-in parts, while wording and moments are handed to the platform helpers with
 * the "Settings" view or the caller's locale and time zone. The build kind rests on
 * settingsIsRelease alone, so a section that tests the channel itself and one that shows the kind
 * agree.
 */
#include "QuorvanePresentation/content/settings/SettingsSectionParts.hpp"

#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/LocalDates.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"

namespace quorvane {

SettingsFactItem settingsFact(std::string id, std::string label, std::optional<std::string> value,
                              std::string emptyReason, bool mono, std::optional<std::string> detail,
                              std::optional<SettingsActionSpec> action) {
    return {SettingsFact(std::move(id), std::move(label), std::move(value), std::move(emptyReason),
                         mono, std::move(detail)),
            std::move(action)};
}

std::string settingsWording(std::string_view original) {
    return std::string(PlatformWording::text("Settings", original));
}

std::string settingsMoment(Date date, const AccountTextSetting& setting) {
    return platform::localMoment(date, platform::LocalDatePart::mediumDateAndShortTime,
                                 setting.locale, setting.timeZone);
}

bool settingsIsRelease(const std::optional<std::string>& channel) {
    // The order of the tests matters: the channel is dereferenced only once it is known to be
    // present.
    return !channel || channel->empty() || *channel == platform::productionBuildChannel;
}

std::string settingsBuildKind(const std::optional<std::string>& channel) {
    // The channel's own name is a developer's word. Whatever is not the production channel
    // follows what developers test with, as the program decides it.
    return settingsIsRelease(channel) ? "Release" : "Development build";
}

}  // namespace quorvane
