/*
 * Checks whether the typefaces the window uses are installed and builds its fonts by pixel size.
 * The start-up check stores its result, which the text and monospace fonts consult to fall back to
 * the desktop's own; before that check they simply ask for the named family. Symbols have no
 * substitute.
 */
#include "QuorvaneWindow/desktop/Fonts.hpp"

#include <QApplication>
#include <QFontDatabase>

#include <cstdio>
#include <optional>

namespace quorvane::desktop {

namespace {

std::optional<Fonts::Check>& lastCheck() {
    static std::optional<Fonts::Check> check;
    return check;
}

// Ignores case but compares whole names: "inter" matches "Inter", while "Inter Display" does not.
bool lists(const QStringList& families, const char* family) {
    return families.contains(QString::fromLatin1(family), Qt::CaseInsensitive);
}

// Sizes are in pixels, not points, and must be above zero for Qt to accept them.
QFont sized(QFont font, int pixelSize, QFont::Weight weight) {
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

}  // namespace

QStringList Fonts::Check::problems() const {
    QStringList problems;
    if (!textFound) {
        problems << QStringLiteral(
            "The Inter typeface is not installed (Debian package fonts-inter); text uses the "
            "desktop's general font instead.");
    }
    if (!monospaceFound) {
        problems << QStringLiteral(
            "The DejaVu Sans Mono typeface is not installed (Debian package fonts-dejavu-core); "
            "values use the desktop's fixed font instead.");
    }
    if (!symbolsFound) {
        problems << QStringLiteral(
            "The Font Awesome icon font is not installed (Debian package fonts-font-awesome); "
            "symbols cannot be drawn.");
    }
    return problems;
}

Fonts::Check Fonts::check(const QStringList& families) {
    return Check{lists(families, textFamily), lists(families, monospaceFamily),
                 lists(families, symbolFamily)};
}

Fonts::Check Fonts::checkAtStartUp() {
    const Check found = check(QFontDatabase::families());
    for (const QString& problem : found.problems()) {
        std::fprintf(stderr, "quorvane: %s\n", problem.toUtf8().constData());
    }
    // Stored before the next line, because text() reads it to choose the application font. The
    // QApplication must already exist here.
    lastCheck() = found;
    QApplication::setFont(text(13));
    return found;
}

QFont Fonts::text(int pixelSize, QFont::Weight weight) {
    // An empty check counts as found, so only a check that ran and missed the family leads to the
    // system font.
    const auto& found = lastCheck();
    QFont font = found && !found->textFound ? QFontDatabase::systemFont(QFontDatabase::GeneralFont)
                                            : QFont(QString::fromLatin1(textFamily));
    return sized(font, pixelSize, weight);
}

QFont Fonts::monospace(int pixelSize, QFont::Weight weight) {
    const auto& found = lastCheck();
    QFont font = found && !found->monospaceFound
                     ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                     : QFont(QString::fromLatin1(monospaceFamily));
    // Should the family still not match, the hint steers Qt towards another fixed-width face.
    font.setStyleHint(QFont::Monospace);
    return sized(font, pixelSize, weight);
}

QFont Fonts::symbols(int pixelSize) {
    QFont font(QString::fromLatin1(symbolFamily));
    // The icon font holds its glyphs in the private use area; a face chosen in its place
    // would draw boxes, so no fallback is wanted.
    font.setStyleStrategy(QFont::NoFontMerging);
    return sized(font, pixelSize, QFont::Normal);
}

}  // namespace quorvane::desktop
