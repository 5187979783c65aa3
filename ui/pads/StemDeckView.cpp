/*
 * Shows and controls the four stems of one deck. The mix controls compute gain, pan, playback and
 * effect target and write them straight into the deck, then save themselves if a settings file is
 * attached. Stem audio reaches the view by its own request (computeStems, then onStemsReady) or by
 * taking over what the deck already has installed; meanwhile it can also mirror a request started
 * elsewhere. The member state ties this together: 0 none, 1 computing, 2 loading from cache, 3
 * ready, 4 failed. A 30 Hz tick reconciles it with the deck, and trackChanged must run on a new
 * track so that late callbacks are ignored.
 */
#include "ui/pads/StemDeckView.h"

#include "analysis/StemRequests.h"

#include "core/SafeNumber.h"
#include "look/GeneralOptions.h"
#include "look/Localization.h"
#include "look/MixerOptions.h"
#include "look/Tokens.h"
#include "look/ZelLookAndFeel.h"

#include <cmath>
#include <limits>

namespace
{
juce::String tr (const char* germanUtf8) { return i18n::Localization::get().translate (germanUtf8); }

// The order is fixed: the index selects the row, the deck's gain and pan slot and the saved key,
// the effect box uses index + 1 as its item ID, and applyStemGains relies on 0 being the vocals.
constexpr const char* stemNames[4] { "VOCALS", "DRUMS", "BASS", "MELODY" };

// Rounds to the nearest whole percent: 1.25 gives "125%", 0.666 gives "67%".
juce::String percent (double value) { return juce::String ((int) std::lround (100.0 * value)) + "%"; }
} // namespace

