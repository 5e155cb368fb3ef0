/*
 * Draws the deployed credentials of one environment or one connection, and the three sheets in
 * which the owner delivers a credential, plans a rotation or works through one. The widgets hold
 * little logic: content builders turn the model's state and a sheet's own choices into a view, and
 * refresh or rebuild copies that view onto the widgets. Owner actions go to WorkspaceModel, whose
 * changed signal leads back into the same redraw. Actions that wait for an answer set a flag,
 * redraw, and clear the flag in a callback guarded by a QPointer. The sheets are shown through
 * their present methods, which tie closing to one presentation token.
 */
#include "QuorvaneWindow/pages/delivery/DeployedCredentialsViews.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <utility>

#include "QuorvaneWindow/desktop/SymbolText.hpp"
#include "QuorvaneWindow/desktop/Symbols.hpp"
#include "QuorvaneWindow/desktop/UrlOpener.hpp"
#include "QuorvaneWindow/kit/ControlLooks.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Chrome.hpp"
#include "QuorvaneWindow/kit/V1Rows.hpp"
#include "QuorvaneWindow/kit/V1Switchers.hpp"
#include "QuorvaneWindow/pages/delivery/DeliveryViewParts.hpp"
#include "QuorvaneCore/delivery/CredentialRotation.hpp"
#include "QuorvanePresentation/development/DevelopmentRoutes.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"

namespace quorvane::pages {

// Static, so the whole process shares one pair of flags: what one section's honourRoutes records
// here is what the next section, even a newly built one, feeds into the same decision.
bool DeliveryCaptureRoute::deliveryConsumed = false;
bool DeliveryCaptureRoute::rotationConsumed = false;

namespace deployed_credentials_view {

namespace D = DeliverCredentialContent;
namespace S = DeliverySectionsContent;
namespace R = RotationSheetContent;
namespace P = PlanRotationContent;
using delivery_parts::systemFont;
using delivery_parts::wrapped;

QWidget* column(QWidget* parent, int spacing, QVBoxLayout** layoutOut) {
    auto* widget = new QWidget(parent);
    auto* layout = new QVBoxLayout(widget);
    // Zero margins let columns nest without adding up indents, so only `spacing` separates their
    // lines. With a null parent the returned widget has no owner until the caller hands it on, as
    // the sheets do with their content column.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    *layoutOut = layout;
    return widget;
}

// A sheet on the modal shell: `content` and `footer` inside, the shell's close control
// and Escape running `onClose`.
QVBoxLayout* shellSheet(QWidget* sheet, std::string_view title, int width, QWidget* content,
                        QWidget* footer, std::function<void()> onClose) {
    sheet->setProperty("sheetCornerRadius", V1ModalShell::cornerRadius);
    sheet->setFixedWidth(width);
    // The shell is a child of the sheet and the single item of its layout, filling it edge to
    // edge. The same width goes to the sheet and to the shell; if the two differed, the fixed
    // sheet would stretch or cut its shell.
    auto* shell = new V1ModalShell(qText(title), width, std::nullopt, true, std::move(onClose),
                                   content, footer, sheet);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(shell);
    return layout;
}

// The height a shell sheet asks of the host: all the window offers. Its body scrolls, and
// its wrapped sentences are not measured before the sheet is on screen.
kit::Chip::Symbol chipSymbol(std::string_view name) {
    // The symbol's text travels with the family of the symbol font, so the chip can draw the glyph
    // in that font while its label keeps another.
    return {desktop::symbolText(name), qText(desktop::Symbols::fontFamily)};
}

QColor tintOf(S::Tint tint) {
    // neutral shares the return after the switch, so every path yields a colour and a value
    // outside the enumerators is drawn as neutral too.
    switch (tint) {
    case S::Tint::accent:
        return kit::V::accent;
    case S::Tint::danger:
        return kit::V::danger;
    case S::Tint::warning:
        return kit::V::warning;
    case S::Tint::neutral:
        break;
    }
    return kit::V::neutral;
}

QColor toneOf(R::Tone tone) {
    // Here danger is the shared final return, so an unexpected value shows in the gravest tone
    // instead of passing as muted or successful.
    switch (tone) {
    case R::Tone::muted:
        return kit::V1::textMuted;
    case R::Tone::warning:
        return kit::V1::warning;
    case R::Tone::success:
        return kit::V1::success;
    case R::Tone::danger:
        break;
    }
    return kit::V1::danger;
}

QColor explanationColour(D::Explanation::Tone tone) {
    // Falls back to danger for the same reason as toneOf. Size and weight for each tone are chosen
    // separately, at the end of DeliverCredentialSheet::refresh.
    switch (tone) {
    case D::Explanation::Tone::secondary:
        return kit::V1::textSecondary;
    case D::Explanation::Tone::muted:
        return kit::V1::textMuted;
    case D::Explanation::Tone::warning:
        return kit::V1::warning;
    case D::Explanation::Tone::danger:
        break;
    }
    return kit::V1::danger;
}

// The fingerprint tag: monospaced 9 pt on the surface colour, corner 6.
class FingerprintTag : public QLabel {
  public:
    FingerprintTag(const QString& text, QWidget* parent) : QLabel(text, parent) {
        // Plain text keeps characters such as angle brackets from being taken for markup. The
        // margins below belong to the painted shape: the background covers the whole rect, so
        // without them the text would touch its edge.
        setTextFormat(Qt::PlainText);
        QFont mono(QStringLiteral("DejaVu Sans Mono"));
        mono.setPixelSize(9);
        setFont(mono);
        setContentsMargins(4, 1, 4, 1);
        kit::setTextColour(this, kit::V::secondaryText);
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        {
            // The inner scope ends this painter before QLabel::paintEvent opens its own, because a
            // widget can have only one active painter at a time. The fill has to come first, or it
            // would cover the text.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()), 6, 6);
            painter.fillPath(path, kit::V1::surface);
        }
        QLabel::paintEvent(event);
    }
};

// The open-rotation banner: the warning colour washed at 0.08 with a 0.35 edge.
class Banner : public QWidget {
  public:
    explicit Banner(QWidget* parent) : QWidget(parent) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Copies of the kit's colour take the alpha, so the shared warning colour stays opaque for
        // its other users.
        QColor fill = kit::V::warning;
        fill.setAlphaF(0.08f);
        QColor edge = kit::V::warning;
        edge.setAlphaF(0.35f);
        QPainterPath path;
        // The half-pixel inset centres the one-pixel edge on whole pixels. For a banner 200 wide
        // the outline runs from 0.5 to 199.5, so the pen covers 0 to 1 and 199 to 200: crisp, and
        // not clipped at the widget's border.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.fillPath(path, fill);
        painter.setPen(QPen(edge, 1));
        painter.drawPath(path);
    }
};

// The stepper's list box: the list glass in a rounded rectangle with a hairline edge.
class ListBox : public QWidget {
  public:
    explicit ListBox(QWidget* parent) : QWidget(parent) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // Uses the same half-pixel inset as Banner. The corner radius of 12 matches the side
        // margins RotationSheet::rebuild gives the rows, which keeps their text clear of the
        // rounded corners.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter.fillPath(path, kit::V1::Glass::list);
        painter.setPen(QPen(kit::V1::border, 1));
        painter.drawPath(path);
    }
};

// A sheet's footer at its trailing edge: "Cancel", then the primary button `title`, found
// as `name`; `primary` receives that button.
QWidget* footer(const QString& cancelTitle, std::function<void()> cancel, const QString& title,
                const QString& name, std::function<void()> act, QAbstractButton** primary) {
    // Created without a parent: the caller must pass it on, here to shellSheet. The leading
    // stretch takes the spare width and so pushes both buttons to the trailing edge.
    auto* footer = new QWidget;
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(0, 0, 0, 0);
    footerRow->setSpacing(8);
    footerRow->addStretch(1);
    auto* cancelButton = new kit::SecondaryButton(cancelTitle, false, footer);
    cancelButton->setObjectName(QStringLiteral("cancel"));
    // The footer is the context object of both connections, so the handlers are dropped when it is
    // destroyed. They usually capture the sheet, which must therefore live at least as long as the
    // footer inside it.
    QObject::connect(cancelButton, &QAbstractButton::clicked, footer, std::move(cancel));
    footerRow->addWidget(cancelButton);
    auto* primaryButton = new kit::PrimaryButton(title, false, footer);
    primaryButton->setObjectName(name);
    // Written without a check, so `primary` must not be null. The sheets keep this pointer to
    // change the button's title and enabled state on each refresh.
    QObject::connect(primaryButton, &QAbstractButton::clicked, footer, std::move(act));
    *primary = primaryButton;
    footerRow->addWidget(primaryButton);
    return footer;
}

