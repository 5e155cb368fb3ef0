#include <gtest/gtest.h>
#include <sodium.h>

#include <QComboBox>
#include <QLineEdit>

#include <memory>
#include <string>
#include <vector>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/pages/delivery/DeployedCredentialsViews.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "QuorvaneCore/broker/Broker.hpp"
#include "QuorvaneCore/delivery/CredentialRotation.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCoreTests/broker/BrokerDeliveryFixtures.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvaneProvidersTests/adapters/AdapterFixtures.hpp"
#include "Support/FixtureWriter.hpp"
#include "Support/MetadataDocumentBuilder.hpp"

// A delivery as the owner makes it from the environment's card: the workspace fixture with
// a GitHub repository binding, the broker in this process with the approval answered by
// the test, and the local TLS server answering as api.github.com. What is delivered comes
// back as a row of the card; a rotation planned for it then delivers its first step.
namespace quorvane::pages {
namespace delivery_end_to_end_tests {

using approvaltest::serveUntil;
using brokertest::DeliveryWorld;
using testing::ScriptedReply;

ScriptedReply jsonReply(int status, std::string body) {
    return ScriptedReply::http(status, {{"Content-Type", "application/json"}}, std::move(body));
}

// The four answers of one Actions secret write: the names, the repository's key, the
// write and the names again with `name` among them.
void scriptActionsSecretWrite(adaptertest::ProviderServer& server, const std::string& name) {
    EXPECT_GE(sodium_init(), 0);
    platform::Bytes publicKey(crypto_box_PUBLICKEYBYTES);
    platform::Bytes secretKey(crypto_box_SECRETKEYBYTES);
    crypto_box_keypair(publicKey.data(), secretKey.data());
    server.enqueue(jsonReply(200, R"({"total_count":0,"secrets":[]})"));
    server.enqueue(jsonReply(200, R"({"key_id":"568250167242549743","key":")" +
                                      platform::crypto::base64Encode(publicKey) + R"("})"));
    server.enqueue(ScriptedReply::http(201));
    server.enqueue(
        jsonReply(200, R"({"total_count":1,"secrets":[{"name":")" + name + R"("}]})"));
}

std::string requestLine(const std::string& request) {
    return request.substr(0, request.find("\r\n"));
}

TEST(DeliveryEndToEnd, AnActionsSecretDeliveredFromTheSheetBecomesARowAndARotationRunsItsFirstStep) {
    approvaltest::offscreenApplication();
    adaptertest::ProviderServer server;
    DeliveryWorld world;
    // The workspace fixture underneath the delivery world's own records.
    testing::FixtureWriter::write(testing::FixtureWriter::Scenario::workspace, world.temp.path(),
                                  world.clock->now());
    world.store->update([&](QuorvaneMetadata& document) {
        world.seed(document);
        world.seedDelivery(document);
    });
    auto engine = std::make_shared<QuorvaneProviderAdapters>(server.adapters());
    world.compose = [&](QuorvaneBroker::Collaborators& parts) {
        parts.resourceExecutor = engine;
        parts.runtimeExecutor = engine;
    };
    std::shared_ptr<DesktopBrokerFacade> broker = world.broker();

    desktop::Background background(2);
    WorkspaceServices services;
    services.background = &background;
    services.vault = world.vault;
    services.composeBroker = [broker] { return std::shared_ptr<BrokerFacade>(broker); };
    auto model = std::make_unique<WorkspaceModel>(world.store, false, services);
    {
        bool loaded = false;
        model->refresh([&] { loaded = true; });
        ASSERT_TRUE(serveUntil([&] { return loaded; }));
    }
    ASSERT_GT(model->state().projects.size(), 1u);
    Project project;
    for (const Project& candidate : model->state().projects) {
        if (candidate.id == world.projectID) {
            project = candidate;
        }
    }
    auto window = std::make_unique<QWidget>();
    window->resize(1100, 900);
    window->show();
    auto host = std::make_unique<SheetHost>(window.get());
    const auto card = DeliveryLedgerProjections::environmentCard(model->state(),
                                                                 world.environmentID,
                                                                 world.clock->now());
    ASSERT_TRUE(card.has_value());
    auto section = std::make_unique<EnvironmentDeliverySection>(
        *card, *model, project, false, false, false, *host, window.get());
    section->setClock([&] { return world.clock->now(); });
    section->show();
    EXPECT_TRUE(section->rows().empty());

    // The owner opens the sheet, picks the repository and the Stripe key, names the secret.
    apptest::click(section->deliverButton());
    auto* sheet = qobject_cast<DeliverCredentialSheet*>(host->currentSheet());
    ASSERT_NE(sheet, nullptr);
    const auto view = sheet->view();
    int destination = -1;
    for (std::size_t i = 0; i < view.destinations.size(); ++i) {
        if (view.destinations[i].id == world.githubBindingID) {
            destination = static_cast<int>(i);
        }
    }
    ASSERT_GE(destination, 0);
    Q_EMIT sheet->destinationPicker()->activated(destination);
    int source = -1;
    const auto sources = sheet->view().sources;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (sources[i].id == world.sourceID) {
            source = static_cast<int>(i);
        }
    }
    ASSERT_GE(source, 0);
    Q_EMIT sheet->sourcePicker()->activated(source);
    apptest::type(sheet->nameField(), QStringLiteral("stripe_key"));
    EXPECT_EQ(sheet->nameField()->text(), "STRIPE_KEY");
    scriptActionsSecretWrite(server, "STRIPE_KEY");
    ASSERT_TRUE(sheet->deliverButton()->isEnabled());
    apptest::click(sheet->deliverButton());
    ASSERT_TRUE(serveUntil([&] { return !host->isPresenting() || model->errorMessage(); }))
        << "the delivery did not end";
    ASSERT_FALSE(model->errorMessage().has_value()) << *model->errorMessage();
    ASSERT_TRUE(serveUntil([&] { return section->rows().size() == 1; }));
    EXPECT_EQ(section->rows().front()->row().name, "STRIPE_KEY");
    EXPECT_EQ(section->rows().front()->row().status, DeployedCredentialStatus::delivered);
    EXPECT_FALSE(world.approvals.empty());
    const auto written = server.requests();
    ASSERT_EQ(written.size(), 4u);
    EXPECT_EQ(requestLine(written[2]), "PUT /repos/octo/site/actions/secrets/STRIPE_KEY HTTP/1.1");

