// The whole main window at 1440 x 900 with four decks, every deck, mixer and strip view
// showing, in a real window on the X server, running its message loop for 10 s:
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/app/bench_main_window
//
// - BM_MainWindowPlaying: four generated tracks loaded through the library and playing on a
//   device pumped in real time by a thread of the benchmark's own. "msg_thread_pct" is the
//   message thread's CPU time per second of wall time as a share of one core, "worst_frame_ms"
//   the longest paint pass of the window, "mean_frame_ms" the average one, "frames_over_16ms"
//   those longer than a 60 Hz frame and "frames_per_s" the paint passes per second.
// - BM_MainWindowIdle: the same window with no track loaded; "frames_per_s" counts what still
//   repaints (ring texts, play pulses).
//
// The software renderer paints (the GPU renderer off), so the figures are the paint cost itself.

#include "app/CommandLine.h"
#include "app/MainComponent.h"
#include "app/StartUp.h"
#include "audio/AudioEngine.h"
#include "bench/support/GuiBenchmarks.h"
#include "bench/support/MessagePump.h"
#include "library/LibraryService.h"
#include "tests/support/TestAudioDevice.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <time.h>

namespace
{
constexpr int runSeconds = 10;

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

// The window's content: the main component over the whole area. Its paint opens every paint
// pass of the window (the main component is not opaque, so nothing hides it) and its
// paintOverChildren closes it.
struct FrameTimer : juce::Component
{
    void paint (juce::Graphics&) override { startTicks = juce::Time::getHighResolutionTicks(); }

    void paintOverChildren (juce::Graphics&) override
    {
        if (startTicks == 0)
            return;
        const double ms = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - startTicks) * 1000.0;
        worstMs = std::max (worstMs, ms);
        totalMs += ms;
        slowFrames += ms > 1000.0 / 60.0 ? 1 : 0;
        ++frames;
        startTicks = 0;
    }

    void resized() override
    {
        if (auto* child = getChildComponent (0))
            child->setBounds (getLocalBounds());
    }

    juce::int64 startTicks = 0;
    double worstMs = 0.0, totalMs = 0.0;
    int frames = 0, slowFrames = 0;
};

// Drives the test device's callback at the pace of a real device, as the audio thread would.
class RealTimePump
{
public:
    explicit RealTimePump (TestAudioDevice& deviceIn) : device (deviceIn)
    {
        thread = std::thread ([this] {
            const double blockMs = 1000.0 * device.getCurrentBufferSizeSamples() / device.getCurrentSampleRate();
            double due = juce::Time::getMillisecondCounterHiRes();
            while (! quit.load())
            {
                device.pump();
                due += blockMs;
                const double wait = due - juce::Time::getMillisecondCounterHiRes();
                if (wait > 0.0)
                    juce::Thread::sleep ((int) std::ceil (wait));
            }
        });
    }

    ~RealTimePump()
    {
        quit = true;
        thread.join();
    }

private:
    TestAudioDevice& device;
    std::atomic<bool> quit { false };
    std::thread thread;
};

juce::File writeTrack (const juce::File& file, double bpm, double seconds)
{
    if (file.existsAsFile())
        return file;
    const int rate = 44100, n = (int) (seconds * rate);
    juce::AudioBuffer<float> buffer (2, n);
    const double beat = 60.0 / bpm;
    for (int i = 0; i < n; ++i)
    {
        const double t = (double) i / rate, inBeat = std::fmod (t, beat);
        const float v = (float) (0.8 * std::exp (-inBeat * 18.0) * std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * inBeat)
                                 + 0.15 * std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * t) * (0.5 + 0.5 * std::sin (t * 0.7)));
        buffer.setSample (0, i, v);
        buffer.setSample (1, i, v);
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), rate, 2, 16, {}, 0));
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (buffer, 0, n);
    return file;
}

