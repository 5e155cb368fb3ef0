/*
 * Draws the Resources page, an environment's resource section and the sheet that binds a resource
 * to an environment, all from content values computed out of the workspace state. In the page,
 * state changes, the one-second timer, the filter and the scope picker all end in apply(), which
 * builds a projection, turns it into content and replaces the widgets whose content differs.
 * Clicks travel the other way through the functions in ResourceActions. A row's Bind button leads
 * to openBind(), which presents the sheet; the sheet calls the bind action and closes on its
 * answer. Callbacks can outlive the widget or model they aim at, so they hold guarded pointers and
 * test them first.
 */
#include "QuorvaneWindow/pages/provisioning/ResourcesModuleView.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <utility>

#include "QuorvaneWindow/desktop/Fonts.hpp"
#include "QuorvaneWindow/desktop/SymbolText.hpp"
#include "QuorvaneWindow/kit/ControlLooks.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Rows.hpp"
#include "QuorvaneWindow/kit/V1Switchers.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/kit/V1WrapRow.hpp"
#include "QuorvaneWindow/kit/PlainText.hpp"
#include "QuorvaneWindow/pages/provisioning/ProvisioningViews.hpp"
#include "QuorvaneWindow/pages/provisioning/common/ProvisioningParts.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"

namespace quorvane::pages {

namespace resources_module_detail {

using kit::accessibility::Mark;
using provisioning_parts::chip;
using provisioning_parts::label;

// The layout comes back without a parent: the caller has to install it with setLayout or
// addLayout, which also takes ownership. Margins are zeroed because Qt would otherwise add the
// style's own to a layout that becomes a widget's top one.
QHBoxLayout* line(int spacing, Qt::Alignment alignment = Qt::AlignVCenter) {
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(alignment);
    return layout;
}

// Unlike line(), this installs the layout on `holder` at once, so `holder` must not have a layout
// yet and owns this one afterwards. Callers that want padding set the margins on the result.
QVBoxLayout* column(QWidget* holder, int spacing) {
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// One connection's block: the raised card, its border in the warning tint while its last
// refresh had failing reads.
class SectionCard : public QWidget {
  public:
    explicit SectionCard(bool warning) : warning_(warning) {
        // Never squeezed below what its rows need: a long list scrolls in its page.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    }

  protected:
    // The border is drawn after the fill, so the fill cannot cover it. The warning colour is
    // thinned to 45 % opacity; the plain hairline is used as it is.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        kit::fillSquircle(painter, rect(), 12, kit::V::raised);
        QColor border = kit::V::hairline;
        if (warning_) {
            border = kit::V::warning;
            border.setAlphaF(0.45f);
        }
        kit::strokeInside(painter, rect(), 12, border);
    }

  private:
    bool warning_;
};

// The filter field's frame: the current surface, and the accent border while the field
// inside has the focus.
class FilterBox : public QWidget {
  public:
    // Focus events go to the field and not to the frame around it, so the frame watches the field
    // through an event filter. The field is borrowed here; its place in the widget tree comes from
    // the layout the caller sets.
    explicit FilterBox(QLineEdit* field) : field_(field) { field->installEventFilter(this); }
    bool focused() const { return focused_; }

  protected:
    // Only the two focus events change anything, and they ask for a repaint. The base filter's
    // false is passed on, so the field still receives its own focus event; returning true here
    // would leave it without a caret.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == field_ &&
            (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
            focused_ = event->type() == QEvent::FocusIn;
            update();
        }
        return QWidget::eventFilter(watched, event);
    }
    // The frame is 2 wide in the accent colour with focus and 1 wide without. Both strokes go
    // inside the same rectangle, so gaining focus does not move anything around the box.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        kit::fillSquircle(painter, rect(), 8, kit::V1::surface);
        if (focused_) {
            kit::strokeInside(painter, rect(), 8, kit::V1::accent, 2);
        } else {
            kit::strokeInside(painter, rect(), 8, kit::V1::border, 1);
        }
    }