// Keeps pointers into the engine that are used up to the destructor, so the engine has to outlive
// the view. Start values are set without notification; nothing is written to the deck or to a file
// during construction.
StemDeckView::StemDeckView (AudioEngine& e, int index, juce::Colour colour)
    : engine (e), deckIndex (index), deckColour (colour), deck (&e.getDeck (index)), stemEngine (&e.stemEngine)
{
    for (int i = 0; i < 4; ++i)
    {
        auto& r = rows[(size_t) i];
        r.nameLabel.setText (stemNames[i], juce::dontSendNotification);
        r.nameLabel.setFont (juce::Font (12.0f, juce::Font::bold));
        r.nameLabel.setJustificationType (juce::Justification::centredLeft);

        r.valueLabel.setText ("100%", juce::dontSendNotification);
        r.valueLabel.setFont (juce::Font (11.0f, juce::Font::bold));
        r.valueLabel.setColour (juce::Label::textColourId, tokens::textPrimary);
        r.valueLabel.setJustificationType (juce::Justification::centredRight);

        // Solo and mute differ only in tooltip and lit colour. A click flips the toggle state
        // before onClick runs, so controlChanged already reads the new state.
        for (auto [button, tip, on] : { std::tuple { &r.soloButton, i18n::mark ("Solo"), tokens::accentWarning },
                                        std::tuple { &r.muteButton, i18n::mark ("Mute"), tokens::accentDanger } })
        {
            button->setClickingTogglesState (true);
            button->setTooltip (tr (tip));
            button->setColour (juce::TextButton::buttonColourId, tokens::backgroundPanel);
            button->setColour (juce::TextButton::buttonOnColourId, on);
            button->setColour (juce::TextButton::textColourOffId, tokens::textSecondary);
            button->setColour (juce::TextButton::textColourOnId, juce::Colours::black);
            button->onClick = [this] { controlChanged(); };
        }

        r.panKnob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        r.panKnob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        // -1 is one side, 0 the centre and 1 the other side; a double-click returns to the centre.
        r.panKnob.setRange (-1.0, 1.0);
        r.panKnob.setValue (0.0, juce::dontSendNotification);
        r.panKnob.setDoubleClickReturnValue (true, 0.0);
        r.panKnob.getProperties().set (faderknobopts::typeProperty, 7);
        r.panKnob.setTooltip (tr ("Pan"));
        r.panKnob.onValueChange = [this] { controlChanged(); };

        r.volumeSlider.setSliderStyle (juce::Slider::LinearHorizontal);
        r.volumeSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        r.volumeSlider.setRange (0.0, 1.25);
        r.volumeSlider.setValue (1.0, juce::dontSendNotification);
        r.volumeSlider.setDoubleClickReturnValue (true, 1.0);
        r.volumeSlider.setTooltip (tr ("Volume"));
        // The stem index is captured by value because the callback outlives the loop. The label is
        // updated here since a slider without a text box shows no number itself.
        r.volumeSlider.onValueChange = [this, i]
        {
            showVolume (i, rows[(size_t) i].volumeSlider.getValue());
            controlChanged();
        };

        for (juce::Component* c : std::initializer_list<juce::Component*> { &r.nameLabel, &r.valueLabel, &r.soloButton, &r.muteButton,
                                                                            &r.panKnob, &r.volumeSlider })
            addAndMakeVisible (*c);
    }

    for (auto [label, text] : { std::pair { &modeLabel, i18n::mark ("STEM MODE") }, std::pair { &masterLabel, i18n::mark ("MASTER") }, std::pair { &fxLabel, i18n::mark ("STEM FX") } })
    {
        label->setText (tr (text), juce::dontSendNotification);
        label->setFont (juce::Font (10.0f, juce::Font::bold));
        label->setColour (juce::Label::textColourId, tokens::textSecondary);
        label->setJustificationType (juce::Justification::centredLeft);
        addAndMakeVisible (*label);
    }

    // The item IDs are the mode numbers that applyStemGains tests and the settings file stores, so
    // renumbering them would change the meaning of saved settings.
    modeBox.addItem (tr ("SEPARATE"), 1);
    modeBox.addItem (tr ("INSTRUMENTAL"), 2);
    modeBox.addItem (tr ("ACAPELLA"), 3);
    modeBox.addItem (tr ("MIX (aus)"), 4);
    modeBox.setSelectedId (1, juce::dontSendNotification);
    modeBox.onChange = [this]
    {
        // A combo box reports ID 0 when nothing is selected; the limit turns that into mode 1.
        mode = juce::jlimit (1, 4, modeBox.getSelectedId());
        controlChanged();
    };
    addAndMakeVisible (modeBox);

    masterSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    masterSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    masterSlider.setRange (0.0, 1.25);
    masterSlider.setValue (1.0, juce::dontSendNotification);
    masterSlider.setDoubleClickReturnValue (true, 1.0);
    masterSlider.setColour (juce::Slider::trackColourId, deckColour);
    masterSlider.setColour (juce::Slider::thumbColourId, deckColour.brighter (0.3f));
    // The master value is held apart from the slider because loadState can give it a value outside
    // the slider's range. The first move of the slider replaces it with one from 0 to 1.25.
    masterSlider.onValueChange = [this]
    {
        master = (float) masterSlider.getValue();
        controlChanged();
    };
    addAndMakeVisible (masterSlider);

    for (int i = 0; i < 4; ++i)
        fxTargetBox.addItem (stemNames[i], i + 1);
    fxTargetBox.setSelectedId (1, juce::dontSendNotification);
    // The effect target does not enter the gains, so the two effect controls call applyStemFx and
    // store directly instead of controlChanged.
    fxTargetBox.onChange = [this]
    {
        applyStemFx();
        store();
    };
    addAndMakeVisible (fxTargetBox);

    fxOnButton.setClickingTogglesState (true);
    fxOnButton.setColour (juce::TextButton::buttonOnColourId, tokens::accentPrimary);
    fxOnButton.setColour (juce::TextButton::textColourOnId, juce::Colours::black);
    fxOnButton.onClick = [this]
    {
        applyStemFx();
        store();
    };
    addAndMakeVisible (fxOnButton);

    computeButton.setButtonText (tr ("Stems berechnen"));
    computeButton.setColour (juce::TextButton::buttonColourId, deckColour.withAlpha (0.35f));
    computeButton.onClick = [this] { computeStems(); };
    addAndMakeVisible (computeButton);

    statusLabel.setFont (juce::Font (10.0f));
    statusLabel.setColour (juce::Label::textColourId, tokens::textSecondary);
    statusLabel.setJustificationType (juce::Justification::centred);
    statusLabel.setText (tr ("Keine Stems"), juce::dontSendNotification);
    addAndMakeVisible (statusLabel);

    refreshStemColours();
    // The tick also takes over the deck's stems and drops them when the deck lets them go,
    // behind the deck's other views too; only its drawing waits until the view shows.
    setCalledWhileHidden (true);
    startTimerHz (30);
}

