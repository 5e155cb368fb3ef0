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

// A file no listener can have at the name (another program's, not a socket): the window
// cannot take the name, and each later look tries it again at once, without a thread that
// looks among the owner's processes for a holder, until the name leads elsewhere.
TEST(LinkSocketWatch, AFileNoListenerCanHaveIsTriedAgainWithoutLookingForAHolder) {
    Window window;
    std::ofstream(window.socket) << "not a socket";
    LinkSocketWatch watch(window.inputs());
    watch.look();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.listened == 1; }, 10'000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watch.watching(); }, 10'000));
    for (int look = 2; look <= 4; ++look) {
        watch.look();
        EXPECT_FALSE(watch.watching()) << "look " << look << " started a thread";
        EXPECT_EQ(window.listened, look);
    }
    EXPECT_FALSE(watch.holder());

    // The file removed, the window listens there again; a name taken after that is looked
    // into as before.
    std::filesystem::remove(window.socket);
    window.named = Named::nothing;
    window.listens = Start::listening;
    watch.look();
    EXPECT_EQ(window.listened, 5);
    window.named = Named::another;
    watch.look();
    EXPECT_TRUE(watch.watching());
    EXPECT_TRUE(window.told.empty());
}

}  // namespace link_socket_watch_tests
}  // namespace quorvane
