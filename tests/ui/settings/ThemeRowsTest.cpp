// The rows of the Themes page, driven by synthesised mouse events and painted into images.
#include "look/Localization.h"
#include "look/SettingsFile.h"
#include "look/ThemeManager.h"
#include "look/Tokens.h"
#include "tests/look/StoreDefaults.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ViewRig.h"
#include "ui/settings/ColourRow.h"
#include "ui/settings/DesignGrid.h"
#include "ui/settings/FloatRow.h"
#include "ui/settings/PresetGrid.h"
#include "ui/settings/SwatchRow.h"
#include "ui/settings/ThemeIoPanel.h"

#include <gtest/gtest.h>

using namespace viewtest;

namespace
{
// The literals contain umlauts and must be decoded as UTF-8; the plain String constructor expects
// ASCII.
juce::String tr (const char* text) { return i18n::Localization::get().translate (juce::String::fromUTF8 (text)); }

// A Themes page in a temporary home, with every callback counted.
struct ThemesPage : ::testing::Test
{
    ThemesPage()
    {
        // The stores and tokens are globals shared by the tests of this program. They are reset
        // before the panel is built, because the panel reads them while it builds its rows.
        resetStoresAndTokens();
        panel = std::make_unique<SettingsPanel> (0, nullptr, nullptr, 0, 4);
        panel->onThemeSelected = [this] (int i) { selected.push_back (i); };
        panel->onCuratedDesignSelected = [this] (int i) { designs.push_back (i); };
        panel->onRenderStyleChanged = [this] (int i) { styles.push_back (i); };
        panel->onColoursEdited = [this] { ++edited; };
    }
    ~ThemesPage() override
    {
        // The panel goes first, so that it no longer exists while the globals it shows are put
        // back.
        panel.reset();
        resetStoresAndTokens();
    }

    juce::Colour statusColour() const { return panel->statusLabel.findColour (juce::Label::textColourId); }
    juce::String status() const { return panel->statusLabel.getText(); }

    // Declared before the panel, so the temporary home exists before the panel is built and
    // outlives it.
    TempHome home;
    std::unique_ptr<SettingsPanel> panel;
    // The arguments are kept in order of arrival, so one comparison checks the index and the
    // number of calls.
    std::vector<int> selected, designs, styles;
    int edited = 0;
};

juce::Image paintOf (juce::Component& c)
{
    // The image starts out transparent, so a spot that the component leaves unpainted does not
    // match an opaque token colour.
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
    return image;
}
} // namespace

TEST_F (ThemesPage, PresetGridAppliesTheCellUnderTheMouseAndNothingBelowIt)
{
    auto& grid = *panel->presetGrid;
    // The extra 40 pixels leave an empty strip below the last row, still inside the component, for
    // the click that must hit nothing.
    grid.setSize (400, SettingsPanel::PresetGrid::neededHeight + 40);
    // Two columns of 200 pixels and rows of 30: x 300 is column 1 and y 315 is row 10, so the cell
    // is 10 * 2 + 1 = 21.
    release (grid, { 300, 10 * 30 + 15 }, { 300, 10 * 30 + 15 });
    EXPECT_EQ (selected, std::vector<int> { 21 });
    EXPECT_EQ (panel->themeIndex, 21);
    EXPECT_EQ (status(), tr ("Preset \"") + ThemeManager::themes[21].name + tr ("\" angewendet"));
    EXPECT_EQ (statusColour(), tokens::textSecondary);

    // One point lies in the row after the last one, one just left of the grid and one at x 400,
    // which is already outside because the width is exclusive.
    for (const auto p : { juce::Point<float> (100, 11 * 30 + 5), juce::Point<float> (-1, 10), juce::Point<float> (400, 10) })
        release (grid, p, p);
    EXPECT_EQ (selected.size(), 1u);

    // Hover: the tile under the mouse is lit; the selected one shows the accent.
    grid.mouseMove (mouseEvent (grid, { 10, 45 }, {}, { 10, 45 }));
    // x 10 is column 0 and y 45 is row 1, so the cell is 1 * 2 + 0 = 2.
    EXPECT_EQ (grid.getHoverIndex(), 2);
    const auto image = paintOf (grid);
    // Both pixels are near the right edge of a left-hand tile: y 55 falls in the hovered tile 2, y
    // 25 in tile 0 above it, which keeps the idle colour.
    EXPECT_EQ (image.getPixelAt (190, 30 + 25), tokens::backgroundPanelActive);
    EXPECT_EQ (image.getPixelAt (190, 25), tokens::buttonIdle);
    writeScreenshot (image, "themes-preset-grid-hover");
}