    // A new Stripe key in the vault, and the owner plans the rotation from the row.
    const UUID fresh = UUID::random();
    world.vault->save(platform::asBytes("sk_live_NEWVALUE0123456789abcdef"), "quorvane.item.new");
    world.store->update([&](QuorvaneMetadata& document) {
        document.vaultItems.push_back(testing::MetadataDocumentBuilder::credentialItem(
            fresh, "Stripe rotated key", Provider::stripe, "quorvane.item.new", UUID::random(),
            world.clock->now()));
    });
    {
        bool loaded = false;
        model->refresh([&] { loaded = true; });
        ASSERT_TRUE(serveUntil([&] { return loaded; }));
    }
    apptest::click(section->rows().front()->rotateButton());
    ASSERT_TRUE(model->rotationSeed().has_value());
    PlanRotationSheet::present(*host, *model, *model->rotationSeed());
    auto* plan = qobject_cast<PlanRotationSheet*>(host->currentSheet());
    ASSERT_NE(plan, nullptr);
    const auto candidates = plan->view().candidates;
    int chosen = -1;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (candidates[i].id == fresh) {
            chosen = static_cast<int>(i);
        }
    }
    ASSERT_GE(chosen, 0);
    Q_EMIT plan->candidatePicker()->activated(chosen);
    apptest::click(plan->planButton());
    ASSERT_TRUE(serveUntil([&] { return !host->isPresenting(); }));
    ASSERT_FALSE(model->errorMessage().has_value()) << *model->errorMessage();
    EXPECT_FALSE(model->rotationSeed().has_value());
    ASSERT_EQ(model->state().rotations.size(), 1u);
    const UUID rotationID = model->state().rotations.front().id;
    ASSERT_TRUE(serveUntil([&] { return section->openRotationButton() != nullptr; }));

    // The rotation sheet delivers the first destination.
    scriptActionsSecretWrite(server, "STRIPE_KEY");
    apptest::click(section->openRotationButton());
    auto* rotation = qobject_cast<RotationSheet*>(host->currentSheet());
    ASSERT_NE(rotation, nullptr);
    ASSERT_NE(rotation->button(RotationSheetContent::Verb::run), nullptr);
    apptest::click(rotation->button(RotationSheetContent::Verb::run));
    ASSERT_TRUE(serveUntil([&] { return !rotation->isWorking(); }));
    ASSERT_FALSE(model->errorMessage().has_value()) << *model->errorMessage();
    const auto& steps = model->state().rotations.front().steps;
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(model->state().rotations.front().id, rotationID);
    EXPECT_NE(steps.front().state, RotationStepState::pending);
    EXPECT_EQ(rotation->view().steps.front().stateLabel, "Delivered and verified");
    EXPECT_EQ(server.requests().size(), 8u);

    rotation->close();
    section.reset();
    host.reset();
    window.reset();
    background.waitForIdle();
    model.reset();
    background.waitForIdle();
}

}  // namespace delivery_end_to_end_tests
}  // namespace quorvane::pages
