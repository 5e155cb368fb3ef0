#pragma once

#include <string>

#include "QuorvaneProviders/adapters/AdapterSupport.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"

namespace quorvane {

// Discord with a bot token, sent with Discord's "Bot" scheme and the bot user agent
// Discord requires: the bot user the token belongs to and the servers it is in. Built
// once on first use; immutable.
struct DiscordAdapter {
    DiscordAdapter() = delete;

    // discordCurrentUser, discordListGuilds.
    static const AdapterSupport::Routes& routes();
    static const ProviderAdapterManifest& manifest();
    static const CatalogData::SupportEntry& catalogEntry();

    // "DiscordBot (" the makers' site ", 2.0)": nothing secret.
    static std::string agent();
};

}  // namespace quorvane
