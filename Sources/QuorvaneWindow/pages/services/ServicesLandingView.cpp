/*
 * Runs the services area: a landing of three rows, a list of service cards or one provider's page,
 * under a command header, with a connect panel that slides in from the right. ServicesNavigation
 * holds where the owner is and WorkspaceModel holds the connections. Clicks mostly write to one of
 * these, and their changed signals come back here to redraw the header, the body or the panel. The
 * landing's rows and an open provider page are kept and updated in place where possible, while the
 * list is built again. Replaced widgets are hidden first and deleted later, since the click that
 * replaced them may still be running inside them.
 */
#include "QuorvaneWindow/pages/services/ServicesLandingView.hpp"

#include <QEasingCurve>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVariantAnimation>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "QuorvaneWindow/kit/ControlLooks.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/HeightRow.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/LandingLayout.hpp"
#include "QuorvaneWindow/kit/ProviderMarkAssets.hpp"
#include "QuorvaneWindow/kit/ProviderPageSections.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1ChecklistHero.hpp"
#include "QuorvaneWindow/kit/V1Chrome.hpp"
#include "QuorvaneWindow/kit/V1QuickAction.hpp"
#include "QuorvaneWindow/kit/V1Rows.hpp"
#include "QuorvaneWindow/kit/V1Sections.hpp"
#include "QuorvaneWindow/kit/V1SpotlightCard.hpp"
#include "QuorvaneWindow/kit/V1SpotlightPager.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/kit/PlainText.hpp"
#include "QuorvaneWindow/pages/services/ProviderDetailView.hpp"
#include "QuorvaneWindow/pages/services/V1DestinationViews.hpp"
#include "QuorvaneWindow/pages/services/V1ServiceCard.hpp"
#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePresentation/content/services/SpotlightCardContent.hpp"
#include "QuorvanePresentation/projections/ConnectionAgentUse.hpp"
#include "QuorvanePresentation/navigation/DeepLinks.hpp"
#include "QuorvanePresentation/navigation/SettingsSections.hpp"

namespace quorvane::pages {

namespace services_landing {

using kit::provider_ui::wrapped;
using kit::provider_ui::chip;
using kit::provider_ui::column;
namespace landing = ServicesLandingContent;

QWidget* heading(const QString& title, std::optional<QString> symbol, QWidget* trailing = nullptr) {
    return new kit::V1SectionHeading(title, std::move(symbol), 20, trailing);
}

// The featured provider on a small gradient tile: mark and name, the value line, then
// "Connect" or "Manage" and "Details" at the bottom.
class CompactServicesSpotlight : public QWidget {
  public:
    // The texts come from landing::compactSpotlight(), which is told whether the provider is
    // connected. That flag is fixed for the card's life, so a change of connection shows once the
    // card is built again.
    CompactServicesSpotlight(const CatalogProvider& provider, bool connected, kit::SpotlightTone tone,
                             std::function<void()> onPrimary, std::function<void()> onDetails)
        : tone_(tone) {
        const landing::CompactSpotlight content = landing::compactSpotlight(provider, connected);
        setObjectName(QStringLiteral("compact-spotlight-") + qText(provider.id));
        QVBoxLayout* stack = column(this, 8, 12);
        auto* header = new QWidget(this);
        QHBoxLayout* headerRow = kit::provider_ui::across(header, 8);
        headerRow->addWidget(new kit::ProviderMark(provider, 20, header));
        auto* name = new kit::ClampedText(
            qText(content.name), kit::systemFont(14, kit::V1::Weight::bold), Qt::white, 1, header);
        name->setObjectName(QStringLiteral("compact-spotlight-name"));
        headerRow->addWidget(name, 1);
        stack->addWidget(header);
        QColor muted = Qt::white;
        muted.setAlphaF(0.78F);
        auto* value =
            new kit::ClampedText(qText(content.valueLine), kit::systemFont(12), muted, 2, this);
        value->setObjectName(QStringLiteral("compact-spotlight-value"));
        stack->addWidget(value);
        stack->addStretch(1);
        auto* buttons = new QWidget(this);
        QHBoxLayout* buttonRow = kit::provider_ui::across(buttons, 8);
        primary_ = new kit::V1GradientButton(kit::V1GradientButton::Style::inverse,
                                             qText(content.primaryTitle), buttons);
        primary_->setObjectName(QStringLiteral("compact-spotlight-primary"));
        // The callback is copied into the lambda, so it lives as long as the button. An empty
        // std::function would throw when called, so a card given no action has a button that does
        // nothing.
        QObject::connect(primary_, &QAbstractButton::clicked, primary_, [onPrimary] {
            if (onPrimary) {
                onPrimary();
            }
        });
        auto* details = new kit::V1GradientButton(kit::V1GradientButton::Style::onGradient,
                                                  QStringLiteral("Details"), buttons);
        details->setObjectName(QStringLiteral("compact-spotlight-details"));
        details->setAccessibleName(qText(content.detailsLabel));
        QObject::connect(details, &QAbstractButton::clicked, details, [onDetails] {
            if (onDetails) {
                onDetails();
            }
        });
        buttonRow->addWidget(primary_);
        buttonRow->addWidget(details);
        buttonRow->addStretch(1);
        stack->addWidget(buttons);
        setAccessibleName(qText(content.accessibleName));
        kit::accessibility::mark(this, kit::accessibility::Mark::Container);
    }

  protected:
    // The gradient runs from the top left corner to the bottom right, with the tone's three
    // colours at the start, the middle and the end. Filling the rounded path instead of the whole
    // rectangle leaves the corners showing what lies behind the card.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = rect();
        const std::array<QColor, 3> colours = kit::spotlightColours(tone_);
        QLinearGradient gradient(bounds.topLeft(), bounds.bottomRight());
        gradient.setColorAt(0, colours[0]);
        gradient.setColorAt(0.5, colours[1]);
        gradient.setColorAt(1, colours[2]);
        painter.fillPath(kit::squirclePath(bounds, 16), gradient);
    }

  private:
    kit::SpotlightTone tone_;
    QAbstractButton* primary_ = nullptr;
};

// The pager builds a card once, at the width it first lays out; a card of the wrong form
// for the width it has now (compact below 430 points) is built again after each resize.
class SpotlightFormKeeper : public QObject {
  public:
    // The pager is the parent, so the keeper is deleted with it and needs no owner of its own.
    // Each new pager needs its own keeper, which spotlightRow() makes.
    explicit SpotlightFormKeeper(kit::V1SpotlightPager* pager) : QObject(pager), pager_(pager) {
        pager->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == pager_ && event->type() == QEvent::Resize) {
            // An event filter runs before the pager handles its own resize, so cardWidth() could
            // still tell the old width here. The zero timer asks for it after the event has been
            // dealt with, and the QPointer covers a pager that is gone by then.
            QPointer<kit::V1SpotlightPager> pager(pager_);
            QTimer::singleShot(0, this, [pager] {
                if (!pager) {
                    return;
                }
                const bool compact = landing::isCompactSpotlight(pager->cardWidth());
                pager->updateCards([compact](int, QWidget* card) {
                    // True means the card already has the right form. At a card width of 400,
                    // compact is true: a compact card gives true == true and stays, while a full
                    // card gives false == true and is built again. CompactServicesSpotlight has no
                    // Q_OBJECT macro, so the test needs dynamic_cast and not qobject_cast.
                    return (dynamic_cast<CompactServicesSpotlight*>(card) != nullptr) == compact;
                });
            });
        }
        // The event is just watched; returning true would keep the resize from reaching the pager.
        return false;
    }

