// The real main window at 1440 x 900 in a window on the X server, as the program runs it: the
// OpenGL context attached by MainComponent::applyGpuAcceleration when the option is on (and
// detached again where it rasterises on the CPU, as under Xvfb), the
// default sound card paced in real time by realtime-audio (the test device pumped in real time
// when the tool is missing), and the message loop waiting for events as the application's does.
//
//   taskset -c 3 xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/app/bench_main_window
//
// Scenes, each with the OpenGL option on (opengl:1), off (opengl:0) and on with the window drawn
// through OpenGL even on a software rasteriser (opengl:2, as on a machine with a GPU, which the
// program does not do without one), 10 s of measuring each:
// - BM_MainWindowIdle: two decks shown, two tracks loaded and paused.
// - BM_MainWindowTwoDecksPlaying: the same two tracks playing.
// - BM_MainWindowFourDecksStudioOutput: four decks playing, the visuals studio open and one
//   output window rendering.
// - BM_MainWindowAtRest/*: nothing playing, OpenGL on: two or four empty decks, four decks
//   loaded, the library pulled up, the settings window open, an output window showing a still
//   visual.
// - BM_StartUpToFirstFrame: from building the main component with a stored two-deck session to
//   its first drawn frame ("first_frame_s") and to the first frame after both decks have loaded
//   ("decks_drawn_s").
// - BM_LanguageChangeWithSettingsOpen, OpenGL on (/gl) and off (/sw): two tracks loaded, the settings window open on
//   its language page; the language is chosen in its list, switching between German and English
//   (/*_en) or Japanese (/*_ja) each time. Measured is the wall time from the choice until the screen shows the reopened
//   settings window in the new language and keeps showing it: the X server's picture of the
//   window's area, grabbed from a thread of its own, is compared with the picture once all has
//   settled. "shown_ms" mean and "worst_ms" over the repetitions, "first_change_ms" until the area
//   first looked different, "longest_stall_ms" the longest the message thread left its queue
//   while the settings window and the main window behind it were rebuilt.
// - BM_SettingsFirstOpen: the settings window opened on a page in a language (below).
// - BM_ThemesCycledWithSettingsOpen: the colour presets clicked through in French with the
//   settings window open (below).
// - BM_LoadAndStemsUnderLoad: the automatic DJ through two transitions with stems while tracks
//   load, stems are made and a folder is imported and analysed, all other cores busy; the
//   longest wait of the message thread's queue (below). With KAVRO_STALL_STACKS=file (and
//   KAVRO_STALL_THREADS=OpenGL) the stacks of the message thread and the render thread during
//   each long wait are written to the file (bench/support/StallStacks.h).
// The settings scenes run with the program's own files beside the benchmark (the build copies
// them), so the About page holds the real licence texts.
//
// Counters: CPU time per second of wall time in % of one core of the message thread ("msg_pct"),
// the framework's OpenGL thread ("gl_pct"), the software rasteriser's threads ("llvmpipe_pct")
// and the whole process ("process_pct"); "fps" frames drawn per second (OpenGL frames, or the
// window's paint passes without OpenGL) and "paints_per_s" the paint passes of the main
// component; "output_fps" the frames per second an output window reports, where one is open. On a loaded machine compare CPU time, not wall time.

#include "analysis/AnalysisEngine.h"
#include "analysis/StemEngine.h"
#include "app/AutoMixPrompt.h"
#include "app/CommandLine.h"
#include "app/MainComponent.h"
#include "app/StartUp.h"
#include "audio/AudioEngine.h"
#include "automix/AutoMixEngine.h"
#include "bench/app/ScreenWatch.h"
#include "bench/support/GuiBenchmarks.h"
#include "bench/support/MessagePump.h"
#include "bench/support/StallStacks.h"
#include "bench/support/ThreadCpuClock.h"
#include "library/LibraryService.h"
#include "look/GeneralOptions.h"
#include "look/Localization.h"
#include "look/SettingsFile.h"
#include "look/ThemeManager.h"
#include "tests/automix/MixTrack.h"
#include "tests/automix/SetTrackFile.h"
#include "tests/support/TestAudioDevice.h"
#include "ui/settings/SettingsPanel.h"
#include "vfx/engine/VfxEngine.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
constexpr int runSeconds = 10;
pid_t realtimeAudio = 0;

/** Runs the message loop for a while the way the application's loop runs: it sleeps until an
    event comes (the bench's own pumpUntil polls every millisecond, which would be measured). */
