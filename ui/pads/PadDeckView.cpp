/*
 * Runs a deck's 16 pads and their controls, which either drive eight hot cues or play samples from
 * one of four banks. A press goes from Pad through triggerPad() to the deck or the sampler;
 * content and playing state come back by polling, from the timer into updatePadFlags(). The
 * current bank lives in the sampler, while the view keeps the mode and, per bank and pad, a name
 * and a source path. Changes to controls and samples end in store(), which does nothing until
 * loadState() has supplied a settings file. Sample files are decoded asynchronously and reach
 * their pad only on success.
 */
#include "ui/pads/PadDeckView.h"

#include "core/SafeNumber.h"
#include "look/Localization.h"
#include "look/MixerOptions.h"
#include "look/Tokens.h"
#include "ui/pads/BuiltInPadKit.h"
#include "ui/picker/FolderPicker.h"

namespace
{
juce::String tr (const char* germanUtf8) { return i18n::Localization::get().translate (germanUtf8); }

juce::String key (int deckIndex, const char* suffix) { return "padDeck" + juce::String (deckIndex) + suffix; }

// Deck 0, kind "Src", bank 2, pad 5 gives "padDeck0Src_2_5". loadState() and saveState() both
// build their pad keys here, so a changed format would orphan stored pads.
juce::String padKey (int deckIndex, const char* kind, int bank, int pad)
{
    return key (deckIndex, kind) + "_" + juce::String (bank) + "_" + juce::String (pad);
}

struct KnobSpec
{
    const char* name;
    double min, max, defaultValue;
};

/** A knob's value as its label shows it while the knob is dragged: volume, filter and
    resonance in percent, pitch in semitones, pan as L or R and percent. */
juce::String knobValueText (int knob, double value)
{
    // Only the plus sign is added by hand, since a negative number brings its own minus: 2.5 reads
    // "+2.5".
    if (knob == 1)
        return (value > 0.0 ? "+" : "") + juce::String (value, 1);
    // Values within half a percent of the centre read "0" instead of "L0" or "R0"; -0.25 reads
    // "L25".
    if (knob == 2)
        return std::abs (value) < 0.005 ? juce::String ("0") : juce::String (value < 0.0 ? "L" : "R") + juce::String (juce::roundToInt (std::abs (value) * 100.0));
    return juce::String (juce::roundToInt (value * 100.0)) + "%";
}

// The row order is a contract: knobValueText() knows pitch as 1 and pan as 2, the constructor
// knows cutoff as 3, and its targets array and knobs() are walked with the same index.
constexpr KnobSpec knobSpecs[5] { { i18n::mark ("VOLUME"), 0.0, 1.5, 0.85 },
                                  { i18n::mark ("PITCH"), -12.0, 12.0, 0.0 },
                                  { i18n::mark ("PAN"), -1.0, 1.0, 0.0 },
                                  { i18n::mark ("FILTER"), 0.0, 1.0, 1.0 },
                                  { i18n::mark ("RESO"), 0.0, 1.0, 0.0 } };
} // namespace

//==============================================================================
PadDeckView::Pad::Pad (PadDeckView& o, int i) : owner (o), index (i) {}

void PadDeckView::Pad::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;
    if (e.mods.isRightButtonDown())
    {
        owner.showPadMenu (index);
        return;
    }
    owner.triggerPad (index, true);
    // Lights the pad at once instead of waiting for the next tick. That tick then sets lit from
    // the sampler, or to false in hot cue mode, where the light is just a short flash.
    if (! lit)
    {
        lit = true;
        repaint();
    }
}

void PadDeckView::Pad::mouseUp (const juce::MouseEvent& e)
{
    // A right press opens the menu or clears a cue and never triggers the pad, so its release must
    // not be passed on as a pad release.
    if (! isEnabled() || e.mods.isRightButtonDown())
        return;
    owner.triggerPad (index, false);
}

