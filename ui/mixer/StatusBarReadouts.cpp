// The status bar's centre block: the load readouts from the device and the kernel, the
// recording switch and its elapsed time.

#include "ui/mixer/StatusBar.h"

#include "audio/AudioEngine.h"
#include "look/GeneralOptions.h"
#include "ui/mixer/MixerText.h"
#include "look/Tokens.h"
#include "look/ZelLookAndFeel.h"

#include <cmath>
#include <utility>

namespace
{
using mixertext::tr;

/** A text colour that reads on the centre block, whose shade some designs bring close to
    their grey and green texts. */
juce::Colour onBlock (juce::Colour text) { return ZelLookAndFeel::readableOn (text, tokens::insetBox.darker (0.25f)); }

/** The digits of a line as one number (the kernel's "MemTotal:   16000000 kB"). */
std::uint64_t digitsOf (juce::String::CharPointerType p)
{
    // The pointer is passed by value, so the caller's own position does not move. Stopping at the
    // line's end keeps the digits of the next line out of the number, and a line without digits
    // gives 0.
    std::uint64_t value = 0;
    for (; ! p.isEmpty() && *p != '\n'; ++p)
        if (*p >= '0' && *p <= '9')
            value = value * 10 + (std::uint64_t) (*p - '0');
    return value;
}

void paintCaption (juce::Graphics& g, juce::Rectangle<int> cell, const juce::String& text)
{
    // The caption takes the bottom 9 pixels, or the whole cell when that is lower.
    const int h = std::min (9, cell.getHeight());
    g.setColour (onBlock (tokens::textSecondary));
    g.setFont (juce::Font (8.5f, juce::Font::bold));
    g.drawText (text, cell.getX(), cell.getBottom() - h, cell.getWidth(), h, juce::Justification::centred, false);
}

void paintReadout (juce::Graphics& g, juce::Rectangle<int> cell, const juce::String& value, const char* caption, int percent,
                   juce::Colour colour, bool active)
{
    // Cells that resized had no room for are empty and draw nothing, not even their caption.
    if (cell.getWidth() <= 0 || cell.getHeight() <= 0)
        return;
    paintCaption (g, cell, caption);
    const int barH = std::min (4, cell.getHeight());
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.setColour (onBlock (active ? colour : tokens::textSecondary));
    g.drawText (value, cell.getX(), cell.getY(), cell.getWidth(), cell.getHeight() - barH, juce::Justification::centred, false);

    // In a cell 54 wide and 28 high the bar is 40 wide and 2 high, with 7 pixels free on either
    // side.
    const juce::Rectangle<float> bar ((float) cell.getX() + 7.0f, (float) (cell.getBottom() - barH + 1),
                                      (float) std::max (0, cell.getWidth() - 14), (float) std::max (0, barH - 2));
    const float radius = bar.getHeight() / 2.0f;
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillRoundedRectangle (bar, radius);
    // An inactive readout keeps its empty bar, so the cell looks the same in shape but shows no
    // level.
    if (percent > 0 && active)
    {
        g.setColour (colour);
        // The fill is at least as wide as the bar is high, so that its rounded ends keep their
        // shape: 1 percent of 40 pixels would be 0.4 and is drawn as 2, while 50 percent gives 20.
        // Values above 100 fill the bar and no more.
        g.fillRoundedRectangle (bar.withWidth (std::max ((float) std::min (percent, 100) * bar.getWidth() / 100.0f, bar.getHeight())),
                                radius);
    }
    g.setColour (tokens::borderSubtle.withAlpha (0.5f));
    g.drawRoundedRectangle (bar, radius, 1.0f);
}
} // namespace

juce::Colour StatusBar::loadColour (int percent)
{
    // Up to 59 is the ready colour, 60 to 84 the warning colour, and 85 and above the danger
    // colour.
    return percent > 84 ? tokens::accentDanger : (percent > 59 ? tokens::accentWarning : tokens::statusReady);
}

