#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <chrono>
#include <string>
#include <vector>

#include "Gallery/Gallery.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/pages/delivery/BindingBuilder.hpp"
#include "QuorvaneWindow/pages/delivery/DeployedCredentialsViews.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneCore/delivery/CredentialDelivery.hpp"
#include "QuorvaneCore/delivery/CredentialRotation.hpp"
#include "QuorvaneCore/delivery/DeployedCredentialLedger.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "Support/EventWait.hpp"

namespace quorvane::gallery {

namespace gallery_delivery {

using testing::FixtureWriter;

// The workspace fixture with a GitHub repository binding on Website / Production that may
// deliver, two credentials delivered through it and an open rotation of the first.
struct Delivered {
    WorkspaceModel* model = nullptr;
    Project project;
    UUID environmentID;
    UUID rotationID;
};

DeployedCredential ledgerRow(const Binding& binding, const VaultItem& source, std::string name,
                             Date at, DeployedCredentialStatus status) {
    DeployedCredential row;
    row.destination = {SecretStore::githubActionsSecret, std::move(name), std::nullopt,
                       "acme/website", "acme/website"};
    row.id = DeployedCredentialLedger::rowID(binding.environmentID, row.destination);
    row.projectID = binding.projectID;
    row.environmentID = binding.environmentID;
    row.bindingID = binding.id;
    row.connectionID = binding.connectionID;
    row.sourceVaultItemID = source.id;
    row.fingerprint = DeployedCredentialLedger::fingerprint(source.id, std::nullopt);
    row.provider = Provider::github;
    row.operation = Operation(Operation::githubActionsSecretPut).rawValue();
    row.deliveredAt = at;
    row.lastVerifiedAt = at + std::chrono::minutes(5);
    row.status = status;
    return row;
}

Delivered delivered(QObject* owner) {
    Delivered made;
    made.model = fixtureModel(owner);
    const Date now = platform::SystemClock::shared().now();
    made.model->store()->update([&](QuorvaneMetadata& document) {
        const Binding& deploy = document.bindings.front();
        Binding binding;
        binding.id = FixtureWriter::id(FixtureWriter::Kind::binding, 90);
        binding.projectID = deploy.projectID;
        binding.environmentID = deploy.environmentID;
        binding.connectionID = deploy.connectionID;
        binding.allowedOperations = {Operation::githubActionsSecretPut};
        ProviderResourceScope scope;
        scope.kind = ProviderResourceScopeKind::githubRepository;
        scope.repository = "acme/website";
        scope.label = "acme/website";
        binding.resourceScope = scope;
        document.bindings.push_back(binding);
        const VaultItem& openAI = document.vaultItems[1];
        const VaultItem& stripe = document.vaultItems[3];
        DeployedCredential first = ledgerRow(binding, openAI, "OPENAI_API_KEY",
                                             now - std::chrono::hours(30),
                                             DeployedCredentialStatus::delivered);
        DeployedCredential second = ledgerRow(binding, stripe, "STRIPE_SECRET_KEY",
                                              now - std::chrono::hours(80),
                                              DeployedCredentialStatus::verifyFailed);
        document.deployedCredentials = {first, second};
        CredentialRotation rotation;
        rotation.id = FixtureWriter::id(FixtureWriter::Kind::binding, 91);
        rotation.oldVaultItemID = openAI.id;
        rotation.oldFingerprint = first.fingerprint;
        rotation.newVaultItemID = stripe.id;
        rotation.newFingerprint = second.fingerprint;
        rotation.provider = Provider::openAI;
        rotation.label = openAI.label;
        rotation.startedAt = now - std::chrono::minutes(20);
        rotation.state = RotationState::delivering;
        RotationStep step;
        step.id = FixtureWriter::id(FixtureWriter::Kind::binding, 92);
        step.ledgerRowID = first.id;
        step.projectID = binding.projectID;
        step.environmentID = binding.environmentID;
        step.environmentName = "Production";
        step.bindingID = binding.id;
        step.destination = first.destination;
        step.state = RotationStepState::failed;
        step.failure = "GitHub answered 422: the repository's public key changed.";
        step.attempts = 1;
        RotationStep later = step;
        later.id = FixtureWriter::id(FixtureWriter::Kind::binding, 93);
        later.state = RotationStepState::pending;
        later.failure.reset();
        later.attempts = 0;
        rotation.steps = {step, later};
        document.rotations = {rotation};
        made.rotationID = rotation.id;
        made.environmentID = binding.environmentID;
        for (const Project& project : document.projects) {
            if (project.id == binding.projectID) {
                made.project = project;
            }
        }
    });
    bool loaded = false;
    made.model->refresh([&loaded] { loaded = true; });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!loaded && std::chrono::steady_clock::now() < deadline) {
        quorvane::testing::serveEventsOnce();
    }
    return made;
}

QWidget* bindingBuilder() {
    SheetHost* host = nullptr;
    QWidget* shown = pageBelowSheet(&host);
    WorkspaceModel* model = fixtureModel(shown);
    pages::BindingBuilderSheet::present(*host, *model, model->state().projects.front());
    return shown;
}

QWidget* deliverSheet() {
    SheetHost* host = nullptr;
    QWidget* shown = pageBelowSheet(&host);
    const Delivered world = delivered(shown);
    pages::DeliverCredentialSheet::present(*host, *world.model, world.project,
                                           world.environmentID, {}, "deploy_key");
    return shown;
}

QWidget* rotationSheet() {
    SheetHost* host = nullptr;
    QWidget* shown = pageBelowSheet(&host);
    const Delivered world = delivered(shown);
    pages::RotationSheet::present(*host, *world.model, world.rotationID);
    return shown;
}

QWidget* environmentSection() {
    QWidget* shown = canvas();
    shown->layout()->addWidget(caption(QStringLiteral(
        "Website / Production: two GitHub Actions secrets, one not verified, and an open "
        "rotation")));
    auto* host = new SheetHost(shown);
    host->setParent(shown);
    const Delivered world = delivered(shown);
    auto card = DeliveryLedgerProjections::environmentCard(
        world.model->state(), world.environmentID, platform::SystemClock::shared().now());
    if (card) {
        shown->layout()->addWidget(new pages::EnvironmentDeliverySection(
            *card, *world.model, world.project, false, false, false, *host, shown));
    }
    static_cast<QVBoxLayout*>(shown->layout())->addStretch(1);
    return shown;
}

}  // namespace gallery_delivery

std::vector<GalleryEntry> deliveryGalleryEntries() {
    using namespace gallery_delivery;
    return {
        {"delivery-binding-builder", bindingBuilder, QSize(900, 760)},
        {"delivery-deliver-sheet", deliverSheet, QSize(900, 900)},
        {"delivery-rotation-sheet", rotationSheet, QSize(900, 860)},
        {"delivery-environment-section", environmentSection, QSize(760, 460)},
    };
}

}  // namespace quorvane::gallery
