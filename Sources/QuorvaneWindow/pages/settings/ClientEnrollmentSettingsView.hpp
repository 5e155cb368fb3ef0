#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneWindow/pages/settings/SettingsPageContext.hpp"
#include "QuorvaneWindow/workspace/ClientEnrollmentModel.hpp"
#include "QuorvanePresentation/content/settings/ClientEnrollmentSettingsContent.hpp"

class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace quorvane::kit {
class PrimaryButton;
}

// Where the owner enrols MCP clients, sees each enrolled client with its state, and grants
// one auto-allow, rotates its credential or revokes it. It owns its enrolment model over
// its own store of the metadata directory; the one-time install snippet a new or rotated
// client receives is shown in the snippet sheet over the settings window.
namespace quorvane::pages {

class ClientEnrollmentSettingsView : public QWidget {
    Q_OBJECT

  public:
    // `embedded`: drawn inside a card (12 apart, no inset, no background) instead of as a
    // page (24 apart, inset 24, the base background, its own scroll).
    ClientEnrollmentSettingsView(bool embedded, const SettingsPageContext& context,
                                 QWidget* parent = nullptr);
    ~ClientEnrollmentSettingsView() override;

    ClientEnrollmentModel& model() const { return *model_; }
    QLineEdit* nameField() const { return name_; }
    QLabel* nameNote() const { return nameNote_; }
    QComboBox* hostPicker() const { return host_; }
    QAbstractButton* enrollButton() const;
    QLabel* statusLine() const { return status_; }
    // The snippet sheet on show, or null.
    QWidget* issuedSheet() const { return issuedSheet_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void modelChanged(ClientEnrollmentModel::Aspects aspects);
    void enroll();
    void showClients();
    QWidget* clientPanel(const ClientEnrollmentSettingsContent::Row& row);
    void confirmRevoke(const EnrolledClient& client);
    void syncIssued();
    void openGrant(const UUID& clientID);

    bool embedded_;
    SettingsPageContext context_;
    std::unique_ptr<ClientEnrollmentModel> model_;
    QLineEdit* name_ = nullptr;
    QComboBox* host_ = nullptr;
    kit::PrimaryButton* enroll_ = nullptr;
    QLabel* status_ = nullptr;
    // Under the name field while the typed name is longer than a name is kept.
    QLabel* nameNote_ = nullptr;
    // The same for the name last enrolled, with the name it was kept as, for the sheet of
    // that client's snippet to say.
    QString enrolledNameNote_;
    std::string enrolledName_;
    QWidget* list_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    std::vector<ClientEnrollmentSettingsContent::Row> shownRows_;
    bool listBuilt_ = false;
    // Whether the revoked clients are unfolded, and whether the list was built so.
    bool showsRevoked_ = false;
    bool builtShowingRevoked_ = false;
    QPointer<QWidget> issuedSheet_;
    std::optional<UUID> issuedFor_;
    quint64 issuedToken_ = 0;
    std::optional<UUID> grantingFor_;
    quint64 grantToken_ = 0;
};

// The enrolled clients section: the view, embedded, in a card titled as it is.
QWidget* makeSettingsClientsSection(const SettingsPageContext& context);

}  // namespace quorvane::pages
