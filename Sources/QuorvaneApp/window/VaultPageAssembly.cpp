/*
 * Wires the vault landing page to the sheets it opens and packages it as a detail page factory.
 * The factory builds a view from the context's model and bus; later updates refresh only its
 * navigation toggle.
 */
#include "QuorvaneApp/window/VaultPageAssembly.hpp"

#include <QPointer>
#include <memory>
#include <utility>

#include "QuorvaneApp/pages/secrets/SecretDetailSheet.hpp"
#include "QuorvaneApp/pages/secrets/TypedAddSecretSheet.hpp"
#include "QuorvaneApp/workspace/SecretDisclosureSource.hpp"
#include "QuorvanePlatform/Clock.hpp"

namespace quorvane::window {

pages::VaultPageParts vaultPageParts() {
    pages::VaultPageParts parts;
    parts.addSheet = [](SheetHost& host, WorkspaceModel& model, const VaultScope& destination,
                        const VaultItemType& type, pages::VaultPageParts::Dismiss) {
        // The add sheet binds its own closing to its presentation.
        return pages::TypedAddSecretSheet::present(host, model, destination, type);
    };
    parts.detailSheet = [](SheetHost& host, WorkspaceModel& model, const VaultItemRow& row,
                           pages::VaultPageParts::Dismiss dismiss) {
        // Created without a parent because its sheet does not exist until presentIn returns. If
        // the host then shows no sheet, nothing would own the source, so it is deleted at once.
        auto* source = new WorkspaceDisclosureSource(model);
        const SheetHost::Token token = pages::SecretDetailSheet::presentIn(
            host, *source, row, platform::SystemClock::shared().now(), std::move(dismiss));
        // The source lives as long as the sheet it feeds.
        if (QWidget* sheet = host.currentSheet()) {
            source->setParent(sheet);
        } else {
            delete source;
        }
        return token;
    };
    return parts;
}

shell::DetailPageFactory vaultPageFactory() {
    // The parts are held by value and copied into each view, so the factory can be called
    // repeatedly.
    return [parts = vaultPageParts()](const shell::DetailContext& context) {
        pages::VaultLandingView::Inputs inputs;
        inputs.model = context.model;
        inputs.bus = context.bus;
        inputs.parts = parts;
        inputs.navigationToggle = context.navigationToggle;
        auto* view = new pages::VaultLandingView(std::move(inputs));
        // The update closure may outlive the view. The pointer turns null when the view is
        // destroyed, making a late update do nothing.
        QPointer<pages::VaultLandingView> guarded(view);
        shell::DetailPageView built;
        built.widget = view;
        built.update = [guarded](const shell::DetailContext& later) {
            if (guarded) {
                guarded->setNavigationToggle(later.navigationToggle);
            }
        };
        return built;
    };
}

}  // namespace quorvane::window
