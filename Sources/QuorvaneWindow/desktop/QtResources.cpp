/*
 * Turns the executable's folder into candidate folders and probes them for a catalogue's manifest,
 * on disk at each call.
 */
#include "QuorvaneWindow/desktop/Resources.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace quorvane::desktop {

QStringList Resources::candidates(const QString& executableFolder) {
    if (executableFolder.isEmpty())
        return {};
    const QDir folder(executableFolder);
    // The path is cleaned as text, whether or not it exists: /opt/q/bin gives
    // /opt/q/share/quorvane.
    return {QDir::cleanPath(folder.filePath(QStringLiteral("../share/quorvane"))),
            QDir::cleanPath(folder.absolutePath())};
}

std::optional<QString> Resources::locate(const QStringList& candidates, const QString& catalogue) {
    for (const QString& candidate : candidates) {
        const QString folder = QDir(candidate).filePath(catalogue);
        // A catalogue folder without its manifest is passed over, as is a directory of that name.
        if (QFileInfo(QDir(folder).filePath(QStringLiteral("manifest.json"))).isFile()) {
            return folder;
        }
    }
    return std::nullopt;
}

std::optional<QString> Resources::locate(const QString& catalogue) {
    // Without the application object the executable's folder is unknown: no candidate.
    if (QCoreApplication::instance() == nullptr)
        return std::nullopt;
    return locate(candidates(QCoreApplication::applicationDirPath()), catalogue);
}

}  // namespace quorvane::desktop
