/*
 * Filters web addresses and passes the accepted ones to the desktop's URL opener. The section
 * overloads first build the dashboard page's address and then go through the same check as a plain
 * address, and the overloads without an opener use the shared one.
 */
#include "QuorvaneWindow/workspace/SettingsWebDashboard.hpp"

#include <QtCore/QString>
#include <QtCore/QUrl>

#include "QuorvaneWindow/desktop/UrlOpener.hpp"
#include "QuorvanePlatform/URLComponents.hpp"

namespace quorvane {

bool SettingsWebDashboard::accepts(std::string_view address) {
    const auto parts = platform::URLComponents::parse(address);
    // A host can be absent or present but empty, and both are refused.
    return parts && parts->scheme == "https" && parts->host && !parts->host->empty() &&
           !parts->user && !parts->password;
}

bool SettingsWebDashboard::open(std::string_view address) {
    return open(address, desktop::UrlOpener::shared());
}

bool SettingsWebDashboard::open(std::string_view address, desktop::UrlOpener& opener) {
    if (!accepts(address)) {
        return false;
    }
    // Strict mode makes Qt reject a malformed address where its default mode would repair it, so
    // the opener does not get a corrected variant of the text that was checked. The size is passed
    // because a string_view need not end in a null.
    const QUrl url(QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size())),
                   QUrl::StrictMode);
    return url.isValid() && opener.open(url);
}

bool SettingsWebDashboard::open(SettingsSection section, const platform::URLComponents& origin) {
    return open(section, origin, desktop::UrlOpener::shared());
}

bool SettingsWebDashboard::open(SettingsSection section, const platform::URLComponents& origin,
                                desktop::UrlOpener& opener) {
    const std::optional<platform::URLComponents> page = SettingsRoute::webURL(section, origin);
    return page && open(page->string(), opener);
}

}  // namespace quorvane
