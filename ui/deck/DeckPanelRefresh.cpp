// The deck panel's 20 Hz poll of its deck: every label, button text, enabled and toggle
// state follows the deck; a new track brings its cover and, when it first plays, a play
// count; cue and loop edits are stored once they settle; SYNC hands its tempo back when it
// goes off; sync warnings light the SYNC button. The library calls only queue work.

#include "ui/deck/DeckPanel.h"

#include "core/ViewClock.h"
#include "look/DeckDisplayOptions.h"
#include "look/GeneralOptions.h"
#include "look/Tokens.h"
#include "ui/deck/DeckPanelText.h"
#include "ui/deck/DeckReadouts.h"

using deckpaneltext::tr;
using deckpaneltext::utf8;

namespace
{
constexpr std::uint32_t stateSaveDelayMs = 600;

std::int64_t trackIdOf (const LoadedTrack* track) { return track != nullptr ? track->info.trackId : 0; }

/** The fader position that plays a ratio at a pitch range, within -1..1. */
double faderFor (double ratio, double rangePercent)
{
    return rangePercent > 0.0 ? juce::jlimit (-1.0, 1.0, (ratio - 1.0) * 100.0 / rangePercent) : 0.0;
}
} // namespace

void DeckPanel::timerCallback()
{
    const auto s = deck.state.load();
    const double length = deck.lengthSeconds.load();
    const double position = deck.positionSeconds.load();
    const auto track = deck.getLoadedTrack(); // held for the whole tick
    const std::int64_t trackId = trackIdOf (track.get());
    const bool loaded = deckreadout::isLoaded (s);
    const bool gridded = loaded && deck.trackBpm.load() > 0.0;

    ejectButton.setEnabled (track != nullptr);
    applyDisplayType (jogfx::displayType.load());

    if ((int) s != shownDeckState)
    {
        shownDeckState = (int) s;
        repaint();
    }

    // A new track (or none).
    if (track.get() != shownTrack)
    {
        flushPendingStateSave();
        shownTrack = track.get();
        playCounted = false;
        seenStateRevision = deck.cueChangeCount.load();
        if (stemView != nullptr)
            stemView->trackChanged();
        jogDisplay.setCoverTrack (trackId);
        if (trackId > 0)
            library.getCoverThumbnail (trackId, [display = juce::Component::SafePointer<CircularDeckDisplay> (&jogDisplay),
                                                 trackId] (juce::Image image) {
                if (display != nullptr)
                    display->setCoverImage (image, trackId);
            });
    }

    // Each load counts one play, the first time it plays.
    if (s == Deck::State::Playing && ! playCounted && trackId > 0)
    {
        playCounted = true;
        library.recordPlay (trackId);
    }

    // Cue and loop edits are stored once, 600 ms after the last one.
    const int revision = deck.cueChangeCount.load();
    const auto nowMs = (std::uint32_t) (std::int64_t) viewclock::nowMs();
    if (revision != seenStateRevision)
    {
        seenStateRevision = revision;
        stateSavePending = true;
        stateSaveDueMs = nowMs + stateSaveDelayMs;
    }
    else if (stateSavePending && (std::int32_t) (nowMs - stateSaveDueMs) >= 0)
    {
        stateSavePending = false;
        if (trackId > 0)
            library.saveDeckState (trackId, deck.getPersistableState());
    }
    if (stateSavePending)
    {
        // Kept for a flush should the track change or the panel go before the save is due.
        pendingState = deck.getPersistableState();
        pendingStateTrackId = trackId;
    }

    refreshTexts (track.get(), s, length, position);

    playButton.setEnabled (loaded);
    cueButton.setEnabled (loaded);
    playButton.setToggleState (s == Deck::State::Playing, juce::dontSendNotification);
    cueButton.setToggleState (s == Deck::State::CueHeld, juce::dontSendNotification);
    refreshPlayPulse (loaded && s != Deck::State::Playing);

    syncButton.setEnabled (gridded);
    syncButton.setToggleState (deck.syncEnabled.load(), juce::dontSendNotification);
    refreshSyncWarning (s);
    syncIndicator.setEnabled (gridded);
    syncIndicator.setToggleState (deck.syncEnabled.load(), juce::dontSendNotification);
    masterIndicator.setToggleState (deckIndex == engine.masterDeckIndex.load(), juce::dontSendNotification);
    keyLockButton.setEnabled (loaded);
    keyButton.setEnabled (loaded);
    keyShiftButton.setEnabled (loaded);
    keyLockButton.setToggleState (deck.keyLockEnabled.load(), juce::dontSendNotification);
    quantizeButton.setEnabled (deck.trackBpm.load() > 0.0);
    quantizeButton.setToggleState (deck.quantizeEnabled.load(), juce::dontSendNotification);
    slipButton.setEnabled (loaded);
    slipButton.setToggleState (deck.slipEnabled.load(), juce::dontSendNotification);

    refreshTempoAndSync (loaded);

    // Grid editing follows its track and ends with it.
    if (gridEditActive)
    {
        followGridEdit (track.get());
        if (! gridded || track.get() != gridEditTrack)
        {
            gridEditActive = false;
            endGridEdit();
            if (onGridEditChanged)
                onGridEditChanged (false);
        }
    }

    refreshLoops (loaded, gridded);

    for (auto* pad : hotcuePads)
        pad->refresh();
}