  private:
    QLineEdit* field_;
    bool focused_ = false;
};

// A candidate environment of the bind sheet as a radio card.
class CandidateCard : public kit::CardButton {
  public:
    CandidateCard() : kit::CardButton(8) { kit::focusRing(this, 8); }
};

// Order and count are kept, one tile per metric. The label and detail are converted to Qt text
// while the value is handed on unchanged.
std::vector<kit::DashboardMetric> tiles(const std::vector<DashboardMetric>& metrics) {
    std::vector<kit::DashboardMetric> out;
    for (const DashboardMetric& metric : metrics) {
        out.push_back({qText(metric.label), metric.value, qText(metric.detail)});
    }
    return out;
}

// Builds one block from top to bottom: title and chips beside the Refresh button, then failure
// lines, then the empty text or the rows. The card is returned without a parent, so the caller
// must put it into a layout. `refresh` and `bind` are copied into the handlers and row views, so
// the references need to live no longer than this call, while whatever the functions capture must
// stay usable as long as the card.
QWidget* sectionView(const ResourceSectionContent& content, bool compact,
                     const std::function<void(bool)>& refresh, const ResourceRowView::Bind& bind,
                     const std::vector<ResourceModuleRow>& rows) {
    auto* card = new SectionCard(content.warningBorder);
    // The section's scroll identifier belongs to its Refresh button.
    card->setObjectName(QStringLiteral("resources.block.") + qText(content.id.toString()));
    card->setAccessibleName(qText(content.accessibilityLabel));
    kit::accessibility::mark(card, Mark::Container);
    QVBoxLayout* layout = column(card, 8);
    layout->setContentsMargins(12, 12, 12, 12);

    QHBoxLayout* header = line(8, Qt::AlignTop);
    auto* texts = new QWidget;
    QVBoxLayout* textColumn = column(texts, 1);
    QHBoxLayout* titleLine = line(8);
    titleLine->addWidget(label(qText(content.title), kit::V::cardTitle.font(), kit::V::text));
    for (const ProvisioningChip& shown : content.chips) {
        titleLine->addWidget(chip(shown));
    }
    titleLine->addStretch(1);
    textColumn->addLayout(titleLine);
    if (content.showsFirstPageNote) {
        QLabel* note = label(qText(ResourceSectionContent::firstPageNote), kit::systemFont(10),
                             kit::V::warning, true);
        note->setObjectName(QStringLiteral("resources.section.firstPage"));
        textColumn->addWidget(note);
    }
    QLabel* refreshed =
        label(qText(content.refreshLine), kit::systemFont(10), kit::V::secondaryText);
    refreshed->setObjectName(QStringLiteral("resources.section.refreshed"));
    textColumn->addWidget(refreshed);
    // Stretch 1 here against 0 for the trailing column gives spare width to the title side and
    // keeps the button at the right edge.
    header->addWidget(texts, 1, Qt::AlignTop);
    header->addSpacing(8);

    auto* trailing = new QWidget;
    QVBoxLayout* trailingColumn = column(trailing, 2);
    trailingColumn->setAlignment(Qt::AlignRight | Qt::AlignTop);
    auto* button = new kit::SecondaryButton(qText(ResourceSectionContent::refreshTitle), true);
    kit::scrollsIntoViewWhenFocused(button, qText(content.scrollID));
    // The object name is the section's; the button is found by its role and title.
    button->setAccessibleName(qText(ResourceSectionContent::refreshTitle));
    button->setAccessibleDescription(qText(content.refreshAccessibilityHint));
    // The content decides whether a refresh may be asked for now; the click handler does not check
    // again.
    kit::setButtonEnabled(button, content.refreshEnabled);
    // The module never forces a refresh: the 60-second rule is the broker's to keep.
    QObject::connect(button, &QAbstractButton::clicked, card, [refresh] {
        if (refresh) {
            refresh(false);
        }
    });
    trailingColumn->addWidget(button, 0, Qt::AlignRight);
    if (content.disabledReason) {
        QLabel* reason =
            label(qText(*content.disabledReason), kit::systemFont(10), kit::V::secondaryText, true);
        reason->setObjectName(QStringLiteral("resources.section.reason"));
        reason->setAlignment(Qt::AlignRight | Qt::AlignTop);
        // Caps the reason at 260 so that a long sentence cannot take the width that the title and
        // its chips need.
        reason->setMaximumWidth(260);
        trailingColumn->addWidget(reason, 0, Qt::AlignRight);
    }
    header->addWidget(trailing, 0, Qt::AlignTop);
    layout->addLayout(header);

    // A block can show failures and rows together: this branch adds lines above the list and does
    // not replace it.
    if (!content.failureLines.empty()) {
        auto* failures = new QWidget;
        failures->setObjectName(QStringLiteral("resources.section.failures"));
        QVBoxLayout* failureColumn = column(failures, 2);
        failureColumn->setContentsMargins(0, 4, 0, 4);
        for (const std::string& failure : content.failureLines) {
            auto* row = new QWidget;
            QHBoxLayout* rowLine = line(8, Qt::AlignTop);
            row->setLayout(rowLine);
            QLabel* icon = label(desktop::symbolText("exclamationmark.triangle.fill"),
                                 desktop::Fonts::symbols(10), kit::V::warning);
            kit::accessibility::mark(icon, Mark::Hidden);
            rowLine->addWidget(icon, 0, Qt::AlignTop);
            rowLine->addWidget(label(qText(failure), kit::systemFont(11), kit::V::warning, true),
                               1);
            // The row speaks its whole failure text as one element and the triangle is hidden, so
            // a screen reader does not stop at the icon first.
            row->setAccessibleName(qText(failure));
            kit::accessibility::mark(row, Mark::Element);
            failureColumn->addWidget(row);
        }
        failureColumn->addWidget(label(qText(ResourceSectionContent::failureNote),
                                       kit::systemFont(10), kit::V::secondaryText, true));
        layout->addWidget(failures);
    }

    // The empty text wins over the rows: when it is set, `rows` is not looked at.
    if (content.emptyText) {
        QLabel* empty =
            label(qText(*content.emptyText), kit::V::meta.font(), kit::V::secondaryText, true);
        empty->setObjectName(QStringLiteral("resources.section.empty"));
        layout->addWidget(empty);
    } else {
        auto* list = new QWidget;
        QVBoxLayout* listColumn = column(list, 0);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Dividers go between rows, not around them: three rows get two dividers and a single
            // row gets none.
            if (i > 0) {
                listColumn->addWidget(new kit::V1RowDivider);
            }
            listColumn->addWidget(new ResourceRowView(rows[i], compact, bind));
        }
        layout->addWidget(list);
    }
    return card;
}

}  // namespace resources_module_detail

// Named, not opened: the unity build compiles other pages after this file.
namespace rmd = resources_module_detail;

// --- Actions --------------------------------------------------------------------------

