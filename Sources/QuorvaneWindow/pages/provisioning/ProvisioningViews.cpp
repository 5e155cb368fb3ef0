/*
 * Builds the widgets for answering provisioning requests, listing provisioned resources and
 * starting a request by hand. A section shows one row per request, and the resolution factory
 * opens a selection or a creation sheet depending on the step the request is at. The three sheets
 * share one cycle: an action changes the input, a content value is computed again from it, and
 * apply() writes that value into the widgets. Their submit methods go by that same content, raise
 * a submitting flag before the asynchronous call and lower it in the completion. The completions
 * hold the sheet through a QPointer, because it can be closed while an answer is on its way.
 */
#include "QuorvaneWindow/pages/provisioning/ProvisioningViews.hpp"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>
#include <utility>

#include "QuorvaneWindow/desktop/Fonts.hpp"
#include "QuorvaneWindow/desktop/SymbolText.hpp"
#include "QuorvaneWindow/kit/ControlLooks.hpp"
#include "QuorvaneWindow/kit/ElidedLabel.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Chrome.hpp"
#include "QuorvaneWindow/kit/V1Rows.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/kit/PlainText.hpp"
#include "QuorvaneWindow/pages/provisioning/common/ProvisioningParts.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"

namespace quorvane::pages {

namespace provisioning_views_detail {

using kit::accessibility::Mark;
using provisioning_parts::chip;
using provisioning_parts::label;
using provisioning_parts::tint;

// The 10-point notes under a panel's rows.
QLabel* smallNote(const QString& text, const QColor& colour = kit::V::secondaryText) {
    return label(text, kit::systemFont(10), colour, true);
}

// The layout comes back without a parent; the caller has to add it to another layout, which then
// owns it.
QHBoxLayout* line(int spacing = 8) {
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

kit::Panel* panel(int spacing) {
    auto* made = new kit::Panel(16);
    made->contentLayout()->setSpacing(spacing);
    return made;
}

// Runs on every apply(), so on every keystroke in the creation sheet. The comparison avoids
// needless relayout, and updateGeometry() makes the layout ask for the size again when the new
// title is longer or shorter.
void setButtonTitle(kit::StyledButton* button, const std::string& title) {
    if (button->text() != qText(title)) {
        button->setText(qText(title));
        button->updateGeometry();
    }
}

// A scroll area of the sheets: no frame, a visible dark vertical bar, no horizontal one.
QScrollArea* scrollArea(const QString& name, QWidget* body) {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(name);
    scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the viewport's width, which lets its labels wrap. With the horizontal bar
    // switched off, anything wider would be cut off with no way to reach it.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    kit::darkScrollBar(scroll->verticalScrollBar());
    scroll->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    // From here the scroll area owns the body and deletes it.
    scroll->setWidget(body);
    kit::focusFollowingScroll(scroll);
    return scroll;
}

// One offered vault item as a radio card: the raised surface with an accent border when
// selected, the hairline otherwise.
class ChoiceCard : public kit::CardButton {
  public:
    ChoiceCard() : kit::CardButton(8) { kit::focusRing(this, 8); }
    // Changes the drawing alone. Keeping a single card selected is the work of the sheet's
    // apply(), which calls this on every card.
    void setSelected(bool selected) {
        selected_ = selected;
        update();
    }

  protected:
    // The surface and border are drawn first so that the base class paints over them. Only one
    // QPainter may be active on a widget at a time, so the inner block ends this one before the
    // base class gets its turn.
    void paintEvent(QPaintEvent* event) override {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            const QRectF bounds = rect();
            kit::fillSquircle(painter, bounds, 8, kit::V::raised);
            QColor border = selected_ ? QColor(kit::V::accent) : kit::V::hairline;
            // The accent is softened to half opacity; the hairline keeps the alpha it was defined
            // with.
            if (selected_) {
                border.setAlphaF(0.5f);
            }
            kit::strokeInside(painter, bounds, 8, border);
        }
        kit::CardButton::paintEvent(event);
    }

  private:
    bool selected_ = false;
};

// A panel's header; a long title wraps rather than widen its column past the sheet.
kit::RailHeader* railHeader(const QString& title, QWidget* trailing = nullptr) {
    auto* header = new kit::RailHeader(title, trailing);
    header->titleLabel()->setWordWrap(true);
    kit::accessibility::mark(header->titleLabel(), Mark::Heading);
    return header;
}

// A caption 86 points wide and one input, read as one element named by the caption.
QWidget* fieldRow(const QString& title, QWidget* content) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    QLabel* caption = label(title, kit::V::meta.font(), kit::V::secondaryText);
    // One fixed width lines up the inputs of rows stacked above each other. A longer caption does
    // not widen its column.
    caption->setFixedWidth(86);
    layout->addWidget(caption, 0, Qt::AlignVCenter);
    layout->addWidget(content, 1);
    row->setAccessibleName(title);
    kit::accessibility::mark(row, Mark::Container);
    // The input carries the caption too, so a screen reader names it when focus goes straight to
    // the field and not to the row.
    content->setAccessibleName(title);
    return row;
}

QLineEdit* textField(const QString& prompt, const QFont& font, const QString& name) {
    auto* field = new QLineEdit;
    field->setObjectName(name);
    field->setPlaceholderText(prompt);
    kit::applyV1TextFieldStyle(field);
    // Set after the shared style, so a font chosen by that style does not replace the caller's.
    field->setFont(font);
    return field;
}

// All lines of a panel share one label width, which puts their values in a straight column.
void addLines(QVBoxLayout* layout, const std::vector<ProvisioningLine>& lines, double width) {
    for (const ProvisioningLine& shown : lines) {
        layout->addWidget(new LabeledProvisioningRow(shown.label, shown.value, width));
    }
}

// A panel's header on one line: its titles are short, and a wrapping title would be given
// only part of the panel's width.
kit::RailHeader* panelHeader(const QString& title, QWidget* trailing = nullptr) {
    auto* header = new kit::RailHeader(title, trailing);
    kit::accessibility::mark(header->titleLabel(), Mark::Heading);
    return header;
}

// A pop-up picker on the dark palette, whatever the desktop's theme.
QComboBox* picker(const QString& name, const QString& caption) {
    auto* box = new QComboBox;
    box->setObjectName(name);
    box->setAccessibleName(caption);
    kit::darkControl(box);
    box->setFont(kit::V::body.font());
    // The size hint follows the longest title, including after setItems() has replaced the list.
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return box;
}

// Puts `titles` into `box` only when they changed, so an open list is not reset by a
// reload that changed nothing it shows.
void setItems(QComboBox* box, const QStringList& titles, std::optional<std::size_t> chosen) {
    QStringList shown;
    for (int i = 0; i < box->count(); ++i) {
        shown.push_back(box->itemText(i));
    }
    // Clearing, filling and choosing would each report an index change. Blocking them keeps a
    // refresh from looking like a choice to anyone listening.
    const QSignalBlocker quiet(box);
    if (shown != titles) {
        box->clear();
        box->addItems(titles);
    }
    // Set even when the titles are unchanged, because the choice can move on its own. A chosen
    // position of 2 selects the third entry; no choice gives -1, which leaves the box showing
    // nothing.
    box->setCurrentIndex(chosen ? static_cast<int>(*chosen) : -1);
}

}  // namespace provisioning_views_detail

// Named, not opened: the unity build compiles other pages after this file.
namespace pvd = provisioning_views_detail;

// --- Answers --------------------------------------------------------------------------

