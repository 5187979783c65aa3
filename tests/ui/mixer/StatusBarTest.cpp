/*
 * Exercises the mixer's status bar, mostly by calling its timerCallback by hand, so that load
 * readouts, blink, device warning and notices move when a test asks for it. The fixture builds a
 * bar on the test rig's engine, collects its warnings in a vector and can swap the kernel's load
 * files for fixed texts. The recording tests follow one path: start through the bar, let audio
 * flow, tick or click to stop, then look at the recorder and the file it left. The recording
 * options, the tokens and the default look are global state, so several tests put them back before
 * they end. One test runs through ALSA instead of the rig, and one checks the footer bar's texts
 * together with those of the status bar.
 */
#include "audio/RecordingRepair.h"
#include "look/GeneralOptions.h"
#include "look/ThemeManager.h"
#include "look/ZelLookAndFeel.h"
#include "look/Tokens.h"
#include "tests/look/StoreDefaults.h"
#include "tests/support/RepaintCounter.h"
#include "tests/support/Screenshot.h"
#include "tests/support/Signals.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TextContrast.h"
#include "tests/support/ViewRig.h"
#include "ui/mixer/FooterBar.h"
#include "ui/mixer/StatusBar.h"

#include <gtest/gtest.h>

using namespace viewtest;

namespace
{
struct StatusBarTest : ::testing::Test
{
    ViewRig rig;
    std::vector<juce::String> warnings;

    // The warning callback keeps a pointer to the fixture and appends to its vector, so a bar made
    // here must not outlive the test. The vector is not cleared between bars; tests that count
    // warnings make just one.
    std::unique_ptr<StatusBar> makeBar (AudioEngine& engine, int width = 1440)
    {
        auto bar = std::make_unique<StatusBar> (engine);
        bar->showWarning = [this] (const juce::String&, const juce::String& text) { warnings.push_back (text); };
        bar->setSize (width, 40);
        return bar;
    }

    /** Feeds the bar fixed kernel texts; an empty text counts as unreadable. */
    static void feed (StatusBar& bar, const juce::String& stat, const juce::String& meminfo)
    {
        // Both texts are captured by value because the bar calls the reader later, on a tick, when
        // the arguments of feed may be gone. A path other than /proc/stat gets the memory text.
        bar.readKernelFile = [stat, meminfo] (const char* path, juce::String& text) {
            text = juce::String (path) == "/proc/stat" ? stat : meminfo;
            return text.isNotEmpty();
        };
    }
};

/** A click as the user makes one: a press and its release at the same place. */
void click (juce::Component& c, juce::Point<float> at)
{
    press (c, at);
    release (c, at, at);
}

// Gives 75 % in use: (16000000 - 4000000) / 16000000. MemFree differs from MemAvailable on purpose
// of the check: counting from MemFree would give about 94 %.
const juce::String meminfo = "MemTotal:       16000000 kB\nMemFree:         1000000 kB\nMemAvailable:    4000000 kB\n";
} // namespace

TEST_F (StatusBarTest, MasterTempoField)
{
    auto bar = makeBar (rig.engine);
    std::vector<double> calls;
    bar->onMasterBpmChanged = [&calls] (double bpm) { calls.push_back (bpm); };
    struct Case
    {
        const char* typed;
        double shown;
        const char* text;
    };
    // The limits are 60 and 200: 250 comes down to 200, a text without a number ends at 60, and
    // 127.6 keeps its decimal. The callback must carry the corrected value, not the typed one, and
    // come exactly once. The synchronous notification makes the bar react before the checks below
    // run.
    for (const auto& c : { Case { "250", 200.0, "200" }, Case { "tempo", 60.0, "60" }, Case { "127.6", 127.6, "127.6" } })
    {
        calls.clear();
        bar->tempoLabel.setText (c.typed, juce::sendNotificationSync);
        EXPECT_DOUBLE_EQ (bar->getMasterBpm(), c.shown);
        EXPECT_EQ (bar->tempoLabel.getText(), c.text);
        EXPECT_EQ (calls, std::vector<double> { c.shown });
    }
    // Already at the upper limit, the up button cannot raise the tempo, yet the click still
    // reports 200. The calls are cleared after the setter so that just the click is counted.
    bar->setMasterBpm (200.0);
    calls.clear();
    clickAndWait (bar->upButton);
    EXPECT_EQ (calls, std::vector<double> { 200.0 });

    calls.clear();
    // The setter clamps like the text field, 45 to 60, but stays silent: the callback is for
    // changes the user makes. The auto mix setter below follows the same rule, moving its button
    // without calling the toggle callback.
    bar->setMasterBpm (45.0);
    EXPECT_EQ (bar->tempoLabel.getText(), "60");
    EXPECT_TRUE (calls.empty());

    bool toggled = false;
    bar->onAutoMixToggled = [&toggled] (bool) { toggled = true; };
    bar->setAutoMixActive (true);
    EXPECT_TRUE (bar->autoMixButton.getToggleState());
    EXPECT_FALSE (toggled);
}

