/*
 * Builds the state behind one window for tests, with no widgets: a metadata store and a defaults
 * file in a temporary directory, a model over the store, and a window state over both.
 * Construction runs in that order, and the model is refreshed before the window state is made from
 * it. After writing to the store directly, a test calls settle() so that the model reads the
 * change.
 */
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/shell/WindowState.hpp"
#include "QuorvaneWindow/workspace/ServicesNavigation.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/workspace/ScriptedSecretVault.hpp"
#include "Support/MetadataDocumentBuilder.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane::windowtest {

using approvaltest::offscreenApplication;
using approvaltest::serveUntil;
using platform::BundleSettings;

// The number is zero-padded to twelve decimal digits, so 901 ends the UUID in 000000000901. It
// must not be negative: the sign would break the format, and the parse result is dereferenced
// unchecked.
inline UUID fixedID(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return *UUID::parse(text);
}

inline const Date now = Date{} + std::chrono::hours(24 * 365 * 56);

// One window's state over a temporary defaults file and metadata directory, launched with
// `environment`.
struct Window {
    // Declared first, so destroyed last, after everything that keeps files in it.
    testing::TemporaryDirectory directory;
    std::shared_ptr<MetadataStore> store = std::make_shared<MetadataStore>(directory / "metadata");
    desktop::Background background{1};
    std::unique_ptr<desktop::Defaults> defaults;
    std::unique_ptr<WorkspaceModel> model;
    ServicesNavigation nav;
    desktop::NotificationBus bus;
    std::unique_ptr<shell::WindowState> state;

    explicit Window(LaunchEnvironment environment = {},
                    BundleSettings bundle = BundleSettings::fromJSON({{"QuorvaneBuildChannel",
                                                                       "development-signed"}}),
                    std::function<void(desktop::Defaults&)> stored = {}) {
        offscreenApplication();
        defaults = std::make_unique<desktop::Defaults>(directory / "defaults");
        // Runs before the window state exists, so a test can plant values for it to start from.
        if (stored) {
            stored(*defaults);
        }
        store->update([&](QuorvaneMetadata& document) {
            document = testing::MetadataDocumentBuilder()
                           .verifiedGitHubRead(fixedID, now, "github-account")
                           .build();
        });
        WorkspaceServices services;
        services.vault = std::make_shared<workspacetest::ScriptedSecretVault>();
        services.background = &background;
        model = std::make_unique<WorkspaceModel>(store, false, services);
        settle();
        const DevelopmentRoutes routes([environment] { return environment; }, std::move(bundle));
        state = std::make_unique<shell::WindowState>(*defaults, *model, nav, bus, routes);
    }
    ~Window() {
        // The window state holds on to the model, so it goes first. The wait then lets work
        // already queued finish while the store and directory still exist.
        state.reset();
        model.reset();
        background.waitForIdle();
    }

    void settle() {
        bool done = false;
        background.waitForIdle();
        model->refresh([&] { done = true; });
        // A failed assertion here returns only from settle(); the caller, even the constructor,
        // carries on.
        ASSERT_TRUE(serveUntil([&] { return done; }));
    }
    std::optional<std::string> stored(std::string_view key) const {
        const auto value = defaults->value(key);
        // A value of another type reads the same as a missing one.
        if (!value || !value->is_string()) {
            return std::nullopt;
        }
        return value->get<std::string>();
    }
    // What a second window over the same defaults file reads, to see what reached the disk.
    std::optional<std::string> onDisk(std::string_view key) const {
        const desktop::Defaults fresh(directory / "defaults");
        const auto value = fresh.value(key);
        if (!value || !value->is_string()) {
            return std::nullopt;
        }
        return value->get<std::string>();
    }
};

}  // namespace quorvane::windowtest
