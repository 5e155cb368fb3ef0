#include "Support/FixtureWriter.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCore/broker/DurableReceipt.hpp"
#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/inventory/InventoryRecords.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/vault/VaultItemTypes.hpp"

namespace quorvane::testing {

namespace {

using namespace std::chrono_literals;

constexpr std::array<std::string_view, 5> kItemWords = {"Deploy", "Billing", "Staging",
                                                        "Backup", "Analytics"};

Date daysBefore(Date now, int days, int minutes = 0) {
    return now - std::chrono::hours(24 * days) - std::chrono::minutes(minutes);
}

// The document stores whole seconds, so dates are cut to them before they are stored:
// a date read back then equals the date written.
Date wholeSeconds(Date date) {
    return std::chrono::time_point_cast<std::chrono::seconds>(date);
}

std::string readAll(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(std::filesystem::file_size(path)), '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return bytes;
}

void writeAll(const std::filesystem::path& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "open " + path.string());
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t step = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (step < 0 && errno == EINTR) {
            continue;
        }
        if (step <= 0) {
            const int error = errno;
            ::close(fd);
            throw std::system_error(error, std::generic_category(), "write " + path.string());
        }
        written += static_cast<std::size_t>(step);
    }
    ::close(fd);
}

std::string accountOf(const UUID& item) {
    return "item." + item.toString();
}

enum class Fields { fromTemplate, single };

// An item of `type`. With the template's fields, secret fields get an account of their
// own and plain fields a short text; otherwise the item has its type's single default
// field, as an imported item does.
VaultItem itemOf(std::uint32_t index, const VaultItemType& type, std::string label,
                 std::optional<Provider> provider, const UUID& vault,
                 const std::optional<UUID>& folder, Date createdAt,
                 Fields shape = Fields::fromTemplate) {
    const UUID id = FixtureWriter::id(FixtureWriter::Kind::item, index);
    const UUID version = FixtureWriter::id(FixtureWriter::Kind::itemVersion, index);
    const std::string account = accountOf(id);
    if (shape == Fields::single) {
        return VaultItem(id, std::move(label), provider, account, version, vault, folder,
                         type.rawName(), std::nullopt, {}, wholeSeconds(createdAt));
    }
    std::vector<VaultItemField> fields;
    std::uint32_t fieldIndex = index * 8;
    bool primaryTaken = false;
    for (const VaultItemFieldTemplate& entry : type.fieldTemplate()) {
        const UUID fieldID = FixtureWriter::id(FixtureWriter::Kind::field, fieldIndex++);
        if (entry.isSecret) {
            // The first secret field holds the item's own account, the others their own.
            const std::string fieldAccount =
                primaryTaken ? account + "." + fieldID.toString() : account;
            fields.push_back(VaultItemField::secret(fieldID, entry.key, fieldAccount,
                                                    primaryTaken ? std::nullopt
                                                                 : std::optional<UUID>(version)));
            primaryTaken = true;
        } else {
            fields.push_back(VaultItemField::plain(fieldID, entry.key, label + " " + entry.key));
        }
    }
    std::optional<std::vector<VaultItemField>> stored;
    if (!fields.empty()) {
        stored = std::move(fields);
    }
    return VaultItem(id, std::move(label), provider, account, version, vault, folder,
                     type.rawName(), std::move(stored), {}, wholeSeconds(createdAt));
}

struct Layout {
    std::vector<UUID> vaults;
    // Every folder, of every vault, with its vault.
    std::vector<std::pair<UUID, UUID>> folders;
};

