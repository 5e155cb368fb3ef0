#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/metadata/Connections.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/vault/VaultItem.hpp"

// The words and rules of the sheet that relabels a protected vault item or files it under
// another provider. Nothing here reads or touches a protected value.
namespace quorvane::EditVaultItemContent {

inline constexpr std::string_view title = "Edit protected item";
inline constexpr std::string_view cancel = "Cancel";
inline constexpr std::string_view save = "Save changes";
inline constexpr std::string_view labelTitle = "Label";
inline constexpr std::string_view labelAccessibleName = "Item label";
inline constexpr std::string_view providerTitle = "Provider";
inline constexpr std::string_view providerAccessibleName = "Provider this item is saved for";
inline constexpr std::string_view genericProvider = "Generic";

// What the help beside the title explains.
std::string helpMessage();

// The connections that use the item, in document order.
std::vector<Connection> connections(const QuorvaneMetadata& state, const UUID& itemID);
// Why the provider is fixed, naming the connections; none when no connection uses the item.
std::optional<std::string> connectionsNote(const std::vector<Connection>& connections);
// Something changed (the label untrimmed, or the provider) and the label is not blank.
bool canSave(const VaultItem& item, std::string_view label, const std::optional<Provider>& provider);
// The provider a save hands on: the item's own while connections use it.
std::optional<Provider> savedProvider(const VaultItem& item, const std::optional<Provider>& provider,
                                      bool hasConnections);

}  // namespace quorvane::EditVaultItemContent
