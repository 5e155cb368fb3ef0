/*
 * Builds sample pages from fixed text, with callbacks that do nothing. A page builder makes a
 * canvas, fills its layout and returns it, while small helpers supply the repeated parts: rowsOf()
 * the lists in the panels, steps() and checklist() the heroes. The builders keep no state between
 * calls, so they can run in any order and more than once. Their casts to QVBoxLayout rely on
 * canvas() installing such a layout, since a plain QLayout has neither addLayout() nor
 * addStretch().
 */
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "Gallery/Gallery.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/V1ChecklistHero.hpp"
#include "QuorvaneWindow/kit/V1PageHeader.hpp"
#include "QuorvaneWindow/kit/V1QuickAction.hpp"
#include "QuorvaneWindow/kit/V1Sections.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"

// The page chrome of the landing pages: the header in a wide and a narrow window, a
// dashboard with its panels, quick action cards in both forms and the checklist hero in
// its three forms.
namespace quorvane::gallery {

namespace kitchrome {

// The wide window: no navigation button, the field at its widest, the page's buttons.
QWidget* wideHeader() {
    QWidget* shown = canvas(0);
    // The nullopt and the empty function stand where narrowHeader() passes a back label and its
    // handler, so this header has no back link.
    auto* header = new kit::V1CommandHeader(QStringLiteral("Vault"), std::nullopt, {},
                                            QStringLiteral("Search items, folders and tags"), [] {},
                                            {new kit::SecondaryButton(QStringLiteral("Import")),
                                             new kit::PrimaryButton(QStringLiteral("New item"))});
    shown->layout()->addWidget(header);
    // The side margins of 20 pixels belong to this inner layout, so they inset the heading but not
    // the header, which sits directly in the canvas.
    auto* below = new QVBoxLayout;
    below->setContentsMargins(20, 0, 20, 0);
    below->addWidget(
        new kit::V1SectionHeading(QStringLiteral("Recent items"), std::nullopt, 20,
                                  new kit::V1ViewAllLink(QStringLiteral("View all"), true, [] {})));
    static_cast<QVBoxLayout*>(shown->layout())->addLayout(below);
    // Takes up the spare height, so the header and the heading stay at the top instead of being
    // spread over the window.
    static_cast<QVBoxLayout*>(shown->layout())->addStretch(1);
    return shown;
}

// The narrow window: the navigation button the window hands over, a back link, the field
// down toward its narrower minimum.
QWidget* narrowHeader() {
    QWidget* shown = canvas(0);
    auto* header = new kit::V1CommandHeader(
        QStringLiteral("Stripe"), QStringLiteral("Services"), [] {},
        QStringLiteral("Search Stripe operations"), [] {},
        {new kit::PrimaryButton(QStringLiteral("Connect"))});
    shown->layout()->addWidget(header);
    // The toggle is set after construction, not passed to the constructor. The two headers on this
    // page show both values of its flag: false here, true on the one below.
    header->setNavigationToggle(kit::CompactNavigationToggle{false, [] {}});
    // With no back link and no buttons, this header shows the toggle beside the title and the
    // field alone.
    auto* open = new kit::V1CommandHeader(QStringLiteral("Projects"), std::nullopt, {},
                                          QStringLiteral("Search projects"), [] {}, {});
    shown->layout()->addWidget(open);
    open->setNavigationToggle(kit::CompactNavigationToggle{true, [] {}});
    static_cast<QVBoxLayout*>(shown->layout())->addStretch(1);
    return shown;
}

// Turns pairs of title and detail into the lines of a dashboard panel, the stretch between them
// pushing the detail to the right edge. An empty list gives a widget without lines.
QWidget* rowsOf(const std::vector<std::pair<QString, QString>>& rows) {
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    for (const auto& [title, detail] : rows) {
        auto* line = new QHBoxLayout;
        auto* name = new QLabel(title);
        // Left to itself, QLabel guesses the format, and a title that looks like HTML would be
        // drawn as rich text.
        name->setTextFormat(Qt::PlainText);
        name->setFont(kit::systemFont(12, kit::V1::Weight::semibold));
        auto* when = caption(detail);
        line->addWidget(name);
        line->addStretch(1);
        line->addWidget(when);
        // The line has no parent until it is added here; this is the step that makes its labels
        // children of `list`, which then owns them.
        column->addLayout(line);
    }
    return list;
}

// Three panels side by side cover different states: rows with a count and a link, a count of zero
// with an empty message, and a panel with no symbol, count or link.
QWidget* dashboard() {
    QWidget* shown = canvas(24);
    shown->layout()->addWidget(new kit::V1SectionHeading(
        QStringLiteral("Overview"), QStringLiteral("chart.bar"), 20,
        new kit::V1ViewAllLink(QStringLiteral("Open activity"), true, [] {})));
    auto* panels = new QHBoxLayout;
    panels->setSpacing(16);
    // The count is passed on its own and not taken from the rows: the 3 matches the three pairs
    // given to rowsOf(), so change both together.
    panels->addWidget(new kit::V1DashboardPanel(
        QStringLiteral("Grants"), QStringLiteral("key"), 3, true,
        new kit::V1ViewAllLink(QStringLiteral("View all"), false, [] {}),
        rowsOf({{QStringLiteral("deploy-bot \u2192 Stripe"), QStringLiteral("2 h ago")},
                {QStringLiteral("ci-runner \u2192 GitHub"), QStringLiteral("yesterday")},
                {QStringLiteral("notebook \u2192 OpenAI"), QStringLiteral("3 days ago")}})));
    // Zero is a count that is given, unlike the nullopt of the Reminders panel, and nullptr takes
    // the place of the link.
    panels->addWidget(new kit::V1DashboardPanel(
        QStringLiteral("Receipts"), QStringLiteral("doc.text.fill"), 0, true, nullptr,
        new kit::V1PanelEmpty(
            QStringLiteral("No receipts yet. Each delivery to an agent leaves "
                           "one here, with what was asked and what was given."))));
    panels->addWidget(new kit::V1DashboardPanel(
        QStringLiteral("Reminders"), std::nullopt, std::nullopt, false, nullptr,
        rowsOf({{QStringLiteral("Rotate the Cloudflare token"), QStringLiteral("in 4 days")},
                {QStringLiteral("Review production bindings"), QStringLiteral("next week")}})));
    // The stretch factor gives the panels the height left under the heading, so no stretch is
    // added after them.
    static_cast<QVBoxLayout*>(shown->layout())->addLayout(panels, 1);
    return shown;
}

// Sets the card's two heights one above the other. The first and last cards have the same
// arguments in both rows apart from the height, so they can be compared directly; the middle ones
// differ.
QWidget* quickActions() {
    QWidget* shown = canvas(24);
    shown->layout()->addWidget(caption(QStringLiteral("Full form, 120 pixels high")));
    auto* full = new QHBoxLayout;
    full->setSpacing(12);
    full->addWidget(new kit::V1QuickActionCard(
        QStringLiteral("Add a credential"), QStringLiteral("Keep an API key in the vault"),
        QStringLiteral("key.fill"), kit::V1::Category::violet, true, 120, [] {}));
    full->addWidget(new kit::V1QuickActionCard(
        QStringLiteral("Connect a provider"), QStringLiteral("Stripe, GitHub, Cloudflare and more"),
        QStringLiteral("link"), kit::V1::Category::cyan, true, 120, [] {}));
    full->addWidget(new kit::V1QuickActionCard(QStringLiteral("Pair an agent"), std::nullopt,
                                               QStringLiteral("person.badge.key"),
                                               kit::V1::Category::amber, false, 120, [] {}));
    static_cast<QVBoxLayout*>(shown->layout())->addLayout(full);
    shown->layout()->addWidget(caption(QStringLiteral("Dense form, 96 pixels high")));
    auto* dense = new QHBoxLayout;
    dense->setSpacing(12);
    dense->addWidget(new kit::V1QuickActionCard(
        QStringLiteral("Add a credential"), QStringLiteral("Keep an API key in the vault"),
        QStringLiteral("key.fill"), kit::V1::Category::violet, true, 96, [] {}));
    // A long title with no subtitle, in the lower form, shows how the card copes when the text
    // needs more room than its neighbours' does.
    dense->addWidget(new kit::V1QuickActionCard(
        QStringLiteral("Rotate every credential an agent used during the last thirty days"),
        std::nullopt, QStringLiteral("arrow.triangle.2.circlepath"), kit::V1::Category::lime, true,
        96, [] {}));
    dense->addWidget(new kit::V1QuickActionCard(QStringLiteral("Pair an agent"), std::nullopt,
                                                QStringLiteral("person.badge.key"),
                                                kit::V1::Category::amber, false, 96, [] {}));
    static_cast<QVBoxLayout*>(shown->layout())->addLayout(dense);
    static_cast<QVBoxLayout*>(shown->layout())->addStretch(1);
    return shown;
}

// The open step sits between two finished ones, so the hero has to show two of three done and
// cannot treat progress as an unbroken run from the start.
std::vector<kit::V1ChecklistStep> steps() {
    return {{QStringLiteral("vault"), QStringLiteral("Create your first vault"),
             QStringLiteral("Done"), true},
            {QStringLiteral("connect"), QStringLiteral("Connect a provider"),
             QStringLiteral("Stripe, GitHub or Cloudflare"), false},
            {QStringLiteral("agent"), QStringLiteral("Pair an agent"),
             QStringLiteral("Paired with deploy-bot"), true}};
}

// Makes a hero with the text and steps that all three forms share. The height is handed to the
// hero as an argument, but the widget's size is fixed by checklistHeroes(), so a change to one
// usually needs a look at the other.
kit::V1ChecklistHero* checklist(qreal height, const QColor& tone, bool continues) {
    // Without Continue, the last argument is an empty function. The lambda is wrapped in
    // std::function because a bare lambda and nullptr have no common type for the conditional.
    return new kit::V1ChecklistHero(
        QStringLiteral("Get started"), QStringLiteral("Finish setting up Quorvane"),
        QStringLiteral("Three steps, and your agents can work with your providers without ever "
                       "seeing a secret."),
        steps(), tone, height, [] {}, [] {}, continues ? std::function<void()>([] {}) : nullptr);
}

// Lays the heroes out in a grid with captions in rows 0 and 2 and the heroes below them in rows 1
// and 3. Across, 640 + 24 + 320 makes 984 pixels, which fits the 1040 of the gallery entry.
QWidget* checklistHeroes() {
    QWidget* shown = canvas(24);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(8);
    grid->addWidget(caption(QStringLiteral("Standard, 240 high")), 0, 0);
    auto* roomy = checklist(240, kit::V1::Category::violet, true);
    roomy->setFixedSize(640, 240);
    grid->addWidget(roomy, 1, 0);
    grid->addWidget(caption(QStringLiteral("Compact, 320 wide")), 0, 1);
    auto* compact = checklist(240, kit::V1::Category::cyan, true);
    // The height argument is the same 240 as for the standard hero; the smaller size fixed here is
    // what makes this the compact one.
    compact->setFixedSize(320, 170);
    // The standard hero makes this row 240 high. Without the alignment the 170 high hero would be
    // centred in it, (240 - 170) / 2 = 35 pixels further from its caption.
    grid->addWidget(compact, 1, 1, Qt::AlignTop);
    grid->addWidget(caption(QStringLiteral("Short, 170 high, without Continue")), 2, 0);
    auto* brief = checklist(170, kit::V1::Category::amber, false);
    brief->setFixedSize(640, 170);
    grid->addWidget(brief, 3, 0);
    static_cast<QVBoxLayout*>(shown->layout())->addLayout(grid);
    static_cast<QVBoxLayout*>(shown->layout())->addStretch(1);
    return shown;
}

}  // namespace kitchrome

std::vector<GalleryEntry> kitChromeEntries() {
    // The two header names end in the width they are shown at, 1200 and 859, so a change to either
    // size should change the name with it.
    return {
        {"kit-page-header-1200", kitchrome::wideHeader, QSize(1200, 150)},
        {"kit-page-header-859", kitchrome::narrowHeader, QSize(859, 190)},
        {"kit-dashboard-panels", kitchrome::dashboard, QSize(1000, 360)},
        {"kit-quick-actions", kitchrome::quickActions, QSize(820, 330)},
        {"kit-checklist-hero", kitchrome::checklistHeroes, QSize(1040, 520)},
    };
}

}  // namespace quorvane::gallery