StemDeckView::~StemDeckView()
{
    // The timer stops first so that no tick runs during teardown. A callback that still arrives
    // after destruction finds the weak reference taken in computeStems empty and does nothing.
    stopTimer();
    stemEngine->cancelDeck (deckIndex);
}

//==============================================================================
void StemDeckView::store()
{
    // Without an attached file, changes still act on the deck but are not kept.
    if (settings != nullptr)
        saveState (settings);
}

void StemDeckView::controlChanged()
{
    applyStemGains();
    store();
}

// Needed as a separate step because setting a slider without notification skips its callback;
// loadState and the monitor part of tick therefore call this themselves.
void StemDeckView::showVolume (int stem, double value)
{
    rows[(size_t) stem].valueLabel.setText (percent (value), juce::dontSendNotification);
}

void StemDeckView::setStatus (const juce::String& text)
{
    // Also asks for a repaint of the whole view, so callers that have just changed state or
    // progress need no repaint of their own.
    statusLabel.setText (text, juce::dontSendNotification);
    repaint();
}

void StemDeckView::applyStemGains()
{
    // In monitor mode the sliders follow the deck's gains (see tick). Writing them back here would
    // overwrite the values being watched, so neither gains, pans nor the playback flag are
    // touched.
    if (monitorMode)
        return;
    // One lit solo button silences the rows without solo. This has to be known before the loop
    // below, since a later row can silence an earlier one.
    bool anySolo = false;
    for (auto& r : rows)
        anySolo = anySolo || r.soloButton.getToggleState();
    for (int i = 0; i < 4; ++i)
    {
        const auto& r = rows[(size_t) i];
        float modeFactor = 1.0f;
        // Mode 2 removes the vocals and mode 3 keeps only them; modes 1 and 4 leave the gains
        // alone. The factor also applies to soloed rows: in mode 2 with only the vocals soloed,
        // all four gains are 0.
        if (mode == 2)
            modeFactor = i == 0 ? 0.0f : 1.0f;
        else if (mode == 3)
            modeFactor = i == 0 ? 1.0f : 0.0f;
        // Mute wins over solo. With drums soloed at 0.8, master 1.25 and mode 1, the drums get 0.8
        // × 1.25 = 1.0 and the others 0. The sliders alone reach at most 1.25 × 1.25 = 1.5625, so
        // the limit of 4 matters only for a larger master from the settings: 1.25 × 5 = 6.25
        // becomes 4.
        float gain = 0.0f;
        if (! r.muteButton.getToggleState() && ! (anySolo && ! r.soloButton.getToggleState()))
            gain = juce::jlimit (0.0f, 4.0f, (float) r.volumeSlider.getValue() * master * modeFactor);
        deck->stemGain[i].exchange (gain);
        deck->stemPan[i].exchange (juce::jlimit (-1.0f, 1.0f, (float) r.panKnob.getValue()));
    }
    // Stems play only while the view is active, the mode is not 4 and the deck reports its stems
    // ready. Otherwise this switches them off, which is why onStemsReady needs a further step
    // after calling this method.
    deck->stemPlaybackEnabled.exchange (active && mode != 4 && deck->stemsReady.load());
}

void StemDeckView::applyStemFx()
{
    // Item IDs 1 to 4 become stem indices 0 to 3; -1 tells the deck that no stem is targeted,
    // which is also the result when the button is off.
    const int target = fxTargetBox.getSelectedId() - 1;
    deck->stemFxTarget.exchange (fxOnButton.getToggleState() && target >= 0 && target <= 3 ? target : -1);
}