// A token-guarded close: it takes down only the sheet it was made for.
}  // namespace deployed_credentials_view

using namespace deployed_credentials_view;

// --- Deliver credential sheet --------------------------------------------------------

DeliverCredentialSheet::DeliverCredentialSheet(WorkspaceModel& model, Project project,
                                               UUID environmentID, std::function<void()> onClose,
                                               std::string initialName, QWidget* parent)
    : QWidget(parent),
      model_(model),
      project_(std::move(project)),
      environmentID_(environmentID),
      onClose_(std::move(onClose)) {
    setObjectName(QStringLiteral("deliver-credential-sheet"));
    // The name goes into the state before any widget exists, because the name field below is
    // filled from the state and preselect runs over it at the end.
    state_.name = std::move(initialName);

    QVBoxLayout* content = nullptr;
    QWidget* contentWidget = column(nullptr, 16, &content);
    contentWidget->setObjectName(QStringLiteral("deliver-content"));
    // The content holds two alternatives, this warning and the form; refresh shows one and hides
    // the other, depending on whether there is a destination.
    noOption_ = wrapped(QString(), systemFont(12), kit::V1::warning, contentWidget);
    noOption_->setObjectName(QStringLiteral("no-option"));
    content->addWidget(noOption_);
    QVBoxLayout* form = nullptr;
    form_ = column(contentWidget, 16, &form);
    content->addWidget(form_);

    // Adds one labelled column to the form and gives back both its widget, which the caller can
    // hide as a unit, and its layout for the controls. An empty label adds no heading, which the
    // explanations block uses.
    const auto block = [&](std::string_view label, QVBoxLayout** blockLayout) {
        QWidget* widget = column(form_, 8, blockLayout);
        if (!label.empty()) {
            (*blockLayout)->addWidget(new kit::V1FieldLabel(qText(label), widget));
        }
        form->addWidget(widget);
        return widget;
    };

    QVBoxLayout* layout = nullptr;
    block(D::destinationLabel, &layout);
    destinations_ = new QComboBox(form_);
    destinations_->setObjectName(QStringLiteral("destination"));
    destinations_->setAccessibleName(qText(D::destinationLabel));
    kit::darkPicker(destinations_);
    // activated fires only when the owner picks an entry, not when refresh sets the index. The
    // index is looked up in optionIDs_, which refresh fills in the same order as the titles. The
    // range check covers -1 and an index past the list, and refresh then puts the picker back in
    // line with the state.
    connect(destinations_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(optionIDs_.size())) {
            D::chooseOption(state_, optionIDs_[static_cast<std::size_t>(index)]);
        }
        refresh();
    });
    layout->addWidget(destinations_);

    block(D::sourceLabel, &layout);
    sources_ = new QComboBox(form_);
    sources_->setObjectName(QStringLiteral("source"));
    sources_->setAccessibleName(qText(D::sourcePickerName));
    kit::darkPicker(sources_);
    // A source is chosen by its id, looked up in sourceIDs_ by position. Unlike the destination,
    // the choice is given the model's state and the environment too, so both must be current when
    // it is made.
    connect(sources_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(sourceIDs_.size())) {
            D::chooseSource(state_, model_.state(), environmentID_,
                            sourceIDs_[static_cast<std::size_t>(index)]);
        }
        refresh();
    });
    layout->addWidget(sources_);
    noSource_ = wrapped(qText(D::noSource), systemFont(12), kit::V1::warning, form_);
    noSource_->setObjectName(QStringLiteral("no-source"));
    layout->addWidget(noSource_);

    fieldBlock_ = block(D::fieldLabel, &layout);
    fieldBlock_->setObjectName(QStringLiteral("field-block"));
    // Starts empty. refresh puts the field picker here once it knows the fields, and replaces it
    // when they change, while the rationale below stays in place.
    fieldHolder_ = new QVBoxLayout;
    fieldHolder_->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(fieldHolder_);
    layout->addWidget(wrapped(qText(CredentialDeliverySource::oneFieldPerApprovalRationale),
                              systemFont(11), kit::V1::textMuted, fieldBlock_));

    block(D::nameLabel, &layout);
    name_ = new QLineEdit(form_);
    name_->setObjectName(QStringLiteral("entry-name"));
    name_->setPlaceholderText(qText(D::namePlaceholder));
    name_->setAccessibleName(qText(D::nameLabel));
    name_->setText(qText(state_.name));
    kit::applyV1TextFieldStyle(name_);
    // textEdited reports only typing, so the setText below does not call this handler again.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
        D::editName(state_, model_.state(), environmentID_, utf8(text));
        const QString shown = qText(state_.name);
        // editName may store something other than what was typed, and the field must then show the
        // stored name. setText moves the cursor to the end, so its place is saved first and
        // clamped: a cursor at 7 in a name that came back 5 characters long lands at 5.
        if (shown != name_->text()) {
            const int cursor = name_->cursorPosition();
            name_->setText(shown);
            name_->setCursorPosition(std::min(cursor, static_cast<int>(shown.size())));
        }
        refresh();
    });
    layout->addWidget(name_);
    layout->addWidget(wrapped(qText(D::nameNote), systemFont(11), kit::V1::textMuted, form_));

    targetBlock_ = block(D::targetLabel, &layout);
    targetBlock_->setObjectName(QStringLiteral("target-block"));
    std::vector<kit::V1Segmented<DeliveryTarget>::Option> targets;
    for (DeliveryTarget target : allDeliveryTargets) {
        targets.push_back({target, qText(D::targetTitle(target)), std::nullopt});
    }
    // The picker keeps no choice of its own here: it reads state_.target through the first
    // function and writes it through the second. Code that changes the state elsewhere must call
    // the picker's refresh to have it redrawn.
    auto* targetPicker =
        new kit::V1Segmented<DeliveryTarget>(targets,
                                             {[this] { return state_.target; },
                                              [this](const DeliveryTarget& target) {
                                                  state_.target = target;
                                                  refresh();
                                              }},
                                             qText(D::targetLabel), targetBlock_);
    targetPicker_ = targetPicker;
    targetPicker_->setObjectName(QStringLiteral("target"));
    layout->addWidget(targetPicker_, 0, Qt::AlignLeft);
    layout->addWidget(wrapped(qText(DeliveryDestination::oneTargetPerApprovalRationale),
                              systemFont(11), kit::V1::textMuted, targetBlock_));

    // Gets no heading and only its layout is kept, since refresh empties and refills it each time
    // the form is shown.
    block({}, &explanations_);
    // Extra height goes below the blocks, not between their lines.
    content->addStretch(1);

    // The function is named with its namespace because the local variable `footer` is already in
    // scope in its own initializer and would hide it.
    QWidget* footer = deployed_credentials_view::footer(
        qText(D::cancel), [this] { cancel(); }, qText(D::deliver), QStringLiteral("deliver"),
        [this] { deliver(); }, &deliver_);

    shellSheet(this, D::title, D::sheetWidth, contentWidget, footer, [this] { cancel(); });
    applySheetChrome(this, [this] { cancel(); });

    // Other aspects are ignored, because the view is built from the model's state alone. With the
    // sheet as context, the connection ends when the sheet is destroyed.
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Aspects aspects) {
        if (aspects.testFlag(WorkspaceModel::StateAspect)) {
            refresh();
        }
    });
    // Runs after all widgets exist and before the first refresh, so the first thing drawn already
    // includes the preselected choices. refresh reaches through nearly all the member pointers, so
    // it cannot run earlier in the constructor.
    D::preselect(state_, model_.state(), environmentID_);
    refresh();
}

SheetHost::Token DeliverCredentialSheet::present(SheetHost& host, WorkspaceModel& model,
                                                 Project project, UUID environmentID,
                                                 std::function<void()> closed,
                                                 std::string initialName) {
    // The token is made first because both sides need it: the sheet's close callback is bound to
    // it at construction, and presentSheet shows the sheet under that same token. With two
    // different tokens, closing would not refer to this presentation.
    auto token = SheetHost::pendingToken();
    auto* sheet = new DeliverCredentialSheet(
        model, std::move(project), environmentID,
        host.dismissal(token, std::move(closed), SheetHost::After::ifDismissed),
        std::move(initialName));
    return host.presentSheet(sheet, QSize(D::sheetWidth, 0), &DeliverCredentialSheet::cancel,
                             &DeliverCredentialSheet::deliver, token);
}

