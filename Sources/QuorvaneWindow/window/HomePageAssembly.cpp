/*
 * Each call of the returned factory builds a new home page from the slot's context and wires its
 * stealth callbacks to the shared stealth mode.
 */
#include "QuorvaneWindow/window/HomePageAssembly.hpp"

#include <QPointer>

#include "QuorvaneWindow/pages/home/HomeLandingView.hpp"
#include "QuorvaneWindow/shell/StealthMode.hpp"

namespace quorvane::window {

shell::DetailPageFactory homePageFactory(desktop::Defaults* defaults) {
    // `defaults` is captured as a bare pointer, so it must outlive the factory and its pages; when
    // null, `setStealth` does nothing.
    return [defaults](const shell::DetailContext& context) {
        pages::HomeLandingView::Inputs page;
        page.model = context.model;
        page.nav = context.nav;
        page.openPage = context.openPage;
        page.openSettings = context.openSettings;
        page.openActivity = context.openActivity;
        page.defaults = defaults;
        page.bus = context.bus;
        page.navigationToggle = context.navigationToggle;
        // Becomes null once the model is destroyed, so a late stealth callback skips the lock.
        QPointer<WorkspaceModel> model(context.model);
        page.setStealth = [defaults, model](bool on) {
            if (defaults) {
                // Turning it on drops the cached grant secrets without waiting for the broker.
                StealthMode::set(on, *defaults, [model] {
                    if (model) {
                        model->lockGrantSecrets();
                    }
                });
            }
        };
        page.applyStealth = [](bool on) { StealthMode::apply(on); };
        auto* view = new pages::HomeLandingView(std::move(page));
        shell::DetailPageView built;
        built.widget = view;
        // Only the toggle is taken from `later`, not a changed model or bus; `view` is unguarded,
        // so call this only while the widget lives.
        built.update = [view](const shell::DetailContext& later) {
            view->setNavigationToggle(later.navigationToggle);
        };
        return built;
    };
}

}  // namespace quorvane::window
