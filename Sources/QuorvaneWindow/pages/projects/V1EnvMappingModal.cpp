/*
 * Shows a sheet with the list of projects on one side and, for the selected one, its environments,
 * local folder, variable mappings and export format on the other. The shell, the footer and the
 * body's frame are made once; rebuild() throws away what is in the body and makes it again from
 * the model's state after a selection, a format change or a state change. Between rebuilds the
 * sheet keeps just the selected and initial project ids and the format. Picks of a project or a
 * format are queued, so the rebuild runs after the clicked widget has finished. Deleting is passed
 * on to the model as a request.
 */
#include "QuorvaneWindow/pages/projects/V1EnvMappingModal.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QtMath>
#include <QFontMetricsF>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "QuorvaneWindow/desktop/Symbols.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/ElidedLabel.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/PlainText.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Chrome.hpp"
#include "QuorvaneWindow/kit/V1Rows.hpp"
#include "QuorvaneWindow/kit/V1Switchers.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/kit/V1WrapRow.hpp"

namespace quorvane::pages {

namespace env_mapping_detail {

namespace content = ::quorvane::TemplateViewsContent;

// Wrapping is off by default: a label that does not wrap holds out for its full width in a row,
// while one that wraps can be made narrower and grow taller.
QLabel* text(const QString& words, int size, const QColor& colour, QWidget* parent,
             QFont::Weight weight = QFont::Normal, bool wraps = false) {
    auto* label = kit::plainLabel(words, kit::systemFont(size, weight), colour, parent);
    label->setWordWrap(wraps);
    return label;
}

// One line that is shortened, as `mode` says, when it has less room than it needs.
kit::ElidedLabel* line(const QString& words, const QFont& font, const QColor& colour,
                       QWidget* parent, Qt::TextElideMode mode = Qt::ElideRight) {
    auto* label = new kit::ElidedLabel(words, font, colour, mode, parent);
    // The accessible name keeps the full text, so nothing is lost to assistive tools when the
    // label is cut short.
    label->setAccessibleName(words);
    return label;
}

// The size is in pixels and not in points, so it does not follow the screen's font resolution.
QFont mono(int size) {
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(size);
    return font;
}

// The layout is installed on `owner`, which owns it from then on. Zero margins leave any inset to
// the widget around it.
QVBoxLayout* vbox(QWidget* owner, int spacing) {
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

// A rounded fill behind a widget's children: the selected project row, the cards, the list.
class Surface : public QWidget {
  public:
    Surface(QColor fill, std::optional<QColor> border, qreal radius, QWidget* parent = nullptr)
        : QWidget(parent), fill_(fill), border_(border), radius_(radius) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The fill comes first, so that the border, when there is one, is drawn over its edge.
        kit::fillSquircle(painter, QRectF(rect()), radius_, fill_);
        if (border_) {
            kit::strokeInside(painter, QRectF(rect()), radius_, *border_);
        }
    }

  private:
    QColor fill_;
    std::optional<QColor> border_;
    qreal radius_;
};

// The environment cards in equal columns, three where the sheet is wide enough for three
// cards of at least `minimumColumn` points, fewer where it is narrower, so a card's name and
// pill are never squeezed past its edge; every card of the grid is as tall as the tallest.
class CardGrid : public kit::V1WrapRow {
  public:
    static constexpr qreal minimumColumn = 232;
    static constexpr int mostColumns = 3;
    static constexpr qreal gap = 12;

    explicit CardGrid(QWidget* parent) : V1WrapRow(gap, gap, parent) {}