  private:
    kit::V1SpotlightPager* pager_;
};

// A row of labels, each with the check mark once its step is done.
QWidget* progressLabel(const QString& text, bool done, QWidget* parent) {
    auto* line = new QWidget(parent);
    QHBoxLayout* row = kit::provider_ui::across(line, 6);
    row->addWidget(kit::symbolView(done ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                                   12, QFont::Normal, done ? kit::V1::success : kit::V1::text, line));
    row->addWidget(kit::plainLabel(text, kit::systemFont(12), kit::V1::text, line), 1);
    // The check mark is a drawing, so the state is also put into words: a finished step is named
    // "Connect a service, done", an open one just "Connect a service".
    line->setAccessibleName(text + (done ? QStringLiteral(", done") : QString()));
    return line;
}

}  // namespace services_landing

// The navigation and the model must both be set: they are read while the header and body are first
// drawn and connected without a test. The defaults, bus, opener, clock and panel factory may be
// absent, and the places that use them check for that.
ServicesLandingView::ServicesLandingView(Inputs inputs, QWidget* parent)
    : QWidget(parent),
      inputs_(std::move(inputs)),
      routes_(inputs_.routes ? *inputs_.routes : DevelopmentRoutes::process()) {
    using namespace services_landing;
    setObjectName(QStringLiteral("services-landing"));
    column_ = new QWidget(this);
    column_->setObjectName(QStringLiteral("services-page"));
    columnLayout_ = new QVBoxLayout(column_);
    columnLayout_->setContentsMargins(0, 0, 0, 0);
    columnLayout_->setSpacing(0);
    refreshHeader();
    refreshBody();

    // slide_ has to exist before refreshPanel() runs, because a panel request already waiting in
    // the navigation starts the animation there, and placePanel() reads its state.
    slide_ = new QVariantAnimation(this);
    slide_->setDuration(panelMilliseconds);
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // Both control points sit at height 1, so the panel covers most of its way early and then
    // settles slowly into place.
    curve.addCubicBezierSegment(QPointF(0.16, 1.0), QPointF(0.3, 1.0), QPointF(1, 1));
    slide_->setEasingCurve(curve);
    connect(slide_, &QVariantAnimation::valueChanged, this, [this] { placePanel(); });
    refreshPanel();

    connect(inputs_.nav, &ServicesNavigation::changed, this, &ServicesLandingView::navigationChanged);
    connect(inputs_.model, &WorkspaceModel::changed, this, [this](WorkspaceModel::Aspects aspects) {
        // The reconnect route needs the provider's connections, so it waits until the model has
        // loaded them.
        if (aspects & WorkspaceModel::LoadedAspect && inputs_.model->hasLoaded()) {
            applyRegionReconnectRoute();
        }
        // On the landing refreshBody() rebuilds the spotlight row too, so a change that carries a
        // verification aspect along with a state aspect needs nothing from the branch below.
        if (aspects & (WorkspaceModel::StateAspect | WorkspaceModel::AgentUseAspect)) {
            refreshBody();
        } else if (aspects & (WorkspaceModel::ActivityAspect | WorkspaceModel::VerifyingAspect)) {
            // Only a verification of the reminders' connection that starts or ends, or a
            // change of what it waits for, draws them again: their button is pressable
            // again only once they are drawn after the verification ended.
            if (canvas_ != nullptr && remindersVerification() != shownReminders_) {
                // remindersRail() stores a new shownReminders_ as it draws, so the next activity
                // change that alters nothing about this verification compares equal and causes no
                // redraw.
                if (auto* row = dynamic_cast<kit::HeightRow*>(canvas_->rowWidget("spotlight"))) {
                    row->rebuild();
                }
            }
        }
    });
    if (inputs_.defaults != nullptr) {
        connect(inputs_.defaults, &desktop::Defaults::changed, this, [this](const QString& key) {
            // setChecklistDismissed() writes the setting and draws nothing, so this is where the
            // reminders learn of it. A change of the key made elsewhere through the same defaults
            // is followed as well.
            if (key == qText(checklistDismissedKey) && canvas_ != nullptr) {
                if (auto* row = dynamic_cast<kit::HeightRow*>(canvas_->rowWidget("spotlight"))) {
                    row->rebuild();
                }
            }
        });
    }
    // A model that finished loading before this view was connected may send no further loaded
    // change, so the route is tried here too.
    if (inputs_.model->hasLoaded()) {
        applyRegionReconnectRoute();
    }
}

// The last value says whether a provider's page is open. Together with the destination and the
// query, it is what the landing rules are given to tell the landing from the other bodies.
ServicesLandingContent::NavigationState ServicesLandingView::navigationState() const {
    using namespace services_landing;
    return {inputs_.nav->destination(), inputs_.nav->query(), inputs_.nav->detail().has_value()};
}

bool ServicesLandingView::isLanding() const {
    return ServicesLandingContent::isLanding(navigationState());
}

// The time is read once, when the function is made, so the connections judged through one such
// function are measured against the same moment. Ask for a new function for each drawing; a kept
// one would go on judging by its old time.
ServicesLandingContent::AgentUseOf ServicesLandingView::agentUseOf() const {
    const Date now = inputs_.now ? inputs_.now() : platform::SystemClock::shared().now();
    return [model = inputs_.model, now](const Connection& connection) {
        return model->agentUse(connection, now);
    };
}

bool ServicesLandingView::checklistDismissed() const {
    using namespace services_landing;
    return inputs_.defaults != nullptr && inputs_.defaults->boolean(checklistDismissedKey, false);
}

// Without defaults the call has no effect and checklistDismissed() goes on answering false.
void ServicesLandingView::setChecklistDismissed(bool dismissed) {
    using namespace services_landing;
    if (inputs_.defaults != nullptr) {
        inputs_.defaults->set(checklistDismissedKey, dismissed);
    }
}

void ServicesLandingView::setShellSize(WindowSize size) {
    using namespace services_landing;
    // The column counts are compared before the new size is stored, as both would be equal
    // afterwards. The grid exists just in the list, so the landing and an open provider page
    // aren't drawn again, and a resize that keeps the column count leaves the list alone too.
    const bool columnsChange =
        landing::gridColumns(size.width) != landing::gridColumns(inputs_.shellSize.width);
    inputs_.shellSize = size;
    if (columnsChange && !isLanding() && !inputs_.nav->detail()) {
        refreshBody();
    }
}

void ServicesLandingView::setNavigationToggle(std::optional<kit::CompactNavigationToggle> toggle) {
    using namespace services_landing;
    // A copy is kept because refreshHeader() replaces the header and must give the new one the
    // same toggle.
    inputs_.navigationToggle = toggle;
    header_->setNavigationToggle(std::move(toggle));
}

