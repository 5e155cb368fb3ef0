#pragma once

#include <QWidget>

#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePresentation/content/projects/ProjectOverviewContent.hpp"

class QAbstractButton;
class QVBoxLayout;

namespace quorvane {
class WorkspaceModel;
}

namespace quorvane::pages {

// A titled block inside an environment card: the title upper-cased in the caption face
// with an optional note at the trailing end, then the block's content. Read as a group
// named by the title as written.
class CardSection : public QWidget {
  public:
    CardSection(const QString& title, const std::optional<QString>& trailing, QWidget* content,
                QWidget* parent = nullptr);
};

// One binding of a project: its environment (with the production chip), its connection
// and that connection's state, the operations it allows, its Worker destination, and
// "Remove", which only asks the model to prepare the removal the window confirms.
class BindingRow : public QWidget {
    Q_OBJECT

  public:
    BindingRow(const Binding& binding, WorkspaceModel& model, QWidget* parent = nullptr);

    const BindingRowContent& content() const { return content_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    BindingRowContent content_;
    QAbstractButton* remove_ = nullptr;
};

}  // namespace quorvane::pages
