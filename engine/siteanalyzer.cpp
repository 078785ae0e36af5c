/*
 * Brings a site's preview output up to date on a worker thread and reports to the user-interface
 * thread through a communicator. The constructor creates the render pool, registers the
 * communicator and creates the thread; the worker runs Execute once Start resumes it. Execute
 * collects the files to render, either every file or those ScanOutputFolder finds without matching
 * output, and hands their settings to the pool in the order it takes them back. Progress goes out
 * with SendAndWait and the end with one posted close message. Publish statuses are gathered in
 * statusChanges_ on the worker, and HandleMessage applies them on the interface thread when the
 * close arrives.
 */
#include "engine/siteanalyzer.h"

#include <cerrno>
#include <chrono>
#include <exception>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unordered_map>

#include "engine/fileurl.h"
#include "kestrix/errstream.h"
#include "kestrix/fileio.h"
#include "kestrix/path.h"
#include "site/site.h"
#include "site/transaction.h"
#include "support/language.h"
#include "support/vclthread.h"

namespace Corvane {

namespace {

// The key under which Folder::FindFileByName and FindSubfolderByName find a name.
std::string CaseKey(const std::string& name) {
    // Only ASCII a-z are folded: "Index.html" gives "INDEX.HTML", while bytes above 127 are kept,
    // so Latin-1 letters that differ only in case give different keys.
    std::string key = name;
    for (char& c : key)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return key;
}

// The first item of each case-folded name, as the folder's own lookups give it, without their
// linear search: a preview folder may hold thousands of entries.
template <class Item> std::unordered_map<std::string, std::size_t> IndexByName(const std::vector<const Item*>& items) {
    std::unordered_map<std::string, std::size_t> index;
    index.reserve(items.size());
    // emplace does not overwrite, so the first item of a key wins: "a.txt" at 0 and "A.TXT" at 2
    // both map "A.TXT" to 0.
    for (std::size_t i = 0; i < items.size(); ++i)
        index.emplace(CaseKey(items[i]->GetName()), i);
    return index;
}

std::size_t Lookup(const std::unordered_map<std::string, std::size_t>& index, const std::string& key) {
    const auto it = index.find(key);
    // SIZE_MAX stands for "no such name", and every caller compares against it.
    return it == index.end() ? SIZE_MAX : it->second;
}

} // namespace

// ---- Communicator ----

SiteAnalyzer::Communicator::~Communicator() {
    Kestrix::ErrStream() << "Inside communicator destructor!!";
    onProgressUpdate_ = nullptr;
    onClose_ = nullptr;
}

void SiteAnalyzer::Communicator::HandleMessage(MessagePtr message) {
    const int kind = message->GetInteger();
    if (kind == Analysing || kind == Publishing) {
        // A progress message holds phase, name and percent in the order SendProgress adds them, so
        // the reads must follow that order.
        const std::string name = message->GetString();
        const int percent = message->GetInteger();
        if (onProgressUpdate_) {
            // A handler that throws stops the worker; the pump reports the exception.
            ReplyWith([&] { return onProgressUpdate_(kind, name, percent) ? 1 : 0; }, 0);
        } else {
            Kestrix::ErrStream() << "BUG: OnProgressUpdate has not been set";
            // SendProgress reads this 0 as false, so a missing handler stops the run at the first
            // rendering message.
            SetReply(0);
        }
        return;
    }
    const std::string text = message->GetString();
    // Statuses are applied before onClose so the handler already sees them, and on a stopped run
    // too, so the files finished before the stop keep what was recorded for them.
    analyzer_.ApplyStatusChanges();
    if (onClose_)
        onClose_(kind, text);
    else
        Kestrix::ErrStream() << "BUG: OnClose has not been set";
}

// ---- SiteAnalyzer ----

SiteAnalyzer::SiteAnalyzer(SiteTransaction* transaction, const std::string& installRoot, bool rebuildAll)
    : pool_(std::make_unique<RenderPool>(installRoot)), communicator_(std::make_unique<Communicator>(*this)),
      transaction_(transaction), rebuildAll_(rebuildAll) {
    // The callbacks have to be set before Start, because the worker reads them through the
    // communicator once it runs.
    thread_ = std::make_unique<Kestrix::VCLThread>([this, transaction] { Execute(transaction); });
    ThreadCommunicator::Register(communicator_.get());
}

SiteAnalyzer::~SiteAnalyzer() {
    // The worker ends before Unregister, and the communicator and pool it uses are destroyed only
    // afterwards, so it never sends to a receiver that is gone.
    thread_.reset();
    ThreadCommunicator::Unregister(communicator_.get());
    communicator_.reset();
    pool_.reset();
}

void SiteAnalyzer::SetOnProgressUpdate(ProgressCallback callback) {
    communicator_->SetOnProgressUpdate(std::move(callback));
}

void SiteAnalyzer::SetOnClose(CloseCallback callback) {
    communicator_->SetOnClose(std::move(callback));
}

void SiteAnalyzer::Start() {
    thread_->Resume();
}

std::uintptr_t SiteAnalyzer::CommunicatorNumber() const {
    // The communicator's address as a number, used only in log lines.
    return reinterpret_cast<std::uintptr_t>(communicator_.get());
}

bool SiteAnalyzer::SendProgress(int phase, const std::string& name, int percent) {
    auto message = std::make_shared<ThreadCommunicator::Message>();
    message->AddInteger(phase);
    message->AddString(name);
    message->AddInteger(percent);
    // The worker blocks until the interface thread replies; both a missing reply and a reply of 0
    // mean stop.
    ThreadCommunicator::MessagePtr reply = communicator_->SendAndWait(message);
    return reply && reply->GetInteger() > 0;
}

void SiteAnalyzer::SendClose(int code, const std::string& text) {
    auto message = std::make_shared<ThreadCommunicator::Message>();
    message->AddInteger(code);
    message->AddString(text);
    // Post does not wait: the close is the worker's last message, and the destructor waits for the
    // thread later.
    communicator_->Post(message);
}

void SiteAnalyzer::Record(const File* file, PublishStatus::Type status) {
    // Kept on the worker; the transaction is written only by ApplyStatusChanges on the interface
    // thread.
    statusChanges_.emplace_back(file, status);
}

void SiteAnalyzer::ApplyStatusChanges() {
    for (const auto& [file, status] : statusChanges_)
        transaction_->SetPublishStatus(file, status);
    statusChanges_.clear();
}

void SiteAnalyzer::Execute(SiteTransaction* transaction) {
    // The dialog waits for a close message, so the run sends one whatever happens.
    try {
        const Site* open = transaction->GetSite();
        if (!open)
            throw std::runtime_error("no open site to analyse");
        const Site& site = *open;
        Kestrix::ErrStream() << "Communicator: " << CommunicatorNumber();
        // The reply is ignored, so a stop asked for during analysis takes effect only at the first
        // rendering message.
        SendProgress(Analysing, "", 0);

        const std::string directory = site.GetDirectory();
        const std::string preview = Kestrix::MergePath(directory, "preview");
        // Nothing is deleted or written through a link: a preview folder that is one (or no folder)
        // is refused, and the run ends with that message.
        struct stat previewStatus;
        // lstat does not follow a link, so a link named preview is not seen as a directory and is
        // refused. A missing folder is not refused.
        const bool previewExists = ::lstat(preview.c_str(), &previewStatus) == 0;
        if (previewExists && !S_ISDIR(previewStatus.st_mode)) {
            Kestrix::ErrStream() << "Analyze: the preview folder " << preview << " is no real folder; refused";
            Solovane::VanescriptError refused;
            refused.kind = Solovane::VanescriptError::Kind::Error;
            refused.message = Kestrix::Language::GetText("Lang_EnginePreviewNotAFolder", preview);
            // The refusal appears only in errors; the run still closes as Finished.
            errors.push_back(refused);
            SendClose(Finished, "");
            return;
        }
        if (rebuildAll_) {
            // No output is compared or removed; every file of the tree is queued.
            pending_ = site.GetRoot()->GetFilesRecursive();
        } else if (!previewExists) {
            // With -1 nothing is listed, so the unmatched loops in ScanOutputFolder queue every
            // file of the tree.
            ScanOutputFolder(-1, preview, site.GetRoot(), pending_);
        } else {
            // O_NOFOLLOW also refuses a link put in place between the lstat and this open.
            const Kestrix::UniqueFd previewFd = Kestrix::OpenFd(preview, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
            if (!previewFd)
                throw std::runtime_error("cannot open the preview folder " + preview + ": " +
                                         Kestrix::ErrnoText(errno));
            ScanOutputFolder(previewFd.Get(), preview, site.GetRoot(), pending_);
        }

        FileObjList publishable;
        publishable.reserve(pending_.size());
        for (const File* file : pending_)
            if (file->IsPublishable())
                publishable.push_back(file);
        pending_.swap(publishable);
        for (const File* file : pending_)
            Record(file, PublishStatus::Queued);

        // The files in the order they are rendered: from the back of the pending list.
        const std::string baseUrl = FileUrl(preview);
        std::vector<Solovane::FileSettings> list;
        list.reserve(pending_.size());
        // The list is reversed so that it matches the order of pops from the back. For pending_
        // [A,B,C] the list is [C,B,A] and poolIndex_ maps C to 0, the first file taken.
        for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
            const File* file = *it;
            Solovane::FileSettings settings = Solovane::GetFileSettings(*file, preview);
            settings.outputFolder = file->GetParent()->GetPath(preview, true);
            settings.outputBaseUrl = baseUrl;
            poolIndex_.emplace(file, list.size());
            list.push_back(std::move(settings));
        }
        const int hosts = RenderPool::HostsFor(list.size());
        pool_->Start(Solovane::ProjectSettingsFor(site), std::move(list), hosts);
        // Several engines get through files faster than the interface thread can answer for each:
        // it then hears of a file at most every ProgressInterval, which also bounds how late a
        // stop is seen. One engine waits for the answer on every file.
        const bool everyFile = hosts == 1;
        bool reported = false;
        std::chrono::steady_clock::time_point lastProgress;

        while (!pending_.empty()) {
            const File* file = pending_.back();
            pending_.pop_back();
            Kestrix::ErrStream() << "Communicator: " << CommunicatorNumber();

            // total includes the current file, so percent stays below 100. With 3 done and 6 left
            // after the pop, total is 10 and percent is 3*99/10 = 29.
            const std::size_t total = pending_.size() + done_.size() + 1;
            const int percent = static_cast<int>(done_.size() * 99 / total);
            const auto now = std::chrono::steady_clock::now();
            // reported starts false, so the first file is always announced whatever the number of
            // hosts.
            if (everyFile || !reported || now - lastProgress >= ProgressInterval) {
                reported = true;
                lastProgress = now;
                if (!SendProgress(Publishing, file->GetName(), percent)) {
                    // The pool is stopped first, since other hosts may still be rendering files
                    // that come later.
                    pool_->Stop();
                    SendClose(Stopped, "");
                    return;
                }
            }
            // The messages arrive as one host rendering the files in turn would pass them on.
            RenderPool::Outcome outcome = pool_->Take(poolIndex_.at(file));
            // OnEngineError may remove template files from pending_. The loop still holds, because
            // it reads pending_.back() again on each turn.
            for (const Solovane::VanescriptError& error : outcome.messages)
                OnEngineError(error);
            // A stopped file gets no status of its own, so it stays Queued.
            if (outcome.result == Solovane::Result::Stopped) {
                SendClose(Stopped, "");
                return;
            }
            Record(file, outcome.result == Solovane::Result::DoneWithErrors ? PublishStatus::Failed
                                                                            : PublishStatus::UpToDate);
            done_.push_back(file);
        }
        Kestrix::ErrStream() << "Finished site analyze";
        SendClose(Finished, "");
    } catch (const std::exception& e) {
        Kestrix::ErrStream() << "Site analyze ended by an exception: " << e.what();
        // A throw, including poolIndex_.at missing a file, ends the run as Stopped once the pool
        // is stopped.
        pool_->Stop();
        SendClose(Stopped, "");
    } catch (...) {
        Kestrix::ErrStream() << "Site analyze ended by an exception";
        pool_->Stop();
        SendClose(Stopped, "");
    }
}

void SiteAnalyzer::OnEngineError(const Solovane::VanescriptError& error) {
    // Only errors of a page fail the template files; warnings are just collected.
    if (error.publishType == Solovane::PublishType::PublishPage &&
        (error.kind == Solovane::VanescriptError::Kind::Error ||
         error.kind == Solovane::VanescriptError::Kind::CustomError))
        FailIfTemplatePage();
    errors.push_back(error);
}

void SiteAnalyzer::FailIfTemplatePage() {
    FileObjList keep;
    keep.reserve(pending_.size());
    // Every pending file that uses the template is withdrawn and counted done, so the percent
    // still advances. The other files keep their order.
    for (const File* file : pending_) {
        if (file->UsesTemplate()) {
            pool_->Withdraw(poolIndex_.at(file));
            Record(file, PublishStatus::Failed);
            done_.push_back(file);
        } else {
            keep.push_back(file);
        }
    }
    pending_.swap(keep);
}

void SiteAnalyzer::ScanOutputFolder(int dirFd, const std::string& path, const Folder* folder, FileObjList& out) {
    const FileObjList files = folder->GetFiles();
    const FolderObjList subfolders = folder->GetSubfolders(true);
    const auto fileIndex = IndexByName(files);
    const auto folderIndex = IndexByName(subfolders);
    std::vector<bool> fileMatched(files.size(), false);
    std::vector<bool> folderMatched(subfolders.size(), false);
    std::vector<std::string> stale;

    std::vector<std::string> entries;
    // A listing that fails part way is still used, and anything it missed stays unmatched and is
    // queued again.
    if (dirFd >= 0 && !Kestrix::ListFolderAt(dirFd, entries))
        Kestrix::ErrStream() << "Analyze: cannot list all of " << path << ": " << Kestrix::ErrnoText(errno);
    for (const std::string& entry : entries) {
        // Disk names are UTF-8 and tree names Latin-1, so names are converted for comparison,
        // while paths and removal use the raw entry.
        const std::string name = ConvertUtf8ToLatin1(entry);
        const std::string fullPath = Kestrix::MergePath(path, entry);
        struct stat status;
        // An entry that cannot be examined is skipped: it is neither matched nor removed.
        if (::fstatat(dirFd, entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // A link is never entered: stale entries are removed below (the link itself), and its
        // target lies elsewhere.
        const bool isDirectory = S_ISDIR(status.st_mode);

        // Here any file of that name keeps the directory, publishable or not: "^photo.jpg" stays
        // while the folder holds photo.jpg.
        if (isDirectory && !name.empty() && name[0] == '^') {
            // Extra output of a file: never entered.
            if (Lookup(fileIndex, CaseKey(name.substr(1))) == SIZE_MAX) {
                Kestrix::ErrStream() << "Analyze: Path " << fullPath << " matches no known file, must be deleted";
                stale.push_back(entry);
            }
            continue;
        }

        const std::string key = CaseKey(name);
        std::size_t fileAt = Lookup(fileIndex, key);
        // The subfolder is looked up only when no file has the key, so a name held by a file that
        // is not publishable matches neither.
        const std::size_t folderAt = fileAt == SIZE_MAX ? Lookup(folderIndex, key) : SIZE_MAX;
        if (fileAt != SIZE_MAX && !files[fileAt]->IsPublishable())
            fileAt = SIZE_MAX;
        const File* file = fileAt == SIZE_MAX ? nullptr : files[fileAt];
        const Folder* sub = folderAt == SIZE_MAX ? nullptr : subfolders[folderAt];

        if (isDirectory) {
            // A Word document's output is a directory and any other file's output is a plain file,
            // so an entry of the wrong kind is stale.
            if (!sub && !(file && file->IsWordDocument())) {
                Kestrix::ErrStream() << "Analyze: Directory " << fullPath << " shouldn't be there";
                stale.push_back(entry);
                continue;
            }
        } else {
            // index.html is kept whenever the folder's indexdoc setting is nonzero, even with no
            // file of that name.
            const bool folderIndexPage = StrCaseCompare(name, "index.html") == 0 && folder->GetSettings().indexdoc != 0;
            if (!(file && !file->IsWordDocument()) && !folderIndexPage) {
                Kestrix::ErrStream() << "Analyze: File " << fullPath << " shouldn't be there";
                stale.push_back(entry);
                continue;
            }
        }

        // Bytes must match exactly: "Index.html" for an item named "index.html" is removed, and
        // since the item stays unmatched it is rendered again.
        const bool exact = (!file || name == file->GetName()) && (!sub || name == sub->GetName());
        if (!exact) {
            Kestrix::ErrStream() << "Analyze: Path " << fullPath << " case mismatch";
            stale.push_back(entry);
            continue;
        }
        if (file)
            fileMatched[fileAt] = true;
        if (sub) {
            folderMatched[folderAt] = true;
            const Kestrix::UniqueFd subFd = Kestrix::OpenFdAt(dirFd, entry, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
            if (subFd) {
                ScanOutputFolder(subFd.Get(), fullPath, sub, out);
            } else {
                // Replaced meanwhile: render everything of it again.
                const FileObjList below = sub->GetFilesRecursive();
                out.insert(out.end(), below.begin(), below.end());
            }
        }
    }

    // A subfolder without output of its own gets all of its files queued.
    for (std::size_t i = 0; i < subfolders.size(); ++i) {
        if (folderMatched[i])
            continue;
        const FileObjList below = subfolders[i]->GetFilesRecursive();
        out.insert(out.end(), below.begin(), below.end());
    }
    // Unmatched files that are not publishable are queued as well; Execute filters them out
    // afterwards.
    for (std::size_t i = 0; i < files.size(); ++i)
        if (!fileMatched[i])
            out.push_back(files[i]);
    // Removal waits until the listing has been worked through. A failure is only logged and the
    // scan goes on.
    for (const std::string& entry : stale)
        if (!Kestrix::RemoveEntryAt(dirFd, entry))
            Kestrix::ErrStream() << "Analyze: cannot remove " << Kestrix::MergePath(path, entry) << ": "
                                 << Kestrix::ErrnoText(errno);
}

} // namespace Corvane
