/*
 * Lays out a titled section block and the row for a single binding. Both build their child widgets
 * once, in the constructor, and have no way to refresh, so a change in the data needs a new
 * widget. The row takes its texts and chip choices from a BindingRowContent computed from the
 * model's state at that moment. Afterwards it uses the model just for the removal request.
 */
#include "QuorvaneWindow/pages/projects/BindingRow.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/ElidedLabel.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/pages/projects/ProjectsViewParts.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"

namespace quorvane::pages {

// An absent trailing note adds no label, and null content leaves a section with a heading alone.
CardSection::CardSection(const QString& title, const std::optional<QString>& trailing,
                         QWidget* content, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* heading = new QHBoxLayout;
    QLabel* titleLabel = kit::captionLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("section-title"));
    heading->addWidget(titleLabel);
    heading->addStretch(1);
    if (trailing) {
        QLabel* note = kit::plainLabel(*trailing, projects_views::caption(), kit::V::secondaryText,
                                       this);
        note->setObjectName(QStringLiteral("section-trailing"));
        heading->addWidget(note);
    }
    column->addLayout(heading);
    if (content != nullptr) {
        // The content may arrive with another parent, as when an environment card builds it under
        // itself. From here the section owns it and deletes it with its other children.
        content->setParent(this);
        column->addWidget(content);
    }
    setAccessibleName(title);
    kit::accessibility::mark(this, kit::accessibility::Mark::Container);
}

// The model is captured by reference in the button's handler, so it must outlive the row. The
// binding need not, because what the row needs is copied.
BindingRow::BindingRow(const Binding& binding, WorkspaceModel& model, QWidget* parent)
    : QWidget(parent), content_(BindingRowContent::of(binding, model.state())) {
    setObjectName(QStringLiteral("binding-") + qText(binding.id.toString()));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    QFont nameFont = kit::V::body.font();
    nameFont.setWeight(QFont::Medium);
    QLabel* name = kit::nameLabel(qText(content_.environmentName), nameFont, kit::V::text, this);
    name->setObjectName(QStringLiteral("environment"));
    top->addWidget(name);
    if (content_.showsProduction) {
        auto* production = projects_views::chip(QStringLiteral("Production"), kit::V::danger,
                                                "exclamationmark.triangle.fill", this);
        production->setObjectName(QStringLiteral("production"));
        top->addWidget(production);
    }
    // The connection chip is present on each row; a missing connection changes its symbol, while
    // its colour comes from the content's tint.
    auto* connection = projects_views::chip(
        qText(content_.connectionChip), projects_views::colour(content_.connectionTint),
        content_.connectionMissingChip ? std::optional<std::string>("exclamationmark.triangle.fill")
                                       : std::nullopt,
        this);
    connection->setObjectName(QStringLiteral("connection"));
    top->addWidget(connection);
    top->addStretch(1);
    remove_ = new kit::SecondaryButton(QStringLiteral("Remove"), false, this);
    remove_->setObjectName(QStringLiteral("remove"));
    remove_->setAccessibleName(qText(content_.removeAccessibility));
    // The handler runs long after the constructor's reference may have ended, so it holds its own
    // copy. That copy is the binding as it was when the row was built.
    const Binding kept = binding;
    connect(remove_, &QAbstractButton::clicked, this, [&model, kept] { model.requestRemove(kept); });
    top->addWidget(remove_);
    column->addLayout(top);
    QLabel* operations = projects_views::wrapped(qText(content_.operations), kit::V::meta.font(),
                                                 kit::V::secondaryText, this);
    operations->setObjectName(QStringLiteral("operations"));
    column->addWidget(operations);
    if (content_.workerLine) {
        QLabel* worker = projects_views::wrapped(qText(*content_.workerLine),
                                                 projects_views::caption(), kit::V::warning, this);
        worker->setObjectName(QStringLiteral("worker"));
        column->addWidget(worker);
    }
    setAccessibleName(qText(content_.accessibility));
    kit::accessibility::mark(this, kit::accessibility::Mark::Container);
}

// Fills the rounded background across the full rectangle. There is no outline, so the path needs
// no half-pixel inset.
void BindingRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(path, kit::V::raised);
}

}  // namespace quorvane::pages