ResourceActions ResourceActions::of(WorkspaceModel& model) {
    // The returned functions are copied into widgets and handlers that may outlive the model, so
    // they capture a guarded pointer, which turns null when the model is destroyed, and not the
    // reference.
    QPointer<WorkspaceModel> target = &model;
    ResourceActions actions;
    // Without a model the refresh is dropped silently; there is no callback through which it could
    // report.
    actions.refresh = [target](const UUID& connectionID, bool force) {
        if (target) {
            target->refreshInventory(connectionID, force);
        }
    };
    actions.bind = [target](const UUID& resourceID, const UUID& environmentID,
                            std::function<void(bool)> done) {
        // A caller that passed `done` is waiting for it, as the bind sheet does while it shows its
        // working state. With the model gone the answer is therefore an immediate false, given
        // before this function returns, so callers must be ready for `done` to run inside their
        // own call.
        if (!target) {
            if (done) {
                done(false);
            }
            return;
        }
        target->bindInventoryResource(resourceID, environmentID, std::move(done));
    };
    return actions;
}

// --- Row ------------------------------------------------------------------------------

ResourceRowView::ResourceRowView(const ResourceModuleRow& row, bool compact, Bind bind,
                                 QWidget* parent)
    : QWidget(parent), content_(ResourceRowContent::of(row, compact, static_cast<bool>(bind))) {
    // The name ends in the resource's id, so rows of different resources can be told apart even if
    // they show the same name.
    setObjectName(QStringLiteral("resources.resource.") + qText(row.id.toString()));
    setAccessibleName(qText(content_.accessibilityLabel));
    kit::accessibility::mark(this, kit::accessibility::Mark::Container);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(12);

    auto* texts = new QWidget;
    QVBoxLayout* textColumn = rmd::column(texts, 2);
    QHBoxLayout* header = rmd::line(8);
    QLabel* name = rmd::label(qText(content_.name), kit::V::body.font(), kit::V::text);
    name->setObjectName(QStringLiteral("resources.resource.name"));
    header->addWidget(name);
    // The content was built from `row`, `compact` and whether a `bind` callback was given. From
    // here on the view draws what the content decided and makes no choice of its own about chips
    // or buttons.
    for (const ProvisioningChip& shown : content_.chips) {
        header->addWidget(rmd::chip(shown));
    }
    header->addStretch(1);
    textColumn->addLayout(header);
    QLabel* detail =
        rmd::label(qText(content_.detail), kit::systemFont(10), kit::V::secondaryText, true);
    detail->setObjectName(QStringLiteral("resources.resource.detail"));
    detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    textColumn->addWidget(detail);
    if (!content_.attributes.empty()) {
        auto* chips = new QWidget;
        chips->setObjectName(QStringLiteral("resources.resource.attributes"));
        auto* wrap = new kit::V1WrapRow(4, 4, chips);
        // Collects the tallest chip's height. Chips of 18, 20 and 19 give 20, which becomes the
        // container's minimum below.
        int line = 0;
        for (const ResourceAttributeChip& attribute : content_.attributes) {
            auto* shown = new kit::Chip(qText(attribute.text), kit::V::neutral);
            shown->setObjectName(qText(attribute.id));
            shown->setAccessibleName(qText(attribute.accessibility));
            kit::accessibility::mark(shown, kit::accessibility::Mark::Element);
            wrap->addWidget(shown);
            line = std::max(line, shown->sizeHint().height());
        }
        // At least one whole line of chips, whatever height the row is first offered.
        chips->setMinimumHeight(line);
        // Chips wrap, so the height they need depends on the width they get. The policy must say
        // so, or the layout would not ask for a height that fits the width.
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        chips->setSizePolicy(policy);
        textColumn->addWidget(chips);
    }
    if (content_.boundLabel) {
        QLabel* bound =
            rmd::label(qText(*content_.boundLabel), kit::systemFont(10), kit::V::accent);
        bound->setObjectName(QStringLiteral("resources.resource.bound"));
        textColumn->addWidget(bound);
    }
    layout->addWidget(texts, 1);
    layout->addSpacing(8);

    // At most one trailing control appears: the Bind button, the info icon or nothing.
    if (content_.trailing == ResourceRowContent::Trailing::bind) {
        auto* button = new kit::SecondaryButton(qText(ResourceRowContent::bindTitle), true);
        kit::scrollsIntoViewWhenFocused(button, qText(content_.scrollID));
        button->setAccessibleName(qText(ResourceRowContent::bindTitle));
        button->setAccessibleDescription(qText(ResourceRowContent::bindHint));
        // `row` and `bind` are captured by value, because the projection the row came from is
        // rebuilt on later updates while this button may stay. `bind` is called without a test, so
        // the content may choose this trailing only when it was told that a callback exists.
        connect(button, &QAbstractButton::clicked, this, [bind, row] { bind(row); });
        layout->addWidget(button, 0, Qt::AlignTop);
    } else if (content_.trailing == ResourceRowContent::Trailing::info) {
        QLabel* info = rmd::label(desktop::symbolText("info.circle"), desktop::Fonts::symbols(11),
                                  kit::V::secondaryText);
        info->setObjectName(QStringLiteral("resources.resource.info"));
        // The info trailing relies on `reason` holding a value; the same text serves as the
        // tooltip and as the accessible name, since the icon says nothing by itself.
        kit::setPlainToolTip(info, *content_.reason);
        info->setAccessibleName(qText(*content_.reason));
        layout->addWidget(info, 0, Qt::AlignTop);
    }
}

