/*
 * Keeps the program's preferences in the current user's part of the settings store under the
 * program key, and reads the install root from the machine's part first. Preferences::Load reads
 * each value through helpers that fall back to a default when the value is absent. Save writes
 * every value inside one RegistryBatch and commits it at the end, logging failed writes instead of
 * returning them. PreferencesHandler loads lazily and runs a one-time quoting upgrade, and
 * GlobalPreferences hands out the single shared handler.
 */
#include "support/preferences.h"

#include "support/helpers.h"

#include "kestrix/errstream.h"
#include "kestrix/path.h"

#include <QCoreApplication>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace Corvane {

namespace {

using Kestrix::RegistryRoot;

// Every value here is read and written under this key of the current user's root, except the
// browser entries, which use subkeys of it.
const std::string Key = Kestrix::kProgramRegistryKey;
constexpr RegistryRoot User = RegistryRoot::CurrentUser;

// A damaged count must not make the start-up read (and hold) billions of empty browsers.
constexpr std::uint32_t MaxBrowsers = 1024;

// Tells a missing value from a stored zero or empty string, so the fallback overloads below can
// pick their default.
bool Exists(const std::string& name) {
    return Kestrix::RegistrySubkeyExists(User, Key, name);
}

// Numbers are stored unsigned; the cast maps a stored 0xFFFFFFFF back to -1, the same bits
// PutNumber writes for -1.
std::int32_t GetNumber(const std::string& name) {
    return static_cast<std::int32_t>(ReadRegistryNumber(User, Key, name));
}
std::int32_t GetNumber(const std::string& name, std::int32_t fallback) {
    return Exists(name) ? GetNumber(name) : fallback;
}
bool GetFlag(const std::string& name, bool fallback) {
    return Exists(name) ? GetNumber(name) != 0 : fallback;
}
std::string GetString(const std::string& name) {
    return ReadRegistryString(User, Key, name);
}
std::string GetString(const std::string& name, const std::string& fallback) {
    return Exists(name) ? GetString(name) : fallback;
}

void Report(bool ok, const std::string& key, const std::string& name) {
    if (!ok)
        Kestrix::ErrStream() << "Preferences: could not write " << key << " " << name;
}
void PutNumber(const std::string& name, std::int32_t value) {
    Report(WriteRegistryNumber(User, Key, name, static_cast<std::uint32_t>(value)), Key, name);
}
void PutFlag(const std::string& name, bool value) {
    PutNumber(name, value ? 1 : 0);
}
void PutString(const std::string& key, const std::string& name, const std::string& value) {
    Report(Kestrix::PutRegistrySubkey(User, key, name, value), key, name);
}
void PutString(const std::string& name, const std::string& value) {
    PutString(Key, name, value);
}

// Browser n has its own subkey, for example Key + "\Browser0" for the first one.
std::string BrowserKey(std::size_t n) {
    return Key + "\\Browser" + std::to_string(n);
}

// A command holding a space or tab is wrapped in double quotes so it stays one word; other
// commands are left alone.
void QuoteCommand(std::string& command) {
    if (command.find_first_of(" \t") != std::string::npos)
        command = '"' + command + '"';
}

// Uses Qt's program folder when an application object exists, else the parent of the
// /proc/self/exe link, or empty when it cannot be read.
std::string ExecutableFolder() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath().toStdString();
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

} // namespace

std::string ReadRegistryString(RegistryRoot root, const std::string& keyPath, const std::string& name) {
    std::string value;
    Kestrix::GetRegistrySubkey(root, keyPath, name, value);
    return value;
}

// The value starts at 0 and the read's own result is not checked, so callers see 0 unless the read
// stores something.
std::uint32_t ReadRegistryNumber(RegistryRoot root, const std::string& keyPath, const std::string& name) {
    std::uint32_t value = 0;
    Kestrix::GetRegistrySubkey(root, keyPath, name, value);
    return value;
}

