/*
 * Draws a collapsible tree of vaults, folders and items from the shared model and turns clicks,
 * arrow keys, drags and menu choices back into model changes. A change in the model, the search
 * query or the stored order queues one rebuild, which either restyles the rows in place or works
 * out the line rectangles anew. lines_ lists every visible line, while rows_ holds widgets only
 * for lines near the viewport or built on request; rowLine_ ties the two together and must agree
 * with both before a layout runs. Each row has a drop filter that checks the dragged text before
 * the tree acts on it.
 */
#include "QuorvaneWindow/shell/SidebarVaultTree.hpp"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QUrl>
#include <QScrollBar>
#include <QShowEvent>
#include <QResizeEvent>
#include <algorithm>
#include <any>
#include <exception>
#include <map>
#include <set>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <variant>

#include "QuorvaneWindow/desktop/Fonts.hpp"
#include "QuorvaneWindow/desktop/SymbolText.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/kit/PlainText.hpp"
#include "QuorvaneWindow/shell/SidebarRows.hpp"
#include "QuorvaneWindow/shell/WindowState.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/NavigationStructure.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"

namespace quorvane::shell {

namespace sidebar_vault_tree_detail {

using SidebarInteraction::DropIntent;

// hint() returns this while no drag is over the row, so it serves as the label's accessible
// description and tells assistive technology what dragging does.
inline constexpr std::string_view idleHint =
    "Drag to the top edge to reorder; drag inside a folder to move into it.";

// Whether a drag offers one text, the only kind a row reads.
bool offersOneText(const QMimeData* mime) {
    // A null mime, a missing text or two or more URLs is turned down; a single URL that also comes
    // as text passes and is then judged by payloadID.
    return mime != nullptr && mime->hasText() && mime->urls().size() < 2;
}

// A row's spoken text with its title as the row shows it: the outside name one bounded run.
QString spoken(std::string_view text, std::string_view title) {
    return qText(text).replace(qText(title), kit::shownName(title));
}

// The chevron that collapses or expands a vault or folder: down while expanded, right
// while collapsed, invisible (and out of reach) on a row that cannot collapse.
class VaultDisclosure : public QAbstractButton {
  public:
    explicit VaultDisclosure(const VaultTree::RowLook& look, QWidget* parent)
        : QAbstractButton(parent), look_(look) {
        // A row that cannot collapse keeps the button's 10 pixels, so its title lines up with
        // those of rows that can, but the button takes neither focus nor clicks.
        setFixedSize(10, SidebarVaultRow::labelHeight);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(look.collapsible ? Qt::StrongFocus : Qt::NoFocus);
        setEnabled(look.collapsible);
        setAccessibleName(spoken(look.disclosureLabel(), look.title()));
        if (!look.collapsible) {
            kit::accessibility::mark(this, kit::accessibility::Mark::Hidden);
        }
    }

    // Whether the row can collapse follows its entry, which a new look keeps.
    void setLook(const VaultTree::RowLook& look) {
        look_ = look;
        setAccessibleName(spoken(look.disclosureLabel(), look.title()));
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (!look_.collapsible) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(look_.opacity);
        painter.setFont(desktop::Fonts::symbols(8));
        painter.setPen(kit::V::secondaryText);
        // With the origin in the middle one glyph serves both states: the right-pointing chevron,
        // turned 90 degrees about its centre, points down.
        painter.translate(QRectF(rect()).center());
        if (!look_.collapsed) {
            painter.rotate(90);
        }
        painter.drawText(QRectF(-5, -5, 10, 10), Qt::AlignCenter,
                         desktop::symbolText("chevron.right"));
        if (hasFocus()) {
            // The ring is laid out in widget coordinates, so the shift and rotation have to go
            // first; the opacity stays. The rectangle reaches 1 pixel past the button at the left
            // and right and stops 9 short at top and bottom, so it is 12 wide for a 10-pixel
            // button.
            painter.resetTransform();
            kit::strokeInside(painter, QRectF(rect()).adjusted(-1, 9, 1, -9), 3, kit::V1::focus,
                              1.5);
        }
    }

  private:
    VaultTree::RowLook look_;
};

// The row's label: painted from the look, and the source of the row's drag.
class VaultLabel : public kit::CardButton {
  public:
    VaultLabel(const VaultTree::RowLook& look, QWidget* parent)
        : kit::CardButton(6, parent), look_(look) {
        kit::focusRing(this, 6);
        setFixedHeight(SidebarVaultRow::labelHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The focus ID is taken once. setLook renews the name and the choice state but not this,
        // so a label serves the same entry for its whole life.
        kit::scrollsIntoViewWhenFocused(this, qText(look.focusID()));
        setAccessibleName(spoken(look.accessibilityLabel(), look.title()));
        kit::accessibility::markChoice(this, look.selected);
    }

    QSize sizeHint() const override { return {140, SidebarVaultRow::labelHeight}; }
    // The small minimum lets the row become narrower than its title; paintEvent then elides the
    // text.
    QSize minimumSizeHint() const override { return {40, SidebarVaultRow::labelHeight}; }

    void setLook(const VaultTree::RowLook& look) {
        look_ = look;
        setAccessibleName(spoken(look.accessibilityLabel(), look.title()));
        kit::accessibility::markChoice(this, look.selected);
        update();
    }

  protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            pressedAt_ = event->position().toPoint();
        }
        kit::CardButton::mousePressEvent(event);
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        // A drag starts once the pointer has gone startDragDistance, measured as the sum of both
        // axes: 6 right and 5 down counts as 11. Below that the press remains an ordinary click.
        if (pressedAt_ && (event->buttons() & Qt::LeftButton) &&
            (event->position().toPoint() - *pressedAt_).manhattanLength() >=
                QApplication::startDragDistance()) {
            // The press is ended before the drag starts, because exec runs an event loop of its
            // own until the drop. Otherwise the button would stay down meanwhile, and a later move
            // could start a second drag from the same press.
            pressedAt_.reset();
            setDown(false);
            auto* mime = new QMimeData;
            mime->setText(qText(look_.dragPayload()));
            auto* drag = new QDrag(this);
            // The drag owns the mime data from here on, and Qt deletes the QDrag when the
            // operation is over, so neither is deleted by hand.
            drag->setMimeData(mime);
            drag->exec(Qt::MoveAction);
            return;
        }
        kit::CardButton::mouseMoveEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        pressedAt_.reset();
        kit::CardButton::mouseReleaseEvent(event);
    }

    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(look_.opacity);
        const QRectF bounds(rect());
        // A selected item gets a 10 percent accent wash and a 2-pixel bar at its left edge, inset
        // 6 pixels at top and bottom; other selected rows get a pale wash and no bar.
        if (look_.selected) {
            QColor wash = look_.isItem ? QColor(kit::V::accent) : kit::white(0.1);
            if (look_.isItem) {
                wash.setAlphaF(0.1);
            }
            kit::fillSquircle(painter, bounds, 6, wash);
            if (look_.isItem) {
                kit::fillSquircle(painter, QRectF(0, 6, 2, bounds.height() - 12), 1,
                                  kit::V::accent);
            }
        }
        const QColor tone = look_.selected ? kit::V::text : kit::V::secondaryText;
        qreal x = 8;
        painter.setFont(desktop::Fonts::symbols(11));
        painter.setPen(look_.isItem ? QColor(kit::V::accent) : tone);
        painter.drawText(QRectF(x, 0, 14, bounds.height()), Qt::AlignCenter,
                         desktop::symbolText(look_.symbol));
        x += 14 + 8;
        // Space is taken from the right edge inwards and the title gets the rest. In a label 200
        // wide, x is 30 by now and right starts at 192; the active dot leaves 179 and the gap
        // before the title 171, so without a count the title has 141 pixels.
        qreal right = bounds.width() - 8;
        if (look_.activeDot) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(kit::V::accent);
            painter.drawEllipse(QRectF(right - 5, bounds.center().y() - 2.5, 5, 5));
            right -= 5 + 8;
        }
        // An absent count paints nothing, while a count of zero is still painted.
        if (look_.count) {
            right = paintRowCount(painter, QString::number(*look_.count), right, bounds.height());
        }
        right -= 8;
        const QFont titleFont =
            look_.semibold ? kit::systemFont(kit::V::meta.pixelSize, kit::V1::Weight::semibold)
                           : kit::V::meta.font();
        // Clamped so that a very narrow label gives an empty box instead of a negative width.
        const qreal width = std::max<qreal>(0, right - x);
        painter.setFont(titleFont);
        painter.setPen(tone);
        // Deep rows of similar names differ at their ends ("Analytics API key 3"): the
        // middle goes, and the whole title shows as the row's tooltip when it is cut.
        const QString whole = kit::oneRun(qText(look_.title()));
        const QString drawn = QFontMetricsF(titleFont).elidedText(whole, Qt::ElideMiddle, width);
        painter.drawText(QRectF(x, 0, width, bounds.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, drawn);
        // The tooltip is settled while painting because the final width and font are known only
        // here. A title that fits passes an empty text, replacing a tooltip set when the row was
        // narrower.
        kit::setPlainToolTip(this, drawn == whole ? QString() : whole);
        // Qt permits one active painter per widget, so this one ends before the base class has its
        // turn to paint.
        painter.end();
        kit::CardButton::paintEvent(event);
    }

