/*
 * Covers a minted token from the provider's answer to the clean-up after its revocation. The
 * answer is turned into texts and receipt facts that leave the value out, and
 * `ProviderResourceSummary::of` joins the row, binding and vault item into what the creation
 * returns. On revocation the stamp functions find the row in the caller's document and change it
 * in place; they neither lock nor save it. `deleteProtectedValues` reports its outcome as an
 * exception pointer, and `recordConfirmedRevocation` needs that outcome as a flag, so the
 * deletions come before the confirming stamp.
 */
#include "QuorvaneCore/provisioning/ProvisionedResource.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/ISODate.hpp"

namespace quorvane {

namespace {

using json = nlohmann::json;

// The pointer leads into the document's own list, so writing through it changes the document.
// Don't keep it once rows are added or removed. Null means that no row has the id.
ProvisionedResource* findRow(const UUID& id, QuorvaneMetadata& document) {
    auto found =
        std::find_if(document.provisionedResources.begin(), document.provisionedResources.end(),
                     [&](const ProvisionedResource& row) { return row.id == id; });
    return found == document.provisionedResources.end() ? nullptr : &*found;
}

}  // namespace

// --- The provider's answer ------------------------------------------------------------

std::string CreatedProviderResource::description() const {
    return "CreatedProviderResource(" + providerResourceID + ", value: redacted)";
}

std::map<std::string, std::string> CreatedProviderResource::receiptFields() const {
    // Nothing here reads `value`; the last two entries are fixed texts that say where the value
    // went. The provider is a fixed text too, since this record has no provider field.
    std::map<std::string, std::string> fields = {
        {"provider", "cloudflare"},
        {"resource_kind", kind.rawValue()},
        {"resource_id", providerResourceID},
        {"resource_name", name},
        {"status", status},
        {"value_returned_to_mcp", "false"},
        {"value_stored", "keychain"},
    };
    // A token without an expiry gets no "expires_on" key at all, rather than an empty text.
    if (expiresAt) {
        fields["expires_on"] = platform::formatISO8601(*expiresAt);
    }
    return fields;
}

std::ostream& operator<<(std::ostream& out, const CreatedProviderResource& resource) {
    // Printing goes through `description`, so a streamed record shows "redacted" in place of the
    // value.
    return out << resource.description();
}

// --- Summary -------------------------------------------------------------------------

std::vector<std::string> ascendingWireNames(const std::set<Operation>& operations) {
    std::vector<std::string> names;
    names.reserve(operations.size());
    for (Operation operation : operations) {
        names.push_back(operation.rawValue());
    }
    // The set is ordered by how `Operation` compares, which need not be the order of the texts, so
    // the names are sorted again after conversion.
    std::sort(names.begin(), names.end());
    return names;
}

ProviderResourceSummary ProviderResourceSummary::of(const ProvisionedResource& row,
                                                    const Binding& binding, const VaultItem& item) {
    // The values are matched to fields by position, and the first six are all UUIDs: swapping two
    // of them would still compile but put identifiers under the wrong names. The caller must pass
    // the binding and item that belong to this row.
    return {row.id,
            item.id,
            binding.id,
            row.connectionID,
            row.projectID,
            row.environmentID,
            row.providerResourceID,
            item.label,
            row.capability,
            ascendingWireNames(binding.allowedOperations)};
}

json ProviderResourceSummary::toJSON() const {
    return {{"provisionedResourceID", provisionedResourceID.toString()},
            {"vaultItemID", vaultItemID.toString()},
            {"bindingID", bindingID.toString()},
            {"connectionID", connectionID.toString()},
            {"projectID", projectID.toString()},
            {"environmentID", environmentID.toString()},
            {"providerResourceID", providerResourceID},
            {"label", label},
            {"capability", capability.rawValue()},
            {"operations", operations}};
}

ProviderResourceSummary ProviderResourceSummary::fromJSON(const json& object) {
    recordjson::ObjectFields fields(object, "A provider resource summary");
    ProviderResourceSummary summary;
    summary.provisionedResourceID = fields.uuid("provisionedResourceID");
    summary.vaultItemID = fields.uuid("vaultItemID");
    summary.bindingID = fields.uuid("bindingID");
    summary.connectionID = fields.uuid("connectionID");
    summary.projectID = fields.uuid("projectID");
    summary.environmentID = fields.uuid("environmentID");
    summary.providerResourceID = fields.text("providerResourceID");
    summary.label = fields.text("label");
    summary.capability = recordjson::within(
        "capability", [&] { return fields.require("capability").get<ProvisioningCapability>(); });
    const json& operations = fields.require("operations");
    // This check has to come before the loop, because the JSON library gives other kinds a size as
    // well: a null counts 0 elements and would pass as an empty list, and a single text counts 1.
    if (!operations.is_array()) {
        recordjson::fail("The key \"operations\" must hold a list of texts.");
    }
    // The order is kept as read, without sorting, and an empty list is accepted. The index goes
    // into the label, so the third entry is read under "operations[2]".
    for (std::size_t i = 0; i < operations.size(); ++i) {
        summary.operations.push_back(
            recordjson::within("operations[" + std::to_string(i) + "]",
                               [&] { return recordjson::readText(operations[i], "operations"); }));
    }
    return summary;
}

// --- Revocation stamps -------------------------------------------------------------------

bool ProvisionedResourceStamps::recordUnconfirmedRevocation(const UUID& id,
                                                            QuorvaneMetadata& document, Date now) {
    ProvisionedResource* row = findRow(id, document);
    if (row == nullptr) {
        return false;
    }
    // A later failure overwrites the time of an earlier one. `revokedAt` and `valueSweptAt` are
    // left as they were.
    row->revocationFailedAt = now;
    return true;
}

bool ProvisionedResourceStamps::recordConfirmedRevocation(const UUID& id,
                                                          bool everyDeletionSucceeded,
                                                          QuorvaneMetadata& document, Date now) {
    ProvisionedResource* row = findRow(id, document);
    if (row == nullptr) {
        return false;
    }
    // With the vault item gone from the document, the value counts as swept even when
    // `everyDeletionSucceeded` is false.
    bool itemGone =
        std::none_of(document.vaultItems.begin(), document.vaultItems.end(),
                     [&](const VaultItem& item) { return item.id == row->vaultItemID; });
    row->revokedAt = now;
    // A failure stamped by an earlier attempt must not stand beside the confirmation.
    row->revocationFailedAt.reset();
    // Example: a first call at time 100 with a failed deletion and the item still present sets
    // `revokedAt` to 100 and leaves `valueSweptAt` absent. A second call at 200 with every
    // deletion done sets both to 200, so `revokedAt` holds the latest confirmation.
    if (everyDeletionSucceeded || itemGone) {
        row->valueSweptAt = now;
    } else {
        row->valueSweptAt.reset();
    }
    return true;
}

std::exception_ptr ProvisionedResourceStamps::deleteProtectedValues(
    const VaultItem& item, const DeleteAccount& deleteAccount) {
    std::exception_ptr firstFailure;
    // Catches whatever the callback throws, so one refused account doesn't keep the next from
    // being tried. An empty `deleteAccount` throws on the call and so is returned as a failure
    // too.
    auto attempt = [&](const std::string& account) {
        try {
            deleteAccount(account);
        } catch (...) {
            if (!firstFailure) {
                firstFailure = std::current_exception();
            }
        }
    };
    attempt(item.keychainAccount);
    for (const auto& field : item.secretFields()) {
        // Fields without an account are skipped, and so are those that share the item's account,
        // which was tried above. For an item on "a" with fields on none, "a" and "b", the attempts
        // are "a" and then "b".
        if (field.keychainAccount && *field.keychainAccount != item.keychainAccount) {
            attempt(*field.keychainAccount);
        }
    }
    // An empty pointer means that no attempt threw. The document is not touched here; removing the
    // item from it is up to the caller.
    return firstFailure;
}

}  // namespace quorvane