//==============================================================================
void DeckPanel::refreshPlayPulse (bool attention)
{
    // Ten pulses call the eye to a track that waits. Then, while no deck plays, the pulse rests:
    // a window where nothing moves draws nothing (with OpenGL each pulse is a whole frame).
    constexpr double movingMs = 10 * 1100.0;
    const double now = viewclock::nowMs();
    if (attention && ! playButton.attention)
        attentionSinceMs = now;
    bool anyPlaying = false;
    for (int d = 0; d < 4; ++d)
        anyPlaying = anyPlaying || engine.getDeck (d).state.load() == Deck::State::Playing;
    const bool resting = ! (attention && (anyPlaying || now - attentionSinceMs < movingMs));
    if (! resting || attention != playButton.attention || resting != playButton.pulseResting)
        playButton.repaint();
    playButton.attention = attention;
    playButton.pulseResting = resting;
}

void DeckPanel::applyDisplayType (int type)
{
    if (type == shownDisplayType)
        return;
    shownDisplayType = type;
    if (deckMode == 0)
    {
        jogDisplay.setVisible (type != 1);
        lcdDisplay.setVisible (type == 1);
    }
}

void DeckPanel::refreshTexts (const LoadedTrack* track, Deck::State s, double length, double position)
{
    auto& shown = shownTexts;
    const int language = (int) i18n::Localization::get().current;
    if (! shown.valid || language != shown.language)
    {
        shown = {};
        shown.language = language;
        shown.valid = true;
        if (masterIndicator.getButtonText() != tr ("MASTER"))
            masterIndicator.setButtonText (tr ("MASTER"));
    }

    if (track != shown.track || (int) s != shown.state)
    {
        shown.track = track;
        shown.state = (int) s;
        if (track != nullptr)
        {
            const auto& name = track->title;
            const int dash = name.indexOf (" - ");
            titleLabel.setText (dash >= 0 ? name.substring (dash + 3).trim() : name.trim(), juce::dontSendNotification);
            artistLabel.setText (dash >= 0 ? name.substring (0, dash).trim() : juce::String(), juce::dontSendNotification);
            artistLabel.setColour (juce::Label::textColourId, PanelFace::readableOn (tokens::textSecondary));
        }
        else if (s == Deck::State::LoadFailed)
        {
            // A file that is not there (a drive not mounted) is named, so the DJ knows which.
            const auto& asked = deck.getRequestedFile();
            const bool gone = asked != juce::File() && ! asked.existsAsFile();
            titleLabel.setText (gone ? asked.getFileNameWithoutExtension() : tr ("Ladefehler"), juce::dontSendNotification);
            artistLabel.setText (gone ? tr ("Datei nicht gefunden") : tr (deck.getLoadError()), juce::dontSendNotification);
            artistLabel.setColour (juce::Label::textColourId, PanelFace::readableOn (tokens::accentDanger));
        }
        else if (s == Deck::State::Loading)
        {
            artistLabel.setText (tr ("LÄDT..."), juce::dontSendNotification);
            artistLabel.setColour (juce::Label::textColourId, PanelFace::readableOn (tokens::accentWarning));
        }
        else
        {
            titleLabel.setText (tr ("Kein Track"), juce::dontSendNotification);
            artistLabel.setText ({}, juce::dontSendNotification);
        }
    }

    // The remaining time shows whole seconds: its text changes once a second.
    const double remaining = length - position;
    const juce::int64 remainSeconds = length <= 0.0 ? -1 : (remaining > 0.0 ? (juce::int64) remaining : 0);
    if (remainSeconds != shown.remainSeconds)
    {
        shown.remainSeconds = remainSeconds;
        remainLabel.setText (remainSeconds < 0 ? juce::String ("--:--") : "-" + deckreadout::minutesSeconds (remaining),
                             juce::dontSendNotification);
    }
    const bool warn = length > 0.0 && s == Deck::State::Playing && remaining <= deckwarn::warnSeconds.load();
    const auto colour = ! warn ? tokens::textPrimary
                               : PanelFace::readableOn (deckreadout::blinkWhite (viewclock::nowMs()) ? juce::Colours::white : tokens::accentDanger);
    remainLabel.setColour (juce::Label::textColourId, colour);

    // While the tempo is typed in, the editor keeps what is typed; afterwards it shows the deck's again.
    const double bpm = deck.currentBpm.load();
    if (bpmEditor.hasKeyboardFocus (true))
        shown.bpmEdited = true;
    else if (bpm != shown.bpm || shown.bpmEdited)
    {
        shown.bpm = bpm;
        shown.bpmEdited = false;
        bpmEditor.setText (bpm > 0.0 ? juce::String (bpm, 2) : juce::String(), false);
    }
    bpmEditor.setEnabled (bpm > 0.0);

    if (length != shown.length)
    {
        shown.length = length;
        lengthLabel.setText (length > 0.0 ? deckreadout::minutesSeconds (length) : juce::String(), juce::dontSendNotification);
    }

    const double range = deck.pitchRangePercent.load();
    if (range != shown.range)
    {
        shown.range = range;
        rangeLabel.setText (deckreadout::pitchRangeChip (range), juce::dontSendNotification);
    }

    const int shift = deck.keyShiftSemitones.load();
    if (deck.keyText != shown.key || shift != shown.shift || keyButton.getButtonText().isEmpty())
    {
        shown.key = deck.keyText;
        shown.shift = shift;
        keyLabel.setText (deck.keyText, juce::dontSendNotification);
        keyButton.setButtonText ((deck.keyText.isEmpty() ? utf8 ("–") : deck.keyText) + utf8 (" ▾"));
        keyShiftButton.setButtonText ((shift > 0 ? "+" + juce::String (shift) : (shift == 0 ? utf8 ("±0") : juce::String (shift)))
                                      + utf8 (" ▾"));
    }
}

