/*
 * Turns an approval summary into compact JSON and back, and into the flat field lists from which
 * two digests are computed. JSON enters through fromJSON, which refuses a wrong set of top-level
 * keys before it reads a value. For the digests, summaryFields feeds summaryDigest, and that
 * result is an input to approvalRequestDigest, so the order is fixed. json and fromJSON share the
 * enum texts and must agree on the key manifest. summaryFieldListIsWellFormed finds labels at the
 * positions summaryFields gives them, so a layout change in one must be made in the other.
 */
#include "QuorvaneCore/remote/RemoteApprovalSummary.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <set>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace remote_summary_detail {

using nlohmann::json;

// Each text goes into the JSON and, through rawValue, into the hashed field list. Respelling one
// changes the digest of each summary that holds that value.
const recordjson::EnumTexts<RemoteApprovalClass, 4> classTexts{
    {"action", "grant", "connect", "provisioning_selection"}};
const recordjson::EnumTexts<RemotePresence, 5> presenceTexts{
    {"active", "idle", "locked", "asleep", "unknown"}};
const recordjson::EnumTexts<RemoteCustodyClass, 2> custodyTexts{{"presence_required", "standby"}};

// The 35 top-level keys, in field order.
const std::array<std::string, 35> manifest = {
    "schema",          "class",           "pendingId",         "accountSubject",
    "macDeviceId",     "agentState",      "agentLabel",        "agentClientId",
    "provider",        "connectionLabel", "principalHint",     "projectName",
    "environmentName", "sensitivity",     "isProduction",      "operation",
    "verb",            "effect",          "trustClass",        "resourceLabel",
    "destination",     "offeredScopes",   "offeredDurations",  "offeredProjects",
    "offeredProduction", "choices",       "presence",          "openPendingCount",
    "custodyClass",    "brokerDigestKind", "brokerRequestDigest", "issuedAt",
    "expiresAt",       "grant",           "connect"};

// An absent value is written as null, not left out, since fromJSON refuses a summary that lacks a
// manifest key.
json optionalText(const std::optional<std::string>& value) {
    return value ? json(*value) : json(nullptr);
}

// The readers below go through this lookup, so a missing key is an error and is not taken for null
// or a default. fail must not return, because the iterator is dereferenced right after the check.
const json& at(const json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end()) {
        recordjson::fail("The key " + recordjson::quoted(key) + " is missing.");
    }
    return *found;
}

std::string text(const json& object, const char* key) {
    return recordjson::readText(at(object, key), key);
}

// Null gives no value, but a missing key still fails inside at, and a value that is not null must
// pass readText just as a required text does.
std::optional<std::string> maybeText(const json& object, const char* key) {
    const json& value = at(object, key);
    if (value.is_null()) {
        return std::nullopt;
    }
    return recordjson::readText(value, key);
}

std::int64_t integer(const json& object, const char* key) {
    return recordjson::readInteger(at(object, key), key);
}

bool truth(const json& object, const char* key) {
    return recordjson::readBool(at(object, key), key);
}

std::vector<std::string> texts(const json& object, const char* key) {
    return recordjson::readTextList(at(object, key), key);
}

// Callers test a nullable section for null first; a null that gets this far fails like any other
// wrong type. The reference points into the parsed document, which has to outlive it.
const json& objectAt(const json& object, const char* key) {
    const json& value = at(object, key);
    if (!value.is_object()) {
        recordjson::fail("The key " + recordjson::quoted(key) + " must hold an object.");
    }
    return value;
}

// An empty list passes and gives the caller's loop nothing to do. Null fails, as lists have no
// absent form in this format.
const json& listAt(const json& object, const char* key) {
    const json& value = at(object, key);
    if (!value.is_array()) {
        recordjson::fail("The key " + recordjson::quoted(key) + " must hold a list.");
    }
    return value;
}