// --- Environment section --------------------------------------------------------------

EnvironmentResourcesSection::EnvironmentResourcesSection(
    const EnvironmentResourcesProjection& projection, bool compact, Revoke revokeResource,
    QWidget* parent)
    : QWidget(parent), content_(EnvironmentResourcesContent::of(projection, compact)) {
    setObjectName(QStringLiteral("resources.environment.") +
                  qText(projection.environmentID.toString()));
    setAccessibleName(qText(content_.accessibilityLabel));
    kit::accessibility::mark(this, kit::accessibility::Mark::Container);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    QVBoxLayout* layout = rmd::column(this, 4);

    QHBoxLayout* header = rmd::line(8);
    QFont headingFont = kit::systemFont(10, kit::V1::Weight::semibold);
    headingFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    header->addWidget(rmd::label(qText(EnvironmentResourcesContent::heading), headingFont,
                                 kit::V::secondaryText));
    header->addStretch(1);
    header->addSpacing(8);
    QLabel* summary =
        rmd::label(qText(content_.summary), kit::systemFont(10), kit::V::secondaryText);
    summary->setObjectName(QStringLiteral("resources.environment.summary"));
    header->addWidget(summary);
    layout->addLayout(header);

    // An empty section ends here: the heading and summary are already in place, and neither rows,
    // created resources nor the custody line follow.
    if (content_.isEmpty) {
        QLabel* empty = rmd::label(qText(content_.emptyMessage), kit::systemFont(10),
                                   kit::V::secondaryText, true);
        empty->setObjectName(QStringLiteral("resources.environment.empty"));
        layout->addWidget(empty);
        return;
    }
    // Inventory rows are passed an empty bind callback, so the row content is told that binding is
    // not possible from this section. Binding starts in the module's list.
    for (const ResourceModuleRow& row : projection.rows) {
        layout->addWidget(new ResourceRowView(row, compact, {}));
    }
    for (const EnvironmentResourcesContent::Created& created : content_.created) {
        std::function<void()> revoke;
        // A resource that may not be revoked gets an empty function. For the others the handler
        // owns copies of the host's callback and of the row, so a later click does not depend on
        // the projection or the content still being there.
        if (created.revocable) {
            revoke = [revokeResource, row = created.row] {
                if (revokeResource) {
                    revokeResource(row);
                }
            };
        }
        layout->addWidget(new ProvisionedResourceRowView(created.row, std::move(revoke)));
    }
    if (content_.custody) {
        QLabel* custody =
            rmd::label(qText(*content_.custody), kit::systemFont(10), kit::V::secondaryText, true);
        custody->setObjectName(QStringLiteral("resources.environment.custody"));
        layout->addWidget(custody);
    }
}

// --- Bind sheet -----------------------------------------------------------------------

BindResourceSheet::BindResourceSheet(WorkspaceModel& model, ResourceActions actions,
                                     ResourceModuleRow row, std::function<void()> onClose,
                                     QWidget* parent)
    : BindResourceSheet(model, std::move(actions), std::move(row), std::move(onClose), new QWidget,
                        new QWidget, parent) {}

// The public constructor delegates here with two fresh widgets because the base class is built
// before this class's members: as parameters they can go to the shell and be remembered in
// sheetContent_ and sheetFooter_ as well. The closures given to the base capture `this` before
// onClose_ is set, so they must not run until construction is over.
BindResourceSheet::BindResourceSheet(WorkspaceModel& model, ResourceActions actions,
                                     ResourceModuleRow row, std::function<void()> onClose,
                                     QWidget* content, QWidget* footer, QWidget* parent)
    : V1ModalShell(
          qText(BindResourceContent::title), BindResourceContent::width, std::nullopt, true,
          [this] { close(); }, content, footer, parent),
      model_(&model),
      actions_(std::move(actions)),
      row_(std::move(row)),
      onClose_(std::move(onClose)),
      sheetContent_(content),
      sheetFooter_(footer) {
    setObjectName(QStringLiteral("resources.bind"));
    applySheetChrome(this, [this] { close(); });
    // Computed once before any widget exists, because the name, summary and button title below are
    // read from it. apply() at the end computes it again and fills in the choices.
    content_ = BindResourceContent::of(row_, model.state(), selected_, working_);

    QVBoxLayout* layout = rmd::column(content, 16);
    auto* summary = new QWidget;
    QVBoxLayout* summaryColumn = rmd::column(summary, 2);
    QLabel* name = rmd::label(qText(content_.name), kit::systemFont(19, kit::V1::Weight::bold),
                              kit::V1::text, true);
    name->setObjectName(QStringLiteral("resources.bind.name"));
    summaryColumn->addWidget(name);
    QLabel* detail =
        rmd::label(qText(content_.summary), kit::systemFont(12), kit::V1::textSecondary, true);
    detail->setObjectName(QStringLiteral("resources.bind.summary"));
    summaryColumn->addWidget(detail);
    layout->addWidget(summary);
    // An empty slot between the summary and the approval note. apply() puts the list here and can
    // replace it later without disturbing its neighbours.
    choicesSlot_ = new QVBoxLayout;
    choicesSlot_->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(choicesSlot_);
    layout->addWidget(rmd::label(qText(BindResourceContent::approvalNote), kit::systemFont(12),
                                 kit::V1::textMuted, true));

    QHBoxLayout* footerLine = rmd::line(8);
    footer->setLayout(footerLine);
    footerLine->addStretch(1);
    auto* cancel = new kit::SecondaryButton(qText(BindResourceContent::cancelTitle));
    cancel->setObjectName(QStringLiteral("resources.bind.cancel"));
    connect(cancel, &QAbstractButton::clicked, this, [this] { close(); });
    footerLine->addWidget(cancel);
    button_ = new kit::PrimaryButton(qText(content_.buttonTitle));
    button_->setObjectName(QStringLiteral("resources.bind.submit"));
    connect(button_, &QAbstractButton::clicked, this, [this] { bind(); });
    footerLine->addWidget(button_);

    // The offered environments follow the workspace while the sheet is open.
    connect(&model, &WorkspaceModel::changed, this, [this](WorkspaceModel::Aspects aspects) {
        // Other aspects of the model do not alter what is offered, so they are skipped and cause
        // no recomputation.
        if (aspects.testFlag(WorkspaceModel::StateAspect)) {
            apply();
        }
    });
    // Comes last because it uses choicesSlot_ and button_, which must both exist by now.
    apply();
}

