#pragma once
// The language texts and text conversions, plus their forms in the interface's string type.
#include <string>
#include <string_view>

#include <QString>

#include "support/language_core.h"

namespace Corvane {

// The interface's string type. Both end at the first NUL.
QString ConvertUtf8ToAnsiString(std::string_view utf8);
std::string ConvertAnsiStringToUtf8(const QString& text);

} // namespace Corvane

namespace Kestrix::Language {

QString GetTextAnsi(std::string_view key, std::string_view a0 = {}, std::string_view a1 = {});
QString GetTextAnsi(const Language& table, std::string_view key, std::string_view a0 = {}, std::string_view a1 = {});

// Form captions: a caption is a key when it starts with "Lang_" (case-sensitive) and is longer than
// that; with a prefix, every caption is looked up as prefix + caption.
bool NeedsTranslation(const QString& caption, std::string_view prefix = {});
QString TranslateText(const QString& caption, std::string_view prefix = {});
QString TranslateText(const Language& table, const QString& caption, std::string_view prefix = {});

} // namespace Kestrix::Language
