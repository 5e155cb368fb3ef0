/*
 * Holds the owner-facing sentences of ConnectionCopy and CapabilityCopy to exact texts. Two small
 * helpers build connection records, and tables of cases send states, records and labels through
 * the copy functions and compare whole strings. The catalog rules are checked twice: against a
 * two-row catalog made here, which reaches both fallbacks, and against the compiled catalog, where
 * each provider must have a row.
 */
#include "QuorvanePresentation/copy/ConnectionCopy.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

// These sentences are compared verbatim by other pages and by the self-checks, so the
// tests hold the exact texts, letter for letter.
namespace quorvane {
namespace connection_copy_tests {

// Passing nullopt gives a record that exists but names no principal. That is a different input
// from a connection with no record at all, and the unknown-principal sentence has to cover both.
ConnectionVerification evidence(std::optional<std::string> principal) {
    ConnectionVerification record;
    record.principalLabel = std::move(principal);
    return record;
}

// Provider, label and region stay fixed because the cases vary only the state and the record. A
// nullopt record leaves the connection without verification evidence.
Connection connection(ConnectionState state, std::optional<ConnectionVerification> record) {
    Connection row;
    row.provider = Provider::github;
    row.label = "octo-org";
    row.region = "eu";
    row.state = state;
    row.verification = std::move(record);
    return row;
}

TEST(ConnectionCopy, VerificationReadsTheStateAndOnlyAVerifiedConnectionsPrincipal) {
    struct Case {
        ConnectionState state;
        std::optional<ConnectionVerification> record;
        std::string expected;
    };
    const std::string unknown = "Verified capability \u00b7 provider principal unknown";
    const std::vector<Case> cases = {
        {ConnectionState::verified, evidence("octocat"), "Verified provider evidence: octocat"},
        {ConnectionState::verified, std::nullopt, unknown},
        {ConnectionState::verified, evidence(std::nullopt), unknown},
        // A stale record of an earlier success says nothing about the state now.
        {ConnectionState::unverified, evidence("octocat"), "Verification required"},
        {ConnectionState::unverified, std::nullopt, "Verification required"},
        {ConnectionState::failed, evidence("octocat"), "Verification failed"},
        {ConnectionState::failed, std::nullopt, "Verification failed"},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(ConnectionCopy::verification(connection(entry.state, entry.record)),
                  entry.expected)
            << rawValue(entry.state);
    }
    // The separator is the middle dot itself, not a full stop or a bullet.
    EXPECT_EQ(unknown, "Verified capability \xC2\xB7 provider principal unknown");
}

TEST(ConnectionCopy, MinimumAccessAndHelpComeFromTheProvidersRowOrTheSharedFallbacks) {
    // Three inputs are needed: a row with a permission (github), a row without one (vercel) and a
    // provider with no row at all, which is why stripe is left out of the catalog.
    ServiceCatalog catalog;
    CatalogProvider withPermission;
    withPermission.id = "github";
    withPermission.summary = "Repositories and Actions secrets.";
    withPermission.minimumPermission = "Metadata: read";
    CatalogProvider without;
    without.id = "vercel";
    without.summary = "";
    catalog.providers = {withPermission, without};

    EXPECT_EQ(ConnectionCopy::minimumAccess(Provider::github, catalog), "Metadata: read");
    EXPECT_EQ(ConnectionCopy::help(Provider::github, catalog), "Repositories and Actions secrets.");

    // A row without a minimum permission reads as a provider without a row.
    const std::string fallback =
        "Read-only access to the metadata the shipped operations name, and nothing wider.";
    EXPECT_EQ(ConnectionCopy::minimumAccess(Provider::vercel, catalog), fallback);
    EXPECT_EQ(ConnectionCopy::minimumAccess(Provider::stripe, catalog), fallback);
    // A row's summary is shown as it is, even empty; only a missing row falls back.
    EXPECT_EQ(ConnectionCopy::help(Provider::vercel, catalog), "");
    EXPECT_EQ(ConnectionCopy::help(Provider::stripe, catalog),
              "Save this provider's credential. The supported actions read metadata only.");
}

TEST(ConnectionCopy, TheCompiledCatalogAnswersEveryProvider) {
    const ServiceCatalog& catalog = ServiceCatalog::current();
    for (Provider provider : Provider::allCases()) {
        const std::optional<CatalogProvider> row = catalog.provider(provider.rawValue());
        // ASSERT rather than EXPECT, because the checks below dereference row. A provider without
        // a row ends the test here, and its raw value is printed.
        ASSERT_TRUE(row.has_value()) << provider.rawValue();
        EXPECT_EQ(ConnectionCopy::help(provider), row->summary) << provider.rawValue();
        // The expected side applies the same fallback to the row, so the check holds whether or
        // not a provider names a minimum permission.
        EXPECT_EQ(
            ConnectionCopy::minimumAccess(provider),
            row->minimumPermission.value_or(std::string(ConnectionCopy::minimumAccessFallback)))
            << provider.rawValue();
    }
}

TEST(CapabilityCopy, OnlyAnAvailableCapabilitysLabelEntersTheSentence) {
    struct Case {
        CapabilityStatus status;
        std::optional<std::string> label;
        std::string expected;
    };
    // The guided, external and planned rows carry labels to show that they are ignored: "Key
    // rotation" and no label give the same guided sentence. For an available capability the label
    // opens the sentence, and without one a different sentence is used.
    const std::vector<Case> cases = {
        {CapabilityStatus::available, "Actions secrets",
         "Actions secrets is included in the shipped operations."},
        {CapabilityStatus::available, std::nullopt,
         "Included in the operations Quorvane ships for this service."},
        {CapabilityStatus::guided, "Key rotation",
         "Quorvane can guide you through it. It does not perform it for you."},
        {CapabilityStatus::guided, std::nullopt,
         "Quorvane can guide you through it. It does not perform it for you."},
        {CapabilityStatus::external, "Invoices",
         "The provider owns this. Quorvane only links out to it."},
        {CapabilityStatus::planned, "Usage export",
         "Researched, not built. Quorvane cannot do this yet."},
        {CapabilityStatus::planned, std::nullopt,
         "Researched, not built. Quorvane cannot do this yet."},
    };
    for (const Case& entry : cases) {
        CatalogCapability capability;
        // The track is the same in each case, so a difference in the result can come only from the
        // status or the label.
        capability.track = CapabilityTrack::rotation;
        capability.status = entry.status;
        capability.label = entry.label;
        EXPECT_EQ(CapabilityCopy::detail(capability), entry.expected) << rawValue(entry.status);
    }
}

}  // namespace connection_copy_tests
}  // namespace quorvane
