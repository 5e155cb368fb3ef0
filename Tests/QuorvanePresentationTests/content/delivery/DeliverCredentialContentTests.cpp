#include "QuorvanePresentation/content/delivery/DeliverCredentialContent.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Support/MetadataDocumentBuilder.hpp"

namespace quorvane {
namespace deliver_credential_content_tests {

using testing::MetadataDocumentBuilder;
namespace D = DeliverCredentialContent;

ProviderResourceScope repository(std::string name) {
    ProviderResourceScope scope;
    scope.kind = ProviderResourceScopeKind::githubRepository;
    scope.repository = name;
    scope.label = std::move(name);
    return scope;
}

ProviderResourceScope vercelProject(std::string label) {
    ProviderResourceScope scope;
    scope.kind = ProviderResourceScopeKind::vercelProject;
    scope.projectID = "prj_checkout";
    scope.label = std::move(label);
    return scope;
}

// Environment "Staging" of "Shop" with a GitHub repository binding and a Vercel project
// binding; the values "beta", "Zulu", "alpha", a plain note and a Twilio pair.
struct World {
    UUID project = UUID::random();
    UUID staging = UUID::random();
    UUID githubBinding = UUID::random();
    UUID vercelBinding = UUID::random();
    UUID beta = UUID::random();
    UUID zulu = UUID::random();
    UUID alpha = UUID::random();
    UUID note = UUID::random();
    UUID twilio = UUID::random();
    QuorvaneMetadata document;

    static VaultItem item(const UUID& id, const char* label,
                          std::optional<Provider> provider = std::nullopt) {
        return MetadataDocumentBuilder::credentialItem(id, label, provider,
                                                       "account-" + id.toString(), UUID::random(),
                                                       Date());
    }
    static Connection connection(Provider provider, const char* label, const UUID& item) {
        Connection row;
        row.id = UUID::random();
        row.provider = provider;
        row.label = label;
        row.vaultItemID = item;
        row.state = ConnectionState::verified;
        return row;
    }
    Binding binding(const UUID& id, const Connection& connection, ProviderResourceScope scope,
                    std::set<Operation> operations) const {
        Binding row;
        row.id = id;
        row.projectID = project;
        row.environmentID = staging;
        row.connectionID = connection.id;
        row.allowedOperations = std::move(operations);
        row.resourceScope = std::move(scope);
        return row;
    }

    World() {
        const UUID githubToken = UUID::random();
        const UUID vercelToken = UUID::random();
        const Connection github = connection(Provider::github, "octo", githubToken);
        const Connection vercel = connection(Provider::vercel, "team", vercelToken);
        VaultItem plain = item(note, "aardvark note");
        plain.fields.front().isSecret = false;
        document = MetadataDocumentBuilder()
                       .project(project, "Shop")
                       .environment(staging, project, "Staging")
                       .item(item(githubToken, "token github"))
                       .item(item(vercelToken, "token vercel"))
                       .item(item(beta, "beta"))
                       .item(item(zulu, "Zulu"))
                       .item(item(alpha, "alpha"))
                       .item(plain)
                       .item(item(twilio, "zz Twilio", Provider::twilio))
                       .connection(github)
                       .connection(vercel)
                       .binding(binding(githubBinding, github, repository("octo/site"),
                                        {Operation::githubActionsSecretPut}))
                       .binding(binding(vercelBinding, vercel, vercelProject("checkout-web"),
                                        {Operation::vercelEnvCreate, Operation::vercelEnvUpdate}))
                       .build();
    }
    D::State opened() const {
        D::State state;
        D::preselect(state, document, staging);
        return state;
    }
};

TEST(DeliverCredentialContent, SourcesSortByScalarValueAndTheFirstIsPreselected) {
    World world;
    const D::State state = world.opened();
    // "Actions secret on octo/site" sorts before "Environment variable on checkout-web".
    EXPECT_EQ(state.optionID, world.githubBinding);
    EXPECT_EQ(state.sourceID, world.zulu);
    EXPECT_FALSE(state.sourceField.has_value());
    const D::View view = D::build(state, world.document, world.staging);
    ASSERT_EQ(view.destinations.size(), 2u);
    EXPECT_EQ(view.destinations[0].title, "Actions secret on octo/site \u00B7 octo");
    std::vector<std::string> labels;
    for (const auto& source : view.sources) {
        labels.push_back(source.title);
    }
    // The plain note holds no value and the connection's own token is not offered; another
    // connection's token is a value like any other.
    EXPECT_EQ(labels,
              (std::vector<std::string>{"Zulu", "alpha", "beta", "token vercel", "zz Twilio"}));
    EXPECT_TRUE(view.fields.empty());
    EXPECT_FALSE(view.showsTarget);
    EXPECT_FALSE(view.canDeliver);
    EXPECT_EQ(view.deliverTitle, "Deliver");
}

TEST(DeliverCredentialContent, AnActionsSecretNameIsUpperCasedInTheFieldAndTheRequest) {
    World world;
    D::State state = world.opened();
    D::editName(state, world.document, world.staging, "  deploy_key ");
    EXPECT_EQ(state.name, "  DEPLOY_KEY ");
    EXPECT_TRUE(D::canDeliver(state, world.document, world.staging));
    auto request = D::request(state, world.document, world.staging);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->destinationName, "DEPLOY_KEY");
    EXPECT_EQ(request->bindingID, world.githubBinding);
    EXPECT_EQ(request->projectID, world.project);
    EXPECT_EQ(request->sourceVaultItemID, world.zulu);
    EXPECT_FALSE(request->target.has_value());
    EXPECT_FALSE(request->rotationID.has_value());

