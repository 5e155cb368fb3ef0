/*
 * Draws the page of one catalog service in one of three forms and swaps the form as the owner's
 * connections come and go. The constructor, setTab() and the model's state changes all lead to
 * rebuild(), which asks ProviderDetailContent for the form and replaces the single child held in
 * shown_. The connected form is a ProviderConnectedView that receives copies of the inputs and
 * then runs by itself. The connectable and unsupported forms are drawn from scratch, with a tab
 * bar whose clicks return through setTab() and content chosen by tab_.
 */
#include "QuorvaneWindow/pages/services/ProviderDetailView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/ProviderDocsSection.hpp"
#include "QuorvaneWindow/kit/ProviderMarkAssets.hpp"
#include "QuorvaneWindow/kit/ProviderPagePresentation.hpp"
#include "QuorvaneWindow/kit/ProviderPageSections.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Switchers.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvanePresentation/projections/PanelProjections.hpp"

namespace quorvane::pages {

// The model must be set, because its signal is connected here and rebuild() reads it for an
// implemented provider. inputs_ is declared before tab_, so the tab route is read from the stored
// inputs and not from the parameter that was moved away.
ProviderDetailView::ProviderDetailView(Inputs inputs, QWidget* parent)
    : QWidget(parent),
      inputs_(std::move(inputs)),
      tab_(ProviderDetailContent::initialTab(inputs_.tabRoute)) {
    setObjectName(QStringLiteral("provider-detail"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    rebuild();
    connect(inputs_.model, &WorkspaceModel::changed, this, [this](WorkspaceModel::Aspects aspects) {
        if (aspects & WorkspaceModel::StateAspect) {
            rebuild();
        }
    });
}

// While the connected page stays up, rebuild() returns early, so the new tab is just remembered
// and doesn't reach that page's own tab. It shows once the page is in one of the other two forms.
void ProviderDetailView::setTab(Tab tab) {
    tab_ = tab;
    rebuild();
}

// The id is stored even when no connected page exists yet, because rebuild() hands
// inputs_.connection to the one it makes later.
void ProviderDetailView::showConnection(const UUID& id) {
    inputs_.connection = id;
    if (connected_ != nullptr) {
        connected_->selectConnection(id);
    }
}

std::optional<std::string> programAccountPage() {
    return DeviceAccountClient::accountURL();
}

void ProviderDetailView::openAccount() {
    if (!inputs_.accountPage) {
        return;
    }
    (inputs_.opener ? *inputs_.opener : desktop::UrlOpener::shared())
        .open(QUrl(qText(*inputs_.accountPage)));
}

// A service without an implemented provider counts as having no connections. The connectable and
// unsupported forms are made anew on each call, which is how a changed tab_ comes into view.
void ProviderDetailView::rebuild() {
    const CatalogProvider& provider = inputs_.provider;
    const std::size_t connections =
        provider.implemented ? inputs_.model->connections(*provider.implemented).size() : 0;
    const Form form = ProviderDetailContent::form(provider, connections);
    // The connected page keeps its own tab and picks, and follows the model itself.
    if (form == Form::connected && form_ == Form::connected && connected_ != nullptr) {
        return;
    }
    form_ = form;
    // The call may come from a click on a tab inside the old page, so that page is hidden at once
    // but deleted later, when the click's handler has returned. connected_ is either null or the
    // same widget as shown_, so both are cleared together; otherwise showConnection() would reach
    // a deleted page.
    if (shown_ != nullptr) {
        shown_->hide();
        shown_->deleteLater();
        shown_ = nullptr;
        connected_ = nullptr;
    }
    if (form == Form::connected) {
        ProviderConnectedView::Inputs given;
        given.provider = provider;
        // This relies on form() answering connected for nothing but a provider whose implemented
        // value is set.
        given.implemented = *provider.implemented;
        given.model = inputs_.model;
        given.initialConnection = inputs_.connection;
        given.onConnect = inputs_.onConnect;
        given.bus = inputs_.bus;
        given.opener = inputs_.opener;
        given.initialTab = inputs_.tabRoute;
        given.resources = inputs_.resources;
        given.deliveries = inputs_.deliveries;
        given.now = inputs_.now;
        connected_ = new ProviderConnectedView(std::move(given), this);
        shown_ = connected_;
    } else {
        shown_ = form == Form::connectable ? connectable() : unsupported();
        shown_->setParent(this);
    }
    column_->addWidget(shown_);
    // The page may already be on screen, and a child added to a visible parent stays hidden until
    // it is shown.
    shown_->show();
}

// The form decides which tabs are listed. A pick calls setTab(), which draws the page again, so
// the new selection appears on a newly made bar.
QWidget* ProviderDetailView::tabBar(Form form) {
    std::vector<kit::ProviderPageTabs<Tab>::Tab> tabs;
    for (const ProviderDetailContent::TabEntry& entry : ProviderDetailContent::tabs(form)) {
        tabs.push_back({entry.tab, qText(entry.title), qText(entry.symbol)});
    }
    auto* bar = new kit::ProviderPageTabs<Tab>(
        tabs,
        kit::afterClickSelection<Tab>(
            this, [this] { return tab_; }, [this](const Tab& tab) { setTab(tab); }),
        qText(ProviderDetailContent::tabsLabel(inputs_.provider)));
    bar->setObjectName(QStringLiteral("provider-tabs"));
    return bar;
}

QWidget* ProviderDetailView::tabContent(Form form) {
    using kit::provider_ui::column;
    const CatalogProvider& provider = inputs_.provider;
    desktop::UrlOpener& opener = inputs_.opener ? *inputs_.opener : desktop::UrlOpener::shared();
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("provider-tab-content"));
    QVBoxLayout* stack = column(holder, 16);
    // initialTab() was given the route but not the form, so tab_ can be setup on a service that
    // can't be connected. Overview is drawn in its place, which also keeps the setup case from
    // dereferencing an implemented provider that may be absent.
    Tab shown = tab_;
    if (form == Form::unsupported && shown == Tab::setup) {
        shown = Tab::overview;
    }
    switch (shown) {
        case Tab::overview:
            stack->addWidget(new kit::ProviderOverviewCard(provider, nullptr, holder));
            if (form == Form::unsupported) {
                // make() can answer null, and the overview card then stands without a knowledge
                // section.
                if (kit::ProviderKnowledgeSection* knowledge = kit::ProviderKnowledgeSection::make(provider, opener, holder)) {
                    stack->addWidget(knowledge);
                }
            } else {
                stack->addWidget(new kit::ProviderOperationsSection(provider, holder));
            }
            break;
        case Tab::setup:
            stack->addWidget(new kit::BeforeYouConnectSection(ProviderDetailContent::standardSteps(), holder));
            stack->addWidget(new kit::ProviderMinimumAccessSection(provider, *provider.implemented, holder));
            break;
        case Tab::capabilities:
            stack->addWidget(new kit::ProviderCapabilitiesSection(provider, holder));
            break;
        case Tab::docs:
            stack->addWidget(new kit::ProviderDocsSection(provider, opener, holder));
            break;
    }
    return holder;
}

QWidget* ProviderDetailView::connectable() {
    using kit::provider_ui::column;
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("provider-connectable"));
    QVBoxLayout* stack = column(page, 16);
    kit::ProviderSignalsHero::Inputs hero;
    hero.cta = title(cardCTA(inputs_.provider, false));
    hero.showsDetails = true;
    hero.offersDetails = false;
    // Calling an empty std::function throws, so the button does nothing when the page was given no
    // onConnect.
    hero.connect = [this] {
        if (inputs_.onConnect) {
            inputs_.onConnect(ConnectPanelPurpose::connect());
        }
    };
    hero.opener = inputs_.opener;
    stack->addWidget(new kit::ProviderSignalsHero(inputs_.provider, std::move(hero), page));
    stack->addWidget(tabBar(Form::connectable));
    stack->addWidget(tabContent(Form::connectable));
    return page;
}

QWidget* ProviderDetailView::unsupported() {
    using kit::provider_ui::wrapped;
    using kit::provider_ui::symbolLine;
    using kit::provider_ui::column;
    const CatalogProvider& provider = inputs_.provider;
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("provider-unsupported"));
    QVBoxLayout* stack = column(page, 16);

