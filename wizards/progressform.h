#pragma once
// The modal dialog under which every long site job runs: it shows the job's progress, lets the user
// ask it to stop, answers its overwrite questions and turns its one final report into at most one
// message and the dialog's result. It never closes by itself: only the job's final report ends it.
#include <QDialog>

#include <memory>
#include <string>

#include "engine/siteoperation.h"

class QTimer;

namespace Ui {
class TProgressForm;
}

namespace Corvane {

// What a caller hands the dialog: the language key of its caption and its moving picture.
struct ProgressFormTitle {
    enum Animation : int { CopyFiles = 4, DeleteFile = 8 };
    const char* captionKey;
    int animation;
};

class TProgressForm final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TProgressForm)

public:
    // The results ShowModal gives.
    enum ModalResult : int { ModalOk = 1, ModalCancel = 2 };

    TProgressForm(QWidget* owner, const ProgressFormTitle& title);
    ~TProgressForm() override;

    // Runs until a final report sets the result; each call starts without one.
    int ShowModal();

    // The callbacks of a site job.
    bool OnProgress(const std::string& text, int percent);
    SiteOperation::OverwriteAnswer OnOverwrite(const std::string& name, bool several);
    void ShowResult(int code, const std::string& text);
    // The callbacks of the site analysis.
    bool OnAnalyzeProgress(int phase, const std::string& name, int percent);
    void OnAnalyzeClose(int code, const std::string& text);

    void CancelClick();

    bool CancelRequested() const { return cancelRequested_; }
    bool OverwriteAll() const { return overwriteAll_; }

public slots:
    // Escape does nothing: only Cancel asks the job to stop.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Finish(int result);
    void DrawAnimation();

    std::unique_ptr<Ui::TProgressForm> ui_;
    QTimer* animationTimer_;
    int animation_;
    int frame_ = 0;
    bool cancelRequested_ = false;
    bool overwriteAll_ = false;
    bool inModal_ = false;
    // A final report that came before the modal loop started.
    int pendingResult_ = 0;
};

} // namespace Corvane
