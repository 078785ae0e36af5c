// Desktop files dropped on the main window.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "app/mainform.h"
#include "app/sitecommands.h"
#include "kestrix/errstream.h"
#include "support/ui/msgbox.h"

namespace Corvane {

namespace {

// Collects the local file paths among the dragged URLs and skips every other URL. The list is
// empty when there is no MIME data, no URLs, or only non-local URLs such as web links.
std::vector<std::string> LocalPaths(const QMimeData* mime) {
    std::vector<std::string> paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile())
            paths.push_back(url.toLocalFile().toStdString());
    return paths;
}

} // namespace

// The drag is accepted only when it carries at least one local file. Any other drag goes to the
// base window unchanged.
void TMainForm::dragEnterEvent(QDragEnterEvent* e) {
    if (!LocalPaths(e->mimeData()).empty())
        e->acceptProposedAction();
    else
        QMainWindow::dragEnterEvent(e);
}

// Repeats the enter test on every move, so the pointer keeps showing a copy target while it is
// over the window.
void TMainForm::dragMoveEvent(QDragMoveEvent* e) {
    if (!LocalPaths(e->mimeData()).empty())
        e->acceptProposedAction();
    else
        QMainWindow::dragMoveEvent(e);
}

void TMainForm::dropEvent(QDropEvent* e) {
    const std::vector<std::string> paths = LocalPaths(e->mimeData());
    if (paths.empty()) {
        QMainWindow::dropEvent(e);
        return;
    }
    // The files stay where they are: the site gets copies.
    e->setDropAction(Qt::CopyAction);
    e->accept();
    try {
        // Exceptions from the import are logged and shown as a warning instead of leaving the
        // event handler.
        ImportDroppedFiles(*this, paths);
    } catch (const std::exception& ex) {
        Kestrix::ErrStream() << "Importing dropped files failed: " << ex.what();
        Kestrix::MsgBoxWarning(this, "Lang_BoxInternalError", ex.what());
    }
}

} // namespace Corvane
