/*
 * Builds a fixed-width sheet that shows an install snippet, with its warning and guidance, between
 * a title and a row of buttons. The constructor copies the snippet text into a SecretTextView and
 * creates the other controls; later changes come through showNameNote and showCopyOutcome, which
 * fill labels that start hidden. The work behind the Copy and Done buttons is left to two
 * callbacks. The text is wiped on Done and again in the destructor, and repeating the wipe does no
 * harm.
 */
#include "QuorvaneWindow/pages/settings/IssuedSnippetSheet.hpp"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

#include "QuorvaneWindow/desktop/Fonts.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/ElidedLabel.hpp"
#include "QuorvaneWindow/kit/FittedScrollArea.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/pages/settings/SecretTextView.hpp"

namespace quorvane::pages {

// No reference to `snippet` is kept once the constructor returns. The callbacks are kept and run
// on later clicks, so whatever they capture must last as long as the buttons can be pressed.
// Either one may be empty.
IssuedSnippetSheet::IssuedSnippetSheet(const std::string& clientName,
                                       const MCPInstallSnippet::Snippet& snippet,
                                       std::function<void()> copy, std::function<void()> dismiss,
                                       QWidget* parent)
    : QWidget(parent), copy_(std::move(copy)), dismiss_(std::move(dismiss)) {
    setObjectName(QStringLiteral("issued-snippet-sheet"));
    // The automatic fill takes its colour from the palette's Window role, so the flag and the
    // palette entry below are both needed for the panel colour to show.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kit::V::panel);
    setPalette(palette);
    setFixedWidth(sheetWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    // The host the snippet was issued for, not the host label stored on the client. A name
    // too long for the line gives way before the host, with "…", and reads whole in the
    // tooltip and to a screen reader.
    const QString host = QStringLiteral(" \u2014 ") + qText(MCPInstallSnippet::title(snippet.host));
    auto* title = new kit::ElidedLabel(qText(clientName), kit::V::screenTitle.font(),
                                       kit::V::text, Qt::ElideRight, this);
    title->setKeptEnd(host);
    title->setObjectName(QStringLiteral("title"));
    title->setAccessibleName(qText(clientName) + host);
    kit::accessibility::mark(title, kit::accessibility::Mark::Heading);
    column->addWidget(title);

    // Said once, under the title, when the name typed was longer than a name is kept.
    nameNote_ = kit::plainLabel(QString(), kit::V::meta.font(), kit::V::secondaryText, this);
    nameNote_->setWordWrap(true);
    nameNote_->setObjectName(QStringLiteral("name-note"));
    // A hidden widget takes neither height nor spacing in a box layout, so the title and the body
    // stay 16 apart until there is a note to show.
    nameNote_->hide();
    column->addWidget(nameNote_);

    // The warning, the guidance and the box, 16 points apart as the rest of the stack.
    auto* content = new QWidget;
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(16);
    QLabel* warning = kit::plainLabel(
        QStringLiteral("This contains a live credential and is shown once. Quorvane stores only "
                       "its hash, so there is no way to see it again \u2014 if you lose it, "
                       "rotate this client."),
        kit::V::body.font(), kit::V::warning, content);
    warning->setWordWrap(true);
    warning->setObjectName(QStringLiteral("warning"));
    rows->addWidget(warning);

    QLabel* guidance =
        kit::plainLabel(qText(snippet.guidance), kit::V::meta.font(), kit::V::secondaryText, content);
    guidance->setWordWrap(true);
    guidance->setObjectName(QStringLiteral("guidance"));
    rows->addWidget(guidance);

    box_ = new SecretTextView(desktop::Fonts::monospace(12), content);
    box_->setObjectName(QStringLiteral("snippet"));
    // A snippet taller than the maximum scrolls inside the box, separately from any scrolling of
    // the body around it.
    box_->setMinimumHeight(boxMinimumHeight);
    box_->setMaximumHeight(boxMaximumHeight);
    box_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    box_->setAccessibleName(QStringLiteral("Install snippet"));
    // The lines made here follow the width the box has before it is laid out. Its resizeEvent
    // breaks them again once the layout gives it a real width.
    box_->setText(snippet.body.view());
    rows->addWidget(box_);

    auto* body = new kit::FittedScrollArea(this);
    body->setObjectName(QStringLiteral("snippet-body"));
    body->hold(content);
    body_ = body;
    column->addWidget(body);

    // Below the body, beside the buttons it answers, in view however the body is scrolled.
    outcome_ = kit::plainLabel(QString(), kit::V::meta.font(), kit::V1::success, this);
    outcome_->setWordWrap(true);
    outcome_->setObjectName(QStringLiteral("copy-outcome"));
    outcome_->hide();
    column->addWidget(outcome_);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    QLabel* caution = kit::plainLabel(
        QStringLiteral("Do not paste this into a chat, an agent transcript, an issue or a commit."),
        kit::V::meta.font(), kit::V::secondaryText, this);
    caution->setWordWrap(true);
    // The stretch of 1 gives the caution all the spare width, so it wraps there while the buttons
    // stay together at the right end.
    actions->addWidget(caution, 1);
    auto* copyButton = new kit::SecondaryButton(QStringLiteral("Copy snippet"), false, this);
    copyButton->setObjectName(QStringLiteral("copy"));
    // This covers the button alone. Ctrl+C inside the box goes through
    // SecretTextView::copySelection and reaches neither this callback nor the outcome label.
    connect(copyButton, &QAbstractButton::clicked, this, [this] {
        if (copy_) {
            copy_();
        }
    });
    actions->addWidget(copyButton);
    auto* done = new kit::PrimaryButton(QStringLiteral("Done"), false, this);
    done->setObjectName(QStringLiteral("done"));
    connect(done, &QAbstractButton::clicked, this, [this] {
        // The wipe comes first because the callback may destroy the sheet, after which box_ must
        // not be touched.
        wipe();
        if (dismiss_) {
            // Calling a local copy keeps the function object alive even if the callback deletes
            // the sheet, and dismiss_ with it. Nothing after the call may use a member.
            auto dismiss = dismiss_;
            dismiss();
        }
    });
    actions->addWidget(done);
    column->addLayout(actions);
}

void IssuedSnippetSheet::showNameNote(const QString& text) {
    nameNote_->setText(text);
    nameNote_->setAccessibleName(text);
    nameNote_->setVisible(!text.isEmpty());
}

// The label is reused for each attempt, so the colour is set every time; a success after a failure
// would otherwise stay in the danger colour.
void IssuedSnippetSheet::showCopyOutcome(const QString& text, bool copied) {
    kit::setTextColour(outcome_, copied ? kit::V1::success : kit::V::danger);
    outcome_->setText(text);
    outcome_->setAccessibleName(text);
    outcome_->setVisible(!text.isEmpty());
}

// The box is a child widget and is deleted only by the base class destructor, so it can still be
// reached here.
IssuedSnippetSheet::~IssuedSnippetSheet() {
    wipe();
}

void IssuedSnippetSheet::wipe() {
    if (box_ != nullptr) {
        box_->wipe();
    }
}

}  // namespace quorvane::pages
