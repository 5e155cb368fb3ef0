#include "QuorvaneWindow/pages/vault/VaultItemRowView.hpp"

#include <QAction>
#include <QCache>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLayoutItem>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QStaticText>
#include <QTransform>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <memory>
#include <tuple>
#include <utility>

#include "QuorvaneWindow/desktop/Fonts.hpp"
#include "QuorvaneWindow/desktop/Symbols.hpp"
#include "QuorvaneWindow/kit/CertificateExpiryTint.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/kit/PlainText.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"

namespace quorvane::pages {

namespace vault_item_row_detail {

using Kind = VaultItemRowContent::ActionKind;

QColor tintColour(VaultItemRowContent::Tint tint) {
    return tint == VaultItemRowContent::Tint::accent ? QColor(kit::V::accent) : kit::V::neutral;
}

std::optional<kit::Chip::Symbol> chipSymbol(const std::optional<std::string>& name) {
    if (!name) {
        return std::nullopt;
    }
    const char32_t glyph = desktop::Symbols::glyph(*name);
    return kit::Chip::Symbol{QString::fromUcs4(&glyph, 1),
                             QString::fromLatin1(desktop::Fonts::symbolFamily)};
}

QLabel* textLine(const QFont& font, const QColor& colour, QWidget* parent) {
    auto* line = new QLabel(parent);
    line->setTextFormat(Qt::PlainText);
    line->setFont(font);
    kit::setTextColour(line, colour);
    return line;
}

// A fixed-width cell whose content sits at its leading edge, vertically centred.
QWidget* cell(int width, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setFixedWidth(width);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return box;
}

// The row's faces, made once: a frame draws a few hundred lines in them. Never freed, as
// the text cache is not.
const QFont& labelFont() {
    static const QFont* font =
        new QFont(kit::FontToken{kit::V::body.pixelSize, QFont::Medium}.font());
    return *font;
}

const QFont& subtitleFont() {
    static const QFont* font = new QFont(kit::FontToken{10, QFont::Normal}.font());
    return *font;
}

const QFont& boundFont() {
    static const QFont* font = new QFont(kit::V::meta.font());
    return *font;
}

// A place in the row's layouts for a part the row draws itself. It asks of its layout what
// the label or chip it stands for asked, and takes the place that widget would have taken,
// so the drawn row keeps the widget row's geometry to the pixel.
class DrawnItem : public QLayoutItem {
  public:
    explicit DrawnItem(Qt::Alignment alignment = {}) : QLayoutItem(alignment) {}

    // Whether the sizes changed.
    bool setSizes(QSize hint, QSize minimum, QSize maximum) {
        if (hint == hint_ && minimum == minimum_ && maximum == maximum_) {
            return false;
        }
        hint_ = hint;
        minimum_ = minimum;
        maximum_ = maximum;
        return true;
    }

    QSize sizeHint() const override { return hint_; }
    QSize minimumSize() const override { return minimum_; }
    QSize maximumSize() const override { return maximum_; }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool isEmpty() const override { return false; }
    QRect geometry() const override { return geometry_; }
    // As a layout places a widget of these sizes in `given`.
    void setGeometry(const QRect& given) override {
        QSize size = given.size().boundedTo(bound_);
        const Qt::Alignment align = alignment();
        if (align & Qt::AlignHorizontal_Mask) {
            size.setWidth(std::min(size.width(), hint_.width()));
        }
        if (align & Qt::AlignVertical_Mask) {
            size.setHeight(std::min(size.height(), hint_.height()));
        }
        int x = given.x();
        int y = given.y();
        if (align & Qt::AlignRight) {
            x += given.width() - size.width();
        } else if (!(align & Qt::AlignLeft)) {
            x += (given.width() - size.width()) / 2;
        }
        if (align & Qt::AlignBottom) {
            y += given.height() - size.height();
        } else if (!(align & Qt::AlignTop)) {
            y += (given.height() - size.height()) / 2;
        }
        geometry_ = QRect(QPoint(x, y), size);
    }
    // The widget's own largest size, which bounds its place (a fixed-size widget's size).
    void setBound(QSize bound) { bound_ = bound; }