//==============================================================================
bool StemDeckView::trackHasCache() const
{
    // No track or an empty one counts as not cached, and the engine is not asked.
    const auto track = deck->getLoadedTrack();
    return track != nullptr && track->lengthSamples > 0 && stemEngine->hasCache (*track);
}

// Starts a request of the view's own for the loaded track. The button stays disabled until the
// stems arrive, an error is reported, the track changes or tick finds that the job has ended.
void StemDeckView::computeStems()
{
    const auto track = deck->getLoadedTrack();
    if (track == nullptr || track->lengthSamples <= 0)
    {
        state = 4;
        setStatus (tr ("Kein Track geladen"));
        return;
    }

    state = 1;
    computeButton.setEnabled (false);
    setStatus (tr ("Berechne Stems…"));

    juce::WeakReference<StemDeckView> safe (this);
    // Both numbers are copied now and compared when a callback arrives. If the deck's counter
    // stands at 7, this request is number 8: a later request makes it 9, and callbacks of number 8
    // are then dropped.
    const int epoch = trackEpoch;
    const int count = stemrequests::count (deckIndex) + 1; // this request's number
    // A callback counts only while the view still lives, no track change came since and no
    // later request for the deck superseded it (callbacks already posted still arrive).
    auto current = [safe, epoch, count]() -> StemDeckView*
    {
        auto* v = safe.get();
        return v != nullptr && v->trackEpoch == epoch && stemrequests::count (v->deckIndex) == count ? v : nullptr;
    };

    StemEngine::Callbacks callbacks;
    // The percentage is cut off, not rounded: 0.456 shows as 45%.
    callbacks.onProgress = [current] (float p)
    {
        if (auto* v = current())
        {
            v->progress = p;
            v->setStatus (tr ("Berechne Stems… ") + juce::String ((int) (p * 100.0f)) + "%");
        }
    };
    callbacks.onReady = [current] (std::shared_ptr<juce::AudioBuffer<float>> buffer)
    {
        if (auto* v = current())
            v->onStemsReady (std::move (buffer), true);
    };
    // A failed request leaves stems the view already holds in place and enables the button for
    // another try.
    callbacks.onError = [current] (juce::String text)
    {
        if (auto* v = current())
        {
            v->state = 4;
            v->computeButton.setEnabled (true);
            v->setStatus (text);
        }
    };
    // Replaces the state 1 assumed above by 2 when the stems come from the cache, so the status
    // text matches the work being done.
    callbacks.onStarted = [current] (bool fromCache)
    {
        if (auto* v = current())
        {
            v->state = fromCache ? 2 : 1;
            v->setStatus (fromCache ? tr ("Lade aus Cache…") : tr ("Berechne Stems…"));
        }
    };

    stemEngine->requestForDeck (deckIndex, track, std::move (callbacks));
    // Marks the latest request as the view's own. followOtherRequest compares against this number
    // and would otherwise treat it as someone else's.
    requestCount = count;
}

void StemDeckView::onStemsReady (std::shared_ptr<juce::AudioBuffer<float>> buffer, bool startPlayback)
{
    // A missing buffer or one with fewer than 8 channels counts as a failed separation. The check
    // comes before the assignment below, so earlier stems are not replaced by an unusable buffer.
    if (buffer == nullptr || buffer->getNumChannels() < 8)
    {
        state = 4;
        computeButton.setEnabled (true);
        setStatus (tr ("Fehler bei der Trennung"));
        return;
    }

    // The member is set first because computePeaks takes no argument and works on what the view
    // holds.
    stems = std::move (buffer);
    computePeaks();

    // In monitor mode the view keeps the buffer for itself and does not install it or change the
    // deck's mix.
    if (! monitorMode)
    {
        deck->installStems (stems);
        applyStemGains();
        applyStemFx();
        // After the gain step: the deck takes the buffer up only at its next block, so
        // stemsReady is still false here and the gain step alone would leave stems off.
        if (startPlayback && active && mode != 4)
            deck->stemPlaybackEnabled.exchange (true);
    }

    // The view counts as ready although the deck may not have taken the buffer up yet;
    // stemsAwaitingDeck keeps tick from dropping it in that interval.
    state = 3;
    progress = 1.0f;
    computeButton.setEnabled (true);
    computeButton.setButtonText (tr ("Neu berechnen"));
    setStatus (tr ("Stems bereit (DSP)"));
}

