/*
 * Collects the draft of a new typed item and hands copies of it to the workspace model to be
 * saved. The constructor builds the content and the footer first, then the field rows, the file
 * well and the first refresh, because the later steps use widgets the earlier ones create. User
 * changes end in refresh, which derives the selected card, the accessible names, the Save button
 * and the progress bar from type_, rows_, attachments_ and busy_. Saving finishes in a callback
 * that may come after the sheet is gone, and dismissed_ keeps the dismissal to one call whether
 * Save or Cancel gets there first.
 */
#include "QuorvaneWindow/pages/secrets/TypedAddSecretSheet.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <utility>

#include "QuorvaneWindow/desktop/FilePanel.hpp"
#include "QuorvaneWindow/desktop/Fonts.hpp"
#include "QuorvaneWindow/desktop/SymbolText.hpp"
#include "QuorvaneWindow/kit/ControlLooks.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Chrome.hpp"
#include "QuorvaneWindow/kit/V1Rows.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/pages/secrets/SecretEntryField.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"

namespace quorvane::pages {

namespace typed_add_secret {

using Content = TypedAddSecretContent;

// Overwrites a plain editor's text before it is replaced, so the value does not linger in
// the editor's buffer.
void wipe(QLineEdit* editor) {
    // A row has one kind of value editor at a time, so callers pass their other editor pointers as
    // null and rely on this check. The calls below can emit textChanged, which runs refresh in the
    // middle of the caller's work, so the rows must still hold valid pointers when this is called.
    if (editor == nullptr) {
        return;
    }
    editor->setText(QString(editor->text().size(), QChar(u' ')));
    editor->clear();
}

void wipe(QPlainTextEdit* editor) {
    if (editor == nullptr) {
        return;
    }
    editor->setPlainText(QString(editor->toPlainText().size(), QChar(u' ')));
    editor->clear();
}

// A secondary-style button that shows a symbol, and a title after it when it has one.
class SymbolButton : public QAbstractButton {
  public:
    SymbolButton(std::string_view symbol, const QString& title, QWidget* parent)
        : QAbstractButton(parent), glyph_(desktop::symbolText(symbol)), title_(title) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        kit::focusRing(this, 8);
    }
    // Without a title the button is 24 + 14 = 38 wide. A title 50 wide adds itself and a gap of 6,
    // giving 94. The font must be the one paintEvent uses for the title, or the text will not fit
    // the space reserved here.
    QSize sizeHint() const override {
        const QFontMetrics metrics(kit::buttonFont(kit::StyledButton::Kind::secondary, true));
        const int titleWidth = title_.isEmpty() ? 0 : metrics.horizontalAdvance(title_) + 6;
        return {std::max(32, 24 + 14 + titleWidth), 28};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled()) {
            painter.setOpacity(0.4);
        }
        // The look is given no title because the symbol and the title need two different fonts and
        // are drawn separately below.
        kit::paintButtonLook(painter, QRectF(rect()), kit::StyledButton::Kind::secondary, true,
                             isDown(), QString());
        const QFont symbolFont = desktop::Fonts::symbols(13);
        const QFont titleFont = kit::buttonFont(kit::StyledButton::Kind::secondary, true);
        const int glyphWidth = QFontMetrics(symbolFont).horizontalAdvance(glyph_);
        const int titleWidth =
            title_.isEmpty() ? 0 : QFontMetrics(titleFont).horizontalAdvance(title_) + 6;
        // Centres symbol and title as one group. In a width of 94, with a symbol 14 wide and a
        // title part of 56 including its gap, the group starts at 12.
        int x = (width() - glyphWidth - titleWidth) / 2;
        painter.setPen(kit::V1::text);
        painter.setFont(symbolFont);
        painter.drawText(QRect(x, 0, glyphWidth, height()), Qt::AlignCenter, glyph_);
        if (!title_.isEmpty()) {
            painter.setFont(titleFont);
            painter.drawText(QRect(x + glyphWidth + 6, 0, titleWidth, height()),
                             Qt::AlignLeft | Qt::AlignVCenter, title_);
        }
        if (hasFocus()) {
            kit::strokeInside(painter, QRectF(rect()), 8, kit::V1::focus, 2);
        }
    }

  private:
    QString glyph_;
    QString title_;
};

// A plate behind a group: a fill in a continuous rounded rectangle with an optional border,
// dashed when asked.
class Plate : public QWidget {
  public:
    Plate(QColor fill, qreal radius, std::optional<QColor> border, bool dashed, QWidget* parent)
        : QWidget(parent), fill_(fill), radius_(radius), border_(border), dashed_(dashed) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = QRectF(rect());
        kit::fillSquircle(painter, bounds, radius_, fill_);
        if (!border_) {
            return;
        }
        if (!dashed_) {
            kit::strokeInside(painter, bounds, radius_, *border_);
            return;
        }
        // Dash lengths are counted in pen widths, so at a width of 1 this draws 5 on and 4 off.
        QPen pen(*border_, 1);
        pen.setDashPattern({5, 4});
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // A stroke is centred on its path, so half of the line would fall outside the widget and
        // be cut off. Moving the path in by half a unit keeps it inside: in a width of 100 the
        // path runs from 0.5 to 99.5 and the line covers 0 to 100.
        painter.drawPath(kit::squirclePath(bounds.adjusted(0.5, 0.5, -0.5, -0.5), radius_));
    }

  private:
    QColor fill_;
    qreal radius_;
    std::optional<QColor> border_;
    bool dashed_;
};

// A file's name on one line, shortened in the middle when it does not fit.
class MiddleElidedLabel : public QLabel {
  public:
    // Plain text format shows a file name that looks like markup literally. The ignored width lets
    // the label be narrower than its text and keeps the setText in resizeEvent from feeding back
    // into the width.
    MiddleElidedLabel(const QString& full, QWidget* parent) : QLabel(parent), full_(full) {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setText(full_);
    }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        // Shortens from the full name each time. Starting from the text already shown would lose
        // more of it at every resize and could not bring it back when the label grows.
        setText(QFontMetrics(font()).elidedText(full_, Qt::ElideMiddle, width()));
    }

  private:
    QString full_;
};