  private:
    QSize hint_;
    QSize minimum_;
    QSize maximum_{QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    QSize bound_{QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    QRect geometry_;
};

// Whether `text` is one line in the scripts the row's faces hold themselves.
bool isLatin(const QString& text) {
    return !text.contains(QLatin1Char('\n')) &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x0250; });
}

// The size a one-line plain-text label asks for: its text's bounding box, as the label
// measures it.
QSize labelSize(const QFont& font, const QString& text) {
    return QFontMetrics(font).boundingRect(0, 0, 2000, 2000, Qt::AlignLeft, text).size();
}

// The height of a line of `text`: a line in the face's own script is as tall as any other,
// so that height is measured once per face; other scripts may fall back to taller faces.
int lineHeight(const QFont& font, const QString& text, int& latinHeight) {
    if (text.isEmpty() || !isLatin(text)) {
        return labelSize(font, text).height();
    }
    if (latinHeight < 0) {
        latinHeight = labelSize(font, QStringLiteral("X")).height();
    }
    return latinHeight;
}

// A label whose width the layout ignores and whose height is its text's.
void setLineSizes(DrawnItem& slot, int height) {
    slot.setSizes(QSize(0, height), QSize(0, height), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
}

// Text shaped once and kept: a list shows the same counts and filing paths row after row,
// and shaping is most of what drawing a line costs. Never freed: the cache lives as long as
// the process, like the faces it holds.
QStaticText shapedText(const QFont& font, QChar face, const QString& text) {
    static auto* cache = new QCache<QString, QStaticText>(4096);
    QString key;
    key.reserve(text.size() + 1);
    key += face;
    key += text;
    if (const QStaticText* known = cache->object(key)) {
        return *known;
    }
    auto* made = new QStaticText(text);
    made->setTextFormat(Qt::PlainText);
    made->prepare(QTransform(), font);
    QStaticText shaped = *made;
    cache->insert(key, made);
    return shaped;
}

// Draws `text` where a plain-text label in `rect` draws it (at its leading edge, centred in
// its height), clipped to the label.
void drawLine(QPainter& painter, const QRect& rect, const QFont& font, QChar face,
              const QColor& colour, const QString& text) {
    if (text.isEmpty() || rect.isEmpty()) {
        return;
    }
    // The row's painter has no clip of its own, so the label's is set and dropped again.
    painter.setClipRect(rect);
    painter.setFont(font);
    painter.setPen(colour);
    if (isLatin(text)) {
        const QFontMetricsF metrics(font);
        const qreal height = metrics.ascent() + metrics.descent();
        painter.drawStaticText(QPointF(rect.left(), rect.top() + (rect.height() - height) / 2),
                               shapedText(font, face, text));
    } else {
        // Another script may fall back to taller faces, which the label's own layout places.
        painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextForceLeftToRight, text);
    }
    painter.setClipping(false);
}

// How far `text` advances, which a painter centres by: the few titles and symbols drawn
// centred are measured once.
qreal advanceOf(const QFont& font, QChar face, const QString& text) {
    static auto* known = new QHash<QString, qreal>();
    QString key;
    key.reserve(text.size() + 1);
    key += face;
    key += text;
    const auto found = known->constFind(key);
    if (found != known->constEnd()) {
        return *found;
    }
    if (known->size() > 4096) {
        known->clear();
    }
    const qreal advance = QFontMetricsF(font).horizontalAdvance(text);
    known->insert(key, advance);
    return advance;
}

// Draws `text` centred in `bounds` as a painter's centred text is drawn.
void drawCentred(QPainter& painter, const QRectF& bounds, const QFont& font, QChar face,
                 const QColor& colour, const QString& text) {
    const QFontMetricsF metrics(font);
    const qreal height = metrics.ascent() + metrics.descent();
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawStaticText(
        QPointF(bounds.left() + (bounds.width() - advanceOf(font, face, text)) / 2,
                bounds.top() + (bounds.height() - height) / 2),
        shapedText(font, face, text));
}

QString pixelKey(const QSize& size, qreal ratio) {
    return QStringLiteral("%1x%2@%3").arg(size.width()).arg(size.height()).arg(ratio);
}

// A shape drawn once on a transparent pixmap and then copied: a copy on whole pixels looks
// exactly as the antialiased shape drawn in place, and costs a fraction of it.
template <typename Draw>
QPixmap shapeOf(const QString& key, const QSize& size, qreal ratio, const Draw& draw) {
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = QPixmap(size * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter into(&pixmap);
        into.setRenderHint(QPainter::Antialiasing, true);
        draw(into);
        into.end();
        QPixmapCache::insert(key, pixmap);
    }
    return pixmap;
}

// The item key the row leads with, drawn as the kit's symbol view draws it.
const QFont& keyFont() {
    static const QFont* font = [] {
        auto* made = new QFont(QString::fromLatin1(desktop::Fonts::symbolFamily));
        made->setPixelSize(kit::V::meta.pixelSize);
        made->setWeight(kit::V::meta.weight);
        return made;
    }();
    return *font;
}

QString keyGlyph() {
    return QString(QChar(static_cast<char16_t>(
        desktop::Symbols::glyph(std::string(VaultItemRowContent::itemSymbol)))));
}

QSize keySize() {
    static QSize size;
    if (size.isEmpty()) {
        std::unique_ptr<QWidget> stamp(
            kit::symbolView(QString::fromLatin1(VaultItemRowContent::itemSymbol.data()),
                            kit::V::meta.pixelSize, kit::V::meta.weight, kit::V::accent));
        size = stamp->size();
    }
    return size;
}

// The chips' faces and insets, as the kit's chip has them.
constexpr qreal chipHorizontalInset = 8;
constexpr qreal chipVerticalInset = 3;
constexpr qreal chipGap = 4;

const QFont& chipFont() {
    static const QFont* font = new QFont(kit::systemFont(11, kit::V1::Weight::semibold));
    return *font;
}

QFont chipSymbolFont(const kit::Chip::Symbol& symbol) {
    QFont font = kit::systemFont(9, QFont::DemiBold);
    if (!symbol.fontFamily.isEmpty()) {
        font.setFamily(symbol.fontFamily);
    }
    return font;
}

QString chipKey(const QString& text, const kit::Chip::Symbol* symbol) {
    QString key = text;
    key += QChar(0);
    if (symbol != nullptr) {
        key += symbol->glyph;
        key += QChar(0);
        key += symbol->fontFamily;
    }
    return key;
}

// The size a chip asks for; a few texts recur across every row of a list.
QSize chipSize(const QString& text, const kit::Chip::Symbol* symbol) {
    static QHash<QString, QSize> known;
    const QString key = chipKey(text, symbol);
    const auto found = known.constFind(key);
    if (found != known.constEnd()) {
        return *found;
    }
    if (known.size() > 4096) {
        known.clear();
    }
    const kit::Chip stamp(
        text, QColor(),
        symbol != nullptr ? std::optional<kit::Chip::Symbol>(*symbol) : std::nullopt);
    const QSize size = stamp.sizeHint();
    known.insert(key, size);
    return size;
}

// A chip as the kit's chip paints itself in `place`: its capsule copied, its symbol and text
// drawn in place.
void drawChip(QPainter& painter, const QRect& place, const QString& text, const QColor& tint,
              const kit::Chip::Symbol* symbol, qreal ratio) {
    const QString key = QStringLiteral("quorvane.vault.row.chip.") +
                        QString::number(tint.rgba(), 16) + QChar(0) + pixelKey(place.size(), ratio);
    painter.drawPixmap(place.topLeft(), shapeOf(key, place.size(), ratio, [&](QPainter& into) {
                           // The kit's chip without content is its capsule alone.
                           kit::Chip stamp(QString(), tint);
                           stamp.resize(place.size());
                           stamp.render(&into, QPoint(), QRegion(), QWidget::DrawChildren);
                       }));
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    QRectF content = QRectF(place).adjusted(chipHorizontalInset, chipVerticalInset,
                                            -chipHorizontalInset, -chipVerticalInset);
    if (symbol != nullptr) {
        const QFont font = chipSymbolFont(*symbol);
        const qreal glyphWidth = QFontMetricsF(font).horizontalAdvance(symbol->glyph);
        drawCentred(painter, QRectF(content.left(), content.top(), glyphWidth, content.height()),
                    font, QLatin1Char('g'), tint, symbol->glyph);
        content.setLeft(content.left() + glyphWidth + chipGap);
    }
    const QFont font = chipFont();
    QString shown = text;
    if (shapedText(font, QLatin1Char('c'), text).size().width() > content.width()) {
        // Given less room than it asked for, the text ends in an ellipsis.
        shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, content.width());
    }
    const QStaticText shaped = shapedText(font, QLatin1Char('c'), shown);
    const QFontMetricsF metrics(font);
    const qreal height = metrics.ascent() + metrics.descent();
    painter.setFont(font);
    painter.setPen(tint);
    painter.drawStaticText(QPointF(content.left(), content.top() + (content.height() - height) / 2),
                           shaped);
    painter.restore();
}

// An action button whose resting look is its outline copied and its title drawn; pressed
// or focused it draws itself.
class ActionButton : public kit::SecondaryButton {
  public:
    ActionButton(const QString& title, QWidget* parent)
        : kit::SecondaryButton(title, true, parent) {}

