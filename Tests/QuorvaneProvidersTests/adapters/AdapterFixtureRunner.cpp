/*
 * Turns each table row into one pass through the real adapters and compares what comes back. The
 * builder methods fill an AdapterCase with the reply to give and the one outcome to expect. check
 * then wires a new Transport and an empty token cache to QuorvaneProviderAdapters, runs a
 * verification or an operation, and judges the recorded requests before the outcome. The route
 * table, credential and clock belong to the runner and are shared by its cases, while the
 * transport and cache last for one case.
 */
#include "QuorvaneProvidersTests/adapters/AdapterFixtureRunner.hpp"

#include <nlohmann/json.hpp>

namespace quorvane::adaptertest {

// AdapterCase

AdapterCase::AdapterCase() = default;
AdapterCase::AdapterCase(const AdapterCase&) = default;
// Being noexcept, this move lets a growing std::vector<AdapterCase> move its cases rather than
// copy their strings and sets.
AdapterCase::AdapterCase(AdapterCase&&) noexcept = default;
AdapterCase& AdapterCase::operator=(const AdapterCase&) = default;
AdapterCase& AdapterCase::operator=(AdapterCase&&) noexcept = default;
AdapterCase::~AdapterCase() = default;

// Like the other setters, this one works on an rvalue and returns a reference to the same object,
// so calls chain on the temporary that verifying or running returns. A named case needs std::move
// first, and the end of the chain must be stored by value, because a reference would outlive the
// temporary.
AdapterCase&& AdapterCase::answered(int value) && {
    status = value;
    return std::move(*this);
}
AdapterCase&& AdapterCase::inRegion(std::string value) && {
    region = std::move(value);
    return std::move(*this);
}
AdapterCase&& AdapterCase::forTenant(std::string value) && {
    tenant = std::move(value);
    return std::move(*this);
}
AdapterCase&& AdapterCase::withHeader(std::string value) && {
    projectedHeader = std::move(value);
    return std::move(*this);
}
// Replaces the generated 200 token reply, for instance to make the exchange itself fail. The
// case's own status and body still go to routes that are not token routes.
AdapterCase&& AdapterCase::withTokenReply(int tokenStatus, std::string tokenBody) && {
    tokenReply = std::pair(tokenStatus, std::move(tokenBody));
    return std::move(*this);
}
AdapterCase&& AdapterCase::gives(std::optional<std::string> id,
                                 std::optional<std::string> label) && {
    principal = ProviderPrincipal{std::move(id), std::move(label)};
    return std::move(*this);
}
// An empty principal is still an outcome: the optional holds a value whose id and label are unset.
// A case left without any outcome is rejected by check.
AdapterCase&& AdapterCase::givesNoPrincipal() && {
    principal = ProviderPrincipal{};
    return std::move(*this);
}
// Read only together with a principal, so on an error or projection case it has no effect.
AdapterCase&& AdapterCase::attesting(std::set<Operation> operations) && {
    attests = std::move(operations);
    return std::move(*this);
}
AdapterCase&& AdapterCase::projects(ValueFree::Projection expected) && {
    fields = std::move(expected);
    return std::move(*this);
}
// Leaves the message unset, so check compares only the kind; failsWith also pins the sentence.
AdapterCase&& AdapterCase::fails(Kind kind) && {
    error = kind;
    return std::move(*this);
}
AdapterCase&& AdapterCase::failsWith(Kind kind, std::string sentence) && {
    error = kind;
    message = std::move(sentence);
    return std::move(*this);
}
AdapterCase&& AdapterCase::withCode(std::string value) && {
    code = std::move(value);
    return std::move(*this);
}
// An empty list is a real expectation, namely that no request was sent. Without this call the
// paths are not compared at all.
AdapterCase&& AdapterCase::sending(std::vector<std::string> value) && {
    paths = std::move(value);
    return std::move(*this);
}
AdapterCase&& AdapterCase::sendingTo(std::vector<std::string> value) && {
    urls = std::move(value);
    return std::move(*this);
}

// The result has no expected outcome yet, so one of gives, givesNoPrincipal, projects, fails or
// failsWith must follow before the case is run.
AdapterCase verifying(std::string name, std::string body) {
    AdapterCase made;
    made.name = std::move(name);
    made.body = std::move(body);
    return made;
}

AdapterCase running(Operation operation, std::string name, std::string body) {
    AdapterCase made = verifying(std::move(name), std::move(body));
    made.operation = operation;
    return made;
}

// Crosses the steps with the eight statuses: a verification and one operation give 16 cases. An
// empty optional stands for the verification and is named so in the trace, as in "verification
// answered 400". The expected kinds suit a manifest that overrides none of these statuses.
std::vector<AdapterCase> standardStatusCases(std::vector<std::optional<Operation>> steps) {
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
            // No token reply is set, so for a token-exchange provider the exchange succeeds and
            // the status under test comes from the route after it.
            cases.push_back(std::move(made).answered(status).fails(kind));
        }
    }
    return cases;
}

Connection fixtureConnection(Provider provider, std::optional<std::string> region,
                             std::optional<std::string> tenant) {
    Connection made;
    made.id = *UUID::parse("00000000-0000-4000-8000-0000000000c1");
    made.provider = provider;
    made.label = "fixture";
    made.region = std::move(region);
    made.tenant = std::move(tenant);
    return made;
}

VaultItem fixtureItem(Provider provider) {
    VaultItem made;
    made.id = *UUID::parse("00000000-0000-4000-8000-0000000000d1");
    made.provider = provider;
    made.keychainAccount = "quorvane.item.fixture";
    made.credentialVersion = *UUID::parse("00000000-0000-4000-8000-0000000000a1");
    return made;
}

