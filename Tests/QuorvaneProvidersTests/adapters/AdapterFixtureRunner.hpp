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

    AdapterCase&& answered(int value) && {
        status = value;
        return std::move(*this);
    }
    AdapterCase&& inRegion(std::string value) && {
        region = std::move(value);
        return std::move(*this);
    }
    AdapterCase&& forTenant(std::string value) && {
        tenant = std::move(value);
        return std::move(*this);
    }
    AdapterCase&& withHeader(std::string value) && {
        projectedHeader = std::move(value);
        return std::move(*this);
    }
    AdapterCase&& withTokenReply(int tokenStatus, std::string tokenBody) && {
        tokenReply = std::pair(tokenStatus, std::move(tokenBody));
        return std::move(*this);
    }
    AdapterCase&& gives(std::optional<std::string> id, std::optional<std::string> label) && {
        principal = ProviderPrincipal{std::move(id), std::move(label)};
        return std::move(*this);
    }
    AdapterCase&& givesNoPrincipal() && {
        principal = ProviderPrincipal{};
        return std::move(*this);
    }
    AdapterCase&& attesting(std::set<Operation> operations) && {
        attests = std::move(operations);
        return std::move(*this);
    }
    AdapterCase&& projects(ValueFree::Projection expected) && {
        fields = std::move(expected);
        return std::move(*this);
    }
    AdapterCase&& fails(Kind kind) && {
        error = kind;
        return std::move(*this);
    }
    AdapterCase&& failsWith(Kind kind, std::string sentence) && {
        error = kind;
        message = std::move(sentence);
        return std::move(*this);
    }
    AdapterCase&& withCode(std::string value) && {
        code = std::move(value);
        return std::move(*this);
    }
    AdapterCase&& sending(std::vector<std::string> value) && {
        paths = std::move(value);
        return std::move(*this);
    }
    AdapterCase&& sendingTo(std::vector<std::string> value) && {
        urls = std::move(value);
        return std::move(*this);
    }
};

// A verification of the reply.
inline AdapterCase verifying(std::string name, std::string body) {
    AdapterCase made;
    made.name = std::move(name);
    made.body = std::move(body);
    return made;
}

// An execution of the operation on the reply.
inline AdapterCase running(Operation operation, std::string name, std::string body) {
    AdapterCase made = verifying(std::move(name), std::move(body));
    made.operation = operation;
    return made;
}

// The standard status table, for the verification and for each operation named: 400
// (which no provider of these tables overrides) and every other status the table does
// not name are unexpected results.
inline std::vector<AdapterCase> standardStatusCases(std::vector<std::optional<Operation>> steps) {
    using Kind = QuorvaneError::Kind;
    const std::vector<std::pair<int, Kind>> statuses = {
        {400, Kind::providerResultInvalid}, {401, Kind::authenticationFailed},
        {403, Kind::permissionMissing},     {404, Kind::destinationNotFound},
        {409, Kind::providerResultInvalid}, {429, Kind::rateLimited},
        {500, Kind::upstreamUnavailable},   {503, Kind::upstreamUnavailable},
    };
    std::vector<AdapterCase> cases;
    for (const auto& step : steps) {
        for (const auto& [status, kind] : statuses) {
            std::string name = (step ? step->rawValue() : std::string("verification")) +
                               " answered " + std::to_string(status);
            AdapterCase made = verifying(std::move(name), R"({"error":"refused"})");
            made.operation = step;
            cases.push_back(std::move(made).answered(status).fails(kind));
        }
    }
    return cases;
}

// The connection and vault item of a verification: the provider's, with the region and
// tenant given.
inline Connection fixtureConnection(Provider provider, std::optional<std::string> region,
                                    std::optional<std::string> tenant) {
    Connection made;
    made.id = *UUID::parse("00000000-0000-4000-8000-0000000000c1");
    made.provider = provider;
    made.label = "fixture";
    made.region = std::move(region);
    made.tenant = std::move(tenant);
    return made;
}

inline VaultItem fixtureItem(Provider provider) {
    VaultItem made;
    made.id = *UUID::parse("00000000-0000-4000-8000-0000000000d1");
    made.provider = provider;
    made.keychainAccount = "quorvane.item.fixture";
    made.credentialVersion = *UUID::parse("00000000-0000-4000-8000-0000000000a1");
    return made;
}

// Runs cases against one manifest, alone in a route table of its own, with one stored
// credential.
class AdapterFixtureRunner {
  public:
    AdapterFixtureRunner(const ProviderAdapterManifest& manifest, VaultSecret credential)
        : table_(std::vector<ProviderAdapterManifest>{manifest}),
          provider_(manifest.provider),
          credential_(std::move(credential)) {}

    const ProviderAdapterManifest& manifest() const { return *table_.manifest(provider_); }