void ServicesLandingView::paintEvent(QPaintEvent*) {
    using namespace services_landing;
    QPainter painter(this);
    painter.fillRect(rect(), kit::V1::bg);
}

// column_ is sized by hand and not by a layout, so that the connect panel can lie over it. The
// panel's place depends on this view's width and height, so it is set again after each resize.
void ServicesLandingView::resizeEvent(QResizeEvent* event) {
    using namespace services_landing;
    QWidget::resizeEvent(event);
    column_->setGeometry(rect());
    placePanel();
}

// The pointer leads into the model's own connections, and null means the provider has none. Use it
// straight away and don't hold it across a change of the model; the callbacks of the cards ask
// again at the click for this reason.
const Connection* ServicesLandingView::connection(const CatalogProvider& provider) const {
    using namespace services_landing;
    return landing::connection(inputs_.model->state().connections, provider);
}

void ServicesLandingView::activateCTA(const CatalogProvider& provider) {
    using namespace services_landing;
    // The connection is looked up at the click, so a card drawn before the provider was connected
    // still leads to the provider's page. The provider's id goes along with the panel request as
    // the card that gets the keyboard back in closeConnectPanel().
    switch (landing::activateCTA(provider, connection(provider) != nullptr)) {
        case landing::CardEffect::openPanelToConnect:
            inputs_.nav->openConnectPanel(provider, ConnectPanelPurpose::connect(), provider.id);
            break;
        case landing::CardEffect::openProvider:
            inputs_.nav->setDetail(provider);
            break;
        case landing::CardEffect::nothing:
        case landing::CardEffect::openPanelOnOverview:
            break;
    }
}

// A connected provider has its own page to show. One without a connection gets the overview in the
// connect panel, with the card remembered for the return of the keyboard.
void ServicesLandingView::openOverview(const CatalogProvider& provider) {
    using namespace services_landing;
    if (landing::openOverview(connection(provider) != nullptr) == landing::CardEffect::openProvider) {
        inputs_.nav->setDetail(provider);
    } else {
        inputs_.nav->openConnectPanel(provider, ConnectPanelPurpose::overview(), provider.id);
    }
}

void ServicesLandingView::closeConnectPanel() {
    using namespace services_landing;
    // The target is read before the panel is cleared, since clearing the request may drop it as
    // well.
    const std::optional<std::string> target = inputs_.nav->panelReturnFocus();
    inputs_.nav->setConnectPanel(std::nullopt);
    if (target) {
        QPointer<ServicesLandingView> self(this);
        // The page is disabled while the panel is open, and a disabled widget can't take the
        // keyboard. Waiting one turn of the event loop lets refreshPanel() enable the page before
        // the card is focused.
        QTimer::singleShot(0, this, [self, target] {
            if (self) {
                self->focusCard(*target);
            }
        });
    }
}

void ServicesLandingView::focusCard(const std::string& id) {
    using namespace services_landing;
    focusedCTA_ = id;
    if (auto* card = findChild<V1ServiceCard*>(QStringLiteral("service-card-") + qText(id))) {
        // The card's main button may be missing or disabled, and the keyboard then goes to the
        // card's header so that it still lands on the same card.
        QWidget* target = card->ctaButton() && card->ctaButton()->isEnabled()
                              ? static_cast<QWidget*>(card->ctaButton())
                              : static_cast<QWidget*>(card->header());
        target->setFocus(Qt::OtherFocusReason);
    }
}

// Opens the panel for reconnecting a region when the development route asks for it. It gives up
// without a sign when a panel is already open, the provider is unknown or not implemented, or it
// has no connection; otherwise the provider's first connection is used.
void ServicesLandingView::applyRegionReconnectRoute() {
    using namespace services_landing;
    if (!routes_.opensRegionReconnect() || inputs_.nav->connectPanel()) {
        return;
    }
    const std::optional<std::string> id = routes_.providerID();
    if (!id) {
        return;
    }
    const std::optional<CatalogProvider> provider = inputs_.nav->catalog().provider(*id);
    if (!provider || !provider->implemented) {
        return;
    }
    const std::vector<Connection> connections = inputs_.model->connections(*provider->implemented);
    if (connections.empty()) {
        return;
    }
    // The provider's page is closed so that the panel lies over the landing or the list. No card
    // was pressed to get here, so no return target is passed.
    inputs_.nav->setDetail(std::nullopt);
    inputs_.nav->openConnectPanel(*provider, ConnectPanelPurpose::reconnectRegion(connections.front().id),
                                  std::nullopt);
}

// The content rules pick the provider to go on with from the model's state and the catalog. When
// they find none, the whole catalogue is opened so that the owner can choose.
void ServicesLandingView::continueServiceSetup() {
    using namespace services_landing;
    if (const std::optional<CatalogProvider> provider =
            landing::continueSetupProvider(inputs_.model->state(), inputs_.nav->catalog())) {
        inputs_.nav->setDetail(*provider);
        return;
    }
    inputs_.nav->go(ServicesDestination::allServices());
}

void ServicesLandingView::openAccountPage() {
    using namespace services_landing;
    if (!inputs_.accountPage) {
        return;
    }
    (inputs_.opener ? *inputs_.opener : desktop::UrlOpener::shared())
        .open(QUrl(qText(*inputs_.accountPage)));
}

void ServicesLandingView::navigationChanged(ServicesNavigation::Aspects aspects) {
    using namespace services_landing;
    using Aspect = ServicesNavigation::Aspect;
    // Every page switch sends the services area back to its landing, which announces the
    // landing again: a landing already shown keeps what it draws.
    const bool landingStays = landing_ != nullptr && body_ == landing_ && isLanding();
    // The header is refreshed before the body and before the checks below, which read header_ and
    // so must see the new one. Each change of the query from typing comes through here as well:
    // the body is built again, while refreshHeader() keeps the field as long as the titles are the
    // same. The detail flag tells refreshBody() that a provider was opened on purpose.
    if ((aspects & (Aspect::destination | Aspect::query | Aspect::detail)) && !landingStays) {
        refreshHeader();
        refreshBody(aspects.testFlag(Aspect::detail));
    }
    if ((aspects & Aspect::query) && header_ != nullptr &&
        utf8(header_->searchField()->query()) != inputs_.nav->query()) {
        // A query set by the navigation itself (a page switch clears it): the field shows
        // what the rows below it were found by, never the owner's earlier words.
        header_->searchField()->setQuery(qText(inputs_.nav->query()));
    }
    if (aspects & Aspect::connectPanel) {
        refreshPanel();
    }
    // This comes last, so a change that also replaced the header puts the keyboard in the new
    // search field and not in the one about to be deleted.
    if (aspects & Aspect::searchFocusRequests) {
        header_->searchField()->setFocused(true);
    }
}

