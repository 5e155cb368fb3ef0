#include "QuorvaneWindow/window/LinkSocketWatch.hpp"

#include <utility>

#include "QuorvaneWindow/desktop/Background.hpp"

namespace quorvane {

LinkSocketWatch::LinkSocketWatch(Inputs inputs, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)) {}

void LinkSocketWatch::beside(LinkHolder holder) {
    last_ = {};
    tell(holder);
    watchTheHolder();
}

void LinkSocketWatch::look() {
    if (holder_ || looking_ || !inputs_.named) {
        return;
    }
    const auto named = inputs_.named();
    if (!named || *named == DeepLinkHandOverServer::Named::itself) {
        return;
    }
    if (*named == DeepLinkHandOverServer::Named::nothing) {
        // Removed: the name is free, and the window's again.
        takeIt();
        return;
    }
    // Another file has the name: a socket another process listens on, or one it left.
    lookForAnother();
}

void LinkSocketWatch::lookForAnother() {
    looking_ = true;
    desktop::Background::shared().run(
        this, [directory = inputs_.directory] { return DeepLinkHandOver::lookAtTheHolder(directory); },
        [this](DeepLinkHandOver::HolderLook look) {
            looking_ = false;
            if (look.holder) {
                look.holder->why = LinkHolder::Why::inThisWindowsPlace;
            }
            found(std::move(look));
        },
        [this](std::exception_ptr) { looking_ = false; });
}

void LinkSocketWatch::watchTheHolder() {
    if (holderWatch_) {
        return;
    }
    holderWatch_ = new QTimer(this);
    holderWatch_->setInterval(static_cast<int>(holderLookEvery.count()));
    connect(holderWatch_, &QTimer::timeout, this, [this] { lookAtTheHolder(); });
    holderWatch_->start();
}

void LinkSocketWatch::lookAtTheHolder() {
    if (looking_ || !holder_) {
        return;
    }
    looking_ = true;
    const bool whole = !last_.holder || ++looksSinceWhole_ >= wholeLookEvery;
    if (whole) {
        looksSinceWhole_ = 0;
    }
    desktop::Background::shared().run(
        this,
        [directory = inputs_.directory, last = last_, believed = holder_, whole] {
            if (!whole && DeepLinkHandOver::stillHeld(directory, last)) {
                return last;
            }
            return DeepLinkHandOver::lookAtTheHolder(directory, believed);
        },
        [this](DeepLinkHandOver::HolderLook look) {
            looking_ = false;
            if (look.holder && holder_) {
                look.holder->why = holder_->why;
            }
            found(std::move(look));
        },
        [this](std::exception_ptr) { looking_ = false; });
}

void LinkSocketWatch::found(DeepLinkHandOver::HolderLook look) {
    if (!look.holder) {
        takeIt();
        return;
    }
    last_ = look;
    tell(look.holder);
    watchTheHolder();
}

void LinkSocketWatch::takeIt() {
    if (inputs_.listen && inputs_.listen() == DeepLinkHandOverServer::Start::anotherInstance) {
        // Another took it in between: whoever it is is named.
        last_ = {};
        if (holder_) {
            watchTheHolder();
        } else {
            lookForAnother();
        }
        return;
    }
    last_ = {};
    tell(std::nullopt);
    if (holderWatch_) {
        holderWatch_->stop();
        holderWatch_->deleteLater();
    }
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