  private:
    VaultTree::RowLook look_;
    // Where the left button went down, in label coordinates. It is set from the press until the
    // release or the start of a drag; while it is empty, moves go straight to the button's own
    // handling.
    std::optional<QPoint> pressedAt_;
};

// Over the row, never taking the pointer: the drop cue.
class CueLayer : public QWidget {
  public:
    explicit CueLayer(QWidget* parent) : QWidget(parent) {
        // The layer covers the whole row, so without this it would catch the clicks meant for the
        // chevron, label and menu.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        kit::accessibility::mark(this, kit::accessibility::Mark::Hidden);
    }
    // Set by the row after construction, because the feedback object needs this layer first. Both
    // belong to the same row; while this is null nothing is painted.
    SidebarVaultDropFeedback* feedback = nullptr;

  protected:
    void paintEvent(QPaintEvent*) override {
        if (feedback == nullptr || !feedback->cue()) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        SidebarVaultDropFeedback::paintCue(painter, QRectF(rect()), *feedback->cue(),
                                           feedback->cueText());
    }
};

// Rows built beyond each edge of the scroll area's viewport, ahead of scrolling.
inline constexpr int overscanRows = 6;
// The gap above a line that follows another block. Between a block's head and the first line
// inside it, place() uses the smaller stackSpacing.
inline constexpr int blockSpacing = 4;
inline constexpr int stackSpacing = 1;

// Whether keyboard focus is in `row`.
bool holdsFocus(const QWidget* row) {
    const QWidget* focused = QApplication::focusWidget();
    // isAncestorOf does not count the widget itself, so a focused row and a focused child of it
    // are tested separately.
    return focused != nullptr && (focused == row || row->isAncestorOf(focused));
}

std::optional<DropIntent> forcedCue(const std::optional<SidebarReviewFixture>& fixture) {
    // An empty fixture, or one for another purpose, matches neither comparison and forces no cue.
    if (fixture == SidebarReviewFixture::dropBefore) {
        return DropIntent::before;
    }
    if (fixture == SidebarReviewFixture::dropInside) {
        return DropIntent::inside;
    }
    return std::nullopt;
}

}  // namespace sidebar_vault_tree_detail

using SidebarInteraction::DropIntent;

// --- Drop feedback -----------------------------------------------------------------------

SidebarVaultDropFeedback::SidebarVaultDropFeedback(QWidget* row, QWidget* cueLayer, QString title,
                                                   bool isItem, Commit commit,
                                                   std::optional<DropIntent> forced)
    : QObject(row),
      row_(row),
      cueLayer_(cueLayer),
      title_(std::move(title)),
      isItem_(isItem),
      commit_(std::move(commit)),
      forced_(isItem ? std::nullopt : forced) {
    // Qt sends drag events only to widgets that accept drops. The filter then handles them without
    // the row having to override its own event methods.
    row_->setAcceptDrops(true);
    row_->installEventFilter(this);
}

std::optional<DropIntent> SidebarVaultDropFeedback::cue() const {
    // A real drag wins over the forced cue. The constructor discards the forced cue for items, so
    // an item row shows a cue only under a drag.
    return hover_ ? hover_ : forced_;
}

QString SidebarVaultDropFeedback::cueText() const {
    const std::optional<DropIntent> intent = cue();
    return intent ? qText(SidebarInteraction::dropCue(*intent, utf8(title_))) : QString();
}

QString SidebarVaultDropFeedback::hint() const {
    // The forced cue is not consulted: it changes what is painted, while the spoken hint stays
    // idle until a real drag arrives.
    return hover_ ? qText(SidebarInteraction::dropCue(*hover_, utf8(title_)))
                  : qText(sidebar_vault_tree_detail::idleHint);
}