//==============================================================================
void DeckPanel::refreshSyncWarning (Deck::State s)
{
    int warning = 0;
    const auto& master = engine.getDeck (engine.masterDeckIndex.load());
    if (deck.syncEnabled.load() && s == Deck::State::Playing && deck.trackBpm.load() > 0.0 && &master != &deck
        && master.state.load() == Deck::State::Playing && master.trackBpm.load() > 0.0)
        warning = BeatPhaseMeter::offsetAlarm (deck.beatPhase.load(), master.beatPhase.load(), deck.barPhase.load(),
                                               master.barPhase.load(),
                                               BeatPhaseMeter::foldBetween (deck.currentBpm.load(), master.currentBpm.load()));
    if (warning == syncWarning)
        return;

    static const char* const tooltips[3] = { i18n::mark ("Tempo und Beatphase dem Master-Deck angleichen"),
                                             i18n::mark ("Bar-Versatz — SYNC erneut drücken, um die Takt-Phase auszurichten"),
                                             i18n::mark ("Beat-Versatz zu groß — SYNC erneut drücken") };
    syncWarning = warning;
    syncButton.setTooltip (tr (tooltips[warning]));
    repaint();
}

void DeckPanel::refreshTempoAndSync (bool loaded)
{
    const bool syncOn = deck.syncEnabled.load();
    const double range = deck.pitchRangePercent.load();

    if (syncOn)
    {
        syncedRatio = deck.appliedRatio.load();
        pitchSetsWhileSynced = deck.pitchSetCount.load();
        wasSynced = true;
    }
    else
    {
        if (wasSynced && deck.pitchSetCount.load() != pitchSetsWhileSynced)
        {
            // Whoever switched SYNC off also set the tempo (the automatic DJ handing the master
            // over sets the set's tempo): that tempo holds, the synced one is not written back.
            bendFactor = 1.0;
            wasSynced = false;
        }
        else if (wasSynced)
        {
            // SYNC went off: keep the synced tempo as the manual one, or go back to the track's.
            const double q = syncopts::syncOffBehaviour.load() == 0 ? (syncedRatio > 0.0 ? syncedRatio : deck.appliedRatio.load())
                                                                      : 1.0;
            deck.setPitchRatio (q);
            bendFactor = 1.0;
            pitchSlider.setValue (faderFor (q, range), juce::dontSendNotification);
            wasSynced = false;
        }
        if (bendFactor == 1.0 && ! pitchSlider.isMouseButtonDown())
        {
            // Changes made elsewhere (MIDI, the range menu, automatic mixing) show on the fader.
            const double v = faderFor (deck.pitchRatio.load(), range);
            if (std::abs (pitchSlider.getValue() - v) > 0.0001)
                pitchSlider.setValue (v, juce::dontSendNotification);
        }
    }
    pitchSlider.setEnabled (! syncOn);
    bendDownButton.setEnabled (! syncOn && loaded);
    bendUpButton.setEnabled (! syncOn && loaded);
}