// Two vaults: the default one and "Work", with a tree three deep in each.
Layout writeVaults(QuorvaneMetadata& document, Date now, FixtureCounts& counts) {
    Layout layout;
    const UUID work = FixtureWriter::id(FixtureWriter::Kind::vault, 1);
    document.vaults.push_back(
        Vault(work, "Work", VaultKind::local(), wholeSeconds(daysBefore(now, 90))));
    layout.vaults = {QuorvaneMetadata::defaultVaultID, work};

    struct Node {
        std::uint32_t index;
        int vault;
        std::optional<std::uint32_t> parent;
        const char* name;
        std::int64_t sortOrder;
    };
    static constexpr std::array<Node, 9> nodes = {{
        {0, 0, std::nullopt, "Side projects", 0},
        {1, 0, 0, "Games", 0},
        {2, 0, 1, "Prototypes", 0},
        {3, 0, std::nullopt, "Household", 1},
        {4, 1, std::nullopt, "Clients", 0},
        {5, 1, 4, "Acme", 0},
        {6, 1, 5, "Launch", 0},
        {7, 1, 4, "Globex", 1},
        {8, 1, std::nullopt, "Infrastructure", 1},
    }};
    for (const Node& node : nodes) {
        const UUID id = FixtureWriter::id(FixtureWriter::Kind::folder, node.index);
        const UUID vault = layout.vaults[static_cast<std::size_t>(node.vault)];
        std::optional<UUID> parent;
        if (node.parent) {
            parent = FixtureWriter::id(FixtureWriter::Kind::folder, *node.parent);
        }
        document.folders.emplace_back(id, vault, parent, node.name, node.sortOrder);
        layout.folders.emplace_back(id, vault);
    }
    counts.vaults = document.vaults.size();
    counts.folders = document.folders.size();
    return layout;
}

struct ProjectRows {
    std::vector<UUID> projects;
    std::vector<UUID> environments;
};

ProjectRows writeProjects(QuorvaneMetadata& document, Date now, FixtureCounts& counts) {
    ProjectRows rows;
    static constexpr std::array<const char*, 3> projectNames = {"Website", "Mobile API",
                                                                "Data pipeline"};
    static constexpr std::array<std::pair<const char*, EnvironmentSensitivity>, 3> environments =
        {{{"Production", EnvironmentSensitivity::production},
          {"Staging", EnvironmentSensitivity::staging},
          {"Development", EnvironmentSensitivity::development}}};
    std::uint32_t environmentIndex = 0;
    for (std::uint32_t p = 0; p < projectNames.size(); ++p) {
        Project project;
        project.id = FixtureWriter::id(FixtureWriter::Kind::project, p);
        project.name = projectNames[p];
        project.createdAt = wholeSeconds(daysBefore(now, 60 - static_cast<int>(p)));
        document.projects.push_back(project);
        rows.projects.push_back(project.id);
        // The last project has production alone; the others all three.
        const std::size_t kept = p + 1 == projectNames.size() ? 1 : environments.size();
        for (std::size_t e = 0; e < kept; ++e) {
            const UUID id = FixtureWriter::id(FixtureWriter::Kind::environment, environmentIndex++);
            document.environments.emplace_back(id, project.id, environments[e].first,
                                               EnvironmentKind::cloud, std::nullopt,
                                               environments[e].second, project.createdAt);
            rows.environments.push_back(id);
        }
    }
    counts.projects = document.projects.size();
    counts.environments = document.environments.size();
    return rows;
}

// One item of every type, spread over both vaults and the deepest folders.
void writeTypedItems(QuorvaneMetadata& document, const Layout& layout, Date now) {
    struct Row {
        VaultItemType::Case type;
        const char* label;
        std::optional<Provider> provider;
        int vault;
        std::optional<std::size_t> folder;
    };
    const std::array<Row, 9> rows = {{
        {VaultItemType::apiKey, "GitHub deploy token", Provider(Provider::github), 1, 6},
        {VaultItemType::apiKey, "OpenAI key", Provider(Provider::openAI), 0, std::nullopt},
        {VaultItemType::apiKey, "Cloudflare Workers", Provider(Provider::cloudflare), 1, 8},
        {VaultItemType::apiKey, "Stripe live key", Provider(Provider::stripe), 1, 5},
        {VaultItemType::password, "Router admin", std::nullopt, 0, 3},
        {VaultItemType::secureNote, "Recovery codes", std::nullopt, 0, 2},
        {VaultItemType::sshKey, "Build server", std::nullopt, 1, 8},
        {VaultItemType::certificate, "Launch TLS", std::nullopt, 1, 6},
        {VaultItemType::custom, "Analytics export", std::nullopt, 1, 7},
    }};
    for (std::uint32_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        std::optional<UUID> folder;
        if (row.folder) {
            folder = layout.folders[*row.folder].first;
        }
        document.vaultItems.push_back(itemOf(i, VaultItemType(row.type), row.label, row.provider,
                                             layout.vaults[static_cast<std::size_t>(row.vault)],
                                             folder, daysBefore(now, 30 - static_cast<int>(i))));
    }
}

