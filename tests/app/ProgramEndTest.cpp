// The real program ended as a machine ends it: killed while recording, stopped by SIGTERM, its
// recording disk filled up. Each run on an X server of its own, with a sound card paced in
// real time, in a temporary home.
#include "app/QuitSignals.h"
#include "app/StartUp.h"
#include "look/SettingsFile.h"
#include "audio/RecordingRepair.h"
#include "tests/support/RecordingFixtures.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/RunTool.h"
#include "tests/support/Signals.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ThreadNiceness.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>
#include <iostream>
#include <thread>
#include <unistd.h>

namespace
{
const juce::File program (KAVRO_APP_BINARY);

// True while a signal waits to be taken by the process.
bool isPending (pid_t pid, int signalNumber)
{
    const auto status = juce::File ("/proc/" + juce::String (pid) + "/status").loadFileAsString();
    for (const auto* field : { "SigPnd:", "ShdPnd:" })
    {
        const auto mask = status.fromFirstOccurrenceOf (field, false, false).upToFirstOccurrenceOf ("\n", false, false).trim();
        if ((mask.getHexValue64() >> (signalNumber - 1)) & 1)
            return true;
    }
    return false;
}

// The sound card that plays in real time (it writes the home's .asoundrc).
juce::File pacingTool()
{
    const char* configured = std::getenv ("KAVRO_REALTIME_AUDIO");
    return juce::File (configured != nullptr ? configured : "/work/shared/tools/realtime-audio");
}

struct ProgramEnd : ::testing::Test
{
    TempHome home;
    juce::File out = home.get().getChildFile ("out.txt");
    juce::File recordings = home.get().getChildFile ("Aufnahmen");
    std::unique_ptr<Child> pacing;
    std::unique_ptr<XServer> x;

    juce::File played() const { return home.get().getChildFile ("played.wav"); } // 16-bit stereo at 48 kHz
    juce::File logFile() const { return home.get().getChildFile (".config/KavroPro/kavro.log"); }
    juce::File journal() const { return home.get().getChildFile (".config/KavroPro/recording.journal"); }
    juce::String log() const { return logFile().loadFileAsString(); }

    void SetUp() override
    {
        if (! pacingTool().existsAsFile())
            GTEST_SKIP() << "needs the real-time sound card tool (KAVRO_REALTIME_AUDIO)";
        pacing = std::make_unique<Child> (juce::StringArray { pacingTool().getFullPathName(), home.get().getFullPathName(),
                                                              played().getFullPathName(), "48000" },
                                          juce::StringPairArray(), home.get().getChildFile ("pacing.txt"));
        // The tool is a Python script: on a machine busy with builds its start alone can take
        // longer than ten seconds.
        const auto asoundrc = home.get().getChildFile (".asoundrc");
        ASSERT_TRUE (pumpMessagesUntil ([&] { return asoundrc.loadFileAsString().contains ("paced"); }, 120000))
            << home.get().getChildFile ("pacing.txt").loadFileAsString();
        x = std::make_unique<XServer> (home.get().getChildFile ("xvfb.log"));
        ASSERT_TRUE (x->display.isNotEmpty());
    }

    // German texts, the window at a known place, recordings into the home.
    void seed (int format, const juce::File& deck0 = {}, const juce::File& recordDir = {})
    {
        juce::PropertiesFile seeded (startup::settingsOptions ());
        seeded.setValue ("firstRunComplete", true);
        seeded.setValue ("gpuAcceleration", false);
        seeded.setValue ("language", "de");
        seeded.setValue ("windowState", "0 0 1440 900");
        seeded.setValue ("recordFormat", format);
        seeded.setValue ("recordDir", (recordDir == juce::File() ? recordings : recordDir).getFullPathName());
        if (deck0 != juce::File())
            seeded.setValue ("session.deck0.file", deck0.getFullPathName());
        // The default sound card as it comes, whatever an earlier run chose.
        seeded.removeValue ("audioDeviceState");
        ASSERT_TRUE (settingsfile::write (seeded));
    }

    std::unique_ptr<Child> start (juce::StringPairArray env = {})
    {
        env.set ("DISPLAY", x->display);
        const int from = log().length();
        auto app = std::make_unique<Child> (juce::StringArray { program.getFullPathName() }, env, out);
        EXPECT_TRUE (waitForLog ("LibraryService: Bibliothek ge\xc3\xb6" "ffnet", 60000, from)) << out.loadFileAsString();
        return app;
    }

    bool waitForLog (const char* utf8, int timeoutMs, int from = 0)
    {
        const auto text = juce::String::fromUTF8 (utf8);
        return pumpMessagesUntil ([&] { return log().substring (from).contains (text); }, timeoutMs);
    }

    ToolRun xdotool (const juce::StringArray& args) { return runTool (joined ({ "env", "DISPLAY=" + x->display, "xdotool" }, args), 30000); }

    // The REC cell, deck A's play button and the library's folder import button of a 1440 x 900
    // window at the screen's corner.
    void click (int px, int py) { EXPECT_EQ (xdotool ({ "mousemove", juce::String (px), juce::String (py), "click", "1" }).exitCode, 0); }
    void clickRec() { click (555, 45); }
    void clickPlay() { click (46, 628); }
    void clickImportFolder() { click (277, 711); }

    // Starts a recording by a click on the program's window, once it shows and has drawn: a
    // click before that lands on the bare screen or a window not laid out yet. Its file, once
    // the log names it.
    juce::File startRecording (const Child& app)
    {
        waitForDrawnWindow (app, home.get().getChildFile ("shot.png"));
        const int from = log().length();
        clickRec();
        if (! waitForLog ("Recorder: Aufnahme gestartet -> ", 20000, from))
            return {};
        const auto line = log().substring (from).fromFirstOccurrenceOf ("Recorder: Aufnahme gestartet -> ", false, false);
        return juce::File (line.upToFirstOccurrenceOf ("\r", false, false).upToFirstOccurrenceOf ("\n", false, false));
    }

