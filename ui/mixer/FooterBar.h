#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class AudioEngine;

/** The thin bar along the bottom of the main window: device state, the library source in
    view with its playing time, the analysis and stem progress, and the track count (a
    stand-in until the full footer lands). It polls its providers twice a second.
    Message thread only.
*/
class FooterBar : public juce::Component, private juce::Timer
{
public:
    /** Progress of one kind of background work; shown while done is below total. */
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

    void paint (juce::Graphics&) override;

private:
    void timerCallback() override;

    AudioEngine& engine;
    bool lastDeviceOpen = false;
    int lastTrackCount = 0;
    double lastTotalSeconds = 0.0;
    juce::String lastSourceName;
    AnalysisUiProgress lastAnalysis, lastStems;

    JUCE_DECLARE_NON_COPYABLE (FooterBar)
};
