// Pictures of the wizard's pages and of a design-settings dialog with every kind of field, for a
// person to look at: written to $CORVANE_SCREENSHOT_DIR when set (else a temporary folder).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QStackedWidget>

#include <cstdlib>

#include "kestrix/xml.h"
#include "site/sitemanager.h"
#include "tests/common/gui/gui_harness.h"
#include "tests/common/gui/gui_test_tools.h"
#include "tests/common/site_fixture/site_fixture.h"
#include "wizards/designsettings.h"
#include "wizards/sitewizard.h"

namespace Corvane::Testing {
namespace {

// Root folder fixed at build time through CORVANE_ROOT_DIR; both wizards below are given it as the
// folder they read their categories and designs from.
const std::string Root = CORVANE_ROOT_DIR;

// Picks the output folder once, so every Save made during one test writes into the same place.
class Pictures {
public:
    Pictures() {
        const char* dir = std::getenv("CORVANE_SCREENSHOT_DIR");
        // An empty variable counts as unset: CORVANE_SCREENSHOT_DIR="" falls back to the temporary
        // folder, because *dir is then the terminating zero.
        folder_ = dir && *dir ? dir : temp_.Path();
    }
    // Saves the widget as it is drawn; the picture has the widget's size.
    void Save(QWidget* widget, const std::string& name) {
        // Showing the widget and handling pending events first lets layout and resizes settle, so
        // grab() captures the final drawing rather than an unlaid-out widget.
        widget->show();
        QApplication::processEvents();
        const QPixmap picture = widget->grab();
        // The picture must cover exactly the widget's area; each failure carries the picture's
        // name so the bad file can be found.
        EXPECT_EQ(picture.size(), widget->size()) << name;
        EXPECT_TRUE(picture.save(QString::fromStdString(folder_ + "/" + name + ".png"))) << name;
        // MissingTexts must report nothing for this widget, compared against an empty list.
        EXPECT_EQ(MissingTexts(widget), std::vector<std::string>()) << name;
    }

private:
    TempDir temp_;
    std::string folder_;
};

TEST(Screenshots, WizardPages) {
    ASSERT_TRUE(GuiLanguageLoaded());
    Pictures pictures;
    TempDir sites;
    SiteManager manager;
    // The manager works on an empty temporary sites folder, so the pictures never depend on sites
    // that exist outside the test.
    manager.SetSitesFolder(sites.Path());
    {
        TSiteWizardForm wizard(nullptr, "", false, Root, &manager);
        pictures.Save(&wizard, "sitewizard-1-welcome");
        wizard.NextButtonClick();
        // A name is needed here; with an empty field the next Next would stay on the name page.
        wizard.findChild<QLineEdit*>("SiteName")->setText("Riverside Rowing Club");
        pictures.Save(&wizard, "sitewizard-2-name");
        wizard.NextButtonClick();
        pictures.Save(&wizard, "sitewizard-3-category");
        wizard.NextButtonClick();
        auto* list = wizard.findChild<QListWidget*>("TemplateList");
        // One picture per design entry: selecting the row updates the page, and the entry's
        // caption becomes part of the file name, e.g. "sitewizard-4-design-Harbour".
        for (int i = 0; i < list->count(); ++i) {
            list->setCurrentRow(i);
            pictures.Save(&wizard, "sitewizard-4-design-" + list->item(i)->text().toStdString());
        }
        wizard.NextButtonClick();
        pictures.Save(&wizard, "sitewizard-5-finish");
    }
    // Change-design mode: an existing site name, the flag set and no manager.
    TSiteWizardForm change(nullptr, "Riverside Rowing Club", true, Root, nullptr);
    pictures.Save(&change, "changedesign-1-intro");
    change.NextButtonClick();
    // A design row has to be selected, or Next would stay disabled on the design list.
    change.findChild<QListWidget*>("TemplateList")->setCurrentRow(0);
    change.NextButtonClick();
    pictures.Save(&change, "changedesign-2-check");
}

TEST(Screenshots, DesignSettingsWithEveryKindOfField) {
    ASSERT_TRUE(GuiLanguageLoaded());
    Pictures pictures;
    Kestrix::XML::Document document;
    // One page tree with two nodes; the "look" page holds a colour, a text, an integer text with a
    // read-only unit, a dropdown, radio options and read-only lines split by a line break, while
    // "more" is empty. The current settings record supplies a value for each named field.
    ASSERT_TRUE(document.ReadFromMemory(
        R"(<ds:designsettings xmlns:ds="http://www.kestrix.com/corvane/designsettings" )"
        R"(xmlns:p="http://www.kestrix.com/ui/pages" xmlns:vs="http://www.vanescript.org/xmlrecord"><p:pages>)"
        R"(<p:pagetree name="designsettings"><p:node pageid="look" title="Look"/><p:node pageid="more"/></p:pagetree>)"
        R"(<p:page xml:id="look"><p:formgroup title="Colours and text">)"
        R"(<p:fieldgroup title="Main colour"><p:color name="accent"/></p:fieldgroup>)"
        R"(<p:fieldgroup title="Site title"><p:textedit name="title"/></p:fieldgroup>)"
        R"(<p:fieldgroup title="Page width"><p:textedit name="width" type="integer"/><p:readonly>pixels</p:readonly></p:fieldgroup>)"
        R"(<p:fieldgroup title="Font"><p:dropdown name="font"><p:option value="serif" title="Classic serif"/>)"
        R"(<p:option value="sans" title="Modern sans-serif"/></p:dropdown></p:fieldgroup></p:formgroup>)"
        R"(<p:formgroup title="Header"><p:fieldgroup title="Show the description"><p:radio name="show">)"
        R"(<p:option value="yes" title="Yes"/><p:option value="no" title="No"/></p:radio></p:fieldgroup>)"
        R"(<p:fieldgroup><p:readonly>Every page is rendered again after OK.</p:readonly><p:br/>)"
        R"(<p:readonly>Colours are written as #RRGGBB.</p:readonly></p:fieldgroup></p:formgroup></p:page>)"
        R"(<p:page xml:id="more" title="More"/></p:pages>)"
        R"(<ds:currentsettings vs:type="record"><accent vs:type="string">#1d6fa5</accent>)"
        R"(<title vs:type="string">Riverside Rowing Club</title><width vs:type="integer">1080</width>)"
        R"(<font vs:type="string">sans</font><show vs:type="string">yes</show></ds:currentsettings></ds:designsettings>)"));
    TDesignSettingsForm form(nullptr, &document);
    // The form is empty until BuildForm turns the document into widgets, so it has to run before
    // the picture is taken.
    form.BuildForm();
    pictures.Save(&form, "designsettings");
}

} // namespace
} // namespace Corvane::Testing