    void waitForWindow (const Child& app)
    {
        xdotool ({ "search", "--sync", "--onlyvisible", "--pid", juce::String (app.pid), "--name", "Kavro Pro" });
    }

    // Once the window shows and has drawn: a window not drawn yet is one flat colour, a drawn
    // one has its texts' and meters' hundreds. The screen is left in `shot`.
    bool waitForDrawnWindow (const Child& app, const juce::File& shot)
    {
        waitForWindow (app);
        return pumpMessagesUntil ([&] {
            return runTool ({ "env", "DISPLAY=" + x->display, "import", "-window", "root", shot.getFullPathName() }).exitCode == 0
                   && runTool ({ "identify", "-format", "%k", shot.getFullPathName() }).output.trim().getIntValue() > 64;
        }, 60000);
    }

    // Once the window shows and has drawn.
    void screenshot (const Child& app, const char* name)
    {
        const auto shot = home.get().getChildFile ("shot.png");
        const auto screens = juce::File (KAVRO_BINARY_DIR).getChildFile ("screens");
        if (waitForDrawnWindow (app, shot) && screens.createDirectory())
            shot.copyFileTo (screens.getChildFile (name));
    }

    // The loudest sample of the last `seconds` the card played, full scale 1.
    float lastPlayedPeak (double seconds) const
    {
        juce::FileInputStream in (played());
        const auto frames = in.openedOk() ? std::max<juce::int64> (0, in.getTotalLength() - 44) / 4 : 0;
        const auto count = std::min<juce::int64> (frames, (juce::int64) (seconds * 48000.0));
        in.setPosition (44 + (frames - count) * 4);
        float peak = 0.0f;
        for (juce::int64 i = 0; i < count * 2; ++i)
            peak = std::max (peak, std::abs ((float) in.readShort() / 32768.0f));
        return peak;
    }

    // Deck A playing and recorded. Its play button is enabled at the deck panel's next refresh
    // after the load, which on a busy machine can come after a click the test sends once the
    // load is logged. The REC click behind the play click tells when the program has taken
    // both; the card plays the deck from then on, or the play click found the button not yet
    // enabled, and that recording is stopped and both are clicked again.
    juce::File playAndRecord (const Child& app)
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            clickPlay();
            const auto file = startRecording (app);
            // What the card took last was played after the REC click: the way to the card
            // holds less than a second.
            if (file == juce::File() || ! waitForPlayed (playedSeconds(), 2.0))
                return {};
            if (lastPlayedPeak (1.0) > 0.05f)
                return file;
            std::cout << "the play click came before the button was enabled: clicked again\n";
            const int from = log().length();
            clickRec();
            if (! waitForLog ("Recorder: Aufnahme beendet (", 20000, from))
                return {};
            file.deleteFile();
        }
        return {};
    }

    // Seconds the paced sound card has played so far.
    double playedSeconds() const { return (double) std::max<juce::int64> (0, played().getSize() - 44) / (48000.0 * 4.0); }

    // Waits until the card has played the given seconds more than `from`: the card plays in
    // real time, whatever the machine's load does to the wall clock.
    bool waitForPlayed (double from, double seconds)
    {
        return pumpMessagesUntil ([&] { return playedSeconds() >= from + seconds; }, (int) (seconds * 1000.0) + 60000);
    }

    static double secondsOf (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        return reader != nullptr && reader->sampleRate > 0.0 ? (double) reader->lengthInSamples / reader->sampleRate : -1.0;
    }
};
} // namespace

TEST_F (ProgramEnd, KilledWhileRecordingTheNextStartMendsTheFile)
{
    for (const int format : { 0, 1 })
    {
        SCOPED_TRACE (format == 1 ? "FLAC" : "WAV");
        seed (format);
        double recorded = 0.0;
        juce::File file;
        {
            auto app = start();
            file = startRecording (*app);
            ASSERT_TRUE (file.existsAsFile()) << log();
            // What the sound card played meanwhile is what the recorder was given: a busy
            // machine may play less than the wall clock says.
            const double playedBefore = playedSeconds();
            ASSERT_TRUE (waitForPlayed (playedBefore, 4.0)) << log();
            recorded = playedSeconds() - playedBefore;
            app->signal (SIGKILL);
            ASSERT_EQ (app->waitForExit (10000), 128 + SIGKILL);
        }
        EXPECT_TRUE (journal().existsAsFile()) << "a killed recording leaves its journal";

        const int from = log().length();
        auto app = start();
        // Killed just after a flush, the file's header already counts all it holds: it is
        // left as it is and nothing is announced. Otherwise it is mended.
        const auto mended = juce::String ("Recorder: Aufnahme wiederhergestellt ("), whole = juce::String::fromUTF8 ("Recorder: Aufnahme war vollst\xc3\xa4ndig");
        ASSERT_TRUE (pumpMessagesUntil ([&] { return log().substring (from).contains (mended) || log().substring (from).contains (whole); }, 20000))
            << log() << out.loadFileAsString();
        EXPECT_TRUE (log().substring (from).contains (file.getFullPathName()));
        EXPECT_FALSE (journal().exists());
        const auto kept = secondsOf (file);
        std::cout << (format == 1 ? "FLAC" : "WAV") << " killed after " << recorded << " s: " << kept << " s readable, loss "
                  << recorded - kept << " s\n";
        EXPECT_GT (kept, recorded - 2.0) << "readable to within 2 s of the kill";
        EXPECT_LT (kept, recorded + 0.5);
        EXPECT_EQ (recordingrepair::repair (file).outcome, recordingrepair::Outcome::intact);
        screenshot (*app, format == 1 ? "recording-recovered-flac.png" : "recording-recovered-wav.png");

        app->signal (SIGTERM);
        EXPECT_EQ (app->waitForExit (20000), 0);
    }
}