void runWindow (benchmark::State& state, bool withTracks)
{
    CommandLine::setCurrent ({});
    juce::ApplicationProperties properties;
    properties.setStorageParameters (startup::settingsOptions (false));
    auto& file = *properties.getUserSettings();
    file.setValue ("firstRunComplete", true);
    file.setValue ("gpuAcceleration", false);
    file.setValue ("deckView", 4);
    for (int d = 0; d < 4; ++d)
        file.removeValue ("session.deck" + juce::String (d) + ".file");
    file.saveIfNeeded();

    FrameTimer frame;
    auto* main = new MainComponent (properties);
    frame.addAndMakeVisible (main);
    juce::DocumentWindow window ("Kavro Pro", juce::Colours::black, 0);
    window.setUsingNativeTitleBar (false);
    window.setTitleBarHeight (0);
    window.setContentNonOwned (&frame, false);
    window.setContentComponentSize (1440, 900);
    window.setTopLeftPosition (0, 0);
    window.setVisible (true);

    auto* device = testdevice::open (main->getAudioEngine()->deviceManager, 2, 48000.0, 512);
    if (device == nullptr || ! pumpUntil ([main] { return main->isLibraryOpen(); }, 30000))
    {
        state.SkipWithError ("no device or no library");
        frame.deleteAllChildren();
        return;
    }
    auto pump = std::make_unique<RealTimePump> (*device);

    if (withTracks)
    {
        const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("BenchTracks");
        folder.createDirectory();
        const double tempos[] { 128.0, 126.0, 130.0, 124.0 };
        for (int d = 0; d < 4; ++d)
            main->getLibraryService()->loadIntoDeck (d, writeTrack (folder.getChildFile ("t" + juce::String (d) + ".wav"), tempos[d], 240.0));
        auto& engine = *main->getAudioEngine();
        const auto allIn = [&engine] (Deck::State s) {
            for (int d = 0; d < 4; ++d)
                if (engine.getDeck (d).getState() != s)
                    return false;
            return true;
        };
        if (! pumpUntil ([&] { return allIn (Deck::State::Loaded); }, 60000))
            state.SkipWithError ("the tracks did not load");
        for (int d = 0; d < 4; ++d)
            engine.getDeck (d).togglePlay();
        if (! pumpUntil ([&] { return allIn (Deck::State::Playing); }, 10000))
            state.SkipWithError ("the decks did not start");
    }
    pumpUntil ([] { return false; }, 1000); // the first frames and the waveforms settle

    for (auto _ : state)
    {
        frame.worstMs = frame.totalMs = 0.0;
        frame.frames = frame.slowFrames = 0;
        const double cpu0 = threadCpuSeconds();
        const double wall0 = juce::Time::getMillisecondCounterHiRes();
        pumpUntil ([] { return false; }, runSeconds * 1000);
        const double wall = (juce::Time::getMillisecondCounterHiRes() - wall0) / 1000.0;
        const double cpu = threadCpuSeconds() - cpu0;
        state.SetIterationTime (wall);
        state.counters["msg_thread_pct"] = 100.0 * cpu / wall;
        state.counters["worst_frame_ms"] = frame.worstMs;
        state.counters["frames_per_s"] = frame.frames / wall;
        state.counters["mean_frame_ms"] = frame.frames > 0 ? frame.totalMs / frame.frames : 0.0;
        state.counters["frames_over_16ms"] = frame.slowFrames;
    }
    pump.reset();
    window.setVisible (false);
    frame.deleteAllChildren();
}

void BM_MainWindowPlaying (benchmark::State& state) { runWindow (state, true); }
BENCHMARK (BM_MainWindowPlaying)->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);

void BM_MainWindowIdle (benchmark::State& state) { runWindow (state, false); }
BENCHMARK (BM_MainWindowIdle)->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);
} // namespace

int main (int argc, char** argv)
{
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("kavro-bench-window-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    home.createDirectory();
    home.getChildFile (".asoundrc").replaceWithText ("pcm.!default {\n    type null\n}\n");
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    const int result = runGuiBenchmarks (argc, argv);
    home.deleteRecursively();
    return result;
}