void ServicesLandingView::refreshHeader() {
    using namespace services_landing;
    const landing::CommandHeader state =
        landing::commandHeader(navigationState(), inputs_.nav->title());
    // While the title and the back title stay the same, the header is kept, and with it the search
    // field, its cursor and its keyboard focus. A new header is made just when one of the two
    // differs.
    if (header_ != nullptr && headerState_ && headerState_->title == state.title &&
        headerState_->backTitle == state.backTitle) {
        return;
    }
    headerState_ = state;
    // The field types into the navigation's query as it goes, and a page switch clears the
    // query there: the new header starts from it, not from the old field's words.
    const QString query = qText(inputs_.nav->query());
    bool focused = false;
    if (header_ != nullptr) {
        // Hiding the old header takes the keyboard from its field, so whether it had it must be
        // asked first.
        focused = header_->searchField()->lineEdit()->hasFocus();
        header_->hide();
        header_->deleteLater();
    }
    // Requests are recorded on the account's web page: a build without one offers none.
    std::vector<QWidget*> trailing;
    if (inputs_.accountPage) {
        auto* request = new kit::PrimaryButton(qText(landing::requestTitle), false);
        request->setObjectName(QStringLiteral("request-service"));
        request->setAccessibleName(qText(landing::requestTitle));
        kit::setPlainToolTip(request, landing::requestHelp);
        request->setAccessibleDescription(qText(landing::requestHint));
        request->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(request, &QAbstractButton::clicked, this, [this] { openAccountPage(); });
        trailing.push_back(request);
    }
    std::function<void()> back;
    // The back button either closes the open provider and leaves the destination as it is, or
    // returns to the landing. Both go through the navigation, whose change then redraws this view.
    // With no back title the callback stays empty.
    if (state.backTitle) {
        if (state.backClosesDetail) {
            back = [this] { inputs_.nav->setDetail(std::nullopt); };
        } else {
            back = [this] { inputs_.nav->go(ServicesDestination::landing()); };
        }
    }
    header_ = new kit::V1CommandHeader(
        qText(state.title),
        state.backTitle ? std::optional<QString>(qText(*state.backTitle)) : std::nullopt, back,
        qText(landing::searchPlaceholder), {}, trailing, column_);
    header_->setNavigationToggle(inputs_.navigationToggle);
    // The query is filled in before the signal is connected, so setting up the new field doesn't
    // count as the owner typing.
    header_->searchField()->setQuery(query);
    connect(header_->searchField(), &kit::V1SearchField::queryChanged, this,
            [this](const QString& text) {
                // navigationChanged() writes the navigation's query into the field, which may come
                // back here as a change. The comparison ends that circle: a text equal to the
                // query isn't sent on.
                if (utf8(text) != inputs_.nav->query()) {
                    inputs_.nav->setQuery(utf8(text));
                }
            });
    // The body may already be in the layout, so the header is put in at index 0 to stay above it.
    columnLayout_->insertWidget(0, header_);
    header_->show();
    if (focused) {
        header_->searchField()->setFocused(true);
    }
}