// Called at construction and again by tick when the colour options' generation number changes.
void StemDeckView::refreshStemColours()
{
    for (int i = 0; i < 4; ++i)
    {
        const juce::Colour c (padstemsopts::stemColour[(size_t) i].load());
        auto& r = rows[(size_t) i];
        // The name lies on the panel's colour (its tile): a light stem colour on a light design
        // takes a darker shade.
        r.nameLabel.setColour (juce::Label::textColourId, ZelLookAndFeel::readableShadeOn (c, tokens::backgroundPanel));
        r.panKnob.setColour (juce::Slider::rotarySliderFillColourId, c);
        r.volumeSlider.setColour (juce::Slider::trackColourId, c);
        r.volumeSlider.setColour (juce::Slider::thumbColourId, c.brighter (0.3f));
    }
    repaint();
}

//==============================================================================
void StemDeckView::setActive (bool shouldBeActive)
{
    // Set before anything else because applyStemGains and onStemsReady read it to decide whether
    // stems may play.
    active = shouldBeActive;
    setVisible (shouldBeActive);
    if (active)
    {
        // Stems the deck already plays, or a request another requester runs for its track,
        // are shown as they are: a second request would only cancel theirs.
        if (stems == nullptr && ! adoptDeckStems() && ! followOtherRequest()
            && (trackHasCache() || deck->stemsReady.load() || stemopts::alwaysGenerateOnLoad.load()))
            computeStems();
        // Applied even if no request was needed, because leaving the view had switched stem
        // playback off; for stems already in the deck this switches it on again, unless the mode
        // is 4.
        if (! monitorMode)
        {
            applyStemGains();
            applyStemFx();
        }
    }
    else if (! monitorMode)
    {
        // Only playback ends. The stems and the gains stay, so coming back needs no new request.
        deck->stemPlaybackEnabled.exchange (false);
    }
}

// Releases the view's share of the stems and the peaks derived from them; what the deck holds is
// untouched. Status text and progress are left to the caller.
void StemDeckView::dropStems()
{
    stems.reset();
    blockPeaksOf = nullptr;
    for (auto& p : peaks)
        p.clear();
    for (auto& p : blockPeaks)
        p.clear();
    state = 0;
    computeButton.setButtonText (tr ("Stems berechnen"));
}

void StemDeckView::trackChanged()
{
    // Raised first, so that callbacks of a request for the previous track no longer pass the check
    // in computeStems.
    ++trackEpoch;
    dropStems();
    progress = 0.0f;
    computeButton.setEnabled (true);
    setStatus (tr ("Keine Stems"));

    // The empty branch is deliberate: whichever of the two calls succeeds has already set state,
    // button and status, and no request of the view's own may follow.
    if (adoptDeckStems() || followOtherRequest())
    {
    }
    else if (trackHasCache())
    {
        // Cached stems are loaded at once only for an active view or with the option set.
        // Otherwise the status only mentions them, and setActive requests them when the view is
        // opened.
        if (active || stemopts::alwaysGenerateOnLoad.load())
            computeStems();
        else
            setStatus (tr ("Stems im Cache – berechnen zum Laden"));
    }
    else if (stemopts::alwaysGenerateOnLoad.load())
    {
        // Without a cache, a track change starts a computation only if the option asks for it;
        // otherwise it waits for the button.
        computeStems();
    }
    repaint();
}

// Takes over stems that the deck already has installed, whoever requested them. Returns true only
// when the buffer is new to the view, so the call on each idle tick does not compute the peaks
// again. Gains and playback are not changed.
bool StemDeckView::adoptDeckStems()
{
    auto installed = deck->getInstalledStems();
    if (installed == nullptr || installed == stems)
        return false;
    stems = std::move (installed);
    computePeaks();
    state = 3;
    progress = 1.0f;
    computeButton.setEnabled (true);
    computeButton.setButtonText (tr ("Neu berechnen"));
    setStatus (tr ("Stems bereit (DSP)"));
    return true;
}