void runLoopFor (int ms)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
    struct Wake : juce::Timer
    {
        void timerCallback() override {}
    } wake;
    wake.startTimer (std::max (1, ms));
    while (juce::Time::getMillisecondCounterHiRes() < end)
        juce::dispatchNextMessageOnSystemQueue (false);
}

double processCpuSeconds()
{
    rusage u {};
    getrusage (RUSAGE_SELF, &u);
    return (double) u.ru_utime.tv_sec + (double) u.ru_stime.tv_sec + 1.0e-6 * (double) (u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

/** CPU seconds of this process's threads whose name starts with the prefix. */
double threadsCpuSeconds (const juce::String& prefix)
{
    double total = 0.0;
    const double tick = (double) sysconf (_SC_CLK_TCK);
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        if (! task.getChildFile ("comm").loadFileAsString().trim().startsWith (prefix))
            continue;
        // Fields 14 and 15 of stat, counted after the name's closing parenthesis.
        const auto stat = task.getChildFile ("stat").loadFileAsString().fromLastOccurrenceOf (")", false, false);
        const auto fields = juce::StringArray::fromTokens (stat, " ", "");
        if (fields.size() > 13)
            total += (double) (fields[12].getLargeIntValue() + fields[13].getLargeIntValue()) / tick;
    }
    return total;
}

// Sits over the whole main component and counts its paint passes: any part repainted
// intersects it, with or without the OpenGL context.
struct PaintCounter : juce::Component
{
    PaintCounter()
    {
        setInterceptsMouseClicks (false, false);
        setPaintingIsUnclipped (true);
    }
    void paint (juce::Graphics&) override { ++paints; }
    std::atomic<int> paints { 0 };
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

juce::File benchTrack (int index)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("BenchTracks");
    folder.createDirectory();
    const double tempos[] { 128.0, 126.0, 130.0, 124.0 };
    return writeTrack (folder.getChildFile ("t" + juce::String (index) + ".wav"), tempos[index & 3], 240.0);
}

/** The window's OpenGL setting as Window takes it, from KAVRO_BENCH_OPENGL (the option on when unset). */
int openGLFromEnvironment()
{
    const char* openGL = std::getenv ("KAVRO_BENCH_OPENGL");
    return openGL == nullptr ? 1 : std::atoi (openGL);
}

/** The main component in a window of its own, built from a fresh settings file. */
struct Window
{
    /** openGL: 0 the option off, 1 on, 2 on and drawn through OpenGL even on a CPU rasteriser. */
    Window (int openGL, int deckView, const std::function<void (juce::PropertiesFile&)>& prepare = {})
    {
        CommandLine::setCurrent ({});
        MainComponent::openGLOnSoftwareRasteriser = openGL == 2;
        properties.setStorageParameters (startup::settingsOptions ());
        auto& file = *properties.getUserSettings();
        file.setValue ("firstRunComplete", true);
        file.setValue ("gpuAcceleration", openGL != 0);
        file.setValue ("deckView", deckView);
        for (int d = 0; d < 4; ++d)
            file.removeValue ("session.deck" + juce::String (d) + ".file");
        if (prepare)
            prepare (file);
        settingsfile::saveIfNeeded (file);

        startMs = juce::Time::getMillisecondCounterHiRes();
        main = std::make_unique<MainComponent> (properties);
        main->addAndMakeVisible (counter);
        counter.setBounds (main->getLocalBounds());
        window.setUsingNativeTitleBar (false);
        window.setTitleBarHeight (0);
        window.setContentNonOwned (main.get(), true);
        window.setTopLeftPosition (0, 0);
        window.setVisible (true);
    }

    ~Window()
    {
        pump.reset();
        window.setVisible (false);
        window.clearContentComponent();
        main.reset();
    }

    /** Frames drawn into the window so far. */
    int frames() const { return main->getOpenGLContext().getTargetComponent() != nullptr ? main->getOpenGLFramesDrawn() : counter.paints.load(); }

    bool startAudio()
    {
        if (realtimeAudio != 0 && main->getAudioEngine()->deviceManager.getCurrentAudioDevice() != nullptr)
            return true;
        auto* device = testdevice::open (main->getAudioEngine()->deviceManager, 2, 48000.0, 512);
        if (device == nullptr)
            return false;
        pump = std::make_unique<RealTimePump> (*device);
        return true;
    }

    bool loadAndSettle (int decks, bool play)
    {
        if (! pumpUntil ([this] { return main->isLibraryOpen(); }, 30000))
            return false;
        for (int d = 0; d < decks; ++d)
            main->getLibraryService()->loadIntoDeck (d, benchTrack (d));
        auto& engine = *main->getAudioEngine();
        const auto all = [&engine, decks] (auto test) {
            for (int d = 0; d < decks; ++d)
                if (! test (engine.getDeck (d)))
                    return false;
            return true;
        };
        if (! pumpUntil ([&] { return all ([] (Deck& k) { return k.getState() == Deck::State::Loaded && ! k.analysisPending.load(); }); },
                         120000))
            return false;
        if (play)
        {
            for (int d = 0; d < decks; ++d)
                engine.getDeck (d).togglePlay();
            if (! pumpUntil ([&] { return all ([] (Deck& k) { return k.getState() == Deck::State::Playing; }); }, 10000))
                return false;
        }
        // The first frames and the waveforms settle; paused, the play buttons' first pulses too
        // (they call for about eleven seconds after a load).
        runLoopFor (play ? 2000 : 12000);
        return true;
    }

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

    juce::ApplicationProperties properties;
    std::unique_ptr<MainComponent> main;
    PaintCounter counter;
    juce::DocumentWindow window { "Kavro Pro", juce::Colours::black, 0 };
    std::unique_ptr<RealTimePump> pump;
    double startMs = 0.0;
};

void addLoad (benchmark::State& state)
{
    double load[3] {};
    if (getloadavg (load, 3) > 0)
        state.counters["loadavg"] = load[0];
}

void measure (benchmark::State& state, Window& w)
{
    for (auto _ : state)
    {
        const int frames0 = w.frames(), paints0 = w.counter.paints.load();
        const double msg0 = threadCpuSeconds(), proc0 = processCpuSeconds();
        const double gl0 = threadsCpuSeconds ("OpenGL Renderer"), pipe0 = threadsCpuSeconds ("llvmpipe");
        const double wall0 = juce::Time::getMillisecondCounterHiRes();
        runLoopFor (runSeconds * 1000);
        const double wall = (juce::Time::getMillisecondCounterHiRes() - wall0) / 1000.0;
        state.SetIterationTime (wall);
        state.counters["msg_pct"] = 100.0 * (threadCpuSeconds() - msg0) / wall;
        state.counters["process_pct"] = 100.0 * (processCpuSeconds() - proc0) / wall;
        state.counters["gl_pct"] = 100.0 * (threadsCpuSeconds ("OpenGL Renderer") - gl0) / wall;
        state.counters["llvmpipe_pct"] = 100.0 * (threadsCpuSeconds ("llvmpipe") - pipe0) / wall;
        state.counters["fps"] = (w.frames() - frames0) / wall;
        state.counters["paints_per_s"] = (w.counter.paints.load() - paints0) / wall;
    }
    addLoad (state);
}

/** What a scene shows besides its decks. */
struct Scene
{
    int decksShown = 2, decks = 2;
    bool play = false;
    bool studio = false;      ///< the visuals studio open
    bool output = false;      ///< one output window rendering on the first display
    bool libraryUp = false;   ///< the library pulled up over the decks
    bool settings = false;    ///< the settings window open on its first page
};

void runScene (benchmark::State& state, Scene scene)
{
    Window w ((int) state.range (0), scene.decksShown, [scene] (juce::PropertiesFile& f) {
        if (scene.libraryUp)
            f.setValue ("libraryHeight", 600);
    });
    if (! w.startAudio() || ! w.loadAndSettle (scene.decks, scene.play))
    {
        state.SkipWithError ("no device, no library, or the tracks did not load");
        return;
    }
    juce::String output;
    if (scene.studio)
        w.main->showVfxStudio();
    if (scene.output)
        output = w.main->getVfxEngine()->outputManager->addOutput (0);
    if (scene.settings)
        w.main->openSettingsWindow (0);
    if (scene.studio || scene.output || scene.settings)
        runLoopFor (2000);
    measure (state, w);
    if (output.isNotEmpty())
    {
        state.counters["output_fps"] = w.main->getVfxEngine()->outputManager->statsForDisplay (0).fps;
        w.main->getVfxEngine()->outputManager->removeOutput (output);
    }
    delete w.main->getSettingsWindow();
}

void BM_MainWindowIdle (benchmark::State& state) { runScene (state, {}); }
BENCHMARK (BM_MainWindowIdle)->ArgName ("opengl")->Arg (1)->Arg (0)->Arg (2)->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);

