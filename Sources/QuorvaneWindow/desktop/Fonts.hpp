#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

#include "QuorvaneDialogs/dialogs/Typefaces.hpp"

namespace quorvane::desktop {

// The window's typefaces: Inter for text, DejaVu Sans Mono for values and code, and the
// icon font for symbols. Sizes are logical pixels, never points.
struct Fonts {
    Fonts() = delete;

    static constexpr const char* textFamily = dialogs::Typefaces::text;
    static constexpr const char* monospaceFamily = dialogs::Typefaces::monospace;
    static constexpr const char* symbolFamily = dialogs::Typefaces::symbols;

    // What the start-up check found. A missing face is not fatal: its text falls back to
    // the desktop's general or fixed font, so every view still reads, and the check says
    // which package brings the face back.
    struct Check {
        bool textFound = false;
        bool monospaceFound = false;
        bool symbolsFound = false;

        bool complete() const { return textFound && monospaceFound && symbolsFound; }
        // One line per missing face naming the Debian package that installs it; empty
        // when all are there.
        QStringList problems() const;
    };

    // Over the families a font database lists (matched without regard to case, as
    // fontconfig matches them).
    static Check check(const QStringList& families);
    // Over the application's font database; needs the GUI application. Writes each
    // problem to standard error, remembers the outcome for the font functions below
    // and sets the application's font to the text face at 13 pixels.
    static Check checkAtStartUp();

    // The faces at `pixelSize`, or the desktop's fallbacks where the check found a face
    // missing (before any check, the faces are asked for by name).
    static QFont text(int pixelSize, QFont::Weight weight = QFont::Normal);
    static QFont monospace(int pixelSize, QFont::Weight weight = QFont::Normal);
    static QFont symbols(int pixelSize);
};

}  // namespace quorvane::desktop