  protected:
    // Works out one size and gives it to each shown item, so the cells form an even grid. With
    // nothing shown the result is empty.
    std::vector<QSizeF> cellSizes(const std::vector<QLayoutItem*>& shown,
                                  qreal width) const override {
        qreal column = minimumColumn;
        // An infinite width cannot be counted in columns, and turning the result into an int would
        // be undefined, so the minimum column stands in that case.
        if (std::isfinite(width)) {
            // n columns need n * 232 + (n - 1) * 12, so adding one gap to the width lets it be
            // divided by column plus gap. A width of 720 gives 732 / 244 = 3; at 719 the result is
            // just below 3 and only two columns fit.
            const int fit = static_cast<int>(std::floor((width + gap) / (minimumColumn + gap)));
            // A width below 232 still gets one column, as wide as there is room for. At 1000 four
            // would fit, and the count is cut to three.
            const int count = std::clamp(fit, 1, mostColumns);
            // The gaps come off first and the rest is shared out. At 800 with three columns this
            // is 776 / 3, rounded down to 258, so that the columns and their gaps never add up to
            // more than the width.
            column = std::floor((width - gap * (count - 1)) / count);
        }
        int height = 0;
        for (QLayoutItem* item : shown) {
            // A card with wrapping text is asked for its height at this very column width, because
            // a narrower column breaks the text into more lines. Its plain size hint would not
            // take that into account.
            height = std::max(height, item->hasHeightForWidth()
                                          ? item->heightForWidth(static_cast<int>(column))
                                          : item->sizeHint().height());
        }
        return std::vector<QSizeF>(shown.size(), QSizeF(column, height));
    }
};

// Any value other than success gets the warning colour, so a new tint would show as a warning
// until it is given a case here.
QColor tint(content::Tint value) {
    return value == content::Tint::success ? kit::V1::success : kit::V1::warning;
}

}  // namespace env_mapping_detail

namespace em = env_mapping_detail;
namespace em_content = ::quorvane::TemplateViewsContent;

// The fixed policy in both directions holds the button at its sizeHint(), so layouts neither
// stretch nor squeeze it. The font is set here because sizeHint() measures the text with it.
V1DangerButton::V1DangerButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setAccessibleName(text);
    setFont(kit::systemFont(14, kit::V1::Weight::medium));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Leaves 16 on each side of the text. Rounding up makes room for a fraction: a text 50.3 wide
// counts as 51 and gives a button of 83 by 36.
QSize V1DangerButton::sizeHint() const {
    return {qCeil(QFontMetricsF(font()).horizontalAdvance(text())) + 32, 36};
}

// QAbstractButton draws nothing itself, so the whole look is made here from the danger colour:
// with the alpha from fillOpacity() for the ground, at 0.2 for the edge and unchanged for the
// text.
void V1DangerButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    QColor fill = kit::V1::danger;
    fill.setAlphaF(static_cast<float>(fillOpacity()));
    kit::fillSquircle(painter, bounds, 12, fill);
    QColor edge = kit::V1::danger;
    edge.setAlphaF(0.2F);
    kit::strokeInside(painter, bounds, 12, edge);
    painter.setFont(font());
    painter.setPen(kit::V1::danger);
    painter.drawText(bounds, Qt::AlignCenter, text());
}

// Makes the lasting frame first, then settles the selection, then fills the body and starts to
// listen to the model. The model is used without a null check here and in the other methods, so it
// must be given and must outlive the sheet.
V1EnvMappingModal::V1EnvMappingModal(WorkspaceModel* model, Task task,
                                     std::optional<UUID> initialProjectID,
                                     std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), model_(model), initialProjectID_(std::move(initialProjectID)) {
    setObjectName(QStringLiteral("env-mapping"));
    // The body and the footer are made without a parent and handed to the shell below. bodyLayout_
    // has to exist before the first rebuild(), which empties and fills it.
    body_ = new QWidget;
    bodyLayout_ = em::vbox(body_, 0);

    auto* footer = new QWidget;
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(0, 0, 0, 0);
    footerRow->setSpacing(12);
    auto* note = em::text(qText(em_content::mappingFooter), 12, kit::V1::textMuted, footer,
                          QFont::Normal, true);
    // One line wherever the footer has room for it; it wraps only in a narrower sheet.
    note->setMinimumWidth(std::min(note->fontMetrics().horizontalAdvance(note->text()) + 1, 320));
    // The note has the stretch, so it takes the spare width and keeps the Close button at the far
    // end.
    footerRow->addWidget(note, 1);
    auto* close = new kit::SecondaryButton(qText(em_content::close), false, footer);
    close->setObjectName(QStringLiteral("mapping-close"));
    // The handler takes its own copy of onClose. This has to come before the shell is made,
    // because onClose is moved into it and may hold nothing afterwards.
    connect(close, &QAbstractButton::clicked, this, [onClose] {
        if (onClose) {
            onClose();
        }
    });
    footerRow->addWidget(close);

    shell_ = new V1ModalShell(qText(em_content::mappingTitle(task)), em_content::mappingWidth,
                              em_content::mappingHeight, true, std::move(onClose), body_, footer);
    em::vbox(this, 0)->addWidget(shell_);

    // A first showing settles on the initial project, else the first one.
    if (std::optional<ProjectSummary> shown = selected()) {
        // Storing the id pins the choice. Otherwise each rebuild would settle afresh, and a change
        // in the order of the projects could move the selection. With no project to show, the id
        // stays empty.
        selectedID_ = shown->id;
    }
    rebuild();
    // Only a change of the state aspect matters here, since the body is built from
    // model_->state(). Having `this` as the receiver ends the connection when the sheet is
    // destroyed.
    connect(model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Aspects aspects) {
        if (aspects & WorkspaceModel::StateAspect) {
            rebuild();
        }
    });
}

