#pragma once
// The preview scheduler: a queue of render and resync requests served in arrival order by one
// worker thread for the whole program life, and the messages that carry the worker's reports to
// the user-interface thread.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/solovane.h"
#include "kestrix/lock.h"
#include "kestrix/stream.h"
#include "site/settings.h"
#include "site/tree.h"
#include "support/threadcommunicator.h"

namespace Kestrix {
class VCLThread;
}

namespace Corvane {

class Site;

// A work item of the scheduler queue.
class Todo {
public:
    enum Type { Terminate = 0, FileRender = 1, Resync = 2 };

    explicit Todo(int priority) : priority(priority) {}
    virtual ~Todo() = default;
    virtual int GetType() const = 0;

    // Guarded by the queue lock, like every field a queued item may still change.
    bool again = false; // run a front resync once more before removing it
    int priority;       // orders nothing; a repeated request keeps the smaller number
};
using TodoPtr = std::shared_ptr<Todo>;

// Priorities in use.
namespace TodoPriority {
enum : int {
    Terminate = -2,
    Resync = -1,
    Selection = 60,
    Committed = 70,
    Folder = 80,
    WholeSite = 90,
};
}

class TodoTerminate : public Todo {
public:
    TodoTerminate() : Todo(TodoPriority::Terminate) {}
    int GetType() const override { return Terminate; }
};

// Renders one file into the preview folder.
class TodoFile : public Todo {
public:
    TodoFile(int fileId, bool isPage, const Solovane::FileSettings& settings, int priority)
        : Todo(priority), fileId(fileId), isPage(isPage), settings(settings) {}
    int GetType() const override { return FileRender; }

    const int fileId;
    const bool isPage; // rendered through the site template
    const Solovane::FileSettings settings;
};

// Hands the engine a new snapshot of the project.
class TodoResync : public Todo {
public:
    TodoResync(const Solovane::ProjectSettings& settings, const std::string& projectFilePath)
        : Todo(TodoPriority::Resync), settings(settings), projectFilePath(projectFilePath) {}
    int GetType() const override { return Resync; }

    Solovane::ProjectSettings settings;
    Kestrix::MemoryRWStream projectData; // the project file text, positioned at its start
    const std::string projectFilePath;   // project.cvp; the engine reads it with ".pub" appended
    // Taken while the site is saved: the engine starts on it at once, and the resync of the change
    // that follows with the same snapshot has nothing left to do.
    bool early = false;
};

// What the worker is doing; the listeners are told the same.
enum class SchedulerItemType : int { Working = 3, Idle = 4 };

class Scheduler {
public:
    class Queue {
    public:
        // How often a stop is repeated while the stopped file is still being rendered: a stop can
        // come just before the engine process exists.
        static constexpr std::chrono::milliseconds AbortRetry{100};

        Queue(Scheduler& scheduler, Solovane& host);
        // Clears, queues a terminate item and waits until the worker has ended.
        ~Queue();
        Queue(const Queue&) = delete;
        Queue& operator=(const Queue&) = delete;

        void StartWorker();
        void Push(const TodoPtr& item);
        void PushAll(const std::vector<TodoPtr>& items);
        // Stops a running render of the file and waits for it; removes a waiting request.
        void RemoveFile(int fileId);
        // Returns when nothing is queued or running any more.
        void Clear();
        void AbortCurrent();
        // The items as they stand, the running one first.
        std::vector<TodoPtr> Snapshot();

    private:
        // With the queue lock held.
        void Insert(const TodoPtr& item);
        bool MergeResync(const TodoResync& item);
        bool MergeFile(const TodoFile& item);
        void RemoveFileLocked(int fileId);
        bool IsRunningFile(int fileId) const;

        // On the worker thread.
        void Run();
        TodoPtr WaitNext();
        bool FinishItem();
        void PublishFile(int fileId, const Solovane::FileSettings& settings);
        bool ResyncProject(const Solovane::ProjectSettings& settings, const std::vector<char>& bytes,
                           const std::string& projectFilePath);
        void OnPublishError(const Solovane::VanescriptError& error);
        void FailPendingPages();

        Kestrix::ConditionMutex lock_;
        std::vector<TodoPtr> items_;
        Solovane& host_;
        Scheduler& scheduler_;
        std::unique_ptr<Kestrix::VCLThread> worker_;
        // The worker's copy of the project snapshot it writes.
        std::vector<char> resyncBytes_;
        // The last resync was an early one that went through, for these settings and resyncBytes_.
        bool earlyDone_ = false;
        Solovane::ProjectSettings earlySettings_;
    };

    class Communicator : public ThreadCommunicator {
    public:
        // Kinds of message.
        enum { FileError = 1, FileStatus = 2, Working = 3, Idle = 4, CloseMarker = 5 };

        ~Communicator() override;
        void HandleMessage(MessagePtr message) override;
        void PostFileStatus(long fileId, PublishStatus::Type status);
        void PostSchedulerStatus(SchedulerItemType type, long fileId);
        void PostFileError(const Solovane::VanescriptError& error);
        void PostCloseMarker(int serial);

        void SetOnFileStatus(std::function<void(long, PublishStatus::Type)> callback);
        void SetOnSchedulerStatus(std::function<void(SchedulerItemType, long)> callback);
        void SetOnFileError(std::function<void(const Solovane::VanescriptError&)> callback);
        void SetOnCloseMarker(std::function<void(int)> callback);

    private:
        std::function<void(long, PublishStatus::Type)> onFileStatus_;
        std::function<void(SchedulerItemType, long)> onSchedulerStatus_;
        std::function<void(const Solovane::VanescriptError&)> onFileError_;
        std::function<void(int)> onCloseMarker_;
    };

    // The engine host must outlive the scheduler.
    explicit Scheduler(Solovane& host);
    // Stops a running render, waits for the worker to end; no callback runs afterwards.
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // On the user-interface thread, like everything else here except RemoveFile and the posts.
    void QueueFile(const File* file, int priority);
    void QueueFiles(const FileObjList& files, int priority);
    void Resync(Site* site);
    // Any thread: the resync of a snapshot the site is being saved with, before its change is told.
    void ResyncEarly(const Site& site);
    void RemoveFile(long fileId);
    void Clear();

    void SetOnFileStatus(std::function<void(long, PublishStatus::Type)> callback);
    void SetOnSchedulerStatus(std::function<void(SchedulerItemType, long)> callback);
    void SetOnFileError(std::function<void(const Solovane::VanescriptError&)> callback);
    // Called with the serial of each PostCloseMarker, after every report posted before it.
    void SetOnCloseMarker(std::function<void(int)> callback);

    // Any thread, also with the queue lock held.
    void PostFileStatus(long fileId, PublishStatus::Type status);
    void PostSchedulerStatus(SchedulerItemType type, long fileId);
    void PostFileError(const Solovane::VanescriptError& error);
    void PostCloseMarker(int serial);

    Queue& GetQueue() { return *queue_; }

    // The render request for a publishable file, its output going to the site's preview folder;
    // null for a file that is not publishable.
    static std::shared_ptr<TodoFile> MakeFileItem(const File& file, int priority);
    // A resync request with a snapshot of the site's project data.
    static std::shared_ptr<TodoResync> MakeResyncItem(const Site& site);

private:
    std::unique_ptr<Queue> queue_;
    std::unique_ptr<Communicator> communicator_;
};

// The order in which a batch of files is queued: development folders first, then by folder id;
// within a folder by file id with photo-album pages last.
bool CompareFilesForPublishing(const File* a, const File* b);

} // namespace Corvane