bool StemDeckView::followOtherRequest()
{
    // Equal numbers mean that the latest request is the view's own, whose callbacks already report
    // to it.
    if (stemrequests::count (deckIndex) == requestCount)
        return false;
    const auto& latest = stemrequests::latest (deckIndex);
    const auto track = deck->getLoadedTrack();
    // A request for another track, or one whose track is gone, is not followed. The phase of a
    // followed request becomes the view's state unchanged, so the two share their numbering.
    if (latest.phase == 0 || track == nullptr || latest.track.lock() != track)
        return false;
    // Compared before state is overwritten. As tick asks 30 times a second, the status is set and
    // the view repainted only when phase or progress really differ, for example 0.30 to 0.31 while
    // computing; the result is true either way.
    const bool changed = state != latest.phase || (latest.phase == 1 && progress != latest.progress);
    state = latest.phase;
    computeButton.setEnabled (false);
    if (changed)
    {
        progress = latest.progress;
        if (state == 2)
            setStatus (tr ("Lade aus Cache…"));
        else if (progress > 0.0f)
            setStatus (tr ("Berechne Stems… ") + juce::String ((int) (progress * 100.0f)) + "%");
        else
            setStatus (tr ("Berechne Stems…"));
    }
    return true;
}

bool StemDeckView::stemsAwaitingDeck() const
{
    // True between installStems and the moment the deck takes the buffer up. Only the addresses
    // are compared.
    return stems != nullptr && deck->pendingStems.load() == stems.get();
}

void StemDeckView::timerCallback() { tick(); }

void StemDeckView::tick()
{
    const int gen = padstemsopts::gen.load();
    if (gen != colourGeneration)
    {
        colourGeneration = gen;
        refreshStemColours();
    }

    // While another requester's job runs for the deck's track, the view waits with it; once
    // that job has ended, the view shows what the deck holds.
    if (stemrequests::count (deckIndex) != requestCount && ! followOtherRequest() && (state == 1 || state == 2)
        && deck->pendingStems.load() == nullptr)
    {
        state = stems != nullptr ? 3 : 0;
        computeButton.setEnabled (true);
        setStatus (stems != nullptr ? tr ("Stems bereit (DSP)") : tr ("Keine Stems"));
    }
    // Not while busy: taking over the deck's present stems would set state to 3 and show "ready"
    // while a request is still running.
    if (state != 1 && state != 2)
        adoptDeckStems();

    // The deck no longer has these stems ready, and they are neither being replaced nor waiting to
    // be taken up, so the view lets go of them as well.
    if (stems != nullptr && ! deck->stemsReady.load() && state != 1 && state != 2 && ! stemsAwaitingDeck())
    {
        dropStems();
        setStatus (tr ("Keine Stems"));
    }

    if (monitorMode)
        for (int i = 0; i < 4; ++i)
        {
            // The display is limited to 0 to 1 here although the slider reaches 1.25, so a deck
            // gain of 1.1 shows as 100%. Differences up to 0.001 are ignored, and setting without
            // notification keeps controlChanged from running.
            const double v = juce::jlimit (0.0f, 1.0f, deck->stemGain[i].load());
            auto& slider = rows[(size_t) i].volumeSlider;
            if (std::abs (slider.getValue() - v) > 0.001)
            {
                slider.setValue (v, juce::dontSendNotification);
                showVolume (i, v);
            }
        }

    if (isShowing())
    {
        // A playing deck moves the playhead every tick; a still one repaints only on a change.
        const auto marks = readDeckMarks();
        if (marks.moving || ! (marks == shownMarks))
        {
            shownMarks = marks;
            repaint();
        }
    }
}

