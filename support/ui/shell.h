#pragma once
// Help pages and addresses opened in the user's own programs.
#include <QUrl>

#include <functional>
#include <string>

class QWidget;

namespace Corvane {

// Remembers the folder of the help pages (the install root's "help").
void InitHelp(const std::string& helpFolder);
// Opens a help page in the user's browser: "TOC" (exactly) opens the contents page "index.html", any other
// topic the page of that name, which may carry an "#anchor". Whether the browser could show it is not checked.
void ShowHelp(QWidget* window, const std::string& topic);
void UninitHelp();
// The address of a topic's page; empty before InitHelp.
QUrl HelpTopicUrl(const std::string& topic);

// Opens an address, or a file with its usual program; a failure shows the warning box about the browser.
void OpenUrl(const std::string& address);

// Tests open nothing: when set, addresses go to this function instead of the desktop, which reports whether
// they could be opened. Null restores the desktop.
using UrlOpener = std::function<bool(const QUrl&)>;
void SetUrlOpener(UrlOpener opener);

} // namespace Corvane
