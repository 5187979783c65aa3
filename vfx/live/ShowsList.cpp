/*
 * Shows the session's show files as rows in a scrolling list and sends their button clicks back to
 * the session. The constructor attaches the list to the session and fills it; after that rebuild()
 * follows changes of the files and updateGlyphs() changes of playback. A click does not act at
 * once but posts a message, because the action may delete the row it came from.
 */
#include "vfx/live/ShowsList.h"

#include "look/Localization.h"
#include "look/Tokens.h"
#include "vfx/live/VfxShowSession.h"

namespace vfx
{
ShowsList::ShowsList (VfxShowSession& s) : session (s)
{
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);
    session.attach (this);
    rebuild();
}

ShowsList::~ShowsList()
{
    rows.clear();
}

void ShowsList::rebuild()
{
    // Rows of files still listed are kept (with their names refreshed), so a rebuild after
    // every keystroke makes only the rows of new files.
    juce::OwnedArray<ShowRow> previous;
    // Rows that are not claimed below stay in previous and are deleted with it on return, which
    // also takes them off content. The new order is that of the file list.
    previous.swapWith (rows);
    for (const auto& file : session.getFiles().list())
    {
        ShowRow* row = nullptr;
        for (int i = 0; i < previous.size() && row == nullptr; ++i)
            if (previous[i]->file == file)
                row = previous.removeAndReturn (i);
        if (row != nullptr)
            row->nameLabel.setText (session.getFiles().displayName (file), juce::dontSendNotification);
        else
            content.addAndMakeVisible (row = new ShowRow (session, file));
        rows.add (row);
    }
    layoutRows();
    updateGlyphs();
}

void ShowsList::updateGlyphs()
{
    for (auto* row : rows)
        row->playButton.setButtonText (juce::String::fromUTF8 (session.isRowPlaying (row->file) ? "■" : "▶"));
}

void ShowsList::resized()
{
    viewport.setBounds (getLocalBounds());
    layoutRows();
}

void ShowsList::layoutRows()
{
    // The scroll bar's width is kept free even while no bar shows, so rows do not change width
    // when one appears.
    const int width = juce::jmax (10, viewport.getWidth() - viewport.getScrollBarThickness());
    for (int j = 0; j < rows.size(); ++j)
        rows[j]->setBounds (0, 30 * j, width, 26);
    // Rows sit 30 apart and are 26 high, leaving a gap of 4. Five rows make the content 150 high;
    // in a viewport of 200 it is stretched to 200.
    content.setSize (width, juce::jmax (30 * rows.size(), viewport.getHeight()));
}

//==============================================================================
ShowsList::ShowRow::ShowRow (VfxShowSession& s, juce::File f) : session (s), file (std::move (f))
{
    nameLabel.setText (session.getFiles().displayName (file), juce::dontSendNotification);
    nameLabel.setColour (juce::Label::textColourId, tokens::textPrimary);
    nameLabel.setFont (juce::Font (12.0f));
    // Clicks on the name pass through to the row beneath.
    nameLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (nameLabel);

    playButton.setColour (juce::TextButton::buttonColourId, tokens::accentPrimary.withAlpha (0.22f));
    playButton.setColour (juce::TextButton::textColourOffId, tokens::accentPrimary);
    // Posted, as the handlers rebuild the list that owns this row.
    playButton.onClick = [this] { post (&VfxShowSession::playRow); };
    addAndMakeVisible (playButton);

    deleteButton.setColour (juce::TextButton::buttonColourId, tokens::backgroundPanel);
    deleteButton.setColour (juce::TextButton::textColourOffId, tokens::textSecondary);
    deleteButton.setTooltip (i18n::Localization::get().translate (juce::String::fromUTF8 ("Show löschen")));
    deleteButton.onClick = [this] { post (&VfxShowSession::deleteRow); };
    addAndMakeVisible (deleteButton);
}

ShowsList::ShowRow::~ShowRow() = default;

void ShowsList::ShowRow::post (void (VfxShowSession::*action) (const juce::File&))
{
    // The safe pointer turns null if the row is deleted before the message arrives, and the click
    // is then dropped.
    juce::MessageManager::callAsync ([row = juce::Component::SafePointer<ShowRow> (this), action] {
        if (row != nullptr)
        {
            // The file is copied because the action takes it by reference and may delete the row
            // that holds the original.
            const auto f = row->file;
            (row->session.*action) (f);
        }
    });
}

void ShowsList::ShowRow::paint (juce::Graphics& g)
{
    g.setColour (tokens::backgroundPanel);
    g.fillRoundedRectangle (getLocalBounds().reduced (1).toFloat(), 4.0f);
}

void ShowsList::ShowRow::resized()
{
    // Space is taken from the right, so the name gets what is left: a row 200 wide has 190 inside
    // its margins, and the buttons and gaps use 63, leaving 127.
    auto inner = getLocalBounds().reduced (5, 3);
    deleteButton.setBounds (inner.removeFromRight (24));
    inner.removeFromRight (4);
    playButton.setBounds (inner.removeFromRight (30));
    inner.removeFromRight (5);
    nameLabel.setBounds (inner);
}
} // namespace vfx