// Finds the shown project in the model's current state at each call and keeps no copy, so a
// project that was renamed or removed is noticed at the next rebuild. The result is empty when
// there is nothing to show, and it is not written back to selectedID_.
std::optional<ProjectSummary> V1EnvMappingModal::selected() const {
    return em_content::selectedProject(ProjectsLandingProjection(model_->state()), selectedID_,
                                       initialProjectID_);
}

// The id is stored without a check; selected() looks it up in the current state during the
// rebuild.
void V1EnvMappingModal::select(const UUID& projectID) {
    selectedID_ = projectID;
    rebuild();
}

// The format decides which segment is marked and which explanation stands below it, so both are
// made again.
void V1EnvMappingModal::setFormat(Format format) {
    format_ = format;
    rebuild();
}

// Replaces the one row in the body. The list and the selection are both read from the state as it
// is now, so the marked row and the detail beside it agree.
void V1EnvMappingModal::rebuild() {
    while (QLayoutItem* item = bodyLayout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // A rebuild can start while one of these widgets is still handling a click, as when a
            // Delete request changes the model. So they are hidden at once and deleted only when
            // control is back in the event loop.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const ProjectsLandingProjection projection(model_->state());
    const std::optional<ProjectSummary> shown = selected();
    auto* row = new QWidget(body_);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    // projectList() and detail() return widgets without a parent. Adding them to this layout,
    // which is already installed on `row`, makes them children of the row, so they go when it
    // goes. Top alignment leaves the shorter side at its own height.
    layout->addWidget(projectList(projection, shown), 0, Qt::AlignTop);
    if (shown) {
        layout->addWidget(detail(*shown), 1, Qt::AlignTop);
    } else {
        // With no project to show, the list still stands at its fixed width and this text takes
        // the place of the detail.
        auto* empty = new QWidget(row);
        empty->setObjectName(QStringLiteral("no-project"));
        QVBoxLayout* column = em::vbox(empty, 8);
        column->addWidget(em::text(qText(em_content::noProjectTitle), 14, kit::V1::text, empty,
                                   kit::V1::Weight::semibold));
        column->addWidget(em::text(qText(em_content::noProjectDetail), 12, kit::V1::textMuted,
                                   empty, QFont::Normal, true));
        layout->addWidget(empty, 1, Qt::AlignTop);
    }
    bodyLayout_->addWidget(row);
}

// `shown` is what selected() found and not the stored id, so the marked row is the project whose
// detail is on view even when the two differ. When it is empty, no row is marked.
QWidget* V1EnvMappingModal::projectList(const ProjectsLandingProjection& projection,
                                        const std::optional<ProjectSummary>& shown) {
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("mapping-projects"));
    list->setFixedWidth(208);
    QVBoxLayout* column = em::vbox(list, 4);
    for (const ProjectSummary& project : projection.projects()) {
        const bool isSelected = shown && shown->id == project.id;
        auto* button = new kit::CardButton(8, list);
        kit::focusRing(button, 8);
        button->setObjectName(QStringLiteral("mapping-project-") + qText(project.id.toString()));
        button->setAccessibleName(qText(em_content::projectRowLabel(project)));
        kit::accessibility::markChoice(button, isSelected);
        // A row that is not selected gets a surface too, with a clear fill, so all rows share one
        // layout and do not shift when the selection moves.
        auto* surface = new em::Surface(isSelected ? kit::V1::surfaceHover : kit::clear, std::nullopt, 8, button);
        auto* inner = new QVBoxLayout(surface);
        inner->setContentsMargins(12, 8, 12, 8);
        inner->setSpacing(1);
        auto* name =
            em::line(kit::shownName(project.name), kit::systemFont(14, kit::V1::Weight::medium),
                     isSelected ? kit::V1::accentText : kit::V1::text, surface);
        name->setObjectName(QStringLiteral("project-name"));
        inner->addWidget(name);
        // A folder is cut in the middle, which keeps the start of the path and the name of the
        // last folder in view.
        inner->addWidget(em::line(
            qText(project.folder ? *project.folder : std::string(em_content::noLocalFolder)),
            kit::systemFont(11), kit::V1::textMuted, surface, Qt::ElideMiddle));
        button->contentLayout()->addWidget(surface);
        // The handler needs its own copy of the id, because the projection that `project` comes
        // from is a local of rebuild() and is gone by the time of a click.
        const UUID id = project.id;
        connect(button, &QAbstractButton::clicked, this, [this, id] {
            // Queued, so that select() runs from the event loop after the click is over: its
            // rebuild() discards the very button that was clicked. If the sheet is destroyed
            // first, the queued call is dropped.
            QMetaObject::invokeMethod(this, [this, id] { select(id); }, Qt::QueuedConnection);
        });
        column->addWidget(button);
    }
    column->addStretch(1);
    return list;
}

