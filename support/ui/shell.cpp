/*
 * Opens help pages and addresses in the desktop's handler. InitHelp stores the help folder, which
 * HelpTopicUrl uses to turn topics into local file URLs. Every open goes through Open, which uses
 * the hook set by SetUrlOpener when there is one.
 */
#include "support/ui/shell.h"

#include "kestrix/path.h"
#include "support/ui/msgbox.h"

#include <QDesktopServices>
#include <QDir>

namespace Corvane {

namespace {

struct HelpState {
    std::string folder;
};

HelpState& Help() {
    static HelpState state;
    return state;
}

UrlOpener& Opener() {
    static UrlOpener opener;
    return opener;
}

bool Open(const QUrl& url) {
    if (Opener())
        return Opener()(url);
    return QDesktopServices::openUrl(url);
}

} // namespace

void InitHelp(const std::string& helpFolder) {
    Help().folder = helpFolder;
}

void UninitHelp() {
    Help().folder.clear();
}

QUrl HelpTopicUrl(const std::string& topic) {
    // Before InitHelp or after UninitHelp the URL is empty and invalid, so ShowHelp does nothing.
    if (Help().folder.empty())
        return {};
    // The topic "TOC" opens index.html; "edit.html#undo" becomes the file edit.html in the help
    // folder with the fragment undo.
    std::string page = topic == "TOC" ? std::string("index.html") : topic;
    std::string anchor;
    if (const auto hash = page.find('#'); hash != std::string::npos) {
        anchor = page.substr(hash + 1);
        page.erase(hash);
    }
    QUrl url = QUrl::fromLocalFile(QString::fromStdString(Kestrix::MergePath(Help().folder, page)));
    if (!anchor.empty())
        url.setFragment(QString::fromStdString(anchor));
    return url;
}

void ShowHelp(QWidget*, const std::string& topic) {
    const QUrl url = HelpTopicUrl(topic);
    if (url.isValid())
        Open(url);
}

void OpenUrl(const std::string& address) {
    // Relative paths resolve against the working directory. An address that gives no valid URL, or
    // one the opener fails to open, shows the browser-launch warning.
    const QUrl url = QUrl::fromUserInput(QString::fromStdString(address), QDir::currentPath());
    if (!url.isValid() || !Open(url))
        Kestrix::MsgBoxWarning(nullptr, "Lang_BoxFailedBrowserLaunch");
}

void SetUrlOpener(UrlOpener opener) {
    Opener() = std::move(opener);
}

} // namespace Corvane