// Returns a layout with no owner yet, so the caller must add it to another layout. An empty help
// title gives the label alone.
QHBoxLayout* labelWithHelp(const QString& label, const QString& helpTitle,
                           const QString& helpMessage, QWidget* parent) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(new kit::V1FieldLabel(label, parent));
    if (!helpTitle.isEmpty()) {
        row->addWidget(new kit::ContextHelp(helpTitle, helpMessage, parent));
    }
    return row;
}

// Constructing the layout with an owner installs it on that widget, so the owner must not have a
// layout already.
QVBoxLayout* column(QWidget* owner, int spacing) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

}  // namespace typed_add_secret

// TypeGridCard

TypeGridCard::TypeGridCard(const VaultItemType& type, QWidget* parent)
    : kit::CardButton(12, parent), type_(type) {
    setObjectName(QStringLiteral("type.") + qText(type.rawName()));
    setAccessibleName(qText(TypedAddSecretContent::typeCardAccessibility(type)));
    setFixedHeight(62);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumWidth(10);
    kit::focusRing(this, 12);
    kit::accessibility::markChoice(this, false);
}

// refresh calls this for every card on each keystroke, so an unchanged state returns before
// marking or repainting anything.
void TypeGridCard::setSelected(bool selected) {
    if (selected == selected_) {
        return;
    }
    selected_ = selected;
    kit::accessibility::markChoice(this, selected);
    update();
}

void TypeGridCard::paintEvent(QPaintEvent* event) {
    {
        // This painter must end before the base class paints the same widget, which is why it has
        // a scope of its own.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = QRectF(rect());
        if (selected_) {
            kit::fillSquircle(painter, bounds, 12, kit::V1::accentWash);
            kit::strokeInside(painter, bounds, 12, kit::V1::accent);
        } else {
            kit::strokeInside(painter, bounds, 12, kit::V1::border);
        }
        const QColor content = selected_ ? kit::V1::accentText : kit::V1::textSecondary;
        // Set after the plate is drawn, so a press dims the symbol and the title but not the fill
        // or the border.
        if (isDown()) {
            painter.setOpacity(0.82);
        }
        painter.setPen(content);
        const QFont symbolFont = desktop::Fonts::symbols(15);
        const QFont titleFont = kit::systemFont(11);
        const int symbolHeight = QFontMetrics(symbolFont).height();
        const int titleHeight = QFontMetrics(titleFont).height();
        // Centres symbol, gap and title together. At a height of 62, with a symbol 20 high and a
        // title 14 high, the symbol starts at 12 and the title at 36.
        const int top = (height() - symbolHeight - 4 - titleHeight) / 2;
        painter.setFont(symbolFont);
        painter.drawText(QRect(0, top, width(), symbolHeight), Qt::AlignCenter,
                         desktop::symbolText(type_.symbolName()));
        painter.setFont(titleFont);
        const QString title =
            QFontMetrics(titleFont).elidedText(qText(type_.title()), Qt::ElideRight, width() - 8);
        painter.drawText(QRect(0, top + symbolHeight + 4, width(), titleHeight), Qt::AlignCenter,
                         title);
    }
    kit::CardButton::paintEvent(event);
}

// TypedAddSecretSheet

TypedAddSecretSheet::TypedAddSecretSheet(WorkspaceModel& model, VaultScope destination,
                                         VaultItemType type, std::function<void()> dismiss,
                                         desktop::FilePanel* panel, QWidget* parent)
    : QWidget(parent),
      model_(&model),
      destination_(destination),
      dismiss_(std::move(dismiss)),
      panel_(panel),
      type_(std::move(type)) {
    using typed_add_secret::Content;
    setObjectName(QStringLiteral("typed-add-secret-sheet"));
    setProperty("sheetCornerRadius", V1ModalShell::cornerRadius);
    // At most its height, so that a low window shrinks the form and keeps the header and
    // the Save row in view.
    setFixedWidth(Content::sheetWidth);
    setMaximumHeight(Content::sheetHeight);
    resize(Content::sheetWidth, Content::sheetHeight);
    // Content and footer come before the rows, since appendRow, rebuildFileWell and refresh write
    // through the member pointers these two calls set, such as rowsLayout_, fileWellLayout_ and
    // save_.
    QWidget* content = buildContent();
    QWidget* footer = buildFooter();
    auto* shell = new V1ModalShell(
        qText(Content::sheetTitle), Content::sheetWidth, Content::sheetHeight, true,
        [this] { cancel(); }, content, footer, this);
    auto* layout = typed_add_secret::column(this, 0);
    // The shell's chrome gives Escape to Cancel, as its close control.
    layout->addWidget(shell);
    for (const auto& draft : WorkspaceModel::DraftField::templateFields(type_)) {
        appendRow(draft);
    }
    rebuildFileWell();
    refresh();
}

// The clearing runs in the destructor's body, while the members and the child widgets still exist.
// clearDrafts needs both, as it walks the rows and ends in refresh.
TypedAddSecretSheet::~TypedAddSecretSheet() {
    clearDrafts(false);
}

SheetHost::Token TypedAddSecretSheet::present(SheetHost& host, WorkspaceModel& model,
                                              VaultScope destination, VaultItemType type,
                                              std::function<void()> closed) {
    // The token is known only once the sheet is up; the sheet's dismissal reads it then,
    // so a late completion of this sheet never takes down a sheet presented after it.
    auto token = SheetHost::pendingToken();
    auto* sheet = new TypedAddSecretSheet(
        model, destination, std::move(type),
        host.dismissal(token, std::move(closed), SheetHost::After::ifDismissed));
    *token = host.present(sheet, sheet->size());
    return *token;
}

