#pragma once

#include "audio/AudioEngine.h"
#include "automix/AutoMixEngine.h"
#include "library/LibraryService.h"
#include "tests/automix/MixTrack.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestAudioDevice.h"

#include <memory>
#include <set>
#include <vector>

/** The real parts of the automatic DJ, driven faster than real time: an AudioEngine on the
    test device, a LibraryService on a temporary home with tracks the test generates, imported
    and analysed, the engine's own StemEngine, and the AutoMixEngine on a clock that advances
    with the audio pumped and a callback load the test sets. run() pumps the audio callback block by block and calls the engine's
    tick once per 1/30 s of pumped audio; before it pumps on, every library answer, deck load
    and stem request the engine is waiting for is let land. Mixes blend with EQ only
    ("automixopts::blendMode" 1) unless the test sets another blend mode. Message thread only. */
class MixRig
{
public:
    explicit MixRig (double sampleRate = 44100.0, int blockSize = 512);
    ~MixRig();

    /** A generated track as a file in the rig's music folder, in the format its name's
        extension says (WAV, FLAC, Ogg, or MP3 through lame); with cacheStems its parts are
        written into the stem cache, so a stem request is served from there. */
    juce::File writeTrack (const juce::String& name, const mixtrack::Spec& spec, bool cacheStems = false);

    /** Imports the files and waits until each is analysed; returns their ids in file order
        (empty on a time-out). */
    std::vector<long long> importAndAnalyse (const std::vector<juce::File>& files);

    /** The library's row of a track. */
    TrackRow row (long long id);

    /** Loads the file onto the deck through the library, as the user does, and waits until
        the load has landed. Returns whether the deck holds the track. */
    bool load (int deck, const juce::File& file);

    /** Loads the file onto the deck through the library, waits until the deck holds it,
        seeks it to `startSec` and presses play. */
    bool loadAndPlay (int deck, const juce::File& file, double startSec);

    /** Pumps the given seconds of audio, ticking the engine; stops early when `until` holds
        after a tick. Returns whether `until` held. */
    bool run (double seconds, const std::function<bool()>& until = {});

    /** Lets every answer, load and stem request the engine waits for land. */
    void settle();

    /** Keeps the library's thread busy, as a long import or analysis does, until
        releaseLibrary(): its answers and deck loads wait, and run() lets the audio and the
        engine go on without waiting for them. */
    void holdLibrary();
    void releaseLibrary();

    const std::vector<float>& recorded (int channel) const { return device->recorded (channel); }
    double sampleRate() const { return device->getCurrentSampleRate(); }
    Deck& deck (int index) { return engine.getDeck (index); }
    ChannelStrip& strip (int index) { return engine.getChannelStrip (index); }

    TempHome home;
    TempFolder music;
    LogCapture log;
    AudioEngine engine { nullptr };
    TestAudioDevice* device = nullptr;
    std::unique_ptr<LibraryService> library;
    std::unique_ptr<AutoMixEngine> automix;
    double clockMs = 1.0e6;
    double callbackLoad = 0.0; ///< the audio callback's load the engine sees, 0..1
    double lastTickCpuMs = 0.0; ///< what the engine's last tick cost this thread, CPU milliseconds
    long long lastTickAllocations = 0; ///< heap allocations of the engine's last tick
    long long lastTickLocks = 0;       ///< mutex locks taken by the engine's last tick
    long long lastTickPageFaults = 0;  ///< page faults of this thread in the engine's last tick
    long long lastTickSwitches = 0;    ///< times this thread was switched out during it
    std::set<long long> analysed;

private:
    double nextTickMs = 0.0;
    std::shared_ptr<juce::WaitableEvent> libraryGate;
};
