#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QuorvaneAppTests/window/WindowOnDisplay.hpp"

// What the window's cards tell a newcomer, walked on the real program: a connection that
// failed its verification, a second connection of one provider, and the provider spotlight
// that turns by itself.
namespace quorvane {
namespace window_on_display_tests {
namespace cards {

// The first thing on the screen named exactly `name`, whatever its role, waited for up to
// `limit`: one look alone tells what is not there, and a wait what must be.
std::optional<Accessible> namedOnScreen(
    const AccessibleDesktop& desktop, const std::string& name,
    std::chrono::milliseconds limit = std::chrono::milliseconds(0)) {
    return desktop.waitForOne([&](const Accessible& item) { return item.name == name; }, limit);
}

// The spotlight card on the screen, by the name the card gives itself: "Provider spotlight:
// <provider>. <what it is for>", waited for up to `limit`.
const std::string kSpotlightLead = "Provider spotlight: ";
std::optional<Accessible> spotlightCard(const AccessibleDesktop& desktop,
                                        std::chrono::milliseconds limit = WindowAtHand::lookLimit) {
    return desktop.waitForOne(
        [](const Accessible& item) { return item.name.rfind(kSpotlightLead, 0) == 0; }, limit);
}
std::string spotlightProvider(const Accessible& card) {
    const std::string rest = card.name.substr(kSpotlightLead.size());
    return rest.substr(0, std::min(rest.find(". "), rest.find(", ")));
}

// The spotlight's primary button, within the card the screen shows.
std::optional<Accessible> spotlightConnect(const AccessibleDesktop& desktop,
                                           const Accessible& card) {
    return desktop.waitForOne(
        [&](const Accessible& item) {
            return item.role == "push button" && item.name == "Connect" &&
                   item.centreX() >= card.x && item.centreX() < card.x + card.width &&
                   item.centreY() >= card.y && item.centreY() < card.y + card.height;
        },
        WindowAtHand::lookLimit);
}

class WindowOnDisplayCards : public WindowOnDisplay {
  protected:
    // For two turns of the spotlight's five seconds, the card on the screen is `provider`'s.
    // Each look waits for a card: under a pointer at rest the card never turns, so whichever
    // card a look finds, however long it waited, is the one the screen showed.
    void holdsUnderThePointer(const std::string& provider) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(12);
        while (std::chrono::steady_clock::now() < until) {
            const auto started = std::chrono::steady_clock::now();
            const std::optional<Accessible> now = spotlightCard(*desktop_);
            ASSERT_TRUE(now) << desktop_->describe();
            ASSERT_EQ(spotlightProvider(*now), provider)
                << "the spotlight turned under the pointer";
            apptest::pauseAfterLook(std::chrono::steady_clock::now() - started,
                                    std::chrono::milliseconds(500));
        }
    }