// The states a user leaves the window in, OpenGL on as by default.
void BM_MainWindowAtRest (benchmark::State& state, Scene scene) { runScene (state, scene); }
BENCHMARK_CAPTURE (BM_MainWindowAtRest, empty_two_decks, Scene { 2, 0 })->Arg (1)->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK_CAPTURE (BM_MainWindowAtRest, empty_four_decks, Scene { 4, 0 })->Arg (1)->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK_CAPTURE (BM_MainWindowAtRest, four_decks_loaded, Scene { 4, 4 })->Arg (1)->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK_CAPTURE (BM_MainWindowAtRest, library_up, Scene { 2, 2, false, false, false, true })->Arg (1)->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK_CAPTURE (BM_MainWindowAtRest, settings_open, Scene { 2, 2, false, false, false, false, true })->Arg (1)->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK_CAPTURE (BM_MainWindowAtRest, output_still, Scene { 2, 2, false, false, true })->Arg (1)->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);

void BM_MainWindowTwoDecksPlaying (benchmark::State& state) { runScene (state, { 2, 2, true }); }
BENCHMARK (BM_MainWindowTwoDecksPlaying)->ArgName ("opengl")->Arg (1)->Arg (0)->Arg (2)->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);

void BM_MainWindowFourDecksStudioOutput (benchmark::State& state) { runScene (state, { 4, 4, true, true, true }); }
BENCHMARK (BM_MainWindowFourDecksStudioOutput)->ArgName ("opengl")->Arg (1)->Arg (0)->Arg (2)->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);

