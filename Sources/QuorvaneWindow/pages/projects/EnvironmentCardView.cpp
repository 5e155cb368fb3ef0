/*
 * Builds the card for one environment: a heading, then either a note that it is unused or a run of
 * sections, each left out when it has nothing to show. Texts and chips come from
 * EnvironmentCardContent, while authorizations, approvals, grants and receipts are read straight
 * from the dashboard card. Resource and delivery sections, and the grant and receipt rows, come
 * from optional factories in the page's parts. Everything is built once in the constructor, and
 * painting later needs just the production flag.
 */
#include "QuorvaneWindow/pages/projects/EnvironmentCardView.hpp"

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
#include "QuorvaneWindow/pages/projects/BindingRow.hpp"
#include "QuorvaneWindow/pages/projects/FlowChips.hpp"
#include "QuorvaneWindow/pages/projects/ProjectsViewParts.hpp"

namespace quorvane::pages {

namespace environment_card_view {

// Returns the holder rather than its layout; callers add rows through layout(), which is a
// QVBoxLayout without margins.
QWidget* column(QWidget* parent, int spacing = 6) {
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return holder;
}

// Builds the lines for one bound connection inside a single holder, so that they can share one
// accessible name.
QWidget* connectionRow(const EnvironmentCardContent::ConnectionRow& row, QWidget* parent) {
    auto* holder = column(parent, 4);
    // The cast is valid because column() installs a QVBoxLayout on each holder it makes. The box
    // type is needed for addLayout, which QLayout does not offer.
    auto* layout = static_cast<QVBoxLayout*>(holder->layout());
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(projects_views::chip(qText(row.providerTitle), projects_views::colour(row.tint),
                                        std::nullopt, holder));
    QLabel* label = kit::nameLabel(qText(row.label), kit::V::meta.font(), kit::V::text, holder);
    top->addWidget(label);
    top->addStretch(1);
    top->addWidget(kit::plainLabel(qText(row.status), projects_views::caption(),
                                   kit::V::secondaryText, holder));
    layout->addLayout(top);
    layout->addWidget(projects_views::wrapped(qText(row.operations), projects_views::caption(),
                                              kit::V::secondaryText, holder));
    if (!row.agentRequests.empty()) {
        // Follows the chip's tint: a warning tint turns this line to the warning colour as well,
        // and any other tint leaves it secondary.
        QLabel* agents = projects_views::wrapped(
            qText(row.agentRequests), projects_views::caption(),
            row.tint == ContentTint::warning ? kit::V::warning : kit::V::secondaryText, holder);
        agents->setObjectName(QStringLiteral("connection-agent-use"));
        layout->addWidget(agents);
    }
    if (row.workerLine) {
        layout->addWidget(projects_views::wrapped(qText(*row.workerLine), projects_views::caption(),
                                                  kit::V::warning, holder));
    }
    holder->setObjectName(QStringLiteral("connection-row"));
    holder->setAccessibleName(qText(row.accessibility));
    // Marked as one element with a name covering the whole row, where the card and its sections
    // are marked as containers.
    kit::accessibility::mark(holder, kit::accessibility::Mark::Element);
    return holder;
}

}  // namespace environment_card_view

// The inputs are taken by value and end with the constructor. content_ and production_ are what
// the card keeps, so any callback that runs later must carry its own copies.
EnvironmentCardView::EnvironmentCardView(Inputs inputs, QWidget* parent)
    : QWidget(parent),
      content_(EnvironmentCardContent::of(inputs.card, inputs.compact)),
      production_(inputs.card.isProduction) {
    const EnvironmentDashboardCard& card = inputs.card;
    setObjectName(QStringLiteral("environment-card-") + qText(card.id.toString()));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    QLabel* name =
        kit::nameLabel(qText(content_.name), kit::V::cardTitle.font(), kit::V::text, this);
    name->setObjectName(QStringLiteral("name"));
    heading->addWidget(name);
    auto* kind =
        projects_views::chip(qText(content_.kindChip), kit::V::neutral, content_.kindSymbol, this);
    kind->setObjectName(QStringLiteral("kind"));
    heading->addWidget(kind);
    // One flag picks both colour and symbol: production gives danger with the triangle, anything
    // else neutral with the shield. The sensitivity detail below uses the same flag, so chip and
    // text agree.
    auto* sensitivity = projects_views::chip(
        qText(content_.sensitivityChip), content_.productionChip ? kit::V::danger : kit::V::neutral,
        std::string(content_.productionChip ? "exclamationmark.triangle.fill" : "shield"), this);
    sensitivity->setObjectName(QStringLiteral("sensitivity"));
    heading->addWidget(sensitivity);
    heading->addStretch(1);
    if (content_.providersLine) {
        QLabel* providers = kit::plainLabel(qText(*content_.providersLine),
                                            projects_views::caption(), kit::V::secondaryText, this);
        providers->setObjectName(QStringLiteral("providers"));
        heading->addWidget(providers);
    }
    column->addLayout(heading);
    QLabel* kindDetail = projects_views::wrapped(
        qText(content_.kindDetail), projects_views::caption(), kit::V::secondaryText, this);
    kindDetail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(kindDetail);
    column->addWidget(projects_views::wrapped(
        qText(content_.sensitivityDetail), projects_views::caption(),
        content_.productionChip ? kit::V::danger : kit::V::secondaryText, this));

    // An unused environment stops here: the metrics, the factory-made sections and the lists are
    // all in the other branch, even if the card holds data for them.
    if (content_.unused) {
        QLabel* unused = projects_views::wrapped(qText(EnvironmentCardContent::unusedText),
                                                 kit::V::meta.font(), kit::V::secondaryText, this);
        unused->setObjectName(QStringLiteral("unused"));
        column->addWidget(unused);
    } else {
        // Converts the presentation metrics to the kit's own type of the same name; label and
        // detail become Qt strings and the value passes through.
        std::vector<kit::DashboardMetric> metrics;
        for (const DashboardMetric& metric : content_.metrics) {
            metrics.push_back({qText(metric.label), metric.value, qText(metric.detail)});
        }
        if (!metrics.empty()) {
            auto* row = new kit::MetricRow(std::move(metrics), content_.columns, this);
            row->setObjectName(QStringLiteral("metrics"));
            column->addWidget(row);
        }
        if (!content_.connections.empty()) {
            // Created under the card and then handed to CardSection, which takes it over as its
            // own child.
            QWidget* rows = environment_card_view::column(this);
            for (const auto& connection : content_.connections) {
                rows->layout()->addWidget(environment_card_view::connectionRow(connection, rows));
            }
            column->addWidget(new CardSection(QStringLiteral("Bound connections"), std::nullopt, rows, this));
        }
        if (!content_.operations.empty()) {
            QWidget* body = environment_card_view::column(this);
            auto* chips = new FlowChips(content_.operations, body);
            chips->setObjectName(QStringLiteral("operations"));
            body->layout()->addWidget(chips);
            // Nested in the operations block, so the note appears only together with at least one
            // allowed operation.
            if (content_.showsNeverCoveredNote) {
                QLabel* note =
                    projects_views::wrapped(qText(EnvironmentCardContent::neverCoveredNote),
                                            projects_views::caption(), kit::V::warning, body);
                note->setObjectName(QStringLiteral("never-covered-note"));
                body->layout()->addWidget(note);
            }
            column->addWidget(new CardSection(QStringLiteral("Allowed operations"), std::nullopt, body, this));
        }
        const ProjectsPageParts* parts = inputs.parts;
        // Three things may be absent here: the parts, the factory within them and the model. The
        // factory may also return null, which adds nothing to the card.
        if (parts != nullptr && parts->resourcesSection && inputs.model != nullptr) {
            if (QWidget* resources = parts->resourcesSection(*inputs.model, card.id, inputs.now,
                                                             inputs.compact, inputs.revokeResource)) {
                resources->setParent(this);
                column->addWidget(resources);
            }
        }
        // Delivery needs the sheet host as well, because the factory receives it by dereferencing
        // the pointer.
        if (parts != nullptr && parts->deliverySection && inputs.model != nullptr &&
            inputs.sheets != nullptr) {
            // The card carries just the project's id, so the stored project is looked up in the
            // model's state and copied. If no project has that id, the section is left out.
            std::optional<Project> project;
            for (const Project& stored : inputs.model->state().projects) {
                if (stored.id == card.projectID) {
                    project = stored;
                    break;
                }
            }
            if (project) {
                if (QWidget* delivery = parts->deliverySection(*inputs.model, *project, card.id,
                                                               inputs.now, inputs.compact,
                                                               *inputs.sheets)) {
                    delivery->setParent(this);
                    column->addWidget(delivery);
                }
            }
        }
        if (!card.runtimeAuthorizations.empty()) {
            QWidget* rows = environment_card_view::column(this);
            for (const RuntimeAuthorizationCard& authorization : card.runtimeAuthorizations) {
                auto* row = new QWidget(rows);
                auto* line = new QHBoxLayout(row);
                line->setContentsMargins(0, 0, 0, 0);
                line->setSpacing(8);
                // A local run gets the terminal symbol and every other kind the outgoing arrow.
                // Top alignment keeps the symbol beside the title when the detail wraps over
                // several lines.
                line->addWidget(
                    kit::symbolView(
                        qText(authorization.kind == RuntimeAuthorizationCard::Kind::localRun
                                  ? "terminal"
                                  : "arrow.up.right.square"),
                        10, QFont::Normal, kit::V::warning, row),
                    0, Qt::AlignTop);
                auto* texts = environment_card_view::column(row, 2);
                texts->layout()->addWidget(kit::plainLabel(
                    qText(authorization.title), kit::V::meta.font(), kit::V::text, texts));
                texts->layout()->addWidget(projects_views::wrapped(qText(authorization.detail),
                                                                   projects_views::caption(),
                                                                   kit::V::secondaryText, texts));
                line->addWidget(texts, 1);
                // Joins both texts into one name: a title "A" with the detail "B" is read as "A,
                // B".
                row->setAccessibleName(qText(authorization.title + ", " + authorization.detail));
                kit::accessibility::mark(row, kit::accessibility::Mark::Element);
                rows->layout()->addWidget(row);
            }
            column->addWidget(new CardSection(QStringLiteral("Runtime-source authorizations"),
                                              std::nullopt, rows, this));
        }
        // Shared by the pending approvals and the recent receipts. It captures by reference, which
        // holds because both calls happen before the constructor returns.
        const auto receiptList = [&](const std::vector<ReceiptLine>& lines) {
            QWidget* rows = environment_card_view::column(this);
            for (const ReceiptLine& line : lines) {
                if (parts != nullptr && parts->receiptRow) {
                    // The factory gets no parent; adding the row to the layout makes it a child of
                    // the rows widget.
                    rows->layout()->addWidget(parts->receiptRow(line));
                } else {
                    rows->layout()->addWidget(
                        kit::plainLabel(qText(line.operationTitle() + " \u00b7 " + line.result),
                                        kit::V::meta.font(), kit::V::text, rows));
                }
            }
            return rows;
        };
        if (!card.pendingApprovals.empty()) {
            column->addWidget(new CardSection(QStringLiteral("Waiting for your decision"), std::nullopt,
                                              receiptList(card.pendingApprovals), this));
        }
        if (!card.activeGrants.empty()) {
            QWidget* rows = environment_card_view::column(this);
            for (const GrantSummary& grant : card.activeGrants) {
                // Copies the callback and the grant, since the row can call this after the inputs
                // are gone. With no callback set, revoking does nothing.
                auto revoke = [revoke = inputs.revoke, grant] {
                    if (revoke) {
                        revoke(grant);
                    }
                };
                if (parts != nullptr && parts->grantRow) {
                    rows->layout()->addWidget(parts->grantRow(grant, revoke));
                } else {
                    // Without a row factory the grant is shown as its scope label alone, with no
                    // control to revoke it.
                    rows->layout()->addWidget(kit::plainLabel(
                        qText(grant.scopeLabel), kit::V::meta.font(), kit::V::text, rows));
                }
            }
            column->addWidget(new CardSection(QStringLiteral("Active grants"), std::nullopt, rows, this));
        }
        if (!card.recentReceipts.empty()) {
            // Left empty when the content has no trailing text, so the section adds no note beside
            // its title.
            std::optional<QString> trailing;
            if (content_.receiptsTrailing) {
                trailing = qText(*content_.receiptsTrailing);
            }
            auto* section = new CardSection(QStringLiteral("Recent receipts"), trailing,
                                            receiptList(card.recentReceipts), this);
            section->setObjectName(QStringLiteral("recent-receipts"));
            column->addWidget(section);
        }
    }
    setAccessibleName(qText(content_.accessibility));
    kit::accessibility::mark(this, kit::accessibility::Mark::Container);
}

void EnvironmentCardView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A one-pixel pen is centred on its path, so the half-pixel inset keeps the stroke inside the
    // widget. At 200 by 100 the path runs from 0.5 to 199.5 across, and the left edge of the
    // stroke covers 0 to 1.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(bounds, 12, 12);
    painter.fillPath(path, kit::V::raised);
    QColor border = production_ ? kit::V::danger : kit::V::hairline;
    // Softens the danger colour to 45 percent opacity; the hairline colour keeps the opacity it
    // already has.
    if (production_) {
        border.setAlphaF(0.45);
    }
    painter.setPen(QPen(border, 1));
    painter.drawPath(path);
}

}  // namespace quorvane::pages
