// The shell's self-checks: the sidebar's manual order, the names-only structure export
// with the duplication of projects and folders, and the development-only quiet capture
// switch.
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneApp/selfcheck/AppSelfTests.hpp"
#include "QuorvaneWindow/selfcheck/SelfCheckText.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/metadata/NavigationStructure.hpp"
#include "QuorvaneCore/vault/VaultOrganization.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePresentation/development/DevelopmentRoutes.hpp"
#include "QuorvanePresentation/navigation/SidebarOrder.hpp"

namespace quorvane {

namespace {

using namespace selfcheck_text;

using Siblings = std::vector<std::string>;

constexpr std::string_view structureSuite = "Navigation structure boundary";
constexpr std::string_view quietSuite = "quiet capture mode";

}  // namespace

void AppSelfTests::sidebarOrderContracts() {
    SidebarOrder order(R"({"a":["deleted","3","3"]})");
    const Siblings siblings{"1", "2", "3"};
    check(order.ordered(siblings, "a") == Siblings{"3", "1", "2"}, sidebarSuite,
           "stale/duplicate preferences changed the sibling set");
    const std::string before = order.encoded();

    check(!order.move("foreign", "1", siblings, "a"), sidebarSuite, "accepted foreign drop");
    check(order.encoded() == before, sidebarSuite, "refused drop wrote preferences");

    check(order.move("2", "3", siblings, "a"), sidebarSuite, "valid reorder refused");
    const SidebarOrder reloaded(order.encoded());
    check(reloaded.ordered(siblings, "a") == Siblings{"2", "3", "1"}, sidebarSuite,
           "order did not survive reload");
    check(reloaded.ordered(siblings, "b") == Siblings{"1", "2", "3"}, sidebarSuite,
           "order crossed parent boundary");
    check(reloaded.ordered({"1", "4"}, "a") == Siblings{"1", "4"}, sidebarSuite,
           "deleted/new siblings failed reconciliation");
}

void AppSelfTests::navigationStructureContracts() {
    const Date now = platform::SystemClock::shared().now();
    // Every collection empty but the default vault, which the load-time repair puts in place
    // and the folders below need.
    QuorvaneMetadata document = QuorvaneMetadata::fresh(now);
    document.schemaVersion = 30;
    document.minimumAppBuild.reset();
    document.activeVaultID = Vault::defaultID;

    const Project source{UUID::random(), "Synthetic project", "/SENTINEL_PRIVATE_PATH", now};
    document.projects.push_back(source);
    const UUID sourceEnvironment = UUID::random();
    document.environments.emplace_back(sourceEnvironment, source.id, "Development",
                                       EnvironmentKind::local, "/SENTINEL_PRIVATE_PATH",
                                       EnvironmentSensitivity::development, now);
    const Folder synthetic = VaultOrganization::createFolder(
        document.activeVaultID, std::nullopt, "Synthetic folder", UUID::random(), document);
    VaultOrganization::createFolder(document.activeVaultID, synthetic.id, "Nested",
                                    UUID::random(), document);
    const VaultItem item(UUID::random(), "Sentinel", Provider::github,
                         "SENTINEL_CUSTODY_REFERENCE", UUID::random(), Vault::defaultID,
                         synthetic.id, VaultItem{}.storedType, std::vector<VaultItemField>{}, {},
                         now);
    document.vaultItems.push_back(item);
    Connection connection;
    connection.id = UUID::random();
    connection.provider = Provider::github;
    connection.label = "Sentinel connection";
    connection.vaultItemID = item.id;
    document.connections.push_back(connection);
    const std::vector<Grant> grants = document.grants;

    NavigationStructure::duplicateProject(source.id, document, now);
    const Project& copy = document.projects.back();
    check(copy.id != source.id && !copy.folder.has_value(), structureSuite,
           "copy kept identity/path");
    const Environment& copiedEnvironment = document.environments.back();
    check(copiedEnvironment.projectID == copy.id && !copiedEnvironment.rootPath.has_value() &&
               copiedEnvironment.id != sourceEnvironment,
           structureSuite, "environment retained path or identity");

    NavigationStructure::duplicateProject(source.id, document, now);
    std::set<std::string> names;
    for (const Project& project : document.projects) {
        names.insert(project.name);
    }
    check(names.size() == 3, structureSuite, "repeated duplication reused a name");

    NavigationStructure::duplicateFolder(synthetic.id, document);
    const auto nested = std::count_if(document.folders.begin(), document.folders.end(),
                                      [](const Folder& folder) { return folder.name == "Nested"; });
    check(document.folders.size() == 4 && nested == 2, structureSuite,
           "folder descendants did not copy");
    check(document.vaultItems == std::vector<VaultItem>{item} &&
               document.connections == std::vector<Connection>{connection} &&
               document.grants == grants && document.bindings.empty(),
           structureSuite, "copy changed custody/authority records");

    const std::vector<std::string> needles{"SENTINEL_PRIVATE_PATH",
                                           "SENTINEL_CUSTODY_REFERENCE",
                                           item.id.toString(),
                                           connection.id.toString(),
                                           "bindings",
                                           "keychainAccount",
                                           "grants"};
    const std::optional<NavigationStructure> exported[] = {
        NavigationStructure::project(source.id, document),
        NavigationStructure::folder(synthetic.id, document)};
    for (const std::optional<NavigationStructure>& structure : exported) {
        require(structure.has_value(), structureSuite, "a structure could not be exported");
        const std::string text = structure->toJSON().dump(-1, ' ', false,
                                                          nlohmann::json::error_handler_t::replace);
        for (const std::string& needle : needles) {
            check(text.find(needle) == std::string::npos, structureSuite,
                   "structure export exposed " + needle);
        }
        NavigationStructure::fromJSON(nlohmann::json::parse(text));
    }
}

void AppSelfTests::quietCaptureContracts() {
    const std::string variable(QuietCaptureMode::variable);
    const auto enabled = [&](std::optional<std::string> value,
                             std::optional<std::string> channel) {
        LaunchEnvironment environment;
        if (value) {
            environment[variable] = *value;
        }
        return QuietCaptureMode::isEnabled(environment, channel);
    };
    const std::string production(platform::productionBuildChannel);

    check(enabled("1", "development"), quietSuite,
           "QUORVANE_CAPTURE_QUIET=1 did not turn the mode on in a development build");
    check(enabled("1", std::nullopt), quietSuite,
           "QUORVANE_CAPTURE_QUIET=1 did not turn the mode on in an unsigned build");
    check(enabled("1", "adhoc"), quietSuite,
           "QUORVANE_CAPTURE_QUIET=1 did not turn the mode on in an ad-hoc build");
    check(enabled("  1 \n", "development"), quietSuite, "a padded 1 did not turn the mode on");
    for (const char* value : {"1", " 1 ", "true", "yes"}) {
        check(!enabled(value, production), quietSuite,
               std::string("a production-signed build honoured QUORVANE_CAPTURE_QUIET=") + value);
    }
    for (const char* value : {"", "  ", "0", "true", "yes", "on", "quiet", "2", "1 1"}) {
        check(!enabled(value, "development"), quietSuite,
               std::string("QUORVANE_CAPTURE_QUIET=\"") + value + "\" turned the mode on");
    }
    check(!enabled(std::nullopt, "development"), quietSuite,
           "the mode turned itself on with no variable set");
    const LaunchEnvironment longer{{variable + "LY", "1"}};
    check(!QuietCaptureMode::isEnabled(longer, std::optional<std::string>("development")),
           quietSuite, "a variable whose name merely starts with the switch's turned the mode on");
}

}  // namespace quorvane
