#pragma once
// Helpers of the update tests: a scripted stand-in engine for the clients' line handling, and a
// loopback HTTPS update host with a test CA and a test signing key made with openssl.
#include <string>
#include <sys/types.h>

#include "tests/common/testing/files.h"

namespace Corvane::Testing {

// An install root whose "corvane-engine" logs the lines it gets, reads `expect` further lines
// after RUN, writes the queued replies and then ends, or waits to be killed when told to hang.
class ScriptedEngineRoot {
public:
    ScriptedEngineRoot();
    const std::string& Path() const { return dir_.Path(); }
    void Play(const std::string& replies, int expect, bool hang = false);
    // Every line the engine got, in order.
    std::string Log() const;

private:
    TempDir dir_;
};

// Runs a command of our own making; throws when it fails.
void RunChecked(const std::string& command);

class LoopbackUpdateHost {
public:
    LoopbackUpdateHost();
    ~LoopbackUpdateHost();
    LoopbackUpdateHost(const LoopbackUpdateHost&) = delete;
    LoopbackUpdateHost& operator=(const LoopbackUpdateHost&) = delete;

    // "127.0.0.1:<port>"
    std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string CaFile() const { return dir_ / "ca.pem"; }
    std::string PublicKey() const { return dir_ / "sign.pub"; }
    // The file the server gives for a path such as "external/pad.xml".
    std::string Served(const std::string& path) const { return dir_ / ("www/" + path); }

    void PublishInformation(const std::string& version, int year, int month, int day);
    // Puts an installer and its signature made with the test key; a tampered one keeps the
    // signature of the original.
    void PublishInstaller(const std::string& content, bool tampered = false);

private:
    TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

} // namespace Corvane::Testing

namespace Corvane::Testing {

// The program's settings in a temporary folder for the test's life, with the install root given.
class IsolatedPreferences {
public:
    explicit IsolatedPreferences(const std::string& installRoot);
    ~IsolatedPreferences();
    // The user's settings file.
    std::string SettingsFile() const { return dir_ / "user/Kestrix/Corvane.ini"; }

private:
    TempDir dir_;
};

} // namespace Corvane::Testing
