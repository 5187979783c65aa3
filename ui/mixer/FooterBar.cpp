#include "ui/mixer/FooterBar.h"

#include "audio/AudioEngine.h"
#include "look/Localization.h"
#include "look/Tokens.h"

#include <cmath>

FooterBar::FooterBar (AudioEngine& engineIn) : engine (engineIn)
{
    setOpaque (true);
    startTimer (500);
    timerCallback();
}

FooterBar::~FooterBar() = default;

void FooterBar::timerCallback()
{
    const bool deviceOpen = engine.deviceManager.getCurrentAudioDevice() != nullptr;
    const int count = trackCountProvider ? trackCountProvider() : 0;
    const double seconds = totalSecondsProvider ? totalSecondsProvider() : 0.0;
    const auto source = sourceNameProvider ? sourceNameProvider() : juce::String();
    const auto analysis = analysisProgressProvider ? analysisProgressProvider() : AnalysisUiProgress {};
    const auto stems = stemProgressProvider ? stemProgressProvider() : AnalysisUiProgress {};

    auto same = [] (const AnalysisUiProgress& a, const AnalysisUiProgress& b) {
        return a.total == b.total && a.done == b.done && a.text == b.text;
    };
    if (deviceOpen == lastDeviceOpen && count == lastTrackCount && source == lastSourceName
        && std::abs (seconds - lastTotalSeconds) <= 0.5 && same (analysis, lastAnalysis) && same (stems, lastStems))
        return;

    lastDeviceOpen = deviceOpen;
    lastTrackCount = count;
    lastTotalSeconds = seconds;
    lastSourceName = source;
    lastAnalysis = analysis;
    lastStems = stems;
    repaint();
}

void FooterBar::paint (juce::Graphics& g)
{
    g.fillAll (tokens::footerBackground);
    auto& i18n = i18n::Localization::get();
    auto area = getLocalBounds().reduced (10, 0);
    g.setFont (11.0f);

    g.setColour (lastDeviceOpen ? tokens::statusReady : tokens::accentDanger);
    g.drawText (lastDeviceOpen ? i18n.translate ("Audio aktiv") : i18n.translate ("Kein Audioger\xc3\xa4t"),
                area.removeFromLeft (140), juce::Justification::centredLeft, true);

    g.setColour (tokens::textSecondary);
    g.drawText (juce::String (lastTrackCount) + " " + i18n.translate ("Tracks"), area.removeFromRight (120),
                juce::Justification::centredRight, true);

    const int minutes = (int) (lastTotalSeconds / 60.0);
    auto line = lastSourceName + " - " + juce::String (minutes / 60) + ":" + juce::String (minutes % 60).paddedLeft ('0', 2) + " h";
    for (const auto* p : { &lastAnalysis, &lastStems })
        if (p->done < p->total)
            line << "   " << juce::String (p->done) << "/" << juce::String (p->total) << " " << p->text;
    g.drawText (line, area, juce::Justification::centred, true);
}
