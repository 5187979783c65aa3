#pragma once

#include "look/FrameTimer.h"
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

#include <cstdint>
#include <functional>

class AudioEngine;

/** The strip across the top of the main window: AUTOMIX, VFX-STUDIO, NEWS and the settings
    button, a warning while no audio device is open, the centre block with the REC switch,
    the master tempo, a clock and the DSP, CPU and RAM loads, and the pitch-bend strength
    and click-mode boxes for clicks on the waveform. A 500 ms timer samples the device and
    the kernel's load files and repaints the centre block only. Message thread only.
*/
class StatusBar : public juce::Component, public FrameTimer
{
public:
    using KernelFileReader = std::function<bool (const char* path, juce::String& text)>;

    /** reader replaces the reading of the kernel's load files (tests); empty reads them. */
    explicit StatusBar (AudioEngine& engine, KernelFileReader reader = {});
    ~StatusBar() override;

    /** Called by the settings, NEWS and VFX-STUDIO buttons. */
    std::function<void()> onOpenSettings, onOpenNews, onOpenVfxStudio;
    /** Called with the new state when AUTOMIX is clicked. */
    std::function<void (bool)> onAutoMixToggled;
    /** Called with the master tempo the user entered (60..200). */
    std::function<void (double)> onMasterBpmChanged;
    /** Called with the finished file when a recording the bar started is stopped. */
    std::function<void (const juce::File&)> onRecordingSaved;

    /** Shows a warning (title, text); a message box unless a test replaces it. */
    std::function<void (const juce::String&, const juce::String&)> showWarning;
    /** Reads a kernel status file ("/proc/stat", "/proc/meminfo"); false when unreadable. Tests
        replace it with fixed texts. */
    KernelFileReader readKernelFile;

    /** Sets the AUTOMIX state without calling onAutoMixToggled. */
    void setAutoMixActive (bool active);

    /** Shows the tempo clamped to 60..200 without calling onMasterBpmChanged. */
    void setMasterBpm (double bpm);

    /** The master tempo shown, 60..200. */
    double getMasterBpm() const noexcept { return masterBpm; }

    /** Marks NEWS with the available version, or shows it plain. */
    void setUpdateAvailable (bool available, const juce::String& version);

    /** Stops a running recording or starts one into the recording folder. */
    void toggleRecording();

    /** Shows a note in the place of the device warning until it is clicked or the next
        recording starts (a recording mended at start, one stopped by a full disk). While no
        audio device is active the warning shows there instead, and the note after it. */
    void showNotice (const juce::String& text);
    juce::String getNotice() const { return notice.getText(); }

    /** The note on a recording that was mended: "Aufnahme wiederhergestellt: <name> (m:ss)",
        translated. */
    static juce::String recoveredText (const juce::File& file, double seconds);

    /** The file name of a recording started at the time: "Kavro <time>.flac" or ".wav". */
    static juce::String recordingFileName (juce::Time start, int format);
    /** The folder recordings go to: the configured one when it is an absolute path that is
        not a file, else "Kavro Recordings" in the music folder. */
    static juce::File recordingFolder();
    /** Where recordings go when no folder is chosen. */
    static juce::File defaultRecordingFolder();
    /** The elapsed recording time as minutes:seconds, minutes unbounded. */
    static juce::String formatElapsed (std::int64_t samples, double sampleRate);
    /** The colour of a load in percent. */
    static juce::Colour loadColour (int percent);

    /** REC starts or stops on a whole click in its cell, as a button does: a press and its
        release there with the left button, without a drag. */
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    /** The 500 ms tick; public so tests can drive it. */
    void timerCallback() override;

    /** What the centre block shows, for tests. */
    int getCpuPercent() const noexcept { return cpuPercent; }
    int getRamPercent() const noexcept { return ramPercent; }
    bool areLoadsValid() const noexcept { return loadsValid; }
    double getDspLoad() const noexcept { return dspLoad; }
    bool isBlinkOn() const noexcept { return blinkOn; }
    juce::String getDeviceWarning() const { return deviceWarning.getText(); }
    juce::Rectangle<int> getCentreBlock() const noexcept { return centreBlock; }
    juce::Rectangle<int> getRecCell() const noexcept { return recCell; }

    juce::Label deviceWarning, notice, tempoLabel, clockLabel, bendLabel;
    juce::TextButton autoMixButton, vfxButton, upButton, downButton, newsButton, settingsButton;
    juce::ComboBox bendBox, clickModeBox;

private:
    void applyMasterBpm (double bpm, bool notify);
    void sampleLoads();
    void paintCentreBlock (juce::Graphics&);
    void paintRecCell (juce::Graphics&);
    void recordingFailed();
    void showWarningOrNotice();

    AudioEngine& engine;
    bool blinkOn = false;
    bool recPressed = false; // the left button went down in the REC cell and is not up yet
    double masterBpm = 126.0;
    std::uint64_t prevIdle = 0, prevTotal = 0;
    bool hasPrevSample = false;
    int cpuPercent = 0, ramPercent = 0;
    std::array<int, 5> shownReadouts { -1, -1, -1, -1, -1 }; // the values the centre block last drew
    double dspLoad = 0.0;
    bool loadsValid = false;
    bool deviceActive = true;
    juce::Rectangle<int> centreBlock, recCell, tempoCell, timeCell, dspCell, cpuCell, ramCell;
    juce::String statText, memText;

    JUCE_DECLARE_NON_COPYABLE (StatusBar)
};
