/*
 * Builds the home landing page: a command header above a canvas of featured, quick action and
 * browse rows. Each row is a HeightRow wrapping a builder that makes a fresh widget tree for a
 * given height and reads the model, catalog, tab choice and stealth setting as it runs. Model
 * changes, a stealth change, a tab choice and a crossing of the compact width all end in
 * rebuild(), which asks the rows to build again. Clicks go out through the callbacks in inputs_,
 * the services navigation or the notification bus, and the target page is opened before anything
 * is sent to it.
 */
#include "QuorvaneWindow/pages/home/HomeLandingView.hpp"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>
#include <memory>
#include <optional>
#include <utility>

#include "QuorvaneWindow/desktop/Symbols.hpp"
#include "QuorvaneWindow/kit/ControlLooks.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/HeightRow.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/LandingLayout.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Chrome.hpp"
#include "QuorvaneWindow/kit/V1GradientCard.hpp"
#include "QuorvaneWindow/kit/V1QuickAction.hpp"
#include "QuorvaneWindow/kit/V1Rows.hpp"
#include "QuorvaneWindow/kit/V1Sections.hpp"
#include "QuorvaneWindow/kit/V1SpotlightCard.hpp"
#include "QuorvaneWindow/kit/V1Switchers.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvanePresentation/content/services/SpotlightCardContent.hpp"
#include "QuorvanePresentation/projections/ConnectionAgentUse.hpp"
#include "QuorvanePlatform/Clock.hpp"

namespace quorvane::pages {

namespace home_landing_detail {

namespace content = ::quorvane::HomeContent;

// Draws the icon as one character of the symbol font, so the glyph's code point must fit in 16
// bits. The label is hidden from accessibility, which means whatever holds it has to carry the
// spoken name.
QLabel* symbol(std::string_view name, int size, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(QString(QChar(static_cast<char16_t>(desktop::Symbols::glyph(name)))), parent);
    label->setTextFormat(Qt::PlainText);
    QFont font{qText(desktop::Symbols::fontFamily)};
    // The size is in pixels, not points, so the icon keeps its proportion to the fixed margins
    // around it.
    font.setPixelSize(size);
    label->setFont(font);
    kit::setTextColour(label, colour);
    kit::accessibility::mark(label, kit::accessibility::Mark::Hidden);
    return label;
}

// Maps the content layer's accent to a theme colour. Violet leaves the switch and shares the final
// return, which also gives a value outside the listed ones a defined colour.
QColor accent(content::QuickActionCard::Accent value) {
    switch (value) {
        case content::QuickActionCard::Accent::cyan:
            return kit::V1::Category::cyan;
        case content::QuickActionCard::Accent::amber:
            return kit::V1::Category::amber;
        case content::QuickActionCard::Accent::rose:
            return kit::V1::Category::rose;
        case content::QuickActionCard::Accent::lime:
            return kit::V1::Category::lime;
        case content::QuickActionCard::Accent::violet:
            break;
    }
    return kit::V1::Category::violet;
}

// The pinned panel's dress: the dashboard panel's glass at corner 16.
class PanelFrame : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    // Paints only the backdrop. The scroll area inside must stay unfilled for this to show through
    // behind the rows.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        kit::V1::paintDashboardPanel(painter, QRectF(rect()), 16);
    }
};

// One pinned row: symbol, title over detail, and a chevron, the whole row a button.
kit::CardButton* pinnedRow(const content::PinnedRow& row, QWidget* parent) {
    auto* button = new kit::CardButton(6, parent);
    kit::focusRing(button, 6);
    button->setObjectName(QStringLiteral("pinned-") + qText(row.id));
    // The button speaks for the whole row, since its symbol and chevron are hidden from
    // accessibility.
    button->setAccessibleName(qText(content::pinnedRowLabel(row)));
    kit::accessibility::mark(button, kit::accessibility::Mark::Element);
    auto* line = new QWidget(button);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(8);
    auto* mark = symbol(row.symbol, 11, kit::V1::textSecondary, line);
    // A fixed 14 pixel column for an 11 pixel glyph keeps the titles of all rows on one left edge,
    // however wide each symbol is.
    mark->setFixedWidth(14);
    layout->addWidget(mark);
    auto* words = new QWidget(line);
    auto* column = new QVBoxLayout(words);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    column->addWidget(kit::plainLabel(
        qText(row.title), kit::systemFont(12, kit::V1::Weight::medium), kit::V1::text, words));
    column->addWidget(
        kit::plainLabel(qText(row.detail), kit::systemFont(10), kit::V1::textMuted, words));
    // The stretch gives the words all spare width and so pushes the chevron to the right edge.
    layout->addWidget(words, 1);
    layout->addWidget(symbol("chevron.right", 9, kit::V1::textMuted, line));
    button->contentLayout()->addWidget(line);
    return button;
}

}  // namespace home_landing_detail