void SidebarVaultDropFeedback::paintCue(QPainter& painter, const QRectF& bounds,
                                        DropIntent intent, const QString& text) {
    // A drop before the row is a 2-pixel line along its top edge, where the dragged row would
    // land; otherwise the whole row is washed and outlined as the container.
    if (intent == DropIntent::before) {
        painter.fillRect(QRectF(bounds.left(), bounds.top(), bounds.width(), 2), kit::V::accent);
    } else {
        QColor wash = kit::V::accent;
        wash.setAlphaF(0.1);
        kit::fillSquircle(painter, bounds, 6, wash);
        kit::strokeInside(painter, bounds, 6, kit::V::accent, 2);
    }
    const QFont font = kit::systemFont(9, kit::V1::Weight::semibold);
    const QFontMetricsF metrics(font);
    // The label sits in the bottom right corner with 4 spare pixels on either side of the text and
    // 1 above and below: a text 40 wide and 11 high gets a box of 48 by 13.
    const qreal width = metrics.horizontalAdvance(text) + 8;
    const qreal height = metrics.height() + 2;
    const QRectF label(bounds.right() - width, bounds.bottom() - height, width, height);
    painter.fillRect(label, kit::V1::surface);
    painter.setFont(font);
    painter.setPen(kit::V::text);
    painter.drawText(label, Qt::AlignCenter, text);
}

void SidebarVaultDropFeedback::setHover(std::optional<DropIntent> hover) {
    // Move events come in quick succession; stopping here while the intent is the same spares a
    // repaint and a new accessible description for each.
    if (hover_ == hover) {
        return;
    }
    hover_ = hover;
    if (cueLayer_) {
        cueLayer_->update();
    }
    // A row of another widget type, or one whose label does not exist yet, gets the painted cue
    // without the spoken text.
    if (auto* row = qobject_cast<SidebarVaultRow*>(row_); row && row->labelButton()) {
        row->labelButton()->setAccessibleDescription(hint());
    }
}

void SidebarVaultDropFeedback::renew() {
    // Makes a text still waiting in a zero timer stale. If the enter ran as generation 4 and the
    // drag leaves before the timer fires, the counter reads 5, the comparison fails, and the
    // departed drag's text is not taken.
    ++generation_;
}

bool SidebarVaultDropFeedback::eventFilter(QObject* watched, QEvent* event) {
    if (watched != row_) {
        return QObject::eventFilter(watched, event);
    }
    // Enter resets the state and queues the text, moves are accepted once that text has been
    // taken, and leave and drop clear everything. Each of these four events returns true, so the
    // row itself does not see it.
    switch (event->type()) {
        case QEvent::DragEnter: {
            auto* enter = static_cast<QDragEnterEvent*>(event);
            setHover(VaultTree::intentAt(enter->position().y(), isItem_));
            // Text from an earlier drag has to go before this one is judged: an enter that fails a
            // check below returns with payload_ empty, and the moves after it are refused.
            payload_.reset();
            renew();
            const std::uint64_t generation = generation_;
            // Following the hover needs the enter accepted; the drop itself is refused
            // until the text has been taken.
            enter->accept();
            if (!sidebar_vault_tree_detail::offersOneText(enter->mimeData())) {
                return true;
            }
            // Copied out now, because the timer fires after this event is over, when its mime data
            // may be gone.
            const std::string text = utf8(enter->mimeData()->text());
            if (!SidebarInteraction::payloadID(SidebarInteraction::DragSection::vault, text)) {
                return true;
            }
            // With this object as the context, the call is cancelled if the row, and the feedback
            // with it, is destroyed first.
            QTimer::singleShot(0, this, [this, generation, text] {
                if (generation_ == generation) {
                    payload_ = text;
                }
            });
            return true;
        }
        case QEvent::DragMove: {
            auto* moveEvent = static_cast<QDragMoveEvent*>(event);
            setHover(VaultTree::intentAt(moveEvent->position().y(), isItem_));
            if (payload_) {
                moveEvent->setDropAction(Qt::MoveAction);
                moveEvent->accept();
            } else {
                moveEvent->ignore();
            }
            return true;
        }
        case QEvent::DragLeave:
            setHover(std::nullopt);
            payload_.reset();
            renew();
            return true;
        case QEvent::Drop: {
            auto* dropEvent = static_cast<QDropEvent*>(event);
            // Payload and intent are read before the reset, and the reset comes before the commit,
            // so the row is idle again whatever the commit changes and whether or not it accepts.
            const std::optional<std::string> payload = payload_;
            const DropIntent intent = VaultTree::intentAt(dropEvent->position().y(), isItem_);
            setHover(std::nullopt);
            payload_.reset();
            renew();
            // Tested in order: a payload, a commit function, then its consent. A drop that arrives
            // before the text was taken stops at the first and is ignored.
            const bool taken = payload && commit_ && commit_(*payload, intent);
            if (taken) {
                dropEvent->setDropAction(Qt::MoveAction);
                dropEvent->accept();
            } else {
                dropEvent->ignore();
            }
            return true;
        }
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

// --- Row ---------------------------------------------------------------------------------

SidebarVaultRow::SidebarVaultRow(VaultRailEntry entry, VaultTree::RowLook look,
                                 std::function<std::vector<SidebarMenuAction>()> menu,
                                 SidebarVaultDropFeedback::Commit commit,
                                 std::optional<DropIntent> forcedCue, QWidget* parent)
    : QWidget(parent), entry_(std::move(entry)), look_(std::move(look)) {
    setObjectName(qText("vaultTreeRow." + entry_.id()));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    // The insets are applied only here. setLook passes a new look to the chevron and label and
    // leaves the layout alone, so a row has to keep the entry it was built for; rebuild() sees to
    // that by comparing entries.
    row->setContentsMargins(look_.inset, 0, look_.inset, 0);
    row->setSpacing(look_.inset);
    disclosure_ = new sidebar_vault_tree_detail::VaultDisclosure(look_, this);
    row->addWidget(disclosure_, 0, Qt::AlignVCenter);
    label_ = new sidebar_vault_tree_detail::VaultLabel(look_, this);
    row->addWidget(label_, 1, Qt::AlignVCenter);
    menu_ = new SidebarActionMenu(kit::shownName(entry_.title), {}, this);
    menu_->setActionsProvider(std::move(menu));
    row->addWidget(menu_, 0, Qt::AlignVCenter);

    connect(disclosure_, &QAbstractButton::clicked, this, [this] {
        // The handler is copied before the call, so it stays alive even if running it replaces
        // onToggle. The label's click does the same with onSelect.
        const auto toggle = onToggle;
        if (toggle) {
            toggle();
        }
    });
    connect(label_, &QAbstractButton::clicked, this, [this] {
        const auto choose = onSelect;
        if (choose) {
            choose();
        }
    });
    label_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(label_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // A menu is made for each request and opened at the clicked point, which arrives in label
        // coordinates and has to be translated to the screen.
        menu_->makeMenu(this)->popup(label_->mapToGlobal(at));
    });

    // The layer is not part of the layout, so resizeEvent has to size it, and it is raised to
    // paint above the chevron, label and menu. It is made before the feedback, which takes it as
    // an argument, and gets its pointer back afterwards.
    auto* cue = new sidebar_vault_tree_detail::CueLayer(this);
    cueLayer_ = cue;
    feedback_ = new SidebarVaultDropFeedback(this, cue, qText(entry_.title), look_.isItem,
                                             std::move(commit), forcedCue);
    cue->feedback = feedback_;
    // setHover writes the description only when the hover changes, so the idle text has to be put
    // in place once here.
    label_->setAccessibleDescription(feedback_->hint());
    cue->raise();
}

void SidebarVaultRow::setLook(VaultTree::RowLook look) {
    // A rebuild offers a look to each row it keeps; an equal one ends here, with no repaint and no
    // renewed accessible name.
    if (look == look_) {
        return;
    }
    look_ = std::move(look);
    // The static casts hold because the constructor creates exactly these two types for the two
    // members.
    static_cast<sidebar_vault_tree_detail::VaultDisclosure*>(disclosure_)->setLook(look_);
    static_cast<sidebar_vault_tree_detail::VaultLabel*>(label_)->setLook(look_);
}

void SidebarVaultRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    cueLayer_->setGeometry(rect());
    cueLayer_->raise();
}