bool WriteRegistryNumber(RegistryRoot root, const std::string& keyPath, const std::string& name, std::uint32_t value) {
    return Kestrix::PutRegistrySubkey(root, keyPath, name, value);
}

// Paths are stored as the system spells them; "\" is an ordinary name byte here, so nothing is converted.
std::string ReadInstallRoot() {
    // An empty string counts as not set at each step, so the result is empty only when the program
    // folder cannot be found either.
    std::string root = ReadRegistryString(RegistryRoot::LocalMachine, Key, "installroot");
    if (root.empty())
        root = ReadRegistryString(User, Key, "installroot");
    if (root.empty())
        root = ExecutableFolder();
    return root;
}

void Preferences::Load() {
    // One open store for all the reads instead of one per value.
    Kestrix::RegistryBatch batch;
    SitePathSelection = GetNumber("SitePathSelection", 0);
    const std::string appData = GetAppDataFolder();
    // Built from the application data folder, and left empty when that folder is unknown.
    DefaultSitePath = appData.empty() ? std::string() : Kestrix::MergePath(appData, "Corvane Sites");
    SitePath = GetString("SitePath", "");
    InstallRoot = ReadInstallRoot();
    Kestrix::GetRegistrySubkey(User, Key, "RecentFiles", RecentFiles);

    Browsers.clear();
    // The stored count is clamped, so 5000 reads only browsers 0 to 1023; a missing subkey gives
    // an empty name and location.
    const std::uint32_t count = std::min(ReadRegistryNumber(User, Key, "NumBrowsers"), MaxBrowsers);
    for (std::uint32_t n = 0; n < count; ++n) {
        BrowserInfo b;
        b.BrowserName = ReadRegistryString(User, BrowserKey(n), "BrowserName");
        b.BrowserLocation = ReadRegistryString(User, BrowserKey(n), "BrowserLocation");
        Browsers.push_back(std::move(b));
    }

    // Each fallback equals the member's initializer in preferences.h, so an absent value keeps a
    // new Preferences' default.
    AutoUpdate = GetFlag("AutoUpdate", true);
    LastAutoUpdate = GetString("LastAutoUpdate", "");
    SelectedBrowser = GetNumber("SelectedBrowser", 0);
    ExpertMode = GetFlag("ExpertMode", false);
    ShowSplash = GetFlag("ShowSplash", true);
    StartupWizard = GetFlag("StartupWizard", true);
    OpenLastSite = GetFlag("OpenLastSite", false);
    NumberRecent = GetNumber("NumberRecent", 6);
    HTMLEditor = GetString("HTMLEditor");
    ImageEditor = GetString("ImageEditor");
    UpgradeVersion = GetNumber("UpgradeVersion");
    AutoIndent = GetFlag("AutoIndent", true);
    IndentSize = GetNumber("IndentSize", 2);
    MainTop = GetNumber("maintop");
    MainLeft = GetNumber("mainleft");
    MainHeight = GetNumber("mainheight");
    MainWidth = GetNumber("mainwidth");
    MainLeftWidth = GetNumber("mainleftwidth");
    MainPreHeight = GetNumber("mainpreheight");
    MainMax = GetNumber("mainmax") != 0;
}

