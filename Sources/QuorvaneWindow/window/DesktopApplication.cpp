#include "QuorvaneWindow/window/DesktopApplication.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QPalette>
#include <QSocketNotifier>
#include <QTimer>
#include <memory>

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <any>
#include <chrono>
#include <optional>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneWindow/desktop/FilePanel.hpp"
#include "QuorvaneWindow/desktop/Fonts.hpp"
#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/desktop/OtherWindows.hpp"
#include "QuorvaneApp/entry/ApprovalCallbacks.hpp"
#include "QuorvaneApp/entry/BrokerComposition.hpp"
#include "QuorvaneApp/entry/DeepLinkHandOver.hpp"
#include "QuorvaneApp/entry/DesktopBrokerOpener.hpp"
#include "QuorvaneApp/entry/WindowModule.hpp"
#include "QuorvaneApp/entry/WorkspaceBroker.hpp"
#include "QuorvaneApp/entry/WorkspaceItemRules.hpp"
#include "QuorvaneWindow/kit/CaretRest.hpp"
#include "QuorvaneWindow/kit/LabelRepaints.hpp"
#include "QuorvaneWindow/kit/MotionWatch.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/kit/WindowStyle.hpp"
#include "QuorvaneWindow/pages/account/WindowRoot.hpp"
#include "QuorvaneWindow/shell/ContentView.hpp"
#include "QuorvaneWindow/pages/activity/ActivityView.hpp"
#include "QuorvaneWindow/pages/activity/AgentsLandingView.hpp"
#include "QuorvaneWindow/pages/grants/GrantCreationSheet.hpp"
#include "QuorvaneWindow/pages/search/V1GlobalSearch.hpp"
#include "QuorvaneWindow/pages/provisioning/ProvisioningViews.hpp"
#include "QuorvaneWindow/pages/secrets/RevealSheet.hpp"
#include "QuorvaneWindow/pages/settings/SettingsModal.hpp"
#include "QuorvaneApp/prompts/DialogModule.hpp"
#include "QuorvaneWindow/window/ProjectsPageAssembly.hpp"
#include "QuorvaneWindow/window/RemoteApprovalHosts.hpp"
#include "QuorvaneWindow/window/HomePageAssembly.hpp"
#include "QuorvaneWindow/window/ServicesPageAssembly.hpp"
#include "QuorvaneWindow/window/VaultPageAssembly.hpp"
#include "QuorvaneApp/prompts/NativeApproval.hpp"
#include "QuorvaneApp/prompts/PassphrasePrompt.hpp"
#include "QuorvaneDialogs/look/OwnerLook.hpp"
#include "QuorvaneDialogs/dialogs/QtOwnerDialogs.hpp"
#include "QuorvaneWindow/shell/Sidebar.hpp"
#include "QuorvaneWindow/shell/StealthMode.hpp"
#include "QuorvaneWindow/window/MainWindow.hpp"
#include "QuorvaneWindow/desktop/OwnerActions.hpp"
#include "QuorvaneWindow/window/OwnerPassphraseDialog.hpp"
#include "QuorvaneWindow/workspace/AccountSettingsModel.hpp"
#include "QuorvaneWindow/workspace/ServicesNavigation.hpp"
#include "QuorvaneWindow/workspace/SignInModel.hpp"
#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCore/broker/BrokerFacade.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "QuorvanePlatform/ProcessEnding.hpp"
#include "QuorvanePlatform/ProcessInfo.hpp"
#include "QuorvanePlatform/UserDefaults.hpp"
#include "QuorvanePresentation/development/SignInFixtures.hpp"
#include "QuorvanePresentation/navigation/ServicesDestinations.hpp"
#include "QuorvanePresentation/projections/WaitingPromptsProjection.hpp"
#include "QuorvanePresentation/projections/WindowPlaceNotice.hpp"

