#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QuorvanePresentation/development/SignInFixtures.hpp"

class QStackedLayout;

namespace quorvane {

class DeviceAccount;
class DeviceLinkStates;
class MetadataStore;
class SignInModel;
class SignInScreen;
class SecondFactorOffer;

namespace desktop {
class Defaults;
class NotificationBus;
}  // namespace desktop

namespace platform {
class BundleSettings;
}

// The window's root: the sign-in screen while this machine is not signed in, the main
// content once it is, with the second-factor offer over the content's bottom edge while
// the model asks for it.
//
// A build that names no account service has no gate: the root shows the content at once
// and never asks the account client, since a missing remote service must never keep the
// owner from the local vault.
class WindowRoot : public QWidget {
    Q_OBJECT

  public:
    // Makes the main content; called each time the gate opens, since leaving the signed-in
    // phase takes the content away.
    using ContentFactory = std::function<QWidget*(QWidget* parent)>;

    static constexpr const char* linkReturnNotification = "quorvane.signIn.linkReturn";
    static constexpr const char* signedOutNotification = "quorvane.signIn.signedOut";

    // The gate over `model` (the root takes it), applying `route` instead of the first
    // check when one is given. A null model is a build without an account service.
    WindowRoot(std::unique_ptr<SignInModel> model, std::optional<SignInFixtureRoute> route,
               ContentFactory content, desktop::NotificationBus* bus = nullptr,
               QWidget* parent = nullptr);
    ~WindowRoot() override;

    // The model the window builds: a development route's fixture source (no audit), else
    // the window's `account` (the one the assembly composed for the origin the build
    // names) with its audit trail in the window's `metadata`; none when the build names no
    // account service. The model keeps its link states in `linkStates` (absent: its own).
    // A route's model opens its sign-in page with `routeOpener` when one is given, else in
    // the browser.
    struct Gate {
        std::unique_ptr<SignInModel> model;
        std::optional<SignInFixtureRoute> route;
    };
    struct GateParts {
        std::shared_ptr<DeviceAccount> account;
        std::shared_ptr<MetadataStore> metadata;
        std::shared_ptr<DeviceLinkStates> linkStates;
        std::function<bool(const std::string& url)> routeOpener;
    };
    static Gate productionGate(const platform::BundleSettings& settings,
                               std::optional<SignInFixtureRoute> route,
                               desktop::Defaults* defaults, GateParts parts = {});

    SignInModel* model() const { return model_.get(); }
    // The content while shown, else null.
    QWidget* content() const { return content_; }
    SignInScreen* signInScreen() const { return screen_; }
    SecondFactorOffer* secondFactorOffer() const { return offer_; }
    // Starts the first check (or the route) unless it ran; the first show does this.
    void start();

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void apply();
    void placeOffer();

    std::unique_ptr<SignInModel> model_;
    std::optional<SignInFixtureRoute> route_;
    ContentFactory makeContent_;
    QStackedLayout* stack_;
    SignInScreen* screen_ = nullptr;
    QWidget* content_ = nullptr;
    SecondFactorOffer* offer_ = nullptr;
    bool started_ = false;
};

}  // namespace quorvane