    // Typed under Vercel, the case stays; switching to GitHub leaves the field but not
    // what is sent.
    D::chooseOption(state, world.vercelBinding);
    D::editName(state, world.document, world.staging, "lower_name");
    D::chooseSource(state, world.document, world.staging, world.alpha);
    state.target = DeliveryTarget::preview;
    request = D::request(state, world.document, world.staging);
    EXPECT_EQ(request->destinationName, "lower_name");
    EXPECT_EQ(request->target, DeliveryTarget::preview);
    D::chooseOption(state, world.githubBinding);
    D::chooseSource(state, world.document, world.staging, world.alpha);
    EXPECT_EQ(state.name, "lower_name");
    request = D::request(state, world.document, world.staging);
    EXPECT_EQ(request->destinationName, "LOWER_NAME");
    EXPECT_FALSE(request->target.has_value());
}

TEST(DeliverCredentialContent, ADestinationChangeClearsTheSourceUntilOneIsChosen) {
    World world;
    D::State state = world.opened();
    state.name = "KEY";
    EXPECT_TRUE(D::canDeliver(state, world.document, world.staging));
    D::chooseOption(state, world.vercelBinding);
    const D::View view = D::build(state, world.document, world.staging);
    EXPECT_EQ(view.shownSourceID, world.zulu);
    EXPECT_TRUE(view.showsTarget);
    EXPECT_FALSE(view.canDeliver);
    EXPECT_FALSE(D::request(state, world.document, world.staging).has_value());
    D::chooseSource(state, world.document, world.staging, world.beta);
    EXPECT_TRUE(D::canDeliver(state, world.document, world.staging));
    EXPECT_EQ(D::request(state, world.document, world.staging)->target, DeliveryTarget::production);

    // Blanks only keep Deliver disabled; so does a delivery in flight.
    state.name = " \t ";
    EXPECT_FALSE(D::canDeliver(state, world.document, world.staging));
    state.name = "KEY";
    state.working = true;
    EXPECT_FALSE(D::canDeliver(state, world.document, world.staging));
    EXPECT_EQ(D::build(state, world.document, world.staging).deliverTitle, "Delivering\u2026");
}

TEST(DeliverCredentialContent, AMultiFieldSourceNeedsOneFieldAndALeftOverOneIsNotSent) {
    World world;
    D::State state = world.opened();
    state.name = "KEY";
    D::chooseSource(state, world.document, world.staging, world.twilio);
    EXPECT_EQ(state.sourceField, CompositeCredentialField::identifier);
    D::View view = D::build(state, world.document, world.staging);
    EXPECT_EQ(view.fields, (std::vector<CompositeCredentialField>{
                               CompositeCredentialField::identifier,
                               CompositeCredentialField::secret}));
    EXPECT_EQ(D::fieldTitle(view.fields[0]), "Account SID");
    D::chooseField(state, CompositeCredentialField::secret);
    EXPECT_EQ(D::request(state, world.document, world.staging)->sourceField,
              CompositeCredentialField::secret);

    D::chooseSource(state, world.document, world.staging, world.alpha);
    EXPECT_FALSE(state.sourceField.has_value());
    state.sourceField = CompositeCredentialField::secret;
    EXPECT_FALSE(D::request(state, world.document, world.staging)->sourceField.has_value());
}

TEST(DeliverCredentialContent, ExplanationsFollowTheStoreAndTheProductionEnvironment) {
    World world;
    D::State state = world.opened();
    using Tone = D::Explanation::Tone;
    EXPECT_EQ(D::build(state, world.document, world.staging).explanations,
              (std::vector<D::Explanation>{
                  {std::string(CredentialDeliveryDisclosure::safetySentence), Tone::secondary},
                  {std::string(CredentialDeliveryDisclosure::nextWorkflowRunSentence), Tone::muted},
                  {std::string(D::approvalNext), Tone::muted}}));
    D::chooseOption(state, world.vercelBinding);
    auto lines = D::build(state, world.document, world.staging).explanations;
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].text, CredentialDeliveryDisclosure::valueReturningStoreSentence);
    EXPECT_EQ(lines[2].text, CredentialDeliveryDisclosure::deploymentNeededSentence);

    world.document.environments.front().sensitivity = EnvironmentSensitivity::production;
    lines = D::build(state, world.document, world.staging).explanations;
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3], (D::Explanation{std::string(CredentialDeliveryDisclosure::productionSentence),
                                        Tone::danger}));
}

TEST(DeliverCredentialContent, WithoutAnOptionOnlyTheParagraphShowsAndNothingIsSent) {
    World world;
    world.document.bindings.clear();
    D::State state = world.opened();
    state.name = "KEY";
    D::View view = D::build(state, world.document, world.staging);
    EXPECT_TRUE(view.destinations.empty());
    EXPECT_EQ(view.noOptionParagraph.rfind("No binding in Staging is scoped to a provider "
                                           "secret store with every delivery operation allowed",
                                           0),
              0u);
    EXPECT_FALSE(view.canDeliver);
    EXPECT_FALSE(D::request(state, world.document, world.staging).has_value());
    view = D::build(state, world.document, UUID::random());
    EXPECT_EQ(view.noOptionParagraph.rfind("No binding in this environment is scoped", 0), 0u);
}

}  // namespace deliver_credential_content_tests
}  // namespace quorvane