// Brings the body in line with the navigation, in one of three ways. The landing is built once and
// then has its rows redrawn, an open provider's page is kept while the provider is the same, and
// in the other cases a new scroll area replaces the old body.
void ServicesLandingView::refreshBody(bool opened) {
    using namespace services_landing;
    const landing::NavigationState state = navigationState();
    if (landing::isLanding(state)) {
        detail_ = nullptr;
        detailID_.reset();
        if (landing_ == nullptr || body_ != landing_) {
            if (body_ != nullptr) {
                body_->hide();
                body_->deleteLater();
            }
            landing_ = buildLanding();
            body_ = landing_;
            columnLayout_->addWidget(body_, 1);
            body_->show();
        } else {
            // Rebuilding the three rows leaves the canvas and their places in it alone. The ids
            // must match the sections set up in buildLanding(); for an id the canvas doesn't know,
            // no row would be redrawn.
            for (const char* id : {"spotlight", "quick-actions", "use-cases"}) {
                if (auto* row = dynamic_cast<kit::HeightRow*>(canvas_->rowWidget(id))) {
                    row->rebuild();
                }
            }
        }
        return;
    }
    const std::optional<CatalogProvider>& detail = inputs_.nav->detail();
    if (detail && detail_ != nullptr && detailID_ == detail->id) {
        // The provider page follows the model itself; a connection of it opened by name
        // (another row of the sidebar) is shown in place.
        if (opened && inputs_.nav->detailConnection()) {
            detail_->showConnection(*inputs_.nav->detailConnection());
        }
        return;
    }
    int scroll = 0;
    // The scroll position is carried over from one list to the next, for instance when a model
    // change redraws it. The landing isn't a scroll area, and a provider page either starts or
    // ends the other two cases, so these begin at the top. detailID_ still tells of the old body
    // here and must be read before the reset below.
    if (auto* area = qobject_cast<QScrollArea*>(body_); area != nullptr && !detail && !detailID_) {
        scroll = area->verticalScrollBar()->value();
    }
    if (body_ != nullptr) {
        body_->hide();
        body_->deleteLater();
    }
    // These pointers lead into the body now waiting to be deleted. The handlers set up in the
    // constructor take a null canvas_ as the sign that no landing is shown, so a stale one would
    // have them rebuild rows of a deleted page.
    landing_ = nullptr;
    canvas_ = nullptr;
    detail_ = nullptr;
    detailID_.reset();

    auto* area = new QScrollArea;
    area->setObjectName(QStringLiteral("services-scroll"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    kit::darkScrollBar(area->verticalScrollBar());
    kit::focusFollowingScroll(area);
    auto* outer = new QWidget;
    outer->setAutoFillBackground(false);
    auto* centring = new QHBoxLayout(outer);
    centring->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget(outer);
    content->setObjectName(QStringLiteral("services-column"));
    // The column stops growing at 1480 points, and a wider window leaves the rest empty.
    content->setMaximumWidth(1440 + 40);
    QVBoxLayout* stack = column(content, 20, 20);
    centring->addWidget(content, 1);
    if (detail) {
        ProviderDetailView::Inputs given;
        given.provider = *detail;
        given.connection = inputs_.nav->detailConnection();
        given.model = inputs_.model;
        // `detail` refers to the navigation's own value, which can change while the page is open,
        // so the provider is copied into the callback. The panel is opened without a return
        // target, since no card of the list is on screen.
        given.onConnect = [this, provider = *detail](const ConnectPanelPurpose& purpose) {
            inputs_.nav->openConnectPanel(provider, purpose, std::nullopt);
        };
        given.bus = inputs_.bus;
        given.opener = inputs_.opener;
        given.accountPage = inputs_.accountPage;
        given.tabRoute = routes_.connectedTab();
        given.resources = inputs_.resources;
        given.deliveries = inputs_.deliveries;
        given.now = inputs_.now;
        detail_ = new ProviderDetailView(std::move(given), content);
        detailID_ = detail->id;
        stack->addWidget(detail_);
    } else {
        stack->addWidget(results());
    }
    stack->addStretch(1);
    area->setWidget(outer);
    body_ = area;
    columnLayout_->addWidget(body_, 1);
    body_->show();
    if (scroll > 0) {
        // The new area hasn't been laid out yet, so its scroll bar has no range and would clamp
        // the value. With the area as context, the call is dropped if the body is replaced again
        // first.
        QTimer::singleShot(0, area, [area, scroll] { area->verticalScrollBar()->setValue(scroll); });
    }
}

// Builds the list from the navigation and the model as they are now. The page isn't connected to
// either, so it stays right just because refreshBody() calls this again after their changes.
QWidget* ServicesLandingView::results() {
    using namespace services_landing;
    const landing::NavigationState state = navigationState();
    const ServiceCatalog& catalog = inputs_.nav->catalog();
    const std::vector<CatalogProvider> visible = inputs_.nav->visibleProviders();
    const std::vector<Connection>& connections = inputs_.model->state().connections;
    const landing::DestinationHeader content = landing::destinationHeader(
        state, inputs_.nav->title(), inputs_.nav->summary(), inputs_.nav->filters(), visible,
        connections, catalog);

    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("services-results-page"));
    QVBoxLayout* stack = column(page, 20);

    auto* filters = new QWidget;
    QHBoxLayout* filterRow = kit::provider_ui::across(filters, 8);
    auto* all = new FilterChip(QStringLiteral("All"), true, [] {}, filters);
    all->setObjectName(QStringLiteral("filter-All"));
    filterRow->addWidget(all);
    for (const std::string& filter : content.filters) {
        auto* chipButton = new FilterChip(
            qText(filter), false, [] {}, filters);
        chipButton->setObjectName(QStringLiteral("filter-") + qText(filter));
        chipButton->setEnabled(false);
        filterRow->addWidget(chipButton);
    }
    filterRow->addStretch(1);
    std::vector<V1DestinationHeader::Count> counts;
    for (const landing::Count& count : content.counts) {
        counts.push_back({count.value, qText(count.label)});
    }
    auto* header =
        new V1DestinationHeader(qText(content.title), qText(content.symbol), qText(content.summary),
                                std::move(counts), qText(content.filterLabel), filters, page);
    header->setObjectName(QStringLiteral("destination-header"));
    stack->addWidget(header);

    auto* panel = new kit::Panel(0);
    panel->setObjectName(QStringLiteral("services-results"));
    QVBoxLayout* inside = panel->contentLayout();
    inside->setSpacing(0);
    auto* bar = new QWidget;
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(16, 12, 16, 12);
    QLabel* title = kit::plainLabel(QStringLiteral("Services"), kit::systemFont(14, kit::V1::Weight::semibold),
                                    kit::V1::text, bar);
    kit::accessibility::mark(title, kit::accessibility::Mark::Heading);
    barRow->addWidget(title);
    barRow->addStretch(1);
    QLabel* count = kit::plainLabel(QString::number(visible.size()), kit::systemFont(11), kit::V1::textMuted, bar);
    count->setObjectName(QStringLiteral("services-count"));
    barRow->addWidget(count);
    inside->addWidget(bar);
    inside->addWidget(new kit::V1RowDivider);

    auto* body = new QWidget;
    QVBoxLayout* bodyStack = column(body, 12, 16);
    const std::vector<std::string> paths = inputs_.nav->starterPaths();
    if (landing::showsStarterPaths(state, paths)) {
        auto* row = new QWidget(body);
        row->setObjectName(QStringLiteral("starter-paths"));
        QHBoxLayout* layout = kit::provider_ui::across(row, 8);
        layout->addWidget(kit::plainLabel(QStringLiteral("Starter paths"), kit::systemFont(11),
                                          kit::V1::textMuted, row));
        for (const std::string& path : paths) {
            kit::Chip* made = chip(qText(path), kit::V1::textSecondary, "list.bullet", row);
            made->setObjectName(QStringLiteral("starter-") + qText(path));
            layout->addWidget(made);
        }
        layout->addStretch(1);
        bodyStack->addWidget(row);
    }
    if (!visible.empty()) {
        auto* grid = new QWidget(body);
        grid->setObjectName(QStringLiteral("services-grid"));
        auto* cells = new QGridLayout(grid);
        cells->setContentsMargins(0, 0, 0, 0);
        cells->setHorizontalSpacing(12);
        cells->setVerticalSpacing(12);
        // setShellSize() redraws the list when this number changes. The columns get equal stretch,
        // so a last row with a single card keeps that card at the width of one column.
        const int columns = landing::gridColumns(inputs_.shellSize.width);
        for (int index = 0; index < columns; ++index) {
            cells->setColumnStretch(index, 1);
            cells->setColumnMinimumWidth(index, 10);
        }
        int index = 0;
        for (const CatalogProvider& provider : visible) {
            V1ServiceCard::Actions actions;
            // The loop's provider belongs to a local list that is gone when the card is clicked,
            // so the callbacks keep their own copy.
            actions.onCTA = [this, provider] { activateCTA(provider); };
            actions.onDetails = [this, provider] { openOverview(provider); };
            if (inputs_.accountPage) {
                actions.onRequest = [this] { openAccountPage(); };
            }
            auto* card = new V1ServiceCard(
                provider, landing::cardConnection(inputs_.model->state().connections, provider),
                std::move(actions), grid);
            // Cards fill the rows from left to right: with three columns, the card with index 4
            // goes to row 1, column 1.
            cells->addWidget(card, index / columns, index % columns);
            ++index;
        }
        bodyStack->addWidget(grid);
    } else {
        auto* empty = new QWidget(body);
        empty->setObjectName(QStringLiteral("services-empty"));
        QVBoxLayout* emptyStack = column(empty, 8);
        emptyStack->setContentsMargins(0, 16, 0, 16);
        QLabel* title = wrapped(qText(landing::emptyTitle(state.query)), kit::systemFont(13),
                                kit::V1::text, empty);
        title->setObjectName(QStringLiteral("services-empty-title"));
        emptyStack->addWidget(title);
        emptyStack->addWidget(
            wrapped(qText(landing::emptyNote), kit::systemFont(12), kit::V1::textMuted, empty));
        // A search that finds nothing is where a missing service shows, so the request is offered
        // here as well, if there is an account page to open.
        if (inputs_.accountPage) {
            auto* request = new kit::SecondaryButton(qText(landing::requestTitle), false, empty);
            request->setObjectName(QStringLiteral("services-empty-request"));
            connect(request, &QAbstractButton::clicked, this, [this] { openAccountPage(); });
            emptyStack->addWidget(request, 0, Qt::AlignLeft);
        }
        bodyStack->addWidget(empty);
    }
    inside->addWidget(body);
    stack->addWidget(panel);
    return page;
}

// The canvas asks for a row by its section, and each row is a HeightRow holding the function that
// draws it for a given height. Calling rebuild() on a row draws it anew, which is how the other
// methods update the landing without building it again.
QWidget* ServicesLandingView::buildLanding() {
    using namespace services_landing;
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("services-canvas"));
    canvas_ = new kit::LandingCanvas(page, landing::canvasSpacing, [this](const kit::LandingSection& section) {
        QWidget* row = nullptr;
        if (section.id == "spotlight") {
            row = new kit::HeightRow([this](qreal height) { return spotlightRow(height); });
        } else if (section.id == "quick-actions") {
            row = new kit::HeightRow([this](qreal height) { return quickActions(height); });
        } else {
            // Whatever isn't one of the two ids above becomes the use cases rail. A new section
            // therefore needs a branch here, an entry in the list below and its id in
            // refreshBody().
            row = new kit::HeightRow([this](qreal height) { return useCasesRail(height); });
        }
        row->setObjectName(QStringLiteral("row-") + qText(section.id));
        return row;
    });
    std::vector<kit::LandingSection> sections;
    for (const landing::SectionSize& size :
         {landing::spotlightSection, landing::quickActionsSection, landing::useCasesSection}) {
        sections.push_back({std::string(size.id), size.ideal, size.minimum});
    }
    canvas_->setSections(std::move(sections));
    return page;
}

