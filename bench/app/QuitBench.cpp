// Quitting the real program: from the click on the window's close button to the end of the
// process, with a library of 300 or 20 000 analysed tracks and the decks empty or two loaded
// with ten-minute tracks, nothing playing. Each run starts the program in a home seeded once
// per library size and clicks close once the library is open and the session restored: after
// the decks have settled, or (third argument 0) while they are still decoding.
#include "app/StartUp.h"
#include "look/SettingsFile.h"
#include "core/WaveformData.h"
#include "library/LibraryDatabase.h"
#include "library/LibraryService.h"
#include "library/WaveformBlob.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/RunTool.h"
#include "tests/support/Signals.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
const juce::File program (KAVRO_APP_BINARY);

juce::File benchHome (int tracks)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kavro-bench-quit-" + juce::String (tracks));
}

// Ten minutes of a quiet tone as 16-bit FLAC, written a second at a time.
bool writeLongFlac (const juce::File& file)
{
    file.deleteFile();
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (file.createOutputStream().release(), 48000.0, 2, 16, {}, 0));
    if (writer == nullptr)
        return false;
    const auto second = signals::sine (220.0, 48000.0, 48000, 0.3f);
    for (int i = 0; i < 600; ++i)
        if (! writer->writeFromAudioSampleBuffer (second, 0, second.getNumSamples()))
            return false;
    return true;
}

// A home with the library the size asked for: analysed tracks, each its own file (hard links
// of one short recording), as an imported and analysed collection leaves it.
bool seed (const juce::File& home, int tracks)
{
    const auto ready = home.getChildFile (".seeded");
    if (ready.existsAsFile())
        return true;
    home.deleteRecursively();
    const auto music = home.getChildFile ("Musik");
    if (! music.createDirectory())
        return false;
    const auto original = music.getChildFile ("original.wav");
    if (! signals::writeFile (original, signals::sine (220.0, 48000.0, 48000 * 20), 48000.0))
        return false;

    WaveformData waveform;
    waveform.pointsPerSecond = 48000.0 / 512.0;
    for (auto* band : { &waveform.level, &waveform.low, &waveform.mid, &waveform.high })
        band->assign (1875, 128);
    const auto blob = waveformblob::write (waveform);

    const auto settings = startup::settingsOptions ().getDefaultFile();
    settings.getParentDirectory().createDirectory();
    LibraryDatabase db;
    if (db.open (settings.getSiblingFile ("library.db"), false).isNotEmpty())
        return false;
    db.getConnection().exec ("PRAGMA synchronous=OFF"); // seeding only: no waiting for the disk
    juce::StringArray deckFiles;
    for (int i = 0; i < tracks; ++i)
    {
        const auto file = music.getChildFile ("Track " + juce::String (i).paddedLeft ('0', 5) + ".wav");
        if (::link (original.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
            return false;
        const auto id = db.upsertTrack (file, [i] {
            LibraryDatabase::FileMetadata m;
            m.title = "Track " + juce::String (i);
            m.artist = "Artist " + juce::String (i % 97);
            m.duration = 20.0;
            m.sampleRate = 48000.0;
            m.format = "WAV";
            return m;
        });
        db.saveAnalysis (id, 120.0 + (i % 20), 0.05, blob, "8A", 0.9, 0.05, 0.8, LibraryService::analysisVersion, 0.5);
    }
    for (int d = 0; d < 2; ++d)
    {
        const auto file = music.getChildFile ("Deck " + juce::String (d) + ".flac");
        if (! writeLongFlac (file))
            return false;
        const auto id = db.upsertTrack (file, [] {
            LibraryDatabase::FileMetadata m;
            m.title = "Long";
            m.duration = 600.0;
            m.sampleRate = 48000.0;
            m.format = "FLAC";
            return m;
        });
        db.saveAnalysis (id, 126.0, 0.05, blob, "8A", 0.9, 0.05, 0.8, LibraryService::analysisVersion, 0.5);
        deckFiles.add (file.getFullPathName());
    }
    db.close();

    juce::PropertiesFile seeded (startup::settingsOptions ());
    seeded.setValue ("firstRunComplete", true);
    seeded.setValue ("gpuAcceleration", false);
    seeded.setValue ("windowState", "0 0 1440 900");
    seeded.setValue ("deckFiles", deckFiles.joinIntoString ("\n"));
    return settingsfile::write (seeded) && home.getChildFile (".asoundrc").replaceWithText ("pcm.!default {\n    type null\n}\n")
           && ready.replaceWithText ("ok");
}

void BM_QuitFromCloseClick (benchmark::State& state)
{
    const int tracks = (int) state.range (0), decks = (int) state.range (1);
    const bool settled = state.range (2) != 0;
    const auto home = benchHome (tracks);
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    if (! seed (home, tracks))
    {
        state.SkipWithError ("cannot seed the library");
        return;
    }
    XServer x (home.getChildFile ("xvfb.log"));
    const auto log = home.getChildFile (".config/KavroPro/kavro.log");
    std::vector<double> seconds;
    for (auto _ : state)
    {
        {
            juce::PropertiesFile session (startup::settingsOptions ());
            const auto files = juce::StringArray::fromLines (session.getValue ("deckFiles"));
            for (int d = 0; d < 2; ++d)
                if (d < decks)
                    session.setValue ("session.deck" + juce::String (d) + ".file", files[d]);
                else
                    session.removeValue ("session.deck" + juce::String (d) + ".file");
            settingsfile::write (session);
        }
        log.deleteFile();
        juce::StringPairArray env;
        env.set ("DISPLAY", x.display);
        Child app (juce::StringArray { program.getFullPathName() }, env, home.getChildFile ("out.txt"));
        // Open, restored (the decks' files given to the loader), and a moment to settle.
        bool opened = false;
        for (int i = 0; i < 1200 && ! opened; ++i)
        {
            const auto text = log.loadFileAsString();
            opened = text.contains ("Bibliothek ge") && (decks == 0 || text.contains ("Deck " + juce::String (decks - 1) + ": lade"));
            juce::Thread::sleep (50);
        }
        juce::Thread::sleep (settled ? 3000 : 100);
        const auto w = runTool ({ "env", "DISPLAY=" + x.display, "xdotool", "search", "--onlyvisible", "--pid", juce::String (app.pid), "--name", "Kavro Pro" });
        if (! opened || w.output.trim().isEmpty())
        {
            state.SkipWithError ("the program did not come up");
            break;
        }
        const auto started = juce::Time::getMillisecondCounterHiRes();
        runTool ({ "env", "DISPLAY=" + x.display, "xdotool", "mousemove", "--sync", "1420", "15", "click", "1" });
        // The click itself returns at once; the time runs until the process has ended.
        if (app.waitForExit (60000) != 0)
        {
            state.SkipWithError ("the program did not end cleanly");
            break;
        }
        const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        state.SetIterationTime (elapsed);
        seconds.push_back (elapsed);
    }
    if (! seconds.empty())
        state.counters["quit_ms_max"] = *std::max_element (seconds.begin(), seconds.end()) * 1000.0;
    state.counters["tracks"] = tracks;
    state.counters["decks_loaded"] = decks;
    state.counters["settled"] = settled ? 1 : 0;
}
BENCHMARK (BM_QuitFromCloseClick)
    ->Args ({ 300, 0, 1 })
    ->Args ({ 300, 2, 1 })
    ->Args ({ 300, 2, 0 })
    ->Args ({ 20000, 0, 1 })
    ->Args ({ 20000, 2, 1 })
    ->Args ({ 20000, 2, 0 })
    ->UseManualTime()
    ->Iterations (5)
    ->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
