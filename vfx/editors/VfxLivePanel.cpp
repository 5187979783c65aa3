/*
 * Builds and runs a column of cue buttons above a playlist editor. Edits change the panel's own
 * playlist copy first and then reach the owner through notifyPlaylist, which hands over the whole
 * playlist. Values coming from the owner enter through the setters, which update the widgets
 * silently so that nothing echoes back. The list box reads its rows from the same playlist, so a
 * change in the number of items is followed by updateContent.
 */
#include "vfx/editors/VfxLivePanel.h"

#include "look/Localization.h"
#include "vfx/editors/EditorViews.h"
#include "look/Tokens.h"

namespace vfx
{
namespace
{
juce::String tr (const char* german)
{
    return i18n::Localization::get().translate (german);
}

juce::String unitName (int unit)
{
    // The position in this table is the value stored in PlaylistItem::unit. The unit box is filled
    // in the same order, so its selected index can be stored without conversion; reordering the
    // names would change the meaning of existing playlists.
    static const char* const names[] = { "Sekunden", "Beats", "Takte", "Phrasen", "Manuell" };
    return unit >= 0 && unit < 5 ? juce::String (names[unit]) : juce::String ("?");
}

void styleButton (juce::TextButton& button, juce::Colour text)
{
    button.setColour (juce::TextButton::buttonColourId, tokens::backgroundPanel);
    button.setColour (juce::TextButton::textColourOffId, text);
    button.setColour (juce::TextButton::textColourOnId, text);
}

void styleBox (juce::ComboBox& box)
{
    box.setColour (juce::ComboBox::backgroundColourId, tokens::insetBox);
    box.setColour (juce::ComboBox::textColourId, tokens::textPrimary);
}

void styleLabel (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, tokens::textSecondary);
}
} // namespace

VfxLivePanel::VfxLivePanel()
{
    styleLabel (cueHeader, tr ("Cues (Szenen)"));
    styleLabel (playlistHeader, tr ("Playlist"));
    styleLabel (durationLabel, tr ("Dauer"));
    styleLabel (unitLabel, tr ("Einheit"));

    cueViewport.setViewedComponent (&cueGrid, false);
    cueViewport.setScrollBarsShown (true, false);

    sceneBox.setTextWhenNothingSelected (tr ("Szene\xe2\x80\xa6"));
    // Item ids start at 1 because a ComboBox reserves id 0 for "nothing selected". The code
    // elsewhere works with the zero-based index, so index 1 below is "Loop".
    int id = 1;
    for (const auto* mode : { "Einmal", "Loop", "Shuffle", "Zufall" })
        modeBox.addItem (mode, id++);
    modeBox.setSelectedItemIndex (1, juce::dontSendNotification);
    id = 1;
    for (int unit = 0; unit < 5; ++unit)
        unitBox.addItem (unitName (unit), id++);
    for (auto* box : { &sceneBox, &modeBox, &unitBox })
        styleBox (*box);

    addItemButton.setButtonText (tr ("+ Item"));
    upButton.setButtonText (juce::String::fromUTF8 ("\xe2\x96\xb2"));
    downButton.setButtonText (juce::String::fromUTF8 ("\xe2\x96\xbc"));
    removeButton.setButtonText (juce::String::fromUTF8 ("\xc3\x97"));
    playButton.setButtonText (tr ("Play"));
    stopButton.setButtonText (tr ("Stop"));
    nextButton.setButtonText (tr ("Weiter"));
    styleButton (addItemButton, tokens::accentPrimary);
    styleButton (playButton, tokens::accentPrimary);
    for (auto* button : { &upButton, &downButton, &stopButton, &nextButton })
        styleButton (*button, tokens::textPrimary);
    styleButton (removeButton, tokens::accentDanger);

    itemList.setModel (this);
    itemList.setRowHeight (24);
    itemList.setColour (juce::ListBox::backgroundColourId, tokens::backgroundPanel);

    durationSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    durationSlider.setRange (1.0, 64.0, 1.0);
    durationSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 44, 18);
    durationSlider.getProperties().set ("slimSlider", true);

    addItemButton.onClick = [this] { addPlaylistItem(); };
    upButton.onClick = [this] { moveSelected (-1); };
    downButton.onClick = [this] { moveSelected (+1); };
    removeButton.onClick = [this] { removeSelected(); };
    // Writes straight into the selected item; without a valid selection the slider moves but no
    // playlist changes. The row count stays the same, so a repaint is enough to show the new text.
    durationSlider.onValueChange = [this]
    {
        if (const int row = selectedItem(); row >= 0)
        {
            playlist.items[(size_t) row].duration = durationSlider.getValue();
            notifyPlaylist();
            itemList.repaint();
        }
    };
    unitBox.onChange = [this]
    {
        if (const int row = selectedItem(); row >= 0)
        {
            playlist.items[(size_t) row].unit = unitBox.getSelectedItemIndex();
            notifyPlaylist();
            itemList.repaint();
        }
    };
    // The mode belongs to the whole playlist, so unlike duration and unit it needs no selected
    // row.
    modeBox.onChange = [this]
    {
        playlist.mode = modeBox.getSelectedItemIndex();
        notifyPlaylist();
    };
    playButton.onClick = [this] { if (onPlay) onPlay(); };
    stopButton.onClick = [this] { if (onStop) onStop(); };
    nextButton.onClick = [this] { if (onNext) onNext(); };

    // The element type is spelled out because the pointers have different widget types, from which
    // a common one cannot be deduced.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &cueHeader, &playlistHeader, &cueViewport, &sceneBox,
                                                                        &modeBox, &addItemButton, &itemList, &upButton,
                                                                        &downButton, &removeButton, &durationLabel, &unitLabel,
                                                                        &durationSlider, &unitBox, &playButton, &stopButton,
                                                                        &nextButton })
        addAndMakeVisible (c);
}