void DeckPanel::refreshLoops (bool loaded, bool gridded)
{
    for (juce::Component* c : std::initializer_list<juce::Component*> { &loopSizeDownButton, &loopSizeUpButton, &loopSizeButton,
                                                                       &jumpBack4Button, &jumpBackButton, &jumpSizeButton,
                                                                       &jumpForwardButton, &jumpForward4Button })
        c->setEnabled (gridded);
    for (auto& b : autoLoopButtons)
        b.setEnabled (gridded);

    // The loop size follows the deck (a size set elsewhere selects the nearest entry).
    const double deckSize = deck.autoLoopBeats.load();
    if (std::abs (deckSize - loopSizeBeats (loopSizeIndex)) > 1.0e-9)
    {
        int nearest = 0;
        for (int i = 1; i <= 10; ++i)
            if (std::abs (loopSizeBeats (i) - deckSize) < std::abs (loopSizeBeats (nearest) - deckSize))
                nearest = i;
        loopSizeIndex = nearest;
        loopSizeButton.setButtonText (loopSizeLabel (loopSizeBeats (nearest)) + utf8 (" ▾"));
    }

    const double bpm = deck.trackBpm.load();
    const double in = deck.loopInSeconds.load(), out = deck.loopOutSeconds.load();
    const bool valid = in >= 0.0 && out > in;
    const double beats = bpm > 0.0 && valid ? (out - in) * bpm / 60.0 : 0.0;
    const bool active = deck.loopActive.load();
    for (int i = 0; i < 5; ++i)
    {
        auto& b = autoLoopButtons[i];
        const double size = loopSizeBeats (i + 5);
        b.setColour (juce::TextButton::textColourOffId, i + 5 == loopSizeIndex ? tokens::accentPrimary : tokens::textPrimary);
        b.setToggleState (active && beats > 0.0 && std::abs (beats - size) < 0.1 * size, juce::dontSendNotification);
    }

    loopInButton.setEnabled (loaded);
    loopOutButton.setEnabled (loaded && in >= 0.0);
    loopActiveButton.setEnabled (loaded && (valid || bpm > 0.0));
    loopActiveButton.setToggleState (active, juce::dontSendNotification);
    loopDoubleButton.setEnabled (loaded && valid);
}

//==============================================================================
// What waits to be stored when editing or a save is cut short

void DeckPanel::flushPendingStateSave()
{
    if (stateSavePending && pendingStateTrackId > 0)
        library.saveDeckState (pendingStateTrackId, pendingState);
    stateSavePending = false;
}

void DeckPanel::followGridEdit (const LoadedTrack* track)
{
    if (track == nullptr || track != gridEditTrack || ! deckreadout::isLoaded (deck.state.load()))
        return;
    gridEditBpm = deck.trackBpm.load();
    gridEditAnchor = deck.gridAnchorSeconds.load();
    gridEditDownbeat = deck.downbeatSeconds.load();
}

void DeckPanel::endGridEdit()
{
    followGridEdit (deck.getLoadedTrack().get());
    if (gridEditTrackId > 0 && gridEditBpm > 0.0)
        library.saveBeatgrid (gridEditTrackId, gridEditBpm, gridEditAnchor, gridEditDownbeat);
    gridEditTrack = nullptr;
    gridEditTrackId = 0;
    gridEditBpm = 0.0;
}