// Works out the CPU load from two readings of the kernel's counters, which only count up from the
// start of the machine: the load is the busy share of what was added between two ticks. When
// /proc/stat cannot be read or makes no sense, the method returns early and the last figures stay
// on show.
void StatusBar::sampleLoads()
{
    if (! readKernelFile || ! readKernelFile ("/proc/stat", statText))
        return;
    auto p = statText.getCharPointer();
    if (! statText.startsWith ("cpu"))
        return;
    // Steps over "cpu", which the check above has proven to be there. The first line sums up all
    // cores; the lines for single cores follow it, so the loop stops at the end of the line.
    p += 3;
    std::uint64_t total = 0, idle = 0;
    int parts = 0;
    while (! p.isEmpty() && *p != '\n')
    {
        while (*p == ' ' || *p == '\t')
            ++p;
        // Spaces at the end of the line would otherwise be counted as one more field with the
        // value 0.
        if (p.isEmpty() || *p == '\n')
            break;
        std::uint64_t value = 0;
        while (! p.isEmpty() && *p != ' ' && *p != '\t' && *p != '\n')
        {
            if (*p >= '0' && *p <= '9')
                value = value * 10 + (std::uint64_t) (*p - '0');
            ++p;
        }
        total += value;
        // Counting from 0, field 3 is the idle time and field 4 the time spent waiting for the
        // disk; both count as not busy. For "cpu 100 0 50 800 50" the total is 1000 and the idle
        // part 850.
        if (parts == 3 || parts == 4)
            idle += value;
        ++parts;
    }
    if (parts <= 4)
        idle = 0;
    // Leaves before the previous sample is replaced, so the next good reading is still compared
    // with the last good one.
    if (parts == 0 || total == 0)
        return;

    double cpu = 0.0;
    // The first sample has nothing to be compared with and gives 0. Requiring a larger total also
    // keeps the division below from dividing by zero.
    if (hasPrevSample && prevTotal < total)
    {
        // From a total of 1000 with 850 idle to a total of 1200 with 1000 idle, dt is 200 and di
        // is 150, so the load is 50 / 200 = 25 percent.
        const std::uint64_t dt = total - prevTotal, di = idle - prevIdle;
        cpu = (double) (dt - di) / (double) dt * 100.0;
    }
    prevTotal = total;
    prevIdle = idle;
    hasPrevSample = true;

    int ram = 0;
    if (readKernelFile ("/proc/meminfo", memText))
    {
        std::uint64_t memTotal = 0, available = 0;
        bool haveTotal = false, haveAvailable = false;
        // Stops as soon as both values are found, so the rest of the text is not searched.
        for (auto line = memText.getCharPointer(); ! line.isEmpty() && ! (haveTotal && haveAvailable);)
        {
            // The 9 and the 13 below are the lengths of the names with their colons, so a longer
            // name with the same beginning does not match.
            if (line.compareUpTo (juce::CharPointer_ASCII ("MemTotal:"), 9) == 0)
                memTotal = digitsOf (line), haveTotal = true;
            else if (line.compareUpTo (juce::CharPointer_ASCII ("MemAvailable:"), 13) == 0)
                available = digitsOf (line), haveAvailable = true;
            // Moves to the start of the next line. The end of the text is checked before each
            // step, as the last line may lack a line break.
            while (! line.isEmpty() && *line != '\n')
                ++line;
            if (! line.isEmpty())
                ++line;
        }
        if (haveTotal && memTotal > 0)
        {
            // The smaller of the two is subtracted because the numbers are unsigned: an available
            // value above the total would wrap round to a huge one. With 16000000 in total and
            // 12000000 available, 4000000 are used, which is 25 percent.
            const double used = (double) (memTotal - std::min (available, memTotal));
            const double share = used / (double) memTotal * 100.0;
            // The fraction is cut off here, so 25.9 shows as 25, while the CPU load below is
            // rounded.
            ram = share > 100.0 ? 100 : juce::jlimit (0, 100, (int) share);
        }
    }
    ramPercent = ram;
    // Set only after a complete sample; until then the CPU and RAM cells show a dash. A later
    // failed reading leaves it set.
    loadsValid = true;
    // The clamp is needed because the idle sum can fall slightly between two readings: with dt at
    // 200 and idle down by 10, the busy part is 210, which is 105 percent.
    cpuPercent = juce::jlimit (0, 100, juce::roundToInt (cpu));
}

