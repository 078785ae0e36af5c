#include "kestrix/settings.h"

#include <QSettings>
#include <QStringList>

#include <memory>
#include <optional>

namespace Kestrix {

namespace {

struct KeyLocation {
    QString organisation;
    QString application;
    QString group; // "" or "A/B"
};

std::optional<KeyLocation> ParseKeyPath(const std::string& keyPath) {
    QStringList parts = QString::fromStdString(keyPath).replace('\\', '/').split('/', Qt::SkipEmptyParts);
    if (parts.size() < 3 || parts[0].compare(QLatin1String("Software"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    KeyLocation loc{parts[1], parts[2], {}};
    loc.group = parts.mid(3).join('/');
    return loc;
}

// QSettings takes both separators as group separators; a value name holds neither.
bool IsValidValueName(const std::string& name) {
    return !name.empty() && name.find_first_of("/\\") == std::string::npos;
}

std::unique_ptr<QSettings> Open(RegistryRoot root, const KeyLocation& loc) {
    auto settings = std::make_unique<QSettings>(
        QSettings::IniFormat, root == RegistryRoot::CurrentUser ? QSettings::UserScope : QSettings::SystemScope,
        loc.organisation, loc.application);
    // Each root is read on its own: the user's settings never show the machine's values.
    settings->setFallbacksEnabled(false);
    if (!loc.group.isEmpty())
        settings->beginGroup(loc.group);
    return settings;
}

std::optional<QVariant> Read(RegistryRoot root, const std::string& keyPath, const std::string& valueName) {
    const auto loc = ParseKeyPath(keyPath);
    if (!loc || !IsValidValueName(valueName))
        return std::nullopt;
    auto settings = Open(root, *loc);
    const QString name = QString::fromStdString(valueName);
    if (!settings->contains(name))
        return std::nullopt;
    return settings->value(name);
}

bool Write(RegistryRoot root, const std::string& keyPath, const std::string& valueName, const QVariant& value) {
    if (root != RegistryRoot::CurrentUser)
        return false;
    const auto loc = ParseKeyPath(keyPath);
    if (!loc || !IsValidValueName(valueName))
        return false;
    auto settings = Open(root, *loc);
    if (!settings->isWritable())
        return false;
    settings->setValue(QString::fromStdString(valueName), value);
    settings->sync();
    return settings->status() == QSettings::NoError;
}

} // namespace

bool GetRegistrySubkey(RegistryRoot root, const std::string& keyPath, const std::string& valueName,
                       std::uint32_t& value) {
    value = 0;
    const auto v = Read(root, keyPath, valueName);
    if (!v)
        return false;
    const QString text = v->toString().trimmed();
    bool ok = false;
    const uint u = text.toUInt(&ok);
    if (ok) {
        value = u;
        return true;
    }
    // A hand-edited file may hold a signed number.
    const int i = text.toInt(&ok);
    if (ok)
        value = static_cast<std::uint32_t>(i);
    return ok;
}

bool GetRegistrySubkey(RegistryRoot root, const std::string& keyPath, const std::string& valueName,
                       std::string& value) {
    value.clear();
    const auto v = Read(root, keyPath, valueName);
    if (!v)
        return false;
    // A comma in a hand-edited value without quotes makes QSettings read a list.
    if (v->typeId() == QMetaType::QStringList)
        value = v->toStringList().join(QLatin1String(", ")).toStdString();
    else
        value = v->toString().toStdString();
    return true;
}

bool GetRegistrySubkey(RegistryRoot root, const std::string& keyPath, const std::string& valueName,
                       std::vector<std::string>& value) {
    value.clear();
    const auto v = Read(root, keyPath, valueName);
    if (!v)
        return false;
    if (!v->isValid())
        return true; // an empty list is stored as an invalid value
    for (const QString& s : v->toStringList())
        value.push_back(s.toStdString());
    return true;
}

bool PutRegistrySubkey(RegistryRoot root, const std::string& keyPath, const std::string& valueName,
                       std::uint32_t value) {
    return Write(root, keyPath, valueName, QVariant::fromValue<uint>(value));
}

bool PutRegistrySubkey(RegistryRoot root, const std::string& keyPath, const std::string& valueName,
                       const std::string& value) {
    return Write(root, keyPath, valueName, QString::fromStdString(value));
}

bool PutRegistrySubkey(RegistryRoot root, const std::string& keyPath, const std::string& valueName,
                       const std::vector<std::string>& value) {
    QStringList list;
    for (const std::string& s : value)
        list << QString::fromStdString(s);
    return Write(root, keyPath, valueName, list);
}

bool RegistrySubkeyExists(RegistryRoot root, const std::string& keyPath, const std::string& valueName) {
    return Read(root, keyPath, valueName).has_value();
}

} // namespace Kestrix
