#pragma once
// Translation of forms built with language keys in their captions, list texts, combo box items, status
// texts and file-dialog titles and filters. The hint of an action, menu item or tool button comes from its
// caption's key followed by "Hint".
#include <QString>
#include <QStringList>

#include <string_view>

class QObject;
class QWidget;

namespace Kestrix::Language {

// Translates one object and, recursively, the objects it owns (its children, in creation order). The inner
// parts of composite widgets (combo boxes, item views, spin boxes, file dialogs) are translated as a whole.
void TranslateComponent(QObject* component, std::string_view prefix = {});
// Translates every child and the window title; a form placed by hand (without a layout) is then made as wide
// as its right-most visible control plus 5.
void TranslateForm(QWidget* form, std::string_view prefix = {});
// The same without the width adjustment.
void TranslateDialog(QWidget* form, std::string_view prefix = {});

// A file filter of the language file ("Pictures|*.jpg;*.png|All files|*.*") as Qt's name filters
// ("Pictures (*.jpg *.png)", "All files (*)"). A trailing "(...)" of a description is replaced by the
// patterns, and "*.*" matches every name.
QStringList ConvertFileFilter(const QString& filter);
// Translates a filter caption and converts it, joined with ";;" for QFileDialog's static functions.
QString TranslateFileFilter(const QString& caption, std::string_view prefix = {});

} // namespace Kestrix::Language

namespace Corvane {

// Stops the list, tree and table views below the component from announcing selection changes, so that
// tearing a form's controls down fires no selection handlers into the half-destroyed form. Forms with such
// views call it first in their destructors.
void ClearSelectionHandlers(QObject* component);

} // namespace Corvane
