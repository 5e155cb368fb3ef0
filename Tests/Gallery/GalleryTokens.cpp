#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "Gallery/Gallery.hpp"
#include "QuorvaneWindow/kit/SettingsRowPatterns.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/pages/settings/AccountAPITokensView.hpp"
#include "QuorvaneWindow/pages/settings/AccountReadCard.hpp"
#include "QuorvaneWindow/workspace/AccountAPITokens.hpp"
#include "QuorvanePresentation/development/InMemoryTokenSource.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "Support/EventWait.hpp"

namespace quorvane::gallery {

namespace gallery_tokens {

// A clipboard that keeps nothing, so the gallery never touches the display's own.
class NullPasteboard final : public ConcealedPasteboard {
  public:
    std::int64_t changeCount() const override { return count; }
    // Drops the secret and only moves the counter on, so a caller still sees a change. From the
    // starting value 1, a write returns 2 and a following clear returns 3.
    std::int64_t writeConcealed(const VaultSecret&) override { return ++count; }
    std::int64_t clear() override { return ++count; }
    // Atomic, so a read and an increment from different threads do not race.
    std::atomic<std::int64_t> count = 1;
};

// Serves events until the condition holds or the time is up, and does not tell the caller which it
// was. The condition is tested first, so one that already holds serves nothing. The limit is
// tested between rounds, so a slow round can run past it. The steady clock keeps a change of the
// system time from stretching or cutting the wait.
void serveFor(std::chrono::milliseconds limit, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        quorvane::testing::serveEventsOnce();
    }
}

// The sheet over a page of the window, as the window presents it.
QWidget* presented(const std::function<QWidget*(QWidget* page)>& sheet) {
    QWidget* page = canvas();
    page->layout()->addWidget(caption(QStringLiteral("The settings window below the sheet")));
    static_cast<QVBoxLayout*>(page->layout())->addStretch();
    auto* host = new SheetHost(page);
    // The caller gets only the page back, so the host is tied to the page's lifetime.
    host->setParent(page);
    QWidget* shown = sheet(page);
    // The size is read from the sheet at this moment, so the callback must return a sheet that
    // already has its final width and height.
    host->present(shown, QSize(shown->width(), shown->height()));
    return page;
}

// A token with fixed dates 90 days apart, so its own data does not vary with the day the gallery
// runs. The parsed dates are dereferenced directly, so the literals must stay valid ISO 8601.
AccountAPIToken sampleToken() {
    AccountAPIToken token;
    token.id = "tok_7fA2";
    token.name = "Release script";
    token.prefix = "kqt_7fA2";
    token.scopes = {APITokenScope::accountRead, APITokenScope::tokensManage};
    token.createdAt = *platform::parseISO8601("2026-09-10T08:00:00Z");
    token.expiresAt = *platform::parseISO8601("2026-12-09T08:00:00Z");
    token.createdBy = "desktop";
    token.status = APITokenStatus::active;
    return token;
}

QWidget* rowKit() {
    QWidget* page = canvas();
    page->layout()->addWidget(caption(QStringLiteral(
        "Settings row kit: a card of facts (a blank value shows its reason), actions, notes")));
    std::vector<kit::SettingsFactEntry> facts;
    facts.push_back({SettingsFact("email", "Email", std::string("owner@example.com"),
                                  "No address."),
                     kit::SettingsRowAction{QStringLiteral("Change"),
                                            SettingsRowActionKind::outline, std::nullopt, [] {}}});
    // Three spaces rather than a missing value: this row exercises the case where text is present
    // but blank, and the reason beside it has to be shown.
    facts.push_back({SettingsFact("plan", "Plan", std::string("   "), "This account has no plan yet.",
                                  true),
                     std::nullopt});
    facts.push_back(
        {SettingsFact("mac", "This computer", std::string("Studio workstation"), "Not linked.", false,
                      std::string("Linked Sep 10, 2026")),
         kit::SettingsRowAction{QStringLiteral("Revoke"), SettingsRowActionKind::destructive,
                                QStringLiteral("A computer cannot revoke its own session from here."),
                                [] {}}});
    page->layout()->addWidget(new kit::SettingsCard(
        QStringLiteral("Your account"), QStringLiteral("What the account service knows."),
        kit::SettingsRowAction{QStringLiteral("+ New token"), SettingsRowActionKind::primary,
                               std::nullopt, [] {}},
        false, new kit::SettingsFactList(std::move(facts))));
    auto* notes = new QWidget;
    auto* column = new QVBoxLayout(notes);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new kit::SettingsNote(QStringLiteral("A neutral note in muted text."),
                                            SettingsNoteTone::neutral));
    column->addWidget(new kit::SettingsNote(QStringLiteral("A warning note in the warning colour."),
                                            SettingsNoteTone::warning));
    column->addWidget(new kit::SettingsCodeBlock(QStringLiteral(
        "curl -H \"Authorization: Bearer kqt_\u2026\" https://account.quorvane.com/api/account")));
    // Static because the field keeps the getter and setter below after this function has returned.
    // Text typed into the field therefore also carries over to a later build of this picture in
    // the same run.
    static QString name = QStringLiteral("Nightly backup");
    // "Nightly backup" is 14 characters long with its space, exactly the limit passed here. A
    // change to either one loses the at-limit case.
    column->addWidget(new kit::SettingsFormField(
        QStringLiteral("Name"), {[] { return name; }, [](const QString& text) { name = text; }}, 14,
        QStringLiteral("Release script"), QStringLiteral("A counted field at its limit.")));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // One button for each kind. The label is chosen from the same value, and the last branch takes
    // whatever is neither outline nor primary, so a kind added to this list needs a label of its
    // own.
    for (auto kind : {SettingsRowActionKind::outline, SettingsRowActionKind::primary,
                      SettingsRowActionKind::destructive}) {
        buttons->addWidget(new kit::SettingsButton(
            kind, kind == SettingsRowActionKind::outline   ? QStringLiteral("Outline")
                  : kind == SettingsRowActionKind::primary ? QStringLiteral("Primary")
                                                           : QStringLiteral("Destructive")));
    }
    buttons->addStretch();
    column->addLayout(buttons);
    page->layout()->addWidget(new kit::SettingsCard(QStringLiteral("Notes and fields"),
                                                    std::nullopt, std::nullopt, true, notes));
    static_cast<QVBoxLayout*>(page->layout())->addStretch();
    return page;
}

