/*
 * Builds the project template screens as Qt widgets: a rail of cards, a sheet of templates
 * filtered by use case, a sheet that starts a project from one template, and a panel of connect
 * tasks. Wording, counts and rules come from TemplateViewsContent; the code here lays them out and
 * passes clicks on to callbacks or to WorkspaceModel. The parts that change are not patched in
 * place: a small piece of state is set (use case, selection, expanded flag, task rows), and the
 * widgets that show it are dropped and built again. So code that changes such state has to run the
 * matching rebuild afterwards.
 */
#include "QuorvaneWindow/pages/projects/V1ProjectTemplates.hpp"

#include <QAbstractButton>
#include <QComboBox>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <QtMath>
#include <memory>
#include <utility>

#include "QuorvaneWindow/desktop/FilePanel.hpp"
#include "QuorvaneWindow/desktop/Symbols.hpp"
#include "QuorvaneWindow/kit/ControlLooks.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/ProviderMarkAssets.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Chrome.hpp"
#include "QuorvaneWindow/kit/V1Rows.hpp"
#include "QuorvaneWindow/kit/V1Sections.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/kit/PlainText.hpp"

namespace quorvane::pages {

namespace template_views_detail {

namespace content = ::quorvane::TemplateViewsContent;

// The cast keeps one UTF-16 unit, so the symbol's code point must not lie above U+FFFF; a higher
// one would lose its top bits. The string belongs with symbolFont(), which both users below set
// before showing it.
QString glyph(std::string_view symbol) {
    return QString(QChar(static_cast<char16_t>(desktop::Symbols::glyph(symbol))));
}

// The size is in pixels, not points, so a glyph keeps its proportion to the fixed pixel sizes
// around it, such as 17 in the 40 by 40 tile.
QFont symbolFont(int pixelSize) {
    QFont font{qText(desktop::Symbols::fontFamily)};
    font.setPixelSize(pixelSize);
    return font;
}

// The glyph is marked Hidden for accessibility, so a meaning it carries on its own does not reach
// a screen reader. Rows that use one as a state mark set an accessible name of their own.
QLabel* symbolLabel(std::string_view symbol, int size, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(glyph(symbol), parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(symbolFont(size));
    kit::setTextColour(label, colour);
    kit::accessibility::mark(label, kit::accessibility::Mark::Hidden);
    return label;
}

// Without wraps the label asks for the width of its whole line, which can push a layout wider.
// Captions and names leave it off; sentences and notes pass true.
QLabel* text(const QString& words, int size, const QColor& colour, QWidget* parent,
             QFont::Weight weight = QFont::Normal, bool wraps = false) {
    auto* label = kit::plainLabel(words, kit::systemFont(size, weight), colour, parent);
    label->setWordWrap(wraps);
    return label;
}

// The row has no parent yet. The caller must hand it to setLayout() or addLayout(), which takes
// ownership and gives the row's widgets their parent.
QHBoxLayout* hbox(int spacing) {
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

// Installs itself on owner straight away, so owner must not have a layout already: Qt refuses a
// second one. A null owner would leave the column loose, as hbox() does on purpose.
QVBoxLayout* vbox(QWidget* owner, int spacing) {
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

// A capsule with a tinted fill and an inner stroke, sized to its row of labels.
void paintCapsule(QWidget* widget, const QColor& colour, qreal fill, qreal stroke) {
    // One colour serves both parts and only the opacity differs. The slot chip passes 0.12 and
    // 0.28, for instance, which gives a faint fill with a clearer edge in the same hue. Both
    // values must lie between 0 and 1.
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(widget->rect());
    QColor filled = colour;
    filled.setAlphaF(static_cast<float>(fill));
    painter.fillPath(kit::capsulePath(bounds), filled);
    QColor edge = colour;
    edge.setAlphaF(static_cast<float>(stroke));
    // Half the height as corner radius turns the ends into half circles, so the edge follows the
    // filled capsule: a chip 20 high gets a radius of 10.
    kit::strokeInside(painter, bounds, bounds.height() / 2, edge);
}

// The list panel of the sheet's sections: glass, corner 12, a hairline inside.
class ListPanel : public QWidget {
  public:
    // The caller sets the margins because rows differ. The stack passes 0 above and below, as each
    // slot row brings its own 12 and the dividers sit between them; the why panel and the
    // checklist pass 12 on all sides and use the spacing instead.
    ListPanel(QWidget* parent, QMargins margins, int spacing) : QWidget(parent) {
        layout_ = new QVBoxLayout(this);
        layout_->setContentsMargins(margins);
        layout_->setSpacing(spacing);
    }
    QVBoxLayout* column() const { return layout_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Fill and stroke use the same corner of 12. Change both together, or the hairline leaves
        // the edge of the glass.
        kit::fillSquircle(painter, QRectF(rect()), 12, kit::V1::Glass::list);
        kit::strokeInside(painter, QRectF(rect()), 12, kit::V1::border);
    }

  private:
    QVBoxLayout* layout_;
};

// The header's symbol tile on the template's gradient.
class GradientTile : public QWidget {
  public:
    // The glyph and both colours are taken out of the template here, so painting later does not
    // need the template to be alive.
    GradientTile(const ProjectTemplate& projectTemplate, QWidget* parent)
        : QWidget(parent),
          glyph_(glyph(projectTemplate.symbol)),
          start_(kit::templateGradientColour(projectTemplate.gradient.start)),
          end_(kit::templateGradientColour(projectTemplate.gradient.end)) {
        setFixedSize(40, 40);
        kit::accessibility::mark(this, kit::accessibility::Mark::Hidden);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(rect());
        // The template card's gradient, corner to corner.
        const kit::GradientToken diagonal{start_, end_, 0.0, 1.0, 0.0, 0.0, 1.0, 1.0};
        kit::fillSquircle(painter, bounds, 10, diagonal.across(bounds));
        painter.setFont(symbolFont(17));
        painter.setPen(Qt::white);
        painter.drawText(bounds, Qt::AlignCenter, glyph_);
    }

  private:
    QString glyph_;
    QColor start_;
    QColor end_;
};

// A text button drawn as a card (the why toggle): the label row on a pressed dim.
kit::CardButton* cardToggle(QWidget* parent) {
    // The card's corner and the focus ring's corner are the same 8, which keeps the ring on the
    // card's outline.
    auto* button = new kit::CardButton(8, parent);
    kit::focusRing(button, 8);
    return button;
}

}  // namespace template_views_detail

namespace tv = template_views_detail;
namespace tv_content = ::quorvane::TemplateViewsContent;

// Translates the content layer's tint names into theme colours, so that layer can choose a tint
// without knowing any QColor.
QColor templateTint(tv_content::Tint tint) {
    switch (tint) {
        case tv_content::Tint::secondary:
            return kit::V1::textSecondary;
        case tv_content::Tint::success:
            return kit::V1::success;
        case tv_content::Tint::accentText:
            return kit::V1::accentText;
        case tv_content::Tint::warning:
            return kit::V1::warning;
        case tv_content::Tint::accent:
            return kit::V1::accent;
        // Muted leaves the switch and gets the return below, which also catches a value outside
        // the enum. There is no default label, so a compiler can still warn when a new tint is
        // added and not handled here.
        case tv_content::Tint::muted:
            break;
    }
    return kit::V1::textMuted;
}

// --- Chips ---------------------------------------------------------------------------

TemplateSponsorChip::TemplateSponsorChip(const QString& label, const QString& explanation,
                                         bool onGradient, QWidget* parent)
    : QWidget(parent), onGradient_(onGradient), colour_(onGradient ? QColor(Qt::white) : kit::V1::warning) {
    // The colour is settled in the initialiser: white on a gradient card, the warning colour
    // elsewhere. Both labels and paintEvent() use that one field, so the words and the capsule
    // around them stay the same hue.
    setObjectName(QStringLiteral("sponsor-chip"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 3, 8, 3);
    row->setSpacing(4);
    row->addWidget(tv::text(qText(TemplateSponsorshipCopy::label), 11, colour_, this,
                            kit::V1::Weight::semibold));
    row->addWidget(tv::text(label, 11, colour_, this));
    kit::setPlainToolTip(this, explanation);
    // The explanation is otherwise only in the tooltip, so it is put into the accessible name
    // together with the label.
    setAccessibleName(qText(tv_content::sponsorChipLabel(utf8(label), utf8(explanation))));
    kit::accessibility::mark(this, kit::accessibility::Mark::Element);
    // Fixed in both directions keeps the capsule at the size of its labels; in a row with room to
    // spare it would otherwise be stretched and painted too wide.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TemplateSponsorChip::paintEvent(QPaintEvent*) {
    tv::paintCapsule(this, colour_, fillOpacity(), 0.3);
}

// Word and tint are worked out once from the given state, so the chip is a snapshot. When a
// connection changes, the start sheet makes a new chip through rebuildSections().
TemplateSlotChip::TemplateSlotChip(const tv_content::TemplateSlotState& state, QWidget* parent)
    : QWidget(parent),
      word_(qText(tv_content::slotStateWord(state))),
      tint_(templateTint(tv_content::slotStateTint(state))) {
    setObjectName(QStringLiteral("slot-chip"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 3, 8, 3);
    row->setSpacing(4);
    // The tick is added for the connected kind alone; the other kinds are told apart by their word
    // and tint.
    if (state.kind == tv_content::TemplateSlotState::Kind::connected) {
        row->addWidget(tv::symbolLabel("checkmark", 9, tint_, this));
    }
    row->addWidget(tv::text(word_, 11, tint_, this, kit::V1::Weight::semibold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TemplateSlotChip::paintEvent(QPaintEvent*) {
    tv::paintCapsule(this, tint_, 0.12, 0.28);
}

// --- Card and rail -------------------------------------------------------------------

namespace template_views_detail {

// Gathers what the base card needs. It is a free function because it runs in
// V1ProjectTemplateCard's initialiser list, before the base exists. For the same reason the badge
// and the marks holder are made without a parent and travel to the card inside the fields.
kit::V1GradientCard::Fields cardFields(const ProjectTemplate& projectTemplate,
                                       const ServiceCatalog& catalog, qreal height) {
    kit::V1GradientCard::Fields fields;
    fields.symbol = qText(projectTemplate.symbol);
    fields.title = qText(projectTemplate.title);
    fields.detail = qText(projectTemplate.description);
    fields.callToAction = QStringLiteral("Start");
    fields.gradient = projectTemplate.gradient;
    fields.height = height;
    fields.accessibilityLabel = qText(content::cardAccessibilityLabel(projectTemplate, catalog));
    // Without a sponsorship the badge is left as Fields sets it up. The true below picks the
    // chip's white form, since it will sit on the card's gradient.
    if (std::optional<TemplateSponsorshipText> sponsorship = content::cardSponsorship(projectTemplate)) {
        fields.badge = new TemplateSponsorChip(qText(sponsorship->label),
                                               qText(sponsorship->explanation), true);
    }
    // The stack is split into the providers drawn as marks and a count of those left over. The
    // count becomes a small text after the last mark, and at zero no text is added.
    const content::StackChips chips = content::stackChips(content::cardStack(projectTemplate, catalog));
    auto* marks = new QWidget;
    marks->setObjectName(QStringLiteral("stack-chips"));
    QHBoxLayout* row = hbox(4);
    marks->setLayout(row);
    for (const CatalogProvider& provider : chips.marks) {
        auto* mark = new kit::ProviderMark(provider, 16, marks);
        mark->setObjectName(QStringLiteral("mark-") + qText(provider.id));
        row->addWidget(mark);
    }
    if (chips.overflow > 0) {
        auto* more = text(qText(content::overflowText(chips.overflow)), 10, kit::white(0.78), marks,
                          kit::V1::Weight::semibold);
        more->setObjectName(QStringLiteral("stack-overflow"));
        row->addWidget(more);
    }
    fields.marks = marks;
    return fields;
}

}  // namespace template_views_detail

V1ProjectTemplateCard::V1ProjectTemplateCard(const ProjectTemplate& projectTemplate,
                                             const ServiceCatalog& catalog, qreal height,
                                             std::function<void()> action, QWidget* parent)
    : kit::V1GradientCard(tv::cardFields(projectTemplate, catalog, height), std::move(action), parent),
      templateID_(projectTemplate.id) {
    setObjectName(QStringLiteral("template-card-") + qText(projectTemplate.id));
}

V1ProjectTemplatesRail::V1ProjectTemplatesRail(std::vector<ProjectTemplate> templates,
                                               const ServiceCatalog& catalog, bool compact,
                                               qreal height,
                                               std::function<void(const ProjectTemplate&)> onOpen,
                                               std::function<void()> onViewAll, QWidget* parent)
    : QWidget(parent) {
    // The templates, the compact flag and the height are used here and not kept, so a change in
    // one of them needs a new rail.
    setObjectName(QStringLiteral("template-rail"));
    QVBoxLayout* column = tv::vbox(this, 12);
    auto* link = new kit::V1ViewAllLink(qText(tv_content::viewAllTemplates), true,
                                        [onViewAll = std::move(onViewAll)] {
                                            if (onViewAll) {
                                                onViewAll();
                                            }
                                        });
    link->setObjectName(QStringLiteral("view-all-templates"));
    viewAll_ = link;
    column->addWidget(new kit::V1SectionHeading(qText(tv_content::railTitle),
                                                qText(tv_content::railSymbol), 20, link, this));
    // The loop below indexes templates without a check of its own, so this count must not exceed
    // templates.size(): with two templates, a count of 3 would read past the end.
    const std::size_t shown = tv_content::railCardCount(templates.size(), compact);
    const qreal cardHeight = tv_content::railCardHeight(height);
    QHBoxLayout* row = tv::hbox(qRound(tv_content::railSpacing(compact)));
    // The cards share one callback through the pointer, so the function is moved once and not
    // copied for each card. The pointer is always set; what may be empty is the function inside,
    // which is why the click tests *open.
    auto open = std::make_shared<std::function<void(const ProjectTemplate&)>>(std::move(onOpen));
    for (std::size_t index = 0; index < shown; ++index) {
        // The click comes long after the constructor has returned and its templates vector is
        // gone, so each card's handler holds a copy of its own.
        const ProjectTemplate chosen = templates[index];
        auto* card = new V1ProjectTemplateCard(chosen, catalog, cardHeight,
                                               [open, chosen] {
                                                   if (*open) {
                                                       (*open)(chosen);
                                                   }
                                               },
                                               this);
        cards_.push_back(card);
        // An equal stretch of 1 shares the width evenly among the cards, and the top alignment
        // leaves each at its own height.
        row->addWidget(card, 1, Qt::AlignTop);
    }
    if (shown == 0) {
        row->addStretch(1);
    }
    column->addLayout(row);
    column->addStretch(1);
    // The label is given both numbers because the rail may show fewer templates than there are.
    setAccessibleName(qText(tv_content::railLabel(shown, templates.size())));
    kit::accessibility::mark(this, kit::accessibility::Mark::Container);
}

// --- All templates -------------------------------------------------------------------

V1AllTemplatesSheet::V1AllTemplatesSheet(std::vector<ProjectTemplate> templates,
                                         const ServiceCatalog& catalog,
                                         std::function<void(const ProjectTemplate&)> onOpen,
                                         std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), templates_(std::move(templates)), catalog_(catalog), onOpen_(std::move(onOpen)) {
    // Sets up the fixed frame of filter row, grid, empty note and footnote. The cards themselves
    // come from rebuildGrid(), both here and after each choice of use case.
    setObjectName(QStringLiteral("all-templates-sheet"));
    auto* content = new QWidget;
    QVBoxLayout* column = tv::vbox(content, 16);

    QHBoxLayout* filter = tv::hbox(8);
    filter->addWidget(new kit::V1FieldLabel(qText(tv_content::useCaseLabel), content));
    picker_ = new QComboBox(content);
    picker_->setObjectName(QStringLiteral("use-case-picker"));
    picker_->setAccessibleName(qText(tv_content::useCaseLabel));
    picker_->setFixedWidth(240);
    kit::darkPicker(picker_);
    // The first entry carries an empty string as its data, and chooseUseCase() reads an empty tag
    // as no filter.
    picker_->addItem(qText(tv_content::allUseCases), QString());
    // This has to be the member templates_: the parameter of nearly the same name was moved from
    // in the initialiser list.
    for (const CatalogUseCase& useCase : tv_content::filterUseCases(templates_, catalog_)) {
        picker_->addItem(qText(useCase.title), qText(useCase.id));
    }
    // The activated signal comes from the user's choice and not from setCurrentIndex(). That lets
    // chooseUseCase() move the picker itself without being called again by it, which
    // currentIndexChanged would cause.
    connect(picker_, &QComboBox::activated, this,
            [this](int index) { chooseUseCase(utf8(picker_->itemData(index).toString())); });
    filter->addWidget(picker_);
    filter->addStretch(1);
    count_ = tv::text(QString(), 11, kit::V1::textMuted, content);
    count_->setObjectName(QStringLiteral("template-count"));
    filter->addWidget(count_);
    column->addLayout(filter);

    grid_ = new QWidget(content);
    grid_->setObjectName(QStringLiteral("template-grid"));
    auto* gridLayout = new QGridLayout(grid_);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setHorizontalSpacing(16);
    gridLayout->setVerticalSpacing(16);
    // Equal stretch on the three columns holds the card widths steady even when a row has only one
    // or two cards. The 3 must match the one rebuildGrid() divides by.
    for (int columnIndex = 0; columnIndex < 3; ++columnIndex) {
        gridLayout->setColumnStretch(columnIndex, 1);
    }
    column->addWidget(grid_);
    empty_ = tv::text(qText(tv_content::noTemplateForUseCase), 12, kit::V1::textMuted, content);
    empty_->setObjectName(QStringLiteral("no-template-note"));
    column->addWidget(empty_);
    auto* footnote = tv::text(qText(tv_content::allTemplatesFootnote), 11, kit::V1::textMuted,
                              content, QFont::Normal, true);
    footnote->setObjectName(QStringLiteral("templates-footnote"));
    column->addWidget(footnote);
    column->addStretch(1);

    shell_ = new V1ModalShell(qText(tv_content::allTemplatesTitle), tv_content::allTemplatesWidth,
                              tv_content::allTemplatesHeight, true, std::move(onClose), content);
    QVBoxLayout* outer = tv::vbox(this, 0);
    outer->addWidget(shell_);
    // Comes last because it writes to grid_, count_ and empty_, which must all exist by then.
    rebuildGrid();
}

// Serves the picker and direct callers alike, so it also brings the picker into line with the tag.
// A tag that is not among the entries still becomes the filter, while the picker stays on the
// entry it had.
void V1AllTemplatesSheet::chooseUseCase(const std::string& tag) {
    useCaseID_ = tag.empty() ? std::nullopt : std::optional<std::string>(tag);
    // The search goes by the data stored with each entry, which is the use case id, and not by the
    // title on show. It gives -1 when nothing matches.
    const int index = picker_->findData(qText(tag));
    if (index >= 0) {
        picker_->setCurrentIndex(index);
    }
    rebuildGrid();
}

// Replaces the cards with those for the current use case. It starts from the full templates_ each
// time, so cards hidden by an earlier filter come back when the filter is changed or cleared.
void V1AllTemplatesSheet::rebuildGrid() {
    auto* layout = static_cast<QGridLayout*>(grid_->layout());
    // Deletion waits until control is back in the event loop, and until then an old card is still
    // a child of grid_. Hiding it now keeps it from showing among the new cards, and taking it out
    // of the layout frees its cell.
    for (V1ProjectTemplateCard* card : cards_) {
        layout->removeWidget(card);
        card->hide();
        card->deleteLater();
    }
    // The pointers must go now, since the cards behind them will soon be deleted and the next
    // rebuild walks this list again.
    cards_.clear();
    const std::vector<ProjectTemplate> visible = tv_content::visibleTemplates(templates_, useCaseID_);
    int index = 0;
    for (const ProjectTemplate& projectTemplate : visible) {
        // A copy for the click handler, as the visible vector ends with this call.
        const ProjectTemplate chosen = projectTemplate;
        auto* card = new V1ProjectTemplateCard(chosen, catalog_, tv_content::gridCardHeight,
                                               [this, chosen] {
                                                   if (onOpen_) {
                                                       onOpen_(chosen);
                                                   }
                                               },
                                               grid_);
        // Fills the grid row by row, three to a row: index 4 lands in row 1, column 1, and index 6
        // starts row 2.
        layout->addWidget(card, index / 3, index % 3);
        cards_.push_back(card);
        ++index;
    }
    count_->setText(qText(tv_content::countText(visible.size(), templates_.size())));
    // Exactly one of the note and the grid is visible: an empty result swaps the grid for the
    // note.
    empty_->setVisible(visible.empty());
    grid_->setVisible(!visible.empty());
}

// --- Start from template -------------------------------------------------------------

V1StartFromTemplateSheet::V1StartFromTemplateSheet(Inputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    // The order in this constructor matters. The catalog and the selection come first because the
    // sections read them; then the name field and the footer's button are made; only then can
    // rebuildSections() run, as it ends by refreshing that button.
    setObjectName(QStringLiteral("start-from-template"));
    // Must come before the first resolved(), which follows this pointer without a check. Only the
    // pointer is held, so a catalog passed in has to outlive the sheet.
    if (inputs_.catalog == nullptr) {
        inputs_.catalog = &ServiceCatalog::current();
    }
    selection_ = tv_content::initialSelection(inputs_.projectTemplate, inputs_.routeChoice);

    auto* content = new QWidget;
    QVBoxLayout* column = tv::vbox(content, 20);
    column->addWidget(header(resolved()));
    // The changing sections get a holder of their own between the header and the fields.
    // Rebuilding them leaves their place in the column, and the text typed into the name and
    // folder fields, untouched.
    sectionsHolder_ = new QWidget(content);
    sections_ = tv::vbox(sectionsHolder_, 20);
    column->addWidget(sectionsHolder_);
    column->addWidget(projectFields());
    column->addStretch(1);

    // The footer() call among the arguments is what creates cancel_ and create_, so neither exists
    // before this statement.
    shell_ = new V1ModalShell(
        qText(tv_content::startTitle), tv_content::startWidth, tv_content::startHeight, true,
        [this] {
            if (inputs_.onClose) {
                inputs_.onClose();
            }
        },
        content, footer());
    QVBoxLayout* outer = tv::vbox(this, 0);
    outer->addWidget(shell_);
    rebuildSections();
    refreshCreateButton();

    // The sheet can be shown without a model. It then gets no live updates, slots are judged
    // against empty metadata, and create() returns at once.
    if (inputs_.model) {
        connect(inputs_.model, &WorkspaceModel::changed, this, [this](WorkspaceModel::Aspects aspects) {
            // The sections take only state() from the model, so changes of other aspects are
            // passed over. A rebuild replaces the pickers too and would be wasted there.
            if (aspects & WorkspaceModel::StateAspect) {
                rebuildSections();
            }
        });
    }
}

// Nothing is cached. The template is resolved again for the header, for each rebuild and for each
// refresh of the create button, so also for each change of the name. An empty result means the
// template does not fit the catalog, which replaces the sections with a warning.
std::optional<ResolvedTemplate> V1StartFromTemplateSheet::resolved() const {
    return inputs_.projectTemplate.resolve(*inputs_.catalog);
}

QString V1StartFromTemplateSheet::name() const {
    return name_->text();
}

// The folder field exists only for a template with a local environment; otherwise this gives an
// empty string, which create() passes on as it is.
QString V1StartFromTemplateSheet::localRoot() const {
    return localRoot_ ? localRoot_->text() : QString();
}

// The selection is normalised before the pick is laid over it. Mind the argument order: this
// method takes role then provider, choosing() takes provider then role, and as both are strings a
// swap would still compile. The picker that led here is replaced by the rebuild.
void V1StartFromTemplateSheet::choose(const std::string& role, const std::string& providerID) {
    selection_ = inputs_.projectTemplate.normalised(selection_).choosing(providerID, role);
    rebuildSections();
}

void V1StartFromTemplateSheet::toggleWhy() {
    whyExpanded_ = !whyExpanded_;
    rebuildSections();
}

// Built once, by the constructor, and not part of the rebuilds. Title, version, description and
// cost come from the template itself, so they show even when it does not resolve.
QWidget* V1StartFromTemplateSheet::header(const std::optional<ResolvedTemplate>& resolvedTemplate) {
    const ProjectTemplate& projectTemplate = inputs_.projectTemplate;
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("template-header"));
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new tv::GradientTile(projectTemplate, holder), 0, Qt::AlignTop);
    auto* texts = new QWidget(holder);
    QVBoxLayout* column = tv::vbox(texts, 2);
    QHBoxLayout* titleRow = tv::hbox(8);
    auto* title =
        tv::text(qText(projectTemplate.title), 19, kit::V1::text, texts, kit::V1::Weight::bold);
    title->setObjectName(QStringLiteral("template-title"));
    titleRow->addWidget(title);
    titleRow->addWidget(new kit::Chip(qText(tv_content::versionChip(projectTemplate)),
                                      kit::V1::textMuted, std::nullopt, texts));
    // The use case and the sponsorship need the resolved template, so both chips are missing when
    // it is empty. A resolved template may also lack a use case, hence the second test.
    if (resolvedTemplate && resolvedTemplate->useCase) {
        titleRow->addWidget(new kit::Chip(qText(resolvedTemplate->useCase->title),
                                          kit::V1::accentText, std::nullopt, texts));
    }
    if (resolvedTemplate) {
        if (std::optional<TemplateSponsorshipText> sponsorship = resolvedTemplate->sponsorship()) {
            titleRow->addWidget(new TemplateSponsorChip(
                qText(sponsorship->label), qText(sponsorship->explanation), false, texts));
        }
    }
    titleRow->addStretch(1);
    column->addLayout(titleRow);
    column->addWidget(tv::text(qText(projectTemplate.description), 12, kit::V1::textSecondary,
                               texts, QFont::Normal, true));
    auto* cost = tv::text(qText(tv_content::costDisplay(projectTemplate)), 11, kit::V1::textMuted,
                          texts, QFont::Normal, true);
    cost->setObjectName(QStringLiteral("header-cost"));
    column->addWidget(cost);
    row->addWidget(texts, 1);
    return holder;
}

// Empties the holder and fills it again from the current selection, expanded flag and model state.
// Widgets made by an earlier run must not be kept elsewhere, since they are deleted soon after.
void V1StartFromTemplateSheet::rebuildSections() {
    // takeAt() hands the item over, so it has to be deleted here. Deleting an item does not delete
    // its widget, which therefore gets its own deleteLater() first; that call is delayed, so the
    // widget is hidden to keep it from showing beside its successor.
    while (QLayoutItem* item = sections_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const std::optional<ResolvedTemplate> resolvedTemplate = resolved();
    // An unresolved template has no slots to show, so one warning stands in for all four sections.
    // The name field and the footer stay, and the refresh below passes the missing result on to
    // the button.
    if (!resolvedTemplate) {
        auto* warning = tv::text(qText(tv_content::unresolvedWarning), 12, kit::V1::warning,
                                 sectionsHolder_, QFont::Normal, true);
        warning->setObjectName(QStringLiteral("unresolved-warning"));
        sections_->addWidget(warning);
    } else {
        sections_->addWidget(stack(*resolvedTemplate));
        sections_->addWidget(why(*resolvedTemplate));
        sections_->addWidget(checklist());
        sections_->addWidget(environments());
    }
    refreshCreateButton();
}

QWidget* V1StartFromTemplateSheet::stack(const ResolvedTemplate& resolvedTemplate) {
    auto* section = new QWidget(sectionsHolder_);
    section->setObjectName(QStringLiteral("stack-section"));
    QVBoxLayout* column = tv::vbox(section, 8);
    column->addWidget(new kit::V1FieldLabel(qText(tv_content::stackLabel), section));
    auto* panel = new tv::ListPanel(section, QMargins(12, 0, 12, 0), 0);
    // Dividers go between rows, not around them: the flag skips the one before the first slot, so
    // three slots get two dividers.
    bool first = true;
    for (const ResolvedTemplateSlot& slot : resolvedTemplate.slots) {
        if (!first) {
            panel->column()->addWidget(new kit::V1RowDivider(panel));
        }
        first = false;
        panel->column()->addWidget(slotRow(slot));
    }
    column->addWidget(panel);
    // An empty text means there is nothing to warn about; adding no label also avoids a blank line
    // with its 8 of spacing.
    const std::string warning = tv_content::connectWarning(resolvedTemplate);
    if (!warning.empty()) {
        auto* label = tv::text(qText(warning), 11, kit::V1::warning, section, QFont::Normal, true);
        label->setObjectName(QStringLiteral("connect-warning"));
        column->addWidget(label);
    }
    return section;
}

// Shows one slot with the provider that counts now, which is worked out from the template, the
// selection and the slot. Name, sponsor chip, state, picker and accessible name all go by that
// same provider and so agree.
QWidget* V1StartFromTemplateSheet::slotRow(const ResolvedTemplateSlot& slot) {
    const CatalogProvider chosen = tv_content::chosenProvider(inputs_.projectTemplate, selection_, slot);
    const tv_content::TemplateSlotState state = tv_content::TemplateSlotState::of(
        chosen, inputs_.model ? inputs_.model->state() : QuorvaneMetadata{});
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("slot-") + qText(slot.slot.role));
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(8);
    QHBoxLayout* top = tv::hbox(12);
    auto* names = new QWidget(row);
    QVBoxLayout* nameColumn = tv::vbox(names, 2);
    nameColumn->addWidget(tv::text(qText(slot.slot.role), 11, kit::V1::textMuted, names));
    QHBoxLayout* nameRow = tv::hbox(8);
    auto* providerName =
        tv::text(qText(chosen.name), 14, kit::V1::text, names, kit::V1::Weight::semibold);
    providerName->setObjectName(QStringLiteral("chosen-provider"));
    nameRow->addWidget(providerName);
    // Asked for the slot together with the chosen provider, so the chip can come and go with the
    // pick.
    if (std::optional<TemplateSlotSponsorship> sponsorship = tv_content::shownSponsorship(slot, chosen)) {
        nameRow->addWidget(new TemplateSponsorChip(qText(sponsorship->label),
                                                   qText(sponsorship->explanation), false, names));
    }
    nameRow->addStretch(1);
    nameColumn->addLayout(nameRow);
    top->addWidget(names, 1);
    top->addSpacing(8);
    top->addWidget(new TemplateSlotChip(state, row), 0, Qt::AlignVCenter);
    column->addLayout(top);

    const std::vector<tv_content::PickerEntry> entries = tv_content::pickerEntries(slot);
    // A single entry leaves nothing to choose, so both the picker and the line about alternatives
    // need at least two.
    if (entries.size() >= 2) {
        auto* picker = new QComboBox(row);
        picker->setObjectName(QStringLiteral("slot-picker"));
        picker->setAccessibleName(qText(tv_content::pickerAccessibility(slot)));
        kit::setPlainToolTip(picker, tv_content::pickerLabel(slot));
        kit::darkPicker(picker);
        for (const tv_content::PickerEntry& entry : entries) {
            picker->addItem(qText(entry.title), qText(entry.id));
        }
        // Entries are matched by id. If the chosen provider were not among them, findData() would
        // give -1 and the picker would show no entry.
        picker->setCurrentIndex(picker->findData(qText(chosen.id)));
        // Copied because slot belongs to the resolved template, a local of rebuildSections() that
        // is gone by the time somebody picks.
        const std::string role = slot.slot.role;
        connect(picker, &QComboBox::activated, this, [this, picker, role](int index) {
            // The id is read now and carried as a string, so the queued call does not have to
            // touch the picker, which another rebuild may have removed by then.
            const std::string id = utf8(picker->itemData(index).toString());
            // The rows are rebuilt once the menu has closed.
            QMetaObject::invokeMethod(this, [this, role, id] { choose(role, id); }, Qt::QueuedConnection);
        });
        column->addWidget(picker, 0, Qt::AlignLeft);
        const std::string line = tv_content::alternativesLine(slot, chosen);
        if (!line.empty()) {
            auto* alternatives =
                tv::text(qText(line), 11, kit::V1::textMuted, row, QFont::Normal, true);
            alternatives->setObjectName(QStringLiteral("alternatives-line"));
            column->addWidget(alternatives);
        }
    }
    row->setAccessibleName(qText(tv_content::slotRowLabel(slot, chosen, state)));
    kit::accessibility::mark(row, kit::accessibility::Mark::Container);
    return row;
}

// The toggle is always there, but the panel with the reasons is built only while whyExpanded_ is
// set. Folding it away means building the section without the panel.
QWidget* V1StartFromTemplateSheet::why(const ResolvedTemplate& resolvedTemplate) {
    auto* section = new QWidget(sectionsHolder_);
    section->setObjectName(QStringLiteral("why-section"));
    QVBoxLayout* column = tv::vbox(section, 8);
    kit::CardButton* toggle = tv::cardToggle(section);
    toggle->setObjectName(QStringLiteral("why-toggle"));
    toggle->setAccessibleName(qText(tv_content::whyTitle));
    auto* toggleLabel = new QWidget(toggle);
    QHBoxLayout* labelRow = tv::hbox(8);
    toggleLabel->setLayout(labelRow);
    // The chevron is picked once, when the section is built. It stays right because toggleWhy()
    // rebuilds the sections after flipping the flag.
    auto* chevron = tv::symbolLabel(whyExpanded_ ? "chevron.down" : "chevron.right", 10,
                                    kit::V1::textMuted, toggleLabel);
    chevron->setObjectName(whyExpanded_ ? QStringLiteral("chevron-down") : QStringLiteral("chevron-right"));
    labelRow->addWidget(chevron);
    labelRow->addWidget(tv::text(qText(tv_content::whyTitle), 14, kit::V1::text, toggleLabel,
                                 kit::V1::Weight::semibold));
    labelRow->addStretch(1);
    toggle->contentLayout()->addWidget(toggleLabel);
    connect(toggle, &QAbstractButton::clicked, this, [this] {
        // toggleWhy() replaces this whole section, the clicked button included. Queuing it lets
        // the button finish handling its own click first.
        QMetaObject::invokeMethod(this, [this] { toggleWhy(); }, Qt::QueuedConnection);
    });
    column->addWidget(toggle);
    if (whyExpanded_) {
        auto* panel = new tv::ListPanel(section, QMargins(12, 12, 12, 12), 8);
        panel->setObjectName(QStringLiteral("why-panel"));
        for (const ResolvedTemplateSlot& slot : resolvedTemplate.slots) {
            auto* reason = new QWidget(panel);
            QVBoxLayout* stackColumn = tv::vbox(reason, 1);
            QHBoxLayout* head = tv::hbox(8);
            head->addWidget(tv::text(qText(slot.slot.role), 11, kit::V1::text, reason,
                                     kit::V1::Weight::semibold));
            // label() is a free function here. A local variable of that name in this scope would
            // hide it and break the call.
            head->addWidget(new kit::Chip(qText(label(slot.slot.rationaleAxis())),
                                          kit::V1::accentText, std::nullopt, reason));
            head->addStretch(1);
            stackColumn->addLayout(head);
            stackColumn->addWidget(tv::text(qText(slot.slot.rationaleText()), 11,
                                            kit::V1::textSecondary, reason, QFont::Normal, true));
            const CatalogProvider chosen =
                tv_content::chosenProvider(inputs_.projectTemplate, selection_, slot);
            // The reason above belongs to the slot and stays the same whatever is picked. This
            // note is where the pick comes in, and it is added only when there is one for this
            // slot and provider.
            if (std::optional<std::string> note = tv_content::pickedNote(slot, chosen)) {
                auto* picked =
                    tv::text(qText(*note), 11, kit::V1::warning, reason, QFont::Normal, true);
                picked->setObjectName(QStringLiteral("picked-note"));
                stackColumn->addWidget(picked);
            }
            panel->column()->addWidget(reason);
        }
        // Cost and evidence concern the template as a whole, so they follow the loop once and are
        // not repeated for each slot.
        panel->column()->addWidget(tv::text(
            QStringLiteral("Cost: ") + qText(tv_content::costDisplay(inputs_.projectTemplate)), 11,
            kit::V1::textMuted, panel, QFont::Normal, true));
        panel->column()->addWidget(
            tv::text(qText(tv_content::evidenceNote(inputs_.projectTemplate)), 11,
                     kit::V1::textMuted, panel, QFont::Normal, true));
        column->addWidget(panel);
    }
    return section;
}

// The items are asked for with the normalised selection, so they can change with a pick; that is
// one reason choose() rebuilds all sections and not just the one row.
QWidget* V1StartFromTemplateSheet::checklist() {
    auto* section = new QWidget(sectionsHolder_);
    section->setObjectName(QStringLiteral("checklist-section"));
    QVBoxLayout* column = tv::vbox(section, 8);
    column->addWidget(new kit::V1FieldLabel(qText(tv_content::checklistLabel), section));
    auto* panel = new tv::ListPanel(section, QMargins(12, 12, 12, 12), 8);
    const ProjectTemplate& projectTemplate = inputs_.projectTemplate;
    for (const TemplateChecklistItem& item :
         projectTemplate.checklistFor(projectTemplate.normalised(selection_))) {
        auto* row = new QWidget(panel);
        row->setObjectName(QStringLiteral("checklist-row"));
        QHBoxLayout* line = tv::hbox(8);
        row->setLayout(line);
        // The mark is a picture and not a checkbox: a filled tick for items with
        // enforcedByQuorvane set, an open circle for the rest. Nothing here reacts to a click on
        // it.
        line->addWidget(tv::symbolLabel(item.enforcedByQuorvane ? "checkmark.circle.fill" : "circle", 11,
                                        item.enforcedByQuorvane ? kit::V1::success : kit::V1::textMuted,
                                        row),
                        0, Qt::AlignTop);
        auto* words = new QWidget(row);
        QVBoxLayout* wordsColumn = tv::vbox(words, 0);
        wordsColumn->addWidget(
            tv::text(qText(item.text), 12, kit::V1::text, words, QFont::Normal, true));
        const std::string caption = tv_content::checklistCaption(item);
        wordsColumn->addWidget(tv::text(qText(caption), 11, kit::V1::textMuted, words));
        line->addWidget(words, 1);
        // Text and caption are joined into one name, so an item "A" with the caption "B" is read
        // as "A, B".
        row->setAccessibleName(qText(item.text + ", " + caption));
        kit::accessibility::mark(row, kit::accessibility::Mark::Element);
        panel->column()->addWidget(row);
    }
    column->addWidget(panel);
    return section;
}

QWidget* V1StartFromTemplateSheet::environments() {
    auto* section = new QWidget(sectionsHolder_);
    section->setObjectName(QStringLiteral("environments-section"));
    QVBoxLayout* column = tv::vbox(section, 8);
    column->addWidget(new kit::V1FieldLabel(qText(tv_content::environmentsLabel), section));
    QHBoxLayout* row = tv::hbox(8);
    for (const TemplateEnvironment& environment : inputs_.projectTemplate.environments) {
        QHBoxLayout* pair = tv::hbox(4);
        pair->addWidget(new kit::V1EnvironmentPill(qText(environment.name), section));
        // Only the local kind has a colour of its own here; every other kind takes the dev colour,
        // with the chip's text to tell them apart.
        const bool local = environment.kind == TemplateEnvironment::Kind::local;
        auto* kind =
            new kit::Chip(qText(label(environment.kind)),
                          local ? kit::V1::Env::local : kit::V1::Env::dev, std::nullopt, section);
        kind->setObjectName(QStringLiteral("kind-") + qText(environment.name));
        pair->addWidget(kind);
        row->addLayout(pair);
    }
    row->addStretch(1);
    column->addLayout(row);
    column->addWidget(tv::text(qText(tv_content::environmentsNote), 11, kit::V1::textMuted, section,
                               QFont::Normal, true));
    return section;
}

// Called once, before footer(), and the only place that makes name_ and localRoot_. It stays out
// of the rebuilds so that a pick above does not wipe what was typed.
QWidget* V1StartFromTemplateSheet::projectFields() {
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("project-fields"));
    QVBoxLayout* column = tv::vbox(section, 12);
    auto* nameGroup = new QWidget(section);
    QVBoxLayout* nameColumn = tv::vbox(nameGroup, 8);
    nameColumn->addWidget(new kit::V1FieldLabel(qText(tv_content::projectNameLabel), nameGroup));
    // Starts with the template's title, so there is a name to create with before anything is
    // typed.
    name_ = new QLineEdit(qText(inputs_.projectTemplate.title), nameGroup);
    name_->setPlaceholderText(qText(tv_content::projectNameLabel));
    name_->setAccessibleName(qText(tv_content::projectNameLabel));
    kit::applyV1TextFieldStyle(name_);
    kit::scrollsIntoViewWhenFocused(name_, QStringLiteral("template.name"));
    // This signal also follows a setText() from code, so the create button keeps up with the field
    // however its text changes.
    connect(name_, &QLineEdit::textChanged, this, [this] { refreshCreateButton(); });
    nameColumn->addWidget(name_);
    column->addWidget(nameGroup);
    // A template without a local environment gets no folder field at all, which is why localRoot()
    // and chooseRoot() test the pointer.
    if (tv_content::hasLocalEnvironment(inputs_.projectTemplate)) {
        auto* rootGroup = new QWidget(section);
        QVBoxLayout* rootColumn = tv::vbox(rootGroup, 8);
        rootColumn->addWidget(new kit::V1FieldLabel(qText(tv_content::localRootLabel), rootGroup));
        QHBoxLayout* rootRow = tv::hbox(8);
        localRoot_ = new QLineEdit(rootGroup);
        localRoot_->setPlaceholderText(qText(tv_content::localRootPlaceholder));
        localRoot_->setAccessibleName(qText(tv_content::localRootAccessibility));
        kit::applyV1TextFieldStyle(localRoot_);
        kit::scrollsIntoViewWhenFocused(localRoot_, QStringLiteral("template.localRoot"));
        rootRow->addWidget(localRoot_, 1);
        auto* chooseButton =
            new kit::SecondaryButton(qText(tv_content::chooseRoot), false, rootGroup);
        kit::scrollsIntoViewWhenFocused(chooseButton, QStringLiteral("template.chooseRoot"));
        connect(chooseButton, &QAbstractButton::clicked, this, [this] { chooseRoot(); });
        rootRow->addWidget(chooseButton);
        rootColumn->addLayout(rootRow);
        rootColumn->addWidget(tv::text(qText(tv_content::localRootNote), 11, kit::V1::textMuted,
                                       rootGroup, QFont::Normal, true));
        column->addWidget(rootGroup);
    }
    return section;
}

// Sets cancel_ and create_ along the way. The note takes the spare width through its stretch of 1,
// which keeps the buttons at the far end.
QWidget* V1StartFromTemplateSheet::footer() {
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("start-footer"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(
        tv::text(qText(tv_content::footerNote), 11, kit::V1::textMuted, bar, QFont::Normal, true),
        1);
    row->addSpacing(8);
    auto* cancel = new kit::SecondaryButton(qText(tv_content::cancel), false, bar);
    cancel->setObjectName(QStringLiteral("template-cancel"));
    connect(cancel, &QAbstractButton::clicked, this, [this] {
        if (inputs_.onClose) {
            inputs_.onClose();
        }
    });
    cancel_ = cancel;
    row->addWidget(cancel);
    auto* createButton = new kit::PrimaryButton(qText(tv_content::createProject), false, bar);
    createButton->setObjectName(QStringLiteral("template-create"));
    connect(createButton, &QAbstractButton::clicked, this, [this] { create(); });
    create_ = createButton;
    row->addWidget(createButton);
    return bar;
}

// Brings the button's title and enabled state in line with working_, the resolved template and the
// name. It has to be called after a change to any of them.
void V1StartFromTemplateSheet::refreshCreateButton() {
    // Tolerates a call from before both widgets are made, as the name field is connected to this
    // method before the footer builds the button.
    if (!create_ || !name_) {
        return;
    }
    create_->setText(qText(working_ ? tv_content::creating : tv_content::createProject));
    // The two titles can differ in width, so the layout is asked to measure the button again.
    create_->updateGeometry();
    kit::setButtonEnabled(create_, !tv_content::createDisabled(working_, resolved().has_value(),
                                                               utf8(name_->text())));
}

// Starts the creation and returns; the sheet stays open until the model reports back. A call while
// one is running is dropped, so a second click cannot create a second project.
void V1StartFromTemplateSheet::create() {
    if (working_ || inputs_.model == nullptr) {
        return;
    }
    // Set before the model is called. Were it set afterwards, a completion that ran within the
    // call would clear it too early and the button would stay busy for good.
    working_ = true;
    refreshCreateButton();
    // Normalised in the same way as for the checklist, so the model gets the selection the sheet
    // was showing.
    const TemplateSelection effective = inputs_.projectTemplate.normalised(selection_);
    // Exactly as typed: the model trims and validates both.
    const std::string typedName = utf8(name_->text());
    const std::string typedRoot = utf8(localRoot());
    // The sheet may be closed meanwhile; the creation still finishes, and still closes.
    QPointer<V1StartFromTemplateSheet> self(this);
    // Copied out of inputs_, which goes away with the sheet; the completion may still need it
    // then.
    std::function<void()> onClose = inputs_.onClose;
    inputs_.model->createProjectFromTemplate(
        inputs_.projectTemplate, effective, typedName, typedRoot,
        [self, onClose](std::optional<UUID> projectID) {
            // The busy state ends on success and on failure alike. After a failure the sheet is
            // still open with its text in place, so the user can try again.
            if (self) {
                self->working_ = false;
                self->refreshCreateButton();
            }
            // Closes only when there is a project id. It comes last because closing may destroy
            // the sheet, after which its fields must not be touched.
            if (projectID && onClose) {
                onClose();
            }
        });
}

void V1StartFromTemplateSheet::chooseRoot() {
    // A panel handed in through the inputs takes precedence over the shared one, so a caller can
    // supply its own chooser.
    desktop::FilePanel& panel = inputs_.filePanel ? *inputs_.filePanel : desktop::FilePanel::shared();
    desktop::FilePanelRequest request;
    request.kind = desktop::FilePanelRequest::Kind::folder;
    request.title = qText(tv_content::localRootLabel);
    // With no folder chosen the result is empty and the text already in the field stays. A chosen
    // path replaces that text, and the user can still edit it.
    if (std::optional<std::filesystem::path> chosen = panel.choose(window(), request)) {
        if (localRoot_) {
            localRoot_->setText(qText(chosen->string()));
        }
    }
}

// --- Connect tasks -------------------------------------------------------------------

ProjectConnectTasksPanel::ProjectConnectTasksPanel(std::vector<ProjectConnectTaskRow> rows,
                                                   WorkspaceModel* model,
                                                   std::function<void(const CatalogProvider&)> onConnect,
                                                   QWidget* parent)
    : QWidget(parent), rows_(std::move(rows)), model_(model), onConnect_(std::move(onConnect)) {
    // Builds the frame once: header with count, note and an empty list. The count label is made
    // blank because the header needs it now, while its text depends on the rows and is set by
    // rebuild() at the end.
    setObjectName(QStringLiteral("connect-tasks"));
    QVBoxLayout* outer = tv::vbox(this, 0);
    auto* panel = new kit::Panel(16, this);
    outer->addWidget(panel);
    auto* body = new QWidget(panel);
    QVBoxLayout* column = tv::vbox(body, 12);
    count_ = kit::plainLabel(QString(), kit::V::meta.font(), kit::V::secondaryText, body);
    count_->setObjectName(QStringLiteral("tasks-count"));
    column->addWidget(new kit::RailHeader(qText(tv_content::tasksTitle), count_, body));
    column->addWidget(tv::text(qText(tv_content::tasksNote), 12, kit::V::secondaryText, body,
                               QFont::Normal, true));
    auto* list = new QWidget(body);
    // The rows get a holder of their own, so rebuild() can empty list_ completely without touching
    // the header or the note.
    list_ = tv::vbox(list, 12);
    column->addWidget(list);
    // The panel lets its content fill the width only when the content asks to expand.
    body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    panel->setContent(body);
    rebuild();
}

// Takes over the full new set and draws it afresh; rows are not compared or merged with the old
// ones, so a partial list would drop the tasks it leaves out.
void ProjectConnectTasksPanel::setRows(std::vector<ProjectConnectTaskRow> rows) {
    rows_ = std::move(rows);
    rebuild();
}

void ProjectConnectTasksPanel::rebuild() {
    // The delayed deletion matters here too: if a click on a row's button leads to setRows(), the
    // button is still handling that click while its row is being cleared.
    while (QLayoutItem* item = list_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    count_->setText(qText(tv_content::tasksDoneText(rows_)));
    for (const ProjectConnectTaskRow& row : rows_) {
        auto* line = new QWidget;
        line->setObjectName(QStringLiteral("task-") + qText(row.id().toString()));
        QHBoxLayout* layout = tv::hbox(8);
        line->setLayout(layout);
        auto* mark = tv::symbolLabel(row.isDone ? "checkmark.circle.fill" : "circle", 12,
                                     row.isDone ? kit::V::accent : kit::V::secondaryText, line);
        mark->setObjectName(row.isDone ? QStringLiteral("task-done") : QStringLiteral("task-open"));
        layout->addWidget(mark, 0, Qt::AlignTop);
        auto* words = new QWidget(line);
        QVBoxLayout* wordsColumn = tv::vbox(words, 0);
        auto* title = kit::plainLabel(qText(row.title()), kit::V::body.font(), kit::V::text, words);
        title->setWordWrap(true);
        wordsColumn->addWidget(title);
        if (std::optional<std::string> detail = row.detail()) {
            auto* detailLabel =
                tv::text(qText(*detail), 10, kit::V::secondaryText, words, QFont::Normal, true);
            wordsColumn->addWidget(detailLabel);
        }
        layout->addWidget(words, 1);
        layout->addSpacing(8);
        // The content layer decides what ends the row. The connect and availability cases read
        // row.provider without a test, so taskTrailing() may give them only for a row that has a
        // provider.
        switch (tv_content::taskTrailing(row)) {
            case tv_content::TaskTrailing::connect: {
                auto* connectButton = new kit::SecondaryButton(
                    qText(tv_content::connectButtonTitle(*row.provider)), true, line);
                connectButton->setObjectName(QStringLiteral("task-connect"));
                // The handler keeps its own copy, because setRows() can replace rows_ while the
                // button is still alive.
                const CatalogProvider provider = *row.provider;
                connect(connectButton, &QAbstractButton::clicked, this, [this, provider] {
                    if (onConnect_) {
                        onConnect_(provider);
                    }
                });
                layout->addWidget(connectButton, 0, Qt::AlignTop);
                break;
            }
            case tv_content::TaskTrailing::availability:
                layout->addWidget(tv::text(qText(label(row.provider->availability)), 10,
                                           kit::V::secondaryText, line),
                                  0, Qt::AlignTop);
                break;
            case tv_content::TaskTrailing::markDone:
            case tv_content::TaskTrailing::undo: {
                // Both cases share this branch, and isDone alone picks the title, the object name
                // and the value sent. A done task offers undo and sends false; an open one offers
                // the done mark and sends true.
                const bool done = row.isDone;
                auto* tick = new kit::SecondaryButton(
                    qText(done ? tv_content::undo : tv_content::markDone), true, line);
                tick->setObjectName(done ? QStringLiteral("task-undo") : QStringLiteral("task-mark-done"));
                tick->setAccessibleDescription(qText(tv_content::markDoneHint));
                const UUID taskID = row.task.id;
                connect(tick, &QAbstractButton::clicked, this, [this, taskID, done] {
                    if (model_) {
                        // Only the model is told; the row keeps its look until setRows() brings
                        // new rows. The value was fixed when the row was built, so a second click
                        // before that sends the same value again and does not flip the task back.
                        model_->setConnectTaskDone(taskID, !done);
                    }
                });
                layout->addWidget(tick, 0, Qt::AlignTop);
                break;
            }
            case tv_content::TaskTrailing::none:
                break;
        }
        line->setAccessibleName(qText(tv_content::taskRowLabel(row)));
        kit::accessibility::mark(line, kit::accessibility::Mark::Container);
        list_->addWidget(line);
    }
}

}  // namespace quorvane::pages