namespace
{
// A file's size and the time of its last change, which no write leaves as it was.
juce::String sizeAndChange (const juce::File& file)
{
    struct stat st {};
    if (::stat (file.getFullPathName().toRawUTF8(), &st) != 0)
        return "missing";
    return juce::String ((juce::int64) st.st_size) + " " + juce::String ((juce::int64) st.st_ctim.tv_sec) + "." + juce::String ((juce::int64) st.st_ctim.tv_nsec);
}

// Audio in the recorder's settings, written by the framework's writer as the recorder does.
juce::MemoryBlock recorderFile (const char* extension, int frames)
{
    juce::MemoryBlock bytes;
    std::unique_ptr<juce::AudioFormat> format;
    if (juce::String (extension) == "flac")
        format = std::make_unique<juce::FlacAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (new juce::MemoryOutputStream (bytes, false), 48000.0, 2, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (signals::sine (440.0, 48000.0, frames), 0, frames);
    }
    return bytes;
}
} // namespace

// A journal left by a kill names a file that is no longer the unfinished recording: the user
// finished it in an editor, tagged it, put a link or a text in its place. A start changes none
// of them, and says nothing of a mended recording.
TEST_F (ProgramEnd, AJournalNamingAnythingButAnUnfinishedRecordingChangesNothing)
{
    seed (0);
    const auto music = home.get().getChildFile ("Musik");
    music.createDirectory();
    juce::MemoryBlock tag (128, true);
    std::memcpy (tag.getData(), "TAGMy set", 9);

    struct Case
    {
        const char* what;
        juce::File named;  // what the journal names
        juce::File target; // the file that must stay as it is
        bool olderForm;    // a journal of the previous version: the path alone
        const char* said;  // what the log says of it
    };
    const auto listed = music.getChildFile ("finished.wav");
    {
        auto bytes = recorderFile ("wav", 96000);
        bytes.append ("LIST\x0e\0\0\0INFOINAM\x02\0\0\0ab", 22);
        const auto riff = (std::uint32_t) bytes.getSize() - 8;
        std::memcpy (static_cast<char*> (bytes.getData()) + 4, &riff, 4);
        listed.replaceWithData (bytes.getData(), bytes.getSize());
    }
    const auto tagged = music.getChildFile ("tagged.flac");
    {
        auto bytes = recorderFile ("flac", 96000);
        bytes.append (tag.getData(), tag.getSize());
        tagged.replaceWithData (bytes.getData(), bytes.getSize());
    }
    const auto mine = music.getChildFile ("mine.flac");
    const auto link = recordings.getChildFile ("Kavro 2026-01-01 20.00.00.flac");
    {
        // The user's own file, an unfinished FLAC stream at that, behind a link.
        auto bytes = recorderFile ("flac", 96000);
        recordingfixtures::unfinishFlac (bytes);
        bytes.setSize (bytes.getSize() - 1000);
        mine.replaceWithData (bytes.getData(), bytes.getSize());
        recordings.createDirectory();
        ASSERT_TRUE (mine.createSymbolicLink (link, true));
    }
    const auto notes = music.getChildFile ("notes.txt");
    notes.replaceWithText ("Set list: 1. Intro 2. Peak 3. Outro");

    const Case cases[] = {
        { "a finished WAV with a LIST chunk after its audio", listed, listed, false, "Recorder: Aufnahme war vollst\xc3\xa4ndig" },
        { "a FLAC with an ID3v1 tag", tagged, tagged, false, "Recorder: Aufnahme war vollst\xc3\xa4ndig" },
        { "a link to the user's file", link, mine, true, "Recorder: Datei ist nicht die Aufnahme des Journals" },
        { "a text file", notes, notes, true, "Recorder: Aufnahme nicht wiederherstellbar" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.olderForm)
            ASSERT_TRUE (journal().replaceWithText (c.named.getFullPathName()));
        else
            ASSERT_TRUE (RecordingJournal::write (journal(), recordingfixtures::journalFor (c.named)));
        const auto digest = recordingfixtures::digestOf (c.target);
        const auto changed = sizeAndChange (c.target);

        const int from = log().length();
        auto app = start();
        ASSERT_TRUE (waitForLog (c.said, 30000, from)) << log().substring (from);
        waitForWindow (*app);
        app->signal (SIGTERM);
        EXPECT_EQ (app->waitForExit (20000), 0);

        EXPECT_EQ (recordingfixtures::digestOf (c.target), digest) << "the bytes are as they were";
        EXPECT_EQ (sizeAndChange (c.target), changed) << "not written at all";
        EXPECT_TRUE (c.named.isSymbolicLink() == (c.named == link)) << "the link is still a link";
        EXPECT_FALSE (log().substring (from).contains ("Recorder: Aufnahme wiederhergestellt")) << "no mended recording is announced";
        EXPECT_FALSE (journal().exists()) << "a journal that can come to nothing is dropped";
    }
}