// The count after the label marks where the group ends, so neighbouring groups cannot run
// together. The values b, a under "operations" give operations, 2, a, b, and no values give
// operations, 0. The sort works on a copy and leaves the summary's own order alone.
void appendGroup(RemoteFieldList& out, const char* label, const std::vector<std::string>& values) {
    out.emplace_back(label);
    out.push_back(std::to_string(values.size()));
    for (auto& value : RemoteApprovalDigests::sortedTexts(values)) {
        out.push_back(std::move(value));
    }
}

// These words are hashed as text, so their spelling is part of the list format.
const char* flag(bool value) { return value ? "true" : "false"; }

// Ordered by canonical id, ties kept in the summary's order.
template <typename T>
std::vector<std::pair<std::string, const T*>> byCanonicalID(const std::vector<T>& items) {
    // Sorting uses the canonical id, not the id as written: by bytes, a UUID starting with an
    // upper-case B comes before one starting with a, but after it once both are lower case. The
    // pointers refer into items, which must outlive the result and not be resized meanwhile.
    std::vector<std::pair<std::string, const T*>> keyed;
    for (const auto& item : items) {
        keyed.emplace_back(RemoteApprovalDigests::canonicalIdentifier(item.id), &item);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        // NFC serves the comparison only; the id that is returned and hashed keeps its own bytes.
        return platform::text::nfc(a.first) < platform::text::nfc(b.first);
    });
    return keyed;
}

// A count as the grammar reads it: optional sign, digits, within 64 bits.
std::optional<std::int64_t> count(const std::string& element) {
    // Leading zeros pass as well: "+5" and "05" both read as 5, while an empty text, a lone sign
    // and "5x" give none.
    std::string_view digits = element;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // from_chars takes a minus but no plus, so only a minus is put back. Parsing with the sign,
    // not negating afterwards, lets the lowest value, -9223372036854775808, through without
    // overflow.
    std::string signedDigits = negative ? "-" + std::string(digits) : std::string(digits);
    std::int64_t value = 0;
    auto [end, error] =
        std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    // 9223372036854775808 is one above the highest value, so from_chars reports it out of range
    // and the count is refused, not clamped.
    if (error != std::errc() || end != signedDigits.data() + signedDigits.size()) {
        return std::nullopt;
    }
    return value;
}

// Walks a summary list; every step answers false at the first element out of place.
struct Grammar {
    // Held by reference, so the list must outlive the walk.
    const RemoteFieldList& list;
    // Index of the next element to examine. It equals n() once the walk has used up the list.
    std::int64_t c = 0;

    std::int64_t n() const { return static_cast<std::int64_t>(list.size()); }
    // The bounds are tested before the element is read, so a caller may ask about a position past
    // the end, such as c + 4, and simply gets false.
    bool is(std::int64_t k, std::string_view label) const {
        return k >= 0 && k < n() && list[static_cast<std::size_t>(k)] == label;
    }
    // Landing exactly on n() is allowed, because a step may use up the last element; is then
    // answers false there. After a false answer c may be wrapped or past the end, so the walk has
    // to stop.
    bool advance(std::int64_t by) {
        if (__builtin_add_overflow(c, by, &c)) {
            return false;
        }
        return n() >= c;
    }
    // Steps over a label, its count and that many entries of width elements each. For choices,
    // width 3 and a count of 2 give a span of 6, so the cursor moves 8 in all.
    bool group(std::string_view label, std::int64_t width) {
        if (!is(c, label) || c + 1 >= n()) {
            return false;
        }
        auto k = count(list[static_cast<std::size_t>(c + 1)]);
        std::int64_t span = 0;
        // A negative count would move the cursor backwards, and a huge one could wrap the product
        // to a small span. Both are refused before the cursor moves.
        if (!k || *k < 0 || __builtin_mul_overflow(width, *k, &span)) {
            return false;
        }
        return advance(2) && advance(span);
    }
};

}  // namespace remote_summary_detail

namespace rsd = remote_summary_detail;

