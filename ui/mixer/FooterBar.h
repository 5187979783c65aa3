#pragma once

#include "look/FrameTimer.h"
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class AudioEngine;

/** The thin bar along the bottom of the main window: whether an audio device is open, the
    library source in view with the total playing time of its tracks, progress pills of the
    track analysis and the stem separation while they run, and the track count.

    It knows nothing of the library or the engines beyond the device: the owner hands it
    five providers, which it polls twice a second; it repaints only when a value changed.
    Message thread only.
*/
class FooterBar : public juce::Component, public juce::SettableTooltipClient, public FrameTimer
{
public:
    /** Progress of one kind of background work; its pill shows while done is below total. */
    struct AnalysisUiProgress
    {
        int total = 0;
        int done = 0;
        juce::String text;
    };

    explicit FooterBar (AudioEngine& engine);
    ~FooterBar() override;

    /** Set by the owner; an empty provider counts as 0, an empty text or no progress. */
    std::function<int()> trackCountProvider;
    std::function<double()> totalSecondsProvider;
    std::function<juce::String()> sourceNameProvider;
    std::function<AnalysisUiProgress()> analysisProgressProvider;
    std::function<AnalysisUiProgress()> stemProgressProvider;

    /** The text as it fits into `width` pixels in `font`: whole, or with "…" in place of its
        middle. The end after the last "/" (a file's name) is kept whole where it fits. */
    static juce::String elidedInMiddle (const juce::String& text, const juce::Font& font, int width);

    /** "h:mm:ss" of whole seconds; hours go past 24. */
    static juce::String formatDuration (double seconds);

    /** Where a pill may draw, for a footer of width w and height h. */
    static juce::Rectangle<int> analysisSlot (int w, int h);
    static juce::Rectangle<int> stemsSlot (int w, int h);

    /** A line the footer shows after its device state until the next one (a saved recording's
        path); where it is too long it loses the middle of its path, and its tooltip holds the
        whole text. Message thread. */
    void showNotice (const juce::String& text);
    const juce::String& getNotice() const noexcept { return notice; }

    /** What a notice is about; each kind holds one text at a time. */
    enum class Notice
    {
        library, ///< the library could not store a change, or cannot be written at all
        settings ///< the settings file could not be written
    };

    /** Shows a notice (a write that failed, and what was kept) in the danger colour where
        the total time stands, until it is replaced or cleared with an empty text. */
    void setNotice (Notice which, const juce::String& text);

    /** The notice line shown: every notice set, joined; empty when none. */
    juce::String getNoticeText() const;

    /** How many polls found a change and repainted since construction. */
    int getRepaintCount() const noexcept { return repaints; }

    void paint (juce::Graphics&) override;
    /** One poll of the device and the providers. */
    void timerCallback() override;

private:
    AudioEngine& engine;
    bool lastDeviceOpen = false;
    int lastTrackCount = 0;
    double lastTotalSeconds = 0.0;
    juce::String lastSourceName;
    AnalysisUiProgress lastAnalysis, lastStems;
    juce::String notice;
    juce::String libraryNotice, settingsNotice;
    int repaints = 0;

    JUCE_DECLARE_NON_COPYABLE (FooterBar)
};