DeliverCredentialContent::View DeliverCredentialSheet::view() const {
    // Built anew on each call from the same three inputs refresh uses, so it reflects the current
    // state even between two redraws.
    return D::build(state_, model_.state(), environmentID_);
}

void DeliverCredentialSheet::cancel() {
    // Calls a copy, because closing may destroy the sheet, and with it the member function object
    // while it is still running. Nothing after the call touches the sheet.
    auto close = onClose_;
    if (close) {
        close();
    }
}

void DeliverCredentialSheet::deliver() {
    // Checked here as well as on the button, because presentSheet also receives this method
    // directly and can call it without going through the button.
    if (!D::canDeliver(state_, model_.state(), environmentID_)) {
        return;
    }
    // The request is taken before working is set, so it is made from exactly the state that was
    // just checked. An absent request ends the call with nothing changed on screen.
    auto request = D::request(state_, model_.state(), environmentID_);
    if (!request) {
        return;
    }
    // Set and drawn before the model is called, so the sheet already shows the waiting state
    // however soon the answer comes.
    state_.working = true;
    refresh();
    QPointer<DeliverCredentialSheet> self(this);
    // The callback holds its own copy of the close function, so it can still close after the sheet
    // object is gone; only the parts that touch the sheet need `self`.
    auto close = onClose_;
    model_.deliverCredential(*request, [self, close](bool delivered) {
        if (self) {
            self->state_.working = false;
            self->refresh();
        }
        // The dismissal is bound to this sheet's presentation, so a newer sheet stays up.
        if (delivered && close) {
            close();
        }
    });
}

void DeliverCredentialSheet::refresh() {
    // One view is built at the top and used throughout, so the parts drawn below agree with each
    // other. Handlers change state_ and then come here instead of touching the widgets themselves.
    const D::View view = D::build(state_, model_.state(), environmentID_);
    const bool hasOption = !view.destinations.empty();
    noOption_->setVisible(!hasOption);
    noOption_->setText(qText(view.noOptionParagraph));
    form_->setVisible(hasOption);
    // The footer is updated before the early return, so the button also follows the view when
    // there is no destination and the form is hidden. The geometry is renewed since the title can
    // change its width.
    kit::setButtonEnabled(deliver_, view.canDeliver);
    deliver_->setText(qText(view.deliverTitle));
    deliver_->updateGeometry();
    if (!hasOption) {
        return;
    }
    std::vector<QString> titles;
    optionIDs_.clear();
    // Stays -1 when the shown id is not among the choices, which leaves the picker blank. With
    // choices A, B and C and B shown, optionIDs_ holds one entry when B is reached, so selected
    // becomes 1.
    int selected = -1;
    for (const auto& choice : view.destinations) {
        if (view.shownOptionID == choice.id) {
            selected = static_cast<int>(optionIDs_.size());
        }
        optionIDs_.push_back(choice.id);
        titles.push_back(qText(choice.title));
    }
    // Ids are replaced on each refresh, but entries only when a title differs. If two lists have
    // equal titles and different ids, the picker is left alone and its positions still lead to the
    // new ids.
    delivery_parts::fillChoices(destinations_, titles, selected);

    titles.clear();
    sourceIDs_.clear();
    selected = -1;
    for (const auto& choice : view.sources) {
        if (view.shownSourceID == choice.id) {
            selected = static_cast<int>(sourceIDs_.size());
        }
        sourceIDs_.push_back(choice.id);
        titles.push_back(qText(choice.title));
    }
    delivery_parts::fillChoices(sources_, titles, selected);
    // Picker and warning exclude each other, so the source block is never empty.
    sources_->setVisible(!view.sources.empty());
    noSource_->setVisible(view.sources.empty());

    fieldBlock_->setVisible(!view.fields.empty());
    // The picker is built anew only when the list of fields differs from the one last shown. Its
    // own handler ends in this method, and with unchanged fields the picker that is calling stays
    // in place.
    if (view.fields != shownFields_) {
        shownFields_ = view.fields;
        delivery_parts::clear(fieldHolder_);
        // clear has just deleted the old picker, so the pointer is dropped at once; it stays null
        // when there are no fields, which the check further down relies on.
        fieldPicker_ = nullptr;
        if (!view.fields.empty()) {
            std::vector<kit::V1Segmented<CompositeCredentialField>::Option> options;
            for (auto field : view.fields) {
                options.push_back({field, qText(D::fieldTitle(field)), std::nullopt});
            }
            auto* picker = new kit::V1Segmented<CompositeCredentialField>(
                options,
                {[this] {
                     // Asks a freshly built view instead of a captured value, because the picker
                     // outlives many refreshes. The function must return some field, so token
                     // stands in while the view shows none.
                     const auto shown = D::build(state_, model_.state(), environmentID_).shownField;
                     return shown.value_or(CompositeCredentialField::token);
                 },
                 [this](const CompositeCredentialField& field) {
                     D::chooseField(state_, field);
                     refresh();
                 }},
                qText(D::fieldLabel), fieldBlock_);
            picker->setObjectName(QStringLiteral("field"));
            fieldPicker_ = picker;
            fieldHolder_->addWidget(picker, 0, Qt::AlignLeft);
        }
    }
    // A kept picker has to be told to read its value again; a new one merely does so once more.
    if (fieldPicker_ != nullptr) {
        fieldPicker_->refresh();
    }
    targetBlock_->setVisible(view.showsTarget);
    targetPicker_->refresh();

    delivery_parts::clear(explanations_);
    for (const auto& line : view.explanations) {
        // Tone sets the look: danger is 12 pixels and semibold, secondary is 12 and regular, muted
        // and warning are 11 and regular. Lines are rebuilt each time, as their number and tones
        // can both change.
        const bool strong = line.tone == D::Explanation::Tone::danger;
        const bool larger = strong || line.tone == D::Explanation::Tone::secondary;
        explanations_->addWidget(wrapped(
            qText(line.text),
            systemFont(larger ? 12 : 11, strong ? kit::V1::Weight::semibold : QFont::Normal),
            explanationColour(line.tone), form_));
    }
}

// --- Deployed credential row ---------------------------------------------------------

DeployedCredentialRowView::DeployedCredentialRowView(DeployedCredentialRow row, bool compact,
                                                     std::function<void()> rotate,
                                                     QWidget* parent)
    : QWidget(parent), row_(std::move(row)) {
    // The row's id is part of the object name, so one row can be found among many.
    setObjectName(QStringLiteral("deployed-") + qText(row_.id.toString()));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 2, 0, 2);
    outer->setSpacing(8);
    QVBoxLayout* stack = nullptr;
    QWidget* left = column(this, 1, &stack);
    outer->addWidget(left, 1, Qt::AlignTop);

    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(8);
    QLabel* name = kit::plainLabel(qText(row_.name), kit::V::meta.font(), kit::V::text, left);
    name->setObjectName(QStringLiteral("name"));
    nameLine->addWidget(name);
    // The chip's words come from the row, its colour and symbol from the status, so the two must
    // describe the same status.
    const S::Chip look = S::chip(row_.status);
    auto* chip =
        new kit::Chip(qText(row_.statusLabel), tintOf(look.tint), chipSymbol(look.symbol), left);
    chip->setObjectName(QStringLiteral("status"));
    nameLine->addWidget(chip);
    auto* fingerprint = new FingerprintTag(qText(row_.fingerprintChip), left);
    fingerprint->setObjectName(QStringLiteral("fingerprint"));
    fingerprint->setAccessibleName(qText(S::fingerprintAccessibleName(row_)));
    nameLine->addWidget(fingerprint);
    nameLine->addStretch(1);
    stack->addLayout(nameLine);

    QLabel* detail = wrapped(qText(row_.detail), systemFont(10), kit::V::secondaryText, left);
    detail->setObjectName(QStringLiteral("detail"));
    stack->addWidget(detail);

    auto* meta = new QHBoxLayout;
    meta->setSpacing(8);
    // The labels are kept in the order of metaPieces, because retell writes new words into them by
    // position. The colour is fixed here, which is why retell turns down a row whose piece changes
    // between warning and not warning.
    for (const auto& piece : S::metaPieces(row_)) {
        meta_.push_back(kit::plainLabel(qText(piece.text), systemFont(10),
                                        piece.warns ? kit::V::warning : kit::V::secondaryText,
                                        left));
        meta->addWidget(meta_.back());
    }
    meta->addStretch(1);
    stack->addLayout(meta);
    if (row_.sourceMissingNote) {
        stack->addWidget(
            wrapped(qText(*row_.sourceMissingNote), systemFont(10), kit::V::warning, left));
    }
    if (row_.warning) {
        QLabel* warning = wrapped(qText(*row_.warning), systemFont(10), kit::V::warning, left);
        warning->setObjectName(QStringLiteral("warning"));
        stack->addWidget(warning);
        // Remembered because the warning's words can change with time and retell rewrites them. It
        // stays null without a warning, and retell uses that to tell whether one is shown.
        warning_ = warning;
    }

    outer->addSpacing(8);
    // The decision is told whether a handler exists: ConnectionDeliverySection passes an empty
    // function for its rows, EnvironmentDeliverySection passes one that starts the rotation. The
    // click calls the handler without a check, so a button must not appear when it is empty.
    if (S::showsRotate(row_, compact, static_cast<bool>(rotate))) {
        auto* button = new kit::SecondaryButton(qText(S::rotate), true, this);
        button->setObjectName(QStringLiteral("rotate"));
        button->setAccessibleDescription(qText(S::rotateHint));
        connect(button, &QAbstractButton::clicked, this, [rotate] { rotate(); });
        rotate_ = button;
        outer->addWidget(button, 0, Qt::AlignTop);
    }
    setAccessibleName(qText(S::rowAccessibleName(row_)));
    kit::accessibility::mark(this, kit::accessibility::Mark::Element);
}

