/*
 * Builds the pieces that sheets and rows are put together from: coloured labels and chips, a title
 * row, labelled fields, a folder chooser and a confirmation question. Widgets are created under
 * the parent passed in, while a returned layout still has to be added by the caller. The
 * confirmation measures its card at a fixed width and presents it on the sheet host; a token
 * shared by its callbacks links the buttons to the sheet they close.
 */
#include "QuorvaneWindow/pages/projects/ProjectsViewParts.hpp"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <memory>

#include "QuorvaneWindow/desktop/SymbolText.hpp"
#include "QuorvaneWindow/desktop/Symbols.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Chrome.hpp"
#include "QuorvaneWindow/kit/V1Rows.hpp"

namespace quorvane::pages::projects_views {

// Neutral leaves the switch and takes the last return, as would a value outside the four listed.
QColor colour(ContentTint tint) {
    switch (tint) {
        case ContentTint::accent:
            return kit::V::accent;
        case ContentTint::warning:
            return kit::V::warning;
        case ContentTint::danger:
            return kit::V::danger;
        case ContentTint::neutral:
            break;
    }
    return kit::V::neutral;
}

QLabel* wrapped(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    QLabel* label = kit::plainLabel(text, font, colour, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Wrapped text takes the height its lines need at the width it is given. Not at most
    // its size hint: that is the height of its lines at a wider, preferred width, and a
    // text narrower than that (a sheet's introduction) lost its last line to it.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // A newly built policy has this flag off, and setting it on the label as it stands would stop
    // layouts from asking for the height at a given width.
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    return label;
}

QFont caption(bool semibold) {
    QFont font = kit::V::meta.font();
    font.setPixelSize(10);
    if (semibold) {
        font.setWeight(QFont::DemiBold);
    }
    return font;
}

kit::Chip* chip(const QString& text, const QColor& tint, const std::optional<std::string>& symbol,
                QWidget* parent) {
    // Stays empty without a symbol, so the chip is made from text alone.
    std::optional<kit::Chip::Symbol> glyph;
    if (symbol) {
        glyph =
            kit::Chip::Symbol{desktop::symbolText(*symbol), qText(desktop::Symbols::fontFamily)};
    }
    auto* made = new kit::Chip(text, tint, glyph, parent);
    // The accessible name is the text only, leaving out the symbol's character.
    made->setAccessibleName(text);
    return made;
}

// Empties the layout for a redraw, including rows nested one level down. Taking an item hands it
// to the caller, and deleting a widget's item does not delete the widget, so the two are disposed
// of separately.
void clear(QVBoxLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Deferred deletion leaves the widget a visible child until the event loop runs, so it
            // is hidden at once. Deferring also lets a widget be cleared from within its own
            // signal.
            widget->hide();
            widget->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            while (QLayoutItem* child = inner->takeAt(0)) {
                if (QWidget* widget = child->widget()) {
                    widget->hide();
                    widget->deleteLater();
                }
                delete child;
            }
        }
        delete item;
    }
}

// The sheet needs its layout and its final width before this call, since wrapped text is measured
// at that width. Activating first takes in pending layout changes. The layout must hold something
// with height for width, such as a label from `wrapped`, because a box layout without any answers
// -1.
int sheetHeight(QWidget* sheet, int room) {
    sheet->layout()->activate();
    return sheet->layout()->totalHeightForWidth(sheet->width()) + room;
}

// The row comes back without a parent layout, though its label and button already belong to the
// sheet. The sheet is also the connection's context, so `cancel` is not called once the sheet is
// destroyed.
QHBoxLayout* header(QWidget* sheet, const QString& title, std::function<void()> cancel) {
    auto* row = new QHBoxLayout;
    QLabel* label = kit::plainLabel(title, kit::V::screenTitle.font(), kit::V::text, sheet);
    label->setObjectName(QStringLiteral("title"));
    kit::accessibility::mark(label, kit::accessibility::Mark::Heading);
    row->addWidget(label);
    row->addStretch(1);
    auto* button = new kit::SecondaryButton(QStringLiteral("Cancel"), false, sheet);
    button->setObjectName(QStringLiteral("cancel"));
    QObject::connect(button, &QAbstractButton::clicked, sheet, std::move(cancel));
    row->addWidget(button);
    return row;
}

QLineEdit* field(QWidget* sheet, const QString& id, std::string_view placeholder,
                 const QString& accessible) {
    auto* edit = new QLineEdit(sheet);
    edit->setObjectName(id);
    edit->setPlaceholderText(qText(placeholder));
    edit->setAccessibleName(accessible);
    kit::applyV1TextFieldStyle(edit);
    return edit;
}

