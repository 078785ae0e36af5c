/*
 * Returns the user's writable generic data and desktop folders, as Qt reports them, as
 * std::string.
 */
#include "support/helpers.h"

#include <QStandardPaths>

namespace Corvane {

std::string GetAppDataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
}

std::string GetDesktopFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString();
}

} // namespace Corvane