StemDeckView::DeckMarks StemDeckView::readDeckMarks() const
{
    // Collects what the lanes mark in one value, so tick can decide on a repaint with a single
    // comparison.
    DeckMarks m;
    m.length = deck->lengthSeconds.load();
    if (m.length <= 0.0)
        return m; // no track: the lanes show no marks, whatever the deck keeps
    const auto p = deck->readPosition();
    m.position = p.seconds;
    m.moving = p.speed > 0.0;
    m.loopActive = deck->loopActive.load();
    m.loopIn = deck->loopInSeconds.load();
    m.loopOut = deck->loopOutSeconds.load();
    m.cue = deck->cueSeconds.load();
    for (int k = 0; k < 8; ++k)
        m.hotcues[(size_t) k] = deck->getHotcueSeconds (k);
    return m;
}

//==============================================================================
void StemDeckView::loadState (juce::PropertiesFile* file)
{
    // Assigned before the null check, so passing null also ends later saves.
    settings = file;
    if (file == nullptr)
        return;
    // Keys begin with the deck index and per-stem ones end with the stem index: deck 0 uses
    // "stemDeck0Mode" and, for its bass volume, "stemDeck0Vol2". saveState has to build the same
    // names.
    const juce::String p = "stemDeck" + juce::String (deckIndex);

    // A stored 9 becomes 4 and a missing value 1. The controls are set without notification
    // throughout, so loading neither writes to the file nor changes the deck; the values reach it
    // with the next applyStemGains or applyStemFx.
    mode = juce::jlimit (1, 4, safenumber::intValue (*file, p + "Mode", 1));
    modeBox.setSelectedId (mode, juce::dontSendNotification);
    // Kept unlimited as stored, but within float so the conversion is defined.
    master = (float) safenumber::parseDouble (file->getValue (p + "Master"), -std::numeric_limits<float>::max(),
                                              std::numeric_limits<float>::max())
                 .value_or (1.0);
    // The slider confines itself to its range while master does not: a stored 2.0 puts the slider
    // at 1.25, yet the gains use 2.0 until the slider is moved.
    masterSlider.setValue (master, juce::dontSendNotification);
    for (int i = 0; i < 4; ++i)
    {
        auto& r = rows[(size_t) i];
        const double volume = safenumber::doubleValue (*file, p + "Vol" + juce::String (i), 1.0);
        r.volumeSlider.setValue (volume, juce::dontSendNotification);
        showVolume (i, volume);
        r.panKnob.setValue (safenumber::doubleValue (*file, p + "Pan" + juce::String (i), 0.0), juce::dontSendNotification);
        r.soloButton.setToggleState (file->getBoolValue (p + "Solo" + juce::String (i), false), juce::dontSendNotification);
        r.muteButton.setToggleState (file->getBoolValue (p + "Mute" + juce::String (i), false), juce::dontSendNotification);
    }
    fxTargetBox.setSelectedId (juce::jlimit (1, 4, safenumber::intValue (*file, p + "FxTarget", 1)), juce::dontSendNotification);
    fxOnButton.setToggleState (file->getBoolValue (p + "FxOn", false), juce::dontSendNotification);
}

void StemDeckView::saveState (juce::PropertiesFile* file) const
{
    if (file == nullptr)
        return;
    const juce::String p = "stemDeck" + juce::String (deckIndex);
    file->setValue (p + "Mode", mode);
    // Saves the member, not the slider's position, so a master value beyond the slider's range
    // survives a load and save unchanged.
    file->setValue (p + "Master", (double) master);
    for (int i = 0; i < 4; ++i)
    {
        const auto& r = rows[(size_t) i];
        file->setValue (p + "Vol" + juce::String (i), r.volumeSlider.getValue());
        file->setValue (p + "Pan" + juce::String (i), r.panKnob.getValue());
        file->setValue (p + "Solo" + juce::String (i), r.soloButton.getToggleState());
        file->setValue (p + "Mute" + juce::String (i), r.muteButton.getToggleState());
    }
    // Stores the item ID from 1 to 4, not the stem index; loadState limits it to that same range.
    file->setValue (p + "FxTarget", fxTargetBox.getSelectedId());
    file->setValue (p + "FxOn", fxOnButton.getToggleState());
}
