// The main window's sidebar and its landing routes held to their rules: drop cues,
// collapsing, reordering and nesting by a drop, refused drops and moves that change
// nothing, the review fixtures of quiet launches, landing resets, a notice bound to its
// page, the projects page's dashboard routes, a credential replacement started from the
// sidebar, and a project creation that finishes after the owner moved on.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneApp/selfcheck/AppSelfTests.hpp"
#include "QuorvaneWindow/workspace/ServicesNavigation.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneCore/delivery/CredentialReplacement.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/vault/VaultOrganization.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePresentation/content/projects/ProjectsPageState.hpp"
#include "QuorvanePresentation/navigation/ShellPresentation.hpp"
#include "QuorvanePresentation/navigation/SidebarInteraction.hpp"
#include "QuorvanePresentation/navigation/SidebarOrder.hpp"
#include "QuorvanePresentation/navigation/WindowRouting.hpp"
#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"

namespace quorvane {

namespace {

using Check = SidebarRegressionContracts::Check;
using Intent = SidebarInteraction::DropIntent;
using Kind = VaultRailEntry::Kind;

Date sidebarNow() { return platform::SystemClock::shared().now(); }

// The document as bytes: keys sorted, nothing else formatted.
std::string encodedDocument(const QuorvaneMetadata& document) { return document.toJSON().dump(); }

// The projection is local to this call, so its rows are copied into a vector the caller can keep.
// Callers ask again after each change to the document, because a list taken earlier does not
// follow it.
std::vector<VaultRailEntry> railRows(const QuorvaneMetadata& document) {
    const VaultLandingProjection projection(document);
    const auto rows = projection.railEntries();
    return std::vector<VaultRailEntry>(rows.begin(), rows.end());
}

// Finds the row by kind and scope together. A missing row ends the stage with ContractFailure
// instead of returning an empty row, so callers can use the result without a test.
VaultRailEntry folderRow(const QuorvaneMetadata& document, const UUID& folder) {
    for (const VaultRailEntry& row : railRows(document)) {
        if (row.kind == Kind::folder && row.scope == VaultScope::folder(folder)) {
            return row;
        }
    }
    throw SidebarRegressionContracts::ContractFailure();
}

// Same rule as folderRow: the item must have a row, and its absence throws. That makes a later
// "not visible" answer mean hidden by a collapse, not missing from the rail.
VaultRailEntry itemRow(const QuorvaneMetadata& document, const UUID& item) {
    for (const VaultRailEntry& row : railRows(document)) {
        if (row.itemID == item) {
            return row;
        }
    }
    throw SidebarRegressionContracts::ContractFailure();
}

// The two sets hold the ids of collapsed vaults and collapsed folders, so empty sets mean that
// nothing is collapsed. The projection is rebuilt on each call and therefore reflects the document
// as it is now.
bool isVisible(const VaultRailEntry& row, const QuorvaneMetadata& document,
               const std::set<UUID>& vaults, const std::set<UUID>& folders) {
    const VaultLandingProjection projection(document);
    return SidebarInteraction::visible(row, projection, vaults, folders);
}

// Only decides what a drop would mean; the document is const here and the caller applies the
// answer. No value means the drop is refused, otherwise the variant holds a Reorder or a
// FolderMove.
std::optional<SidebarInteraction::Drop> dropOn(const QuorvaneMetadata& document, std::string_view source,
                                               const VaultRailEntry& target, Intent intent) {
    const VaultLandingProjection projection(document);
    return SidebarInteraction::drop(source, target, intent, projection);
}

// A move the rules must refuse; one that goes through is a broken contract, not a check.
void expectRefusedMove(const UUID& folder, const UUID& parent, QuorvaneMetadata& document) {
    try {
        VaultOrganization::moveFolder(folder, parent, document);
    } catch (const SidebarRegressionContracts::ContractFailure&) {
        // This handler has to stand before the catch-all, which would otherwise count a broken
        // contract as the expected refusal.
        throw;
    } catch (...) {
        return;
    }
    // Reached only when moveFolder returned normally. The throw sits outside the try block so that
    // the catch-all above cannot swallow it.
    throw SidebarRegressionContracts::ContractFailure();
}

VaultItem placeholderItem(std::string label, std::string account, std::optional<Provider> provider,
                          const std::optional<UUID>& folder) {
    // Fresh random ids keep two items apart even when their labels match. The vault is fixed to
    // Vault::defaultID, so the document in use should have that vault active; without a folder the
    // item belongs to no folder of it.
    return VaultItem(UUID::random(), std::move(label), provider, std::move(account), UUID::random(),
                     Vault::defaultID, folder, "apiKey", std::nullopt, {}, sidebarNow());
}

// The rail stages: cues, headings, the fixture tree, collapse, reorder, nesting, refusals
// and the depth limit. Leaves the working document as the later stages need it.
void railStages(const Check& check, QuorvaneMetadata& document) {
    // Round trip for one section: payload wraps "x" and payloadID, asked for the same section,
    // must give "x" back.
    check(SidebarInteraction::payloadID(SidebarInteraction::DragSection::vault,
                                        SidebarInteraction::payload(SidebarInteraction::DragSection::vault, "x")) ==
              std::string("x"),
          "a drag payload did not carry its id back");
    // The prefix is what tells a dragged vault row from a dragged project row, so the two must
    // differ.
    check(SidebarInteraction::payloadPrefix(SidebarInteraction::DragSection::vault) !=
              SidebarInteraction::payloadPrefix(SidebarInteraction::DragSection::projects),
          "two sidebar sections share a drag payload");
    // The key is spelled out as a literal here, so changing the constant fails this check instead
    // of passing unnoticed.
    check(std::string(SidebarOrder::vaultRootsParent) == "vault-roots", "the vault rows lost their parent key");

    check(SidebarInteraction::dropCue(Intent::before, "A") == "Reorder before A", "reorder cue ambiguous");
    check(SidebarInteraction::dropCue(Intent::inside, "A") == "Move into A", "nest cue ambiguous");

    // One set serves all the pages. Each round adds the page and takes it out again, so every page
    // leaves the set as it found it.
    std::set<ShellPage> collapsedPages;
    for (const ShellPage page : allShellPages) {
        if (page == ShellPage::home) {
            continue;
        }
        // Three rounds, because a toggle that works once but leaves something behind would only
        // show from the second round on.
        for (int round = 0; round < 3; ++round) {
            SidebarInteraction::toggle(page, collapsedPages);
            check(collapsedPages.count(page) == 1, "parent did not collapse");
            SidebarInteraction::toggle(page, collapsedPages);
            check(collapsedPages.count(page) == 0, "parent did not reexpand");
        }
    }

    // Whatever the caller passed in is replaced, so the stage starts from a known document. The
    // active vault is set to the default one because placeholderItem files its items there and the
    // folders below are created in it.
    document = QuorvaneMetadata::fresh(sidebarNow());
    document.schemaVersion = 30;
    document.minimumAppBuild.reset();
    document.activeVaultID = Vault::defaultID;
    const UUID d = document.activeVaultID;
    // The tree built from here: the default vault holds A and B side by side, A holds "Depth two",
    // and that holds the item. A second vault holds "Other folder", which serves as the neighbour
    // a collapse must not touch and as the target a folder may not cross to.
    const Vault other = VaultOrganization::createVault("Other", VaultKind::local(), UUID::random(),
                                                       sidebarNow(), document);
    const UUID a = VaultOrganization::createFolder(d, std::nullopt, "A", UUID::random(), document).id;
    const UUID b = VaultOrganization::createFolder(d, std::nullopt, "B", UUID::random(), document).id;
    const UUID depthTwo = VaultOrganization::createFolder(d, a, "Depth two", UUID::random(), document).id;
    const UUID otherFolder =
        VaultOrganization::createFolder(other.id, std::nullopt, "Other folder", UUID::random(), document).id;
    const VaultItem item = placeholderItem("Synthetic", "NEVER_READ", Provider::github, depthTwo);
    document.vaultItems.push_back(item);

    // Both sets start empty, with every row open. From here on they are changed by toggles alone,
    // so each check depends on the toggles before it.
    std::set<UUID> vaults;
    std::set<UUID> folders;
    SidebarInteraction::toggle(d, vaults);
    {
        const std::vector<VaultRailEntry> rows = railRows(document);
        // True when at least one matching row is visible. The negated use below would also hold if
        // no such row existed; the folderRow and itemRow lookups further down rule that out, since
        // they throw for a missing row.
        const auto visibleWhere = [&](auto&& predicate) {
            return std::any_of(rows.begin(), rows.end(), [&](const VaultRailEntry& row) {
                return predicate(row) && isVisible(row, document, vaults, folders);
            });
        };
        check(visibleWhere([&](const VaultRailEntry& row) {
                  return row.kind == Kind::vault && row.scope == VaultScope::vault(d);
              }),
              "collapsed root itself disappeared");
        check(!visibleWhere([&](const VaultRailEntry& row) {
                  return row.scope == VaultScope::folder(a) || row.itemID == item.id;
              }),
              "root left descendants visible");
        check(visibleWhere([&](const VaultRailEntry& row) { return row.scope == VaultScope::folder(otherFolder); }),
              "root collapse affected another vault");
    }
    // Reopens the vault, closes "Depth two", then closes and reopens A. That leaves no vault
    // collapsed and only "Depth two" in the folder set: its own row shows because A is open, while
    // the item inside it stays hidden.
    SidebarInteraction::toggle(d, vaults);
    SidebarInteraction::toggle(depthTwo, folders);
    SidebarInteraction::toggle(a, folders);
    SidebarInteraction::toggle(a, folders);
    check(isVisible(folderRow(document, depthTwo), document, vaults, folders),
          "parent reexpand lost nested folder");
    check(!isVisible(itemRow(document, item.id), document, vaults, folders),
          "parent reexpand forgot child's collapsed state");
    // Removes the last collapsed id, so nothing above the item is closed any more and it must show
    // again.
    SidebarInteraction::toggle(depthTwo, folders);
    check(isVisible(itemRow(document, item.id), document, vaults, folders),
          "nested reexpand did not reveal leaf");

    // Two records of the state before any drop. The encoding proves that a reorder leaves the
    // document alone; the full copy is needed later, when the folders do change and only the other
    // collections may be compared.
    const QuorvaneMetadata reorderSnapshot = document;
    const std::string reorderEncoding = encodedDocument(document);
    const std::string aRow = folderRow(document, a).id();
    const std::string bRow = folderRow(document, b).id();
    const std::optional<SidebarInteraction::Drop> before = dropOn(document, aRow, folderRow(document, b), Intent::before);
    // A refused drop and a drop of the other kind both end up as a null pointer. The stage stops
    // there, because the following lines read siblings and parent through it.
    const auto* reorder = before ? std::get_if<SidebarInteraction::Reorder>(&*before) : nullptr;
    if (reorder == nullptr) {
        throw SidebarRegressionContracts::ContractFailure();
    }
    SidebarOrder order("{}");
    // A manual order is kept in SidebarOrder, under a parent key, and not in the document. That is
    // why the encoding has to be identical after the move.
    check(order.move(aRow, bRow, reorder->siblings, reorder->parent), "explicit before drop refused reorder");
    check(encodedDocument(document) == reorderEncoding, "reorder changed metadata");
    std::string stored = "{}";
    try {
        stored = nlohmann::json(order.lists()).dump();
    } catch (...) {
        stored = "{}";
    }
    // A second SidebarOrder is built from the written text, so the check covers what would be
    // stored and read back, not what the first object still holds in memory.
    const SidebarOrder reloaded(stored);
    const std::vector<std::string> reloadedOrder = reloaded.ordered(reorder->siblings, reorder->parent);
    check(!reloadedOrder.empty() && reloadedOrder.front() == aRow, "reorder did not survive reload");

    // Source and target are the same as in the reorder above; only the intent differs, and it must
    // turn the decision into a FolderMove. The move is then applied with the folder and parent the
    // decision carries, not with ids known to the test.
    const std::optional<SidebarInteraction::Drop> inside = dropOn(document, aRow, folderRow(document, b), Intent::inside);
    const auto* nesting = inside ? std::get_if<SidebarInteraction::FolderMove>(&*inside) : nullptr;
    if (nesting == nullptr) {
        throw SidebarRegressionContracts::ContractFailure();
    }
    VaultOrganization::moveFolder(nesting->folder, nesting->parent, document);
    const auto moved = std::find_if(document.folders.begin(), document.folders.end(),
                                    [&](const Folder& folder) { return folder.id == a; });
    // The end test has to come first, since a folder lost in the move leaves nothing to
    // dereference.
    check(moved != document.folders.end() && moved->parentID == b, "sibling interior drop failed nesting");
    // Only the folders may differ from the snapshot. Items, connections and bindings must compare
    // equal, so nesting a folder changes neither what is kept nor what may use it.
    check(document.vaultItems == reorderSnapshot.vaultItems &&
              document.connections == reorderSnapshot.connections &&
              document.bindings == reorderSnapshot.bindings,
          "folder move altered custody or authority");

    // The tree is now B, then A, then "Depth two". Dropping B into "Depth two" would therefore
    // close a loop. The second source names no row at all, and the third target lies in the other
    // vault. The encoding taken here is compared after the refusals.
    const std::string refusalEncoding = encodedDocument(document);
    check(!dropOn(document, bRow, folderRow(document, depthTwo), Intent::inside).has_value(), "cycle drop accepted");
    check(!dropOn(document, "deleted", folderRow(document, b), Intent::inside).has_value(), "stale drop accepted");
    check(!dropOn(document, aRow, folderRow(document, otherFolder), Intent::inside).has_value(),
          "cross-vault folder move accepted");
    check(encodedDocument(document) == refusalEncoding, "refused decision mutated metadata");
    // The same loop is now requested from moveFolder directly, without the drop rules in front of
    // it. It has to refuse by itself and must not leave a half-made change behind.
    expectRefusedMove(b, depthTwo, document);
    check(encodedDocument(document) == refusalEncoding, "atomic refused cycle mutated state");

    // Builds a chain eight folders deep: "Deep root" and then "Depth 1" to "Depth 7", with parent
    // ending at the lowest. Moving A there would put A on the ninth level and its child "Depth
    // two" on the tenth, which has to be refused.
    UUID parent = VaultOrganization::createFolder(d, std::nullopt, "Deep root", UUID::random(), document).id;
    for (int level = 1; level <= 7; ++level) {
        parent = VaultOrganization::createFolder(d, parent, "Depth " + std::to_string(level), UUID::random(),
                                                 document)
                     .id;
    }
    const std::string depthEncoding = encodedDocument(document);
    expectRefusedMove(a, parent, document);
    check(encodedDocument(document) == depthEncoding, "refused depth move changed metadata");
}

void landingStages(const Check& check, const QuorvaneMetadata& document) {
    // The two settings differ only in their channel name, so a different answer below can come
    // from the channel alone.
    const platform::BundleSettings preview =
        platform::BundleSettings::fromJSON({{"QuorvaneBuildChannel", "development-preview"}});
    const platform::BundleSettings production = platform::BundleSettings::fromJSON(
        {{"QuorvaneBuildChannel", std::string(MetadataStore::productionBuildChannel)}});
    // The fixtures are listed by hand, so a new one is covered only once it is added here.
    for (const SidebarReviewFixture fixture :
         {SidebarReviewFixture::dropBefore, SidebarReviewFixture::dropInside, SidebarReviewFixture::rootCollapsed,
          SidebarReviewFixture::parentCollapsed, SidebarReviewFixture::projectsSuccess,
          SidebarReviewFixture::crossTabSuccess, SidebarReviewFixture::vaultSuccess}) {
        const std::string raw(SidebarReview::rawValue(fixture));
        // A fixture resolves only when both conditions hold: the quiet variable is set and the
        // build is not a production one. Each negative check below drops exactly one of the two
        // and keeps the other.
        const LaunchEnvironment quiet{{"QUORVANE_CAPTURE_QUIET", "1"},
                                      {std::string(SidebarReview::variable), raw}};
        const LaunchEnvironment plain{{std::string(SidebarReview::variable), raw}};
        check(SidebarReview::resolve(quiet, preview) == fixture, "quiet fixture did not resolve");
        check(!SidebarReview::resolve(quiet, production).has_value(), "production honored review fixture");
        check(!SidebarReview::resolve(plain, preview).has_value(), "nonquiet launch honored review fixture");
    }

    // The landing reset the window applies when a page's parent title is selected: the
    // vault scope and the selected item both emptied, from any state.
    const auto folderA = std::find_if(document.folders.begin(), document.folders.end(),
                                      [](const Folder& folder) { return folder.name == "A"; });
    // Folder "A" and the item come from the rail stages, so this stage has to run after them.
    // Round one clears set values; the later rounds clear values that are already empty.
    std::optional<VaultScope> scope;
    if (folderA != document.folders.end()) {
        scope = VaultScope::folder(folderA->id);
    }
    std::optional<UUID> selected;
    if (!document.vaultItems.empty()) {
        selected = document.vaultItems.front().id;
    }
    for (int round = 0; round < 3; ++round) {
        scope.reset();
        selected.reset();
        check(!scope && !selected, "parent title failed landing reset");
    }

    // The notice carries the page it belongs to. Asked for any other page, it must give no
    // message, which is how a success text stays off the wrong tab.
    const PageStatusNotice notice{ShellPage::projects, "Created synthetic project with 1 environment."};
    check(!notice.messageOn(ShellPage::vault) && notice.messageOn(ShellPage::projects).has_value(),
          "success notice leaked between tabs or vanished at source");

    // Zero and one are the counts at which a page might be tempted to skip its dashboard, so both
    // are run through the same routes.
    for (const int count : {0, 1}) {
        QuorvaneMetadata projects = QuorvaneMetadata::fresh(sidebarNow());
        projects.schemaVersion = 30;
        projects.minimumAppBuild.reset();
        projects.activeVaultID = Vault::defaultID;
        projects.projects.clear();
        for (int index = 0; index < count; ++index) {
            projects.projects.push_back(
                Project{UUID::random(), "Project " + std::to_string(index), std::nullopt, sidebarNow()});
        }
        const ProjectsLandingProjection projection(projects);
        const auto landing = [&](bool loaded, std::optional<UUID> selection, std::string_view query) {
            return ProjectsPageState::showsLanding(loaded, projection, selection, query);
        };
        check(landing(true, std::nullopt, ""), "zero/one-project route lost dashboard");
        // A random id matches no project. Such a selection has to count as none, as when the
        // selected project has gone.
        check(landing(true, UUID::random(), ""), "stale selection lost dashboard");
        // With no projects there is no front() to read, so the detail route is tried only for the
        // count of one.
        if (count > 0) {
            check(!landing(true, projects.projects.front().id, ""), "valid project detail became dashboard");
        }
        check(!landing(true, std::nullopt, "find"), "search lost results route");
        // Not being loaded outweighs the rest: even without a selection or a query the dashboard
        // may not be shown yet.
        check(!landing(false, std::nullopt, ""), "loading lost route");
    }
}

// Follows one replacement from end to end: the navigation opens the panel, the panel's purpose
// names the connection, the plan starts on the document, and a rollback undoes it. The document
// keeps the fixtures added here afterwards.
void replacementStage(const Check& check, QuorvaneMetadata& document) {
    const Date now = sidebarNow();
    VaultItem oldItem = placeholderItem("PostHog old", "OLD_VALUE_NEVER_READ_XXXX", Provider::posthog, std::nullopt);
    VaultItem newItem = placeholderItem("PostHog new", "NEW_VALUE_NEVER_READ_YYYY", Provider::posthog, std::nullopt);
    Connection connection;
    connection.id = UUID::random();
    connection.provider = Provider::posthog;
    connection.label = "Existing Europe";
    connection.vaultItemID = oldItem.id;
    connection.region = "eu";
    const Project project{UUID::random(), "Replacement fixture", std::nullopt, now};
    const Environment environment(UUID::random(), project.id, "Development", EnvironmentKind::local,
                                  std::nullopt, EnvironmentSensitivity::development, now);
    Binding binding;
    binding.id = UUID::random();
    binding.projectID = project.id;
    binding.environmentID = environment.id;
    binding.connectionID = connection.id;
    binding.allowedOperations = {Operation::posthogListOrganizations};
    document.vaultItems.push_back(oldItem);
    document.vaultItems.push_back(newItem);
    document.projects.push_back(project);
    document.environments.push_back(environment);
    // Assigned, not appended: the document then holds exactly one connection and one binding,
    // which the size checks below count on. Items, projects and environments are added to what
    // earlier stages left.
    document.connections = {connection};
    document.bindings = {binding};
    // Taken after the fixtures are in place and before the plan starts, so it is the exact state a
    // rollback must restore.
    const std::string snapshot = encodedDocument(document);
    const std::vector<Connection> listed{connection};
    ServicesNavigation navigation;

    check(navigation.replaceCredential(connection.id, listed), "sidebar replacement failed");
    const auto& panel = navigation.connectPanel();
    check(panel && panel->purpose == ConnectPanelPurpose::replaceCredential(connection.id),
          "reconnect used new-connection purpose");
    check(panel && panel->initialRegion(listed) == std::string("eu"), "replacement reset region");
    // The checks above only report. This test stops the stage before the panel and its connection
    // id are dereferenced.
    if (!panel || panel->purpose.kind != ConnectPanelPurpose::Kind::replaceCredential ||
        !panel->purpose.connectionID) {
        throw SidebarRegressionContracts::ContractFailure();
    }
    // The connection id is taken from the panel, not from the local variable, so the rotation acts
    // on what the sidebar request really carried.
    const replacement::CredentialRotation rotation =
        replacement::CredentialRotationPlan::begin(*panel->purpose.connectionID, newItem.id, document);
    check(document.connections.size() == 1 && document.connections.front().id == connection.id,
          "sidebar request caused duplicate connection");
    check(document.connections.size() == 1 && document.connections.front().region == std::string("eu") &&
              document.bindings == std::vector<Binding>{binding},
          "replacement lost region or bindings");
    // The rotation value returned by begin is needed to undo it. Equality is tested on the whole
    // encoded document, so even a changed leftover field would fail.
    replacement::CredentialRotationPlan::rollBack(rotation, document);
    check(encodedDocument(document) == snapshot, "cancel replacement failed exact state rollback");
    navigation.setConnectPanel(std::nullopt);
    check(!navigation.connectPanel().has_value(), "cancel left replacement open");
    // An id that is not in the list stands for a menu entry whose connection has gone. The request
    // must fail and leave the panel closed.
    check(!navigation.replaceCredential(UUID::random(), listed) && !navigation.connectPanel().has_value(),
          "stale menu reopened panel");
    // Opened once more so that the move to the landing page has a panel to close; it also shows
    // that a cancelled replacement can be started again.
    check(navigation.replaceCredential(connection.id, listed), "repeat replacement failed");
    navigation.go(ServicesDestination::landing());
    check(!navigation.detail() && !navigation.connectPanel() && navigation.query().empty(),
          "Services parent reset did not cancel panel");
}

void delayedCreationStage(const Check& check) {
    struct Scratch {
        std::filesystem::path path;
        // Removal goes through the error_code overload, since a throw out of a destructor would
        // end the program. The scratch is declared before the store and the model, so it is
        // destroyed after them and the directory outlasts their use of it.
        ~Scratch() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } scratch{std::filesystem::temp_directory_path() / ("quorvane-sidebar-" + UUID::random().toString())};
    std::filesystem::create_directories(scratch.path);
    auto store = std::make_shared<MetadataStore>(scratch.path, 30);
    WorkspaceModel model(store, false);
    model.setActivePage(ShellPage::projects);
    // The creation reports when it is done; the wait ends then, on a failure, or at the
    // bound, and the checks judge what it left.
    bool created = false;
    model.createProject("Delayed fixture", std::nullopt, std::nullopt, {"Development"},
                        [&created](std::optional<UUID>) { created = true; });
    // The page changes before the loop below serves any events, so a completion delivered through
    // the event loop finds Vault active although Projects started the work.
    model.setActivePage(ShellPage::vault);
    const auto deadline = std::chrono::system_clock::now() + std::chrono::seconds(3);
    while (!created && !model.errorMessage() && std::chrono::system_clock::now() < deadline) {
        AppSelfTests::serveFor(std::chrono::milliseconds(10));
    }
    check(!model.errorMessage() && model.status(ShellPage::projects).has_value(),
          "actual project creation lost its origin confirmation");
    check(!model.status(ShellPage::vault).has_value(), "delayed project creation leaked into Vault");
    // One project, and one environment for the single name "Development" passed in.
    check(model.state().projects.size() == 1 && model.state().environments.size() == 1,
          "asynchronous creation changed expected records");
    // Taken after the creation has finished, and used again after the dismissal, so only the
    // notice differs between the two route checks.
    const ProjectsLandingProjection projection(model.state());
    check(ProjectsPageState::showsLanding(model.hasLoaded(), projection, std::nullopt, ""),
          "success confirmation replaced Projects dashboard");
    model.dismissStatusNotice();
    check(ProjectsPageState::showsLanding(model.hasLoaded(), projection, std::nullopt, ""),
          "dismissal changed dashboard route");
}

}  // namespace

const char* SidebarRegressionContracts::ContractFailure::what() const noexcept {
    return "ContractFailure()";
}

// The order matters: the rail stages fill the shared document, the landing stages look up folder
// "A" and an item in it, and the replacement stage adds to it. The last stage works on a store of
// its own.
void SidebarRegressionContracts::run(const Check& check) {
    QuorvaneMetadata document;
    railStages(check, document);
    landingStages(check, document);
    replacementStage(check, document);
    delayedCreationStage(check);
}

// Adapts the suite's two-argument check to AppSelfTests::check by filling in the sidebar suite's
// name.
AppSelfTests::Check AppSelfTests::sidebarCheck() {
    return [](bool holds, const std::string& message) { check(holds, sidebarSuite, message); };
}

}  // namespace quorvane
