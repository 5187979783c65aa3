/*
 * Exercises the live panel without a window on screen: its grid of cue buttons, its playlist
 * editing and the text of its rows. Edits go in through the panel's controls and methods, and come
 * out as whole playlists passed to a callback. The tests therefore count the reports as well as
 * reading the latest one, since an edit that changes nothing must stay silent.
 */
#include "tests/support/Screenshot.h"
#include "tests/support/TempFolder.h"
#include "vfx/editors/VfxLivePanel.h"

#include <gtest/gtest.h>

namespace
{
// Ids and names count from 1, so the scene at index 3 is "scene-4".
std::vector<vfx::VfxLivePanel::SceneRef> scenesNamed (int count)
{
    std::vector<vfx::VfxLivePanel::SceneRef> scenes;
    for (int i = 1; i <= count; ++i)
        scenes.push_back ({ "scene-" + juce::String (i), "Szene " + juce::String (i) });
    return scenes;
}

/** A panel that keeps every playlist it reported. */
struct PanelRig
{
    PanelRig()
    {
        panel.onPlaylistChanged = [this] (vfx::VfxPlaylist p) { reported.push_back (std::move (p)); };
        panel.setSize (260, 520);
    }

    vfx::VfxLivePanel panel;
    std::vector<vfx::VfxPlaylist> reported;
};
} // namespace

TEST (LivePanel, CueGridColumnsFollowTheWidthAndButtonsSendTheirScene)
{
    struct Case
    {
        int panelWidth, columns;
    };
    // The change from one column to two falls between these widths.
    for (const auto& c : { Case { 240, 1 }, Case { 252, 2 } })
    {
        SCOPED_TRACE (c.panelWidth);
        vfx::VfxLivePanel panel;
        panel.setScenes (scenesNamed (10));
        panel.setSize (c.panelWidth, 400);
        ASSERT_EQ (panel.cueButtons.size(), 10u);
        // Equal tops mean that both buttons share a row.
        const bool secondBesideFirst = panel.cueButtons[1]->getY() == panel.cueButtons[0]->getY();
        EXPECT_EQ (secondBesideFirst, c.columns == 2);
        // Ten scenes in two columns are five rows of 30 plus the margin, taller than the viewport.
        if (c.columns == 2)
        {
            EXPECT_EQ (panel.cueGrid.getHeight(), 154);
        }
        EXPECT_GE (panel.cueGrid.getHeight(), panel.cueViewport.getHeight());

        juce::String cued;
        panel.onCueActivated = [&] (juce::String id) { cued = id; };
        // The click arrives through the message queue, so the id is waited for rather than read at
        // once.
        panel.cueButtons[3]->triggerClick();
        pumpMessagesUntil ([&] { return cued.isNotEmpty(); }, 30000);
        EXPECT_EQ (cued, "scene-4");
    }
}

TEST (LivePanel, EditsReportThePlaylistAndEdgeMovesReportNothing)
{
    PanelRig rig;
    auto& panel = rig.panel;
    panel.setScenes ({});
    panel.addPlaylistItem();
    EXPECT_TRUE (rig.reported.empty()) << "no scene chosen";

    panel.setScenes (scenesNamed (3));
    // No choice is made in the box after the scenes are set, yet "scene-1" is added: the first
    // scene is preselected.
    panel.addPlaylistItem();
    panel.sceneBox.setSelectedItemIndex (2, juce::dontSendNotification);
    panel.addPlaylistItem();
    ASSERT_EQ (rig.reported.size(), 2u);
    // Refers into the last report, so it is good until the next one is appended, which may move
    // the vector's elements.
    const auto& added = rig.reported.back().items;
    ASSERT_EQ (added.size(), 2u);
    EXPECT_EQ (added[0].sceneId, "scene-1");
    EXPECT_EQ (added[1].label, "Szene 3");
    EXPECT_EQ (added[1].duration, 8.0);
    EXPECT_EQ (added[1].unit, 2);
    // A new item becomes the selected one, which the moves below start from.
    EXPECT_EQ (panel.itemList.getSelectedRow(), 1);

    // The last item down and the first up stay where they are, unreported.
    panel.moveSelected (+1);
    panel.itemList.selectRow (0);
    panel.moveSelected (-1);
    EXPECT_EQ (rig.reported.size(), 2u);
    // Now the first item has room below: the order becomes "scene-3", "scene-1", and the selection
    // follows the moved item to row 1.
    panel.moveSelected (+1);
    ASSERT_EQ (rig.reported.size(), 3u);
    EXPECT_EQ (rig.reported.back().items[0].sceneId, "scene-3");
    EXPECT_EQ (panel.itemList.getSelectedRow(), 1);

    // Synchronous notifications run the panel's handlers inside the call, so the report can be
    // checked straight away. Both edits apply to the selected row 1.
    panel.unitBox.setSelectedItemIndex (0, juce::sendNotificationSync);
    panel.durationSlider.setValue (4.0, juce::sendNotificationSync);
    EXPECT_EQ (rig.reported.back().items[1].unit, 0);
    EXPECT_EQ (rig.reported.back().items[1].duration, 4.0);

    // The mode is the playlist's own: it is reported with no item selected.
    panel.itemList.deselectAllRows();
    const auto before = rig.reported.size();
    panel.modeBox.setSelectedItemIndex (2, juce::sendNotificationSync);
    ASSERT_EQ (rig.reported.size(), before + 1);
    EXPECT_EQ (rig.reported.back().mode, 2);
    // Removing with nothing selected is silent too, as the unchanged count below also covers.
    panel.removeSelected();
    panel.unitBox.setSelectedItemIndex (3, juce::sendNotificationSync);
    EXPECT_EQ (rig.reported.size(), before + 1) << "edits of the item need a selected row";

    panel.setCurrentItem (0);
    panel.setPlaying (true);
    writeScreenshot (paintToImage (panel), "live-panel");
}

TEST (LivePanel, ItemRowsNameTheirUnit)
{
    vfx::PlaylistItem item;
    item.label = "Intro";
    struct Case
    {
        double duration;
        int unit;
        const char* text;
    };
    // Whole durations print without decimals, 8.0 as "8", while 1.5 keeps its fraction. Units just
    // outside the known range, 5 and -1, give "?" instead of a name.
    const Case cases[] = {
        { 8.0, 2, "2. Intro  (8 Takte)" },
        { 1.5, 0, "2. Intro  (1.5 Sekunden)" },
        { 4.0, 4, "2. Intro  (4 Manuell)" },
        { 4.0, 5, "2. Intro  (4 ?)" },
        { 4.0, -1, "2. Intro  (4 ?)" },
    };
    for (const auto& c : cases)
    {
        item.duration = c.duration;
        item.unit = c.unit;
        // The row index counts from 0 and the text from 1, so index 1 reads "2.".
        EXPECT_EQ (vfx::VfxLivePanel::itemText (1, item), c.text);
    }
}