// --- Environment delivery section ----------------------------------------------------

EnvironmentDeliverySection::EnvironmentDeliverySection(EnvironmentDeliveryProjection projection,
                                                       WorkspaceModel& model, Project project,
                                                       bool compact, bool routedDelivery,
                                                       bool routedRotation, SheetHost& sheets,
                                                       QWidget* parent)
    : QWidget(parent),
      projection_(std::move(projection)),
      model_(model),
      project_(std::move(project)),
      compact_(compact),
      routedDelivery_(routedDelivery),
      routedRotation_(routedRotation),
      sheets_(sheets),
      now_([] { return platform::Date::clock::now(); }) {
    setObjectName(QStringLiteral("environment-delivery-section"));
    body_ = new QVBoxLayout(this);
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(8);
    // A state change leads to a full rebuild, while passing time goes to retellTimes, which tries
    // to keep the row widgets.
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Aspects aspects) {
        if (!aspects.testFlag(WorkspaceModel::StateAspect)) {
            return;
        }
        // Without a new card the last projection is kept and drawn again. That still matters,
        // since rebuild also takes the deliver button's provider title straight from the model's
        // state.
        if (auto card = DeliveryLedgerProjections::environmentCard(
                model_.state(), projection_.environmentID, now_())) {
            setProjection(std::move(*card));
        } else {
            rebuild();
        }
    });
    connect(&model_, &WorkspaceModel::timeWordsDue, this, [this] { retellTimes(); });
    rebuild();
}

void EnvironmentDeliverySection::setProjection(EnvironmentDeliveryProjection projection) {
    // The new projection must be in place first, as rebuild reads everything it draws from it.
    projection_ = std::move(projection);
    rebuild();
}

bool DeployedCredentialRowView::retell(const DeployedCredentialRow& row) {
    // Replaces the three texts that change with time by empty ones, but keeps whether each is
    // present. "3 days" against "2 days" then compares equal, while a label that appears or
    // disappears still counts as a difference and needs a new view.
    const auto timeless = [](DeployedCredentialRow shown) {
        shown.verifiedLabel = shown.verifiedLabel.has_value() ? std::optional<std::string>("")
                                                              : std::nullopt;
        shown.expiryLabel =
            shown.expiryLabel.has_value() ? std::optional<std::string>("") : std::nullopt;
        shown.warning = shown.warning.has_value() ? std::optional<std::string>("") : std::nullopt;
        return shown;
    };
    const std::vector<S::MetaPiece> pieces = S::metaPieces(row);
    const std::vector<S::MetaPiece> shownPieces = S::metaPieces(row_);
    // The labels are addressed by position below, so their number must match both the old and the
    // new pieces, and a warning must be present in both or in neither. The last test also makes
    // the dereference of row.warning below valid.
    if (timeless(row) != timeless(row_) || pieces.size() != meta_.size() ||
        pieces.size() != shownPieces.size() || row.warning.has_value() != (warning_ != nullptr)) {
        return false;
    }
    // All colours are compared before any text is written, so a row that is turned down leaves its
    // view exactly as it was.
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        if (pieces[index].warns != shownPieces[index].warns) {
            return false;
        }
    }
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        const QString text = qText(pieces[index].text);
        // Equal words are skipped, so a tick that changes nothing causes no new layout or paint.
        if (meta_[index]->text() != text) {
            meta_[index]->setText(text);
        }
    }
    if (warning_ != nullptr && warning_->text() != qText(*row.warning)) {
        warning_->setText(qText(*row.warning));
    }
    // Stored last, because the comparisons above need the row as it was shown. The next retell
    // compares against this one.
    row_ = row;
    return true;
}

namespace {

// Every row of `rows` told in place by its view among `shown`; false, with some told and
// some not, when a row has no view, differs in more than its times or a view is left over.
bool retoldInPlace(const std::vector<DeployedCredentialRowView*>& shown,
                   const std::vector<const DeployedCredentialRow*>& rows) {
    // With equal counts and a view found for each row, rows with distinct ids leave no view over.
    // Three rows against four views fail here, before any text is touched.
    if (rows.size() != shown.size()) {
        return false;
    }
    for (const DeployedCredentialRow* row : rows) {
        const auto view = std::find_if(shown.begin(), shown.end(), [&](auto* candidate) {
            return candidate->row().id == row->id;
        });
        // Stops at the first failure, after earlier rows may already have new words. That does no
        // harm because both callers answer false with a full rebuild from the new projection.
        if (view == shown.end() || !(*view)->retell(*row)) {
            return false;
        }
    }
    return true;
}

}  // namespace

void EnvironmentDeliverySection::retellTimes() {
    std::optional<EnvironmentDeliveryProjection> card =
        DeliveryLedgerProjections::environmentCard(model_.state(), projection_.environmentID,
                                                   now_());
    // With no card to compare against, the rows keep the words they have.
    if (!card) {
        return;
    }
    // Pointers into `card` avoid copying the rows. They are valid only until the card is moved
    // from, so the comparison has to finish before either move below.
    std::vector<const DeployedCredentialRow*> rows;
    for (const auto& group : card->groups) {
        for (const auto& row : group.rows) {
            rows.push_back(&row);
        }
    }
    if (!retoldInPlace(this->rows(), rows)) {
        setProjection(std::move(*card));
        return;
    }
    // Reached only when all rows took their new words in place. The projection is stored without a
    // rebuild, so the row widgets survive, along with any pointer held to them.
    projection_ = std::move(*card);
}

void ConnectionDeliverySection::retellTimes(ConnectionDeliveryProjection projection) {
    // The caller brings the projection, since this section holds no model to ask. Otherwise it
    // works as in EnvironmentDeliverySection: retell in place, or rebuild when something other
    // than the times differs.
    std::vector<const DeployedCredentialRow*> rows;
    for (const auto& group : projection.groups) {
        for (const auto& row : group.rows) {
            rows.push_back(&row);
        }
    }
    if (!retoldInPlace(this->rows(), rows)) {
        setProjection(std::move(projection));
        return;
    }
    projection_ = std::move(projection);
}

std::vector<DeployedCredentialRowView*> EnvironmentDeliverySection::rows() const {
    std::vector<DeployedCredentialRowView*> out;
    // Searches at any depth, because the rows sit inside group boxes. clear deletes widgets
    // immediately, so after a rebuild no row of the previous drawing turns up here.
    for (auto* row : findChildren<DeployedCredentialRowView*>()) {
        out.push_back(row);
    }
    return out;
}

void EnvironmentDeliverySection::rotate(const DeployedCredentialRow& row) {
    // Opens no sheet itself. It leaves the old item's id and label on the model as the seed, the
    // same value PlanRotationSheet works from and clears when it closes.
    const S::Seed seed = S::rotationSeed(row);
    model_.setRotationSeed(WorkspaceModel::RotationSeed{seed.oldVaultItemID, seed.label});
}