    // A GitHub connection that verified, called after its provider, with its credential.
    void seedGitHubConnection() {
        seedVerifiedGitHub([](QuorvaneMetadata& document) {
            document.connections.front().label = "GitHub";
            document.vaultItems.front().label = "GitHub credential";
        });
    }
};

// A connection whose verification failed reads as failed where the owner looks for it:
// on its card in the catalogue, red and saying so, never "Connected ✓"; and among the
// Vault's reminders, which name the credential and the connection.
TEST_F(WindowOnDisplayCards, AFailedVerificationReadsAsFailedOnItsCardAndInTheVaultsReminders) {
    choosePassphrase();
    server_.setHandler([](const std::string& request) { return gitHubUser(request, false); });
    open("1280x1024x24");
    walk("cards-failed", [&] {
        failToConnectGitHub("cards-failed-panel");
        ASSERT_FALSE(HasFatalFailure());

        // The catalogue's GitHub card: its call to action and its meta row say it failed.
        const Accessible cta = at_->reach("push button", "Needs attention");
        EXPECT_TRUE(namedOnScreen(*desktop_, "Available, connected, verification failed",
                                  WindowAtHand::lookLimit))
            << desktop_->describe();
        EXPECT_FALSE(at_->shows("push button", "Connected \u2713")) << desktop_->describe();
        EXPECT_FALSE(namedOnScreen(*desktop_, "Available and connected")) << desktop_->describe();
        shoot("cards-failed-card");
        // It opens the connection's page, where the failure can be mended.
        hands_->click(cta);
        at_->reach("push button", "Verify again");

        // The Vault's reminders name the credential and the connection that failed.
        at_->clickOn("push button", "Vault mode");
        const auto reminder = WindowAtHand::waitUntil(
            [&] {
                return namedOnScreen(*desktop_, "Verification failed \u00B7 GitHub").has_value();
            },
            std::chrono::seconds(30));
        EXPECT_TRUE(reminder) << desktop_->describe();
        EXPECT_TRUE(namedOnScreen(*desktop_, "GitHub credential", WindowAtHand::lookLimit))
            << desktop_->describe();
        EXPECT_FALSE(namedOnScreen(*desktop_, "Nothing in your vault needs attention right now."))
            << desktop_->describe();
        EXPECT_FALSE(namedOnScreen(*desktop_, "Nothing needs attention.")) << desktop_->describe();
        shoot("cards-failed-reminders");
    });
}

// A second GitHub connection's credential is filed under a name of its own: the vault lists
// "GitHub credential" and "GitHub 2 credential", each the credential of the connection it
// is named after, and the first keeps its name.
TEST_F(WindowOnDisplayCards, ASecondConnectionsCredentialIsNamedApartFromTheFirst) {
    seedGitHubConnection();
    choosePassphrase();
    server_.setHandler([](const std::string& request) { return gitHubUser(request, true); });
    open("1280x1024x24");
    walk("cards-second-connection", [&] {
        // A connected provider's card opens its page, which offers another connection.
        connectAnotherGitHub();
        ASSERT_FALSE(HasFatalFailure());
        shoot("cards-second-connection-verified");
        hands_->key("Escape");

        at_->clickOn("push button", "Vault mode");
        const auto listed = [&](const std::string& label) {
            return at_->startingWith("push button", "Protected item " + label + ", ").has_value();
        };
        EXPECT_TRUE(WindowAtHand::waitUntil([&] { return listed("GitHub 2 credential"); },
                                            std::chrono::seconds(30)))
            << desktop_->describe();
        EXPECT_TRUE(at_->appearsStarting("push button", "Protected item GitHub credential, "))
            << desktop_->describe();
        shoot("cards-second-connection-vault");

        // Each name is its own connection's credential.
        const QuorvaneMetadata document = MetadataStore(installed_.metadata(), 30).load();
        ASSERT_EQ(document.connections.size(), 2u);
        std::vector<std::pair<std::string, std::string>> pairs;
        for (const Connection& connection : document.connections) {
            for (const VaultItem& item : document.vaultItems) {
                if (item.id == connection.vaultItemID) {
                    pairs.emplace_back(connection.label, item.label);
                }
            }
        }
        EXPECT_EQ(pairs,
                  (std::vector<std::pair<std::string, std::string>>{
                      {"GitHub", "GitHub credential"}, {"GitHub 2", "GitHub 2 credential"}}));
    });
}

// The spotlight turns by itself, but never under a pointer at rest on it, on the small
// screen where it shows one card at a time: not while the owner reads its name, nor once a
// panel that covered it closed with Escape, nor when the page takes in what another process
// wrote and builds its spotlight again under the still pointer; nor in the moment after the
// pointer left it. What a click reaches is the card drawn under the pointer when it is
// pressed.
TEST_F(WindowOnDisplayCards, AClickOnTheSpotlightActsOnTheCardDrawnUnderIt) {
    choosePassphrase();
    open("1024x640x24");
    walk("cards-spotlight", [&] {
        at_->clickOn("push button", "Services mode");
        // The hand rests on the card's name while the owner reads it: the card stays.
        std::optional<Accessible> card = spotlightCard(*desktop_, std::chrono::seconds(30));
        ASSERT_TRUE(card) << desktop_->describe();
        hands_->point(card->x + 40, card->y + 20);
        card = spotlightCard(*desktop_);
        ASSERT_TRUE(card) << desktop_->describe();
        std::string provider = spotlightProvider(*card);
        shoot("cards-spotlight-read-1024x640");
        holdsUnderThePointer(provider);
        ASSERT_FALSE(HasFatalFailure());

        // The hand goes on to the card's button; the card under it is the one it read.
        std::optional<Accessible> connect = spotlightConnect(*desktop_, *card);
        ASSERT_TRUE(connect) << desktop_->describe();
        hands_->point(*connect);
        card = spotlightCard(*desktop_);
        ASSERT_TRUE(card) << desktop_->describe();
        ASSERT_EQ(spotlightProvider(*card), provider);
        shoot("cards-spotlight-rested");

        // Pressed, the button opens that card's provider and no other.
        hands_->click(connect->centreX(), connect->centreY());
        const std::string closeName = "Close the " + provider + " connection panel";
        at_->reach("push button", closeName);
        hands_->key("Escape");
        ASSERT_TRUE(WindowAtHand::waitUntil([&] { return !at_->shows("push button", closeName); },
                                            std::chrono::seconds(10)))
            << desktop_->describe();

        // The panel is gone and the pointer never moved: the card under it stays, turn after
        // turn of the spotlight's five seconds. While the panel was up the pointer lay on the
        // panel, not on the row, so the row went on turning beneath it: a panel seldom stays
        // five seconds, but on a slow machine the one look for its Close button can take that
        // long. The card the owner sees once the panel is gone is the one that stays.
        card = spotlightCard(*desktop_);
        ASSERT_TRUE(card) << desktop_->describe();
        provider = spotlightProvider(*card);
        holdsUnderThePointer(provider);
        shoot("cards-spotlight-held");
        ASSERT_FALSE(HasFatalFailure());

        // Another process connects a service meanwhile: the page takes the change in, its
        // spotlight row built again under the still pointer, and the card under it stays.
        const Date now = platform::SystemClock::shared().now();
        MetadataStore(installed_.metadata(), 30).update([&](QuorvaneMetadata& document) {
            Connection stripe;
            stripe.id = testing::fixedID(41);
            stripe.provider = Provider::stripe;
            stripe.label = "Stripe";
            stripe.vaultItemID = testing::fixedID(42);
            stripe.state = ConnectionState::verified;
            testing::MetadataDocumentBuilder()
                .item(testing::MetadataDocumentBuilder::credentialItem(
                    testing::fixedID(42), "Stripe key", Provider::stripe, "quorvane.item.stripe",
                    testing::fixedID(43), now))
                .connection(stripe)
                .appendTo(document);
        });
        at_->reach("label", "Connected services, 1");
        holdsUnderThePointer(provider);
        shoot("cards-spotlight-held-rebuilt");
        ASSERT_FALSE(HasFatalFailure());

        // The hand leaves the row: in the moment after, the card it left stays. The
        // spotlight's five seconds start over as the pointer leaves, so what a look ended
        // by four and a half of them read is the card the pointer left; a look that ended
        // later may have read the next turn, and tells nothing.
        const Accessible heading = at_->reach("heading", "Provider spotlight");
        hands_->point(heading.centreX(), heading.y - 20);
        const auto left = std::chrono::steady_clock::now();
        const auto noTurnBefore = left + std::chrono::milliseconds(4500);
        int read = 0;
        while (std::chrono::steady_clock::now() - left < std::chrono::milliseconds(2500)) {
            const auto started = std::chrono::steady_clock::now();
            const std::optional<Accessible> now = spotlightCard(
                *desktop_,
                std::chrono::duration_cast<std::chrono::milliseconds>(noTurnBefore - started));
            const auto looked = std::chrono::steady_clock::now();
            if (looked >= noTurnBefore) {
                break;
            }
            ASSERT_TRUE(now) << desktop_->describe();
            ASSERT_EQ(spotlightProvider(*now), provider)
                << "the spotlight turned the moment the pointer left it";
            ++read;
            apptest::pauseAfterLook(looked - started, std::chrono::milliseconds(250));
        }
        ASSERT_GT(read, 0) << "no look of the screen ended within the moment after the pointer "
                              "left the card";

        // Back on the button, what it reads is what the click opens. The look that ended
        // the moment above may have ended after the five seconds, and the row turned as the
        // hand came back: a press then, before the pointer has rested a moment since the turn,
        // turns the row back to the card the hand left and opens nothing, and the next press
        // opens that card. No press opens a card other than the one the row showed.
        const auto opened = [&]() -> std::optional<std::string> {
            const auto panel = at_->startingWith("push button", "Close the ");
            return panel ? std::optional<std::string>(panel->name) : std::nullopt;
        };
        hands_->point(*connect);
        card = spotlightCard(*desktop_);
        ASSERT_TRUE(card) << desktop_->describe();
        std::string pressed = spotlightProvider(*card);
        hands_->click(connect->centreX(), connect->centreY());
        if (pressed != provider) {
            // The row had turned: the press opens the card read, or turns the row back.
            const auto rowIsBack = [&] {
                const std::optional<Accessible> now =
                    spotlightCard(*desktop_, std::chrono::milliseconds(0));
                return now && spotlightProvider(*now) == provider;
            };
            ASSERT_TRUE(WindowAtHand::waitUntil(
                [&] { return opened().has_value() || rowIsBack(); }, WindowAtHand::lookLimit))
                << desktop_->describe();
            if (!opened()) {
                pressed = provider;
                hands_->click(connect->centreX(), connect->centreY());
            }
        }
        WindowAtHand::waitUntil([&] { return opened().has_value(); }, WindowAtHand::lookLimit);
        ASSERT_TRUE(opened()) << desktop_->describe();
        const std::string pressedClose = "Close the " + pressed + " connection panel";
        ASSERT_EQ(*opened(), pressedClose);
        shoot("cards-spotlight-clicked");
        hands_->key("Escape");
        ASSERT_TRUE(WindowAtHand::waitUntil([&] { return !at_->shows("push button", pressedClose); },
                                            std::chrono::seconds(10)))
            << desktop_->describe();

        // The owner reads the card with the hand off the row, then takes the long way to its
        // button, over the page above it, for longer than the spotlight's five seconds: the
        // row stays while the pointer moves, and the click opens the card read.
        hands_->point(heading.centreX(), heading.y - 20);
        card = spotlightCard(*desktop_);
        ASSERT_TRUE(card) << desktop_->describe();
        const std::string readFirst = spotlightProvider(*card);
        const auto setOff = std::chrono::steady_clock::now();
        for (int step = 0; std::chrono::steady_clock::now() - setOff < std::chrono::milliseconds(6500);
             ++step) {
            hands_->point(heading.centreX() - 200 + (step % 20) * 20, heading.y - 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        hands_->point(*connect);
        hands_->click(connect->centreX(), connect->centreY());
        // A turn made in the instant between the look and the first step is one the hand set
        // off before: that press turns the row back and opens nothing, and the next opens the
        // card read. No press opens another.
        WindowAtHand::waitUntil([&] { return opened().has_value(); }, std::chrono::seconds(5));
        if (!opened()) {
            card = spotlightCard(*desktop_);
            ASSERT_TRUE(card) << desktop_->describe();
            ASSERT_EQ(spotlightProvider(*card), readFirst) << "the press opened nothing";
            hands_->click(connect->centreX(), connect->centreY());
            WindowAtHand::waitUntil([&] { return opened().has_value(); }, std::chrono::seconds(10));
        }
        ASSERT_TRUE(opened()) << desktop_->describe();
        EXPECT_EQ(*opened(), "Close the " + readFirst + " connection panel")
            << "the spotlight turned while the pointer was on its way to Connect";
        shoot("cards-spotlight-on-its-way-1024x640");
    });
}

}  // namespace cards
}  // namespace window_on_display_tests
}  // namespace quorvane