TEST_F (StatusBarTest, LayoutAndBendBoxes)
{
    // Set before the bar exists, so the check for 7 further down also covers what the bar does
    // with the index while it is built.
    waveopts::brakeStrengthIdx = 7;
    auto bar = makeBar (rig.engine, 1440);
    // The numbers hang together: 10 px of margin at both ends (1306 + 124 = 1430 of 1440), 8 px
    // between neighbouring buttons (10 + 86 + 8 = 104), and the centre block in the middle, (1440
    // - 396) / 2 = 522. The bend label starts 10 px after the block's end at 918. A change of one
    // width therefore moves several of these values.
    EXPECT_EQ (bar->autoMixButton.getBounds().getX(), 10);
    EXPECT_EQ (bar->autoMixButton.getWidth(), 86);
    EXPECT_EQ (bar->vfxButton.getX(), 104);
    EXPECT_EQ (bar->vfxButton.getWidth(), 104);
    EXPECT_EQ (bar->getCentreBlock().getX(), 522);
    EXPECT_EQ (bar->getCentreBlock().getWidth(), 396);
    EXPECT_EQ (bar->newsButton.getX(), 1232);
    EXPECT_EQ (bar->newsButton.getWidth(), 66);
    EXPECT_EQ (bar->settingsButton.getX(), 1306);
    EXPECT_EQ (bar->settingsButton.getWidth(), 124);
    EXPECT_EQ (bar->bendLabel.getX(), 928);
    EXPECT_EQ (bar->clickModeBox.getRight(), 1112);

    EXPECT_EQ (bar->bendBox.getText(), "20 %");
    EXPECT_EQ (waveopts::brakeStrengthIdx.load(), 7); // shown, not written

    // Widths far too small for the content, down to nothing: no child may get a negative size from
    // the subtraction of margins, and the bend box keeps its 60 px instead of shrinking.
    for (const int width : { 0, 30, 150, 400 })
    {
        bar->setSize (width, 40);
        for (auto* c : bar->getChildren())
        {
            EXPECT_GE (c->getWidth(), 0) << width;
            EXPECT_GE (c->getHeight(), 0) << width;
        }
        EXPECT_EQ (bar->bendBox.getWidth(), 60);
    }
}

