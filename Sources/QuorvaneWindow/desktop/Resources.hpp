#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace quorvane::desktop {

// Where the window's shipped pictures live. An installed program keeps them in
// <prefix>/share/quorvane beside <prefix>/bin; the build tree lays out bin/ and
// share/quorvane/ the same way; a program copied into a folder of its own may carry them
// beside the executable. Each catalogue (the provider marks, the covers) is a folder of
// pictures with its manifest.json, and the first candidate holding that manifest wins.
struct Resources {
    Resources() = delete;

    // The candidate resource folders for an executable in `executableFolder`, in order:
    // <executableFolder>/../share/quorvane, then <executableFolder> itself.
    static QStringList candidates(const QString& executableFolder);
    // The folder `catalogue` inside the first candidate whose `catalogue`/manifest.json
    // exists, or nothing.
    static std::optional<QString> locate(const QStringList& candidates, const QString& catalogue);
    // The same from the running program's own folder; needs the application object.
    static std::optional<QString> locate(const QString& catalogue);
};

}  // namespace quorvane::desktop
