#pragma once
// The conversion-profile editor with its add-style dialog and style editor. The styles are edited
// in the profile held by the editor; OK writes the profile file.
#include "site/profile.h"

#include <QDialog>

#include <memory>
#include <string>

class QTreeWidgetItem;

namespace Ui {
class TProfileForm;
class TAddStyleForm;
class TStyleEditForm;
} // namespace Ui

namespace Corvane {

// "Implicit style", the user-defined name, or the built-in style's name from the language file.
std::string GetStyleDisplayName(const ProfileStyle& style);

// The leading whole number of a text: optional blanks, sign and digits; 0 without digits.
int LeadingWholeNumber(const QString& text);

class TProfileForm final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TProfileForm)
public:
    explicit TProfileForm(QWidget* owner);
    ~TProfileForm() override;

    // Loads, shows, and writes the file on OK. A profile that cannot be read is reported.
    void EditProfile(const std::string& path);
    // The same steps without the modal show, for callers that drive the dialog themselves.
    bool LoadProfile(const std::string& path);
    Profile& GetProfile() { return profile_; }

    void AddStyleButtonClick();
    void EditStyleButtonClick();
    void RemoveStyleButtonClick();
    void ProfilePropsOkClick();
    void UpdateButtons();

private:
    void ShowStyleRow(QTreeWidgetItem* row, ProfileStyle* style);
    ProfileStyle* RowStyle(const QTreeWidgetItem* row) const;
    QTreeWidgetItem* SelectedRow() const;

    std::unique_ptr<Ui::TProfileForm> ui_;
    Profile profile_;
    std::string path_;
};

class TAddStyleForm final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TAddStyleForm)
public:
    explicit TAddStyleForm(QWidget* owner);
    ~TAddStyleForm() override;

    // True when the dialog ended with OK and the style has been filled.
    bool Execute(Profile* profile, ProfileStyle* style);
    // Prepares the controls as Execute does, without the modal show.
    void Prepare(Profile* profile, ProfileStyle* style);
    void ProfilePropsOkClick();

private:
    void NewStyleTypeRadioGroupClick();
    void BuiltInStyleDropdownChange(int item);

    std::unique_ptr<Ui::TAddStyleForm> ui_;
    Profile* profile_ = nullptr;
    ProfileStyle* style_ = nullptr;
};

class TStyleEditForm final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TStyleEditForm)
public:
    explicit TStyleEditForm(QWidget* owner);
    ~TStyleEditForm() override;

    void Execute(Profile* profile, ProfileStyle* style);
    // Fills the controls as Execute does, without the modal show.
    void Prepare(Profile* profile, ProfileStyle* style);
    void LoadStyle();
    void StoreStyle();
    void ProfilePropsOkClick();
    void FontColorButtonClick();

private:
    void FontColorTextChange();

    std::unique_ptr<Ui::TStyleEditForm> ui_;
    Profile* profile_ = nullptr;
    ProfileStyle* style_ = nullptr;
    QString shownFontSize_; // as LoadStyle showed it, so an untouched half size is kept
};

// Runs the profile editor over the profile file.
void EditProfile(const std::string& path);

} // namespace Corvane
