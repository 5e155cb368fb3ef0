/*
 * Seeds a metadata store, builds a model over it and waits for the first refresh, so a test starts
 * with the vault page active and its state loaded. Tests then act through the model or a sheet and
 * check either the model's state, by polling, or the document in the store. The window and its
 * host are made only when first asked for.
 */
#pragma once

#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "Support/TemporaryDirectory.hpp"

// A workspace over a metadata document in a temporary directory, as the vault page's sheets
// see it, and a window with a sheet host to present them on.
namespace quorvane::pages::vault_sheets_world {

// A fixed instant, 20,440 days (56 × 365) past Date's zero value, so timestamps don't vary between
// runs.
inline const Date now = Date{} + std::chrono::hours(24 * 365 * 56);

struct World {
    ::quorvane::testing::TemporaryDirectory directory;
    std::shared_ptr<MetadataStore> store = std::make_shared<MetadataStore>(directory / "metadata");
    desktop::Background background{1};
    std::unique_ptr<WorkspaceModel> model;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<SheetHost> host;
    int dismissals = 0;

    // setUp edits the metadata in the same update, after the personal vault is placed, so it can
    // add to that vault or replace it before the model exists.
    explicit World(const std::function<void(QuorvaneMetadata&)>& setUp = {}) {
        approvaltest::offscreenApplication();
        store->update([&](QuorvaneMetadata& stored) {
            stored.vaults = {Vault::personal(now)};
            if (setUp) {
                setUp(stored);
            }
        });
        WorkspaceServices services;
        services.background = &background;
        model = std::make_unique<WorkspaceModel>(store, false, services);
        model->setActivePage(ShellPage::vault);
        bool done = false;
        model->refresh([&] { done = true; });
        EXPECT_TRUE(apptest::waitUntil([&] { return done; }));
    }
    // The host goes before the window it was given, and the model before the background it points
    // to. Waiting for idle comes last, while the store and directory still exist.
    ~World() {
        host.reset();
        window.reset();
        model.reset();
        background.waitForIdle();
    }

    SheetHost& sheetHost() {
        if (!host) {
            window = std::make_unique<QWidget>();
            window->resize(1000, 760);
            window->show();
            host = std::make_unique<SheetHost>(window.get());
        }
        return *host;
    }
    // The callback captures this World, so it must not be called after the World is gone.
    std::function<void()> counting() {
        return [this] { ++dismissals; };
    }
    // Reads the store afresh, whereas settles looks at the model's state.
    QuorvaneMetadata stored() const { return store->load(); }
    // Waits for the model's state to satisfy `holds`.
    bool settles(const std::function<bool(const QuorvaneMetadata&)>& holds) {
        return apptest::waitUntil([&] { return holds(model->state()); });
    }
    // An error message already present satisfies this at once.
    bool fails() {
        return apptest::waitUntil([&] { return model->errorMessage().has_value(); });
    }
    std::optional<std::string> notice() const { return model->status(ShellPage::vault); }
};

// Only builds the item; the caller must put it into the metadata.
inline VaultItem item(const UUID& id, std::string label, const UUID& vault,
                      std::optional<UUID> folder = std::nullopt,
                      std::optional<Provider> provider = std::nullopt) {
    VaultItem made;
    made.id = id;
    made.label = std::move(label);
    made.provider = provider;
    made.keychainAccount = "vault-item." + id.toString();
    made.vaultID = vault;
    made.folderID = folder;
    made.createdAt = now;
    return made;
}

}  // namespace quorvane::pages::vault_sheets_world
