#include "QuorvaneWindow/window/LinkSocketWatch.hpp"

#include <gtest/gtest.h>

#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvanePresentation/navigation/DeepLinks.hpp"
#include "Support/ListeningSocket.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace link_socket_watch_tests {

using Named = DeepLinkHandOverServer::Named;
using Start = DeepLinkHandOverServer::Start;

// The window's side of the watch, played by the test: what the socket's name leads to as
// the window reads it, what listening there again comes to, and every holder told.
struct Window {
    testing::TemporaryDirectory root;
    std::filesystem::path directory = root.path() / "quorvane";
    std::filesystem::path socket = directory / std::string(DeepLinks::handOverSocketName);
    Named named = Named::another;
    Start listens = Start::unavailable;
    int listened = 0;
    // Its last listening took.
    bool listeningNow = false;
    std::vector<std::optional<LinkHolder>> told;

    Window() {
        approvaltest::offscreenApplication();
        EXPECT_EQ(::mkdir(directory.c_str(), 0700), 0);
    }
    LinkSocketWatch::Inputs inputs() {
        LinkSocketWatch::Inputs inputs;
        inputs.directory = directory;
        inputs.listen = [this] {
            ++listened;
            listeningNow = listens == Start::listening;
            return listens;
        };
        inputs.named = [this] { return std::optional<Named>(named); };
        inputs.told = [this](const std::optional<LinkHolder>& holder) { told.push_back(holder); };
        return inputs;
    }
};

// The name moved away and back to the window's own socket between the window's look and the
// watch's: the process that holds it is the window, which is nobody in its place.
TEST(LinkSocketWatch, TheWindowsOwnSocketAtTheNameIsNoOtherHolder) {
    Window window;
    const int own = testing::listeningAt(window.socket);
    ASSERT_GE(own, 0);
    LinkSocketWatch watch(window.inputs());
    watch.look();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !watch.watching(); }, 10'000))
        << "the watch goes on looking at the window's own socket";
    EXPECT_FALSE(watch.holder());
    EXPECT_TRUE(window.told.empty());
    EXPECT_EQ(window.listened, 0);
    ::close(own);
}

// What no listener can have lies at the name (another program's file, directory or symbolic
// link, not a socket), where the window listened before or where it could listen nowhere as it
// started: the window cannot take the name, names what lies there, and each later look tries
// the name again at once, without a thread that looks among the owner's processes for a
// holder, until it is removed; then the window listens there again and names nothing, and a
// name taken after that is looked into as before.
TEST(LinkSocketWatch, WhatNoListenerCanHaveAtTheNameIsNamedAndTriedAgainWithoutLookingForAHolder) {
    using Lying = LinkHolder::Lying;
    struct Case {
        const char* what;
        Lying lying;
        // The window listened there before (its name leads elsewhere now), or nowhere.
        bool listenedBefore;
    };
    const std::vector<Case> cases = {
        {"a plain file", Lying::file, true},
        {"a directory", Lying::directory, true},
        {"a symbolic link to another socket", Lying::symbolicLink, true},
        {"a plain file as the window started", Lying::file, false},
        {"a symbolic link as the window started", Lying::symbolicLink, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Window window;
        const auto elsewhere = window.root.path() / "elsewhere";
        const int other = testing::listeningAt(elsewhere);
        ASSERT_GE(other, 0);
        switch (c.lying) {
            case Lying::file:
                std::ofstream(window.socket) << "not a socket";
                break;
            case Lying::directory:
                std::filesystem::create_directory(window.socket);
                break;
            default:
                std::filesystem::create_symlink(elsewhere, window.socket);
                break;
        }
        LinkSocketWatch::Inputs inputs = window.inputs();
        if (!c.listenedBefore) {
            inputs.named = [&window]() -> std::optional<Named> {
                if (window.listens == Start::listening) {
                    return window.named;
                }
                return std::nullopt;
            };
        }
        LinkSocketWatch watch(std::move(inputs));
        watch.look();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.listened == 1; }, 10'000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !watch.watching(); }, 10'000));
        ASSERT_TRUE(watch.holder());
        EXPECT_EQ(watch.holder()->process, 0);
        EXPECT_EQ(watch.holder()->lying, c.lying);
        EXPECT_EQ(watch.holder()->path, window.socket.string());
        EXPECT_EQ(watch.holder()->leadsTo,
                  c.lying == Lying::symbolicLink ? elsewhere.string() : std::string());
        for (int look = 2; look <= 4; ++look) {
            watch.look();
            EXPECT_FALSE(watch.watching()) << "look " << look << " started a thread";
            EXPECT_EQ(window.listened, look);
        }
        // Told once, however often it was tried.
        ASSERT_EQ(window.told.size(), 1u);
        EXPECT_EQ(window.told.front(), watch.holder());

        // It is removed: the window listens there again and names nothing; a name taken
        // after that is looked into as before.
        std::filesystem::remove_all(window.socket);
        window.named = Named::nothing;
        window.listens = Start::listening;
        watch.look();
        EXPECT_EQ(window.listened, 5);
        EXPECT_FALSE(watch.holder());
        EXPECT_EQ(window.told.size(), 2u);
        window.named = Named::another;
        watch.look();
        EXPECT_TRUE(watch.watching());
        ::close(other);
    }
}