// Connections over the four provider items: verified, unverified, failed, and verified
// long ago (stale), each bound to an environment.
void writeConnections(QuorvaneMetadata& document, const ProjectRows& projects, Date now,
                      FixtureCounts& counts) {
    struct Row {
        std::uint32_t item;
        Provider provider;
        const char* label;
        ConnectionState state;
        int verifiedDaysAgo;
        Operation operation;
    };
    const std::array<Row, 4> rows = {{
        {0, Provider::github, "GitHub (deploy)", ConnectionState::verified, 0,
         Operation::githubListRepositories},
        {1, Provider::openAI, "OpenAI", ConnectionState::unverified, -1, Operation::openAIListModels},
        {2, Provider::cloudflare, "Cloudflare", ConnectionState::failed, 3,
         Operation::cloudflareVerifyToken},
        {3, Provider::stripe, "Stripe", ConnectionState::verified, 40,
         Operation::stripeRetrieveBalance},
    }};
    for (std::uint32_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const VaultItem& item = document.vaultItems[row.item];
        Connection connection;
        connection.id = FixtureWriter::id(FixtureWriter::Kind::connection, i);
        connection.provider = row.provider;
        connection.label = row.label;
        connection.vaultItemID = item.id;
        connection.state = row.state;
        if (row.verifiedDaysAgo >= 0) {
            const Date at = wholeSeconds(daysBefore(now, row.verifiedDaysAgo, 5));
            connection.lastVerifiedAt = at;
            if (row.state == ConnectionState::verified) {
                ConnectionVerification verification;
                verification.credentialVersion = *item.credentialVersion;
                verification.keychainAccount = item.keychainAccount;
                verification.providerContractRevision =
                    ConnectionVerification::contractRevision(row.provider);
                verification.verifiedAt = at;
                verification.principalLabel = std::string("owner@example.com");
                verification.scopeStatus = ScopeStatus::known;
                verification.capabilities = {row.operation};
                connection.verification = verification;
            }
        }
        document.connections.push_back(connection);

        Binding binding;
        binding.id = FixtureWriter::id(FixtureWriter::Kind::binding, i);
        const std::size_t environment = i % projects.environments.size();
        binding.environmentID = projects.environments[environment];
        for (const Environment& candidate : document.environments) {
            if (candidate.id == binding.environmentID) {
                binding.projectID = candidate.projectID;
            }
        }
        binding.connectionID = connection.id;
        binding.allowedOperations = {row.operation};
        document.bindings.push_back(binding);
    }
    counts.connections = document.connections.size();
    counts.bindings = document.bindings.size();
}