// Builds the sections from top to bottom and stores the widgets that later calls change. The file
// well, the row list and the error holder stay empty here; each has a layout of its own so that
// its content can be replaced without disturbing its neighbours.
QWidget* TypedAddSecretSheet::buildContent() {
    using typed_add_secret::Content;
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("typed-add-secret-content"));
    auto* sections = new QVBoxLayout(content);
    // The shell pads its body already.
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(20);

    // Where the item goes.
    const std::string path =
        Content::destinationPath(model_->vaultLanding()->breadcrumb(destination_));
    auto* destination = new typed_add_secret::Plate(kit::V::raised, 8, std::nullopt, false, content);
    destination->setObjectName(QStringLiteral("destination"));
    destination->setAccessibleName(qText(Content::filedInAccessibility(path)));
    kit::accessibility::mark(destination, kit::accessibility::Mark::Element);
    auto* destinationRow = new QHBoxLayout(destination);
    destinationRow->setContentsMargins(10, 8, 10, 8);
    destinationRow->setSpacing(8);
    destinationRow->addWidget(kit::symbolView(QStringLiteral("folder"), 12, QFont::Normal,
                                              kit::V::accent, destination));
    destinationLine_ = kit::plainLabel(qText(Content::filedIn(path)), kit::V::meta.font(),
                                       kit::V::secondaryText, destination);
    destinationLine_->setObjectName(QStringLiteral("destination-line"));
    destinationRow->addWidget(destinationLine_, 1);
    sections->addWidget(destination);

    // The name.
    auto* nameSection = new QWidget(content);
    auto* nameColumn = typed_add_secret::column(nameSection, 6);
    auto* nameLabel = new kit::V1FieldLabel(qText(Content::nameLabel), nameSection);
    nameColumn->addWidget(nameLabel);
    name_ = new QLineEdit(nameSection);
    nameLabel->setBuddy(name_);
    name_->setObjectName(QStringLiteral("name"));
    name_->setPlaceholderText(qText(Content::namePlaceholder));
    name_->setAccessibleName(qText(Content::nameAccessibility));
    kit::darkEditor(name_);
    kit::applyV1TextFieldStyle(name_);
    connect(name_, &QLineEdit::textChanged, this, [this] { refresh(); });
    nameColumn->addWidget(name_);
    sections->addWidget(nameSection);

    // The type grid.
    auto* typeSection = new QWidget(content);
    auto* typeColumn = typed_add_secret::column(typeSection, 8);
    auto* typeHeader =
        typed_add_secret::labelWithHelp(qText(Content::typeLabel), qText(Content::typeHelpTitle),
                                        qText(Content::typeHelpMessage), typeSection);
    typeHeader->addStretch(1);
    typeColumn->addLayout(typeHeader);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    // Equal stretch gives the columns the same width whatever their titles need.
    for (int index = 0; index < Content::typeColumns; ++index) {
        grid->setColumnStretch(index, 1);
    }
    int index = 0;
    for (const VaultItemType& type : VaultItemType::allCases()) {
        auto* card = new TypeGridCard(type, typeSection);
        // The type is captured by value, since the loop's reference ends with the loop while the
        // connection lasts as long as the card.
        connect(card, &QAbstractButton::clicked, this, [this, type] { chooseType(type); });
        grid->addWidget(card, index / Content::typeColumns, index % Content::typeColumns);
        typeCards_.push_back(card);
        ++index;
    }
    typeColumn->addLayout(grid);
    auto* typeNote = kit::plainLabel(qText(Content::typeNote), kit::systemFont(11),
                                     kit::V1::textMuted, typeSection);
    typeColumn->addWidget(typeNote);
    sections->addWidget(typeSection);

    // The file well, rebuilt whenever the files or the type change.
    fileWell_ = new QWidget(content);
    fileWell_->setObjectName(QStringLiteral("file-well"));
    fileWellLayout_ = typed_add_secret::column(fileWell_, 8);
    sections->addWidget(fileWell_);

    // The named fields.
    fieldList_ = new QWidget(content);
    fieldList_->setObjectName(QStringLiteral("field-list"));
    auto* fieldColumn = typed_add_secret::column(fieldList_, 8);
    auto* fieldHeader = typed_add_secret::labelWithHelp(
        qText(Content::fieldsLabel), qText(Content::fieldsHelpTitle),
        qText(Content::fieldsHelpMessage()), fieldList_);
    fieldHeader->addStretch(1);
    addField_ =
        new typed_add_secret::SymbolButton("plus", qText(Content::addFieldTitle), fieldList_);
    addField_->setObjectName(QStringLiteral("add-field"));
    addField_->setAccessibleName(qText(Content::addFieldAccessibility));
    connect(addField_, &QAbstractButton::clicked, this, [this] { addField(); });
    fieldHeader->addWidget(addField_);
    fieldColumn->addLayout(fieldHeader);
    // The rows get a holder of their own between the header and the note. appendRow adds at the
    // end of rowsLayout_, so a new row still lands above the note.
    auto* rows = new QWidget(fieldList_);
    rowsLayout_ = typed_add_secret::column(rows, 8);
    fieldColumn->addWidget(rows);
    auto* fieldNote = kit::plainLabel(qText(Content::fieldsNote()), kit::systemFont(11),
                                      kit::V::secondaryText, fieldList_);
    fieldNote->setWordWrap(true);
    fieldColumn->addWidget(fieldNote);
    sections->addWidget(fieldList_);

    // The provider.
    auto* providerSection = new QWidget(content);
    auto* providerColumn = typed_add_secret::column(providerSection, 6);
    auto* providerLabel = new kit::V1FieldLabel(qText(Content::providerLabel), providerSection);
    providerColumn->addWidget(providerLabel);
    providerPicker_ = new QComboBox(providerSection);
    providerLabel->setBuddy(providerPicker_);
    providerPicker_->setObjectName(QStringLiteral("provider"));
    providerPicker_->setAccessibleName(qText(Content::providerAccessibility));
    providerPicker_->setFixedWidth(240);
    kit::darkEditor(providerPicker_);
    // The value -1 marks the entry without a provider, which provider() turns into nullopt. It is
    // added first, and a combo box selects its first item by itself, so a new sheet starts with no
    // provider.
    providerPicker_->addItem(qText(Content::genericProvider), -1);
    for (const Provider& provider : Provider::allCases()) {
        providerPicker_->addItem(qText(provider.title()), static_cast<int>(provider.value()));
    }
    providerColumn->addWidget(providerPicker_);
    sections->addWidget(providerSection);

    // The inline error.
    errorHolder_ = new QWidget(content);
    errorHolder_->setObjectName(QStringLiteral("failure"));
    errorLayout_ = typed_add_secret::column(errorHolder_, 0);
    sections->addWidget(errorHolder_);
    sections->addStretch(1);
    return content;
}

