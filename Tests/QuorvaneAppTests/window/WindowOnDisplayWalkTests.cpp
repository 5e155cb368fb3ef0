#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "QuorvaneAppTests/window/WindowOnDisplay.hpp"
#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCore/provisioning/ProvisioningCapability.hpp"
#include "QuorvaneCore/provisioning/ProvisioningRecords.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "Support/OwnerWords.hpp"

// The window walked as a newcomer walks it, on the two screens the owner meets it on: every
// page of the Vault, Projects and Services, a connected provider's tabs, the Activity sheet
// and every Settings pane, each kept as a picture for a person to look at and each read as
// a screen reader reads it, for the words no owner of this program may be shown: a macOS
// word, a developer's notation, a name of the code, or what only an account service gives.
namespace quorvane {
namespace window_on_display_tests {
namespace {

// The code's names the owner is to read in words: the agents' tools, every provider
// operation and provisioning capability, and the broker's own verbs.
std::vector<std::string> codeIdentifiers() {
    std::vector<std::string> names = {
        "quorvane_status",   "quorvane_execute", "quorvane_provision", "quorvane_deliver",
        "quorvane_resources", "quorvane_pair",   "client.identify",    "agent.revoke",
        "grant.create",      "grant.revoke",     "inventory.search",   "provider.resource.bind"};
    for (const Operation operation : Operation::allCases()) {
        names.push_back(operation.rawValue());
    }
    for (const ProvisioningCapability capability : ProvisioningCapability::allCases()) {
        names.push_back(capability.rawValue());
    }
    return names;
}

class WindowOnDisplayWalk : public WindowOnDisplay,
                            public ::testing::WithParamInterface<const char*> {
  protected:
    std::string size() const { return GetParam(); }
    int height() const { return std::stoi(size().substr(size().find('x') + 1)); }

    // What the screen shows now, kept under `name`, and every text on it read for words
    // an owner must not meet; each fault once per walk.
    void look(const std::string& name) {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        std::string file = "walk-" + name + "-" + size();
        for (char& c : file) {
            const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                               (c >= '0' && c <= '9') || c == '-';
            c = plain ? c : '-';
        }
        shoot(file);
        static const std::vector<std::string> identifiers = codeIdentifiers();
        for (const Accessible& item : desktop_->onScreen()) {
            std::vector<std::string> words = testing::forbiddenWordsIn(item.name);
            for (std::string& word : testing::codeNamesIn(item.name, identifiers)) {
                words.push_back(std::move(word));
            }
            for (std::string& word : testing::accountServiceWordsIn(item.name)) {
                words.push_back(std::move(word));
            }
            for (const std::string& word : words) {
                if (faults_.insert(word + " in " + item.name).second) {
                    ADD_FAILURE() << name << " at " << size() << " says \"" << word << "\" in "
                                  << item.role << " '" << item.name << "'";
                }
            }
        }
    }

    // The first tab, switch or button on the screen named `name`, clicked.
    void clickNamed(const std::string& name) {
        const auto found = desktop_->waitForOne(
            [&](const Accessible& item) {
                return item.name == name && (item.role == "push button" ||
                                             item.role == "radio button" ||
                                             item.role == "page tab" || item.role == "toggle button");
            },
            std::chrono::seconds(20));
        if (!found) {
            throw std::runtime_error("the walk stops at " + name + "\n" + desktop_->describe());
        }
        hands_->click(*found);
    }

    // A settings row, the list turned first where it lies below what the screen shows.
    void openSection(const std::string& section) {
        for (int turn = 0; turn < 10; ++turn) {
            // In view where the list shows it: a window smaller than the screen ends the
            // list above the screen's foot.
            const Accessible list = at_->reach("filler", "Settings sections");
            const auto row = at_->startingWith("push button", section + ". ");
            if (row && row->y + row->height <= std::min(height(), list.y + list.height) - 4) {
                hands_->click(*row);
                return;
            }
            const auto first = at_->appearsStarting("push button", "Security. ");
            if (!first) {
                throw std::runtime_error("no settings list on the screen");
            }
            hands_->scroll(*first, row && row->y > list.y + list.height / 2 ? 3 : -3);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        throw std::runtime_error(section + " never came into view");
    }

    // The owner's data every walk reads: a verified GitHub connection and an enrolled agent.
    void seedAndOpen() {
        choosePassphrase();
        seedVerifiedGitHub([](QuorvaneMetadata& document) {
            document.connections.front().label = "GitHub";
            (void)ClientEnrollment::enroll("Laptop agent", std::nullopt, std::nullopt,
                                           platform::SystemClock::shared().now(),
                                           EnrolledClientKind::legacyBearer, document);
        });
        open(size() + "x24");
    }

    std::set<std::string> faults_;
};

// The pages and sheets, and the Settings panes, each a walk of its own, so that each runs in
// a group of its own: together they held most of a group's time on a slow machine.
TEST_P(WindowOnDisplayWalk, EveryPageAndSheetSaysNothingAnOwnerMustNotRead) {
    seedAndOpen();
    walk("walk", [&] {
        at_->clickOn("push button", "Vault mode");
        look("vault");
        at_->clickOn("push button", "Projects mode");
        look("projects");
        at_->clickOnStarting("push button", "Website, ");
        at_->reach("label", "Environments");
        look("project");

        openGitHubFromTheCatalogue();
        for (const char* tab :
             {"Documentation", "Operations", "Projects", "Resources", "Activity", "Connection"}) {
            clickNamed(tab);
            look(std::string("github-") + tab);
        }
        at_->clickOn("push button", "Services mode");
        look("services");
        at_->clickOn("push button", "Connect service");
        look("catalogue");

        openActivity();
        ASSERT_FALSE(HasFatalFailure());
        look("activity");
        hands_->key("Escape");
    });
}

TEST_P(WindowOnDisplayWalk, EverySettingsPaneSaysNothingAnOwnerMustNotRead) {
    seedAndOpen();
    walk("walk-settings", [&] {
        openSettingsAt("MCP setup");
        for (const char* section :
             {"MCP setup", "Enrolled clients", "Runtime delivery", "Vaults & Keychain",
              "Appearance", "Security", "API tokens", "Devices & MCP clients",
              "Connected providers", "Advanced", "Profile", "Promotions & Referrals", "Support"}) {
            openSection(section);
            at_->reach("heading", section);
            look(std::string("settings-") + section);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(OnTheOwnersScreens, WindowOnDisplayWalk,
                         ::testing::Values("1024x640", "1440x900"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string("At") + info.param;
                         });

}  // namespace
}  // namespace window_on_display_tests
}  // namespace quorvane