QWidget* readCards() {
    QWidget* page = canvas();
    page->layout()->addWidget(
        caption(QStringLiteral("Account read cards: loading, signed out, refused, a value")));
    using Devices = std::vector<std::string>;
    // Makes the same devices card for any read state, so the cards in the grid differ by their
    // state alone. The fields are built anew on each call because the card takes them by move.
    const auto card = [](AccountReadState<Devices> state) {
        AccountReadCard<Devices>::Fields fields;
        fields.title = QStringLiteral("Devices");
        fields.section = SettingsSection::devices;
        fields.emptyTitle = std::string("No devices");
        fields.emptyMessage = "Link a computer to see it here.";
        // Turns the device names into fact rows, with the name serving as both the row's key and
        // its label. Two devices of the same name would share a key.
        fields.content = [](const Devices& devices) {
            std::vector<kit::SettingsFactEntry> facts;
            for (const std::string& device : devices) {
                facts.push_back({SettingsFact(device, device, std::string("Linked"), "r"),
                                 std::nullopt});
            }
            return new kit::SettingsFactList(std::move(facts));
        };
        return new AccountReadCard<Devices>(std::move(fields), state);
    };
    // The order follows the caption above: loading, signed out, refused, then a value with two
    // devices. Keep the two in step.
    auto* grid = new kit::SettingsCardGrid(
        300, {card(AccountReadState<Devices>::loading()), card(AccountReadState<Devices>::signedOut()),
              card(AccountReadState<Devices>::routeRefused(
                  "GET /api/devices does not accept this computer's session. Nothing is wrong with "
                  "this computer and it is still linked; manage this on the web for now.")),
              card(AccountReadState<Devices>::of({"Studio workstation", "Laptop"}))});
    page->layout()->addWidget(grid);
    page->layout()->addWidget(new SettingsSignedOutCard(
        QStringLiteral("Security"),
        QStringLiteral("This computer is not linked to an account. Link it to manage devices and "
                       "tokens here.")));
    static_cast<QVBoxLayout*>(page->layout())->addStretch();
    return page;
}