// Builds the note, the progress bar and the two buttons. Cancel and Save go through the same
// methods as Escape and Return, so the checks in those methods hold for every route.
QWidget* TypedAddSecretSheet::buildFooter() {
    using typed_add_secret::Content;
    auto* footer = new QWidget;
    footer->setFixedWidth(Content::sheetWidth - 48);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* note =
        kit::plainLabel(qText(PlatformWording::text("New secret sheet", Content::footerNote)),
                        kit::systemFont(12), kit::V1::textMuted, footer);
    row->addWidget(note);
    row->addStretch(1);
    auto* progress = new QProgressBar(footer);
    progress->setObjectName(QStringLiteral("progress"));
    // An empty range makes Qt show a moving busy bar rather than a percentage, as a save reports
    // no progress. The bar stays hidden until refresh sees busy_.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(48, 6);
    progress->hide();
    progress_ = progress;
    row->addWidget(progress);
    cancel_ = new kit::SecondaryButton(qText(Content::cancelTitle), false, footer);
    cancel_->setObjectName(QStringLiteral("cancel"));
    cancel_->setAccessibleName(cancel_->text());
    connect(cancel_, &QAbstractButton::clicked, this, [this] { cancel(); });
    row->addWidget(cancel_);
    save_ = new kit::PrimaryButton(qText(Content::saveTitle), false, footer);
    save_->setObjectName(QStringLiteral("save"));
    save_->setAccessibleName(save_->text());
    connect(save_, &QAbstractButton::clicked, this, [this] { save(); });
    row->addWidget(save_);
    return footer;
}

