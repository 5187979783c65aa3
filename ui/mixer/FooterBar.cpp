/*
 * Paints the library footer: the state of the audio device, notices, total time, track count and a
 * progress pill each for analysis and stems. A timer polls the engine and the provider callbacks
 * twice a second, stores the values and repaints only when one has changed; paint works from the
 * stored values and asks no provider. Notices are set by the owner and request their own repaint.
 * The pills have fixed places counted from the right edge, and the texts on the left make do with
 * the room that remains.
 */
#include "ui/mixer/FooterBar.h"

#include "audio/AudioEngine.h"
#include "look/Localization.h"
#include "look/Tokens.h"
#include "look/ZelLookAndFeel.h"

#include <cmath>
#include <functional>

namespace
{
bool sameProgress (const FooterBar::AnalysisUiProgress& a, const FooterBar::AnalysisUiProgress& b)
{
    return a.total == b.total && a.done == b.done && a.text == b.text;
}

void drawProgressPill (juce::Graphics& g, juce::Rectangle<int> slot, const FooterBar::AnalysisUiProgress& p,
                       const juce::String& label)
{
    if (p.done >= p.total)
        return;
    // Sizes are clamped at 0, so a slot squeezed by a narrow window yields an empty bar and not a
    // negative one.
    const int sw = std::max (slot.getWidth(), 0);
    const int bw = std::min (sw, 110);
    const int bh = std::max (slot.getHeight() - 10, 0);
    const juce::Rectangle<float> bar ((float) slot.getX(), (float) slot.getY() + 5.0f, (float) bw, (float) bh);

    g.setColour (tokens::insetBox);
    g.fillRoundedRectangle (bar, 3.0f);
    // A provider's error (total 0, done -1) still shows that work is under way.
    const float doneWidth = p.total > 0 ? std::max ((float) bw * (float) p.done / (float) p.total, 3.0f) : 3.0f;
    // With 5 of 20 done, a 110 px bar is filled for 27.5 px; at 0 done the minimum of 3 px keeps
    // the fill visible.
    g.setColour (tokens::accentPrimary);
    g.fillRoundedRectangle (bar.withWidth (doneWidth), 3.0f);
    g.setColour (tokens::borderSubtle);
    g.drawRoundedRectangle (bar, 3.0f, 1.0f);

    // A full slot of 330 leaves 220 beside the bar: a gap of 8 and 212 for the text.
    const int rest = sw - bw;
    const int gap = std::min (rest, 8);
    auto text = label + juce::String (p.done) + "/" + juce::String (p.total);
    if (p.text.isNotEmpty())
        text << juce::String::fromUTF8 (" \xc2\xb7 ") << p.text;
    g.setColour (ZelLookAndFeel::readableOn (tokens::textPrimary, tokens::footerBackground));
    g.setFont (juce::Font (10.5f, juce::Font::bold));
    g.drawText (text, slot.getX() + bw + gap, slot.getY() + 5, rest - gap, bh, juce::Justification::centredLeft, true);
}
} // namespace

FooterBar::FooterBar (AudioEngine& engineIn) : engine (engineIn)
{
    setOpaque (true);
    startTimer (500);
    // Called directly so the first values are there without waiting half a second.
    timerCallback();
}

FooterBar::~FooterBar() { stopTimer(); }

juce::String FooterBar::formatDuration (double seconds)
{
    // Negative input counts as 0 and fractions are cut off: 3725.9 gives "1:02:05".
    const auto whole = (long long) std::max (0.0, seconds);
    return juce::String::formatted ("%lld:%02d:%02d", whole / 3600, (int) (whole / 60 % 60), (int) (whole % 60));
}

juce::Rectangle<int> FooterBar::analysisSlot (int w, int h)
{
    // The right 140 px are left to the track count. At width 1000 the slot runs from 530 to 860;
    // below 470 it shrinks, down to 0.
    const int width = std::min (std::max (w - 140, 0), 330);
    return { std::max (w - 140, 0) - width, 0, width, h };
}

