#include "kestrix/dataresource.h"

#include <QFile>
#include <QString>

// The resources live in a static library: registering them from here keeps the linker from dropping them.
static void RegisterKestrixResources() {
    Q_INIT_RESOURCE(dataresource);
}

namespace Kestrix {

std::unique_ptr<MemoryRWStream> OpenDataResource(const std::string& name) {
    static const bool registered = (RegisterKestrixResources(), true);
    (void)registered;
    if (name.empty() || name.find('/') != std::string::npos)
        return nullptr;
    QFile file(QStringLiteral(":/kestrix/") + QString::fromStdString(name));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray bytes = file.readAll();
    return std::make_unique<MemoryRWStream>(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

} // namespace Kestrix