namespace hl = home_landing_detail;
namespace hl_content = ::quorvane::HomeContent;

// The model and the navigation in the inputs must be set, because they are used without a null
// check. The defaults, the bus and the callbacks may be absent, and each use of them tests for
// that.
HomeLandingView::HomeLandingView(Inputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    setObjectName(QStringLiteral("home-landing"));
    auto* body = new QVBoxLayout(this);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);

    auto* connectService = new kit::PrimaryButton(qText(hl_content::connectService), false);
    connectService->setObjectName(QStringLiteral("connect-service"));
    connectService->setAccessibleDescription(qText(hl_content::connectServiceHint));
    connectService->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(connectService, &QAbstractButton::clicked, this, [this] { open(ShellPage::services); });
    header_ =
        new kit::V1CommandHeader(qText(hl_content::title), std::nullopt, {},
                                 qText(hl_content::searchPlaceholder), {}, {connectService}, this);
    header_->setNavigationToggle(inputs_.navigationToggle);
    // Kept and never read: the header's search drives nothing on this page.
    connect(header_->searchField(), &kit::V1SearchField::queryChanged, this,
            [this](const QString& query) { query_ = query; });
    body->addWidget(header_);

    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("home-canvas"));
    // The canvas asks this function for a row widget per section. The row gets a builder, not
    // finished content, so it can be built again later with a new height or new data.
    canvas_ = new kit::LandingCanvas(page, hl_content::canvasSpacing,
                                     [this](const kit::LandingSection& section) {
        QWidget* row = nullptr;
        if (section.id == hl_content::featuredSection.id) {
            row = new kit::HeightRow([this](qreal height) { return featuredRow(height); });
        } else if (section.id == hl_content::quickActionsSection.id) {
            row = new kit::HeightRow([this](qreal height) { return quickActions(height); });
        } else {
            // Any section id other than the two tested above lands here, so a new section needs
            // its own branch or it shows a second browse rail.
            row = new kit::HeightRow([this](qreal height) { return browseRail(height); });
        }
        row->setObjectName(QStringLiteral("row-") + qText(section.id));
        return row;
    });
    std::vector<kit::LandingSection> sections;
    // The same list drives rebuild(), which finds the rows by these ids. Both places must keep
    // using one source, or some rows would stop refreshing.
    for (const hl_content::SectionSize& size : hl_content::landingSections()) {
        sections.push_back({std::string(size.id), size.ideal, size.minimum});
    }
    canvas_->setSections(std::move(sections));
    body->addWidget(page, 1);

    connect(inputs_.model, &WorkspaceModel::changed, this, [this](WorkspaceModel::Aspects aspects) {
        // What agents can do with a connection moves the spotlight's pill too.
        if (aspects & (WorkspaceModel::StateAspect | WorkspaceModel::AgentUseAspect)) {
            rebuild();
        }
    });
    if (inputs_.defaults) {
        connect(inputs_.defaults, &desktop::Defaults::changed, this, [this](const QString& key) {
            // The signal fires for other settings too, so the key is compared first. This catches
            // a stealth change made elsewhere while the page exists.
            if (key == QStringLiteral("quorvane.stealth")) {
                rebuild();
            }
        });
    }
}

// Worked out from the current width at each call, so builders and resizeEvent() agree on the
// layout during the same pass.
bool HomeLandingView::isCompact() const {
    return hl_content::isCompact(width());
}

// Without a defaults store stealth reads as off, and a store with no saved value gives the same
// answer.
bool HomeLandingView::stealth() const {
    return inputs_.defaults && inputs_.defaults->boolean("quorvane.stealth", false);
}