juce::Rectangle<int> FooterBar::stemsSlot (int w, int h)
{
    // 482 is 140 + 330 + 12, which leaves a gap of 12 to the analysis slot: at width 1000 this one
    // runs from 188 to 518.
    const int width = std::min (std::max (w - 482, 0), 330);
    return { std::max (w - 482, 0) - width, 0, width, h };
}

// Shortens a text to the width. In a path the last component stays whole and the folders before it
// are cut; if even that is too wide, or there is no path, the middle of the text goes. The result
// is empty when not even one character fits beside the ellipsis.
juce::String FooterBar::elidedInMiddle (const juce::String& text, const juce::Font& font, int width)
{
    if (font.getStringWidthFloat (text) <= (float) width)
        return text;
    const auto ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");
    const auto fits = [&] (const juce::String& s) { return font.getStringWidthFloat (s) <= (float) width; };
    // The largest n in [0, most] for which fitting (n) holds (it holds for fewer when for more).
    const auto largest = [] (int most, const std::function<bool (int)>& fitting) {
        int lo = 0, hi = most;
        while (lo < hi)
        {
            // Rounded up, or lo = 3 and hi = 4 would try 3 again and again without end.
            const int mid = (lo + hi + 1) / 2;
            if (fitting (mid))
                lo = mid;
            else
                hi = mid - 1;
        }
        // A result of 0 was never tested. The path case has checked it beforehand, and the middle
        // cut treats it as nothing fitting.
        return lo;
    };

    const int slash = text.lastIndexOfChar ('/');
    if (slash > 0)
    {
        const auto name = text.substring (slash);
        if (fits (ellipsis + name))
        {
            const int head = largest (slash, [&] (int n) { return fits (text.substring (0, n) + ellipsis + name); });
            return text.substring (0, head) + ellipsis + name;
        }
    }
    const int length = text.length();
    // An odd count gives the extra character to the front: 5 kept of "abcdefgh" is "abc…gh".
    const auto cut = [&] (int kept) { return text.substring (0, (kept + 1) / 2) + ellipsis + text.substring (length - kept / 2); };
    const int kept = largest (length - 1, [&] (int n) { return fits (cut (n)); });
    return kept > 0 ? cut (kept) : juce::String();
}

void FooterBar::showNotice (const juce::String& text)
{
    notice = text;
    // The tooltip carries the full text, since paint may shorten it.
    setTooltip (text);
    repaint();
}

void FooterBar::setNotice (Notice which, const juce::String& text)
{
    // Each kind has its own slot, so clearing one with an empty text leaves the other standing.
    auto& slot = which == Notice::library ? libraryNotice : settingsNotice;
    if (slot == text)
        return;
    slot = text;
    repaint();
}

juce::String FooterBar::getNoticeText() const
{
    juce::StringArray shown;
    shown.add (libraryNotice);
    shown.add (settingsNotice);
    shown.removeEmptyStrings();
    return shown.joinIntoString (juce::String::fromUTF8 (" \xc2\xb7 "));
}

void FooterBar::timerCallback()
{
    const bool deviceOpen = engine.deviceManager.getCurrentAudioDevice() != nullptr;
    // A provider that is not set counts as 0 or empty, so the footer works before its owner has
    // connected it.
    const int count = trackCountProvider ? trackCountProvider() : 0;
    const double seconds = totalSecondsProvider ? totalSecondsProvider() : 0.0;
    const auto source = sourceNameProvider ? sourceNameProvider() : juce::String();
    const auto analysis = analysisProgressProvider ? analysisProgressProvider() : AnalysisUiProgress {};
    const auto stems = stemProgressProvider ? stemProgressProvider() : AnalysisUiProgress {};

    // The seconds are compared with the last stored value, not the last polled one, so small
    // changes add up until they pass 0.5 and show.
    if (deviceOpen == lastDeviceOpen && count == lastTrackCount && source == lastSourceName
        && std::abs (seconds - lastTotalSeconds) <= 0.5 && sameProgress (analysis, lastAnalysis) && sameProgress (stems, lastStems))
        return;

    lastDeviceOpen = deviceOpen;
    lastTrackCount = count;
    lastTotalSeconds = seconds;
    lastSourceName = source;
    lastAnalysis = analysis;
    lastStems = stems;
    ++repaints;
    repaint();
}

