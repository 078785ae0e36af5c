/*
 * Renders a batch of files across several Solovane hosts, one worker thread per host, coordinated
 * through one mutex and one condition variable. Start creates the hosts and then the threads. Each
 * worker claims runs of consecutive indices through NextFile and stores each file's Outcome. Take
 * blocks until an index is Done, withdrawn or can never begin, and raises asked_ so workers may
 * run up to lookAhead_ files ahead. Stop flags the pool and aborts busy hosts; the destructor then
 * joins every thread.
 */
#include "engine/renderpool.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <stdexcept>

#include "kestrix/errstream.h"

namespace Corvane {

int RenderPool::MaxHosts() {
    // Example: 8 cores give max(min(8, 2), 4) = 4 hosts, 2 cores give 2, 1 core gives 1; a zero
    // from hardware_concurrency counts as one core.
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<int>(std::max(std::min<std::size_t>(cores, 2), cores / 2));
}

int RenderPool::HostsFor(std::size_t files) {
    // Example: 100 files give 100 / 26 = 3 hosts if MaxHosts allows; fewer than 26 files still
    // give one.
    return static_cast<int>(std::clamp<std::size_t>(files / FilesPerHost, 1, std::size_t(MaxHosts())));
}

RenderPool::RenderPool(std::string installRoot) : installRoot_(std::move(installRoot)) {}

RenderPool::~RenderPool() {
    // Stop comes before the joins so that no worker stays blocked on the condition variable or
    // inside a render.
    Stop();
    for (std::thread& thread : threads_)
        thread.join();
    // The hosts ask their idle engines to quit as they go.
}

void RenderPool::Start(const Solovane::ProjectSettings& project, std::vector<Solovane::FileSettings> files, int hosts) {
    std::lock_guard<std::mutex> guard(lock_);
    if (started_)
        throw std::logic_error("a render pool is started once");
    started_ = true;
    files_ = std::move(files);
    states_.assign(files_.size(), State::Waiting);
    outcomes_.assign(files_.size(), Outcome{});
    if (stopping_ || files_.empty())
        return;
    const std::size_t count = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(hosts, 1)), 1, files_.size());
    // One host waits for each file to be asked for; several keep every process of theirs busy.
    chunkSize_ = std::clamp<std::size_t>((files_.size() + count - 1) / count, 1, MaxChunk);
    // Example: 90 files on 3 hosts give runs of 30 (or MaxChunk if smaller) and a look-ahead of 2
    // * 3 runs; a zero look-ahead lets a worker begin only files the caller has already asked for.
    lookAhead_ = count == 1 ? 0 : 2 * count * chunkSize_;
    busy_.assign(count, false);
    for (std::size_t h = 0; h < count; ++h) {
        // Every host exists before any thread starts, so no worker indexes hosts_ while it is
        // still growing.
        hosts_.push_back(std::make_unique<Solovane>(installRoot_));
        hosts_.back()->SetProjectSettings(project);
    }
    for (std::size_t h = 0; h < count; ++h) {
        try {
            threads_.emplace_back([this, h] { Work(h); });
            // working_ counts only threads that really started; Take stops waiting on a Waiting
            // file once it is zero.
            ++working_;
        } catch (const std::exception& e) {
            // The threads there are render everything; with none every file comes back Stopped.
            Kestrix::ErrStream() << "Render pool: cannot start a thread: " << e.what();
            break;
        }
    }
}

RenderPool::Next RenderPool::NextFile(Chunk& chunk) {
    for (;;) {
        // Files in the run that are Withdrawn, Rendering or Done are skipped.
        while (chunk.next < chunk.end && states_[chunk.next] != State::Waiting)
            ++chunk.next;
        if (chunk.next < chunk.end)
            return chunk.next < asked_ + lookAhead_ ? Next::Begin : Next::Wait;
        if (claimed_ >= states_.size())
            return Next::None;
        // The run is used up: claim the next chunkSize_ indices from claimed_, or report None once
        // all are handed out.
        chunk.next = claimed_;
        chunk.end = std::min(states_.size(), claimed_ + chunkSize_);
        claimed_ = chunk.end;
    }
}