    auto* body = new QWidget;
    QVBoxLayout* notice = column(body, 12);
    auto* first = new QWidget(body);
    QHBoxLayout* firstRow = kit::provider_ui::across(first, 14);
    firstRow->addWidget(new kit::ProviderMark(provider, 60, first), 0, Qt::AlignVCenter);
    auto* texts = new QWidget(first);
    QVBoxLayout* textColumn = column(texts, 5);
    textColumn->addWidget(wrapped(
        qText(provider.name), kit::systemFont(23, kit::V1::Weight::semibold), kit::V::text, texts));
    textColumn->addWidget(
        wrapped(qText(provider.summary), kit::V::body.font(), kit::V::secondaryText, texts));
    firstRow->addWidget(texts, 1);
    notice->addWidget(first);
    auto* noticeLine = new QWidget(body);
    QHBoxLayout* noticeRow = kit::provider_ui::across(noticeLine, 8);
    QWidget* cannot = symbolLine(ProviderDetailContent::availabilitySymbol(provider.availability),
                                 qText(ProviderDetailContent::noticeText(provider)),
                                 kit::V::cardTitle.font(), kit::V::text, noticeLine);
    cannot->setObjectName(QStringLiteral("provider-notice"));
    // One short sentence: kept on one line so the help sits right after it.
    for (QLabel* label : cannot->findChildren<QLabel*>()) {
        label->setWordWrap(false);
    }
    noticeRow->addWidget(cannot);
    auto* about =
        new kit::ContextHelp(QStringLiteral("About ") + qText(provider.name),
                             qText(ProviderDetailContent::aboutMessage(provider)), noticeLine);
    about->setObjectName(QStringLiteral("provider-about"));
    noticeRow->addWidget(about, 0, Qt::AlignVCenter);
    noticeRow->addStretch(1);
    notice->addWidget(noticeLine);
    auto* actions = new QWidget(body);
    QHBoxLayout* actionRow = kit::provider_ui::across(actions, 8);
    // Without an account page the request button is left out, while the help on service requests
    // stays in the row.
    if (inputs_.accountPage) {
        auto* request =
            new kit::PrimaryButton(QStringLiteral("Request this service"), false, actions);
        request->setObjectName(QStringLiteral("provider-request"));
        request->setAccessibleName(QStringLiteral("Request this service"));
        request->setAccessibleDescription(qText(ProviderDetailContent::requestHint));
        connect(request, &QAbstractButton::clicked, this, [this] { openAccount(); });
        actionRow->addWidget(request);
    }
    actionRow->addWidget(new kit::ContextHelp(QStringLiteral("Service requests"),
                                              qText(ProviderDetailContent::serviceRequestsHelp),
                                              actions));
    actionRow->addStretch(1);
    notice->addWidget(actions);
    stack->addWidget(new kit::ProviderHeroSurface(qText(provider.id), body, page));
    stack->addWidget(tabBar(Form::unsupported));
    stack->addWidget(tabContent(Form::unsupported));
    return page;
}

}  // namespace quorvane::pages
