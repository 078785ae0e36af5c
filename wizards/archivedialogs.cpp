/*
 * Exports the open site or its design to an archive, and imports a site archive as a new site,
 * each behind a file dialog and a progress form. An export asks for a path through AskArchivePath,
 * then RunExport runs the exporter through RunOperation while an OpenSiteJob holds the interface
 * thread's readers of the site back. An import takes the archive file's stem as the site name and
 * asks again through a SiteNamePrompt until the name is valid and free. It then imports through a
 * second SiteManager on the same sites folder and removes the folder a failed import leaves.
 * InstallWizardEntries publishes these functions and the wizards in the entry-point table.
 */
#include "wizards/archivedialogs.h"

#include "engine/siteoperation.h"
#include "kestrix/errstream.h"
#include "operations/siteexporter.h"
#include "operations/siteimporter.h"
#include "site/site.h"
#include "site/sitemanager.h"
#include "support/helpers.h"
#include "support/language.h"
#include "support/ui/dialogservice.h"
#include "support/ui/msgbox.h"
#include "wizards/designsettings.h"
#include "wizards/newsite.h"
#include "wizards/operationrunners.h"
#include "wizards/progressform.h"
#include "wizards/sitewizard.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>

namespace Corvane {

using Kestrix::Language::GetTextAnsi;

namespace {

// The built-in name prompt: an information text, a name of at most 80 characters, OK only while
// the name is not empty.
class NamePromptForm final : public QDialog, public SiteNamePrompt {
public:
    explicit NamePromptForm(const QString& info) : QDialog(nullptr) {
        setObjectName("SaveAsForm");
        setWindowTitle(GetTextAnsi("Lang_SaveAsForm"));
        auto* layout = new QVBoxLayout(this);
        auto* label = new QLabel(info, this);
        label->setObjectName("ExtraInfo");
        label->setWordWrap(true);
        layout->addWidget(label);
        edit_ = new QLineEdit(this);
        edit_->setObjectName("NewName");
        edit_->setMaxLength(80);
        layout->addWidget(edit_);
        auto* buttons = new QDialogButtonBox(this);
        ok_ = buttons->addButton(GetTextAnsi("Lang_ButtonOk"), QDialogButtonBox::AcceptRole);
        ok_->setObjectName("OkButton");
        ok_->setDefault(true);
        auto* cancel = buttons->addButton(GetTextAnsi("Lang_ButtonCancel"), QDialogButtonBox::RejectRole);
        cancel->setObjectName("CancelButton");
        layout->addWidget(buttons);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        // textChanged does not fire for the empty start, so OK is disabled explicitly below and
        // re-enabled by this handler once text is typed.
        connect(edit_, &QLineEdit::textChanged, this, [this] { ok_->setEnabled(!edit_->text().isEmpty()); });
        ok_->setEnabled(false);
        // Width fixed at 360; the height follows the layout's size hint.
        resize(360, sizeHint().height());
    }
    bool ShowModal() override {
        // Focus is set on each call, because ImportSiteArchive shows the same prompt again after
        // an invalid name.
        edit_->setFocus();
        return exec() == QDialog::Accepted;
    }
    std::string GetNewName() const override { return ConvertAnsiStringToUtf8(edit_->text()); }

private:
    QLineEdit* edit_;
    QPushButton* ok_;
};

SiteNamePromptFactory& PromptFactory() {
    // A function-local static, so the factory exists on first use and stays empty until
    // SetSiteNamePromptFactory gives one.
    static SiteNamePromptFactory factory;
    return factory;
}

std::unique_ptr<SiteNamePrompt> MakePrompt(const QString& info) {
    // An empty std::function tests false, so the built-in form serves until a factory is set, and
    // again after an empty one is set.
    if (PromptFactory())
        return PromptFactory()(info);
    return std::make_unique<NamePromptForm>(info);
}

// Holds the interface thread's readers of the open site back while a worker reads it.
class OpenSiteJob {
public:
    // Begin and End are paired by construction and destruction, so the hold ends even when the run
    // throws; copying is deleted so End cannot run twice.
    OpenSiteJob() { SiteJobGuard::Begin(); }
    ~OpenSiteJob() { SiteJobGuard::End(); }
    OpenSiteJob(const OpenSiteJob&) = delete;
    OpenSiteJob& operator=(const OpenSiteJob&) = delete;
};

// The archive's path from the save dialog, with the extension added when the name has none.
std::optional<std::string> AskArchivePath(const Site& site, const char* titleKey, const char* filterKey,
                                          const std::string& extension) {
    FileQuestion question;
    question.title = GetTextAnsi(titleKey);
    question.filter = GetTextAnsi(filterKey);
    // The suggested name is the site's name plus the extension, e.g. site "Shop" with "cvf" gives
    // "Shop.cvf".
    question.initial = ConvertUtf8ToAnsiString(site.GetName() + "." + extension);
    const auto chosen = AskSaveFile(nullptr, question);
    if (!chosen)
        return std::nullopt;
    std::string path = ConvertAnsiStringToUtf8(*chosen);
    // Only a name with no extension is changed: "backup" becomes "backup.cvf", while "backup.zip"
    // is kept as chosen.
    if (std::filesystem::path(path).extension().empty()) {
        path += "." + extension;
        // The dialog asked about the name as typed, not about this one.
        std::error_code ec;
        // With an error code, exists returns false when the check fails, so the confirmation is
        // then skipped.
        if (std::filesystem::exists(path, ec) && !Kestrix::MsgBoxConfirm(nullptr, "Lang_BoxExportOverwrite", path))
            return std::nullopt;
    }
    return path;
}

bool RunExport(const Site& site, SiteExporterBase& exporter) {
    TProgressForm form(nullptr, ProgressTitles::ExportSite);
    // The guard lives until RunExport returns, so it spans the whole run of the exporter.
    OpenSiteJob mark;
    const Site* reading = &site;
    return RunOperation(
        form, exporter, [&exporter, reading] { exporter.Run(reading); }, false);
}

} // namespace

void SetSiteNamePromptFactory(SiteNamePromptFactory factory) {
    PromptFactory() = std::move(factory);
}

bool ExportSite(const Site& site) {
    const auto path = AskArchivePath(site, "Lang_ExportTitle", "Lang_CvfFileFilter", "cvf");
    if (!path)
        return false;
    SiteExporter exporter(*path);
    return RunExport(site, exporter);
}

bool ExportDesign(const Site& site) {
    const auto path = AskArchivePath(site, "Lang_ExportDesignTitle", "Lang_CvdFileFilter", "cvd");
    if (!path)
        return false;
    DesignExporter exporter(*path);
    return RunExport(site, exporter);
}

ImportedSite ImportSite(SiteManager& manager) {
    FileQuestion question;
    question.title = GetTextAnsi("Lang_ImportTitle");
    question.filter = GetTextAnsi("Lang_CvfFileFilter");
    const auto chosen = AskOpenFile(nullptr, question);
    if (!chosen)
        return {};
    return ImportSiteArchive(manager, ConvertAnsiStringToUtf8(*chosen));
}

ImportedSite ImportSiteArchive(SiteManager& manager, const std::string& archivePath) {
    // The stem drops folder and extension: ".../My Site.cvf" gives "My Site".
    std::string name = std::filesystem::path(archivePath).stem().string();
    // A name from a file name may be no valid site name; such a site could never be opened.
    while (!IsValidFileName(name, false) || manager.SiteExists(name)) {
        const bool valid = IsValidFileName(name, false);
        // The message follows whichever test failed and shows the rejected name.
        auto prompt = MakePrompt(GetTextAnsi(valid ? "Lang_ImportSiteExists" : "Lang_ImportIllegalName", name, ""));
        if (!prompt->ShowModal())
            return {};
        name = prompt->GetNewName();
        // The inner loop checks only validity and reuses one prompt; a valid name that is taken
        // goes back to the outer loop, which makes a new prompt with the "exists" text.
        while (!IsValidFileName(name, false)) {
            if (!prompt->ShowModal())
                return {};
            name = prompt->GetNewName();
        }
    }
    TProgressForm form(nullptr, ProgressTitles::ImportSite);
    SiteImporter importer(name, archivePath);
    // The worker imports into copy, not into manager; copy only shares the sites folder.
    SiteManager copy;
    copy.SetSitesFolder(manager.GetSitesFolder());
    if (!RunOperation(
            form, importer, [&importer, &copy] { importer.Import(copy); }, false)) {
        // The name was free before: whatever folder of it is there now is this import's remains.
        if (manager.SiteExists(name) && !manager.DeleteSite(name)) {
            Kestrix::ErrStream() << "The unfinished site folder " << manager.GetSitePath(name)
                                 << " could not be removed";
            Kestrix::MsgBoxWarning(nullptr, "Lang_BoxSiteFolderNotRemoved", manager.GetSitePath(name));
        }
        return {};
    }
    // The name returned is the final one, which may differ from the archive's stem.
    return {true, name};
}

void InstallWizardEntries() {
    EntryPoints& entries = Entries();
    entries.runNewSiteWizard = RunNewSiteWizard;
    entries.runChangeDesignWizard = RunChangeDesignWizard;
    entries.editDesignSettings = EditDesignSettings;
    entries.exportSite = ExportSite;
    entries.exportDesign = ExportDesign;
    entries.importSite = ImportSite;
    entries.importSiteArchive = ImportSiteArchive;
}

} // namespace Corvane
