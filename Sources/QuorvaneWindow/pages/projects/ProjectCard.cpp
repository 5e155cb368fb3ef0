/*
 * Builds the clickable tile for one project and paints its frame. The constructor turns the
 * summary into a ProjectCardContent once, lays out labels and chips from it, and then makes the
 * children inert, so that the card alone answers the mouse and speaks to assistive tools. The
 * content stays in a member because later events read it again: painting picks the border from it,
 * and resizing cuts the two title lines afresh from their full text.
 */
#include "QuorvaneWindow/pages/projects/ProjectCard.hpp"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "QuorvaneWindow/desktop/SymbolText.hpp"
#include "QuorvaneWindow/desktop/Symbols.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/pages/projects/FlowChips.hpp"

namespace quorvane::pages {

namespace project_card {

QString text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// A production project gets the danger colour at 35 percent opacity, any other the plain hairline.
// The alpha is set on a local copy, so the theme's own colour is left alone.
QColor borderOf(bool production) {
    QColor border = kit::V::danger;
    border.setAlphaF(0.35f);
    return production ? border : kit::V::hairline;
}

// Shared by the base button, the focus ring, the fill and the stroke, so that their outlines
// follow the same curve.
constexpr qreal corner = 12;

}  // namespace project_card

ProjectCard::ProjectCard(const ProjectSummary& summary, std::function<void()> open, QWidget* parent)
    : kit::CardButton(project_card::corner, parent), content_(ProjectCardContent::of(summary)) {
    using project_card::text;
    setObjectName(QStringLiteral("project-card"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    setMinimumHeight(132);
    kit::focusRing(this, project_card::corner);
    QVBoxLayout* column = contentLayout();
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(0);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    name_ = kit::plainLabel(QString::fromStdString(content_.name), kit::V::cardTitle.font(),
                            kit::V::text, this);
    name_->setObjectName(QStringLiteral("name"));
    folder_ = kit::plainLabel(QString::fromStdString(content_.folderLine), kit::systemFont(10),
                              kit::V::secondaryText, this);
    folder_->setObjectName(QStringLiteral("folder"));
    for (QLabel* line : {name_, folder_}) {
        // One line each, cut short rather than widening the card.
        line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        titles->addWidget(line);
    }
    // The titles take the width that the gap and the chip leave. Their labels ignore their own
    // width hint, so a long name cannot push the chip out.
    header->addLayout(titles, 1);
    header->addSpacing(8);
    if (content_.hasProductionEnvironment) {
        auto* production =
            new kit::Chip(text(ProjectCardContent::productionChip), kit::V::danger,
                          kit::Chip::Symbol{desktop::symbolText("exclamationmark.triangle.fill"),
                                            text(desktop::Symbols::fontFamily)},
                          this);
        production->setObjectName(QStringLiteral("production"));
        header->addWidget(production, 0, Qt::AlignTop);
    }
    column->addLayout(header);

    if (content_.environments.empty()) {
        auto* none = kit::plainLabel(text(ProjectCardContent::noEnvironment), kit::V::meta.font(),
                                     kit::V::warning, this);
        none->setObjectName(QStringLiteral("no-environment"));
        column->addWidget(none);
    } else {
        environments_ = new FlowChips(content_.environments, this);
        column->addWidget(environments_);
    }
    auto* status = kit::plainLabel(QString::fromStdString(content_.status), kit::V::meta.font(),
                                   kit::V::secondaryText, this);
    status->setObjectName(QStringLiteral("status"));
    status->setWordWrap(true);
    column->addWidget(status);
    if (content_.providersLine) {
        auto* providers = kit::plainLabel(QString::fromStdString(*content_.providersLine),
                                          kit::systemFont(10), kit::V::secondaryText, this);
        providers->setObjectName(QStringLiteral("providers"));
        providers->setWordWrap(true);
        column->addWidget(providers);
    }
    // The content keeps to the top of a card taller than it.
    column->addStretch(1);

    // The card is one element: its own sentence, and nothing inside read apart from it.
    setAccessibleName(QString::fromStdString(content_.accessibilityLabel));
    setAccessibleDescription(text(ProjectCardContent::hint));
    // Runs after the last widget is added, because it reaches just the children that exist by now.
    // Layouts are children too, and the cast passes over them. A press on a label or chip then
    // lands on the card itself.
    for (QObject* child : children()) {
        if (auto* widget = qobject_cast<QWidget*>(child)) {
            widget->setAttribute(Qt::WA_TransparentForMouseEvents);
            kit::accessibility::mark(widget, kit::accessibility::Mark::Hidden);
        }
    }
    // An empty function is accepted: the click then does nothing.
    connect(this, &QAbstractButton::clicked, this, [open = std::move(open)] {
        if (open) {
            open();
        }
    });
}

// Repeats the constructor's floor for layouts that ask for the hint: content needing 90 gives 132,
// content needing 180 gives 180.
QSize ProjectCard::minimumSizeHint() const {
    return {kit::CardButton::minimumSizeHint().width(),
            std::max(132, kit::CardButton::minimumSizeHint().height())};
}

// The braces end this painter before the base class paints, as a widget takes one active painter
// at a time. Panel and border go down first, so what the base draws lands over them.
void ProjectCard::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(rect());
        kit::fillSquircle(painter, bounds, project_card::corner, kit::V::panel);
        kit::strokeInside(painter, bounds, project_card::corner,
                          project_card::borderOf(content_.hasProductionEnvironment));
    }
    kit::CardButton::paintEvent(event);
}

void ProjectCard::resizeEvent(QResizeEvent* event) {
    kit::CardButton::resizeEvent(event);
    // Cuts from the full string, not from what the label shows, so that a card made wider gets its
    // text back.
    const auto fit = [](QLabel* label, const std::string& full) {
        label->setText(QFontMetricsF(label->font())
                           .elidedText(QString::fromStdString(full), Qt::ElideRight,
                                       std::max(0, label->width())));
    };
    fit(name_, content_.name);
    fit(folder_, content_.folderLine);
}

}  // namespace quorvane::pages
