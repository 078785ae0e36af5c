#include "dialogs/emptydoc.h"

#include <QFile>

#include <stdexcept>

// Resources of a static library are registered by hand; outside any namespace, as Qt requires.
static void InitDialogResources() {
    Q_INIT_RESOURCE(dialogs);
}

namespace Corvane {

std::string ReadEmptyDocResource() {
    static const bool registered = (InitDialogResources(), true);
    (void)registered;
    QFile file(QStringLiteral(":/corvane/EmptyDoc"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Couldn't open EmptyDoc resource file");
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        throw std::runtime_error("Couldn't open EmptyDoc resource file");
    return bytes.toStdString();
}

} // namespace Corvane
