#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane {

// One provider write route, or a read of the same object family, together with the
// provider identifiers its URL needs. Built only through the named makers below, so each
// case carries exactly its own identifiers; the texts are kept as given and judged by
// `hasCanonicalIdentifiers`.
class MutationRoute {
  public:
    // In declaration order; `number` is the position.
    enum class Case : std::uint8_t {
        cloudflareDNSRecords,
        cloudflareDNSRecord,
        cloudflareWorkerScripts,
        cloudflareWorkerSecretNames,
        vercelProjects,
        vercelProjectEnvironment,
        vercelProjectEnvironmentVariable,
        vercelProjectDomains,
        vercelProjectDomain,
        githubActionsSecrets,
        githubActionsPublicKey,
        githubActionsSecret,
    };
    static constexpr std::size_t caseCount = 12;

    static MutationRoute cloudflareDNSRecords(std::string zoneID);
    static MutationRoute cloudflareDNSRecord(std::string zoneID, std::string recordID);
    static MutationRoute cloudflareWorkerScripts(std::string accountID);
    static MutationRoute cloudflareWorkerSecretNames(std::string accountID, std::string scriptName);
    static MutationRoute vercelProjects();
    static MutationRoute vercelProjectEnvironment(std::string projectID);
    static MutationRoute vercelProjectEnvironmentVariable(std::string projectID,
                                                          std::string variableID);
    static MutationRoute vercelProjectDomains(std::string projectID);
    static MutationRoute vercelProjectDomain(std::string projectID, std::string domain);
    static MutationRoute githubActionsSecrets(std::string repository);
    static MutationRoute githubActionsPublicKey(std::string repository);
    static MutationRoute githubActionsSecret(std::string repository, std::string name);

    Case kind() const noexcept { return case_; }
    std::size_t number() const noexcept { return static_cast<std::size_t>(case_); }
    // The identifiers the case carries, in the order of its maker's arguments (none for
    // vercelProjects). The views are valid while the route lives.
    std::vector<std::string_view> identifiers() const;

    // Whether every identifier has its canonical form: Cloudflare identifiers, script
    // names, Vercel project identifiers, GitHub repositories and secret names by the
    // resource scope's and the field rules' shape checks, the Vercel variable and domain
    // by the exact-id form of the operations that name them. Checked left to right.
    bool hasCanonicalIdentifiers() const;

    friend bool operator==(const MutationRoute&, const MutationRoute&) = default;

    std::size_t hashValue() const noexcept;

  private:
    MutationRoute(Case kind, std::string first, std::string second)
        : case_(kind), first_(std::move(first)), second_(std::move(second)) {}

    // How many identifiers the case carries: 0, 1 or 2.
    std::size_t identifierCount() const noexcept;

    Case case_;
    std::string first_;
    std::string second_;
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::MutationRoute> {
    std::size_t operator()(const quorvane::MutationRoute& route) const noexcept {
        return route.hashValue();
    }
};