  protected:
    void paintEvent(QPaintEvent* event) override {
        if (isDown() || hasFocus() || size().isEmpty()) {
            kit::SecondaryButton::paintEvent(event);
            return;
        }
        const qreal ratio = devicePixelRatioF();
        const QRectF bounds(rect());
        if (shape_.isNull() || shapeSize_ != size() || shapeRatio_ != ratio) {
            const QString key =
                QStringLiteral("quorvane.vault.row.button.") + pixelKey(size(), ratio);
            shape_ = shapeOf(key, size(), ratio, [&](QPainter& into) {
                kit::paintButtonShape(into, bounds, kit::StyledButton::Kind::secondary, false);
            });
            shapeSize_ = size();
            shapeRatio_ = ratio;
        }
        QPainter painter(this);
        painter.drawPixmap(0, 0, shape_);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        // The small button's title, inset 12 points each side.
        static const QFont* font =
            new QFont(kit::buttonFont(kit::StyledButton::Kind::secondary, true));
        drawCentred(painter, bounds.adjusted(12, 0, -12, 0), *font, QLatin1Char('a'), kit::V::text,
                    text());
    }

  private:
    // The outline at the size last drawn, which rarely changes.
    QPixmap shape_;
    QSize shapeSize_;
    qreal shapeRatio_ = 0;
};

}  // namespace vault_item_row_detail

