#include "app/webpreview.h"

#include <QAction>
#include <QUrl>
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

    QObject::connect(page_, &QWebEnginePage::loadFinished, view_,
                     [this](bool) { FireDocumentComplete(QString::fromUtf8(page_->url().toEncoded())); });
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
    page_->load(QUrl::fromEncoded(address.toUtf8()));
}

void TWebPreview::GoBack() {
    page_->triggerAction(QWebEnginePage::Back);
}

void TWebPreview::GoForward() {
    page_->triggerAction(QWebEnginePage::Forward);
}

QString TWebPreview::CurrentAddress() const {
    return QString::fromUtf8(page_->url().toEncoded());
}

} // namespace Corvane
