/*
 * Builds the sign-in screens for the gallery, each from a fixture route and the phase that route
 * should settle in. The root is started and events are served until the model reports that phase,
 * so the widget is handed over only after the wait.
 */
#include "Gallery/GallerySignIn.hpp"

#include <QCoreApplication>
#include <QWidget>

#include <chrono>
#include <memory>

#include "QuorvaneWindow/pages/account/WindowRoot.hpp"
#include "QuorvaneWindow/workspace/SignInModel.hpp"
#include "Support/EventWait.hpp"

namespace quorvane::gallery {

namespace gallery_sign_in {

// The root over the route's fixture source, driven into the route's phase before it is
// shown so that the snapshot catches the settled screen.
QWidget* root(SignInFixtureRoute route, SignInPhaseCase settled) {
    SignInEnvironment environment;
    environment.origin = std::string(SignInFixtureSource::fixtureOrigin);
    auto model = std::make_unique<SignInModel>(
        SignInFixtures::source(route, SignInFixtureSource::fixtureOrigin),
        [](const std::string&) { return true; }, nullptr, environment);
    // Taken before the move below, which leaves `model` null; the wait still has to read the
    // phase.
    SignInModel* driven = model.get();
    auto* widget = new WindowRoot(std::move(model), route, [](QWidget* parent) {
        // The main window is another area's; a blank canvas on the window's background
        // stands in for it.
        QWidget* content = canvas();
        content->setParent(parent);
        return content;
    });
    widget->start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // For the offer route the phase alone is not enough: `signedIn` can be reached while the
    // second factor offer is not yet showing, and the wait goes on until both hold.
    const auto done = [&] {
        return caseOf(driven->phase()) == settled &&
               (route != SignInFixtureRoute::offer || driven->showsSecondFactorOffer());
    };
    // After five seconds the widget is returned in whatever phase it has reached, with no error. A
    // route paired with the wrong phase therefore shows up as a slow entry and an unexpected
    // picture.
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        quorvane::testing::serveEventsOnce();
    }
    return widget;
}

}  // namespace gallery_sign_in

std::vector<GalleryEntry> signInGalleryEntries() {
    return {
        {"signin-signed-out",
         [] {
             return gallery_sign_in::root(SignInFixtureRoute::signedOut,
                                          SignInPhaseCase::signedOut);
         },
         QSize(1200, 800)},
        {"signin-rate-limited",
         [] {
             return gallery_sign_in::root(SignInFixtureRoute::rateLimited,
                                          SignInPhaseCase::rateLimited);
         },
         QSize(1200, 800)},
        {"signin-waiting-compact",
         [] {
             return gallery_sign_in::root(SignInFixtureRoute::waiting,
                                          SignInPhaseCase::waitingForBrowser);
         },
         QSize(640, 568)},
        {"signin-offer",
         [] { return gallery_sign_in::root(SignInFixtureRoute::offer, SignInPhaseCase::signedIn); },
         QSize(1200, 800)},
    };
}

}  // namespace quorvane::gallery
