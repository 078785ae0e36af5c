#pragma once
// Renders a list of files through several engine hosts at once, each on a thread of its own. Every
// file's messages and result are held until the caller takes them in list order, so the caller
// reports exactly what one host rendering the files one after another would have reported.
//
// With one host a file is begun only once the caller asks for it, which is the one-host run to the
// letter: nothing is rendered past a stop and a withdrawn file is never begun. With several hosts
// files are rendered ahead of the caller; a stop or a withdrawal then only spares what has not been
// begun yet.
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/solovane.h"

namespace Corvane {

class RenderPool {
public:
    struct Outcome {
        Solovane::Result result = Solovane::Result::Stopped;
        // What the host reported for the file, in its order.
        std::vector<Solovane::VanescriptError> messages;
    };

    // An engine start pays for itself only over a number of files.
    static constexpr std::size_t FilesPerHost = 26;
    // The most hosts a run is given: half the processor cores, at least two where there are two.
    // Engine processes start and end all the time, and past that the system's shared work on them
    // costs more than the extra engines gain.
    static int MaxHosts();
    // How many hosts a run of this many files is given: one per FilesPerHost files, at most MaxHosts.
    static int HostsFor(std::size_t files);

    explicit RenderPool(std::string installRoot);
    // Stops what is still rendering and waits for the threads.
    ~RenderPool();
    RenderPool(const RenderPool&) = delete;
    RenderPool& operator=(const RenderPool&) = delete;

    // Begins the run; once per pool. A pool stopped before is never started.
    void Start(const Solovane::ProjectSettings& project, std::vector<Solovane::FileSettings> files, int hosts);
    // Waits for the outcome of the file at index; a file that was withdrawn or never begun because
    // of a stop comes back as Stopped without messages. Each index is taken once, in rising order.
    [[nodiscard]] Outcome Take(std::size_t index);
    // The file at index is not begun any more; one already begun ends as usual and is dropped.
    void Withdraw(std::size_t index);
    // From any thread, at any time, also before Start: aborts the files being rendered and begins
    // no further one.
    void Stop();

    // For tests: how many hosts the run has.
    std::size_t HostCount() const { return hosts_.size(); }

private:
    enum class State { Waiting, Rendering, Done, Withdrawn };

    void Work(std::size_t host);
    // Runs of neighbouring files a worker renders in turn are at most one engine process's worth.
    static constexpr std::size_t MaxChunk = Solovane::FilesPerProcess + 1;
    struct Chunk {
        std::size_t next = 0;
        std::size_t end = 0;
    };
    enum class Next { Begin, Wait, None };
    // Under the lock: whether the worker may begin chunk.next, must wait for the caller, or has
    // nothing left; claims the next run when its own is done.
    Next NextFile(Chunk& chunk);

    const std::string installRoot_;
    std::vector<Solovane::FileSettings> files_;

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<State> states_;
    std::vector<Outcome> outcomes_;
    // Files below it have been asked for by the caller.
    std::size_t asked_ = 0;
    // How many files past the asked ones the workers may begin.
    std::size_t lookAhead_ = 0;
    // Files below it belong to a worker's run.
    std::size_t claimed_ = 0;
    // How many files a run has: the files shared out evenly, at most MaxChunk.
    std::size_t chunkSize_ = MaxChunk;
    // Worker threads still running.
    std::size_t working_ = 0;
    bool started_ = false;
    bool stopping_ = false;
    std::vector<bool> busy_;

    std::vector<std::unique_ptr<Solovane>> hosts_;
    std::vector<std::thread> threads_;
};

} // namespace Corvane