// Two agent clients: one enrolled and active, one revoked since.
void writeClients(QuorvaneMetadata& document, Date now, FixtureCounts& counts) {
    struct Row {
        const char* name;
        const char* host;
        int daysAgo;
        bool revoked;
    };
    static constexpr std::array<Row, 2> rows = {{{"Claude Code", "workstation", 20, false},
                                                 {"Old editor plug-in", "laptop", 45, true}}};
    for (std::uint32_t i = 0; i < rows.size(); ++i) {
        EnrolledClient client;
        client.id = FixtureWriter::id(FixtureWriter::Kind::client, i);
        client.displayName = rows[i].name;
        client.hostLabel = std::string(rows[i].host);
        // A hash of a credential no test presents: the fixture's clients are listed, never
        // answered.
        client.credentialHash = ClientEnrollment::hash("fixture client " + std::to_string(i));
        client.createdAt = wholeSeconds(daysBefore(now, rows[i].daysAgo));
        client.kind = EnrolledClientKind::legacyBearer;
        if (rows[i].revoked) {
            client.status = EnrolledClientStatus::revoked;
            client.revokedAt = wholeSeconds(daysBefore(now, 2));
        }
        document.enrolledClients.push_back(client);
    }
    counts.enrolledClients = document.enrolledClients.size();
}

// What needs the owner's attention on top of the workspace: a credential its provider
// ends in three days and one it ended two days ago, and the cached inventory of the
// Cloudflare connection fetched ten days ago and stale for nine.
void writeAttention(QuorvaneMetadata& document, Date now, FixtureCounts& counts) {
    for (Connection& connection : document.connections) {
        if (!connection.verification) {
            continue;
        }
        connection.verification->providerExpiresAt =
            connection.provider == Provider::github ? wholeSeconds(now + std::chrono::hours(72))
                                                    : wholeSeconds(daysBefore(now, 2));
    }
    const Connection& cloudflare = document.connections[2];
    const Date fetched = wholeSeconds(daysBefore(now, 10));
    const Date stale = wholeSeconds(daysBefore(now, 9));
    struct Row {
        ResourceKind kind;
        const char* name;
        const char* providerID;
    };
    static constexpr std::array<Row, 3> rows = {{
        {ResourceKind::workerScript, "checkout-worker", "checkout-worker"},
        {ResourceKind::workerScript, "images-worker", "images-worker"},
        {ResourceKind::dnsRecord, "api.example.com", "2f1e0c4b9a8d7e6f5a4b3c2d1e0f9a8b"},
    }};
    for (const Row& row : rows) {
        if (auto record = ResourceRecord::make(cloudflare.id, cloudflare.provider, row.kind,
                                               std::string(row.name), row.providerID,
                                               std::nullopt, std::nullopt, {}, fetched, stale)) {
            document.resources.push_back(*record);
        }
    }
    InventoryRefreshRecord refresh;
    refresh.id = FixtureWriter::id(FixtureWriter::Kind::inventoryRefresh, 0);
    refresh.connectionID = cloudflare.id;
    refresh.startedAt = fetched;
    refresh.finishedAt = fetched + std::chrono::seconds(4);
    document.inventoryRefreshes.push_back(refresh);
    counts.resources = document.resources.size();
}

constexpr std::array<AuditDecision, 5> kReceiptDecisions = {
    AuditDecision::executed, AuditDecision::denied, AuditDecision::executed,
    AuditDecision::failed, AuditDecision::blocked};

void writeAudit(QuorvaneMetadata& document, Date now, std::size_t count, FixtureCounts& counts) {
    for (std::uint32_t i = 0; i < count; ++i) {
        const Binding& binding = document.bindings[i % document.bindings.size()];
        const Operation operation = *binding.allowedOperations.begin();
        AuditEvent event;
        event.id = FixtureWriter::id(FixtureWriter::Kind::auditEvent, i);
        // Oldest first, as the collection keeps them; the newest a minute ago.
        event.at = wholeSeconds(now - std::chrono::minutes(count - i));
        event.projectID = binding.projectID;
        event.environmentID = binding.environmentID;
        event.connectionID = binding.connectionID;
        event.operation = operation.rawValue();
        event.decision = kReceiptDecisions[i % kReceiptDecisions.size()];
        event.result = event.decision == AuditDecision::executed ? "Completed." : "Not run.";
        AuditEvent::append(document.audit, event);
    }
    counts.auditEvents = document.audit.size();
}

}  // namespace

