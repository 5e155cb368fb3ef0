#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QString>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QuorvaneApp/prompts/PassphrasePrompt.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneCore/broker/Broker.hpp"
#include "QuorvaneCore/broker/WrittenConnection.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCoreTests/broker/BrokerFixtures.hpp"
#include "QuorvaneDialogs/text/QtText.hpp"

// A verification's passphrase prompt as the owner reads it, in the real dialog, with the
// words the broker writes for it: a replacement the owner made in the window, a connection
// named as its provider, a name that reads like two connections verified before, and the
// owner's own Connect under the name of a connection verified before. Each is kept as a
// picture beside the build, at most the size of a 1024 x 640 screen.
namespace quorvane {
namespace verification_prompt_words_tests {

using namespace approvaltest;
using namespace std::chrono_literals;
using brokertest::BrokerWorld;

// GitHub as a verification finds it.
class Verifier final : public ConnectionVerifier {
  public:
    ConnectionVerification verify(const Connection& connection, const VaultItem& item,
                                  const VaultSecret&) override {
        return brokertest::gitHubVerification(connection, item);
    }
};

struct World : BrokerWorld {
    World() {
        recordsSeededVerifications = false;
        compose = [](QuorvaneBroker::Collaborators& parts) {
            parts.verifier = std::make_shared<Verifier>();
            parts.verificationProbe = [](Provider) {
                return std::optional<Operation>(Operation::githubRateLimit);
            };
        };
    }