void EnvironmentDeliverySection::openDeliverSheet() {
    // The section can be destroyed while its sheet is open, so the close callback checks for it
    // first.
    QPointer<EnvironmentDeliverySection> self(this);
    const std::string name =
        DevelopmentRoutes::process().opensDelivery() ? std::string(D::routedName) : std::string();
    // present returns the token only after it has taken the callback that needs it. The shared
    // cell solves this: the callback holds the cell and the number is written into it when present
    // returns.
    auto token = std::make_shared<SheetHost::Token>(0);
    *token = DeliverCredentialSheet::present(
        sheets_, model_, project_, projection_.environmentID,
        [self, token] {
            // Only the sheet this section opened last may clear the stored token. If a sheet with
            // token 4 was followed by one with token 5, the late close of 4 finds 5 here and
            // leaves it alone.
            if (self && self->deliveryToken_ == *token) {
                self->deliveryToken_ = 0;
            }
        },
        name);
    deliveryToken_ = *token;
}

void EnvironmentDeliverySection::openRotationSheet(const RotationProjection& rotation) {
    // Follows the same token pattern as openDeliverSheet. Only the rotation's id goes to the
    // sheet, which reads the rotation from the model and so follows its progress while open.
    QPointer<EnvironmentDeliverySection> self(this);
    auto token = std::make_shared<SheetHost::Token>(0);
    *token = RotationSheet::present(sheets_, model_, rotation.id, [self, token] {
        if (self && self->rotationToken_ == *token) {
            self->rotationToken_ = 0;
        }
    });
    rotationToken_ = *token;
}

void EnvironmentDeliverySection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Runs on every show, not in the constructor, so a routed sheet is opened only once the
    // section is being shown. The flags handled in honourRoutes carry over what earlier runs
    // recorded.
    honourRoutes();
}

void EnvironmentDeliverySection::honourRoutes() {
    S::Routing routing{routedDelivery_, routedRotation_, DeliveryCaptureRoute::deliveryConsumed,
                       DeliveryCaptureRoute::rotationConsumed};
    // The destinations are looked up only when a delivery was asked for; otherwise the answer is
    // false without asking the model.
    const bool hasOption =
        routedDelivery_ && !DeliveryDestinations::available(model_.state(), projection_.environmentID).empty();
    const S::RoutedOpen opened =
        S::honourRoutes(routing, hasOption, projection_.openRotation.has_value());
    // The decision changes `routing`, and all four flags are written back before a sheet is
    // opened. If opening one led to another show event, that run would already see the updated
    // flags.
    routedDelivery_ = routing.routedDelivery;
    routedRotation_ = routing.routedRotation;
    DeliveryCaptureRoute::deliveryConsumed = routing.deliveryConsumed;
    DeliveryCaptureRoute::rotationConsumed = routing.rotationConsumed;
    if (opened.delivery) {
        openDeliverSheet();
    }
    if (opened.rotation) {
        // Dereferenced without a check: this relies on honourRoutes, which was told whether a
        // rotation is open, not answering yes when there is none.
        openRotationSheet(*projection_.openRotation);
    }
}

void EnvironmentDeliverySection::rebuild() {
    // Everything below the section's own layout is deleted and made again, so the button pointers
    // are reset in the same step. Those that the new projection does not call for stay null.
    delivery_parts::clear(body_);
    deliver_ = nullptr;
    verify_ = nullptr;
    openRotation_ = nullptr;

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    QLabel* caption = kit::captionLabel(qText(S::caption), this);
    kit::setTextColour(caption, kit::V::secondaryText);
    header->addWidget(caption);
    header->addStretch(1);
    auto* deliverButton =
        new kit::SecondaryButton(qText(S::deliverTitle(S::deliverableProviderTitle(
                                     model_.state(), projection_.environmentID))),
                                 true, this);
    deliverButton->setObjectName(QStringLiteral("deliver"));
    deliverButton->setAccessibleDescription(qText(S::deliverHint));
    connect(deliverButton, &QAbstractButton::clicked, this, [this] { openDeliverSheet(); });
    deliver_ = deliverButton;
    header->addWidget(deliverButton);
    if (projection_.canVerify) {
        // verifying_ lives in the section and not in the button, so a rebuild caused by a state
        // change during the check draws the waiting title and the disabled look again.
        auto* verifyButton =
            new kit::SecondaryButton(qText(verifying_ ? S::verifying : S::verify), true, this);
        verifyButton->setObjectName(QStringLiteral("verify"));
        verifyButton->setAccessibleDescription(qText(S::verifyHint));
        kit::setButtonEnabled(verifyButton, !verifying_);
        connect(verifyButton, &QAbstractButton::clicked, this, [this] {
            if (verifying_) {
                return;
            }
            // Set before the rebuild, so the new button appears disabled. The answer resets the
            // flag and rebuilds once more, unless the section is gone by then, in which case there
            // is nothing left to update.
            verifying_ = true;
            rebuild();
            QPointer<EnvironmentDeliverySection> self(this);
            model_.verifyDeployedCredentials(projection_.environmentID, [self] {
                if (self) {
                    self->verifying_ = false;
                    self->rebuild();
                }
            });
        });
        verify_ = verifyButton;
        header->addWidget(verifyButton);
    } else if (projection_.verifyDisabledReason) {
        header->addWidget(kit::plainLabel(qText(*projection_.verifyDisabledReason), systemFont(10),
                                          kit::V::secondaryText, this));
    }
    body_->addLayout(header);

    if (projection_.groups.empty()) {
        QLabel* empty =
            wrapped(qText(projection_.emptyMessage), systemFont(10), kit::V::secondaryText, this);
        empty->setObjectName(QStringLiteral("empty"));
        body_->addWidget(empty);
    } else {
        for (const auto& group : projection_.groups) {
            QVBoxLayout* groupLayout = nullptr;
            QWidget* groupBox = column(this, 4, &groupLayout);
            groupBox->setObjectName(QStringLiteral("group-") + qText(group.id));
            // Replaces the zero margins set by column, adding 4 above and below so groups stand
            // apart by more than the body's spacing.
            groupLayout->setContentsMargins(0, 4, 0, 4);
            groupLayout->addWidget(kit::plainLabel(qText(group.headline), kit::V::body.font(),
                                                   kit::V::text, groupBox));
            for (const auto& row : group.rows) {
                QPointer<EnvironmentDeliverySection> self(this);
                groupLayout->addWidget(new DeployedCredentialRowView(
                    row, compact_,
                    [self, row] {
                        if (self) {
                            self->rotate(row);
                        }
                    },
                    groupBox));
            }
            body_->addWidget(groupBox);
        }
        // Warnings and the advisory sentence belong to the list and appear only when there is at
        // least one group. The continuity note further down is drawn in both cases.
        if (!projection_.health.warnings.empty()) {
            QVBoxLayout* warnings = nullptr;
            QWidget* box = column(this, 1, &warnings);
            box->setObjectName(QStringLiteral("warnings"));
            for (const auto& warning : projection_.health.warnings) {
                warnings->addWidget(wrapped(qText(warning), systemFont(10), kit::V::warning, box));
            }
            body_->addWidget(box);
        }
        QLabel* advisory = wrapped(qText(EnvironmentDeliveryProjection::advisorySentence),
                                   systemFont(10), kit::V::secondaryText, this);
        advisory->setObjectName(QStringLiteral("advisory"));
        body_->addWidget(advisory);
    }
    QLabel* continuity =
        wrapped(qText(projection_.continuityNote), systemFont(10), kit::V::accent, this);
    continuity->setObjectName(QStringLiteral("continuity"));
    body_->addWidget(continuity);

    if (projection_.openRotation) {
        // A copy, because the button's handler below outlives this call and
        // projection_.openRotation may be replaced or emptied before the click.
        const RotationProjection rotation = *projection_.openRotation;
        auto* banner = new Banner(this);
        banner->setObjectName(QStringLiteral("open-rotation"));
        auto* row = new QHBoxLayout(banner);
        row->setContentsMargins(8, 8, 8, 8);
        row->setSpacing(8);
        row->addWidget(
            kit::symbolView(qText(S::rotationSymbol), 11, QFont::Normal, kit::V::warning, banner),
            0, Qt::AlignTop);
        QVBoxLayout* lines = nullptr;
        QWidget* text = column(banner, 1, &lines);
        lines->addWidget(kit::plainLabel(qText(S::bannerLine(rotation)), kit::V::meta.font(),
                                         kit::V::text, text));
        lines->addWidget(
            kit::plainLabel(qText(rotation.progress), systemFont(10), kit::V::secondaryText, text));
        row->addWidget(text, 1);
        auto* open = new kit::SecondaryButton(qText(S::openRotation), true, banner);
        open->setObjectName(QStringLiteral("open-rotation-button"));
        QPointer<EnvironmentDeliverySection> self(this);
        connect(open, &QAbstractButton::clicked, this, [this, rotation] { openRotationSheet(rotation); });
        openRotation_ = open;
        row->addWidget(open, 0, Qt::AlignTop);
        body_->addWidget(banner);
    }
    // Takes the leftover height, so the lines above stay together at the top when the section is
    // taller than its content.
    body_->addStretch(1);
    setAccessibleName(qText(S::sectionAccessibleName(projection_)));
    kit::accessibility::mark(this, kit::accessibility::Mark::Container);
}