// The folder the socket lies in is no private folder of the owner's, which no start trusts,
// whether the window still listens in it or could listen nowhere as it started: each look
// names the folder as what it is, with no thread that looks for a holder; once the owner mends
// it, the window names nothing and listens there again where it did not.
TEST(LinkSocketWatch, AFolderNoStartTrustsIsNamedAsWhatItIsUntilItIsMended) {
    using Lying = LinkHolder::Lying;
    struct Case {
        const char* what;
        Lying lying;
        unsigned mode;
        // The window listens in it still (as before the folder changed), or nowhere.
        bool listening;
    };
    const std::vector<Case> cases = {
        {"at mode 0755, the window listening in it", Lying::folderMode, 0755, true},
        {"at mode 0500, the window listening in it", Lying::folderMode, 0500, true},
        {"at mode 0755 as the window started", Lying::folderMode, 0755, false},
        {"a symbolic link to the folder the window listens in", Lying::folderLink, 0, true},
        {"the runtime folder missing as the window started", Lying::folderMissing, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Window window;
        const auto moved = window.root.path() / "moved";
        switch (c.lying) {
            case Lying::folderMode:
                ASSERT_EQ(::chmod(window.directory.c_str(), c.mode), 0);
                break;
            case Lying::folderLink:
                std::filesystem::rename(window.directory, moved);
                std::filesystem::create_directory_symlink(moved, window.directory);
                break;
            default:
                std::filesystem::remove(window.directory);
                window.directory = window.root.path() / "gone" / "quorvane";
                break;
        }
        window.named = Named::itself;
        LinkSocketWatch::Inputs inputs = window.inputs();
        if (!c.listening) {
            inputs.named = [&window]() -> std::optional<Named> {
                if (window.listeningNow) {
                    return window.named;
                }
                return std::nullopt;
            };
        }
        LinkSocketWatch watch(std::move(inputs));
        for (int look = 1; look <= 3; ++look) {
            watch.look();
            EXPECT_FALSE(watch.watching()) << "look " << look << " started a thread";
        }
        ASSERT_TRUE(watch.holder());
        EXPECT_EQ(watch.holder()->process, 0);
        EXPECT_EQ(watch.holder()->lying, c.lying);
        EXPECT_EQ(watch.holder()->mode, c.mode);
        EXPECT_EQ(watch.holder()->path, c.lying == Lying::folderMissing
                                            ? window.directory.parent_path().string()
                                            : window.directory.string());
        EXPECT_EQ(watch.holder()->leadsTo,
                  c.lying == Lying::folderLink ? moved.string() : std::string());
        ASSERT_EQ(window.told.size(), 1u) << "told once, however often it looked";
        // A missing runtime folder is the window's to make where it may: it tried.
        EXPECT_EQ(window.listened, c.lying == Lying::folderMissing ? 3 : 0);

        // Mended as the banner says: the folder the window's own again.
        switch (c.lying) {
            case Lying::folderMode:
                ASSERT_EQ(::chmod(window.directory.c_str(), 0700), 0);
                break;
            case Lying::folderLink:
                std::filesystem::remove(window.directory);
                window.named = Named::nothing;
                break;
            default:
                std::filesystem::create_directories(window.directory);
                ::chmod(window.directory.c_str(), 0700);
                break;
        }
        const int before = window.listened;
        window.listens = Start::listening;
        watch.look();
        EXPECT_FALSE(watch.holder());
        ASSERT_EQ(window.told.size(), 2u);
        EXPECT_FALSE(window.told.back());
        // It listens again where it listened nowhere, or its socket's name was gone with the link.
        EXPECT_EQ(window.listened - before, c.listening && c.lying != Lying::folderLink ? 0 : 1);
    }
}

}  // namespace link_socket_watch_tests
}  // namespace quorvane