// Rebuilds the row that holds the tab switcher itself, so a switcher's own handler must queue this
// call and not make it directly.
void HomeLandingView::setPinnedTab(PinnedTab tab) {
    pinnedTab_ = tab;
    rebuild();
}

void HomeLandingView::setBrowseTab(BrowseTab tab) {
    browseTab_ = tab;
    rebuild();
}

void HomeLandingView::setNavigationToggle(std::optional<kit::CompactNavigationToggle> toggle) {
    header_->setNavigationToggle(std::move(toggle));
}

// An injected bus wins over the shared one, which lets the opener keep this page's notifications
// apart from the rest.
desktop::NotificationBus& HomeLandingView::bus() const {
    return inputs_.bus ? *inputs_.bus : desktop::NotificationBus::shared();
}

// Does nothing when no callback was given, so callers need no check of their own before they go on
// to post or navigate.
void HomeLandingView::open(ShellPage page) {
    if (inputs_.openPage) {
        inputs_.openPage(page);
    }
}

// Reads the present value, flips it and hands it to one writer only: the callback if there is one,
// else the defaults store. With stealth off, for example, on becomes true and that is the value
// passed along.
void HomeLandingView::toggleStealth() {
    const bool on = !stealth();
    if (inputs_.setStealth) {
        inputs_.setStealth(on);
    } else if (inputs_.defaults) {
        inputs_.defaults->set("quorvane.stealth", on);
    }
    // Needed for the callback path, where nothing here shows that the defaults signal will fire.
    // On the other path it may repeat a rebuild, which costs time but changes nothing.
    rebuild();
}

// Refreshes all rows, even if only one depends on what changed. canvas_ must exist by now.
void HomeLandingView::rebuild() {
    for (const hl_content::SectionSize& size : hl_content::landingSections()) {
        // The cast gives null for a section with no row or with another kind of widget, and that
        // section is then skipped.
        if (auto* row = dynamic_cast<kit::HeightRow*>(canvas_->rowWidget(std::string(size.id)))) {
            row->rebuild();
        }
    }
}

void HomeLandingView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kit::V1::bg);
}

// Runs each time the page is shown, not just the first, so the stealth state is applied again
// after the page has been hidden.
void HomeLandingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (inputs_.applyStealth) {
        inputs_.applyStealth(stealth());
    }
}

void HomeLandingView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The compact switch at 860 points changes the featured and browse rows.
    const bool compact = isCompact();
    // Rebuilds only when the width crosses the switch. Going from 800 to 840 changes nothing,
    // while 840 to 900 swaps the layout once; without the test, dragging the window edge would
    // rebuild the rows at each step.
    if (compactShown_ != compact) {
        compactShown_ = compact;
        rebuild();
    }
}

// Returns a widget without a parent, as the other row builders do, so the row that called it has
// to take it over.
QWidget* HomeLandingView::featuredRow(qreal height) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    std::vector<kit::SpotlightFeature> features;
    const QuorvaneMetadata& state = inputs_.model->state();
    // Read once and captured by value, so the connections of both cards are judged at the same
    // moment.
    const Date now = platform::SystemClock::shared().now();
    for (const CatalogProvider& provider : inputs_.nav->catalog().spotlight(2)) {
        features.push_back(
            {provider, spotlightCardContent(provider, state.connections,
                                            [this, now](const Connection& connection) {
                                                return inputs_.model->agentUse(connection, now);
                                            })});
    }
    // The callbacks are handed to another widget, so they hold a guarded pointer. It turns null
    // when the view is destroyed, and a late call then does nothing.
    QPointer<HomeLandingView> self(this);
    auto openDetail = [self](const CatalogProvider& provider) {
        // The page opens first: opening it resets the services navigation.
        if (self) {
            self->open(ShellPage::services);
            self->inputs_.nav->setDetail(provider);
        }
    };
    // Both callback arguments get the same function, so either one ends on the services page with
    // that provider's detail.
    auto* pager = new kit::V1SpotlightRow(std::move(features), height, openDetail, openDetail, {}, row);
    pager->setObjectName(QStringLiteral("home-spotlight"));
    layout->addWidget(pager, 1, Qt::AlignTop);
    // In the compact layout the panel is not built at all and the spotlight takes the full width.
    // Otherwise the equal stretch of 1 splits the row in half.
    if (!isCompact()) {
        layout->addWidget(pinnedPanel(hl_content::pinnedPanelHeight(height)), 1, Qt::AlignTop);
    }
    return row;
}

