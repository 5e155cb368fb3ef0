#include "QuorvaneWindow/pages/provisioning/ProvisioningViews.hpp"

#include <QComboBox>
#include <QFrame>
#include <QGraphicsOpacityEffect>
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
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/V1Chrome.hpp"
#include "QuorvaneWindow/kit/V1Rows.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"

namespace quorvane::pages {

namespace provisioning_views_detail {

using kit::accessibility::Mark;

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}
QString qt(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QLabel* label(const QString& text, const QFont& font, const QColor& colour, bool wraps = false) {
    auto* line = new QLabel(text);
    line->setTextFormat(Qt::PlainText);
    line->setFont(font);
    kit::setTextColour(line, colour);
    line->setWordWrap(wraps);
    return line;
}

// The 10-point notes under a panel's rows.
QLabel* smallNote(const QString& text, const QColor& colour = kit::V::secondaryText) {
    return label(text, kit::systemFont(10), colour, true);
}

QColor tint(const std::string& name) {
    if (name == "danger") {
        return kit::V::danger;
    }
    if (name == "warning") {
        return kit::V::warning;
    }
    if (name == "accent") {
        return kit::V::accent;
    }
    return kit::V::neutral;
}

kit::Chip* chip(const ProvisioningChip& shown) {
    std::optional<kit::Chip::Symbol> symbol;
    if (!shown.symbol.empty()) {
        symbol = kit::Chip::Symbol{desktop::symbolText(shown.symbol),
                                   QString::fromLatin1(desktop::Fonts::symbolFamily)};
    }
    return new kit::Chip(qt(shown.text), tint(shown.tint), symbol);
}

QHBoxLayout* line(int spacing = 8) {
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QWidget* column(int spacing) {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return holder;
}

kit::Panel* panel(int spacing) {
    auto* made = new kit::Panel(16);
    made->contentLayout()->setSpacing(spacing);
    return made;
}

// The kit's buttons draw the same whether enabled or not; a disabled one is dimmed so that
// it does not look pressable.
void setEnabledLook(QWidget* button, bool enabled) {
    button->setEnabled(enabled);
    auto* dim = qobject_cast<QGraphicsOpacityEffect*>(button->graphicsEffect());
    if (dim == nullptr) {
        dim = new QGraphicsOpacityEffect(button);
        button->setGraphicsEffect(dim);
    }
    dim->setOpacity(enabled ? 1.0 : 0.45);
}

void setButtonTitle(kit::StyledButton* button, const std::string& title) {
    if (button->text() != qt(title)) {
        button->setText(qt(title));
        button->updateGeometry();
    }
}

// A one-line text cut in the middle when it does not fit, so both names stay readable.
class MiddleElided : public QLabel {
  public:
    MiddleElided(const QString& text, const QFont& font, const QColor& colour) : full_(text) {
        setTextFormat(Qt::PlainText);
        setFont(font);
        kit::setTextColour(this, colour);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(text);
    }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(full_), QLabel::sizeHint().height()};
    }
    const QString& fullText() const { return full_; }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, width()));
    }

  private:
    QString full_;
};

// A scroll area of the sheets: no frame, a visible dark vertical bar, no horizontal one.
QScrollArea* scrollArea(const QString& name, QWidget* body) {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(name);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    kit::darkScrollBar(scroll->verticalScrollBar());
    scroll->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    scroll->setWidget(body);
    kit::focusFollowingScroll(scroll);
    return scroll;
}

// One offered vault item as a radio card: the raised surface with an accent border when
// selected, the hairline otherwise.
class ChoiceCard : public kit::CardButton {
  public:
    ChoiceCard() : kit::CardButton(8) { kit::focusRing(this, 8); }
    void setSelected(bool selected) {
        selected_ = selected;
        update();
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            const QRectF bounds = rect();
            kit::fillSquircle(painter, bounds, 8, kit::V::raised);
            QColor border = selected_ ? QColor(kit::V::accent) : kit::V::hairline;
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
    caption->setFixedWidth(86);
    layout->addWidget(caption, 0, Qt::AlignVCenter);
    layout->addWidget(content, 1);
    row->setAccessibleName(title);
    kit::accessibility::mark(row, Mark::Container);
    content->setAccessibleName(title);
    return row;
}

QLineEdit* textField(const QString& prompt, const QFont& font, const QString& name) {
    auto* field = new QLineEdit;
    field->setObjectName(name);
    field->setPlaceholderText(prompt);
    kit::applyV1TextFieldStyle(field);
    field->setFont(font);
    return field;
}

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
    QPalette palette = box->palette();
    palette.setColor(QPalette::Base, kit::V1::surface);
    palette.setColor(QPalette::Window, kit::V1::surface);
    palette.setColor(QPalette::Button, kit::V1::surfaceHover);
    palette.setColor(QPalette::Text, kit::V1::text);
    palette.setColor(QPalette::WindowText, kit::V1::text);
    palette.setColor(QPalette::ButtonText, kit::V1::text);
    palette.setColor(QPalette::Highlight, kit::V1::accent);
    palette.setColor(QPalette::HighlightedText, kit::V1::onAccent);
    box->setPalette(palette);
    box->setFont(kit::V::body.font());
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
    const QSignalBlocker quiet(box);
    if (shown != titles) {
        box->clear();
        box->addItems(titles);
    }
    box->setCurrentIndex(chosen ? static_cast<int>(*chosen) : -1);
}

}  // namespace provisioning_views_detail

// Named, not opened: the unity build compiles other pages after this file.
namespace pvd = provisioning_views_detail;