// --- Connection delivery section -----------------------------------------------------

ConnectionDeliverySection::ConnectionDeliverySection(ConnectionDeliveryProjection projection,
                                                     bool compact, QWidget* parent)
    : QWidget(parent), projection_(std::move(projection)), compact_(compact) {
    setObjectName(QStringLiteral("connection-delivery-section"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The panel is made once and only its content layout is kept as body_. Rebuilds empty that
    // layout, so the panel itself stays.
    auto* panel = new kit::Panel(16, this);
    outer->addWidget(panel);
    body_ = panel->contentLayout();
    body_->setSpacing(12);
    rebuild();
}

void ConnectionDeliverySection::setProjection(ConnectionDeliveryProjection projection) {
    projection_ = std::move(projection);
    rebuild();
}

std::vector<DeployedCredentialRowView*> ConnectionDeliverySection::rows() const {
    std::vector<DeployedCredentialRowView*> out;
    for (auto* row : findChildren<DeployedCredentialRowView*>()) {
        out.push_back(row);
    }
    return out;
}

QStringList ConnectionDeliverySection::texts() const {
    QStringList out;
    // Looks only at labels placed directly in the body: the empty message or the warnings and the
    // advisory, then the continuity note. The header and the group boxes are not labels, and the
    // stretch has no widget, so the cast gives null and they are passed over.
    for (int index = 0; index < body_->count(); ++index) {
        if (auto* label = qobject_cast<QLabel*>(body_->itemAt(index)->widget())) {
            out << label->text();
        }
    }
    return out;
}

void ConnectionDeliverySection::rebuild() {
    delivery_parts::clear(body_);
    // Created without a parent because it is handed to the header on the next line, which takes it
    // in as its summary.
    QLabel* summary = kit::plainLabel(qText(projection_.summary), kit::V::meta.font(),
                                      kit::V::secondaryText, nullptr);
    body_->addWidget(new kit::RailHeader(qText(S::connectionHeader), summary, this));
    const auto text = [this](const std::string& words, const QColor& colour, const QFont& font) {
        body_->addWidget(wrapped(qText(words), font, colour, this));
    };
    if (projection_.groups.empty()) {
        text(projection_.emptyMessage, kit::V::secondaryText, kit::V::meta.font());
    } else {
        for (const auto& group : projection_.groups) {
            QVBoxLayout* groupLayout = nullptr;
            QWidget* box = column(this, 4, &groupLayout);
            groupLayout->setContentsMargins(0, 4, 0, 4);
            auto* heading = new QHBoxLayout;
            heading->setSpacing(8);
            QFont semibold = kit::V::meta.font();
            semibold.setWeight(kit::V1::Weight::semibold);
            heading->addWidget(
                kit::plainLabel(qText(S::groupHeading(group)), semibold, kit::V::text, box));
            heading->addStretch(1);
            heading->addWidget(
                kit::plainLabel(qText(group.summary), systemFont(10), kit::V::secondaryText, box));
            groupLayout->addLayout(heading);
            for (const auto& row : group.rows) {
                // The empty handler tells the row that rotating is not offered here, as this
                // section has neither a model nor a sheet host to act through.
                groupLayout->addWidget(new DeployedCredentialRowView(row, compact_, {}, box));
            }
            body_->addWidget(box);
        }
        for (const auto& warning : projection_.health.warnings) {
            text(warning, kit::V::warning, systemFont(10));
        }
        // The sentence is turned into a std::string because the helper takes one. As in the
        // environment section, it is drawn only when there are groups.
        text(std::string(EnvironmentDeliveryProjection::advisorySentence), kit::V::secondaryText,
             systemFont(10));
    }
    text(projection_.continuityNote, kit::V::accent, systemFont(10));
    body_->addStretch(1);
}

// --- Rotation sheet ------------------------------------------------------------------

RotationSheet::RotationSheet(WorkspaceModel& model, UUID rotationID, std::function<void()> onClose,
                             desktop::UrlOpener* opener, QWidget* parent)
    : QWidget(parent),
      model_(model),
      rotationID_(rotationID),
      onClose_(std::move(onClose)),
      opener_(opener) {
    setObjectName(QStringLiteral("rotation-sheet"));
    // Only the two empty layouts and their widgets are made here. rebuild fills both, so the shell
    // can be set up once while its content changes with the rotation.
    QWidget* contentWidget = column(nullptr, 16, &content_);
    contentWidget->setObjectName(QStringLiteral("rotation-content"));
    auto* footer = new QWidget;
    footer_ = new QHBoxLayout(footer);
    footer_->setContentsMargins(0, 0, 0, 0);
    footer_->setSpacing(8);
    shellSheet(this, R::title, R::sheetWidth, contentWidget, footer, [this] { close(); });
    applySheetChrome(this, [this] { close(); });
    // Each step the broker completes arrives as a state change, so the open sheet moves on without
    // being shown again.
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Aspects aspects) {
        if (aspects.testFlag(WorkspaceModel::StateAspect)) {
            rebuild();
        }
    });
    rebuild();
}

SheetHost::Token RotationSheet::present(SheetHost& host, WorkspaceModel& model, UUID rotationID,
                                        std::function<void()> closed, desktop::UrlOpener* opener) {
    auto token = SheetHost::pendingToken();
    auto* sheet = new RotationSheet(
        model, rotationID, host.dismissal(token, std::move(closed), SheetHost::After::ifDismissed),
        opener);
    // There is no primary method to pass here, unlike in the other two sheets: the null pointer
    // leaves closing as the only action the host can call on this sheet.
    return host.presentSheet(sheet, QSize(R::sheetWidth, 0), &RotationSheet::close, nullptr, token);
}

RotationSheetContent::View RotationSheet::view() const {
    return R::build(model_.state(), rotationID_, working_);
}

QAbstractButton* RotationSheet::button(RotationSheetContent::Verb verb) const {
    // Any pointer returned may be null, since rebuild creates only the buttons the view asks for.
    // It is also valid only until the next rebuild, which deletes the buttons.
    switch (verb) {
    case R::Verb::run:
        return deliver_;
    case R::Verb::revoke:
        return revoke_;
    case R::Verb::complete:
        return complete_;
    case R::Verb::cancel:
        break;
    }
    return cancel_;
}

QStringList RotationSheet::stepNames() const {
    QStringList out;
    // Read from a fresh view, not from the row widgets, so the order is that of the view's steps.
    for (const auto& step : view().steps) {
        out << qText(step.accessibleName);
    }
    return out;
}

QStringList RotationSheet::texts() const {
    QStringList out;
    for (QLabel* label : findChildren<QLabel*>()) {
        // isVisibleTo asks whether the label would show if the sheet did, so the texts are found
        // even before the sheet is on screen. Empty labels are left out.
        if (label->isVisibleTo(this) && !label->text().isEmpty()) {
            out << label->text();
        }
    }
    return out;
}

void RotationSheet::close() {
    // Calls a copy for the same reason as DeliverCredentialSheet::cancel: the call may destroy
    // this sheet.
    auto close = onClose_;
    if (close) {
        close();
    }
}

void RotationSheet::act(RotationSheetContent::Verb verb) {
    // Lets one step run at a time. A second click, or a click on another verb while the first is
    // unanswered, ends here.
    if (working_) {
        return;
    }
    working_ = true;
    rebuild();
    const UUID id = rotationID_;
    QPointer<RotationSheet> self(this);
    model_.runRotationStep(
        [verb, id](DesktopBrokerFacade& broker) {
            switch (verb) {
            case R::Verb::run:
                broker.runRotation(id);
                return;
            case R::Verb::revoke:
                broker.revokeRotatedCredential(id);
                return;
            case R::Verb::complete:
                broker.completeRotation(id);
                return;
            case R::Verb::cancel:
                break;
            }
            broker.cancelRotation(id);
        },
        [self] {
            if (self) {
                // Runs whatever the step's outcome, since the callback carries none; the rebuild
                // then shows the result as the model's state has it.
                self->working_ = false;
                self->rebuild();
            }
        });
}

