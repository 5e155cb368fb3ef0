#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/foundation/CoreTypes.hpp"

namespace quorvane {

// What one of the window's flows (Connect, Connect another, Replace credential, Reconnect)
// has just written for a connection, named by the window from what it wrote, never read
// back from the document: the broker verifies that and nothing else. A document whose rows
// no longer name exactly this when the broker reads them (another program rewrote them in
// between) is refused with nothing sent and nothing recorded.
struct WrittenConnection {
    enum class Flow { connect, replaceCredential, reconnect };
    // How the credential came to the flow: typed or pasted (or a key file), or an item of
    // the vault the owner chose.
    enum class Source { entered, keyFile, chosenItem };

    static constexpr std::size_t mostBindings = 4096;
    // The broker's refusal of rows rewritten since the flow wrote them reads "The connection
    // “road-org” changed while Quorvane verified it: another program rewrote it. …"; the
    // flow that wrote them takes them back, so the refusal ends in the words below.
    static constexpr std::string_view rewrittenMark = " changed while Quorvane verified it: ";
    static constexpr std::string_view takenBack =
        "Nothing was sent and your connection is as it was. Try again.";
    // The same of a new connection, which the flow takes back whole.
    static constexpr std::string_view takenBackNew =
        "Nothing was sent and no connection was kept. Try again.";
    // The refusal of a row whose value the keychain names as another item: "The vault item
    // “Staging deploy token” points at the value Quorvane saved as “Deploy bot token”: …".
    // The flow takes back what it wrote for it too.
    static constexpr std::string_view misnamedMark = " points at the value Quorvane saved as ";
    // The refusal of a chosen value saved before Quorvane named its values that no record of
    // the broker's ties to the item: "“Staging deploy token” was saved before Quorvane named
    // its values, so Quorvane cannot tell that the value is that item's. …". The flow takes
    // back what it wrote for it too.
    static constexpr std::string_view unnamedMark =
        " was saved before Quorvane named its values, so ";

    Flow flow = Flow::connect;
    Source source = Source::entered;
    // The provider's slug.
    std::string provider;
    UUID connectionID;
    // The connection's name as the window wrote or showed it.
    std::string connectionLabel;
    UUID vaultItemID;
    // The item's name, for the prompt of a chosen item.
    std::string vaultItemLabel;
    std::string keychainAccount;
    std::optional<UUID> credentialVersion;
    // The bindings through the connection as the flow left them: none for a connection
    // the flow made, those the window showed for one it changed.
    std::vector<UUID> bindingIDs;
    // The owner action the flow runs in, by a token only the window and the broker see:
    // the broker gives it back with the verification's passphrase prompt only when that
    // prompt tells nothing but what the action wrote, so the passphrase the owner typed for
    // the action may answer it. Empty: every prompt is put to the owner.
    std::string action;

    // {"flow","source","provider","connectionID","connectionLabel","vaultItemID","vaultItemLabel",
    // "keychainAccount","bindingIDs"} always, "credentialVersion" and "action" when present;
    // reading throws DecodingError, and so does a list of more than mostBindings bindings.
    nlohmann::json toJSON() const;
    static WrittenConnection fromJSON(const nlohmann::json& object);

    friend bool operator==(const WrittenConnection&, const WrittenConnection&) = default;
};

std::string_view rawValue(WrittenConnection::Flow flow) noexcept;
std::string_view rawValue(WrittenConnection::Source source) noexcept;

}  // namespace quorvane