// Creates the plate with its name editor, secret mark and remove button, then has buildEditor put
// the value editor between them. It does not call refresh, so a caller that adds rows must do so
// afterwards for the accessible names and the remove buttons to be right.
void TypedAddSecretSheet::appendRow(const WorkspaceModel::DraftField& draft) {
    using typed_add_secret::Content;
    FieldRow row;
    row.id = draft.id;
    row.isSecret = draft.isSecret;
    row.isMultiline = draft.isMultiline;
    auto* plate = new typed_add_secret::Plate(QColor(0, 0, 0, 46), 8, kit::V::hairline, false,
                                              fieldList_);
    plate->setObjectName(QStringLiteral("field-row"));
    auto* line = new QHBoxLayout(plate);
    line->setContentsMargins(12, 12, 12, 12);
    line->setSpacing(10);
    row.row = plate;
    row.key = new QLineEdit(plate);
    row.key->setObjectName(QStringLiteral("field-name"));
    row.key->setFixedWidth(150);
    // One height for every single-line editor of a row, masked or not.
    row.key->setFixedHeight(SecretEntryField::singleLineHeight);
    row.key->setPlaceholderText(qText(Content::fieldNamePlaceholder));
    row.key->setAccessibleName(qText(Content::fieldNameAccessibility));
    // The name and the mark are set before their signals are connected, so filling a row from its
    // draft triggers neither refresh nor setSecret.
    row.key->setText(qText(draft.key));
    kit::darkEditor(row.key);
    line->addWidget(row.key, 0, Qt::AlignTop);
    row.secretToggle = new QCheckBox(qText(Content::secretToggleTitle), plate);
    row.secretToggle->setObjectName(QStringLiteral("field-secret"));
    row.secretToggle->setAccessibleDescription(qText(Content::secretToggleHint()));
    row.secretToggle->setChecked(draft.isSecret);
    kit::darkEditor(row.secretToggle);
    row.remove = new typed_add_secret::SymbolButton("trash", QString(), plate);
    row.remove->setObjectName(QStringLiteral("field-remove"));
    // The connections carry the row's id, not a pointer or an index. rows_ moves its elements when
    // it grows, and indices shift when a row is removed, but the id still finds the right row.
    const UUID id = draft.id;
    connect(row.key, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(row.secretToggle, &QCheckBox::toggled, this,
            [this, id](bool secret) { setSecret(id, secret); });
    connect(row.remove, &QAbstractButton::clicked, this, [this, id] { removeField(id); });
    // The row is stored first because buildEditor records the new editor in the row it is given.
    // Building on the local copy would leave the stored row without its editor pointer.
    rows_.push_back(row);
    buildEditor(rows_.back());
    line->addWidget(rows_.back().secretToggle, 0, Qt::AlignTop);
    line->addWidget(rows_.back().remove, 0, Qt::AlignTop);
    rowsLayout_->addWidget(plate);
    plate->show();
}

// Creates the one value editor that fits the row: masked if the row is secret, otherwise
// multi-line or single-line. The caller must have set the three editor pointers to null, since
// only one is assigned here and other methods take the first that is set as the live editor.
void TypedAddSecretSheet::buildEditor(FieldRow& row) {
    using typed_add_secret::Content;
    auto* line = static_cast<QHBoxLayout*>(row.row->layout());
    QWidget* editor = nullptr;
    if (row.isSecret) {
        // A multi-line secret (a private key, a note) keeps its line breaks.
        row.secret = new SecretEntryField(row.isMultiline ? SecretEntryField::Lines::multiple
                                                          : SecretEntryField::Lines::single,
                                          row.row);
        row.secret->setPlaceholder(qText(Content::valuePlaceholder));
        row.secret->setAccessibleDescription(qText(Content::secretValueHint));
        connect(row.secret, &SecretEntryField::edited, this, [this] { refresh(); });
        editor = row.secret;
    } else if (row.isMultiline) {
        row.plainText = new QPlainTextEdit(row.row);
        row.plainText->setFont(kit::V::body.font());
        row.plainText->setMinimumHeight(56);
        row.plainText->setFixedHeight(72);
        // Tab moves on to the next control instead of putting a tab character into the value.
        row.plainText->setTabChangesFocus(true);
        kit::darkEditor(row.plainText);
        // The palette is read after darkEditor has run, so whatever that call put there is kept
        // and just the background changes.
        QPalette palette = row.plainText->palette();
        palette.setColor(QPalette::Base, QColor(0, 0, 0, 61));
        row.plainText->setPalette(palette);
        connect(row.plainText, &QPlainTextEdit::textChanged, this, [this] { refresh(); });
        editor = row.plainText;
    } else {
        row.plainLine = new QLineEdit(row.row);
        row.plainLine->setFixedHeight(SecretEntryField::singleLineHeight);
        row.plainLine->setPlaceholderText(qText(Content::valuePlaceholder));
        kit::darkEditor(row.plainLine);
        connect(row.plainLine, &QLineEdit::textChanged, this, [this] { refresh(); });
        editor = row.plainLine;
    }
    editor->setObjectName(QStringLiteral("field-value"));
    // After the name, before the secret mark: on screen, for Tab and for screen readers.
    line->insertWidget(1, editor, 1, Qt::AlignTop);
    editor->show();
    // The editor is created after the secret mark, so Qt's default Tab order would reach it too
    // late. These calls make the order name, value, secret mark.
    QWidget::setTabOrder(row.key, editor);
    if (row.secretToggle != nullptr) {
        // Sibling order follows creation too; moving the editor under the mark puts it before the
        // mark among the plate's children.
        editor->stackUnder(row.secretToggle);
        QWidget::setTabOrder(editor, row.secretToggle);
    }
}

// Returns null when no row has the id. The pointer refers into rows_, so it is good only until a
// row is added or removed.
TypedAddSecretSheet::FieldRow* TypedAddSecretSheet::row(const UUID& id) {
    auto found = std::find_if(rows_.begin(), rows_.end(),
                              [&](const FieldRow& candidate) { return candidate.id == id; });
    return found == rows_.end() ? nullptr : &*found;
}

// Swaps the value editor of a row when its secret mark changes. The row keeps its id, name and
// line form, so a multi-line row stays multi-line in either state. Nothing happens when the row is
// gone or already in the wanted state.
void TypedAddSecretSheet::setSecret(const UUID& id, bool secret) {
    FieldRow* field = row(id);
    if (field == nullptr || field->isSecret == secret) {
        return;
    }
    QWidget* old = field->secret ? static_cast<QWidget*>(field->secret)
                   : field->plainText ? static_cast<QWidget*>(field->plainText)
                                      : static_cast<QWidget*>(field->plainLine);
    // A value typed in clear moves into the masked editor; a secret value is wiped rather
    // than shown in clear once the mark is taken off.
    QString carried;
    // Read before the wipes below, which empty the editors. In the other direction this stays
    // empty, so the new plain editor starts blank.
    if (secret) {
        carried = field->plainText ? field->plainText->toPlainText()
                  : field->plainLine ? field->plainLine->text()
                                     : QString();
    }
    typed_add_secret::wipe(field->plainLine);
    typed_add_secret::wipe(field->plainText);
    if (field->secret) {
        field->secret->clear();
    }
    // The pointers are cleared only after the wipes, because a wipe can run refresh, which names
    // the current editor through them. buildEditor then sets exactly one again.
    field->secret = nullptr;
    field->plainLine = nullptr;
    field->plainText = nullptr;
    field->isSecret = secret;
    old->hide();
    // Deletion waits for the event loop, so the old editor is hidden at once and is no longer
    // reachable through the row while it still exists.
    old->deleteLater();
    buildEditor(*field);
    // insert takes the text by reference and overwrites it, so carried no longer holds the value
    // afterwards. A single-line field also drops line breaks on the way in.
    if (secret && field->secret && !carried.isEmpty()) {
        field->secret->insert(carried);
    }
    refresh();
}

QString TypedAddSecretSheet::label() const {
    return name_->text();
}

// Reads back the number stored with the chosen entry. A negative one is the entry without a
// provider; the others are Provider values stored by buildContent.
std::optional<Provider> TypedAddSecretSheet::provider() const {
    const int value = providerPicker_->currentData().toInt();
    if (value < 0) {
        return std::nullopt;
    }
    return Provider(static_cast<Provider::Value>(value));
}

// Reports each row's name, secret mark and whether its value is empty, without handing out the
// value itself. There is one entry per row in the order of rows_, and save depends on that: it
// uses the indices it gets for these facts to pick from rows_.
std::vector<DraftFieldFacts> TypedAddSecretSheet::fieldFacts() const {
    std::vector<DraftFieldFacts> facts;
    for (const FieldRow& field : rows_) {
        bool empty = true;
        if (field.secret) {
            empty = field.secret->isEmpty();
        } else if (field.plainText) {
            empty = field.plainText->toPlainText().isEmpty();
        } else if (field.plainLine) {
            empty = field.plainLine->text().isEmpty();
        }
        facts.push_back({utf8(field.key->text()), field.isSecret, empty});
    }
    return facts;
}

// Gathers the sheet's current state for the rule in TypedAddSecretContent. The Save button and
// save() both ask here, so what the button shows and what Return does cannot differ.
bool TypedAddSecretSheet::canSave() const {
    return TypedAddSecretContent::canSave(utf8(label()), busy_, fieldFacts(), attachments_.size());
}

// Empties the value editors of all rows and, unless asked to keep them, overwrites and drops the
// picked files. The rows themselves, their names and the item's name stay. Calling it again on an
// empty draft does no harm, which matters because Cancel, the hide that follows and the destructor
// can each call it.
void TypedAddSecretSheet::clearDrafts(bool keepingAttachments) {
    for (FieldRow& field : rows_) {
        if (field.secret) {
            field.secret->clear();
        }
        typed_add_secret::wipe(field.plainLine);
        typed_add_secret::wipe(field.plainText);
    }
    if (!keepingAttachments && !attachments_.empty()) {
        for (auto& attachment : attachments_) {
            // The bytes are set to zero while the attachment still owns them, before clear() lets
            // the storage go.
            std::fill(attachment.bytes.data(), attachment.bytes.data() + attachment.bytes.size(),
                      std::uint8_t{0});
        }
        attachments_.clear();
        if (fileWellLayout_ != nullptr) {
            rebuildFileWell();
        }
    }
    if (save_ != nullptr) {
        refresh();
    }
}

// A new row starts as a secret, single-line field with no name and no value. Its random id is what
// keeps it apart from the others, as row() returns the first match.
void TypedAddSecretSheet::addField() {
    WorkspaceModel::DraftField draft{UUID::random(), "", true, false, ""};
    appendRow(draft);
    refresh();
}

// The last row cannot be removed: with two rows one can go, and with one the call returns. refresh
// disables the remove buttons by the same limit, so both places must change together.
void TypedAddSecretSheet::removeField(const UUID& id) {
    if (rows_.size() < 2) {
        return;
    }
    auto found = std::find_if(rows_.begin(), rows_.end(),
                              [&](const FieldRow& candidate) { return candidate.id == id; });
    if (found == rows_.end()) {
        return;
    }
    if (found->secret) {
        found->secret->clear();
    }
    // The wipes come while the row is still in rows_, since they can trigger a refresh that walks
    // the list.
    typed_add_secret::wipe(found->plainLine);
    typed_add_secret::wipe(found->plainText);
    // The plate's pointer is copied because erase invalidates the iterator.
    QWidget* plate = found->row;
    rows_.erase(found);
    plate->hide();
    // This runs inside the click of a button that sits on this plate. Deleting the plate directly
    // would destroy the button while it is still sending its signal, so the deletion waits for the
    // event loop.
    plate->deleteLater();
    refresh();
}

// An id that is no longer in the list is ignored. The bytes are overwritten before the erase, and
// the well is rebuilt because its rows, its empty state and the button for another file depend on
// the list.
void TypedAddSecretSheet::removeAttachment(const UUID& id) {
    auto found = std::find_if(attachments_.begin(), attachments_.end(),
                              [&](const auto& candidate) { return candidate.id == id; });
    if (found == attachments_.end()) {
        return;
    }
    std::fill(found->bytes.data(), found->bytes.data() + found->bytes.size(), std::uint8_t{0});
    attachments_.erase(found);
    rebuildFileWell();
    refresh();
}

// Discards the current rows and builds those of the type's template. It does not wipe any values,
// so the caller must run clearDrafts first. The old plates are hidden at once, as they stay in the
// layout until their deferred deletion.
void TypedAddSecretSheet::replaceFields(const VaultItemType& type) {
    for (FieldRow& field : rows_) {
        field.row->hide();
        field.row->deleteLater();
    }
    rows_.clear();
    for (const auto& draft : WorkspaceModel::DraftField::templateFields(type)) {
        appendRow(draft);
    }
}

// Switches the draft to another type. Values typed so far are cleared and the rows replaced, while
// the item's name and the provider stay. Pressing the card of the current type returns early and
// so loses nothing.
void TypedAddSecretSheet::chooseType(const VaultItemType& type) {
    if (type == type_) {
        return;
    }
    // Files already picked survive when the new type expects an attachment; otherwise they are
    // overwritten and dropped.
    clearDrafts(type.expectsAttachment());
    type_ = type;
    replaceFields(type_);
    // Needed even if clearDrafts has just rebuilt the well: that happened under the old type, and
    // it does not happen at all when the files are kept.
    rebuildFileWell();
    refresh();
}

// Empties the well and builds it again from type_ and attachments_, so any change to either must
// be followed by this call. It ends hidden, with an empty area and a Choose button, or with one
// row per file.
void TypedAddSecretSheet::rebuildFileWell() {
    while (QLayoutItem* item = fileWellLayout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            // A remove or choose button in the well may be the sender of the click that led here,
            // so widgets are deleted later and not on the spot. takeAt hands over the layout item,
            // which is deleted separately and does not take its widget with it.
            widget->deleteLater();
        } else if (QLayout* layout = item->layout()) {
            while (QLayoutItem* inner = layout->takeAt(0)) {
                if (QWidget* widget = inner->widget()) {
                    widget->hide();
                    widget->deleteLater();
                }
                delete inner;
            }
        }
        delete item;
    }
    if (!FileWellContent::shows(type_, attachments_.size())) {
        fileWell_->hide();
        return;
    }
    fileWell_->show();
    auto* header = new QWidget(fileWell_);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(8);
    headerRow->addWidget(new kit::V1FieldLabel(qText(FileWellContent::header(type_)), header));
    headerRow->addWidget(new kit::ContextHelp(qText(FileWellContent::helpTitle),
                                              qText(FileWellContent::helpMessage), header));
    headerRow->addStretch(1);
    fileWellLayout_->addWidget(header);

    if (attachments_.empty()) {
        auto* well = new typed_add_secret::Plate(QColor(0, 0, 0, 51), 12, kit::V::hairlineStrong,
                                                 true, fileWell_);
        well->setObjectName(QStringLiteral("empty-well"));
        well->setMinimumHeight(160);
        auto* column = new QVBoxLayout(well);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(8);
        column->addStretch(1);
        column->addWidget(kit::symbolView(qText(FileWellContent::emptySymbol), 24, QFont::Normal,
                                          kit::V::secondaryText, well),
                          0, Qt::AlignHCenter);
        auto* line = kit::plainLabel(qText(FileWellContent::emptyLine(type_)), kit::V::body.font(),
                                     kit::V::text, well);
        line->setObjectName(QStringLiteral("empty-line"));
        line->setAlignment(Qt::AlignHCenter);
        column->addWidget(line);
        auto* caption = kit::plainLabel(qText(FileWellContent::caption()), kit::systemFont(11),
                                        kit::V::secondaryText, well);
        caption->setAlignment(Qt::AlignHCenter);
        caption->setWordWrap(true);
        caption->setMaximumWidth(420);
        column->addWidget(caption, 0, Qt::AlignHCenter);
        auto* choose = new kit::SecondaryButton(qText(FileWellContent::chooseTitle), false, well);
        choose->setObjectName(QStringLiteral("choose-file"));
        choose->setAccessibleName(choose->text());
        connect(choose, &QAbstractButton::clicked, this, [this] { chooseFile(); });
        column->addWidget(choose, 0, Qt::AlignHCenter);
        column->addStretch(1);
        fileWellLayout_->addWidget(well);
        header->show();
        well->show();
        return;
    }
    for (const auto& attachment : attachments_) {
        auto* plate = new typed_add_secret::Plate(kit::V::raised, 8, std::nullopt, false, fileWell_);
        plate->setObjectName(QStringLiteral("file-row"));
        auto* line = new QHBoxLayout(plate);
        line->setContentsMargins(12, 12, 12, 12);
        line->setSpacing(12);
        line->addWidget(kit::symbolView(qText(symbolName(attachment.role)), 16, QFont::Normal,
                                        kit::V::accent, plate));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto* name = new typed_add_secret::MiddleElidedLabel(qText(attachment.fileName), plate);
        name->setObjectName(QStringLiteral("file-name"));
        name->setFont(kit::V::body.font());
        kit::setTextColour(name, kit::V::text);
        texts->addWidget(name);
        auto* caption =
            kit::plainLabel(qText(FileWellContent::rowCaption(attachment.role, attachment.mediaType,
                                                              attachment.bytes.size())),
                            kit::systemFont(11), kit::V::secondaryText, plate);
        caption->setObjectName(QStringLiteral("file-caption"));
        texts->addWidget(caption);
        line->addLayout(texts, 1);
        line->addSpacing(8);
        auto* remove = new kit::SecondaryButton(qText(FileWellContent::removeTitle), true, plate);
        remove->setObjectName(QStringLiteral("remove-file"));
        remove->setAccessibleName(qText(FileWellContent::removeAccessibility(attachment.fileName)));
        // The id is captured by value, so the button does not depend on the attachment's place in
        // the list, which changes as files are added and removed.
        const UUID id = attachment.id;
        connect(remove, &QAbstractButton::clicked, this, [this, id] { removeAttachment(id); });
        line->addWidget(remove);
        fileWellLayout_->addWidget(plate);
        plate->show();
    }
    header->show();
    if (FileWellContent::showsAddAnother(attachments_.size())) {
        auto* another =
            new kit::SecondaryButton(qText(FileWellContent::addAnotherTitle), false, fileWell_);
        another->setObjectName(QStringLiteral("add-another-file"));
        another->setAccessibleName(another->text());
        connect(another, &QAbstractButton::clicked, this, [this] { chooseFile(); });
        fileWellLayout_->addWidget(another, 0, Qt::AlignLeft);
        another->show();
    }
}