void StatusBar::paintCentreBlock (juce::Graphics& g)
{
    const auto block = centreBlock.toFloat();
    const int style = tokens::renderStyle;
    // Styles 1 and 5 have square corners, style 4 nearly square ones, and the others rounded ones.
    const float radius = style == 1 || style == 5 ? 0.0f : (style == 4 ? 2.0f : 5.0f);
    g.setColour (tokens::insetBox.darker (0.25f));
    g.fillRoundedRectangle (block, radius);
    g.setColour (style == 4 ? tokens::accentPrimary.withMultipliedAlpha (0.45f) : tokens::borderSubtle);
    g.drawRoundedRectangle (block, radius, 1.0f);
    g.setColour (juce::Colours::black.withAlpha (0.25f));
    g.drawLine (block.getX() + 3.0f, block.getY() + 1.5f, block.getRight() - 3.0f, block.getY() + 1.5f, 1.0f);

    g.setColour (tokens::borderSubtle.withAlpha (0.4f));
    // Each divider stands 3 pixels left of its cell. The REC cell is left out because the block's
    // own frame is there.
    for (const auto& cell : { tempoCell, timeCell, dspCell, cpuCell, ramCell })
        g.drawLine ((float) cell.getX() - 3.0f, block.getY() + 5.0f, (float) cell.getX() - 3.0f, block.getBottom() - 5.0f, 1.0f);

    paintRecCell (g);
    paintCaption (g, tempoCell, tr ("TEMPO"));
    paintCaption (g, timeCell, tr ("TIME"));

    const int dspPercent = juce::roundToInt (dspLoad);
    // Without a device the number gives way to a dash and the cell turns grey. The text keeps one
    // decimal, while the bar and its colour go by the whole percentage.
    paintReadout (g, dspCell, deviceActive ? juce::String (dspLoad, 1) + "%" : juce::String::fromUTF8 ("\xe2\x80\x93"), "DSP",
                  juce::jlimit (0, 100, dspPercent), dspPercent < 0 ? tokens::statusReady : loadColour (std::min (dspPercent, 100)),
                  deviceActive);
    const auto dash = juce::String::fromUTF8 ("\xe2\x80\x93");
    paintReadout (g, cpuCell, loadsValid ? juce::String (cpuPercent) + "%" : dash, "CPU", cpuPercent, loadColour (cpuPercent), loadsValid);
    paintReadout (g, ramCell, loadsValid ? juce::String (ramPercent) + "%" : dash, "RAM", ramPercent, loadColour (ramPercent), loadsValid);
}

//==============================================================================
juce::String StatusBar::recordingFileName (juce::Time start, int format)
{
    // The time is written with dots because a colon is not allowed in file names on Windows.
    // Format 1 is FLAC, and any other value gives WAV.
    return "Kavro " + start.formatted ("%Y-%m-%d %H.%M.%S") + (format == 1 ? ".flac" : ".wav");
}

juce::File StatusBar::recordingFolder()
{
    const auto& dir = recordopts::targetDir;
    // The path is tested for being absolute before a File is made of it, since juce::File expects
    // an absolute path. A folder that does not exist yet is accepted.
    if (dir.isNotEmpty() && juce::File::isAbsolutePath (dir) && ! juce::File (dir).existsAsFile())
        return juce::File (dir);
    return defaultRecordingFolder();
}

juce::File StatusBar::defaultRecordingFolder()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Kavro Recordings");
}

juce::String StatusBar::formatElapsed (std::int64_t samples, double sampleRate)
{
    // Whole seconds, cut off and not rounded: 3600000 samples at 48000 are 75 seconds, shown as
    // "1:15". A rate of 0 gives "0:00" instead of a division by zero.
    const auto seconds = sampleRate > 0.0 ? (std::int64_t) ((double) samples / sampleRate) : 0;
    return juce::String::formatted ("%d:%02d", (int) (seconds / 60), (int) (seconds % 60));
}

void StatusBar::toggleRecording()
{
    auto& recorder = engine.recorder;
    if (recorder.isRecording())
    {
        // Asked for before the stop, so the callback gets the file of this recording whatever the
        // recorder does with its current file when it stops.
        const auto file = recorder.getCurrentFile();
        recorder.stopRecording();
        repaint (centreBlock);
        if (onRecordingSaved)
            onRecordingSaved (file);
        return;
    }
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    // Without a device the rate is 0, and it is left to startRecording to answer with an error
    // text. An empty text means that the recording has started.
    const double rate = device != nullptr ? device->getCurrentSampleRate() : 0.0;
    const auto file = recordingFolder().getChildFile (recordingFileName (juce::Time::getCurrentTime(), recordopts::format.load()));
    const auto error = recorder.startRecording (file, rate);
    // Clears an old notice whether or not the start succeeded.
    showNotice ({});
    if (error.isNotEmpty())
    {
        if (showWarning)
            showWarning (tr ("Aufnahme"), tr ("Aufnahme konnte nicht gestartet werden.\n\n") + i18n::Localization::get().translate (error));
        return;
    }
    repaint (centreBlock);
}

void StatusBar::mouseDown (const juce::MouseEvent& e)
{
    // The notice lets mouse clicks through, so the bar has to test its area itself. A hidden
    // notice is skipped, as its bounds are still those of the warning.
    if (notice.isVisible() && notice.getBounds().contains (e.getPosition()))
    {
        showNotice ({});
        return;
    }
    // A press alone starts nothing: a press the window is handed that no one made on REC (one
    // whose release went elsewhere, a button state left from another window) would start a
    // recording by itself.
    recPressed = recCell.contains (e.getPosition()) && e.mods.withOnlyMouseButtons() == juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
}

