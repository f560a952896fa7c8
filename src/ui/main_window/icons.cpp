/*
 * Builds an icon from all embedded PNG files whose names start with the given name and a dash.
 */
#include "main_window/icons.h"

#include <QDir>
#include <QString>
#include <QStringList>

namespace trovix {

QIcon trovixIcon(const char* name) {
    const QDir folder(QStringLiteral(":/icons"));
    // The dash keeps "open" from matching "opened-16.png"; with no match the icon stays null.
    const QStringList files = folder.entryList({QLatin1String(name) + QStringLiteral("-*.png")}, QDir::Files);
    QIcon icon;
    for (const QString& file : files) icon.addFile(folder.filePath(file));
    return icon;
}

}  // namespace trovix