TEST_F (ThemesPage, DesignGridAppliesDesignsAndItsEmptyLastCellDoesNothing)
{
    auto& grid = *panel->designGrid;
    grid.setSize (400, SettingsPanel::DesignGrid::neededHeight);
    // Rows are 46 pixels high here, so y 204 is row 4. Column 1 of that row would be design 9, one
    // past the last.
    release (grid, { 300, 4 * 46 + 20 }, { 300, 4 * 46 + 20 });
    EXPECT_TRUE (designs.empty());

    // Column 0 of the same row is design 8, the last one.
    release (grid, { 100, 4 * 46 + 20 }, { 100, 4 * 46 + 20 });
    const auto& design = ThemeManager::curatedDesigns[8];
    EXPECT_EQ (designs, std::vector<int> { 8 });
    EXPECT_EQ (panel->themeIndex, design.presetIndex);
    EXPECT_EQ (panel->renderStyleBox.getSelectedId(), design.renderStyle + 1) << "shown at once";
    // The design already brings its render style. If setting the box also fired its callback, the
    // style would be applied twice.
    EXPECT_TRUE (styles.empty()) << "without a second apply";
    EXPECT_EQ (status(), tr ("Design \"") + design.name + tr ("\" angewendet"));
}

TEST_F (ThemesPage, AColourDragWritesEveryStepAndReportsOnceAfterTheLast)
{
    auto& row = *panel->colourRows[0];
    auto* token = ThemeManager::getColourProperties()[0].target;
    // The selector can be driven without opening its call-out, so no window is needed.
    auto selector = row.createSelector();
    // A drag: the selector reports every step; the owner hears of it once, after the last.
    for (int step = 0; step < 30; ++step)
    {
        // The red part rises by 8 per step and ends at 29 * 8 = 232, which still fits in eight
        // bits. The alpha of 0x80 shows that half-transparent colours are stored unchanged.
        const juce::Colour colour ((juce::uint8) (step * 8), 40, 200, (juce::uint8) 0x80);
        selector->onColour (colour);
        EXPECT_EQ (*token, colour) << "alpha is kept";
    }
    // No messages have been pumped yet, so the delayed report cannot have arrived, while the token
    // and the status line are already up to date.
    EXPECT_EQ (edited, 0);
    EXPECT_EQ (status(), tr ("Änderungen werden automatisch gespeichert."));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return edited > 0; }, 30000));
    // Waiting on after the first report gives a second one time to appear; without it the count of
    // 1 would be checked too early.
    pumpMessages (400);
    EXPECT_EQ (edited, 1);

    // The selector itself reports its colour, alpha included.
    selector->setCurrentColour (juce::Colour (0x80336699), juce::sendNotificationAsync);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return *token == juce::Colour (0x80336699); }, 30000));

    // A selector whose row is gone changes nothing.
    auto orphan = panel->colourRows[1]->createSelector();
    // Copied by value before the panel goes, to compare with the token after the late call.
    const auto before = *ThemeManager::getColourProperties()[1].target;
    panel.reset();
    // The selector outlives its row here, as an open call-out can, so it has to notice that the
    // row is gone before it writes.
    orphan->onColour (juce::Colours::red);
    EXPECT_EQ (*ThemeManager::getColourProperties()[1].target, before);
}