void RenderPool::Work(std::size_t host) {
    std::size_t index = SIZE_MAX;
    // Each host renders runs of neighbouring files, so that engines working at once mostly write
    // into different folders.
    Chunk chunk;
    try {
        for (;;) {
            {
                std::unique_lock<std::mutex> guard(lock_);
                Next next = Next::Wait;
                // The predicate stores NextFile's answer in next, so the run advances under the
                // same lock that guards the states.
                changed_.wait(guard, [&] { return stopping_ || (next = NextFile(chunk)) != Next::Wait; });
                if (stopping_ || next == Next::None)
                    break;
                index = chunk.next;
                states_[index] = State::Rendering;
                // Set before the lock is released, so Stop finds this host and aborts its engine.
                busy_[host] = true;
            }
            Solovane& engine = *hosts_[host];
            std::vector<Solovane::VanescriptError> messages;
            // Messages are gathered per file so that Take can hand them over in list order.
            engine.SetOnError([&messages](const Solovane::VanescriptError& error) { messages.push_back(error); });
            engine.PublishFile(files_[index]);
            bool stop = false;
            {
                std::lock_guard<std::mutex> guard(lock_);
                stop = stopping_;
            }
            // A stop that came while the process was being started found nothing to abort.
            if (stop)
                engine.Stop();
            const Solovane::Result result = engine.WaitForResult();
            engine.SetOnError({});
            {
                std::lock_guard<std::mutex> guard(lock_);
                outcomes_[index] = Outcome{result, std::move(messages)};
                states_[index] = State::Done;
                busy_[host] = false;
                index = SIZE_MAX;
            }
            changed_.notify_all();
        }
    } catch (const std::exception& e) {
        Kestrix::ErrStream() << "Render pool: a host ended by an exception: " << e.what();
    } catch (...) {
        Kestrix::ErrStream() << "Render pool: a host ended by an exception";
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        // A file left half done reads as stopped; the other hosts go on with the rest.
        if (index != SIZE_MAX) {
            outcomes_[index] = Outcome{};
            states_[index] = State::Done;
        }
        busy_[host] = false;
        --working_;
    }
    changed_.notify_all();
}

RenderPool::Outcome RenderPool::Take(std::size_t index) {
    std::unique_lock<std::mutex> guard(lock_);
    if (index >= states_.size())
        return Outcome{};
    // Asking for an index widens the look-ahead window; with one host this is what lets the worker
    // begin the file at all.
    asked_ = std::max(asked_, index + 1);
    changed_.notify_all();
    // A file still Waiting after a stop, or with no worker left, will never begin, so it comes
    // back as a default Outcome: Stopped, no messages.
    changed_.wait(guard, [this, index] {
        const State state = states_[index];
        return state == State::Done || state == State::Withdrawn ||
               (state == State::Waiting && (stopping_ || working_ == 0));
    });
    if (states_[index] != State::Done)
        return Outcome{};
    return std::move(outcomes_[index]);
}

void RenderPool::Withdraw(std::size_t index) {
    std::lock_guard<std::mutex> guard(lock_);
    // Only a Waiting file changes; a Rendering one runs on to Done.
    if (index < states_.size() && states_[index] == State::Waiting)
        states_[index] = State::Withdrawn;
}

void RenderPool::Stop() {
    std::vector<Solovane*> rendering;
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
        // Busy hosts are collected under the lock and stopped after it is released, so workers can
        // still take the lock meanwhile to record their results.
        for (std::size_t h = 0; h < busy_.size(); ++h)
            if (busy_[h])
                rendering.push_back(hosts_[h].get());
    }
    changed_.notify_all();
    for (Solovane* host : rendering)
        host->Stop();
}

} // namespace Corvane
