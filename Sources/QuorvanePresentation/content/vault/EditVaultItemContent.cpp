/*
 * Supplies the wording and the rules for editing an item's label and provider. The list from
 * connections feeds connectionsNote, which explains why the provider is locked, while
 * savedProvider applies that lock from a flag the caller passes. Nothing is stored here; the
 * caller performs the save.
 */
#include "QuorvanePresentation/content/vault/EditVaultItemContent.hpp"

#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"

namespace quorvane::EditVaultItemContent {

std::string helpMessage() {
    return std::string(PlatformWording::text(
        "Edit item sheet",
        "This changes how the item is labelled and filed. It does not touch the Keychain record, "
        "the stored value or its credential version, and Quorvane still cannot display the "
        "value."));
}

std::vector<Connection> connections(const QuorvaneMetadata& state, const UUID& itemID) {
    std::vector<Connection> using_;
    for (const Connection& connection : state.connections) {
        if (connection.vaultItemID == itemID) {
            using_.push_back(connection);
        }
    }
    return using_;
}

std::optional<std::string> connectionsNote(const std::vector<Connection>& connections) {
    if (connections.empty()) {
        return std::nullopt;
    }
    // Noun and verb change together: "1 connection uses this item" but "2 connections use this
    // item".
    const bool one = connections.size() == 1;
    std::vector<std::string> labels;
    labels.reserve(connections.size());
    for (const Connection& connection : connections) {
        labels.push_back(connection.label);
    }
    return "The provider is fixed while " + std::to_string(connections.size()) + " connection" +
           (one ? "" : "s") + " use" + (one ? "s" : "") + " this item: " +
           platform::text::joined(labels, ", ") +
           ". A connection's stored verification attests a capability for one provider, so "
           "re-filing the item would invalidate it rather than re-run it. Remove the connection "
           "first.";
}

bool canSave(const VaultItem& item, std::string_view label, const std::optional<Provider>& provider) {
    // Trimming serves only the blank test. The comparison below takes the label as typed, so
    // adding a space to the end counts as a change.
    if (platform::text::trimmed(label).empty()) {
        return false;
    }
    // An empty provider differs from one that holds a value, so clearing the provider alone is
    // enough to allow a save.
    return label != item.label || provider != item.provider;
}

std::optional<Provider> savedProvider(const VaultItem& item, const std::optional<Provider>& provider,
                                      bool hasConnections) {
    // While connections exist the picked provider is ignored, even an empty one, so a label edit
    // cannot re-file the item.
    return hasConnections ? item.provider : provider;
}

}  // namespace quorvane::EditVaultItemContent