TEST_F (ThemesPage, AnEditClaimsNoSaveWhileTheSettingsFileCannotBeWritten)
{
    TempFolder folder;
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // This stops JUCE's own saving of the file. settingsfile::write is not held back by it, as the
    // successful write at the end shows.
    options.doNotSave = true;
    juce::PropertiesFile file (folder.file ("blocked.settings"), options);
    ASSERT_TRUE (file.getFile().createDirectory()); // a folder where the file belongs
    // A changed value gives the file something to write, and the folder in its place makes that
    // write fail.
    file.setValue ("probe", 1);
    ASSERT_FALSE (settingsfile::write (file));

    // Told at once in the status line, and again by the next edit.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return status() == SettingsPanel::unsavedText(); }));
    // The line is cleared first, so the warning found below must come from the edit and not from
    // the earlier message.
    panel->showStatus ({}, false);
    panel->colourRows[0]->createSelector()->onColour (juce::Colours::orange);
    EXPECT_EQ (status(), SettingsPanel::unsavedText());
    EXPECT_EQ (panel->statusLabel.findColour (juce::Label::textColourId), tokens::accentDanger);

    // Written again: the edit says so once more.
    ASSERT_TRUE (file.getFile().deleteRecursively());
    ASSERT_TRUE (settingsfile::write (file));
    // No further edit is made: the successful write alone has to replace the warning.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return status() == tr ("Änderungen werden automatisch gespeichert."); }));
}

TEST_F (ThemesPage, SwatchRowsStoreOpaqueColoursAndAutoOnlyWhereAllowed)
{
    // The values are ARGB, and 0 stands for Auto. An opaque colour always has a non-zero alpha, so
    // even black cannot be mistaken for it.
    std::atomic<juce::uint32> autoValue { 0xff00ff00 }, plainValue { 0xff0000ff };
    SettingsPanel::SwatchRow withAuto (*panel, "Ring", &autoValue, true), plain (*panel, "Text", &plainValue, false);
    int changes = 0;
    withAuto.onChange = plain.onChange = [&] { ++changes; };
    for (auto* row : { &withAuto, &plain })
        row->setSize (300, 24);

    // The right button sets Auto in a row that allows it.
    release (withAuto, { 280, 12 }, { 280, 12 }, right);
    EXPECT_EQ (autoValue.load(), 0u);
    EXPECT_EQ (changes, 1);
    const auto image = paintOf (withAuto);
    EXPECT_EQ (image.getPixelAt (256, 8), tokens::backgroundPrimary) << "Auto: no colour fill";

    auto selector = plain.createSelector();
    // The alpha of 0x40 is replaced by 0xff on storing: 0x40112233 becomes 0xff112233.
    selector->setCurrentColour (juce::Colour (0x40112233), juce::sendNotificationAsync);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return plainValue.load() == 0xff112233u; }, 30000));
    // At least one more than the single change so far; the selector may report the same colour
    // more than once.
    EXPECT_GE (changes, 2);
    EXPECT_EQ (paintOf (plain).getPixelAt (270, 12), juce::Colour (0xff112233));
}

TEST_F (ThemesPage, ThemeIoPanelLaysOutFourRowsAndGivesTheSaveButtonAllOfANarrowWidth)
{
    auto& io = *panel->themeIoPanel;
    io.setSize (600, SettingsPanel::ThemeIoPanel::neededHeight);
    // Rows are 26 high with gaps of 5, so they start at 0, 31, 62 and 93. The save button takes
    // 240 on the right, which leaves 600 - 240 - 5 = 355 for the name.
    EXPECT_EQ (io.saveButton.getBounds(), juce::Rectangle<int> (360, 0, 240, 26));
    EXPECT_EQ (io.nameField.getBounds(), juce::Rectangle<int> (0, 0, 355, 26));
    EXPECT_EQ (io.loadButton.getBounds(), juce::Rectangle<int> (510, 31, 90, 26));
    EXPECT_EQ (io.deleteButton.getBounds(), juce::Rectangle<int> (415, 31, 90, 26));
    // What remains beside two buttons of 90 and two gaps: 600 - 2 * 95 = 410.
    EXPECT_EQ (io.themeList.getBounds(), juce::Rectangle<int> (0, 31, 410, 26));
    // Half of 600 - 5 is 297 rounded down; the right-hand button of such a row takes the rest,
    // 298, so no pixel is lost at the edge.
    EXPECT_EQ (io.exportThemeButton.getBounds(), juce::Rectangle<int> (0, 62, 297, 26));
    EXPECT_EQ (io.importSettingsButton.getBounds(), juce::Rectangle<int> (302, 93, 298, 26));

    io.setSize (100, SettingsPanel::ThemeIoPanel::neededHeight);
    // The button is cut down to the width there is, and the name field ends at 0 instead of going
    // negative.
    EXPECT_EQ (io.saveButton.getWidth(), 100);
    EXPECT_EQ (io.nameField.getWidth(), 0);
}