// Adds up the parts the sheet is made of, since the host wants a fixed size up front. With a
// header of 60, content of 300 and a footer of 56 the result is 1 + 60 + 40 + 300 + 56 = 457.
int BindResourceSheet::neededHeight() const {
    int height = 1;
    // The header is found by its object name among the direct children. A search through all
    // descendants could also count a nested widget of that name; if no child has it, the header
    // adds nothing.
    for (const QWidget* part : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (part->objectName() == QStringLiteral("modal-header")) {
            height += part->sizeHint().height();
        }
    }
    // The body's padding, then the content at the width inside it.
    const int inner = BindResourceContent::width - 48;
    const QLayout* layout = sheetContent_->layout();
    // Wrapped text gets taller as it gets narrower, so a layout that knows height for width is
    // asked at the inner width; its plain size hint could assume another width and cut off the
    // last lines.
    height += 40 + (layout->hasHeightForWidth() ? layout->totalHeightForWidth(inner)
                                                : layout->totalSizeHint().height());
    if (footerBar() != nullptr) {
        height += footerBar()->sizeHint().height();
    }
    return height;
}

// Creates the sheet, measures it and hands it to the host; the returned token identifies this
// presentation. `closed` may be empty.
SheetHost::Token BindResourceSheet::present(SheetHost& host, WorkspaceModel& model,
                                            ResourceActions actions, ResourceModuleRow row,
                                            std::function<void()> closed) {
    // The sheet needs its dismissal function when it is constructed, but the host receives the
    // sheet only afterwards. Reserving the token first breaks that circle: the same token goes
    // into the dismissal and into presentSheet().
    auto token = SheetHost::pendingToken();
    auto* sheet =
        new BindResourceSheet(model, std::move(actions), std::move(row), host.dismissal(token));
    // Laid out once first, so the wrapped texts are measured at the sheet's width.
    sheet->adjustSize();
    const SheetHost::Token mine =
        host.presentSheet(sheet, QSize(BindResourceContent::width, sheet->neededHeight()),
                          &BindResourceSheet::close, nullptr, token);
    // However the sheet goes (its buttons, Escape, a newer sheet), the presenter hears it,
    // once; the connection ends with it.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(&host, &SheetHost::dismissed, &host,
                                   [mine, closed, connection](quint64 gone) {
                                       // The host's signal also reports other sheets, so a foreign
                                       // token is ignored and the connection stays in place.
                                       if (gone != mine) {
                                           return;
                                       }
                                       // Disconnecting before the callback keeps it to a single
                                       // call, even if `closed` itself presents or dismisses a
                                       // sheet and so makes the host signal again.
                                       QObject::disconnect(*connection);
                                       if (closed) {
                                           closed();
                                       }
                                   });
    return mine;
}

// Stores the choice and recomputes; the content derived from it settles which card is marked and
// whether the button is enabled.
void BindResourceSheet::select(const UUID& environmentID) {
    selected_ = environmentID;
    apply();
}

// Sends the bind request for the chosen environment. Nothing happens while the button is disabled,
// while no environment is chosen or when the actions carry no bind function, so a call that does
// not come from the button is held to the same conditions.
void BindResourceSheet::bind() {
    if (!content_.buttonEnabled || !selected_ || !actions_.bind) {
        return;
    }
    // The environment of the call is the one chosen now, whatever is picked later.
    const UUID environment = *selected_;
    // The working state must be set and drawn before the action is called, because the answer can
    // arrive inside that call. Set afterwards, it would overwrite the reset done by the answer.
    working_ = true;
    apply();
    QPointer<BindResourceSheet> self = this;
    actions_.bind(row_.id, environment, [self](bool) {
        // The answer is the workspace's to show; the sheet closes whatever it was.
        if (!self) {
            return;
        }
        self->working_ = false;
        self->apply();
        // Closing comes last because it runs the presenter's callback, which may take the sheet
        // away. Nothing may touch `self` after it.
        self->close();
    });
}

// Only reports the wish to close: hiding and deleting are left to whoever supplied `onClose`. For
// calls through this type the name hides QWidget::close, which would close the widget itself.
void BindResourceSheet::close() {
    if (onClose_) {
        onClose_();
    }
}