// --- Answers --------------------------------------------------------------------------

ProvisioningAnswers ProvisioningAnswers::of(WorkspaceModel& model) {
    QPointer<WorkspaceModel> target = &model;
    ProvisioningAnswers answers;
    answers.select = [target](const UUID& request, const UUID& item, const std::string& label,
                              std::function<void(bool)> done) {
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
    QLabel* name = pvd::label(pvd::qt(labelText), kit::V::meta.font(), kit::V::secondaryText, true);
    name->setFixedWidth(static_cast<int>(labelWidth));
    name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    value_ = pvd::label(pvd::qt(valueText), kit::V::meta.font(), kit::V::text, true);
    value_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    value_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(name, 0, Qt::AlignTop);
    layout->addWidget(value_, 1, Qt::AlignTop);
    setAccessibleName(pvd::qt(labelText) + QStringLiteral(", ") + pvd::qt(valueText));
    kit::accessibility::mark(this, kit::accessibility::Mark::Element);
}

// --- Request row ----------------------------------------------------------------------

ProvisioningRequestRow::ProvisioningRequestRow(const ProvisioningRequestCard& card,
                                               std::function<void()> resolve,
                                               std::function<void()> deny, QWidget* parent)
    : QWidget(parent), content_(ProvisioningRowContent::of(card, static_cast<bool>(resolve))) {
    setObjectName(QStringLiteral("provisioning.row.") + pvd::qt(card.id.toString()));
    setAccessibleName(pvd::qt(content_.accessibilityLabel));
    kit::accessibility::mark(this, kit::accessibility::Mark::Container);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    QHBoxLayout* titleLine = pvd::line();
    QLabel* icon = pvd::label(desktop::symbolText(content_.symbol), desktop::Fonts::symbols(13),
                         kit::V::warning);
    icon->setObjectName(QStringLiteral("provisioning.row.icon"));
    kit::accessibility::mark(icon, kit::accessibility::Mark::Hidden);
    titleLine->addWidget(icon);
    QFont titleFont = kit::V::body.font();
    titleFont.setWeight(QFont::Medium);
    auto* title = new pvd::MiddleElided(pvd::qt(content_.title), titleFont, kit::V::text);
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

    layout->addWidget(pvd::label(pvd::qt(content_.stepTitle), kit::V::meta.font(), kit::V::text, true));
    // The capability line is a fixed text whose slug renders as code.
    auto* capability = new QLabel(pvd::qt(content_.capabilityMarkdown));
    capability->setObjectName(QStringLiteral("provisioning.row.capability"));
    capability->setTextFormat(Qt::MarkdownText);
    capability->setFont(kit::systemFont(10));
    kit::setTextColour(capability, kit::V::secondaryText);
    layout->addWidget(capability);
    if (content_.connectionLine) {
        QLabel* connection = pvd::smallNote(pvd::qt(*content_.connectionLine));
        connection->setObjectName(QStringLiteral("provisioning.row.connection"));
        layout->addWidget(connection);
    }
    layout->addWidget(pvd::smallNote(pvd::qt(content_.timeLine)));
    if (content_.unavailableReason) {
        QLabel* reason = pvd::smallNote(pvd::qt(*content_.unavailableReason), kit::V::danger);
        reason->setObjectName(QStringLiteral("provisioning.row.unavailable"));
        layout->addWidget(reason);
    }

    QHBoxLayout* actions = pvd::line();
    actions->addStretch(1);
    auto* denyButton = new kit::SecondaryButton(pvd::qt(ProvisioningRowContent::denyTitle));
    denyButton->setObjectName(QStringLiteral("provisioning.row.deny"));
    denyButton->setAccessibleName(pvd::qt(content_.denyAccessibilityLabel));
    denyButton->setAccessibleDescription(pvd::qt(ProvisioningRowContent::denyHint));
    connect(denyButton, &QAbstractButton::clicked, this, [deny] {
        if (deny) {
            deny();
        }
    });
    actions->addWidget(denyButton);
    if (resolve) {
        auto* answer = new kit::PrimaryButton(pvd::qt(content_.answerTitle));
        answer->setObjectName(QStringLiteral("provisioning.row.answer"));
        answer->setAccessibleDescription(pvd::qt(content_.answerHint));
        connect(answer, &QAbstractButton::clicked, this, [resolve] { resolve(); });
        actions->addWidget(answer);
    }
    layout->addLayout(actions);
}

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
    setObjectName(QStringLiteral("provisioning.section"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* surface = pvd::panel(8);
    outer->addWidget(surface);
    QVBoxLayout* layout = surface->contentLayout();

    QLabel* count = pvd::label(pvd::qt(content_.count), kit::V::meta.font(), kit::V::warning);
    count->setObjectName(QStringLiteral("provisioning.section.count"));
    auto* header = pvd::railHeader(pvd::qt(ProvisioningSectionContent::title), count);
    kit::accessibility::mark(header->titleLabel(), kit::accessibility::Mark::Heading);
    layout->addWidget(header);
    QLabel* explanation =
        pvd::label(pvd::qt(content_.explanation), kit::V::meta.font(), kit::V::secondaryText, true);
    explanation->setObjectName(QStringLiteral("provisioning.section.explanation"));
    layout->addWidget(explanation);
    for (const ProvisioningRequestCard& card : cards) {
        // A request that can only be denied gets no answer, and the host is not asked.
        std::function<void()> answer;
        if (card.isResolvable() && resolve) {
            answer = resolve(card);
        }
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
    : QWidget(parent),
      answers_(std::move(answers)),
      card_(std::move(card)),
      dismiss_(std::move(dismiss)),
      // A new sheet always opens on the first offered item.
      selected_(ProvisioningSelectionContent::defaultSelection(card_)),
      content_(ProvisioningSelectionContent::of(card_, selected_, false)) {
    setObjectName(QStringLiteral("provisioning.selection"));
    setAccessibleName(pvd::qt(ProvisioningSelectionContent::title));
    setFocusPolicy(Qt::StrongFocus);
    new SheetWindowModality(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    // Header.
    QWidget* header = pvd::column(8);
    QHBoxLayout* titleLine = pvd::line();
    QLabel* title = pvd::label(pvd::qt(ProvisioningSelectionContent::title), kit::V::screenTitle.font(),
                          kit::V::text);
    kit::accessibility::mark(title, kit::accessibility::Mark::Heading);
    titleLine->addWidget(title);
    titleLine->addStretch(1);
    titleLine->addWidget(pvd::chip({content_.remainingLabel, "warning", "clock"}));
    auto* cancel = new kit::SecondaryButton(pvd::qt(ProvisioningSelectionContent::cancelTitle));
    cancel->setObjectName(QStringLiteral("provisioning.selection.cancel"));
    connect(cancel, &QAbstractButton::clicked, this, [this] {
        if (dismiss_) {
            dismiss_();
        }
    });
    titleLine->addWidget(cancel);
    static_cast<QVBoxLayout*>(header->layout())->addLayout(titleLine);
    header->layout()->addWidget(pvd::label(pvd::qt(ProvisioningSelectionContent::cancelNote),
                                      kit::V::meta.font(), kit::V::secondaryText, true));
    layout->addWidget(header);

    // The three panels.
    QWidget* body = pvd::column(16);
    auto* request = pvd::panel(6);
    request->setObjectName(QStringLiteral("provisioning.selection.request"));
    request->contentLayout()->addWidget(
        pvd::railHeader(pvd::qt(ProvisioningSelectionContent::requestTitle)));
    pvd::addLines(request->contentLayout(), content_.request, ProvisioningSelectionContent::labelWidth);
    if (content_.showsProductionNote) {
        QLabel* production = pvd::label(pvd::qt(ProvisioningSelectionContent::productionNote),
                                   kit::V::meta.font(), kit::V::danger);
        production->setObjectName(QStringLiteral("provisioning.selection.production"));
        request->contentLayout()->addWidget(production);
    }
    body->layout()->addWidget(request);

    auto* resources = pvd::panel(8);
    resources->setObjectName(QStringLiteral("provisioning.selection.resources"));
    QLabel* count = pvd::label(pvd::qt(content_.choiceCount), kit::V::meta.font(), kit::V::secondaryText);
    count->setObjectName(QStringLiteral("provisioning.selection.count"));
    resources->contentLayout()->addWidget(
        pvd::railHeader(pvd::qt(ProvisioningSelectionContent::resourcesTitle), count));
    if (content_.choices.empty()) {
        QLabel* none = pvd::label(pvd::qt(ProvisioningSelectionContent::noChoices), kit::V::body.font(),
                             kit::V::warning, true);
        none->setObjectName(QStringLiteral("provisioning.selection.none"));
        resources->contentLayout()->addWidget(none);
    }
    for (const ProvisioningSelectionContent::Choice& choice : content_.choices) {
        auto* cardButton = new pvd::ChoiceCard;
        cardButton->setObjectName(QStringLiteral("provisioning.choice.") + pvd::qt(choice.id.toString()));
        cardButton->setAccessibleName(pvd::qt(choice.accessibilityLabel));
        auto* inner = new QHBoxLayout;
        inner->setContentsMargins(12, 12, 12, 12);
        inner->setSpacing(10);
        QLabel* mark = pvd::label(QString(), desktop::Fonts::symbols(13), kit::V::secondaryText);
        kit::accessibility::mark(mark, kit::accessibility::Mark::Hidden);
        inner->addWidget(mark, 0, Qt::AlignTop);
        QWidget* texts = pvd::column(4);
        QHBoxLayout* nameLine = pvd::line();
        nameLine->addWidget(pvd::label(pvd::qt(choice.label), kit::V::body.font(), kit::V::text));
        if (choice.showsCreatedChip) {
            nameLine->addWidget(
                pvd::chip({std::string(ProvisioningSelectionContent::createdChip), "accent", ""}));
        }
        nameLine->addStretch(1);
        static_cast<QVBoxLayout*>(texts->layout())->addLayout(nameLine);
        texts->layout()->addWidget(pvd::smallNote(pvd::qt(choice.detail)));
        // The card's own click counts wherever it lands, the texts included.
        texts->setAttribute(Qt::WA_TransparentForMouseEvents);
        inner->addWidget(texts, 1);
        cardButton->contentLayout()->addLayout(inner);
        kit::scrollsIntoViewWhenFocused(cardButton, cardButton->objectName());
        const UUID id = choice.id;
        connect(cardButton, &QAbstractButton::clicked, this, [this, id] { select(id); });
        resources->contentLayout()->addWidget(cardButton);
        choices_.push_back({id, cardButton, mark});
    }
    body->layout()->addWidget(resources);

    auto* binding = pvd::panel(8);
    binding->setObjectName(QStringLiteral("provisioning.selection.binding"));
    binding->contentLayout()->addWidget(
        pvd::railHeader(pvd::qt(ProvisioningSelectionContent::bindingTitle)));
    binding->contentLayout()->addWidget(
        pvd::label(pvd::qt(content_.stepDetail), kit::V::body.font(), kit::V::text, true));
    QLabel* operations =
        pvd::label(pvd::qt(content_.operationsLine), kit::V::meta.font(), kit::V::secondaryText, true);
    operations->setObjectName(QStringLiteral("provisioning.selection.operations"));
    binding->contentLayout()->addWidget(operations);
    binding->contentLayout()->addWidget(pvd::smallNote(pvd::qt(ProvisioningSelectionContent::valueNote)));
    body->layout()->addWidget(binding);
    static_cast<QVBoxLayout*>(body->layout())->addStretch(1);
    layout->addWidget(pvd::scrollArea(QStringLiteral("provisioning.selection.scroll"), body), 1);

    // Footer.
    QHBoxLayout* footer = pvd::line();
    footer->addWidget(pvd::label(pvd::qt(ProvisioningSelectionContent::footerNote), kit::V::meta.font(),
                            kit::V::secondaryText, true),
                      1);
    footer->addSpacing(8);
    button_ = new kit::PrimaryButton(pvd::qt(content_.buttonTitle));
    button_->setObjectName(QStringLiteral("provisioning.selection.select"));
    connect(button_, &QAbstractButton::clicked, this, [this] { submit(); });
    footer->addWidget(button_);
    layout->addLayout(footer);
    apply();
}

void ProvisioningSelectionSheet::select(const UUID& id) {
    selected_ = id;
    apply();
}

void ProvisioningSelectionSheet::submit() {
    if (!content_.buttonEnabled) {
        return;
    }
    const std::optional<ProvisioningChoiceRow> choice =
        ProvisioningSelectionContent::choice(card_, selected_);
    if (!choice || !answers_.select) {
        return;
    }
    submitting_ = true;
    apply();
    QPointer<ProvisioningSelectionSheet> self = this;
    // A sheet closed meanwhile is gone: the answer still reached the model, and the host's
    // newer sheet, if any, is not ours to close.
    answers_.select(card_.id, choice->id, choice->label, [self](bool resolved) {
        if (!self) {
            return;
        }
        self->submitting_ = false;
        self->apply();
        if (resolved && self->dismiss_) {
            self->dismiss_();
        }
    });
}

void ProvisioningSelectionSheet::apply() {
    content_ = ProvisioningSelectionContent::of(card_, selected_, submitting_);
    for (const ChoiceWidgets& widgets : choices_) {
        const bool selected = selected_ && *selected_ == widgets.id;
        static_cast<pvd::ChoiceCard*>(widgets.card)->setSelected(selected);
        widgets.mark->setText(desktop::symbolText(selected ? "largecircle.fill.circle" : "circle"));
        kit::setTextColour(widgets.mark, selected ? QColor(kit::V::accent) : kit::V::secondaryText);
        kit::accessibility::markChoice(static_cast<QAbstractButton*>(widgets.card), selected);
    }
    pvd::setButtonTitle(button_, content_.buttonTitle);
    pvd::setEnabledLook(button_, content_.buttonEnabled);
}

void ProvisioningSelectionSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kit::V::base);
}

void ProvisioningSelectionSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (dismiss_) {
            dismiss_();
        }
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        submit();
        return;
    }
    QWidget::keyPressEvent(event);
}

// --- Creation sheet -------------------------------------------------------------------

ProvisioningCreationSheet::ProvisioningCreationSheet(ProvisioningAnswers answers,
                                                     ProvisioningRequestCard card,
                                                     std::function<void()> dismiss,
                                                     QWidget* parent)
    : QWidget(parent),
      answers_(std::move(answers)),
      card_(std::move(card)),
      dismiss_(std::move(dismiss)),
      content_(ProvisioningCreationContent::of(card_, input_)) {
    setObjectName(QStringLiteral("provisioning.creation"));
    setAccessibleName(pvd::qt(content_.title));
    setFocusPolicy(Qt::StrongFocus);
    new SheetWindowModality(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    // Header.
    QWidget* header = pvd::column(8);
    QHBoxLayout* titleLine = pvd::line();
    QLabel* title = pvd::label(pvd::qt(content_.title), kit::V::screenTitle.font(), kit::V::text);
    title->setObjectName(QStringLiteral("provisioning.creation.title"));
    kit::accessibility::mark(title, kit::accessibility::Mark::Heading);
    titleLine->addWidget(title);
    titleLine->addStretch(1);
    titleLine->addWidget(pvd::chip({content_.remainingLabel, "warning", "clock"}));
    auto* cancel = new kit::SecondaryButton(pvd::qt(ProvisioningCreationContent::cancelTitle));
    cancel->setObjectName(QStringLiteral("provisioning.creation.cancel"));
    connect(cancel, &QAbstractButton::clicked, this, [this] {
        if (dismiss_) {
            dismiss_();
        }
    });
    titleLine->addWidget(cancel);
    static_cast<QVBoxLayout*>(header->layout())->addLayout(titleLine);
    if (content_.productionWarning) {
        QFont warningFont = kit::V::body.font();
        warningFont.setWeight(QFont::Medium);
        QLabel* warning = pvd::label(pvd::qt(*content_.productionWarning), warningFont, kit::V::danger, true);
        warning->setObjectName(QStringLiteral("provisioning.creation.production"));
        header->layout()->addWidget(warning);
    }
    header->layout()->addWidget(pvd::smallNote(pvd::qt(ProvisioningCreationContent::cancelNote)));
    layout->addWidget(header);

    // Two columns of panels.
    auto* body = new QWidget;
    auto* columns = new QHBoxLayout(body);
    columns->setContentsMargins(0, 0, 0, 12);
    columns->setSpacing(16);
    QWidget* left = pvd::column(16);
    QWidget* right = pvd::column(16);

    auto* request = pvd::panel(4);
    request->contentLayout()->addWidget(
        pvd::railHeader(pvd::qt(ProvisioningCreationContent::requestTitle)));
    pvd::addLines(request->contentLayout(), content_.request, ProvisioningCreationContent::labelWidth);
    request->contentLayout()->addWidget(pvd::smallNote(pvd::qt(ProvisioningCreationContent::requestNote)));
    left->layout()->addWidget(request);

    auto* policy = pvd::panel(8);
    policy->contentLayout()->addWidget(
        pvd::railHeader(pvd::qt(ProvisioningCreationContent::policyTitle)));
    pvd::addLines(policy->contentLayout(), content_.policy, ProvisioningCreationContent::labelWidth);
    policy->contentLayout()->addWidget(
        pvd::label(pvd::qt(content_.effect), kit::V::meta.font(), kit::V::text, true));
    policy->contentLayout()->addWidget(pvd::smallNote(pvd::qt(ProvisioningCreationContent::groupNote)));
    QLabel* narrower = pvd::smallNote(pvd::qt(content_.narrowerUse));
    narrower->setObjectName(QStringLiteral("provisioning.creation.narrower"));
    policy->contentLayout()->addWidget(narrower);
    left->layout()->addWidget(policy);
    static_cast<QVBoxLayout*>(left->layout())->addStretch(1);

    auto* target = pvd::panel(8);
    target->setObjectName(QStringLiteral("provisioning.creation.target"));
    target->contentLayout()->addWidget(
        pvd::railHeader(pvd::qt(ProvisioningCreationContent::targetTitle)));
    target->contentLayout()->addWidget(pvd::smallNote(pvd::qt(ProvisioningCreationContent::targetNote)));
    const QFont identifierFont = desktop::Fonts::monospace(kit::V::body.pixelSize);
    account_ = pvd::textField(pvd::qt(ProvisioningCreationContent::identifierPrompt), identifierFont,
                         QStringLiteral("provisioning.creation.account"));
    target->contentLayout()->addWidget(
        pvd::fieldRow(pvd::qt(ProvisioningCreationContent::accountCaption), account_));
    if (content_.showsZoneField) {
        zone_ = pvd::textField(pvd::qt(ProvisioningCreationContent::identifierPrompt), identifierFont,
                          QStringLiteral("provisioning.creation.zone"));
        target->contentLayout()->addWidget(
            pvd::fieldRow(pvd::qt(ProvisioningCreationContent::zoneCaption), zone_));
    }
    label_ = pvd::textField(pvd::qt(ProvisioningCreationContent::labelPrompt), kit::V::body.font(),
                       QStringLiteral("provisioning.creation.label"));
    target->contentLayout()->addWidget(
        pvd::fieldRow(pvd::qt(ProvisioningCreationContent::labelCaption), label_));
    tokenName_ = pvd::smallNote(QString());
    tokenName_->setObjectName(QStringLiteral("provisioning.creation.tokenName"));
    target->contentLayout()->addWidget(tokenName_);
    refusalSlot_ = new QVBoxLayout;
    refusalSlot_->setContentsMargins(0, 0, 0, 0);
    target->contentLayout()->addLayout(refusalSlot_);
    right->layout()->addWidget(target);

    auto* custody = pvd::panel(8);
    custody->contentLayout()->addWidget(
        pvd::railHeader(pvd::qt(ProvisioningCreationContent::custodyTitle)));
    QLabel* custodyText = pvd::label(pvd::qt(content_.custody), kit::V::body.font(), kit::V::text, true);
    custodyText->setObjectName(QStringLiteral("provisioning.creation.custody"));
    custody->contentLayout()->addWidget(custodyText);
    custody->contentLayout()->addWidget(pvd::smallNote(pvd::qt(ProvisioningCreationContent::custodyNote)));
    right->layout()->addWidget(custody);
    static_cast<QVBoxLayout*>(right->layout())->addStretch(1);

    columns->addWidget(left, 1, Qt::AlignTop);
    columns->addWidget(right, 1, Qt::AlignTop);
    layout->addWidget(pvd::scrollArea(QStringLiteral("provisioning.creation.scroll"), body), 1);

    // Footer.
    QHBoxLayout* footer = pvd::line();
    QLabel* next = pvd::label(pvd::qt(content_.footerNote), kit::V::meta.font(), kit::V::secondaryText, true);
    next->setObjectName(QStringLiteral("provisioning.creation.footer"));
    footer->addWidget(next, 1);
    footer->addSpacing(8);
    auto* denyButton = new kit::SecondaryButton(pvd::qt(ProvisioningCreationContent::denyTitle));
    denyButton->setObjectName(QStringLiteral("provisioning.creation.deny"));
    denyButton->setAccessibleDescription(pvd::qt(ProvisioningCreationContent::denyHint));
    connect(denyButton, &QAbstractButton::clicked, this, [this] { deny(); });
    footer->addWidget(denyButton);
    button_ = new kit::PrimaryButton(pvd::qt(content_.buttonTitle));
    button_->setObjectName(QStringLiteral("provisioning.creation.create"));
    connect(button_, &QAbstractButton::clicked, this, [this] { submit(); });
    footer->addWidget(button_);
    layout->addLayout(footer);

    const auto edited = [this] {
        input_.accountID = account_->text().toStdString();
        input_.zoneID = zone_ ? zone_->text().toStdString() : std::string();
        input_.label = label_->text().toStdString();
        apply();
    };
    connect(account_, &QLineEdit::textChanged, this, edited);
    if (zone_) {
        connect(zone_, &QLineEdit::textChanged, this, edited);
    }
    connect(label_, &QLineEdit::textChanged, this, edited);
    seed();
    apply();
}

void ProvisioningCreationSheet::seed() {
    // A label of blanks counts as filled: only an empty one is seeded.
    if (label_->text().isEmpty()) {
        label_->setText(pvd::qt(ProvisioningCreationContent::seededLabel(card_)));
        // The start of a long seeded label shows, not its end.
        label_->setCursorPosition(0);
    }
}

void ProvisioningCreationSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    seed();
    // The caret starts in the account field once the sheet is on screen.
    QPointer<QLineEdit> account = account_;
    QTimer::singleShot(0, this, [account] {
        if (account) {
            account->setFocus(Qt::OtherFocusReason);
        }
    });
}

void ProvisioningCreationSheet::apply() {
    content_ = ProvisioningCreationContent::of(card_, input_);
    tokenName_->setText(pvd::qt(content_.tokenNameLine));
    if (content_.refusal != shownRefusal_) {
        if (refusal_) {
            refusal_->deleteLater();
            refusal_->hide();
        }
        if (content_.refusal) {
            auto* error = new kit::InlineError(pvd::qt(*content_.refusal));
            error->setObjectName(QStringLiteral("provisioning.creation.refusal"));
            error->setAccessibleName(pvd::qt(*content_.refusal));
            refusalSlot_->addWidget(error);
            // Shown at once, not on the layout's next turn, so the line follows the keystroke.
            error->setVisible(true);
            refusal_ = error;
        }
        shownRefusal_ = content_.refusal;
    }
    pvd::setButtonTitle(button_, content_.buttonTitle);
    pvd::setEnabledLook(button_, content_.buttonEnabled);
}

void ProvisioningCreationSheet::submit() {
    if (!content_.buttonEnabled || !answers_.authorize) {
        return;
    }
    CloudflareTokenTarget target;
    std::string validated;
    try {
        target = ProvisioningCreationContent::target(card_, input_);
        validated = ProvisioningCreationContent::validatedLabel(input_);
    } catch (const std::exception&) {
        return;
    }
    input_.submitting = true;
    apply();
    QPointer<ProvisioningCreationSheet> self = this;
    answers_.authorize(card_.id, target, validated, [self](bool created) {
        if (!self) {
            return;
        }
        self->input_.submitting = false;
        self->apply();
        if (created && self->dismiss_) {
            self->dismiss_();
        }
    });
}

void ProvisioningCreationSheet::deny() {
    if (answers_.deny) {
        answers_.deny(card_.id);
    }
    if (dismiss_) {
        dismiss_();
    }
}

void ProvisioningCreationSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kit::V::base);
}

void ProvisioningCreationSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (dismiss_) {
            dismiss_();
        }
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        submit();
        return;
    }
    QWidget::keyPressEvent(event);
}

// --- Resolution sheet -----------------------------------------------------------------

QWidget* ProvisioningResolutionSheet::make(ProvisioningAnswers answers,
                                           const ProvisioningRequestCard& card,
                                           std::function<void()> dismiss) {
    if (card.step == PendingProvisioning::Step::creationAuthorization) {
        return new ProvisioningCreationSheet(std::move(answers), card, std::move(dismiss));
    }
    return new ProvisioningSelectionSheet(std::move(answers), card, std::move(dismiss));
}

QWidget* ProvisioningResolutionSheet::make(WorkspaceModel& model,
                                           const ProvisioningRequestCard& card,
                                           std::function<void()> dismiss) {
    return make(ProvisioningAnswers::of(model), card, std::move(dismiss));
}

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
    setObjectName(QStringLiteral("provisioned.row.") + pvd::qt(row.id.toString()));
    setAccessibleName(pvd::qt(content_.accessibilityLabel));
    kit::accessibility::mark(this, kit::accessibility::Mark::Container);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    const QColor tint = pvd::tint(content_.tint);

    QLabel* icon = pvd::label(desktop::symbolText(content_.symbol), desktop::Fonts::symbols(10), tint);
    icon->setObjectName(QStringLiteral("provisioned.row.icon"));
    kit::accessibility::mark(icon, kit::accessibility::Mark::Hidden);
    layout->addWidget(icon, 0, Qt::AlignTop);

    QWidget* texts = pvd::column(1);
    auto* textLayout = static_cast<QVBoxLayout*>(texts->layout());
    QHBoxLayout* titleLine = pvd::line();
    QLabel* name = pvd::label(pvd::qt(content_.label), kit::V::meta.font(), kit::V::text);
    name->setObjectName(QStringLiteral("provisioned.row.label"));
    titleLine->addWidget(name);
    auto* status = new kit::Chip(pvd::qt(content_.status), tint);
    status->setObjectName(QStringLiteral("provisioned.row.status"));
    titleLine->addWidget(status);
    titleLine->addStretch(1);
    textLayout->addLayout(titleLine);
    QLabel* detail = pvd::smallNote(pvd::qt(content_.detail));
    detail->setObjectName(QStringLiteral("provisioned.row.detail"));
    detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    textLayout->addWidget(detail);
    if (content_.effect) {
        QLabel* effect = pvd::smallNote(pvd::qt(*content_.effect));
        effect->setObjectName(QStringLiteral("provisioned.row.effect"));
        textLayout->addWidget(effect);
    }
    if (content_.custodyNote) {
        QLabel* custody = pvd::smallNote(pvd::qt(*content_.custodyNote),
                                         content_.custodyTint == "warning"
                                             ? kit::V::warning
                                             : kit::V::secondaryText);
        custody->setObjectName(QStringLiteral("provisioned.row.custody"));
        textLayout->addWidget(custody);
    }
    layout->addWidget(texts, 1);
    layout->addSpacing(8);
    if (revoke) {
        auto* button = new kit::SecondaryButton(pvd::qt(ProvisionedResourceRowContent::revokeTitle));
        button->setObjectName(QStringLiteral("provisioned.row.revoke"));
        button->setAccessibleName(pvd::qt(content_.revokeAccessibilityLabel));
        button->setAccessibleDescription(pvd::qt(content_.revokeHint));
        connect(button, &QAbstractButton::clicked, this, [revoke] { revoke(); });
        layout->addWidget(button, 0, Qt::AlignTop);
    }
}