// --- Tree --------------------------------------------------------------------------------

SidebarVaultTree::SidebarVaultTree(Inputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), storage_(*inputs_.defaults), order_(storage_) {
    setObjectName(QStringLiteral("sidebar.vaultTree"));
    // Callers may leave the fixture lookup out, as slot() does. It has to be filled in before the
    // rebuild() at the end of this constructor calls it.
    if (!inputs_.reviewFixture) {
        inputs_.reviewFixture = [] {
            return SidebarReview::resolve(MetadataStore::processEnvironment(),
                                          platform::BundleSettings::main());
        };
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    kit::accessibility::mark(this, kit::accessibility::Mark::Container);

    connect(inputs_.model, &WorkspaceModel::changed, this, [this](WorkspaceModel::Aspects aspects) {
        if (aspects & (WorkspaceModel::StateAspect | WorkspaceModel::VaultScopeAspect |
                       WorkspaceModel::SelectionAspect | WorkspaceModel::CollapsedAspect)) {
            scheduleRebuild();
        }
    });
    connect(inputs_.window, &WindowState::changed, this, [this] {
        const std::string& query = inputs_.window->sidebarQuery();
        // The query used by the last rebuild is kept as a property, so a window change that leaves
        // the query alone costs just this comparison.
        if (query != utf8(property("builtQuery").toString())) {
            scheduleRebuild();
        }
    });
    connect(inputs_.defaults, &desktop::Defaults::changed, this, [this](const QString& key) {
        if (key == qText(UserDefaultsSiblingOrder::key)) {
            scheduleRebuild();
        }
    });
    // The tree is not visible yet, so this works out the lines and the height but builds no row
    // widgets; the first show does that.
    rebuild();
}

SidebarSlot SidebarVaultTree::slot(desktop::Defaults& defaults) {
    // defaults is captured by reference and its address goes into each tree, so it has to outlive
    // the returned slot and the trees made by it.
    return [&defaults](const SidebarSlotContext& context, QWidget* parent) -> QWidget* {
        Inputs inputs;
        inputs.window = context.window;
        inputs.model = context.model;
        inputs.bus = context.bus;
        inputs.defaults = &defaults;
        return new SidebarVaultTree(std::move(inputs), parent);
    };
}

SidebarVaultTree::~SidebarVaultTree() = default;

SidebarVaultRow* SidebarVaultTree::row(const std::string& id) const {
    // Searches the built rows only: a line scrolled out of reach gives null here although lines_
    // holds it. ensureRow() covers that case.
    for (SidebarVaultRow* row : rows_) {
        if (row->entry().id() == id) {
            return row;
        }
    }
    return nullptr;
}

SidebarVaultRow* SidebarVaultTree::ensureRow(const std::string& id) {
    if (SidebarVaultRow* built = row(id)) {
        return built;
    }
    // makeRow appends to the end of rows_, so the sort has to follow it. An off-screen row made
    // here lasts until the next layoutRows(), unless it has taken focus by then.
    const std::optional<std::size_t> index = lineIndex(id);
    if (!index) {
        return nullptr;
    }
    const auto projection = inputs_.model->vaultLanding();
    SidebarVaultRow* made = makeRow(*index, *projection, selection());
    sortRows();
    return made;
}

std::optional<VaultTree::RowLook> SidebarVaultTree::look(const std::string& id) const {
    const std::optional<std::size_t> index = lineIndex(id);
    if (!index) {
        return std::nullopt;
    }
    // Worked out from the line instead of a widget, so it also answers for lines whose row is not
    // built.
    return VaultTree::look(lines_[*index].entry, *inputs_.model->vaultLanding(),
                           selection(), inputs_.model->state().activeVaultID);
}

QSize SidebarVaultTree::sizeHint() const {
    // height_ is the total that place() returned, so the surroundings reserve room for all lines
    // and not just for the built rows.
    return {200, height_};
}

QSize SidebarVaultTree::minimumSizeHint() const {
    return {0, height_};
}

void SidebarVaultTree::scheduleRebuild() {
    if (rebuildQueued_) {
        return;
    }
    // Several changes within one turn of the event loop share a single rebuild; the flag marks it
    // as pending.
    rebuildQueued_ = true;
    // A drop or a menu item changes what the tree draws from inside one of its rows;
    // the rows are replaced only once that row has finished.
    QTimer::singleShot(0, this, [this] {
        // A rebuild that ran in between, for instance through rebuildNow(), has cleared the flag
        // and done the work.
        if (rebuildQueued_) {
            rebuild();
        }
    });
}

void SidebarVaultTree::rebuildNow() {
    rebuild();
}

VaultTree::Selection SidebarVaultTree::selection() const {
    const WorkspaceModel& model = *inputs_.model;
    return {model.vaultScope(), model.selectedVaultItemID(), model.collapsedVaults(),
            model.collapsedFolders()};
}

void SidebarVaultTree::apply(const VaultTree::Selection& next) {
    WorkspaceModel& model = *inputs_.model;
    // Each part is compared with the model as it stands after the setters above it, so the outcome
    // is next even if an earlier setter altered a later part. Parts that already match are not
    // set.
    if (next.scope != model.vaultScope()) {
        model.setVaultScope(next.scope);
    }
    if (next.item != model.selectedVaultItemID()) {
        model.setSelectedVaultItemID(next.item);
    }
    if (next.collapsedVaults != model.collapsedVaults()) {
        model.setCollapsedVaults(next.collapsedVaults);
    }
    if (next.collapsedFolders != model.collapsedFolders()) {
        model.setCollapsedFolders(next.collapsedFolders);
    }
}

void SidebarVaultTree::select(const VaultRailEntry& entry) {
    inputs_.model->setVaultScope(entry.scope);
    // An entry without an item ID clears the item selected earlier.
    inputs_.model->setSelectedVaultItemID(entry.itemID);
    inputs_.window->select(AppMode::vault);
}

void SidebarVaultTree::move(VaultTree::Direction direction) {
    const auto projection = inputs_.model->vaultLanding();
    // The step goes through visible_, the lines as last built, so collapsed and filtered-out
    // entries are not among the candidates.
    apply(VaultTree::moved(direction, visible_, *projection, inputs_.model->state().activeVaultID,
                           selection()));
    // The next rebuild reads and resets this and puts focus on the selected row. Queueing it here
    // uses the flag up even if apply() found nothing to change and the model sent no signal.
    refocus_ = true;
    scheduleRebuild();
}

bool SidebarVaultTree::drop(const std::string& payload, const VaultRailEntry& target,
                            DropIntent intent) {
    // The decision sees the document as it is at the drop, not as the row was drawn.
    const QuorvaneMetadata& document = inputs_.model->state();
    const auto projection = inputs_.model->vaultLanding();
    const VaultTree::DropEffect effect = VaultTree::dropEffect(payload, target, intent, *projection);
    // kind has to match the alternative held in effect.drop, because std::get throws when they
    // disagree.
    switch (effect.kind) {
        case VaultTree::DropEffect::Kind::refused:
            return false;
        case VaultTree::DropEffect::Kind::reorder: {
            const auto& reorder = std::get<SidebarInteraction::Reorder>(effect.drop);
            const std::optional<std::string> source =
                SidebarInteraction::payloadID(SidebarInteraction::DragSection::vault, payload);
            try {
                // Dereferencing source relies on a valid vault payload; the drop filter keeps a
                // text only after payloadID accepted it for this section. The result tells the
                // drag whether the drop was taken, and the tree redraws later, when the defaults
                // report the order key as changed.
                return order_.reorder(*source, target.id(), document, *projection, reorder.parent);
            } catch (const std::exception&) {
                // Defaults that cannot be written keep the order as it was.
                return false;
            }
        }
        case VaultTree::DropEffect::Kind::moveFolder: {
            const auto& move = std::get<SidebarInteraction::FolderMove>(effect.drop);
            // The drop counts as taken once the model has been asked; the row that received it
            // stays until the model's signal has brought a queued rebuild.
            inputs_.model->moveFolder(move.folder, move.parent);
            return true;
        }
        case VaultTree::DropEffect::Kind::moveItem: {
            const auto& move = std::get<SidebarInteraction::ItemMove>(effect.drop);
            inputs_.model->moveItem(move.item, move.vault, move.folder, effect.label);
            return true;
        }
    }
    return false;
}

SidebarMenuAction SidebarVaultTree::toAction(const VaultTree::MenuItem& item,
                                             const VaultRailEntry& entry) {
    SidebarMenuAction result;
    result.label = kit::shownName(item.label);
    result.enabled = item.enabled;
    result.destructive = item.destructive;
    // Dividers and submenus return early without a run function. Submenu children pass through
    // this same method, so the nesting depth is not limited.
    if (item.kind == VaultTree::MenuItem::Kind::divider) {
        result.divider = true;
        return result;
    }
    if (item.kind == VaultTree::MenuItem::Kind::submenu) {
        for (const VaultTree::MenuItem& child : item.children) {
            result.submenu.push_back(toAction(child, entry));
        }
        return result;
    }
    // The run functions hold their own copy of entry and may be called when the tree is gone.
    // Those that need the tree check the QPointer; the others use the model, window and bus
    // directly, so these three have to outlive the menu.
    WorkspaceModel* model = inputs_.model;
    WindowState* window = inputs_.window;
    desktop::NotificationBus* bus = inputs_.bus;
    const QPointer<SidebarVaultTree> self(this);
    // Resolved when the menu is built, not when it is clicked. If the scope yields no vault,
    // making active, archiving and unarchiving do nothing.
    const std::optional<platform::UUID> vault = model->vaultLanding()->vaultID(entry.scope);
    // Scope and mode are set before the callers post their notification, so that a receiver
    // already finds the model pointing at this entry.
    const auto showVault = [model, window, entry](bool clearsItem) {
        model->setVaultScope(entry.scope);
        if (clearsItem) {
            model->setSelectedVaultItemID(std::nullopt);
        }
        window->select(AppMode::vault);
    };
    const auto post = [bus](std::string_view name, std::any object = {}) {
        // Without a bus the notification is dropped and the rest of the action still runs. A
        // receiver has to cast the std::any to the exact type stored in it; by default it is
        // empty.
        if (bus != nullptr) {
            bus->post(qText(name), std::move(object));
        }
    };
    switch (item.action) {
        case VaultTree::MenuAction::order:
            result.run = [self, moved = item.orderMoved, target = item.orderTarget, entry] {
                if (!self) {
                    return;
                }
                // siblings() is called for its out parameter. The parent is looked up at the
                // click, while moved and target stay as they were when the menu was built.
                std::string parent;
                const auto projection = self->inputs_.model->vaultLanding();
                VaultTree::siblings(entry, *projection, parent);
                try {
                    self->order_.reorder(moved, target, self->inputs_.model->state(),
                                         *projection, parent);
                } catch (const std::exception&) {
                    // The order stays as it was.
                }
            };
            break;
        case VaultTree::MenuAction::reveal:
            result.run = [self, entry] {
                if (self) {
                    self->select(entry);
                }
            };
            break;
        case VaultTree::MenuAction::duplicateFolder:
            result.run = [model, entry] { model->duplicateFolderStructure(entry.scope.id); };
            break;
        case VaultTree::MenuAction::exportFolder:
            result.run = [model, entry] {
                // The structure is taken from the state at the time of the click; if none results,
                // nothing is exported.
                if (const std::optional<NavigationStructure> structure =
                        NavigationStructure::folder(entry.scope.id, model->state())) {
                    model->exportStructure(*structure);
                }
            };
            break;
        case VaultTree::MenuAction::moveFolder:
            result.run = [model, entry, destination = item.destination] {
                model->moveFolder(entry.scope.id, destination);
            };
            break;
        case VaultTree::MenuAction::editItem:
            result.run = [model, window, entry, post] {
                // Takes the same steps as select(), without needing the tree, and then names the
                // item in the notification.
                model->setVaultScope(entry.scope);
                model->setSelectedVaultItemID(entry.itemID);
                window->select(AppMode::vault);
                if (entry.itemID) {
                    post(VaultTree::editItemNotification, *entry.itemID);
                }
            };
            break;
        case VaultTree::MenuAction::removeItem:
            result.run = [model, entry] {
                // The stored record is looked up by ID at the click, because the entry carries
                // only the ID; if the item is gone, nothing happens. Returning right after the
                // request leaves the loop before the list is read again.
                for (const VaultItem& stored : model->state().vaultItems) {
                    if (entry.itemID && stored.id == *entry.itemID) {
                        model->requestRemove(stored);
                        return;
                    }
                }
            };
            break;
        case VaultTree::MenuAction::newFolder:
            result.run = [showVault, post] {
                // A new folder starts from the bare scope, so the item selection is cleared;
                // rename and delete leave it as it is.
                showVault(true);
                post(VaultTree::newFolderNotification);
            };
            break;
        case VaultTree::MenuAction::rename:
            result.run = [showVault, post] {
                showVault(false);
                post(VaultTree::renameNotification);
            };
            break;
        case VaultTree::MenuAction::deleteScope:
            result.run = [showVault, post] {
                showVault(false);
                post(VaultTree::deleteScopeNotification);
            };
            break;
        case VaultTree::MenuAction::makeActive:
            result.run = [model, vault] {
                if (vault) {
                    model->selectVault(*vault);
                }
            };
            break;
        case VaultTree::MenuAction::archive:
        case VaultTree::MenuAction::unarchive:
            result.run = [model, vault, archived = item.action == VaultTree::MenuAction::archive] {
                if (vault) {
                    model->setVaultArchived(*vault, archived);
                }
            };
            break;
    }
    return result;
}

std::vector<SidebarMenuAction> SidebarVaultTree::menuActions(const VaultRailEntry& entry) {
    const auto projection = inputs_.model->vaultLanding();
    std::string parent;
    // siblings() also fills in parent, so it has to run before orderMenu() is given both.
    const std::vector<std::string> siblings = VaultTree::siblings(entry, *projection, parent);
    const std::vector<VaultTree::MenuItem> items =
        VaultTree::menu(entry, *projection, inputs_.model->state(),
                        order_.orderMenu(entry.id(), siblings, parent));
    std::vector<SidebarMenuAction> actions;
    actions.reserve(items.size());
    for (const VaultTree::MenuItem& item : items) {
        actions.push_back(toAction(item, entry));
    }
    return actions;
}

// Fills lines_ and cards_, which the caller must have emptied, and returns the total height. With
// labels of height H, a vault, a folder in it, an item in that and a second vault start at 0, H +
// 1, 2H + 2 and 3H + 6: 1 pixel below a block's head, 4 between blocks. The folder's card starts
// at H + 1 and is 2H + 1 high.
int SidebarVaultTree::place() {
    using namespace sidebar_vault_tree_detail;
    // The visible lines are in display order already, each block (a line and the deeper
    // lines after it) in one run: one pass with the open blocks on a stack places them as
    // the nested levels would, without copying a level per depth.
    struct Open {
        std::int64_t indent;
        int top;
        int inset;
        bool folder;
        // Becomes true with the first line inside the block; a folder where it stays false gets no
        // card.
        bool hasInside;
    };
    std::vector<Open> open;
    lines_.reserve(visible_.size());
    int y = 0;
    const auto close = [&] {
        const Open& block = open.back();
        // The spacing for the next line is added after closing, so y is still the bottom of the
        // last row and the card ends flush with it. The width is 0 because paintEvent takes it
        // from the tree's current width.
        if (block.folder && block.hasInside) {
            cards_.emplace_back(block.inset, block.top, 0, y - block.top);
        }
        open.pop_back();
    };
    // Each line is made here, once, from the shared rail, and kept in its place.
    for (std::size_t index = 0; index < visible_.size(); ++index) {
        VaultRailEntry entry = visible_[index];
        // Closes each block the new line does not lie inside. The depth is then the number of
        // blocks left open, not the indent, so a line of indent 3 right after one of indent 0
        // still steps in by one level.
        while (!open.empty() && open.back().indent >= entry.indent) {
            close();
        }
        if (!open.empty() && !open.back().hasInside) {
            // The first line inside a block, below its head.
            open.back().hasInside = true;
            y += stackSpacing;
        } else if (!lines_.empty()) {
            y += blockSpacing;
        }
        const int depth = static_cast<int>(open.size());
        const int inset = depth * VaultTree::levelInset;
        // Indent and kind are read before the entry is moved into its Line.
        const std::int64_t indent = entry.indent;
        const bool folder = entry.kind == VaultRailEntry::Kind::folder;
        lines_.push_back(Line{std::move(entry), depth,
                              QRect(inset, y, std::max(0, width() - inset),
                                    SidebarVaultRow::labelHeight)});
        open.push_back(Open{indent, y, inset, folder, false});
        y += SidebarVaultRow::labelHeight;
    }
    while (!open.empty()) {
        close();
    }
    // Painted outer card first, as a block's frame is painted before the frames inside it.
    std::ranges::stable_sort(cards_, {}, [](const QRect& card) { return card.top(); });
    return y;
}

SidebarVaultRow* SidebarVaultTree::makeRow(std::size_t index,
                                           const VaultLandingProjection& projection,
                                           const VaultTree::Selection& selection) {
    // The callbacks keep this copy, since a rebuild refills lines_ while the row may live on. The
    // index must belong to a line that has no row yet, and the caller sorts rows_ afterwards.
    const VaultRailEntry entry = lines_[index].entry;
    const QPointer<SidebarVaultTree> self(this);
    auto* row = new SidebarVaultRow(
        entry, VaultTree::look(entry, projection, selection, inputs_.model->state().activeVaultID),
        [self, entry] {
            return self ? self->menuActions(entry) : std::vector<SidebarMenuAction>{};
        },
        [self, entry](const std::string& payload, DropIntent intent) {
            return self && self->drop(payload, entry, intent);
        },
        entry.title == "Alpha" ? forcedCue_ : std::nullopt, this);
    row->onSelect = [self, entry] {
        if (self) {
            self->select(entry);
        }
    };
    row->onToggle = [self, entry] {
        if (self) {
            // Nothing is folded here directly: the model receives the new collapsed sets, and its
            // signal brings the rebuild.
            self->apply(VaultTree::toggled(entry, *self->inputs_.model->vaultLanding(),
                                           self->selection()));
        }
    };
    // Through this filter, arrow keys pressed on the label reach the tree.
    row->labelButton()->installEventFilter(this);
    const QRect& at = lines_[index].place;
    row->setGeometry(at.x(), at.y(), std::max(0, width() - at.x()), at.height());
    // A child created under a parent that is already visible stays hidden until it is shown.
    row->show();
    rows_.push_back(row);
    rowLine_[row] = index;
    return row;
}

void SidebarVaultTree::sortRows() {
    std::ranges::sort(rows_, [this](const SidebarVaultRow* a, const SidebarVaultRow* b) {
        // Restores display order. Each row in rows_ must have its entry in rowLine_, since at()
        // throws otherwise.
        return rowLine_.at(a) < rowLine_.at(b);
    });
}

void SidebarVaultTree::retire(SidebarVaultRow* row) {
    // Only the index entry goes here; the callers take the row out of rows_. Hiding at once keeps
    // an outgoing row from showing beside its replacement until the event loop deletes it.
    rowLine_.erase(row);
    // A drop or a menu item may still be running inside the row.
    row->hide();
    row->deleteLater();
}

void SidebarVaultTree::retireAll() {
    for (SidebarVaultRow* row : rows_) {
        retire(row);
    }
    rows_.clear();
}

std::optional<std::size_t> SidebarVaultTree::lineIndex(const std::string& id) const {
    // The map is made at the first lookup after the lines change, so a rebuild that needs no
    // lookup does not pay for it. emplace keeps the first entry, so a repeated ID finds the
    // uppermost line.
    if (!lineOfMade_) {
        lineOf_.reserve(lines_.size());
        for (std::size_t index = 0; index < lines_.size(); ++index) {
            lineOf_.emplace(lines_[index].entry.id(), index);
        }
        lineOfMade_ = true;
    }
    const auto found = lineOf_.find(id);
    if (found == lineOf_.end()) {
        return std::nullopt;
    }
    return found->second;
}

QRect SidebarVaultTree::onScreenRect() const {
    const QWidget* viewport = viewport_.data();
    // Without an enclosing viewport the whole tree counts as on screen, and every line gets a row.
    if (viewport == nullptr || !viewport->isAncestorOf(this)) {
        return rect();
    }
    // The viewport in tree coordinates: with the tree at the top of the content and scrolled down
    // by 300, a viewport 400 high covers 300 to 699. The margin is then added at both edges. If
    // the tree is out of reach, the cut to rect() leaves an empty rectangle that no line meets.
    const QRect shown(mapFrom(viewport, QPoint(0, 0)), viewport->size());
    const int margin = sidebar_vault_tree_detail::overscanRows * SidebarVaultRow::labelHeight;
    return shown.adjusted(0, -margin, 0, margin).intersected(rect());
}

// Retires rows that left the on-screen range and builds the missing ones. rowLine_ must already
// match lines_, because each row's place is read through its index.
void SidebarVaultTree::layoutRows() {
    if (lines_.empty()) {
        retireAll();
        return;
    }
    if (!isVisible()) {
        // Nothing is on screen before the tree shows; showing lays the rows out.
        return;
    }
    const QRect shown = onScreenRect();
    const auto onScreen = [&shown](const QRect& place) {
        return place.bottom() >= shown.top() && place.top() <= shown.bottom();
    };
    std::vector<SidebarVaultRow*> kept;
    for (SidebarVaultRow* row : rows_) {
        const Line& line = lines_[rowLine_.at(row)];
        // A focused row is kept wherever it has scrolled to; deleting it would lose the keyboard
        // focus, and arrow keys would no longer reach the tree through it.
        if (onScreen(line.place) || sidebar_vault_tree_detail::holdsFocus(row)) {
            kept.push_back(row);
        } else {
            retire(row);
        }
    }
    rows_ = std::move(kept);
    // The lines sit top to bottom: the first on screen is found by halving.
    const auto first = std::ranges::lower_bound(lines_, shown.top(), {}, [](const Line& line) {
        return line.place.bottom();
    });
    std::unordered_set<std::size_t> built;
    // rowLine_ now holds the kept rows only, including a focused one off screen, so no line gets a
    // second widget.
    for (const auto& [row, index] : rowLine_) {
        built.insert(index);
    }
    std::shared_ptr<const VaultLandingProjection> projection;
    VaultTree::Selection current;
    bool made = false;
    for (auto at = first; at != lines_.end() && at->place.top() <= shown.bottom(); ++at) {
        if (built.contains(static_cast<std::size_t>(at - lines_.begin()))) {
            continue;
        }
        // Projection and selection are fetched when the first missing row turns up, so scrolling
        // among built rows needs neither.
        if (!projection) {
            projection = inputs_.model->vaultLanding();
            current = selection();
        }
        makeRow(static_cast<std::size_t>(at - lines_.begin()), *projection, current);
        made = true;
    }
    if (made) {
        sortRows();
    }
}

void SidebarVaultTree::watchScrollArea() {
    QAbstractScrollArea* found = nullptr;
    // The nearest scroll area counts. The search runs again at each show, since the tree may have
    // been given another parent in the meantime.
    for (QWidget* up = parentWidget(); up != nullptr; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(up)) {
            found = area;
            break;
        }
    }
    // Listeners move only when the area has changed: the old one would go on driving this tree,
    // and a second connection to the same scroll bar would run layoutRows() twice per step.
    if (found != scrollArea_ && scrollArea_) {
        scrollArea_->verticalScrollBar()->disconnect(this);
        if (viewport_) {
            viewport_->removeEventFilter(this);
        }
    }
    if (found != nullptr && found != scrollArea_) {
        connect(found->verticalScrollBar(), &QScrollBar::valueChanged, this,
                [this] { layoutRows(); });
        found->viewport()->installEventFilter(this);
    }
    scrollArea_ = found;
    viewport_ = found != nullptr ? found->viewport() : nullptr;
    layoutRows();
}

