/*
 * Draws the body that the latest read state was turned into: the value's rows, or an empty state
 * with at most one action button. A new state arrives through AccountReadCard::setState, which
 * calls showBody to replace the card's content. The button either posts a notification asking for
 * the Security section or opens the card's own section on the web dashboard.
 */
#include "QuorvaneWindow/pages/settings/AccountReadCard.hpp"

#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/workspace/SettingsWebDashboard.hpp"
#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvanePlatform/URLComponents.hpp"
#include "QuorvanePresentation/navigation/DeepLinks.hpp"

namespace quorvane {

namespace account_read_card_detail {

QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace account_read_card_detail

AccountReadCardFrame::AccountReadCardFrame(const QString& title, std::optional<QString> help,
                                           SettingsSection section,
                                           std::optional<std::string> origin, QWidget* parent)
    : kit::SettingsCard(title, std::move(help), std::nullopt, true, nullptr, parent),
      section_(section),
      origin_(std::move(origin)) {
    setObjectName(QStringLiteral("account-read-card"));
}

void AccountReadCardFrame::openSecurity() {
    desktop::NotificationBus::shared().post(
        account_read_card_detail::q(DeepLinks::openSettingsSectionNotification),
        SettingsSection(SettingsSection::security));
}

// The given origin wins over the service's own. It is parsed on each call, and one that does not
// parse returns false before the dashboard is asked to open anything.
bool AccountReadCardFrame::openOnWeb() const {
    const std::string origin = origin_.value_or(DeviceAccountClient::serviceOrigin());
    const auto parts = platform::URLComponents::parse(origin);
    return parts && SettingsWebDashboard::open(section_, *parts);
}

void AccountReadCardFrame::showBody(AccountReadCardContent::Body body,
                                    const std::function<QWidget*()>& rows) {
    body_ = std::move(body);
    // Cleared first, so that emptyState() is null once rows replace an earlier empty state.
    emptyState_ = nullptr;
    // A body that carries no empty state is drawn as rows too, so the dereference below has one to
    // read.
    if (body_.rendersRows || !body_.emptyState) {
        setContent(rows(), false);
        return;
    }
    const AccountReadCardContent::EmptyState& empty = *body_.emptyState;
    std::optional<kit::SettingsRowAction> action;
    if (empty.action != AccountReadCardContent::Action::none) {
        kit::SettingsRowAction row;
        row.title = account_read_card_detail::q(AccountReadCardContent::actionTitle(empty.action));
        row.kind = SettingsRowActionKind::outline;
        if (empty.action == AccountReadCardContent::Action::openSecurity) {
            row.perform = [] { openSecurity(); };
        } else {
            row.perform = [this] { openOnWeb(); };
        }
        action = std::move(row);
    }
    emptyState_ = new kit::SettingsEmptyState(account_read_card_detail::q(empty.title),
                                              account_read_card_detail::q(empty.message),
                                              std::move(action));
    setContent(emptyState_, true);
}

}  // namespace quorvane