QWidget* HomeLandingView::pinnedPanel(qreal height) {
    auto* panel = new hl::PanelFrame;
    panel->setObjectName(QStringLiteral("home-pinned"));
    // Widget heights are whole pixels, so a computed height of 300.6 becomes 301.
    panel->setFixedHeight(qRound(height));
    panel->setAccessibleName(qText(hl_content::pinnedTabLabel(pinnedTab_)));
    kit::accessibility::mark(panel, kit::accessibility::Mark::Container);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* tabs = new QWidget(panel);
    auto* tabRow = new QHBoxLayout(tabs);
    tabRow->setContentsMargins(16, 12, 16, 12);
    tabRow->setSpacing(12);
    tabRow->addWidget(hl::symbol("pin", 13, kit::V1::textSecondary, tabs));
    using Tabs = kit::V1TitleTabs<PinnedTab>;
    std::vector<Tabs::Option> options;
    for (PinnedTab tab : {PinnedTab::projects, PinnedTab::vault}) {
        options.push_back({tab, qText(hl_content::pinnedTabLabel(tab))});
    }
    // The switcher holds no choice of its own here: it reads pinnedTab_ through the first function
    // and reports a click through the second.
    auto* switcher = new Tabs(options,
                              kit::Selection<PinnedTab>{[this] { return pinnedTab_; },
                                                        [this](const PinnedTab& tab) {
                                                            // setPinnedTab() rebuilds the row this switcher sits
                                                            // in, so the call is queued until its click handling
                                                            // has returned. With this as the context object, a
                                                            // pending call is dropped if the view goes away
                                                            // first.
                                                            QMetaObject::invokeMethod(
                                                                this, [this, tab] { setPinnedTab(tab); },
                                                                Qt::QueuedConnection);
                                                        }},
                              14, qText(hl_content::pinnedKindLabel), tabs);
    switcher->setObjectName(QStringLiteral("pinned-kind"));
    tabRow->addWidget(switcher);
    tabRow->addStretch(1);
    column->addWidget(tabs);
    column->addWidget(new kit::V1RowDivider(panel, kit::V1::border));
    auto* area = new QScrollArea(panel);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    // An opaque viewport would cover the glass that PanelFrame paints.
    area->viewport()->setAutoFillBackground(false);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    kit::darkScrollBar(area->verticalScrollBar());
    area->setWidget(pinnedList());
    // Must follow setWidget(), because QScrollArea turns the background fill on for the widget it
    // is given.
    area->widget()->setAutoFillBackground(false);
    column->addWidget(area, 1);
    return panel;
}

// Lists the rows for the current tab from the model's present state. The empty text, the rows and
// the "more" line are handled independently, so the content decides which of them appear.
QWidget* HomeLandingView::pinnedList() {
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("pinned-list"));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    const QuorvaneMetadata& state = inputs_.model->state();
    const bool vault = pinnedTab_ == PinnedTab::vault;
    // Both tabs yield the same PinnedList shape, so only the click targets below still need to
    // know which one is shown.
    const hl_content::PinnedList pinned = vault ? hl_content::pinnedVault(state) : hl_content::pinnedProjects(state);
    if (pinned.empty) {
        auto* empty = new kit::V1PanelEmpty(qText(*pinned.empty), list);
        empty->setObjectName(QStringLiteral("pinned-empty"));
        column->addWidget(empty);
    }
    for (const hl_content::PinnedRow& row : pinned.rows) {
        kit::CardButton* button = hl::pinnedRow(row, list);
        // The id and title are copied because the row belongs to a local list that is gone by the
        // time of a click.
        const std::string id = row.id;
        const std::string title = row.title;
        connect(button, &QAbstractButton::clicked, this, [this, vault, id, title] {
            if (vault) {
                open(ShellPage::vault);
                inputs_.model->setSelectedVaultItemID(UUID::parse(id));
            } else {
                // A project is passed on by its title in a notification, unlike a vault item,
                // whose id is set on the model. The page is opened first in both cases.
                open(ShellPage::projects);
                bus().post(qText(hl_content::openProjectNotification), title);
            }
        });
        column->addWidget(button);
    }
    if (pinned.more) {
        auto* more = new QLabel(qText(*pinned.more), list);
        more->setTextFormat(Qt::PlainText);
        more->setObjectName(QStringLiteral("pinned-more"));
        auto* button = new kit::CardButton(6, list);
        kit::focusRing(button, 6);
        button->setObjectName(QStringLiteral("pinned-more-button"));
        // The accessible name comes from the visible label, so the two cannot drift apart.
        button->setAccessibleName(more->text());
        more->setFont(kit::systemFont(10));
        kit::setTextColour(more, kit::V1::accentText);
        button->contentLayout()->setContentsMargins(0, 4, 0, 0);
        button->contentLayout()->addWidget(more);
        // Fixed when the list is built. That is enough, since changing the tab builds a new list
        // with a new target.
        const ShellPage target = vault ? ShellPage::vault : ShellPage::projects;
        connect(button, &QAbstractButton::clicked, this, [this, target] { open(target); });
        column->addWidget(button);
    }
    // Takes up the spare height so that a short list stays at the top and its rows are not spread
    // apart.
    column->addStretch(1);
    return list;
}