//==============================================================================
PadDeckView::PadDeckView (AudioEngine& e, int index, juce::Colour colour)
    : engine (e),
      deckIndex (index),
      deckColour (colour),
      sampler (&e.samplers[juce::jlimit (0, 3, index)]),
      deck (&e.getDeck (index))
{
    for (int i = 0; i < 16; ++i)
    {
        pads[(size_t) i] = std::make_unique<Pad> (*this, i);
        addAndMakeVisible (*pads[(size_t) i]);
    }

    const std::pair<juce::Label*, const char*> captions[] { { &modeLabel, "PAD MODE" }, { &bankLabel, "BANK" }, { &fxLabel, "PAD FX" } };
    for (auto [label, text] : captions)
    {
        label->setText (text, juce::dontSendNotification);
        label->setFont (juce::Font (10.0f, juce::Font::bold));
        label->setColour (juce::Label::textColourId, tokens::textSecondary);
        addAndMakeVisible (*label);
    }

    modeBox.addItem (tr ("HOT CUE"), 1);
    modeBox.addItem (tr ("SAMPLER"), 2);
    // Item ids are the mode plus one, because a ComboBox reserves id 0 for "nothing selected". The
    // handler subtracts one again, and its clamp turns an empty selection into mode 0.
    modeBox.setSelectedId (padMode + 1, juce::dontSendNotification);
    modeBox.onChange = [this]
    {
        padMode = juce::jlimit (0, 1, modeBox.getSelectedId() - 1);
        updateEnablement();
        refreshPads();
        store();
    };
    addAndMakeVisible (modeBox);

    fxBox.addItem (tr ("NONE"), 1);
    fxBox.addItem (tr ("Filter"), 2);
    fxBox.setSelectedId (1, juce::dontSendNotification);
    fxBox.onChange = [this]
    {
        // Switching the filter off writes 1.0, the top of the cutoff range, but leaves the knob
        // alone. With the knob at 0.4, choosing the filter again brings 0.4 back.
        sampler->cutoff = isFilterOn() ? (float) filterKnob.knob.getValue() : 1.0f;
        updateEnablement();
        store();
    };
    addAndMakeVisible (fxBox);

    bankLetter.setJustificationType (juce::Justification::centred);
    bankLetter.setFont (juce::Font (13.0f, juce::Font::bold));
    bankLetter.setColour (juce::Label::textColourId, tokens::textPrimary);
    bankLetter.setText ("A", juce::dontSendNotification);
    addAndMakeVisible (bankLetter);

    // Adding 3 modulo 4 steps down without going negative: bank 0 becomes 3, bank 3 becomes 2.
    bankDownButton.onClick = [this] { setBank ((getBank() + 3) % 4); };
    bankUpButton.onClick = [this] { setBank ((getBank() + 1) % 4); };
    addAndMakeVisible (bankDownButton);
    addAndMakeVisible (bankUpButton);

    packButton.setButtonText (tr ("Pack laden"));
    packButton.setTooltip (tr ("Mitgeliefertes Drum/FX-Set in die aktuelle Bank laden (leere Pads)"));
    packButton.onClick = [this] { generateBuiltInPack(); };
    addAndMakeVisible (packButton);

    // Same order as knobSpecs. The array ends with the constructor, so each handler below captures
    // its own copy of the pointer, which leads into the sampler.
    std::atomic<float>* targets[5] { &sampler->volume, &sampler->pitch, &sampler->pan, &sampler->cutoff, &sampler->resonance };
    for (int k = 0; k < 5; ++k)
    {
        auto& row = *knobs()[(size_t) k];
        const auto& spec = knobSpecs[k];
        row.knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        row.knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        row.knob.setColour (juce::Slider::rotarySliderFillColourId, deckColour);
        row.knob.setRange (spec.min, spec.max);
        // Set silently and before onValueChange exists, so building the view shows the default
        // without writing it to the sampler.
        row.knob.setValue (spec.defaultValue, juce::dontSendNotification);
        row.knob.setDoubleClickReturnValue (true, spec.defaultValue);
        auto* target = targets[k];
        const bool isCutoff = (k == 3);
        row.knob.textFromValueFunction = [k] (double value) { return knobValueText (k, value); };
        row.knob.onValueChange = [this, &row, target, isCutoff]
        {
            // With the filter off, turning the cutoff knob moves and stores only the knob. The
            // sampler keeps its 1.0 until the filter is chosen, when fxBox.onChange hands the
            // knob's value over.
            if (! isCutoff || isFilterOn())
                *target = (float) row.knob.getValue();
            // The label follows only a knob being dragged. A value set by loadState() or a double
            // click outside a drag leaves the name showing.
            if (draggedKnob == &row.knob)
                row.label.setText (row.knob.getTextFromValue (row.knob.getValue()), juce::dontSendNotification);
            // loadState() sets loading while it moves the knobs, so their handlers reach the
            // sampler without writing a half-read state back.
            if (! loading)
                store();
        };
        // While dragged, the knob's name gives way to its value.
        row.knob.onDragStart = [this, &row]
        {
            draggedKnob = &row.knob;
            row.label.setText (row.knob.getTextFromValue (row.knob.getValue()), juce::dontSendNotification);
        };
        row.knob.onDragEnd = [this, &row, name = spec.name]
        {
            draggedKnob = nullptr;
            row.label.setText (tr (name), juce::dontSendNotification);
        };
        row.label.setText (tr (spec.name), juce::dontSendNotification);
        row.label.setJustificationType (juce::Justification::centred);
        row.label.setFont (juce::Font (9.0f, juce::Font::bold));
        // Narrow knobs (a short deck) squeeze their names rather than cut them.
        row.label.setBorderSize (juce::BorderSize<int> (0));
        row.label.setMinimumHorizontalScale (0.6f);
        row.label.setColour (juce::Label::textColourId, tokens::textSecondary);
        addAndMakeVisible (row.knob);
        addAndMakeVisible (row.label);
    }

    updateEnablement();
    // Playing pads and hot cues can change without any call into this view, so their state is
    // polled 30 times a second.
    startTimerHz (30);
}