// The program is asked to end (SIGTERM) while it mends a FLAC recording followed by 600 MB of
// zeros. Another program's lease on the file holds the repair at its open for writing, its
// last step before it writes, so the signal comes while it runs: the program ends as it
// should, writes nothing, keeps the journal, and the next start mends the file.
TEST_F (ProgramEnd, ASignalDuringTheRepairKeepsTheJournalAndTheNextStartMendsTheFile)
{
    seed (1);
    double recorded = 0.0;
    juce::File file;
    {
        auto app = start();
        file = startRecording (*app);
        ASSERT_TRUE (file.existsAsFile()) << log();
        // Three seconds as the sound card plays them, which a busy machine's wall clock does not.
        const double playedBefore = playedSeconds();
        ASSERT_TRUE (waitForPlayed (playedBefore, 3.0)) << log();
        recorded = playedSeconds() - playedBefore;
        app->signal (SIGKILL);
        ASSERT_EQ (app->waitForExit (10000), 128 + SIGKILL);
    }
    ASSERT_TRUE (journal().existsAsFile());
    // A length the system gave the file and nothing wrote: it reads as zeros.
    const auto killedLength = file.getSize();
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) (killedLength + (std::int64_t (600) << 20))), 0);
    const auto before = sizeAndChange (file);
    {
        FileLease lease (file);
        ASSERT_TRUE (lease.isHeld());
        const int from = log().length();
        auto app = start();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return lease.isWanted(); }, 120000)) << "the repair reached its open for writing\n" << log().substring (from);
        // The window is up while the repair still runs.
        waitForWindow (*app);
        EXPECT_FALSE (xdotool ({ "search", "--onlyvisible", "--pid", juce::String (app->pid), "--name", "Kavro Pro" }).output.trim().isEmpty());
        app->signal (SIGTERM);
        ASSERT_TRUE (waitForLog ("KavroApplication: Signal SIGTERM", 20000, from)) << log().substring (from);
        lease.release();
        EXPECT_EQ (app->waitForExit (20000), 0) << log().substring (from);
        EXPECT_TRUE (log().substring (from).contains ("Recorder: Wiederherstellung abgebrochen, das Journal bleibt")) << log().substring (from);
    }
    EXPECT_TRUE (journal().existsAsFile()) << "the journal stays for the next start";
    EXPECT_EQ (sizeAndChange (file), before) << "nothing written";

    const int from = log().length();
    auto app = start();
    ASSERT_TRUE (waitForLog ("Recorder: Aufnahme wiederhergestellt (", 120000, from)) << log().substring (from);
    EXPECT_FALSE (journal().exists());
    EXPECT_LE (file.getSize(), killedLength) << "the zeros and the cut frame are gone";
    const auto kept = secondsOf (file);
    std::cout << "FLAC killed after " << recorded << " s, 600 MB of zeros after it: " << kept << " s readable\n";
    EXPECT_GT (kept, recorded - 2.0);
    EXPECT_LT (kept, recorded + 0.5);
    EXPECT_EQ (recordingrepair::repair (file).outcome, recordingrepair::Outcome::intact);
    screenshot (*app, "recording-recovered-after-signal.png");
    app->signal (SIGTERM);
    EXPECT_EQ (app->waitForExit (20000), 0);
}

TEST_F (ProgramEnd, SigtermRunsTheStagedShutdownAndASecondSignalEndsAtOnce)
{
    const auto track = home.get().getChildFile ("Musik/sinus.wav");
    track.getParentDirectory().createDirectory();
    ASSERT_TRUE (signals::writeFile (track, signals::sine (440.0, 48000.0, 48000 * 30), 48000.0));
    seed (0, track);
    {
        juce::PropertiesFile seeded (startup::settingsOptions ());
        seeded.setValue ("session.deck1.file", home.get().getChildFile ("media/usb-stick/gone.wav").getFullPathName());
        ASSERT_TRUE (settingsfile::write (seeded));
    }
    auto app = start();
    ASSERT_TRUE (waitForLog ("Deck 0: geladen", 20000)) << log();
    const auto file = playAndRecord (*app);
    ASSERT_TRUE (file.existsAsFile()) << log();
    ASSERT_TRUE (waitForPlayed (playedSeconds(), 2.0)) << log();

    const int beforeSignal = log().length();
    app->signal (SIGTERM);
    EXPECT_EQ (app->waitForExit (20000), 0) << log();
    const auto text = log();
    for (const auto* line : { "KavroApplication: Signal SIGTERM", "AudioEngine: Ger\xc3\xa4t gestoppt", "Recorder: Aufnahme beendet (" })
        EXPECT_TRUE (text.substring (beforeSignal).contains (juce::String::fromUTF8 (line))) << line << "\n" << text;
    EXPECT_FALSE (journal().exists());

    // The recording is whole and holds what played.
    EXPECT_EQ (recordingrepair::repair (file).outcome, recordingrepair::Outcome::intact);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    ASSERT_NE (reader, nullptr);
    EXPECT_GT (reader->lengthInSamples, (juce::int64) reader->sampleRate);
    juce::AudioBuffer<float> audio (2, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    EXPECT_GT (audio.getMagnitude (0, 0, audio.getNumSamples()), 0.05f) << "deck A played into the recording\n" << text;

    // The session was saved: the deck whose file is missing (a drive not mounted) still names
    // it, for the next start to ask for it again.
    juce::PropertiesFile stored (startup::settingsOptions ());
    EXPECT_EQ (stored.getValue ("session.deck0.file"), track.getFullPathName());
    EXPECT_EQ (stored.getValue ("session.deck1.file"), home.get().getChildFile ("media/usb-stick/gone.wav").getFullPathName());

    // Two signals in a row: the second ends the program at once, without the shutdown. (Sent
    // together, the kernel would hand over one: the second goes once the first was taken.)
    auto again = start();
    waitForWindow (*again);
    again->signal (SIGTERM);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! isPending (again->pid, SIGTERM); }, 10000));
    again->signal (SIGTERM);
    EXPECT_EQ (again->waitForExit (20000), 128 + SIGTERM);
}

