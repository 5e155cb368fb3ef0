#pragma once

#include <QtCore/QString>
#include <string>
#include <string_view>

// Where text crosses between the modules below, which hold it as UTF-8 in std::string, and
// Qt, which holds it as UTF-16 in QString. The dialogs lie below the window, so the one
// conversion lives here and the window's kit takes it from here; nothing else converts, so
// a change of encoding rule has one place to go.
namespace quorvane {

// UTF-8 text (a std::string, a string_view or a literal) as Qt text.
inline QString qText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Qt text as UTF-8.
inline std::string utf8(const QString& text) {
    return text.toStdString();
}

}  // namespace quorvane
