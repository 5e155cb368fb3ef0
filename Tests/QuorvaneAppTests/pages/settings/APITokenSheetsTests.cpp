/*
 * Drives the sheets that create an API token and show its value once, and the signed-out settings
 * card, using a scripted token source, an in-memory clipboard and a clock moved by hand. A press
 * on Create goes through APITokensModel to the source on a background runner, and the outcome
 * returns through the event loop, so tests poll before they look. The draft belongs to the model
 * and outlasts a sheet. A sheet asks to be closed through a callback that here just adds to
 * dismissals, so it stays alive until its test drops it.
 */
#include "QuorvaneWindow/pages/settings/AccountAPITokensView.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/desktop/UrlOpener.hpp"
#include "QuorvaneWindow/kit/V1Switchers.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/ISODate.hpp"

namespace quorvane {
namespace api_token_sheets_tests {

using namespace std::chrono_literals;

// The parse result is dereferenced unchecked, so the text has to be a valid ISO 8601 time.
Date at(const char* text) {
    return *platform::parseISO8601(text);
}

AccountAPIToken token(std::string id, std::string name) {
    AccountAPIToken token;
    token.id = std::move(id);
    token.name = std::move(name);
    // Built from the member, as the parameter has been moved from by now: "t1" gives "kqt_t1".
    token.prefix = "kqt_" + token.id;
    token.scopes = {APITokenScope::accountRead};
    token.createdAt = at("2026-09-10T08:00:00Z");
    token.createdBy = "desktop";
    token.status = APITokenStatus::active;
    return token;
}

// A clipboard in memory whose change count moves with every write and clear, by this
// process or, through writeFromElsewhere, by another application.
class CountingPasteboard final : public ConcealedPasteboard {
  public:
    std::int64_t changeCount() const override { return count; }
    std::int64_t writeConcealed(const VaultSecret&) override {
        ++writes;
        // The new count identifies this write. From 10 a write returns 11; if the count later
        // reads 12, the clipboard has changed since and no longer holds it.
        return ++count;
    }
    std::int64_t clear() override {
        ++clears;
        return ++count;
    }
    // Moves the count but neither tally, so writes and clears stay those made through this
    // interface.
    void writeFromElsewhere() { ++count; }

    std::atomic<std::int64_t> count = 10;
    std::atomic<int> writes = 0;
    std::atomic<int> clears = 0;
};

// Issues every valid draft; a create may be held until the test lets it go.
class HeldTokenSource final : public AccountTokenSource {
  public:
    // Stays empty even after a create; the tests read what was issued from the model.
    APITokenResult<AccountTokenListing> list() override { return AccountTokenListing{}; }
    // Called on the runner's thread. The draft is recorded before any wait, so a test that sees
    // createdCount() reach 1 knows the call has arrived.
    APITokenResult<IssuedToken> create(const APITokenDraft& draft) override {
        {
            // The lock ends with this block. Held across the wait below, it would block
            // createdCount() on the test's thread, which is the one that has to release the
            // create.
            std::lock_guard guard(mutex);
            created.push_back(draft);
        }
        if (hold) {
            // A promise gives out its future once, so one source can hold a single create. If the
            // value was set beforehand, the wait returns at once.
            release.get_future().wait();
        }
        return IssuedToken{token("new1", draft.name),
                           std::make_shared<InMemoryOneTimeSecret>("kqt_new1_value")};
    }
    APITokenResult<RevokedTokenOutcome> revoke(const std::string& id) override {
        return RevokedTokenOutcome{id, {}};
    }
    std::size_t createdCount() {
        std::lock_guard guard(mutex);
        return created.size();
    }

    std::mutex mutex;
    std::vector<APITokenDraft> created;
    // Not atomic although the runner's thread reads it, so a test sets it before the press that
    // starts the create.
    bool hold = false;
    std::promise<void> release;
};

// The scope's checkbox, scrolled into the sheet's view as a person would before clicking.
ScopeCheckbox* box(const NewTokenSheet& sheet, const std::string& rawValue) {
    for (ScopeCheckbox* box : sheet.scopeBoxes()) {
        if (box->scope().rawValue() == rawValue) {
            sheet.body()->ensureWidgetVisible(box);
            // Lets the scroll take effect, so the click that follows lands on the box where it now
            // is.
            QCoreApplication::processEvents();
            return box;
        }
    }
    // Callers click the result unchecked, so they have to name a scope the sheet offers.
    return nullptr;
}

// Holds what a sheet and its model need. GoogleTest builds a new fixture for each test, so drafts,
// counts and the clock start afresh.
class TokenSheetsTest : public ::testing::Test {
  protected:
    TokenSheetsTest() { approvaltest::offscreenApplication(); }
    ~TokenSheetsTest() override {
        // Work on the runner is finished while the model and source still exist. The event loop is
        // then turned several times, because a delivered result may itself post another event.
        runner.waitForIdle();
        for (int turn = 0; turn < 5; ++turn) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }

