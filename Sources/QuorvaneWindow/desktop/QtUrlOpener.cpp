/*
 * Opens links through the desktop or just records them, with the same scheme check in both cases.
 * The shared opener can be replaced by one the caller owns and keeps alive; null restores the
 * desktop's.
 */
#include "QuorvaneWindow/desktop/UrlOpener.hpp"

#include <QDesktopServices>

namespace quorvane::desktop {

namespace {

UrlOpener*& replacementOpener() {
    static UrlOpener* opener = nullptr;
    return opener;
}

}  // namespace

bool UrlOpener::permitted(const QUrl& url) {
    if (!url.isValid()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https") || scheme == QLatin1String("http")) {
        return !url.host().isEmpty();
    }
    // A mailto link has no host: its recipient is in the path, so that is what must not be empty.
    return scheme == QLatin1String("mailto") && !url.path().isEmpty();
}

UrlOpener& UrlOpener::shared() {
    static DesktopUrlOpener desktop;
    UrlOpener* replaced = replacementOpener();
    return replaced != nullptr ? *replaced : static_cast<UrlOpener&>(desktop);
}

void UrlOpener::replaceShared(UrlOpener* opener) {
    replacementOpener() = opener;
}

bool DesktopUrlOpener::open(const QUrl& url) {
    return permitted(url) && QDesktopServices::openUrl(url);
}

bool RecordingUrlOpener::open(const QUrl& url) {
    if (!permitted(url)) {
        return false;
    }
    // Only permitted links are recorded.
    opened.push_back(url);
    return true;
}

}  // namespace quorvane::desktop