ProvisioningAnswers ProvisioningAnswers::of(WorkspaceModel& model) {
    // The closures can be kept longer than the model lives, so they hold a QPointer and test it on
    // each call in place of a bare reference.
    QPointer<WorkspaceModel> target = &model;
    ProvisioningAnswers answers;
    answers.select = [target](const UUID& request, const UUID& item, const std::string& label,
                              std::function<void(bool)> done) {
        // A missing model still answers, with false. The sheet that asked is waiting with its
        // submitting flag raised, and without this call it would never lower it.
        if (!target) {
            if (done) {
                done(false);
            }
            return;
        }
        target->selectProvisioningResource(request, item, label, std::move(done));
    };
    answers.authorize = [target](const UUID& request, const CloudflareTokenTarget& token,
                                 const std::string& label, std::function<void(bool)> done) {
        if (!target) {
            if (done) {
                done(false);
            }
            return;
        }
        target->authorizeProvisioningCreation(request, token, label, std::move(done));
    };
    // Denying takes no completion, so nobody is told when the model is gone and the call simply
    // does nothing.
    answers.deny = [target](const UUID& request) {
        if (target) {
            target->denyProvisioning(request);
        }
    };
    return answers;
}

// --- Labeled row ----------------------------------------------------------------------

LabeledProvisioningRow::LabeledProvisioningRow(const std::string& labelText,
                                               const std::string& valueText, double labelWidth,
                                               QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    QLabel* name = pvd::label(qText(labelText), kit::V::meta.font(), kit::V::secondaryText, true);
    // The cast drops any fraction, so a width of 86.9 becomes 86.
    name->setFixedWidth(static_cast<int>(labelWidth));
    name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    value_ = pvd::label(qText(valueText), kit::V::meta.font(), kit::V::text, true);
    value_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Lets the owner select and copy the value with the mouse; the caption is left as plain text.
    value_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(name, 0, Qt::AlignTop);
    layout->addWidget(value_, 1, Qt::AlignTop);
    // Caption and value are read out as one phrase: "Name" and "demo" become "Name, demo". Marking
    // the row as one element goes with this.
    setAccessibleName(qText(labelText) + QStringLiteral(", ") + qText(valueText));
    kit::accessibility::mark(this, kit::accessibility::Mark::Element);
}

// --- Request row ----------------------------------------------------------------------

ProvisioningRequestRow::ProvisioningRequestRow(const ProvisioningRequestCard& card,
                                               std::function<void()> resolve,
                                               std::function<void()> deny, QWidget* parent)
    : QWidget(parent), content_(ProvisioningRowContent::of(card, static_cast<bool>(resolve))) {
    // The row is built once from its card and has no update path, so a changed card needs a new
    // row. Its content was told whether a resolve action exists, which keeps the texts in step
    // with the answer button added further down. The id in the object name tells the rows of one
    // section apart.
    setObjectName(QStringLiteral("provisioning.row.") + qText(card.id.toString()));
    setAccessibleName(qText(content_.accessibilityLabel));
    kit::accessibility::mark(this, kit::accessibility::Mark::Container);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    QHBoxLayout* titleLine = pvd::line();
    QLabel* icon = pvd::label(desktop::symbolText(content_.symbol), desktop::Fonts::symbols(13),
                         kit::V::warning);
    icon->setObjectName(QStringLiteral("provisioning.row.icon"));
    // The symbol is decoration; the row's accessible name already speaks for it.
    kit::accessibility::mark(icon, kit::accessibility::Mark::Hidden);
    titleLine->addWidget(icon);
    QFont titleFont = kit::V::body.font();
    titleFont.setWeight(QFont::Medium);
    // The title takes the spare width and is shortened when it does not fit, so the time-left chip
    // beside it stays whole.
    auto* title = new kit::ElidedLabel(qText(content_.title), titleFont, kit::V::text);
    title->setObjectName(QStringLiteral("provisioning.row.title"));
    titleLine->addWidget(title, 1);
    titleLine->addSpacing(8);
    kit::Chip* remaining = pvd::chip(content_.remaining);
    remaining->setObjectName(QStringLiteral("provisioning.row.remaining"));
    titleLine->addWidget(remaining);
    layout->addLayout(titleLine);

    QHBoxLayout* chips = pvd::line();
    for (const ProvisioningChip& shown : content_.chips) {
        chips->addWidget(pvd::chip(shown));
    }
    chips->addStretch(1);
    layout->addLayout(chips);

    layout->addWidget(
        pvd::label(qText(content_.stepTitle), kit::V::meta.font(), kit::V::text, true));
    // The capability line is this program's own words: the operations it allows by their
    // titles.
    QLabel* capability =
        kit::plainLabel(qText(content_.capabilityLine), kit::systemFont(10), kit::V::secondaryText);
    capability->setObjectName(QStringLiteral("provisioning.row.capability"));
    layout->addWidget(capability);
    // Optional lines are left out altogether when the content has no value for them, so they leave
    // no blank gap in the column.
    if (content_.connectionLine) {
        QLabel* connection = pvd::smallNote(qText(*content_.connectionLine));
        connection->setObjectName(QStringLiteral("provisioning.row.connection"));
        layout->addWidget(connection);
    }
    layout->addWidget(pvd::smallNote(qText(content_.timeLine)));
    if (content_.unavailableReason) {
        QLabel* reason = pvd::smallNote(qText(*content_.unavailableReason), kit::V::danger);
        reason->setObjectName(QStringLiteral("provisioning.row.unavailable"));
        layout->addWidget(reason);
    }

    QHBoxLayout* actions = pvd::line();
    actions->addStretch(1);
    auto* denyButton = new kit::SecondaryButton(qText(ProvisioningRowContent::denyTitle));
    denyButton->setObjectName(QStringLiteral("provisioning.row.deny"));
    denyButton->setAccessibleName(qText(content_.denyAccessibilityLabel));
    denyButton->setAccessibleDescription(qText(ProvisioningRowContent::denyHint));
    // The deny button is present even when no action was given, so the test is made at the click.
    connect(denyButton, &QAbstractButton::clicked, this, [deny] {
        if (deny) {
            deny();
        }
    });
    actions->addWidget(denyButton);
    // Without a resolve action there is no answer button. When there is one it is known to be
    // non-empty, so the click handler copies it and calls it with no further test.
    if (resolve) {
        auto* answer = new kit::PrimaryButton(qText(content_.answerTitle));
        answer->setObjectName(QStringLiteral("provisioning.row.answer"));
        answer->setAccessibleDescription(qText(content_.answerHint));
        connect(answer, &QAbstractButton::clicked, this, [resolve] { resolve(); });
        actions->addWidget(answer);
    }
    layout->addLayout(actions);
}

// Paints the whole background itself; the child widgets are drawn on top afterwards. A request
// marked for the production border swaps the hairline for the danger colour at 35 percent opacity.
void ProvisioningRequestRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    kit::fillSquircle(painter, bounds, 8, kit::V::raised);
    QColor border = kit::V::hairline;
    if (content_.productionBorder) {
        border = kit::V::danger;
        border.setAlphaF(0.35f);
    }
    kit::strokeInside(painter, bounds, 8, border);
}

// --- Section --------------------------------------------------------------------------