VaultItemRowView::VaultItemRowView(WorkspaceModel& model, Actions actions, QWidget* parent)
    : QWidget(parent), model_(model), actions_(std::move(actions)) {
    using namespace vault_item_row_detail;
    setObjectName(QStringLiteral("vault.item.row"));
    setAttribute(Qt::WA_StyledBackground, false);
    // One element for the screen reader, whose buttons stay reachable with their own names.
    kit::accessibility::mark(this, kit::accessibility::Mark::Container);

    outer_ = new QVBoxLayout(this);
    outer_->setContentsMargins(12, 10, 12, 10);
    outer_->setSpacing(8);
    line_ = new QHBoxLayout();
    line_->setSpacing(12);
    outer_->addLayout(line_);

    itemColumn_ = new QWidget(this);
    itemColumn_->setMinimumWidth(130);
    itemColumn_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* item = new QHBoxLayout(itemColumn_);
    item->setContentsMargins(0, 0, 0, 0);
    item->setSpacing(8);
    // The key is a fixed-size view centred in the line's height.
    keySlot_ = new DrawnItem(Qt::AlignVCenter);
    const QSize key = keySize();
    keySlot_->setSizes(key, key, QSize(key.width(), QLAYOUTSIZE_MAX));
    keySlot_->setBound(key);
    item->addItem(keySlot_);
    auto* lines = new QVBoxLayout();
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(1);
    labelSlot_ = new DrawnItem();
    setLineSizes(*labelSlot_, labelSize(labelFont(), QStringLiteral("X")).height());
    lines->addItem(labelSlot_);
    subtitleSlot_ = new DrawnItem();
    setLineSizes(*subtitleSlot_, labelSize(subtitleFont(), QStringLiteral("X")).height());
    lines->addItem(subtitleSlot_);
    warningLine_ = textLine(kit::FontToken{10, QFont::Normal}.font(), kit::V::warning, itemColumn_);
    warningLine_->setObjectName(QStringLiteral("deletion-warning"));
    warningLine_->setWordWrap(true);
    warningLine_->hide();
    lines->addWidget(warningLine_);
    item->addLayout(lines, 1);
    line_->addWidget(itemColumn_, 1);

    chips_ = new QWidget(this);
    auto* chips = new QHBoxLayout(chips_);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(12);
    providerCell_ = cell(80, chips_);
    providerCell_->setObjectName(QStringLiteral("provider-cell"));
    providerSlot_ = new DrawnItem();
    providerCell_->layout()->addItem(providerSlot_);
    protectionCell_ = cell(88, chips_);
    protectionCell_->setObjectName(QStringLiteral("protection-cell"));
    protectionSlot_ = new DrawnItem();
    protectionCell_->layout()->addItem(protectionSlot_);
    boundCell_ = cell(44, chips_);
    boundSlot_ = new DrawnItem();
    boundCell_->layout()->addItem(boundSlot_);
    chips->addWidget(providerCell_);
    chips->addWidget(protectionCell_);
    chips->addWidget(boundCell_);
    line_->addWidget(chips_, 0);

    actionsCell_ = new QWidget(this);
    actionsCell_->setObjectName(QStringLiteral("actions"));
    auto* buttons = new QHBoxLayout(actionsCell_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    buttons->addStretch(1);
    for (const auto& [kind, title, id] :
         std::vector<std::tuple<Kind, const char*, const char*>>{
             {Kind::reveal, "Reveal", "reveal"},
             {Kind::copy, "Copy", "copy"},
             {Kind::details, "Details", "details"},
             {Kind::move, "Move to", "move"},
             {Kind::edit, "Edit", "edit"},
             {Kind::remove, "Delete", "delete"}}) {
        // The small button form: six of them share the 452-point actions column.
        auto* widget = new ActionButton(qText(title), actionsCell_);
        widget->setObjectName(QString::fromLatin1(id));
        widget->setFocusPolicy(Qt::StrongFocus);
        buttons->addWidget(widget);
        buttons_.emplace_back(kind, widget);
        const Kind pressed = kind;
        connect(widget, &QAbstractButton::clicked, this, [this, pressed] {
            if (!row_) {
                return;
            }
            switch (pressed) {
                case Kind::reveal:
                    model_.reveal(row_->id);
                    break;
                case Kind::copy:
                    model_.copyToClipboard(row_->id, std::string(row_->label()));
                    break;
                case Kind::details:
                    if (actions_.open) {
                        actions_.open();
                    }
                    break;
                case Kind::move:
                    if (QMenu* menu = moveMenu()) {
                        QAbstractButton* anchor = button(Kind::move);
                        menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
                    }
                    break;
                case Kind::edit:
                    if (actions_.edit) {
                        actions_.edit();
                    }
                    break;
                case Kind::remove:
                    if (actions_.remove) {
                        actions_.remove();
                    }
                    break;
            }
        });
    }
    line_->addWidget(actionsCell_, 0);

    // The disclosure in flight and the countdown of the item's copy come from the model,
    // not from the list, so the row follows them itself.
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Aspects aspects) {
        if (aspects & (WorkspaceModel::ClipboardAspect | WorkspaceModel::DisclosureAspect)) {
            refresh();
        }
    });
}