// Asks for a file, reads it into a draft attachment and adds it to the list. Every early return
// leaves the list as it was. Only a completed pick clears an earlier failure and rebuilds the
// well.
void TypedAddSecretSheet::chooseFile() {
    desktop::FilePanelRequest request;
    request.kind = desktop::FilePanelRequest::Kind::open;
    request.title = QStringLiteral("Choose a file");
    request.message = qText(FileWellContent::panelMessage);
    request.filters = {
        QStringLiteral("Images, documents and certificates (*.png *.jpg *.jpeg *.heic *.heif "
                       "*.pdf *.pem *.crt *.cer *.der *.key)"),
        QStringLiteral("All files (*)")};
    // A panel given to the constructor takes precedence over the shared one.
    desktop::FilePanel& panel = panel_ != nullptr ? *panel_ : desktop::FilePanel::shared();
    const std::optional<std::filesystem::path> picked = panel.choose(window(), request);
    // No path means nothing was picked, so a failure line already on the sheet stays.
    if (!picked) {
        return;
    }
    WorkspaceModel::DraftAttachment draft;
    try {
        draft = WorkspaceModel::inspectAttachment(*picked);
    } catch (const std::exception& error) {
        setFailure(Redactor::publicError(error));
        return;
    }
    // Checked before the file is added, so the list cannot pass the maximum. With a maximum of 4,
    // a list of four files refuses the next one.
    if (attachments_.size() >= FileWellContent::maximumFiles) {
        // The file just read is dropped, its bytes wiped with it.
        draft.bytes.clear();
        setFailure(FileWellContent::limitRefusal());
        return;
    }
    // The name is copied out first, since draft is moved from on the next line.
    const std::string fileName = draft.fileName;
    attachments_.push_back(std::move(draft));
    const std::string current = utf8(name_->text());
    const std::string next = FileWellContent::labelAfterPick(current, fileName);
    // Setting the same text again would still move the cursor to the end and drop the editor's
    // undo history, so an unchanged name is left alone.
    if (next != current) {
        name_->setText(qText(next));
    }
    setFailure(std::nullopt);
    rebuildFileWell();
    refresh();
}

