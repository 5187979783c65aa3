/*
 * Shows a searchable list of tracks to tick and hands the ticked ids to a callback. The selection
 * is kept by track id, while the search rewrites a separate list of indexes into the full row set,
 * so ticks survive any change of the search text. A click on a row toggles its id and refreshes
 * the count. The selection leaves the dialog through the apply button; cancelling just calls the
 * close callback.
 */
#include "setcreator/TrackPickerDialog.h"

#include "look/Localization.h"
#include "look/ShapedTypeface.h"
#include "look/Tokens.h"
#include "look/ZelLookAndFeel.h"

namespace
{
juce::String tr (const char* german) { return i18n::Localization::get().translate (german); }
} // namespace

TrackPickerDialog::TrackPickerDialog (const juce::String& hint, std::vector<TrackRow> rows, std::set<long long> initialSelection,
                                      std::function<void (std::set<long long>)> apply, std::function<void()> close)
    : allRows (std::move (rows)), selectedIds (std::move (initialSelection)), onApply (std::move (apply)), onClose (std::move (close))
{
    hintLabel.setText (hint, juce::dontSendNotification);
    hintLabel.setColour (juce::Label::textColourId, tokens::textSecondary);
    hintLabel.setFont (juce::Font (12.0f));
    hintLabel.setJustificationType (juce::Justification::topLeft);
    addAndMakeVisible (hintLabel);

    searchBox.setTextToShowWhenEmpty (tr ("Suchen…"), ZelLookAndFeel::hintColour());
    searchBox.setColour (juce::TextEditor::backgroundColourId, tokens::backgroundPrimary);
    searchBox.setColour (juce::TextEditor::outlineColourId, tokens::borderSubtle);
    searchBox.onTextChange = [this] { refilter(); };
    addAndMakeVisible (searchBox);

    // The dialog is the list's model itself. The list does not own it, which is why the destructor
    // detaches it first.
    trackList.setModel (this);
    trackList.setRowHeight (24);
    trackList.setColour (juce::ListBox::backgroundColourId, tokens::backgroundPrimary.withAlpha (0.45f));
    addAndMakeVisible (trackList);

    countLabel.setColour (juce::Label::textColourId, tokens::textSecondary);
    countLabel.setFont (juce::Font (11.5f));
    addAndMakeVisible (countLabel);

    clearButton.setButtonText (tr ("Alle abwählen"));
    applyButton.setButtonText (tr ("Übernehmen"));
    applyButton.setColour (juce::TextButton::buttonColourId, tokens::accentPrimary);
    applyButton.setColour (juce::TextButton::textColourOffId, tokens::backgroundPrimary);
    cancelButton.setButtonText (tr ("Abbrechen"));
    for (auto* b : {&clearButton, &applyButton, &cancelButton})
        addAndMakeVisible (b);
    // Clears every id, including those of rows the search currently hides. The rows themselves
    // stay the same, so a repaint is enough.
    clearButton.onClick = [this] {
        selectedIds.clear();
        updateCount();
        trackList.repaint();
    };
    // Passes on a copy of the selection before closing, because a close callback that destroys the
    // dialog would take selectedIds with it.
    applyButton.onClick = [this] {
        if (onApply)
            onApply (selectedIds);
        if (onClose)
            onClose();
    };
    cancelButton.onClick = [this] {
        if (onClose)
            onClose();
    };

    // Fills visibleRows for the first time; until then the list has no rows. setSize() comes last
    // and triggers resized() with all children in place.
    refilter();
    updateCount();
    setSize (480, 580);
}

TrackPickerDialog::~TrackPickerDialog() { trackList.setModel (nullptr); }