VfxLivePanel::~VfxLivePanel()
{
    // Detaches the list from its model before the members are destroyed, so that it cannot ask a
    // half-destroyed panel for rows.
    itemList.setModel (nullptr);
}

void VfxLivePanel::paint (juce::Graphics& g)
{
    g.fillAll (tokens::backgroundPrimary);
}

// Checks the list's selection against the playlist itself, since the list may still hold a row
// from before the items changed. Callers can index the items with any result except -1.
int VfxLivePanel::selectedItem() const
{
    const int row = itemList.getSelectedRow();
    return row >= 0 && row < (int) playlist.items.size() ? row : -1;
}

// Fills the box in the order of the scenes vector, so a box index is also a scene index;
// addPlaylistItem relies on this. The first scene becomes the chosen one after each call, whatever
// was chosen before.
void VfxLivePanel::setScenes (const std::vector<SceneRef>& newScenes)
{
    scenes = newScenes;
    sceneBox.clear (juce::dontSendNotification);
    for (size_t i = 0; i < scenes.size(); ++i)
        sceneBox.addItem (scenes[i].name, (int) i + 1);
    if (! scenes.empty())
        sceneBox.setSelectedItemIndex (0, juce::dontSendNotification);
    rebuildCueGrid();
}

void VfxLivePanel::setPlaylist (const VfxPlaylist& newPlaylist)
{
    playlist = newPlaylist;
    // Silent, because a notification would run modeBox.onChange and send the playlist back to the
    // owner.
    modeBox.setSelectedItemIndex (playlist.mode, juce::dontSendNotification);
    itemList.updateContent();
    // Needed besides updateContent, as the new playlist can have the same number of rows with
    // different texts.
    itemList.repaint();
}

void VfxLivePanel::setPlaying (bool isPlaying)
{
    playing = isPlaying;
    styleButton (playButton, playing ? tokens::statusReady : tokens::accentPrimary);
    playButton.repaint();
}

// The index is compared with the row numbers while painting, so -1 or an index past the end
// highlights no row.
void VfxLivePanel::setCurrentItem (int index)
{
    currentItem = index;
    itemList.repaint();
}

void VfxLivePanel::rebuildCueGrid()
{
    // Destroying the old buttons also takes them out of cueGrid, as a component leaves its parent
    // when deleted.
    cueButtons.clear();
    for (const auto& scene : scenes)
    {
        auto button = std::make_unique<juce::TextButton> (scene.name);
        button->setColour (juce::TextButton::buttonColourId, tokens::insetBox);
        button->setColour (juce::TextButton::textColourOffId, tokens::textPrimary);
        button->setColour (juce::TextButton::textColourOnId, tokens::textPrimary);
        // The id is captured by value, so the button does not depend on the scenes vector staying
        // unchanged.
        button->onClick = [this, id = scene.id]
        {
            if (onCueActivated)
                onCueActivated (id);
        };
        cueGrid.addAndMakeVisible (*button);
        cueButtons.push_back (std::move (button));
    }
    // The new buttons have no bounds yet; the layout pass places them and fits the grid's height
    // to their number.
    resized();
}

void VfxLivePanel::notifyPlaylist()
{
    // The callback takes its playlist by value, so the receiver works on a copy and cannot change
    // the panel's items through it.
    if (onPlaylistChanged)
        onPlaylistChanged (playlist);
}

void VfxLivePanel::addPlaylistItem()
{
    const int i = sceneBox.getSelectedItemIndex();
    if (i < 0 || i >= (int) scenes.size())
        return;
    PlaylistItem item;
    item.sceneId = scenes[(size_t) i].id;
    item.label = scenes[(size_t) i].name;
    item.duration = 8.0;
    // Index 2 is "Takte" in unitName, which together with the duration makes 8 bars.
    item.unit = 2;
    item.transition = 1;
    item.transitionSeconds = 1.0;
    item.repeats = 1;
    item.quantize = true;
    item.targetDisplay = -1;
    playlist.items.push_back (std::move (item));
    itemList.updateContent();
    // Must follow updateContent, so that the list already knows the new row. Selecting it directs
    // the next duration or unit edit to the new item.
    itemList.selectRow ((int) playlist.items.size() - 1);
    notifyPlaylist();
}