namespace fixture_writer_detail {

// The encoded line of one receipt cut where its event, its correlation and its date are
// written. Receipts that differ in nothing else are written from that one encoding: the
// receipt encoder costs most of a millisecond a line under the sanitizers, and the crowded
// log has two thousand lines of a few dozen shapes.
class ReceiptLineTemplate {
  public:
    explicit ReceiptLineTemplate(const DurableReceipt& receipt) {
        const std::string line = receipt.encodedLine();
        struct Cut {
            std::size_t at;
            std::size_t length;
            Value value;
        };
        std::vector<Cut> cuts;
        for (const Value value : {Value::event, Value::correlation, Value::date}) {
            const std::string text = valueText(receipt, value);
            const std::string needle = "\"" + std::string(keyOf(value)) + "\":" + text;
            const std::size_t found = line.find(needle);
            if (found == std::string::npos || line.find(needle, found + 1) != std::string::npos) {
                throw std::logic_error("a receipt line does not hold its " +
                                       std::string(keyOf(value)) + " once");
            }
            cuts.push_back(Cut{found + needle.size() - text.size(), text.size(), value});
        }
        std::sort(cuts.begin(), cuts.end(),
                  [](const Cut& a, const Cut& b) { return a.at < b.at; });
        std::size_t from = 0;
        for (const Cut& cut : cuts) {
            pieces_.push_back(line.substr(from, cut.at - from));
            order_.push_back(cut.value);
            from = cut.at + cut.length;
        }
        pieces_.push_back(line.substr(from));
    }

    // The line `receipt` encodes to, when it differs from the template's own receipt in
    // its event, correlation and date alone.
    void append(const DurableReceipt& receipt, std::string& lines) const {
        for (std::size_t index = 0; index < order_.size(); ++index) {
            lines += pieces_[index];
            lines += valueText(receipt, order_[index]);
        }
        lines += pieces_.back();
    }

  private:
    enum class Value { event, correlation, date };

    static std::string_view keyOf(Value value) {
        switch (value) {
            case Value::event:
                return "eventID";
            case Value::correlation:
                return "correlationID";
            case Value::date:
                return "at";
        }
        return {};
    }

    static std::string valueText(const DurableReceipt& receipt, Value value) {
        switch (value) {
            case Value::event:
                return recordjson::uuidJSON(receipt.eventID).dump();
            case Value::correlation:
                return recordjson::uuidJSON(receipt.correlationID).dump();
            case Value::date:
                return recordjson::dateJSON(receipt.at).dump();
        }
        return {};
    }

    std::vector<std::string> pieces_;
    std::vector<Value> order_;
};

}  // namespace fixture_writer_detail