void RotationSheet::openProviderRevocation() {
    // Looked up again at the click, because the rotation may have left the state since the button
    // was drawn. Without it, or without a page for it, the click does nothing.
    const auto card = R::projection(model_.state(), rotationID_);
    if (!card) {
        return;
    }
    const auto page = R::providerPage(*card, ServiceCatalog::current());
    if (!page) {
        return;
    }
    // A page may come without a URL; then nothing is opened, but the notice below is still posted
    // and tells the owner what applies.
    if (page->url) {
        // An opener given to the constructor takes precedence, which lets a caller observe or
        // replace the opening; null means the shared one.
        desktop::UrlOpener& opener = opener_ != nullptr ? *opener_ : desktop::UrlOpener::shared();
        opener.open(QUrl(qText(*page->url)));
    }
    model_.presentNotice(model_.activePage(), page->notice);
}

void RotationSheet::rebuild() {
    delivery_parts::clear(content_);
    delivery_parts::clear(footer_);
    // All six buttons were deleted with the two layouts. Resetting them together means a button
    // the view does not call for reads as null, not as a stale pointer.
    deliver_ = revoke_ = complete_ = cancel_ = provider_ = close_ = nullptr;
    const R::View view = R::build(model_.state(), rotationID_, working_);
    // Content widgets are made as children of the widget that carries the content layout, the one
    // the shell shows.
    QWidget* host = content_->parentWidget();

    // Shared by the revoke, complete and cancel buttons, so all three are disabled while a step
    // runs and all lead to act with their own verb.
    const auto secondary = [this](std::string_view title, R::Verb verb, QWidget* parent) {
        auto* button = new kit::SecondaryButton(qText(title), false, parent);
        kit::setButtonEnabled(button, !working_);
        connect(button, &QAbstractButton::clicked, this, [this, verb] { act(verb); });
        return button;
    };

    // The rotation can disappear from the state while the sheet is open. The body then shows one
    // sentence, and the footer below still gets its close button.
    if (view.isMissing) {
        content_->addWidget(wrapped(qText(R::missing), systemFont(12), kit::V1::textMuted, host));
    } else {
        QVBoxLayout* header = nullptr;
        QWidget* headerBox = column(host, 2, &header);
        header->addWidget(wrapped(qText(view.title), systemFont(19, kit::V1::Weight::bold),
                                  kit::V1::text, headerBox));
        auto* chipRow = new QHBoxLayout;
        chipRow->setSpacing(8);
        auto* chip = new kit::Chip(qText(view.stateLabel),
                                   view.chipSucceeds ? kit::V1::success : kit::V1::warning,
                                   std::nullopt, headerBox);
        chip->setObjectName(QStringLiteral("state"));
        chipRow->addWidget(chip);
        chipRow->addWidget(kit::plainLabel(qText(view.progress), systemFont(12),
                                           kit::V1::textSecondary, headerBox));
        chipRow->addStretch(1);
        header->addLayout(chipRow);
        content_->addWidget(headerBox);

        QVBoxLayout* stepper = nullptr;
        QWidget* stepperBox = column(host, 8, &stepper);
        stepper->addWidget(new kit::V1FieldLabel(qText(R::destinationsLabel), stepperBox));
        auto* list = new ListBox(stepperBox);
        list->setObjectName(QStringLiteral("steps"));
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(12, 0, 12, 0);
        rows->setSpacing(0);
        for (const auto& step : view.steps) {
            // The view decides where dividers go, so the loop needs no special case for the first
            // or last step.
            if (step.hasDivider) {
                rows->addWidget(new kit::V1RowDivider(list));
            }
            auto* row = new QWidget(list);
            row->setObjectName(QStringLiteral("step"));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 12, 0, 12);
            line->setSpacing(12);
            QWidget* icon =
                kit::symbolView(qText(step.symbol), 13, QFont::Normal, toneOf(step.tone), row);
            // A fixed width lines up the titles of all steps although the symbols differ in width.
            icon->setFixedWidth(18);
            line->addWidget(icon, 0, Qt::AlignTop);
            QVBoxLayout* words = nullptr;
            QWidget* wordsBox = column(row, 1, &words);
            words->addWidget(wrapped(qText(step.title), systemFont(14), kit::V1::text, wordsBox));
            words->addWidget(kit::plainLabel(qText(step.stateLabel), systemFont(11),
                                             toneOf(step.tone), wordsBox));
            if (step.failure) {
                words->addWidget(
                    wrapped(qText(*step.failure), systemFont(11), kit::V1::danger, wordsBox));
            }
            line->addWidget(wordsBox, 1);
            row->setAccessibleName(qText(step.accessibleName));
            // Marked as one element, so the name set above describes symbol, title and state
            // together.
            kit::accessibility::mark(row, kit::accessibility::Mark::Element);
            rows->addWidget(row);
        }
        stepper->addWidget(list);
        content_->addWidget(stepperBox);

        if (view.nextLine) {
            content_->addWidget(
                wrapped(qText(*view.nextLine), systemFont(12), kit::V1::textSecondary, host));
        }

        QVBoxLayout* revocation = nullptr;
        QWidget* revocationBox = column(host, 8, &revocation);
        revocation->addWidget(new kit::V1FieldLabel(qText(R::oldCredentialLabel), revocationBox));
        // The owner sees either the revoke button or the reason it is held back. If the view gives
        // neither, only the label stands above the provider block.
        if (view.showsRevoke) {
            revocation->addWidget(wrapped(qText(R::revocableText), systemFont(12),
                                          kit::V1::textSecondary, revocationBox));
            revoke_ = secondary(R::revoke, R::Verb::revoke, revocationBox);
            revoke_->setObjectName(QStringLiteral("revoke"));
            revocation->addWidget(revoke_, 0, Qt::AlignLeft);
        } else if (view.blockedReason) {
            revocation->addWidget(wrapped(qText(*view.blockedReason), systemFont(12),
                                          kit::V1::warning, revocationBox));
        }
        if (view.showsProviderBlock) {
            revocation->addWidget(new kit::V1RowDivider(revocationBox));
            revocation->addWidget(wrapped(qText(view.providerExplanation), systemFont(12),
                                          kit::V1::textSecondary, revocationBox));
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            // The same words serve as a button when there is something to open and as plain
            // semibold text when there is not. provider_ stays null in the second case.
            if (view.promptIsButton) {
                auto* button =
                    new kit::SecondaryButton(qText(view.providerPrompt), false, revocationBox);
                button->setObjectName(QStringLiteral("provider-page"));
                connect(button, &QAbstractButton::clicked, this, [this] { openProviderRevocation(); });
                provider_ = button;
                row->addWidget(button);
            } else {
                row->addWidget(kit::plainLabel(qText(view.providerPrompt),
                                               systemFont(12, kit::V1::Weight::semibold),
                                               kit::V1::textSecondary, revocationBox));
            }
            // Shown beside the prompt, because completing follows what the owner does at the
            // provider. Like the other verbs it goes through act.
            if (view.showsComplete) {
                complete_ = secondary(R::complete, R::Verb::complete, revocationBox);
                complete_->setObjectName(QStringLiteral("complete"));
                row->addWidget(complete_);
            }
            row->addStretch(1);
            revocation->addLayout(row);
        }
        content_->addWidget(revocationBox);
        content_->addWidget(
            wrapped(qText(view.approvalsNote), systemFont(11), kit::V1::textMuted, host));
    }
    content_->addStretch(1);

    // The footer's buttons are parented to the footer widget, so clearing its layout on the next
    // rebuild removes them with it.
    QWidget* footer = footer_->parentWidget();
    if (view.showsCancel) {
        cancel_ = secondary(R::cancelRotation, R::Verb::cancel, footer);
        cancel_->setObjectName(QStringLiteral("cancel-rotation"));
        cancel_->setAccessibleDescription(qText(R::cancelHint));
        kit::setTextColour(cancel_, kit::V1::danger);
        footer_->addWidget(cancel_);
    }
    // Divides the footer: cancelling the rotation sits at the leading edge, away from close and
    // deliver at the trailing edge. Without a cancel button the stretch still keeps those two at
    // the right.
    footer_->addStretch(1);
    auto* closeButton = new kit::SecondaryButton(qText(R::close), false, footer);
    closeButton->setObjectName(QStringLiteral("close"));
    connect(closeButton, &QAbstractButton::clicked, this, [this] { close(); });
    // The close button is made in every rebuild and never disabled, so the owner can leave even
    // while a step is running.
    close_ = closeButton;
    footer_->addWidget(closeButton);
    if (view.showsDeliver) {
        auto* primary = new kit::PrimaryButton(qText(view.deliverTitle), false, footer);
        primary->setObjectName(QStringLiteral("deliver-next"));
        // Enabled as the view says, while the secondary buttons look at working_ directly;
        // working_ was an input to the view as well.
        kit::setButtonEnabled(primary, view.brokerButtonsEnabled);
        connect(primary, &QAbstractButton::clicked, this, [this] { act(R::Verb::run); });
        deliver_ = primary;
        footer_->addWidget(primary);
    }
}