void BM_StartUpToFirstFrame (benchmark::State& state)
{
    const auto first = benchTrack (0), second = benchTrack (1);
    for (auto _ : state)
    {
        Window w ((int) state.range (0), 2, [&] (juce::PropertiesFile& f) {
            f.setValue ("session.deck0.file", first.getFullPathName());
            f.setValue ("session.deck1.file", second.getFullPathName());
        });
        if (! pumpUntil ([&w] { return w.frames() > 0; }, 60000))
        {
            state.SkipWithError ("no frame drawn");
            break;
        }
        const double firstFrame = juce::Time::getMillisecondCounterHiRes() - w.startMs;
        auto& engine = *w.main->getAudioEngine();
        const auto loaded = [&engine] {
            return engine.getDeck (0).getState() == Deck::State::Loaded && engine.getDeck (1).getState() == Deck::State::Loaded;
        };
        if (! pumpUntil (loaded, 60000))
        {
            state.SkipWithError ("the session's decks did not load");
            break;
        }
        const int framesAtLoad = w.frames();
        pumpUntil ([&] { return w.frames() > framesAtLoad; }, 60000);
        const double decksDrawn = juce::Time::getMillisecondCounterHiRes() - w.startMs;
        state.SetIterationTime (firstFrame / 1000.0);
        state.counters["first_frame_s"] = firstFrame / 1000.0;
        state.counters["decks_drawn_s"] = decksDrawn / 1000.0;
    }
}
BENCHMARK (BM_StartUpToFirstFrame)->ArgName ("opengl")->Arg (1)->Arg (0)->UseManualTime()->Iterations (3)->Unit (benchmark::kSecond);

/** When the watched area came to show, and kept showing, what it shows at the end ("shown") and
    when it first looked different from before ("changed"), from the pictures a watch saw; false
    when the area did not change or had not settled. */
bool shownAt (const std::vector<ScreenWatch::Seen>& seen, const ScreenWatch::Picture& before, const ScreenWatch::Picture& after,
              double& shownMs, double& changedMs)
{
    const double change = ScreenWatch::difference (before, after);
    if (seen.empty() || change < 0.05 || ScreenWatch::difference (seen.back().picture, after) > 0.05 * change)
        return false;
    size_t shown = seen.size() - 1;
    while (shown > 0 && ScreenWatch::difference (seen[shown - 1].picture, after) < 0.1 * change)
        --shown;
    size_t changed = 0;
    while (changed < shown && ScreenWatch::difference (seen[changed].picture, before) < 0.1 * change)
        ++changed;
    shownMs = seen[shown].ms;
    changedMs = seen[changed].ms;
    return true;
}