PadDeckView::~PadDeckView()
{
    // The tick reads the pads, the deck and the sampler, so it is stopped before the members are
    // torn down.
    stopTimer();
}

// The sampler holds the only copy of the current bank. The clamp keeps the result usable as an
// index into padNames and padSources, whatever value is stored there.
int PadDeckView::getBank() const noexcept { return juce::jlimit (0, 3, (int) sampler->currentBank.load()); }

void PadDeckView::setBank (int bank)
{
    // Written first, because refreshPads() and store() read the bank back through getBank(). The
    // value is not clamped here; callers pass 0 to 3, which the letter line turns into A to D.
    sampler->currentBank = bank;
    bankLetter.setText (juce::String::charToString ((juce::juce_wchar) ('A' + bank)), juce::dontSendNotification);
    refreshPads();
    store();
}

void PadDeckView::store()
{
    if (settingsFile != nullptr)
        saveState (settingsFile);
}

//==============================================================================
void PadDeckView::updateEnablement()
{
    // The controls listed here act on the sampler, so hot cue mode greys them out. The mode box is
    // not among them, as it is the way back, and the pads stay usable in both modes.
    const bool s = padMode == 1;
    for (juce::Component* c : std::initializer_list<juce::Component*> { &bankDownButton, &bankUpButton, &bankLetter, &packButton, &fxBox,
                                                                        &fxLabel, &volumeKnob.knob, &pitchKnob.knob, &panKnob.knob })
        c->setEnabled (s);
    // Cutoff and resonance need both sampler mode and the filter switched on.
    filterKnob.knob.setEnabled (s && isFilterOn());
    resoKnob.knob.setEnabled (s && isFilterOn());
    repaint();
}

bool PadDeckView::padHasContent (int pad) const
{
    // A negative cue time means the slot is empty. Only pads 0 to 7 map to cues, so the upper
    // eight are empty in this mode and the range test keeps them from reaching the deck.
    if (padMode == 0)
        return pad >= 0 && pad < 8 && deck->getHotcueSeconds (pad) >= 0.0;
    return sampler->hasPadSample (getBank(), pad);
}

juce::String PadDeckView::padLabel (int pad) const
{
    if (pad < 0 || pad >= 16)
        return {};
    // Sampler names belong to the bank on show, while cue labels count from one: pad 2 reads "CUE
    // 3" in English or its translation.
    if (padMode == 1)
        return padNames[(size_t) getBank()][(size_t) pad];
    return pad < 8 ? tr ("CUE ") + juce::String (pad + 1) : juce::String();
}

