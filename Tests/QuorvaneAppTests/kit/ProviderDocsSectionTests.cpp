/*
 * Shows a provider's documentation section and follows it from catalog data to labels, accessible
 * names and opened addresses. A recording opener stands in for the browser, so each click leaves
 * an entry that the test can compare. One test uses a fully researched provider, the other a
 * provider without research, which gets a single sentence and no links.
 */
#include "QuorvaneWindow/kit/ProviderDocsSection.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>

#include <memory>
#include <string>
#include <vector>

#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"

namespace quorvane::kit {
namespace provider_docs_section_tests {

using approvaltest::offscreenApplication;

// At 117 characters it cannot fit on one line of a section 320 wide, which forces the shortening
// checked below. Its last word, "version", is what must survive at the end of the shortened text.
const std::string kLongAddress =
    "https://docs.acme.example/reference/secret-manager/v2/projects/secrets/versions/"
    "access-and-retrieval-of-every-version";

// A provider with each part of the research filled in. The first capability has a detail and the
// second has none, which covers both forms of the track label: "Secrets: Available, Env vars" and
// "Rotate: Planned".
CatalogProvider researched() {
    CatalogProvider provider;
    provider.id = "acme";
    provider.name = "Acme Cloud";
    ResearchManifest research;
    research.service = "Secret Manager";
    research.resource = "Secrets and versions";
    research.firstSlice = "List secret names";
    research.valueRetrievable = SecretValueRetrievability::metadataOnly;
    // The order matters: the knowledge panel lists its links in this order, and three pages give
    // two dividers.
    research.docs = {{"Overview", catalogURL("https://docs.acme.example/")},
                     {"Versions", catalogURL(kLongAddress)},
                     {"Limits", catalogURL("https://docs.acme.example/limits")}};
    research.notes = {"Values are never returned."};
    // This copies the manifest, so it has to come after the fields above are set; a later change
    // to the local variable would not reach the provider.
    provider.research = research;
    provider.capabilities = {{CapabilityTrack::secrets, CapabilityStatus::available, "Env vars"},
                             {CapabilityTrack::rotation, CapabilityStatus::planned, std::nullopt}};
    return provider;
}

TEST(ProviderDocsSection, ListsTheProvidersPagesAndOpensOneInTheBrowser) {
    offscreenApplication();
    // Declared before the section because the section reports clicks to this very object and must
    // not outlive it. Locals are destroyed in reverse order, so the section goes first.
    desktop::RecordingUrlOpener opener;
    kit::ProviderDocsSection section(researched(), opener);
    section.resize(320, section.sizeHint().height());
    section.show();

    // The accessible name carries the full address, even though the visible one is shortened, so a
    // screen reader user hears where the link leads.
    const QString versions =
        QString::fromStdString("Versions. Opens " + kLongAddress + " in your browser");
    QWidget* row = apptest::find(&section, QAccessible::Button, versions);
    ASSERT_NE(row, nullptr);
    EXPECT_GE(row->height(), 44);
    apptest::click(row);
    // Must be an ASSERT: front() on an empty vector is undefined, so the test has to stop here if
    // the click opened nothing.
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened.front(), QUrl(QString::fromStdString(kLongAddress)));

    // Rows are divided from each other, never above the first.
    EXPECT_EQ(section.findChildren<QWidget*>(QStringLiteral("rowDivider")).size(), 2);