// Keeps the rows whose title or artist contains the whole query, ignoring case; an empty query
// keeps all. visibleRows must be complete before updateContent(), which asks getNumRows() for the
// new count. The repaint covers a new result with the same number of rows.
void TrackPickerDialog::refilter()
{
    const auto query = searchBox.getText().trim().toLowerCase();
    visibleRows.clear();
    for (size_t j = 0; j < allRows.size(); ++j)
        if (query.isEmpty() || allRows[j].title.toLowerCase().contains (query) || allRows[j].artist.toLowerCase().contains (query))
            visibleRows.push_back ((int) j);
    trackList.updateContent();
    trackList.repaint();
}

void TrackPickerDialog::updateCount()
{
    // Counts all selected ids, so the number can exceed the ticks visible under a search.
    countLabel.setText (juce::String ((int) selectedIds.size()) + " " + tr ("ausgewählt"), juce::dontSendNotification);
}

void TrackPickerDialog::paint (juce::Graphics& g) { g.fillAll (tokens::backgroundPanel); }

void TrackPickerDialog::resized()
{
    // Fixed parts are cut from the top and bottom, and the list gets the rest. At 480 by 580 that
    // is 412 px, or 17 full rows of 24.
    auto area = getLocalBounds().reduced (14);
    hintLabel.setBounds (area.removeFromTop (40));
    area.removeFromTop (4);
    searchBox.setBounds (area.removeFromTop (28));
    area.removeFromTop (8);
    auto buttons = area.removeFromBottom (32);
    applyButton.setBounds (buttons.removeFromRight (120));
    buttons.removeFromRight (8);
    cancelButton.setBounds (buttons.removeFromRight (120));
    buttons.removeFromRight (8);
    clearButton.setBounds (buttons.removeFromRight (110));
    area.removeFromBottom (6);
    countLabel.setBounds (area.removeFromBottom (18));
    area.removeFromBottom (4);
    trackList.setBounds (area);
}

int TrackPickerDialog::getNumRows() { return (int) visibleRows.size(); }

void TrackPickerDialog::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool)
{
    if (row < 0 || (size_t) row >= visibleRows.size())
        return;
    // Two steps: the list row gives an index into allRows, and that gives the track.
    const auto& track = allRows[(size_t) visibleRows[(size_t) row]];
    if (row % 2 == 1)
        g.fillAll (tokens::backgroundPanel.withAlpha (0.3f));

    // In a 24 px row the 15 px box lands at x 9, y 4.
    const juce::Rectangle<float> box ((float) (8 + (juce::jmin (width - 16, 18) - 15) / 2), (float) ((height - 15) / 2), 15.0f, 15.0f);
    if (selectedIds.count (track.id) != 0)
    {
        g.setColour (tokens::accentPrimary);
        g.drawRoundedRectangle (box, 3.0f, 1.4f);
        g.fillRoundedRectangle (box.getX() + 3.0f, box.getY() + 3.0f, 9.0f, 9.0f, 2.0f);
    }
    else
    {
        g.setColour (tokens::borderSubtle);
        g.drawRoundedRectangle (box, 3.0f, 1.4f);
    }

    auto text = track.title;
    if (track.artist.isNotEmpty())
        text << juce::String::fromUTF8 ("  \xe2\x80\x94  ") << track.artist;
    g.setColour (tokens::textPrimary);
    g.setFont (juce::Font (12.0f));
    const int textX = 8 + 18 + 8;
    const auto room = juce::jmax (0, width - 8 - textX);
    g.drawText (ShapedTypeface::fitToWidth (text, g.getCurrentFont(), (float) room), textX, 0, room, height,
                juce::Justification::centredLeft, true);
}

void TrackPickerDialog::toggleRow (int row)
{
    if (row < 0 || (size_t) row >= visibleRows.size())
        return;
    const auto id = allRows[(size_t) visibleRows[(size_t) row]].id;
    // erase() returns 0 when the id was not selected, and in that case it is added.
    if (selectedIds.erase (id) == 0)
        selectedIds.insert (id);
    updateCount();
    trackList.repaintRow (row);
}

void TrackPickerDialog::listBoxItemClicked (int row, const juce::MouseEvent&) { toggleRow (row); }
