/*
 * Switches one window between the sign-in screen and the workspace content, and lays the
 * two-factor offer over the latter. productionGate() decides whether there is a model at all;
 * without one the content opens at once. The first show starts the model, and from then on each
 * `changed` signal leads to apply(), which picks the page. Returned links and sign-outs arrive as
 * notifications and go to the model, so they too reach the window through its phase.
 */
#include "QuorvaneWindow/pages/account/WindowRoot.hpp"

#include <QResizeEvent>
#include <QShowEvent>
#include <QStackedLayout>
#include <QUrl>

#include <any>
#include <string>

#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/pages/account/SignInScreen.hpp"
#include "QuorvaneWindow/workspace/SignInModel.hpp"
#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCore/broker/AuditStore.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"

namespace quorvane {


WindowRoot::WindowRoot(std::unique_ptr<SignInModel> model, std::optional<SignInFixtureRoute> route,
                       ContentFactory content, desktop::NotificationBus* bus, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), route_(route), makeContent_(std::move(content)) {
    setObjectName("window.root");
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    if (!model_) {
        apply();
        return;
    }
    // The unique_ptr is the sole owner; a QObject parent would delete the model a second time.
    model_->setParent(nullptr);
    screen_ = new SignInScreen(model_.get());
    stack_->addWidget(screen_);
    connect(model_.get(), &SignInModel::changed, this, &WindowRoot::apply);

    desktop::NotificationBus& notifications = bus ? *bus : desktop::NotificationBus::shared();
    // The link is accepted in two payload types under one name, and both reach acceptReturn() as a
    // std::string.
    notifications.subscribe<QUrl>(
        this, QString::fromLatin1(linkReturnNotification),
        [this](const QUrl& url) { model_->acceptReturn(url.toString().toStdString()); });
    // The application delegate posts the link as the text it received.
    notifications.subscribe<std::string>(this, QString::fromLatin1(linkReturnNotification),
                                         [this](const std::string& url) { model_->acceptReturn(url); });
    notifications.subscribe<std::any>(this, QString::fromLatin1(signedOutNotification),
                                      [this](const std::any&) { model_->returnToSignIn(); });
    apply();
}

// Left to the base class, these children would be deleted only after the members, model_ among
// them, were already gone.
WindowRoot::~WindowRoot() {
    // The content and screen go before the model they observe.
    delete offer_;
    delete content_;
    delete screen_;
}

WindowRoot::Gate WindowRoot::productionGate(const platform::BundleSettings& settings,
                                            std::optional<SignInFixtureRoute> route,
                                            desktop::Defaults* defaults, GateParts parts) {
    const auto origin = DeviceAccountClient::namedOrigin(settings);
    SignInEnvironment environment;
    environment.defaults = defaults;
    environment.linkStates = std::move(parts.linkStates);
    environment.origin = origin.value_or(std::string());
    if (route) {
        // A development route stands in for the account service whatever the build names,
        // so each phase of the gate can be opened and captured.
        auto source = SignInFixtures::source(
            *route, origin.value_or(std::string(SignInFixtureSource::fixtureOrigin)));
        // The environment gets the same fallback origin as the fixture source, so that both name
        // one origin.
        if (!origin) {
            environment.origin = std::string(SignInFixtureSource::fixtureOrigin);
        }
        return {std::make_unique<SignInModel>(std::move(source), std::move(parts.routeOpener),
                                              nullptr, std::move(environment)),
                route};
    }
    // Unless the origin, the account and the metadata are all present, the gate comes back without
    // a model, and a WindowRoot given none shows its content with no sign-in.
    if (!origin || !parts.account || !parts.metadata) {
        return {};
    }
    return {std::make_unique<SignInModel>(
                std::make_shared<LiveSignInSource>(std::move(parts.account)),
                SignInModel::OpenURL{},
                std::make_shared<MetadataAuditStore>(std::move(parts.metadata)),
                std::move(environment)),
            std::nullopt};
}

void WindowRoot::start() {
    if (started_ || !model_) {
        return;
    }
    // Show events repeat whenever the window is hidden and shown again, so the flag lets only the
    // first one start the model. It is set before the model is called, so a nested call returns
    // early. A route puts the model in its phase directly, without check().
    started_ = true;
    if (route_) {
        model_->apply(*route_);
    } else {
        model_->check();
    }
}

void WindowRoot::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    start();
}

void WindowRoot::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeOffer();
}

void WindowRoot::apply() {
    const bool open = !model_ || model_->phase().showsWorkspace();
    // The content is made when the gate first opens and reused while it stays open; without a
    // factory an empty widget fills the page.
    if (open && !content_) {
        content_ = makeContent_ ? makeContent_(this) : new QWidget(this);
        stack_->addWidget(content_);
    }
    if (open) {
        stack_->setCurrentWidget(content_);
    } else {
        // Closing the gate destroys the content, so the next sign-in builds it anew and no widget
        // state carries over.
        if (content_) {
            stack_->removeWidget(content_);
            delete content_;
            content_ = nullptr;
        }
        stack_->setCurrentWidget(screen_);
    }
    const bool offers = open && model_ && model_->showsSecondFactorOffer();
    // Once made, the offer is kept and only hidden or shown. It is a child of the root rather than
    // a page of the stack, so it has to be raised above the current page and placed by hand, here
    // and on each resize.
    if (offers && !offer_) {
        offer_ = new SecondFactorOffer(model_.get(), this);
    }
    if (offer_) {
        offer_->setVisible(offers);
        if (offers) {
            offer_->raise();
            placeOffer();
        }
    }
}

void WindowRoot::placeOffer() {
    if (!offer_) {
        return;
    }
    // heightForWidth() is not positive when the layout's height does not depend on its width; the
    // size hint serves then. In a root of 1000 by 800, a height of 120 puts the offer at y = 680
    // across the full width.
    const int height = offer_->heightForWidth(width()) > 0 ? offer_->heightForWidth(width())
                                                           : offer_->sizeHint().height();
    offer_->setGeometry(0, this->height() - height, width(), height);
}

}  // namespace quorvane
