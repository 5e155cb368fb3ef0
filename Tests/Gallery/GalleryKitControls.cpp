/*
 * Builds gallery pages for the switchers, the wrap row, rows with fields and buttons, and the
 * project cards. Most of it is fixed sample text placed in a canvas's vertical layout; the
 * switchers also get a small value of their own through held(), so a choice has somewhere to go.
 * The project cards take another path: a fixture document is written to disk, loaded and projected
 * into summaries, and two summaries made by hand are added. The entries at the end name the
 * builders and their window sizes.
 */
#include "Gallery/GalleryKitControls.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <string>

#include <QApplication>
#include <QGridLayout>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>

#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/V1Rows.hpp"
#include "QuorvaneWindow/kit/V1Switchers.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/kit/V1WrapRow.hpp"
#include "QuorvaneWindow/pages/projects/ProjectCard.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"
#include "Support/FixtureWriter.hpp"

namespace quorvane::gallery {

namespace kit_controls_gallery {

// A value the gallery's controls share for their whole life.
template <typename Value>
kit::Selection<Value> held(Value initial) {
    // Both functions capture the same shared pointer, so copies of the selection read and write
    // one value, which is freed with the last of them. With held(2), storing 3 through the second
    // function makes the first return 3. A separate call to held() makes a separate value, so
    // controls do not follow each other.
    auto value = std::make_shared<Value>(std::move(initial));
    return {[value] { return *value; }, [value](const Value& next) { *value = next; }};
}

QWidget* switchers() {
    QWidget* page = canvas();
    auto* column = static_cast<QVBoxLayout*>(page->layout());
    column->addWidget(caption(QStringLiteral("Segmented, a count on two segments")));
    // The type is spelled out for held() because the literal alone would deduce a character
    // pointer, not the std::string this control uses. Of the four segments, Archive has no count
    // and Spam has zero, while the caption speaks of two with a count: 3 and 1284.
    column->addWidget(
        new kit::V1Segmented<std::string>({{"inbox", QStringLiteral("Inbox"), 3},
                                           {"archive", QStringLiteral("Archive"), std::nullopt},
                                           {"spam", QStringLiteral("Spam"), 0},
                                           {"all", QStringLiteral("All"), 1284}},
                                          held<std::string>("inbox"), QStringLiteral("Mailboxes")),
        0, Qt::AlignLeft);
    column->addWidget(caption(QStringLiteral("Tab bar, the second tab without a symbol")));
    // Aligned left like the other switchers, so the control keeps its own width; without an
    // alignment the layout may stretch it across the column.
    column->addWidget(
        new kit::V1TabBar<int>({{1, QStringLiteral("Overview"), QStringLiteral("square.grid.2x2")},
                                {2, QStringLiteral("Access"), std::nullopt},
                                {3, QStringLiteral("Activity"), QStringLiteral("clock")}},
                               held(1), QStringLiteral("Sections")),
        0, Qt::AlignLeft);
    column->addWidget(caption(QStringLiteral("Title tabs at 20 pixels")));
    column->addWidget(new kit::V1TitleTabs<int>({{1, QStringLiteral("Pinned")},
                                                 {2, QStringLiteral("Browse")},
                                                 {3, QStringLiteral("Recent")}},
                                                held(2), 20, QStringLiteral("Panels")),
                      0, Qt::AlignLeft);
    column->addWidget(caption(QStringLiteral("Provider page tabs: one line at 640, two at 360")));
    // One list serves both controls below, so a difference in how the tabs are arranged comes from
    // the width and not from the tabs.
    const std::vector<kit::ProviderPageTabs<int>::Tab> tabs = {
        {1, QStringLiteral("Overview"), QStringLiteral("square.grid.2x2")},
        {2, QStringLiteral("Access"), QStringLiteral("key.fill")},
        {3, QStringLiteral("Operations"), QStringLiteral("bolt.fill")},
        {4, QStringLiteral("Activity"), QStringLiteral("clock")}};
    auto* wide = new kit::ProviderPageTabs<int>(tabs, held(1), QStringLiteral("Provider sections"));
    wide->setFixedWidth(640);
    column->addWidget(wide, 0, Qt::AlignLeft);
    auto* narrow =
        new kit::ProviderPageTabs<int>(tabs, held(3), QStringLiteral("Provider sections"));
    // The fixed width sets where the tabs break, whatever the size of the gallery window. The
    // third tab is selected here, so the marked tab is not in the same place as in the wide
    // control.
    narrow->setFixedWidth(360);
    column->addWidget(narrow, 0, Qt::AlignLeft);
    column->addStretch();
    return page;
}

QWidget* wrapRow() {
    QWidget* page = canvas();
    auto* column = static_cast<QVBoxLayout*>(page->layout());
    // The same eight chips are laid out at both widths, which shows the line breaks move: less
    // fits on a line at 260 than at 420.
    for (const int width : {420, 260}) {
        column->addWidget(
            caption(QStringLiteral("Chips in a wrap row %1 wide, spacing 8, line 6").arg(width)));
        auto* box = new QWidget;
        // The box is fixed rather than left to the window, so the row wraps at the width named in
        // the caption.
        box->setFixedWidth(width);
        // The row is given the box as its parent and is the layout of that box, so the chips added
        // to it end up inside the box.
        auto* row = new kit::V1WrapRow(8, 6, box);
        for (const char* name : {"read", "write", "deploy", "production-affecting", "billing",
                                 "admin", "rotate", "verify"}) {
            row->addWidget(new kit::Chip(QString::fromLatin1(name), kit::V1::accentText));
        }
        column->addWidget(box, 0, Qt::AlignLeft);
    }
    column->addStretch();
    return page;
}

QWidget* rowsAndFields() {
    QWidget* page = canvas();
    auto* column = static_cast<QVBoxLayout*>(page->layout());
    auto* list = new kit::Panel(8);
    auto* rows = list->contentLayout();
    rows->addWidget(new kit::V1Row(
        {QStringLiteral("Production deploy key"), QStringLiteral("GitHub · Work vault"),
         QStringLiteral("key.fill"), std::nullopt, true, [] {}},
        new kit::V1EnvironmentPill(QStringLiteral("prod"))));
    // Dividers are added by hand between rows and not after the last one, so a new row needs one
    // before it.
    rows->addWidget(new kit::V1RowDivider);
    // Title and subtitle are both too long for the row, and the empty function with the false flag
    // makes this a row without an action, unlike the first.
    rows->addWidget(new kit::V1Row({QStringLiteral("Staging database URL with a very long name "
                                                   "that is cut short at the edge of the row"),
                                    QStringLiteral("Neon · a subtitle that is also far too long "
                                                   "to fit on the one line it has"),
                                    QStringLiteral("cylinder.split.1x2"),
                                    std::nullopt,
                                    false,
                                    {}},
                                   new kit::V1EnvironmentPill(QStringLiteral("staging"))));
    rows->addWidget(new kit::V1RowDivider);
    rows->addWidget(new kit::V1Row({QStringLiteral("Plain row, no symbol"),
                                    std::nullopt,
                                    std::nullopt,
                                    std::nullopt,
                                    false,
                                    {}},
                                   caption(QStringLiteral("3 bindings"))));
    column->addWidget(list);

    // The label and field pairs get a layout of their own, so their spacing of 6 does not alter
    // the spacing between the page's sections.
    auto* form = new QVBoxLayout;
    form->setSpacing(6);
    form->addWidget(new kit::V1FieldLabel(QStringLiteral("Secret name")));
    auto* name = new QLineEdit(QStringLiteral("DATABASE_URL"));
    kit::applyV1TextFieldStyle(name);
    form->addWidget(name);
    form->addWidget(new kit::V1FieldLabel(QStringLiteral("Scope label")));
    // Left empty, because a placeholder shows only while a field has no text; the field above
    // shows the style with a value.
    auto* scope = new QLineEdit;
    scope->setPlaceholderText(QStringLiteral("my-worker"));
    kit::applyV1TextFieldStyle(scope);
    form->addWidget(scope);
    column->addLayout(form);
    // The first field holds focus once the window shows, so its accent border is seen.
    QTimer::singleShot(0, name, [name] {
        // The page is not yet in its final window while it is being built, so window() is asked
        // for here, when the timer fires on a later turn of the event loop. The window is
        // activated first, since a field takes keyboard focus only in the active window. With
        // `name` as the timer's context, nothing runs if the field is gone by then.
        QApplication::setActiveWindow(name->window());
        name->setFocus(Qt::OtherFocusReason);
    });

    // Both kinds appear in both tones: filled and outline with success and a false flag, then
    // filled and outline with warning and a true flag.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(new kit::V1TonedButton(kit::V1TonedButton::Kind::filled, kit::V1::success,
                                              false, QStringLiteral("Connect GitHub")));
    buttons->addWidget(new kit::V1TonedButton(kit::V1TonedButton::Kind::outline, kit::V1::success,
                                              false, QStringLiteral("Later")));
    buttons->addWidget(new kit::V1TonedButton(kit::V1TonedButton::Kind::filled, kit::V1::warning,
                                              true, QStringLiteral("Rotate")));
    buttons->addWidget(new kit::V1TonedButton(kit::V1TonedButton::Kind::outline, kit::V1::warning,
                                              true, QStringLiteral("Skip")));
    buttons->addStretch();
    column->addLayout(buttons);

