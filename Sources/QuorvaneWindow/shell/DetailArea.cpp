#include "QuorvaneWindow/shell/DetailArea.hpp"

#include "QuorvaneWindow/kit/LandingLayout.hpp"
#include "QuorvaneWindow/kit/RetiredWidget.hpp"
#include "QuorvaneWindow/shell/WindowPlaceBanner.hpp"
#include "QuorvanePresentation/navigation/WindowRouting.hpp"

#include <QVBoxLayout>
#include <any>
#include <utility>

namespace quorvane::shell {

namespace detail_area {

QString title(DetailPage page) {
    switch (page) {
        case DetailPage::home:
            return QStringLiteral("Home");
        case DetailPage::agents:
            return QStringLiteral("Agents");
        case DetailPage::vault:
            return QStringLiteral("Vault");
        case DetailPage::projects:
            return QStringLiteral("Projects");
        case DetailPage::services:
            break;
    }
    return QStringLiteral("Services");
}

QString objectName(DetailPage page) {
    return QStringLiteral("detail-page-") + title(page).toLower();
}

}  // namespace detail_area

DetailArea::DetailArea(WindowState& window, WorkspaceModel& model, ServicesNavigation& nav,
                       desktop::NotificationBus& bus, QWidget* parent, const PageSlots& fill)
    : QWidget(parent), window_(window), model_(model), nav_(nav) {
    setObjectName(QStringLiteral("detail"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    kit::landingLayoutProbe(this, "detail");
    // Above every page: who stands in this window's place or claims it, while anyone does.
    banner_ = new WindowPlaceBanner(model_, this);
    layout->addWidget(banner_);

    context_.model = &model_;
    context_.nav = &nav_;
    context_.bus = &bus;
    context_.shellSize = MainWindowGeometry::preferred;
    context_.openPage = [this](ShellPage page) { window_.openLanding(page); };
    context_.openSettings = [this](SettingsSection section) { window_.openSettings(section); };
    context_.openActivity = [this] { window_.setShowActivity(true); };
    context_.openAccount = [this] { window_.presentSettings(); };

    // A mode command opens the mode's landing, never a page the mode showed last: Ctrl+3
    // from a provider's page is the Services page itself.
    bus.subscribeWhileVisible<AppMode>(this, selectModeNotification, [this](const AppMode& mode) {
        window_.openLanding(pageOf(mode));
    });
    bus.subscribeWhileVisible<CatalogProvider>(
        this, connectProviderNotification, [this](const CatalogProvider& provider) {
            window_.select(AppMode::services);
            nav_.setDetail(provider);
            nav_.openConnectPanel(provider, ConnectPanelPurpose::connect(), std::nullopt);
        });
    // Whatever the post carries, the settings open at the section they last showed.
    bus.subscribeWhileVisible<std::any>(this, openSettingsNotification,
                                        [this](const std::any&) { window_.presentSettings(); });

    connect(&window_, &WindowState::changed, this, &DetailArea::windowChanged);
    refreshContext();
    shown_ = window_.detailPage();
    if (fill) {
        filling_ = true;
        fill(*this);
        filling_ = false;
    }
    build();
}

void DetailArea::setFactory(DetailPage page, DetailPageFactory factory) {
    factories_[page] = std::move(factory);
    if (page == shown_ && !filling_) {
        build();
    }
}

void DetailArea::setShellSize(WindowSize size) {
    if (size == context_.shellSize) {
        return;
    }
    context_.shellSize = size;
    windowChanged();
}

void DetailArea::windowChanged() {
    refreshContext();
    if (const DetailPage wanted = window_.detailPage(); wanted != shown_) {
        shown_ = wanted;
        build();
    } else if (view_.update) {
        view_.update(context_);
    }
}

void DetailArea::refreshContext() {
    context_.compact = isCompactWidth(context_.shellSize.width);
    if (context_.compact) {
        context_.navigationToggle = kit::CompactNavigationToggle{
            window_.showCompactSidebar(), [this] { window_.toggleCompactSidebar(); }};
    } else {
        context_.navigationToggle.reset();
    }
}

void DetailArea::build() {
    if (view_.widget) {
        // The page may be the one whose action switched pages: it goes once its event
        // has returned.
        layout()->removeWidget(view_.widget);
        kit::retireLater(view_.widget);
    }
    const auto factory = factories_.find(shown_);
    view_ = factory != factories_.end() && factory->second ? factory->second(context_)
                                                           : placeholder(shown_, context_);
    if (!view_.widget) {
        view_ = placeholder(shown_, context_);
    }
    view_.widget->setParent(this);
    layout()->addWidget(view_.widget);
    // A page switched to takes the area's whole rect, as the layout will give it in the next
    // pass; given now, the page lays itself out once, at that size, as it shows, rather than
    // at a new widget's size first (its rows and cards built for that and again).
    if (isVisible()) {
        QRect area = contentsRect();
        if (banner_->isVisible()) {
            area.setTop(banner_->geometry().bottom() + 1);
        }
        view_.widget->setGeometry(area);
    }
    view_.widget->show();
    Q_EMIT pageBuilt(shown_);
}

DetailPageView DetailArea::placeholder(DetailPage page, const DetailContext& context) {
    auto* widget = new QWidget;
    widget->setObjectName(detail_area::objectName(page));
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new kit::V1CommandHeader(detail_area::title(page), std::nullopt, {},
                                            QStringLiteral("Search"), {}, {}, widget);
    header->setNavigationToggle(context.navigationToggle);
    layout->addWidget(header);
    layout->addStretch(1);
    QPointer<kit::V1CommandHeader> guarded(header);
    return {widget, [guarded](const DetailContext& updated) {
                if (guarded) {
                    guarded->setNavigationToggle(updated.navigationToggle);
                }
            }};
}

}  // namespace quorvane::shell