TEST_F (StatusBarTest, LoadReadoutsFromKernelTexts)
{
    auto bar = makeBar (rig.engine);
    // Load is a difference between two ticks, so the first text can only serve as the reference
    // and shows 0 %. Its total is 1000, of which 800 is idle: the fourth and fifth numbers, idle
    // and I/O wait, both count as not busy.
    feed (*bar, "cpu  100 0 100 700 100 0 0 0 0 0\ncpu0 1 2 3\n", meminfo);
    bar->timerCallback();
    EXPECT_TRUE (bar->areLoadsValid());
    EXPECT_EQ (bar->getCpuPercent(), 0);
    EXPECT_EQ (bar->getRamPercent(), 75);

    // The total grows by 1100 and the idle part by 1000, so 100 / 1100 gives 9 %. If I/O wait
    // counted as busy, the result would be 18 %.
    feed (*bar, "cpu  150 0 150 1600 200 0 0 0 0 0\n", meminfo);
    bar->timerCallback();
    EXPECT_EQ (bar->getCpuPercent(), 9);

    // A counter reset gives 0 % and becomes the new reference.
    feed (*bar, "cpu  10 0 10 80 0 0 0 0 0 0\n", meminfo);
    // The total falls from 2100 to 100. The next text is measured against this one: total up by
    // 100, idle up by 50, hence 50 %.
    bar->timerCallback();
    EXPECT_EQ (bar->getCpuPercent(), 0);
    feed (*bar, "cpu  60 0 10 130 0 0 0 0 0 0\n", "MemTotal: 1000 kB\n");
    bar->timerCallback();
    EXPECT_EQ (bar->getCpuPercent(), 50);
    EXPECT_EQ (bar->getRamPercent(), 100); // no MemAvailable: all in use

    // Unreadable or foreign stat texts leave the values; unreadable meminfo gives 0 %.
    for (const char* stat : { "", "intr 1 2 3\n", "cpu\n", "cpu  0 0 0 0\n" })
    {
        // The memory text is readable here and would give 75 %, so the 100 % that stays shows that
        // a tick without a usable CPU line leaves the memory value alone too. The line of zeros
        // counts as unusable as well.
        feed (*bar, stat, meminfo);
        bar->timerCallback();
        EXPECT_EQ (bar->getCpuPercent(), 50) << stat;
        EXPECT_EQ (bar->getRamPercent(), 100) << stat;
    }
    // The CPU line has to be usable again, or the tick would leave the memory value at 100 instead
    // of taking it to 0.
    feed (*bar, "cpu  70 0 10 140 0 0 0 0 0 0\n", "");
    bar->timerCallback();
    EXPECT_EQ (bar->getRamPercent(), 0);

    // The reader goes in through the constructor here, so this bar has no moment in which it could
    // read the machine's real files.
    StatusBar unreadable (rig.engine, [] (const char*, juce::String&) { return false; });
    unreadable.timerCallback();
    EXPECT_FALSE (unreadable.areLoadsValid());

    struct Colour
    {
        int percent;
        juce::Colour colour;
    };
    // The values sit on both sides of each step: the warning colour begins at 60 and the danger
    // colour at 85.
    for (const auto& c : { Colour { 59, tokens::statusReady }, Colour { 60, tokens::accentWarning }, Colour { 84, tokens::accentWarning },
                           Colour { 85, tokens::accentDanger } })
        EXPECT_EQ (StatusBar::loadColour (c.percent), c.colour) << c.percent;
}

// The machine's load moves on every tick; only the cell whose number changed is drawn again.
TEST_F (StatusBarTest, ALoadThatMovesRedrawsOnlyItsOwnCell)
{
    auto bar = makeBar (rig.engine);
    // JUCE drops repaint requests of a component that is not visible, and a new component starts
    // out invisible; without this line the counter would have nothing to see.
    bar->setVisible (true);
    feed (*bar, "cpu  100 0 100 700 100 0 0 0 0 0\n", meminfo);
    // The first tick brings in the reference and the 75 % of memory before counting starts. Memory
    // then stays the same, so later repaints can come from the CPU cell alone.
    bar->timerCallback();
    RepaintCounter repaints (*bar);

    struct Case
    {
        const char* stat;
        int cellsDrawn; // 0: nothing, 1: the CPU cell alone
    };
    // From the reference of 1000 total and 800 idle, the steps are 100 busy of 1100, again 100 of
    // 1100, and 200 of 300. The second has new counters but the same rounded number, so nothing
    // may be drawn.
    for (const auto& c : { Case { "cpu  150 0 150 1600 200 0 0 0 0 0\n", 1 }, Case { "cpu  200 0 200 2500 300 0 0 0 0 0\n", 0 },
                           Case { "cpu  300 0 300 2600 300 0 0 0 0 0\n", 1 } }) // 9 %, 9 % again, 67 %
    {
        repaints.reset();
        feed (*bar, c.stat, meminfo);
        bar->timerCallback();
        const auto drawn = repaints.getAreas().getBounds();
        if (c.cellsDrawn == 0)
        {
            EXPECT_TRUE (drawn.isEmpty()) << c.stat << drawn.toString();
            continue;
        }
        EXPECT_FALSE (drawn.isEmpty()) << c.stat;
        EXPECT_TRUE (bar->getCentreBlock().contains (drawn)) << drawn.toString();
        EXPECT_LE (drawn.getWidth(), 60) << drawn.toString(); // one cell, not the block
    }
}