const std::string& rawValue(RemoteApprovalClass value) { return rsd::classTexts.text(value); }
const std::string& rawValue(RemotePresence value) { return rsd::presenceTexts.text(value); }
const std::string& rawValue(RemoteCustodyClass value) { return rsd::custodyTexts.text(value); }
std::optional<RemoteApprovalClass> remoteApprovalClass(std::string_view raw) {
    return rsd::classTexts.parse(raw);
}
std::optional<RemotePresence> remotePresence(std::string_view raw) {
    return rsd::presenceTexts.parse(raw);
}

const std::array<std::string, 4>& RemoteGrantSection::sentenceIdentifiers() {
    // classSectionFields hashes these in this order, unsorted, and json does not write them, so
    // both ends must hold the same four. Adding, renaming or reordering one changes the digest of
    // each summary that has a grant.
    static const std::array<std::string, 4> identifiers = {
        "autoAllow.v1", "production.v1", "mutation.v1", "verificationCeiling.v1"};
    return identifiers;
}

// --- JSON ----------------------------------------------------------------------------

std::string RemoteApprovalSummary::json() const {
    using nlohmann::json;
    // The using declaration above is needed because this member function is itself called json and
    // would otherwise hide the type.
    json destinationJSON = nullptr;
    if (destination) {
        destinationJSON = {{"accountId", destination->accountId},
                           {"scriptName", destination->scriptName},
                           {"variableName", destination->variableName},
                           {"deploymentMode", destination->deploymentMode},
                           {"destinationClass", destination->destinationClass}};
    }
    // Starting from an array makes an empty list print as [] and not as null, which listAt would
    // refuse on reading. The same holds for the choices.
    json projects = json::array();
    for (const auto& project : offeredProjects) {
        projects.push_back({{"id", project.id}, {"name", project.name}});
    }
    json choiceList = json::array();
    for (const auto& choice : choices) {
        choiceList.push_back({{"id", choice.id}, {"label", choice.label}, {"detail", choice.detail}});
    }
    json grantJSON = nullptr;
    if (grant) {
        grantJSON = {{"scopeLabel", grant->scopeLabel},
                     {"durationLabel", grant->durationLabel},
                     {"expiresAtEpoch", grant->expiresAtEpoch},
                     {"environments", grant->environments},
                     {"operations", grant->operations},
                     {"mutations", grant->mutations},
                     {"mutationKinds", grant->mutationKinds},
                     {"productionEnvs", grant->productionEnvs},
                     {"includesProduction", grant->includesProduction},
                     {"offeredMutations", grant->offeredMutations},
                     {"offeredCoverageDigest", grant->offeredCoverageDigest},
                     {"recipientDeviceId", grant->recipientDeviceId},
                     {"recipientApvThumbprint", grant->recipientApvThumbprint}};
    }
    json connectJSON = nullptr;
    if (connect) {
        connectJSON = {{"providerSlug", connect->providerSlug},
                       {"connectionLabel", connect->connectionLabel},
                       {"capability", connect->capability},
                       {"fieldSchemaId", connect->fieldSchemaId}};
    }
    // Each manifest key is written, with null where nothing is held, and no other key is, so the
    // output passes both key checks in fromJSON. A new field needs an entry here, one in the
    // manifest and a read in fromJSON, and a place in summaryFields if the digest is to cover it.
    json object = {{"schema", schema},
                   {"class", rawValue(summaryClass)},
                   {"pendingId", pendingId},
                   {"accountSubject", accountSubject},
                   {"macDeviceId", macDeviceId},
                   {"agentState", agentState},
                   {"agentLabel", rsd::optionalText(agentLabel)},
                   {"agentClientId", rsd::optionalText(agentClientId)},
                   {"provider", provider},
                   {"connectionLabel", connectionLabel},
                   {"principalHint", rsd::optionalText(principalHint)},
                   {"projectName", projectName},
                   {"environmentName", environmentName},
                   {"sensitivity", sensitivity},
                   {"isProduction", isProduction},
                   {"operation", operation},
                   {"verb", verb},
                   {"effect", effect},
                   {"trustClass", trustClass},
                   {"resourceLabel", rsd::optionalText(resourceLabel)},
                   {"destination", destinationJSON},
                   {"offeredScopes", offeredScopes},
                   {"offeredDurations", offeredDurations},
                   {"offeredProjects", projects},
                   {"offeredProduction", offeredProduction},
                   {"choices", choiceList},
                   {"presence", rawValue(presence)},
                   {"openPendingCount", openPendingCount},
                   {"custodyClass", rawValue(custodyClass)},
                   {"brokerDigestKind", brokerDigestKind},
                   {"brokerRequestDigest", brokerRequestDigest},
                   {"issuedAt", issuedAt},
                   {"expiresAt", expiresAt},
                   {"grant", grantJSON},
                   {"connect", connectJSON}};
    return platform::jsonCompactSorted(object);
}

