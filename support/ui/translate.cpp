/*
 * Walks a Qt object tree and replaces language keys in captions, hints, item texts, titles and
 * file filters with their translations. Each entry point builds a Translator for one prefix and
 * feeds it objects. Component handles an object with One and then its children depth-first,
 * stopping below widgets that draw their own parts, and One picks the texts to replace by the
 * widget's type. TranslateForm then uses the widgets the walk recorded to widen a form placed by
 * hand. The file-filter helpers turn a "description|patterns" list into Qt's name filters, and
 * ClearSelectionHandlers silences item views before a form is torn down.
 */
#include "support/ui/translate.h"

#include "support/language.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDockWidget>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSet>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTabBar>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <string>

namespace Kestrix::Language {

namespace {

// One walk with one prefix. prefix_ is a view, so a Translator must not outlive the string it was
// made from; every entry point below keeps it as a local or a temporary. models_ lives only as
// long as the walk, so a model is skipped only when it was already seen in the same call.
class Translator {
public:
    explicit Translator(std::string_view prefix) : prefix_(prefix) {}

    // The object is handled before its children, so visited lists each parent before its controls.
    // Children of a widget that owns its parts are neither translated nor recorded in visited.
    void Component(QObject* object) {
        One(object);
        if (OwnsItsParts(object))
            return;
        for (QObject* child : object->children())
            Component(child);
    }

    // Widgets visited, in order; the form's width adjustment looks at them.
    std::vector<QWidget*> visited;

private:
    QString Text(const QString& caption) const { return TranslateText(caption, prefix_); }

    // The hint is worked out from the caption before the caption itself is replaced.
    QString Hint(const QString& caption) const { return Text(caption + QLatin1String("Hint")); }
    // A caption gets a hint only when it is non-empty and NeedsTranslation accepts it; otherwise
    // the tooltip and status tip are left as they are.
    bool HasHint(const QString& caption) const { return !caption.isEmpty() && NeedsTranslation(caption, prefix_); }

    // These draw their own inner widgets; only their texts as a whole are translated.
    static bool OwnsItsParts(const QObject* o) {
        // QTabBar is listed here, yet One still translates its tab texts, because One runs on the
        // object before this check stops the descent into its children.
        return qobject_cast<const QComboBox*>(o) || qobject_cast<const QAbstractItemView*>(o) ||
               qobject_cast<const QAbstractSpinBox*>(o) || qobject_cast<const QFileDialog*>(o) ||
               qobject_cast<const QLineEdit*>(o) || qobject_cast<const QTextEdit*>(o) ||
               qobject_cast<const QPlainTextEdit*>(o) || qobject_cast<const QCalendarWidget*>(o) ||
               qobject_cast<const QTabBar*>(o);
    }

    // Actions are not widgets and are never recorded in visited. Only one type branch runs, so the
    // order of the casts matters: a QToolButton is also a QAbstractButton and must be matched
    // first.
    void One(QObject* object) {
        if (auto* action = qobject_cast<QAction*>(object)) {
            Action(action);
            return;
        }
        auto* w = qobject_cast<QWidget*>(object);
        if (!w)
            return;
        visited.push_back(w);

        // The hint is taken from the untranslated caption. A button in MenuButtonPopup mode gets
        // the hint but keeps its caption text unchanged.
        if (auto* tool = qobject_cast<QToolButton*>(w)) {
            // A button with an action shows the action's texts.
            if (!tool->defaultAction()) {
                const QString caption = tool->text();
                if (HasHint(caption)) {
                    const QString hint = Hint(caption);
                    tool->setToolTip(hint);
                    tool->setStatusTip(hint);
                }
                if (tool->popupMode() != QToolButton::MenuButtonPopup)
                    tool->setText(Text(caption));
            }
        } else if (auto* dialog = qobject_cast<QFileDialog*>(w)) {
            // The title is translated here and the branch returns, so the window-title step at the
            // end does not translate it a second time. The filters are joined with ";;" so they
            // are tested and looked up as one key, then split again by ConvertFileFilter.
            dialog->setWindowTitle(Text(dialog->windowTitle()));
            const QString filter = dialog->nameFilters().join(QLatin1String(";;"));
            if (!filter.isEmpty() && NeedsTranslation(filter, prefix_))
                dialog->setNameFilters(ConvertFileFilter(Text(filter)));
            return;
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            button->setText(Text(button->text()));
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            if (!label->text().isEmpty())
                label->setText(Text(label->text()));
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            group->setTitle(Text(group->title()));
        } else if (auto* dock = qobject_cast<QDockWidget*>(w)) {
            dock->setWindowTitle(Text(dock->windowTitle()));
        } else if (auto* status = qobject_cast<QStatusBar*>(w)) {
            // Only a message currently shown is replaced; showMessage without a timeout keeps the
            // translated one until the next message.
            const QString message = status->currentMessage();
            if (!message.isEmpty())
                status->showMessage(Text(message));
        } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                tabs->setTabText(i, Text(tabs->tabText(i)));
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            Combo(combo);
        } else if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
            View(view);
        } else if (auto* menu = qobject_cast<QMenu*>(w)) {
            // The title lives in the menu's own action; translate it here when someone else owns it.
            if (menu->menuAction()->parent() != menu)
                Action(menu->menuAction());
        }
        // Every window, whichever branch ran above, gets its title translated here, except file
        // dialogs, which returned earlier.
        if (w->isWindow() && !w->windowTitle().isEmpty())
            w->setWindowTitle(Text(w->windowTitle()));
    }

