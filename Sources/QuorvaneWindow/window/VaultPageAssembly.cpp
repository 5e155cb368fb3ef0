/*
 * Wires the vault page to views and sheets that it is handed rather than includes. Each view
 * builder makes a widget from the page's inputs and returns it with an update function, through
 * which the page later pushes changed values into the same widget. The sheet entries translate the
 * page's requests into what each sheet takes, and return the token of the presentation on the
 * given host. The page factory gathers these parts once and copies them into each page it builds,
 * so `defaults`, held as a plain pointer, must outlive the factory and its pages.
 */
#include "QuorvaneWindow/window/VaultPageAssembly.hpp"

#include <QPointer>
#include <memory>
#include <utility>

#include "QuorvaneWindow/pages/secrets/SecretDetailSheet.hpp"
#include "QuorvaneWindow/pages/secrets/SecretTypePickerCards.hpp"
#include "QuorvaneWindow/pages/secrets/TypedAddSecretSheet.hpp"
#include "QuorvaneWindow/pages/vault/BlockedDeletionSheet.hpp"
#include "QuorvaneWindow/pages/vault/DeleteFolderSheet.hpp"
#include "QuorvaneWindow/pages/vault/DeleteVaultSheet.hpp"
#include "QuorvaneWindow/pages/vault/EditVaultItemSheet.hpp"
#include "QuorvaneWindow/pages/vault/NameSheet.hpp"
#include "QuorvaneWindow/pages/vault/V1VaultDashboard.hpp"
#include "QuorvaneWindow/pages/vault/VaultCanvasView.hpp"
#include "QuorvaneWindow/shell/Sidebar.hpp"
#include "QuorvaneWindow/workspace/SecretDisclosureSource.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePresentation/content/settings/SettingsAccountSectionsContent.hpp"

