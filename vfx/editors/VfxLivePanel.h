#pragma once

#include "vfx/engine/VfxPlaylist.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace vfx
{
/** The live column of the scenes workspace: a grid of cue buttons, one per stored scene,
    and an editor of one show playlist with its transport buttons.

    It plays nothing itself: presses and every playlist edit go to the owner through the
    callbacks, and the owner reports back what plays (setPlaying, setCurrentItem).
    Message thread only.
*/
class VfxLivePanel : public juce::Component, public juce::ListBoxModel
{
public:
    struct SceneRef
    {
        juce::String id;
        juce::String name;
    };

    VfxLivePanel();
    ~VfxLivePanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;

    /** The scenes of the grid and of the scene box, in the owner's order. */
    void setScenes (const std::vector<SceneRef>& newScenes);
    /** Replaces the edited playlist without notifying the owner. */
    void setPlaylist (const VfxPlaylist& newPlaylist);
    void setPlaying (bool isPlaying);
    void setCurrentItem (int index);

    void rebuildCueGrid();
    void notifyPlaylist();
    /** Appends the chosen scene as an item of 8 bars. */
    void addPlaylistItem();
    void removeSelected();
    /** Moves the selected item by delta places; nothing (and no notification) at the ends. */
    void moveSelected (int delta);

    /** A row of the item list: "3. Label  (8 Takte)"; "?" for an unknown unit. */
    static juce::String itemText (int row, const PlaylistItem& item);

    std::function<void (juce::String)> onCueActivated;
    std::function<void (VfxPlaylist)> onPlaylistChanged;
    std::function<void()> onPlay, onStop, onNext;

    std::vector<SceneRef> scenes;
    VfxPlaylist playlist;
    int currentItem = -1;
    bool playing = false;

    juce::Label cueHeader, playlistHeader;
    std::vector<std::unique_ptr<juce::TextButton>> cueButtons;
    juce::Viewport cueViewport;
    juce::Component cueGrid;
    juce::ComboBox sceneBox, modeBox;
    juce::TextButton addItemButton;
    juce::ListBox itemList;
    juce::TextButton upButton, downButton, removeButton;
    juce::Label durationLabel, unitLabel;
    juce::Slider durationSlider;
    juce::ComboBox unitBox;
    juce::TextButton playButton, stopButton, nextButton;

private:
    void layoutCueGrid();
    int selectedItem() const;

    JUCE_DECLARE_NON_COPYABLE (VfxLivePanel)
};
} // namespace vfx