    // At this width the address is shortened in its middle, on one line.
    auto* address = row->findChild<kit::MiddleElidedText*>(QStringLiteral("documentAddress"));
    ASSERT_NE(address, nullptr);
    const QString shown = address->shown();
    // text() keeps the full address while shown() gives what is drawn. Together with the start,
    // end and ellipsis checks this proves that the cut falls in the middle and not at either end.
    EXPECT_LT(shown.size(), address->text().size());
    EXPECT_TRUE(shown.startsWith(QStringLiteral("https://"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("version"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();

    // The knowledge panel closes the documentation panel, with its own link to each page.
    QWidget* knowledge = section.findChild<QWidget*>(QStringLiteral("providerKnowledgeSection"));
    ASSERT_NE(knowledge, nullptr);
    EXPECT_NE(apptest::find(knowledge, QAccessible::Heading, QStringLiteral("Capability tracks")),
              nullptr);
    // Its rows read in order: header, the four labelled rows, tracks, notes, links.
    EXPECT_EQ(apptest::accessibilityDump(knowledge),
              (std::vector<std::string>{
                  "Client",
                  "  Client",
                  "    StaticText \"What we know about Acme Cloud\"",
                  "  Client",
                  "    StaticText \"Service\"",
                  "    StaticText \"Secret Manager\"",
                  "  Client",
                  "    StaticText \"Resource\"",
                  "    StaticText \"Secrets and versions\"",
                  "  Client",
                  "    StaticText \"First slice\"",
                  "    StaticText \"List secret names\"",
                  "  Client",
                  "    StaticText \"Secret values\"",
                  "    StaticText \"Metadata only; value never returned\"",
                  "  Client",
                  "    Heading \"Capability tracks\"",
                  "    Grouping \"Secrets: Available, Env vars\"",
                  "    Grouping \"Rotate: Planned\"",
                  "  Client",
                  "    Heading \"Research notes\"",
                  "    Client",
                  "      StaticText \"Values are never returned.\"",
                  "  Client",
                  "    Heading \"Provider documentation\"",
                  "    Button \"Overview\"",
                  "    Button \"Versions\"",
                  "    Button \"Limits\"",
              }));
    // Tracks are found by an id made from the track, independent of the label, so the name can be
    // checked separately.
    QWidget* track = apptest::findId(knowledge, QStringLiteral("capability-secrets"));
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->accessibleName(), QStringLiteral("Secrets: Available, Env vars"));
    // A link in the knowledge panel has its address as its id, which tells it apart from the row
    // for the same page in the list above.
    QWidget* link = apptest::findId(knowledge, QStringLiteral("https://docs.acme.example/limits"));
    ASSERT_NE(link, nullptr);
    apptest::click(link);
    // The opener keeps its earlier entry, so the count is two: the row clicked first, then this
    // link. Both panels report to the same opener.
    ASSERT_EQ(opener.opened.size(), 2u);
    EXPECT_EQ(opener.opened.back(), QUrl(QStringLiteral("https://docs.acme.example/limits")));
}

TEST(ProviderDocsSection, AServiceWithoutResearchShowsOnlyItsSentence) {
    offscreenApplication();
    desktop::RecordingUrlOpener opener;
    CatalogProvider bare;
    bare.id = "plain";
    bare.name = "Plain";
    // Without research, make() returns null instead of an empty panel, and callers have to check
    // for that before adding it.
    EXPECT_EQ(kit::ProviderKnowledgeSection::make(bare, opener), nullptr);

    kit::ProviderDocsSection section(bare, opener);
    section.resize(480, 300);
    section.show();
    EXPECT_EQ(section.findChild<QWidget*>(QStringLiteral("providerKnowledgeSection")), nullptr);
    // With no pages there is nothing to open, so not even a disabled button may be left behind.
    EXPECT_TRUE(section.findChildren<QAbstractButton*>().isEmpty());
    EXPECT_NE(apptest::find(&section, QAccessible::StaticText,
                            QStringLiteral("No official documentation is recorded for Plain in "
                                           "the compiled catalog yet.")),
              nullptr);
    // The section's title stays when the list is empty, so the sentence still stands under a
    // heading text.
    EXPECT_NE(
        apptest::find(&section, QAccessible::StaticText, QStringLiteral("Official documentation")),
        nullptr);
}

}  // namespace provider_docs_section_tests
}  // namespace quorvane::kit
