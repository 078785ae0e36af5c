/*
 * Turns a UTF-8 local path into a percent-encoded file URL through QUrl.
 */
#include "engine/fileurl.h"

#include <QString>
#include <QUrl>

namespace Corvane {

std::string FileUrl(const std::string& path) {
    return QUrl::fromLocalFile(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())))
        .toEncoded()
        .toStdString();
}

} // namespace Corvane