// Puts the reminders on the left and the featured providers on the right, at equal widths. It runs
// again on each rebuild of the row, so what should outlast a rebuild, such as the pager's page,
// has to be carried over by hand.
QWidget* ServicesLandingView::spotlightRow(qreal height) {
    using namespace services_landing;
    const std::vector<CatalogProvider> spotlight = inputs_.nav->catalog().spotlight(2);
    const landing::Reminders reminders = landing::reminders(inputs_.model->state(), checklistDismissed(), agentUseOf());
    auto* row = new QWidget;
    QHBoxLayout* layout = kit::provider_ui::across(row, 16);

    auto* left = new QWidget(row);
    left->setObjectName(QStringLiteral("reminders-column"));
    QVBoxLayout* leftStack = column(left, 12);
    leftStack->addWidget(heading(qText(reminders.heading), QStringLiteral("bell")));
    const qreal remindersHeight = landing::remindersHeight(height, spotlight.size());
    QWidget* rail = remindersRail(remindersHeight);
    rail->setFixedHeight(qRound(remindersHeight));
    leftStack->addWidget(rail);
    leftStack->addStretch(1);

    auto* right = new QWidget(row);
    right->setObjectName(QStringLiteral("spotlight-column"));
    QVBoxLayout* rightStack = column(right, 12);
    rightStack->addWidget(heading(QStringLiteral("Provider spotlight"), QStringLiteral("sparkles")));
    auto* pager = new kit::V1SpotlightPager(
        static_cast<int>(spotlight.size()), landing::cardHeight(height), 5.0,
        [](int page) { return kit::spotlightGlow(kit::spotlightTone(page)); },
        [this, spotlight](int index, double width) -> QWidget* {
            // The pager calls this after spotlightRow() has returned, which is why the list of
            // providers is captured as a copy. The connection is looked up for each card as it is
            // built, and the width decides between the compact tile and the full card.
            const CatalogProvider& provider = spotlight[static_cast<std::size_t>(index)];
            const Connection* connected = connection(provider);
            const kit::SpotlightTone tone = kit::spotlightTone(index);
            auto primary = [this, provider] { activateCTA(provider); };
            auto details = [this, provider] { openOverview(provider); };
            if (landing::isCompactSpotlight(width)) {
                return new CompactServicesSpotlight(provider, connected != nullptr, tone, primary, details);
            }
            return new kit::V1SpotlightCard(
                provider,
                spotlightCardContent(provider, inputs_.model->state().connections, agentUseOf()),
                tone, width, primary, details);
        },
        right);
    pager->setObjectName(QStringLiteral("services-spotlight"));
    // A rebuilt row gets a new pager, which starts on the page the previous one showed. spotlight_
    // has to be read before it is pointed at the new pager.
    if (spotlight_) {
        pager->startAt(spotlight_->page());
    }
    spotlight_ = pager;
    new SpotlightFormKeeper(pager);
    rightStack->addWidget(pager);
    rightStack->addStretch(1);

    layout->addWidget(left, 1, Qt::AlignTop);
    layout->addWidget(right, 1, Qt::AlignTop);
    return row;
}

// Sums up what the reminders show of a verification, so that two moments can be compared without
// drawing. The result is empty unless a failing connection is the one shown, and changes of other
// connections' verifications then make no difference.
ServicesLandingView::RemindersVerification ServicesLandingView::remindersVerification() const {
    using namespace services_landing;
    const landing::Reminders reminders =
        landing::reminders(inputs_.model->state(), checklistDismissed(), agentUseOf());
    if (reminders.kind != landing::Reminders::Kind::failing || !reminders.failing ||
        !reminders.failingUse) {
        return {};
    }
    RemindersVerification verification;
    verification.running = inputs_.model->isVerifying(reminders.failing->id);
    // Only its Verify or Verify again runs a verification of the window's own.
    const bool verifies =
        reminders.failingUse->needsVerifyingAgain() ||
        reminders.failingUse->standing == ConnectionAgentUse::Standing::pointsElsewhere;
    // For a failing connection whose button says "Reconnect", a running verification still counts
    // and disables the button, but the words on what it waits for stay empty.
    if (verifies && verification.running) {
        verification.waits = inputs_.model->requestWaits();
    }
    return verification;
}