TEST_F (StatusBarTest, RecordingTimeAndBlink)
{
    // Minutes run on past the hour, 3725 s being 62 min 5 s, and a begun second is not counted. A
    // sample rate of zero gives 0:00 instead of a division by zero.
    EXPECT_EQ (StatusBar::formatElapsed (3725 * 48000LL, 48000.0), "62:05");
    EXPECT_EQ (StatusBar::formatElapsed (59 * 44100LL + 100, 44100.0), "0:59");
    EXPECT_EQ (StatusBar::formatElapsed (1000, 0.0), "0:00");
    // juce::Time counts months from 0, so 11 is December and the name must say 12. Format 1 stands
    // for FLAC and 0 for WAV.
    EXPECT_EQ (StatusBar::recordingFileName (juce::Time (2026, 11, 14, 3, 4, 5), 1), "Kavro 2026-12-14 03.04.05.flac");
    EXPECT_EQ (StatusBar::recordingFileName (juce::Time (2026, 11, 14, 3, 4, 5), 0), "Kavro 2026-12-14 03.04.05.wav");

    TempHome home;
    auto bar = makeBar (rig.engine);
    std::vector<juce::File> saved;
    bar->onRecordingSaved = [&saved] (const juce::File& f) { saved.push_back (f); };
    bar->timerCallback();
    EXPECT_FALSE (bar->isBlinkOn());
    bar->toggleRecording();
    ASSERT_TRUE (rig.engine.recorder.isRecording());
    const auto recorded = rig.engine.recorder.getCurrentFile();
    EXPECT_TRUE (saved.empty()) << "nothing is said while it records";
    std::vector<bool> phases;
    // The blink flips once per tick and begins with on. No messages are dispatched in this loop,
    // so a timer cannot slip in a flip of its own.
    for (int i = 0; i < 4; ++i)
    {
        bar->timerCallback();
        phases.push_back (bar->isBlinkOn());
    }
    EXPECT_EQ (phases, (std::vector<bool> { true, false, true, false }));
    rig.pumpSeconds (0.3);
    // Painted while the recording still runs; the sheet at the end of the test needs this picture
    // after the state is gone.
    const auto recording = paint (*bar, tokens::backgroundPrimary);
    bar->timerCallback();
    bar->toggleRecording();
    EXPECT_FALSE (rig.engine.recorder.isRecording());
    EXPECT_EQ (saved, std::vector<juce::File> { recorded }) << "the stop names the finished file";
    bar->timerCallback();
    EXPECT_FALSE (bar->isBlinkOn());

    // Recordings are never overwritten: two starts within one second give two files.
    bar->toggleRecording();
    // Read before the next start, because the recorder names its latest file and would otherwise
    // give the second one for both.
    const auto first = rig.engine.recorder.getCurrentFile();
    bar->toggleRecording();
    bar->toggleRecording();
    const auto second = rig.engine.recorder.getCurrentFile();
    bar->toggleRecording();
    EXPECT_NE (first, second);
    EXPECT_TRUE (first.existsAsFile());
    EXPECT_TRUE (second.existsAsFile());
    // What a recording journal of the older form may name, the second of a second too.
    for (const auto& file : { recorded, first, second })
        EXPECT_TRUE (recordingrepair::isRecorderName (file.getFileName())) << file.getFileName();

    // Fixed texts keep the machine's own load out of the last two pictures.
    feed (*bar, "cpu  100 0 100 700 100 0 0 0 0 0\n", meminfo);
    bar->timerCallback();
    ContactSheet sheet (1);
    sheet.add (paint (*bar, tokens::backgroundPrimary), "idle");
    sheet.add (recording, "recording");
    rig.engine.deviceManager.closeAudioDevice();
    bar->timerCallback();
    sheet.add (paint (*bar, tokens::backgroundPrimary), "no device");
    sheet.write ("status-bar");
}

