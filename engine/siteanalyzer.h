#pragma once
// Brings the preview output of a just opened site up to date on a worker thread of its own: removes
// output that belongs to no item or differs from its item's name in letter case, renders through its
// own engine host every publishable file without output (every one with rebuildAll) and collects
// every engine message. Only existence and names decide, never dates.
//
// The worker reads the tree and writes nothing into the model; the publish statuses it decides are
// applied on the user-interface thread when its close message arrives, before OnClose.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/renderpool.h"
#include "engine/siteoperation.h"
#include "engine/solovane.h"
#include "site/settings.h"
#include "site/tree.h"
#include "support/threadcommunicator.h"

namespace Kestrix {
class VCLThread;
}

namespace Corvane {

class SiteTransaction;

class SiteAnalyzer : public SiteOperation {
public:
    enum Phase { Analysing = 0, Publishing = 1 };
    enum CloseCode { Finished = 3, Stopped = 4 };
    // With several engines, the least time between two progress messages of the rendering phase.
    static constexpr std::chrono::milliseconds ProgressInterval{20};

    // phase, the file being rendered (empty while analysing), percent; false stops the run.
    using ProgressCallback = std::function<bool(int phase, const std::string& name, int percent)>;
    // Finished or Stopped; the text is always empty.
    using CloseCallback = std::function<void(int code, const std::string& text)>;

    class Communicator : public ThreadCommunicator {
    public:
        explicit Communicator(SiteAnalyzer& analyzer) : analyzer_(analyzer) {}
        ~Communicator() override;
        // A first integer of 0 or 1 is a progress message of that phase; any other is a close
        // message with that code.
        void HandleMessage(MessagePtr message) override;

        void SetOnProgressUpdate(ProgressCallback callback) { onProgressUpdate_ = std::move(callback); }
        void SetOnClose(CloseCallback callback) { onClose_ = std::move(callback); }

    private:
        SiteAnalyzer& analyzer_;
        ProgressCallback onProgressUpdate_;
        CloseCallback onClose_;
    };

    // The transaction is kept alive by the caller until after the run; its holder holds the open
    // site. rebuildAll skips the comparison and renders every publishable file.
    SiteAnalyzer(SiteTransaction* transaction, const std::string& installRoot, bool rebuildAll);
    // After the close notification only: waits for the worker, which has ended by then.
    ~SiteAnalyzer() override;

    // Before Start.
    void SetOnProgressUpdate(ProgressCallback callback);
    void SetOnClose(CloseCallback callback);
    void Start();

    // Every message the engine reported, in arrival order; read after the close notification.
    std::vector<Solovane::VanescriptError> errors;

private:
    void Execute(SiteTransaction* transaction);
    bool SendProgress(int phase, const std::string& name, int percent);
    void SendClose(int code, const std::string& text);
    void OnEngineError(const Solovane::VanescriptError& error);
    void FailIfTemplatePage();
    // Works through the folder open at dirFd (path names it in the log; -1: there is none); never
    // follows a link.
    void ScanOutputFolder(int dirFd, const std::string& path, const Folder* folder, FileObjList& out);
    void Record(const File* file, PublishStatus::Type status);
    void ApplyStatusChanges();
    std::uintptr_t CommunicatorNumber() const;

    // Renders the files of the run; several engines at once for many files.
    std::unique_ptr<RenderPool> pool_;
    std::unique_ptr<Communicator> communicator_;
    std::unique_ptr<Kestrix::VCLThread> thread_;
    SiteTransaction* transaction_;
    bool rebuildAll_;
    FileObjList pending_;
    FileObjList done_;
    // Each pending file's place in the pool's list.
    std::unordered_map<const File*, std::size_t> poolIndex_;
    std::vector<std::pair<const File*, PublishStatus::Type>> statusChanges_;
};

} // namespace Corvane
