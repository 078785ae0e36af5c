#pragma once
// The site-job tests run each job on the test thread with recording callbacks, on real sites
// written by the fixture builder into a temporary sites folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kestrix/path.h"
#include "operations/sitecommonoperations.h"
#include "site/site.h"
#include "site/sitemanager.h"
#include "site/transaction.h"
#include "tests/common/site_fixture/site_fixture.h"

namespace Corvane::Testing {

// Records every callback of a job and answers as told.
struct JobRecorder {
    std::vector<std::string> progress; // "name percent"
    std::vector<std::pair<int, std::string>> closes;
    std::vector<std::string> asked; // "name several"
    std::deque<int> answers;        // overwrite answers in order; 0 once they run out
    int cancelAt = 0;               // the n-th progress call (from 1) is answered false

    void Attach(SiteOperation& operation) {
        operation.SetOnProgressUpdate([this](const std::string& name, int percent) {
            progress.push_back(name + " " + std::to_string(percent));
            EXPECT_TRUE(closes.empty()) << "progress after the final report";
            return cancelAt == 0 || static_cast<int>(progress.size()) != cancelAt;
        });
        operation.SetOnClose([this](int code, const std::string& text) { closes.emplace_back(code, text); });
        operation.SetOnOverwrite([this](const std::string& name, bool several) {
            asked.push_back(name + (several ? " several" : " single"));
            if (answers.empty())
                return SiteOperation::OverwriteAnswer::Replace;
            const int answer = answers.front();
            answers.pop_front();
            return static_cast<SiteOperation::OverwriteAnswer>(answer);
        });
    }
    // Exactly one final report; its code.
    int Code() const {
        EXPECT_EQ(closes.size(), 1u) << "one final report per run";
        return closes.empty() ? -100 : closes.front().first;
    }
    std::string Text() const { return closes.empty() ? std::string() : closes.front().second; }
};

class SiteJobTest : public ::testing::Test {
protected:
    void SetUp() override { manager.SetSitesFolder(sites.Path()); }

    // Writes the site (with a template and a profile, as every real site has) and opens it.
    void Open(SiteFixture&& fixture) {
        folder = fixture.WriteTo(manager.GetSitesFolder());
        WriteWholeFile(folder + "/template.tpl", "<html><?cv= content ?></html>");
        WriteWholeFile(folder + "/profile.prl", "[profile]\n");
        site = ShareNewSite(new Site(&manager));
        ASSERT_EQ(site->Load(fixture.Name()), LoadResult::Ok);
        transaction = std::make_unique<SiteTransaction>(&manager, site);
    }
    void Open(const std::string& description) {
        SiteFixture fixture;
        fixture.Add(description);
        Open(std::move(fixture));
    }

    const File* FileAt(const std::string& path) const { return site->FindFileByPath(path); }
    const Folder* FolderAt(const std::string& path) const { return site->FindFolderByPath(path); }
    std::string Content(const std::string& relative) const { return folder + "/content/" + relative; }
    bool OnDisk(const std::string& relative) const { return Kestrix::PathStatus::Stat(Content(relative)).Exists(); }
    // The site's files and folders by path, as the tree has them ("/a/", "/a/b.txt").
    std::vector<std::string> Tree() const {
        std::vector<std::string> out;
        for (const Folder* f : site->GetRoot()->GetFoldersRecursive())
            out.push_back(f->GetPath("", false) + "/");
        for (const File* f : site->GetRoot()->GetFilesRecursive())
            out.push_back(f->GetPath("", false));
        std::sort(out.begin(), out.end());
        return out;
    }
    // The tree agrees with the disk: every item of the tree is there.
    void ExpectTreeOnDisk() const {
        for (const File* f : site->GetRoot()->GetFilesRecursive())
            EXPECT_TRUE(Kestrix::PathStatus::Stat(f->GetDiskPath()).IsFile()) << f->GetDiskPath();
        for (const Folder* f : site->GetRoot()->GetFoldersRecursive())
            EXPECT_TRUE(Kestrix::PathStatus::Stat(f->GetDiskPath()).IsFolder()) << f->GetDiskPath();
    }

    TempDir sites;
    SiteManager manager;
    std::string folder;
    SitePtr site;
    std::unique_ptr<SiteTransaction> transaction;
    SiteCommonOperations operation;
    JobRecorder record;
};

} // namespace Corvane::Testing