VaultItemRowView::~VaultItemRowView() = default;

QAbstractButton* VaultItemRowView::button(VaultItemRowContent::ActionKind kind) const {
    for (const auto& [candidate, widget] : buttons_) {
        if (candidate == kind) {
            return content_.action(kind) == nullptr ? nullptr : widget;
        }
    }
    return nullptr;
}

void VaultItemRowView::setRow(const VaultItemRow& row,
                              std::shared_ptr<const VaultLandingProjection> projection,
                              bool compact, bool selected, bool showsDivider) {
    row_ = row;
    projection_ = std::move(projection);
    selected_ = selected;
    if (showsDivider_ != showsDivider) {
        showsDivider_ = showsDivider;
        update();
    }
    if (compact_ != compact || !built_) {
        compact_ = compact;
        // The compact row puts its actions on a line of their own below the item column:
        // six buttons beside the item would not fit a compact page.
        line_->removeWidget(actionsCell_);
        outer_->removeWidget(actionsCell_);
        if (compact) {
            outer_->addWidget(actionsCell_);
        } else {
            line_->addWidget(actionsCell_, 0);
        }
        actionsCell_->setMinimumWidth(compact ? 0 : 452);
        chips_->setVisible(!compact);
    }
    refresh();
}

void VaultItemRowView::refresh() {
    if (!row_ || !projection_) {
        return;
    }
    VaultItemRowContent::Input input;
    input.compact = compact_;
    input.selected = selected_;
    input.disclosure.inFlight = model_.disclosureInFlight();
    if (const auto& lease = model_.clipboardLease()) {
        input.disclosure.lease =
            SecretDisclosureState::Lease{lease->itemID, lease->remainingSeconds, lease->outcome};
    }
    input.now = std::chrono::system_clock::now();
    apply(VaultItemRowContent::of(*row_, *projection_, input));
}

