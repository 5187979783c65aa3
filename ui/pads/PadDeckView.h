#pragma once

#include "audio/AudioEngine.h"
#include "look/FrameTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

/** The pad face of one deck: a 4 × 4 grid of pads and a control column.

    In HOT CUE mode pads 1 to 8 press, release and (right-click) clear the deck's hot cues;
    pads 9 to 16 do nothing. In SAMPLER mode the 16 pads play the current bank (A to D) of the
    deck's one-shot sampler; a right-click loads a file into a pad or clears it, "Pack laden"
    fills the bank's pads that hold no file with the built-in kit, and five knobs set the
    sampler's volume, pitch, pan and filter.

    The whole state (mode, bank, knobs, file and name of every sampler pad) lives in the
    settings file under keys "padDeck<deck>…" once loadState() has attached it; until then
    nothing is stored. Message thread only; the audio work is the sampler's and the deck's.
*/
class PadDeckView : public juce::Component,
                    public FrameTimer
{
public:
    PadDeckView (AudioEngine& engine, int deckIndex, juce::Colour deckColour);
    ~PadDeckView() override;

    /** Keeps the settings file for later saves and restores the view's state from it; with
        null it only turns storing off. Loading itself writes no key. */
    void loadState (juce::PropertiesFile* file);
    /** Writes the whole state into the file (nothing when null). */
    void saveState (juce::PropertiesFile* file) const;

    void updateEnablement();
    bool padHasContent (int pad) const;
    juce::String padLabel (int pad) const;
    /** A pad's press (down) or release action, without the lit feedback. */
    void triggerPad (int pad, bool down);
    /** Decodes the file through the engine's track loader into the pad of the bank that is
        current now; a file that cannot be decoded leaves the pad as it was. */
    void loadSampleIntoPad (int pad, const juce::File& file);
    /** The right-click action: clears a hot cue, or opens the sampler pad's menu. */
    void showPadMenu (int pad);
    void refreshPads();
    /** Fills the current bank's pads that hold no file with the built-in kit. */
    void generateBuiltInPack();

    void paint (juce::Graphics&) override;
    void resized() override;

    /** What the 30 Hz timer does while the view is showing: takes up changed pad options and
        updates each pad's content and lit flags, repainting only pads whose flags changed. */
    void tick();

    int getPadMode() const noexcept { return padMode; }
    int getBank() const noexcept;

    /** One pad tile of the grid; its tooltip is its name, which a small tile may not show. */
    class Pad : public juce::Component,
                public juce::TooltipClient
    {
    public:
        Pad (PadDeckView& owner, int index);
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        juce::String getTooltip() override { return owner.padLabel (index); }

        PadDeckView& owner;
        const int index;
        bool lit = false;
        bool hasContent = false;
    };

    /** A knob with its name under it. */
    struct KnobRow
    {
        juce::Slider knob;
        juce::Label label;
    };

    std::array<std::unique_ptr<Pad>, 16> pads;
    juce::Label modeLabel, bankLabel, fxLabel;
    juce::ComboBox modeBox, fxBox;
    juce::TextButton bankDownButton { "<" }, bankUpButton { ">" };
    juce::Label bankLetter;
    juce::TextButton packButton;
    KnobRow volumeKnob, pitchKnob, panKnob, filterKnob, resoKnob;

    /** Runs what the chosen menu item of a sampler pad does (1 "Sample laden…", 2 "Pad leeren"),
        for the pad and the bank that was current when the menu opened. */
    void padMenuChosen (int result, int pad, int bankAtOpening);

    void timerCallback() override;

private:
    void updatePadFlags (bool repaintAll);
    void setBank (int bank);
    void store();
    void decodeInto (int bank, int pad, const juce::File& file, bool storeAfter);
    bool isFilterOn() const { return fxBox.getSelectedId() == 2; }
    std::array<KnobRow*, 5> knobs() { return { &volumeKnob, &pitchKnob, &panKnob, &filterKnob, &resoKnob }; }

    AudioEngine& engine;
    const int deckIndex;
    const juce::Colour deckColour;
    OneShotSampler* sampler;
    Deck* deck;
    int padMode = 0;
    std::array<std::array<juce::String, 16>, 4> padNames, padSources;
    juce::PropertiesFile* settingsFile = nullptr;
    int colourGeneration = -1;
    bool loading = false;
    const juce::Slider* draggedKnob = nullptr; // its label shows its value meanwhile

    JUCE_DECLARE_WEAK_REFERENCEABLE (PadDeckView)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PadDeckView)
};