// Brings the sheet in line with the workspace, the selection and the working flag. It may be
// called at any time after construction, and repeated calls with nothing changed leave the cards
// alone.
void BindResourceSheet::apply() {
    // Stands in for the state once the model is gone. It is static so that it stays valid beyond
    // this call.
    static const QuorvaneMetadata empty;
    content_ = BindResourceContent::of(row_, model_ ? model_->state() : empty, selected_, working_);
    // Cards are rebuilt when the choices or the no-candidates message differ from what was last
    // drawn, so an unrelated state change keeps the keyboard focus on its card. The separate flag
    // forces the first build: an empty list without a message could equal the initial values and
    // would otherwise never be drawn.
    if (!choicesBuilt_ || content_.choices != shownChoices_ ||
        content_.noCandidates != shownNoCandidates_) {
        choicesBuilt_ = true;
        if (choices_) {
            choices_->hide();
            // A click on a card arrives here through select(), so the old list can contain the
            // very button whose signal is still running. Deleting it at once would destroy the
            // sender in mid-call; it is hidden now and deleted when control is back in the event
            // loop.
            choices_->deleteLater();
        }
        auto* holder = new QWidget;
        holder->setObjectName(QStringLiteral("resources.bind.choices"));
        QVBoxLayout* column = rmd::column(holder, 8);
        if (content_.noCandidates) {
            QLabel* none = rmd::label(qText(*content_.noCandidates), kit::systemFont(12),
                                      kit::V1::warning, true);
            none->setObjectName(QStringLiteral("resources.bind.none"));
            column->addWidget(none);
        } else {
            column->addWidget(
                new kit::V1FieldLabel(qText(BindResourceContent::environmentCaption)));
            for (const BindResourceContent::Choice& choice : content_.choices) {
                auto* card = new rmd::CandidateCard;
                card->setObjectName(QStringLiteral("resources.bind.choice.") +
                                    qText(choice.environmentID.toString()));
                card->setAccessibleName(qText(choice.title));
                auto* inner = rmd::line(8);
                inner->setContentsMargins(8, 8, 8, 8);
                QLabel* mark = rmd::label(
                    desktop::symbolText(choice.selected ? "largecircle.fill.circle" : "circle"),
                    desktop::Fonts::symbols(12),
                    choice.selected ? kit::V1::accentText : kit::V1::textMuted);
                // The circle is hidden from assistive technology because markChoice() below
                // reports the selected state on the card itself.
                kit::accessibility::mark(mark, kit::accessibility::Mark::Hidden);
                inner->addWidget(mark);
                inner->addWidget(
                    rmd::label(qText(choice.title), kit::systemFont(14), kit::V1::text));
                if (choice.isProduction) {
                    auto* production = new kit::Chip(
                        qText(BindResourceContent::productionChip), kit::V1::Env::prod,
                        kit::Chip::Symbol{desktop::symbolText("exclamationmark.triangle.fill"),
                                          QString::fromLatin1(desktop::Fonts::symbolFamily)});
                    production->setObjectName(QStringLiteral("resources.bind.production"));
                    inner->addWidget(production);
                }
                inner->addStretch(1);
                auto* texts = new QWidget;
                texts->setLayout(inner);
                // The card's own click counts wherever it lands, the texts included.
                texts->setAttribute(Qt::WA_TransparentForMouseEvents);
                card->contentLayout()->addWidget(texts);
                kit::accessibility::markChoice(card, choice.selected);
                // A short sheet scrolls its list rather than squeeze the cards flat.
                card->setMinimumHeight(card->sizeHint().height());
                // A copy, because `choice` refers into content_, which select() replaces through
                // apply().
                const UUID id = choice.environmentID;
                connect(card, &QAbstractButton::clicked, this, [this, id] { select(id); });
                column->addWidget(card);
            }
        }
        choicesSlot_->addWidget(holder);
        holder->setVisible(true);
        choices_ = holder;
        // Remembering what was drawn is what lets the next call skip the rebuild, so both values
        // must be stored whenever the list is replaced.
        shownChoices_ = content_.choices;
        shownNoCandidates_ = content_.noCandidates;
    }
    // The text is set only when it differs, and the geometry is updated with it because a longer
    // or shorter title changes the width the footer has to give the button.
    if (button_->text() != qText(content_.buttonTitle)) {
        button_->setText(qText(content_.buttonTitle));
        button_->updateGeometry();
    }
    kit::setButtonEnabled(button_, content_.buttonEnabled);
}

// --- Module ---------------------------------------------------------------------------

