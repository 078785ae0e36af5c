/*
 * Builds the site's live output on a worker thread: Run recreates the live folder under the site
 * directory, hands every publishable file to a RenderPool and takes results in file order, posting
 * progress and exactly one close through the Communicator to the user-interface thread. Cancel and
 * the destructor set cancelled_ and stop the pool; the destructor then waits for the worker and
 * deletes the live folder.
 */
#include "publishing/livepublisher.h"

#include <exception>
#include <sys/stat.h>

#include "engine/renderpool.h"
#include "engine/solovane.h"
#include "kestrix/errstream.h"
#include "kestrix/path.h"
#include "site/site.h"
#include "site/transaction.h"
#include "support/vclthread.h"

namespace Corvane {

void SiteLivePublisher::Communicator::HandleMessage(MessagePtr message) {
    // ProgressStart and ProgressFile carry text and a percent; any other first integer is a close
    // code followed by text.
    const int first = message->GetInteger();
    if (first == ProgressStart || first == ProgressFile) {
        const std::string text = message->GetString();
        const int percent = message->GetInteger();
        if (OnProgress)
            OnProgress(first, text, percent);
        else
            Kestrix::ErrStream() << "BUG: On Progress update has not been set";
        return;
    }
    const std::string text = message->GetString();
    if (OnClose)
        OnClose(first, text);
    else
        Kestrix::ErrStream() << "BUG: On Close has not been set";
}

SiteLivePublisher::SiteLivePublisher(SiteTransaction* transaction, const std::string& installRoot)
    : pool_(std::make_unique<RenderPool>(installRoot)), communicator_(std::make_unique<Communicator>()),
      transaction_(transaction) {
    // Captures the same pointer as transaction_, so Run and GetLiveFolder see one site.
    worker_ = std::make_unique<Kestrix::VCLThread>([this, transaction] { Execute(transaction); });
    ThreadCommunicator::Register(communicator_.get());
}

SiteLivePublisher::~SiteLivePublisher() {
    // A worker still rendering must not write into the folder after it is gone.
    if (worker_->IsStarted() && !worker_->IsFinished()) {
        cancelled_ = true;
        pool_->Stop();
    }
    worker_->WaitFor();
    // The live folder is deleted on every destruction, also after a successful build, once the
    // worker has stopped writing.
    Kestrix::RemoveDirRecursive(GetLiveFolder());
    ThreadCommunicator::Unregister(communicator_.get());
    worker_.reset();
    communicator_.reset();
    pool_.reset();
}

std::string SiteLivePublisher::GetLiveFolder() const {
    const Site* site = transaction_->GetSite();
    // Empty when the transaction has no site.
    return site ? Kestrix::MergePath(site->GetDirectory(), "live") : std::string();
}

void SiteLivePublisher::Start() {
    worker_->Resume();
}

void SiteLivePublisher::Cancel() {
    cancelled_ = true;
    pool_->Stop();
}

void SiteLivePublisher::PostProgress(int kind, const std::string& text, int percent) {
    auto message = std::make_shared<ThreadCommunicator::Message>();
    message->AddInteger(kind);
    message->AddString(text);
    message->AddInteger(percent);
    communicator_->Post(message);
}

void SiteLivePublisher::PostClose(int code, const std::string& text) {
    auto message = std::make_shared<ThreadCommunicator::Message>();
    message->AddInteger(code);
    message->AddString(text);
    communicator_->Post(message);
}

void SiteLivePublisher::Execute(SiteTransaction* transaction) {
    // The publishing page waits for one close message whatever happens.
    try {
        Run(transaction);
    } catch (const std::exception& e) {
        Kestrix::ErrStream() << "Live build ended by an exception: " << e.what();
        // An exception is reported as a failed file with no name.
        PostClose(CloseFileFailed, "");
    }
}

void SiteLivePublisher::Run(SiteTransaction* transaction) {
    const Site* site = transaction->GetSite();
    if (!site) {
        PostClose(CloseLiveFolderFailed, "");
        return;
    }
    const std::string directory = site->GetDirectory();
    PostProgress(ProgressStart, "", 0);

    const std::string live = Kestrix::MergePath(directory, "live");
    struct stat st {};
    // lstat sees an existing entry without following a link; failing to remove it or to create the
    // folder gives CloseLiveFolderFailed.
    if ((::lstat(live.c_str(), &st) == 0 && !Kestrix::RemoveDirRecursive(live)) || !Kestrix::CreateDirRecursive(live)) {
        PostClose(CloseLiveFolderFailed, "");
        return;
    }

    FileObjList files;
    for (const File* file : site->GetRoot()->GetFilesRecursive())
        if (file->IsPublishable())
            files.push_back(file);
    const std::size_t count = files.size();

    const std::string preview = Kestrix::MergePath(directory, "preview");
    std::vector<Solovane::FileSettings> list;
    list.reserve(count);
    for (const File* file : files) {
        Solovane::FileSettings settings = Solovane::GetFileSettings(*file, preview);
        // Each output lands in the folder mirroring the file's parent under live.
        settings.outputFolder = file->GetParent()->GetPath(live, false);
        settings.outputBaseUrl = site->GetSettings().liveurl;
        list.push_back(std::move(settings));
    }
    // The pool gets the whole list at once; results are then taken by index in list order.
    pool_->Start(Solovane::ProjectSettingsFor(*site), std::move(list), RenderPool::HostsFor(count));
    for (std::size_t index = 0; index < count; ++index) {
        // Checked before each file and again after each result, so a cancel ends the build within
        // one file.
        if (cancelled_) {
            PostClose(CloseCancelled, "");
            return;
        }
        const File* file = files[index];
        // index * 99 / count stays below 100: file 3 of 4 shows 74; with no files the loop never
        // divides.
        PostProgress(ProgressFile, file->GetName(), static_cast<int>(index * 99 / count));
        // The engines' messages are not shown: the first failed file ends the build.
        const Solovane::Result result = pool_->Take(index).result;
        // Stopped comes from a stop of the pool, so it is reported as a cancel.
        if (result == Solovane::Result::Stopped || cancelled_) {
            PostClose(CloseCancelled, "");
            return;
        }
        if (result == Solovane::Result::DoneWithErrors) {
            // Files rendered ahead of it are of no use any more.
            pool_->Stop();
            PostClose(CloseFileFailed, file->GetName());
            return;
        }
    }
    // Reached only when every file rendered without errors.
    PostClose(CloseDone, "");
}

} // namespace Corvane
