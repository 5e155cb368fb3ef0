/*
 * Builds an in-memory metadata document with predictable ids and times, so provisioning tests can
 * compare results by exact value. Ids come from a tag per record kind plus a caller-chosen index,
 * which lets a test name a record's id without keeping the returned one. The add methods append
 * straight to the document's vectors and check neither for duplicates nor that referenced ids
 * exist. Connections bring their own vault item, while bindings, authorizations and provisioned
 * rows take ids the caller obtained earlier.
 */
#pragma once

#include <chrono>
#include <optional>
#include <set>
#include <string>

#include "QuorvaneCore/metadata/Models.hpp"
#include "Support/MetadataDocumentBuilder.hpp"

// A small metadata document for the provisioning rules: one project with one environment,
// and builders for the vault items, connections and bindings each test adds.
namespace quorvane::provisioningtest {

inline Date at(std::int64_t seconds) {
    return Date{} + std::chrono::seconds(seconds);
}

// A fixed point in 2026.
inline const Date kNow = at(1'780'000'000);

// The tag goes in the first byte and the index in the last, so distinct pairs give distinct ids.
// Bytes 6 and 8 carry the version 4 and variant bits of a standard UUID. For example, tag 0x10
// with index 3 gives 10000000-0000-4000-8000-000000000003.
inline UUID fixedID(std::uint8_t tag, std::uint8_t index = 0) {
    UUID::ByteArray bytes{};
    bytes[0] = tag;
    bytes[15] = index;
    bytes[6] = 0x40;
    bytes[8] = 0x80;
    return UUID(bytes);
}

struct ProvisioningDocument {
    QuorvaneMetadata document = QuorvaneMetadata::fresh(kNow);
    UUID projectID = fixedID(0x01);
    UUID environmentID = fixedID(0x02);

    // The member initializers have run by now, so the builder can use both ids and append to a
    // fresh document.
    ProvisioningDocument() {
        quorvane::testing::MetadataDocumentBuilder()
            .project(projectID, "Shop", kNow)
            .environment(environmentID, projectID, "production",
                         EnvironmentSensitivity::development, kNow)
            .appendTo(document);
    }

    // Appends a vault item and returns its id.
    UUID addItem(std::uint8_t index, std::string label,
                 std::optional<Provider> provider = Provider::cloudflare) {
        UUID id = fixedID(0x10, index);
        document.vaultItems.emplace_back(id, std::move(label), provider,
                                         "account-" + std::to_string(index), std::nullopt,
                                         QuorvaneMetadata::defaultVaultID, std::nullopt, "apiKey",
                                         std::nullopt, std::vector<VaultItemAttachment>{}, kNow);
        return id;
    }

    // Returns a reference into the vector, so adding another item, directly or through
    // addConnection, may leave it dangling. An unknown id throws.
    VaultItem& item(const UUID& id) {
        for (auto& item : document.vaultItems) {
            if (item.id == id) {
                return item;
            }
        }
        throw std::logic_error("no such item");
    }

    // Appends a connection over a fresh vault item of the same provider; verified, with a
    // verification that does not expire unless told.
    UUID addConnection(std::uint8_t index, Provider provider = Provider::cloudflare,
                       ConnectionState state = ConnectionState::verified,
                       std::optional<Date> providerExpiresAt = std::nullopt) {
        // The offset keeps managing tokens apart from items a test adds with small indices:
        // connection 1 uses item 0x81. An index of 0x80 or more wraps round into the low range.
        UUID itemID = addItem(static_cast<std::uint8_t>(0x80 + index), "Managing token", provider);
        Connection connection;
        connection.id = fixedID(0x20, index);
        connection.provider = provider;
        connection.label = "Cloudflare main";
        connection.vaultItemID = itemID;
        connection.state = state;
        ConnectionVerification verification;
        // Copied from the item so that the verification and the stored credential name the same
        // account. A test can change one side to make them disagree.
        verification.keychainAccount = item(itemID).keychainAccount;
        verification.providerContractRevision = "cloudflare.verify.v1";
        verification.verifiedAt = kNow - std::chrono::seconds(60);
        verification.providerExpiresAt = providerExpiresAt;
        connection.verification = verification;
        document.connections.push_back(connection);
        return connection.id;
    }

    Connection& connection(const UUID& id) {
        for (auto& connection : document.connections) {
            if (connection.id == id) {
                return connection;
            }
        }
        throw std::logic_error("no such connection");
    }

    // Uses the document's own environment unless another is given.
    UUID addBinding(std::uint8_t index, const UUID& connectionID, std::set<Operation> operations,
                    std::optional<UUID> environment = std::nullopt) {
        Binding binding;
        binding.id = fixedID(0x30, index);
        binding.projectID = projectID;
        binding.environmentID = environment.value_or(environmentID);
        binding.connectionID = connectionID;
        binding.allowedOperations = std::move(operations);
        document.bindings.push_back(binding);
        return binding.id;
    }

    // The binding id is a fixed placeholder; no binding is added for it here.
    void addSourceAuthorization(std::uint8_t index, const UUID& vaultItemID) {
        document.runtimeSourceAuthorizations.push_back(
            {fixedID(0x40, index), vaultItemID, fixedID(0x30, 0xFF), projectID, environmentID});
    }

    // The returned reference lets a test adjust the stored row, and holds until the next row is
    // appended.
    ProvisionedResource& addProvisioned(std::uint8_t index, const UUID& vaultItemID,
                                        const UUID& connectionID) {
        ProvisionedResource row;
        row.id = fixedID(0x50, index);
        row.provider = Provider::cloudflare;
        row.kind = ProviderResourceKind::cloudflareAPIToken;
        // Taking the index modulo 10 keeps the id at 32 characters, so indices 1 and 11 share one.
        row.providerResourceID = std::string(31, '0') + std::to_string(index % 10);
        row.vaultItemID = vaultItemID;
        row.connectionID = connectionID;
        row.projectID = projectID;
        row.environmentID = environmentID;
        // Matches the id addBinding gives for the same index, whether or not that binding was
        // added.
        row.bindingID = fixedID(0x30, index);
        row.capability = ProvisioningCapability::cloudflareDNSEdit;
        row.templateID = "cloudflare.dns_edit.zone.v1";
        row.createdAt = kNow;
        document.provisionedResources.push_back(row);
        return document.provisionedResources.back();
    }

    // The item must already be in the document, because its account is copied and a missing id
    // throws. The number of existing reservations serves as the index, so the first gets 0 and the
    // second 1.
    void reserve(const UUID& vaultItemID) {
        document.vaultItemDeletionReservations.push_back(
            {fixedID(0x60,
                     static_cast<std::uint8_t>(document.vaultItemDeletionReservations.size())),
             vaultItemID, item(vaultItemID).keychainAccount, std::nullopt, kNow});
    }
};

}  // namespace quorvane::provisioningtest