void FooterBar::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    auto& i18n = i18n::Localization::get();

    g.fillAll (tokens::footerBackground);
    g.setColour (tokens::renderStyle == 4 ? tokens::accentPrimary.withMultipliedAlpha (0.5f)
                                          : tokens::borderSubtle.withAlpha (0.7f));
    g.fillRect (0, 0, w, 1);

    const juce::Font font (11.0f, juce::Font::bold);
    g.setFont (font);
    // The fixed green and red, and the grey texts, give way where a design's footer is too
    // close to them.
    const auto onFooter = [] (juce::Colour text) { return ZelLookAndFeel::readableOn (text, tokens::footerBackground); };
    g.setColour (onFooter (lastDeviceOpen ? tokens::statusReady : tokens::accentDanger));
    const auto state = lastDeviceOpen ? i18n.translate ("BEREIT") : i18n.translate ("KEIN AUDIOGER\xc3\x84T");
    g.drawText (state, 10, 0, w - 10, h, juce::Justification::centredLeft, true);
    // A running pill's slot ends the room of the texts left of it.
    const bool stemsShown = lastStems.done < lastStems.total, analysisShown = lastAnalysis.done < lastAnalysis.total;
    // The full width stands for no running pill; paint later tells by it whether the total-time
    // line is centred over the whole footer.
    int pillLeft = w;
    if (analysisShown)
        pillLeft = analysisSlot (w, h).getX();
    // A stems slot without width sits at 0 and would leave the texts no room, so it does not
    // count.
    if (stemsShown && stemsSlot (w, h).getWidth() > 0)
        pillLeft = std::min (pillLeft, stemsSlot (w, h).getX());
    int textEnd = 10 + font.getStringWidth (state) + 12;
    if (notice.isNotEmpty())
    {
        // Beside the state, up to the left edge of the centred total-time line's room.
        const int room = std::max (std::min (w / 3, pillLeft - 12) - textEnd, 0);
        g.setColour (onFooter (tokens::textPrimary));
        g.drawText (elidedInMiddle (notice, font, room), textEnd, 0, room, h, juce::Justification::centredLeft, false);
        // Advances by the width of the unshortened notice, at most the room, so a short notice
        // gives back what it does not use.
        textEnd += std::min (font.getStringWidth (notice), room) + 12;
    }
    // Centred over the footer; while a pill runs, centred in the room left of it, which the
    // line otherwise ran into.
    const auto lineArea = pillLeft < w ? juce::Rectangle<int> (textEnd, 0, std::max (pillLeft - 12 - textEnd, 0), h)
                                       : juce::Rectangle<int> (0, 0, w, h);

    // A failure notice takes the place of the total-time line until it is cleared.
    if (const auto failures = getNoticeText(); failures.isNotEmpty())
    {
        // A write that failed is told where the eye looks for the library's state.
        g.setColour (onFooter (tokens::accentDanger));
        g.drawText (failures, lineArea, juce::Justification::centred, true);
    }
    else if (lastTrackCount > 0)
    {
        juce::String line;
        if (lastSourceName.isNotEmpty())
            line << lastSourceName << juce::String::fromUTF8 (" \xc2\xb7 ");
        line << i18n.translate ("TOTAL TIME: ") << formatDuration (lastTotalSeconds);
        g.setColour (onFooter (tokens::textSecondary));
        g.drawText (line, lineArea, juce::Justification::centred, true);
    }

    drawProgressPill (g, analysisSlot (w, h), lastAnalysis, i18n.translate ("ANALYSE "));
    drawProgressPill (g, stemsSlot (w, h), lastStems, i18n.translate ("STEMS "));

    if (lastTrackCount > 0)
    {
        // drawProgressPill may have set its own smaller font, so the footer's font is set again.
        g.setFont (font);
        g.setColour (onFooter (tokens::textSecondary));
        g.drawText (juce::String (lastTrackCount) + i18n.translate (lastTrackCount == 1 ? " TRACK" : " TRACKS"), 0, 0, w - 10,
                    h, juce::Justification::centredRight, true);
    }
}