bool RemoteApprovalSummary::isSensitive() const {
    // Production alone is enough, whatever the trust class. Otherwise the trust class must equal
    // one of the three texts exactly; the sensitivity field plays no part.
    return isProduction || trustClass == "admin" || trustClass == "billing" ||
           trustClass == "production-affecting";
}

RemoteApprovalSummary RemoteApprovalSummary::fromJSON(std::string_view source) {
    using nlohmann::json;
    // The checks run from the outside in: syntax, object, unknown keys, missing keys, schema, then
    // the values. The first failure throws, so a partly read summary is not returned.
    auto parsed = platform::parseJSON(source);
    if (!parsed) {
        recordjson::fail("The summary is not JSON.");
    }
    const json& o = *parsed;
    if (!o.is_object()) {
        recordjson::fail("The summary must be a JSON object.");
    }
    const std::set<std::string> known(rsd::manifest.begin(), rsd::manifest.end());
    std::vector<std::string> outside;
    // Unknown keys are refused, not ignored, since the field list has no place for them and the
    // digest would not cover them. They are gathered first so that the error can name them all.
    for (const auto& [key, value] : o.items()) {
        if (!known.contains(key)) {
            outside.push_back(key);
        }
    }
    std::sort(outside.begin(), outside.end());
    if (!outside.empty()) {
        throw QuorvaneError::invalidInput("This summary carries " +
                                          platform::text::counted(
                                              static_cast<std::int64_t>(outside.size()), "field") +
                                          " outside the canonical manifest: " +
                                          platform::text::joined(outside, ", ") + ".");
    }
    std::vector<std::string> missing;
    // This runs after the unknown-key check, so a misspelt key is reported as outside the manifest
    // and not as missing.
    for (const auto& key : rsd::manifest) {
        if (!o.contains(key)) {
            missing.push_back(key);
        }
    }
    // The manifest is in field order, so the names are sorted for the message.
    std::sort(missing.begin(), missing.end());
    if (!missing.empty()) {
        throw QuorvaneError::invalidInput("This summary is missing " +
                                          platform::text::counted(
                                              static_cast<std::int64_t>(missing.size()),
                                              "canonical field") +
                                          ": " +
                                          platform::text::joined(missing, ", ") + ".");
    }
    RemoteApprovalSummary s;
    s.schema = rsd::text(o, "schema");
    // Compared before the other values are read, so a summary with the same keys but another
    // schema fails with this message and not with a complaint about some value.
    if (s.schema != schemaTag) {
        throw QuorvaneError::invalidInput("This summary declares schema " + s.schema +
                                          "; this build reads quorvane.remote.summary.v4.");
    }
    // From here on o.at cannot miss a key, because each manifest key was found above.
    s.summaryClass = rsd::classTexts.read(o.at("class"), "class");
    s.pendingId = rsd::text(o, "pendingId");
    s.accountSubject = rsd::text(o, "accountSubject");
    s.macDeviceId = rsd::text(o, "macDeviceId");
    s.agentState = rsd::text(o, "agentState");
    s.agentLabel = rsd::maybeText(o, "agentLabel");
    s.agentClientId = rsd::maybeText(o, "agentClientId");
    s.provider = rsd::text(o, "provider");
    s.connectionLabel = rsd::text(o, "connectionLabel");
    s.principalHint = rsd::maybeText(o, "principalHint");
    s.projectName = rsd::text(o, "projectName");
    s.environmentName = rsd::text(o, "environmentName");
    s.sensitivity = rsd::text(o, "sensitivity");
    s.isProduction = rsd::truth(o, "isProduction");
    s.operation = rsd::text(o, "operation");
    s.verb = rsd::text(o, "verb");
    s.effect = rsd::text(o, "effect");
    s.trustClass = rsd::text(o, "trustClass");
    s.resourceLabel = rsd::maybeText(o, "resourceLabel");
    // Null means no destination. Anything else must be an object holding all five texts, as each
    // goes through rsd::text.
    if (!o.at("destination").is_null()) {
        const json& d = rsd::objectAt(o, "destination");
        s.destination = recordjson::within("destination", [&] {
            // The values are matched to members by position, so their order here must follow the
            // struct. Braces also evaluate left to right, so the first bad key in this order is
            // the one reported.
            return RemoteSummaryDestination{rsd::text(d, "accountId"), rsd::text(d, "scriptName"),
                                            rsd::text(d, "variableName"),
                                            rsd::text(d, "deploymentMode"),
                                            rsd::text(d, "destinationClass")};
        });
    }
    s.offeredScopes = rsd::texts(o, "offeredScopes");
    s.offeredDurations = rsd::texts(o, "offeredDurations");
    // The order of the document is kept. Sorting by id happens only when the field list is built,
    // so writing the summary out again does not reorder its projects.
    for (const auto& project : rsd::listAt(o, "offeredProjects")) {
        s.offeredProjects.push_back(recordjson::within("offeredProjects", [&] {
            // On a value that is not an object, find returns the end, so without this test the
            // error would name a missing key instead of the wrong type.
            if (!project.is_object()) {
                recordjson::fail("A project must be an object.");
            }
            return RemoteOfferedProject{rsd::text(project, "id"), rsd::text(project, "name")};
        }));
    }
    s.offeredProduction = rsd::truth(o, "offeredProduction");
    for (const auto& choice : rsd::listAt(o, "choices")) {
        s.choices.push_back(recordjson::within("choices", [&] {
            if (!choice.is_object()) {
                recordjson::fail("A choice must be an object.");
            }
            return RemoteChoice{rsd::text(choice, "id"), rsd::text(choice, "label"),
                                rsd::text(choice, "detail")};
        }));
    }
    s.presence = rsd::presenceTexts.read(o.at("presence"), "presence");
    s.openPendingCount = rsd::integer(o, "openPendingCount");
    s.custodyClass = rsd::custodyTexts.read(o.at("custodyClass"), "custodyClass");
    s.brokerDigestKind = rsd::text(o, "brokerDigestKind");
    s.brokerRequestDigest = rsd::text(o, "brokerRequestDigest");
    s.issuedAt = rsd::integer(o, "issuedAt");
    s.expiresAt = rsd::integer(o, "expiresAt");
    // The section is read whenever its value is not null; summaryClass is not consulted.
    if (!o.at("grant").is_null()) {
        const json& g = rsd::objectAt(o, "grant");
        s.grant = recordjson::within("grant", [&] {
            // The section reaches the summary only after all thirteen reads have succeeded.
            RemoteGrantSection section;
            section.scopeLabel = rsd::text(g, "scopeLabel");
            section.durationLabel = rsd::text(g, "durationLabel");
            section.expiresAtEpoch = rsd::integer(g, "expiresAtEpoch");
            section.environments = rsd::texts(g, "environments");
            section.operations = rsd::texts(g, "operations");
            section.mutations = rsd::texts(g, "mutations");
            section.mutationKinds = rsd::texts(g, "mutationKinds");
            section.productionEnvs = rsd::texts(g, "productionEnvs");
            section.includesProduction = rsd::truth(g, "includesProduction");
            section.offeredMutations = rsd::texts(g, "offeredMutations");
            section.offeredCoverageDigest = rsd::text(g, "offeredCoverageDigest");
            section.recipientDeviceId = rsd::text(g, "recipientDeviceId");
            section.recipientApvThumbprint = rsd::text(g, "recipientApvThumbprint");
            return section;
        });
    }
    if (!o.at("connect").is_null()) {
        const json& c = rsd::objectAt(o, "connect");
        s.connect = recordjson::within("connect", [&] {
            // connectionLabel is read from the section here and is separate from the top-level
            // one; the field list carries both.
            return RemoteConnectSection{rsd::text(c, "providerSlug"), rsd::text(c, "connectionLabel"),
                                        rsd::text(c, "capability"), rsd::text(c, "fieldSchemaId")};
        });
    }
    return s;
}