// Takes copies of the draft, starts the save and returns; the result arrives in the callback. The
// check comes first because Return gets here without going through the Save button.
void TypedAddSecretSheet::save() {
    if (!canSave() || !model_) {
        return;
    }
    // Set before refresh, which shows the progress bar and judges the Save button by it. The
    // callback resets it on both outcomes if the sheet still exists.
    busy_ = true;
    setFailure(std::nullopt);
    refresh();

    const QuorvaneMetadata& state = model_->state();
    // The model's own projection of this document: building one over ten thousand items
    // would cost a frame.
    const std::shared_ptr<const VaultLandingProjection> landing = model_->vaultLanding();
    // The reference is good only while the shared pointer above lives, so landing must stay in
    // scope down to the last use of projection.
    const VaultLandingProjection& projection = *landing;
    // A destination for which the projection gives no vault falls back to the active vault.
    const UUID vault = projection.vaultID(destination_).value_or(state.activeVaultID);
    // A folder is passed on only when the destination is one; a destination of another kind files
    // the item with no folder.
    const std::optional<UUID> folder = destination_.kind == VaultScope::Case::folder
                                           ? std::optional<UUID>(destination_.id)
                                           : std::nullopt;
    const std::string path =
        TypedAddSecretContent::destinationPath(projection.breadcrumb(destination_));
    const std::string trimmed = platform::text::trimmed(utf8(label()));

    // The drafts the save takes: copies the model wipes once it is done with them. The
    // sheet keeps its own, so a refused save still has the files and plain values.
    std::vector<WorkspaceModel::DraftField> drafts;
    // namedFields returns indices into the facts, which match rows_ one to one. If it returns 0
    // and 2, the first and third rows are sent and the second is left out. Rows must not be added
    // or removed while this loop runs.
    for (const std::size_t index : TypedAddSecretContent::namedFields(fieldFacts())) {
        const FieldRow& field = rows_[index];
        WorkspaceModel::DraftField draft{field.id, utf8(field.key->text()), field.isSecret,
                                         field.isMultiline, ""};
        if (field.secret) {
            draft.value = std::string(field.secret->secret().view());
        } else if (field.plainText) {
            draft.value = utf8(field.plainText->toPlainText());
        } else if (field.plainLine) {
            draft.value = utf8(field.plainLine->text());
        }
        drafts.push_back(std::move(draft));
    }
    std::vector<WorkspaceModel::DraftAttachment> files;
    for (const auto& attachment : attachments_) {
        // Copied member by member, with the bytes going into a buffer of their own, so that the
        // model and the sheet can each drop theirs independently.
        WorkspaceModel::DraftAttachment copy;
        copy.id = attachment.id;
        copy.fileName = attachment.fileName;
        copy.bytes = platform::SecureBytes(attachment.bytes.view());
        copy.mediaType = attachment.mediaType;
        copy.role = attachment.role;
        files.push_back(std::move(copy));
    }

    // The sheet can be closed and destroyed before the save ends. The callback therefore holds
    // guarded pointers, which turn null by themselves, and a notice built now from the values that
    // were saved.
    QPointer<TypedAddSecretSheet> sheet(this);
    QPointer<WorkspaceModel> model = model_;
    const VaultItemType type = type_;
    const std::string notice = TypedAddSecretContent::savedNotice(trimmed, type, path);
    model_->saveTypedItem(
        trimmed, type, provider(), std::move(drafts), std::move(files), vault, folder,
        [sheet, model, notice](std::optional<VaultItem> item, std::exception_ptr failure) {
            if (item && model) {
                // Posted even when the sheet was closed meanwhile.
                model->presentNotice(model->activePage(), notice);
            }
            if (!sheet) {
                return;
            }
            sheet->busy_ = false;
            if (item) {
                sheet->clearDrafts(false);
                // Cancel may have dismissed the sheet while the save was running, in which case
                // the item is stored and the notice posted but the dismissal is not repeated. The
                // flag is set before the call because dismissing can hide or destroy the sheet.
                if (!sheet->dismissed_) {
                    sheet->dismissed_ = true;
                    if (sheet->dismiss_) {
                        sheet->dismiss_();
                    }
                }
                return;
            }
            // Reached only when the save gave no item. The masked values are cleared and must be
            // entered again, while names, plain values and files stay for another try; the closing
            // refresh judges Save by what is left.
            for (FieldRow& field : sheet->rows_) {
                if (field.isSecret && field.secret) {
                    field.secret->clear();
                }
            }
            sheet->setFailure(
                TypedAddSecretContent::failure(Redactor::publicError(failure)));
            sheet->refresh();
        });
}

