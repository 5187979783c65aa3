// The generic option rows on their own: what they show for a stored value, what an edit
// through their widget stores, and when they notify.
#include "look/Localization.h"
#include "look/ThemeManager.h"
#include "look/Tokens.h"
#include "tests/support/LanguageScope.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TextRecorder.h"
#include "tests/ui/settings/PanelRig.h"
#include "ui/settings/ChoiceRow.h"
#include "ui/settings/FloatRow.h"
#include "ui/settings/FolderRow.h"
#include "ui/settings/SliderRow.h"
#include "ui/settings/StringChoiceRow.h"
#include "ui/settings/TextRow.h"

#include <gtest/gtest.h>

namespace
{
// The brightest pixel of the label column: how strongly the label is drawn.
float labelBrightness (juce::Component& row)
{
    // The loop reads alpha, not colour, so the result is the opacity of the strongest label pixel
    // and stays 0 when nothing is drawn. The row needs a size before this is called.
    const auto image = paintToImage (row);
    float brightest = 0.0f;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < 170; ++x)
            brightest = std::max (brightest, image.getPixelAt (x, y).getFloatAlpha());
    return brightest;
}
} // namespace

// A stored value maps to the item id value - first value + 1, clamped to the ids that exist. With
// first value 1 and three items, 7 would be id 7 and is shown as id 3, while the atomic keeps 7
// until an item is picked.
TEST (OptionRows, ChoiceRowMapsItemsFromItsFirstValueAndStoresOnlyWhatIsPicked)
{
    struct Case
    {
        juce::StringArray items;
        int stored, shownId, pickId, storedAfterPick;
    };
    // Each pick differs from the id shown before it, because a combo box reports only a change. In
    // the empty case id 1 has no item behind it, so the value stays 5 and the callback count stays
    // 0.
    const Case cases[] {
        { { "1", "2", "3" }, 0, 1, 2, 2 }, // below the first value: the first item
        { { "1", "2", "3" }, 7, 3, 2, 2 }, // above the last: the last item
        { { "1", "2", "3" }, 2, 2, 3, 3 },
        { {}, 5, 0, 1, 5 }, // nothing to pick: never changes
    };
    for (const auto& c : cases)
    {
        std::atomic<int> value { c.stored };
        int calls = 0;
        SettingsPanel::ChoiceRow row ("Gradient-Farben", c.items, value, [&] { ++calls; }, 1);
        EXPECT_EQ (row.box.getSelectedId(), c.shownId) << c.stored;
        EXPECT_EQ (value.load(), c.stored) << "showing changes nothing";
        // Synchronous notification runs the row's handler before the call returns, so the checks
        // can follow without pumping messages.
        row.box.setSelectedId (c.pickId, juce::sendNotificationSync);
        EXPECT_EQ (value.load(), c.storedAfterPick) << c.stored;
        EXPECT_EQ (calls, c.items.isEmpty() ? 0 : 1);
    }
}

// Id 1 is the standard entry and the names follow from id 2, so id 3 stores the second name,
// "DejaVu Serif". A stored text that matches no name is shown as the standard entry but is not
// overwritten by showing it.
TEST (OptionRows, StringChoiceRowKeepsAnUnknownTextUntilPickedAndStandardStoresEmpty)
{
    juce::String value = "Gone Sans";
    int calls = 0;
    SettingsPanel::StringChoiceRow row ("Schriftart", { "DejaVu Sans", "DejaVu Serif" }, value, [&] { ++calls; });
    EXPECT_EQ (row.box.getText(), i18n::Localization::get().translate ("(Standard)"));
    EXPECT_EQ (value, "Gone Sans");

    row.box.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (value, "DejaVu Serif");
    row.box.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (value, "");
    EXPECT_EQ (calls, 2);

    // A value changed from outside reaches the box only through refresh(), which looks the text up
    // again.
    value = "DejaVu Sans";
    row.refresh();
    EXPECT_EQ (row.box.getSelectedId(), 2);
    value = "dejavu sans"; // names compare exactly
    row.refresh();
    EXPECT_EQ (row.box.getSelectedId(), 1);
}

TEST (OptionRows, TextRowStoresTheWholeTextOnEveryKeystroke)
{
    juce::String value = "AB";
    juce::StringArray seen;
    // The callback records the bound string rather than the editor's text, which also shows that
    // the row stores before it notifies.
    SettingsPanel::TextRow row ("Text", value, [&] { seen.add (value); });
    row.setSize (400, 28);
    // The caret has to stand behind "AB", or the letters would go in ahead of it.
    row.editor.moveCaretToEnd();
    for (auto key : { "C", "D", "E" })
    {
        row.editor.insertTextAtCaret (key);
        // The editor reports its changes through the message queue. Waiting after each letter
        // keeps the edits apart; without it, the first callback could already find "ABCDE" in the
        // value.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return seen.size() > 0 && seen[seen.size() - 1].endsWith (key); }));
    }
    EXPECT_EQ (seen, juce::StringArray ({ "ABC", "ABCD", "ABCDE" }));
}