// SIGTERM while an import waits for another program's write lock on the library: the wait ends
// at once, the program goes through its whole shutdown (not ended by the bound), and the
// recording, the session and the settings are saved.
TEST_F (ProgramEnd, ASignalWhileAnImportWaitsForAnotherProgramsLockEndsCleanlyWithEverythingSaved)
{
    const auto music = home.get().getChildFile ("Musik");
    const juce::File decks[] = { music.getChildFile ("eins.wav"), music.getChildFile ("zwei.wav") };
    const auto incoming = home.get().getChildFile ("Neu");
    for (const auto& file : { decks[0], decks[1], incoming.getChildFile ("a.wav"), incoming.getChildFile ("b.wav") })
    {
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (signals::writeFile (file, signals::sine (440.0, 48000.0, 48000 * 20), 48000.0));
    }
    seed (0, decks[0]);
    {
        juce::PropertiesFile seeded (startup::settingsOptions ());
        seeded.setValue ("session.deck1.file", decks[1].getFullPathName());
        ASSERT_TRUE (settingsfile::write (seeded));
    }
    // The folder dialog answers with the folder, as a user picks it.
    const auto bin = home.get().getChildFile ("bin");
    ASSERT_TRUE (bin.createDirectory());
    ASSERT_TRUE (bin.getChildFile ("zenity").replaceWithText ("#!/bin/sh\ntouch \"$HOME/dialog-ran\"\necho '" + incoming.getFullPathName() + "'\n", false, false, "\n"));
    ASSERT_TRUE (bin.getChildFile ("zenity").setExecutePermission (true));
    juce::StringPairArray env;
    env.set ("PATH", bin.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin"));
    env.set ("KAVRO_FILE_DIALOG", "zenity");

    auto app = start (env);
    ASSERT_TRUE (waitForLog ("Deck 1: geladen", 20000)) << log();
    waitForWindow (*app);
    clickPlay();
    const auto recording = startRecording (*app);
    ASSERT_TRUE (recording.existsAsFile()) << log();
    ASSERT_TRUE (waitForPlayed (playedSeconds(), 1.0)) << log();
    // The decks' analyses are stored first: they would wait for the lock as well.
    for (const auto* stored : { "Analyse: Track 1 ", "Analyse: Track 2 " })
        ASSERT_TRUE (waitForLog (stored, 120000)) << log();

    // Another program writes to the library and holds its lock.
    const auto library = home.get().getChildFile ("KavroPro/library.db");
    sqlite3* other = nullptr;
    ASSERT_EQ (sqlite3_open (library.getFullPathName().toRawUTF8(), &other), SQLITE_OK);
    sqlite3_busy_timeout (other, 60000);
    ASSERT_EQ (sqlite3_exec (other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);

    // The import, asked for with the library's folder button, clicked until the dialog program
    // has run: a click while the window still settles after the recording's start can be
    // dropped. The library thread then sleeps nowhere but in the wait for the lock, again and
    // again. An import gives way to a query of the library's view that comes meanwhile and
    // ends at once; it is asked for again then.
    const auto dialogRan = home.get().getChildFile ("dialog-ran");
    bool waiting = false;
    for (int attempt = 0; attempt < 5 && ! waiting; ++attempt)
    {
        dialogRan.deleteFile();
        const int from = log().length();
        for (int click = 0; click < 5 && ! dialogRan.exists(); ++click)
        {
            clickImportFolder();
            pumpMessagesUntil ([&] { return dialogRan.exists(); }, 5000);
        }
        ASSERT_TRUE (dialogRan.exists()) << log();
        waiting = threadniceness::waitForRepeatedSleeps ("Library Service", app->pid, 10000)
                  && ! log().substring (from).contains ("LibraryService: Import fertig");
    }
    ASSERT_TRUE (waiting) << log();

    // At once: the import's wait alone lasts as long as the bound (5 s), and the end of the
    // program must not sit it out. The time is the one thing that tells a quit that stopped
    // the wait from one that waited it out just inside the bound; it is asserted with a
    // busy machine's slack.
    const int quitFrom = log().length();
    const auto signalled = juce::Time::getMillisecondCounterHiRes();
    app->signal (SIGTERM);
    EXPECT_EQ (app->waitForExit (20000), 0) << log();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - signalled, 4000.0) << log();
    sqlite3_exec (other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close (other);

    const auto text = log().substring (quitFrom);
    // Ended by its own shutdown, which closes the audio device last.
    for (const auto* line : { "LibraryService: Import abgebrochen", "Recorder: Aufnahme beendet (", "AudioEngine: Ger\xc3\xa4t gestoppt" })
        EXPECT_TRUE (text.contains (juce::String::fromUTF8 (line))) << line << "\n" << text;
    EXPECT_FALSE (journal().exists());
    EXPECT_EQ (recordingrepair::repair (recording).outcome, recordingrepair::Outcome::intact);
    EXPECT_GT (secondsOf (recording), 0.5);
    juce::PropertiesFile stored (startup::settingsOptions ());
    for (int d = 0; d < 2; ++d)
        EXPECT_EQ (stored.getValue ("session.deck" + juce::String (d) + ".file"), decks[d].getFullPathName());
}

TEST_F (ProgramEnd, AFullDiskStopsTheRecordingAndSaysWhereTheFileIs)
{
    SmallDisk disk (std::int64_t (1024) << 10);
    if (! disk.available())
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    seed (0, {}, disk.get());
    auto app = start();
    const auto file = startRecording (*app);
    ASSERT_TRUE (file.existsAsFile()) << log();

    // 1 MiB holds about 4 s of the recording.
    ASSERT_TRUE (waitForLog ("Recorder: Schreibfehler", 30000)) << log();
    ASSERT_TRUE (waitForLog ("Recorder: Aufnahme beendet (", 10000)) << log();
    // The message is a window of its own, titled as the recording's messages are.
    const auto messages = [&] {
        juce::StringArray windows;
        for (const auto& id : juce::StringArray::fromLines (xdotool ({ "search", "--onlyvisible", "--pid", juce::String (app->pid), "--name", "Aufnahme" }).output))
            if (id.isNotEmpty() && ! windows.contains (id) && xdotool ({ "getwindowname", id }).output.trim() == "Aufnahme")
                windows.add (id);
        return windows;
    };
    juce::StringArray shown;
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! (shown = messages()).isEmpty(); }, 20000)) << log();
    screenshot (*app, "recording-disk-full.png");
    // Said once: the message is put away as a user does, with Return. The program handles
    // that after everything the failure set off, so a second message would be open by then,
    // and a message is only ever put away by the user.
    // Typed into the focused window, as a keyboard does.
    ASSERT_EQ (xdotool ({ "windowfocus", "--sync", shown[0] }).exitCode, 0);
    const auto typed = xdotool ({ "key", "Return" });
    ASSERT_EQ (typed.exitCode, 0) << typed.output;
    EXPECT_TRUE (pumpMessagesUntil ([&] { return ! messages().contains (shown[0]); }, 20000)) << "Return puts the message away";
    EXPECT_TRUE (messages().isEmpty()) << "said once";

    EXPECT_GT (secondsOf (file), 3.0);
    EXPECT_EQ (recordingrepair::repair (file).outcome, recordingrepair::Outcome::intact);
    EXPECT_FALSE (journal().exists());
    EXPECT_TRUE (messages().isEmpty()) << "nothing more said meanwhile";
    EXPECT_EQ (log().indexOf ("Recorder: Schreibfehler"), log().lastIndexOf ("Recorder: Schreibfehler")) << "the failure was logged once";

    app->signal (SIGTERM);
    EXPECT_EQ (app->waitForExit (20000), 0) << log();
}

