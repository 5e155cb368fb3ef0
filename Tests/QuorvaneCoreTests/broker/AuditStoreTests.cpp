/*
 * Exercises the audit store against a real metadata document in a temporary directory. Events go
 * in through append, and the tests read the document back through a metadata store to see what was
 * saved. Covered are unchanged storage, the bound of 500 events, errors passed to the caller, and
 * writers that share nothing but the file. Each event gets fresh random identifiers, so comparing
 * whole events identifies one particular row.
 */
#include "QuorvaneCore/broker/AuditStore.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace audit_store_tests {

using quorvane::testing::TemporaryDirectory;
namespace files = platform::files;

// Whole seconds: the document stores times to the second.
AuditEvent event(std::string operation, int second = 0) {
    AuditEvent made;
    made.id = UUID::random();
    // The offset gives events in a sequence increasing times. Connection and deciding device stay
    // unset unless a test fills them in.
    made.at = Date{} + std::chrono::seconds(1'800'000'000 + second);
    made.projectID = UUID::random();
    made.environmentID = UUID::random();
    made.operation = std::move(operation);
    made.decision = AuditDecision::blocked;
    made.result = "No permitted connected capability.";
    return made;
}

TEST(MetadataAuditStore, AppendsTheEventUnchangedAndKeepsTheRestOfTheDocument) {
    TemporaryDirectory temp;
    auto metadata = std::make_shared<MetadataStore>(temp.path());
    // Sets a value outside the audit list, so an append that wrote a new document instead of
    // updating the existing one would be noticed.
    metadata->update([](QuorvaneMetadata& document) { document.revocationGeneration = 4; });
    MetadataAuditStore store(metadata);
    EXPECT_EQ(store.metadata(), metadata);

    auto first = event("github.rate_limit");
    // Fills optional fields, so that they too have to survive being written to the file and read
    // back.
    first.connectionID = UUID::random();
    first.decidingDeviceID = "device-1";
    first.decidingDeviceName = "Phone";
    store.append(first);
    auto document = metadata->load();
    // Stops the test before the element access below if the list is empty.
    ASSERT_EQ(document.audit.size(), 1u);
    EXPECT_EQ(document.audit[0], first);
    EXPECT_EQ(document.revocationGeneration, 4);

    // Nothing is filled or shortened by the store.
    auto second = event("client.identify", 1);
    // An event without project or environment has to come back with both still empty.
    second.projectID.reset();
    second.environmentID.reset();
    second.result = std::string(600, 'r');
    store.append(second);
    document = metadata->load();
    ASSERT_EQ(document.audit.size(), 2u);
    EXPECT_EQ(document.audit[0], first);
    EXPECT_EQ(document.audit[1], second);
}

// The document is seeded with op.0 to op.499. Appending op.500 makes 501, so op.0 is dropped and
// the list starts at stored[1].
TEST(MetadataAuditStore, KeepsTheNewestFiveHundredEvents) {
    TemporaryDirectory temp;
    auto metadata = std::make_shared<MetadataStore>(temp.path());
    std::vector<AuditEvent> stored;
    for (int i = 0; i < 500; ++i) {
        stored.push_back(event("op." + std::to_string(i), i));
    }
    // Writes all 500 events in one save instead of going through append 500 times.
    metadata->update([&](QuorvaneMetadata& document) { document.audit = stored; });

    MetadataAuditStore store(metadata);
    const auto newest = event("op.500", 500);
    store.append(newest);
    auto audit = metadata->load().audit;
    ASSERT_EQ(audit.size(), 500u);
    EXPECT_EQ(audit.front(), stored[1]);
    EXPECT_EQ(audit.back(), newest);

    // A document that somehow holds more comes back to the bound in the same save.
    stored.push_back(newest);
    // The list now holds 502 events, op.0 to op.501. With op.502 appended there are 503, so the
    // three oldest go and op.3 comes first.
    stored.push_back(event("op.501", 501));
    metadata->update([&](QuorvaneMetadata& document) { document.audit = stored; });
    store.append(event("op.502", 502));
    audit = metadata->load().audit;
    ASSERT_EQ(audit.size(), 500u);
    EXPECT_EQ(audit.front().operation, "op.3");
    EXPECT_EQ(audit.back().operation, "op.502");
}

// Each case damages the directory before the append, then checks both the error text and that the
// document's bytes are the same as before.
TEST(MetadataAuditStore, AStoreErrorReachesTheCallerAndChangesNothing) {
    struct Case {
        const char* name;
        // Breaks the store's directory in one way; returns the message expected.
        std::string (*breakStore)(const MetadataStore&);
    };
    // The lambdas capture nothing, which is what allows them to convert to the plain function
    // pointer in Case.
    const Case cases[] = {
        {"lock cannot be taken",
         [](const MetadataStore& store) {
             // A directory standing at the lock file's path makes opening the lock fail.
             files::createDirectories(store.lockURL(), 0700);
             return std::string(
                 "Could not lock local metadata. Opening the lock file failed for "
                 "\"metadata.lock\": it is a directory, not a regular file.");
         }},
        {"document too new",
         [](const MetadataStore& store) {
             // The text is valid JSON, so the refusal comes from the schema version and not from
             // parsing.
             files::atomicReplace(store.fileURL(), platform::asBytes(R"({"schemaVersion": 31})"));
             return std::string("Unsupported local metadata version.");
         }},
    };
    for (const auto& c : cases) {
        TemporaryDirectory temp;
        auto metadata = std::make_shared<MetadataStore>(temp.path());
        // The directory has to exist before a case puts something into it. Mode 0700 limits access
        // to the owner.
        files::createDirectories(temp.path(), 0700);
        const std::string message = c.breakStore(*metadata);
        // In the lock case there may be no document at all; an absent file counts as empty text,
        // so before and after can still be compared.
        const auto before = files::exists(metadata->fileURL())
                                ? platform::toString(files::readFile(metadata->fileURL()))
                                : std::string();

        MetadataAuditStore store(metadata);
        const auto error =
            quorvane::testing::errorOf([&] { store.append(event("github.rate_limit")); });
        EXPECT_EQ(error.errorDescription(), message) << c.name;
        const auto after = files::exists(metadata->fileURL())
                               ? platform::toString(files::readFile(metadata->fileURL()))
                               : std::string();
        EXPECT_EQ(after, before) << c.name;
    }
}

TEST(MetadataAuditStore, ConcurrentAppendsThroughSeparateStoresAllSurvive) {
    // Separate metadata stores stand for separate processes: only the file lock orders
    // them, and each re-reads the document inside it.
    TemporaryDirectory temp;
    constexpr int writers = 4;
    constexpr int perWriter = 10;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        // The writer's number is captured by value because the loop goes on changing it. The
        // directory is captured by reference, which holds because the threads are joined before it
        // goes out of scope.
        threads.emplace_back([&, w] {
            MetadataAuditStore store(std::make_shared<MetadataStore>(temp.path()));
            for (int i = 0; i < perWriter; ++i) {
                store.append(event("writer." + std::to_string(w) + "." + std::to_string(i)));
            }
        });
    }
    // Reading before all threads have finished would count an incomplete list.
    for (auto& thread : threads) {
        thread.join();
    }
    const auto audit = MetadataStore(temp.path()).load().audit;
    // Four writers with ten events each give 40 rows, well under the bound of 500, so a missing
    // row means a lost update and not trimming.
    ASSERT_EQ(audit.size(), static_cast<std::size_t>(writers * perWriter));
    // Each writer's own events keep its order.
    for (int w = 0; w < writers; ++w) {
        int next = 0;
        const std::string prefix = "writer." + std::to_string(w) + ".";
        for (const auto& row : audit) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. The dot that ends the prefix keeps writer 1 from matching a writer 10.
            if (row.operation.rfind(prefix, 0) == 0) {
                EXPECT_EQ(row.operation, prefix + std::to_string(next));
                ++next;
            }
        }
        // The order check passes over rows that are absent at the end, so the count is needed as
        // well.
        EXPECT_EQ(next, perWriter);
    }
}

}  // namespace audit_store_tests
}  // namespace quorvane
