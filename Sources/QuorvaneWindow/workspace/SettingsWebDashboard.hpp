#pragma once

#include <string_view>

#include "QuorvanePresentation/navigation/SettingsSections.hpp"

namespace quorvane {

namespace desktop {
class UrlOpener;
}

// Opens the account's web pages in the owner's browser.
struct SettingsWebDashboard {
    SettingsWebDashboard() = delete;

    // Whether an address may be handed to the browser: the scheme exactly "https", a host,
    // and neither a user nor a password, so no address can smuggle credentials or leave
    // the web.
    static bool accepts(std::string_view address);

    // Hands an accepted address to `opener` (the window's, by default) and answers whether
    // it was opened; anything else is refused and nothing opens.
    static bool open(std::string_view address);
    static bool open(std::string_view address, desktop::UrlOpener& opener);

    // Opens the section's page of the account's web dashboard at `origin` (the account
    // client's origin); false, with nothing opened, for a section without a web page and
    // for an origin that gives none.
    static bool open(SettingsSection section, const platform::URLComponents& origin);
    static bool open(SettingsSection section, const platform::URLComponents& origin,
                     desktop::UrlOpener& opener);
};

}  // namespace quorvane
