/*
 * Resolves the host name of each provider role from built-in defaults and the bundle settings.
 * from fills in the defaults and then lets take replace those with a valid entry; the static
 * accessors answer from one set built on first use and kept until exit, so later changes to the
 * settings have no effect.
 */
#include "QuorvaneProviders/routes/ProviderAPIHosts.hpp"

#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>

#include "QuorvanePlatform/BundleSettings.hpp"

namespace quorvane {

namespace {

// A plain DNS name: letters, digits, hyphens and dots, no port, no user, no path, so a
// setting can move a provider to another host and nothing else.
bool isHostName(std::string_view text) {
    if (text.empty() || text.size() > 253 || text.front() == '.' || text.back() == '.') {
        return false;
    }
    for (char c : text) {
        // Upper case is refused too, and the missing colon keeps ports out: "localhost" passes,
        // "localhost:8080" does not.
        const bool allowed =
            (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!allowed) {
            return false;
        }
    }
    return text.find("..") == std::string_view::npos;
}

// Leaves the host untouched unless the entry is a valid string, so the default must already be in
// place.
void take(const nlohmann::json& table, std::string_view key, std::string& host) {
    auto found = table.find(key);
    if (found != table.end() && found->is_string() &&
        isHostName(found->get_ref<const std::string&>())) {
        host = found->get<std::string>();
    }
}

const ProviderAPIHosts::Hosts& programHosts() {
    static const ProviderAPIHosts::Hosts hosts =
        ProviderAPIHosts::from(platform::BundleSettings::main());
    return hosts;
}

}  // namespace

ProviderAPIHosts::Hosts ProviderAPIHosts::from(const platform::BundleSettings& settings) {
    Hosts hosts;
    for (const Role& role : adapterRoles) {
        hosts.adapters.emplace(role.key, role.defaultHost);
    }
    if (auto table = settings.infoValue("QuorvaneProviderAPIHosts"); table && table->is_object()) {
        take(*table, "openai", hosts.openAI);
        take(*table, "cloudflare", hosts.cloudflare);
        take(*table, "vercel", hosts.vercel);
        take(*table, "github", hosts.github);
        // Only declared roles are looked up, so an unknown key in the settings adds nothing.
        for (auto& [role, host] : hosts.adapters) {
            take(*table, role, host);
        }
    }
    return hosts;
}

const std::string& ProviderAPIHosts::Hosts::adapter(std::string_view role) const {
    // The map's transparent comparison allows this lookup without building a string. The returned
    // reference lives as long as this Hosts.
    auto found = adapters.find(role);
    if (found == adapters.end()) {
        throw std::logic_error("No provider host is declared for the role " + std::string(role) +
                               ".");
    }
    return found->second;
}

const std::string& ProviderAPIHosts::openAI() {
    return programHosts().openAI;
}
const std::string& ProviderAPIHosts::cloudflare() {
    return programHosts().cloudflare;
}
const std::string& ProviderAPIHosts::vercel() {
    return programHosts().vercel;
}
const std::string& ProviderAPIHosts::github() {
    return programHosts().github;
}
const std::string& ProviderAPIHosts::adapter(std::string_view role) {
    return programHosts().adapter(role);
}

}  // namespace quorvane