// The program's data folder on a disk that fills up while it runs: a settings change (the
// window moved) is told as not saved, never as saved, and is written once space is back; the
// program then ends with everything stored.
TEST_F (ProgramEnd, AFullDiskIsToldWhenTheSettingsCannotBeWrittenAndTheyAreWrittenOnceSpaceIsBack)
{
    SmallDisk disk (std::int64_t (16) << 20);
    if (! disk.available())
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    const auto data = disk.get().getChildFile ("KavroPro");
    ASSERT_TRUE (data.createDirectory());
    ASSERT_TRUE (data.createSymbolicLink (home.get().getChildFile ("KavroPro"), true));
    seed (0);
    const auto settings = startup::settingsOptions().getDefaultFile();
    ASSERT_TRUE (settings.getFullPathName().startsWith (home.get().getChildFile ("KavroPro").getFullPathName()));
    auto app = start();
    waitForWindow (*app);
    // The session's autosave is armed a few seconds after the library opened: its first
    // write, with the session in it, shows it.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return settings.loadFileAsString().contains ("stripFullTrack"); }, 60000)) << log();

    ASSERT_TRUE (disk.fill());
    const int from = log().length();
    const auto window = xdotool ({ "search", "--onlyvisible", "--pid", juce::String (app->pid), "--name", "Kavro Pro" }).output.trim();
    ASSERT_EQ (xdotool ({ "windowmove", "--sync", window.upToFirstOccurrenceOf ("\n", false, false), "40", "30" }).exitCode, 0);
    ASSERT_TRUE (waitForLog ("Einstellungsdatei nicht geschrieben: ", 20000, from)) << log();
    screenshot (*app, "settings-disk-full.png");
    EXPECT_FALSE (settings.loadFileAsString().contains ("40 30 1440 900"));

    disk.makeRoom();
    EXPECT_TRUE (pumpMessagesUntil ([&] { return settings.loadFileAsString().contains ("40 30 1440 900"); }, 20000)) << log();

    app->signal (SIGTERM);
    EXPECT_EQ (app->waitForExit (20000), 0) << log();
    EXPECT_TRUE (settings.loadFileAsString().contains ("40 30 1440 900"));
}

namespace
{
// A change the quit has to write: the window moved (the window manager's move, as a user drags
// it), told once the program has taken it.
bool moveWindow (ProgramEnd& test, const Child& app, int x, int y)
{
    const auto window = test.xdotool ({ "search", "--onlyvisible", "--pid", juce::String (app.pid), "--name", "Kavro Pro" }).output.trim();
    return test.xdotool ({ "windowmove", "--sync", window.upToFirstOccurrenceOf ("\n", false, false), juce::String (x), juce::String (y) }).exitCode == 0;
}

// A folder nothing may be written into while it lives, not even by root.
struct ReadOnlyFolder
{
    explicit ReadOnlyFolder (const juce::File& f) : folder (f)
    {
        made = folder.setReadOnly (true, false);
        if (::geteuid() == 0)
            made = runTool ({ "chattr", "+i", folder.getFullPathName() }).exitCode == 0;
    }
    ~ReadOnlyFolder()
    {
        if (::geteuid() == 0)
            runTool ({ "chattr", "-i", folder.getFullPathName() });
        folder.setReadOnly (false, false);
    }
    juce::File folder;
    bool made = false;
};
} // namespace