/** The longest time the message thread left its queue unhandled: a thread of its own keeps one
    small message posted at a time and notes, when it runs, how long it waited. Waits of 100 ms
    or more are kept with the time they ended, for a stack sample to be matched with. */
class StallMeter
{
public:
    StallMeter()
    {
        stallstacks::begin();
        thread = std::thread ([this] {
            if (stallstacks::enabled())
                stallstacks::sampleUrgently();
            double sampled = 0.0;
            int waits = 0;
            while (! quit.load())
            {
                const auto now = juce::Time::getMillisecondCounterHiRes();
                if (! beat->pending.exchange (true))
                {
                    beat->posted = now;
                    ++waits;
                    juce::MessageManager::callAsync ([b = beat, posted = now, wait = waits] {
                        const auto waited = juce::Time::getMillisecondCounterHiRes() - posted;
                        b->longest = std::max (b->longest.load(), waited);
                        if (waited >= 100.0)
                        {
                            ++b->over100;
                            std::fprintf (stderr, "stall %.0f ms ending at %.3f s\n", waited, posted / 1000.0 + waited / 1000.0);
                        }
                        stallstacks::report (wait, waited, 100.0);
                        b->pending = false;
                    });
                }
                else if (now - beat->posted.load() >= 20.0 && now - sampled >= 10.0)
                {
                    stallstacks::sample (waits);
                    sampled = now;
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });
    }

    ~StallMeter()
    {
        quit = true;
        thread.join();
    }

    double longestMs() const { return beat->longest.load(); }
    int over100() const { return beat->over100.load(); }

private:
    struct Beat
    {
        std::atomic<bool> pending { false };
        std::atomic<double> posted { 0.0 };
        std::atomic<double> longest { 0.0 };
        std::atomic<int> over100 { 0 };
    };
    std::shared_ptr<Beat> beat = std::make_shared<Beat>();
    std::atomic<bool> quit { false };
    std::thread thread;
};

void BM_LanguageChangeWithSettingsOpen (benchmark::State& state, bool openGL, i18n::Lang other)
{
    constexpr int languagePage = 14;
    Window w (openGL, 2);
    if (! w.startAudio() || ! w.loadAndSettle (2, false))
    {
        state.SkipWithError ("no device, no library, or the tracks did not load");
        return;
    }
    w.main->openSettingsWindow (languagePage);
    runLoopFor (2000);

    auto& loc = i18n::Localization::get();
    const auto& languages = i18n::Localization::all();
    const auto listId = [&languages] (i18n::Lang lang) {
        for (size_t i = 0; i < languages.size(); ++i)
            if (languages[i].id == lang)
                return (int) i + 1;
        return 0;
    };

    double total = 0.0, worst = 0.0, firstChange = 0.0, held = 0.0;
    int done = 0;
    for (auto _ : state)
    {
        auto* window = w.main->getSettingsWindow();
        auto* panel = window != nullptr ? dynamic_cast<SettingsPanel*> (window->getContentComponent()) : nullptr;
        if (panel == nullptr || panel->activePage != languagePage)
        {
            state.SkipWithError ("the settings window is not open on its language page");
            break;
        }
        window->getProperties().set ("measured", true);
        const auto area = window->getScreenBounds();
        const auto before = ScreenWatch::grab (area);
        ScreenWatch watch (area);
        runLoopFor (100);

        // Chosen in the list's menu: the box takes the item and reports it with the next message.
        StallMeter meter;
        const double start = juce::Time::getMillisecondCounterHiRes();
        panel->languageBox.setSelectedId (listId (loc.current == other ? i18n::Lang::de : other));
        runLoopFor (4000);
        held = std::max (held, meter.longestMs());
        const auto seen = watch.stop();

        auto* reopened = w.main->getSettingsWindow();
        if (reopened == nullptr || reopened->getProperties().contains ("measured") || reopened->getScreenBounds() != area)
        {
            state.SkipWithError ("the settings window was not reopened where it was");
            break;
        }
        double shown = 0.0, changed = 0.0;
        if (! shownAt (seen, before, ScreenWatch::grab (area), shown, changed))
        {
            state.SkipWithError ("the screen did not show the change, or had not settled");
            break;
        }
        const double ms = shown - start;
        state.SetIterationTime (ms / 1000.0);
        total += ms;
        worst = std::max (worst, ms);
        firstChange += changed - start;
        ++done;
    }
    if (done > 0)
    {
        state.counters["shown_ms"] = total / done;
        state.counters["worst_ms"] = worst;
        state.counters["first_change_ms"] = firstChange / done;
        state.counters["longest_stall_ms"] = held;
    }
    addLoad (state);
}
BENCHMARK_CAPTURE (BM_LanguageChangeWithSettingsOpen, gl_en, true, i18n::Lang::en)->UseManualTime()->Iterations (10)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_LanguageChangeWithSettingsOpen, gl_ja, true, i18n::Lang::ja)->UseManualTime()->Iterations (10)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_LanguageChangeWithSettingsOpen, sw_en, false, i18n::Lang::en)->UseManualTime()->Iterations (10)->Unit (benchmark::kMillisecond);

