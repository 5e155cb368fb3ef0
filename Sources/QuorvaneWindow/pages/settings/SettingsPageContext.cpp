/*
 * Supplies the helpers that settings pages share: opening a section's web page, asking for
 * confirmation, taking a snapshot of the account link, and turning content specs into kit widgets.
 * A confirmation gets its words from settingsConfirmation, has its callbacks added by the caller,
 * and is shown by presentSettingsConfirmation, where a small shared record lets just one answer
 * count. The widget helpers keep no state and return new widgets for the caller to place.
 */
#include "QuorvaneWindow/pages/settings/SettingsPageContext.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <filesystem>
#include <system_error>

#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/kit/V1ConfirmationCard.hpp"
#include "QuorvaneWindow/kit/V1Rows.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/workspace/AccountSettingsModel.hpp"
#include "QuorvaneWindow/workspace/SettingsWebDashboard.hpp"
#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvanePlatform/URLComponents.hpp"

namespace quorvane::pages {

// Reads the link Linux keeps to the running program's file. Errors come back through the error
// code instead of an exception and give an empty result. If the file has been removed or replaced
// while running, Linux adds " (deleted)" to the target, so the path need not name an existing
// file.
std::optional<std::string> settingsRunningExecutable() {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || path.empty()) {
        return std::nullopt;
    }
    return path.string();
}

// An origin in the context takes precedence over the service's own. The result is false when the
// origin does not parse or when the page is not opened; the && also keeps *parts from being read
// when parsing gave nothing.
bool openSettingsWebPage(const SettingsPageContext& context, SettingsSection section) {
    const std::string origin = context.accountOrigin.value_or(DeviceAccountClient::serviceOrigin());
    const auto parts = platform::URLComponents::parse(origin);
    return parts && SettingsWebDashboard::open(section, *parts);
}

namespace settings_confirmation_detail {

// The card of a confirmation: title, message, then the destructive choice and the
// cancelling one.
class ConfirmationCard : public kit::V1ConfirmationCard {
  public:
    static constexpr int cardWidth = 440;

    // Both functions are called without a test, so neither may be empty.
    // presentSettingsConfirmation passes wrappers that do the test for the caller's callbacks. The
    // cancelling button is added first and so comes before the acting one in the row.
    ConfirmationCard(const SettingsConfirmation& confirmation, std::function<void()> act,
                     std::function<void()> cancel)
        : V1ConfirmationCard(confirmation.id, confirmation.title, confirmation.message) {
        QHBoxLayout* row = buttonRow();
        auto* cancelling = new kit::V1TonedButton(kit::V1TonedButton::Kind::outline,
                                                  kit::V1::textMuted, true, confirmation.cancel,
                                                  this);
        cancelling->setAccessibleName(confirmation.cancel);
        QObject::connect(cancelling, &QAbstractButton::clicked, this,
                         [cancel = std::move(cancel)] { cancel(); });
        row->addWidget(cancelling);
        auto* acting = new kit::V1TonedButton(kit::V1TonedButton::Kind::filled, kit::V1::danger,
                                              true, confirmation.confirm, this);
        acting->setAccessibleName(confirmation.confirm);
        QObject::connect(acting, &QAbstractButton::clicked, this, [act = std::move(act)] { act(); });
        row->addWidget(acting);
    }
};

}  // namespace settings_confirmation_detail

// Fills in the id and the words only; onConfirm and onCancel are for the caller to set before
// presenting. Either may stay empty, in which case that answer just closes the card.
SettingsConfirmation settingsConfirmation(const QString& id, const SettingsConfirmationWords& words) {
    SettingsConfirmation confirmation;
    confirmation.id = id;
    confirmation.title = qText(words.title);
    confirmation.message = qText(words.message);
    confirmation.confirm = qText(words.confirm);
    confirmation.cancel = qText(words.cancel);
    return confirmation;
}

// Shows the card and returns its sheet token, or 0 when there is no host, in which case neither
// callback runs. At most one of onConfirm and onCancel runs per card, and at most once.
quint64 presentSettingsConfirmation(SheetHost* sheets, SettingsConfirmation confirmation) {
    if (sheets == nullptr) {
        return 0;
    }
    // Shared by the buttons, the key handler and the dismissed handler. The closures are made
    // before present() has returned the token, so they read it from here when they run.
    struct Shown {
        quint64 token = 0;
        bool answered = false;
    };
    auto shown = std::make_shared<Shown>();
    QPointer<SheetHost> host = sheets;
    // Either button takes the card down first, then does what it says.
    const auto finish = [host, shown](std::function<void()> then) {
        return [host, shown, then = std::move(then)] {
            if (shown->answered) {
                return;
            }
            // Must come before dismiss(). The host's dismissed signal reaches the handler below,
            // which takes an unanswered card as cancelled; set later, a press on the confirming
            // button could run onCancel and then onConfirm.
            shown->answered = true;
            if (host) {
                host->dismiss(shown->token);
            }
            if (then) {
                then();
            }
        };
    };
    // One wrapper serves both the cancelling button and the host's cancel key, so the two behave
    // alike.
    const auto cancel = finish(confirmation.onCancel);
    auto* card = new settings_confirmation_detail::ConfirmationCard(
        confirmation, finish(confirmation.onConfirm), cancel);
    const int width = settings_confirmation_detail::ConfirmationCard::cardWidth;
    // The card's height depends on how its text wraps, so it is measured at the 440 width it will
    // be shown at.
    shown->token =
        sheets->present(card, QSize(width, card->heightFor(width)), SheetHost::Keys{cancel, {}});
    // Closed by anything else (another sheet, the window going): that is a cancel too.
    QObject::connect(sheets, &SheetHost::dismissed, sheets,
                     [shown, onCancel = confirmation.onCancel](quint64 closed) {
                         // The host reports other sheets here too, so the token picks out this
                         // card. A card closed by its own buttons is already answered and is
                         // skipped.
                         if (closed == shown->token && !shown->answered) {
                             shown->answered = true;
                             if (onCancel) {
                                 onCancel();
                             }
                         }
                     });
    return shown->token;
}

