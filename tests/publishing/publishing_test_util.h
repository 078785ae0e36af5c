#pragma once
// Helpers of the publishing tests: an engine with scripted upload replies, and real FTP and WebDAV
// servers on 127.0.0.1 started and stopped by the tests.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/site_fixture/site_fixture.h"

extern char** environ;

namespace Corvane::Testing {

// An install root whose engine records the lines the publishing script reads and answers with a
// fixed reply text (optionally hanging until killed). Render sessions go to the fake engine.
class ScriptedEngine {
public:
    ScriptedEngine(int linesToRead, const std::string& replies, bool hang = false) {
        WriteWholeFile(dir_ / "replies", replies);
        WriteWholeFile(dir_ / "fake-rules.txt", "");
        // The root is the first argument with a leading "-i" removed, so the engine must be called
        // with "-i<root>" for stdin and replies to be found. Empty input exits with status 0 and
        // writes nothing.
        std::string script = "#!/bin/sh\n"
                             "root=\"${1#-i}\"\n"
                             "IFS= read -r line || exit 0\n";
#ifdef CORVANE_FAKE_ENGINE
        // The first line alone tells a render session from a script; the fake engine reads the rest.
        script += "case \"$line\" in SCRIPT_FILENAME=*) ;; *) exec \"" CORVANE_FAKE_ENGINE "\" \"$@\" ;; esac\n";
#endif
        // Records the first line plus up to linesToRead-1 more; with linesToRead 4, the loop runs
        // while i is 1, 2 and 3, recording four lines in all. Then it prints the replies, and with
        // hang it sleeps instead of exiting.
        script += "printf '%s\\n' \"$line\" >> \"$root/stdin\"\n"
                  "i=1\n"
                  "while [ $i -lt " +
                  std::to_string(linesToRead) +
                  " ] && IFS= read -r line; do printf '%s\\n' \"$line\" >> \"$root/stdin\"; "
                  "i=$((i+1)); done\n"
                  "cat \"$root/replies\"\n" +
                  std::string(hang ? "exec sleep 60\n" : "exit 0\n");
        // Named corvane-engine and made executable with mode 0755.
        WriteWholeFile(dir_ / "corvane-engine", script);
        ::chmod((dir_ / "corvane-engine").c_str(), 0755);
    }
    const std::string& Root() const {
        return dir_.Path();
    }
    std::string operator/(const std::string& relative) const {
        return dir_ / relative;
    }
    // The script reads the replies file on every run, so new replies apply from the next engine
    // start.
    void SetReplies(const std::string& replies) {
        WriteWholeFile(dir_ / "replies", replies);
    }
    // Any read failure, such as the engine never having run and the file not existing, gives an
    // empty string.
    std::string Stdin() const {
        try {
            return ReadWholeFile(dir_ / "stdin");
        } catch (...) {
            return {};
        }
    }

private:
    TempDir dir_;
};

// Debian's own interpreter, which sees the packaged FTP server module.
inline const char* SystemPython() {
    return "/usr/bin/python3";
}

// Binds port 0 on loopback, so the kernel picks a port, and reads back which one it was. Failure
// of socket, bind or getsockname gives 0. The socket is closed again, so another process may take
// the port before the caller binds it.
inline int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// Readiness probe: true once a TCP connect to that loopback port succeeds.
inline bool Accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// A server process of the test: started on a free loopback port, killed by its pid at the end.
class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess() { Stop(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // False when it did not accept connections within the deadline.
    bool Start(const std::vector<std::string>& argv, int port, const std::string& logFile) {
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child reads from /dev/null, and both stdout and stderr are appended to the log file.
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        // posix_spawn does no PATH search, so argv[0] must be a full path, as SystemPython and the
        // lighttpd path are.
        const int rc = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            pid_ = -1;
            return false;
        }
        // Polls every 50 ms for up to 20 s. A child that exits early is reaped and reported as
        // failure, and one that never answers is killed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (Accepts(port))
                return true;
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        Stop();
        return false;
    }
    // SIGKILL followed by a blocking waitpid reaps the child; resetting pid_ makes further calls
    // do nothing.
    void Stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
};

// Runs a command line through the shell; throws when it fails.
inline void Shell(const std::string& command) {
    // The parentheses make the redirection silence the whole && chain; any non-zero status throws.
    if (std::system(("(" + command + ") >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("command failed: " + command);
}

// A certificate authority made for the test and a server certificate for 127.0.0.1 signed by it.
class TestCertificates {
public:
    TestCertificates() {
        const std::string d = dir_.Path();
        Shell(
            "cd '" + d +
            "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
            "-subj /CN=CorvaneTestCA && openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr "
            "-subj /CN=127.0.0.1 && printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\nbasicConstraints=CA:FALSE\\n' "
            "> ext && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem "
            "-days 2 -extfile ext");
    }
    std::string CaFile() const { return dir_ / "ca.pem"; }
    std::string ServerCert() const { return dir_ / "server.pem"; }
    std::string ServerKey() const { return dir_ / "server.key"; }

private:
    TempDir dir_;
};

// One login and password shared by both servers and the tests; the end-to-end test searches files
// for this password.
inline constexpr const char* ServerLogin = "tester";
inline constexpr const char* ServerPassword = "Pw-Secret-4711";

// pyftpdlib serving a folder to one user.
class FtpServer {
public:
    bool Start() {
        for (int attempt = 0; attempt < 5; ++attempt) {
            port_ = FreePort();
            // Starts pyftpdlib with write permission (-w) for a single user, serving root_; its
            // output goes to a separate temporary folder.
            if (server_.Start({SystemPython(), "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", std::to_string(port_), "-w",
                               "-d", root_.Path(), "-u", ServerLogin, "-P", ServerPassword},
                              port_, log_.Path() + "/ftp.log"))
                return true;
        }
        return false;
    }
    int Port() const { return port_; }
    const std::string& Root() const { return root_.Path(); }

private:
    TempDir root_;
    TempDir log_;
    ServerProcess server_;
    // 0 until Start has picked a port.
    int port_ = 0;
};

// lighttpd with WebDAV, Basic or Digest authentication, optionally over TLS.
class WebdavServer {
public:
    bool Start(const std::string& method, const TestCertificates* tls) {
        // Plain user file of "login:password", used by both Basic and Digest authentication.
        WriteWholeFile(conf_ / "users", std::string(ServerLogin) + ":" + ServerPassword + "\n");
        ::mkdir((conf_ / "dav").c_str(), 0755);
        // The configuration is rewritten on each attempt because the port is part of it.
        for (int attempt = 0; attempt < 5; ++attempt) {
            port_ = FreePort();
            std::string config = "server.modules = (\"mod_auth\", \"mod_authn_file\", \"mod_webdav\"" +
                                 std::string(tls ? ", \"mod_openssl\"" : "") +
                                 ")\n"
                                 "server.document-root = \"" +
                                 conf_ / "dav" +
                                 "\"\n"
                                 "server.bind = \"127.0.0.1\"\n"
                                 "server.port = " +
                                 std::to_string(port_) +
                                 "\n"
                                 "server.errorlog = \"" +
                                 conf_ / "error.log" +
                                 "\"\n"
                                 "webdav.activate = \"enable\"\n"
                                 "webdav.is-readonly = \"disable\"\n"
                                 "auth.backend = \"plain\"\n"
                                 "auth.backend.plain.userfile = \"" +
                                 conf_ / "users" +
                                 "\"\n"
                                 "auth.require = (\"/\" => (\"method\" => \"" +
                                 method + "\", \"realm\" => \"corvane\", \"require\" => \"valid-user\"))\n";
            if (tls)
                config += "ssl.engine = \"enable\"\nssl.pemfile = \"" + tls->ServerCert() + "\"\nssl.privkey = \"" +
                          tls->ServerKey() + "\"\n";
            WriteWholeFile(conf_ / "lighttpd.conf", config);
            // -D keeps lighttpd in the foreground, so the spawned pid is the server itself and
            // Stop kills the right process.
            if (server_.Start({"/usr/sbin/lighttpd", "-D", "-f", conf_ / "lighttpd.conf"}, port_, conf_ / "out.log"))
                return true;
        }
        return false;
    }
    int Port() const { return port_; }
    std::string Root() const { return conf_ / "dav"; }

private:
    TempDir conf_;
    ServerProcess server_;
    int port_ = 0;
};

} // namespace Corvane::Testing
