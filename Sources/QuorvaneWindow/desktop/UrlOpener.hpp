#pragma once

#include <QUrl>

#include <vector>

namespace quorvane::desktop {

// Opens a link in the owner's browser (provider dashboards, documentation, mail). Views
// take the opener they are given, so tests see what would have opened instead of a
// browser starting.
class UrlOpener {
  public:
    virtual ~UrlOpener() = default;

    // Whether a link of this kind may leave the window at all: web pages and mail only.
    // Anything else (file, javascript, our own scheme) is refused, so a provider's text
    // cannot make the window run a program or loop back into itself.
    static bool permitted(const QUrl& url);

    // Answers false, opening nothing, for a refused link or when the desktop could not
    // open it.
    virtual bool open(const QUrl& url) = 0;

    // The opener the window uses: the desktop's handler, unless a test put another in
    // place with `replaceShared` (nullptr puts the desktop's back).
    static UrlOpener& shared();
    static void replaceShared(UrlOpener* opener);
};

// Hands permitted links to the desktop's default handler (xdg-open, the portal).
class DesktopUrlOpener final : public UrlOpener {
  public:
    bool open(const QUrl& url) override;
};

// Keeps the links it was asked to open.
class RecordingUrlOpener final : public UrlOpener {
  public:
    bool open(const QUrl& url) override;
    std::vector<QUrl> opened;
};

}  // namespace quorvane::desktop
