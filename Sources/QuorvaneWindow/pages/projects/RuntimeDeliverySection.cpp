/*
 * Draws one environment's runtime delivery card and builds it again whenever its data or its
 * expanded state changes. render() works out content_ from the stored project, environment,
 * document and executable, empties column_, and has the part builders make new widgets from
 * content_. What the owner has typed and picked is held in variableName_ and vaultItemID_, outside
 * the widgets, so it outlasts a rebuild. Buttons that ask for a change call the matching function
 * in actions_ and leave the stored snapshot alone; new data comes in through refresh(). The
 * pointers to the name field, the picker and the Authorize button are null whenever the card has
 * no form.
 */
#include "QuorvaneWindow/pages/projects/RuntimeDeliverySection.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

#include "QuorvaneWindow/desktop/Fonts.hpp"
#include "QuorvaneWindow/desktop/SymbolText.hpp"
#include "QuorvaneWindow/desktop/Symbols.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/ElidedLabel.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/PlainText.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Rows.hpp"
#include "QuorvaneWindow/kit/V1Switchers.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"

namespace quorvane::pages {

namespace runtime_section {

// The colour comes by value, so a theme colour passed in keeps its own alpha.
QColor withAlpha(QColor colour, qreal alpha) {
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

// A rounded box filled with `fill` and, when given, bordered one point inside with `border`.
class Box : public QWidget {
  public:
    Box(qreal radius, QColor fill, std::optional<QColor> border, QWidget* parent)
        : QWidget(parent), radius_(radius), fill_(fill), border_(border) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a point in on each side keeps the whole of the 1-wide pen inside the widget: a box
        // of 100 by 40 gets a shape of 99 by 39 that starts at 0.5, 0.5.
        const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QPainterPath shape = kit::squirclePath(bounds, radius_);
        painter.fillPath(shape, fill_);
        if (border_) {
            // A new painter has no brush, so drawPath draws the outline alone and leaves the fill
            // beneath it as it is.
            painter.setPen(QPen(*border_, 1));
            painter.drawPath(shape);
        }
    }

  private:
    qreal radius_;
    QColor fill_;
    std::optional<QColor> border_;
};

// Wrapping makes the label's height depend on its width, so the layouts around it have to ask for
// the height at the width they give.
QLabel* wrapped(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    QLabel* label = kit::plainLabel(text, font, colour, parent);
    label->setWordWrap(true);
    return label;
}

// The weight is set on a copy of the token's font, so the token keeps its own.
QFont semibold(const kit::FontToken& token) {
    QFont font = token.font();
    font.setWeight(QFont::DemiBold);
    return font;
}

// Pairs the symbol's text with the family of the symbol font, because the text is meant to be
// drawn in that font.
kit::Chip::Symbol chipSymbol(std::string_view name) {
    return {desktop::symbolText(name), qText(desktop::Symbols::fontFamily)};
}

// The layout is installed on `box`, which owns it from then on. Zero margins let each part line up
// with the card's own inset of 12.
QVBoxLayout* stack(QWidget* box, int spacing) {
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

}  // namespace runtime_section

// Keeps copies of the snapshot, so the card does not depend on the host's objects living on. The
// defaults for the executable and the copy action, and column_ itself, must be in place before the
// first render(), which passes the executable to the content and fills the column.
EnvironmentRuntimeDeliverySection::EnvironmentRuntimeDeliverySection(
    Project project, Environment environment, const QuorvaneMetadata& document,
    RuntimeDeliveryActions actions, std::string executable, QWidget* parent)
    : QWidget(parent),
      project_(std::move(project)),
      environment_(std::move(environment)),
      document_(document),
      actions_(std::move(actions)),
      executable_(std::move(executable)) {
    // The environment's id in the name tells the cards of several environments apart. It is set
    // here only; refresh() does not renew it.
    setObjectName(QStringLiteral("runtime-delivery-") + qText(environment_.id.toString()));
    if (executable_.empty()) {
        executable_ = utf8(QCoreApplication::applicationFilePath());
    }
    // From here on `copy` is set for the life of the card, which is why its button calls it
    // without the check that the other actions get.
    if (!actions_.copy) {
        actions_.copy = [](const QString& command) {
            QClipboard* clipboard = QApplication::clipboard();
            clipboard->clear();
            clipboard->setText(command);
        };
    }
    // The column is made once and kept; render() changes only what is in it.
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(12, 12, 12, 12);
    column_->setSpacing(12);
    render();
}

// The whole snapshot is replaced before render() reads it, so that the content is never worked out
// from a mix of old and new data.
void EnvironmentRuntimeDeliverySection::refresh(const Project& project,
                                                const Environment& environment,
                                                const QuorvaneMetadata& document) {
    project_ = project;
    environment_ = environment;
    document_ = document;
    render();
}

// Rebuilds the card even when the value is the same as before. Folding takes the form away, but
// the typed name and the chosen item are kept and fill the fields when the card is opened again.
void EnvironmentRuntimeDeliverySection::setExpanded(bool expanded) {
    expanded_ = expanded;
    render();
}

// Sets the choice from code, on a folded card too: with no picker to move, the id is just stored,
// and authorizationForm() selects it when the form is next built.
void EnvironmentRuntimeDeliverySection::chooseItem(std::optional<UUID> id) {
    vaultItemID_ = id;
    if (itemPicker_ != nullptr) {
        // Index 0 is the prompt, so item n sits at n + 1: the third item, with n = 2, is selected
        // as 3. With no id, or an id that is not in the list, the index stays 0.
        int index = 0;
        for (std::size_t n = 0; n < content_.items.size(); ++n) {
            if (id && content_.items[n].id == *id) {
                index = static_cast<int>(n) + 1;
            }
        }
        // setCurrentIndex() does not emit activated, so the picker's handler does not run. That is
        // why the button is brought up to date by the separate call below.
        itemPicker_->setCurrentIndex(index);
    }
    renderAuthorizeEnabled();
}

// Sends the chosen item and the trimmed name to the host, or reports why the name is refused. With
// no chosen item, or one that is not in the document, it returns early and keeps the typed name.
// Past that point the name is cleared whether it was refused or sent, while the chosen item stays
// for the next variable.
void EnvironmentRuntimeDeliverySection::authorize() {
    if (!vaultItemID_) {
        return;
    }
    // The host is given a whole VaultItem, so the id is looked up in the document and not among
    // the picker's entries. An id kept through a refresh() may no longer be found there.
    const auto item = std::find_if(document_.vaultItems.begin(), document_.vaultItems.end(),
                                   [&](const VaultItem& row) { return row.id == *vaultItemID_; });
    if (item == document_.vaultItems.end()) {
        return;
    }
    const std::string name = RuntimeDeliveryContent::trimmedName(utf8(variableName_));
    // A refused name is not sent, even when the host gave no showError to report it with.
    if (auto refusal = RuntimeDeliveryContent::nameRefusal(name)) {
        if (actions_.showError) {
            actions_.showError(*refusal);
        }
    } else if (actions_.authorize) {
        actions_.authorize(*item, name);
    }
    // Cleared here as well as through the field, because this method is public and may run on a
    // folded card, where there is no field to clear.
    variableName_.clear();
    // nameField_ is read only now, after the action: if the host refreshed the card during the
    // call, it already points to the new field. Clearing it emits textChanged, whose handler
    // stores the empty text once more.
    if (nameField_ != nullptr) {
        nameField_->clear();
    }
    renderAuthorizeEnabled();
}

// Paints the card's ground beneath its child widgets, with the same half-point inset as Box. The
// border's colour follows content_.isProduction, so a change of sensitivity shows here as well as
// in the parts.
void EnvironmentRuntimeDeliverySection::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = kit::squirclePath(bounds, 8);
    painter.fillPath(shape, kit::V::raised);
    painter.setPen(QPen(content_.isProduction ? runtime_section::withAlpha(kit::V::danger, 0.45)
                                              : kit::V::hairline,
                        1));
    painter.drawPath(shape);
}

// Rebuilds the card from the stored snapshot. The content comes first, since the builders read it,
// and the old parts leave the column before new ones are made. The new parts are children of the
// card, which owns them.
void EnvironmentRuntimeDeliverySection::render() {
    content_ = RuntimeDeliveryContent::of(project_, environment_, document_, executable_);
    // takeAt(0) removes the first item and moves the rest up, so the loop ends when it returns
    // null. The layout item is ours to delete after that, but the widget it held still belongs to
    // the card.
    while (QLayoutItem* item = column_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // render() can be running inside a click on one of these widgets, as when the expand
            // button calls setExpanded(), so deletion waits until control is back in the event
            // loop. Hiding them now keeps the old parts from showing over the new ones until then.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // These pointed into the form just dropped. Null tells chooseItem(), authorize() and
    // renderAuthorizeEnabled() that there is no form, and they stay null when the card is folded
    // or has no item to offer.
    nameField_ = nullptr;
    itemPicker_ = nullptr;
    authorizeButton_ = nullptr;
    // The order of this list is the order on the card. When the card is folded the header stands
    // alone and the other builders are not run.
    std::vector<QWidget*> parts{header()};
    if (expanded_) {
        parts.insert(parts.end(), {sensitivityPart(), exposurePart(), authorizationList(),
                                   authorizationForm(), runLocally()});
    }
    for (QWidget* part : parts) {
        column_->addWidget(part);
        // Shown now rather than on the layout's next turn, so no frame misses a part.
        part->show();
    }
    // The border's colour may have changed while the card's size has not, so a repaint is asked
    // for outright.
    QWidget::update();
}

// Builds the part that shows whether the card is open or folded. The arrow and the spoken label
// are read from expanded_ once, here, so setExpanded() has to render again for them to change.
QWidget* EnvironmentRuntimeDeliverySection::header() {
    auto* line = new QWidget(this);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* expand = new kit::CardButton(6, line);
    expand->setObjectName(QStringLiteral("expand"));
    kit::focusRing(expand, 6);
    auto* label = new QHBoxLayout;
    label->setContentsMargins(4, 2, 4, 2);
    label->setSpacing(6);
    label->addWidget(kit::symbolView(expanded_ ? QStringLiteral("chevron.down")
                                               : QStringLiteral("chevron.right"),
                                     10, QFont::DemiBold, kit::V::secondaryText, expand));
    label->addWidget(kit::nameLabel(qText(content_.environmentName),
                                    runtime_section::semibold(kit::V::body), kit::V::text, expand));
    expand->contentLayout()->addLayout(label);
    // The button shows its arrow and name through child widgets and is given no text of its own,
    // so it needs a name for assistive tools, one that also depends on whether the card is open.
    expand->setAccessibleName(
        qText(RuntimeDeliveryContent::expandLabel(content_.environmentName, expanded_)));
    expand->setAccessibleDescription(
        QStringLiteral("Runtime delivery and sensitivity for this environment"));
    connect(expand, &QAbstractButton::clicked, this, [this] { setExpanded(!expanded_); });
    row->addWidget(expand);

    // Production differs by a warning symbol as well as by colour, so the difference does not rest
    // on colour alone.
    auto* sensitivity =
        content_.isProduction
            ? new kit::Chip(qText(content_.sensitivityChip), kit::V::danger,
                            runtime_section::chipSymbol("exclamationmark.triangle.fill"), line)
            : new kit::Chip(qText(content_.sensitivityChip), kit::V::neutral, std::nullopt, line);
    sensitivity->setObjectName(QStringLiteral("sensitivity-chip"));
    sensitivity->setAccessibleName(qText(content_.sensitivityChip));
    row->addWidget(sensitivity);
    if (content_.countChip) {
        auto* count = new kit::Chip(qText(*content_.countChip), kit::V::warning,
                                    runtime_section::chipSymbol("terminal"), line);
        count->setObjectName(QStringLiteral("count-chip"));
        count->setAccessibleName(qText(*content_.countChip));
        row->addWidget(count);
    }
    // The stretch takes the spare width and keeps Remove at the far end of the row.
    row->addStretch(1);
    auto* remove = new kit::SecondaryButton(QStringLiteral("Remove"), false, line);
    remove->setObjectName(QStringLiteral("remove"));
    remove->setAccessibleName(qText(content_.removeLabel));
    connect(remove, &QAbstractButton::clicked, this, [this] {
        if (actions_.remove) {
            actions_.remove();
        }
    });
    row->addWidget(remove);
    return line;
}

QWidget* EnvironmentRuntimeDeliverySection::sensitivityPart() {
    auto* box = new QWidget(this);
    QVBoxLayout* column = runtime_section::stack(box, 8);
    column->addWidget(kit::plainLabel(QStringLiteral("Sensitivity"), kit::V::micro.font(),
                                      kit::V::secondaryText, box));
    std::vector<kit::V1Segmented<EnvironmentSensitivity>::Option> options;
    for (const auto& [sensitivity, title] : RuntimeDeliveryContent::sensitivityChoices()) {
        options.push_back({sensitivity, qText(title), std::nullopt});
    }
    // The selection is a pair of functions: reading gives the current content_.sensitivity, and
    // picking calls the host. Neither writes content_, so the card goes on using the old
    // sensitivity until refresh() brings the new one.
    auto* picker = new kit::V1Segmented<EnvironmentSensitivity>(
        options,
        kit::Selection<EnvironmentSensitivity>{[this] { return content_.sensitivity; },
                                               [this](const EnvironmentSensitivity& picked) {
                                                   if (actions_.setSensitivity) {
                                                       actions_.setSensitivity(picked);
                                                   }
                                               }},
        qText(content_.sensitivityLabel), box);
    picker->setObjectName(QStringLiteral("sensitivity"));
    picker->setMaximumWidth(320);
    column->addWidget(picker, 0, Qt::AlignLeft);
    column->addWidget(runtime_section::wrapped(qText(RuntimeDeliveryContent::sensitivityNote),
                                               kit::V::meta.font(), kit::V::secondaryText, box));
    if (content_.namedProductionNote) {
        QLabel* note = runtime_section::wrapped(qText(*content_.namedProductionNote),
                                                kit::V::meta.font(), kit::V::warning, box);
        note->setObjectName(QStringLiteral("named-production"));
        column->addWidget(note);
    }
    return box;
}

// One accent, danger for production and warning otherwise, colours the fill, the border, the
// symbol and the title. The box is marked as a single accessible element, so its name has to carry
// the text of all its lines, which is gathered in `spoken`.
QWidget* EnvironmentRuntimeDeliverySection::exposurePart() {
    const QColor accent = content_.isProduction ? kit::V::danger : kit::V::warning;
    auto* box = new runtime_section::Box(8, runtime_section::withAlpha(accent, 0.08),
                                         runtime_section::withAlpha(accent, 0.35), this);
    box->setObjectName(QStringLiteral("exposure"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    QString spoken;
    // Adds a line to the column and to `spoken` in one step, so that what is seen and what is read
    // out stay the same. A space goes between lines but not before the first: "A." and then "B."
    // give "A. B."
    auto add = [&](QLabel* line) {
        column->addWidget(line);
        spoken += (spoken.isEmpty() ? QString() : QStringLiteral(" ")) + line->text();
    };
    auto* title = new QHBoxLayout;
    title->setSpacing(6);
    // Top alignment keeps the symbol beside the heading's first line when the heading wraps.
    title->addWidget(kit::symbolView(QStringLiteral("exclamationmark.triangle.fill"), 13,
                                     QFont::DemiBold, accent, box),
                     0, Qt::AlignTop);
    QLabel* heading =
        runtime_section::wrapped(qText(RuntimeDeliveryContent::exposureTitle),
                                 runtime_section::semibold(kit::V::body), accent, box);
    title->addWidget(heading, 1);
    column->addLayout(title);
    // The heading sits in the title row and does not pass through add(), so its text is put in
    // here. This must come before the first add(), because it assigns and would wipe out lines
    // gathered earlier.
    spoken = heading->text();
    if (content_.productionLine) {
        QLabel* warning =
            runtime_section::wrapped(qText(*content_.productionLine),
                                     runtime_section::semibold(kit::V::meta), kit::V::danger, box);
        warning->setObjectName(QStringLiteral("production-warning"));
        add(warning);
    }
    add(runtime_section::wrapped(qText(content_.exposureLine), kit::V::meta.font(),
                                 kit::V::secondaryText, box));
    add(runtime_section::wrapped(qText(content_.approvalLine), kit::V::meta.font(),
                                 kit::V::secondaryText, box));
    // Set after the last add(), when `spoken` is complete.
    box->setAccessibleName(spoken);
    kit::accessibility::mark(box, kit::accessibility::Mark::Element);
    return box;
}

// Shows a row with its own Revoke button for each entry of content_.rows. Revoking only asks the
// host; the row stays until a refresh() brings content without it.
QWidget* EnvironmentRuntimeDeliverySection::authorizationList() {
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("authorizations"));
    QVBoxLayout* column = runtime_section::stack(box, 8);
    column->addWidget(kit::plainLabel(QStringLiteral("Authorized runtime variables"),
                                      kit::V::micro.font(), kit::V::secondaryText, box));
    // The content's own sentence decides whether the list counts as empty and serves as the
    // accessible name, while the label shows a sentence put together here.
    if (content_.emptyListText) {
        // The sentence names the environment, the owner's text: it is shown plain, the
        // name one run.
        QLabel* empty = kit::plainLabel(
            QStringLiteral("None. quorvane --run cannot deliver anything into ") +
                kit::oneRun(qText(content_.environmentName)) +
                QStringLiteral(" until a variable is authorized here."),
            kit::V::meta.font(), kit::V::secondaryText, box);
        empty->setWordWrap(true);
        empty->setAccessibleName(qText(*content_.emptyListText));
        empty->setObjectName(QStringLiteral("empty"));
        column->addWidget(empty);
    }
    for (const RuntimeDeliveryContent::Row& entry : content_.rows) {
        auto* row = new runtime_section::Box(6, kit::V::panel, std::nullopt, box);
        row->setObjectName(QStringLiteral("authorization"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(12, 8, 12, 8);
        line->setSpacing(8);
        line->addWidget(kit::symbolView(QStringLiteral("terminal"), 12, QFont::Normal,
                                        kit::V::warning, row));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        QLabel* name =
            kit::plainLabel(qText(entry.variableName),
                            desktop::Fonts::monospace(12, QFont::DemiBold), kit::V::text, row);
        name->setObjectName(QStringLiteral("variable"));
        texts->addWidget(name);
        texts->addWidget(kit::plainLabel(qText(entry.itemLine), kit::V::meta.font(),
                                         kit::V::secondaryText, row));
        line->addLayout(texts, 1);
        line->addSpacing(8);
        auto* revoke = new kit::SecondaryButton(QStringLiteral("Revoke"), false, row);
        revoke->setAccessibleName(qText(entry.revokeLabel));
        // The handler keeps its own copy, because `entry` refers into content_.rows, which the
        // next render() replaces.
        const RuntimeInjectionAuthorization authorization = entry.authorization;
        connect(revoke, &QAbstractButton::clicked, this, [this, authorization] {
            if (actions_.revoke) {
                actions_.revoke(authorization);
            }
        });
        line->addWidget(revoke);
        // Marked as a container, unlike the exposure box, because the row holds a button that must
        // be reached by itself.
        kit::accessibility::mark(row, kit::accessibility::Mark::Container);
        column->addWidget(row);
    }
    return box;
}

// Builds the name field, the picker and the Authorize button, and fills the first two from
// variableName_ and vaultItemID_, so a rebuild gives back what was typed and picked. When the
// content warns that there is no item, only the warning is shown and the three pointers stay null.
QWidget* EnvironmentRuntimeDeliverySection::authorizationForm() {
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("authorize-form"));
    QVBoxLayout* column = runtime_section::stack(box, 8);
    column->addWidget(kit::plainLabel(QStringLiteral("Authorize a protected item for this "
                                                     "environment"),
                                      kit::V::micro.font(), kit::V::secondaryText, box));
    if (content_.noItemWarning) {
        QLabel* warning = runtime_section::wrapped(qText(*content_.noItemWarning),
                                                   kit::V::meta.font(), kit::V::warning, box);
        warning->setObjectName(QStringLiteral("no-item"));
        column->addWidget(warning);
        return box;
    }
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    nameField_ = new QLineEdit(box);
    nameField_->setObjectName(QStringLiteral("variable-name"));
    nameField_->setPlaceholderText(QStringLiteral("VARIABLE_NAME"));
    kit::applyV1TextFieldStyle(nameField_);
    nameField_->setFont(desktop::Fonts::monospace(12));
    nameField_->setAccessibleName(QStringLiteral("Environment variable name"));
    // The kept text goes in before the signal is connected, so restoring it does not count as
    // typing.
    nameField_->setText(variableName_);
    // The text is stored at each change, since the field itself is thrown away at the next
    // render(). textChanged also fires for changes made by code, so the clearing in authorize()
    // passes through here too.
    connect(nameField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        variableName_ = text;
        renderAuthorizeEnabled();
    });
    line->addWidget(nameField_, 1);
    itemPicker_ = new QComboBox(box);
    itemPicker_->setObjectName(QStringLiteral("item-picker"));
    itemPicker_->setAccessibleName(QStringLiteral("Protected item"));
    // The items' names are outside text: the picker asks for a width of its own, never the
    // longest name's.
    itemPicker_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // With the policy above, the size hint follows these 24 characters and not the entries; the
    // fixed width then settles the picker at 220.
    itemPicker_->setMinimumContentsLength(24);
    itemPicker_->setFixedWidth(220);
    // The prompt takes index 0. The loop below, the handler and chooseItem() all count on this
    // shift by one and have to change together.
    itemPicker_->addItem(QStringLiteral("Choose a protected item"));
    int selected = 0;
    for (std::size_t n = 0; n < content_.items.size(); ++n) {
        itemPicker_->addItem(qText(content_.items[n].label));
        if (vaultItemID_ && content_.items[n].id == *vaultItemID_) {
            selected = static_cast<int>(n) + 1;
        }
    }
    itemPicker_->setCurrentIndex(selected);
    // activated comes from the owner's own choice, not from setCurrentIndex(). Index 0 clears the
    // choice and index 3 gives content_.items[2]. Testing for 0 or less also keeps a negative
    // index from turning into a huge one in the cast.
    connect(itemPicker_, &QComboBox::activated, this, [this](int index) {
        vaultItemID_ = index <= 0 ? std::nullopt
                                  : std::optional<UUID>(
                                        content_.items[static_cast<std::size_t>(index - 1)].id);
        renderAuthorizeEnabled();
    });
    line->addWidget(itemPicker_);
    auto* authorizeButton = new kit::PrimaryButton(QStringLiteral("Authorize"), false, box);
    authorizeButton->setObjectName(QStringLiteral("authorize"));
    authorizeButton_ = authorizeButton;
    connect(authorizeButton, &QAbstractButton::clicked, this, [this] { authorize(); });
    line->addWidget(authorizeButton);
    column->addLayout(line);
    column->addWidget(runtime_section::wrapped(qText(RuntimeDeliveryContent::authorizeNote),
                                               kit::V::meta.font(), kit::V::secondaryText, box));
    // The signals have not fired for the restored name and item, so the new button takes its first
    // state from them here.
    renderAuthorizeEnabled();
    return box;
}

// Runs after each change of the name or the choice. canAuthorize() is given the text as typed,
// untrimmed, and an enabled button does not settle the matter: authorize() still puts the name
// through nameRefusal(). Without a form it does nothing.
void EnvironmentRuntimeDeliverySection::renderAuthorizeEnabled() {
    if (authorizeButton_ != nullptr) {
        authorizeButton_->setEnabled(
            RuntimeDeliveryContent::canAuthorize(utf8(variableName_), vaultItemID_.has_value()));
    }
}

// Shows the command that the content worked out from the executable and the snapshot. While
// canCopy is false the copy button is off and the command is drawn in the secondary colour, but
// its text is still shown.
QWidget* EnvironmentRuntimeDeliverySection::runLocally() {
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("run-locally"));
    QVBoxLayout* column = runtime_section::stack(box, 8);
    auto* line = new QHBoxLayout;
    line->addWidget(kit::plainLabel(QStringLiteral("Run locally"), kit::V::micro.font(),
                                    kit::V::secondaryText, box));
    line->addStretch(1);
    auto* copy = new kit::SecondaryButton(QStringLiteral("Copy command"), false, box);
    copy->setObjectName(QStringLiteral("copy-command"));
    copy->setAccessibleDescription(qText(RuntimeDeliveryContent::copyHint));
    copy->setEnabled(content_.canCopy);
    connect(copy, &QAbstractButton::clicked, this,
            [this] { actions_.copy(qText(content_.command)); });
    line->addWidget(copy);
    column->addLayout(line);
    auto* frame = new runtime_section::Box(6, kit::black(0.3), std::nullopt, box);
    auto* inner = new QVBoxLayout(frame);
    inner->setContentsMargins(12, 12, 12, 12);
    // The command wraps and is not shortened, so all of it can be read however narrow the card is.
    QLabel* command =
        runtime_section::wrapped(qText(content_.command), desktop::Fonts::monospace(11),
                                 content_.canCopy ? kit::V::text : kit::V::secondaryText, frame);
    command->setObjectName(QStringLiteral("command"));
    // Lets the owner select the command or a part of it with the mouse, even while the copy button
    // is off.
    command->setTextInteractionFlags(Qt::TextSelectableByMouse);
    command->setAccessibleName(qText(content_.commandLabel));
    inner->addWidget(command);
    column->addWidget(frame);
    QLabel* note = runtime_section::wrapped(qText(content_.commandNote), kit::V::meta.font(),
                                            kit::V::secondaryText, box);
    note->setObjectName(QStringLiteral("command-note"));
    column->addWidget(note);
    return box;
}

}  // namespace quorvane::pages
