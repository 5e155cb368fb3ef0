/*
 * Pins how RuntimeInjectionDisclosure fills in its variable lines, and how its contents feed
 * equality and hashing, both directly and through ApprovalDetails. One helper builds a baseline
 * value, and the tests compare altered copies with it. The same disclosure is then stored in an
 * ApprovalDetails to check that the outer type notices each change and hands the value back
 * through the matching accessor.
 */
#include "QuorvaneCore/broker/RuntimeInjectionDisclosure.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "QuorvaneCore/broker/ApprovalDetails.hpp"

namespace quorvane {
namespace runtime_injection_disclosure_tests {

// The two variable names are fixed here, so a test that passes no lines can expect exactly API_KEY
// and SID back. The constructor's optional last list is left at its default.
RuntimeInjectionDisclosure disclosure(std::vector<std::string> arguments = {"a", "b"},
                                      bool production = false,
                                      std::string digest = std::string(64, 'a'),
                                      std::vector<std::string> lines = {}) {
    return RuntimeInjectionDisclosure("/usr/bin/node", std::move(arguments), "/home/me/app",
                                      "Website", "Staging", {"API_KEY", "SID"}, std::move(lines),
                                      production, std::move(digest));
}

TEST(RuntimeInjectionDisclosureTest, EmptyLinesStandForTheNamesAndGivenLinesAreKept) {
    EXPECT_EQ(disclosure().variableLines(), (std::vector<std::string>{"API_KEY", "SID"}));
    // Lines replace only what variableLines() returns; variableNames() must still give the bare
    // names.
    const auto described = disclosure({}, false, std::string(64, 'a'),
                                      {"API_KEY \u2014 Stripe", "SID \u2014 Twilio"});
    EXPECT_EQ(described.variableLines(),
              (std::vector<std::string>{"API_KEY \u2014 Stripe", "SID \u2014 Twilio"}));
    EXPECT_EQ(described.variableNames(), (std::vector<std::string>{"API_KEY", "SID"}));
    EXPECT_EQ(RuntimeInjectionDisclosure::exposureSentence,
              "The process receives real credential values.");
}

TEST(RuntimeInjectionDisclosureTest, EveryFieldCountsForEqualityHashAndTheApprovalDetails) {
    const auto base = disclosure();
    const std::hash<RuntimeInjectionDisclosure> hash;
    std::string otherDigest(64, 'a');
    otherDigest.back() = 'b';
    // Each entry departs from the baseline in one respect. In the fourth, "b" moves from the
    // arguments to the lines, so the texts overall stay the same and only their grouping differs.
    const RuntimeInjectionDisclosure variants[] = {
        disclosure({"a", "b"}, true),
        disclosure({"b", "a"}),
        disclosure({"a", "b"}, false, otherDigest),
        // Moving a text from one list to the next is a change too.
        disclosure({"a"}, false, std::string(64, 'a'), {"b", "API_KEY", "SID"}),
        RuntimeInjectionDisclosure("/usr/bin/node", {"a", "b"}, "/home/me/app", "Website",
                                   "Staging", {"API_KEY", "SID"}, {}, false, std::string(64, 'a'),
                                   {"Script: /home/me/app/a \u00B7 SHA-256 " +
                                    std::string(64, 'c')}),
    };
    EXPECT_EQ(base, disclosure());
    EXPECT_EQ(hash(base), hash(disclosure()));
    for (const auto& variant : variants) {
        EXPECT_NE(variant, base);
        // Unequal values may share a hash in general; this holds for these fixed inputs.
        EXPECT_NE(hash(variant), hash(base));
        ApprovalDetails one;
        one.disclosure = base;
        ApprovalDetails other;
        other.disclosure = variant;
        EXPECT_NE(one, other);
        EXPECT_NE(std::hash<ApprovalDetails>{}(one), std::hash<ApprovalDetails>{}(other));
    }
    ApprovalDetails details;
    details.disclosure = base;
    // Asserted, not expected, because the next line dereferences the pointer.
    ASSERT_NE(details.runtimeInjection(), nullptr);
    EXPECT_EQ(*details.runtimeInjection(), base);
    EXPECT_EQ(details.credentialDelivery(), nullptr);
}

}  // namespace runtime_injection_disclosure_tests
}  // namespace quorvane
