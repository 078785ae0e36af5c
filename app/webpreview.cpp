#include "app/webpreview.h"

#include <utility>

#include <QAction>
#include <QTimer>
#include <QUrl>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "kestrix/errstream.h"

namespace Corvane {

class TPreviewPage final : public QWebEnginePage {
public:
    TPreviewPage(QWebEngineProfile* profile, TWebPreview& owner, QObject* parent)
        : QWebEnginePage(profile, parent), owner_(owner) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        if (!isMainFrame)
            return true;
        try {
            return !owner_.BeforeNavigate(QString::fromUtf8(url.toEncoded()));
        } catch (const std::exception& e) {
            Kestrix::ErrStream() << "Preview navigation filter failed: " << e.what();
            return false;
        }
    }

    QWebEnginePage* createWindow(WebWindowType) override {
        bool allowed = false;
        try {
            allowed = owner_.AllowNewWindow();
        } catch (const std::exception& e) {
            Kestrix::ErrStream() << "Preview new window failed: " << e.what();
        }
        if (!allowed)
            return nullptr;
        // The new window browses under the same rules as the pane.
        auto* view = new QWebEngineView();
        view->setAttribute(Qt::WA_DeleteOnClose);
        auto* page = new TPreviewPage(profile(), owner_, view);
        view->setPage(page);
        view->resize(800, 600);
        view->show();
        return page;
    }

private:
    TWebPreview& owner_;
};

TWebPreview::TWebPreview(QWidget* parent) {
    profile_ = new QWebEngineProfile(parent); // off the record: nothing stored on disk
    profile_->setHttpCacheType(QWebEngineProfile::NoCache);
    view_ = new QWebEngineView(parent);
    view_->setObjectName("PreviewBrowser");
    view_->setFocusPolicy(Qt::StrongFocus);
    page_ = new TPreviewPage(profile_, *this, view_);
    page_->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    page_->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    view_->setPage(page_);

    QObject::connect(page_, &QWebEnginePage::loadStarted, view_, [this] { requested_ = false; });
    QObject::connect(page_, &QWebEnginePage::loadingChanged, view_, [this](const QWebEngineLoadingInfo& info) {
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
            return;
        // The load's own address: the page's may already name a newer navigation.
        if (info.status() != QWebEngineLoadingInfo::LoadStoppedStatus)
            FireDocumentComplete(QString::fromUtf8(info.url().toEncoded()));
        // After every load, as the history may have kept its shape while the window's buttons did not.
        FireCommandStateChange(CommandBack, page_->action(QWebEnginePage::Back)->isEnabled());
        FireCommandStateChange(CommandForward, page_->action(QWebEnginePage::Forward)->isEnabled());
        LoadEnded();
    });
    // A step whose load never starts must not hold the next one back for good.
    startWatch_ = new QTimer(view_);
    startWatch_->setSingleShot(true);
    startWatch_->setInterval(10000);
    QObject::connect(startWatch_, &QTimer::timeout, view_, [this] {
        if (requested_ && !page_->isLoading())
            LoadEnded();
    });
    QObject::connect(page_, &QWebEnginePage::linkHovered, view_,
                     [this](const QString& url) { FireStatusTextChange(url); });
    QAction* back = page_->action(QWebEnginePage::Back);
    QAction* forward = page_->action(QWebEnginePage::Forward);
    QObject::connect(back, &QAction::changed, view_,
                     [this, back] { FireCommandStateChange(CommandBack, back->isEnabled()); });
    QObject::connect(forward, &QAction::changed, view_,
                     [this, forward] { FireCommandStateChange(CommandForward, forward->isEnabled()); });
}

TWebPreview::~TWebPreview() {
    // The page must go before its profile.
    view_->setPage(nullptr);
    delete page_;
    page_ = nullptr;
}

QWidget* TWebPreview::Widget() {
    return view_;
}

void TWebPreview::Navigate(const QString& address, int) {
    // Both flags hold by themselves here: the profile keeps no cache, and the only navigation asked
    // for without a history entry replaces one the filter cancelled, which never got an entry.
    Start([this, url = QUrl::fromEncoded(address.toUtf8())] { page_->load(url); });
}

void TWebPreview::GoBack() {
    Start([this] { page_->triggerAction(QWebEnginePage::Back); });
}

void TWebPreview::GoForward() {
    Start([this] { page_->triggerAction(QWebEnginePage::Forward); });
}

// A navigation begun while a page still loads is folded into that load by the web engine, which then
// reports only the first one's end: the page shown would never be followed. So one runs at a time,
// and of those asked for meanwhile only the newest runs.
void TWebPreview::Start(std::function<void()> step) {
    if (requested_ || page_->isLoading()) {
        waiting_ = std::move(step);
        return;
    }
    requested_ = true;
    startWatch_->start();
    step();
}

void TWebPreview::LoadEnded() {
    requested_ = false;
    startWatch_->stop();
    // Not from inside the engine's end report: it counts the load as running until that returns.
    QTimer::singleShot(0, view_, [this] {
        if (waiting_)
            Start(std::exchange(waiting_, nullptr));
    });
}

QString TWebPreview::CurrentAddress() const {
    return QString::fromUtf8(page_->url().toEncoded());
}

} // namespace Corvane