TEST_F (ThemesPage, ThemeFilesAreSavedLoadedDeletedExportedAndImported)
{
    auto& io = *panel->themeIoPanel;
    const auto folder = ThemeManager::getThemesFolder();

    // Nothing is selected and no name has been typed yet, so both actions have to refuse with a
    // message of their own.
    io.doLoadSelected();
    EXPECT_EQ (status(), tr ("Kein eigenes Theme ausgewählt."));
    EXPECT_EQ (statusColour(), tokens::accentDanger);
    io.doSave();
    EXPECT_EQ (status(), tr ("Bitte zuerst einen Theme-Namen eingeben."));

    tokens::accentPrimary = juce::Colour (0xffff0000);
    // The blanks around the name are trimmed before it becomes the file name and the text in the
    // status line.
    io.nameField.setText ("  Night  ");
    io.doSave();
    EXPECT_TRUE (folder.getChildFile ("Night.kavrotheme").existsAsFile());
    EXPECT_EQ (status(), tr ("Theme \"") + "Night" + tr ("\" gespeichert."));
    EXPECT_EQ (statusColour(), tokens::textSecondary);

    // A file renamed by hand: the entry shows its name and acts on that very file.
    folder.getChildFile ("Night.kavrotheme").copyFileTo (folder.getChildFile ("renamed.kavrotheme"));
    folder.getChildFile ("renamed.kavrotheme")
        .replaceWithText ("<?xml version=\"1.0\"?><KavroTheme name=\"Sunset\"><Colour name=\"accentPrimary\" argb=\"ff00ff00\"/></KavroTheme>");
    // The files were changed behind the panel's back, so the list has to be read again.
    io.refreshList();
    ASSERT_EQ (io.themeList.getNumItems(), 2);
    EXPECT_EQ (io.themeList.getItemText (0), "Night");
    EXPECT_EQ (io.themeList.getItemText (1), "Sunset");
    // Ids start at 1 in list order, so 2 is Sunset. Selecting sends no notification; the load
    // below is what applies the theme.
    io.themeList.setSelectedId (2, juce::dontSendNotification);
    io.doLoadSelected();
    EXPECT_EQ (tokens::accentPrimary, juce::Colour (0xff00ff00));
    EXPECT_EQ (edited, 1) << "at once, without the rows' delay";
    EXPECT_EQ (status(), tr ("Theme \"") + "Sunset" + tr ("\" geladen."));

    // The list is deliberately not refreshed: the selected entry still points to this file, which
    // is no longer complete XML.
    folder.getChildFile ("renamed.kavrotheme").replaceWithText ("<KavroTheme name=");
    io.doLoadSelected();
    EXPECT_EQ (status(), tr ("Theme konnte nicht geladen werden."));
    EXPECT_EQ (statusColour(), tokens::accentDanger);

    io.themeList.setSelectedId (1, juce::dontSendNotification);
    io.doDeleteSelected();
    EXPECT_FALSE (folder.getChildFile ("Night.kavrotheme").exists());
    EXPECT_EQ (status(), tr ("Theme \"") + "Night" + tr ("\" gelöscht."));
    // Two entries before, one deleted; the other can no longer be read when the list is rebuilt,
    // which leaves 0.
    EXPECT_EQ (io.themeList.getNumItems(), 0) << "the broken file is left out";

    const auto exported = home.get().getChildFile ("mine.kavrotheme");
    // The chosen file is passed in directly, so no file dialog opens in the test.
    io.exportChosen (exported);
    EXPECT_EQ (status(), tr ("Theme exportiert: ") + "mine.kavrotheme");
    // The parent of this path is the file exported just before, so it cannot be created as a
    // folder.
    io.exportChosen (exported.getChildFile ("x.kavrotheme"));
    EXPECT_EQ (status(), tr ("Export fehlgeschlagen: Ordner lässt sich nicht anlegen: ") + exported.getFullPathName());
    EXPECT_EQ (statusColour(), tokens::accentDanger);

    const auto styled = home.get().getChildFile ("styled.kavrotheme");
    styled.replaceWithText ("<?xml version=\"1.0\"?><KavroTheme name=\"S\" renderStyle=\"5\"><Colour name=\"accentPrimary\" argb=\"ff0000ff\"/></KavroTheme>");
    io.importChosen (styled);
    // Style 5 in the file is id 6 in the box. Unlike a curated design, an import does report the
    // style through the callback.
    EXPECT_EQ (panel->renderStyleBox.getSelectedId(), 6);
    EXPECT_EQ (styles, std::vector<int> { 5 });
    EXPECT_EQ (tokens::accentPrimary, juce::Colour (0xff0000ff));
    EXPECT_EQ (status(), tr ("Theme importiert: ") + "styled.kavrotheme");

    // A render style out of range keeps the current one and the status says so.
    styled.replaceWithText ("<?xml version=\"1.0\"?><KavroTheme name=\"S\" renderStyle=\"9\"/>");
    io.importChosen (styled);
    // Neither the box nor the list of callbacks moves: style 9 is dropped while the rest of the
    // import goes through. The status therefore names the file and the attribute, but in the
    // danger colour.
    EXPECT_EQ (panel->renderStyleBox.getSelectedId(), 6);
    EXPECT_EQ (styles, std::vector<int> { 5 });
    EXPECT_EQ (status(), tr ("Theme importiert: ") + "styled.kavrotheme" + juce::String::fromUTF8 (" \xe2\x80\x93 ")
                             + tr ("außerhalb des Bereichs, der aktuelle Wert bleibt: ") + "renderStyle");
    EXPECT_EQ (statusColour(), tokens::accentDanger);

    const auto foreign = home.get().getChildFile ("foreign.kavrotheme");
    // Well-formed XML with a different root element: it parses, so it is the element name that has
    // to be checked.
    foreign.replaceWithText ("<?xml version=\"1.0\"?><Other/>");
    io.importChosen (foreign);
    EXPECT_EQ (status(), tr ("Keine gültige Theme-Datei."));
    EXPECT_EQ (statusColour(), tokens::accentDanger);
}

TEST_F (ThemesPage, OnScreenPageWithHoverAndColourCallOut)
{
    panel->setSize (960, 900);
    // On the desktop the panel has a window of its own, without which neither it nor the call-out
    // would count as showing.
    panel->addToDesktop (0);
    panel->setVisible (true);
    panel->presetGrid->mouseMove (mouseEvent (*panel->presetGrid, { 300, 75 }, {}, { 300, 75 }));
    writeScreenshot (panel->createComponentSnapshot (panel->getLocalBounds()), "themes-page");

    auto& row = *panel->colourRows[3];
    release (row, { 5, 5 }, { 5, 5 });
    // The call-out opens through the message loop, so the pointer may still be null right after
    // the click and is tested first.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return panel->colourCallOut != nullptr && panel->colourCallOut->isShowing(); }));
    pumpMessages (100);
    writeScreenshot (panel->colourCallOut->createComponentSnapshot (panel->colourCallOut->getLocalBounds()), "themes-colour-callout");
    // The window is given up before the fixture destroys the panel.
    panel->removeFromDesktop();
}