    // Separators carry no text. A caption that fails HasHint is left untranslated as well as
    // without a hint. Example: an action captioned with key K gets its tooltip and status tip from
    // K followed by "Hint", and then the text of K.
    void Action(QAction* action) {
        if (action->isSeparator())
            return;
        const QString caption = action->text();
        if (!HasHint(caption))
            return;
        const QString hint = Hint(caption);
        action->setToolTip(hint);
        action->setStatusTip(hint);
        action->setText(Text(caption));
    }

    // The edit text is read before the items are replaced and set back afterwards, so translating
    // the items cannot overwrite what the user typed.
    void Combo(QComboBox* combo) {
        // The edit text of an editable box is the user's.
        const QString edit = combo->isEditable() ? combo->currentText() : QString();
        for (int i = 0; i < combo->count(); ++i)
            combo->setItemText(i, Text(combo->itemText(i)));
        if (combo->isEditable())
            combo->setEditText(edit);
    }

    // QTreeWidget, QListWidget and QTableWidget hold their own items and are translated item by
    // item. Any other view is handled only when its model is a QStandardItemModel; otherwise
    // nothing is changed.
    void View(QAbstractItemView* view) {
        if (auto* tree = qobject_cast<QTreeWidget*>(view)) {
            // Example: in a two-column tree whose second header still reads "2", that header
            // becomes empty and the first header is translated.
            QTreeWidgetItem* header = tree->headerItem();
            // A column without a caption carries the view's default number; it stays without one.
            for (int c = 0; header && c < header->columnCount(); ++c)
                header->setText(c, header->text(c) == QString::number(c + 1) ? QString() : Text(header->text(c)));
            // An item's caption is its first column; the other columns are data.
            std::function<void(QTreeWidgetItem*)> item = [&](QTreeWidgetItem* it) {
                // Column 0 of each item is translated before its children, at every depth of the
                // tree.
                it->setText(0, Text(it->text(0)));
                for (int i = 0; i < it->childCount(); ++i)
                    item(it->child(i));
            };
            for (int i = 0; i < tree->topLevelItemCount(); ++i)
                item(tree->topLevelItem(i));
        } else if (auto* list = qobject_cast<QListWidget*>(view)) {
            for (int i = 0; i < list->count(); ++i)
                list->item(i)->setText(Text(list->item(i)->text()));
        } else if (auto* table = qobject_cast<QTableWidget*>(view)) {
            // Only header items that exist are translated, in both directions. Of the cells, only
            // column 0 is translated, so the other columns keep their data.
            for (int c = 0; c < table->columnCount(); ++c)
                if (auto* h = table->horizontalHeaderItem(c))
                    h->setText(Text(h->text()));
            for (int r = 0; r < table->rowCount(); ++r)
                if (auto* h = table->verticalHeaderItem(r))
                    h->setText(Text(h->text()));
            for (int r = 0; r < table->rowCount(); ++r)
                if (auto* it = table->item(r, 0))
                    it->setText(Text(it->text()));
        } else if (auto* model = qobject_cast<QStandardItemModel*>(view->model())) {
            // A model shown by several views is translated once.
            if (models_.contains(model))
                return;
            models_.insert(model);
            // Only captions set on the model count: a column without one reports its number.
            for (int c = 0; c < model->columnCount(); ++c) {
                // horizontalHeaderItem is null for a column whose header was never set, and such a
                // column is skipped.
                const QStandardItem* header = model->horizontalHeaderItem(c);
                if (header && !header->text().isEmpty())
                    model->setHeaderData(c, Qt::Horizontal, Text(header->text()));
            }
            // Walks every level through column 0, translating each item before its own children.
            std::function<void(QStandardItem*)> item = [&](QStandardItem* parent) {
                for (int r = 0; r < parent->rowCount(); ++r)
                    if (QStandardItem* it = parent->child(r, 0)) {
                        it->setText(Text(it->text()));
                        item(it);
                    }
            };
            item(model->invisibleRootItem());
        }
    }

