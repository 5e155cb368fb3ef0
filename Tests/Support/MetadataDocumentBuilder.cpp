/*
 * Collects metadata rows in one in-memory document through chained calls, so a test can put
 * together just the records it needs. Each adding method appends to a list of that document and
 * returns the builder; the row functions fill in single records without touching it. The result
 * leaves either through build, which moves the document out, or through appendTo, which copies
 * rows into a document the caller already has. Rows are taken as given: nothing here looks for
 * duplicate identifiers or for references to rows that were never added.
 */
#include "Support/MetadataDocumentBuilder.hpp"

#include <chrono>
#include <utility>

namespace quorvane::testing {

MetadataDocumentBuilder::MetadataDocumentBuilder() = default;
// Rows added later go after those `start` already holds, and nothing in `start` is replaced.
MetadataDocumentBuilder::MetadataDocumentBuilder(QuorvaneMetadata start)
    : document_(std::move(start)) {}
MetadataDocumentBuilder::~MetadataDocumentBuilder() = default;

MetadataDocumentBuilder& MetadataDocumentBuilder::project(const UUID& id, std::string name,
                                                          Date createdAt) {
    document_.projects.push_back(projectRow(id, std::move(name), createdAt));
    return *this;
}

// `projectID` is stored without a lookup, so the environment may be added before its project or
// without one.
MetadataDocumentBuilder& MetadataDocumentBuilder::environment(const UUID& id, const UUID& projectID,
                                                              std::string name,
                                                              EnvironmentSensitivity sensitivity,
                                                              Date createdAt) {
    document_.environments.push_back(
        environmentRow(id, projectID, std::move(name), sensitivity, createdAt));
    return *this;
}

MetadataDocumentBuilder& MetadataDocumentBuilder::item(VaultItem row) {
    document_.vaultItems.push_back(std::move(row));
    return *this;
}

MetadataDocumentBuilder& MetadataDocumentBuilder::connection(Connection row) {
    document_.connections.push_back(std::move(row));
    return *this;
}

MetadataDocumentBuilder& MetadataDocumentBuilder::binding(Binding row) {
    document_.bindings.push_back(std::move(row));
    return *this;
}

MetadataDocumentBuilder& MetadataDocumentBuilder::mutationKey(ResourceMutationKey row) {
    document_.resourceMutationKeys.push_back(std::move(row));
    return *this;
}

// A view of the builder's own document, not a snapshot: later adding calls show through the
// reference, and after build it shows the fresh document.
const QuorvaneMetadata& MetadataDocumentBuilder::document() const {
    return document_;
}

// Leaves a default document behind, so the builder can be used again but starts without the rows
// given to its constructor.
QuorvaneMetadata MetadataDocumentBuilder::build() {
    return std::exchange(document_, QuorvaneMetadata());
}

// Carries over these six lists alone; anything else the builder's document holds stays behind. The
// builder keeps its rows, so a second call on the same target adds them twice.
void MetadataDocumentBuilder::appendTo(QuorvaneMetadata& document) const {
    const auto append = [](auto& to, const auto& from) {
        to.insert(to.end(), from.begin(), from.end());
    };
    append(document.projects, document_.projects);
    append(document.environments, document_.environments);
    append(document.vaultItems, document_.vaultItems);
    append(document.connections, document_.connections);
    append(document.bindings, document_.bindings);
    append(document.resourceMutationKeys, document_.resourceMutationKeys);
}

Project MetadataDocumentBuilder::projectRow(const UUID& id, std::string name, Date createdAt) {
    Project project;
    project.id = id;
    project.name = std::move(name);
    project.createdAt = createdAt;
    return project;
}

Environment MetadataDocumentBuilder::environmentRow(const UUID& id, const UUID& projectID,
                                                    std::string name,
                                                    EnvironmentSensitivity sensitivity,
                                                    Date createdAt) {
    Environment environment;
    environment.id = id;
    environment.projectID = projectID;
    environment.name = std::move(name);
    environment.sensitivity = sensitivity;
    environment.createdAt = createdAt;
    return environment;
}

// The account and version go both on the item and into its single field, so the two agree from the
// start. The item is placed in the default vault.
VaultItem MetadataDocumentBuilder::credentialItem(const UUID& id, std::string label,
                                                  std::optional<Provider> provider,
                                                  const std::string& account, const UUID& version,
                                                  Date createdAt) {
    VaultItem item;
    item.id = id;
    item.label = std::move(label);
    item.provider = provider;
    item.keychainAccount = account;
    item.credentialVersion = version;
    item.vaultID = Vault::defaultID;
    item.createdAt = createdAt;
    item.fields = {VaultItem::defaultField(id, "apiKey", account, version)};
    return item;
}

// Identifiers come from `idOf` by number: 1 project, 2 environment, 3 connection, 4 item, 5
// binding, 6 credential version. Calling this twice with the same `idOf` therefore adds rows with
// repeated identifiers.
MetadataDocumentBuilder& MetadataDocumentBuilder::verifiedGitHubRead(UUID (*idOf)(int), Date now,
                                                                     const std::string& account) {
    using namespace std::chrono_literals;
    Connection connection;
    connection.id = idOf(3);
    connection.provider = Provider::github;
    connection.label = "octo-org";
    connection.vaultItemID = idOf(4);
    connection.state = ConnectionState::verified;
    connection.lastVerifiedAt = now - 60s;
    ConnectionVerification verification;
    // The same version, idOf(6), and account go to the item below, so the verification describes
    // the credential that the item holds.
    verification.credentialVersion = idOf(6);
    verification.keychainAccount = account;
    verification.providerContractRevision =
        ConnectionVerification::contractRevision(Provider::github);
    // Equal to the connection's lastVerifiedAt, a minute before `now` and well after the rows
    // created 24 hours before it.
    verification.verifiedAt = now - 60s;
    verification.principalLabel = "octocat";
    verification.scopeStatus = ScopeStatus::known;
    verification.capabilities = {Operation::githubRateLimit};
    connection.verification = verification;

    Binding binding;
    binding.id = idOf(5);
    binding.projectID = idOf(1);
    binding.environmentID = idOf(2);
    binding.connectionID = connection.id;
    // The one operation allowed here is also the one listed in the verification's capabilities.
    binding.allowedOperations = {Operation::githubRateLimit};

    return project(idOf(1), "Website", now - 24h)
        .environment(idOf(2), idOf(1), "Staging", EnvironmentSensitivity::staging, now - 24h)
        .item(
            credentialItem(idOf(4), "GitHub token", Provider::github, account, idOf(6), now - 24h))
        .connection(connection)
        .binding(binding);
}

}  // namespace quorvane::testing
