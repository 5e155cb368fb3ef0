#include "QuorvaneApp/entry/WorkspaceBroker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCoreTests/broker/BrokerFixtures.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace workspace_broker_tests {

using approvaltest::offscreenApplication;
using approvaltest::serveUntil;

// A build that declares the broker service with nothing installed at its place: the
// model's broker is refused each time it is asked for, never made in this process.
TEST(WorkspaceBroker, ADeclaredServiceThatIsMissingFailsEveryOperationAndIsAskedAgain) {
    offscreenApplication();
    testing::TemporaryDirectory temp;
    const auto settings = platform::BundleSettings::fromJSON({{"QuorvaneBrokerTransport", "xpc"}});
    std::atomic<int> placements{0};
    auto composer = WorkspaceBroker::composer(false, [&](BrokerComposition::Request request) {
        ++placements;
        return BrokerComposition::compose({settings, temp.path() / "empty", {}, nullptr},
                                          std::move(request));
    });

    desktop::Background background(2);
    WorkspaceServices services;
    services.background = &background;
    services.composeBroker = composer;
    services.vault = std::make_shared<brokertest::MemoryVault>();
    services.authenticator = std::make_shared<brokertest::ScriptedAuthenticator>(
        std::make_shared<platform::ManualClock>(brokertest::fixedTime()));
    auto store = std::make_shared<MetadataStore>(temp.path() / "metadata");
    {
        WorkspaceModel model(store, false, services);
        const std::string missing(BrokerComposition::missingServiceMessage);
        model.revokeGrant(UUID::random());
        ASSERT_TRUE(serveUntil([&] { return model.errorMessage().has_value(); }));
        EXPECT_EQ(model.errorMessage(), missing);

        model.setErrorMessage(std::nullopt);
        std::optional<bool> locked;
        model.lockGrantSecrets([&](bool confirmed) { locked = confirmed; });
        ASSERT_TRUE(serveUntil([&] { return locked.has_value(); }));
        EXPECT_FALSE(*locked);
        EXPECT_EQ(model.errorMessage(), "Lock could not be confirmed: the broker did not answer (" +
                                            missing + "). Quit Quorvane to be sure.");
        EXPECT_EQ(placements, 2);
    }
    background.waitForIdle();
}

// The service asks the calling window for the owner's passphrase, as when it verifies a
// connection: the window's broker carries the prompt of the process's keyring to answer
// with, not none (which the service takes for "nobody can be asked").
TEST(WorkspaceBroker, CarriesTheProcessKeyringsPromptForTheServicesPassphraseQuestions) {
    std::shared_ptr<platform::OwnerPrompt> carried;
    auto composer = WorkspaceBroker::composer(false, [&](BrokerComposition::Request request) {
        carried = request.serviceOwnerPrompt;
        return BrokerComposition::Outcome{nullptr, std::string_view("refused for the test")};
    });
    EXPECT_THROW(composer(), QuorvaneError);
    ASSERT_NE(carried, nullptr);
    EXPECT_EQ(carried, platform::Keychain::system()->keyring()->prompt());
}

}  // namespace workspace_broker_tests
}  // namespace quorvane