void PadDeckView::triggerPad (int pad, bool down)
{
    // Press and release are both forwarded, leaving it to the sampler or the deck what holding a
    // pad means. In hot cue mode pads 8 to 15 do nothing.
    if (padMode == 1)
    {
        if (down)
            sampler->trigger (pad);
        else
            sampler->stop (pad);
    }
    else if (pad >= 0 && pad < 8)
    {
        if (down)
            deck->hotcuePressed (pad);
        else
            deck->hotcueReleased (pad);
    }
}

//==============================================================================
void PadDeckView::showPadMenu (int pad)
{
    // Hot cue mode has no menu: a right click clears the cue straight away.
    if (padMode == 0)
    {
        if (pad >= 0 && pad < 8)
            deck->hotcueCleared (pad);
        refreshPads();
        return;
    }

    // Read now because the menu is asynchronous: if the bank changes while it is open, "Pad
    // leeren" still clears the pad that was clicked.
    const int bank = getBank();
    juce::PopupMenu menu;
    menu.addItem (1, tr ("Sample laden…"));
    menu.addItem (2, tr ("Pad leeren"), sampler->hasPadSample (bank, pad));
    // The view may be deleted while the menu is open; the SafePointer then turns null and the
    // choice is dropped.
    juce::Component::SafePointer<PadDeckView> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (pads[(size_t) juce::jlimit (0, 15, pad)].get()),
                        [safe, pad, bank] (int result)
                        {
                            if (safe != nullptr)
                                safe->padMenuChosen (result, pad, bank);
                        });
}

void PadDeckView::padMenuChosen (int result, int pad, int bankAtOpening)
{
    if (pad < 0 || pad >= 16 || bankAtOpening < 0 || bankAtOpening >= 4)
        return;
    // A menu closed without a choice returns 0, which matches neither branch and changes nothing.
    if (result == 1)
    {
        juce::Component::SafePointer<PadDeckView> safe (this);
        filepicker::openFile (tr ("Sample laden"), juce::File::getSpecialLocation (juce::File::userMusicDirectory),
                              "*.wav;*.aif;*.aiff;*.flac;*.ogg;*.mp3",
                              [safe, pad] (const juce::File& file)
                              {
                                  // A cancelled dialog that yields an empty File fails
                                  // existsAsFile(), so the pad keeps its sample.
                                  if (safe != nullptr && file.existsAsFile())
                                      safe->loadSampleIntoPad (pad, file);
                              });
    }
    else if (result == 2)
    {
        // Sample, name and source are cleared together. An empty source also makes the pad free
        // for generateBuiltInPack(), and saveState() removes the keys of empty strings.
        sampler->setPadSample (bankAtOpening, pad, nullptr, 44100.0);
        padNames[(size_t) bankAtOpening][(size_t) pad].clear();
        padSources[(size_t) bankAtOpening][(size_t) pad].clear();
        refreshPads();
        store();
    }
}

//==============================================================================
void PadDeckView::loadSampleIntoPad (int pad, const juce::File& file)
{
    if (pad < 0 || pad >= 16)
        return;
    decodeInto (getBank(), pad, file, true);
}

// Starts the decode and returns; the pad changes only in the callback. Bank and pad are captured,
// so a bank switch in the meantime does not redirect the sample. loadState() passes storeAfter =
// false because the path has just come from the settings.
void PadDeckView::decodeInto (int bank, int pad, const juce::File& file, bool storeAfter)
{
    juce::WeakReference<PadDeckView> safe (this);
    engine.trackLoader.loadAsync (file,
                                  [safe, bank, pad, file, storeAfter] (std::shared_ptr<LoadedTrack> track, const juce::String& error)
                                  {
                                      auto* view = safe.get();
                                      // If the view is gone or the decode failed, nothing is
                                      // touched: the pad keeps whatever sample, name and source it
                                      // had.
                                      if (view == nullptr || track == nullptr || error.isNotEmpty())
                                          return;
                                      // Builds a separate buffer from the track's samples, as the
                                      // pad takes a shared buffer and not the LoadedTrack itself.
                                      auto copy = std::make_shared<juce::AudioBuffer<float>> (track->buffer);
                                      view->sampler->setPadSample (bank, pad, std::move (copy), track->sampleRate);
                                      view->padNames[(size_t) bank][(size_t) pad] = file.getFileNameWithoutExtension();
                                      view->padSources[(size_t) bank][(size_t) pad] = file.getFullPathName();
                                      view->refreshPads();
                                      if (storeAfter)
                                          view->store();
                                  });
}