// --- Field lists ---------------------------------------------------------------------

RemoteFieldList RemoteApprovalDigests::classSectionFields(const RemoteApprovalSummary& s) {
    // Both sections are emitted each time, opened by a marker of 0 for absent or 1 for present.
    // With neither held the result is grant, 0, connect, 0, so a reader can tell where the list
    // should end.
    RemoteFieldList out;
    if (!s.grant) {
        out = {"grant", "0"};
    } else {
        const auto& g = *s.grant;
        out = {"grant", "1", g.scopeLabel, g.durationLabel, std::to_string(g.expiresAtEpoch)};
        rsd::appendGroup(out, "environments", g.environments);
        rsd::appendGroup(out, "operations", g.operations);
        rsd::appendGroup(out, "mutations", g.mutations);
        rsd::appendGroup(out, "mutationKinds", g.mutationKinds);
        rsd::appendGroup(out, "productionEnvs", g.productionEnvs);
        out.emplace_back("includesProduction");
        out.emplace_back(rsd::flag(g.includesProduction));
        rsd::appendGroup(out, "offeredMutations", g.offeredMutations);
        // The digest has no label of its own; the format check locates it by finding "recipient"
        // one element further on.
        out.push_back(g.offeredCoverageDigest);
        out.emplace_back("recipient");
        // Canonicalised so that the letter case of a UUID does not change the digest.
        out.push_back(canonicalIdentifier(g.recipientDeviceId));
        out.push_back(g.recipientApvThumbprint);
        out.emplace_back("sentences");
        // Must equal the size of sentenceIdentifiers, because the format check steps over as many
        // elements as this count says.
        out.emplace_back("4");
        for (const auto& sentence : RemoteGrantSection::sentenceIdentifiers()) {
            out.push_back(sentence);
        }
    }
    // Connect comes last and has a fixed length, two elements when absent and six when present,
    // which is what lets the format check demand an exact end.
    if (!s.connect) {
        out.emplace_back("connect");
        out.emplace_back("0");
    } else {
        const auto& c = *s.connect;
        out.insert(out.end(), {"connect", "1", c.providerSlug, c.connectionLabel, c.capability,
                               c.fieldSchemaId});
    }
    return out;
}

