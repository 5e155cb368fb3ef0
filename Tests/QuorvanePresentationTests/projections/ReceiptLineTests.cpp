#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/metadata/AuditEvent.hpp"
#include "QuorvanePresentation/projections/ReceiptLine.hpp"

namespace quorvane {
namespace receipt_line_tests {

// Every name a receipt is recorded under reads as words: a provider's operation by its
// title, the broker's own verbs by what they did, and a name no table knows with its
// separators made spaces. No title shows a dot or an underscore of the code's names.
TEST(ReceiptLine, EveryRecordedNameReadsAsWords) {
    struct Case {
        std::string_view operation;
        std::string_view title;
    };
    for (const Case& c : std::vector<Case>{
             {"github.rate_limit", "Rate limit check"},
             {"client.identify", "MCP client's credential"},
             {"agent.revoke", "Client revoked"},
             {"grant.create", "Auto-allow grant"},
             {"grant.revoke", "Auto-allow grant ended"},
             {"inventory.search", "Resource search"},
             {"provider.resource.bind", "Resource binding"},
             {"quorvane.delivery", "Credential delivery"},
             {"quorvane.rotation.revoke_old", "Old credential revoked"},
             {"receipts.recover", "Receipts recovered"},
             {"provision.cloudflare.workers.deploy",
              "Provisioning request: Deploy Workers scripts"},
             {"provision.select.cloudflare.dns.edit", "Resource chosen: Edit DNS records"},
             {"runtime.env.deliver", "Local runtime delivery"},
             {"some.new_verb", "Some new verb"},
         }) {
        EXPECT_EQ(ReceiptLine::operationTitle(c.operation), c.title) << c.operation;
    }
    for (const std::string_view operation :
         {"agent.pair", "connection.connect", "inventory.refresh", "inventory.bind",
          "quorvane.rotation.plan", "quorvane.rotation.cancel", "cloudflare.token.create",
          "cloudflare.token.revoke", "remote.device.pair", "remote.device.unpair",
          "remote.device.untrusted", "remote.device.beyondLimit", "remote.decision.refused",
          "remote.decision.applied", "remote.grant.armed", "remote.mirroring.consent",
          "remote.mirroring.position", "remote.connect.requested", "vault.human.reveal",
          "vault.human.copy", "vault.human.attachment.reveal", "vault.sync.fold_failed",
          "vault.sync.head_refused", "vault.sync.record_waiting",
          "vault.sync.revision_discarded", "vault.sync.revision_substituted",
          "vault.sync.damaged_copy_replaced"}) {
        const std::string title = ReceiptLine::operationTitle(operation);
        EXPECT_EQ(title.find_first_of("._"), std::string::npos) << operation << ": " << title;
        EXPECT_NE(title, operation);
    }
}

// A credential the broker did not accept while the connection went on, and the owner's own
// revocations, are told apart from a request that was stopped.
TEST(ReceiptLine, ARefusedCredentialAndARevocationAreNotAStoppedRequest) {
    const auto line = [](std::string operation, AuditDecision decision) {
        return ReceiptLine(platform::UUID::random(), std::nullopt, std::move(operation), decision,
                           "A revoked client credential was presented. The connection continues "
                           "as unenrolled.");
    };
    EXPECT_TRUE(line("client.identify", AuditDecision::blocked).isRefusedCredential());
    EXPECT_FALSE(line("client.identify", AuditDecision::blocked).isRevocation());
    EXPECT_FALSE(line("github.rate_limit", AuditDecision::blocked).isRefusedCredential());
    EXPECT_TRUE(line("agent.revoke", AuditDecision::blocked).isRevocation());
    EXPECT_TRUE(line("grant.revoke", AuditDecision::blocked).isRevocation());
    EXPECT_FALSE(line("grant.create", AuditDecision::blocked).isRevocation());
}

}  // namespace receipt_line_tests
}  // namespace quorvane