void SidebarVaultTree::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The tree already counts as visible during its show event, so the layoutRows() call in here
    // can build the first rows.
    watchScrollArea();
}

void SidebarVaultTree::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Line heights do not depend on the width, as titles are elided and not wrapped, so the widths
    // are refreshed and place() need not run again.
    for (Line& line : lines_) {
        line.place.setWidth(std::max(0, width() - line.place.x()));
    }
    for (SidebarVaultRow* row : rows_) {
        row->setGeometry(lines_[rowLine_.at(row)].place);
    }
    layoutRows();
}

void SidebarVaultTree::paintEvent(QPaintEvent* event) {
    if (cards_.empty()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect dirty = event->rect();
    for (const QRect& card : cards_) {
        // Only the vertical spans are compared, since the stored cards have no width.
        if (card.bottom() < dirty.top() || card.top() > dirty.bottom()) {
            continue;
        }
        const QRectF bounds(card.x(), card.y(), std::max(0, width() - card.x()), card.height());
        kit::fillSquircle(painter, bounds, 8, kit::white(0.035));
        kit::strokeInside(painter, bounds, 8, kit::V1::border, 1);
    }
}

void SidebarVaultTree::rebuild() {
    // Cleared first, so that a change signalled while the rebuild runs queues another one.
    rebuildQueued_ = false;
    // Keep keyboard focus on the same row, or on the newly chosen one after an arrow key.
    std::optional<std::string> focused;
    if (QWidget* focus = QApplication::focusWidget(); focus != nullptr && isAncestorOf(focus)) {
        for (SidebarVaultRow* row : rows_) {
            if (row->isAncestorOf(focus)) {
                // Kept as an ID because the widget may be retired below and another one built for
                // the same line.
                focused = row->entry().id();
                break;
            }
        }
    }
    const auto shared = inputs_.model->vaultLanding();
    const VaultLandingProjection& projection = *shared;
    const std::string orderText = storage_.text();
    const SidebarOrder order(orderText);
    const VaultTree::Selection current = selection();
    const std::string query = inputs_.window->sidebarQuery();
    forcedCue_ = sidebar_vault_tree_detail::forcedCue(inputs_.reviewFixture());
    // Recorded before the shortcut below, so that the window listener compares with the newest
    // query even when it produced the same rows.
    setProperty("builtQuery", qText(query));
    VaultRailSlice visible = VaultTree::visibleEntries(
        projection, query, order, current.collapsedVaults, current.collapsedFolders);
    // When only looks changed, as with a new selection, rows, places and focus stay, and a pending
    // arrow-key focus is all that is left to do.
    if (restyle(visible, orderText, projection, current)) {
        const bool moveFocus = refocus_;
        refocus_ = false;
        if (moveFocus) {
            focusToSelected();
        }
        return;
    }
    // Rows whose line stays the same keep their widget and move to its new place; a new
    // forced cue is drawn by new rows.
    std::vector<SidebarVaultRow*> kept;
    if (builtCue_ == forcedCue_) {
        kept = std::move(rows_);
        // A moved-from vector has no guaranteed contents, hence the clear; the matching below puts
        // the reused rows back.
        rows_.clear();
    } else {
        retireAll();
    }
    visible_ = std::move(visible);
    // Remembered for the next restyle(), which refuses the shortcut if the order or the cue
    // differs.
    builtOrder_ = orderText;
    builtCue_ = forcedCue_;
    lines_.clear();
    cards_.clear();
    lineOf_.clear();
    lineOfMade_ = false;
    height_ = place();
    placed_ = true;
    // The kept rows are matched to their lines by what the lines are, not by identifier
    // text: a few dozen rows against every line.
    const auto key = [](const VaultRailEntry& entry) {
        return std::tuple(entry.kind, entry.scope.kind, entry.scope.id, entry.itemID);
    };
    std::map<decltype(key(VaultRailEntry{})), SidebarVaultRow*> byKey;
    for (SidebarVaultRow* row : kept) {
        // A second row with the same key cannot be matched, so it is retired; layoutRows() builds
        // a new one if its line is on screen.
        if (!byKey.emplace(key(row->entry()), row).second) {
            retire(row);
        }
    }
    const platform::UUID active = inputs_.model->state().activeVaultID;
    for (std::size_t index = 0; index < lines_.size() && !byKey.empty(); ++index) {
        const auto found = byKey.find(key(lines_[index].entry));
        // The key finds a candidate and the full comparison decides. Callbacks and title were
        // fixed from the old entry, so a renamed folder, for instance, needs a new row; its old
        // one stays in byKey and is retired after the loop.
        if (found == byKey.end() || found->second->entry() != lines_[index].entry) {
            continue;
        }
        SidebarVaultRow* row = found->second;
        byKey.erase(found);
        rowLine_[row] = index;
        row->setGeometry(lines_[index].place);
        row->setLook(VaultTree::look(row->entry(), projection, current, active));
        rows_.push_back(row);
    }
    for (const auto& [unused, row] : byKey) {
        retire(row);
    }
    sortRows();
    setAccessibleName(qText(VaultTree::accessibilityLabel(visible_.size())));
    // The size changes only now that lines_, rows_ and rowLine_ agree again: a resize can run
    // resizeEvent and layoutRows(), which look up each row's line.
    setMinimumHeight(height_);
    updateGeometry();
    if (viewport_ == nullptr || !viewport_->isAncestorOf(this)) {
        // Outside a scroll area every line shows: the tree is as tall as its lines.
        resize(width(), std::max(height(), height_));
    }
    layoutRows();
    update();

    // The target of an arrow key takes precedence over the row that had focus before.
    const bool moveFocus = refocus_;
    refocus_ = false;
    if (moveFocus) {
        focusToSelected();
    } else if (focused) {
        // Gives null if the line is gone, and focus is then not restored. The reason passed is not
        // a keyboard one, unlike in focusToSelected(), since the user has not navigated here.
        if (SidebarVaultRow* row = ensureRow(*focused)) {
            row->labelButton()->setFocus(Qt::OtherFocusReason);
        }
    }
}

bool SidebarVaultTree::restyle(const VaultRailSlice& visible,
                               const std::string& orderText,
                               const VaultLandingProjection& projection,
                               const VaultTree::Selection& selection) {
    // The same rows in the same order and nesting, with the same cue: only the looks can
    // differ; rows not built yet take theirs when they are built.
    if (!placed_ || visible != visible_ || orderText != builtOrder_ ||
        forcedCue_ != builtCue_) {
        return false;
    }
    const platform::UUID active = inputs_.model->state().activeVaultID;
    for (SidebarVaultRow* row : rows_) {
        row->setLook(VaultTree::look(row->entry(), projection, selection, active));
    }
    return true;
}

void SidebarVaultTree::focusToSelected() {
    const auto projection = inputs_.model->vaultLanding();
    const VaultTree::Selection current = selection();
    const platform::UUID active = inputs_.model->state().activeVaultID;
    for (const Line& line : lines_) {
        // The first selected line ends the search. If the selection lies in a collapsed folder or
        // is filtered out, no line matches and focus stays where it is.
        if (VaultTree::isSelected(line.entry, *projection, current, active)) {
            // Built first when it is off screen; a keyboard reason, so that it scrolls
            // into view.
            if (SidebarVaultRow* row = ensureRow(line.entry.id())) {
                row->labelButton()->setFocus(Qt::TabFocusReason);
            }
            return;
        }
    }
}

bool SidebarVaultTree::eventFilter(QObject* watched, QEvent* event) {
    // A taller viewport uncovers lines without a scroll signal, so its resize is watched too.
    // Returning false lets the viewport handle the event as well.
    if (viewport_ && watched == viewport_.data() && event->type() == QEvent::Resize) {
        layoutRows();
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        std::optional<VaultTree::Direction> direction;
        switch (key->key()) {
            case Qt::Key_Up:
                direction = VaultTree::Direction::up;
                break;
            case Qt::Key_Down:
                direction = VaultTree::Direction::down;
                break;
            case Qt::Key_Left:
                direction = VaultTree::Direction::left;
                break;
            case Qt::Key_Right:
                direction = VaultTree::Direction::right;
                break;
            default:
                break;
        }
        // Arrow keys with Shift, Control, Alt or Meta are left to the watched widget. The keypad
        // flag is masked out because Qt sets it for keypad arrows and, on macOS, for the ordinary
        // ones. Returning true stops the label from also acting on the key.
        if (direction && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            move(*direction);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace quorvane::shell