std::size_t std::hash<quorvane::ProviderResourceSummary>::operator()(
    const quorvane::ProviderResourceSummary& summary) const noexcept {
    using quorvane::recordjson::hashCombine;
    std::size_t seed = std::hash<quorvane::UUID>{}(summary.provisionedResourceID);
    for (const auto* id : {&summary.vaultItemID, &summary.bindingID, &summary.connectionID,
                           &summary.projectID, &summary.environmentID}) {
        hashCombine(seed, std::hash<quorvane::UUID>{}(*id));
    }
    hashCombine(seed, std::hash<std::string>{}(summary.providerResourceID));
    hashCombine(seed, std::hash<std::string>{}(summary.label));
    hashCombine(seed, std::hash<quorvane::ProvisioningCapability>{}(summary.capability));
    // An empty list adds nothing to the seed.
    for (const auto& operation : summary.operations) {
        hashCombine(seed, std::hash<std::string>{}(operation));
    }
    return seed;
}

std::size_t std::hash<quorvane::ProvisionedResource>::operator()(
    const quorvane::ProvisionedResource& row) const noexcept {
    using quorvane::recordjson::hashCombine;
    auto date = [](const std::optional<quorvane::Date>& value) -> std::size_t {
        // The added 1 keeps a time at the epoch apart from an absent one: the first gives 1, the
        // second 0.
        return value ? static_cast<std::size_t>(value->time_since_epoch().count()) + 1 : 0;
    };
    std::size_t seed = std::hash<quorvane::UUID>{}(row.id);
    hashCombine(seed, std::hash<quorvane::Provider>{}(row.provider));
    hashCombine(seed, std::hash<quorvane::ProviderResourceKind>{}(row.kind));
    hashCombine(seed, std::hash<std::string>{}(row.providerResourceID));
    for (const auto* id : {&row.vaultItemID, &row.connectionID, &row.projectID, &row.environmentID,
                           &row.bindingID}) {
        hashCombine(seed, std::hash<quorvane::UUID>{}(*id));
    }
    hashCombine(seed, std::hash<quorvane::ProvisioningCapability>{}(row.capability));
    hashCombine(seed, std::hash<std::string>{}(row.templateID));
    hashCombine(seed, date(row.createdAt));
    hashCombine(seed, date(row.expiresAt));
    // The revocation stamps are part of the hash, so a hash taken before a stamp no longer
    // describes the row after it.
    hashCombine(seed, date(row.revokedAt));
    hashCombine(seed, date(row.revocationFailedAt));
    hashCombine(seed, date(row.valueSweptAt));
    return seed;
}