    std::string_view prefix_;
    QSet<const QObject*> models_;
};

} // namespace

// A null component is ignored. The temporary Translator lives until the whole walk returns, so its
// prefix view stays valid throughout.
void TranslateComponent(QObject* component, std::string_view prefix) {
    if (!component)
        return;
    Translator(prefix).Component(component);
}

// The form itself goes through neither One nor the type branches: only its children are walked,
// and its title is translated last by TranslateText directly.
void TranslateDialog(QWidget* form, std::string_view prefix) {
    if (!form)
        return;
    Translator t(prefix);
    for (QObject* child : form->children())
        t.Component(child);
    form->setWindowTitle(TranslateText(form->windowTitle(), prefix));
}

void TranslateForm(QWidget* form, std::string_view prefix) {
    if (!form)
        return;
    Translator t(prefix);
    for (QObject* child : form->children())
        t.Component(child);
    form->setWindowTitle(TranslateText(form->windowTitle(), prefix));

    // A layout sizes its form itself; only a form placed by hand takes the width of its controls.
    if (form->layout())
        return;
    // Example: a control at x 300 with width 120 inside a group box at x 10 gives an edge of 430.
    // With a 16-pixel difference between frame width and client width, the form is resized to 430
    // + 5 - 16 = 419. The max with 1 keeps the width positive when nothing counted.
    int right = 0;
    for (QWidget* w : t.visited) {
        // Windows, and controls hidden within the form, do not count toward the width.
        if (w->isWindow() || !w->isVisibleTo(form))
            continue;
        int edge = w->x() + w->width();
        // One level of parent only, as the controls were placed.
        if (QWidget* parent = w->parentWidget(); parent && parent != form)
            edge += parent->x();
        right = std::max(right, edge);
    }
    const int frame = form->frameGeometry().width() - form->width();
    form->resize(std::max(right + 5 - frame, 1), form->height());
}

// Parts alternate between description and patterns; a last description without patterns is
// dropped, because the loop needs i + 1 in range. Example: "Text (*.txt)|*.txt; *.log|Any|*.*"
// gives "Text (*.txt *.log)" and "Any (*)". An empty filter splits into one part and yields an
// empty list.
QStringList ConvertFileFilter(const QString& filter) {
    QStringList result;
    const QStringList parts = filter.split(QLatin1Char('|'));
    // Removes one trailing parenthesised group without nested parentheses, together with the
    // spaces around it, so the patterns appended below are not shown twice.
    static const QRegularExpression trailingPatterns(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        description.remove(trailingPatterns);
        QStringList patterns;
        for (QString p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            p = p.trimmed();
            if (p == QLatin1String("*.*"))
                p = QStringLiteral("*");
            if (!p.isEmpty())
                patterns << p;
        }
        // A pattern part that is empty or holds only separators still yields an entry, one that
        // matches every name.
        if (patterns.isEmpty())
            patterns << QStringLiteral("*");
        result << description.trimmed() + QLatin1String(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return result;
}

QString TranslateFileFilter(const QString& caption, std::string_view prefix) {
    return ConvertFileFilter(TranslateText(caption, prefix)).join(QLatin1String(";;"));
}

} // namespace Kestrix::Language

namespace Corvane {

// blockSignals silences every signal of the view and of its selection model, not only selection
// changes, until they are unblocked again. The descent stops at a view and at a combo box, whose
// popup view is left as it is.
void ClearSelectionHandlers(QObject* component) {
    if (!component)
        return;
    if (auto* view = qobject_cast<QAbstractItemView*>(component)) {
        view->blockSignals(true);
        if (QItemSelectionModel* selection = view->selectionModel())
            selection->blockSignals(true);
        return; // its inner parts are no views of the form
    }
    if (qobject_cast<QComboBox*>(component))
        return;
    for (QObject* child : component->children())
        ClearSelectionHandlers(child);
}

} // namespace Corvane