    void check(const AdapterCase& c) const {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(
            int(c.principal.has_value()) + int(c.fields.has_value()) + int(c.error.has_value()), 1)
            << "a case expects exactly one outcome";
        auto transport = std::make_shared<Transport>(table_, c);
        QuorvaneProviderAdapters adapters(transport, std::make_shared<TokenExchangeCache>(), table_,
                                          clock_);

        std::optional<ConnectionVerification> verification;
        std::optional<ActionResult> result;
        std::optional<QuorvaneError> error;
        try {
            if (c.operation) {
                result = adapters.execute(*c.operation, context(c), credential_);
            } else {
                verification = adapters.verify(fixtureConnection(provider_, c.region, c.tenant),
                                               fixtureItem(provider_), credential_);
            }
        } catch (const QuorvaneError& thrown) {
            error = thrown;
        } catch (const std::exception& thrown) {
            ADD_FAILURE() << "not a QuorvaneError: " << thrown.what();
            return;
        }
        EXPECT_EQ(transport->misfits, 0) << "a request did not match its template";
        if (c.paths) {
            EXPECT_EQ(transport->paths, *c.paths);
        }
        if (c.urls) {
            EXPECT_EQ(transport->urls, *c.urls);
        }

        if (c.error) {
            ASSERT_TRUE(error) << "succeeded";
            EXPECT_EQ(error->kind(), *c.error) << error->errorDescription();
            if (c.message) {
                EXPECT_EQ(error->errorDescription(), *c.message);
            }
            if (c.code) {
                EXPECT_EQ(error->credentialKindCode(), *c.code);
            }
            return;
        }
        ASSERT_FALSE(error) << "failed: " << static_cast<int>(error->kind()) << " "
                            << error->errorDescription();
        if (c.principal) {
            ASSERT_TRUE(verification) << "the case is an operation's";
            EXPECT_EQ(verification->principalID, c.principal->id);
            EXPECT_EQ(verification->principalLabel, c.principal->label);
            if (c.attests) {
                EXPECT_EQ(verification->capabilities, *c.attests);
            }
            expectValueFree(verification->principalID);
            expectValueFree(verification->principalLabel);
        }
        if (c.fields) {
            ASSERT_TRUE(result) << "the case is a verification";
            EXPECT_EQ(result->fields, *c.fields);
            EXPECT_EQ(result->summary, manifest().operations.at(*c.operation).summary);
            for (const auto& [key, text] : result->fields) {
                expectValueFree(text);
            }
        }
    }

    void checkAll(const std::vector<AdapterCase>& cases) const {
        for (const AdapterCase& c : cases) {
            check(c);
        }
    }

  private:
    // Answers from the case and records what was sent.
    class Transport final : public FixedHTTPTransport {
      public:
        Transport(const ProviderRouteTable& table, const AdapterCase& c)
            : table_(table), case_(c) {}

        FixedHTTPResponse send(const FixedHTTPRequest& request) override {
            try {
                (void)ApprovedRequest::approve(request, table_);
            } catch (const QuorvaneError&) {
                ++misfits;
                throw;
            }
            paths.emplace_back(std::string(request.url.path()));
            urls.push_back(request.url.absoluteString());
            const ProviderRouteSpec* spec =
                request.route.tableRoute() ? table_.spec(*request.route.tableRoute()) : nullptr;
            if (spec != nullptr && spec->tokenReply) {
                if (case_.tokenReply) {
                    return reply(case_.tokenReply->first, case_.tokenReply->second, std::nullopt);
                }
                return reply(200, tokenBody(*spec->tokenReply), std::nullopt);
            }
            return reply(case_.status, case_.body, case_.projectedHeader);
        }

        int misfits = 0;
        std::vector<std::string> paths;
        std::vector<std::string> urls;

      private:
        static FixedHTTPResponse reply(int status, const std::string& body,
                                       std::optional<std::string> header) {
            return FixedHTTPResponse(status, platform::toBytes(body), std::nullopt,
                                     std::move(header), std::nullopt);
        }
        // A token both alphabets admit, with every scope the route asked for.
        static std::string tokenBody(const TokenExchangeSpec& spec) {
            std::string scopes;
            for (const std::string& scope : spec.requestedScopes) {
                scopes += (scopes.empty() ? "" : " ") + scope;
            }
            nlohmann::json body = {
                {"access_token", "eyJ0eXAiOiJKV1QifQ." + std::string(60, 'T') + ".c2lnbmF0dXJl"},
                {"token_type", spec.tokenType},
                {"expires_in", 3599}};
            if (!scopes.empty()) {
                body["scope"] = scopes;
            }
            return body.dump();
        }

        const ProviderRouteTable& table_;
        const AdapterCase& case_;
    };

    ProviderConnectionContext context(const AdapterCase& c) const {
        ProviderConnectionContext made;
        made.connectionID = *UUID::parse("00000000-0000-4000-8000-0000000000c1");
        made.approvedActionID = *UUID::parse("00000000-0000-4000-8000-0000000000e1");
        made.region = c.region;
        made.tenant = c.tenant;
        return made;
    }

    void expectValueFree(const std::optional<std::string>& text) const {
        if (text) {
            EXPECT_FALSE(TableDrivenProviderAdapter::storedCredentialOccurs(
                credential_, platform::asBytes(*text)))
                << "a result text carries the stored credential: " << *text;
        }
    }

    ProviderRouteTable table_;
    Provider provider_;
    VaultSecret credential_;
    platform::ManualClock clock_{*platform::parseISO8601("2026-09-10T12:00:00Z")};
};

}  // namespace quorvane::adaptertest