RemoteFieldList RemoteApprovalDigests::summaryFields(const RemoteApprovalSummary& s) {
    // The order of these elements is the format. An absent optional gets filler text instead of
    // being dropped, because a dropped element would shift everything after it. Once sealed adds
    // its two elements in front, "isProduction" sits at index 15 and "destination" at index 22,
    // where the format check looks for them.
    RemoteFieldList f = {rawValue(s.summaryClass),
                         canonicalIdentifier(s.pendingId),
                         s.accountSubject,
                         canonicalIdentifier(s.macDeviceId),
                         s.agentState,
                         s.agentLabel.value_or(""),
                         s.agentClientId ? canonicalIdentifier(*s.agentClientId) : "none",
                         s.provider,
                         s.connectionLabel,
                         s.principalHint.value_or("unknown"),
                         s.projectName,
                         s.environmentName,
                         s.sensitivity,
                         "isProduction",
                         rsd::flag(s.isProduction),
                         s.operation,
                         s.verb,
                         s.effect,
                         s.trustClass,
                         s.resourceLabel.value_or("none"),
                         "destination",
                         s.destination ? "5" : "0"};
    // The count just written promised five elements or none, so this block must add exactly five.
    if (s.destination) {
        const auto& d = *s.destination;
        f.insert(f.end(), {d.accountId, d.scriptName, d.variableName, d.deploymentMode,
                           d.destinationClass});
    }
    rsd::appendGroup(f, "offeredScopes", s.offeredScopes);
    rsd::appendGroup(f, "offeredDurations", s.offeredDurations);
    f.emplace_back("offeredProjects");
    // This counts projects, not elements. Each adds an id and a name, so a count of 2 is followed
    // by four elements.
    f.push_back(std::to_string(s.offeredProjects.size()));
    for (const auto& [id, project] : rsd::byCanonicalID(s.offeredProjects)) {
        f.push_back(id);
        f.push_back(project->name);
    }
    f.emplace_back("offeredProduction");
    f.emplace_back(rsd::flag(s.offeredProduction));
    f.emplace_back("choices");
    f.push_back(std::to_string(s.choices.size()));
    for (const auto& [id, choice] : rsd::byCanonicalID(s.choices)) {
        // The canonical id is hashed, not the one the summary holds. With label and detail each
        // choice takes three elements, the width the format check uses for this group.
        f.push_back(id);
        f.push_back(choice->label);
        f.push_back(choice->detail);
    }
    // The last four values carry no labels, so the format check passes over them by position
    // before it looks for "grant".
    f.insert(f.end(), {"presence", rawValue(s.presence), "openPendingCount",
                       std::to_string(s.openPendingCount), "custodyClass",
                       rawValue(s.custodyClass), s.brokerDigestKind, s.brokerRequestDigest,
                       std::to_string(s.issuedAt), std::to_string(s.expiresAt)});
    for (auto& element : classSectionFields(s)) {
        f.push_back(std::move(element));
    }
    // Sealing comes last so that the count covers the class sections too. With no destination,
    // offers, choices, grant or connect there are 46 fields, which makes a list of 48 elements.
    return sealed(summaryDomainTag, f);
}

