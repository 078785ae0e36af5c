#include "tests/update/update_test_util.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace Corvane::Testing {

// The script strips a leading -i from its first argument to find its root. If a snapshot file
// exists, it copies the file named inside it to snapshot.out at startup. It logs stdin lines up to
// and including RUN, then logs exactly `expect` more lines and prints the replies. Finally it
// exits 0, or sleeps 60 s when the hang file exists.
ScriptedEngineRoot::ScriptedEngineRoot() {
    WriteWholeFile(dir_ / "corvane-engine",
                   "#!/bin/bash\n"
                   "root=\"${1#-i}\"\n"
                   "[ -f \"$root/snapshot\" ] && cp \"$(cat \"$root/snapshot\")\" \"$root/snapshot.out\"\n"
                   "while IFS= read -r line; do echo \"$line\" >> \"$root/log\"; "
                   "[ \"$line\" = RUN ] && break; done\n"
                   "n=$(cat \"$root/expect\")\n"
                   "for ((i=0;i<n;i++)); do IFS= read -r line; echo \"$line\" >> "
                   "\"$root/log\"; done\n"
                   "cat \"$root/replies\"\n"
                   "[ -f \"$root/hang\" ] && exec sleep 60\n"
                   "exit 0\n");
    ::chmod((dir_ / "corvane-engine").c_str(), 0755);
    // Gives a new root empty replies and an expect of 0, so a run before any Play still finds both
    // files.
    Play("", 0);
}

// The old log is removed so that Log shows only the next run's lines. The hang file is removed
// unless hang is asked for again.
void ScriptedEngineRoot::Play(const std::string& replies, int expect, bool hang) {
    WriteWholeFile(dir_ / "replies", replies);
    WriteWholeFile(dir_ / "expect", std::to_string(expect));
    ::unlink((dir_ / "hang").c_str());
    if (hang)
        WriteWholeFile(dir_ / "hang", "");
    ::unlink((dir_ / "log").c_str());
}

// Until the engine has run there is no log file. The exception from reading it becomes an empty
// string, which the tests compare against "".
std::string ScriptedEngineRoot::Log() const {
    try {
        return ReadWholeFile(dir_ / "log");
    } catch (const std::exception&) {
        return {};
    }
}

// Output is discarded. Any nonzero status from std::system, including a shell that could not
// start, throws with the command text.
void RunChecked(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("command failed: " + command);
}

LoopbackUpdateHost::LoopbackUpdateHost() {
    const std::string d = dir_.Path();
    WriteWholeFile(dir_ / "server.ext", "subjectAltName=IP:127.0.0.1\n");
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    RunChecked("openssl req -x509" + ec + " -days 2 -subj /CN=Corvane-Test-CA -keyout " + d + "/ca.key -out " + d +
               "/ca.pem");
    RunChecked("openssl req" + ec + " -subj /CN=127.0.0.1 -keyout " + d + "/server.key -out " + d + "/server.csr");
    RunChecked("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
               "/ca.key -CAcreateserial -days 2 -extfile " + d + "/server.ext -out " + d + "/server.pem");
    RunChecked("openssl genpkey -algorithm ed25519 -out " + d + "/sign.key");
    RunChecked("openssl pkey -in " + d + "/sign.key -pubout -out " + d + "/sign.pub");
    // Makes the served folder exist before the server starts.
    WriteWholeFile(dir_ / "www/external/.keep", "");

    const std::string portFile = dir_ / "port";
    pid_ = ::fork();
    // The child runs the Python server with the root, certificate, key, port file and "120".
    // _exit(127) on a failed exec skips the parent's atexit handlers and the stdio buffers the
    // child copied.
    if (pid_ == 0) {
        ::execl("/usr/bin/python3", "python3", CORVANE_SOURCE_DIR "/tests/update/update_host.py", (d + "/www").c_str(),
                (d + "/server.pem").c_str(), (d + "/server.key").c_str(), portFile.c_str(), "120",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Polls every 20 ms for up to 30 s until the server writes its port file. A child that has
    // already exited is reaped and reported instead of waited for.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (::access(portFile.c_str(), R_OK) != 0) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("the update host did not start");
        }
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the update host did not listen in time");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    port_ = std::stoi(ReadWholeFile(portFile));
}

// SIGKILL, then waitpid, so the server child is reaped and not left as a zombie.
LoopbackUpdateHost::~LoopbackUpdateHost() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

void LoopbackUpdateHost::PublishInformation(const std::string& version, int year, int month, int day) {
    // The numbers are written without padding, so (1.05, 2006, 1, 5) gives month "1" and day "5".
    WriteWholeFile(Served("external/pad.xml"),
                   "<?xml version=\"1.0\"?>\n<XML_DIZ_INFO>\n <Program_Info>\n  <Program_Name>Corvane</Program_Name>\n"
                   "  <Program_Version>" +
                       version + "</Program_Version>\n  <Program_Release_Month>" + std::to_string(month) +
                       "</Program_Release_Month>\n  <Program_Release_Day>" + std::to_string(day) +
                       "</Program_Release_Day>\n  <Program_Release_Year>" + std::to_string(year) +
                       "</Program_Release_Year>\n </Program_Info>\n</XML_DIZ_INFO>\n");
}

void LoopbackUpdateHost::PublishInstaller(const std::string& content, bool tampered) {
    const std::string installer = Served("download/corvane-setup.run");
    WriteWholeFile(installer, content);
    // Signs the exact file bytes, using -rawin as ed25519 requires, and writes the signature
    // beside the installer as ".sig".
    RunChecked("openssl pkeyutl -sign -rawin -inkey " + (dir_ / "sign.key") + " -in " + installer + " -out " +
               installer + ".sig");
    if (tampered) {
        std::string changed = content;
        // Flips bit 0x20 of the middle byte after signing. For "#!/bin/sh\necho installer\n" (25
        // bytes), index 12 turns 'h' into 'H'. content must not be empty when tampered is set.
        changed[changed.size() / 2] ^= 0x20;
        WriteWholeFile(installer, changed);
    }
}

} // namespace Corvane::Testing

#include <QSettings>

#include "support/preferences.h"

namespace Corvane::Testing {

IsolatedPreferences::IsolatedPreferences(const std::string& installRoot) {
    // Both QSettings scopes are redirected into dir_ before GlobalPreferences is read or written,
    // so the test's settings land in the temp folder (see SettingsFile).
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(dir_ / "user"));
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, QString::fromStdString(dir_ / "system"));
    Preferences p = GlobalPreferences().Get();
    p.InstallRoot = installRoot;
    // A cleared date makes the background check treat the current day as not yet checked.
    p.LastAutoUpdate.clear();
    GlobalPreferences().Set(p);
}

// Clears the stored date again when the test ends. The QSettings paths are left pointing into the
// removed folder.
IsolatedPreferences::~IsolatedPreferences() {
    Preferences p = GlobalPreferences().Get();
    p.LastAutoUpdate.clear();
    GlobalPreferences().Set(p);
}

} // namespace Corvane::Testing
