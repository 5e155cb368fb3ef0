/*
 * Draws the pairing ceremony as a modal sheet whose body follows the step held by the model. The
 * constructor builds the shell, the footer and the close button once; after that each changed
 * signal runs rebuild(), which throws the old body away and builds a QR code, a word comparison or
 * an outcome. The word buttons write to the model and leave the view alone, so the model stays the
 * one source of what is shown. The QR picture is made pixel by pixel first and then painted by a
 * view that adds the white card around it.
 */
#include "QuorvaneWindow/pages/remote/RemotePairingCeremonySheet.hpp"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "QuorvaneWindow/desktop/Fonts.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/SettingsRowPatterns.hpp"
#include "QuorvaneWindow/kit/V1Chrome.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/workspace/RemotePairingCeremonyModel.hpp"
#include "QuorvanePlatform/QRCode.hpp"

namespace quorvane::pages {

namespace remote_pairing_sheet {

// The plain format is set before the text, so a string that happens to hold markup is shown
// literally and is not detected as rich text.
QLabel* pairingLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setFont(kit::systemFont(13));
    kit::setTextColour(label, kit::V1::text);
    return label;
}

// Shared by sizeHint(), codeRect() and paintEvent(): the hint leaves the room, the rect is moved
// in by it and the card grows back out by it. Changing it in one place alone would clip the card
// or shift the code.
constexpr int pairingCodeMargin = 12;

// One numbered word of the comparison.
class WordTile : public QWidget {
  public:
    // `position` is printed as given, so the caller passes 1 for the first word, not 0.
    WordTile(int position, const QString& word, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("word-tile"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(4, 12, 4, 12);
        column->setSpacing(2);
        auto* number = new QLabel(QString::number(position), this);
        number->setTextFormat(Qt::PlainText);
        number->setObjectName(QStringLiteral("word-number"));
        number->setFont(kit::systemFont(11));
        kit::setTextColour(number, kit::V1::textMuted);
        number->setAlignment(Qt::AlignHCenter);
        auto* text = new QLabel(this);
        text->setObjectName(QStringLiteral("word"));
        text->setTextFormat(Qt::PlainText);
        text->setText(word);
        QFont font = desktop::Fonts::monospace(17, QFont::DemiBold);
        text->setFont(font);
        kit::setTextColour(text, kit::V1::text);
        text->setAlignment(Qt::AlignHCenter);
        column->addWidget(number);
        column->addWidget(text);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        kit::fillSquircle(painter, rect(), 8, kit::V1::surface);
        kit::strokeInside(painter, rect(), 8, kit::V1::border);
    }
};

}  // namespace remote_pairing_sheet

using namespace remote_pairing_sheet;

// The scale is cut to a whole number so that modules are equally wide: 2.9 draws 2 pixels per
// module, and 0.5 becomes 0 and yields none. The picture has no white border added; the view
// supplies that.
std::optional<QImage> RemotePairingQR::image(const std::string& text, double scale) {
    const auto code = platform::QRCode::encode(text);
    const int factor = static_cast<int>(scale);
    if (!code || factor < 1) {
        return std::nullopt;
    }
    const int side = code->width * factor;
    QImage image(side, side, QImage::Format_RGB32);
    // QImage reports a failed allocation by being null, and scanLine() below must not be written
    // through in that case.
    if (image.isNull()) {
        return std::nullopt;
    }
    // A new QImage holds undefined pixels, and the loops write dark modules only, so this fill is
    // what makes the light ones.
    image.fill(Qt::white);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            if (!code->dark(x, y)) {
                continue;
            }
            for (int dy = 0; dy < factor; ++dy) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(y * factor + dy));
                for (int dx = 0; dx < factor; ++dx) {
                    line[x * factor + dx] = qRgb(0, 0, 0);
                }
            }
        }
    }
    return image;
}

