// Provider regions from this build's catalog to the connection record and the pages: the
// catalog's regions and the record's documented ids are one table, the region picker shows
// only where there is a choice, only a documented non-primary id is stored, the connected
// page names the region it reaches, and the reconnect warning says what a region change
// costs. Beside them, the provisioned token's four states, the fourth being revoked with
// its value not yet swept, and the revocation status message that ends with the shared
// effect sentence.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneApp/selfcheck/AppSelfTests.hpp"
#include "QuorvaneWindow/selfcheck/SelfCheckText.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneCore/broker/WrittenConnection.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/provisioning/ProviderResourceRevocation.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePresentation/content/connect/ConnectPanelController.hpp"
#include "QuorvanePresentation/content/services/ConnectedProviderContent.hpp"
#include "QuorvanePresentation/projections/ProviderRegionChoice.hpp"
#include "QuorvanePresentation/projections/ProvisioningProjections.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"

namespace quorvane {

namespace {

using namespace selfcheck_text;

// Checks region handling and provisioned-token wording by building small fixtures in memory and
// comparing what the catalog, the connect panel and the page projections say about them. The
// region contracts each build a RegionCatalogue, take a provider from it, and read either a panel
// made by regionPanel or the connected page's rows. The token contract walks one resource through
// its timestamps, and the last contract compares finished message strings. The contracts share no
// mutable state, so none depends on another having run first. Failures are reported under this one
// suite name.
constexpr std::string_view regionSuite = "D44 regions and the swept value";

void regionCheck(bool holds, std::string_view message) {
    AppSelfTests::check(holds, regionSuite, message);
}

// For conditions that the code after it relies on, as opposed to regionCheck, which states a
// result under test.
void regionGuard(bool holds, std::string_view message) {
    AppSelfTests::require(holds, regionSuite, message);
}

// The catalog's providers that an adapter connects, split by whether they have a choice
// of region.
struct RegionCatalogue {
    // Providers with two or more regions. The contracts treat the first region as the primary one
    // and the last as a secondary one, which only works from two upwards.
    std::vector<CatalogProvider> regional;
    // Providers with one region or none listed; both count as having no choice.
    std::vector<CatalogProvider> single;

    RegionCatalogue() {
        for (const CatalogProvider& provider : ServiceCatalog::current().providers) {
            // The contracts dereference implemented without testing it, so a provider that lacks
            // it must stay out of both lists.
            if (!provider.implemented) {
                continue;
            }
            (provider.regions.size() >= 2 ? regional : single).push_back(provider);
        }
        // The contracts call front() on these lists, which is undefined on an empty vector, so
        // both must hold at least one provider before any contract goes on.
        regionGuard(!regional.empty() && !single.empty(),
                    "this build's catalog has no regional provider or no single-region one");
    }
};

// The panel's model, never asked for anything: the region rules read the request alone.
class RegionPanelModel final : public ConnectPanelModel {
  public:
    // Hands out a default-constructed document with no fixture rows in it, so a connection id
    // given to a panel here matches nothing the contracts have stored.
    const QuorvaneMetadata& state() const override { return document_; }
    // This override and the ones after it drop their callbacks unanswered. A flow that waits for
    // an answer would therefore not finish over this model; it suits only contracts that set a
    // region and read the panel back.
    void saveProtectedItem(const std::string&, Provider, platform::SecureBytes, const std::string&,
                           Outcome<VaultItem>) override {}
    void createConnection(Provider, const VaultItem&, const std::string&, const std::optional<std::string>&,
                          Outcome<Connection>) override {}
    void reconnectConnection(const Connection&, const std::optional<std::string>&, const VaultItem&,
                             const std::optional<replacement::ReplacedCredential>&,
                             Outcome<Connection>) override {}
    void beginCredentialRotation(const UUID&, const VaultItem&,
                                 const std::optional<replacement::ReplacedCredential>&,
                                 Outcome<replacement::CredentialRotation>) override {}
    void verifyConnection(const WrittenConnection&, std::function<void(std::exception_ptr)>) override {}
    void rollBackCredentialRotation(const replacement::CredentialRotation&, std::function<void()>) override {}
    void deleteOwnVaultItem(const OwnValues&, Told) override {}
    void discardFailedConnectAttempt(const std::optional<UUID>&, const std::optional<VaultItem>&,
                                     const std::string&, const std::string&,
                                     std::function<void()>) override {}
    void takeBackRefusedRows(const std::optional<UUID>&, const std::optional<UUID>&,
                             std::function<void()>) override {}
    void restoreSavedItemRow(const VaultItem&, Outcome<VaultItem>) override {}
    void setSeededAllowedOperations(const UUID&, std::set<Operation>) override {}