void PadDeckView::generateBuiltInPack()
{
    const int b = getBank();
    auto& sources = padSources[(size_t) b];
    // A source path marks a pad filled from a file, and those are skipped. Pads the pack filled
    // earlier have no source, so pressing the button again generates them anew.
    const auto kit = builtinpadkit::generate (deckIndex, b, [&sources] (int j) { return sources[(size_t) j].isNotEmpty(); });
    for (int j = 0; j < 16; ++j)
    {
        if (kit[(size_t) j] == nullptr)
            continue;
        sampler->setPadSample (b, j, kit[(size_t) j], builtinpadkit::sampleRate);
        // Only the name is set. With the source left empty, saveState() stores a "Nm" key without
        // "Src", a combination loadState() treats separately.
        padNames[(size_t) b][(size_t) j] = builtinpadkit::names()[(size_t) j];
    }
    refreshPads();
    store();
}

//==============================================================================
void PadDeckView::updatePadFlags (bool repaintAll)
{
    // Compares each pad's flags with the current state, so the 30 Hz tick repaints just the pads
    // that changed. repaintAll is for changes the flags cannot show.
    for (auto& pad : pads)
    {
        bool changed = false;
        const bool content = padHasContent (pad->index);
        if (content != pad->hasContent)
        {
            pad->hasContent = content;
            changed = true;
        }
        // In hot cue mode no pad counts as playing, which also ends the flash set by mouseDown().
        const bool lit = padMode == 1 ? sampler->isPadPlaying (pad->index) : false;
        if (lit != pad->lit)
        {
            pad->lit = lit;
            changed = true;
        }
        if (changed || repaintAll)
            pad->repaint();
    }
}

void PadDeckView::refreshPads()
{
    // Forces every pad to repaint: when two banks both have a sample on a pad, its flags stay
    // equal across a bank switch although the name differs.
    updatePadFlags (true);
    repaint();
}

void PadDeckView::timerCallback() { tick(); }

void PadDeckView::tick()
{
    const int gen = padstemsopts::gen.load();
    // Compares the shared counter with the last value seen. A difference repaints everything,
    // since a new colour would not alter hasContent or lit.
    if (gen != colourGeneration)
    {
        colourGeneration = gen;
        refreshPads();
    }
    updatePadFlags (false);
}