TEST_F (StatusBarTest, RecordingFolder)
{
    TempHome home;
    TempFolder folder;
    const auto defaultFolder = juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Kavro Recordings");
    const auto aFile = folder.file ("file.txt");
    // The file has to exist: a path to nothing is accepted as a folder yet to be made, as the case
    // named new shows, and would not fall back to the default.
    ASSERT_TRUE (aFile.replaceWithText ("x"));
    struct Case
    {
        juce::String target;
        juce::File expected;
    };
    // An empty setting, a path that is a file and a relative path fall back to the default folder.
    // An absolute path is taken as it is, whether or not the folder exists yet.
    const Case cases[] { { {}, defaultFolder },
                         { folder.get().getFullPathName(), folder.get() },
                         { folder.file ("new").getFullPathName(), folder.file ("new") },
                         { aFile.getFullPathName(), defaultFolder },
                         { "relative/dir", defaultFolder } };
    for (const auto& c : cases)
    {
        // This option is global, so it is emptied after the loop; otherwise later tests would
        // record into a folder that has been removed.
        recordopts::targetDir = c.target;
        EXPECT_EQ (StatusBar::recordingFolder(), c.expected) << c.target;
    }
    recordopts::targetDir = {};
}

TEST_F (StatusBarTest, AFullDiskEndsTheRecordingAndSaysOnceWhereItIsAndHowLong)
{
    TempHome home;
    // 700 KiB are 716800 bytes. At 48000 x 2 x 3 = 288000 bytes a second that is 2.49 s, which the
    // texts below show in whole seconds as 0:02.
    SmallDisk disk (std::int64_t (700) << 10);
    if (! disk.available())
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    recordopts::targetDir = disk.get().getFullPathName();
    auto bar = makeBar (rig.engine);
    bar->toggleRecording();
    // The running recording already has its file, so the option can go back now, before a failing
    // assertion could leave the test early with the option still set.
    recordopts::targetDir = {};
    auto& recorder = rig.engine.recorder;
    ASSERT_TRUE (recorder.isRecording());

    // 700 KiB hold 2.5 s of 24-bit stereo at 48 kHz: fed, a tenth of a second at a time
    // (the writer thread empties the recorder's buffer meanwhile), until the disk refuses.
    ASSERT_TRUE (pumpMessagesUntil ([&] {
        rig.pumpSeconds (0.1);
        juce::Thread::sleep (10);
        return recorder.hasWriteFailed();
    }, 120000));
    // A failed write is a state of the recorder; the bar finds it on a tick, stops the recording
    // and warns. The expected count is one whether or not an earlier tick has already done this.
    bar->timerCallback();
    ASSERT_EQ (warnings.size(), 1u);
    EXPECT_FALSE (recorder.isRecording());
    // The recorder still names the file after the stop, which lets the message and this test say
    // where the saved part is.
    const auto file = recorder.getCurrentFile();
    EXPECT_EQ (warnings[0], juce::String::fromUTF8 ("Die Aufnahme wurde angehalten: Die Datei kann nicht weitergeschrieben werden (Datentr\xc3\xa4ger "
                                                    "voll oder nicht beschreibbar).\n\nGesichert: 0:02\nDatei: ")
                                + file.getFullPathName());
    EXPECT_EQ (bar->getNotice(), juce::String::fromUTF8 ("Aufnahme angehalten (Datentr\xc3\xa4ger voll): ") + file.getFileName() + " (0:02)");
    // Painted before the press below removes the notice from the bar.
    const auto shot = paint (*bar, tokens::backgroundPrimary);

    for (int tick = 0; tick < 4; ++tick)
        bar->timerCallback();
    EXPECT_EQ (warnings.size(), 1u) << "said once";
    // A press is enough here, without a release, unlike REC, which wants the whole click. The
    // press goes to the bar itself, so the notice's bounds are already in the right coordinates.
    press (*bar, bar->notice.getBounds().getCentre().toFloat());
    EXPECT_TRUE (bar->getNotice().isEmpty()) << "a click puts the note away";
    ContactSheet sheet (1);
    sheet.add (shot, "disk full");
    sheet.write ("status-bar-disk-full");
}

TEST_F (StatusBarTest, WithoutADeviceNothingRecords)
{
    rig.engine.deviceManager.closeAudioDevice();
    TempHome home;
    auto bar = makeBar (rig.engine);
    bar->timerCallback();
    EXPECT_EQ (bar->getDeviceWarning(),
               juce::String::fromUTF8 ("Kein Audioger\xc3\xa4t aktiv \xe2\x80\x94 Einstellungen \xe2\x80\xba Audio \xc3\xb6" "ffnen"));
    const auto rec = bar->getRecCell();
    // The top left corner belongs to the cell, so this is a valid click on REC: the bar tries to
    // start, fails and gives the reason, rather than ignoring the click.
    click (*bar, rec.getTopLeft().toFloat());
    EXPECT_FALSE (rig.engine.recorder.isRecording());
    ASSERT_EQ (warnings.size(), 1u);
    EXPECT_EQ (warnings[0], juce::String::fromUTF8 ("Aufnahme konnte nicht gestartet werden.\n\nKein aktives Audioger\xc3\xa4t"));
}

