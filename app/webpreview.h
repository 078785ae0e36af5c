#pragma once
// The preview browser over a web view with a private profile that keeps no cache, so a page is always
// read from the freshly rendered output.
#include <functional>
#include <memory>

#include "app/previewbrowser.h"

class QWebEngineView;
class QWebEngineProfile;
class QTimer;

namespace Corvane {

class TPreviewPage;

class TWebPreview final : public PreviewBrowser {
public:
    explicit TWebPreview(QWidget* parent);
    ~TWebPreview() override;
    TWebPreview(const TWebPreview&) = delete;
    TWebPreview& operator=(const TWebPreview&) = delete;

    QWidget* Widget() override;
    void Navigate(const QString& address, int flags) override;
    void GoBack() override;
    void GoForward() override;
    QString CurrentAddress() const override;

    QWebEngineView* View() const { return view_; }
    // Bridges for the page, which calls them from its own events.
    bool BeforeNavigate(const QString& address) { return FireBeforeNavigate(address); }
    bool AllowNewWindow() { return FireNewWindow(); }

private:
    // Runs a step that navigates, or keeps it (replacing any kept one) until the running load ends.
    void Start(std::function<void()> step);
    void LoadEnded();

    QWebEngineProfile* profile_;
    QWebEngineView* view_;
    TPreviewPage* page_;
    QTimer* startWatch_;
    bool requested_ = false; // a step ran and its load has not reported its start yet
    std::function<void()> waiting_;
};

} // namespace Corvane
