#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneWindow/desktop/OwnerActions.hpp"
#include "QuorvanePresentation/content/connect/ConnectPanelController.hpp"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QScrollArea;
class QHBoxLayout;
class QVBoxLayout;
class QPropertyAnimation;
class QVariantAnimation;

namespace quorvane {
class WorkspaceModel;
class WorkspaceConnectPanelModel;
namespace desktop {
class FilePanel;
class UrlOpener;
class Background;
}  // namespace desktop
}  // namespace quorvane

// The provider connect panel: the overlay that slides in over the services page to
// connect a provider, replace a connection's credential, move a connection to another
// region, or read a provider's overview. The flows are the controller's; this draws it.
namespace quorvane::pages {

// The panel column: header, rule, scrolling body and footer. Built by the overlay.
class ProviderConnectPanel : public QWidget {
    Q_OBJECT

  public:
    struct Services {
        desktop::FilePanel* filePanel = nullptr;
        desktop::UrlOpener* urlOpener = nullptr;
        desktop::Background* background = nullptr;
        // The connected provider page the overview shows for a provider with a connection,
        // built by the page family that draws it; `onConnect` reopens the panel for
        // another purpose. Without one the overview lists the connections.
        std::function<QWidget*(const CatalogProvider& provider,
                               std::function<void(const ConnectPanelPurpose&)> onConnect)>
            connectedPage;
    };

    ProviderConnectPanel(ConnectPanelRequest request, WorkspaceModel& model,
                         ConnectPanelCallbacks callbacks, Services services,
                         QWidget* parent = nullptr);
    ~ProviderConnectPanel() override;

    ConnectPanelController& controller() const { return *controller_; }
    // A purpose switch: the new request over the same state.
    void setRequest(ConnectPanelRequest request);

    QAbstractButton* closeButton() const { return closeButton_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // The footer's buttons, left to right.
    const std::vector<QAbstractButton*>& footerButtons() const { return footerButtons_; }
    QAbstractButton* footerButton(const QString& title) const;
    // The entry of a credential field, by its key.
    QLineEdit* field(const std::string& key) const;
    // The reveal control of a secret field, by its key.
    QAbstractButton* revealButton(const std::string& key) const;
    // The block the scroll area brings into sight after an attempt ends.
    QWidget* outcome() const { return outcome_; }
    QWidget* body() const { return body_; }

    // Draws the state again (the model or the controller changed).
    void render();

  Q_SIGNALS:
    void rendered();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    using Role = ProviderCredentialField::Role;
    using Case = ConnectPanelPhase::Case;
    void wipeFields();
    std::string structureKey() const;
    void rebuildBody();
    void rebuildFooter();
    void refreshFields();
    void scrollToOutcome(bool animated);
    void chooseFile();
    void openURL(const std::string& url);
    // Keeps the owner's passphrase prompts of a run to one: an owner action spans each run
    // from its first step to its outcome.
    void followOwnerAction();

    QWidget* entryPage();
    QWidget* signInPage();
    QWidget* waitingPage();
    QWidget* overviewPage();
    QWidget* credentialsSection();
    QWidget* credentialField(const ProviderCredentialField& field, QWidget* parent);
    QWidget* regionSection();
    QWidget* operationsSection();
    QWidget* detailsDisclosure();
    QWidget* progressSection();
    QWidget* outcomeBlock();
    QWidget* docsLink(QWidget* parent);

    WorkspaceModel& model_;
    std::shared_ptr<WorkspaceConnectPanelModel> adapter_;
    ConnectPanelCallbacks callbacks_;
    Services services_;
    std::shared_ptr<ConnectPanelController> controller_;
    desktop::OwnerActions::Scope ownerAction_;

    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QAbstractButton* closeButton_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* bodyLayout_ = nullptr;
    QWidget* footer_ = nullptr;
    QHBoxLayout* footerLayout_ = nullptr;
    std::vector<QAbstractButton*> footerButtons_;
    // What the footer's buttons were made from, and for which kind of request: a render that
    // leaves them so keeps the very buttons, so that a press under way is never lost to one
    // made again in its place.
    std::vector<ConnectPanelFooterButton> shownFooter_;
    std::optional<bool> footerForOverview_;
    std::map<std::string, QPointer<QLineEdit>> fields_;
    std::map<std::string, QPointer<QAbstractButton>> reveals_;
    QPointer<QWidget> outcome_;
    QVariantAnimation* scrollAnimation_ = nullptr;
    std::string shownKey_;
    std::optional<std::string> appliedFocus_;
    // The last of the controller's asks to bring the credential's field into view, met.
    std::uint64_t shownFieldAsk_ = 0;
    std::optional<ConnectPanelPhase::Case> shownPhase_;
    // The phase the body was built for, whole: its failure's words among it.
    std::optional<ConnectPanelPhase> shownWhole_;
    bool rendering_ = false;
    bool everShown_ = false;
};

// The backdrop and the panel over a host page: the panel slides in from the trailing
// edge (0.18 s), the page beneath takes no input while it is open, and closing gives
// keyboard focus back to the control named `returnFocus` on the next turn.
class ConnectPanelOverlay : public QWidget {
    Q_OBJECT

  public:
    ConnectPanelOverlay(ConnectPanelRequest request, WorkspaceModel& model,
                        ConnectPanelCallbacks callbacks, QWidget* host,
                        QWidget* beneath = nullptr,
                        ProviderConnectPanel::Services services = {});
    ~ConnectPanelOverlay() override;

    ProviderConnectPanel* panel() const { return panel_; }
    void setRequest(ConnectPanelRequest request);
    // The object name of the control that gets focus back after the panel.
    void setReturnFocus(std::optional<QString> name) { returnFocus_ = std::move(name); }
    // Slides out, gives focus back and deletes itself.
    void dismiss();
    int panelWidth() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void layoutPanel();

    QPointer<QWidget> host_;
    QPointer<QWidget> beneath_;
    ProviderConnectPanel* panel_ = nullptr;
    QPointer<QPropertyAnimation> slide_;
    std::optional<QString> returnFocus_;
    bool dismissing_ = false;
};

}  // namespace quorvane::pages

namespace quorvane {
class ServicesNavigation;
}

namespace quorvane::pages {

// Keeps the connect panel over a services page in step with the services navigation:
// a request opens the panel, a new request for another purpose reaches the open one,
// and clearing the request takes it down. The panel's callbacks act on the navigation
// as the services page does: closing clears the request and returns focus to the
// control the opener named, "Done" and "Open full page" show the provider's page, and a
// purpose switch posts a new request for the same provider.
class ConnectPanelHost : public QObject {
    Q_OBJECT

  public:
    ConnectPanelHost(ServicesNavigation& nav, WorkspaceModel& model, QWidget* host,
                     QWidget* beneath, ProviderConnectPanel::Services services = {});
    ~ConnectPanelHost() override;

    ConnectPanelOverlay* overlay() const { return overlay_; }

  private:
    void follow();

    ServicesNavigation& nav_;
    WorkspaceModel& model_;
    QPointer<QWidget> host_;
    QPointer<QWidget> beneath_;
    ProviderConnectPanel::Services services_;
    QPointer<ConnectPanelOverlay> overlay_;
    std::optional<UUID> shown_;
};

}  // namespace quorvane::pages