namespace quorvane::window {

namespace vault_page_assembly {

// Builds the canvas once, with the callbacks of the first inputs, and returns it with its updater.
// The updater passes on scope, compactness and query only, so a callback that differs in later
// inputs has no effect on a canvas already built. `inputs.model` is dereferenced here and must not
// be null.
pages::VaultPagePart<pages::VaultCanvasInputs> canvas(const pages::VaultCanvasInputs& inputs) {
    pages::VaultCanvasView::Callbacks callbacks;
    callbacks.onAdd = inputs.onAdd;
    callbacks.onDetail = inputs.onOpen;
    callbacks.onEdit = inputs.onEditItem;
    // The canvas reports three separate values while the page expects one BlockedDeletion, so they
    // are packed here. The inner check matters because calling an empty std::function throws.
    callbacks.onBlockedDeletion = [blocked = inputs.onBlocked](
                                      const UUID& id, const std::string& label,
                                      const std::vector<std::string>& references) {
        if (blocked) {
            blocked(VaultPageState::BlockedDeletion{id, label, references});
        }
    };
    callbacks.onNewFolder = [newFolder =
                                 inputs.onNewFolder](const VaultCanvasContent::NewFolderRequest&) {
        // The page builds the same request for the scope it resolves.
        if (newFolder) {
            newFolder();
        }
    };
    callbacks.onImport = inputs.onImport;
    callbacks.onClearSearch = inputs.onClearSearch;
    callbacks.onLinkAccount =
        pages::openSettingsSectionAction(VaultCanvasContent::linkAccountSection(), inputs.bus);
    // The canvas calls this when it needs the card and passes both actions and the parent, so
    // ownership of the new widget follows the usual Qt parent rule. The typePicker callback below
    // works the same way.
    callbacks.firstRunCard = [](QWidget* parent, std::function<void()> onAddFirstSecret,
                                std::function<void()> onLinkAccount) -> QWidget* {
        auto* card = new pages::V1FirstRunCard(std::move(onAddFirstSecret),
                                               std::move(onLinkAccount), parent);
        // A build that names no account service has nothing to link this computer to.
        if (NoAccountServiceContent::applies(platform::BundleSettings::main(), std::nullopt)) {
            card->linkAccountButton()->hide();
        }
        return card;
    };
    callbacks.typePicker = [](QWidget* parent, bool compact,
                              std::function<void(const VaultItemType&)> choose) -> QWidget* {
        return new pages::SecretTypePickerCards(compact, std::move(choose), parent);
    };
    auto* view = new pages::VaultCanvasView(*inputs.model, inputs.scope, std::move(callbacks));
    view->setCompact(inputs.compact);
    view->setQuery(inputs.query);
    // The updater is kept by the page and may be called after Qt has destroyed the view. A
    // QPointer turns null at that moment, which makes a late update do nothing instead of reaching
    // a deleted widget.
    QPointer<pages::VaultCanvasView> guarded(view);
    return {view, [guarded](const pages::VaultCanvasInputs& later) {
                if (guarded) {
                    guarded->setScope(later.scope);
                    guarded->setCompact(later.compact);
                    guarded->setQuery(later.query);
                }
            }};
}

// Takes `defaults` by reference because a dashboard cannot be built without them; vaultPageParts
// checks the pointer before it installs this builder. Its address goes into the view's inputs, so
// the object has to outlive the view.
pages::VaultPagePart<pages::VaultDashboardInputs> dashboard(
    desktop::Defaults& defaults, const pages::VaultDashboardInputs& inputs) {
    pages::V1VaultDashboard::Inputs given;
    given.model = inputs.model;
    given.compact = inputs.compact;
    // First-run state is read at the build only. The updater below does not carry it, so a later
    // change of `isFirstRun` in the page's inputs does not reach this dashboard.
    given.isFirstRun = inputs.isFirstRun;
    given.onAddSecret = inputs.onAddSecret;
    given.onImportOrExport = inputs.onImportOrExport;
    given.onNewCollection = inputs.onNewCollection;
    // The dashboard hands over its whole row, but the page needs just the target's id and the
    // `advanced` flag.
    given.onReviewReminder = [review = inputs.onReviewReminder](
                                 const pages::V1VaultDashboard::ModuleRow& row, bool advanced) {
        if (review) {
            review(row.targetID, advanced);
        }
    };
    given.defaults = &defaults;
    given.bus = inputs.bus;
    auto* view = new pages::V1VaultDashboard(std::move(given));
    QPointer<pages::V1VaultDashboard> guarded(view);
    // The dashboard follows the model itself; the page hands it only its width.
    return {view, [guarded](const pages::VaultDashboardInputs& later) {
                if (guarded) {
                    guarded->setCompact(later.compact);
                }
            }};
}

// The page's name request as the name sheet takes it.
NameRequest nameRequest(const VaultPageState::NameRequest& request) {
    using Kind = VaultPageState::NameRequest::Kind;
    // Each kind carries its own payload: a new folder needs both its target and its parent, a
    // rename needs the target alone, and a new vault needs neither. The switch has no default, so
    // a kind added to the page's request also needs a case here, or `named.kind` keeps its initial
    // value.
    NameRequest named;
    named.id = request.id;
    switch (request.kind) {
        case Kind::renameVault:
            named.kind = NameRequest::RenameVault{request.targetID};
            break;
        case Kind::newFolder:
            named.kind = NameRequest::NewFolder{request.targetID, request.parentID};
            break;
        case Kind::renameFolder:
            named.kind = NameRequest::RenameFolder{request.targetID};
            break;
        case Kind::newVault:
            named.kind = NameRequest::NewVault{};
            break;
    }
    named.title = request.title;
    named.explanation = request.explanation;
    named.initial = request.initial;
    return named;
}

}  // namespace vault_page_assembly

// Fills in the parts the page calls on demand; nothing is built or presented here. With null
// `defaults` the dashboard entry stays empty, which is how the page learns that there is none.
// Where a sheet closes itself, its entry leaves the Dismiss parameter unnamed; the others pass it
// on.
pages::VaultPageParts vaultPageParts(desktop::Defaults* defaults) {
    pages::VaultPageParts parts;
    parts.canvas = vault_page_assembly::canvas;
    if (defaults != nullptr) {
        parts.dashboard = [defaults](const pages::VaultDashboardInputs& inputs) {
            return vault_page_assembly::dashboard(*defaults, inputs);
        };
    }
    parts.chooser = [](SheetHost& host, std::function<void()> onImport,
                       pages::VaultPageParts::Dismiss) {
        // The chooser closes itself before it hands over to the import sheet.
        return pages::V1ImportExportChooser::present(host, std::move(onImport));
    };
    parts.addSheet = [](SheetHost& host, WorkspaceModel& model, const VaultScope& destination,
                        const VaultItemType& type, pages::VaultPageParts::Dismiss) {
        // The add sheet binds its own closing to its presentation.
        return pages::TypedAddSecretSheet::present(host, model, destination, type);
    };
    parts.detailSheet = [](SheetHost& host, WorkspaceModel& model, const VaultItemRow& row,
                           pages::VaultPageParts::Dismiss dismiss) {
        // The source must exist before the sheet, which takes it by reference, yet it should die
        // with the sheet. It therefore starts without a parent and is given one after presenting,
        // when the host can name the sheet.
        auto* source = new WorkspaceDisclosureSource(model);
        const SheetHost::Token token = pages::SecretDetailSheet::presentIn(
            host, *source, row, platform::SystemClock::shared().now(), std::move(dismiss));
        // The source lives as long as the sheet it feeds.
        if (QWidget* sheet = host.currentSheet()) {
            source->setParent(sheet);
        } else {
            // With no current sheet there is nothing to own the source, so it is deleted here to
            // avoid a leak. The token is still returned as the host gave it.
            delete source;
        }
        return token;
    };
    parts.nameSheet = [](SheetHost& host, WorkspaceModel& model,
                         const VaultPageState::NameRequest& request,
                         pages::VaultPageParts::Dismiss dismiss) {
        return pages::NameSheet::present(host, vault_page_assembly::nameRequest(request), model,
                                         std::move(dismiss));
    };
    parts.editSheet = [](SheetHost& host, WorkspaceModel& model, const VaultItem& item,
                         pages::VaultPageParts::Dismiss dismiss) {
        return pages::EditVaultItemSheet::present(host, model, item, std::move(dismiss));
    };
    parts.blockedSheet = [](SheetHost& host, const VaultPageState::BlockedDeletion& blocked,
                            pages::VaultPageParts::Dismiss dismiss) {
        return pages::BlockedDeletionSheet::present(
            host, BlockedDeletion{blocked.id, blocked.label, blocked.references},
            std::move(dismiss));
    };
    // The deletion sheets draw their vault and folder from the model again; the page's
    // own copies only decide that there is something to delete.
    parts.deleteVaultSheet = [](SheetHost& host, WorkspaceModel& model, const VaultSection& vault,
                                const std::vector<VaultSection>&,
                                pages::VaultPageParts::Dismiss dismiss) {
        // The sheet gets the id alone, so what it shows comes from the model at that time and not
        // from the page's copy of the vault.
        return pages::DeleteVaultSheet::present(host, model, vault.id, std::move(dismiss));
    };
    parts.deleteFolderSheet = [](SheetHost& host, WorkspaceModel& model,
                                 const VaultFolderNode& folder, const std::string&,
                                 pages::VaultPageParts::Dismiss dismiss) {
        // The page leaves the folder itself once the host reports the sheet closed.
        return pages::DeleteFolderSheet::present(
            host, model, folder.id,
            [dismiss = std::move(dismiss)](const platform::UUID&) { dismiss(); });
    };
    return parts;
}

// The parts are built once, when the factory is made, and captured by value. Each call of the
// returned function copies them into a new landing view, together with the model, bus and
// navigation button of the context it is given.
shell::DetailPageFactory vaultPageFactory(desktop::Defaults* defaults) {
    return [parts = vaultPageParts(defaults)](const shell::DetailContext& context) {
        pages::VaultLandingView::Inputs inputs;
        inputs.model = context.model;
        inputs.bus = context.bus;
        inputs.parts = parts;
        inputs.navigationToggle = context.navigationToggle;
        // The window's width less the docked sidebar and its rule, as the projects page
        // takes it: the dashboard is built once, for the width it opens at.
        inputs.initialWidth = static_cast<int>(context.shellSize.width) -
                              (context.compact ? 0 : shell::Sidebar::sidebarWidth + 1);
        return shell::navigablePage(new pages::VaultLandingView(std::move(inputs)));
    };
}

}  // namespace quorvane::window
