/*
 * Builds the fixed-width sheet that shows a newly issued install snippet with its live credential,
 * and takes the text out of its box again. The constructor lays out the texts, the read-only box
 * and two buttons, and reads the snippet body once, straight into the box. Copy and Done reach the
 * owner through callbacks, either of which may be empty. Done and the destructor both run wipe(),
 * so whichever comes first does the work.
 */
#include "QuorvaneApp/pages/settings/IssuedSnippetSheet.hpp"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <utility>

#include "QuorvaneApp/desktop/Fonts.hpp"
#include "QuorvaneApp/kit/DesignSystem.hpp"
#include "QuorvaneApp/kit/KitAccessibility.hpp"
#include "QuorvaneApp/kit/LandingChrome.hpp"
#include "QuorvaneApp/kit/V1Theme.hpp"

namespace quorvane::pages {

namespace issued_snippet {

// The length is passed because a string_view need not end in a null character; fromUtf8 turns
// invalid sequences into replacement characters instead of failing.
QString snippetQt(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The snippet box: the text on `V.raised` in a rounded rectangle of corner 12.
class SnippetBox : public QPlainTextEdit {
  public:
    explicit SnippetBox(QWidget* parent) : QPlainTextEdit(parent) {
        setFrameShape(QFrame::NoFrame);
        // The viewport fill is off and the base colour below is transparent so that the rounded
        // rectangle from paintEvent shows; an opaque base would square off its corners.
        viewport()->setAutoFillBackground(false);
        setAttribute(Qt::WA_TranslucentBackground);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, kit::V::text);
        setPalette(palette);
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        {
            // The inner scope ends this painter before the base class opens its own on the same
            // viewport, since a widget takes one active painter at a time.
            QPainter painter(viewport());
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(kit::squirclePath(QRectF(viewport()->rect()), 12), kit::V::raised);
        }
        QPlainTextEdit::paintEvent(event);
    }
};

}  // namespace issued_snippet

using issued_snippet::snippetQt;

IssuedSnippetSheet::IssuedSnippetSheet(const std::string& clientName,
                                       const MCPInstallSnippet::Snippet& snippet,
                                       std::function<void()> copy, std::function<void()> dismiss,
                                       QWidget* parent)
    : QWidget(parent), copy_(std::move(copy)), dismiss_(std::move(dismiss)) {
    setObjectName(QStringLiteral("issued-snippet-sheet"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kit::V::panel);
    setPalette(palette);
    setFixedWidth(sheetWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    // The host the snippet was issued for, not the host label stored on the client.
    QLabel* title = kit::plainLabel(
        snippetQt(clientName) + QStringLiteral(" \u2014 ") + snippetQt(MCPInstallSnippet::title(snippet.host)),
        kit::V::screenTitle.font(), kit::V::text, this);
    title->setObjectName(QStringLiteral("title"));
    kit::accessibility::mark(title, kit::accessibility::Mark::Heading);
    column->addWidget(title);

    QLabel* warning = kit::plainLabel(
        QStringLiteral("This contains a live credential and is shown once. Quorvane stores only "
                       "its hash, so there is no way to see it again \u2014 if you lose it, "
                       "rotate this client."),
        kit::V::body.font(), kit::V::warning, this);
    warning->setWordWrap(true);
    warning->setObjectName(QStringLiteral("warning"));
    column->addWidget(warning);

    QLabel* guidance =
        kit::plainLabel(snippetQt(snippet.guidance), kit::V::meta.font(), kit::V::secondaryText, this);
    guidance->setWordWrap(true);
    guidance->setObjectName(QStringLiteral("guidance"));
    column->addWidget(guidance);

    box_ = new issued_snippet::SnippetBox(this);
    box_->setObjectName(QStringLiteral("snippet"));
    box_->setReadOnly(true);
    box_->setUndoRedoEnabled(false);
    // setReadOnly picks interaction flags of its own, so these must follow it; they keep selection
    // working from the keyboard as well as the mouse.
    box_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box_->setFont(desktop::Fonts::monospace(12));
    box_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    box_->document()->setDocumentMargin(12);
    box_->setMinimumHeight(boxMinimumHeight);
    box_->setMaximumHeight(boxMaximumHeight);
    box_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    box_->setAccessibleName(QStringLiteral("Install snippet"));
    {
        // The box takes its own copy; the transient text is overwritten before it goes.
        QString body = snippet.body.withText([](std::string_view text) { return snippetQt(text); });
        box_->setPlainText(body);
        body.fill(QChar(u'\0'));
    }
    column->addWidget(box_);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    QLabel* caution = kit::plainLabel(
        QStringLiteral("Do not paste this into a chat, an agent transcript, an issue or a commit."),
        kit::V::meta.font(), kit::V::secondaryText, this);
    caution->setWordWrap(true);
    actions->addWidget(caution, 1);
    auto* copyButton = new kit::SecondaryButton(QStringLiteral("Copy snippet"), false, this);
    copyButton->setObjectName(QStringLiteral("copy"));
    // The sheet leaves the copying to the owner's callback and keeps its text, so Copy can be
    // pressed more than once; without a callback the press does nothing.
    connect(copyButton, &QAbstractButton::clicked, this, [this] {
        if (copy_) {
            copy_();
        }
    });
    actions->addWidget(copyButton);
    auto* done = new kit::PrimaryButton(QStringLiteral("Done"), false, this);
    done->setObjectName(QStringLiteral("done"));
    connect(done, &QAbstractButton::clicked, this, [this] {
        // Comes before the callback so that the box is already empty if the owner merely hides the
        // sheet or destroys it later.
        wipe();
        if (dismiss_) {
            // The callback may destroy this sheet and dismiss_ with it, so a local copy is called
            // to keep the running function alive. Nothing after the call may touch a member.
            auto dismiss = dismiss_;
            dismiss();
        }
    });
    actions->addWidget(done);
    column->addLayout(actions);
}

// Covers a sheet that closes without Done. The box is a child widget, which QWidget's destructor
// deletes only after this body, so it is still valid here.
IssuedSnippetSheet::~IssuedSnippetSheet() {
    wipe();
}

void IssuedSnippetSheet::wipe() {
    // A wiped document is empty, so the destructor that follows Done returns here.
    if (box_ == nullptr || box_->document()->isEmpty()) {
        return;
    }
    // The box keeps no undo history, so replacing its text and then clearing it leaves no
    // block, layout or selection holding the credential.
    const int length = box_->document()->characterCount();
    // characterCount includes the closing paragraph separator, so a one-line text of 40 characters
    // is replaced by 41 spaces.
    box_->setPlainText(QString(length, QChar(u' ')));
    box_->clear();
}

}  // namespace quorvane::pages
