#include <QCoreApplication>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "Gallery/Gallery.hpp"
#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/pages/projects/ProjectsLandingView.hpp"
#include "QuorvaneWindow/shell/ContentView.hpp"
#include "QuorvaneWindow/shell/DetailArea.hpp"
#include "QuorvaneWindow/shell/Sidebar.hpp"
#include "QuorvaneWindow/window/ProjectsPageAssembly.hpp"
#include "QuorvaneWindow/window/RemoteApprovalHosts.hpp"
#include "QuorvaneWindow/workspace/ServicesNavigation.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/ServiceAnswers.hpp"
#include "QuorvanePresentation/content/services/ConnectedProviderContent.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"
#include "Support/EventWait.hpp"
#include "Support/FixtureWriter.hpp"

namespace quorvane::gallery {

namespace gallery_content_view {

// The workspace fixture, written once into a directory that lives as long as the snapshot
// program.
const QTemporaryDir& workspaceDirectory() {
    static QTemporaryDir directory;
    static const bool written = [] {
        testing::FixtureWriter::write(
            testing::FixtureWriter::Scenario::workspace,
            std::filesystem::path(directory.filePath(QStringLiteral("metadata")).toStdString()),
            Date(std::chrono::seconds(1'800'000'000)));
        return true;
    }();
    (void)written;
    return directory;
}

// The main window's content with its sidebar over the workspace fixture, its defaults in a file of their own;
// the models belong to the root, which holds the content alone.
enum class Raised {
    nothing,
    errorOverSettings,
    serviceSilent,
    removal,
    pairing,
    mappings,
    rateLimit,
    passphraseNotAccepted,
    passphraseNotAnswered
};

// The box after a verification GitHub answered with its spent rate limit: a 403 at
// remaining 0 whose reset is 41 minutes after the reply, read as the engine reads it.
std::string rateLimitBox(const Connection& connection) {
    const Date at(std::chrono::seconds(1'800'000'000));
    FixedHTTPResponse reply(403, platform::toBytes(R"({"message":"API rate limit exceeded"})"),
                            std::nullopt, std::nullopt, std::nullopt);
    reply.rateLimit.remaining = "0";
    reply.rateLimit.reset = std::to_string(1'800'000'000 + 41 * 60);
    reply.rateLimit.receivedAt = at;
    return ConnectedProviderContent::verificationEnded(
        ProviderStatus::replyError(Provider::github, reply).errorDescription(), false, connection,
        at, connection.lastVerifiedAt);
}

QWidget* content(const QString& defaultsName, bool overlayOpen, Raised raised = Raised::nothing) {
    const QTemporaryDir& directory = workspaceDirectory();
    auto* root = new QWidget;
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* defaults = new desktop::Defaults(directory.filePath(defaultsName).toStdString(), root);
    auto store = std::make_shared<MetadataStore>(
        directory.filePath(QStringLiteral("metadata")).toStdString());
    auto* model = new WorkspaceModel(store, false, {}, root);
    bool loaded = false;
    model->refresh([&loaded] { loaded = true; });
    // The removal names a record of the document, so the document comes first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!loaded && std::chrono::steady_clock::now() < deadline) {
        quorvane::testing::serveEventsOnce();
    }
    auto* nav = new ServicesNavigation(ServicesLaunchRoute{}, ServiceCatalog::current(), root);
    auto* bus = new desktop::NotificationBus(root);
    static const DevelopmentRoutes routes([] { return LaunchEnvironment{}; },
                                          platform::BundleSettings::empty());
    // The development route that raises the pairing ceremony, with the phone's answer in.
    static const DevelopmentRoutes pairing(
        [] { return LaunchEnvironment{{"QUORVANE_OPEN_REMOTE", "pairing-words"}}; },
        platform::BundleSettings::fromJSON({{"QuorvaneBuildChannel", "development-signed"}}));
    // The projects page with its Manage mappings sheet open, as the sidebar's project menu
    // opens it.
    static const DevelopmentRoutes mappings(
        [] {
            return LaunchEnvironment{{"QUORVANE_OPEN_MODE", "projects"},
                                     {"QUORVANE_OPEN_MAPPING", "1"}};
        },
        platform::BundleSettings::fromJSON({{"QuorvaneBuildChannel", "development-signed"}}));
    shell::ContentInputs inputs;
    inputs.defaults = defaults;
    inputs.bus = bus;
    inputs.model = model;
    inputs.nav = nav;
    inputs.routes = raised == Raised::pairing    ? &pairing
                    : raised == Raised::mappings ? &mappings
                                                 : &routes;
    inputs.makeSidebar = &shell::Sidebar::make;
    inputs.makePairingCeremony = &window::pairingCeremonySheet;
    inputs.raisePairingCeremony = window::pairingCeremonyRaiser(inputs.routes);
    if (raised == Raised::mappings) {
        inputs.fillPages = [defaults](shell::DetailArea& detail) {
            detail.setFactory(DetailPage::projects, [defaults](const shell::DetailContext& context) {
                pages::ProjectsLandingView::Inputs page;
                page.model = context.model;
                page.bus = context.bus;
                page.parts = window::projectsPageParts(defaults);
                page.navigationToggle = context.navigationToggle;
                page.routes = mappings;
                return shell::navigablePage(new pages::ProjectsLandingView(std::move(page)));
            });
        };
    }
    auto* view = new shell::ContentView(std::move(inputs), root);
    view->window().setShowCompactSidebar(overlayOpen);
    if (raised == Raised::errorOverSettings) {
        view->window().presentSettings();
        model->setErrorMessage(
            "Could not save the metadata document: the disk is full. Nothing was changed.");
    } else if (raised == Raised::serviceSilent) {
        model->setErrorMessage(WorkspaceModel::serviceSilenceSentence(
            platform::ServiceAnswers::Silence{4242, "quorvane-broker-service"}));
    } else if (raised == Raised::rateLimit && !model->state().connections.empty()) {
        model->setErrorMessage(rateLimitBox(model->state().connections.front()));
    } else if ((raised == Raised::passphraseNotAccepted ||
                raised == Raised::passphraseNotAnswered) &&
               !model->state().connections.empty()) {
        // What a verification tells the owner after a mistyped passphrase, or a passphrase
        // prompt nobody answered in time, in its own words.
        const Connection& connection = model->state().connections.front();
        model->setErrorMessage(ConnectedProviderContent::verificationEnded(
            QuorvaneError::approvalDenied(raised == Raised::passphraseNotAccepted
                                              ? QuorvaneError::Ending::passphraseNotAccepted
                                              : QuorvaneError::Ending::notAnsweredInTime)
                .errorDescription(),
            true, connection, Date(std::chrono::seconds(1'800'000'000)), std::nullopt));
    } else if (raised == Raised::removal && !model->state().connections.empty()) {
        model->requestRemove(model->state().connections.front());
    }
    layout->addWidget(view);
    return root;
}

}  // namespace gallery_content_view

std::vector<GalleryEntry> contentViewGalleryEntries() {
    using gallery_content_view::content;
    using gallery_content_view::Raised;
    return {
        {"window-content-regular",
         [] { return content(QStringLiteral("defaults-regular"), false); }, QSize(1200, 800)},
        {"window-content-compact-overlay",
         [] { return content(QStringLiteral("defaults-compact"), true); }, QSize(800, 600)},
        {"window-content-alert",
         [] { return content(QStringLiteral("defaults-alert"), false, Raised::errorOverSettings); },
         QSize(1000, 700)},
        {"window-content-service-silent",
         [] { return content(QStringLiteral("defaults-silent"), false, Raised::serviceSilent); },
         QSize(1024, 640)},
        {"window-content-rate-limit",
         [] { return content(QStringLiteral("defaults-rate-limit"), false, Raised::rateLimit); },
         QSize(1024, 640)},
        {"window-content-passphrase-not-accepted",
         [] {
             return content(QStringLiteral("defaults-mistyped"), false,
                            Raised::passphraseNotAccepted);
         },
         QSize(1000, 700)},
        {"window-content-passphrase-not-answered",
         [] {
             return content(QStringLiteral("defaults-unanswered"), false,
                            Raised::passphraseNotAnswered);
         },
         QSize(1024, 640)},
        {"window-content-removal",
         [] { return content(QStringLiteral("defaults-removal"), false, Raised::removal); },
         QSize(1000, 700)},
        {"window-content-pairing",
         [] { return content(QStringLiteral("defaults-pairing"), false, Raised::pairing); },
         QSize(1200, 800)},
        {"window-content-mappings",
         [] { return content(QStringLiteral("defaults-mappings"), false, Raised::mappings); },
         QSize(1200, 800)},
    };
}

}  // namespace quorvane::gallery