// The settings folder cannot be written when the quit comes: the quit does not claim it saved,
// the log says what was not saved, and the program ends with the code that says so (by the
// bound or by itself, whichever comes first). With the folder writable again the same quit ends
// with 0.
TEST_F (ProgramEnd, AQuitThatCannotWriteTheSettingsSaysSoAndEndsWithItsCode)
{
    seed (0);
    const auto settings = startup::settingsOptions().getDefaultFile();
    for (const bool writable : { false, true })
    {
        SCOPED_TRACE (writable ? "writable" : "read-only");
        auto app = start();
        waitForWindow (*app);
        // The autosave's first write, with the session in it: from here only the move is new.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return settings.loadFileAsString().contains ("stripFullTrack"); }, 60000)) << log();
        const int from = log().length();
        const auto place = writable ? juce::String ("40 30 1440 900") : juce::String ("60 50 1440 900");
        {
            std::unique_ptr<ReadOnlyFolder> readOnly;
            if (! writable)
            {
                readOnly = std::make_unique<ReadOnlyFolder> (settings.getParentDirectory());
                ASSERT_TRUE (readOnly->made);
            }
            ASSERT_TRUE (moveWindow (*this, *app, writable ? 40 : 60, writable ? 30 : 50));
            // Taken: the delayed save has tried to write it.
            if (writable)
            {
                ASSERT_TRUE (pumpMessagesUntil ([&] { return settings.loadFileAsString().contains (place); }, 20000)) << log();
            }
            else
            {
                ASSERT_TRUE (waitForLog ("Einstellungsdatei nicht geschrieben: ", 20000, from)) << log();
            }
            app->signal (SIGTERM);
            EXPECT_EQ (app->waitForExit (20000), writable ? 0 : quitsignals::notSavedExitCode) << log().substring (from);
        }
        const auto said = juce::String ("KavroApplication: Beim Beenden nicht gespeichert: Einstellungsdatei ") + settings.getFullPathName();
        EXPECT_EQ (log().substring (from).contains (said), ! writable) << log().substring (from);
        EXPECT_EQ (settings.loadFileAsString().contains (place), writable);
    }
}

namespace
{
enum class CardHeldAcross
{
    closeButton,
    sigterm,
    bufferSizeThenSigterm
};

// The card stops taking audio (a USB interface that hangs, a sound server that stalls: here the
// pacing tool stopped) while deck A plays and records, and stays stopped for `heldSeconds`
// from the moment of `then`: a quit by the close button or SIGTERM, or another buffer size
// chosen on the audio page. Neither aborts the program nor holds its window, the quit ends
// within its bound, before a long stall is over, and the recording and the settings are saved.
void holdTheCardAcross (ProgramEnd& test, CardHeldAcross then, double heldSeconds, const juce::File& track)
{
    const auto log = [&] { return test.log(); };
    test.seed (0, track);
    const int from = log().length();
    auto app = test.start();
    ASSERT_TRUE (test.waitForLog ("Deck 0: geladen", 20000, from)) << log();
    const auto recording = test.playAndRecord (*app);
    ASSERT_TRUE (recording.existsAsFile()) << log();
    juce::Rectangle<int> settingsWindow;
    if (then == CardHeldAcross::bufferSizeThenSigterm)
    {
        test.click (1440 - 1 - 10 - 62, 31 + 5 + 14); // the settings button of the 1440-wide window
        ASSERT_TRUE (pumpMessagesUntil ([&] {
            for (const auto& id : juce::StringArray::fromLines (test.xdotool ({ "search", "--onlyvisible", "--pid", juce::String (app->pid), "--name", "Einstellungen" }).output))
            {
                if (id.isEmpty() || test.xdotool ({ "getwindowname", id }).output.trim() != "Einstellungen")
                    continue;
                juce::StringPairArray g;
                for (const auto& line : juce::StringArray::fromLines (test.xdotool ({ "getwindowgeometry", "--shell", id }).output))
                    g.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));
                settingsWindow = { g["X"].getIntValue(), g["Y"].getIntValue(), g["WIDTH"].getIntValue(), g["HEIGHT"].getIntValue() };
            }
            return ! settingsWindow.isEmpty();
        }, 30000));
    }
    // The settings window's audio page, clicked once the window has drawn (a click before
    // lands on nothing).
    const auto showAudioPage = [&] {
        juce::Thread::sleep (2000);
        test.click (settingsWindow.getX() + 38, settingsWindow.getY() + 503);
        juce::Thread::sleep (1500);
    };
    // The buffer-size box, opened by a click. Once the card has not answered for a second the
    // page says so above the boxes, and they move down by that line.
    const auto openBufferSizes = [&] (bool saysNotAnswering) {
        test.click (settingsWindow.getX() + 602, settingsWindow.getY() + 231 + (saysNotAnswering ? 46 : 0));
        juce::Thread::sleep (1500);
    };
    if (then == CardHeldAcross::bufferSizeThenSigterm)
    {
        showAudioPage();
        openBufferSizes (false);
    }

    // The card stops: its pipe fills, and the program's audio thread sits in its write.
    const int stoppedFrom = log().length();
    int shotFrom = -1, shotTo = -1;
    ::kill (test.pacing->pid, SIGSTOP);
    juce::Thread::sleep (1000);
    const auto resume = [&] { ::kill (test.pacing->pid, SIGCONT); };
    const double heldMs = heldSeconds * 1000.0;

    if (then == CardHeldAcross::bufferSizeThenSigterm)
    {
        // The buffer-size box, opened while the card still answered, moved one size on with
        // the keyboard: the device is made anew for it, beside the thread the card holds.
        const int changeFrom = log().length();
        for (int attempt = 0; attempt < 3 && ! log().substring (changeFrom).contains ("AudioEngine: Start"); ++attempt)
        {
            if (attempt > 0)
            {
                showAudioPage();
                openBufferSizes (true);
            }
            test.xdotool ({ "key", "Down" });
            test.xdotool ({ "key", "Return" });
            test.waitForLog ("AudioEngine: Start", 5000, changeFrom);
        }
        const auto changed = juce::Time::getMillisecondCounterHiRes();
        EXPECT_TRUE (test.waitForLog ("AlsaDevice: \"default\" antwortet nicht", 20000, changeFrom)) << log().substring (changeFrom);
        EXPECT_TRUE (test.waitForLog ("AudioEngine: Start \"default\" @ ", 20000, changeFrom)) << log().substring (changeFrom);
        EXPECT_TRUE (log().substring (changeFrom).contains (", 576 Samples")) << log().substring (changeFrom);
        if (heldSeconds > 4.0)
        {
            // The new device waits for the card as well: said once it has waited a second.
            // The screenshot tool holds the X server while it reads the screen, and with it
            // the program's window: a block the watchdog tells then (within its bound and a
            // look more) is the tool's.
            juce::Thread::sleep (2000);
            shotFrom = log().length();
            test.screenshot (*app, "settings-audio-card-held.png");
            juce::Thread::sleep (2500);
            shotTo = log().length();
        }
        const auto left = heldMs - (juce::Time::getMillisecondCounterHiRes() - changed);
        if (left > 0)
            juce::Thread::sleep ((int) left);
        resume();
        // The card plays again at the new size.
        EXPECT_TRUE (test.waitForPlayed (test.playedSeconds(), 2.0)) << log().substring (from);
        app->signal (SIGTERM);
        EXPECT_EQ (app->waitForExit (20000), 0) << log().substring (from);
    }
    else
    {
        const auto asked = juce::Time::getMillisecondCounterHiRes();
        std::thread resumer ([&] {
            const auto left = heldMs - (juce::Time::getMillisecondCounterHiRes() - asked);
            if (left > 0)
                juce::Thread::sleep ((int) left);
            resume();
        });
        if (then == CardHeldAcross::closeButton)
            test.click (1440 - 20, 15);
        else
            app->signal (SIGTERM);
        const int code = app->waitForExit (30000);
        const auto tookMs = juce::Time::getMillisecondCounterHiRes() - asked;
        resumer.join();
        EXPECT_EQ (code, 0) << log().substring (from);
        // The quit's bound, which ends a quit that has saved with 0 as well: the log below
        // tells that this one ended by itself.
        EXPECT_LT (tookMs, 5000.0);
        std::cout << "held " << heldSeconds << " s: the quit took " << tookMs << " ms\n";
    }

    const auto text = log().substring (from);
    const auto sinceStopped = shotFrom < 0 ? log().substring (stoppedFrom) : log().substring (stoppedFrom, shotFrom) + log().substring (shotTo);
    EXPECT_FALSE (sinceStopped.contains ("Message-Thread blockiert")) << text;
    // Ended by its own shutdown, which closes the audio device last, not by the bound.
    for (const auto* line : { "Recorder: Aufnahme beendet (", "AudioEngine: Ger\xc3\xa4t gestoppt" })
        EXPECT_TRUE (text.contains (juce::String::fromUTF8 (line))) << line << "\n" << text;
    EXPECT_EQ (recordingrepair::repair (recording).outcome, recordingrepair::Outcome::intact);
    EXPECT_GT (ProgramEnd::secondsOf (recording), 0.5);
    EXPECT_FALSE (test.journal().exists());
    juce::PropertiesFile stored (startup::settingsOptions ());
    EXPECT_EQ (stored.getValue ("session.deck0.file"), track.getFullPathName());
}