TEST (OptionRows, FolderRowStoresFoldersOnlyAndShowsItsDisplayText)
{
    TempFolder temp;
    const auto plainFile = temp.file ("take.wav");
    ASSERT_TRUE (plainFile.replaceWithText ("x"));
    juce::String folder = "/music/old";
    int calls = 0;
    // The empty third argument means no display function, so shownText() falls back to the stored
    // path.
    SettingsPanel::FolderRow row ("Zielordner", folder, {}, [&] { ++calls; });

    struct Case
    {
        juce::File chosen;
        juce::String stored;
    };
    // The two rejected choices must stay ahead of the accepted ones: every case runs on the same
    // string, and both expect the starting path to be still there.
    const Case cases[] {
        { {}, "/music/old" },                                     // cancelled
        { plainFile, "/music/old" },                              // a file, not a folder
        { temp.get(), temp.get().getFullPathName() },             // an existing folder
        { temp.file ("new"), temp.file ("new").getFullPathName() } // a folder still to be made
    };
    int expectedCalls = 0;
    for (const auto& c : cases)
    {
        row.folderChosen (c.chosen);
        // A call is expected only where the folder has left its starting path and matches the
        // case: 0, 0, 1, 1, so two in all.
        expectedCalls += folder != "/music/old" && folder == c.stored ? 1 : 0;
        EXPECT_EQ (folder, c.stored) << c.chosen.getFullPathName();
    }
    EXPECT_EQ (calls, expectedCalls);
    EXPECT_EQ (row.shownText(), folder);

    // The default button stores an empty path and notifies once more.
    row.defaultButton.onClick();
    EXPECT_EQ (folder, "");
    EXPECT_EQ (calls, expectedCalls + 1);

    // A display function replaces only what the row shows. No edit is made on this row, so it can
    // do without a callback.
    folder = "/somewhere";
    SettingsPanel::FolderRow shown ("Zielordner", folder, [] { return juce::String ("shown instead"); }, {});
    EXPECT_EQ (shown.shownText(), "shown instead");
}

TEST (OptionRows, ADisabledRowDrawsItsLabelFaint)
{
    std::atomic<int> value { 0 };
    SettingsPanel::ChoiceRow row ("Modus", { "Farbe", "Größe" }, value, {}, 0);
    row.setSize (400, 28);
    const float enabled = labelBrightness (row);
    row.setEnabled (false);
    const float disabled = labelBrightness (row);
    // This bound keeps the next check honest: if no label were drawn, both values would be 0 and 0
    // would count as near 0.4 times 0.
    EXPECT_GT (enabled, 0.9f);
    EXPECT_NEAR (disabled, enabled * 0.4f, 0.05f);
}

// No option label loses its end in any language: one wider than the label column goes on to a
// second line within its row ("Potard d'EQ (HI/MID/LOW) — Taille" in French). Counted in
// glyphs, which every script here draws one per character (Hindi's shaping joins them).
TEST (OptionRows, EveryLabelReadsWholeInEveryLanguage)
{
    juce::StringArray cut;
    int checked = 0;
    for (const auto& language : i18n::Localization::all())
    {
        if (language.id == i18n::Lang::hi)
            continue;
        // The scope comes before the rig so that the rows are built in this language and are gone
        // before the former language returns.
        LanguageScope scope (language.id);
        PanelRig rig;
        for (auto& item : rig.panel->editorItems)
        {
            juce::String label;
            if (auto* r = dynamic_cast<SettingsPanel::ChoiceRow*> (item.component))
                label = r->label;
            else if (auto* sr = dynamic_cast<SettingsPanel::SliderRow*> (item.component))
                label = sr->label;
            else if (auto* t = dynamic_cast<SettingsPanel::TextRow*> (item.component))
                label = t->label;
            else if (auto* f = dynamic_cast<SettingsPanel::FolderRow*> (item.component))
                label = f->label;
            else if (auto* sc = dynamic_cast<SettingsPanel::StringChoiceRow*> (item.component))
                label = sc->label;
            else if (auto* fr = dynamic_cast<SettingsPanel::FloatRow*> (item.component))
                // The size rows stand in the order of the size tokens.
                label = i18n::Localization::get().translate (
                    juce::String::fromUTF8 (ThemeManager::getFloatProperties()[(size_t) rig.panel->floatRows.indexOf (fr)].label));
            // Rows of other classes leave the label empty and are not counted as checked.
            if (label.isEmpty())
                continue;
            item.component->setSize (600, item.height);
            juce::Image image (juce::Image::ARGB, 600, item.height, true, juce::SoftwareImageType());
            viewtest::TextRecorder recorder (image);
            {
                juce::Graphics g (recorder);
                // Calling paint() directly draws the row without its child widgets, so a combo
                // box's or an editor's own text never enters the recording.
                item.component->paint (g);
            }
            int glyphs = 0;
            bool inside = true;
            // Text that starts at 178 or further right lies outside the label column and is
            // ignored. Spaces are left out on both sides of the comparison because a line break
            // can swallow one: "Farbe Größe" counts as 10 whether it stands on one line or two.
            // The bottom edge may pass the row by one pixel.
            for (const auto& text : recorder.texts())
                if (text.area.getX() < 178.0f)
                {
                    glyphs += text.text.removeCharacters (" ").length();
                    inside = inside && text.area.getY() >= 0.0f && text.area.getBottom() <= (float) item.height + 1.0f;
                }
            ++checked;
            if (glyphs != label.removeCharacters (" ").length() || ! inside)
                cut.add (juce::String (language.code) + ": " + label);
        }
    }
    // An empty list of cut labels proves something only if labels were found, so more than 2300
    // must have been examined.
    EXPECT_GT (checked, 23 * 100);
    EXPECT_TRUE (cut.isEmpty()) << cut.size() << " labels cut:\n" << cut.joinIntoString ("\n");
}