ProvisioningSection::ProvisioningSection(std::vector<ProvisioningRequestCard> cards,
                                         Resolve resolve, Deny deny, QWidget* parent)
    : QWidget(parent), content_(ProvisioningSectionContent::of(cards.size())) {
    // The section is a snapshot: the count and the rows come from the cards passed in, and nothing
    // here listens for changes. Showing another set of requests means building another section.
    setObjectName(QStringLiteral("provisioning.section"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* surface = pvd::panel(8);
    outer->addWidget(surface);
    QVBoxLayout* layout = surface->contentLayout();

    QLabel* count = pvd::label(qText(content_.count), kit::V::meta.font(), kit::V::warning);
    count->setObjectName(QStringLiteral("provisioning.section.count"));
    auto* header = pvd::railHeader(qText(ProvisioningSectionContent::title), count);
    kit::accessibility::mark(header->titleLabel(), kit::accessibility::Mark::Heading);
    layout->addWidget(header);
    QLabel* explanation =
        pvd::label(qText(content_.explanation), kit::V::meta.font(), kit::V::secondaryText, true);
    explanation->setObjectName(QStringLiteral("provisioning.section.explanation"));
    layout->addWidget(explanation);
    for (const ProvisioningRequestCard& card : cards) {
        // A request that can only be denied gets no answer, and the host is not asked.
        std::function<void()> answer;
        // The resolver is called now, while the row is built, and returns the action to run at the
        // click. It may return an empty function, and the row then offers denial alone.
        if (card.isResolvable() && resolve) {
            answer = resolve(card);
        }
        // Takes its own copy of the card, because the vector of cards is gone once the constructor
        // returns while the button lives on.
        std::function<void()> denyCard = [deny, card] {
            if (deny) {
                deny(card);
            }
        };
        layout->addWidget(new ProvisioningRequestRow(card, std::move(answer), std::move(denyCard)));
    }
}

QWidget* ProvisioningSection::make(std::vector<ProvisioningRequestCard> cards, Resolve resolve,
                                   Deny deny, QWidget* parent) {
    return new ProvisioningSection(std::move(cards), std::move(resolve), std::move(deny), parent);
}

// --- Selection sheet ------------------------------------------------------------------

ProvisioningSelectionSheet::ProvisioningSelectionSheet(ProvisioningAnswers answers,
                                                       ProvisioningRequestCard card,
                                                       std::function<void()> dismiss,
                                                       QWidget* parent)
    : ProvisioningAnswerSheet(std::move(answers), std::move(card), std::move(dismiss), parent),
      // A new sheet always opens on the first offered item.
      selected_(ProvisioningSelectionContent::defaultSelection(card_)),
      content_(ProvisioningSelectionContent::of(card_, selected_, false)) {
    // By now the card parameter has been moved into the base class, so everything here reads
    // card_. The initial content is computed from the selection and needs it to be set first. The
    // constructor builds all widgets once; later changes go through apply(), which touches the
    // choice cards and the select button but adds and removes nothing.
    setObjectName(QStringLiteral("provisioning.selection"));
    setAccessibleName(qText(ProvisioningSelectionContent::title));
    QVBoxLayout* layout = column();

    // Header.
    QWidget* header = kit::columnHolder(8);
    QHBoxLayout* titleLine = pvd::line();
    QLabel* title = pvd::label(qText(ProvisioningSelectionContent::title),
                               kit::V::screenTitle.font(), kit::V::text);
    kit::accessibility::mark(title, kit::accessibility::Mark::Heading);
    titleLine->addWidget(title);
    titleLine->addStretch(1);
    titleLine->addWidget(pvd::chip({content_.remainingLabel, "warning", "clock"}));
    auto* cancel = new kit::SecondaryButton(qText(ProvisioningSelectionContent::cancelTitle));
    cancel->setObjectName(QStringLiteral("provisioning.selection.cancel"));
    connect(cancel, &QAbstractButton::clicked, this, [this] { dismissSheet(); });
    titleLine->addWidget(cancel);
    // addLayout() belongs to the box layouts and not to QLayout, hence the cast. It holds as long
    // as columnHolder() gives its widget a QVBoxLayout.
    static_cast<QVBoxLayout*>(header->layout())->addLayout(titleLine);
    header->layout()->addWidget(pvd::label(qText(ProvisioningSelectionContent::cancelNote),
                                           kit::V::meta.font(), kit::V::secondaryText, true));
    layout->addWidget(header);

    // The three panels.
    QWidget* body = kit::columnHolder(16);
    auto* request = pvd::panel(6);
    request->setObjectName(QStringLiteral("provisioning.selection.request"));
    request->contentLayout()->addWidget(
        pvd::railHeader(qText(ProvisioningSelectionContent::requestTitle)));
    pvd::addLines(request->contentLayout(), content_.request, ProvisioningSelectionContent::labelWidth);
    if (content_.showsProductionNote) {
        QLabel* production = pvd::label(qText(ProvisioningSelectionContent::productionNote),
                                        kit::V::meta.font(), kit::V::danger);
        production->setObjectName(QStringLiteral("provisioning.selection.production"));
        request->contentLayout()->addWidget(production);
    }
    body->layout()->addWidget(request);

    auto* resources = pvd::panel(8);
    resources->setObjectName(QStringLiteral("provisioning.selection.resources"));
    QLabel* count =
        pvd::label(qText(content_.choiceCount), kit::V::meta.font(), kit::V::secondaryText);
    count->setObjectName(QStringLiteral("provisioning.selection.count"));
    resources->contentLayout()->addWidget(
        pvd::railHeader(qText(ProvisioningSelectionContent::resourcesTitle), count));
    // With nothing offered this note stands in for the list, and the loop below adds no cards.
    if (content_.choices.empty()) {
        QLabel* none = pvd::label(qText(ProvisioningSelectionContent::noChoices),
                                  kit::V::body.font(), kit::V::warning, true);
        none->setObjectName(QStringLiteral("provisioning.selection.none"));
        resources->contentLayout()->addWidget(none);
    }
    for (const ProvisioningSelectionContent::Choice& choice : content_.choices) {
        auto* cardButton = new pvd::ChoiceCard;
        cardButton->setObjectName(QStringLiteral("provisioning.choice.") +
                                  qText(choice.id.toString()));
        cardButton->setAccessibleName(qText(choice.accessibilityLabel));
        auto* inner = new QHBoxLayout;
        inner->setContentsMargins(12, 12, 12, 12);
        inner->setSpacing(10);
        // Created empty: the final apply() puts in the filled or hollow circle. It is hidden from
        // screen readers because apply() reports the choice on the card itself.
        QLabel* mark = pvd::label(QString(), desktop::Fonts::symbols(13), kit::V::secondaryText);
        kit::accessibility::mark(mark, kit::accessibility::Mark::Hidden);
        inner->addWidget(mark, 0, Qt::AlignTop);
        QWidget* texts = kit::columnHolder(4);
        QHBoxLayout* nameLine = pvd::line();
        nameLine->addWidget(pvd::label(qText(choice.label), kit::V::body.font(), kit::V::text));
        if (choice.showsCreatedChip) {
            nameLine->addWidget(
                pvd::chip({std::string(ProvisioningSelectionContent::createdChip), "accent", ""}));
        }
        nameLine->addStretch(1);
        static_cast<QVBoxLayout*>(texts->layout())->addLayout(nameLine);
        texts->layout()->addWidget(pvd::smallNote(qText(choice.detail)));
        // The card's own click counts wherever it lands, the texts included.
        texts->setAttribute(Qt::WA_TransparentForMouseEvents);
        inner->addWidget(texts, 1);
        cardButton->contentLayout()->addLayout(inner);
        // Moving through the cards by keyboard can reach one outside the visible part, so a
        // focused card is scrolled into view.
        kit::scrollsIntoViewWhenFocused(cardButton, cardButton->objectName());
        // The click handler needs its own copy, as choice refers into content_ and apply()
        // replaces that value on every selection.
        const UUID id = choice.id;
        connect(cardButton, &QAbstractButton::clicked, this, [this, id] { select(id); });
        resources->contentLayout()->addWidget(cardButton);
        // Ties the id to the two widgets apply() has to repaint. A card missing from this list
        // would keep its first look whatever was selected.
        choices_.push_back({id, cardButton, mark});
    }
    body->layout()->addWidget(resources);

    auto* binding = pvd::panel(8);
    binding->setObjectName(QStringLiteral("provisioning.selection.binding"));
    binding->contentLayout()->addWidget(
        pvd::railHeader(qText(ProvisioningSelectionContent::bindingTitle)));
    binding->contentLayout()->addWidget(
        pvd::label(qText(content_.stepDetail), kit::V::body.font(), kit::V::text, true));
    QLabel* operations = pvd::label(qText(content_.operationsLine), kit::V::meta.font(),
                                    kit::V::secondaryText, true);
    operations->setObjectName(QStringLiteral("provisioning.selection.operations"));
    binding->contentLayout()->addWidget(operations);
    binding->contentLayout()->addWidget(
        pvd::smallNote(qText(ProvisioningSelectionContent::valueNote)));
    body->layout()->addWidget(binding);
    static_cast<QVBoxLayout*>(body->layout())->addStretch(1);
    // The stretch gives the scrolling body all the height the header and footer leave, so both of
    // them stay in view.
    layout->addWidget(pvd::scrollArea(QStringLiteral("provisioning.selection.scroll"), body), 1);

    // Footer.
    QHBoxLayout* footer = pvd::line();
    footer->addWidget(pvd::label(qText(ProvisioningSelectionContent::footerNote),
                                 kit::V::meta.font(), kit::V::secondaryText, true),
                      1);
    footer->addSpacing(8);
    button_ = new kit::PrimaryButton(qText(content_.buttonTitle));
    button_->setObjectName(QStringLiteral("provisioning.selection.select"));
    connect(button_, &QAbstractButton::clicked, this, [this] { submit(); });
    footer->addWidget(button_);
    layout->addLayout(footer);
    // Must come last: it writes to button_ and walks choices_, and it gives the cards their marks
    // and the button its enabled state for the first time.
    apply();
}

// Choosing the selected card again changes nothing, and no click clears the selection; it can only
// move to another item.
void ProvisioningSelectionSheet::select(const UUID& id) {
    selected_ = id;
    apply();
}

// Sends the chosen item once the content allows it. Looking the choice up again in the card gives
// the id and label that belong together there, so they are not read back from the widgets.
void ProvisioningSelectionSheet::submit() {
    if (!content_.buttonEnabled) {
        return;
    }
    const std::optional<ProvisioningChoiceRow> choice =
        ProvisioningSelectionContent::choice(card_, selected_);
    if (!choice || !answers_.select) {
        return;
    }
    // Raised before the call, because the completion can run inside it: the answers made from a
    // model that is gone call done(false) at once. Raising the flag afterwards would leave the
    // sheet submitting with no answer still to come.
    submitting_ = true;
    apply();
    QPointer<ProvisioningSelectionSheet> self = this;
    // A sheet closed meanwhile is gone: the answer still reached the model, and the host's
    // newer sheet, if any, is not ours to close.
    answers_.select(card_.id, choice->id, choice->label, [self](bool resolved) {
        if (!self) {
            return;
        }
        // The flag is lowered for both results, so a refused answer leaves the sheet open with its
        // selection, ready for another try. Dismissing comes last since the sheet may not outlive
        // it.
        self->submitting_ = false;
        self->apply();
        if (resolved) {
            self->dismissSheet();
        }
    });
}

// The single place where state reaches the widgets. It computes the content again from the card,
// the selection and the submitting flag, so callers change one of those and then call this.
void ProvisioningSelectionSheet::apply() {
    content_ = ProvisioningSelectionContent::of(card_, selected_, submitting_);
    for (const ChoiceWidgets& widgets : choices_) {
        // The optional is tested before it is read; with no selection every card comes out
        // unselected. Since the ids are compared one by one, choosing B after A turns A off and B
        // on in the same pass.
        const bool selected = selected_ && *selected_ == widgets.id;
        // The cast is sound because the constructor puts nothing but ChoiceCard widgets into this
        // list.
        static_cast<pvd::ChoiceCard*>(widgets.card)->setSelected(selected);
        widgets.mark->setText(desktop::symbolText(selected ? "largecircle.fill.circle" : "circle"));
        kit::setTextColour(widgets.mark, selected ? QColor(kit::V::accent) : kit::V::secondaryText);
        // Reports the selection to assistive tools, which cannot see the border or the circle.
        kit::accessibility::markChoice(static_cast<QAbstractButton*>(widgets.card), selected);
    }
    pvd::setButtonTitle(button_, content_.buttonTitle);
    kit::setButtonEnabled(button_, content_.buttonEnabled);
}


// --- Creation sheet -------------------------------------------------------------------

ProvisioningCreationSheet::ProvisioningCreationSheet(ProvisioningAnswers answers,
                                                     ProvisioningRequestCard card,
                                                     std::function<void()> dismiss,
                                                     QWidget* parent)
    : ProvisioningAnswerSheet(std::move(answers), std::move(card), std::move(dismiss), parent),
      content_(ProvisioningCreationContent::of(card_, input_)) {
    // The order matters throughout. The first content is computed before any field exists, since
    // the builders take their texts from it. buildColumns() creates the fields that are connected
    // below, and the connections come before seed() so that the seeded label travels into input_
    // the same way as a typed one.
    setObjectName(QStringLiteral("provisioning.creation"));
    setAccessibleName(qText(content_.title));
    QVBoxLayout* layout = column();

    layout->addWidget(buildHeader());
    layout->addWidget(buildColumns(), 1);
    layout->addLayout(buildFooter());

    // Reads all fields on any edit, so input_ matches what is on screen whichever field changed.
    // For a card without a zone field the zone stays an empty string.
    const auto edited = [this] {
        input_.accountID = utf8(account_->text());
        input_.zoneID = zone_ ? utf8(zone_->text()) : std::string();
        input_.label = utf8(label_->text());
        apply();
    };
    connect(account_, &QLineEdit::textChanged, this, edited);
    if (zone_) {
        connect(zone_, &QLineEdit::textChanged, this, edited);
    }
    connect(label_, &QLineEdit::textChanged, this, edited);
    seed();
    // seed() reaches apply() by way of the text-changed signal alone, and an empty suggestion
    // changes no text. This call brings the button and the notes up to date in that case too.
    apply();
}

// The title with the time left and "Cancel", the production warning and the cancel note.
QWidget* ProvisioningCreationSheet::buildHeader() {
    QWidget* header = kit::columnHolder(8);
    QHBoxLayout* titleLine = pvd::line();
    QLabel* title = pvd::label(qText(content_.title), kit::V::screenTitle.font(), kit::V::text);
    title->setObjectName(QStringLiteral("provisioning.creation.title"));
    kit::accessibility::mark(title, kit::accessibility::Mark::Heading);
    titleLine->addWidget(title);
    titleLine->addStretch(1);
    titleLine->addWidget(pvd::chip({content_.remainingLabel, "warning", "clock"}));
    auto* cancel = new kit::SecondaryButton(qText(ProvisioningCreationContent::cancelTitle));
    cancel->setObjectName(QStringLiteral("provisioning.creation.cancel"));
    connect(cancel, &QAbstractButton::clicked, this, [this] { dismissSheet(); });
    titleLine->addWidget(cancel);
    static_cast<QVBoxLayout*>(header->layout())->addLayout(titleLine);
    // The warning is decided when the sheet is built and depends on the content alone; cards
    // without one get no empty line in its place.
    if (content_.productionWarning) {
        QFont warningFont = kit::V::body.font();
        warningFont.setWeight(QFont::Medium);
        QLabel* warning =
            pvd::label(qText(*content_.productionWarning), warningFont, kit::V::danger, true);
        warning->setObjectName(QStringLiteral("provisioning.creation.production"));
        header->layout()->addWidget(warning);
    }
    header->layout()->addWidget(pvd::smallNote(qText(ProvisioningCreationContent::cancelNote)));
    return header;
}

// Two columns of panels: the request and its policy, then the target's fields and the
// custody, scrolling together.
QWidget* ProvisioningCreationSheet::buildColumns() {
    // Besides laying out the panels this creates the widgets that the rest of the class works
    // with: the input fields, the token name note and the slot for the refusal. It therefore has
    // to run before the first apply() and before any signal is connected.
    auto* body = new QWidget;
    auto* columns = new QHBoxLayout(body);
    columns->setContentsMargins(0, 0, 0, 12);
    columns->setSpacing(16);
    QWidget* left = kit::columnHolder(16);
    QWidget* right = kit::columnHolder(16);

    auto* request = pvd::panel(4);
    request->contentLayout()->addWidget(
        pvd::railHeader(qText(ProvisioningCreationContent::requestTitle)));
    pvd::addLines(request->contentLayout(), content_.request, ProvisioningCreationContent::labelWidth);
    request->contentLayout()->addWidget(
        pvd::smallNote(qText(ProvisioningCreationContent::requestNote)));
    left->layout()->addWidget(request);

    auto* policy = pvd::panel(8);
    policy->contentLayout()->addWidget(
        pvd::railHeader(qText(ProvisioningCreationContent::policyTitle)));
    pvd::addLines(policy->contentLayout(), content_.policy, ProvisioningCreationContent::labelWidth);
    policy->contentLayout()->addWidget(
        pvd::label(qText(content_.effect), kit::V::meta.font(), kit::V::text, true));
    policy->contentLayout()->addWidget(
        pvd::smallNote(qText(ProvisioningCreationContent::groupNote)));
    QLabel* narrower = pvd::smallNote(qText(content_.narrowerUse));
    narrower->setObjectName(QStringLiteral("provisioning.creation.narrower"));
    policy->contentLayout()->addWidget(narrower);
    left->layout()->addWidget(policy);
    static_cast<QVBoxLayout*>(left->layout())->addStretch(1);

    auto* target = pvd::panel(8);
    target->setObjectName(QStringLiteral("provisioning.creation.target"));
    target->contentLayout()->addWidget(
        pvd::railHeader(qText(ProvisioningCreationContent::targetTitle)));
    target->contentLayout()->addWidget(
        pvd::smallNote(qText(ProvisioningCreationContent::targetNote)));
    // The account and zone identifiers use a fixed-width font, which makes long strings easier to
    // compare character by character; the label keeps the body font.
    const QFont identifierFont = desktop::Fonts::monospace(kit::V::body.pixelSize);
    account_ = pvd::textField(qText(ProvisioningCreationContent::identifierPrompt), identifierFont,
                              QStringLiteral("provisioning.creation.account"));
    target->contentLayout()->addWidget(
        pvd::fieldRow(qText(ProvisioningCreationContent::accountCaption), account_));
    // Decided once, while the sheet is being built. Without it zone_ stays null, which is why the
    // constructor tests the pointer before connecting it and before reading its text.
    if (content_.showsZoneField) {
        zone_ = pvd::textField(qText(ProvisioningCreationContent::identifierPrompt), identifierFont,
                               QStringLiteral("provisioning.creation.zone"));
        target->contentLayout()->addWidget(
            pvd::fieldRow(qText(ProvisioningCreationContent::zoneCaption), zone_));
    }
    label_ = pvd::textField(qText(ProvisioningCreationContent::labelPrompt), kit::V::body.font(),
                            QStringLiteral("provisioning.creation.label"));
    target->contentLayout()->addWidget(
        pvd::fieldRow(qText(ProvisioningCreationContent::labelCaption), label_));
    // Starts empty and is filled by apply(), because the line changes along with the input.
    tokenName_ = pvd::smallNote(QString());
    tokenName_->setObjectName(QStringLiteral("provisioning.creation.tokenName"));
    target->contentLayout()->addWidget(tokenName_);
    // Reserves a place directly below the token name. While there is no refusal the layout holds
    // nothing, and apply() can add and remove the message without knowing its position in the
    // panel.
    refusalSlot_ = new QVBoxLayout;
    refusalSlot_->setContentsMargins(0, 0, 0, 0);
    target->contentLayout()->addLayout(refusalSlot_);
    right->layout()->addWidget(target);

    auto* custody = pvd::panel(8);
    custody->contentLayout()->addWidget(
        pvd::railHeader(qText(ProvisioningCreationContent::custodyTitle)));
    QLabel* custodyText =
        pvd::label(qText(content_.custody), kit::V::body.font(), kit::V::text, true);
    custodyText->setObjectName(QStringLiteral("provisioning.creation.custody"));
    custody->contentLayout()->addWidget(custodyText);
    custody->contentLayout()->addWidget(
        pvd::smallNote(qText(ProvisioningCreationContent::custodyNote)));
    right->layout()->addWidget(custody);
    static_cast<QVBoxLayout*>(right->layout())->addStretch(1);

    columns->addWidget(left, 1, Qt::AlignTop);
    columns->addWidget(right, 1, Qt::AlignTop);
    return pvd::scrollArea(QStringLiteral("provisioning.creation.scroll"), body);
}

// What happens next, "Deny" and the authorise button.
QHBoxLayout* ProvisioningCreationSheet::buildFooter() {
    // Of the two buttons made here, apply() updates the title and state of the create button
    // alone; the deny button keeps the look it gets here.
    QHBoxLayout* footer = pvd::line();
    QLabel* next =
        pvd::label(qText(content_.footerNote), kit::V::meta.font(), kit::V::secondaryText, true);
    next->setObjectName(QStringLiteral("provisioning.creation.footer"));
    footer->addWidget(next, 1);
    footer->addSpacing(8);
    auto* denyButton = new kit::SecondaryButton(qText(ProvisioningCreationContent::denyTitle));
    denyButton->setObjectName(QStringLiteral("provisioning.creation.deny"));
    denyButton->setAccessibleDescription(qText(ProvisioningCreationContent::denyHint));
    connect(denyButton, &QAbstractButton::clicked, this, [this] { deny(); });
    footer->addWidget(denyButton);
    button_ = new kit::PrimaryButton(qText(content_.buttonTitle));
    button_->setObjectName(QStringLiteral("provisioning.creation.create"));
    connect(button_, &QAbstractButton::clicked, this, [this] { submit(); });
    footer->addWidget(button_);
    return footer;
}

// Called from the constructor and again on every show, so a label the owner emptied is suggested
// anew when the sheet comes back, while any other text is kept. Setting the text runs the edit
// handler, which copies it into input_.
void ProvisioningCreationSheet::seed() {
    // A label of blanks counts as filled: only an empty one is seeded.
    if (label_->text().isEmpty()) {
        label_->setText(qText(ProvisioningCreationContent::seededLabel(card_)));
        // The start of a long seeded label shows, not its end.
        label_->setCursorPosition(0);
    }
}

void ProvisioningCreationSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    seed();
    // The caret starts in the account field once the sheet is on screen.
    QPointer<QLineEdit> account = account_;
    // A zero timer fires from the event loop after the show event has been handled, so the focus
    // is not lost to whatever showing the sheet sets. With the sheet as context the call is
    // dropped if the sheet is destroyed first.
    QTimer::singleShot(0, this, [account] {
        if (account) {
            account->setFocus(Qt::OtherFocusReason);
        }
    });
}

// Computes everything shown from the card and input_, then updates the token name, the refusal and
// the create button. It runs on every keystroke, so it touches the refusal widget only when the
// message really differs.
void ProvisioningCreationSheet::apply() {
    content_ = ProvisioningCreationContent::of(card_, input_);
    tokenName_->setText(qText(content_.tokenNameLine));
    // Going from no message to "A" adds a widget, from "A" to "A" leaves it in place, from "A" to
    // "B" swaps it, and from "B" to none removes it without a successor.
    if (content_.refusal != shownRefusal_) {
        if (refusal_) {
            // Deletion waits for the event loop. Hiding the old message as well keeps it from
            // standing next to the new one until then.
            refusal_->deleteLater();
            refusal_->hide();
        }
        if (content_.refusal) {
            auto* error = new kit::InlineError(qText(*content_.refusal));
            error->setObjectName(QStringLiteral("provisioning.creation.refusal"));
            error->setAccessibleName(qText(*content_.refusal));
            refusalSlot_->addWidget(error);
            // Shown at once, not on the layout's next turn, so the line follows the keystroke.
            error->setVisible(true);
            refusal_ = error;
        }
        // Recorded for an absent refusal too; otherwise the same message coming back later would
        // count as already shown.
        shownRefusal_ = content_.refusal;
    }
    pvd::setButtonTitle(button_, content_.buttonTitle);
    kit::setButtonEnabled(button_, content_.buttonEnabled);
}

// Checks the content first, then turns the input into a typed target and label, and only then
// marks the sheet as submitting. Each early return leaves the sheet exactly as it was.
void ProvisioningCreationSheet::submit() {
    if (!content_.buttonEnabled || !answers_.authorize) {
        return;
    }
    CloudflareTokenTarget target;
    std::string validated;
    // Both conversions can reject the input by throwing. They run before the flag is raised, so a
    // rejection needs no undoing.
    try {
        target = ProvisioningCreationContent::target(card_, input_);
        validated = ProvisioningCreationContent::validatedLabel(input_);
    } catch (const std::exception&) {
        return;
    }
    // As in the selection sheet, this has to precede the call, because the answer may arrive
    // before authorize() returns.
    input_.submitting = true;
    apply();
    QPointer<ProvisioningCreationSheet> self = this;
    answers_.authorize(card_.id, target, validated, [self](bool created) {
        if (!self) {
            return;
        }
        // A failed creation lowers the flag and keeps the typed values, so the owner can correct
        // them and submit again. Success closes the sheet as the very last step.
        self->input_.submitting = false;
        self->apply();
        if (created) {
            self->dismissSheet();
        }
    });
}

// Does not wait for a result: the denial is handed over and the sheet closes. The answer goes
// first, since dismissing may end the sheet and card_ with it.
void ProvisioningCreationSheet::deny() {
    if (answers_.deny) {
        answers_.deny(card_.id);
    }
    dismissSheet();
}


// --- Resolution sheet -----------------------------------------------------------------

QWidget* ProvisioningResolutionSheet::make(ProvisioningAnswers answers,
                                           const ProvisioningRequestCard& card,
                                           std::function<void()> dismiss) {
    // One step has its own sheet and every other step gets the selection sheet. size() repeats
    // this test, so a new kind of sheet needs a branch in both or it would open at the wrong size.
    if (card.step == PendingProvisioning::Step::creationAuthorization) {
        return new ProvisioningCreationSheet(std::move(answers), card, std::move(dismiss));
    }
    return new ProvisioningSelectionSheet(std::move(answers), card, std::move(dismiss));
}

QWidget* ProvisioningResolutionSheet::make(WorkspaceModel& model,
                                           const ProvisioningRequestCard& card,
                                           std::function<void()> dismiss) {
    // Convenience for callers that have the model: it wraps the model in answer closures and
    // leaves the choice of sheet to the overload above.
    return make(ProvisioningAnswers::of(model), card, std::move(dismiss));
}

// Can be asked before any sheet exists, because it needs just the card's step and the fixed sizes
// of the two classes.
QSize ProvisioningResolutionSheet::size(const ProvisioningRequestCard& card) {
    if (card.step == PendingProvisioning::Step::creationAuthorization) {
        return {ProvisioningCreationSheet::width, ProvisioningCreationSheet::height};
    }
    return {ProvisioningSelectionSheet::width, ProvisioningSelectionSheet::height};
}

// --- Provisioned resource row -----------------------------------------------------------

ProvisionedResourceRowView::ProvisionedResourceRowView(const ProvisionedResourceRow& row,
                                                       std::function<void()> revoke,
                                                       QWidget* parent)
    : QWidget(parent), content_(ProvisionedResourceRowContent::of(row, static_cast<bool>(revoke))) {
    // Like the request row, this is built once and never updated. The content is told whether a
    // revoke action exists, so its wording can agree with the button below being there or not.
    setObjectName(QStringLiteral("provisioned.row.") + qText(row.id.toString()));
    setAccessibleName(qText(content_.accessibilityLabel));
    kit::accessibility::mark(this, kit::accessibility::Mark::Container);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // One colour serves both the icon and the status chip, so the two cannot disagree about the
    // state of the resource.
    const QColor tint = pvd::tint(content_.tint);

    QLabel* icon = pvd::label(desktop::symbolText(content_.symbol), desktop::Fonts::symbols(10), tint);
    icon->setObjectName(QStringLiteral("provisioned.row.icon"));
    kit::accessibility::mark(icon, kit::accessibility::Mark::Hidden);
    layout->addWidget(icon, 0, Qt::AlignTop);

    QWidget* texts = kit::columnHolder(1);
    auto* textLayout = static_cast<QVBoxLayout*>(texts->layout());
    QHBoxLayout* titleLine = pvd::line();
    QLabel* name = pvd::label(qText(content_.label), kit::V::meta.font(), kit::V::text);
    name->setObjectName(QStringLiteral("provisioned.row.label"));
    titleLine->addWidget(name);
    auto* status = new kit::Chip(qText(content_.status), tint);
    status->setObjectName(QStringLiteral("provisioned.row.status"));
    titleLine->addWidget(status);
    titleLine->addStretch(1);
    textLayout->addLayout(titleLine);
    QLabel* detail = pvd::smallNote(qText(content_.detail));
    detail->setObjectName(QStringLiteral("provisioned.row.detail"));
    // The detail can be selected with the mouse and copied, unlike the other lines of the row.
    detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    textLayout->addWidget(detail);
    if (content_.effect) {
        QLabel* effect = pvd::smallNote(qText(*content_.effect));
        effect->setObjectName(QStringLiteral("provisioned.row.effect"));
        textLayout->addWidget(effect);
    }
    // "warning" is the one tint name recognised here; any other value falls back to the secondary
    // text colour.
    if (content_.custodyNote) {
        QLabel* custody = pvd::smallNote(
            qText(*content_.custodyNote),
            content_.custodyTint == "warning" ? kit::V::warning : kit::V::secondaryText);
        custody->setObjectName(QStringLiteral("provisioned.row.custody"));
        textLayout->addWidget(custody);
    }
    layout->addWidget(texts, 1);
    layout->addSpacing(8);
    // No revoke action means no button at all, not a disabled one. The handler keeps its own copy,
    // already known to be callable.
    if (revoke) {
        auto* button = new kit::SecondaryButton(qText(ProvisionedResourceRowContent::revokeTitle));
        button->setObjectName(QStringLiteral("provisioned.row.revoke"));
        button->setAccessibleName(qText(content_.revokeAccessibilityLabel));
        button->setAccessibleDescription(qText(content_.revokeHint));
        connect(button, &QAbstractButton::clicked, this, [revoke] { revoke(); });
        layout->addWidget(button, 0, Qt::AlignTop);
    }
}

// --- Owner-started provisioning sheet ---------------------------------------------------

ProvisionRequestSheet::ProvisionRequestSheet(WorkspaceModel& model, const UUID& projectID,
                                             std::function<void()> dismiss, QWidget* parent)
    : ProvisioningSheet(std::move(dismiss), parent),
      model_(&model),
      projectID_(projectID),
      input_(ProvisionRequestContent::initial()) {
    using Content = ProvisionRequestContent;
    // All fixed parts are built once and apply() then shows, hides or refills them. The creation
    // and outcome panels are the exception: they are made on demand and placed in two slots kept
    // for them.
    setObjectName(QStringLiteral("provisioning.provision"));
    setAccessibleName(qText(Content::title));
    // The sheet may be resized between these bounds; what does not fit scrolls in the body while
    // the header and footer stay put.
    setMinimumSize(440, 380);
    setMaximumSize(width, 640);
    QVBoxLayout* layout = column();

    // Header.
    QWidget* header = kit::columnHolder(8);
    QHBoxLayout* titleLine = pvd::line();
    QLabel* title = pvd::label(qText(Content::title), kit::V::screenTitle.font(), kit::V::text);
    kit::accessibility::mark(title, kit::accessibility::Mark::Heading);
    titleLine->addWidget(title);
    titleLine->addStretch(1);
    // Never disabled: the owner may close while a request is in flight.
    auto* close = new kit::SecondaryButton(qText(Content::closeTitle));
    close->setObjectName(QStringLiteral("provisioning.provision.close"));
    connect(close, &QAbstractButton::clicked, this, [this] { dismissSheet(); });
    titleLine->addWidget(close);
    static_cast<QVBoxLayout*>(header->layout())->addLayout(titleLine);
    header->layout()->addWidget(
        pvd::label(qText(Content::intro), kit::V::meta.font(), kit::V::secondaryText, true));
    layout->addWidget(header);

    // The scroll area: the missing-environment note, or the form and the panels.
    QWidget* body = kit::columnHolder(16);
    body->layout()->setContentsMargins(0, 0, 0, 12);
    auto* missing = new kit::InlineError(qText(Content::noCloudEnvironment));
    missing->setObjectName(QStringLiteral("provisioning.provision.missing"));
    missing->setAccessibleName(qText(Content::noCloudEnvironment));
    // The note and the form both exist from the start, and apply() shows one of them. Hiding the
    // form instead of removing it keeps the pickers alive when the environments disappear and
    // return.
    missing_ = missing;
    body->layout()->addWidget(missing_);

    auto* form = pvd::panel(12);
    form->setObjectName(QStringLiteral("provisioning.provision.form"));
    form_ = form;
    form->contentLayout()->addWidget(pvd::panelHeader(qText(Content::formTitle)));
    environmentPicker_ = pvd::picker(QStringLiteral("provisioning.provision.environment"),
                                     qText(Content::environmentCaption));
    providerPicker_ = pvd::picker(QStringLiteral("provisioning.provision.provider"),
                                  qText(Content::providerCaption));
    capabilityPicker_ = pvd::picker(QStringLiteral("provisioning.provision.capability"),
                                    qText(Content::capabilityCaption));
    form->contentLayout()->addWidget(
        pvd::fieldRow(qText(Content::environmentCaption), environmentPicker_));
    form->contentLayout()->addWidget(
        pvd::fieldRow(qText(Content::providerCaption), providerPicker_));
    form->contentLayout()->addWidget(
        pvd::fieldRow(qText(Content::capabilityCaption), capabilityPicker_));
    noConnection_ = pvd::label(QString(), kit::V::meta.font(), kit::V::warning, true);
    noConnection_->setObjectName(QStringLiteral("provisioning.provision.noConnection"));
    form->contentLayout()->addWidget(noConnection_);
    productionWarning_ =
        pvd::label(qText(Content::productionWarning), kit::V::meta.font(), kit::V::danger, true);
    productionWarning_->setObjectName(QStringLiteral("provisioning.provision.production"));
    form->contentLayout()->addWidget(productionWarning_);
    body->layout()->addWidget(form_);

    // Two separate slots keep the creation panel above the outcome, in whatever order the panels
    // are later replaced.
    creationSlot_ = new QVBoxLayout;
    creationSlot_->setContentsMargins(0, 0, 0, 0);
    static_cast<QVBoxLayout*>(body->layout())->addLayout(creationSlot_);
    outcomeSlot_ = new QVBoxLayout;
    outcomeSlot_->setContentsMargins(0, 0, 0, 0);
    static_cast<QVBoxLayout*>(body->layout())->addLayout(outcomeSlot_);
    static_cast<QVBoxLayout*>(body->layout())->addStretch(1);
    QScrollArea* scroll = pvd::scrollArea(QStringLiteral("provisioning.provision.scroll"), body);
    // Overrides the shared as-needed policy. With the bar permanently there, the content keeps its
    // width when a panel appears and makes the body taller than the view.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(scroll, 1);

    // Footer.
    QHBoxLayout* footer = pvd::line();
    footer->addStretch(1);
    button_ = new kit::PrimaryButton(qText(Content::provisionTitle));
    button_->setObjectName(QStringLiteral("provisioning.provision.submit"));
    connect(button_, &QAbstractButton::clicked, this, [this] { submit(); });
    footer->addWidget(button_);
    layout->addLayout(footer);

    // activated fires for a choice made by the owner and not for an index set from code. That is
    // what lets apply() refill the pickers without starting another round of choosing.
    connect(environmentPicker_, &QComboBox::activated, this,
            [this](int index) { chooseEnvironment(static_cast<std::size_t>(index)); });
    connect(providerPicker_, &QComboBox::activated, this,
            [this](int index) { chooseProvider(static_cast<std::size_t>(index)); });
    connect(capabilityPicker_, &QComboBox::activated, this,
            [this](int index) { chooseCapability(static_cast<std::size_t>(index)); });
    connect(&model, &WorkspaceModel::changed, this, [this](WorkspaceModel::Aspects aspects) {
        // Other aspects of the model do not feed this sheet's content, so they cause no work. A
        // state change can add or remove environments, so everything is computed again.
        if (aspects.testFlag(WorkspaceModel::StateAspect)) {
            apply();
        }
    });
    // Comes after all widgets and slots exist, since it writes to nearly all of them.
    apply();
}

// The index counts within content_, the same list apply() last put into the picker, so position
// and entry match. One past the end is ignored, and so is a negative one: -1 becomes the largest
// size_t when cast.
void ProvisionRequestSheet::chooseEnvironment(std::size_t index) {
    if (index < content_.environmentChoices.size()) {
        input_.environmentID = content_.environmentChoices[index].id;
        apply();
    }
}

void ProvisionRequestSheet::chooseProvider(std::size_t index) {
    if (index < content_.providerChoices.size()) {
        // Unlike the other two pickers this goes through the content type and hands it the whole
        // input, so the rules for switching provider stay there and not in the widget.
        ProvisionRequestContent::chooseProvider(input_, content_.providerChoices[index]);
        apply();
    }
}

void ProvisionRequestSheet::chooseCapability(std::size_t index) {
    if (index < content_.capabilityChoices.size()) {
        input_.capability = content_.capabilityChoices[index].capability;
        apply();
    }
}

// Defaults are applied on every show against the document as it is then, so a sheet that is
// reopened takes in what changed meanwhile. Without a model that step is skipped and the sheet is
// still drawn.
void ProvisionRequestSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (model_) {
        ProvisionRequestContent::applyDefaults(input_, model_->state(), projectID_);
    }
    apply();
}