RemotePairingCodeView::RemotePairingCodeView(QImage image, QWidget* parent)
    : QWidget(parent), image_(std::move(image)) {
    setObjectName(QStringLiteral("pairing-code"));
    setAccessibleName(qText(RemotePairingContent::qrAccessibilityLabel()));
    kit::accessibility::mark(this, kit::accessibility::Mark::Element);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The code plus the margin on both sides: 220 and 12 give 244. The vertical policy is Fixed, so
// this is also the height the layout gives.
QSize RemotePairingCodeView::sizeHint() const {
    const int side = RemotePairingContent::qrSide + 2 * pairingCodeMargin;
    return {side, side};
}

// Centred across the width but pinned to the top margin: in a widget 300 wide, a code of 220
// starts at x 40 and y 12.
QRect RemotePairingCodeView::codeRect() const {
    const int side = RemotePairingContent::qrSide;
    return {(width() - side) / 2, pairingCodeMargin, side, side};
}

void RemotePairingCodeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect code = codeRect();
    const QRectF card = code.adjusted(-pairingCodeMargin, -pairingCodeMargin, pairingCodeMargin, pairingCodeMargin);
    kit::fillSquircle(painter, card, 12, QColor(Qt::white));
    // Hard module edges: no smoothing when the code is stretched.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(code, image_);
}