/** Designs cycled in French with the settings window open on its Themes page, two tracks
    loaded, as a user clicks through the colour presets: each click applies the next preset
    (the whole window is rebuilt in it) and the message loop runs on for 1.5 s. "call_ms" is
    how long a click held the message thread (mean), "worst_call_ms" the longest,
    "longest_stall_ms" the longest the message thread left its queue over all clicks, the
    moments after included. With KAVRO_STALL_STACKS=file the stacks of each wait of 100 ms or
    more are written to the file. */
void BM_ThemesCycledWithSettingsOpen (benchmark::State& state, bool openGL)
{
    i18n::Localization::get().setLanguage (i18n::Lang::fr);
    Window w (openGL, 2);
    if (! w.startAudio() || ! w.loadAndSettle (2, false))
    {
        state.SkipWithError ("no device, no library, or the tracks did not load");
        i18n::Localization::get().setLanguage (i18n::Lang::de);
        return;
    }
    w.main->openSettingsWindow (0);
    runLoopFor (2000);

    double total = 0.0, worst = 0.0, held = 0.0;
    int done = 0, preset = 0;
    StallMeter meter;
    for (auto _ : state)
    {
        auto* window = w.main->getSettingsWindow();
        auto* panel = window != nullptr ? dynamic_cast<SettingsPanel*> (window->getContentComponent()) : nullptr;
        if (panel == nullptr || ! panel->onThemeSelected)
        {
            state.SkipWithError ("the settings window is not open");
            break;
        }
        preset = (preset + 1) % ThemeManager::numThemes;
        const double start = juce::Time::getMillisecondCounterHiRes();
        panel->onThemeSelected (preset);
        const double ms = juce::Time::getMillisecondCounterHiRes() - start;
        state.SetIterationTime (ms / 1000.0);
        runLoopFor (1500);
        total += ms;
        worst = std::max (worst, ms);
        ++done;
    }
    held = meter.longestMs();
    if (done > 0)
    {
        state.counters["call_ms"] = total / done;
        state.counters["worst_call_ms"] = worst;
        state.counters["longest_stall_ms"] = held;
        state.counters["stalls_over_100ms"] = meter.over100();
    }
    addLoad (state);
    i18n::Localization::get().setLanguage (i18n::Lang::de);
}
BENCHMARK_CAPTURE (BM_ThemesCycledWithSettingsOpen, gl_fr, true)->UseManualTime()->Iterations (22)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_ThemesCycledWithSettingsOpen, sw_fr, false)->UseManualTime()->Iterations (22)->Unit (benchmark::kMillisecond);

/** The settings window opened from the main window with two tracks loaded, as the status bar's
    button opens it, on a page (0 the themes, 15 the About page with the licence texts) in a
    language (0 German, 16 Japanese). Measured is the wall time from the call until the screen
    shows the window and keeps showing it ("shown_ms", mean; "first_ms" the first opening in
    the process, before any of its fonts and pictures were cached) and the time the call itself
    held the message thread ("call_ms", mean), "longest_stall_ms" the longest the message thread
    left its queue while a window opened. The window is closed between openings;
    KAVRO_BENCH_OPENGL as for BM_LoadAndStemsUnderLoad. */
