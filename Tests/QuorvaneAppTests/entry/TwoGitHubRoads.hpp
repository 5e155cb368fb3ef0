#pragma once

#include <string>
#include <vector>

#include "QuorvaneAppTests/entry/SeparatedInstallation.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "Support/FixedIDs.hpp"
#include "Support/MetadataDocumentBuilder.hpp"

// The owner's document of the walks in which an agent of the owner's user rewrites rows:
// two GitHub connections, road-org (road-org's token, bound to Road / Staging) and broad
// (the broad token, bound to Road / Production), both verified at `now`, and the deploy
// bot's token in the vault, never verified. The rows' ids are fixed, so that an agent's
// rewrite names them.
namespace quorvane::service_account_tests {

inline const std::string kBroadAccount = "quorvane.item.github.broad";
inline const std::string kBroadToken = "ghp_broadBROAD0123456789abcdefBROAD000";
inline const std::string kDeployAccount = "quorvane.item.deploy-bot";
inline const std::string kDeployToken = "ghp_deployDEPLOY0123456789abcdefDEPLOY";

// Written into `document`, with `more` vault items beside the three; the deploy bot's item
// is named `deployName`.
inline void writeTwoGitHubRoads(QuorvaneMetadata& document, Date now,
                                const std::string& deployName,
                                const std::vector<VaultItem>& more = {}) {
    MetadataDocumentBuilder builder;
    builder.verifiedGitHubRead(fixedID, now, kAccount);
    builder.item(MetadataDocumentBuilder::credentialItem(fixedID(10), "GitHub broad token",
                                                         Provider::github, kBroadAccount,
                                                         fixedID(11), now - 24h));
    builder.item(MetadataDocumentBuilder::credentialItem(
        fixedID(12), deployName, Provider::github, kDeployAccount, fixedID(13), now - 24h));
    for (const VaultItem& item : more) {
        builder.item(item);
    }
    builder.environment(fixedID(20), fixedID(1), "Production", EnvironmentSensitivity::production,
                        now - 24h);
    builder.appendTo(document);
    document.projects[0].name = "Road";
    document.connections[0].label = "road-org";
    Connection broad = document.connections[0];
    broad.id = fixedID(14);
    broad.label = "broad";
    broad.vaultItemID = fixedID(10);
    broad.verification->keychainAccount = kBroadAccount;
    broad.verification->credentialVersion = fixedID(11);
    document.connections.push_back(broad);
    Binding production = document.bindings[0];
    production.id = fixedID(15);
    production.environmentID = fixedID(20);
    production.connectionID = broad.id;
    document.bindings.push_back(production);
}

}  // namespace quorvane::service_account_tests
