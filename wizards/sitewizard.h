#pragma once
// The wizard of a new site (name, description, category, design) and of a design change (design,
// confirmation): one page at a time from a fixed step table, Back retracing the pages visited.
#include <QDialog>

#include <memory>
#include <string>
#include <vector>

class QListWidgetItem;

namespace Ui {
class TSiteWizardForm;
}

namespace Corvane {

class SiteManager;
class SiteTransaction;

class TSiteWizardForm final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSiteWizardForm)

public:
    // manager names the sites folder the new name is checked against (none in change-design mode).
    TSiteWizardForm(QWidget* owner, const std::string& siteName, bool changeDesignMode, std::string installRoot,
                    const SiteManager* manager);
    ~TSiteWizardForm() override;

    std::string GetSiteName() const;
    std::string GetDescription() const;
    std::string GetCategoryTemplatePath() const;
    std::string GetDesignPath() const { return designPath_; }

    void NextButtonClick();
    void BackButtonClick();
    void CategoryRadioClick(QObject* sender);
    void FileButtonClick();
    void ButtonHelpClick();
    void Label14Click();
    void ShowScreenshot();

    QWidget* ActivePage() const;
    const std::vector<QWidget*>& BackStack() const { return backStack_; }

    struct SiteWizardStep;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ShowStep(QWidget* page);
    void GotoStep(QWidget* page);
    const SiteWizardStep* FindStep(QWidget* page) const;
    static const std::vector<SiteWizardStep>& Steps();
    void ShowCategoryDescription();
    void FillDesignList();

    void IntroNext();
    void NameNext();
    void CategoryNext();
    void DesignNext();
    void FinishNext();
    void DesignIntroNext();
    void DesignCheckNext();

    std::unique_ptr<Ui::TSiteWizardForm> ui_;
    std::vector<QWidget*> backStack_;
    std::string designPath_;
    bool changeDesignMode_;
    std::string titleSiteName_;
    std::string installRoot_;
    const SiteManager* manager_;
};

// The wizard of File > New; then the site is made. The new site's name, or empty.
std::string RunNewSiteWizard(SiteManager& manager, const std::string& installRoot);
// The wizard of Project > Site design on the transaction's open site; true when the design was
// changed. The caller commits the transaction whatever the result.
bool RunChangeDesignWizard(const std::string& installRoot, SiteTransaction* transaction);

} // namespace Corvane
