#pragma once
// The program's preferences, kept in the current user's settings under the program key.
#include "kestrix/settings.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Corvane {

struct BrowserInfo {
    std::string BrowserName;     // shown to the user
    std::string BrowserLocation; // the command that starts the browser

    bool operator==(const BrowserInfo&) const = default;
};

using BrowserInfoList = std::vector<BrowserInfo>;

class Preferences {
public:
    // Values below this level still hold unquoted program commands.
    static constexpr std::int32_t QuotedCommandsVersion = 10300;
    // The level the upgrade leaves behind.
    static constexpr std::int32_t CurrentUpgradeVersion = 10400;

    std::int32_t SitePathSelection = 0; // 0: DefaultSitePath, otherwise SitePath
    std::string DefaultSitePath;        // computed at load, never stored
    std::string SitePath;
    std::string InstallRoot;              // read at load, never stored
    std::vector<std::string> RecentFiles; // most recent first
    BrowserInfoList Browsers;
    bool AutoUpdate = true;
    std::string LastAutoUpdate;
    std::int32_t SelectedBrowser = 0;
    bool ExpertMode = false;
    bool ShowSplash = true;
    bool StartupWizard = true;
    bool OpenLastSite = false;
    std::int32_t NumberRecent = 6;
    std::string HTMLEditor;
    std::string ImageEditor;
    std::int32_t UpgradeVersion = 0;
    bool AutoIndent = true;
    std::int32_t IndentSize = 2;
    std::int32_t MainTop = 0;
    std::int32_t MainLeft = 0;
    std::int32_t MainHeight = 0;
    std::int32_t MainWidth = 0;
    std::int32_t MainLeftWidth = 0;
    std::int32_t MainPreHeight = 0;
    bool MainMax = false;

    bool operator==(const Preferences&) const = default;

    // Missing values take their defaults; loading never fails.
    void Load();
    // Writes every stored value, UpgradeVersion last. Write failures are logged, not reported.
    void Save();
    void SaveBrowsers();

    void AddRecentSite(const std::string& path);
    // Byte-wise, case-sensitive equality.
    void RemoveRecentSite(const std::string& path);
    // Keeps the first count entries; count is taken as unsigned, so a negative count keeps all.
    void TrimRecentSites(std::int32_t count);
};

// Loads the preferences on first use, upgrades old values once, and stores changed copies.
class PreferencesHandler {
public:
    PreferencesHandler();
    ~PreferencesHandler();
    PreferencesHandler(const PreferencesHandler&) = delete;
    PreferencesHandler& operator=(const PreferencesHandler&) = delete;

    void EnsureLoaded();
    const Preferences& Get();
    // Copies every field (the default sites folder and install root too) and saves.
    void Set(const Preferences& prefs);

private:
    std::unique_ptr<Preferences> prefs_;
};

// The program's one handler.
PreferencesHandler& GlobalPreferences();

// Single values of the program key's kind, for the install root and the window geometry.
std::string ReadRegistryString(Kestrix::RegistryRoot root, const std::string& keyPath, const std::string& name);
std::uint32_t ReadRegistryNumber(Kestrix::RegistryRoot root, const std::string& keyPath, const std::string& name);
bool WriteRegistryNumber(Kestrix::RegistryRoot root, const std::string& keyPath, const std::string& name,
                         std::uint32_t value);

// The install root: the machine's setting, else the user's, else the folder of the running program.
std::string ReadInstallRoot();

} // namespace Corvane
