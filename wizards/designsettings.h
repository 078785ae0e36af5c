#pragma once
// The design-settings dialog: built at run time from the site's design-settings file, a list of
// pages on the left and, for the selected page, group boxes with rows of labelled fields, placed by
// the dialog's own layout rules. OK writes the values back into the file.
#include "wizards/designsettingsfile.h"

#include <QDialog>

#include <memory>
#include <vector>

class QStackedWidget;
class QTreeWidget;

namespace Ui {
class TDesignSettingsForm;
}

namespace Corvane {

class SiteTransaction;
class DesignSettingsPage;

class TDesignSettingsForm final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TDesignSettingsForm)

public:
    // The document stays the caller's and must outlive the dialog.
    TDesignSettingsForm(QWidget* owner, Kestrix::XML::Document* document);
    ~TDesignSettingsForm() override;

    // Builds pages, values and controls; throws std::runtime_error with the file's fault.
    void BuildForm();
    // Puts the edited values into the document.
    void StoreSettings();

    SettingsStore& Store() { return store_; }
    QStackedWidget* PageControl() const;
    QTreeWidget* PageList() const;
    // The width of a text in the dialog's font.
    int TextWidth(const QString& text) const;

    void FormActivate();
    void PageListSelectItem();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TDesignSettingsForm> ui_;
    Kestrix::XML::Document* document_;
    SettingsStore store_;
    std::vector<std::unique_ptr<DesignSettingsPage>> pages_;
};

// Edits the design settings of the transaction's site; reports its faults itself. After a confirmed
// and written change the site is marked changed, so the commit re-renders it.
void EditDesignSettings(SiteTransaction* transaction);

// Colour texts "#RRGGBB" and colour values 0x00BBGGRR (red in the low byte).
bool IsHtmlColor(const std::string& text);
long HtmlColorToColor(const std::string& text);
std::string ColorToHtmlColor(unsigned long color);

} // namespace Corvane
