// The conversions to and from Qt's strings, apart from the rest so that programs that never
// show text (the engine) link without Qt.
#include "support/language.h"

namespace Corvane {

namespace {

std::string_view UpToNul(std::string_view s) {
    const std::size_t nul = s.find('\0');
    return nul == std::string_view::npos ? s : s.substr(0, nul);
}

} // namespace

QString ConvertUtf8ToAnsiString(std::string_view utf8) {
    const std::u16string units = ConvertUtf8ToUtf16(UpToNul(utf8));
    return QString::fromUtf16(units.data(), qsizetype(units.size()));
}

std::string ConvertAnsiStringToUtf8(const QString& text) {
    if (text.isEmpty())
        return {};
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    const QByteArray bytes = (nul < 0 ? text : text.left(nul)).toUtf8();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

} // namespace Corvane

namespace Kestrix::Language {

QString GetTextAnsi(const Language& table, std::string_view key, std::string_view a0, std::string_view a1) {
    return Corvane::ConvertUtf8ToAnsiString(GetText(table, key, a0, a1));
}

QString GetTextAnsi(std::string_view key, std::string_view a0, std::string_view a1) {
    return GetTextAnsi(GlobalTable(), key, a0, a1);
}

bool NeedsTranslation(const QString& caption, std::string_view prefix) {
    if (!prefix.empty())
        return true;
    return caption.size() > 5 && caption.startsWith(QLatin1String("Lang_"), Qt::CaseSensitive);
}

QString TranslateText(const Language& table, const QString& caption, std::string_view prefix) {
    if (caption.isEmpty() || caption == QLatin1String("-"))
        return caption;
    if (!NeedsTranslation(caption, prefix))
        return caption;
    const std::string key = std::string(prefix) + Corvane::ConvertAnsiStringToUtf8(caption);
    return GetTextAnsi(table, key);
}

QString TranslateText(const QString& caption, std::string_view prefix) {
    return TranslateText(GlobalTable(), caption, prefix);
}

} // namespace Kestrix::Language