// Sends the request described by the pickers and then stays open, unlike the two answer sheets:
// the result is shown in a panel of the sheet itself.
void ProvisionRequestSheet::submit() {
    if (!content_.buttonEnabled || !model_) {
        return;
    }
    const std::optional<ProvisioningRequest> request =
        ProvisionRequestContent::request(input_, projectID_);
    if (!request) {
        return;
    }
    // The notice names what was asked at the press, whatever the pickers say later.
    const ProvisioningCapability capability = *input_.capability;
    const Provider provider = input_.provider;
    // Raised before the model is called, for the same reason as in the answer sheets: the
    // completion may come back at once.
    input_.submitting = true;
    apply();
    QPointer<ProvisionRequestSheet> self = this;
    // The first callback turns an outcome into a notice and captures two plain values, so it works
    // even after the sheet is closed. The second updates the sheet and does nothing once the sheet
    // is gone.
    model_->provision(
        *request,
        [capability, provider](const ProvisioningOutcome& outcome) {
            return ProvisionRequestContent::notice(capability, provider, outcome);
        },
        [self](std::optional<ProvisioningOutcome> outcome) {
            if (!self) {
                return;
            }
            // A failure removes the answer shown before; the error is the model's.
            self->input_.outcome = std::move(outcome);
            self->input_.submitting = false;
            self->apply();
        });
}

