/*
 * Shows the names that the site manager lists as a single-choice list and gives back the picked
 * name. Each showing rebuilds the rows in case-insensitive collated order, and each row keeps its
 * name in the user-data role. OK is enabled only while exactly one row is selected, and a double
 * click on such a row accepts. ChooseSite runs the dialog modally and returns the name, or an
 * empty string on cancel.
 */
#include "app/sitedialog.h"

#include <algorithm>

#include <QCollator>

#include "site/sitemanager.h"
#include "support/ui/translate.h"
#include "ui_sitedialog.h"

namespace Corvane {

TSiteDialogForm::TSiteDialogForm(QWidget* owner, const SiteManager& manager)
    : QDialog(owner), ui_(std::make_unique<Ui::TSiteDialogForm>()), manager_(manager) {
    ui_->setupUi(this);
    Kestrix::Language::TranslateDialog(this);
    connect(ui_->SiteList, &QListWidget::itemSelectionChanged, this, &TSiteDialogForm::SelectItem);
    connect(ui_->SiteList, &QListWidget::itemDoubleClicked, this, &TSiteDialogForm::SiteListDblClick);
    connect(ui_->OK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

TSiteDialogForm::~TSiteDialogForm() {
    ClearSelectionHandlers(this);
}

void TSiteDialogForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // The list is rebuilt on every showing, so sites added between two showings appear.
    ui_->SiteList->clear();
    std::vector<std::string> names = manager_.ListSites();
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Each comparison converts both names to QString, so names differing only in case sort next to
    // each other.
    std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
        return collator.compare(QString::fromStdString(a), QString::fromStdString(b)) < 0;
    });
    const QIcon globe = icons_.Icon(TFileIconList::SiteIcon);
    for (const std::string& name : names) {
        auto* item = new QListWidgetItem(globe, QString::fromStdString(name), ui_->SiteList);
        // GetSelectedSite reads this role rather than the shown text.
        item->setData(Qt::UserRole, QString::fromStdString(name));
    }
    // After the clear nothing is selected, so OK starts disabled until a row is picked.
    SelectItem();
}

std::string TSiteDialogForm::GetSelectedSite() const {
    const QList<QListWidgetItem*> selected = ui_->SiteList->selectedItems();
    // Zero or several selected rows give an empty name, which ChooseSite passes on as no choice.
    return selected.size() == 1 ? selected.first()->data(Qt::UserRole).toString().toStdString() : std::string();
}

void TSiteDialogForm::SelectItem() {
    ui_->OK->setEnabled(ui_->SiteList->selectedItems().size() == 1);
}

void TSiteDialogForm::SiteListDblClick() {
    // Without this check, a double click that leaves no single selection would accept with an
    // empty result.
    if (ui_->SiteList->selectedItems().size() == 1)
        accept();
}

std::string ChooseSite(const SiteManager& manager) {
    TSiteDialogForm form(nullptr, manager);
    if (form.exec() != QDialog::Accepted)
        return {};
    return form.GetSelectedSite();
}

} // namespace Corvane