QWidget* HomeLandingView::quickActions(qreal height) {
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new kit::V1SectionHeading(qText(hl_content::quickActionsHeading),
                                                QStringLiteral("bolt.fill"), 20, nullptr, holder));
    // One body height, derived from the row's height, sets both the gap between cards and the
    // height of each card.
    const qreal body = hl_content::bodyHeight(height);
    auto* grid = new QGridLayout();
    grid->setContentsMargins(0, 0, 0, 0);
    const int spacing = qRound(hl_content::quickActionSpacing(body));
    grid->setHorizontalSpacing(spacing);
    grid->setVerticalSpacing(spacing);
    grid->setObjectName(QStringLiteral("home-quick-grid"));
    int index = 0;
    // The stealth state feeds the card content, which is why a toggle has to be followed by a
    // rebuild.
    for (const hl_content::QuickActionCard& card : hl_content::quickActionCards(stealth())) {
        std::function<void()> action;
        // There is no default branch, so an action added to the enum needs a case here; without
        // one its card would get an empty function.
        switch (card.action) {
            case hl_content::QuickAction::addSecret:
                action = [this] {
                    // The page is opened before the add request is posted, so the switch to the
                    // vault has been asked for when listeners hear it.
                    open(ShellPage::vault);
                    bus().post(qText(hl_content::addItemNotification));
                };
                break;
            case hl_content::QuickAction::connectProvider:
                action = [this] { open(ShellPage::services); };
                break;
            case hl_content::QuickAction::agentInstructions:
                action = [this] {
                    if (inputs_.openSettings) {
                        inputs_.openSettings(SettingsSection::mcp);
                    }
                };
                break;
            case hl_content::QuickAction::stealth:
                action = [this] {
                    // The toggle rebuilds the row that owns the clicked card, so it waits in the
                    // event queue until the click has finished.
                    QMetaObject::invokeMethod(this, [this] { toggleStealth(); }, Qt::QueuedConnection);
                };
                break;
        }
        auto* built = new kit::V1QuickActionCard(
            qText(card.title),
            card.detail ? std::optional<QString>(qText(*card.detail)) : std::nullopt,
            qText(card.symbol), hl::accent(card.accent), true, body, std::move(action), holder);
        built->setObjectName(QStringLiteral("home-quick-") + qText(card.id));
        // An explicit minimum overrides the one Qt takes from the card's contents. Long titles
        // then cannot make one column wider than the others in a narrow window.
        built->setMinimumWidth(10);
        built->setFixedHeight(qRound(body));
        grid->addWidget(built, 0, index);
        // Equal stretch on each used column shares the width evenly, whatever the number of cards.
        grid->setColumnStretch(index, 1);
        ++index;
    }
    column->addLayout(grid);
    column->addStretch(1);
    // Puts the rounded gap on the holder as a dynamic property, readable without searching for the
    // nested grid layout.
    holder->setProperty("gridSpacing", spacing);
    return holder;
}