namespace quorvane {

namespace desktop_application {

void writeLine(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

std::optional<std::string> valueOf(const LaunchEnvironment& environment, std::string_view name) {
    const auto found = environment.find(std::string(name));
    if (found == environment.end() || found->second.empty()) {
        return std::nullopt;
    }
    return found->second;
}

// The sentence the first passphrase's save failed with, or none once it is saved (or
// someone set one meanwhile, which the owner then uses).
std::optional<std::string> saveFailure(platform::KeychainStatus status,
                                       platform::ByteView passphrase) {
    switch (status) {
        case platform::KeychainStatus::success:
        case platform::KeychainStatus::duplicateItem:
            return std::nullopt;
        case platform::KeychainStatus::param:
            if (auto refused = platform::OwnerKeyring::passphraseRefusal(passphrase)) {
                return refused;
            }
            break;
        default:
            break;
    }
    return std::string(OwnerPassphraseDialog::saveFailedMessage);
}

// The termination and interrupt signals, turned into the application's quit on the GUI
// thread: the handler only writes a byte, the notifier quits.
int signalPipe[2] = {-1, -1};

void onQuitSignal(int) {
    const char byte = 1;
    (void)!::write(signalPipe[1], &byte, 1);
}

void quitOnSignals(QObject* owner) {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [] {
        char bytes[16];
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

// The platforms Qt is to try: those the environment names (or X11 when DISPLAY is set,
// Wayland and then X11 otherwise), then the offscreen one, so that a display that does not
// answer ends in a clear line rather than in Qt stopping the process. Whether the
// offscreen one was asked for itself is in `offscreenChosen`.
std::string platformsToTry(bool& offscreenChosen) {
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    const char* x11 = std::getenv("DISPLAY");
    std::string platforms = chosen != nullptr && *chosen != '\0' ? std::string(chosen)
                            : x11 != nullptr && *x11 != '\0'     ? std::string("xcb")
                                                                 : std::string("wayland;xcb");
    offscreenChosen = platforms.rfind("offscreen", 0) == 0;
    if (!offscreenChosen) {
        platforms += ";offscreen";
    }
    return platforms;
}

// The toolkit's own word on the runtime folder (one it could not make, or of another mode):
// the window and its starts tell what is wrong with it in their own.
bool aboutTheRuntimeFolder(const QString& text) {
    return text.startsWith(QStringLiteral("QStandardPaths: "));
}

// Qt's own notes while it looks for a platform are not the launch's to show: the one
// line about the display is.
void quietWhileProbing(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if ((type == QtCriticalMsg || type == QtFatalMsg) && !aboutTheRuntimeFolder(text)) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    }
}

// The offscreen platform, which captures and checks run the window on, notes each window
// operation it does not have; those notes say nothing about the window.
QtMessageHandler qtHandler = nullptr;

void withoutPlatformNotes(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.startsWith(QStringLiteral("This plugin does not support"))) {
        return;
    }
    if (aboutTheRuntimeFolder(text)) {
        return;
    }
    if (qtHandler != nullptr) {
        qtHandler(type, context, text);
    }
}

// The window's look whatever the desktop's theme: the Fusion style (with the kit's own
// icons) over the owner's dark palette, the one the prompts of --mcp and --run are shown
// in too, so the menu bar, the window's own dialogs and every plain widget read as the
// pages around them do.
void applyWindowLook() {
    look::apply(new kit::WindowStyle);
}

// The sheets and pages the window's content shows, each from the view that draws it; the
// views may not include one another, so their neighbours are handed in here.
void fillContent(shell::ContentInputs& content,
                 std::function<void(const std::string&)> report = {}) {
    content.makeProvisioningResolution = [](WorkspaceModel& model,
                                            const ProvisioningRequestCard& card,
                                            std::function<void()> dismiss) {
        return shell::ContentSheet{
            pages::ProvisioningResolutionSheet::make(model, card, std::move(dismiss)),
            pages::ProvisioningResolutionSheet::size(card)};
    };

    pages::ActivitySheetSlots slots;
    slots.provisioningSection = [](const std::vector<ProvisioningRequestCard>& cards,
                                   pages::ActivitySheetSlots::CardAction resolve,
                                   pages::ActivitySheetSlots::CardAction deny, QWidget* parent) {
        return pages::ProvisioningSection::make(
            cards,
            [resolve](const ProvisioningRequestCard& card) -> std::function<void()> {
                return [resolve, card] { resolve(card); };
            },
            std::move(deny), parent);
    };
    slots.resolutionSheet = [](WorkspaceModel& model, const ProvisioningRequestCard& card,
                               std::function<void()> dismiss) {
        return pages::ActivitySheetView{
            pages::ProvisioningResolutionSheet::make(model, card, std::move(dismiss)),
            pages::ProvisioningResolutionSheet::size(card)};
    };
    slots.grantCreationSheet = [](WorkspaceModel& model, std::function<void()> dismiss) {
        return pages::ActivitySheetView{
            new pages::GrantCreationSheet(model, GrantCreationContent::Seed{}, std::move(dismiss)),
            pages::GrantCreationSheet::sheetSize()};
    };
    content.makeActivity = [slots = std::move(slots), routes = content.routes](
                               WorkspaceModel& model, std::function<void()> dismiss) {
        // The phone section arms grants through the workspace model's own broker, or
        // shows a development route's fixtures over that route's broker.
        pages::ActivitySheetSlots opened = slots;
        const auto fixture = window::ActivityRemoteFixture::of(
            routes ? routes->remoteFixture() : std::nullopt);
        if (fixture) {
            opened.remoteCapture = fixture->capture;
            opened.remoteBroker = fixture->broker;
        } else {
            opened.remoteBroker = model.remoteApprovals();
        }
        const pages::ActivitySheetView view =
            pages::ActivitySheet::factory(std::move(opened))(model, std::move(dismiss));
        return shell::ContentSheet{view.widget, view.size};
    };

    content.makePairingCeremony = &window::pairingCeremonySheet;
    content.raisePairingCeremony = window::pairingCeremonyRaiser(content.routes);

    content.makeSettings = [defaults = content.defaults, routes = content.routes,
                            bus = content.bus, report](const shell::SettingsSheetInputs& given) {
        pages::SettingsModalInputs settings;
        settings.page.model = given.model;
        settings.page.defaults = defaults;
        settings.page.routes = routes;
        settings.page.presence = window::RemotePresenceReadings::shared();
        window::SettingsRemoteHostInputs remote;
        remote.bus = bus;
        remote.routes = routes;
        remote.dismissSettings = given.dismiss;
        settings.page.remoteDevices = window::settingsRemoteDevices(std::move(remote));
        // A paired agent is revoked through the broker the one placement rule names, with
        // the process's approval prompts.
        settings.page.clients.openBroker =
            DesktopBrokerOpener::forThisProgram(std::make_shared<NativeApproval>(), true);
        settings.page.grantSheet = [](WorkspaceModel& model, const UUID& clientID,
                                      std::function<void()> dismiss) {
            return pages::SettingsChildSheet{
                new pages::GrantCreationSheet(model, GrantCreationContent::Seed::client(clientID),
                                              std::move(dismiss)),
                pages::GrantCreationSheet::sheetSize()};
        };
        settings.shellSize = given.shellSize;
        settings.dismiss = given.dismiss;
        settings.section = given.section;
        settings.setSection = given.setSection;
        settings.watchSection = given.watchSection;
        if (report) {
            settings.onShowSection = [report](SettingsSection section) {
                report("settings shows " + std::string(section.slug()));
            };
        }
        const pages::SettingsSheet sheet = pages::makeSettingsSheet(std::move(settings));
        shell::ContentSheet built;
        built.widget = sheet.widget;
        built.sizing = sheet.sizing;
        return built;
    };

    content.makeGlobalSearch = [](const shell::GlobalSearchInputs& given) {
        pages::GlobalSearchPaletteInputs palette;
        palette.model = given.model;
        palette.catalog = given.catalog;
        palette.initialQuery = given.initialQuery;
        palette.onOpenVaultItem = given.onOpenVaultItem;
        palette.onOpenProject = given.onOpenProject;
        palette.onOpenProvider = given.onOpenProvider;
        palette.onClose = given.onClose;
        return shell::ContentSheet{new pages::V1GlobalSearch(std::move(palette)),
                                   pages::V1GlobalSearch::sheetSize()};
    };

    content.fillPages = [defaults = content.defaults](shell::DetailArea& detail) {
        detail.setFactory(DetailPage::home, window::homePageFactory(defaults));
        detail.setFactory(DetailPage::vault, window::vaultPageFactory(defaults));
        detail.setFactory(DetailPage::projects, window::projectsPageFactory(window::projectsPageParts(defaults)));
        detail.setFactory(DetailPage::services, window::servicesPageFactory(defaults));
        detail.setFactory(DetailPage::agents, [defaults](const shell::DetailContext& context) {
            pages::AgentsLandingView::Inputs page;
            page.model = context.model;
            page.defaults = defaults;
            page.openSettings = context.openSettings;
            page.openActivity = context.openActivity;
            page.navigationToggle = context.navigationToggle;
            auto* view = new pages::AgentsLandingView(std::move(page));
            shell::DetailPageView built;
            built.widget = view;
            built.update = [view](const shell::DetailContext& later) {
                view->setNavigationToggle(later.navigationToggle);
            };
            return built;
        });
    };
}

// How a start with nothing to hand over asks for the window that is open: the service says
// who stands as the window and whose prompt turn it is, the display shows what came forward.
DeepLinkHandOver::Asking askingOfThisDesktop() {
    DeepLinkHandOver::Asking asking;
    asking.standing = [] { return platform::Keychain::system()->promptStanding(); };
    asking.shows = [](pid_t process, std::chrono::milliseconds within) {
        return desktop::OtherWindows::shows(process, within);
    };
    asking.bringForward = [](pid_t process) {
        return desktop::OtherWindows::bringForward(process) == desktop::OtherWindows::Forward::asked;
    };
    asking.bringBelow = [](pid_t process, pid_t prompting) {
        // The dialog raised where the owner sees it as the start looked for it.
        const auto prompt = desktop::OtherWindows::promptOf(prompting);
        return prompt && desktop::OtherWindows::bringBelow(process, *prompt);
    };
    asking.showsPrompt = [](pid_t process) {
        // It waits for the owner where it may lie covered: above the others, without the
        // keyboard; and it counts only where the owner sees it then.
        return desktop::OtherWindows::inView(process, desktop::OtherWindows::stackedWithin)
            .has_value();
    };
    asking.programOf = [](pid_t process) { return platform::executableName(process); };
    asking.say = [](const std::string& line) { writeLine(line); };
    return asking;
}

// A start that reached no listener at the window's link socket, with a link or without: it
// found the path free and took it (the window's socket was removed, or left by a listener that
// took it and ended), or could listen nowhere (what lies at the path is no socket). A window
// the service has standing that runs is brought forward (it listens again at its next look
// once the path is free), right below a prompt that is up, and once it shows where the owner
// sees it this start ends without a window of its own, saying what lies at the path and that
// its link was not handed on; where none of it shows, this start opens its own. Where the
// link folder was no folder a start trusts as this start began (`folder`), that is said
// instead, with what mends it.
std::optional<int> askForTheStandingWindow(const DesktopSession& session, bool link,
                                           const std::optional<LinkHolder>& folder = std::nullopt) {
    const auto directory = session.handOverDirectory();
    const auto lying =
        folder ? folder : directory ? DeepLinkHandOver::lyingAtThePath(*directory) : std::nullopt;
    std::optional<std::filesystem::path> linkFor;
    if (link && directory) {
        linkFor = DeepLinkHandOver::socketPath(*directory);
    }
    const DeepLinkHandOver::Asked asked =
        DeepLinkHandOver::askWithTheSocketFree(askingOfThisDesktop(), lying, linkFor);
    if (asked.end == DeepLinkHandOver::Asked::End::free) {
        return std::nullopt;
    }
    for (const std::string& line : asked.lines) {
        writeLine(line);
    }
    return asked.status;
}

// A start while something holds the window's link socket: the owner wants the window that is
// open, and with a link, that window to open it. Whatever holds the socket is a process of the
// owner's, which need not be Quorvane's: the start believes only the process the broker service
// counts as the window, and ends (with its status) only once it sees a window of the owner's
// where the owner sees it, come forward or right below a prompt that is up; otherwise it goes on
// to open its own window, which names the holder (none: it opens as any start does) and opens
// the link itself. A link goes to the window that answered at its link socket, or at the one
// beside its holder, once a window of it came forward; where the window came forward by the
// display alone, nowhere, and the owner hears so.
std::optional<int> askForTheOpenWindow(DesktopSession& session,
                                       const std::optional<std::filesystem::path>& directory,
                                       const std::optional<std::string>& link) {
    if (!directory) {
        return std::nullopt;
    }
    const DeepLinkHandOver::Asking asking = askingOfThisDesktop();
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DeepLinkHandOver::Asked asked = DeepLinkHandOver::askForTheWindow(*directory, asking);
        for (const std::string& line : asked.lines) {
            writeLine(line);
        }
        using Reached = DeepLinkHandOver::Asked::Reached;
        switch (asked.end) {
            case DeepLinkHandOver::Asked::End::cameForward:
            case DeepLinkHandOver::Asked::End::promptWaits: {
                if (!link) {
                    return asked.status;
                }
                if (asked.reached == Reached::nowhere) {
                    writeLine(DeepLinkHandOver::linkNotReachedLine());
                    return asked.status;
                }
                const auto outcome = DeepLinkHandOver::handOver(
                    *directory, *link,
                    asked.reached == Reached::besideSocket ? DeepLinks::besideSocketName
                                                           : DeepLinks::handOverSocketName);
                if (const auto line = DeepLinkHandOver::refusalLine(outcome)) {
                    writeLine(*line);
                    return DeepLinkHandOver::withheldStatus;
                }
                return asked.status;
            }
            case DeepLinkHandOver::Asked::End::opensBeside:
                session.openBeside(*asked.holder);
                return std::nullopt;
            case DeepLinkHandOver::Asked::End::free:
                // It closed in between: this launch is the window now, if the place is free
                // and the service has no window standing.
                if (session.listenForHandOver() != DeepLinkHandOverServer::Start::anotherInstance) {
                    return askForTheStandingWindow(session, link.has_value());
                }
                break;
        }
    }
    return std::nullopt;
}

}  // namespace desktop_application

// --- The session ------------------------------------------------------------------------

bool DesktopSession::sessionBusNamed(const LaunchEnvironment& environment) {
    if (desktop_application::valueOf(environment, "DBUS_SESSION_BUS_ADDRESS")) {
        return true;
    }
    const auto runtime = desktop_application::valueOf(environment, "XDG_RUNTIME_DIR");
    if (!runtime || runtime->front() != '/') {
        return false;
    }
    struct stat status {};
    return ::stat((*runtime + "/bus").c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

DesktopSession::Options DesktopSession::processOptions(const std::vector<std::string>& arguments) {
    // The window module holds its own copy of the broker's client: it is told here, not by
    // the launcher, what mends a service this window predates.
    BrokerComposition::adviseRestart(BrokerComposition::reopenWindow);
    Options options;
    options.environment = MetadataStore::processEnvironment();
    options.bundle = platform::BundleSettings::main();
    options.defaultsDirectory = platform::UserDefaults::defaultDirectory();
    options.metadataDirectory = MetadataStore::defaultDirectory();
    options.launchLink = DeepLinkHandOver::linkArgument(arguments);
    // The offscreen platform has no global menu and never asks the bus.
    options.sessionBusAfterFirstFrame =
        QGuiApplication::platformName() != QStringLiteral("offscreen") &&
        !sessionBusNamed(options.environment);
    options.recoverReceipts = [] {
        // Its approval and broker live only for the recovery and are never the window's
        // working broker.
        const ApprovalCallbacks callbacks(std::make_shared<NativeApproval>(), true);
        BrokerComposition::Request request;
        request.role = BrokerConnectionRole::desktop;
        request.serviceApprove = callbacks.serviceApprove();
        request.inProcess.approve = callbacks.approveHook();
        // A service that is declared but missing leaves no broker, and no recovery; the
        // window reports the service's state, so nothing is said here.
        const auto composed = BrokerComposition::compose(std::move(request));
        if (composed.broker) {
            (void)composed.broker->recoverDurableReceipts();
        }
    };
    return options;
}

DesktopSession::DesktopSession(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
    reports_ = !options_.bundle.isProductionChannel() &&
               desktop_application::valueOf(options_.environment, reportVariable) == "1";
    auto environment = options_.environment;
    routes_ = std::make_unique<DevelopmentRoutes>([environment] { return environment; },
                                                  options_.bundle);
    defaults_ = std::make_unique<desktop::Defaults>(options_.defaultsDirectory);

    MainWindowConfigurator::Options delegate;
    delegate.environment = options_.environment;
    delegate.bundle = options_.bundle;
    delegate.bus = options_.bus;
    delegate.lockHandlers = [] { return lockHandlers(); };
    delegate.lockSource = options_.lockSource;
    delegate.launchLink = options_.launchLink;
    linkStates_ = std::make_shared<DeviceLinkStates>();
    delegate.linkStates = linkStates_;
    // Another process's prompt on screen, as the service lists what waits to this window.
    delegate.promptOnScreen = [this]() -> std::optional<std::string> {
        if (!model_) {
            return std::nullopt;
        }
        for (const platform::WaitingPrompt& prompt : model_->waitingPrompts()) {
            if (prompt.shown && !prompt.ofThisProcess) {
                return WaitingPromptsProjection::row(prompt).title;
            }
        }
        return std::nullopt;
    };
    // Whose prompt is on screen, as the service says: a dialog of that process keeps the
    // window back, a dialog of any other counts for nothing.
    delegate.turnHolder = [this](std::function<void(pid_t)> told) {
        if (!model_) {
            told(0);
            return;
        }
        model_->askTurnHolder(std::move(told));
    };
    if (reports_) {
        delegate.activate = [this](QWidget* window) {
            report("brought forward");
            if (window != nullptr) {
                window->show();
                window->raise();
                window->activateWindow();
            }
        };
    }
    configurator_ = new MainWindowConfigurator(std::move(delegate), this);
}

DesktopSession::~DesktopSession() {
    // The window and its content go before the models they show, and the watch of the link
    // socket, whose looks tell the model, with them.
    delete window_.data();
    delete linkWatch_;
    linkWatch_ = nullptr;
    delete besideWatch_;
    besideWatch_ = nullptr;
}

void DesktopSession::reportAtRest() {
    // Once the first document has loaded, what the broker recorded that the pages show (its
    // verifications, its grants) has been read, the receipts a crash left open are closed,
    // and nothing has moved by itself (a pulse, a typing text, a paging row) for two seconds,
    // the window says so: from then on it should spend next to nothing, and whoever watches
    // it knows when to start looking. On a busy computer the broker's answer can come after
    // two quiet seconds of the document alone, and the pages then draw what it says.
    constexpr int checkMilliseconds = 250;
    constexpr int quietChecks = 8;
    auto* check = new QTimer(this);
    check->setInterval(checkMilliseconds);
    auto quiet = std::make_shared<int>(0);
    connect(check, &QTimer::timeout, this, [this, check, quiet] {
        const shell::ContentView* content = window_ ? window_->content() : nullptr;
        const bool loaded = content != nullptr && content->inputs().model != nullptr &&
                            content->inputs().model->hasLoaded() &&
                            !content->inputs().model->brokerReadsUnderWay() && !recovering_;
        *quiet = loaded && !kit::motion::anyRunning() ? *quiet + 1 : 0;
        if (*quiet >= quietChecks) {
            report("at rest");
            check->stop();
            check->deleteLater();
        }
    });
    check->start();
}

void DesktopSession::report(const std::string& text) const {
    const std::string line = std::string(reportPrefix) + text;
    if (options_.writeReport) {
        options_.writeReport(line);
    } else {
        desktop_application::writeLine(line);
    }
}

DeepLinkHandOverServer::Start DesktopSession::listenForHandOver() {
    const auto directory = DeepLinks::handOverDirectory(options_.environment, options_.bundle);
    if (!directory) {
        return DeepLinkHandOverServer::Start::unavailable;
    }
    return configurator_->listenForHandOver(*directory);
}

std::optional<std::filesystem::path> DesktopSession::handOverDirectory() const {
    return DeepLinks::handOverDirectory(options_.environment, options_.bundle);
}

LinkSocketWatch* DesktopSession::linkSocketWatch() {
    if (linkWatch_ == nullptr) {
        LinkSocketWatch::Inputs inputs;
        inputs.directory = handOverDirectory().value_or(std::filesystem::path());
        inputs.listen = [this] { return listenForHandOver(); };
        inputs.named = [this] { return configurator_->handOverNamed(); };
        inputs.told = [this](const std::optional<LinkHolder>& holder) {
            holder_ = holder;
            if (!holder_ || holder_->lying != LinkHolder::Lying::socket) {
                // Nobody holds the socket in this window's place any more.
                stopStandingBeside();
            }
            if (model_) {
                model_->setLinkHolder(holder_);
            }
        };
        linkWatch_ = new LinkSocketWatch(std::move(inputs), this);
    }
    return linkWatch_;
}

void DesktopSession::openBeside(LinkHolder holder) {
    if (const auto directory = handOverDirectory()) {
        // Once nothing holds the socket any more (its holder ended by the owner from this
        // window's banner, or by itself), this window takes it; meanwhile the banner names the
        // process that holds it now, which need not be the one it first named, and a later
        // start finds this window beside it, rather than open another. Where another process
        // holds the name this window listens at beside it, the banner names that one too, and
        // this window takes the name once it is free, as it does its own.
        const auto listening = configurator_->listenBeside(*directory);
        if (besideWatch_ == nullptr) {
            LinkSocketWatch::Inputs inputs;
            inputs.directory = *directory;
            inputs.name = std::string(DeepLinks::besideSocketName);
            inputs.listen = [this, directory = *directory] {
                return configurator_->listenBeside(directory);
            };
            inputs.named = [this] { return configurator_->besideNamed(); };
            inputs.told = [this](const std::optional<LinkHolder>& beside) {
                besideHolder_ = beside;
                if (model_) {
                    model_->setBesideHolder(besideHolder_);
                }
            };
            besideWatch_ = new LinkSocketWatch(std::move(inputs), this);
            if (window_ && window_->content() != nullptr) {
                connect(&window_->content()->activityPoll(), &QTimer::timeout, besideWatch_,
                        &LinkSocketWatch::look);
            }
        }
        linkSocketWatch()->beside(holder);
        if (listening != DeepLinkHandOverServer::Start::listening) {
            besideWatch_->look();
        }
    }
}

void DesktopSession::stopStandingBeside() {
    configurator_->stopListeningBeside();
    delete besideWatch_;
    besideWatch_ = nullptr;
    besideHolder_.reset();
    if (model_) {
        model_->setBesideHolder(std::nullopt);
    }
}

std::vector<GrantSecretLocks::Handler> DesktopSession::lockHandlers() {
    return GrantSecretLock::shared().handlers();
}

void DesktopSession::lockGrantSecrets() {
    GrantSecretLocks::runInOrder(lockHandlers(), [](bool) {});
}

void DesktopSession::setStealth(bool on) {
    StealthMode::set(on, *defaults_, [] { lockGrantSecrets(); });
}

void DesktopSession::open() {
    if (opened_) {
        return;
    }
    opened_ = true;
    // Whose prompt is on screen, asked now, beside the building of the window, so that the
    // answer is there when the window first shows.
    if (!configurator_->quiet()) {
        // A dialog of the turn's holder counts as a start, a link and the first dialog count it:
        // where the owner sees it once brought above what covers it (never with the keyboard).
        promptAtStart_ = std::make_unique<window::PromptAtStart>(
            [] { return platform::Keychain::system()->promptStanding(); },
            [](pid_t process) {
                return desktop::OtherWindows::inView(process, desktop::OtherWindows::stackedWithin);
            });
    }
    desktop::NotificationBus& bus =
        options_.bus != nullptr ? *options_.bus : desktop::NotificationBus::shared();
    if (reports_) {
        // The names only: a link is never written anywhere.
        for (const auto kind :
             {DeepLinks::Kind::linkReturn, DeepLinks::Kind::connectReturn,
              DeepLinks::Kind::settingsRoute}) {
            const std::string name(DeepLinks::notification(kind));
            bus.subscribe<std::any>(this, qText(name),
                                    [this, name](const std::any&) { report("posted " + name); });
        }
    }

    store_ = std::make_shared<MetadataStore>(options_.metadataDirectory);
    const auto origin = DeviceAccountClient::namedOrigin(options_.bundle);
    // A build that names no account service has an account on no origin: it answers every
    // call that would reach a service as unavailable and sends nothing. A store or a
    // transport given for the window makes it a client of its own; otherwise it is the
    // process's account, the broker service's where the broker runs there.
    accountClient_ =
        options_.accountStore || options_.accountTransport
            ? std::make_shared<DeviceAccountClient>(options_.bundle, origin.value_or(std::string()),
                                                    options_.accountStore,
                                                    options_.accountTransport)
            : DeviceAccount::forOrigin(origin.value_or(std::string()));

    window_ = new MainWindow(&bus);
    window_->setAttribute(Qt::WA_DeleteOnClose, false);

    WorkspaceServices services;
    services.accountClient = accountClient_;
    services.composeBroker =
        options_.composeBroker ? options_.composeBroker : WorkspaceBroker::composer(true);
    services.background = &desktop::Background::shared();
    services.filePanel = &desktop::FilePanel::shared();
    services.panelParent = window_;
    model_ = std::make_unique<WorkspaceModel>(store_, true, std::move(services));
    model_->setLinkHolder(holder_);
    model_->setBesideHolder(besideHolder_);
    // Who holds the link socket now, looked at again as End is pressed: the process the
    // banner names may have handed the socket on since.
    model_->setLinkHolderCheck([environment = options_.environment, bundle = options_.bundle](
                                   const LinkHolder& believed) -> std::optional<LinkHolder> {
        const auto directory = DeepLinks::handOverDirectory(environment, bundle);
        return directory ? DeepLinkHandOver::holder(*directory, believed) : std::nullopt;
    });
    model_->setCredentialShapeCheck(WorkspaceItemRules::credentialShape());
    model_->setRevealPresenter(std::make_shared<pages::RevealWindowPresenter>());

    nav_ = std::make_unique<ServicesNavigation>(ServicesLaunchRoute::of(*routes_));

    AccountSettingsEnvironment accountEnvironment;
    accountEnvironment.background = &desktop::Background::shared();
    accountEnvironment.bus = options_.bus;
    accountEnvironment.showsSampleOffer = routes_->showsSampleOffer();
    if (const auto fixture = routes_->accountFixture()) {
        account_ = AccountSettingsModel::make(fixture, accountEnvironment, options_.bundle);
    } else {
        account_ = std::make_unique<AccountSettingsModel>(
            accountClient_,
            options_.accountTransport ? options_.accountTransport
                                      : std::make_shared<URLSessionAccountTransport>(),
            accountEnvironment);
    }

    MainWindow::Inputs inputs;
    inputs.content.defaults = defaults_.get();
    inputs.content.bus = &bus;
    inputs.content.model = model_.get();
    inputs.content.nav = nav_.get();
    inputs.content.account = account_.get();
    inputs.content.routes = routes_.get();
    inputs.content.lockHandlers = [] { return lockHandlers(); };
    inputs.content.makeSidebar = &shell::Sidebar::make;
    inputs.content.afterFirstPaint = [this](std::function<void()> work) {
        afterFirstPaint(std::move(work));
    };
    std::function<void(const std::string&)> reporter;
    if (reports_) {
        reporter = [this](const std::string& text) { report(text); };
    }
    desktop_application::fillContent(inputs.content, std::move(reporter));
    const auto signInRoute = SignInFixtures::resolve(
        desktop_application::valueOf(options_.environment, SignInFixtures::environmentVariable),
        options_.bundle);
    // A route stands in for the account service; its page file, when named, for the
    // browser.
    std::function<bool(const std::string&)> routeOpener;
    if (const auto page = signInRoute ? routes_->signInPageFile() : std::nullopt) {
        routeOpener = [page = *page](const std::string& url) {
            try {
                platform::files::atomicReplace(page, platform::asBytes(url + "\n"));
                return true;
            } catch (...) {
                return false;
            }
        };
    }
    inputs.gate = WindowRoot::productionGate(
        options_.bundle, signInRoute, defaults_.get(),
        {accountClient_, store_, linkStates_, std::move(routeOpener)});
    inputs.bus = &bus;
    const bool busLater = options_.sessionBusAfterFirstFrame;
    inputs.globalMenuLater = busLater;
    window_->install(std::move(inputs));
    if (window_->content() != nullptr) {
        window::openRemoteRoute(*window_->content(), *routes_);
        // At each of the content's own looks, whether the link socket is still the window's.
        connect(&window_->content()->activityPoll(), &QTimer::timeout, linkSocketWatch(),
                &LinkSocketWatch::look);
        if (besideWatch_ != nullptr) {
            connect(&window_->content()->activityPoll(), &QTimer::timeout, besideWatch_,
                    &LinkSocketWatch::look);
        }
    }

    // The delegate's launch sizes the window before it first shows, so it opens at its
    // first size rather than growing into it.
    configurator_->launch();
    StealthMode::apply(StealthMode::stored(*defaults_));
    // The window itself holds the keyboard focus when it first becomes active, so no field
    // lights its focus ring and caret as the window comes up, only to put them out again
    // as a dialog opens over it: Tab reaches the first control, and the window's
    // shortcuts work from the start.
    window_->setFocus(Qt::OtherFocusReason);
    showFirst();
    if (reports_) {
        report("opened at " + std::to_string(window_->width()) + "x" +
               std::to_string(window_->height()));
        report(window_->content() != nullptr ? "showing the main content"
                                             : "showing the sign-in screen");
        reportAtRest();
        // When the pages read their relative times again ("verified 3 minutes ago"), by the
        // monotonic clock: what they draw then is the time's doing, and a watcher of the
        // window's rest can tell it from anything else.
        connect(model_.get(), &WorkspaceModel::timeWordsDue, this, [this] {
            const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now().time_since_epoch());
            report(std::string(timeWordsReport) + std::to_string(now.count()));
        });
        if (SignInModel* gate = window_->root() != nullptr ? window_->root()->model() : nullptr) {
            // What the gate says as it changes: a refused return names itself here.
            struct Said {
                bool content = false;
                std::optional<std::string> detail;
            };
            auto said = std::make_shared<Said>();
            said->content = window_->content() != nullptr;
            connect(gate, &SignInModel::changed, this, [this, gate, said] {
                const bool content = gate->phase().showsWorkspace();
                if (content != said->content) {
                    said->content = content;
                    report(content ? "showing the main content" : "showing the sign-in screen");
                }
                if (gate->detail() != said->detail) {
                    said->detail = gate->detail();
                    if (said->detail) {
                        report("sign-in says " + *said->detail);
                    }
                }
            });
        }
    }

    // Connecting starts a bus for a session that names none, which forks this process: off
    // the GUI thread, once the frame is drawn. The menu then goes to the desktop's global
    // menu if that bus has one.
    if (busLater) {
        afterFirstPaint([this] {
            desktop::Background::shared().run(
                this, [] { return QDBusConnection::sessionBus().isConnected(); },
                [this](bool connected) {
                    if (connected && window_) {
                        (void)window_->offerGlobalMenu();
                    }
                });
        });
    }
    // The recovery composes a broker of its own, which may start the broker service: that
    // waits for the first frame, so the two do not share the machine while it is drawn.
    if (options_.recoverReceipts) {
        recovering_ = true;
        afterFirstPaint([this, recover = options_.recoverReceipts] {
            desktop::Background::shared().run(
                this,
                [recover] {
                    try {
                        recover();
                    } catch (...) {
                        // A recovery that failed is tried again at the next launch.
                    }
                    return 0;
                },
                [this](int) { recovering_ = false; }, [this](std::exception_ptr) { recovering_ = false; });
        });
    }
    // The passphrase guards what the main content saves, so it is asked once that shows:
    // right after its first frame without a gate, after signing in with one. A quiet
    // capture launch keeps every dialog out of the picture.
    if (options_.asksForOwnerPassphrase && !configurator_->quiet()) {
        if (window_->content() != nullptr) {
            afterFirstPaint([this] { askForOwnerPassphrase(); });
        } else if (SignInModel* gate = window_->root()->model()) {
            auto asked = std::make_shared<bool>(false);
            // Connected after the root's own, so the content is there when this runs.
            connect(gate, &SignInModel::changed, this, [this, asked] {
                if (!*asked && window_ && window_->content() != nullptr) {
                    *asked = true;
                    askForOwnerPassphrase();
                }
            });
        }
    }
}

void DesktopSession::showFirst() {
    if (configurator_->quiet()) {
        window_->show();
        return;
    }
    // A prompt on screen as the window starts (an agent's approval the owner is in, or one
    // up while the owner works in another program) stays in front of it: the window comes up
    // below the prompt and leaves the keyboard where it is, whoever started it.
    const auto stacked = [this] {
        if (reports_) {
            report(std::string(stackedBelowAPromptReport));
        }
    };
    if (const auto prompt = promptAtStart_->onScreen(promptAnswerPatience)) {
        desktop::OtherWindows::showBelow(*window_, *prompt, stacked);
        return;
    }
    // Another process holds the owner's turn with no prompt where the owner sees it: the
    // window comes up as any does, and the owner hears which process that is.
    if (const pid_t turn = promptAtStart_->turnHolder(); turn > 0) {
        desktop_application::writeLine(
            DeepLinkHandOver::turnUnseenLine(turn, platform::executableName(turn)));
    }
    const std::uint32_t keyboardAtShow = desktop::OtherWindows::activeWindow();
    window_->show();
    // A window shown for the first time is already above the others, so it is not raised:
    // the display would report a restacking, which the window answers by asking the display
    // for its frame anew, all before its first frame. It asks for the focus once that frame
    // is out, as the request waits on the display too.
    afterFirstPaint([this, keyboardAtShow, stacked] {
        if (!window_ || window_->isActiveWindow()) {
            return;
        }
        // The service named the prompt on screen only after the window showed: the window
        // goes below it, and the keyboard stays where it is.
        if (const auto prompt = promptAtStart_->onScreen(std::chrono::milliseconds(0))) {
            desktop::OtherWindows::stackBelow(*window_, *prompt);
            stacked();
            return;
        }
        // The keyboard moved on while the first frame was drawn (a prompt came up and the
        // owner moved to it, or the owner went to another program): it stays there, and the
        // window does not come up over the prompt.
        const std::uint32_t now = desktop::OtherWindows::activeWindow();
        if (now != 0 && now != keyboardAtShow) {
            return;
        }
        window_->activateWindow();
    });
}

void DesktopSession::afterFirstPaint(std::function<void()> work) {
    if (!window_ || window_->hasPainted()) {
        QTimer::singleShot(0, this, std::move(work));
        return;
    }
    // Whichever comes first, the frame or the patience running out, runs the work; the
    // other finds it gone.
    auto pending = std::make_shared<std::function<void()>>(std::move(work));
    auto runOnce = [pending] {
        if (*pending) {
            auto once = std::move(*pending);
            *pending = nullptr;
            once();
        }
    };
    connect(window_.data(), &MainWindow::firstPainted, this, runOnce, Qt::SingleShotConnection);
    QTimer::singleShot(firstPaintPatience, this, runOnce);
}

void DesktopSession::askForOwnerPassphrase() {
    auto keyring = options_.keyring ? options_.keyring : platform::Keychain::system()->keyring();
    // Asked only when the keychain answers that no passphrase is set: a broker service that
    // cannot be reached says nothing about it.
    const OwnerPassphraseDialog::Save save =
        [keyring](platform::SecureBytes passphrase,
                  std::function<void(std::optional<std::string>)> answered) {
            auto shared = std::make_shared<platform::SecureBytes>(std::move(passphrase));
            auto* receiver = QCoreApplication::instance();
            desktop::Background::shared().run(
                receiver,
                [keyring, shared] {
                    const auto status = keyring->setPassphrase(shared->view());
                    return desktop_application::saveFailure(status, shared->view());
                },
                [answered](std::optional<std::string> failure) { answered(std::move(failure)); },
                [answered](std::exception_ptr) {
                    answered(std::string(OwnerPassphraseDialog::saveFailedMessage));
                });
        };
    desktop::Background::shared().run(
        this, [keyring] { return keyring->publicKey().status; },
        [this, save](platform::KeychainStatus status) {
            if (status != platform::KeychainStatus::notAvailable) {
                return;
            }
            if (!model_) {
                OwnerPassphraseDialog::open(save);
                return;
            }
            // The dialog comes up as the window does: below a prompt that is up (the dialog of
            // the process the service says holds the owner's turn, where the owner sees it, by
            // the test a start and a link go by), leaving the keyboard there.
            configurator_->findTurnHoldersPrompt(
                [this, save](std::optional<desktop::OtherWindows::Prompt> prompt) {
                    if (prompt) {
                        if (reports_) {
                            report(std::string(passphraseBelowAPromptReport));
                        }
                        OwnerPassphraseDialog::openBelow(save, *prompt);
                    } else {
                        if (reports_) {
                            report(std::string(passphraseInFrontReport));
                        }
                        OwnerPassphraseDialog::open(save);
                    }
                });
        });
}

// --- The application --------------------------------------------------------------------

namespace {

void (*fontConfigurationWait)() = nullptr;

}  // namespace

void DesktopApplication::waitForFontConfigurationWith(void (*wait)()) {
    fontConfigurationWait = wait;
}

int DesktopApplication::run(int argc, char** argv) {
    // The link folder as this start found it, before anything of the toolkit's or of this
    // start's own may make a runtime folder that was missing.
    const auto linkFolder = [] {
        const auto directory = DeepLinks::handOverDirectory(MetadataStore::processEnvironment(),
                                                            platform::BundleSettings::main());
        return directory ? DeepLinkHandOver::folderFault(*directory) : std::nullopt;
    }();
    // The metadata document, megabytes for a crowded vault, is read and decoded from here
    // on a thread of its own, so the workspace's first load finds it decoded rather than
    // starting on it once the window is up.
    const MetadataStore::ReadAhead document(MetadataStore::defaultDirectory());
    // The provider catalog, which the services navigation reads as the window is made, is
    // built on a thread of its own while this one connects to the display and loads the
    // fonts; the window waits for it only if it is not done by then. The assembly lets go
    // of the copies it makes on the way, which would stay resident in the thread's own
    // arena, between the rows it keeps, until they are handed back.
    std::thread catalog([] {
        (void)ServiceCatalog::current();
        ::malloc_trim(0);
    });
    platform::keepOffThisProcessor(catalog);
    struct Joined {
        std::thread& thread;
        ~Joined() { thread.join(); }
    } joined{catalog};
    std::setlocale(LC_ALL, "");
    bool offscreenChosen = false;
    // Qt reads none of the program's arguments: some of them are links or the modes'.
    static int count = 0;
    char** words = qtArguments(desktop_application::platformsToTry(offscreenChosen), count);

    const QtMessageHandler previous = qInstallMessageHandler(desktop_application::quietWhileProbing);
    QApplication application(count, words);
    qInstallMessageHandler(previous);
    // Connecting to the display needs no fonts; from here on the window may.
    if (auto wait = std::exchange(fontConfigurationWait, nullptr)) {
        wait();
    }
    desktop_application::qtHandler = qInstallMessageHandler(desktop_application::withoutPlatformNotes);
    // Numbers are read and written in the one fixed form everywhere in this program.
    std::setlocale(LC_NUMERIC, "C");
    if (!offscreenChosen && QGuiApplication::platformName() == QStringLiteral("offscreen")) {
        desktop_application::writeLine(WindowModule::unreachableDisplayLine);
        return WindowModule::unavailableStatus;
    }
    // The session bus: Qt's accessibility bridge connects to it with the first accessible
    // text, and its menu bar asks it whether a global menu shows the window's menu. The
    // connection is made on a thread of its own while the window's content is built; the
    // bridge and the menu bar, made after, then find it made. With no bus named,
    // connecting tries to start one (a fork of this process, made by the bridge before
    // the first frame in any case); only the menu bar's question waits for the first
    // frame then (the session's sessionBusAfterFirstFrame). The offscreen platform has no
    // global menu and makes no connection, so none is made for it.
    std::optional<std::thread> sessionBus;
    if (QGuiApplication::platformName() != QStringLiteral("offscreen")) {
        sessionBus.emplace([] { (void)QDBusConnection::sessionBus(); });
        // Beside the window's thread, not sharing its processor; the bus's own thread,
        // which this one starts, and a fork that tries to start a bus keep to the same
        // processors.
        platform::keepOffThisProcessor(*sessionBus);
    }
    struct JoinedBus {
        std::optional<std::thread>& thread;
        ~JoinedBus() {
            if (thread) {
                thread->join();
            }
        }
    } joinedBus{sessionBus};
    desktop_application::applyWindowLook();
    const kit::CaretRest caretRest(application);
    const kit::LabelRepaints labelRepaints(application);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Quorvane"));
    QGuiApplication::setDesktopFileName(QStringLiteral("quorvane"));

    // The owner's dialogs run in this application and its loop serves the main thread;
    // the session's clipboard is the core's general one until the application quits.
    DialogModule::adopt(QtOwnerDialogs::shared());
    DialogModule::installSessionPasteboard(QtOwnerDialogs::shared());
    // The keychain sits where the broker is, decided before anything uses it; the owner's
    // passphrase is asked in a dialog.
    (void)BrokerComposition::placeKeychain();
    const auto keyring = platform::Keychain::system()->keyring();
    // One action of the owner's asks for the passphrase once, whichever of its steps asks.
    keyring->setPrompt(desktop::OwnerActions::prompt(std::make_shared<PassphrasePrompt>(
        true, PassphrasePrompt::timeLimit(), keyring->prompt())));
    // So is the account: where the broker is the service, the window asks the service for
    // every account operation and holds none of the account's secrets.
    (void)BrokerComposition::placeAccount();
    (void)desktop::Fonts::checkAtStartUp();

    const std::vector<std::string> arguments(argv, argv + argc);
    auto session = std::make_unique<DesktopSession>(DesktopSession::processOptions(arguments));
    // A runtime folder that did not exist as this start began is not this start's to make
    // while another window may stand: no window listens in a folder that was not there.
    const DeepLinkHandOverServer::Start listening =
        linkFolder && linkFolder->lying == LinkHolder::Lying::folderMissing
            ? DeepLinkHandOverServer::Start::unavailable
            : session->listenForHandOver();
    if (listening != DeepLinkHandOverServer::Start::anotherInstance) {
        // Nobody listens at the link socket (this start took it, or could listen nowhere):
        // this start is the window, unless the service has one standing.
        if (const auto status = desktop_application::askForTheStandingWindow(
                *session, DeepLinkHandOver::linkArgument(arguments).has_value(), linkFolder)) {
            return *status;
        }
    }
    if (listening == DeepLinkHandOverServer::Start::anotherInstance) {
        const auto directory = DeepLinks::handOverDirectory(MetadataStore::processEnvironment(),
                                                            platform::BundleSettings::main());
        // Started again, with a link or without: who comes forward, and who gets the link, is
        // decided alike.
        if (const auto status = desktop_application::askForTheOpenWindow(
                *session, directory, DeepLinkHandOver::linkArgument(arguments))) {
            return *status;
        }
    }
    desktop_application::quitOnSignals(&application);
    QObject::connect(&application, &QCoreApplication::aboutToQuit, session.get(),
                     [&session] { session->configurator().quit(); });
    session->open();
    const int status = QApplication::exec();
    // What the window started still ends before the process does: a store update the
    // owner asked for is written, and no step is left running while the process exits.
    desktop::Background::shared().waitForIdle();
    session.reset();
    desktop::Background::shared().waitForIdle();
    return status;
}

char** DesktopApplication::qtArguments(std::string platforms, int& count) {
    static std::vector<std::string> words;
    words = {"quorvane", "-platform", std::move(platforms)};
    static std::vector<char*> pointers;
    pointers.clear();
    for (auto& word : words) {
        pointers.push_back(word.data());
    }
    pointers.push_back(nullptr);
    count = static_cast<int>(words.size());
    return pointers.data();
}

void DesktopApplication::applyWindowLook() {
    desktop_application::applyWindowLook();
}

}  // namespace quorvane
