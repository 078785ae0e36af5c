// corvane-engine: started by the desktop program with one argument, "-i" joined to the install root,
// and driven line by line over standard input and output.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "vanescript/engine.h"

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);

    std::string installRoot;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "-i", 2) == 0)
            installRoot = argv[i] + 2;
    }
    while (installRoot.size() > 1 && installRoot.back() == '/')
        installRoot.pop_back();

    // Only protocol lines may reach the caller: the protocol keeps its own copy of standard output,
    // and anything a library prints goes to standard error instead.
    const int protocolFd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (protocolFd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::perror("corvane-engine");
        return 1;
    }
    try {
        return Corvane::VaneScript::RunEngine(installRoot, STDIN_FILENO, protocolFd);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvane-engine: %s\n", e.what());
        return 1;
    }
}