void VfxLivePanel::removeSelected()
{
    const int row = selectedItem();
    if (row < 0)
        return;
    playlist.items.erase (playlist.items.begin() + row);
    itemList.updateContent();
    notifyPlaylist();
}

void VfxLivePanel::moveSelected (int delta)
{
    // Notifies only when moveSelectedRow reports a change.
    if (moveSelectedRow (playlist.items, itemList, delta))
        notifyPlaylist();
}

int VfxLivePanel::getNumRows()
{
    return (int) playlist.items.size();
}

void VfxLivePanel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (row < 0 || row >= (int) playlist.items.size())
        return;
    // The current item is tested first, so a row that is both current and selected gets the
    // stronger tint.
    if (row == currentItem)
        g.fillAll (tokens::accentPrimary.withAlpha (0.28f));
    else if (selected)
        g.fillAll (tokens::accentPrimary.withAlpha (0.15f));
    g.setColour (tokens::textPrimary);
    g.setFont (12.5f);
    g.drawText (itemText (row, playlist.items[(size_t) row]), 6, 0, width - 10, height, juce::Justification::centredLeft, true);
}

juce::String VfxLivePanel::itemText (int row, const PlaylistItem& item)
{
    // Rows count from zero, so row 2 is shown as "3.".
    return juce::String (row + 1) + ". " + item.label + "  (" + juce::String (item.duration) + " " + unitName (item.unit) + ")";
}

// Cuts strips off the top and then off the bottom of one shrinking rectangle, and gives what is
// left to the item list. The order of the calls is therefore the layout: the transport row is cut
// first from below and lies lowest. Each strip is limited to the height still there, so in a low
// panel the later strips shrink to zero.
void VfxLivePanel::resized()
{
    auto area = getLocalBounds().reduced (6);
    area.setHeight (std::max (0, area.getHeight()));
    const int w = area.getWidth();
    const auto top = [&area] (int h) { return area.removeFromTop (std::min (h, area.getHeight())); };
    const auto bottom = [&area] (int h) { return area.removeFromBottom (std::min (h, area.getHeight())); };

    cueHeader.setBounds (top (16));
    // A third of the height left under the header, but at least 60: with 572 left the grid gets
    // 190.
    cueViewport.setBounds (top (std::max (60, area.getHeight() / 3)));
    layoutCueGrid();
    top (6);
    playlistHeader.setBounds (top (16));
    auto addRow = top (26);
    addItemButton.setBounds (addRow.removeFromRight (80));
    addRow.removeFromRight (4);
    sceneBox.setBounds (addRow);
    top (4);

    auto transport = bottom (28);
    // The rounding remainder goes to the later cells: a width of 200 gives 66, 67 and 67. Each
    // button then loses 2 pixels on either side as a gap.
    const int first = w / 3, second = (w - first) / 2;
    const auto cell = [] (juce::Rectangle<int> r) { return r.withTrimmedLeft (2).withWidth (std::max (0, r.getWidth() - 4)); };
    playButton.setBounds (cell (transport.removeFromLeft (first)));
    stopButton.setBounds (cell (transport.removeFromLeft (second)));
    nextButton.setBounds (cell (transport));
    bottom (4);
    auto modeRow = bottom (24);
    modeRow.removeFromLeft (40);
    modeBox.setBounds (modeRow);
    bottom (4);
    auto unitRow = bottom (24);
    unitLabel.setBounds (unitRow.removeFromLeft (48));
    unitBox.setBounds (unitRow.removeFromRight (110));
    bottom (2);
    auto durationRow = bottom (24);
    durationLabel.setBounds (durationRow.removeFromLeft (48));
    durationSlider.setBounds (durationRow);
    bottom (4);
    auto itemRow = bottom (24);
    upButton.setBounds (itemRow.removeFromLeft (36));
    itemRow.removeFromLeft (3);
    downButton.setBounds (itemRow.removeFromLeft (36));
    itemRow.removeFromLeft (3);
    removeButton.setBounds (itemRow.removeFromLeft (36));
    bottom (4);
    itemList.setBounds (area);
}

// Reads the viewport's width and height, so it must run after the viewport has its bounds.
void VfxLivePanel::layoutCueGrid()
{
    const int v = cueViewport.getWidth();
    // At least one column, which also keeps the divisions below from dividing by zero. A width of
    // 300 gives 2 columns of 147 pixels each.
    const int columns = std::max (1, v / 120);
    const int cellWidth = (v - 6) / columns;
    for (size_t i = 0; i < cueButtons.size(); ++i)
    {
        const int column = (int) i % columns, row = (int) i / columns;
        cueButtons[i]->setBounds (column * cellWidth + 2, row * 30 + 2, cellWidth - 4, 26);
    }
    // Rounds up, so a partly filled last row counts: 5 cues in 2 columns need 3 rows and a height
    // of 94. The grid is never lower than the viewport.
    const int rows = ((int) cueButtons.size() + columns - 1) / columns;
    cueGrid.setSize (std::max (0, v - 2), std::max (rows * 30 + 4, cueViewport.getHeight()));
}
} // namespace vfx
