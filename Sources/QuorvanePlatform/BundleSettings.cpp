/*
 * Picks one source of build settings for the process, compiled-in text or a JSON file beside the
 * executable, and answers typed lookups on it. Both sources pass through fromJSON, so whatever is
 * not a JSON object ends as the empty settings. Lookups report a missing key as absent, and the
 * build channel turns that absence into the production channel, so a failed load falls to the
 * strict side.
 */
#include "QuorvanePlatform/BundleSettings.hpp"

#include <system_error>

#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "QuorvanePlatform/ServiceAccount.hpp"

namespace quorvane::platform {

namespace {

constexpr std::string_view buildChannelKey = "QuorvaneBuildChannel";
constexpr std::string_view signingInformationKey = "QuorvaneSigningInformation";

}  // namespace

const BundleSettings& BundleSettings::main() {
    static const BundleSettings settings = [] {
        // Whoever starts a set-user-ID program owns the folder beside it only if it is
        // installed carelessly, and owns its environment always: such a start trusts
        // neither, whatever the build.
        if (ServiceIdentity::secureExecution()) {
            return fromJSON(compiled());
        }
        std::error_code error;
        // The error_code overload reports failure without throwing; the empty path passed on then
        // makes forProgram return empty settings. A link to /opt/q/bin/tool gives
        // /opt/q/bin/quorvane-bundle.json.
        const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
        return forProgram(builtIn(), error || executable.empty()
                                         ? std::filesystem::path()
                                         : executable.parent_path() / fileName);
    }();
    return settings;
}

BundleSettings BundleSettings::forProgram(const std::optional<nlohmann::json>& builtIn,
                                          const std::filesystem::path& file) {
    // Presence alone decides: compiled text that failed to parse still counts as built in and
    // yields empty settings, never a fall back to the file.
    if (builtIn) {
        return fromJSON(*builtIn);
    }
    return file.empty() ? empty() : fromFile(file);
}

std::optional<nlohmann::json> BundleSettings::builtIn() {
#if defined(QUORVANE_PRODUCTION_CHANNEL)
    return compiled();
#else
    return std::nullopt;
#endif
}

nlohmann::json BundleSettings::compiled() {
    static constexpr std::string_view text =
#include "QuorvanePlatform/BuiltInBundleSettings.inc"
        ;
    // Written by the build itself; a text that does not parse is a broken build, and the
    // empty settings it then gives read as the production channel.
    return nlohmann::json::parse(text, nullptr, false);
}

BundleSettings BundleSettings::fromJSON(const nlohmann::json& object) {
    // Also catches the discarded value that compiled() returns when its text does not parse.
    if (!object.is_object()) {
        return empty();
    }
    return BundleSettings(object);
}

BundleSettings BundleSettings::fromFile(const std::filesystem::path& file) {
    Bytes bytes;
    try {
        bytes = files::readFile(file);
    } catch (const FileError&) {
        // Only FileError becomes empty settings; another exception type leaves this function.
        return empty();
    }
    const auto parsed = parseJSON(toString(bytes));
    return parsed ? fromJSON(*parsed) : empty();
}

BundleSettings BundleSettings::empty() {
    return BundleSettings(nlohmann::json::object());
}

std::optional<nlohmann::json> BundleSettings::infoValue(std::string_view key) const {
    const auto found = values_.find(std::string(key));
    if (found == values_.end()) {
        return std::nullopt;
    }
    // A key holding JSON null comes back as a present value that is null, distinct from a missing
    // key.
    return *found;
}

std::optional<std::string> BundleSettings::string(std::string_view key) const {
    const auto found = values_.find(std::string(key));
    // The type is tested first because get<std::string>() throws on a value of another type.
    if (found == values_.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

std::string BundleSettings::buildChannel() const {
    auto channel = string(buildChannelKey);
    if (!channel || channel->empty()) {
        return std::string(productionBuildChannel);
    }
    return *channel;
}

bool BundleSettings::isProductionChannel() const {
    // Exact, case-sensitive comparison: a declared "beta" gives false, while a declared number 7
    // reads as no channel and gives true.
    return buildChannel() == productionBuildChannel;
}

std::optional<nlohmann::json> BundleSettings::signingInformation() const {
    return infoValue(signingInformationKey);
}

}  // namespace quorvane::platform
