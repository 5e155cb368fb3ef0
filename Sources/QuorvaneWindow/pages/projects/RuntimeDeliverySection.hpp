#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "QuorvanePresentation/content/runtime/RuntimeDeliveryContent.hpp"

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QVBoxLayout;

namespace quorvane::pages {

// What the card asks of its host, which passes each on to the workspace model: the card
// reads no store and keeps no authorisation of its own. Each returns at once; a refusal
// reaches the owner through the model's error line, which `showError` sets.
struct RuntimeDeliveryActions {
    std::function<void(const VaultItem& item, const std::string& variableName)> authorize;
    std::function<void(const RuntimeInjectionAuthorization& authorization)> revoke;
    std::function<void(EnvironmentSensitivity sensitivity)> setSensitivity;
    std::function<void()> remove;
    std::function<void(std::string message)> showError;
    // Puts the command on the clipboard; by default the desktop's clipboard as plain text.
    std::function<void(const QString& command)> copy;
};

// The collapsible card through which the owner governs local runtime delivery for one
// environment of a project: its sensitivity, what runtime delivery gives up, the variables
// authorised for it (each revocable), authorising a protected item under a variable name,
// removing the environment, and the `--run` command line that uses them.
class EnvironmentRuntimeDeliverySection : public QWidget {
    Q_OBJECT

  public:
    // `executable` is the running program's path; empty takes the application's own.
    EnvironmentRuntimeDeliverySection(Project project, Environment environment,
                                      const QuorvaneMetadata& document,
                                      RuntimeDeliveryActions actions,
                                      std::string executable = {}, QWidget* parent = nullptr);

    // Draws the card again over the host's new snapshot; the name field, the chosen item
    // and the expanded state stay.
    void refresh(const Project& project, const Environment& environment,
                const QuorvaneMetadata& document);

    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);
    const RuntimeDeliveryContent& content() const { return content_; }
    const std::optional<UUID>& chosenItem() const { return vaultItemID_; }
    void chooseItem(std::optional<UUID> id);
    // Runs the Authorize button.
    void authorize();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void render();
    void renderAuthorizeEnabled();
    QWidget* header();
    QWidget* sensitivityPart();
    QWidget* exposurePart();
    QWidget* authorizationList();
    QWidget* authorizationForm();
    QWidget* runLocally();

    Project project_;
    Environment environment_;
    QuorvaneMetadata document_;
    RuntimeDeliveryActions actions_;
    std::string executable_;
    RuntimeDeliveryContent content_;
    QString variableName_;
    std::optional<UUID> vaultItemID_;
    bool expanded_ = true;

    QVBoxLayout* column_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    QComboBox* itemPicker_ = nullptr;
    QAbstractButton* authorizeButton_ = nullptr;
};

}  // namespace quorvane::pages
