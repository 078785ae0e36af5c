#include <csignal>

#include "app/program.h"

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    // The preview's web view shares its GL contexts; this must be said before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    Corvane::CorvaneApplication app(argc, argv);
    // The application object has taken out its own options by now.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return Corvane::RunProgram(args);
}