// Builds the detail from top to bottom. The environments and the folder come from the summary
// given, while the mappings are looked up in the model's state. The reference to that state is for
// this call only; the handlers ask the model again.
QWidget* V1EnvMappingModal::detail(const ProjectSummary& project) {
    const QuorvaneMetadata& state = model_->state();
    auto* detail = new QWidget;
    detail->setObjectName(QStringLiteral("mapping-detail"));
    QVBoxLayout* column = em::vbox(detail, 20);

    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    auto* title = em::text(kit::shownName(project.name), 16, kit::V1::text, detail,
                           kit::V1::Weight::semibold);
    kit::accessibility::mark(title, kit::accessibility::Mark::Heading);
    header->addWidget(title);
    header->addStretch(1);
    auto* remove = new V1DangerButton(qText(em_content::deleteTitle), detail);
    remove->setObjectName(QStringLiteral("mapping-delete"));
    remove->setAccessibleDescription(qText(em_content::deleteHint));
    const UUID projectID = project.id;
    // The request needs the full Project and only a summary is at hand, so the click looks the
    // project up by id in the state of that moment. If it is gone by then, nothing is requested.
    connect(remove, &QAbstractButton::clicked, this, [this, projectID] {
        for (const Project& candidate : model_->state().projects) {
            if (candidate.id == projectID) {
                model_->requestRemove(candidate);
                // Leaves at once, because the request may change the list that this loop is
                // walking.
                return;
            }
        }
    });
    header->addWidget(remove);
    column->addLayout(header);

    // Environments.
    auto* environments = new QWidget(detail);
    QVBoxLayout* environmentsColumn = em::vbox(environments, 8);
    auto* environmentsHead = new QHBoxLayout();
    environmentsHead->addWidget(
        new kit::V1FieldLabel(qText(em_content::environmentsHeading), environments));
    environmentsHead->addStretch(1);
    auto* linked =
        em::text(qText(em_content::linkedText(project)), 11, kit::V1::textMuted, environments);
    linked->setObjectName(QStringLiteral("linked-count"));
    environmentsHead->addWidget(linked);
    environmentsColumn->addLayout(environmentsHead);
    auto* cards = new QWidget(environments);
    cards->setObjectName(QStringLiteral("environment-cards"));
    // The height of the cards depends on the width they get, since fewer columns make more rows,
    // and this policy tells the layout above so.
    QSizePolicy cardsPolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    cardsPolicy.setHeightForWidth(true);
    cards->setSizePolicy(cardsPolicy);
    auto* grid = new em::CardGrid(cards);
    for (const EnvironmentSummary& environment : project.environments) {
        auto* card = new em::Surface(kit::V1::Glass::card, kit::V1::border, 12, cards);
        card->setObjectName(QStringLiteral("environment-card"));
        // This is a lower limit. When one card needs more, the grid raises the others to match it.
        card->setMinimumHeight(104);
        auto* cardColumn = new QVBoxLayout(card);
        cardColumn->setContentsMargins(12, 12, 12, 12);
        cardColumn->setSpacing(8);
        auto* first = new QHBoxLayout();
        first->setSpacing(8);
        // The symbol is a single character of the symbol font, so the label shows it properly only
        // with the font set below. A local environment gets the desktop symbol and any other kind
        // gets the cloud.
        auto* glyph = new QLabel(QString(QChar(static_cast<char16_t>(desktop::Symbols::glyph(
                                     environment.kind == EnvironmentKind::local ? "desktopcomputer" : "cloud")))),
                                 card);
        glyph->setTextFormat(Qt::PlainText);
        QFont symbols{qText(desktop::Symbols::fontFamily)};
        symbols.setPixelSize(12);
        glyph->setFont(symbols);
        kit::setTextColour(glyph, kit::V1::textSecondary);
        first->addWidget(glyph);
        // The name has the stretch and can be shortened, so it gives way to the pill when the card
        // is narrow.
        first->addWidget(
            em::line(kit::shownName(environment.name),
                     kit::systemFont(14, kit::V1::Weight::semibold), kit::V1::text, card),
            1);
        first->addWidget(new kit::V1EnvironmentPill(kit::shownName(environment.name), card));
        cardColumn->addLayout(first);
        cardColumn->addWidget(em::line(qText(em_content::environmentCardLine(environment)),
                                       kit::systemFont(11), kit::V1::textMuted, card,
                                       Qt::ElideMiddle));
        const em_content::EnvironmentStatus status = em_content::environmentStatus(environment);
        auto* third = new QHBoxLayout();
        third->setSpacing(8);
        // Top alignment keeps the status word level with the first line of the detail when that
        // wraps.
        third->addWidget(em::text(qText(status.word), 11, em::tint(status.tint), card,
                                  kit::V1::Weight::semibold),
                         0, Qt::AlignTop);
        third->addWidget(
            em::text(qText(status.detail), 11, kit::V1::textMuted, card, QFont::Normal, true), 1);
        cardColumn->addLayout(third);
        // The grid can make a card taller than its own content needs; the stretch takes the extra
        // height at the bottom and keeps the lines together at the top.
        cardColumn->addStretch(1);
        // The card is read out as one element, so its name has to join what the labels inside
        // show, with commas between them.
        card->setAccessibleName(kit::shownName(environment.name) +
                                qText(", " + em_content::environmentCardLine(environment) + ", " +
                                      status.word + ", " + status.detail));
        kit::accessibility::mark(card, kit::accessibility::Mark::Element);
        grid->addWidget(card);
    }
    environmentsColumn->addWidget(cards);
    column->addWidget(environments);

    // Local folder and the gitignore note.
    auto* local = new QHBoxLayout();
    local->setSpacing(12);
    local->addWidget(new kit::V1FieldLabel(qText(em_content::localHeading), detail));
    auto* folder = em::line(
        qText(project.folder ? *project.folder : std::string(em_content::noLocalFolderAttached)),
        em::mono(13), kit::V1::text, detail, Qt::ElideMiddle);
    local->addWidget(folder, 1);
    column->addLayout(local);
    auto* gitignore = new QHBoxLayout();
    gitignore->setSpacing(12);
    gitignore->addWidget(new kit::V1FieldLabel(qText(em_content::gitignoreHeading), detail), 0,
                         Qt::AlignTop);
    gitignore->addWidget(em::text(qText(em_content::gitignoreNote), 12, kit::V1::textMuted, detail,
                                  QFont::Normal, true),
                         1);
    column->addLayout(gitignore);

    // Mappings.
    const std::vector<RuntimeInjectionAuthorization> mappings = em_content::projectMappings(state, project.id);
    auto* mappingHead = new QHBoxLayout();
    mappingHead->addWidget(new kit::V1FieldLabel(qText(em_content::mappingsHeading), detail));
    mappingHead->addStretch(1);
    // The count and the rows come from the same vector, so they agree. With no mappings, 0 stands
    // above the sentence that says so.
    auto* mappingCount = em::text(QString::number(mappings.size()), 11, kit::V1::textMuted, detail);
    mappingCount->setObjectName(QStringLiteral("mapping-count"));
    mappingHead->addWidget(mappingCount);
    column->addLayout(mappingHead);
    if (mappings.empty()) {
        column->addWidget(em::text(qText(em_content::noMappings), 12, kit::V1::textMuted, detail,
                                   QFont::Normal, true));
    } else {
        auto* list = new em::Surface(kit::V1::Glass::list, kit::V1::border, 12, detail);
        list->setObjectName(QStringLiteral("mapping-list"));
        auto* listColumn = new QVBoxLayout(list);
        listColumn->setContentsMargins(12, 0, 12, 0);
        listColumn->setSpacing(0);
        bool first = true;
        for (const RuntimeInjectionAuthorization& mapping : mappings) {
            // Dividers go between rows, not before the first or after the last: three mappings get
            // two dividers.
            if (!first) {
                listColumn->addWidget(new kit::V1RowDivider(list));
            }
            first = false;
            auto* line = new QWidget(list);
            line->setObjectName(QStringLiteral("mapping-") + qText(mapping.id.toString()));
            line->setMinimumHeight(36);
            auto* lineRow = new QHBoxLayout(line);
            lineRow->setContentsMargins(0, 0, 0, 0);
            lineRow->setSpacing(12);
            // The variable's name holds its full width; in a narrow sheet it is the item's label
            // beside it that is shortened.
            lineRow->addWidget(
                kit::plainLabel(qText(mapping.variableName), em::mono(13), kit::V1::text, line));
            // A mapping refers to its item and its environment by id, so both names are looked up
            // in the state each time the row is built.
            auto* item = em::line(qText(em_content::itemLabel(state, mapping.vaultItemID)),
                                  kit::systemFont(12), kit::V1::textSecondary, line);
            // The label fills the spare width of the row, so aligning it right sets the text next
            // to the pill.
            item->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            lineRow->addWidget(item, 1);
            lineRow->addWidget(new kit::V1EnvironmentPill(
                qText(em_content::environmentName(state, mapping.environmentID)), line));
            line->setAccessibleName(qText(em_content::mappingRowLabel(state, mapping)));
            kit::accessibility::mark(line, kit::accessibility::Mark::Element);
            listColumn->addWidget(line);
        }
        column->addWidget(list);
    }

    // Export format.
    using Segmented = kit::V1Segmented<Format>;
    std::vector<Segmented::Option> options;
    QString explanation;
    // One pass makes the segments and picks out the explanation that belongs to the current
    // format. It stays empty if no row matches format_.
    for (const em_content::ExportFormatRow& formatRow : em_content::exportFormats()) {
        options.push_back({formatRow.value, qText(formatRow.label), std::nullopt});
        if (formatRow.value == format_) {
            explanation = qText(formatRow.explanation);
        }
    }
    // The pick is queued, because setFormat() rebuilds the body and discards this control while it
    // would still be handling the pick. `chosen` is copied into the queued call, since the
    // reference may not last until then.
    auto* segmented = new Segmented(
        options,
        kit::Selection<Format>{[this] { return format_; },
                               [this](const Format& chosen) {
                                   QMetaObject::invokeMethod(this, [this, chosen] { setFormat(chosen); },
                                                             Qt::QueuedConnection);
                               }},
        qText(em_content::formatLabel), detail);
    segmented->setObjectName(QStringLiteral("export-format"));
    // Left alignment keeps the control at its own width; without it, the control would be given
    // the whole width of the column.
    column->addWidget(segmented, 0, Qt::AlignLeft);
    auto* explained = em::text(explanation, 12, kit::V1::textMuted, detail, QFont::Normal, true);
    explained->setObjectName(QStringLiteral("format-explanation"));
    column->addWidget(explained);
    return detail;
}

}  // namespace quorvane::pages
