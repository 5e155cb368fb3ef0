#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "Gallery/Gallery.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/shell/RailFooter.hpp"

namespace quorvane::gallery {

namespace gallery_shell {

RailFooterBar* footer(std::optional<std::string> email, SheetHost* sheets = nullptr) {
    RailFooterBar::Inputs inputs;
    inputs.sheets = sheets;
    // Choices act at once, so the confirmation is on screen when the picture is taken.
    inputs.after = [](int, std::function<void()> action) { action(); };
    auto* bar = new RailFooterBar(std::move(inputs));
    bar->setLinkedEmail(std::move(email));
    bar->setFixedWidth(260);
    return bar;
}

// The footer signed in and signed out, and the profile menu of each, as the popover
// draws it above the footer.
QWidget* railFooter() {
    QWidget* page = canvas();
    auto* column = static_cast<QVBoxLayout*>(page->layout());
    column->addWidget(caption(QStringLiteral("Signed in: the initial, the chevron, the lock")));
    column->addWidget(footer("alice@example.com"));
    column->addWidget(caption(QStringLiteral("Not signed in: the person symbol")));
    column->addWidget(footer(std::nullopt));
    column->addWidget(caption(QStringLiteral("The profile menu, signed in and not")));
    auto* menus = new QWidget;
    auto* row = new QHBoxLayout(menus);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(24);
    row->addWidget(new ProfileMenu("alice.longname.for.the.middle@example.com", {}), 0,
                   Qt::AlignTop);
    row->addWidget(new ProfileMenu(std::nullopt, {}), 0, Qt::AlignTop);
    row->addStretch(1);
    column->addWidget(menus);
    column->addStretch(1);
    return page;
}

// "Log out" chosen: the confirmation over the window.
QWidget* signOutConfirmation() {
    QWidget* page = canvas();
    auto* column = static_cast<QVBoxLayout*>(page->layout());
    column->addWidget(caption(QStringLiteral("The page below the confirmation")));
    column->addStretch(1);
    auto* host = new SheetHost(page);
    host->setParent(page);
    RailFooterBar* bar = footer("alice@example.com", host);
    column->addWidget(bar);
    bar->choose(ProfileMenuItem::logOut);
    return page;
}

}  // namespace gallery_shell

std::vector<GalleryEntry> shellGalleryEntries() {
    return {
        {"shell-rail-footer", gallery_shell::railFooter, QSize(620, 640)},
        {"shell-sign-out-confirmation", gallery_shell::signOutConfirmation, QSize(900, 640)},
    };
}

}  // namespace quorvane::gallery