// The runner's transport: checks each request against its approved template and answers
// from the case.
class AdapterFixtureRunner::Transport final : public FixedHTTPTransport {
  public:
    // Holds the table and the case by reference; both must outlive the transport, which check
    // keeps to its own scope.
    Transport(const ProviderRouteTable& table, const AdapterCase& c) : table_(table), case_(c) {}

    FixedHTTPResponse send(const FixedHTTPRequest& request) override {
        try {
            (void)ApprovedRequest::approve(request, table_);
        } catch (const QuorvaneError&) {
            // The count is needed besides the rethrown error: a case that expects a failure of the
            // same kind would otherwise pass on a malformed request.
            ++misfits;
            throw;
        }
        // Recorded only after approval, so a rejected request shows up in misfits and not in these
        // lists.
        paths.emplace_back(std::string(request.url.path()));
        urls.push_back(request.url.absoluteString());
        const ProviderRouteSpec* spec =
            request.route.tableRoute() ? table_.spec(*request.route.tableRoute()) : nullptr;
        // The route's spec, not the order of requests, decides who gets a token reply. A route
        // outside the table has no spec and gets the case's reply.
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
        return FixedHTTPResponse(status, platform::toBytes(body), std::nullopt, std::move(header),
                                 std::nullopt);
    }
    // A token both alphabets admit, with every scope the route asked for.
    static std::string tokenBody(const TokenExchangeSpec& spec) {
        std::string scopes;
        // Joins the scopes with single spaces and no leading one: "a" and "b" become "a b".
        for (const std::string& scope : spec.requestedScopes) {
            scopes += (scopes.empty() ? "" : " ") + scope;
        }
        nlohmann::json body = {
            {"access_token", "eyJ0eXAiOiJKV1QifQ." + std::string(60, 'T') + ".c2lnbmF0dXJl"},
            {"token_type", spec.tokenType},
            {"expires_in", 3599}};
        // A route that asks for no scopes gets a reply without the key, not one with an empty
        // string.
        if (!scopes.empty()) {
            body["scope"] = scopes;
        }
        return body.dump();
    }

    const ProviderRouteTable& table_;
    const AdapterCase& case_;
};

// AdapterFixtureRunner

AdapterFixtureRunner::AdapterFixtureRunner(const ProviderAdapterManifest& manifest,
                                           VaultSecret credential)
    : table_(std::vector<ProviderAdapterManifest>{manifest}),
      provider_(manifest.provider),
      credential_(std::move(credential)),
      clock_(*platform::parseISO8601("2026-09-10T12:00:00Z")) {}

AdapterFixtureRunner::~AdapterFixtureRunner() = default;

const ProviderAdapterManifest& AdapterFixtureRunner::manifest() const {
    return *table_.manifest(provider_);
}

void AdapterFixtureRunner::check(const AdapterCase& c) const {
    SCOPED_TRACE(c.name);
    // Adding the three flags catches both a case with no expectation, which would prove nothing,
    // and one with two that contradict each other. The assertion leaves check before anything is
    // sent.
    ASSERT_EQ(int(c.principal.has_value()) + int(c.fields.has_value()) + int(c.error.has_value()),
              1)
        << "a case expects exactly one outcome";
    auto transport = std::make_shared<Transport>(table_, c);
    // The new cache holds no token from an earlier case, so the token request appears in the
    // recorded paths whatever the order of the cases.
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
        // Kept rather than judged here, so that the request checks below also run for cases that
        // fail on purpose.
        error = thrown;
    } catch (const std::exception& thrown) {
        // Any other exception type breaks the adapters' contract, even in a case that expects an
        // error.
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
        // An expected error ends the case here; the checks below read results that exist only on
        // success.
        return;
    }
    ASSERT_FALSE(error) << "failed: " << static_cast<int>(error->kind()) << " "
                        << error->errorDescription();
    if (c.principal) {
        // Guards the dereferences below: a principal expected from a case with an operation stops
        // here, since only verify fills verification.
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
        // The summary must be the manifest's fixed text, so nothing from the reply can enter it.
        EXPECT_EQ(result->summary, manifest().operations.at(*c.operation).summary);
        for (const auto& [key, text] : result->fields) {
            expectValueFree(text);
        }
    }
}

// A fatal assertion returns from check alone, so the remaining cases still run.
void AdapterFixtureRunner::checkAll(const std::vector<AdapterCase>& cases) const {
    for (const AdapterCase& c : cases) {
        check(c);
    }
}

// Uses the same connection id as fixtureConnection, so verifications and operations act for one
// connection.
ProviderConnectionContext AdapterFixtureRunner::context(const AdapterCase& c) const {
    ProviderConnectionContext made;
    made.connectionID = *UUID::parse("00000000-0000-4000-8000-0000000000c1");
    made.approvedActionID = *UUID::parse("00000000-0000-4000-8000-0000000000e1");
    made.region = c.region;
    made.tenant = c.tenant;
    return made;
}

// An absent text passes. The search uses the production adapter's own test for stored secrets, so
// both follow one definition of an occurrence.
void AdapterFixtureRunner::expectValueFree(const std::optional<std::string>& text) const {
    if (text) {
        EXPECT_FALSE(TableDrivenProviderAdapter::storedCredentialOccurs(credential_,
                                                                        platform::asBytes(*text)))
            << "a result text carries the stored credential: " << *text;
    }
}

}  // namespace quorvane::adaptertest