void Preferences::Save() {
    // The file is written once, with every value, instead of once per value.
    Kestrix::RegistryBatch batch;
    PutString("SitePath", SitePath);
    PutNumber("SitePathSelection", SitePathSelection);
    // Trimming before the write keeps the stored list to at most NumberRecent entries when that is
    // not negative.
    TrimRecentSites(NumberRecent);
    Report(Kestrix::PutRegistrySubkey(User, Key, "RecentFiles", RecentFiles), Key, "RecentFiles");
    PutFlag("AutoUpdate", AutoUpdate);
    PutString("LastAutoUpdate", LastAutoUpdate);
    PutFlag("ExpertMode", ExpertMode);
    PutFlag("ShowSplash", ShowSplash);
    PutFlag("StartupWizard", StartupWizard);
    PutNumber("NumberRecent", NumberRecent);
    PutNumber("SelectedBrowser", SelectedBrowser);
    PutFlag("OpenLastSite", OpenLastSite);
    PutString("HTMLEditor", HTMLEditor);
    PutString("ImageEditor", ImageEditor);
    PutFlag("AutoIndent", AutoIndent);
    PutNumber("IndentSize", IndentSize);
    SaveBrowsers();
    PutNumber("maintop", MainTop);
    PutNumber("mainleft", MainLeft);
    PutNumber("mainheight", MainHeight);
    PutNumber("mainwidth", MainWidth);
    PutNumber("mainleftwidth", MainLeftWidth);
    PutNumber("mainpreheight", MainPreHeight);
    PutFlag("mainmax", MainMax);
    PutNumber("UpgradeVersion", UpgradeVersion);
    if (!batch.Commit())
        Kestrix::ErrStream() << "Preferences: could not write the settings file";
}

void Preferences::SaveBrowsers() {
    Kestrix::RegistryBatch batch;
    // Load reads only this many Browser subkeys, so entries left from a longer earlier list are
    // ignored.
    PutNumber("NumBrowsers", static_cast<std::int32_t>(Browsers.size()));
    PutNumber("DefBrowser", 0);
    for (std::size_t n = 0; n < Browsers.size(); ++n) {
        PutString(BrowserKey(n), "BrowserName", Browsers[n].BrowserName);
        PutString(BrowserKey(n), "BrowserLocation", Browsers[n].BrowserLocation);
    }
    if (!batch.Commit())
        Kestrix::ErrStream() << "Preferences: could not write the settings file";
}

// Removing first keeps each path once: adding b to [a, b, c] gives [b, a, c], then the list is cut
// to NumberRecent.
void Preferences::AddRecentSite(const std::string& path) {
    RemoveRecentSite(path);
    RecentFiles.insert(RecentFiles.begin(), path);
    TrimRecentSites(NumberRecent);
}

void Preferences::RemoveRecentSite(const std::string& path) {
    std::erase(RecentFiles, path);
}

// With count 0 the list is emptied; with count 6 and eight entries the last two go.
void Preferences::TrimRecentSites(std::int32_t count) {
    const auto limit = static_cast<std::uint32_t>(count);
    if (RecentFiles.size() > limit)
        RecentFiles.resize(limit);
}

PreferencesHandler::PreferencesHandler() = default;
PreferencesHandler::~PreferencesHandler() = default;

void PreferencesHandler::EnsureLoaded() {
    if (prefs_)
        return;
    prefs_ = std::make_unique<Preferences>();
    prefs_->Load();
    // Levels of 10300 or more skip the upgrade; lower levels quote the stored editor and browser
    // commands once, and empty commands stay empty.
    if (prefs_->UpgradeVersion >= Preferences::QuotedCommandsVersion)
        return;
    QuoteCommand(prefs_->ImageEditor);
    QuoteCommand(prefs_->HTMLEditor);
    for (BrowserInfo& b : prefs_->Browsers)
        QuoteCommand(b.BrowserLocation);
    // Saving the new level at once keeps the quoting from being applied again at the next start.
    prefs_->UpgradeVersion = Preferences::CurrentUpgradeVersion;
    prefs_->Save();
}

const Preferences& PreferencesHandler::Get() {
    EnsureLoaded();
    return *prefs_;
}

void PreferencesHandler::Set(const Preferences& prefs) {
    // Loading first makes prefs_ exist and runs any pending upgrade before, not after, the new
    // values are stored.
    EnsureLoaded();
    *prefs_ = prefs;
    prefs_->Save();
}

PreferencesHandler& GlobalPreferences() {
    // A function-local static, built on the first call and shared by every later one.
    static PreferencesHandler handler;
    return handler;
}

} // namespace Corvane