    auto* pills = new QHBoxLayout;
    pills->setSpacing(8);
    // The pill takes the environment's name as text, so the list mixes the usual short names with
    // "qa" to show how different names are drawn.
    for (const char* environment : {"local", "dev", "staging", "prod", "qa"}) {
        pills->addWidget(new kit::V1EnvironmentPill(QString::fromLatin1(environment)));
    }
    pills->addStretch();
    column->addLayout(pills);
    column->addStretch();
    return page;
}

// The projects page's cards over the workspace document, two to a row, with one project
// of many environments whose chips wrap.
QWidget* projectCards() {
    QWidget* page = canvas();
    // The directory is removed when this function returns, so the document must be written and
    // loaded before then. That is done below, and the summaries are held in a vector of their own.
    QTemporaryDir directory;
    const std::filesystem::path path = directory.path().toStdString();
    // A fixed time in place of the clock, so the document is dated the same on each run.
    testing::FixtureWriter::write(testing::FixtureWriter::Scenario::workspace, path,
                                  Date(std::chrono::seconds(1'800'000'000)));
    std::vector<ProjectSummary> projects =
        ProjectsLandingProjection(MetadataStore(path).load()).projects();
    ProjectSummary crowded;
    crowded.name = "Storefront with a name long enough to be cut short at the card's edge";
    crowded.folder = "/home/owner/code/storefront";
    // Seven environments give more chips than one line of the card holds. Their index also sets
    // the details: 0, Production, is the one with the true flag, and 4, Laptop, is the local one
    // with a folder, while the others are cloud environments without one.
    for (int index = 0; index < 7; ++index) {
        const std::array<const char*, 7> names = {"Production", "Staging", "Preview", "QA",
                                                  "Laptop",     "CI",      "Demo"};
        // The index is the last byte of the id, which keeps the seven ids distinct and the same
        // from run to run. The index % 3 argument gives 0, 1, 2, 0, 1, 2, 0, which adds up to the
        // 6 set as bindingCount below, so a change to the loop should keep the two in step.
        crowded.environments.emplace_back(
            platform::UUID(platform::UUID::ByteArray{0x30, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0,
                                                     0, 0, static_cast<std::uint8_t>(index)}),
            platform::UUID(), names[static_cast<std::size_t>(index)],
            index == 4 ? EnvironmentKind::local : EnvironmentKind::cloud,
            index == 4 ? std::optional<std::string>("/home/owner/code/storefront") : std::nullopt,
            index == 0, index % 3, std::set<Operation>{}, 0, 0);
    }
    crowded.bindingCount = 6;
    crowded.providers = {Provider::github, Provider::vercel, Provider::stripe};
    projects.push_back(crowded);
    // A project with a name and nothing else, the opposite extreme to the crowded one: no folder,
    // environment or provider is set.
    ProjectSummary scratch;
    scratch.name = "Scratch";
    projects.push_back(scratch);

    auto* grid = new QGridLayout;
    grid->setSpacing(12);
    // Two columns of equal width, as the projects page lays its grid out.
    grid->setColumnStretch(0, 1);
    // Both columns need the same stretch; with a factor on one alone, that column would take the
    // spare width.
    grid->setColumnStretch(1, 1);
    for (std::size_t index = 0; index < projects.size(); ++index) {
        // Cards fill the grid row by row: index 3 goes to row 3 / 2 = 1 and column 3 % 2 = 1. With
        // an odd number of projects the last row has one card and keeps its second cell empty.
        grid->addWidget(new pages::ProjectCard(projects[index], [] {}), static_cast<int>(index / 2),
                        static_cast<int>(index % 2));
    }
    static_cast<QVBoxLayout*>(page->layout())->addLayout(grid);
    // Takes the height left over, so the cards are not stretched to fill the window.
    static_cast<QVBoxLayout*>(page->layout())->addStretch();
    return page;
}

}  // namespace kit_controls_gallery

std::vector<GalleryEntry> kitControlsGalleryEntries() {
    using namespace kit_controls_gallery;
    // The builders are listed without being called here. A new page needs a function that takes no
    // argument and returns the widget, plus a name and a size that shows all of its content.
    return {
        {"kit-switchers", switchers, QSize(720, 460)},
        {"kit-wrap-row", wrapRow, QSize(600, 300)},
        {"kit-rows-fields", rowsAndFields, QSize(620, 520)},
        {"projects-cards", projectCards, QSize(760, 640)},
    };
}

}  // namespace quorvane::gallery
