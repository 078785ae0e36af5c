/*
 * Maps registry-style key paths onto QSettings INI files. A path is parsed into organisation,
 * application and group, and the value name is appended to the group to form the QSettings key.
 * Store either opens a store for one call or hands out the calling thread's shared store for that
 * file. While a RegistryBatch keeps the per-thread depth above zero, Write only sets values in
 * memory, and disk writes wait for Commit or the end of the outermost batch.
 */
#include "kestrix/settings.h"

#include <QSettings>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace Kestrix {

namespace {

struct KeyLocation {
    QString organisation;
    QString application;
    QString group; // "" or "A/B"
};

// Backslashes become slashes and empty parts are dropped, so
// "Software/Kestrix/Corvane/Window//Main" gives organisation "Kestrix", application "Corvane" and
// group "Window/Main". "Software/Kestrix" has only two parts and gives nothing, as does any path
// whose first part is not Software in some letter case.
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

// With group "Window/Main" and value "Width" the key is "Window/Main/Width"; with no group it is
// just "Width".
QString ValueKey(const KeyLocation& loc, const std::string& valueName) {
    const QString name = QString::fromStdString(valueName);
    return loc.group.isEmpty() ? name : loc.group + QLatin1Char('/') + name;
}

std::unique_ptr<QSettings> OpenStore(RegistryRoot root, const KeyLocation& loc) {
    auto settings = std::make_unique<QSettings>(
        QSettings::IniFormat, root == RegistryRoot::CurrentUser ? QSettings::UserScope : QSettings::SystemScope,
        loc.organisation, loc.application);
    // Each root is read on its own: the user's settings never show the machine's values.
    settings->setFallbacksEnabled(false);
    return settings;
}

// The open stores of this thread's batch, one per file.
struct BatchState {
    // One open store per root, organisation and application; writable stays empty until the first
    // Write of the batch asks, then caches the answer.
    struct Entry {
        RegistryRoot root;
        QString organisation;
        QString application;
        std::unique_ptr<QSettings> settings;
        std::optional<bool> writable;
    };
    int depth = 0;
    std::vector<Entry> stores;

    // Writes every store even after one fails, and is false when any of them ended with an error
    // status.
    bool Sync() {
        bool ok = true;
        for (Entry& e : stores) {
            e.settings->sync();
            if (e.settings->status() != QSettings::NoError)
                ok = false;
        }
        return ok;
    }
};

// Because this is thread_local, a batch on one thread never shares stores with another thread, and
// puts on other threads still write at once.
thread_local BatchState batch;

// The batch's store of the file, or a fresh one kept in `own` when no batch is open.
QSettings& Store(RegistryRoot root, const KeyLocation& loc, std::unique_ptr<QSettings>& own) {
    // Outside a batch the store lives in the caller's own pointer and goes away when that call
    // returns.
    if (batch.depth == 0) {
        own = OpenStore(root, loc);
        return *own;
    }
    for (BatchState::Entry& e : batch.stores)
        if (e.root == root && e.organisation == loc.organisation && e.application == loc.application)
            return *e.settings;
    batch.stores.push_back({root, loc.organisation, loc.application, OpenStore(root, loc), std::nullopt});
    return *batch.stores.back().settings;
}

// Asked once per store of a batch: the check opens the file, or creates a file beside it.
bool IsWritable(QSettings& settings) {
    // Outside a batch the list is empty, since it is only filled at nonzero depth and cleared at
    // the outermost batch's end, so every call asks again.
    for (BatchState::Entry& e : batch.stores) {
        if (e.settings.get() == &settings) {
            if (!e.writable)
                e.writable = settings.isWritable();
            return *e.writable;
        }
    }
    return settings.isWritable();
}

std::optional<QVariant> Read(RegistryRoot root, const std::string& keyPath, const std::string& valueName) {
    const auto loc = ParseKeyPath(keyPath);
    if (!loc || !IsValidValueName(valueName))
        return std::nullopt;
    std::unique_ptr<QSettings> own;
    QSettings& settings = Store(root, *loc, own);
    const QString key = ValueKey(*loc, valueName);
    // The contains test keeps a missing key apart from a stored empty list, which reads back as an
    // invalid QVariant but still counts as present.
    if (!settings.contains(key))
        return std::nullopt;
    return settings.value(key);
}

bool Write(RegistryRoot root, const std::string& keyPath, const std::string& valueName, const QVariant& value) {
    // Checked before parsing, so the machine scope is refused even for a well-formed path.
    if (root != RegistryRoot::CurrentUser)
        return false;
    const auto loc = ParseKeyPath(keyPath);
    if (!loc || !IsValidValueName(valueName))
        return false;
    std::unique_ptr<QSettings> own;
    QSettings& settings = Store(root, *loc, own);
    if (!IsWritable(settings))
        return false;
    settings.setValue(ValueKey(*loc, valueName), value);
    // Inside a batch, true means only that the value was set in memory; file errors show up in
    // Commit.
    if (batch.depth > 0)
        return true;
    settings.sync();
    return settings.status() == QSettings::NoError;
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
    // Unsigned is tried first. For "-1" that fails, toInt gives -1, and the value is stored as
    // 4294967295 with its bit pattern kept. Text that is neither leaves value at 0 and returns
    // false.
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
    // A value read back as a list is joined with ", ", so an unquoted a,b becomes "a, b".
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
    // Also false for a malformed key path or value name.
    return Read(root, keyPath, valueName).has_value();
}

RegistryBatch::RegistryBatch() {
    ++batch.depth;
}

RegistryBatch::~RegistryBatch() {
    // Only the outermost batch writes and closes the stores. This write's result is not reported,
    // so a caller that needs it calls Commit first.
    if (--batch.depth > 0)
        return;
    batch.Sync();
    batch.stores.clear();
}

bool RegistryBatch::Commit() {
    // The stores stay open after a Commit, so later puts in the same batch go to the same stores
    // and are written again at the end.
    return batch.depth > 1 || batch.Sync();
}

} // namespace Kestrix