// Both variants run the same steps; refusal comes from an empty name and a real press of the
// create button, not from a state set by hand.
QWidget* newTokenSheet(bool refused) {
    return presented([refused](QWidget* page) -> QWidget* {
        auto source = std::make_shared<InMemoryTokenSource>();
        auto* model = new APITokensModel(source, {}, page);
        APITokenDraft draft = APITokenDraft::defaultDraft();
        draft.name = refused ? "" : "Release script";
        draft.scopes.insert(APITokenScope::tokensManage);
        // The draft is complete before the sheet is made, so the sheet opens over it.
        model->setDraft(draft);
        auto* sheet = new NewTokenSheet(model, [] {});
        sheet->show();
        if (refused) {
            // Pressed as a person would: the refusal scrolls into view.
            sheet->createButton()->click();
        }
        // The condition is never true, so this serves events for the full 300 milliseconds. That
        // gives the layout, and after a refusal the scrolling, time to finish before the sheet is
        // measured.
        serveFor(std::chrono::milliseconds(300), [] { return false; });
        return sheet;
    });
}

// The copied variant makes a real copy through the sheet's lease, with the pasteboard above
// receiving it in place of the display's clipboard.
QWidget* issuedTokenSheet(bool copied) {
    return presented([copied](QWidget* page) -> QWidget* {
        auto pasteboard = std::make_shared<NullPasteboard>();
        AccountTokensEnvironment environment;
        environment.ticking = false;
        auto* sheet = new IssuedTokenSheet(
            IssuedToken{sampleToken(),
                        std::make_shared<InMemoryOneTimeSecret>("kqt_7fA2_gallery_placeholder")},
            [] {}, pasteboard, environment, page);
        if (copied) {
            sheet->lease().copy(std::make_shared<InMemoryOneTimeSecret>("kqt_7fA2_gallery"));
            // Waits for the copy to take effect, up to three seconds, and returns as soon as the
            // lease reports itself active. Without the wait the picture could show the sheet as it
            // was before the copy.
            serveFor(std::chrono::seconds(3), [sheet] { return sheet->lease().isLeaseActive(); });
        }
        // Comes after the copy, so the size hint can take in whatever the copied state changed,
        // and before the return, where the width and height are read.
        sheet->resize(sheet->sizeHint());
        return sheet;
    });
}

}  // namespace gallery_tokens

std::vector<GalleryEntry> tokensGalleryEntries() {
    return {
        {"settings-row-kit", gallery_tokens::rowKit, QSize(760, 720)},
        {"settings-account-read-cards", gallery_tokens::readCards, QSize(900, 760)},
        {"tokens-new-token-sheet", [] { return gallery_tokens::newTokenSheet(false); },
         QSize(900, 760)},
        {"tokens-new-token-refused", [] { return gallery_tokens::newTokenSheet(true); },
         QSize(900, 760)},
        {"tokens-issued-token-sheet", [] { return gallery_tokens::issuedTokenSheet(false); },
         QSize(900, 760)},
        {"tokens-issued-token-copied", [] { return gallery_tokens::issuedTokenSheet(true); },
         QSize(900, 760)},
    };
}

}  // namespace quorvane::gallery