    // Another of the owner's GitHub tokens, in a vault item of its own.
    UUID addItem(int n, const std::string& label) {
        const std::string account = "quorvane.item.github." + std::to_string(n);
        vault->save(platform::asBytes("ghp_token" + std::to_string(n) + "0123456789abcdefghij"),
                    account);
        const UUID id = brokertest::fixedID(n);
        changeWorld([&](QuorvaneMetadata& document) {
            document.vaultItems.push_back(brokertest::credentialItem(
                id, label, Provider::github, account, brokertest::fixedID(n + 1)));
        });
        return id;
    }
    // A connection through `item`, as a flow of the window or an agent adds one.
    UUID addConnection(int n, const std::string& label, const UUID& item) {
        const UUID id = brokertest::fixedID(n);
        changeWorld([&](QuorvaneMetadata& document) {
            Connection made;
            made.id = id;
            made.provider = Provider::github;
            made.label = label;
            made.vaultItemID = item;
            document.connections.push_back(made);
        });
        return id;
    }
    std::string lastPrompt() const { return vault->reads().back().prompt; }
};

struct Shown {
    std::string name;
    std::string reason;
};

std::vector<Shown> prompts() {
    std::vector<Shown> shown;
    {
        // The owner replaces road-org's credential with a vault item they chose.
        World world;
        world.changeWorld([](QuorvaneMetadata& document) {
            document.connections[0].label = "road-org";
        });
        world.broker()->verifyConnection(world.connectionID);
        const UUID chosen = world.addItem(40, "CI token");
        WrittenConnection written;
        world.changeWorld([&](QuorvaneMetadata& document) {
            document.connections[0].vaultItemID = chosen;
            const VaultItem& item = document.vaultItems.back();
            written.flow = WrittenConnection::Flow::replaceCredential;
            written.source = WrittenConnection::Source::chosenItem;
            written.provider = Provider(Provider::github).rawValue();
            written.connectionID = world.connectionID;
            written.connectionLabel = "road-org";
            written.vaultItemID = chosen;
            written.vaultItemLabel = item.label;
            written.keychainAccount = item.keychainAccount;
            written.credentialVersion = item.credentialVersion;
            for (const Binding& binding : document.bindings) {
                written.bindingIDs.push_back(binding.id);
            }
        });
        world.broker()->verifyWrittenConnection(written);
        shown.push_back({"replace", world.lastPrompt()});
    }
    {
        // A connection named as its provider, beside "GitHub 2".
        World world;
        world.changeWorld([](QuorvaneMetadata& document) {
            document.connections[0].label = "GitHub 2";
        });
        world.broker()->verifyConnection(world.connectionID);
        const UUID named = world.addConnection(42, "GitHub", world.addItem(40, "GitHub token 2"));
        world.broker()->verifyConnection(named);
        shown.push_back({"named-as-its-provider", world.lastPrompt()});
    }
    {
        // Two connections verified under names that read as one, then a third.
        World world;
        world.changeWorld([](QuorvaneMetadata& document) {
            document.connections[0].label = "road-org";
        });
        world.broker()->verifyConnection(world.connectionID);
        world.broker()->verifyConnection(world.addConnection(42, "Road Org", world.addItem(40, "Road token")));
        world.broker()->verifyConnection(
            world.addConnection(43, "ROAD-ORG", world.addItem(44, "Deploy bot token")));
        shown.push_back({"two-look-alikes", world.lastPrompt()});
    }
    {
        // The owner's own Connect under the name of a connection verified before: what the
        // flow did not do is told with the advice to cancel.
        World world;
        world.changeWorld([](QuorvaneMetadata& document) {
            document.connections[0].label = "GitHub";
        });
        world.broker()->verifyConnection(world.connectionID);
        const UUID pasted = world.addItem(40, "GitHub credential");
        WrittenConnection written;
        written.connectionID = world.addConnection(42, "GitHub", pasted);
        world.changeWorld([&](QuorvaneMetadata& document) {
            const VaultItem& item = document.vaultItems.back();
            written.flow = WrittenConnection::Flow::connect;
            written.source = WrittenConnection::Source::entered;
            written.provider = Provider(Provider::github).rawValue();
            written.connectionLabel = "GitHub";
            written.vaultItemID = pasted;
            written.vaultItemLabel = item.label;
            written.keychainAccount = item.keychainAccount;
            written.credentialVersion = item.credentialVersion;
        });
        world.broker()->verifyWrittenConnection(written);
        shown.push_back({"connect-beside-a-name-verified-before", world.lastPrompt()});
    }
    return shown;
}

TEST(VerificationPromptWords, EachReadsWholeInTheDialogWithinTheSmallScreen) {
    offscreenApplication();
    const std::filesystem::path shots =
        std::filesystem::path(QUORVANE_BUILD_DIRECTORY) / "verification-prompt-words";
    std::filesystem::create_directories(shots);
    const std::vector<Shown> cases = prompts();
    ASSERT_EQ(cases.size(), 4u);
    // What the broker wrote for each, as the first line and the rows the owner reads.
    EXPECT_EQ(cases[0].reason.substr(0, cases[0].reason.find('\n')),
              "Verify the GitHub connection \u201Croad-org\u201D");
    EXPECT_NE(cases[0].reason.find("\nReplaces the credential of \u201Croad-org\u201D with the "
                                   "vault item \u201CCI token\u201D you chose"),
              std::string::npos);
    EXPECT_EQ(cases[0].reason.find("If you made no change"), std::string::npos);
    EXPECT_EQ(cases[1].reason.substr(0, cases[1].reason.find('\n')),
              "Verify the GitHub connection \u201CGitHub\u201D");
    EXPECT_NE(cases[2].reason.find("road-org"), std::string::npos);
    EXPECT_NE(cases[2].reason.find("Road Org"), std::string::npos);
    EXPECT_NE(cases[3].reason.find("\nConnects \u201CGitHub\u201D with the credential you pasted"
                                   "\nChange: another connection was verified as \u201CGitHub\u201D"),
              std::string::npos);
    EXPECT_TRUE(cases[3].reason.ends_with("\nIf this is not the connection you meant, cancel."))
        << cases[3].reason;

    PassphrasePrompt prompt(true);
    for (const Shown& shown : cases) {
        SCOPED_TRACE(shown.name);
        std::atomic<bool> done = false;
        std::thread asking([&] {
            (void)prompt.askPassphrase(shown.reason);
            done = true;
        });
        PromptDialog* dialog = waitForPrompt("quorvane.passphrase");
        ASSERT_NE(dialog, nullptr);
        serveUntil([] { return false; }, 200ms);
        // Every line of the reason is on the dialog whole.
        const QString text = shownText(dialog);
        std::size_t start = 0;
        while (start < shown.reason.size()) {
            const std::size_t end = std::min(shown.reason.find('\n', start), shown.reason.size());
            EXPECT_TRUE(text.contains(qText(shown.reason.substr(start, end - start))))
                << shown.reason.substr(start, end - start) << "\nshown: " << text.toStdString();
            start = end + 1;
        }
        EXPECT_LE(dialog->width(), 1024);
        EXPECT_LE(dialog->height(), 640);
        EXPECT_TRUE(dialog->grab().toImage().save(
            QString::fromStdString((shots / (shown.name + ".png")).string()), "PNG"));
        button(dialog, "Cancel")->click();
        serveUntil([&] { return done.load(); }, 30s);
        asking.join();
    }
}

}  // namespace verification_prompt_words_tests
}  // namespace quorvane