// --- Owner-started provisioning sheet ---------------------------------------------------

ProvisionRequestSheet::ProvisionRequestSheet(WorkspaceModel& model, const UUID& projectID,
                                             std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent),
      model_(&model),
      projectID_(projectID),
      dismiss_(std::move(dismiss)),
      input_(ProvisionRequestContent::initial()) {
    using Content = ProvisionRequestContent;
    setObjectName(QStringLiteral("provisioning.provision"));
    setAccessibleName(pvd::qt(Content::title));
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(440, 380);
    setMaximumSize(width, 640);
    new SheetWindowModality(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    // Header.
    QWidget* header = pvd::column(8);
    QHBoxLayout* titleLine = pvd::line();
    QLabel* title = pvd::label(pvd::qt(Content::title), kit::V::screenTitle.font(), kit::V::text);
    kit::accessibility::mark(title, kit::accessibility::Mark::Heading);
    titleLine->addWidget(title);
    titleLine->addStretch(1);
    // Never disabled: the owner may close while a request is in flight.
    auto* close = new kit::SecondaryButton(pvd::qt(Content::closeTitle));
    close->setObjectName(QStringLiteral("provisioning.provision.close"));
    connect(close, &QAbstractButton::clicked, this, [this] {
        if (dismiss_) {
            dismiss_();
        }
    });
    titleLine->addWidget(close);
    static_cast<QVBoxLayout*>(header->layout())->addLayout(titleLine);
    header->layout()->addWidget(
        pvd::label(pvd::qt(Content::intro), kit::V::meta.font(), kit::V::secondaryText, true));
    layout->addWidget(header);

    // The scroll area: the missing-environment note, or the form and the panels.
    QWidget* body = pvd::column(16);
    body->layout()->setContentsMargins(0, 0, 0, 12);
    auto* missing = new kit::InlineError(pvd::qt(Content::noCloudEnvironment));
    missing->setObjectName(QStringLiteral("provisioning.provision.missing"));
    missing->setAccessibleName(pvd::qt(Content::noCloudEnvironment));
    missing_ = missing;
    body->layout()->addWidget(missing_);

    auto* form = pvd::panel(12);
    form->setObjectName(QStringLiteral("provisioning.provision.form"));
    form_ = form;
    form->contentLayout()->addWidget(pvd::panelHeader(pvd::qt(Content::formTitle)));
    environmentPicker_ = pvd::picker(QStringLiteral("provisioning.provision.environment"),
                                     pvd::qt(Content::environmentCaption));
    providerPicker_ = pvd::picker(QStringLiteral("provisioning.provision.provider"),
                                  pvd::qt(Content::providerCaption));
    capabilityPicker_ = pvd::picker(QStringLiteral("provisioning.provision.capability"),
                                    pvd::qt(Content::capabilityCaption));
    form->contentLayout()->addWidget(
        pvd::fieldRow(pvd::qt(Content::environmentCaption), environmentPicker_));
    form->contentLayout()->addWidget(pvd::fieldRow(pvd::qt(Content::providerCaption), providerPicker_));
    form->contentLayout()->addWidget(
        pvd::fieldRow(pvd::qt(Content::capabilityCaption), capabilityPicker_));
    productionWarning_ =
        pvd::label(pvd::qt(Content::productionWarning), kit::V::meta.font(), kit::V::danger, true);
    productionWarning_->setObjectName(QStringLiteral("provisioning.provision.production"));
    form->contentLayout()->addWidget(productionWarning_);
    body->layout()->addWidget(form_);

    creationSlot_ = new QVBoxLayout;
    creationSlot_->setContentsMargins(0, 0, 0, 0);
    static_cast<QVBoxLayout*>(body->layout())->addLayout(creationSlot_);
    outcomeSlot_ = new QVBoxLayout;
    outcomeSlot_->setContentsMargins(0, 0, 0, 0);
    static_cast<QVBoxLayout*>(body->layout())->addLayout(outcomeSlot_);
    static_cast<QVBoxLayout*>(body->layout())->addStretch(1);
    QScrollArea* scroll = pvd::scrollArea(QStringLiteral("provisioning.provision.scroll"), body);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(scroll, 1);

    // Footer.
    QHBoxLayout* footer = pvd::line();
    footer->addStretch(1);
    button_ = new kit::PrimaryButton(pvd::qt(Content::provisionTitle));
    button_->setObjectName(QStringLiteral("provisioning.provision.submit"));
    connect(button_, &QAbstractButton::clicked, this, [this] { submit(); });
    footer->addWidget(button_);
    layout->addLayout(footer);

    connect(environmentPicker_, &QComboBox::activated, this,
            [this](int index) { chooseEnvironment(static_cast<std::size_t>(index)); });
    connect(providerPicker_, &QComboBox::activated, this,
            [this](int index) { chooseProvider(static_cast<std::size_t>(index)); });
    connect(capabilityPicker_, &QComboBox::activated, this,
            [this](int index) { chooseCapability(static_cast<std::size_t>(index)); });
    connect(&model, &WorkspaceModel::changed, this, [this](WorkspaceModel::Aspects aspects) {
        if (aspects.testFlag(WorkspaceModel::StateAspect)) {
            apply();
        }
    });
    apply();
}

void ProvisionRequestSheet::chooseEnvironment(std::size_t index) {
    if (index < content_.environmentChoices.size()) {
        input_.environmentID = content_.environmentChoices[index].id;
        apply();
    }
}

void ProvisionRequestSheet::chooseProvider(std::size_t index) {
    if (index < content_.providerChoices.size()) {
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

void ProvisionRequestSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (model_) {
        ProvisionRequestContent::applyDefaults(input_, model_->state(), projectID_);
    }
    apply();
}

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
    input_.submitting = true;
    apply();
    QPointer<ProvisionRequestSheet> self = this;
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

void ProvisionRequestSheet::apply() {
    using Content = ProvisionRequestContent;
    static const QuorvaneMetadata empty;
    const QuorvaneMetadata& document = model_ ? model_->state() : empty;
    content_ = Content::of(input_, document, projectID_);
    missing_->setVisible(!content_.hasEnvironments);
    form_->setVisible(content_.hasEnvironments);

    QStringList environments;
    for (const Content::EnvironmentChoice& choice : content_.environmentChoices) {
        environments.push_back(pvd::qt(choice.title));
    }
    pvd::setItems(environmentPicker_, environments, content_.chosenEnvironment);
    QStringList providers;
    std::optional<std::size_t> chosenProvider;
    for (std::size_t i = 0; i < content_.providerChoices.size(); ++i) {
        providers.push_back(pvd::qt(content_.providerChoices[i].title()));
        if (content_.providerChoices[i] == input_.provider) {
            chosenProvider = i;
        }
    }
    pvd::setItems(providerPicker_, providers, chosenProvider);
    QStringList capabilities;
    for (const Content::CapabilityChoice& choice : content_.capabilityChoices) {
        capabilities.push_back(pvd::qt(choice.title));
    }
    pvd::setItems(capabilityPicker_, capabilities, content_.chosenCapability);
    productionWarning_->setVisible(content_.showsProductionWarning);

    const std::optional<Content::Creation> creation =
        content_.hasEnvironments ? content_.creation : std::nullopt;
    if (creation != shownCreation_) {
        if (creation_) {
            creation_->hide();
            creation_->deleteLater();
        }
        if (creation) {
            auto* panel = pvd::panel(8);
            panel->setObjectName(QStringLiteral("provisioning.provision.creation"));
            panel->contentLayout()->addWidget(pvd::panelHeader(pvd::qt(Content::creationTitle)));
            panel->contentLayout()->addWidget(new LabeledProvisioningRow(
                std::string(Content::templateCaption), creation->templateName, Content::labelWidth));
            panel->contentLayout()->addWidget(
                pvd::label(pvd::qt(creation->effect), kit::V::meta.font(), kit::V::text, true));
            panel->contentLayout()->addWidget(pvd::smallNote(pvd::qt(Content::creationNote)));
            creationSlot_->addWidget(panel);
            // Shown at once, not on the layout's next turn.
            panel->setVisible(true);
            creation_ = panel;
        }
        shownCreation_ = creation;
    }

    const std::optional<Content::Outcome> outcome =
        content_.hasEnvironments ? content_.outcome : std::nullopt;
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
            panel->contentLayout()->addWidget(pvd::panelHeader(pvd::qt(Content::outcomeTitle), status));
            QLabel* next = pvd::label(pvd::qt(outcome->nextStep), kit::V::body.font(), kit::V::text, true);
            next->setObjectName(QStringLiteral("provisioning.provision.nextStep"));
            panel->contentLayout()->addWidget(next);
            if (outcome->operationsLine) {
                QLabel* operations = pvd::label(pvd::qt(*outcome->operationsLine),
                                                kit::V::meta.font(), kit::V::secondaryText, true);
                operations->setObjectName(QStringLiteral("provisioning.provision.operations"));
                panel->contentLayout()->addWidget(operations);
            }
            if (outcome->showsWaiting) {
                QLabel* waiting = pvd::label(pvd::qt(Content::waitingSentence),
                                             kit::V::meta.font(), kit::V::warning, true);
                waiting->setObjectName(QStringLiteral("provisioning.provision.waiting"));
                panel->contentLayout()->addWidget(waiting);
            }
            outcomeSlot_->addWidget(panel);
            panel->setVisible(true);
            outcome_ = panel;
        }
        shownOutcome_ = outcome;
    }
    pvd::setButtonTitle(button_, content_.buttonTitle);
    pvd::setEnabledLook(button_, content_.buttonEnabled);
}

void ProvisionRequestSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kit::V::base);
}

void ProvisionRequestSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (dismiss_) {
            dismiss_();
        }
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        submit();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace quorvane::pages