void BM_SettingsFirstOpen (benchmark::State& state)
{
    const int page = (int) state.range (0);
    const auto language = i18n::Localization::toCode ((i18n::Lang) state.range (1));
    Window w (openGLFromEnvironment(), 2, [&language] (juce::PropertiesFile& f) { f.setValue ("language", language); });
    if (! w.startAudio() || ! w.loadAndSettle (2, false))
    {
        state.SkipWithError ("no device, no library, or the tracks did not load");
        return;
    }
    auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
    double total = 0.0, calls = 0.0, first = -1.0, worst = 0.0, held = 0.0;
    int done = 0;
    for (auto _ : state)
    {
        delete w.main->getSettingsWindow();
        runLoopFor (1000);
        const auto before = ScreenWatch::grab (area);
        ScreenWatch watch (area);
        runLoopFor (100);

        StallMeter meter;
        const double start = juce::Time::getMillisecondCounterHiRes();
        w.main->openSettingsWindow (page);
        const double returned = juce::Time::getMillisecondCounterHiRes();
        runLoopFor (4000);
        const auto seen = watch.stop();
        held = std::max (held, meter.longestMs());
        double shown = 0.0, changed = 0.0;
        if (w.main->getSettingsWindow() == nullptr || ! shownAt (seen, before, ScreenWatch::grab (area), shown, changed))
        {
            state.SkipWithError ("the settings window did not show, or the screen had not settled");
            break;
        }
        // From now on only the window's own area is watched: nothing else there changes.
        area = w.main->getSettingsWindow()->getScreenBounds();
        const double ms = shown - start;
        state.SetIterationTime (ms / 1000.0);
        if (first < 0.0)
            first = ms;
        total += ms;
        worst = std::max (worst, ms);
        calls += returned - start;
        ++done;
    }
    if (done > 0)
    {
        state.counters["shown_ms"] = total / done;
        state.counters["first_ms"] = first;
        state.counters["worst_ms"] = worst;
        state.counters["call_ms"] = calls / done;
        state.counters["longest_stall_ms"] = held;
    }
    addLoad (state);
}
BENCHMARK (BM_SettingsFirstOpen)
    ->ArgNames ({ "page", "lang" })
    ->Args ({ 0, 0 })
    ->Args ({ 15, 0 })
    ->Args ({ 0, 16 })
    ->Args ({ 15, 16 })
    ->UseManualTime()
    ->Iterations (5)
    ->Unit (benchmark::kMillisecond);

/** stress-ng keeping the given number of cores busy while it lives (nothing without the tool). */
class BusyCores
{
public:
    explicit BusyCores (int cores)
    {
        std::string exe = "stress-ng", cpu = "--cpu", count = std::to_string (cores), quiet = "--quiet";
        char* argv[] = { exe.data(), cpu.data(), count.data(), quiet.data(), nullptr };
        // In a session of its own, as a program started beside this one is: the kernel shares
        // the processor between sessions first, then between the threads of each.
        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        posix_spawnattr_setflags (&attributes, std::getenv ("KAVRO_BUSY_SAME_SESSION") != nullptr ? 0 : POSIX_SPAWN_SETSID);
        if (cores <= 0 || posix_spawnp (&pid, argv[0], nullptr, &attributes, argv, environ) != 0)
            pid = 0;
        posix_spawnattr_destroy (&attributes);
    }

    ~BusyCores()
    {
        if (pid == 0)
            return;
        kill (pid, SIGTERM);
        waitpid (pid, nullptr, 0);
    }

    bool running() const { return pid != 0; }

private:
    pid_t pid = 0;
};

/** Two decks, the automatic DJ mixing with stems (blend mode "prefer stems") through two
    transitions from a library of generated DJ tracks whose stems are cached, while a second
    folder is imported, analysed and its stems made (stems on analysis), and every core but one
    is kept busy by stress-ng, started as a program of its own beside this one (in a session of
    its own; KAVRO_BUSY_SAME_SESSION=1 keeps it in the benchmark's session, where the kernel
    shares the processor thread by thread with it; KAVRO_BUSY_CORES=n busies n cores;
    KAVRO_BENCH_OPENGL=0 switches the OpenGL option off, =2 draws through OpenGL even on a CPU rasteriser). "longest_stall_ms" is the longest the message thread left its
    queue unhandled, "stalls_over_100ms" how often that was 100 ms or more; "transitions" and
    "stem_transitions" count what the set did. */
