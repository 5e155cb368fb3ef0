#include "QuorvaneWindow/window/LinkSocketWatch.hpp"

#include <QMetaObject>

#include <unistd.h>

#include <optional>
#include <utility>

#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/SocketHolders.hpp"

namespace quorvane {

LinkSocketWatch::LinkSocketWatch(Inputs inputs, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)) {}

LinkSocketWatch::~LinkSocketWatch() {
    stopWatching();
}

void LinkSocketWatch::beside(LinkHolder holder) {
    tell(holder);
    watchTheHolder();
}

void LinkSocketWatch::look() {
    // A process that holds the socket is looked at by the thread that named it.
    if ((holder_ && holder_->lying == LinkHolder::Lying::socket) || looker_.joinable() ||
        !inputs_.named) {
        return;
    }
    // The folder first: one no start trusts (of another mode, a symbolic link, ...) keeps
    // every link and start from the window, whatever listens in it, until the owner mends it.
    if (!inputs_.directory.empty()) {
        if (auto folder = DeepLinkHandOver::folderFault(inputs_.directory)) {
            if (folder->lying == LinkHolder::Lying::folderMissing) {
                // The runtime folder it lies in is gone too: the window makes both where it may,
                // and names the folder where it may not.
                takeIt();
            } else {
                tell(std::move(folder));
            }
            return;
        }
        if (holder_ && holder_->aboutTheFolder()) {
            // Mended: the window listens there again below, where it does not yet.
            tell(std::nullopt);
        }
    }
    const auto named = inputs_.named();
    if (named && *named == DeepLinkHandOverServer::Named::itself) {
        return;
    }
    if (!named) {
        // The window listens nowhere: what lay at the path as it started was no socket. It
        // tries again, and names what lies there meanwhile.
        if (!inputs_.directory.empty()) {
            takeIt();
        }
        return;
    }
    if (*named == DeepLinkHandOverServer::Named::nothing || untakable_) {
        // Removed: the name is free, and the window's again. Or it leads to a file no
        // listener could have (not a socket): whether it still does is told at once by
        // trying, with nobody to look for.
        takeIt();
        return;
    }
    // Another file has the name: a socket another process listens on, or one it left.
    watchTheHolder();
}

void LinkSocketWatch::watchTheHolder() {
    if (looker_.joinable()) {
        return;
    }
    {
        std::lock_guard guard(mutex_);
        stopping_ = false;
    }
    looker_ = std::thread([this, believed = holder_] { looking(believed); });
}

void LinkSocketWatch::stopWatching() {
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (looker_.joinable()) {
        looker_.join();
    }
}

void LinkSocketWatch::looking(std::optional<LinkHolder> believed) {
    // The first look reads every process of the owner's: what the start found may have
    // changed since. Each later one, the holder alone where that tells enough.
    const LinkHolder::Why why =
        believed ? believed->why : LinkHolder::Why::inThisWindowsPlace;
    DeepLinkHandOver::HolderLook last;
    // The holder's own handle, by which each look knows it runs without reading /proc.
    std::optional<platform::files::ScopedDescriptor> handle;
    int sinceWhole = 0;
    bool first = true;
    for (;;) {
        if (!first) {
            std::unique_lock lock(mutex_);
            if (wake_.wait_for(lock, holderLookEvery, [this] { return stopping_; })) {
                return;
            }
        }
        // A holder whose descriptors name the socket is the one a whole look would name too,
        // for as long as they do; one that hides them may have handed the socket to another
        // that does not.
        const bool whole = first || (!last.holding.holderRead && ++sinceWhole >= wholeLookEvery);
        if (whole) {
            sinceWhole = 0;
        }
        if (!whole && DeepLinkHandOver::stillHeld(inputs_.directory, last,
                                                  handle ? handle->get() : -1, inputs_.name)) {
            continue;
        }
        DeepLinkHandOver::HolderLook look = DeepLinkHandOver::lookAtTheHolder(
            inputs_.directory, believed && believed->process > 0 ? believed : std::nullopt,
            inputs_.name);
        if (look.holder && look.holder->process == ::getpid()) {
            // The name leads to the window's own socket again (it was moved away and back):
            // nobody holds it in the window's place.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    stopWatching();
                    tell(std::nullopt);
                },
                Qt::QueuedConnection);
            return;
        }
        if (look.holder) {
            look.holder->why = why;
        }
        const bool changed = first || look.holder != last.holder;
        first = false;
        if (changed || !handle || handle->get() < 0) {
            handle.reset();
            handle.emplace(platform::holderHandle(look.holding));
        }
        last = look;
        if (look.holder) {
            believed = look.holder;
        }
        if (!changed) {
            continue;
        }
        const bool free = !look.holder;
        QMetaObject::invokeMethod(
            this, [this, look = std::move(look)]() mutable { found(std::move(look)); },
            Qt::QueuedConnection);
        if (free) {
            // The GUI thread takes it, or starts a look of its own again.
            return;
        }
    }
}

void LinkSocketWatch::found(DeepLinkHandOver::HolderLook look) {
    if (!look.holder) {
        stopWatching();
        takeIt();
        return;
    }
    tell(look.holder);
}

void LinkSocketWatch::takeIt() {
    const auto started =
        inputs_.listen ? inputs_.listen() : DeepLinkHandOverServer::Start::unavailable;
    if (started == DeepLinkHandOverServer::Start::anotherInstance) {
        // Another took it in between: whoever it is is named.
        untakable_ = false;
        watchTheHolder();
        return;
    }
    if (started == DeepLinkHandOverServer::Start::listening) {
        untakable_ = false;
        tell(std::nullopt);
        return;
    }
    // It could listen nowhere: its folder is none a start trusts, or what lies at the path is no
    // socket (a plain file, a directory, a symbolic link, which may lead to another process's
    // socket), which the banner names with what the owner can do; removing it is not the
    // window's to do.
    std::optional<LinkHolder> lying;
    if (!inputs_.directory.empty()) {
        lying = DeepLinkHandOver::folderFault(inputs_.directory);
        if (!lying) {
            lying = DeepLinkHandOver::lyingAtThePath(inputs_.directory, inputs_.name);
        }
    }
    untakable_ = lying.has_value() ||
                 (inputs_.named && inputs_.named() == DeepLinkHandOverServer::Named::another);
    tell(std::move(lying));
}

void LinkSocketWatch::tell(std::optional<LinkHolder> holder) {
    if (holder == holder_) {
        return;
    }
    holder_ = std::move(holder);
    if (inputs_.told) {
        inputs_.told(holder_);
    }
}

}  // namespace quorvane