// A deck's track: a minute of sine.
juce::File writeTrack (ProgramEnd& test)
{
    const auto track = test.home.get().getChildFile ("Musik/sinus.wav");
    track.getParentDirectory().createDirectory();
    return signals::writeFile (track, signals::sine (440.0, 48000.0, 48000 * 60), 48000.0) ? track : juce::File();
}

// Short stalls end while the quit or the new device still waits, long ones only after it.
const double stalls[] = { 1.0, 3.5, 4.5, 8.0 };
} // namespace

TEST_F (ProgramEnd, ACardThatStopsTakingAudioNeitherAbortsNorHoldsTheCloseButtonsQuit)
{
    const auto track = writeTrack (*this);
    ASSERT_TRUE (track.existsAsFile());
    for (const double held : stalls)
    {
        SCOPED_TRACE ("the close button, the card held " + juce::String (held) + " s");
        ASSERT_NO_FATAL_FAILURE (holdTheCardAcross (*this, CardHeldAcross::closeButton, held, track));
    }
}

TEST_F (ProgramEnd, ACardThatStopsTakingAudioNeitherAbortsNorHoldsTheQuitBySigterm)
{
    const auto track = writeTrack (*this);
    ASSERT_TRUE (track.existsAsFile());
    for (const double held : stalls)
    {
        SCOPED_TRACE ("SIGTERM, the card held " + juce::String (held) + " s");
        ASSERT_NO_FATAL_FAILURE (holdTheCardAcross (*this, CardHeldAcross::sigterm, held, track));
    }
}

// The audio page is where a DJ goes when the card stops answering.
TEST_F (ProgramEnd, ACardThatStopsTakingAudioNeitherAbortsNorHoldsTheWindowAtAnotherBufferSize)
{
    const auto track = writeTrack (*this);
    ASSERT_TRUE (track.existsAsFile());
    for (const double held : { 1.0, 3.5, 4.5, 8.0, 12.0 })
    {
        SCOPED_TRACE ("another buffer size, the card held " + juce::String (held) + " s");
        ASSERT_NO_FATAL_FAILURE (holdTheCardAcross (*this, CardHeldAcross::bufferSizeThenSigterm, held, track));
    }
}