std::string RemoteApprovalDigests::summaryDigest(const RemoteApprovalSummary& s) {
    return CanonicalDigest::hex(summaryFields(s));
}

RemoteFieldList RemoteApprovalDigests::approvalRequestFields(const RemoteApprovalSummary& s,
                                                             std::string_view digest) {
    // Nine fields, so the list has eleven elements and its second is "9". The summary's digest is
    // one of them, which ties the request digest to the whole summary field list.
    return sealed(requestDomainTag,
                  {s.accountSubject, canonicalIdentifier(s.macDeviceId),
                   canonicalIdentifier(s.pendingId), rawValue(s.summaryClass), s.brokerDigestKind,
                   s.brokerRequestDigest, std::string(digest), std::to_string(s.issuedAt),
                   std::to_string(s.expiresAt)});
}

std::string RemoteApprovalDigests::approvalRequestDigest(const RemoteApprovalSummary& s,
                                                         std::string_view digest) {
    return CanonicalDigest::hex(approvalRequestFields(s, digest));
}

std::pair<std::string, std::string> RemoteApprovalDigests::digests(const RemoteApprovalSummary& s) {
    // The summary digest has to exist first, because the request digest takes it as input.
    std::string summary = summaryDigest(s);
    std::string request = approvalRequestDigest(s, summary);
    return {std::move(summary), std::move(request)};
}

