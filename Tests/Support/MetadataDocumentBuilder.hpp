#pragma once

// A metadata document built row by row for a test:
//
//   QuorvaneMetadata document = quorvane::testing::MetadataDocumentBuilder()
//                                   .project(projectID, "Website")
//                                   .environment(environmentID, projectID, "Production")
//                                   .item(item)
//                                   .build();
//
// Each adder appends one row to its collection, in the order added, and returns the
// builder. A field an adder does not take keeps the value a default-constructed row has,
// so a test's document holds exactly what the test names.

#include <optional>
#include <string>

#include "QuorvaneCore/metadata/Models.hpp"

namespace quorvane::testing {

class MetadataDocumentBuilder {
  public:
    MetadataDocumentBuilder();
    // Adds to `start` (a fresh document of a given date, say) instead of an empty one.
    explicit MetadataDocumentBuilder(QuorvaneMetadata start);
    ~MetadataDocumentBuilder();
    MetadataDocumentBuilder(const MetadataDocumentBuilder&) = delete;
    MetadataDocumentBuilder& operator=(const MetadataDocumentBuilder&) = delete;

    MetadataDocumentBuilder& project(const UUID& id, std::string name, Date createdAt = Date());
    MetadataDocumentBuilder& environment(
        const UUID& id, const UUID& projectID, std::string name,
        EnvironmentSensitivity sensitivity = EnvironmentSensitivity::development,
        Date createdAt = Date());
    MetadataDocumentBuilder& item(VaultItem row);
    MetadataDocumentBuilder& connection(Connection row);
    MetadataDocumentBuilder& binding(Binding row);
    MetadataDocumentBuilder& mutationKey(ResourceMutationKey row);

    const QuorvaneMetadata& document() const;
    // The document built; the builder is left empty.
    QuorvaneMetadata build();
    // Appends every row added so far after the rows `document` holds: how a test seeds
    // the document of a store.
    void appendTo(QuorvaneMetadata& document) const;

    // The rows the adders make, for a test that adds one to a document of its own.
    static Project projectRow(const UUID& id, std::string name, Date createdAt = Date());
    static Environment environmentRow(
        const UUID& id, const UUID& projectID, std::string name,
        EnvironmentSensitivity sensitivity = EnvironmentSensitivity::development,
        Date createdAt = Date());
    // An item of the default vault whose single default field, "apiKey", holds the value
    // kept under `account`.
    static VaultItem credentialItem(const UUID& id, std::string label,
                                    std::optional<Provider> provider, const std::string& account,
                                    const UUID& version, Date createdAt);

    // The smallest document an agent can read through: project "Website" (id 1), its
    // environment "Staging" (2), the item "GitHub token" (4, version 6) kept under
    // `account`, its verified GitHub connection "octo-org" (3) and a binding (5) that
    // allows the rate-limit read. Ids are `idOf(1..6)`; dates are relative to `now`.
    MetadataDocumentBuilder& verifiedGitHubRead(UUID (*idOf)(int), Date now,
                                                const std::string& account);

  private:
    QuorvaneMetadata document_;
};

}  // namespace quorvane::testing