// --- Plan rotation sheet -------------------------------------------------------------

PlanRotationSheet::PlanRotationSheet(WorkspaceModel& model, WorkspaceModel::RotationSeed seed,
                                     std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), model_(model), seed_(std::move(seed)), onClose_(std::move(onClose)) {
    setObjectName(QStringLiteral("plan-rotation-sheet"));
    QVBoxLayout* content = nullptr;
    QWidget* contentWidget = column(nullptr, 16, &content);
    contentWidget->setObjectName(QStringLiteral("plan-content"));
    content->addWidget(
        wrapped(qText(P::explanation), systemFont(12), kit::V1::textSecondary, contentWidget));

    QVBoxLayout* reach = nullptr;
    QWidget* reachBox = column(contentWidget, 8, &reach);
    reach->addWidget(new kit::V1FieldLabel(qText(P::destinationsLabel), reachBox));
    // Holds one line per destination, refilled by refresh. The warning below it is a lasting label
    // that refresh shows when the view has something to warn about.
    destinations_ = new QVBoxLayout;
    destinations_->setSpacing(4);
    reach->addLayout(destinations_);
    noDestination_ = wrapped(QString(), systemFont(12), kit::V1::warning, reachBox);
    noDestination_->setObjectName(QStringLiteral("no-destination"));
    reach->addWidget(noDestination_);
    content->addWidget(reachBox);

    QVBoxLayout* fresh = nullptr;
    QWidget* freshBox = column(contentWidget, 8, &fresh);
    fresh->addWidget(new kit::V1FieldLabel(qText(P::newCredentialLabel), freshBox));
    QVBoxLayout* pickers = nullptr;
    // Groups both pickers in one widget, so refresh can swap them as a whole with the no-candidate
    // warning.
    pickers_ = column(freshBox, 8, &pickers);
    candidates_ = new QComboBox(pickers_);
    candidates_->setObjectName(QStringLiteral("new-credential"));
    candidates_->setAccessibleName(qText(P::newCredentialPickerName));
    kit::darkPicker(candidates_);
    // Works like the pickers of the delivery sheet: the position leads to an id in candidateIDs_,
    // and refresh realigns the picker even when the index was out of range.
    connect(candidates_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(candidateIDs_.size())) {
            state_.newItemID = candidateIDs_[static_cast<std::size_t>(index)];
        }
        refresh();
    });
    pickers->addWidget(candidates_);
    std::vector<kit::V1Segmented<RotationValueOrigin>::Option> origins;
    for (auto origin : {RotationValueOrigin::pasted, RotationValueOrigin::provisioned}) {
        origins.push_back({origin, qText(label(origin)), std::nullopt});
    }
    auto* originPicker =
        new kit::V1Segmented<RotationValueOrigin>(origins,
                                                  {[this] { return state_.origin; },
                                                   [this](const RotationValueOrigin& origin) {
                                                       state_.origin = origin;
                                                       refresh();
                                                   }},
                                                  qText(P::originPickerName), pickers_);
    origin_ = originPicker;
    origin_->setObjectName(QStringLiteral("origin"));
    pickers->addWidget(origin_, 0, Qt::AlignLeft);
    fresh->addWidget(pickers_);
    noCandidate_ = wrapped(qText(P::noCandidate), systemFont(12), kit::V1::warning, freshBox);
    noCandidate_->setObjectName(QStringLiteral("no-candidate"));
    fresh->addWidget(noCandidate_);
    content->addWidget(freshBox);
    content->addStretch(1);

    QWidget* footer = deployed_credentials_view::footer(
        qText(P::cancel), [this] { cancel(); }, qText(P::plan), QStringLiteral("plan"),
        [this] { plan(); }, &plan_);

    // Takes the label from seed_, not from the `seed` parameter, which was moved from in the
    // initializer list and may be empty by now.
    shellSheet(this, P::sheetTitle(seed_.label), P::sheetWidth, contentWidget, footer,
               [this] { cancel(); });
    applySheetChrome(this, [this] { cancel(); });
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Aspects aspects) {
        if (aspects.testFlag(WorkspaceModel::StateAspect)) {
            refresh();
        }
    });
    refresh();
}

SheetHost::Token PlanRotationSheet::present(SheetHost& host, WorkspaceModel& model,
                                            WorkspaceModel::RotationSeed seed) {
    auto token = SheetHost::pendingToken();
    // The close callback can run after the model is destroyed, so it holds a guarded pointer. The
    // seed is copied into both the sheet and the callback, since the callback still needs it once
    // the sheet is gone.
    QPointer<WorkspaceModel> observed(&model);
    auto* sheet = new PlanRotationSheet(model, seed,
                                        host.dismissal(
                                            token,
                                            [observed, seed] {
                                                // Only this sheet's seed is cleared: a newer
                                                // one belongs to a newer sheet.
                                                if (observed && observed->rotationSeed() == seed) {
                                                    observed->setRotationSeed(std::nullopt);
                                                }
                                            },
                                            SheetHost::After::ifDismissed));
    return host.presentSheet(sheet, QSize(P::sheetWidth, 0), &PlanRotationSheet::cancel,
                             &PlanRotationSheet::plan, token);
}

PlanRotationContent::View PlanRotationSheet::view() const {
    // The seed's id and label are fixed for the life of the sheet; only the choices and the
    // model's state change between calls.
    return P::build(state_, model_.state(), seed_.oldVaultItemID, seed_.label);
}

QStringList PlanRotationSheet::destinationTexts() const {
    QStringList out;
    for (const auto& line : view().destinations) {
        out << qText(line);
    }
    return out;
}

void PlanRotationSheet::cancel() {
    auto close = onClose_;
    if (close) {
        close();
    }
}

void PlanRotationSheet::plan() {
    // presentSheet receives this method directly too, so it checks for itself and does not rely on
    // the button being disabled.
    if (!view().canPlan) {
        return;
    }
    // The target is settled before working is set, so a missing one leaves the sheet unchanged and
    // ready for another try.
    const auto target = P::planTarget(state_, model_.state(), seed_.oldVaultItemID);
    if (!target) {
        return;
    }
    state_.working = true;
    refresh();
    QPointer<PlanRotationSheet> self(this);
    auto close = onClose_;
    // The sheet closes once the call returns, planned or refused; the page shows why.
    model_.planRotation(seed_.oldVaultItemID, *target, state_.origin, [self, close] {
        if (self) {
            self->state_.working = false;
            self->refresh();
        }
        // Runs in either outcome, even when the sheet object is already gone, because `close` is a
        // copy of its own. Unlike a refused delivery, a refused plan does not keep the sheet open.
        if (close) {
            close();
        }
    });
}

void PlanRotationSheet::refresh() {
    const P::View view = P::build(state_, model_.state(), seed_.oldVaultItemID, seed_.label);
    delivery_parts::clear(destinations_);
    for (const auto& line : view.destinations) {
        // No parent is needed: adding a label to the layout makes it a child of the widget the
        // layout belongs to.
        destinations_->addWidget(wrapped(qText(line), systemFont(12), kit::V1::text, nullptr));
    }
    noDestination_->setVisible(view.noDestinationWarning.has_value());
    noDestination_->setText(qText(view.noDestinationWarning.value_or(std::string())));
    // Pickers and warning follow the same list, so exactly one of them is shown.
    pickers_->setVisible(!view.candidates.empty());
    noCandidate_->setVisible(view.candidates.empty());
    std::vector<QString> titles;
    candidateIDs_.clear();
    // As in the delivery sheet, ids and titles are filled side by side and -1 means that no
    // candidate is shown as chosen. An empty candidate list empties the hidden picker too, so no
    // old entry returns with it.
    int selected = -1;
    for (const auto& choice : view.candidates) {
        if (view.shownCandidateID == choice.id) {
            selected = static_cast<int>(candidateIDs_.size());
        }
        candidateIDs_.push_back(choice.id);
        titles.push_back(qText(choice.title));
    }
    delivery_parts::fillChoices(candidates_, titles, selected);
    origin_->refresh();
    kit::setButtonEnabled(plan_, view.canPlan);
    // The title comes from the view and can change in length, so the button's size hint has to be
    // asked for again.
    plan_->setText(qText(view.planTitle));
    plan_->updateGeometry();
}

}  // namespace quorvane::pages