// The label above its control, as the form's rows read.
QWidget* labelled(QWidget* sheet, const QString& label, QLayout* control) {
    auto* row = new QWidget(sheet);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(kit::plainLabel(label, kit::V::meta.font(), kit::V::secondaryText, row));
    // Adding the layout also moves its widgets under `row`, so a control created on the sheet ends
    // up inside the row. The layout must not already belong to another one.
    column->addLayout(control);
    return row;
}

// Wraps the single control in a line of its own so that the layout overload does the rest.
QWidget* labelled(QWidget* sheet, const QString& label, QWidget* control) {
    auto* line = new QHBoxLayout;
    line->addWidget(control);
    return labelled(sheet, label, line);
}

std::optional<std::filesystem::path> chooseDirectory(desktop::FilePanel* panel, QWidget* parent) {
    // A panel passed in takes the place of the shared one; null falls back to it.
    desktop::FilePanel& chosen = panel != nullptr ? *panel : desktop::FilePanel::shared();
    desktop::FilePanelRequest request;
    request.kind = desktop::FilePanelRequest::Kind::open;
    request.title = QStringLiteral("Choose a folder");
    request.directoriesOnly = true;
    request.prompt = QStringLiteral("Choose");
    return chosen.choose(parent, request);
}

namespace projects_confirmation {

// Used both to measure the card and to present it, so the text wraps as it was measured.
constexpr int cardWidth = 460;

class ConfirmationCard : public QWidget {
  public:
    ConfirmationCard(const QString& title, const QString& message, const QString& destructive,
                     std::function<void()> act, std::function<void()> cancel)
        : QWidget(nullptr) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(12);
        QLabel* heading = wrapped(title, kit::V::cardTitle.font(), kit::V::text, this);
        heading->setObjectName(QStringLiteral("title"));
        kit::accessibility::mark(heading, kit::accessibility::Mark::Heading);
        column->addWidget(heading);
        QLabel* body = wrapped(message, kit::V::body.font(), kit::V::secondaryText, this);
        body->setObjectName(QStringLiteral("message"));
        body->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(body);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto* cancelButton = new kit::SecondaryButton(QStringLiteral("Cancel"), false, this);
        cancelButton->setObjectName(QStringLiteral("cancel"));
        connect(cancelButton, &QAbstractButton::clicked, this, std::move(cancel));
        buttons->addWidget(cancelButton);
        auto* actButton = new kit::PrimaryButton(destructive, false, this);
        actButton->setObjectName(QStringLiteral("confirm"));
        connect(actButton, &QAbstractButton::clicked, this, std::move(act));
        buttons->addWidget(actButton);
        column->addLayout(buttons);
    }

    // Never below 160: a layout needing 120 gives 160, one needing 210 gives 210. The size hint
    // serves only when nothing in the layout depends on width.
    int heightFor(int width) {
        layout()->activate();
        return std::max(160, layout()->hasHeightForWidth() ? layout()->heightForWidth(width)
                                                           : sizeHint().height());
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), kit::V::base);
    }
};

}  // namespace projects_confirmation

// Both buttons run the same closing steps; only the confirming one has an action to run after
// them.
SheetHost::Token confirm(SheetHost& host, const QString& id, const QString& title,
                         const QString& message, const QString& destructive,
                         std::function<void()> act, std::function<void()> clearItem) {
    // The card's callbacks are made before the host has given a token, so they share this slot,
    // which is filled when the card is presented. A plain copy would stay 0.
    auto token = std::make_shared<SheetHost::Token>(0);
    QPointer<SheetHost> guard(&host);
    // The order matters: the caller's state is cleared, then the sheet is dismissed, then the
    // action runs, so an action that presents another sheet does so after this one was told to
    // close. If the host is gone, dismissal is skipped but the rest still runs.
    auto finish = [guard, token, clearItem](std::function<void()> then) {
        return [guard, token, clearItem, then] {
            if (clearItem) {
                clearItem();
            }
            if (guard) {
                guard->dismiss(*token);
            }
            if (then) {
                then();
            }
        };
    };
    // An empty function means nothing follows the closing. The same callback serves the Cancel
    // button and the host's keys.
    auto cancel = finish({});
    auto* card = new projects_confirmation::ConfirmationCard(title, message, destructive,
                                                             finish(std::move(act)), cancel);
    card->setObjectName(id);
    const int width = projects_confirmation::cardWidth;
    *token = host.present(card, QSize(width, card->heightFor(width)), SheetHost::Keys{cancel, {}});
    return *token;
}

}  // namespace quorvane::pages::projects_views