void VaultItemRowView::apply(VaultItemRowContent content) {
    using namespace vault_item_row_detail;
    const bool selectionChanged = !built_ || content.selected != content_.selected;
    content_ = std::move(content);
    built_ = true;
    bool drawnChanged = selectionChanged;
    bool resized = false;

    const QString label = qText(content_.label);
    if (label != label_) {
        label_ = label;
        static int latinHeight = -1;
        const int height = lineHeight(labelFont(), label_, latinHeight);
        resized |= labelSlot_->setSizes(QSize(0, height), QSize(0, height),
                                        QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        drawnChanged = true;
    }
    const QString subtitle = qText(content_.subtitle);
    if (subtitle != subtitle_) {
        subtitle_ = subtitle;
        fittedWidth_ = -1;
        static int latinHeight = -1;
        const int height = lineHeight(subtitleFont(), subtitle_, latinHeight);
        resized |= subtitleSlot_->setSizes(QSize(0, height), QSize(0, height),
                                           QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        drawnChanged = true;
    }
    const bool warns = content_.deletionWarning.has_value();
    const QString warning = qText(content_.deletionWarning.value_or(std::string()));
    if (warningLine_->text() != warning) {
        warningLine_->setText(warning);
    }
    if (warningLine_->isHidden() == warns) {
        warningLine_->setVisible(warns);
    }
    if (resized) {
        itemColumn_->layout()->invalidate();
        itemColumn_->updateGeometry();
    }

    if (!content_.compact) {
        drawnChanged |= showChips();
    }

    for (const auto& [kind, widget] : buttons_) {
        const VaultItemRowContent::Action* action = content_.action(kind);
        if (widget->isHidden() == (action != nullptr)) {
            widget->setVisible(action != nullptr);
        }
        if (action == nullptr) {
            continue;
        }
        const QString title = qText(action->title);
        if (widget->text() != title) {
            widget->setText(title);
        }
        widget->setEnabled(action->enabled);
        const QString name = qText(action->accessibilityLabel);
        if (widget->accessibleName() != name) {
            widget->setAccessibleName(name);
        }
        const QString hint = qText(action->accessibilityHint.value_or(std::string()));
        if (widget->accessibleDescription() != hint) {
            widget->setAccessibleDescription(hint);
        }
        kit::setPlainToolTip(widget, hint);
    }
    // The menu is made when it is first opened: a scrolled list makes rows by the dozen,
    // and each menu holds every folder of every writable vault.
    if (moveMenu_ && shownMenu_ != content_.moveMenu) {
        moveMenu_->deleteLater();
        moveMenu_ = nullptr;
    }
    const QString name = qText(content_.accessibilityText);
    if (accessibleName() != name) {
        setAccessibleName(name);
    }
    if (drawnChanged) {
        update();
    }
}

bool VaultItemRowView::showChips() {
    using namespace vault_item_row_detail;
    bool changed = false;
    const auto showChip = [&](DrawnItem& slot, QWidget* cell, const QString& text,
                              const QColor& tint, const std::optional<std::string>& symbolName,
                              QString& shownText, QColor& shownTint,
                              std::optional<kit::Chip::Symbol>& shownSymbol) {
        std::optional<kit::Chip::Symbol> symbol = chipSymbol(symbolName);
        QSize size = chipSize(text, symbol ? &*symbol : nullptr);
        // The symbol is decorative, so when it would push the chip past its cell it is left
        // out and the text stays whole.
        if (symbol && size.width() > cell->width()) {
            symbol.reset();
            size = chipSize(text, nullptr);
        }
        const bool sameSymbol = symbol.has_value() == shownSymbol.has_value() &&
                                (!symbol || (symbol->glyph == shownSymbol->glyph &&
                                             symbol->fontFamily == shownSymbol->fontFamily));
        if (text == shownText && tint == shownTint && sameSymbol && slot.sizeHint() == size) {
            return;
        }
        changed = true;
        shownText = text;
        shownTint = tint;
        shownSymbol = std::move(symbol);
        if (slot.setSizes(size, size, size)) {
            cell->layout()->invalidate();
            cell->updateGeometry();
        }
    };
    showChip(*providerSlot_, providerCell_, qText(content_.provider.text),
             tintColour(content_.provider.tint), content_.provider.symbol, providerText_,
             providerTint_, providerSymbol_);
    if (content_.certificate) {
        showChip(*protectionSlot_, protectionCell_, qText(content_.certificate->text),
                 kit::certificateExpiryColour(content_.certificate->tint),
                 std::optional<std::string>(content_.certificate->symbol), protectionText_,
                 protectionTint_, protectionSymbol_);
    } else {
        showChip(*protectionSlot_, protectionCell_, qText(content_.protection.text),
                 tintColour(content_.protection.tint), content_.protection.symbol, protectionText_,
                 protectionTint_, protectionSymbol_);
    }

    const QString bound = qText(content_.bound);
    const QColor colour = content_.boundIsEmphasised ? kit::V::text : kit::V::secondaryText;
    if (bound != bound_ || colour != boundColour_ || boundSlot_->sizeHint().isEmpty()) {
        changed = true;
        bound_ = bound;
        boundColour_ = colour;
        const QSize size = labelSize(boundFont(), bound_);
        if (boundSlot_->setSizes(size, size, QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX))) {
            boundCell_->layout()->invalidate();
            boundCell_->updateGeometry();
        }
    }
    return changed;
}

QMenu* VaultItemRowView::moveMenu() {
    if (!moveMenu_ && built_) {
        buildMoveMenu();
    }
    return moveMenu_;
}

void VaultItemRowView::buildMoveMenu() {
    shownMenu_ = content_.moveMenu;
    moveMenu_ = new QMenu(this);
    moveMenu_->setObjectName(QStringLiteral("move-menu"));
    moveMenu_->setTitle(QString::fromLatin1(VaultItemRowContent::moveTitle.data()));
    for (const VaultItemRowContent::MoveEntry& entry : content_.moveMenu) {
        if (entry.isDivider) {
            moveMenu_->addSeparator();
            continue;
        }
        QAction* action = moveMenu_->addAction(qText(entry.title));
        action->setEnabled(entry.enabled);
        const VaultItemRowContent::MoveEntry target = entry;
        connect(action, &QAction::triggered, this, [this, target] { move(target); });
    }
}

void VaultItemRowView::move(const VaultItemRowContent::MoveEntry& entry) {
    if (row_) {
        model_.moveItem(row_->id, entry.vaultID, entry.folderID, std::string(row_->label()));
    }
}

void VaultItemRowView::paintEvent(QPaintEvent*) {
    using namespace vault_item_row_detail;
    QPainter painter(this);
    if (content_.selected) {
        painter.fillRect(rect(), QColor(255, 255, 255, 15));
        painter.fillRect(QRect(0, 0, 2, height()), kit::V::accent);
    }
    if (showsDivider_) {
        painter.fillRect(QRect(0, height() - 1, width(), 1), kit::V::hairline);
    }
    if (!built_) {
        return;
    }
    // The places the layouts gave the drawn parts, in their cells' coordinates.
    const qreal ratio = devicePixelRatioF();
    const QPoint item = itemColumn_->pos();
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    drawCentred(painter, QRectF(keySlot_->geometry().translated(item)), keyFont(), QLatin1Char('k'),
                kit::V::accent, keyGlyph());
    drawLine(painter, labelSlot_->geometry().translated(item), labelFont(), QLatin1Char('l'),
             kit::V::text, label_);
    const QRect subtitle = subtitleSlot_->geometry().translated(item);
    if (fittedWidth_ != subtitle.width()) {
        // When the filing path does not fit, its start is dropped so that its end stays.
        fittedWidth_ = subtitle.width();
        const QFont font = subtitleFont();
        const bool fits =
            isLatin(subtitle_) &&
            shapedText(font, QLatin1Char('s'), subtitle_).size().width() + 1 < fittedWidth_;
        fittedSubtitle_ =
            fits ? subtitle_
                 : QFontMetrics(font).elidedText(subtitle_, Qt::ElideLeft, fittedWidth_);
    }
    drawLine(painter, subtitle, subtitleFont(), QLatin1Char('s'), kit::V::secondaryText,
             fittedSubtitle_);
    if (chips_->isHidden()) {
        return;
    }
    const QPoint chips = chips_->pos();
    const auto chip = [&](const DrawnItem& slot, const QWidget* cell, const QString& text,
                          const QColor& tint, const std::optional<kit::Chip::Symbol>& symbol) {
        const QRect place = slot.geometry().translated(chips + cell->pos());
        if (!place.isEmpty()) {
            drawChip(painter, place, text, tint, symbol ? &*symbol : nullptr, ratio);
        }
    };
    chip(*providerSlot_, providerCell_, providerText_, providerTint_, providerSymbol_);
    chip(*protectionSlot_, protectionCell_, protectionText_, protectionTint_, protectionSymbol_);
    drawLine(painter, boundSlot_->geometry().translated(chips + boundCell_->pos()), boundFont(),
             QLatin1Char('b'), boundColour_, bound_);
}

}  // namespace quorvane::pages