// Copies the model's present state into a plain value. The copy does not follow the model, so it
// has to be taken again after a change. failedSentence is filled only in the failed phase.
SettingsAccountLink settingsAccountLink(const AccountSettingsModel& account) {
    SettingsAccountLink link;
    const AccountSettingsModel::LinkPhase phase = account.linkPhase();
    switch (phase.kind) {
        case AccountSettingsModel::LinkPhase::Case::linked:
            link.phase = SettingsAccountLink::Phase::linked;
            break;
        case AccountSettingsModel::LinkPhase::Case::failed:
            link.phase = SettingsAccountLink::Phase::failed;
            link.failedSentence = phase.sentence;
            break;
        case AccountSettingsModel::LinkPhase::Case::loading:
            link.phase = SettingsAccountLink::Phase::loading;
            break;
        case AccountSettingsModel::LinkPhase::Case::signedOut:
            link.phase = SettingsAccountLink::Phase::signedOut;
            break;
    }
    // There are two ways to have no summary: no value at all, which is a null pointer, or a value
    // that is itself an empty optional. Both are tested before the double dereference, and either
    // leaves summary unset.
    if (const auto* value = account.link().value(); value != nullptr && value->has_value()) {
        link.summary = **value;
    }
    link.isLinked = account.isLinked();
    link.fingerprint = account.deviceFingerprint();
    return link;
}

namespace settings_pages {

// Lays its children out from top to bottom with no outer margin. With a null parent the caller has
// to place or delete the widget.
QWidget* settingsColumn(int spacing, QWidget* parent) {
    auto* widget = new QWidget(parent);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

void settingsAdd(QWidget* column, QWidget* child) {
    // The cast is unchecked, so the column must have a QVBoxLayout, as one from settingsColumn
    // does. Adding the child also makes the column its parent.
    static_cast<QVBoxLayout*>(column->layout())->addWidget(child);
}

kit::SettingsRowAction settingsAction(const SettingsActionSpec& spec, std::function<void()> perform) {
    kit::SettingsRowAction made;
    made.title = qText(spec.title);
    made.kind = spec.kind;
    // The reason is set only when the spec has one. perform is stored in either case, so an action
    // marked unavailable still carries its function.
    if (spec.unavailableReason) {
        made.unavailableReason = qText(*spec.unavailableReason);
    }
    made.perform = std::move(perform);
    return made;
}

// perform is a factory, not the handler itself: it is called here, while the list is built, once
// for each item that has an action, with the fact's id and the action's id. What it returns is
// what the action will run. Items without an action become plain facts, and the order is kept.
kit::SettingsFactList* settingsFacts(
    const std::vector<SettingsFactItem>& items,
    const std::function<std::function<void()>(const std::string&, const std::string&)>& perform) {
    std::vector<kit::SettingsFactEntry> entries;
    entries.reserve(items.size());
    for (const SettingsFactItem& item : items) {
        std::optional<kit::SettingsRowAction> made;
        if (item.action) {
            // Without a factory the action gets a function that does nothing, so it is not left
            // with an empty one. A function returned by the factory is passed on unchanged.
            made = settingsAction(*item.action, perform ? perform(item.fact.id, item.action->id)
                                                : std::function<void()>([] {}));
        }
        entries.push_back({item.fact, std::move(made)});
    }
    return new kit::SettingsFactList(std::move(entries));
}

kit::SettingsNote* settingsNote(const SettingsNoteSpec& spec) {
    return new kit::SettingsNote(qText(spec.text), spec.tone);
}

kit::SettingsEmptyState* settingsEmpty(const SettingsEmptySpec& spec, std::function<void()> perform) {
    std::optional<kit::SettingsRowAction> made;
    if (spec.action) {
        // perform is used only when the spec has an action and is otherwise ignored. A missing one
        // is replaced by a function that does nothing.
        made = settingsAction(*spec.action, perform ? std::move(perform) : std::function<void()>([] {}));
    }
    return new kit::SettingsEmptyState(qText(spec.title), qText(spec.message), std::move(made));
}

kit::SettingsCard* settingsCard(const std::string& title, std::optional<std::string> help,
                        std::optional<kit::SettingsRowAction> action, bool padded,
                        QWidget* content) {
    // Stays empty when there is no help, which keeps "no help" distinct from an empty help text.
    std::optional<QString> helpText;
    if (help) {
        helpText = qText(*help);
    }
    return new kit::SettingsCard(qText(title), std::move(helpText), std::move(action), padded,
                                 content);
}

}  // namespace settings_pages

}  // namespace quorvane::pages
