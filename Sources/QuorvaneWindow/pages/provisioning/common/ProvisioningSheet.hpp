#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvanePresentation/projections/ProvisioningProjections.hpp"

class QKeyEvent;
class QPaintEvent;
class QVBoxLayout;

namespace quorvane {
class WorkspaceModel;
}

namespace quorvane::pages {

// The three decisions a sheet can hand on, each to one workspace operation. `select` and
// `authorize` answer on the GUI thread with whether the broker resolved the request.
struct ProvisioningAnswers {
    std::function<void(const UUID& request, const UUID& vaultItemID, const std::string& label,
                       std::function<void(bool)> done)>
        select;
    std::function<void(const UUID& request, const CloudflareTokenTarget& target,
                       const std::string& label, std::function<void(bool)> done)>
        authorize;
    std::function<void(const UUID& request)> deny;

    // The workspace model's operations; a call after the model is gone answers false.
    static ProvisioningAnswers of(WorkspaceModel& model);
};


// What every provisioning sheet is: a column padded 24 with rows 16 apart on the base
// colour, taking the keyboard's focus and marking its host's card modal once shown. Escape
// takes it down through the dismissal it was given and Return runs its main button.
class ProvisioningSheet : public QWidget {
  public:
    ProvisioningSheet(std::function<void()> dismiss, QWidget* parent);

    // The main button's action.
    virtual void submit() = 0;

  protected:
    QVBoxLayout* column() const { return column_; }
    // Takes the sheet down, when it was given a way to.
    void dismissSheet() const;

    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    std::function<void()> dismiss_;
    QVBoxLayout* column_;
};

// A sheet that answers one agent's request: it keeps the request's card and the answers it
// hands the owner's decision to.
class ProvisioningAnswerSheet : public ProvisioningSheet {
  protected:
    ProvisioningAnswerSheet(ProvisioningAnswers answers, ProvisioningRequestCard card,
                            std::function<void()> dismiss, QWidget* parent);

    ProvisioningAnswers answers_;
    ProvisioningRequestCard card_;
};

}  // namespace quorvane::pages