// Lays a heading with tabs and a link over a single line of cards. Like the other builders it
// keeps no widgets, so a change of tab or width is handled by building it anew.
QWidget* HomeLandingView::browseRail(qreal height) {
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("home-browse"));
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* heading = new QWidget(holder);
    heading->setFixedHeight(24);
    auto* headingRow = new QHBoxLayout(heading);
    headingRow->setContentsMargins(0, 0, 0, 0);
    headingRow->setSpacing(12);
    headingRow->addWidget(hl::symbol("square.grid.2x2", 15, kit::V1::textSecondary, heading));
    QFont titleFont = kit::systemFont(20, kit::V1::Weight::semibold);
    // Absolute spacing is measured in pixels, so letters sit 0.4 pixels closer together, not 0.4
    // percent.
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.4);
    auto* title =
        kit::plainLabel(qText(hl_content::browseHeading), titleFont, kit::V1::text, heading);
    kit::accessibility::mark(title, kit::accessibility::Mark::Heading);
    headingRow->addWidget(title);
    auto* divider = new kit::V1RowDivider(heading, kit::V1::border);
    // One pixel wide and 18 high makes the row divider a short upright line between the title and
    // the tabs.
    divider->setFixedSize(1, 18);
    headingRow->addWidget(divider);
    using Tabs = kit::V1TitleTabs<BrowseTab>;
    std::vector<Tabs::Option> options;
    for (BrowseTab tab : {BrowseTab::useCases, BrowseTab::industries}) {
        options.push_back({tab, qText(hl_content::browseTabLabel(tab))});
    }
    auto* switcher = new Tabs(options,
                              kit::Selection<BrowseTab>{[this] { return browseTab_; },
                                                        [this](const BrowseTab& tab) {
                                                            // Queued for the same reason as the pinned tabs:
                                                            // setBrowseTab() rebuilds the row that contains this
                                                            // switcher.
                                                            QMetaObject::invokeMethod(
                                                                this, [this, tab] { setBrowseTab(tab); },
                                                                Qt::QueuedConnection);
                                                        }},
                              20, qText(hl_content::browseByLabel), heading);
    switcher->setObjectName(QStringLiteral("browse-by"));
    headingRow->addWidget(switcher);
    headingRow->addStretch(1);
    auto* viewAll = new kit::V1ViewAllLink(qText(hl_content::viewAll), true, [this] {
        // Opening the services page resets its navigation, so the destination has to be set
        // afterwards or it would be lost.
        open(ShellPage::services);
        inputs_.nav->go(ServicesDestination::allServices());
    });
    viewAll->setObjectName(QStringLiteral("browse-view-all"));
    headingRow->addWidget(viewAll);
    column->addWidget(heading);

    const qreal cardHeight = hl_content::bodyHeight(height);
    auto* cards = new QHBoxLayout();
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(12);
    const std::vector<hl_content::BrowseItem> items = hl_content::browseItems(browseTab_, inputs_.nav->catalog());
    // The count depends on the number of items and on the compact layout. It must not exceed
    // items.size(), because the loop indexes the list without a further check.
    const std::size_t shown = hl_content::browseCardCount(items.size(), isCompact());
    for (std::size_t index = 0; index < shown; ++index) {
        const hl_content::BrowseItem& item = items[index];
        kit::V1GradientCard::Fields fields;
        fields.symbol = qText(item.symbol);
        fields.title = qText(item.title);
        fields.detail = qText(item.detail);
        fields.callToAction = qText(hl_content::browseFooter);
        // The gradient follows the card's position, not its item, so the first card looks the same
        // under either tab.
        fields.gradient = hl_content::browseGradient(index);
        fields.height = cardHeight;
        fields.accessibilityLabel = qText(hl_content::browseCardLabel(item));
        // Copied for the click handler, because the item list is local to this build.
        const ServicesDestination destination = item.destination;
        auto* card = new kit::V1GradientCard(std::move(fields), [this, destination] {
            open(ShellPage::services);
            inputs_.nav->go(destination);
        }, holder);
        card->setObjectName(QStringLiteral("browse-") + qText(item.id));
        // Each card has the same stretch, so the cards shown share the width equally, while top
        // alignment keeps them directly under the heading.
        cards->addWidget(card, 1, Qt::AlignTop);
    }
    // With no cards there is nothing to take the width, so a stretch fills the line instead.
    if (shown == 0) {
        cards->addStretch(1);
    }
    column->addLayout(cards);
    column->addStretch(1);
    return holder;
}

}  // namespace quorvane::pages
