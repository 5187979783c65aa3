#pragma once

#include "look/FrameTimer.h"
#include "look/PanelFace.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>

class AudioEngine;
class ChannelStrip;

/** The four-channel mixer: four channel strips, the master section (master volume, BOOST,
    limiter lamp, two master meters with a dB scale, headphone cue/master mix and level),
    the crossfader with its curve box and side labels, the phase meter of decks 1 and 2 and
    a tab bar that switches the strips between the MIXER, EQ and FILTER views.
    Every control writes its engine atomic the moment it moves; the meters poll the engine on
    their own timers. While the automatic DJ drives the engine the strips and the crossfader
    follow it instead (mirroring). Message thread only.
*/
class MixerPanel : public juce::Component, public FrameTimer
{
public:
    /** The strips' view, chosen on the tab bar. */
    enum class View
    {
        Mixer = 0,
        Eq = 1,
        Filter = 2
    };

    //==============================================================================
    /** The MIXER / EQ / FILTER tabs; reports a click, the panel sets the highlight. */
    class TabBar : public juce::Component
    {
    public:
        TabBar();
        std::function<void (View)> onChange;
        void setView (View v);
        View getView() const noexcept { return current; }
        /** -1 when the bar has no width, else the tab under x (0..2). */
        int tabIndexAt (juce::Point<int> p) const;
        void paint (juce::Graphics&) override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;

    private:
        View current = View::Mixer;
        int hover = -1;
    };

    /** The master boost toggle, painted as a control tile. */
    class BoostButton : public juce::Button
    {
    public:
        BoostButton();
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    /** The small on/off pad under an EQ or filter knob, lit in the deck colour. */
    class BandPadButton : public juce::Button
    {
    public:
        BandPadButton();
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
        juce::Colour colour;
        juce::String label;
    };

    /** A vertical level meter: a channel meter (bar in the deck or zone colours) or a master
        meter (zone colours as a bar, LED segments, a line grid or hexagons). */
    class VUMeter : public juce::Component, public FrameTimer
    {
    public:
        VUMeter (const std::atomic<float>* source, bool channelMeter, juce::Colour colour);
        void paint (juce::Graphics&) override;
        /** One 33 ms step of the ballistics (public for tests). */
        void timerCallback() override;
        float getLevel() const noexcept { return level; }
        /** Fraction of the height lit for a linear level: linear in dB from -60 to 0. */
        static float scaleFraction (float level) noexcept;

    private:
        const juce::ColourGradient& gradientFor (juce::Rectangle<float> inner);
        const std::atomic<float>* source;
        const bool channelMeter;
        const juce::Colour colour;
        float level = 0.0f;
        juce::ColourGradient gradient;
        juce::Colour cachedBottom, cachedTop, cachedStop1, cachedStop2;
        bool cachedStops = false, gradientValid = false;
        juce::Rectangle<float> cachedInner;
    };

    /** How far deck 1's beat runs ahead of deck 2's while both play. */
    class PhaseMeter : public juce::Component, public FrameTimer
    {
    public:
        explicit PhaseMeter (AudioEngine& engine);
        void paint (juce::Graphics&) override;
        void timerCallback() override;
        double getOffset() const noexcept { return offset; }
        bool isActive() const noexcept { return active; }

    private:
        AudioEngine& engine;
        double offset = 0.0;
        bool active = false;
    };

    /** Lights when the master went over 0 dB before the limiter; a click clears it. */
    class LimiterIndicator : public juce::Component, public juce::SettableTooltipClient, public FrameTimer
    {
    public:
        explicit LimiterIndicator (std::atomic<bool>& clipFlag);
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void timerCallback() override;
        bool isLit() const noexcept { return lit; }

    private:
        std::atomic<bool>* clipFlag;
        bool lit = false;
    };

    /** A knob that snaps to its centre value while dragged near it, when the detent option is on. */
    class DetentSlider : public juce::Slider
    {
    public:
        double snapValue (double value, juce::Slider::DragMode mode) override;
        double detentValue = 0.0;
    };

    /** One channel: TRIM, HI/MID/LOW with pads, COLOR with its pad, CUE, fader with meter and
        the crossfader assignment. */
    class StripComponent : public juce::Component
    {
    public:
        StripComponent (AudioEngine& engine, int deckIndex, int deckNumber, juce::Colour colour, const juce::String& name);
        ~StripComponent() override;

        void paint (juce::Graphics&) override;
        void resized() override;

        void mirrorFromEngine();
        void refreshXfAssign();
        void setMonitorAvailable (bool available);
        void applyKnobVisibility();
        void setView (View v);

        AudioEngine& engine;
        const int deckIndex, deckNumber;
        ChannelStrip& channelStrip;
        const juce::String name;
        const juce::Colour colour;
        View view = View::Mixer;
        bool twoDeckLayout = false, mirrored = false;

        DetentSlider trimKnob, hiKnob, midKnob, lowKnob, colorKnob;
        juce::Slider fader;
        juce::Label trimLabel, hiLabel, midLabel, lowLabel, colorLabel;
        BandPadButton hiPad, midPad, lowPad, colorPad;
        juce::TextButton cueButton;
        VUMeter meter;
        juce::TextButton xfAssignButton;

    private:
        void addKnob (juce::Slider& knob, juce::Label& label, const juce::String& text, double minimum, double maximum,
                      double startValue, juce::Colour fill);
        void layoutNormal();
        void layoutTwoDeck();
    };

    //==============================================================================
    explicit MixerPanel (AudioEngine& engine);
    ~MixerPanel() override;

    /** Switches the strips to the view; nothing when it is shown already. */
    void setView (View view);
    View getView() const noexcept { return currentView; }

    /** 4 or 2 decks (any value but 4 counts as 2). */
    void setVisibleDeckCount (int count);
    int getVisibleDeckCount() const noexcept { return visibleDeckCount; }

    /** On: the strips and the crossfader follow the engine every 40 ms (the automatic DJ drives it). */
    void setMirrorFromEngine (bool on);

    /** Every strip and the crossfader take the engine's values, without writing back. */
    void syncControlsFromEngine();

    /** Applies a change of the monitor outputs (always when forced). */
    void updateMonitorState (bool force);

    /** The crossfader side labels from the decks' assignments. */
    void updateCrossfaderLabels();

    /** The 500 ms (40 ms while mirroring) tick; public so tests can drive it. */
    void timerCallback() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Whether the panel is laid out in the compact sizes at its height. */
    bool isCompact() const noexcept;

    AudioEngine& engine;
    juce::OwnedArray<StripComponent> strips;
    TabBar tabBar;
    juce::Slider crossfader, masterKnob, cueMixKnob, phonesKnob;
    juce::ComboBox curveBox;
    juce::Label masterLabel, cueMixLabel, phonesLabel, xfLabelLeft, xfLabelRight;
    BoostButton boostButton;
    VUMeter masterMeterLeft, masterMeterRight;
    LimiterIndicator limiterIndicator;
    PhaseMeter phaseMeter;

    const PanelFace& getFace() const noexcept { return face; }

private:
    void layoutMasterColumn (int mx, int F, int by, int bh, bool twoDecks, bool compact);

    View currentView = View::Mixer;
    bool monitorAvailable = false;
    bool mirrorEngine = false;
    int visibleDeckCount = 4;
    juce::Rectangle<int> meterArea;
    PanelFace face;

    JUCE_DECLARE_NON_COPYABLE (MixerPanel)
};