QWidget* ServicesLandingView::remindersRail(qreal height) {
    using namespace services_landing;
    // Stored for every kind of reminder, including those without a button, so that the
    // constructor's comparison is always made against what was drawn last.
    shownReminders_ = remindersVerification();
    const landing::Reminders reminders = landing::reminders(inputs_.model->state(), checklistDismissed(), agentUseOf());
    if (reminders.kind == landing::Reminders::Kind::checklist) {
        std::vector<kit::V1ChecklistStep> steps{
            {QStringLiteral("connect"), QStringLiteral("Connect a service"),
             reminders.connected ? QStringLiteral("Completed") : QStringLiteral("Next step"), reminders.connected},
            {QStringLiteral("bind"), QStringLiteral("Add it to a project"),
             reminders.bound ? QStringLiteral("Completed") : QStringLiteral("Next step"), reminders.bound}};
        // Dismissing just writes the setting. The change signal of the defaults then rebuilds the
        // row, and landing::reminders() is asked again with the checklist dismissed.
        auto* hero = new kit::V1ChecklistHero(
            QStringLiteral("Getting started"), QStringLiteral("Connect your services"),
            QStringLiteral("Connect a provider, then add its actions to a project."), std::move(steps),
            kit::V1::info, height, [this] { setChecklistDismissed(true); },
            [this] { setChecklistDismissed(true); }, [this] { continueServiceSetup(); });
        hero->setObjectName(QStringLiteral("services-checklist"));
        return hero;
    }
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("reminders-content"));
    if (reminders.kind == landing::Reminders::Kind::failing) {
        QVBoxLayout* stack = column(content, 8);
        // The buttons' callbacks need the connection after the local reminders are gone, so they
        // work on this copy, which keeps the values it had when drawn.
        const Connection failing = *reminders.failing;
        QLabel* sentence = wrapped(
            qText(landing::attentionSentence(failing, *reminders.failingUse,
                                             reminders.othersNeedingAttention)),
            kit::systemFont(12), kit::V1::textSecondary, content);
        sentence->setObjectName(QStringLiteral("reminders-failing"));
        stack->addWidget(sentence);
        auto* buttons = new QWidget(content);
        QHBoxLayout* buttonRow = kit::provider_ui::across(buttons, 8);
        // A verification that no longer counts needs only another, and one pointing at
        // another credential is verified again to take it, which its prompt shows as the
        // change it is; a failed one may need another credential.
        const bool verifyAgain =
            reminders.failingUse->needsVerifyingAgain() ||
            reminders.failingUse->standing == ConnectionAgentUse::Standing::pointsElsewhere;
        if (reminders.failingUse->canPointBack) {
            auto* back = new kit::PrimaryButton(QStringLiteral("Point it back"), false, buttons);
            back->setObjectName(QStringLiteral("reminders-point-back"));
            back->setAccessibleDescription(QStringLiteral(
                "Points the connection back at the credential Quorvane verified for it"));
            connect(back, &QAbstractButton::clicked, this,
                    [this, failing] { inputs_.model->pointBack(failing); });
            buttonRow->addWidget(back);
        }
        QAbstractButton* reconnect = nullptr;
        // One the broker never verified is verified, not verified again.
        const bool neverVerified =
            reminders.failingUse->standing == ConnectionAgentUse::Standing::unseen;
        // The standing is asked first, so a connection that was never verified reads "Verify" even
        // if verifyAgain holds too. The title is all that depends on it: the object name and the
        // click follow verifyAgain.
        const QString reconnectTitle = neverVerified ? QStringLiteral("Verify")
                                       : verifyAgain ? QStringLiteral("Verify again")
                                                     : QStringLiteral("Reconnect");
        // One button should stand out. When "Point it back" is offered it is the primary one, and
        // this one steps back to the secondary look.
        if (reminders.failingUse->canPointBack) {
            reconnect = new kit::SecondaryButton(reconnectTitle, false, buttons);
        } else {
            reconnect = new kit::PrimaryButton(reconnectTitle, false, buttons);
        }
        reconnect->setObjectName(verifyAgain ? QStringLiteral("reminders-verify")
                                             : QStringLiteral("reminders-reconnect"));
        // The value stored for this drawing is used, not a new question to the model, so the
        // button agrees with what the constructor later compares against. It can be pressed again
        // once the row is rebuilt after the verification ends.
        kit::setButtonEnabled(reconnect, !shownReminders_.running);
        const std::string slug = failing.provider.rawValue();
        connect(reconnect, &QAbstractButton::clicked, this, [this, slug, failing, verifyAgain] {
            if (verifyAgain) {
                inputs_.model->verify(failing);
                return;
            }
            // The catalog may have no entry for the connection's provider, and the click then does
            // nothing.
            if (const auto provider = inputs_.nav->catalog().provider(slug)) {
                inputs_.nav->openConnectPanel(*provider, ConnectPanelPurpose::connect(), std::nullopt);
            }
        });
        buttonRow->addWidget(reconnect);
        // Two ways on fit the card; a third would push its sentence out of view. The
        // provider's page is a click away in the sidebar then.
        if (!reminders.failingUse->canPointBack) {
            auto* more = new kit::SecondaryButton(QStringLiteral("More actions"), false, buttons);
            more->setObjectName(QStringLiteral("reminders-more"));
            connect(more, &QAbstractButton::clicked, this, [this, slug] {
                if (const auto provider = inputs_.nav->catalog().provider(slug)) {
                    inputs_.nav->setDetail(*provider);
                }
            });
            buttonRow->addWidget(more);
        }
        buttonRow->addStretch(1);
        stack->addWidget(buttons);
        if (!shownReminders_.waits.empty()) {
            // Under the button whose verification waits, the banner's words of who for.
            reconnect->setAccessibleDescription(qText(shownReminders_.waits));
            QWidget* waits = kit::provider_ui::symbolLine(
                "exclamationmark.triangle.fill", qText(shownReminders_.waits),
                kit::V::meta.font(), kit::V::warning, content);
            waits->setObjectName(QStringLiteral("reminders-verify-waits"));
            stack->addWidget(waits);
        }
        stack->addStretch(1);
    } else if (reminders.kind == landing::Reminders::Kind::allSet) {
        QVBoxLayout* stack = column(content, 0);
        stack->addWidget(new kit::V1PanelEmpty(qText(landing::allSetSentence), content));
        stack->addStretch(1);
    } else {
        QHBoxLayout* row = kit::provider_ui::across(content, 12);
        auto* labels = new QWidget(content);
        QVBoxLayout* labelStack = column(labels, 4);
        labelStack->addWidget(progressLabel(QStringLiteral("Connect a service"), reminders.connected, labels));
        labelStack->addWidget(progressLabel(QStringLiteral("Add it to a project"), reminders.bound, labels));
        row->addWidget(labels);
        row->addStretch(1);
        row->addSpacing(8);
        auto* resume = new kit::PrimaryButton(QStringLiteral("Continue onboarding"), false, content);
        resume->setObjectName(QStringLiteral("continue-onboarding"));
        // The checklist is brought back first, so that it greets the owner again on the landing
        // after the setup page this goes on to.
        connect(resume, &QAbstractButton::clicked, this, [this] {
            setChecklistDismissed(false);
            continueServiceSetup();
        });
        row->addWidget(resume, 0, Qt::AlignVCenter);
    }
    // The failing, all set and progress contents share this panel. The checklist has returned
    // earlier with its own card.
    auto* panel = new kit::V1DashboardPanel(QStringLiteral("Reminders"), std::nullopt, std::nullopt, false,
                                            nullptr, content);
    panel->setObjectName(QStringLiteral("services-reminders"));
    panel->setAccessibleName(QStringLiteral("Reminders"));
    return panel;
}

QWidget* ServicesLandingView::quickActions(qreal height) {
    using namespace services_landing;
    const qreal cards = landing::cardHeight(height);
    auto* rail = new QWidget;
    QVBoxLayout* stack = column(rail, 12);
    stack->addWidget(heading(QStringLiteral("Quick actions"), QStringLiteral("bolt.fill")));
    auto* row = new QWidget(rail);
    QHBoxLayout* layout = kit::provider_ui::across(row, 12);
    struct Action {
        const char* title;
        const char* symbol;
        QColor accent;
        std::function<void()> run;
    };
    std::vector<Action> actions{
        // The catalogue opens with the keyboard in its search, so the owner types the
        // service's name straight away.
        {"Connect service", "plus.circle", kit::V1::Category::cyan,
         [this] {
             // Going to the catalogue may replace the header, so the search focus is asked for
             // afterwards and reaches the field that stays.
             inputs_.nav->go(ServicesDestination::allServices());
             inputs_.nav->requestSearchFocus();
         }},
        {"Review connections", "link", kit::V1::Category::violet,
         [this] {
             // The settings lie outside this view, so it posts the wanted section on the bus for a
             // listener to act on. The shared bus stands in when the view was given none.
             desktop::NotificationBus& bus = inputs_.bus ? *inputs_.bus : desktop::NotificationBus::shared();
             bus.post(qText(DeepLinks::openSettingsSectionNotification),
                      SettingsSection(SettingsSection::connections));
         }},
        {"Service catalog", "square.grid.2x2", kit::V1::Category::amber,
         [this] {
             inputs_.nav->go(ServicesDestination::allServices());
             inputs_.nav->requestSearchFocus();
         }},
    };
    // The fourth card depends on an account page. The cards share the row equally, so three of
    // them are wider than four.
    if (inputs_.accountPage) {
        actions.push_back(
            {"Request service", "paperplane", kit::V1::Category::violet, [this] { openAccountPage(); }});
    }
    for (const Action& action : actions) {
        auto* card =
            new kit::V1QuickActionCard(qText(action.title), std::nullopt, qText(action.symbol),
                                       action.accent, true, cards, action.run, row);
        // The name is made from the title: "Connect service" becomes "quick-connect-service".
        // Changing a title therefore changes the object name as well.
        card->setObjectName(QStringLiteral("quick-") +
                            qText(action.title).toLower().replace(' ', '-'));
        layout->addWidget(card, 1);
    }
    stack->addWidget(row);
    stack->addStretch(1);
    return rail;
}

