#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "QuorvaneApp/entry/DeepLinkHandOver.hpp"
#include "QuorvaneWindow/shell/MainWindowConfigurator.hpp"
#include "QuorvanePresentation/projections/WindowPlaceNotice.hpp"

namespace quorvane {

// Keeps the window's link socket the window's own. At each of the window's own looks (the
// content's poll), it checks that the socket's name still leads to the socket the window
// listens on, and listens there again once the name is free (removed, or left by a listener
// that ended); while another process holds it (the window opened beside it, or it took the
// name since), it names that process and looks again each second, off the GUI thread, for
// who holds it now, until nothing does and the window takes it. A look each second reads the
// holder alone where it can (the same sockets listen, the holder runs and, where its
// descriptors can be read, holds one of them); every tenth, or where that look tells of a
// change, it looks among all the owner's processes.
class LinkSocketWatch : public QObject {
    Q_OBJECT

  public:
    struct Inputs {
        // The folder the socket lies in; none where the window has none.
        std::filesystem::path directory;
        // Listens there (again).
        std::function<DeepLinkHandOverServer::Start()> listen;
        // What the name the window listens under leads to now; none while it listens nowhere.
        std::function<std::optional<DeepLinkHandOverServer::Named>()> named;
        // Who holds the socket in the window's stead now; none once the window holds it.
        std::function<void(const std::optional<LinkHolder>&)> told;
    };
    static constexpr std::chrono::milliseconds holderLookEvery{1'000};
    // Every how many looks at the holder one reads all the owner's processes.
    static constexpr int wholeLookEvery = 10;

    explicit LinkSocketWatch(Inputs inputs, QObject* parent = nullptr);

    // The window opens beside `holder`, which holds the socket.
    void beside(LinkHolder holder);
    // One of the window's own looks: while no other holder is named, whether the socket's
    // name still leads to the window's own socket.
    void look();
    const std::optional<LinkHolder>& holder() const { return holder_; }

  private:
    void watchTheHolder();
    void lookAtTheHolder();
    // A whole look, believing nobody, for whoever holds the socket in the window's place.
    void lookForAnother();
    // The result of a look at the holder, on the GUI thread.
    void found(DeepLinkHandOver::HolderLook look);
    // Nothing holds it: the window takes it, or, where another took it in between, looks
    // again at once.
    void takeIt();
    void tell(std::optional<LinkHolder> holder);

    Inputs inputs_;
    std::optional<LinkHolder> holder_;
    // What the last look found, compared by the next.
    DeepLinkHandOver::HolderLook last_;
    QPointer<QTimer> holderWatch_;
    bool looking_ = false;
    int looksSinceWhole_ = 0;
};

}  // namespace quorvane