ResourcesModuleView::ResourcesModuleView(WorkspaceModel& model, Inputs inputs, QWidget* parent)
    : QWidget(parent),
      model_(&model),
      inputs_(std::move(inputs)),
      actions_(inputs_.actions ? *inputs_.actions : ResourceActions::of(model)) {
    // A clock can be supplied so that the time shown is under the caller's control. The default
    // must be filled in before tick_ is read below, since calling an empty std::function throws.
    if (!inputs_.clock) {
        inputs_.clock = [] { return std::chrono::system_clock::now(); };
    }
    const DevelopmentRoutes routes =
        inputs_.routes ? *inputs_.routes : DevelopmentRoutes::process();
    // Decided before the scope picker is built, because the picker reads its current segment from
    // allProviders_.
    allProviders_ = ResourcesModuleContent::startsOnAllProviders(routes.resourcesScope());
    // Kept until the page first appears; showEvent() uses it up.
    routedBind_ = routes.bindResourceName();
    tick_ = inputs_.clock();
    setObjectName(QStringLiteral("resources.module"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    QVBoxLayout* layout = rmd::column(this, 12);

    // Header rail.
    auto* trailing = new QWidget;
    QHBoxLayout* trailingLine = rmd::line(8);
    trailing->setLayout(trailingLine);
    trailingLine->addWidget(new kit::ContextHelp(qText(ResourcesModuleContent::title),
                                                 qText(ResourcesModuleContent::helpMessage)));
    // Without a provider there is nothing to narrow to, so the choice between that provider and
    // all of them is left out.
    if (inputs_.provider) {
        const QString providerTitle = qText(inputs_.provider->title());
        auto* scope = new kit::V1Segmented<bool>(
            {{false, providerTitle, std::nullopt},
             {true, qText(ResourcesModuleContent::allProvidersTitle), std::nullopt}},
            kit::Selection<bool>{[this] { return allProviders_; },
                                 [this](const bool& all) { setAllProviders(all); }},
            QStringLiteral("Show ") + providerTitle +
                QStringLiteral(" resources or every connected provider's"));
        scope->setObjectName(QStringLiteral("resources.scope"));
        // The picker is a fixed slot whatever its titles; its two segments share it.
        scope->layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
        for (QAbstractButton* segment : scope->choices()) {
            segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        }
        scope->setFixedSize(ResourcesModuleContent::scopeWidth, scope->sizeHint().height());
        trailingLine->addWidget(scope);
    }
    filter_ = new QLineEdit;
    filter_->setObjectName(QStringLiteral("resources.filter"));
    filter_->setFrame(false);
    filter_->setPlaceholderText(qText(ResourcesModuleContent::filterPrompt));
    filter_->setAccessibleName(qText(ResourcesModuleContent::filterAccessibility));
    filter_->setFont(kit::V::body.font());
    filter_->setFixedWidth(ResourcesModuleContent::filterWidth(inputs_.compact));
    QPalette palette = filter_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, kit::V1::text);
    palette.setColor(QPalette::PlaceholderText, kit::V1::textMuted);
    filter_->setPalette(palette);
    auto* box = new rmd::FilterBox(filter_);
    box->setObjectName(QStringLiteral("resources.filterBox"));
    filterBox_ = box;
    QHBoxLayout* boxLine = rmd::line(8);
    box->setLayout(boxLine);
    boxLine->setContentsMargins(8, 0, 8, 0);
    QLabel* glass = rmd::label(desktop::symbolText("magnifyingglass"), desktop::Fonts::symbols(11),
                               kit::V::secondaryText);
    kit::accessibility::mark(glass, kit::accessibility::Mark::Hidden);
    boxLine->addWidget(glass);
    boxLine->addWidget(filter_);
    box->setFixedHeight(28);
    trailingLine->addWidget(box);
    // Typing goes straight into setQuery(), which also serves callers that set the filter from
    // code; its comparison with the field's text keeps the two from calling each other in a
    // circle.
    connect(filter_, &QLineEdit::textChanged, this,
            [this](const QString& text) { setQuery(text); });
    auto* header = new kit::RailHeader(qText(ResourcesModuleContent::title), trailing);
    kit::accessibility::mark(header->titleLabel(), kit::accessibility::Mark::Heading);
    layout->addWidget(header);

    empty_ = rmd::label(QString(), kit::V::body.font(), kit::V::secondaryText, true);
    empty_->setObjectName(QStringLiteral("resources.empty"));
    layout->addWidget(empty_);
    metricsSlot_ = new QVBoxLayout;
    metricsSlot_->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(metricsSlot_);
    sections_ = new QVBoxLayout;
    sections_->setContentsMargins(0, 0, 0, 0);
    sections_->setSpacing(12);
    layout->addLayout(sections_);

    // The timer is only prepared here. It runs between showEvent() and hideEvent(), so a page that
    // is not on screen does not redraw once a second.
    clock_ = new QTimer(this);
    clock_->setInterval(std::chrono::seconds(1));
    connect(clock_, &QTimer::timeout, this, [this] { tick(inputs_.clock()); });
    connect(&model, &WorkspaceModel::changed, this, [this](WorkspaceModel::Aspects aspects) {
        if (aspects.testFlag(WorkspaceModel::StateAspect)) {
            apply();
        }
    });
    // The first drawing needs empty_, metricsSlot_ and sections_, so it must follow the code that
    // creates them.
    apply();
}

// Built anew on each call from the state, the last tick, the scope and the filter, so it is as
// current as those inputs and nothing has to be invalidated. The time used is tick_, not the
// clock, so two calls within one update agree on the time.
ResourcesModuleProjection ResourcesModuleView::projection() const {
    static const QuorvaneMetadata empty;
    return ResourcesModuleProjection(
        model_ ? model_->state() : empty, tick_, inputs_.project, inputs_.environment,
        ResourcesModuleContent::scopedProvider(inputs_.provider, allProviders_), query_);
}

void ResourcesModuleView::setAllProviders(bool all) {
    allProviders_ = all;
    apply();
}

// Typed text already equals the field's, so the field is left alone and the cursor does not jump.
// A query set from code is written into the field with its signals blocked; otherwise textChanged
// would come back here and draw the page twice.
void ResourcesModuleView::setQuery(const QString& query) {
    query_ = utf8(query);
    if (filter_->text() != query) {
        const QSignalBlocker quiet(filter_);
        filter_->setText(query);
    }
    apply();
}

// Takes the time as an argument, so the page can be moved to a given moment without waiting for
// the timer.
void ResourcesModuleView::tick(Date now) {
    tick_ = now;
    apply();
}

// Remembers the row being bound and presents the sheet for it. Without a host, or once the model
// is gone, the row is still remembered but no sheet appears.
void ResourcesModuleView::openBind(const ResourceModuleRow& row) {
    binding_ = row;
    if (inputs_.host == nullptr || !model_) {
        return;
    }
    // The host can dismiss the sheet after this page has been destroyed, so the callback must not
    // hold a plain pointer to it.
    QPointer<ResourcesModuleView> self = this;
    // The sheet starts fresh each time; closing it in any way clears the row.
    bindToken_ = BindResourceSheet::present(*inputs_.host, *model_, actions_, row, [self] {
        if (self) {
            self->binding_.reset();
            self->bindToken_ = 0;
        }
    });
}

void ResourcesModuleView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The timer stood still while the page was hidden, so tick_ may be old. It is renewed before
    // apply(), or the page would show outdated times until the first timeout a second later.
    tick_ = inputs_.clock();
    clock_->start();
    apply();
    // A routed name is taken once, on the first appearance only.
    if (routedBind_) {
        // The name is taken out before it is used, so a second show event cannot open the sheet
        // again.
        const std::string name = *std::exchange(routedBind_, std::nullopt);
        const std::optional<ResourceModuleRow> row =
            ResourcesModuleContent::routedRow(projection(), name);
        if (row) {
            openBind(*row);
        } else {
            binding_.reset();
        }
    }
}

