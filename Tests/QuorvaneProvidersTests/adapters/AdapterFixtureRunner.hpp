#pragma once

// The fixture runner of the provider adapters' tables: one case is one reply (status,
// body, and a reply header when the route projects one) to one route of a manifest,
// with the stored credential the connection holds. The case runs through the engine
// exactly as a connection would: QuorvaneProviderAdapters verifies or executes, the
// table adapter maps the status with the manifest, refuses an echo and cleans the reply,
// and only then does the manifest's principal rule or projection see it. The transport
// is the runner's own: it checks each request against its approved template, answers a
// token route with a token of the route's own shape (or the case's token reply) and
// every other route with the case's reply.
//
// Every case that succeeds is also checked for the rule no adapter may break: no text
// of the principal or the projection holds a secret field of the stored credential.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaneCore/exchange/TokenExchangeCache.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/Connections.hpp"
#include "QuorvaneCore/vault/VaultItem.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvaneProviders/adapters/QuorvaneProviderAdapters.hpp"
#include "QuorvaneProviders/adapters/TableDrivenProviderAdapter.hpp"
#include "QuorvaneProviders/reply/ValueFree.hpp"
#include "QuorvaneProviders/routes/ApprovedRequest.hpp"
#include "QuorvaneProviders/routes/ProviderRouteTable.hpp"
#include "QuorvaneProvidersTests/routes/FixtureManifests.hpp"

namespace quorvane::adaptertest {

using fixtures::secret;

// One reply to one route and what the engine and the adapter make of it.
struct AdapterCase {
    using Kind = QuorvaneError::Kind;

    AdapterCase();
    AdapterCase(const AdapterCase&);
    AdapterCase(AdapterCase&&) noexcept;
    AdapterCase& operator=(const AdapterCase&);
    AdapterCase& operator=(AdapterCase&&) noexcept;
    ~AdapterCase();

    std::string name;
    // The operation executed; none for the verification.
    std::optional<Operation> operation;
    int status = 200;
    std::string body;
    // The value of the reply header the route projects, when the reply carries one.
    std::optional<std::string> projectedHeader;
    // The connection's region and tenant.
    std::optional<std::string> region;
    std::optional<std::string> tenant;
    // The token endpoint's status and body; without one, a token reply of the route's
    // own shape.
    std::optional<std::pair<int, std::string>> tokenReply;

    // Exactly one outcome is expected: a principal, fields or an error.
    std::optional<ProviderPrincipal> principal;
    // With a principal: the operations the verification attests, when the case says.
    std::optional<std::set<Operation>> attests;
    std::optional<ValueFree::Projection> fields;
    std::optional<Kind> error;
    // With an error: its sentence and its credential-kind code, when the case says.
    std::optional<std::string> message;
    std::optional<std::string> code;
    // The path of every request, in order (the token request included), when the case
    // says.
    std::optional<std::vector<std::string>> paths;
    // The same as whole URLs, when the case says.
    std::optional<std::vector<std::string>> urls;

    AdapterCase&& answered(int value) &&;
    AdapterCase&& inRegion(std::string value) &&;
    AdapterCase&& forTenant(std::string value) &&;
    AdapterCase&& withHeader(std::string value) &&;
    AdapterCase&& withTokenReply(int tokenStatus, std::string tokenBody) &&;
    AdapterCase&& gives(std::optional<std::string> id, std::optional<std::string> label) &&;
    AdapterCase&& givesNoPrincipal() &&;
    AdapterCase&& attesting(std::set<Operation> operations) &&;
    AdapterCase&& projects(ValueFree::Projection expected) &&;
    AdapterCase&& fails(Kind kind) &&;
    AdapterCase&& failsWith(Kind kind, std::string sentence) &&;
    AdapterCase&& withCode(std::string value) &&;
    AdapterCase&& sending(std::vector<std::string> value) &&;
    AdapterCase&& sendingTo(std::vector<std::string> value) &&;
};

// A verification of the reply.
AdapterCase verifying(std::string name, std::string body);

// An execution of the operation on the reply.
AdapterCase running(Operation operation, std::string name, std::string body);

// The standard status table, for the verification and for each operation named: 400
// (which no provider of these tables overrides) and every other status the table does
// not name are unexpected results.
std::vector<AdapterCase> standardStatusCases(std::vector<std::optional<Operation>> steps);

// The connection and vault item of a verification: the provider's, with the region and
// tenant given.
Connection fixtureConnection(Provider provider, std::optional<std::string> region,
                             std::optional<std::string> tenant);

VaultItem fixtureItem(Provider provider);

// Runs cases against one manifest, alone in a route table of its own, with one stored
// credential.
class AdapterFixtureRunner {
  public:
    AdapterFixtureRunner(const ProviderAdapterManifest& manifest, VaultSecret credential);
    ~AdapterFixtureRunner();
    AdapterFixtureRunner(const AdapterFixtureRunner&) = delete;
    AdapterFixtureRunner& operator=(const AdapterFixtureRunner&) = delete;

    const ProviderAdapterManifest& manifest() const;

    void check(const AdapterCase& c) const;
    void checkAll(const std::vector<AdapterCase>& cases) const;

  private:
    // Answers from the case and records what was sent.
    class Transport;

    ProviderConnectionContext context(const AdapterCase& c) const;
    void expectValueFree(const std::optional<std::string>& text) const;

    ProviderRouteTable table_;
    Provider provider_;
    VaultSecret credential_;
    platform::ManualClock clock_;
};

}  // namespace quorvane::adaptertest
