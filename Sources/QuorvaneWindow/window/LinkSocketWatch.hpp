#pragma once

#include <QObject>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "QuorvaneApp/entry/DeepLinkHandOver.hpp"
#include "QuorvaneWindow/shell/MainWindowConfigurator.hpp"
#include "QuorvanePresentation/projections/WindowPlaceNotice.hpp"

namespace quorvane {

// Keeps the window's link socket the window's own. At each of the window's own looks (the
// content's poll), it checks that the socket's name still leads to the socket the window
// listens on, and listens there again once the name is free (removed, or left by a listener
// that ended). While another process holds it (the window opened beside it, or it took the
// name since), it names that process, and a thread of its own looks each second for who holds
// it now, telling the GUI thread only of a change, until nothing does and the window takes
// it. That look reads the holder alone where it can (the same sockets listen, the holder runs
// and, where its descriptors can be read, holds one of them); where that tells of a change,
// and every thirtieth look at a holder whose descriptors cannot be read, it looks among all
// the owner's processes. Where what lies at the name is no socket (a plain file, a directory,
// a symbolic link), it names that, and tries the name again at each look, with no thread.
// Where the folder the socket lies in is none a start trusts (of another mode than 0700, a
// symbolic link, no folder, another user's, or no runtime folder around it), it names the
// folder at each look, whatever listens in it, until the owner mends it.
class LinkSocketWatch : public QObject {
    Q_OBJECT

  public:
    struct Inputs {
        // The folder the socket lies in; none where the window has none.
        std::filesystem::path directory;
        // The socket's name there: the window's link socket, or the one a window opened beside
        // another process listens at as well.
        std::string name = std::string(DeepLinks::handOverSocketName);
        // Listens there (again).
        std::function<DeepLinkHandOverServer::Start()> listen;
        // What the name the window listens under leads to now; none while it listens nowhere.
        std::function<std::optional<DeepLinkHandOverServer::Named>()> named;
        // Who holds the socket in the window's stead now; none once the window holds it.
        std::function<void(const std::optional<LinkHolder>&)> told;
    };
    static constexpr std::chrono::milliseconds holderLookEvery{1'000};
    // Every how many looks at the holder one reads all the owner's processes.
    static constexpr int wholeLookEvery = 30;

    explicit LinkSocketWatch(Inputs inputs, QObject* parent = nullptr);
    ~LinkSocketWatch() override;
    LinkSocketWatch(const LinkSocketWatch&) = delete;
    LinkSocketWatch& operator=(const LinkSocketWatch&) = delete;

    // The window opens beside `holder`, which holds the socket.
    void beside(LinkHolder holder);
    // One of the window's own looks: while no other holder is named, whether the socket's
    // name still leads to the window's own socket.
    void look();
    const std::optional<LinkHolder>& holder() const { return holder_; }
    // Whether a thread looks for who holds the socket.
    bool watching() const { return looker_.joinable(); }

  private:
    // Looks for who holds the socket on the looking thread, from a whole look.
    void watchTheHolder();
    void stopWatching();
    // The looking thread's work: a look each second, told where it differs from the last.
    void looking(std::optional<LinkHolder> believed);
    // The result of a look that differs from the one before, on the GUI thread.
    void found(DeepLinkHandOver::HolderLook look);
    // Nothing holds it: the window takes it, or, where another took it in between, names
    // that one.
    void takeIt();
    void tell(std::optional<LinkHolder> holder);

    Inputs inputs_;
    std::optional<LinkHolder> holder_;
    // The name leads to a file the window cannot listen at, which no process listens at
    // either: each look tries it again, without looking for a holder.
    bool untakable_ = false;
    std::thread looker_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
};

}  // namespace quorvane
