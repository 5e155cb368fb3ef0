#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/delivery/DeployedCredentialLedger.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCoreTests/delivery/DeliveryFixtures.hpp"
#include "QuorvaneCoreTests/provisioning/ProvisioningFixtures.hpp"
#include "QuorvanePlatform/JSON.hpp"

// A stored document can be damaged in any way a disk, a sync tool or a person with an
// editor can damage it. Whatever the damage, reading it must end in a document or in a
// decoding error: never a crash, a hang or undefined behaviour (the sanitizers watch).
namespace quorvane {
namespace document_mutation_tests {

using nlohmann::json;

json richDocument() {
    provisioningtest::ProvisioningDocument records;
    const UUID item = records.addItem(1, "Deploy token");
    const UUID connection = records.addConnection(2);
    records.addBinding(3, connection, {Operation::cloudflareDNSRecordCreate});
    records.addSourceAuthorization(4, item);
    records.addProvisioned(5, item, connection);

    deliveryfixtures::LedgerWorld ledger;
    ledger.document = records.document;
    ledger.projectID = records.projectID;
    const UUID environment = records.environmentID;
    ledger.document.deployedCredentials.push_back(ledger.row(
        environment, deliveryfixtures::vercel("API_KEY"), deliveryfixtures::at(1'780'000'000)));
    return ledger.document.toJSON();
}

// Every node of the tree, so a mutation can pick any of them.
void collect(json& node, std::vector<json*>& nodes) {
    nodes.push_back(&node);
    if (node.is_object() || node.is_array()) {
        for (auto& child : node) {
            collect(child, nodes);
        }
    }
}

const std::vector<json> kReplacements = {
    nullptr,
    true,
    0,
    -1,
    json(std::numeric_limits<std::int64_t>::min()),
    json(std::numeric_limits<std::uint64_t>::max()),
    1e308,
    -0.5,
    "",
    "00000000-0000-0000-0000-000000000000",
    "9999-12-31T23:59:59Z",
    "0000-01-01T00:00:00Z",
    std::string(300, 'x'),
    std::string("\xC3\x28", 2),
    json::array(),
    json::object(),
    json::array({nullptr, 1, "a"}),
};

// Reads a damaged value. When it reads, what it writes must read again as the same
// document: a store that wrote something it cannot read back would lose everything.
// Returns whether the damaged value read.
bool readSurvives(const json& value) {
    std::optional<QuorvaneMetadata> document;
    try {
        document = QuorvaneMetadata::fromJSON(value);
    } catch (const DecodingError&) {
        return false;
    } catch (const QuorvaneError&) {
        return false;
    }
    const json written = document->toJSON();
    try {
        EXPECT_EQ(QuorvaneMetadata::fromJSON(written).toJSON(), written);
    } catch (const std::exception& error) {
        ADD_FAILURE() << "a repaired document did not read back: " << error.what();
    }
    return true;
}

TEST(DocumentMutationTest, ReplacedValuesEndInADocumentOrADecodingError) {
    const json original = richDocument();
    std::mt19937 random(20261216);
    int read = 0;
    for (int round = 0; round < 1500; ++round) {
        json mutated = original;
        std::vector<json*> nodes;
        collect(mutated, nodes);
        const int changes = 1 + static_cast<int>(random() % 3);
        for (int change = 0; change < changes; ++change) {
            json* node = nodes[random() % nodes.size()];
            *node = kReplacements[random() % kReplacements.size()];
            nodes.clear();
            collect(mutated, nodes);
        }
        read += readSurvives(mutated) ? 1 : 0;
    }
    // Some damage lands where the reader is lenient, so the repairs see it too.
    EXPECT_GT(read, 0);
}

TEST(DocumentMutationTest, DamagedBytesEndInADocumentOrAnError) {
    const std::string original = platform::jsonPrettySorted(richDocument());
    std::mt19937 random(16122026);
    for (int round = 0; round < 600; ++round) {
        std::string damaged = original;
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int change = 0; change < changes; ++change) {
            const std::size_t at = random() % damaged.size();
            switch (random() % 3) {
                case 0:
                    damaged[at] = static_cast<char>(random() % 256);
                    break;
                case 1:
                    damaged.erase(at, 1 + random() % 16);
                    break;
                default:
                    damaged.insert(at, damaged.substr(random() % damaged.size(), 8));
                    break;
            }
        }
        auto parsed = platform::parseJSON(damaged);
        if (parsed) {
            readSurvives(*parsed);
        }
    }
}

}  // namespace document_mutation_tests
}  // namespace quorvane