void BM_LoadAndStemsUnderLoad (benchmark::State& state)
{
    Window w (openGLFromEnvironment(), 2, [] (juce::PropertiesFile& f) { f.setValue ("automixBlendMode", 2); });
    if (! w.startAudio() || ! pumpUntil ([&w] { return w.main->isLibraryOpen(); }, 30000))
    {
        state.SkipWithError ("no device or no library");
        return;
    }
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto makeFolder = [&home] (const juce::String& name, int first, int count, bool cacheStems) {
        const auto folder = home.getChildFile (name);
        folder.createDirectory();
        for (int i = first; i < first + count; ++i)
            settrack::write (folder, i, cacheStems);
        return folder;
    };
    auto& library = *w.main->getLibraryService();
    const auto importFolder = [&library] (const juce::File& folder, std::shared_ptr<std::atomic<bool>> done) {
        library.scanFolder (folder, [done] (LibraryService::ScanProgress p) {
            if (p.finished)
                *done = true;
        });
    };
    auto firstDone = std::make_shared<std::atomic<bool>> (false);
    importFolder (makeFolder ("SetA", 0, 4, true), firstDone);
    const auto analysed = [&library] {
        auto* analysis = library.getAnalysisEngine();
        return analysis != nullptr && analysis->getPendingJobCount() == 0;
    };
    if (! pumpUntil ([&] { return firstDone->load(); }, 60000) || ! pumpUntil (analysed, 300000))
    {
        state.SkipWithError ("the set's tracks were not imported and analysed");
        return;
    }
    const auto laterFolder = makeFolder ("SetB", 4, 4, false);
    runLoopFor (2000);

    auto& mix = *w.main->getAutoMix();
    for (auto _ : state)
    {
        const char* cores = std::getenv ("KAVRO_BUSY_CORES");
        const int busyCores = cores != nullptr ? std::atoi (cores) : juce::SystemStats::getNumCpus() - 1;
        BusyCores busy (busyCores);
        StallMeter meter;
        const double start = juce::Time::getMillisecondCounterHiRes();
        stemopts::generateOnAnalysis = true;
        auto laterDone = std::make_shared<std::atomic<bool>> (false);
        importFolder (laterFolder, laterDone);
        w.main->autoMixPromptAnswered (1, {});

        int transitions = 0, withStems = 0;
        bool mixing = false, stems = false;
        const bool finished = pumpUntil (
            [&] {
                const bool now = mix.getState() == AutoMixEngine::Mixing;
                stems = stems || (now && mix.transitionUsesStems);
                if (mixing && ! now)
                {
                    ++transitions;
                    withStems += stems ? 1 : 0;
                    stems = false;
                }
                mixing = now;
                return transitions >= 2;
            },
            600000);
        const double wall = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        mix.setEnabled (false);
        stemopts::generateOnAnalysis = false;
        w.main->getAudioEngine()->stemEngine.cancelLibraryBatch();
        state.SetIterationTime (wall);
        state.counters["longest_stall_ms"] = meter.longestMs();
        state.counters["stalls_over_100ms"] = meter.over100();
        state.counters["transitions"] = transitions;
        state.counters["stem_transitions"] = withStems;
        state.counters["busy_cores"] = busy.running() ? busyCores : 0;
        if (! finished)
            state.SkipWithError ("the automatic DJ did not finish two transitions");
    }
    addLoad (state);
}
BENCHMARK (BM_LoadAndStemsUnderLoad)->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);

/** Starts the pacing sound card when the tool is there; it writes the home's .asoundrc. */
void startRealtimeAudio (const juce::File& home)
{
    const char* configured = std::getenv ("KAVRO_REALTIME_AUDIO");
    const juce::File tool (configured != nullptr ? configured : "/work/shared/tools/realtime-audio");
    if (! tool.existsAsFile())
        return;
    std::string exe = tool.getFullPathName().toStdString(), h = home.getFullPathName().toStdString(),
                out = home.getChildFile ("played.wav").getFullPathName().toStdString(), rate = "48000";
    char* argv[] = { exe.data(), h.data(), out.data(), rate.data(), nullptr };
    if (posix_spawn (&realtimeAudio, argv[0], nullptr, nullptr, argv, environ) != 0)
        realtimeAudio = 0;
    const auto asoundrc = home.getChildFile (".asoundrc");
    for (int i = 0; i < 200 && ! asoundrc.loadFileAsString().contains ("paced"); ++i)
        juce::Thread::sleep (10);
}
} // namespace

int main (int argc, char** argv)
{
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("kavro-bench-window-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    home.createDirectory();
    home.getChildFile (".asoundrc").replaceWithText ("pcm.!default {\n    type null\n}\n");
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    startRealtimeAudio (home);
    const int result = runGuiBenchmarks (argc, argv);
    if (realtimeAudio != 0)
    {
        kill (realtimeAudio, SIGTERM);
        waitpid (realtimeAudio, nullptr, 0);
    }
    home.deleteRecursively();
    return result;
}
