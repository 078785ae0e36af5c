#pragma once
// main() of a benchmark program whose work runs on the program's worker threads: their messages
// reach this thread through a core application's event loop, as in the program.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "kestrix/process.h"
#include "support/threadcommunicator.h"

namespace Corvane::Bench {

// Runs the benchmarks the command line selects; 1 for an argument it does not know.
inline int RunWithEventLoop(int argc, char** argv) {
    Kestrix::IgnoreBrokenPipeSignal();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QCoreApplication application(argc, argv);
    ThreadCommunicator::CreateWindow();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace Corvane::Bench