bool RemoteApprovalDigests::summaryFieldListIsWellFormed(const RemoteFieldList& list) {
    rsd::Grammar g{list};
    // The size test guards the read of element 0. The total count must match as exact text here,
    // while the group counts further on are parsed as numbers.
    if (list.size() < 2 || !countPrefixIsWellFormed(list) || list[0] != summaryDomainTag) {
        return false;
    }
    // Up to "destination" no part varies in length, so these indexes are constants. Requiring more
    // than 23 elements makes the read of the destination count below valid.
    if (!g.is(15, "isProduction") || !g.is(22, "destination") || g.n() <= 23) {
        return false;
    }
    auto d = rsd::count(list[23]);
    // A destination is either absent or complete, so no other number of elements can follow.
    if (!d || (*d != 0 && *d != 5)) {
        return false;
    }
    // From here positions depend on the data, so the cursor takes over, starting just after the
    // destination count.
    g.c = 24;
    if (!g.advance(*d)) {
        return false;
    }
    // The widths are the elements per entry: one for a plain text, two for a project's id and
    // name.
    if (!g.group("offeredScopes", 1) || !g.group("offeredDurations", 1) ||
        !g.group("offeredProjects", 2)) {
        return false;
    }
    // The step of two covers the label and its flag; the flag's text is not looked at.
    if (!g.is(g.c, "offeredProduction") || !g.advance(2)) {
        return false;
    }
    if (!g.group("choices", 3)) {
        return false;
    }
    // Three label and value pairs, checked together and then passed in one step of six.
    if (!g.is(g.c, "presence") || !g.is(g.c + 2, "openPendingCount") ||
        !g.is(g.c + 4, "custodyClass") || !g.advance(6)) {
        return false;
    }
    // The cursor stands on the broker digest kind. Two digest fields and two times come before
    // "grant", hence the offset of 4, and the second test makes the marker at offset 5 readable.
    if (!g.is(g.c + 4, "grant") || g.c + 5 >= g.n()) {
        return false;
    }
    const std::string& grantMarker = list[static_cast<std::size_t>(g.c + 5)];
    if (grantMarker == "0") {
        // Four unlabelled values plus the label and marker make six, which leaves the cursor on
        // "connect".
        if (!g.advance(6)) {
            return false;
        }
    } else if (grantMarker == "1") {
        // The same six elements plus the scope label, the duration label and the expiry make nine,
        // which leaves the cursor on the first group.
        if (!g.advance(9)) {
            return false;
        }
        // The labels must come in the order in which classSectionFields appends them.
        for (const char* label :
             {"environments", "operations", "mutations", "mutationKinds", "productionEnvs"}) {
            if (!g.group(label, 1)) {
                return false;
            }
        }
        if (!g.is(g.c, "includesProduction") || !g.advance(2) || !g.group("offeredMutations", 1)) {
            return false;
        }
        // The cursor stands on the coverage digest. Four elements cover that digest, "recipient",
        // the device id and the thumbprint, and the sentences follow as an ordinary group of
        // single texts.
        if (!g.is(g.c + 1, "recipient") || !g.advance(4) || !g.group("sentences", 1)) {
            return false;
        }
    } else {
        // Markers are compared as text, so "01" and "2" both end here.
        return false;
    }
    if (!g.is(g.c, "connect") || g.c + 1 >= g.n()) {
        return false;
    }
    const std::string& connectMarker = list[static_cast<std::size_t>(g.c + 1)];
    if (connectMarker == "0") {
        // Equality, not a lower bound, so elements left over after the section make the list fail.
        return g.n() == g.c + 2;
    }
    if (connectMarker == "1") {
        // The label, the marker and four texts: slug, label, capability and schema id.
        return g.n() == g.c + 6;
    }
    return false;
}

}  // namespace quorvane
