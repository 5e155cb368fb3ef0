#pragma once

// What the page-switch test and benchmark share: the desktop session's real window over a
// document in a directory of the caller's, sending nothing and composing no broker; the
// sidebar's own switch to a page; a person's click on it; and serving the window until a
// turn of the loop draws nothing.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QObject>
#include <QRectF>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "Support/PaintCount.hpp"

#include "QuorvaneWindow/shell/ContentView.hpp"
#include "QuorvaneWindow/shell/Sidebar.hpp"
#include "QuorvaneWindow/shell/SidebarRows.hpp"
#include "QuorvaneWindow/window/DesktopApplication.hpp"
#include "QuorvaneWindow/window/MainWindow.hpp"
#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePresentation/navigation/AppMode.hpp"
#include "QuorvanePresentation/navigation/ShellPresentation.hpp"
#include "QuorvanePresentation/navigation/WindowRouting.hpp"

namespace quorvane::testing::page_switching {

// Nothing leaves the process: a build that names no account service sends nothing, and a
// request that would is refused.
class RefusingTransport final : public AccountHTTPTransport {
  public:
    AccountHTTPResponse send(const AccountHTTPRequest&) override {
        throw AccountClientError::networkUnavailable();
    }
};

class EmptyAccountStore final : public AccountSecureStore {
  public:
    std::optional<platform::SecureBytes> data(const std::string&) override { return std::nullopt; }
    void save(platform::ByteView, const std::string&) override {}
    void remove(const std::string&) override {}
};

// A session over the document in `directory`/metadata, its defaults beside it. Switching
// pages asks nothing of the broker; an operation that would fails as in a build whose broker
// cannot be composed.
inline DesktopSession::Options sessionOptions(const std::filesystem::path& directory) {
    DesktopSession::Options options;
    options.bundle = platform::BundleSettings::fromJSON(nlohmann::json{
        {"QuorvaneBuildChannel", "development-signed"}, {"QuorvaneAccountServiceOrigin", ""}});
    options.defaultsDirectory = directory / "defaults";
    options.metadataDirectory = directory / "metadata";
    options.accountTransport = std::make_shared<RefusingTransport>();
    options.accountStore = std::make_shared<EmptyAccountStore>();
    options.asksForOwnerPassphrase = false;
    options.composeBroker = []() -> std::shared_ptr<BrokerFacade> {
        throw std::runtime_error("no broker while switching pages");
    };
    options.writeReport = [](const std::string&) {};
    return options;
}

inline shell::Sidebar* dockedSidebar(const DesktopSession& session) {
    shell::ContentView* content = session.window()->content();
    return content != nullptr ? qobject_cast<shell::Sidebar*>(content->dockedSidebar()) : nullptr;
}

// The switch the sidebar shows now for `page`: the tabbed layout's mode button, or the
// stacked layout's page row. The sidebar builds its sections anew at each switch, so it is
// looked up each time.
inline QAbstractButton* sidebarSwitch(const DesktopSession& session,
                                      ShellPresentation presentation, ShellPage page) {
    shell::Sidebar* sidebar = dockedSidebar(session);
    if (sidebar == nullptr) {
        return nullptr;
    }
    if (presentation == ShellPresentation::a) {
        for (AppMode mode : allAppModes) {
            if (pageOf(mode) == page) {
                return sidebar->modeButton(mode);
            }
        }
        return nullptr;
    }
    shell::SidebarPageRow* row = sidebar->pageRow(page);
    return row != nullptr ? row->pageButton() : nullptr;
}

// A person's click: the press and the release at the button's centre.
inline void click(QAbstractButton& button) {
    const QPointF at = QRectF(button.rect()).center();
    const QPointF global = button.mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&button, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(&button, &release);
}

// Serves turn after turn, the widgets retired in each deleted, calling `drawn` after each
// turn that painted, until a turn paints nothing (at most `turns`, since a page's own motion
// may draw on and on).
inline void serveToRest(const std::function<void()>& drawn, int turns = 100) {
    PaintCount count;
    QCoreApplication::instance()->installEventFilter(&count);
    for (int turn = 0; turn < turns; ++turn) {
        count.paints = 0;
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (count.paints == 0) {
            break;
        }
        drawn();
    }
    QCoreApplication::instance()->removeEventFilter(&count);
}

}  // namespace quorvane::testing::page_switching
