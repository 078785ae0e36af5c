#pragma once
// The tests share the offscreen harness of the GUI tests; the texts of the test forms are added to
// its language table (ui_environment.cpp).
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
