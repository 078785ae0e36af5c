#pragma once
// The registry of the original platform, kept in INI files through QSettings.
//
// A key path "Software\<Organisation>\<Application>[\<Sub>...]" names the settings file of that organisation and
// application; the sub-keys below it become groups. "/" separates as well as "\". Numbers are 32-bit and written
// unsigned, so a signed value keeps its bit pattern. The current user's settings are read and written; the
// machine's (the system scope) are read only.
#include <cstdint>
#include <string>
#include <vector>

namespace Kestrix {

enum class RegistryRoot {
    CurrentUser, // user scope, read and written
    LocalMachine // system scope, read only
};

// The program's own key.
inline constexpr const char* kProgramRegistryKey = "Software\\Kestrix\\Corvane";

// A missing or unreadable value gives 0, an empty string or an empty list; the result then is false.
bool GetRegistrySubkey(RegistryRoot root, const std::string& keyPath, const std::string& valueName,
                       std::uint32_t& value);
bool GetRegistrySubkey(RegistryRoot root, const std::string& keyPath, const std::string& valueName, std::string& value);
bool GetRegistrySubkey(RegistryRoot root, const std::string& keyPath, const std::string& valueName,
                       std::vector<std::string>& value);

// Creates missing keys. False when the value could not be stored (always for the read-only machine scope).
bool PutRegistrySubkey(RegistryRoot root, const std::string& keyPath, const std::string& valueName,
                       std::uint32_t value);
bool PutRegistrySubkey(RegistryRoot root, const std::string& keyPath, const std::string& valueName,
                       const std::string& value);
bool PutRegistrySubkey(RegistryRoot root, const std::string& keyPath, const std::string& valueName,
                       const std::vector<std::string>& value);

// True when the value exists under the key.
bool RegistrySubkeyExists(RegistryRoot root, const std::string& keyPath, const std::string& valueName);

// Without a batch every put rewrites its settings file at once. While a batch is alive on a thread, that
// thread's puts and reads share one open store per file, and each changed file is written once, when the
// outermost batch ends or Commit is called; a put then reports only whether the value was taken.
class RegistryBatch {
public:
    RegistryBatch();
    ~RegistryBatch();
    RegistryBatch(const RegistryBatch&) = delete;
    RegistryBatch& operator=(const RegistryBatch&) = delete;

    // Writes what the batch holds so far; false when a file could not be written. Inside another batch it
    // writes nothing and is true: the outermost batch writes and reports.
    bool Commit();
};

} // namespace Kestrix