// Rebuilds the content from the input, the document and the project, then brings every widget in
// line with it. It is called after each choice, on show, around a submission and on model changes,
// so running it twice in a row must leave the sheet unchanged; the comparisons below see to that.
void ProvisionRequestSheet::apply() {
    using Content = ProvisionRequestContent;
    // Stands in for the document when the model is gone. It is static so that the reference bound
    // to it stays valid and no empty document is built on each call.
    static const QuorvaneMetadata empty;
    const QuorvaneMetadata& document = model_ ? model_->state() : empty;
    content_ = Content::of(input_, document, projectID_);
    missing_->setVisible(!content_.hasEnvironments);
    form_->setVisible(content_.hasEnvironments);

    QStringList environments;
    for (const Content::EnvironmentChoice& choice : content_.environmentChoices) {
        environments.push_back(qText(choice.title));
    }
    pvd::setItems(environmentPicker_, environments, content_.chosenEnvironment);
    QStringList providers;
    // The content gives positions for the environment and the capability but not for the provider,
    // so that one is found by comparison. If the current provider is not offered, the position
    // stays unset and the picker shows no choice.
    std::optional<std::size_t> chosenProvider;
    for (std::size_t i = 0; i < content_.providerChoices.size(); ++i) {
        providers.push_back(qText(content_.providerChoices[i].title()));
        if (content_.providerChoices[i] == input_.provider) {
            chosenProvider = i;
        }
    }
    pvd::setItems(providerPicker_, providers, chosenProvider);
    QStringList capabilities;
    for (const Content::CapabilityChoice& choice : content_.capabilityChoices) {
        capabilities.push_back(qText(choice.title));
    }
    pvd::setItems(capabilityPicker_, capabilities, content_.chosenCapability);
    productionWarning_->setVisible(content_.showsProductionWarning);
    // The text is cleared along with hiding the label, so no old message can show when it next
    // becomes visible.
    noConnection_->setText(qText(content_.noConnection.value_or(std::string())));
    noConnection_->setVisible(content_.noConnection.has_value());

    // Without environments the form is hidden, so the panel that belongs to it is dropped as well,
    // whatever the content holds.
    const std::optional<Content::Creation> creation =
        content_.hasEnvironments ? content_.creation : std::nullopt;
    // The panel is replaced only when its content differs from what is shown. A document change
    // elsewhere in the project therefore leaves it untouched and does not make it flicker.
    if (creation != shownCreation_) {
        if (creation_) {
            // Hidden right away because deleteLater() takes effect in a later turn of the event
            // loop, and the old panel would otherwise sit above its replacement until then.
            creation_->hide();
            creation_->deleteLater();
        }
        if (creation) {
            auto* panel = pvd::panel(8);
            panel->setObjectName(QStringLiteral("provisioning.provision.creation"));
            panel->contentLayout()->addWidget(pvd::panelHeader(qText(Content::creationTitle)));
            panel->contentLayout()->addWidget(new LabeledProvisioningRow(
                std::string(Content::templateCaption), creation->templateName, Content::labelWidth));
            panel->contentLayout()->addWidget(
                pvd::label(qText(creation->effect), kit::V::meta.font(), kit::V::text, true));
            panel->contentLayout()->addWidget(pvd::smallNote(qText(Content::creationNote)));
            creationSlot_->addWidget(panel);
            // Shown at once, not on the layout's next turn.
            panel->setVisible(true);
            creation_ = panel;
        }
        // Also stored when there is no panel, so that the next creation counts as new.
        shownCreation_ = creation;
    }

    const std::optional<Content::Outcome> outcome =
        content_.hasEnvironments ? content_.outcome : std::nullopt;
    // Follows the same steps as the creation panel: compare, hide the old one, build the new one,
    // remember what is shown. An outcome equal to the last one keeps its panel.
    if (outcome != shownOutcome_) {
        if (outcome_) {
            outcome_->hide();
            outcome_->deleteLater();
        }
        if (outcome) {
            auto* panel = pvd::panel(8);
            panel->setObjectName(QStringLiteral("provisioning.provision.outcome"));
            kit::Chip* status = pvd::chip({outcome->status, outcome->statusTint, ""});
            status->setObjectName(QStringLiteral("provisioning.provision.status"));
            panel->contentLayout()->addWidget(
                pvd::panelHeader(qText(Content::outcomeTitle), status));
            QLabel* next =
                pvd::label(qText(outcome->nextStep), kit::V::body.font(), kit::V::text, true);
            next->setObjectName(QStringLiteral("provisioning.provision.nextStep"));
            panel->contentLayout()->addWidget(next);
            // The operations line and the waiting sentence are independent of each other, so an
            // outcome may show both, one or neither.
            if (outcome->operationsLine) {
                QLabel* operations = pvd::label(qText(*outcome->operationsLine),
                                                kit::V::meta.font(), kit::V::secondaryText, true);
                operations->setObjectName(QStringLiteral("provisioning.provision.operations"));
                panel->contentLayout()->addWidget(operations);
            }
            if (outcome->showsWaiting) {
                QLabel* waiting = pvd::label(qText(Content::waitingSentence), kit::V::meta.font(),
                                             kit::V::warning, true);
                waiting->setObjectName(QStringLiteral("provisioning.provision.waiting"));
                panel->contentLayout()->addWidget(waiting);
            }
            outcomeSlot_->addWidget(panel);
            panel->setVisible(true);
            outcome_ = panel;
        }
        shownOutcome_ = outcome;
    }
    // The title and the enabled state come from the same content value as the panels, and submit()
    // tests that very value, so the button and the check behind it agree.
    pvd::setButtonTitle(button_, content_.buttonTitle);
    kit::setButtonEnabled(button_, content_.buttonEnabled);
}


}  // namespace quorvane::pages