QWidget* ServicesLandingView::useCasesRail(qreal height) {
    using namespace services_landing;
    const qreal cards = landing::cardHeight(height);
    auto* rail = new QWidget;
    QVBoxLayout* stack = column(rail, 12);
    auto* trailing = new QWidget;
    QHBoxLayout* trailingRow = kit::provider_ui::across(trailing, 16);
    // The account's settings are offered only where there is an account: a build naming
    // no account service has none to open.
    if (inputs_.accountPage) {
        auto* account = new kit::CardButton(6, trailing);
        account->setObjectName(QStringLiteral("use-cases-account"));
        account->setAccessibleName(QStringLiteral("Account settings"));
        account->setAccessibleDescription(QStringLiteral("Opens your account settings"));
        auto* accountRow = new QHBoxLayout;
        accountRow->setContentsMargins(0, 0, 0, 0);
        accountRow->setSpacing(6);
        accountRow->addWidget(kit::symbolView(QStringLiteral("creditcard"), 12, QFont::Normal, kit::V1::accentText, account));
        accountRow->addWidget(kit::plainLabel(QStringLiteral("Account settings"),
                                              kit::systemFont(12, kit::V1::Weight::semibold), kit::V1::accentText, account));
        account->contentLayout()->addLayout(accountRow);
        kit::focusRing(account, 6);
        connect(account, &QAbstractButton::clicked, this, [this] {
            if (inputs_.onOpenAccount) {
                inputs_.onOpenAccount();
            }
        });
        trailingRow->addWidget(account);
    }
    auto* viewAll = new kit::V1ViewAllLink(QStringLiteral("View all"), true,
                                           [this] { inputs_.nav->go(ServicesDestination::allServices()); }, trailing);
    viewAll->setObjectName(QStringLiteral("use-cases-view-all"));
    trailingRow->addWidget(viewAll);
    stack->addWidget(heading(QStringLiteral("Use cases"), std::nullopt, trailing));
    auto* row = new QWidget(rail);
    row->setObjectName(QStringLiteral("use-cases"));
    QHBoxLayout* layout = kit::provider_ui::across(row, 8);
    const std::vector<CatalogUseCase>& useCases = inputs_.nav->catalog().useCases;
    // The height sets how many cards fit, and the catalog may hold fewer: with room for four and
    // three use cases, three are drawn and the loop stays inside the list.
    const std::size_t shown = std::min(landing::useCaseCount(height), useCases.size());
    for (std::size_t index = 0; index < shown; ++index) {
        const CatalogUseCase& useCase = useCases[index];
        // `useCase` refers into the catalog, so the click keeps its own copy of the id and doesn't
        // depend on that entry later.
        auto* card = new V1DestinationCard(
            qText(useCase.title), qText(useCase.detail), qText(useCase.symbol),
            kit::V::accent(useCase.accent), std::nullopt, cards,
            [this, id = useCase.id] { inputs_.nav->go(ServicesDestination::useCase(id)); }, row);
        card->setObjectName(QStringLiteral("use-case-") + qText(useCase.id));
        layout->addWidget(card, 1, Qt::AlignTop);
    }
    stack->addWidget(row);
    stack->addStretch(1);
    return rail;
}

// Brings the panel in line with the navigation's request: it keeps the panel of the same request,
// removes one that is no longer asked for, or replaces it for a new request and slides that in.
void ServicesLandingView::refreshPanel() {
    using namespace services_landing;
    const std::optional<ConnectPanelRequest>& request = inputs_.nav->connectPanel();
    // The request's id tells a repeated signal from a new request. Keeping the panel here saves
    // what the owner has entered in it and doesn't run the slide again.
    if (request && panelRequest_ == request->id && panel_ != nullptr) {
        return;
    }
    if (panel_ != nullptr) {
        panel_->hide();
        panel_->deleteLater();
        panel_ = nullptr;
    }
    panelRequest_.reset();
    // With no request, or no function to build a panel, the page underneath is enabled again.
    // Leaving this out would keep it dead after the panel closed.
    if (!request || !inputs_.connectPanel) {
        column_->setEnabled(true);
        return;
    }
    ConnectPanelCallbacks callbacks;
    callbacks.onClose = [this] { closeConnectPanel(); };
    // `request` refers to the navigation's value, which the callbacks themselves replace or clear,
    // so they hold a copy of the provider.
    const CatalogProvider provider = request->provider;
    // The provider's page opens on the connection just made, not on its first.
    callbacks.onConnected = [this, provider](const Connection& connection) {
        inputs_.nav->setDetail(provider, connection.id);
    };
    // The panel is closed directly and not through closeConnectPanel(), because the provider's
    // page opens next and the keyboard shouldn't go back to a card.
    callbacks.onOpenPage = [this, provider] {
        inputs_.nav->setConnectPanel(std::nullopt);
        inputs_.nav->setDetail(provider);
    };
    // The new request takes over the return target of the old one, so closing the panel after a
    // switch still leads back to the card it was opened from.
    callbacks.onSwitchPurpose = [this, provider](const ConnectPanelPurpose& purpose) {
        inputs_.nav->openConnectPanel(provider, purpose, inputs_.nav->panelReturnFocus());
    };
    panel_ = inputs_.connectPanel(*request, *inputs_.model, inputs_.shellSize, std::move(callbacks));
    panelRequest_ = request->id;
    panel_->setParent(this);
    // Disabling the page keeps clicks and the Tab key from reaching what lies beside and under the
    // panel. The panel is a child of this view and not of column_, so it stays usable.
    column_->setEnabled(false);
    panel_->show();
    panel_->raise();
    // Stopping first lets a new panel start from the edge even if the last slide is still running.
    // The animation is started before placePanel(), which then reads 0 and puts the panel just
    // outside the right edge.
    slide_->stop();
    slide_->setStartValue(0.0);
    slide_->setEndValue(1.0);
    slide_->start();
    placePanel();
}

// The animation, a resize and a new panel all come here, so the panel's place is worked out in one
// spot. In a view 1000 wide, a panel of 400 sits at x = 900 when a quarter of the slide is done
// and at x = 600 at its end.
void ServicesLandingView::placePanel() {
    using namespace services_landing;
    if (panel_ == nullptr) {
        return;
    }
    // The panel gets its preferred width, but no less than its minimum, and in a narrow view it is
    // cut down to the view's own width.
    const int panelWidth =
        std::min(std::max(panel_->sizeHint().width(), panel_->minimumWidth()), width());
    // Once the slide is over, the share is taken as 1, so a later resize keeps the panel fully in
    // view.
    const double shown = slide_->state() == QAbstractAnimation::Running ? slide_->currentValue().toDouble() : 1.0;
    const int x = width() - qRound(panelWidth * shown);
    panel_->setGeometry(x, 0, panelWidth, height());
}

}  // namespace quorvane::pages