// Clears the draft at once, before the sheet leaves the screen. A save already under way goes on,
// as it works on its own copies.
void TypedAddSecretSheet::cancel() {
    clearDrafts(false);
    if (dismissed_) {
        return;
    }
    // Set before the callback so that a second Cancel, or a save finishing later, finds the sheet
    // already dismissed.
    dismissed_ = true;
    if (dismiss_) {
        dismiss_();
    }
}

// Replaces the error line, or removes it when given nullopt. The same message again changes
// nothing, so the line on screen is not rebuilt.
void TypedAddSecretSheet::setFailure(std::optional<std::string> failure) {
    if (failure == failure_) {
        return;
    }
    failure_ = std::move(failure);
    while (QLayoutItem* item = errorLayout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    if (failure_) {
        auto* error = new kit::InlineError(qText(*failure_), errorHolder_);
        error->setObjectName(QStringLiteral("failure-line"));
        error->setAccessibleName(qText(*failure_));
        errorLayout_->addWidget(error);
        error->show();
    }
}

// Brings the widgets in line with the sheet's state and changes no draft data, so it can run after
// any change and more than once. It needs the content and the footer to exist, since it writes to
// fieldList_, save_ and progress_ without checking them.
void TypedAddSecretSheet::refresh() {
    using typed_add_secret::Content;
    for (TypeGridCard* card : typeCards_) {
        card->setSelected(card->type() == type_);
    }
    // Hiding the list does not remove its rows; fieldFacts still reports them and save still looks
    // at them.
    fieldList_->setVisible(Content::showsFieldList(type_));
    for (FieldRow& field : rows_) {
        // The accessible names contain the field's name, so they are set again whenever that text
        // changes.
        const std::string key = utf8(field.key->text());
        QWidget* editor = field.secret ? static_cast<QWidget*>(field.secret)
                          : field.plainText ? static_cast<QWidget*>(field.plainText)
                                            : static_cast<QWidget*>(field.plainLine);
        if (editor != nullptr) {
            editor->setAccessibleName(qText(Content::valueAccessibility(key)));
        }
        field.secretToggle->setAccessibleName(qText(Content::secretToggleAccessibility(key)));
        field.remove->setAccessibleName(qText(Content::removeFieldAccessibility(key)));
        field.remove->setEnabled(rows_.size() >= 2);
    }
    kit::setButtonEnabled(save_, canSave());
    progress_->setVisible(busy_);
}

// A plain Return that the focused widget did not take for itself reaches the sheet here. It is
// accepted even when save() refuses, so it does not travel on to the parent. Return with a
// modifier goes to the base class.
void TypedAddSecretSheet::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        save();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TypedAddSecretSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The focus is set from the event loop, once this show event has been handled. The timer is
    // tied to the sheet and the editor is held by a guarded pointer, so nothing is touched if
    // either is gone by then.
    QPointer<QLineEdit> name(name_);
    QTimer::singleShot(0, this, [name] {
        if (name) {
            name->setFocus(Qt::OtherFocusReason);
        }
    });
}

void TypedAddSecretSheet::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Leaving the screen by any path takes the drafts with it; a window merely minimised
    // keeps them.
    if (!event->spontaneous()) {
        // A spontaneous hide comes from the window system, as when the window is minimised. For
        // other hides the values and files go, but the item's name and the field names stay in
        // their editors.
        clearDrafts(false);
    }
}

}  // namespace quorvane::pages