void StatusBar::mouseUp (const juce::MouseEvent& e)
{
    // exchange comes first so that each release clears the press, even one outside the cell or
    // after a drag; otherwise a later release could count as a click.
    if (std::exchange (recPressed, false) && recCell.contains (e.getPosition()) && ! e.mouseWasDraggedSinceMouseDown())
        toggleRecording();
}

void StatusBar::showNotice (const juce::String& text)
{
    notice.setText (text, juce::dontSendNotification);
    notice.setTooltip (text);
    showWarningOrNotice();
}

// The two share one place. A missing audio device wins: nothing plays until it is back, so
// the notice (a recording's end, a saved file) waits behind it and shows again after.
void StatusBar::showWarningOrNotice()
{
    const bool warning = deviceWarning.getText().isNotEmpty();
    notice.setVisible (! warning && notice.getText().isNotEmpty());
    // Follows from the line above, so exactly one of the two labels is visible. With neither text
    // set it is the warning, which is then empty.
    deviceWarning.setVisible (! notice.isVisible());
}

juce::String StatusBar::recoveredText (const juce::File& file, double seconds)
{
    // Reuses formatElapsed by counting milliseconds as samples at a rate of 1000: 75.4 seconds
    // become 75400 samples and read "1:15".
    return tr ("Aufnahme wiederhergestellt: ") + file.getFileName() + " (" + formatElapsed (std::llround (seconds * 1000.0), 1000.0) + ")";
}

// The disk took no more of the recording: it ends with what the file holds, and the user
// learns once where that file is and how long it is.
void StatusBar::recordingFailed()
{
    auto& recorder = engine.recorder;
    // The stop comes before getLastFailure is read, so the length and file reported are those
    // known once the recording has ended. onRecordingSaved is not called on this path.
    recorder.stopRecording();
    repaint (centreBlock);
    const auto& failure = recorder.getLastFailure();
    if (! failure.has_value())
        return;
    const auto length = formatElapsed (std::llround (failure->seconds * 1000.0), 1000.0);
    showNotice (tr ("Aufnahme angehalten (Datentr\xc3\xa4ger voll): ") + failure->file.getFileName() + " (" + length + ")");
    if (showWarning)
        showWarning (tr ("Aufnahme"), tr ("Die Aufnahme wurde angehalten: Die Datei kann nicht weitergeschrieben werden (Datentr\xc3\xa4ger voll "
                                          "oder nicht beschreibbar).")
                                          + "\n\n" + tr ("Gesichert: ") + length + "\n" + tr ("Datei: ") + failure->file.getFullPathName());
}

void StatusBar::paintRecCell (juce::Graphics& g)
{
    const int x = recCell.getX(), y = recCell.getY(), w = recCell.getWidth(), h = recCell.getHeight();
    const int c = std::min (9, h);
    const int upper = h - c;
    const auto font = juce::Font (13.0f, juce::Font::bold);
    g.setFont (font);
    // The 14 extra pixels are the dot of 9 and the gap of 5, so the dot and "REC" are centred
    // together as one group.
    const int tw = std::min (w, font.getStringWidth ("REC") + 14);
    const int sx = x + (w - tw) / 2;
    const bool recording = engine.recorder.isRecording();
    // While recording, the dot changes between full and half brightness with blinkOn; at rest it
    // is faint and does not blink.
    const auto dot = recording ? (blinkOn ? tokens::accentDanger : tokens::accentDanger.withMultipliedBrightness (0.5f))
                               : tokens::accentDanger.withAlpha (0.55f);
    const int d = std::min (9, tw);
    const int dx = sx + (d - 9) / 2, dy = y + (upper - 9) / 2;
    g.setColour (dot);
    g.fillEllipse ((float) dx, (float) dy, 9.0f, 9.0f);
    if (! recording)
    {
        g.setColour (tokens::insetBox.darker (0.25f));
        // A hole of 4 pixels set in by 2.5 on each side leaves a ring of the 9-pixel dot, so the
        // resting state also differs in shape and not in colour alone.
        g.fillEllipse ((float) dx + 2.5f, (float) dy + 2.5f, 4.0f, 4.0f);
    }
    const int gap = std::min (5, tw - d);
    g.setColour (onBlock (recording ? tokens::textPrimary : tokens::textSecondary));
    g.drawText ("REC", sx + d + gap, y, tw - d - gap, upper, juce::Justification::centredLeft, false);
    if (recording)
    {
        g.setColour (onBlock (tokens::accentDanger));
        g.setFont (juce::Font (8.5f, juce::Font::bold));
        // The elapsed time takes the strip where the other cells have their caption; at rest it
        // stays empty.
        g.drawText (formatElapsed (engine.recorder.getSamplesWritten(), engine.recorder.getRecordingSampleRate()), x, y + h - c, w, c,
                    juce::Justification::centred, false);
    }
}
