// A fake engine with scripted answers, so the host's tests are deterministic.
//
// Started as "corvane-engine -i<root>". Every line received is appended to <root>/fake-log.txt as
// "<pid> <line>" (the start as "<pid> START <argument>"). Render-mode answers come from the rules
// in <root>/fake-rules.txt, else from the environment variable FAKE_ENGINE_RULES:
//
//   file <name>      rules for the file with this FILE_FILENAME ("*": every other file)
//   reply <text>     writes the text and LF
//   gate <fifo>      waits until a byte can be read from the FIFO (path relative to the root)
//   hang             answers nothing more and waits to be killed
//   crash            ends the program at once (in the middle of the answer)
//   partial <text>   writes the text without LF, then ends the program
//   long <n> <text>  writes the text, then n bytes of "x" and LF, in pieces (a reply line of any size)
//   many <n> <text>  writes the text and LF n times
//
// "Done" follows the rules of a file unless it hung or ended. Script mode knows the scripts
// "corvane::lines" (the parameters split at "|", one line each), "corvane::echo" (each further
// input line back until end of input), "corvane::pid", "corvane::partial" and "corvane::hang".
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string root;
int logFd = -1;

void WriteAll(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            std::_Exit(0); // the host has gone
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void Log(const std::string& line) {
    if (logFd >= 0)
        WriteAll(logFd, std::to_string(::getpid()) + " " + line + "\n");
}

void Out(const std::string& line) {
    WriteAll(STDOUT_FILENO, line + "\n");
}

[[noreturn]] void Hang() {
    for (;;)
        ::pause();
}

// Reads standard input line by line without buffering beyond what is needed.
class LineReader {
public:
    bool Next(std::string& line) {
        line.clear();
        for (;;) {
            if (pos_ == fill_) {
                ssize_t n = ::read(STDIN_FILENO, buf_, sizeof buf_);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return false;
                pos_ = 0;
                fill_ = static_cast<std::size_t>(n);
            }
            char c = buf_[pos_++];
            if (c == '\n')
                return true;
            line += c;
        }
    }

private:
    char buf_[4096];
    std::size_t pos_ = 0, fill_ = 0;
};

bool ReadFile(const std::string& path, std::string& out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

struct Action {
    std::string verb;
    std::string argument;
};
std::map<std::string, std::vector<Action>> rules;

void LoadRules() {
    std::string text;
    if (!ReadFile(root + "/fake-rules.txt", text)) {
        const char* env = std::getenv("FAKE_ENGINE_RULES");
        if (env)
            text = env;
    }
    std::string current = "*";
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        std::size_t blank = line.find(' ');
        std::string verb = line.substr(0, blank);
        std::string argument = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        if (verb == "file")
            current = argument;
        else
            rules[current].push_back({verb, argument});
    }
}

void Gate(const std::string& fifo) {
    int fd = ::open((root + "/" + fifo).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char c;
    while (::read(fd, &c, 1) < 0 && errno == EINTR) {
    }
    ::close(fd);
}

void Answer(const std::string& fileName) {
    auto it = rules.find(fileName);
    if (it == rules.end())
        it = rules.find("*");
    if (it != rules.end()) {
        for (const Action& a : it->second) {
            if (a.verb == "reply") {
                Out(a.argument);
            } else if (a.verb == "gate") {
                Gate(a.argument);
            } else if (a.verb == "hang") {
                Hang();
            } else if (a.verb == "crash") {
                std::_Exit(3);
            } else if (a.verb == "long" || a.verb == "many") {
                const std::size_t blank = a.argument.find(' ');
                const unsigned long long n = std::strtoull(a.argument.c_str(), nullptr, 10);
                const std::string text = blank == std::string::npos ? std::string() : a.argument.substr(blank + 1);
                if (a.verb == "many") {
                    std::string batch;
                    for (unsigned long long i = 0; i < n; ++i) {
                        batch += text + "\n";
                        if (batch.size() > 65536) {
                            WriteAll(STDOUT_FILENO, batch);
                            batch.clear();
                        }
                    }
                    WriteAll(STDOUT_FILENO, batch);
                } else {
                    WriteAll(STDOUT_FILENO, text);
                    const std::string piece(1 << 20, 'x');
                    for (unsigned long long left = n; left > 0;) {
                        const std::size_t now = left < piece.size() ? static_cast<std::size_t>(left) : piece.size();
                        WriteAll(STDOUT_FILENO, piece.substr(0, now));
                        left -= now;
                    }
                    WriteAll(STDOUT_FILENO, "\n");
                }
            } else if (a.verb == "partial") {
                WriteAll(STDOUT_FILENO, a.argument);
                std::_Exit(0);
            }
        }
    }
    Out("Done");
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

void RunScript(const std::string& name, const std::string& parameters, LineReader& input) {
    if (name == "corvane::lines") {
        for (const std::string& line : Split(parameters, '|'))
            Out(line);
    } else if (name == "corvane::echo") {
        std::string line;
        while (input.Next(line)) {
            Log(line);
            Out(line);
        }
    } else if (name == "corvane::pid") {
        Out(std::to_string(::getpid()));
    } else if (name == "corvane::partial") {
        WriteAll(STDOUT_FILENO, "first\nsecond\nunfinished");
    } else if (name == "corvane::hang") {
        Hang();
    }
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("-i", 0) == 0)
            root = a.substr(2);
    }
    if (!root.empty())
        logFd = ::open((root + "/fake-log.txt").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    Log("START " + std::string(argc > 1 ? argv[1] : ""));
    LoadRules();

    LineReader input;
    std::string line, fileName, scriptName, parameters;
    while (input.Next(line)) {
        Log(line);
        if (line == "QUIT")
            return 0;
        if (line == "START_PUBLISH") {
            Answer(fileName);
            continue;
        }
        if (line == "RUN") {
            RunScript(scriptName, parameters, input);
            return 0;
        }
        std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "FILE_FILENAME")
            fileName = value;
        if (key == "SCRIPT_FILENAME")
            scriptName = value;
        if (key == "SCRIPT_PARAMETERS")
            parameters = value;
    }
    return 0;
}