namespace {

// What the receipts are drawn from: the document's bindings and connections.
struct ReceiptSources {
    std::vector<Binding> bindings;
    std::vector<Connection> connections;
};

// The receipts are written as the log's lines in one write, the way a long history of
// appends leaves them: appending them one at a time, each under the lock and flushed,
// would make the crowded fixture cost seconds of disk flushes per test.
void writeReceipts(const ReceiptSources& sources, const std::filesystem::path& directory,
                   Date now, std::size_t count, FixtureCounts& counts) {
    constexpr std::string_view digits = "0123456789abcdef";
    // Everything of receipt `i` but its event, correlation and date follows from these
    // remainders, so receipts with the same remainders share one encoding.
    const auto shapeOf = [&](std::uint32_t i) {
        return std::array<std::size_t, 4>{i % sources.bindings.size(),
                                          i % sources.connections.size(), i % digits.size(),
                                          i % kReceiptDecisions.size()};
    };
    const auto receiptAt = [&](std::uint32_t i) {
        const auto shape = shapeOf(i);
        const Binding& binding = sources.bindings[shape[0]];
        const Connection& connection = sources.connections[shape[1]];
        DurableReceipt receipt;
        receipt.eventID = FixtureWriter::id(FixtureWriter::Kind::receipt, i);
        receipt.correlationID = FixtureWriter::id(FixtureWriter::Kind::correlation, i);
        receipt.at = wholeSeconds(now - std::chrono::minutes(3 * (count - i)));
        receipt.projectID = binding.projectID;
        receipt.environmentID = binding.environmentID;
        receipt.bindingID = binding.id;
        receipt.vaultItemID = connection.vaultItemID;
        receipt.operation = binding.allowedOperations.begin()->rawValue();
        receipt.requestDigest = std::string(64, digits[shape[2]]);
        receipt.decision = kReceiptDecisions[shape[3]];
        receipt.result = receipt.decision == AuditDecision::executed ? "Completed." : "Not run.";
        return receipt;
    };

    std::map<std::array<std::size_t, 4>, fixture_writer_detail::ReceiptLineTemplate> templates;
    // The last receipt of each shape, encoded in full at the end to hold the shared
    // encodings to the encoder.
    std::map<std::array<std::size_t, 4>, std::uint32_t> lastOfShape;
    std::string lines;
    lines.reserve(count * 400);
    for (std::uint32_t i = 0; i < count; ++i) {
        const DurableReceipt receipt = receiptAt(i);
        const auto shape = shapeOf(i);
        auto known = templates.find(shape);
        if (known == templates.end()) {
            known = templates.emplace(shape, fixture_writer_detail::ReceiptLineTemplate(receipt))
                        .first;
        }
        lastOfShape[shape] = i;
        known->second.append(receipt, lines);
        lines += '\n';
    }
    for (const auto& [shape, i] : lastOfShape) {
        const DurableReceipt receipt = receiptAt(i);
        std::string shared;
        templates.at(shape).append(receipt, shared);
        if (shared != receipt.encodedLine()) {
            throw std::logic_error("a shared receipt encoding differs from the encoder's");
        }
    }
    writeAll(directory / std::string(ReceiptStore::logFileName), lines);
    counts.receipts = count;
}

// The crowded vault: items named and typed in turn, over both vaults' top levels and
// every folder, newest last. They hold one field each: the list shows labels and types,
// and every field more would cost the store's encoding of the document.
void writeCrowdedItems(QuorvaneMetadata& document, const Layout& layout, Date now) {
    const auto& types = VaultItemType::allCases();
    const auto& providers = Provider::allCases();
    const std::uint32_t first = static_cast<std::uint32_t>(document.vaultItems.size());
    const std::size_t places = layout.vaults.size() + layout.folders.size();
    document.vaultItems.reserve(FixtureWriter::crowdedItems);
    for (std::uint32_t i = first; i < FixtureWriter::crowdedItems; ++i) {
        const VaultItemType type = types[i % types.size()];
        std::optional<Provider> provider;
        if (type.value() == VaultItemType::apiKey) {
            provider = providers[(i / types.size()) % providers.size()];
        }
        const std::size_t place = i % places;
        UUID vault;
        std::optional<UUID> folder;
        if (place < layout.vaults.size()) {
            vault = layout.vaults[place];
        } else {
            const auto& entry = layout.folders[place - layout.vaults.size()];
            folder = entry.first;
            vault = entry.second;
        }
        std::string label = std::string(kItemWords[i % kItemWords.size()]) + " " +
                            type.title() + " " + std::to_string(i);
        document.vaultItems.push_back(itemOf(i, type, std::move(label), provider, vault, folder,
                                             now - std::chrono::minutes(
                                                       FixtureWriter::crowdedItems - i),
                                             Fields::single));
    }
}

// What one scenario at one `now` wrote, kept for the process: the store's encoding of the
// crowded document costs seconds under the sanitizers, and the second test that asks for
// the same fixture gets the same bytes copied.
struct Written {
    std::string metadata;
    std::string receipts;
    FixtureCounts counts;
};

std::mutex& writtenLock() {
    static std::mutex lock;
    return lock;
}

std::map<std::pair<int, Date::rep>, Written>& writtenFixtures() {
    static std::map<std::pair<int, Date::rep>, Written> fixtures;
    return fixtures;
}

}  // namespace