void ResourcesModuleView::hideEvent(QHideEvent* event) {
    // Model changes still reach apply() while the page is hidden; only the redraw by the clock
    // stops.
    clock_->stop();
    QWidget::hideEvent(event);
}

// The page's single redraw. It is called for state changes, ticks, filter and scope changes and on
// show, so it must be cheap when nothing changed: it compares the new content with what is shown
// and keeps the widgets that still fit.
void ResourcesModuleView::apply() {
    const ResourcesModuleProjection page = projection();
    content_ = ResourcesModuleContent::of(page, inputs_.provider, inputs_.compact);
    // One label serves for the whole life of the page. Its old text may stay while it is hidden,
    // because a new text is set whenever it is shown again.
    empty_->setVisible(content_.emptyMessage.has_value());
    if (content_.emptyMessage) {
        empty_->setText(qText(*content_.emptyMessage));
    }
    // The tiles are replaced as a row when a value or the column count changes. The test for a
    // missing widget covers the first call, where the stored values could happen to equal the new
    // ones.
    if (content_.metrics != shownMetrics_ || content_.columns != shownColumns_ || !metrics_) {
        if (metrics_) {
            // Hiding comes first because deletion waits for the event loop; until then the old
            // tiles would be visible together with the new ones.
            metrics_->hide();
            metrics_->deleteLater();
        }
        auto* row = new kit::MetricRow(rmd::tiles(content_.metrics), content_.columns);
        row->setObjectName(QStringLiteral("resources.metrics"));
        metricsSlot_->addWidget(row);
        // Shown now, not on the layout's next turn, so a tick's redraw is whole at once.
        row->setVisible(true);
        metrics_ = row;
        shownMetrics_ = content_.metrics;
        shownColumns_ = content_.columns;
    }

    // Blocks are kept while what they show is unchanged, so a tick that changes nothing
    // keeps the focus and the hover where they are.
    std::vector<SectionWidget> next;
    QPointer<ResourcesModuleView> self = this;
    for (std::size_t i = 0; i < content_.sections.size(); ++i) {
        const ResourceSectionContent& section = content_.sections[i];
        auto kept = std::find_if(shownSections_.begin(), shownSections_.end(),
                                 [&](const SectionWidget& shown) {
                                     // A block is reused only if its widget still exists and its
                                     // content is equal; a changed refresh line, for example,
                                     // makes a new block.
                                     return shown.widget && shown.content == section;
                                 });
        if (kept != shownSections_.end()) {
            next.push_back(std::move(*kept));
            // Taking a reused block out of the old list means it cannot be matched twice, and
            // whatever remains after the loop is what has to go.
            shownSections_.erase(kept);
            continue;
        }
        // The id and the actions are copied because `section` refers into content_, which the next
        // apply() replaces, while the block's handlers live on.
        const UUID connection = section.id;
        ResourceActions actions = actions_;
        QWidget* widget = rmd::sectionView(
            section, inputs_.compact,
            [actions, connection](bool force) {
                if (actions.refresh) {
                    actions.refresh(connection, force);
                }
            },
            [self](const ResourceModuleRow& row) {
                if (self) {
                    self->openBind(row);
                }
            },
            page.sections[i].rows);
        next.push_back({section, widget});
    }
    // Blocks left over had no equal in the new content. Their deletion is deferred because a click
    // in one of them may be what led here.
    for (SectionWidget& gone : shownSections_) {
        if (gone.widget) {
            gone.widget->hide();
            gone.widget->deleteLater();
        }
    }
    // Moves each block to its place. With A, B, C shown and B, C, D wanted, A is hidden but still
    // in the layout: B goes to 0 giving B A C, C to 1 giving B C A, and D to 2 giving B C D A. The
    // hidden A ends up last and leaves when it is deleted.
    for (std::size_t i = 0; i < next.size(); ++i) {
        sections_->removeWidget(next[i].widget);
        sections_->insertWidget(static_cast<int>(i), next[i].widget);
        next[i].widget->setVisible(true);
    }
    // Becomes the basis of comparison for the next call, so it has to hold the blocks in their new
    // order, reused and new alike.
    shownSections_ = std::move(next);
}

}  // namespace quorvane::pages