// REC starts and stops on a whole click in its cell, as a button does. A press alone (one
// whose release never comes, or comes elsewhere), a press from outside released in the cell
// and a right click start nothing: the window can be handed a press no one made on REC.
TEST_F (StatusBarTest, RecStartsOnlyOnAWholeClickInItsCell)
{
    TempHome home;
    auto bar = makeBar (rig.engine);
    const auto rec = bar->getRecCell().toFloat();
    // Same height as the centre but 20 px past the right edge, so the two points differ only in
    // being inside or outside. The assertion below keeps this true if the cell's size changes.
    const auto in = rec.getCentre(), out = rec.getCentre().withX (rec.getRight() + 20.0f);
    ASSERT_FALSE (rec.contains (out));
    auto& recorder = rig.engine.recorder;

    press (*bar, in);
    EXPECT_FALSE (recorder.isRecording()) << "a press alone";
    // The second argument is where the press was and the third where the release is. The cell must
    // hold both, so this pair and the reversed one below each fail on one point.
    release (*bar, in, out);
    EXPECT_FALSE (recorder.isRecording()) << "released outside the cell";
    press (*bar, out);
    release (*bar, out, in);
    EXPECT_FALSE (recorder.isRecording()) << "pressed outside the cell";
    press (*bar, in, right);
    release (*bar, in, in, right);
    EXPECT_FALSE (recorder.isRecording()) << "a right click";

    click (*bar, in);
    EXPECT_TRUE (recorder.isRecording());
    click (*bar, in);
    EXPECT_FALSE (recorder.isRecording());
    // Incomplete clicks are ignored without a word; a warning here would mean that one of them had
    // tried to start.
    EXPECT_TRUE (warnings.empty());
}