// `model` is kept by reference and has to outlive the sheet. `onClose` is called without a test
// from the close button, the shell and close(), so it must hold a callable.
RemotePairingCeremonySheet::RemotePairingCeremonySheet(RemotePairingCeremonyModel& model,
                                                       std::function<void()> onClose,
                                                       QWidget* parent)
    : QWidget(parent), model_(model), onClose_(std::move(onClose)) {
    setObjectName(QStringLiteral("pairing-ceremony-sheet"));
    setProperty("sheetCornerRadius", V1ModalShell::cornerRadius);
    // The holder stays for the life of the sheet while rebuild() swaps the step widget inside it,
    // so the shell never has to be rebuilt.
    holder_ = new QWidget;
    auto* column = new QVBoxLayout(holder_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    auto* footer = new QWidget;
    auto* buttons = new QHBoxLayout(footer);
    buttons->setContentsMargins(0, 0, 0, 0);
    auto* close = new kit::SecondaryButton(qText(RemotePairingContent::closeTitle), false, footer);
    close->setObjectName(QStringLiteral("pairing-close"));
    close_ = close;
    buttons->addWidget(close);
    connect(close, &QAbstractButton::clicked, this, [this] { onClose_(); });
    auto* shell = new V1ModalShell(
        qText(RemotePairingContent::title), RemotePairingContent::width,
        RemotePairingContent::height, true, [this] { onClose_(); }, holder_, footer, this);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(shell);
    connect(&model_, &RemotePairingCeremonyModel::changed, this, [this] { rebuild(); });
    rebuild();
}

void RemotePairingCeremonySheet::rebuild() {
    // The old body is hidden at once so it does not share the holder with the new one, but deleted
    // only from the event loop, because code further up the call stack may still be using one of
    // its widgets.
    if (step_) {
        step_->hide();
        step_->deleteLater();
    }
    step_ = new QWidget(holder_);
    auto* column = new QVBoxLayout(step_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    switch (model_.step()) {
    case RemotePairingStep::showQR:
        column->addWidget(qrStep());
        break;
    case RemotePairingStep::compareWords:
        column->addWidget(wordsStep());
        break;
    case RemotePairingStep::confirmed:
    case RemotePairingStep::declined:
        column->addWidget(outcomeStep());
        break;
    }
    // The message sits below the body of whichever step is current, and its tone is chosen from
    // that step.
    if (const auto& message = model_.message()) {
        auto* note = new kit::SettingsNote(qText(*message),
                                           RemotePairingContent::messageTone(model_.step()), step_);
        note->setObjectName(QStringLiteral("pairing-message"));
        column->addWidget(note);
    }
    column->addStretch(1);
    static_cast<QVBoxLayout*>(holder_->layout())->addWidget(step_);
    // A child created under an already visible parent starts hidden, so the new body is shown
    // explicitly.
    step_->show();
}

// Like the other two builders, this returns a widget without a parent; rebuild() adopts it by
// adding it to the step's layout.
QWidget* RemotePairingCeremonySheet::qrStep() {
    auto* step = new QWidget;
    step->setObjectName(QStringLiteral("pairing-qr-step"));
    auto* column = new QVBoxLayout(step);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    column->addWidget(pairingLabel(qText(RemotePairingContent::scanPrompt), step));
    const std::string qrText = model_.payload().qrText();
    // When no picture can be made, an empty state takes the place of the code, and the facts still
    // follow below it.
    if (auto image = RemotePairingQR::image(qrText, RemotePairingContent::qrScale)) {
        column->addWidget(new RemotePairingCodeView(std::move(*image), step));
    } else {
        const auto empty = RemotePairingContent::undrawableCode(qrText);
        column->addWidget(
            new kit::SettingsEmptyState(qText(empty.title), qText(empty.message), {}, step));
    }
    std::vector<kit::SettingsFactEntry> facts;
    for (auto& fact : RemotePairingContent::facts()) {
        facts.push_back({std::move(fact), std::nullopt});
    }
    column->addWidget(new kit::SettingsFactList(std::move(facts), step));
    return step;
}

QWidget* RemotePairingCeremonySheet::wordsStep() {
    auto* step = new QWidget;
    step->setObjectName(QStringLiteral("pairing-words-step"));
    auto* column = new QVBoxLayout(step);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    column->addWidget(pairingLabel(qText(RemotePairingContent::comparePrompt), step));
    auto* tiles = new QWidget(step);
    tiles->setObjectName(QStringLiteral("pairing-words"));
    // The row of tiles is exposed as one element whose name is built from the same words, so
    // assistive technology can read the comparison in one go.
    tiles->setAccessibleName(qText(RemotePairingContent::wordsAccessibilityLabel(model_.words())));
    kit::accessibility::mark(tiles, kit::accessibility::Mark::Element);
    auto* row = new QHBoxLayout(tiles);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    int position = 1;
    for (const std::string& word : model_.words()) {
        // The equal stretch of 1 gives the tiles the same share of the width, and the counter
        // numbers them from 1 in the order of the model's words.
        row->addWidget(new WordTile(position++, qText(word), tiles), 1);
    }
    column->addWidget(tiles);
    column->addWidget(new kit::SettingsNote(qText(RemotePairingContent::compareNote),
                                            SettingsNoteTone::neutral, step));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto* mismatch =
        new kit::SecondaryButton(qText(RemotePairingContent::mismatchTitle), false, step);
    mismatch->setObjectName(QStringLiteral("words-mismatch"));
    auto* match = new kit::PrimaryButton(qText(RemotePairingContent::matchTitle), false, step);
    match->setObjectName(QStringLiteral("words-match"));
    buttons->addWidget(mismatch);
    buttons->addWidget(match);
    buttons->addStretch(1);
    column->addLayout(buttons);
    // The step changes rebuild this view, so each press is queued past its own button.
    connect(mismatch, &QAbstractButton::clicked, this, [this] {
        // With the sheet as the context object, a queued call is dropped if the sheet is destroyed
        // before it runs.
        QMetaObject::invokeMethod(this, [this] { model_.decline(); }, Qt::QueuedConnection);
    });
    connect(match, &QAbstractButton::clicked, this, [this] {
        QMetaObject::invokeMethod(this, [this] {
            // With the step set first, a rebuild that draws the message takes its tone from the
            // confirmed step, not from the comparison.
            model_.setStep(RemotePairingStep::confirmed);
            model_.setMessage(RemotePairingContent::matchMessage());
        }, Qt::QueuedConnection);
    });
    return step;
}

// rebuild() comes here for confirmed and declined only. The outcome is dereferenced without a
// test, so any further step sent here needs an outcome of its own.
QWidget* RemotePairingCeremonySheet::outcomeStep() {
    const auto outcome = RemotePairingContent::outcome(model_.step());
    auto* empty = new kit::SettingsEmptyState(qText(outcome->title), qText(outcome->message));
    empty->setObjectName(QStringLiteral("pairing-outcome"));
    return empty;
}

}  // namespace quorvane::pages
