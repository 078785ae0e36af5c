/*
 * Builds the editor's find/replace and go-to-line dialogs as modal QDialogs on the stack, fills
 * their controls from the caller's values, runs them with exec and reads the controls back only
 * when the dialog was accepted. Each dialog calls TranslateDialog with the shared prefix once
 * every control has been added. Nothing is kept between calls, so the caller must pass the last
 * request back in to have the dialog remember it.
 */
#include "editor/editordialogs.h"

#include "support/ui/translate.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace Corvane {

namespace {

constexpr std::string_view DialogPrefix = "Lang_EditorDialog";

} // namespace

// Returns nothing both on Cancel and when the find text was left empty. Without a replace field
// the replacement is carried over from initial, so a plain find never loses the remembered
// replacement.
std::optional<FindRequest> AskFind(QWidget* owner, const FindRequest& initial, bool replace) {
    QDialog dialog(owner);
    dialog.setObjectName(replace ? QStringLiteral("ReplaceDialog") : QStringLiteral("FindDialog"));
    dialog.setWindowTitle(replace ? QStringLiteral("Replace text") : QStringLiteral("Find text"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* form = new QFormLayout;
    auto* text = new QLineEdit(initial.text, &dialog);
    text->setObjectName(QStringLiteral("SearchText"));
    form->addRow(new QLabel(QStringLiteral("&Text to find:"), &dialog), text);
    QLineEdit* replacement = nullptr;
    if (replace) {
        replacement = new QLineEdit(initial.replacement, &dialog);
        replacement->setObjectName(QStringLiteral("ReplaceText"));
        form->addRow(new QLabel(QStringLiteral("&Replace with:"), &dialog), replacement);
    }
    layout->addLayout(form);
    auto* caseBox = new QCheckBox(QStringLiteral("&Case sensitive"), &dialog);
    caseBox->setChecked(initial.caseSensitive);
    auto* wordsBox = new QCheckBox(QStringLiteral("&Whole words only"), &dialog);
    wordsBox->setChecked(initial.wholeWords);
    auto* regexBox = new QCheckBox(QStringLiteral("Regular e&xpressions"), &dialog);
    regexBox->setChecked(initial.regularExpression);
    auto* forward = new QRadioButton(QStringLiteral("&Forward"), &dialog);
    auto* backward = new QRadioButton(QStringLiteral("&Backward"), &dialog);
    (initial.forward ? forward : backward)->setChecked(true);
    for (QWidget* w : std::initializer_list<QWidget*>{caseBox, wordsBox, regexBox, forward, backward})
        layout->addWidget(w);
    auto* buttons = new QDialogButtonBox(&dialog);
    auto* ok =
        buttons->addButton(replace ? QStringLiteral("&Replace") : QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    // Both Replace and Replace all have AcceptRole, so either one accepts the dialog; this flag,
    // set only by the Replace all click, is what tells them apart in the result.
    bool all = false;
    if (replace) {
        auto* allButton = buttons->addButton(QStringLiteral("Replace &all"), QDialogButtonBox::AcceptRole);
        QObject::connect(allButton, &QPushButton::clicked, &dialog, [&all] { all = true; });
    }
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    Kestrix::Language::TranslateDialog(&dialog, DialogPrefix);
    // Selecting the old text lets typing replace it at once.
    text->selectAll();
    if (dialog.exec() != QDialog::Accepted || text->text().isEmpty())
        return std::nullopt;
    FindRequest result;
    result.text = text->text();
    result.replacement = replacement ? replacement->text() : initial.replacement;
    result.forward = forward->isChecked();
    result.caseSensitive = caseBox->isChecked();
    result.wholeWords = wordsBox->isChecked();
    result.regularExpression = regexBox->isChecked();
    result.replaceAll = all;
    return result;
}

// Even an empty document gets the range 1..1, and the start value is clamped into range: with
// count 50, current 0 shows 1 and current 80 shows 50. The spin box enforces the range, so the
// returned line is always between 1 and max(count, 1).
std::optional<int> AskGotoLine(QWidget* owner, int current, int count) {
    QDialog dialog(owner);
    dialog.setObjectName(QStringLiteral("GotoDialog"));
    dialog.setWindowTitle(QStringLiteral("Go to line"));
    auto* layout = new QFormLayout(&dialog);
    auto* line = new QSpinBox(&dialog);
    line->setObjectName(QStringLiteral("LineNumber"));
    line->setRange(1, std::max(count, 1));
    line->setValue(std::clamp(current, 1, std::max(count, 1)));
    layout->addRow(new QLabel(QStringLiteral("&Line number:"), &dialog), line);
    auto* buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addRow(buttons);
    Kestrix::Language::TranslateDialog(&dialog, DialogPrefix);
    line->selectAll();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return line->value();
}

} // namespace Corvane
