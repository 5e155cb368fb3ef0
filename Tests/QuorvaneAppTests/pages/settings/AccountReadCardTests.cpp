/*
 * Drives one card, instantiated for a list of device names, through the states of an account read
 * and checks what it puts on screen: loading, a value, an empty value, signed out, session ended
 * and route refused. A helper on the fixture builds and shows a card for a given state, and counts
 * how often the card asks for its content. The tests then read the card's empty state or find its
 * buttons by accessible name and click them. Clicks are observed from outside the card, through
 * the shared notification bus or a recording URL opener put in place of the shared one.
 */
#include "QuorvaneWindow/pages/settings/AccountReadCard.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QLayout>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/desktop/UrlOpener.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "QuorvanePlatform/URLComponents.hpp"
#include "QuorvanePresentation/navigation/DeepLinks.hpp"

namespace quorvane {
namespace account_read_card_tests {

using Devices = std::vector<std::string>;
using Card = AccountReadCard<Devices>;

class AccountReadCardTest : public ::testing::Test {
  protected:
    void SetUp() override { approvaltest::offscreenApplication(); }

    // Passing nullopt for emptyTitle builds a card with no title for an empty value, while
    // emptyMessage is filled in either way. Cards made in the same test add to the same
    // contentCalls.
    std::unique_ptr<Card> card(const AccountReadState<Devices>& state,
                               std::optional<std::string> emptyTitle = std::string("No devices")) {
        Card::Fields fields;
        fields.title = QStringLiteral("Devices");
        fields.help = QStringLiteral("Every Mac linked to this account.");
        fields.section = SettingsSection::devices;
        fields.emptyTitle = std::move(emptyTitle);
        fields.emptyMessage = "Link a Mac to see it here.";
        fields.origin = "https://account.example.com";
        // The closure holds the fixture's this pointer and counts on it, so a card must not
        // outlive the test that made it. The object name is what lets a test find these rows
        // again.
        fields.content = [this](const Devices& devices) {
            ++contentCalls;
            auto* rows = new QLabel(QString::number(devices.size()) + QStringLiteral(" devices"));
            rows->setObjectName(QStringLiteral("device-rows"));
            return rows;
        };
        auto made = std::make_unique<Card>(std::move(fields), state);
        made->resize(600, 300);
        made->show();
        return made;
    }

    int contentCalls = 0;
};

TEST_F(AccountReadCardTest, MovingFromLoadingToAValueSwapsTheEmptyStateForUnpaddedRows) {
    auto shown = card(AccountReadState<Devices>::loading());
    EXPECT_TRUE(shown->isPadded());
    ASSERT_NE(shown->emptyState(), nullptr);
    EXPECT_EQ(shown->emptyState()->titleLabel()->text(),
              QStringLiteral("Reading this from your account\u2026"));
    EXPECT_EQ(shown->emptyState()->action(), nullptr);
    EXPECT_EQ(contentCalls, 0);

    // The same card object is moved on, so this covers the change from one state to another and
    // not just a fresh build. Two names in the list give the text "2 devices".
    shown->setState(AccountReadState<Devices>::of({"Studio Mac", "Laptop"}));
    EXPECT_FALSE(shown->isPadded());
    EXPECT_EQ(shown->emptyState(), nullptr);
    EXPECT_EQ(contentCalls, 1);
    auto* rows = qobject_cast<QLabel*>(apptest::findId(shown.get(), QStringLiteral("device-rows")));
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->text(), QStringLiteral("2 devices"));
    // The header never carries an action.
    EXPECT_EQ(shown->headerAction(), nullptr);
}

TEST_F(AccountReadCardTest, AnEmptyValueShowsTheEmptyStateOnlyWhenTitled) {
    auto titled = card(AccountReadState<Devices>::of({}));
    EXPECT_TRUE(titled->isPadded());
    ASSERT_NE(titled->emptyState(), nullptr);
    EXPECT_EQ(titled->emptyState()->messageLabel()->text(),
              QStringLiteral("Link a Mac to see it here."));
    auto untitled = card(AccountReadState<Devices>::of({}), std::nullopt);
    EXPECT_FALSE(untitled->isPadded());
    EXPECT_EQ(untitled->emptyState(), nullptr);
    // The count covers both cards: the titled one put up its empty state without asking for
    // content, and the untitled one asked once, with a list of zero devices.
    EXPECT_EQ(contentCalls, 1);
}

TEST_F(AccountReadCardTest, OpenSecurityAsksForTheSecuritySectionWhereverTheCardSits) {
    std::vector<SettingsSection> asked;
    // Declared after the vector, the receiver is destroyed before it, so the vector the handler
    // writes to outlasts the object the subscription is tied to.
    QObject receiver;
    desktop::NotificationBus::shared().subscribe<SettingsSection>(
        &receiver, QString::fromUtf8(DeepLinks::openSettingsSectionNotification.data()),
        [&](const SettingsSection& section) { asked.push_back(section); });

    auto signedOut = card(AccountReadState<Devices>::signedOut());
    QWidget* open = apptest::find(signedOut.get(), QAccessible::Button,
                                  QStringLiteral("Open Security, This Mac is not linked to an "
                                                 "account"));
    ASSERT_NE(open, nullptr);
    apptest::click(open);
    auto ended = card(AccountReadState<Devices>::sessionEnded("This Mac was signed out."));
    QWidget* again = apptest::find(ended.get(), QAccessible::Button,
                                   QStringLiteral("Open Security, This Mac was signed out"));
    ASSERT_NE(again, nullptr);
    apptest::click(again);
    // One entry per click, in order: the first from the signed-out card and the second from the
    // card whose session ended.
    EXPECT_EQ(asked, (std::vector<SettingsSection>{SettingsSection::security,
                                                   SettingsSection::security}));
}

TEST_F(AccountReadCardTest, OpenOnTheWebOpensTheCardsOwnSectionPage) {
    desktop::RecordingUrlOpener opener;
    desktop::UrlOpener::replaceShared(&opener);
    auto refused = card(AccountReadState<Devices>::routeRefused("GET /api/devices refuses it."));
    EXPECT_EQ(refused->emptyState()->messageLabel()->text(),
              QStringLiteral("GET /api/devices refuses it."));
    QWidget* web = apptest::find(
        refused.get(), QAccessible::Button,
        QStringLiteral("Open on the web \u2197, That route does not accept this Mac's session"));
    ASSERT_NE(web, nullptr);
    apptest::click(web);
    const auto origin = platform::URLComponents::parse("https://account.example.com");
    // The expected address is built from the same origin string and the same section that the card
    // helper puts in the fields. Changing either there without changing it here breaks the
    // comparison.
    const auto expected = SettingsRoute::webURL(SettingsSection::devices, *origin);
    ASSERT_TRUE(expected.has_value());
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0].toString().toStdString(), expected->string());
    desktop::UrlOpener::replaceShared(nullptr);
}

}  // namespace account_read_card_tests
}  // namespace quorvane
