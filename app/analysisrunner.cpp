/*
 * Runs the site analyser without showing progress: the progress callback never cancels, and a
 * local event loop waits until the close callback reports a code. The result tells whether the run
 * finished and carries the analyser's errors.
 */
#include "app/analysisrunner.h"

#include <QEventLoop>

#include "engine/siteanalyzer.h"

namespace Corvane {

AnalyzeSiteResult RunAnalyzeSiteQuietly(const std::string& installRoot, SiteTransaction* transaction, bool rebuildAll) {
    SiteAnalyzer analyzer(transaction, installRoot, rebuildAll);
    QEventLoop loop;
    int closeCode = -1;
    analyzer.SetOnProgressUpdate([](int, const std::string&, int) { return true; });
    analyzer.SetOnClose([&](int code, const std::string&) {
        closeCode = code;
        loop.quit();
    });
    analyzer.Start();
    // Start may already have called the close callback. Entering the loop after that would wait
    // for a quit that has already happened.
    if (closeCode < 0)
        loop.exec();
    AnalyzeSiteResult result;
    result.finished = closeCode == SiteAnalyzer::Finished;
    result.errors = analyzer.errors;
    return result;
}

} // namespace Corvane
