#include "tests/library/LibraryServiceRig.h"

#include <cmath>

using namespace librarytest;

namespace
{
// What a DJ set on a track before MP3s were decoded gapless: cues, a loop, a grid and its
// stored waveform, all a lead later than the music now starts.
struct Stored
{
    double cue, hotcueNearStart, hotcue, loopIn, loopOut, firstBeat, firstDownbeat, waveformOffset;
    std::vector<float> beats;
    int firstLevel; // of the waveform's first point
};

// The waveform has 50 points a second, so its point k has the level 60 + 7 k.
const Stored before { 2.0, 0.01, 5.0, 1.0, 3.0, 0.01, 1.01, 0.0, { 0.01f, 0.51f, 1.01f }, 60 };

void store (LibraryDatabase& db, long long id)
{
    StoredDeckState state;
    state.cueSeconds = before.cue;
    state.hotcueSeconds[0] = before.hotcueNearStart;
    state.hotcueSeconds[3] = before.hotcue;
    state.loopInSeconds = before.loopIn;
    state.loopOutSeconds = before.loopOut;
    db.saveDeckState (id, state);
    auto waveform = makeWaveform (100);
    waveform->beats = before.beats;
    db.saveAnalysis (id, 120.0, before.firstBeat, waveformblob::write (*waveform), "8A", 0.9, before.firstDownbeat, 0.8,
                     LibraryService::analysisVersion, 0.5);
    db.setBeatgridLocked (id, true);
}

Stored read (LibraryDatabase& db, long long id)
{
    const auto state = db.loadDeckState (id);
    const auto analysis = db.loadAnalysis (id);
    const auto waveform = WaveformData::deserialize (analysis.waveformBlob.getData(), analysis.waveformBlob.getSize());
    return { state.cueSeconds, state.hotcueSeconds[0], state.hotcueSeconds[3], state.loopInSeconds, state.loopOutSeconds,
             analysis.firstBeat, analysis.firstDownbeat, waveform != nullptr ? waveform->timeOffset : -99.0,
             waveform != nullptr ? waveform->beats : std::vector<float>(), waveform != nullptr ? (int) waveform->level[0] : -1 };
}

/** `before` moved `lead` seconds earlier: at least to the start, a grid anchor to the next
    beat (of 0.5 s) or bar; waveform points and beats before the start dropped. */
Stored movedBy (double lead)
{
    const int dropped = (int) std::ceil (lead * 50.0);
    std::vector<float> beats;
    for (float b : before.beats)
        if (b - lead >= 0.0)
            beats.push_back ((float) (b - lead));
    return { before.cue - lead,   0.0, before.hotcue - lead, before.loopIn - lead, before.loopOut - lead, before.firstBeat - lead + 0.5,
             before.firstDownbeat - lead, dropped / 50.0 - lead, beats, 60 + 7 * dropped };
}

void expectStored (LibraryDatabase& db, long long id, const Stored& want)
{
    const auto have = read (db, id);
    EXPECT_NEAR (have.cue, want.cue, 1e-9);
    EXPECT_NEAR (have.hotcueNearStart, want.hotcueNearStart, 1e-9);
    EXPECT_NEAR (have.hotcue, want.hotcue, 1e-9);
    EXPECT_NEAR (have.loopIn, want.loopIn, 1e-9);
    EXPECT_NEAR (have.loopOut, want.loopOut, 1e-9);
    EXPECT_NEAR (have.firstBeat, want.firstBeat, 1e-9);
    EXPECT_NEAR (have.firstDownbeat, want.firstDownbeat, 1e-9);
    EXPECT_NEAR (have.waveformOffset, want.waveformOffset, 1e-9);
    EXPECT_EQ (have.firstLevel, want.firstLevel);
    ASSERT_EQ (have.beats.size(), want.beats.size());
    for (size_t i = 0; i < want.beats.size(); ++i)
        EXPECT_NEAR (have.beats[i], want.beats[i], 1e-6);
}
} // namespace

TEST (StartShift, WhatTheUserSetMovesWithTheMusicOnceWhenTheFileCanBeRead)
{
    if (! signals::haveProgram ("lame"))
        GTEST_SKIP() << "lame missing";
    TempFolder temp;
    const auto dbFile = temp.file ("KavroPro/library.db");
    auto mp3From = [&] (const juce::String& name, double rate) {
        const auto wav = temp.file (name + ".source.wav");
        signals::writeFile (wav, signals::sine (330.0, rate, (int) rate), rate);
        const auto mp3 = temp.file (name);
        EXPECT_EQ (signals::run ("lame --quiet -b 192 '" + wav.getFullPathName() + "' '" + mp3.getFullPathName() + "'"), 0);
        return mp3;
    };

    struct Case
    {
        juce::File file;
        double lead;  // seconds the decoder now cuts in front of the music; 0 for other formats
        bool present; // at the first start
        long long id = 0;
    };
    // LAME's delay and the decoder's are 1105 samples at every rate.
    Case cases[] = {
        { mp3From ("a.mp3", 44100.0), 1105 / 44100.0, true },
        { mp3From ("b.mp3", 48000.0), 1105 / 48000.0, true },
        { temp.file ("away.mp3"), 1105 / 44100.0, false }, // the drive is not mounted
        { temp.file ("c.mp3.source.wav"), 0.0, true },
    };

    // A library as the older build left it: version 10, nothing marked.
    {
        LibraryDatabase db;
        ASSERT_EQ (db.open (dbFile), "");
        for (auto& c : cases)
        {
            c.id = db.upsertTrack (c.file, {});
            store (db, c.id);
        }
        db.getConnection().exec ("DROP TABLE mp3_start_pending; PRAGMA user_version = 10;");
    }
    signals::writeFile (cases[3].file, signals::sine (330.0, 44100.0, 44100), 44100.0);

    AudioEngine engine { nullptr };
    auto runService = [&] (const std::function<void (LibraryService&)>& whileRunning) {
        LibraryService service (engine);
        juce::String error = "(none)";
        service.start (dbFile, [&error] (juce::String e) { error = e; });
        ASSERT_TRUE (pumpMessagesUntil ([&] { return error != "(none)"; }));
        ASSERT_EQ (error, "");
        if (whileRunning)
            whileRunning (service);
        bool reached = false;
        service.enqueue ([&reached] { juce::MessageManager::callAsync ([&reached] { reached = true; }); }, false);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return reached; }, 30000));
    };
    auto check = [&] (const char* when) {
        SCOPED_TRACE (when);
        LibraryDatabase db;
        ASSERT_EQ (db.open (dbFile, false), "");
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.file.getFileName());
            const bool moved = c.present && c.lead > 0.0;
            expectStored (db, c.id, moved ? movedBy (c.lead) : before);
            EXPECT_EQ (db.awaitsStartShift (c.id), c.lead > 0.0 && ! c.present);
        }
    };

    runService ({});
    check ("first start");

    // The file comes back and is loaded: its positions move before the deck gets them.
    cases[2].file.getParentDirectory().createDirectory();
    ASSERT_TRUE (cases[0].file.copyFileTo (cases[2].file));
    cases[2].present = true;
    runService ([&] (LibraryService& service) { service.loadIntoDeck (0, cases[2].file); });
    check ("after loading the file that was away");

    // Nothing moves twice.
    runService ({});
    check ("second start");
}
