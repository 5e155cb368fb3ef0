#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "QuorvaneCore/broker/AuditStore.hpp"
#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneCore/disclosure/HumanDisclosure.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCoreTests/disclosure/DisclosureFixtures.hpp"
#include "QuorvanePlatform/Files.hpp"

namespace quorvane {
namespace disclosure_canary_tests {

using brokertest::expectNoCanary;
using disclosuretest::AttachmentWorld;
using disclosuretest::DisclosureWorld;
using disclosuretest::textOf;

// Every kind of disclosure, with the production receipt log and audit trail on disk, and
// collaborators whose failures quote the value (as a careless keychain layer might).
// The value reaches the handles and the clipboard, and no file in any form; the opened
// attachment, whose bytes hold the value too, reaches no file either.
TEST(DisclosureCanaryTest, TheValueReachesNoReceiptAndNoAuditRow) {
    AttachmentWorld world;
    ClipboardOwnership::shared().settleAll();
    auto receipts = std::make_shared<ReceiptStore>(world.temp.path());
    auto parts = world.parts();
    parts.receipts = receipts;
    parts.audit = std::make_shared<MetadataAuditStore>(world.store);
    HumanDisclosureService service(parts);
    // Not secret-shaped to the redactor: only the fixed receipt sentences keep it out.
    const std::string quoted = std::string("the value ") + DisclosureWorld::secret;

    EXPECT_EQ(textOf(service.reveal(world.itemID)->renderedOnce()), DisclosureWorld::secret);
    EXPECT_EQ(
        service.revealAttachment(world.itemID, world.attachmentID)->renderedOnce().byteCount(),
        AttachmentWorld::content().size());
    auto lease = service.copy(world.itemID);
    EXPECT_EQ(world.clipboard->text(), DisclosureWorld::secret);
    lease->clearNow();

    world.clipboard->refusesText = true;
    EXPECT_THROW(service.copy(world.itemID), QuorvaneError);
    world.clipboard->refusesText = false;

    world.vault->failWith(QuorvaneError::storage("The keychain returned " + quoted));
    EXPECT_THROW(service.reveal(world.itemID), QuorvaneError);
    world.vault->failWith(std::nullopt);

    world.authenticator->failWith(QuorvaneError::policyDenied("Prompt failed over " + quoted));
    EXPECT_THROW(service.copy(world.itemID), QuorvaneError);
    world.authenticator->failWith(std::nullopt);

    // A value too large to disclose is read, refused and released.
    world.vault->save(
        platform::asBytes(std::string(DisclosureWorld::secret) + std::string(65536, 'x')),
        DisclosureWorld::account);
    EXPECT_THROW(service.reveal(world.itemID), QuorvaneError);

    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(world.temp.path())) {
        if (entry.is_regular_file()) {
            ++files;
            expectNoCanary(entry.path().filename().string(),
                           platform::toString(platform::files::readFile(entry.path())));
        }
    }
    EXPECT_GE(files, 2u) << "the document and the receipt log were written";
    // Every call really ran and was recorded: seven calls, each with its terminal line.
    EXPECT_EQ(receipts->invocations().size(), 7u);
    EXPECT_EQ(world.store->load().audit.size(), 14u);
}

}  // namespace disclosure_canary_tests
}  // namespace quorvane
