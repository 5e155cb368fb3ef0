/*
 * Builds the panel of waiting prompts from a projection: a heading, the rows for processes beside
 * the window, then an explanation and a row for each prompt. Both kinds of row start from `plate`,
 * which makes the tinted card with its symbol, and then add their own text. The panel is a
 * snapshot that does not follow later changes to the projection. The only action it offers is the
 * bring-forward button, which passes the prompt's id to the caller's callback.
 */
#include "QuorvaneWindow/pages/activity/WaitingPromptsSection.hpp"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <cstddef>
#include <string>
#include <utility>

#include "QuorvaneWindow/desktop/Fonts.hpp"
#include "QuorvaneWindow/desktop/SymbolText.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/pages/activity/RemoteActivityViews.hpp"

namespace quorvane::pages {

namespace {

// One plate of the panel, named `id` and read as one group called `name`, its symbol first
// at `where`: the layout its contents go on after it.
QHBoxLayout* plate(QWidget*& row, const QString& id, const std::string& name, const char* symbolName,
                   Qt::Alignment where, QWidget* parent) {
    // The caller needs both the card and its layout, so the card goes back through `row` and the
    // layout is returned. The layout belongs to the card, and contents added to it appear after
    // the symbol.
    row = new RemoteTonedPlate(kit::V::raised, Qt::transparent, 8, parent);
    row->setObjectName(id);
    row->setAccessibleName(qText(name));
    kit::accessibility::mark(row, kit::accessibility::Mark::Container);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    auto* symbol = kit::plainLabel(desktop::symbolText(symbolName), desktop::Fonts::symbols(13),
                                   kit::V::warning, row);
    // The card's name already says what the row is about, so the symbol is not read out.
    kit::accessibility::mark(symbol, kit::accessibility::Mark::Hidden);
    layout->addWidget(symbol, 0, where);
    return layout;
}

// Title, detail and an optional code line stand between the symbol and the button, and their
// column takes the spare width.
QWidget* waitingRow(const WaitingPromptRow& line,
                    const std::function<void(std::uint64_t)>& bringForward, QWidget* parent) {
    QWidget* row = nullptr;
    // Read as one named group, whose button stays reachable.
    auto* layout = plate(row, QStringLiteral("waiting-") + QString::number(line.id),
                         line.title + ", " + line.detail, "clock.badge.exclamationmark",
                         Qt::AlignVCenter, parent);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(kit::plainLabel(qText(line.title), kit::V::body.font(), kit::V::text, row));
    auto* detail = kit::plainLabel(qText(line.detail), kit::V::meta.font(), kit::V::secondaryText, row);
    // The detail may run over several lines, while the title and the code stay on one.
    detail->setWordWrap(true);
    texts->addWidget(detail);
    // An empty code line adds no label, so the row has no blank line at its foot.
    if (!line.codeLine.empty()) {
        auto* code = kit::plainLabel(qText(line.codeLine), kit::V::meta.font(), kit::V::secondaryText, row);
        code->setObjectName(QStringLiteral("request-code"));
        texts->addWidget(code);
    }
    layout->addLayout(texts, 1);
    if (line.canBringForward) {
        auto* show = new kit::SecondaryButton(
            qText(WaitingPromptsProjection::bringForwardButton), true, row);
        show->setObjectName(QStringLiteral("bring-forward"));
        show->setAccessibleDescription(qText(WaitingPromptsProjection::bringForwardHint));
        // The handler keeps a copy of the id and of the callback, because `line` belongs to the
        // caller's projection and may be gone when the button is pressed.
        const std::uint64_t id = line.id;
        QObject::connect(show, &QAbstractButton::clicked, row, [bringForward, id] {
            // Without a callback the button is still shown, but pressing it does nothing.
            if (bringForward) {
                bringForward(id);
            }
        });
        layout->addWidget(show, 0, Qt::AlignVCenter);
    }
    return row;
}

// A process beside this window that holds a place in the owner's queue, or claims one.
QWidget* holdRow(const std::string& line, std::size_t index, QWidget* parent) {
    // A hold is a plain line of text without an id, so its place in the list names the row: the
    // first is "waiting-beside-0". The line serves both as the visible text and as the row's
    // accessible name.
    QWidget* row = nullptr;
    auto* layout = plate(row, QStringLiteral("waiting-beside-") + QString::number(index), line,
                         "exclamationmark.triangle.fill", Qt::AlignTop, parent);
    auto* text = kit::plainLabel(qText(line), kit::V::meta.font(), kit::V::text, row);
    text->setWordWrap(true);
    layout->addWidget(text, 1);
    return row;
}

}  // namespace

// Copies everything it needs while building, so the projection may go away afterwards. With
// neither holds nor prompts the panel still appears, showing its heading alone.
WaitingPromptsSection::WaitingPromptsSection(const WaitingPromptsProjection& waiting,
                                             std::function<void(std::uint64_t)> bringForward,
                                             QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("activity-waiting-section"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new kit::Panel(16, this);
    outer->addWidget(panel);
    auto* column = panel->contentLayout();
    column->setSpacing(8);
    column->addWidget(
        new kit::RailHeader(qText(WaitingPromptsProjection::heading), nullptr, panel));
    // Holds come before the explanation, which is about the prompts and would otherwise seem to
    // describe these rows too.
    for (std::size_t index = 0; index < waiting.holds.size(); ++index) {
        column->addWidget(holdRow(waiting.holds[index], index, panel));
    }
    // What the prompts' rows are, said just above them, and only where there are some.
    if (!waiting.rows.empty()) {
        auto* note = kit::plainLabel(qText(WaitingPromptsProjection::explanation),
                                     kit::V::meta.font(), kit::V::secondaryText, panel);
        note->setWordWrap(true);
        column->addWidget(note);
    }
    // Rows keep the projection's order; nothing is sorted or filtered here.
    for (const WaitingPromptRow& line : waiting.rows) {
        column->addWidget(waitingRow(line, bringForward, panel));
    }
}

}  // namespace quorvane::pages