UUID FixtureWriter::id(Kind kind, std::uint32_t index) {
    // A version 4 layout, so every parser takes it: the kind and the index sit where a
    // person reading a dump can see them, as 0000000K-F1C5-4000-8000-0000IIIIIIII.
    UUID::ByteArray bytes{};
    bytes[3] = static_cast<std::uint8_t>(kind);
    bytes[4] = 0xF1;
    bytes[5] = 0xC5;
    bytes[6] = 0x40;
    bytes[8] = 0x80;
    bytes[12] = static_cast<std::uint8_t>(index >> 24);
    bytes[13] = static_cast<std::uint8_t>(index >> 16);
    bytes[14] = static_cast<std::uint8_t>(index >> 8);
    bytes[15] = static_cast<std::uint8_t>(index);
    return UUID(bytes);
}

std::optional<FixtureWriter::Scenario> FixtureWriter::named(std::string_view name) {
    if (name == "fresh") {
        return Scenario::fresh;
    }
    if (name == "workspace") {
        return Scenario::workspace;
    }
    if (name == "attention") {
        return Scenario::attention;
    }
    if (name == "crowded") {
        return Scenario::crowded;
    }
    return std::nullopt;
}

FixtureCounts FixtureWriter::write(Scenario scenario, const std::filesystem::path& directory,
                                   Date now) {
    std::filesystem::create_directories(directory);
    MetadataStore store(directory);
    const std::filesystem::path receiptLog = directory / std::string(ReceiptStore::logFileName);
    const std::pair<int, Date::rep> key{static_cast<int>(scenario), now.time_since_epoch().count()};
    std::lock_guard hold(writtenLock());
    if (const auto known = writtenFixtures().find(key); known != writtenFixtures().end()) {
        (void)::chmod(directory.c_str(), 0700);
        writeAll(store.fileURL(), known->second.metadata);
        if (known->second.receipts.empty()) {
            std::filesystem::remove(receiptLog);
        } else {
            writeAll(receiptLog, known->second.receipts);
        }
        return known->second.counts;
    }

    // The document is replaced, never read: decoding a crowded one first would cost as much
    // as writing the new one.
    std::filesystem::remove(store.fileURL());
    FixtureCounts counts;
    ReceiptSources sources;
    // One update, so the whole document is encoded and saved once, however many rows.
    store.update([&](QuorvaneMetadata& document) {
        document = QuorvaneMetadata::fresh(wholeSeconds(daysBefore(now, 120)));
        if (scenario != Scenario::fresh) {
            const Layout layout = writeVaults(document, now, counts);
            const ProjectRows projects = writeProjects(document, now, counts);
            writeTypedItems(document, layout, now);
            writeConnections(document, projects, now, counts);
            writeClients(document, now, counts);
            if (scenario == Scenario::attention) {
                writeAttention(document, now, counts);
            }
            writeAudit(document, now, scenario == Scenario::crowded ? 500 : 24, counts);
            if (scenario == Scenario::crowded) {
                writeCrowdedItems(document, layout, now);
            }
        }
        counts.vaults = document.vaults.size();
        counts.folders = document.folders.size();
        counts.items = document.vaultItems.size();
        // The receipts need these alone; a copy of the whole crowded document would cost
        // more than they do.
        sources = ReceiptSources{document.bindings, document.connections};
    });
    if (scenario != Scenario::fresh) {
        writeReceipts(sources, directory, now,
                      scenario == Scenario::crowded ? crowdedReceipts : 12, counts);
    } else {
        std::filesystem::remove(receiptLog);
    }
    writtenFixtures()[key] =
        Written{readAll(store.fileURL()),
                scenario == Scenario::fresh ? std::string() : readAll(receiptLog), counts};
    return counts;
}

}  // namespace quorvane::testing
