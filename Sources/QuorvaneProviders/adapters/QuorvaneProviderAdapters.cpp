/*
 * Runs one read operation against a provider and reduces the reply to a summary and a few named
 * fields. The context form of execute settles tenant questions first, then either hands over to
 * the region form or sends the whole context to the table. The region form chooses between a
 * regional table route, the two hard-wired reads and the manifest's own route. A hard-wired read
 * builds its request, sends it, checks the status, parses the reply and filters it, in that order;
 * a table read leaves the reply to the projection in the operation's spec.
 */
#include "QuorvaneProviders/adapters/QuorvaneProviderAdapters.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/JSONLibrary.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvaneProviders/reply/ReplyDocument.hpp"
#include "QuorvaneProviders/routes/ApprovedRequest.hpp"
#include "QuorvaneProviders/routes/ProviderAPIHosts.hpp"
#include "QuorvaneProviders/routes/ProviderRegionRouting.hpp"
#include "QuorvaneProviders/transport/ProviderReadSender.hpp"

// The agent reads and the steps every verb shares.
namespace quorvane {

namespace {

using nlohmann::json;

URL hardWiredURL(const std::string& host, std::string_view path) {
    std::optional<URL> url = URL::parse("https://" + host + std::string(path));
    if (!url) {
        // A host setting that does not make a URL cannot be sent to.
        throw ApprovedRequest::mismatch();
    }
    return *url;
}

// Leaves out the comma and the space, which openAIListModels uses to join ids, so the joined text
// can be split again without doubt. An id such as ft:base-1.0 passes, while org/base is refused
// for its slash.
bool isModelIDCharacter(char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == ':' || c == '-';
}

}  // namespace

QuorvaneProviderAdapters::QuorvaneProviderAdapters(std::shared_ptr<FixedHTTPTransport> transport,
                                                   std::shared_ptr<TokenExchangeCache> tokenCache,
                                                   const ProviderRouteTable& table,
                                                   const platform::Clock& clock)
    : transport_(std::move(transport)),
      tokenCache_(std::move(tokenCache)),
      table_(&table),
      clock_(&clock) {}

// --- Shared steps -----------------------------------------------------------------------------

TableDrivenProviderAdapter QuorvaneProviderAdapters::tableAdapter() const {
    return TableDrivenProviderAdapter(*transport_, *tokenCache_, *table_, *clock_);
}

// Fit for reads only: a send whose result is unknown is reported as an unreachable provider, which
// would be untrue of a write that may already have taken effect.
FixedHTTPResponse QuorvaneProviderAdapters::safeSend(const FixedHTTPRequest& request) const {
    return ProviderReadSender::send(*transport_, request);
}

void QuorvaneProviderAdapters::requireSuccess(const FixedHTTPResponse& reply) {
    // Only the number goes into the message, so no text from the reply body reaches the caller.
    // Redirects are refused as well: a 302 fails here just like a 404.
    if (reply.status < 200 || reply.status > 299) {
        throw QuorvaneError::transport("Provider request failed (HTTP " +
                                       std::to_string(reply.status) + ").");
    }
}

json QuorvaneProviderAdapters::document(const FixedHTTPResponse& reply) {
    std::optional<json> parsed = reply::parseDocument(reply.body);
    if (!parsed) {
        throw QuorvaneError::providerResultInvalid();
    }
    return std::move(*parsed);
}

const ProviderAdapterManifest& QuorvaneProviderAdapters::requireManifest(
    Operation operation) const {
    const ProviderAdapterManifest* manifest = table_->manifest(operation.provider());
    // Both tests are needed: callers go on to operations.at(operation), which for a missing entry
    // would throw something other than a QuorvaneError. The returned reference points into the
    // borrowed route table, not into a copy.
    if (manifest == nullptr || !manifest->operations.contains(operation)) {
        throw QuorvaneError::unsupported(std::string(noCompiledAdapterMessage));
    }
    return *manifest;
}

// The caller picks the route, but summary and projection come from the operation's spec, so a
// regional variant yields the same fields as the primary route.
ActionResult QuorvaneProviderAdapters::runTable(
    Operation operation, TableRoute route, const VaultSecret& credential,
    const std::optional<ProviderConnectionContext>& context) const {
    const ProviderAdapterManifest& manifest = requireManifest(operation);
    const ProviderOperationSpec& spec = manifest.operations.at(operation);
    const FixedHTTPResponse reply = tableAdapter().send(route, credential, manifest, context);
    if (!spec.project) {
        throw QuorvaneError::unsupported(std::string(noCompiledAdapterMessage));
    }
    return ActionResult{spec.summary, spec.project(reply.body, credential)};
}

// --- Entry points -----------------------------------------------------------------------------

void QuorvaneProviderAdapters::actionSettled(const UUID& actionID) {
    (void)tokenCache_->dropAction(actionID);
}

ActionResult QuorvaneProviderAdapters::execute(Operation operation, const VaultSecret& credential) {
    return execute(operation, std::optional<std::string>(), credential);
}

ActionResult QuorvaneProviderAdapters::execute(Operation operation,
                                               const std::optional<std::string>& region,
                                               const VaultSecret& credential) {
    if (credential.byteCount() < 1) {
        throw QuorvaneError::invalidInput(std::string(tokenRequiredMessage));
    }
    // A region that was given is never silently dropped: it selects a regional table route or ends
    // in a refusal.
    if (region) {
        if (TableDrivenProviderAdapter::handles(operation, *table_)) {
            const TableRoute regional = ProviderRegionRouting::route(operation, *region, *table_);
            return runTable(operation, regional, credential, std::nullopt);
        }
        // Refuses for a provider without a manifest and for an undocumented region; a
        // documented region of an operation outside the table has no route to take.
        (void)ProviderRegionRouting::route(operation.provider(), *region, *table_);
        throw QuorvaneError::unsupported(std::string(oneRegionMessage));
    }
    // Reached only without a region. The cases here come before the manifest lookup, so these
    // operations take no table route from this point. The Worker secret write is refused because
    // this call has no parameter for the value to write.
    switch (operation) {
        case Operation::cloudflareWorkerSecretPut:
            throw QuorvaneError::unsupported(std::string(workerSecretOnlyByDeliveryMessage));
        case Operation::cloudflareVerifyToken:
            return cloudflareVerifyToken(credential);
        case Operation::openAIListModels:
            return openAIListModels(credential);
        default:
            break;
    }
    const ProviderAdapterManifest& manifest = requireManifest(operation);
    return runTable(operation, manifest.operations.at(operation).route, credential, std::nullopt);
}

ActionResult QuorvaneProviderAdapters::execute(Operation operation,
                                               const ProviderConnectionContext& context,
                                               const VaultSecret& credential) {
    if (credential.byteCount() < 1) {
        throw QuorvaneError::invalidInput(std::string(tokenRequiredMessage));
    }
    const Provider provider = operation.provider();
    const bool tenanted = ProviderTenantDirectory::isTenanted(provider);
    // Refused rather than ignored, and settled first, so the region form called below, which has
    // no tenant parameter, loses nothing.
    if (!tenanted && context.tenant) {
        throw QuorvaneError::invalidInput(std::string(noTenantMessage));
    }
    if (!tenanted && !TableDrivenProviderAdapter::requiresConnectionContext(provider, *table_)) {
        return execute(operation, context.region, credential);
    }
    // From here on the provider takes a tenant or needs the connection context, so there is no way
    // back to the hard-wired reads. A region, if any, travels inside the context.
    if (!TableDrivenProviderAdapter::handles(operation, *table_)) {
        throw QuorvaneError::unsupported(std::string(noCompiledAdapterMessage));
    }
    const ProviderAdapterManifest& manifest = requireManifest(operation);
    return runTable(operation, manifest.operations.at(operation).route, credential, context);
}

// --- The hard-wired reads ---------------------------------------------------------------------

FixedHTTPRequest QuorvaneProviderAdapters::openAIModelsRequest(
    const VaultSecret& credential) const {
    return FixedHTTPRequest(Provider::openAI, ProviderRoute::openAIListModels(),
                            hardWiredURL(ProviderAPIHosts::openAI(), "/v1/models"), HTTPMethod::get,
                            credential, std::nullopt, std::nullopt, std::nullopt);
}

FixedHTTPRequest QuorvaneProviderAdapters::cloudflareVerifyRequest(
    const VaultSecret& credential) const {
    return FixedHTTPRequest(
        Provider::cloudflare, ProviderRoute::cloudflareVerifyToken(),
        hardWiredURL(ProviderAPIHosts::cloudflare(), "/client/v4/user/tokens/verify"),
        HTTPMethod::get, credential, std::nullopt, std::nullopt, std::nullopt);
}

ActionResult QuorvaneProviderAdapters::openAIListModels(const VaultSecret& credential) const {
    const FixedHTTPResponse reply = safeSend(openAIModelsRequest(credential));
    requireSuccess(reply);
    const json parsed = document(reply);

    std::vector<std::string> kept;
    const json* data = nullptr;
    if (parsed.is_object()) {
        if (auto found = parsed.find("data"); found != parsed.end()) {
            data = &*found;
        }
    }
    // One entry that is not an object discards the whole list, and so does a missing or non-array
    // data member. The result is then a count of 0 and an empty models text, not an error:
    // [{"id":"a"}, 7] reports no model at all.
    if (data != nullptr && data->is_array() &&
        std::all_of(data->begin(), data->end(),
                    [](const json& entry) { return entry.is_object(); })) {
        std::size_t inspected = 0;
        for (const json& entry : *data) {
            // Skipped entries use up the limit too. Of 40 entries the first 25 are looked at; if 3
            // of those have no usable id, count is 22, the number kept and not the size of the
            // catalogue.
            if (inspected++ == inspectedModelEntries) {
                break;
            }
            auto id = entry.find("id");
            if (id == entry.end() || !id->is_string()) {
                continue;
            }
            const auto& text = id->get_ref<const std::string&>();
            // Ids go back to the caller as text, so each must be short, made of the permitted
            // characters and pass the comparison with the credential. One that fails is left out
            // without failing the read.
            if (text.size() <= longestReplyIdentifierBytes &&
                platform::text::isNonEmptyRunOf(text, isModelIDCharacter) &&
                !credential.occurs(text)) {
                kept.push_back(text);
            }
        }
    }
    std::string models;
    for (const auto& id : kept) {
        models += (models.empty() ? "" : ", ") + id;
    }
    return ActionResult{std::string(openAIModelsSummary),
                        {{"count", std::to_string(kept.size())}, {"models", std::move(models)}}};
}

ActionResult QuorvaneProviderAdapters::cloudflareVerifyToken(const VaultSecret& credential) const {
    const FixedHTTPResponse reply = safeSend(cloudflareVerifyRequest(credential));
    requireSuccess(reply);
    const json parsed = document(reply);

    // Stays unknown unless the reply states one of three exact words, so other provider text is
    // never passed on. A capitalised Active, a missing result and a non-string status all give
    // unknown.
    std::string status = "unknown";
    if (parsed.is_object()) {
        auto result = parsed.find("result");
        if (result != parsed.end() && result->is_object()) {
            auto stated = result->find("status");
            if (stated != result->end() && stated->is_string()) {
                const auto& text = stated->get_ref<const std::string&>();
                if (text == "active" || text == "disabled" || text == "expired") {
                    status = text;
                }
            }
        }
    }
    return ActionResult{std::string(cloudflareVerifySummary), {{"status", std::move(status)}}};
}

}  // namespace quorvane