//==============================================================================
void PadDeckView::loadState (juce::PropertiesFile* file)
{
    // Kept as a plain pointer for later store() calls, so the file must stay alive while it is set
    // here. Passing null switches storing off and leaves the controls as they are.
    settingsFile = file;
    if (file == nullptr)
        return;

    // The knob handlers apply their values to the sampler but must not store while the
    // stored state is only half read: that would overwrite every pad's keys with nothing.
    const juce::ScopedValueSetter<bool> guard (loading, true);

    padMode = juce::jlimit (0, 1, safenumber::intValue (*file, key (deckIndex, "Mode"), 0));
    // Must stay silent: modeBox.onChange calls store() without checking loading. The
    // updateEnablement() and refreshPads() calls at the end do the rest of its work.
    modeBox.setSelectedId (padMode + 1, juce::dontSendNotification);

    const int bank = juce::jlimit (0, 3, safenumber::intValue (*file, key (deckIndex, "Bank"), 0));
    // Set directly instead of through setBank(), which would store before the pads' keys have been
    // read.
    sampler->currentBank = bank;
    bankLetter.setText (juce::String::charToString ((juce::juce_wchar) ('A' + bank)), juce::dontSendNotification);

    // Synchronous on purpose: the handlers have to run while the guard still holds loading at
    // true. An asynchronous notification would arrive later and store.
    volumeKnob.knob.setValue (safenumber::doubleValue (*file, key (deckIndex, "Vol"), 0.85), juce::sendNotificationSync);
    pitchKnob.knob.setValue (safenumber::doubleValue (*file, key (deckIndex, "Pitch"), 0.0), juce::sendNotificationSync);
    panKnob.knob.setValue (safenumber::doubleValue (*file, key (deckIndex, "Pan"), 0.0), juce::sendNotificationSync);
    resoKnob.knob.setValue (safenumber::doubleValue (*file, key (deckIndex, "Reso"), 0.0), juce::sendNotificationSync);
    // Comes before the cutoff because the filter knob's handler asks isFilterOn(). It is silent
    // for the same reason as the mode box.
    fxBox.setSelectedId (file->getBoolValue (key (deckIndex, "Filter"), false) ? 2 : 1, juce::dontSendNotification);
    filterKnob.knob.setValue (safenumber::doubleValue (*file, key (deckIndex, "Cutoff"), 1.0), juce::sendNotificationSync);
    // With the filter off the handler has not passed a cutoff on, so the sampler could still hold
    // an earlier one.
    if (! isFilterOn())
        sampler->cutoff = 1.0f;

    for (int b = 0; b < 4; ++b)
        for (int j = 0; j < 16; ++j)
        {
            const auto source = file->getValue (padKey (deckIndex, "Src", b, j));
            const auto name = file->getValue (padKey (deckIndex, "Nm", b, j));
            auto& storedName = padNames[(size_t) b][(size_t) j];
            // A pad with a source is decoded from its file again. A name alone is what the
            // built-in pack leaves behind: its samples are not stored, so the name survives only
            // if the sampler still holds a sample there.
            if (source.isNotEmpty())
            {
                const juce::File f (source);
                if (f.existsAsFile())
                {
                    // Recorded before the decode ends; otherwise a store() in between would find
                    // an empty source and remove the pad's key.
                    padSources[(size_t) b][(size_t) j] = source;
                    decodeInto (b, j, f, false);
                }
            }
            else if (name.isNotEmpty() && sampler->hasPadSample (b, j))
                storedName = name;
            else
                storedName.clear();
        }

    // Decodes may still be running here; each one refreshes the pads again when it finishes.
    updateEnablement();
    refreshPads();
}

void PadDeckView::saveState (juce::PropertiesFile* file) const
{
    if (file == nullptr)
        return;
    file->setValue (key (deckIndex, "Mode"), padMode);
    file->setValue (key (deckIndex, "Bank"), getBank());
    file->setValue (key (deckIndex, "Vol"), volumeKnob.knob.getValue());
    file->setValue (key (deckIndex, "Pitch"), pitchKnob.knob.getValue());
    file->setValue (key (deckIndex, "Pan"), panKnob.knob.getValue());
    file->setValue (key (deckIndex, "Reso"), resoKnob.knob.getValue());
    // Taken from the knob, not from the sampler, whose cutoff is 1.0 while the filter is off. The
    // user's setting thus survives a restart with the filter disabled.
    file->setValue (key (deckIndex, "Cutoff"), filterKnob.knob.getValue());
    file->setValue (key (deckIndex, "Filter"), isFilterOn());
    for (int b = 0; b < 4; ++b)
        for (int j = 0; j < 16; ++j)
        {
            const std::pair<const char*, const juce::String*> entries[] { { "Src", &padSources[(size_t) b][(size_t) j] },
                                                                          { "Nm", &padNames[(size_t) b][(size_t) j] } };
            for (auto [kind, value] : entries)
            {
                // Removing the key matters when a pad was cleared: its old path would otherwise
                // remain and bring the sample back at the next load. A missing key reads as an
                // empty string, which loadState() takes as an unused pad.
                if (value->isEmpty())
                    file->removeValue (padKey (deckIndex, kind, b, j));
                else
                    file->setValue (padKey (deckIndex, kind, b, j), *value);
            }
        }
}
