#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "QuorvaneWindow/kit/SettingsRowPatterns.hpp"
#include "QuorvanePresentation/account/AccountReadState.hpp"
#include "QuorvanePresentation/content/settings/AccountReadCardContent.hpp"
#include "QuorvanePresentation/navigation/SettingsSections.hpp"

// The one card through which a settings section shows a read from the account service:
// the value's rows when there is a value, otherwise an empty state that says what happened
// and, where there is one, the way on. The card starts no read; the section passes it each
// new state of the read.
namespace quorvane {

// The part of the card that does not depend on the read's value type.
class AccountReadCardFrame : public kit::SettingsCard {
  public:
    // `origin`: the account service's origin for "Open on the web"; absent, the one this
    // build names (none: that action opens nothing).
    AccountReadCardFrame(const QString& title, std::optional<QString> help,
                         SettingsSection section, std::optional<std::string> origin,
                         QWidget* parent);

    SettingsSection section() const { return section_; }
    const AccountReadCardContent::Body& body() const { return body_; }
    // The empty state on show, or null while the value's rows are.
    kit::SettingsEmptyState* emptyState() const { return emptyState_; }

    // Asks the settings window to show its Security section, where this computer is linked.
    static void openSecurity();
    // Opens the card's section on the account's web dashboard; false when nothing opened.
    bool openOnWeb() const;

  protected:
    // `rows` builds the value's rows; asked only when the body shows them.
    void showBody(AccountReadCardContent::Body body, const std::function<QWidget*()>& rows);

  private:
    SettingsSection section_;
    std::optional<std::string> origin_;
    AccountReadCardContent::Body body_;
    kit::SettingsEmptyState* emptyState_ = nullptr;
};

template <class T>
class AccountReadCard : public AccountReadCardFrame {
  public:
    struct Fields {
        QString title;
        std::optional<QString> help;
        SettingsSection section;
        // Absent: a value is always drawn by `content`, empty or not.
        std::optional<std::string> emptyTitle;
        std::string emptyMessage;
        // Absent: a collection with no elements is empty, any other value never is.
        std::function<bool(const T&)> isEmpty;
        std::function<QWidget*(const T&)> content;
        std::optional<std::string> origin;
    };

    AccountReadCard(Fields fields, const AccountReadState<T>& state, QWidget* parent = nullptr)
        : AccountReadCardFrame(fields.title, fields.help, fields.section, fields.origin, parent),
          fields_(std::move(fields)) {
        setState(state);
    }

    void setState(const AccountReadState<T>& state) {
        showBody(AccountReadCardContent::body(state, fields_.emptyTitle, fields_.emptyMessage,
                                              fields_.isEmpty),
                 [&]() -> QWidget* {
                     return fields_.content ? fields_.content(*state.value()) : new QWidget;
                 });
    }

  private:
    Fields fields_;
};

}  // namespace quorvane