  private:
    QuorvaneMetadata document_;
};

// Makes the controller but neither prepares nor configures it, so only the request and later
// setRegion calls shape what it reports. The model goes in by reference: callers declare it before
// the panel, so it is destroyed after it.
std::shared_ptr<ConnectPanelController> regionPanel(const CatalogProvider& provider, ConnectPanelPurpose purpose,
                                                    RegionPanelModel& model) {
    return ConnectPanelController::make(ConnectPanelRequest::fresh(provider, std::move(purpose)), model, {});
}

// Keeps the catalog's order, which the callers depend on: for regions a, b and c the result is {a,
// b, c}, with front() used as the primary id and back() as a secondary one.
std::vector<std::string> regionIDs(const CatalogProvider& provider) {
    std::vector<std::string> ids;
    for (const ProviderRegion& region : provider.regions) {
        ids.push_back(region.id);
    }
    return ids;
}

// Needs a provider whose implemented value is set, as the ones in RegionCatalogue are. An absent
// region stands for the primary one.
Connection regionConnection(const CatalogProvider& provider, std::optional<std::string> region) {
    Connection connection;
    connection.id = UUID::random();
    connection.provider = *provider.implemented;
    connection.label = provider.name;
    connection.vaultItemID = UUID::random();
    // Starting from verified lets whatGoesOnTheRecord see a reconnect take that state away.
    connection.state = ConnectionState::verified;
    connection.region = std::move(region);
    return connection;
}

// Returns the value of the first row with this label. Nullopt means that no such row exists, which
// keeps a missing row apart from a row whose value is empty.
std::optional<std::string> rowValue(const std::vector<ConnectedProviderContent::Row>& rows, std::string_view label) {
    for (const ConnectedProviderContent::Row& row : rows) {
        if (row.label == label) {
            return row.value;
        }
    }
    return std::nullopt;
}

// A token as it stands before any revocation: revocationFailedAt, revokedAt and valueSweptAt are
// left untouched, and the contract sets them one after another. The ids are random and refer to no
// stored rows.
ProvisionedResource provisionedToken() {
    ProvisionedResource resource;
    resource.id = UUID::random();
    resource.provider = Provider::cloudflare;
    resource.providerResourceID = "tok_fixture";
    resource.vaultItemID = UUID::random();
    resource.connectionID = UUID::random();
    resource.projectID = UUID::random();
    resource.environmentID = UUID::random();
    resource.bindingID = UUID::random();
    resource.templateID = "fixture-template";
    resource.createdAt = platform::SystemClock::shared().now();
    return resource;
}

}  // namespace

// Compares the connection side's region ids with the catalog's for each regional provider. The
// comparison is against an ordered list, so the same ids in another order fail too; that matters
// because the first one is the primary.
void ConnectionRegionViewContracts::theTwoTablesAgree() {
    const RegionCatalogue catalogue;
    for (const CatalogProvider& provider : catalogue.regional) {
        const std::vector<std::string> ids = regionIDs(provider);
        regionCheck(ProviderRegionDirectory::documentedIDs(*provider.implemented) == ids,
                    provider.id + "'s catalog regions " + listed(ids) + " are not the ids its connections may record");
        regionCheck(ProviderRegionDirectory::primaryID(*provider.implemented) == std::optional<std::string>(ids.front()),
                    provider.id + "'s primary region is not its catalog's first");
    }
    // The single-region providers are folded into one flag and reported once. After the first
    // mismatch the && stops asking the directory about the rest.
    bool singleAgree = true;
    for (const CatalogProvider& provider : catalogue.single) {
        // Zero and one documented ids both pass, since neither gives a connection anything to
        // choose between.
        singleAgree = singleAgree && ProviderRegionDirectory::documentedIDs(*provider.implemented).size() < 2;
    }
    regionCheck(singleAgree, "a provider with one region in the catalog documents several for its connections");
}

// Runs the same regional provider through three purposes: connecting and moving region must show
// the picker, replacing the credential must not. Providers without a choice must not show it even
// when connecting.
void ConnectionRegionViewContracts::thePickerIsOfferedOnlyWhereThereIsAChoice() {
    const RegionCatalogue catalogue;
    RegionPanelModel model;
    const CatalogProvider& regional = catalogue.regional.front();
    const CatalogProvider& single = catalogue.single.front();
    regionCheck(regionPanel(regional, ConnectPanelPurpose::connect(), model)->showsRegionSection(),
                "connecting " + regional.id + " offers no region picker");
    // The random id belongs to no connection in the model's document, and the picker is still
    // expected: the provider and the purpose have to be enough to decide it.
    regionCheck(regionPanel(regional, ConnectPanelPurpose::reconnectRegion(UUID::random()), model)->showsRegionSection(),
                "moving a " + regional.id + " connection to another region offers no region picker");
    regionCheck(!regionPanel(regional, ConnectPanelPurpose::replaceCredential(UUID::random()), model)->showsRegionSection(),
                "replacing a credential offers a region picker although the region stays");
    bool noSinglePicker = true;
    for (const CatalogProvider& provider : catalogue.single) {
        noSinglePicker = noSinglePicker && !regionPanel(provider, ConnectPanelPurpose::connect(), model)->showsRegionSection();
    }
    regionCheck(noSinglePicker, "a provider without a choice of region offers a region picker");
    // The other half of this rule is in theReconnectSentence, where the reconnectRegion purpose
    // must turn the note into a warning.
    regionCheck(!regionPanel(single, ConnectPanelPurpose::connect(), model)->regionNoteIsWarning(),
                "connecting warns as if the region were being changed");
}

// Uses one panel for three choices, each setRegion replacing the one before. With ids {a, b},
// choosing a must store nothing, choosing b must store b, and choosing b-not-documented must make
// storedRegion throw.
void ConnectionRegionViewContracts::whatGoesOnTheRecord() {
    const RegionCatalogue catalogue;
    RegionPanelModel model;
    const CatalogProvider& provider = catalogue.regional.front();
    const std::vector<std::string> ids = regionIDs(provider);
    const auto panel = regionPanel(provider, ConnectPanelPurpose::connect(), model);
    panel->setRegion(ids.front());
    regionCheck(!panel->storedRegion(), "the primary region is written on the record instead of left absent");
    panel->setRegion(ids.back());
    regionCheck(panel->storedRegion() == std::optional<std::string>(ids.back()),
                "a documented secondary region does not reach the record as its id");
    bool refused = false;
    // Appending to a documented id gives one that still starts like a valid region, so a match on
    // the prefix alone would not pass. The setter stands outside the try block: the refusal is
    // expected when the stored value is read, not when the choice is made.
    panel->setRegion(ids.back() + "-not-documented");
    try {
        (void)panel->storedRegion();
    } catch (const QuorvaneError&) {
        refused = true;
    }
    regionCheck(refused, "an undocumented region id would reach the record");
    // Repair differs from storedRegion in how it treats an unknown id: it drops the id instead of
    // throwing, so a record with such a region falls back to the absent value that means the
    // primary region.
    regionCheck(ProviderRegionDirectory::repaired(std::string("nowhere"), *provider.implemented) == std::nullopt &&
                    ProviderRegionDirectory::repaired(ids.back(), *provider.implemented) ==
                        std::optional<std::string>(ids.back()),
                "the load-time repair keeps an undocumented region or drops a documented one");
    // Begins with no region and a verified state, so both halves of the check below need the
    // reconnect to have changed something.
    Connection connection = regionConnection(provider, std::nullopt);
    connection.reconnect(ids.back(), std::nullopt, UUID::random());
    regionCheck(connection.region == std::optional<std::string>(ids.back()) &&
                    connection.state == ConnectionState::unverified,
                "a reconnect does not store the new region or leaves the connection verified");
}

void ConnectionRegionViewContracts::whatIsRendered() {
    const RegionCatalogue catalogue;
    const CatalogProvider& provider = catalogue.regional.front();
    // A reference into the local catalogue through provider, so the catalogue has to stay alive
    // until the last use. With at least two regions, back() is a different entry from front().
    const ProviderRegion& secondary = provider.regions.back();
    regionCheck(ProviderRegionChoice::label(secondary.id, provider) == std::optional<std::string>(secondary.label),
                "a stored region does not render as its own label");
    regionCheck(ProviderRegionChoice::label(std::nullopt, provider) ==
                    std::optional<std::string>(provider.regions.front().label),
                "no stored region does not render as the primary region");
    // Display does not repair: an unknown id must show the fixed unknown text, because showing the
    // primary region's label would hide what the record holds.
    regionCheck(ProviderRegionChoice::label(std::string("nowhere"), provider) ==
                    std::optional<std::string>(ProviderRegionChoice::unknownRegion),
                "an undocumented region renders as another region");
    const QuorvaneMetadata document;
    const auto rows = ConnectedProviderContent::connectionRows(provider, regionConnection(provider, secondary.id), document);
    // The row must be exactly the label, a middle dot with a space on each side, and then the API
    // host; a label without its host fails.
    regionCheck(rowValue(rows, "Region") == std::optional<std::string>(secondary.label + " \u00b7 " + secondary.apiHost),
                "the connected page does not name the region and the host it reaches");
    const CatalogProvider& single = catalogue.single.front();
    const auto singleRows = ConnectedProviderContent::connectionRows(single, regionConnection(single, std::nullopt), document);
    // The row has to be missing altogether, not merely blank, and the label lookup must give
    // nullopt even though an absent region means the primary one for regional providers.
    regionCheck(!rowValue(singleRows, "Region") && !ProviderRegionChoice::label(std::nullopt, single),
                "a provider without a choice of region is labelled with one");
}

// Tests the region-change warning in both places that show it, the connected page and the panel
// opened for a region move.
void ConnectionRegionViewContracts::theReconnectSentence() {
    const RegionCatalogue catalogue;
    RegionPanelModel model;
    const CatalogProvider& provider = catalogue.regional.front();
    const std::optional<std::string> warning = ConnectedProviderContent::regionWarning(provider);
    // Testing warning first keeps the dereferences that follow from running on an empty optional.
    // The fixed phrases are looked for inside the text, so the words around them may change while
    // these two statements must stay.
    regionCheck(warning && contains(*warning, provider.name) &&
                    contains(*warning, "needs the credential issued for that region") &&
                    contains(*warning, "stays unverified until the new credential is checked"),
                "the reconnect warning does not say a region change needs that region's credential");
    const auto panel = regionPanel(provider, ConnectPanelPurpose::reconnectRegion(UUID::random()), model);
    regionCheck(panel->regionNoteIsWarning(), "the region move's note is not a warning");
    // Case is ignored, so one place may capitalise the sentence differently, but any other
    // difference in wording or punctuation fails.
    regionCheck(warning && lower(panel->regionNote()) == lower(*warning), "the panel and the connected page word the reconnect differently");
    regionCheck(!ConnectedProviderContent::regionWarning(catalogue.single.front()),
                "a provider without a choice of region warns about changing it");
}

// Sets one more timestamp before each new row and keeps the earlier ones, as follows: none set is
// live, a failure time is failed, a revocation time is unswept, and a sweep time is swept.
// Revoking must be offered in the first two states and refused in the third.
void ConnectionRegionViewContracts::theFourthProvisionedState() {
    ProvisionedResource resource = provisionedToken();
    const ProvisionedResourceRow live(resource, std::string("Edge token"));
    regionCheck(live.statusLabel() == "Live" && live.canRevoke() && !live.custodyNote(),
                "a live token does not read live or cannot be revoked");
    // The creation time is reused for the later events because the expected labels depend on which
    // times are present, not on their values.
    resource.revocationFailedAt = resource.createdAt;
    const ProvisionedResourceRow failed(resource, std::string("Edge token"));
    regionCheck(failed.statusLabel() == "Revocation failed \u2014 may still be live" && failed.canRevoke(),
                "a failed revocation does not say the token may still be live or cannot be tried again");
    // The failure time stays set, so this step also requires a recorded revocation to outrank an
    // earlier failed attempt.
    resource.revokedAt = resource.createdAt;
    const ProvisionedResourceRow unswept(resource, std::string("Edge token"));
    regionCheck(unswept.hasUnsweptValue() &&
                    unswept.statusLabel() == "Revoked \u2014 the local value could not be deleted",
                "a revoked token whose value was not swept does not say so");
    regionCheck(!unswept.canRevoke() && unswept.custodyNote() &&
                    contains(*unswept.custodyNote(), "could not be deleted from this computer"),
                "an unswept token may be revoked twice or its custody note hides the kept value");
    resource.valueSweptAt = resource.createdAt;
    const ProvisionedResourceRow swept(resource, std::string("Edge token"));
    // Finding the text at position 0 is a prefix test. The trailing space matters little against
    // the failed label, which begins with Revocation, but the unswept label passes this prefix as
    // well; hasUnsweptValue and the custody note tell those two apart.
    regionCheck(!swept.hasUnsweptValue() && swept.statusLabel().rfind("Revoked ", 0) == 0 &&
                    swept.custodyNote() == std::optional<std::string>("Its protected value was deleted from this computer."),
                "a revoked and swept token reads as anything but revoked with its value deleted");
    // The set drops duplicates, so four entries mean four different labels. The rows are asked
    // again after the resource has reached its last state, so each must also have kept the state
    // it was built from.
    const std::set<std::string> labels{live.statusLabel(), failed.statusLabel(), unswept.statusLabel(),
                                       swept.statusLabel()};
    regionCheck(labels.size() == 4, "two of the four provisioned states read alike");
}

void ConnectionRegionViewContracts::theRevocationStatusMessageReadsTheConstant() {
    const std::string effect(ProviderResourceRevocationDisclosure::effectSentence);
    const std::string confirmed = WorkspaceModel::revocationStatusMessage("Edge token", true);
    const std::string unconfirmed = WorkspaceModel::revocationStatusMessage("Edge token", false);
    const auto endsWithEffect = [&](const std::string& message) {
        // The size test comes first because the subtraction is unsigned: a message of 10
        // characters and an effect of 12 would wrap to a huge position, and compare would throw.
        // Being strictly longer also means that the effect sentence alone is not enough.
        return message.size() > effect.size() && message.compare(message.size() - effect.size(), effect.size(), effect) == 0;
    };
    regionCheck(endsWithEffect(confirmed) && endsWithEffect(unconfirmed),
                "the revocation status message does not end with the revocation's effect sentence");
    // Both openings are pinned from position 0 up to the full stop, so the outcome and the token's
    // label must come before anything else in the message.
    regionCheck(confirmed.rfind("Cloudflare confirmed the revocation of Edge token.", 0) == 0,
                "a confirmed revocation's message does not say the provider confirmed it");
    regionCheck(unconfirmed.rfind("Cloudflare did not confirm the revocation of Edge token.", 0) == 0,
                "an unconfirmed revocation's message reads as confirmed");
}

}  // namespace quorvane
