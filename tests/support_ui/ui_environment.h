#pragma once
// The tests share one offscreen QApplication and the global language table, filled once from the shipped
// language file and the texts the tests add.
#include <QString>
#include <QUrl>

#include <ostream>

// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QUrl& u, std::ostream* os) {
    *os << u.toString().toStdString();
}

namespace UiTest {

// The shipped language file loaded without failure.
bool LanguageFileLoaded();

} // namespace UiTest