// The real ALSA path: alsa-lib's null PCM as the default device of a temporary HOME.
TEST (StatusBarAlsa, ClickOnRecRecordsTheMasterThroughAlsa)
{
    TempHome home;
    // Has to be written before the engine is made, since that opens the default device. The null
    // PCM needs no sound hardware, so the test can run on a machine without any.
    ASSERT_TRUE (home.get().getChildFile (".asoundrc").replaceWithText ("pcm.!default {\n    type null\n}\n"));
    resetStoresAndTokens();
    AudioEngine engine (nullptr);
    ASSERT_NE (engine.deviceManager.getCurrentAudioDevice(), nullptr);
    // An open device need not be running yet, so the test waits for it before it records.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return engine.isDeviceRunning(); }, 30000));

    for (const int format : { 1, 0 })
    {
        SCOPED_TRACE (format);
        recordopts::format = format;
        StatusBar bar (engine);
        bar.setSize (1440, 40);
        const auto rec = bar.getRecCell();
        // The right and bottom edges of a JUCE rectangle lie outside it, while the top left corner
        // lies inside, which is why the click further down starts the recording and this one does
        // not.
        click (bar, rec.getBottomRight().toFloat()); // just outside the cell
        EXPECT_FALSE (engine.recorder.isRecording());
        click (bar, rec.getTopLeft().toFloat());
        ASSERT_TRUE (engine.recorder.isRecording());
        // Waits until audio has really reached the writer; a stop straight after the start could
        // leave a file with nothing in it to compare.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return engine.recorder.getSamplesWritten() > 8192; }, 30000));
        click (bar, rec.getTopLeft().toFloat());
        EXPECT_FALSE (engine.recorder.isRecording());

        const auto file = engine.recorder.getCurrentFile();
        EXPECT_EQ (file.getParentDirectory(),
                   juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Kavro Recordings"));
        EXPECT_TRUE (file.getFileName().startsWith ("Kavro 20"));
        EXPECT_EQ (file.getFileExtension(), format == 1 ? ".flac" : ".wav");
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        ASSERT_NE (reader, nullptr);
        // The file is opened right after the stopping click, with no waiting. The lengths agree
        // only if the stop has written out what was buffered and completed the file's header
        // before it returned.
        EXPECT_EQ (reader->lengthInSamples, engine.recorder.getSamplesWritten());
        // A second opinion from the flac program, where installed: it decodes the whole file and
        // ends with 0 if it is intact.
        if (format == 1 && signals::haveProgram ("flac"))
        {
            EXPECT_EQ (signals::run ("flac -t -s \"" + file.getFullPathName() + "\""), 0);
        }
    }
    resetStoresAndTokens();
}

TEST_F (StatusBarTest, EveryTextOfStatusBarAndFooterReadsInEveryPresetAndStyle)
{
    ZelLookAndFeel look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    for (int preset = 0; preset < ThemeManager::numThemes; ++preset)
        for (int style = 0; style < 6; ++style)
        {
            ThemeManager::applyTheme (preset);
            tokens::renderStyle = style;
            // Comes after the theme and style are set and before the bars are made, so that both
            // are built with the colours of this combination.
            look.refreshColours();
            auto bar = makeBar (rig.engine);
            feed (*bar, "cpu  100 0 100 800 0 0 0 0 0 0\n", meminfo);
            bar->timerCallback();
            FooterBar footer (rig.engine);
            // From here the footer moves only with the tick below, which comes after its providers
            // and size are set.
            footer.stopTimer();
            footer.trackCountProvider = [] { return 1234; };
            footer.totalSecondsProvider = [] { return 3600.0 * 80; };
            footer.sourceNameProvider = [] { return juce::String ("Sammlung"); };
            footer.analysisProgressProvider = [] { return FooterBar::AnalysisUiProgress { 10, 4, "Analyse" }; };
            footer.stemProgressProvider = [] { return FooterBar::AnalysisUiProgress { 3, 1, "Stems" }; };
            footer.setSize (1440, 24);
            footer.timerCallback();
            for (juce::Component* c : { static_cast<juce::Component*> (bar.get()), static_cast<juce::Component*> (&footer) })
            {
                const auto runs = textcontrast::expectReadable (*c, tokens::backgroundPrimary,
                                                                juce::String (ThemeManager::themes[preset].name) + ", style " + juce::String (style),
                                                                "bars-" + juce::String (preset) + "-" + juce::String (style));
                // Without this check, a bar in which no text was found would pass as readable.
                EXPECT_FALSE (runs.empty());
            }
        }
    // The look is a local of this test, so it must stop being the default before it is destroyed.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    resetStoresAndTokens();
}

// The device warning and a notice share one place: while no audio device is active the
// warning shows, whatever notice came; the notice is back with the device.
TEST_F (StatusBarTest, AMissingDeviceWinsOverANotice)
{
    auto bar = makeBar (rig.engine);
    bar->timerCallback();
    bar->showNotice ("Aufnahme wiederhergestellt: Kavro 1.flac (1:02)");
    EXPECT_TRUE (bar->notice.isVisible());
    EXPECT_FALSE (bar->deviceWarning.isVisible());

    rig.engine.deviceManager.closeAudioDevice();
    bar->timerCallback();
    EXPECT_TRUE (bar->deviceWarning.isVisible());
    EXPECT_TRUE (bar->getDeviceWarning().startsWith (juce::String::fromUTF8 ("Kein Audioger\xc3\xa4t aktiv"))) << bar->getDeviceWarning();
    EXPECT_FALSE (bar->notice.isVisible());
    // Replaces the first notice while both are hidden: the text is kept, but showing it has to
    // wait for the device.
    bar->showNotice ("Aufnahme angehalten: Kavro 2.flac (0:10)");
    EXPECT_TRUE (bar->deviceWarning.isVisible()) << "a notice that comes meanwhile waits too";
    EXPECT_FALSE (bar->notice.isVisible());

    // The rig's pointer is renewed because the device it had was closed above. Opening alone
    // changes nothing on the bar; the tick after it swaps the warning for the latest notice.
    rig.device = testdevice::open (rig.engine.deviceManager, 2, 48000.0, 512);
    ASSERT_NE (rig.device, nullptr);
    bar->timerCallback();
    EXPECT_TRUE (bar->notice.isVisible());
    EXPECT_EQ (bar->getNotice(), "Aufnahme angehalten: Kavro 2.flac (0:10)");
    EXPECT_FALSE (bar->deviceWarning.isVisible());
}