    // Carries the addresses of the runner and the clock, so nothing built from it may outlive the
    // fixture.
    AccountTokensEnvironment environment() { return {&runner, &clock, false, {}}; }

    std::unique_ptr<NewTokenSheet> newSheet() {
        auto sheet = std::make_unique<NewTokenSheet>(&model, [this] { ++dismissals; });
        sheet->show();
        return sheet;
    }

    desktop::Background runner{2};
    platform::ManualClock clock{at("2026-09-10T08:00:00Z")};
    std::shared_ptr<HeldTokenSource> source = std::make_shared<HeldTokenSource>();
    // Declared after the runner, clock and source because its initialiser uses all three; it is
    // also destroyed before them.
    APITokensModel model{source, environment()};
    int dismissals = 0;
};

// --- New-token sheet ------------------------------------------------------------------------

TEST_F(TokenSheetsTest, WhatWasTypedSurvivesCancelAndReopening) {
    {
        // The block destroys the first sheet, so what the second one shows can come only from the
        // model's draft.
        auto sheet = newSheet();
        EXPECT_EQ(sheet->title(), QStringLiteral("New API token"));
        EXPECT_EQ(sheet->width(), 620);
        EXPECT_EQ(sheet->fixedHeight(), 640);
        apptest::type(sheet->nameField()->lineEdit(), QStringLiteral("Release script"));
        apptest::click(box(*sheet, "tokens:manage"));
        apptest::click(sheet->expiryPicker()->choices()[3]);
        apptest::click(sheet->cancelButton());
        EXPECT_EQ(dismissals, 1);
    }
    EXPECT_EQ(model.draft().name, "Release script");
    auto again = newSheet();
    EXPECT_EQ(again->nameField()->lineEdit()->text(), QStringLiteral("Release script"));
    // The name has 14 characters and the limit is 64, which leaves 50.
    EXPECT_EQ(again->nameField()->counterLabel()->text(),
              QStringLiteral("50 characters remaining"));
    std::vector<std::string> ticked;
    for (ScopeCheckbox* box : again->scopeBoxes()) {
        if (box->isChecked()) {
            ticked.push_back(box->scope().rawValue());
        }
    }
    // account:read is ticked from the start in a new draft; tokens:manage is the one clicked
    // above.
    EXPECT_EQ(ticked, (std::vector<std::string>{"account:read", "tokens:manage"}));
    EXPECT_EQ(again->expiryPicker()->selectedIndex(), 3u);
    EXPECT_EQ(model.draft().expiry, APITokenExpiry(APITokenExpiry::never));
}

TEST_F(TokenSheetsTest, SevenScopeCheckboxesEachNamingTheRoutesItGrants) {
    auto sheet = newSheet();
    ASSERT_EQ(sheet->scopeBoxes().size(), 7u);
    // The accessible name is one text made of the scope, its purpose and its routes, and is
    // matched here as a whole.
    EXPECT_NE(apptest::find(sheet.get(), QAccessible::CheckBox,
                            QStringLiteral("tokens:manage. List, create and revoke API tokens. "
                                           "Grants GET /api/tokens, POST /api/tokens, DELETE "
                                           "/api/tokens/:id.")),
              nullptr);
    EXPECT_NE(apptest::find(sheet.get(), QAccessible::Button, QStringLiteral("Create token")),
              nullptr);
}

TEST_F(TokenSheetsTest, ARefusedDraftStaysOpenWithItsSentenceAndSendsNothing) {
    auto sheet = newSheet();
    EXPECT_FALSE(sheet->errorNote()->isVisible());
    // A new draft already has a scope but no name, so the name is what gets refused.
    apptest::click(sheet->createButton());
    ASSERT_TRUE(apptest::waitUntil([&] { return sheet->errorNote()->isVisible(); }));
    EXPECT_EQ(sheet->errorNote()->text(),
              QStringLiteral("Give the token a name so you can recognise it later."));
    EXPECT_EQ(dismissals, 0);
    // The sentence sits below the fold of the sheet's body and is scrolled into view.
    const auto inView = [&] {
        QWidget* viewport = sheet->body()->viewport();
        const QPoint top = sheet->errorNote()->mapTo(viewport, QPoint(0, 0));
        // Both edges have to lie inside the viewport. With a viewport 500 high, a note 20 high
        // passes at 470 (it ends at 490) and fails at 490 (it ends at 510).
        return top.y() >= 0 && top.y() + sheet->errorNote()->height() <= viewport->height();
    };
    // Polled, as the scrolling may come after the note has become visible.
    EXPECT_TRUE(apptest::waitUntil(inView));

    // With a name but every scope unticked, the sheet does not stop the press either.
    apptest::type(sheet->nameField()->lineEdit(), QStringLiteral("Deploy bot"));
    apptest::click(box(*sheet, "account:read"));
    EXPECT_TRUE(model.draft().scopes.empty());
    apptest::click(sheet->createButton());
    // The note is still visible from the first refusal, so it is the change of words that tells
    // the second one.
    ASSERT_TRUE(apptest::waitUntil([&] {
        return sheet->errorNote()->text() ==
               QStringLiteral("Choose at least one scope. A token with no scope can reach "
                              "nothing.");
    }));
    EXPECT_EQ(dismissals, 0);
    // Both refusals were made before anything reached the source.
    EXPECT_EQ(source->createdCount(), 0u);
}

TEST_F(TokenSheetsTest, WhileCreatingTheButtonWaitsAndASuccessClosesTheSheet) {
    source->hold = true;
    auto sheet = newSheet();
    apptest::type(sheet->nameField()->lineEdit(), QStringLiteral("Release script"));
    apptest::click(sheet->createButton());
    // From here the create is known to be held, so the button is looked at while its request is
    // truly under way.
    ASSERT_TRUE(apptest::waitUntil([&] { return source->createdCount() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet->createButton()->text(), QStringLiteral("Creating\u2026"));
    EXPECT_FALSE(sheet->createButton()->isEnabled());
    // A press on the disabled button must start nothing; the count checked after the release is
    // still 1.
    apptest::click(sheet->createButton());
    source->release.set_value();
    ASSERT_TRUE(apptest::waitUntil([&] { return dismissals == 1; }));
    EXPECT_EQ(source->createdCount(), 1u);
    ASSERT_TRUE(model.issued().has_value());
    EXPECT_EQ(model.issued()->token.name, "Release script");
    // Success puts the draft back to its default, whereas Cancel keeps what was typed.
    EXPECT_EQ(model.draft(), APITokenDraft::defaultDraft());
}

TEST_F(TokenSheetsTest, ACreateThatReturnsAfterTheSheetClosedClosesNothing) {
    source->hold = true;
    {
        auto sheet = newSheet();
        apptest::type(sheet->nameField()->lineEdit(), QStringLiteral("Release script"));
        apptest::click(sheet->createButton());
        ASSERT_TRUE(apptest::waitUntil([&] { return source->createdCount() == 1; }));
        // Cancel makes the one dismissal, and the sheet is destroyed at the end of the block with
        // its create still held.
        apptest::click(sheet->cancelButton());
    }
    EXPECT_EQ(dismissals, 1);
    source->release.set_value();
    // The token still reaches the model with no sheet left to show it, so its value is not lost.
    ASSERT_TRUE(apptest::waitUntil([&] { return model.issued().has_value(); }));
    ASSERT_TRUE(apptest::waitUntil([&] { return !model.isCreating(); }));
    // Checked once the create has fully ended, when a late second dismissal would already have
    // been counted.
    EXPECT_EQ(dismissals, 1);
}

TEST_F(TokenSheetsTest, TheNameFieldKeepsSixtyFourCharacters) {
    auto sheet = newSheet();
    // Of the 70 characters inserted, 64 are kept and 6 dropped, so the counter reads 0 and not a
    // negative number.
    sheet->nameField()->lineEdit()->insert(QString(70, QLatin1Char('n')));
    EXPECT_EQ(model.draft().name, std::string(64, 'n'));
    EXPECT_EQ(sheet->nameField()->counterLabel()->text(), QStringLiteral("0 characters remaining"));
}

// --- Issued-token sheet ---------------------------------------------------------------------

class IssuedSheetTest : public TokenSheetsTest {
  protected:
    // The secret comes from the value member, so a test that opens a second sheet replaces value
    // first.
    std::unique_ptr<IssuedTokenSheet> issuedSheet(AccountAPIToken record = token("t1", "Release script")) {
        auto sheet = std::make_unique<IssuedTokenSheet>(
            IssuedToken{std::move(record), value}, [this] { ++dismissals; }, pasteboard,
            environment());
        sheet->show();
        return sheet;
    }
    void copy(IssuedTokenSheet& sheet) {
        apptest::click(sheet.copyButton());
        // ASSERT inside a helper leaves the helper, not the test; the checks after a failed copy
        // would still run.
        ASSERT_TRUE(apptest::waitUntil([&] { return sheet.lease().isLeaseActive(); }));
        QCoreApplication::processEvents();
    }

    // Shared by the sheets of one test, so its tallies add up from one sheet to the next.
    std::shared_ptr<CountingPasteboard> pasteboard = std::make_shared<CountingPasteboard>();
    std::shared_ptr<OneTimeSecret> value =
        std::make_shared<InMemoryOneTimeSecret>("kqq_q2_LmWeCvHgVoUoPjOpMoAfGkJwIn4623732748huz");
};

TEST_F(IssuedSheetTest, ShowsOnlyThePrefixAndAMaskNeverTheValue) {
    AccountAPIToken record = token("t1", "Release script");
    record.expiresAt.reset();
    auto sheet = issuedSheet(record);
    EXPECT_EQ(sheet->title(), QStringLiteral("Copy this token now"));
    EXPECT_EQ(sheet->width(), 640);
    // The mask does not follow the secret's length: 43 dots stand here for 39 characters after the
    // prefix.
    EXPECT_EQ(sheet->codeBlock()->textLabel()->text(),
              QStringLiteral("kqt_t1_") + QString(43, QChar(0x2022)));
    ASSERT_EQ(sheet->facts()->rows().size(), 3u);
    EXPECT_EQ(sheet->facts()->rows()[1]->valueText()->text(),
              QStringLiteral("No expiry \u2014 it works until you revoke it."));
    // No label anywhere on the sheet carries the value.
    for (QLabel* label : sheet->findChildren<QLabel*>()) {
        // Looks for a piece from just after the prefix, so a label showing part of the value fails
        // as well.
        EXPECT_FALSE(label->text().contains(QStringLiteral("AbCdEf")));
    }
    EXPECT_FALSE(sheet->clearButton()->isVisible());
    EXPECT_FALSE(sheet->leaseNote()->isVisible());
    EXPECT_EQ(sheet->copyButton()->accessibleName(),
              QStringLiteral("Copy the token value to the clipboard under a 45-second lease. It "
                             "can be copied once."));
}

TEST_F(IssuedSheetTest, CopyRunsTheLeaseCountdownOnceThenShowsTheSpentLabel) {
    auto sheet = issuedSheet();
    EXPECT_EQ(sheet->copyLabel(), QStringLiteral("Copy"));
    // Two presses in a row write the value once.
    apptest::click(sheet->copyButton());
    // Both presses come before the lease is waited for, so the second has to be refused even while
    // the first is still being carried out.
    apptest::click(sheet->copyButton());
    ASSERT_TRUE(apptest::waitUntil([&] { return sheet->lease().isLeaseActive(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(pasteboard->writes, 1);
    EXPECT_FALSE(sheet->copyButton()->isEnabled());
    EXPECT_TRUE(sheet->clearButton()->isVisible());
    EXPECT_TRUE(sheet->leaseNote()->isVisible());

    // 45 - 8 leaves the 37 seconds shown below. The clock is moved by hand, so the lease is told
    // to look at it with tick().
    clock.advance(8s);
    sheet->lease().tick();
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet->copyButton()->text(), QStringLiteral("Copied, 45 s lease \u00B7 37s"));
    EXPECT_EQ(sheet->copyButton()->accessibleName(),
              QStringLiteral("Copied, 45 s lease. The value has been spent and cannot be copied "
                             "again."));
    // 8 + 37 reaches the full 45 seconds. The clipboard's count has not moved since the copy, so
    // the lease may clear it.
    clock.advance(37s);
    sheet->lease().tick();
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet->copyButton()->text(), QStringLiteral("Copied, 45 s lease"));
    EXPECT_EQ(pasteboard->clears, 1);
    EXPECT_FALSE(sheet->clearButton()->isVisible());
    EXPECT_EQ(sheet->leaseNote()->text(),
              QStringLiteral("The lease expired and the clipboard was cleared."));
}

TEST_F(IssuedSheetTest, ClearNowEmptiesAnUnchangedClipboardAndLeavesAnotherAppsCopy) {
    {
        auto sheet = issuedSheet();
        copy(*sheet);
        apptest::click(sheet->clearButton());
        QCoreApplication::processEvents();
        EXPECT_EQ(pasteboard->clears, 1);
        // Clearing early ends the lease but not the sheet, and the value stays spent: the Copy
        // button does not come back.
        EXPECT_EQ(dismissals, 0);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->copyButton()->text(), QStringLiteral("Copied, 45 s lease"));
        EXPECT_FALSE(sheet->clearButton()->isVisible());
    }
    // Destroying a sheet whose lease has already ended clears nothing a second time.
    EXPECT_EQ(pasteboard->clears, 1);

    value = std::make_shared<InMemoryOneTimeSecret>("kqt_t2_second_value");
    auto sheet = issuedSheet(token("t2", "Deploy bot"));
    copy(*sheet);
    // The count went from 10 to 11 and 12 with the first copy and clear, then to 13 with the
    // second copy. This makes it 14, so the clipboard is no longer the sheet's to clear.
    pasteboard->writeFromElsewhere();
    apptest::click(sheet->clearButton());
    EXPECT_EQ(pasteboard->clears, 1);
}

TEST_F(IssuedSheetTest, ClosingDuringALiveLeaseClearsAtOnceAndDismisses) {
    auto sheet = issuedSheet();
    copy(*sheet);
    apptest::click(sheet->closeButton());
    // Checked right after the click: the value may not linger until the lease would have run out.
    EXPECT_EQ(pasteboard->clears, 1);
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(sheet->lease().outcome(), ClipboardLeaseOutcome::cleared);

    // Taken off the screen without its buttons, the lease ends too.
    value = std::make_shared<InMemoryOneTimeSecret>("kqt_t3_third_value");
    auto hidden = issuedSheet(token("t3", "Nightly"));
    copy(*hidden);
    hidden->hide();
    // One clear from the first sheet and one from this; hiding is enough, with neither Close nor
    // Clear pressed.
    EXPECT_EQ(pasteboard->clears, 2);
}

TEST_F(IssuedSheetTest, DoneWithoutACopyWritesNothing) {
    auto sheet = issuedSheet();
    apptest::click(sheet->doneButton());
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(pasteboard->writes, 0);
    // With no copy there is no lease, so whatever the owner had on the clipboard is left alone.
    EXPECT_EQ(pasteboard->clears, 0);
}

// --- Signed-out card ------------------------------------------------------------------------

TEST_F(TokenSheetsTest, TheSignedOutCardOffersTheAccountPageAndALinkOnlyWhenGiven) {
    desktop::RecordingUrlOpener opener;
    // The shared opener is process-wide and now points at a local, so it has to be taken out again
    // before this test returns.
    desktop::UrlOpener::replaceShared(&opener);
    const auto visibleButtons = [](const QWidget& card) {
        int buttons = 0;
        for (QAbstractButton* button : card.findChildren<QAbstractButton*>()) {
            // isVisible() is false for children of a card not yet shown, so the count means
            // something only after show().
            buttons += button->isVisible() ? 1 : 0;
        }
        return buttons;
    };
    {
        const std::string page = "https://account.example.test/account";
        SettingsSignedOutCard card(QStringLiteral("Security"),
                                   QStringLiteral("This Mac is not linked."), {}, page);
        card.show();
        // An empty callback leaves the card without a link button, so the account page is its
        // single offer.
        EXPECT_EQ(card.linkButton(), nullptr);
        EXPECT_EQ(visibleButtons(card), 1);
        apptest::click(apptest::find(&card, QAccessible::Button,
                                     QStringLiteral("Open your account \u2197")));
        ASSERT_EQ(opener.opened.size(), 1u);
        EXPECT_EQ(opener.opened[0].toString().toStdString(), page);
    }
    {
        // A build that names no account service has no page to offer.
        SettingsSignedOutCard card(QStringLiteral("Security"),
                                   QStringLiteral("This Mac is not linked."), {}, std::nullopt);
        card.show();
        EXPECT_EQ(card.accountButton(), nullptr);
        EXPECT_EQ(visibleButtons(card), 0);
        SettingsSignedOutCard programs(QStringLiteral("Security"),
                                       QStringLiteral("This Mac is not linked."));
        // With the page argument left out, the card takes the program's own account address, so
        // the button is expected exactly when there is one.
        EXPECT_EQ(programs.accountButton() != nullptr,
                  DeviceAccountClient::accountURL().has_value());
        // Still the one page opened in the block above; showing a card opens nothing by itself.
        EXPECT_EQ(opener.opened.size(), 1u);
    }
    int links = 0;
    SettingsSignedOutCard linked(QStringLiteral("Profile"), QStringLiteral("Not linked."),
                                 [&] { ++links; });
    linked.show();
    apptest::click(linked.linkButton());
    EXPECT_EQ(links, 1);
    // Takes the local opener out of the shared place before it is destroyed, so later tests do not
    // reach a dangling pointer.
    desktop::UrlOpener::replaceShared(nullptr);
}

}  // namespace api_token_sheets_tests
}  // namespace quorvane
