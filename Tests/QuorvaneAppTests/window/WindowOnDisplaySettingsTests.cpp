#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "QuorvaneAppTests/window/WindowOnDisplay.hpp"

// The settings window and the Activity sheet as a newcomer meets them on the real program:
// what a pane keeps inside its sheet on a small screen, what the Devices page offers where no
// phone can be paired, and what a grant button says when nothing can be granted.
namespace quorvane {
namespace window_on_display_tests {
namespace {

// What the accessibility bus says of a widget beyond its name and place: whether it takes
// input, and the hint a screen reader reads after its name.
struct Spoken {
    bool enabled = false;
    std::string hint;
};
Spoken spoken(const Accessible& item) {
    // The connection the desktop reader opened, found by its name.
    QDBusConnection bus(QStringLiteral("quorvane-test-accessibility"));
    Spoken said;
    auto state = QDBusMessage::createMethodCall(item.service, item.path,
                                                QStringLiteral("org.a11y.atspi.Accessible"),
                                                QStringLiteral("GetState"));
    const QDBusMessage states = bus.call(state, QDBus::Block, 5000);
    if (states.type() == QDBusMessage::ReplyMessage && !states.arguments().isEmpty()) {
        QList<unsigned> words;
        states.arguments().at(0).value<QDBusArgument>() >> words;
        constexpr unsigned enabled = 1u << 8;
        said.enabled = !words.isEmpty() && (words.at(0) & enabled) != 0;
    }
    auto description = QDBusMessage::createMethodCall(
        item.service, item.path, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    description.setArguments(
        {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Description")});
    const QDBusMessage reply = bus.call(description, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        said.hint =
            reply.arguments().at(0).value<QDBusVariant>().variant().toString().toStdString();
    }
    return said;
}

// The brightest grey of a widget's rectangle on a picture of the screen: its label, for a
// button drawn light on dark.
int brightest(const QImage& screen, const Accessible& item) {
    int most = 0;
    for (int y = std::max(0, item.y); y < std::min(screen.height(), item.y + item.height); ++y) {
        for (int x = std::max(0, item.x); x < std::min(screen.width(), item.x + item.width); ++x) {
            const QRgb pixel = screen.pixel(x, y);
            most = std::max(most, (qRed(pixel) + qGreen(pixel) + qBlue(pixel)) / 3);
        }
    }
    return most;
}

class WindowOnDisplaySettings : public WindowOnDisplay {
  protected:
    // The settings sheet on the screen, and the right edge of its list of sections.
    struct SettingsPlace {
        Accessible sheet;
        int sectionsRight = 0;
    };
    std::optional<SettingsPlace> settingsPlace() const {
        std::optional<SettingsPlace> place;
        WindowAtHand::waitUntil(
            [&] {
                std::optional<Accessible> title;
                std::optional<Accessible> sheet;
                int sectionsRight = 0;
                const std::vector<Accessible> shown = desktop_->onScreen();
                for (const Accessible& item : shown) {
                    if (item.role == "heading" && item.name == "Settings") {
                        title = item;
                    }
                    if (item.name == "Settings sections") {
                        sectionsRight = std::max(sectionsRight, item.x + item.width);
                    }
                }
                for (const Accessible& item : shown) {
                    if (title && item.role == "dialog" && item.x <= title->x &&
                        item.y <= title->y && item.x + item.width >= title->x + title->width) {
                        sheet = item;
                    }
                }
                if (sheet && sectionsRight > 0) {
                    place = SettingsPlace{*sheet, sectionsRight};
                }
                return place.has_value();
            },
            WindowAtHand::lookLimit);
        return place;
    }

    // The names of what the sheet over the window shows: the window under it takes no
    // input while it stands.
    std::string sheetTexts() const {
        std::string texts;
        for (const Accessible& item : desktop_->onScreen()) {
            if (!item.name.empty() && spoken(item).enabled) {
                texts += item.role + " '" + item.name + "'\n";
            }
        }
        return texts;
    }

    // Every text, field and button of the section's pane that lies within the sheet's
    // height and runs past either side of the pane: past the sheet's right edge (cut off) or
    // under the list of sections (the pane scrolled sideways). One line each. The window
    // under the sheet takes no input, so what does not is left out, but for the controls
    // named in `dimmed` that the pane itself holds disabled.
    std::vector<std::string> outOfPane(const SettingsPlace& place,
                                       const std::vector<std::string>& dimmed) const {
        static const std::vector<std::string> roles = {
            "label", "push button", "text", "combo box", "heading", "check box", "radio button"};
        std::vector<std::string> faults;
        const Accessible& sheet = place.sheet;
        for (const Accessible& item : desktop_->onScreen()) {
            if (std::find(roles.begin(), roles.end(), item.role) == roles.end() ||
                item.width <= 0 || item.y < sheet.y ||
                item.y + item.height > sheet.y + sheet.height ||
                item.x + item.width <= place.sectionsRight || item.x >= sheet.x + sheet.width) {
                continue;
            }
            // Of the sheet's header, only what lies over the pane counts.
            if (item.name == "Settings" || item.name == "Close Settings") {
                continue;
            }
            if (std::find(dimmed.begin(), dimmed.end(), item.name) == dimmed.end() &&
                !spoken(item).enabled) {
                continue;
            }
            if (item.x < place.sectionsRight || item.x + item.width > sheet.x + sheet.width) {
                faults.push_back(item.role + " '" + item.name + "' at " + std::to_string(item.x) +
                                 ".." + std::to_string(item.x + item.width) + ", the pane " +
                                 std::to_string(place.sectionsRight) + ".." +
                                 std::to_string(sheet.x + sheet.width));
            }
        }
        return faults;
    }
};

// On a 1024 × 640 screen the Enrolled clients pane keeps its sentence, its field, its host
// picker and "Enroll…" inside the settings sheet; after an enrolment from it, the new client's
// row is inside too and the pane has not moved sideways under the list of sections.
TEST_F(WindowOnDisplaySettings, OnASmallScreenEnrolledClientsKeepsItsTextAndButtonsInsideItsSheet) {
    choosePassphrase();
    open("1024x640x24");
    walk("settings-clients", [&] {
        openSettingsAt("Enrolled clients");
        at_->reach("push button", "Enroll\u2026");
        at_->reach("label",
                   "No clients are enrolled. Every MCP client is anonymous and gets per-action "
                   "approval only.");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        shoot("settings-clients-1024x640");
        auto place = settingsPlace();
        ASSERT_TRUE(place) << desktop_->describe();
        // The field, the host picker (read by the host it shows) and the button are all
        // there to be checked.
        for (const std::pair<std::string, std::string>& control :
             {std::pair<std::string, std::string>{"push button", "Enroll\u2026"},
              {"combo box", "Claude Code"},
              {"text", "Client name"}}) {
            EXPECT_TRUE(at_->appears(control.first, control.second))
                << control.second << "\n"
                << desktop_->describe();
        }
        std::vector<std::string> faults = outOfPane(*place, {"Enroll\u2026"});
        EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults) << "\n"
                                    << desktop_->describe();

        at_->typeInto("Client name", "Newcomer agent");
        at_->clickOn("push button", "Enroll\u2026");
        answerPassphrasesUntil([&] { return at_->shows("push button", "Copy snippet"); },
                               std::chrono::seconds(60));
        shoot("settings-clients-issued-1024x640");
        at_->clickOn("push button", "Done");
        at_->reach("push button", "Revoke Newcomer agent");
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        shoot("settings-clients-enrolled-1024x640");
        place = settingsPlace();
        ASSERT_TRUE(place) << desktop_->describe();
        const auto heading = desktop_->find("heading", "Enrolled clients", std::chrono::seconds(5));
        ASSERT_TRUE(heading) << desktop_->describe();
        EXPECT_GE(heading->x, place->sectionsRight) << "the pane scrolled sideways\n"
                                                    << desktop_->describe();
        const auto name = desktop_->find("label", "Newcomer agent", std::chrono::seconds(5));
        ASSERT_TRUE(name) << desktop_->describe();
        faults = outOfPane(*place, {"Enroll\u2026"});
        EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults) << "\n"
                                    << desktop_->describe();
    });
}

// Where no phone can be paired (this build names no account service and no development route
// stands in for one) the Devices page offers no way to send approvals to a phone, describes
// no pairing and no phone position, and says nothing of servers or of a phone maker's
// notifications; nor does Vaults & Keychain speak of a phone's "When I'm away" position.
TEST_F(WindowOnDisplaySettings, WhereNoPhoneCanBePairedDevicesOffersNoPhoneApprovals) {
    choosePassphrase();
    open("1024x640x24");
    walk("settings-devices", [&] {
        openSettingsAt("Devices & MCP clients");
        at_->reach("label",
                   "This computer has no Quorvane account service, so linking computers and "
                   "pairing a phone are not available.");
        // The broker's records are read once the page stands; no phone card comes of them.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        shoot("settings-devices-1024x640");
        EXPECT_FALSE(at_->shows("heading", "Phones that can approve for you"))
            << desktop_->describe();
        const std::string everything = sheetTexts();
        for (const char* words : {"one-time ceremony", "A paired phone can answer",
                                  "No phone is paired", "Paired phones are not readable",
                                  "When I'm away"}) {
            EXPECT_EQ(everything.find(words), std::string::npos) << words << "\n" << everything;
        }
        for (const char* offer : {"Approve on my phone", "Off, ", "When I'm away, ", "Always, ",
                                  "Turn on approvals on my phone", "Pair a phone"}) {
            EXPECT_FALSE(at_->startingWith("push button", offer).has_value()) << offer << "\n"
                                                                              << everything;
            EXPECT_FALSE(at_->startingWith("label", offer).has_value()) << offer << "\n"
                                                                        << everything;
        }
        for (const char* word : {"servers", "Apple", "iPhone", "push notification"}) {
            EXPECT_EQ(everything.find(word), std::string::npos) << word << "\n" << everything;
        }

        at_->clickOnStarting("push button", "Vaults & Keychain. ");
        const Accessible custody = at_->reach("heading", "Custody");
        // Down to the page's closing note, past where the presence card stood.
        at_->reach("label",
                   "The metadata file holds records \u2014 labels, providers, projects, bindings "
                   "and opaque keychain account names. It holds no credential value and no hash "
                   "of one.",
                   custody);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const std::string vaults = sheetTexts();
        shoot("settings-vaults-1024x640");
        EXPECT_EQ(vaults.find("Remote approvals"), std::string::npos) << vaults;
        EXPECT_EQ(vaults.find("When I'm away"), std::string::npos) << vaults;
    });
}

// With no client enrolled, "Grant auto-allow…" on the Activity sheet is dimmed and takes no
// click, and says why in the project page's words: in its hint, and in a line on the sheet.
TEST_F(WindowOnDisplaySettings, WithNoEnrolledClientGrantAutoAllowIsDimmedAndSaysWhy) {
    choosePassphrase();
    open("1024x640x24");
    walk("activity-no-client", [&] {
        openActivity();
        ASSERT_FALSE(HasFatalFailure());
        const Accessible grant = at_->reach("push button", "Grant auto-allow\u2026");
        at_->reach("label",
                   "No MCP client is enrolled and active, so there is nothing to grant to. "
                   "Settings \u203a Enrolled clients issues one.");
        const Spoken said = spoken(grant);
        EXPECT_FALSE(said.enabled);
        EXPECT_EQ(said.hint,
                  "Enroll an MCP client first \u2014 a grant is scoped to an enrolled client");

        // Drawn dimmer than the sheet's other buttons of its kind.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        shoot("activity-no-client-1024x640");
        const Accessible forget = at_->reach("push button", "Forget cached secrets");
        const QImage screen(
            QString::fromStdString((shots_ / "activity-no-client-1024x640.png").string()));
        ASSERT_FALSE(screen.isNull());
        EXPECT_LT(brightest(screen, grant) * 4, brightest(screen, forget) * 3)
            << brightest(screen, grant) << " against " << brightest(screen, forget);

        // Two clicks open nothing.
        hands_->click(grant);
        hands_->click(grant);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        EXPECT_FALSE(at_->shows("heading", "Grant auto-allow")) << desktop_->describe();
        EXPECT_TRUE(at_->appears("heading", "Activity & Approvals")) << desktop_->describe();
    });
}

}  // namespace
}  // namespace window_on_display_tests
}  // namespace quorvane
