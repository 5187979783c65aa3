/*
 * Checks a MIDI mapper from learning a key, through dispatch, to storing and reloading its table.
 * Messages go in from a MIDI thread or by direct call, while saving and notifying after a learn
 * wait until the test pumps the message loop. Some tests use a rig with a settings file and real
 * targets such as the crossfader; others use two counting actions and no file, which isolates
 * dispatch. Saved results are read from disk again, not from the mapper's own state.
 */
#include "tests/midi/MidiTestRig.h"
#include "look/SettingsFile.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
/** A registry of two actions that count what reaches them, on whichever thread. */
struct RecordingActions
{
    // The callbacks capture this, so the object has to stay where it was built for as long as the
    // registry can be used. "btn" has press and release callbacks and no value callback; "fader"
    // has a value callback alone.
    RecordingActions()
    {
        registry.add ({ "btn", "Knopf", false, [this] { ++presses; }, [this] { ++releases; }, {} });
        registry.add ({ "fader", "Regler", true, {}, {}, [this] (float v) { value = v; ++values; } });
    }

    MidiActionRegistry registry { MidiActionTargets {} };
    // Atomic because MIDI threads count while the test thread reads; two threads may even
    // increment presses at the same moment.
    std::atomic<int> presses { 0 }, releases { 0 }, values { 0 };
    // Dispatched values lie between 0 and 1, so -1 shows that the value callback has not run.
    std::atomic<float> value { -1.0f };
};

// Parses the file afresh on each call, so it sees what has reached the disk and not what a
// settings object holds in memory. An empty string means there is no readable file, no
// "midiMappings" entry, or an entry without a child element.
juce::String storedXml (const juce::File& settingsPath)
{
    auto xml = juce::parseXML (settingsPath);
    if (xml == nullptr)
        return {};
    // The file keeps an XML value as a child element of its VALUE.
    for (auto* value : xml->getChildIterator())
        if (value->getStringAttribute ("name") == "midiMappings")
            if (auto* mappings = value->getFirstChildElement())
                return mappings->toString();
    return {};
}
} // namespace

TEST (MidiMapper, LearnsFromTheMidiThreadAndSavesOnTheMessageThread)
{
    MidiRig rig;
    auto& mapper = rig.makeMapper();
    int notifications = 0, offThread = 0;
    // Captures locals that are destroyed before the rig that owns the mapper, which is why the
    // callback is cleared at the end of the test.
    mapper.onMappingsChanged = [&] {
        ++notifications;
        offThread += juce::MessageManager::existsAndIsCurrentThread() ? 0 : 1;
    };

    // Arming notifies synchronously: the count is 1 before any message has been pumped.
    mapper.armWaitingForAction ("global.crossfader");
    EXPECT_EQ (notifications, 1);

    // A note-off while armed is ignored; the mapper stays armed.
    sendFromMidiThread (mapper, { midimsg::noteOff (1, 60) });
    EXPECT_EQ (mapper.getArmedActionId(), "global.crossfader");
    EXPECT_FALSE (mapper.hasMapping ("global.crossfader"));

    // A controller at 0 binds and runs nothing.
    sendFromMidiThread (mapper, { midimsg::cc (3, 7, 0) });
    EXPECT_TRUE (mapper.getArmedActionId().isEmpty());
    EXPECT_TRUE (mapper.hasMapping ("global.crossfader"));
    // Had the learning message also been dispatched, value 0 would have moved the fader to 0.0.
    EXPECT_FLOAT_EQ (rig.crossfader().load(), 0.5f);

    // Nothing saved or told until the message thread runs the update.
    EXPECT_EQ (notifications, 1);
    EXPECT_TRUE (storedXml (rig.settingsPath).isEmpty());
    // One call came from arming, the second comes from the learn. The checks below need the update
    // to have run, hence ASSERT.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return notifications == 2; }));
    EXPECT_EQ (offThread, 0);
    EXPECT_TRUE (storedXml (rig.settingsPath).contains ("global.crossfader"));

    // Now the controller drives the crossfader.
    sendFromMidiThread (mapper, { midimsg::cc (3, 7, 127) });
    EXPECT_FLOAT_EQ (rig.crossfader().load(), 1.0f);
    mapper.onMappingsChanged = nullptr;
}

TEST (MidiMapper, LearningAnotherActionsKeyMovesItAndDropsTheOldKeys)
{
    MidiRig rig;
    auto& mapper = rig.makeMapper();
    // Starting table: channel 1 CC 7 drives the crossfader, channel 2 note 40 the master. After
    // the third learn, CC 7 belongs to the master and note 40 to nothing, because a key has one
    // action and a learn leaves an action one key.
    learn (mapper, "global.crossfader", midimsg::cc (1, 7, 10));
    learn (mapper, "global.master", midimsg::noteOn (2, 40, 90));

    // Learn the crossfader's controller for the master.
    learn (mapper, "global.master", midimsg::cc (1, 7, 10));
    EXPECT_FALSE (mapper.hasMapping ("global.crossfader"));
    EXPECT_EQ (mapper.getAssignmentText ("global.master"), juce::String::fromUTF8 ("Kanal 1 \u00b7 CC 7"));

    // Set to a known middle value: if CC 7 still reached the crossfader, 127 would push it to 1.0.
    rig.crossfader() = 0.5f;
    sendFromMidiThread (mapper, { midimsg::cc (1, 7, 127), midimsg::noteOn (2, 40, 127) });
    EXPECT_FLOAT_EQ (rig.crossfader().load(), 0.5f);
    // Full scale on the master is +6 dB, a gain of 10^(6/20), about 1.995.
    EXPECT_NEAR (rig.masterGain().load(), std::pow (10.0, 6.0 / 20.0), 1.0e-4);

    ASSERT_TRUE (pumpMessagesUntil ([&] { return storedXml (rig.settingsPath).isNotEmpty(); }));
    const auto stored = storedXml (rig.settingsPath);
    // The remaining mapping is a controller, so the word "note" could come only from the dropped
    // key's type attribute.
    EXPECT_FALSE (stored.contains ("note")) << stored;
}

TEST (MidiMapper, DispatchFollowsTheKindOfMessageAndAction)
{
    RecordingActions rec;
    // The mapper uses the registry inside rec, so rec is declared first and outlives it. The null
    // settings pointer keeps this test off the disk.
    MidiMapper mapper (rec.registry, nullptr);
    // A learn leaves an action one key, so a button and a fader with two keys each come
    // from a stored table.
    auto xml = juce::parseXML (R"(<MIDIMAPPINGS>
        <MAP channel="1" type="cc" number="20" action="btn"/><MAP channel="1" type="note" number="30" action="btn"/>
        <MAP channel="1" type="cc" number="21" action="fader"/><MAP channel="1" type="note" number="31" action="fader"/>
        </MIDIMAPPINGS>)");
    mapper.restoreMappingsFromXml (xml.get());

    // Expected counts after this one message, starting from zero; a value of -1 means the fader
    // callback must not run.
    struct Case { juce::MidiMessage message; int presses, releases, values; float value; };
    // A controller presses a button from 64 upwards and releases it at 63 or below. For notes,
    // velocity 0 counts as a note-off, and the note-off after it releases once more, so repeated
    // releases are passed on. The fader gets the number divided by 127, so 64 gives about 0.504,
    // and ignores note-offs instead of dropping to 0. The last three rows match no key: another
    // channel, and two message kinds that are neither note nor controller, even though the program
    // number equals a mapped controller's.
    const Case cases[] = {
        { midimsg::cc (1, 20, 64), 1, 0, 0, -1.0f },
        { midimsg::cc (1, 20, 63), 0, 1, 0, -1.0f },
        { midimsg::cc (1, 20, 127), 1, 0, 0, -1.0f },
        { midimsg::cc (1, 20, 0), 0, 1, 0, -1.0f },
        { midimsg::noteOn (1, 30, 100), 1, 0, 0, -1.0f },
        { midimsg::noteOn (1, 30, 0), 0, 1, 0, -1.0f },
        { midimsg::noteOff (1, 30), 0, 1, 0, -1.0f },
        { midimsg::cc (1, 21, 127), 0, 0, 1, 1.0f },
        { midimsg::cc (1, 21, 64), 0, 0, 1, 64.0f / 127.0f },
        { midimsg::noteOn (1, 31, 100), 0, 0, 1, 100.0f / 127.0f },
        { midimsg::noteOff (1, 31), 0, 0, 0, -1.0f },
        { midimsg::noteOn (1, 31, 0), 0, 0, 0, -1.0f },
        { midimsg::cc (2, 20, 127), 0, 0, 0, -1.0f },
        { juce::MidiMessage::pitchWheel (1, 9000), 0, 0, 0, -1.0f },
        { juce::MidiMessage::programChange (1, 20), 0, 0, 0, -1.0f },
    };
    for (auto& c : cases)
    {
        // Reset for each row, otherwise the counts would add up over the table.
        rec.presses = rec.releases = rec.values = 0;
        rec.value = -1.0f;
        sendFromMidiThread (mapper, { c.message });
        const auto what = c.message.getDescription();
        EXPECT_EQ (rec.presses.load(), c.presses) << what;
        EXPECT_EQ (rec.releases.load(), c.releases) << what;
        EXPECT_EQ (rec.values.load(), c.values) << what;
        EXPECT_FLOAT_EQ (rec.value.load(), c.value) << what;
    }
}

TEST (MidiMapper, TwoInputsOnTheSameChannelAndNumberDriveTheSameAction)
{
    RecordingActions rec;
    MidiMapper mapper (rec.registry, nullptr);
    // The learning note-on does not press the button, so the two presses counted below come from
    // the two threads.
    learn (mapper, "btn", midimsg::noteOn (5, 36, 100));

    std::thread first ([&] { mapper.handleIncomingMidiMessage (nullptr, midimsg::noteOn (5, 36, 100)); });
    // Velocity 20 still presses: the threshold of 64 applies to controllers, while a note needs
    // just a velocity above 0.
    std::thread second ([&] { mapper.handleIncomingMidiMessage (nullptr, midimsg::noteOn (5, 36, 20)); });
    first.join();
    second.join();
    EXPECT_EQ (rec.presses.load(), 2);
}

TEST (MidiMapper, StoresTheTableInKeyOrderAndReadsItBack)
{
    MidiRig rig;
    {
        // The learns are deliberately out of key order, so the sorted result cannot come from
        // insertion order.
        auto& mapper = rig.makeMapper();
        for (auto& [id, message] : std::vector<std::pair<const char*, juce::MidiMessage>> {
                 { "deck1.play", midimsg::noteOn (2, 5, 100) },
                 { "deck2.eq.low", midimsg::cc (2, 5, 3) },
                 { "global.master", midimsg::noteOn (1, 60, 100) },
                 { "deck1.pitch", midimsg::cc (1, 100, 9) } })
            learn (mapper, id, message);
        // Waits for the id learned last, so the file holds all four mappings.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return storedXml (rig.settingsPath).contains ("deck1.pitch"); }));
    }

    // A separate settings object reads the file back, independent of the mapper that wrote it.
    auto reopened = rig.openSettings();
    auto xml = reopened->getXmlValue ("midiMappings");
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "MIDIMAPPINGS");
    EXPECT_EQ (xml->getNumAttributes(), 0);
    // Sorted by channel, then controller before note, then number. CC 100 precedes note 60 on
    // channel 1, so the type outranks the number.
    const char* const expected[][4] = { { "1", "cc", "100", "deck1.pitch" },
                                        { "1", "note", "60", "global.master" },
                                        { "2", "cc", "5", "deck2.eq.low" },
                                        { "2", "note", "5", "deck1.play" } };
    // Must be an ASSERT: i indexes the four rows of expected in the loop below.
    ASSERT_EQ (xml->getNumChildElements(), 4);
    int i = 0;
    for (auto* map : xml->getChildIterator())
    {
        EXPECT_EQ (map->getTagName(), "MAP");
        const char* const names[] = { "channel", "type", "number", "action" };
        ASSERT_EQ (map->getNumAttributes(), 4);
        for (int a = 0; a < 4; ++a)
        {
            // Looked up by position, so the order of the attributes is checked as well as their
            // values.
            EXPECT_EQ (map->getAttributeName (a), names[a]);
            EXPECT_EQ (map->getAttributeValue (a), expected[i][a]);
        }
        ++i;
    }

    auto& mapper = rig.makeMapper();
    EXPECT_EQ (mapper.getAssignmentText ("deck1.play"), juce::String::fromUTF8 ("Kanal 2 \u00b7 Note 5"));
    EXPECT_EQ (mapper.getAssignmentText ("deck1.pitch"), juce::String::fromUTF8 ("Kanal 1 \u00b7 CC 100"));
    EXPECT_EQ (mapper.getAssignmentText ("deck1.cue"), "");
}

TEST (MidiMapper, ReadingStoredMappings)
{
    MidiRig rig;
    auto& mapper = rig.makeMapper();
    // Each pair is an action id and its expected assignment text; an empty text means the action
    // has no key.
    struct Case { const char* name; const char* xml; std::vector<std::pair<const char*, const char*>> expected; };
    // The rows share one mapper and run in order. A valid table replaces the previous one
    // entirely, while the last row has a wrong root and therefore expects CC 90 from the row
    // before it. Do not reorder or append rows without adjusting that expectation and the null
    // check after the loop. Where an action has two keys, the text shows the first in key order:
    // channel 1 note 60 beats channel 2 CC 10.
    const Case cases[] = {
        { "capital NOTE reads as a controller", R"(<MIDIMAPPINGS><MAP channel="1" type="NOTE" number="3" action="deck1.play"/></MIDIMAPPINGS>)",
          { { "deck1.play", "Kanal 1 \u00b7 CC 3" } } },
        { "channel 0 reads as 1", R"(<MIDIMAPPINGS><MAP channel="0" type="note" number="3" action="deck1.play"/></MIDIMAPPINGS>)",
          { { "deck1.play", "Kanal 1 \u00b7 Note 3" } } },
        { "channel 17 reads as 16", R"(<MIDIMAPPINGS><MAP channel="17" type="cc" number="3" action="deck1.play"/></MIDIMAPPINGS>)",
          { { "deck1.play", "Kanal 16 \u00b7 CC 3" } } },
        { "number 200 reads as 127", R"(<MIDIMAPPINGS><MAP channel="2" type="cc" number="200" action="deck1.play"/></MIDIMAPPINGS>)",
          { { "deck1.play", "Kanal 2 \u00b7 CC 127" } } },
        { "number -5 reads as 0", R"(<MIDIMAPPINGS><MAP channel="2" type="cc" number="-5" action="deck1.play"/></MIDIMAPPINGS>)",
          { { "deck1.play", "Kanal 2 \u00b7 CC 0" } } },
        { "a MAP without action is dropped", R"(<MIDIMAPPINGS><MAP channel="2" type="cc" number="5"/><MAP channel="3" type="cc" number="5" action=""/></MIDIMAPPINGS>)",
          { { "deck1.play", "" } } },
        { "the later of two equal keys wins", R"(<MIDIMAPPINGS><MAP channel="4" type="cc" number="5" action="deck1.play"/><MAP channel="4" type="cc" number="5" action="deck1.cue"/></MIDIMAPPINGS>)",
          { { "deck1.play", "" }, { "deck1.cue", "Kanal 4 \u00b7 CC 5" } } },
        { "the lower channel comes first", R"(<MIDIMAPPINGS><MAP channel="2" type="cc" number="10" action="deck1.play"/><MAP channel="1" type="note" number="60" action="deck1.play"/></MIDIMAPPINGS>)",
          { { "deck1.play", "Kanal 1 \u00b7 Note 60" } } },
        { "on one channel a controller comes first", R"(<MIDIMAPPINGS><MAP channel="1" type="note" number="1" action="deck1.play"/><MAP channel="1" type="cc" number="90" action="deck1.play"/></MIDIMAPPINGS>)",
          { { "deck1.play", "Kanal 1 \u00b7 CC 90" } } },
        { "a wrong root keeps the table", R"(<MAPPINGS><MAP channel="9" type="cc" number="9" action="deck1.cue"/></MAPPINGS>)",
          { { "deck1.play", "Kanal 1 \u00b7 CC 90" }, { "deck1.cue", "" } } },
    };
    for (auto& c : cases)
    {
        auto xml = juce::parseXML (juce::String::fromUTF8 (c.xml));
        mapper.restoreMappingsFromXml (xml.get());
        for (auto& [id, text] : c.expected)
            EXPECT_EQ (mapper.getAssignmentText (id), juce::String::fromUTF8 (text)) << c.name;
    }
    // Null is treated like a wrong root: the table stays as it was.
    mapper.restoreMappingsFromXml (nullptr);
    EXPECT_EQ (mapper.getAssignmentText ("deck1.play"), juce::String::fromUTF8 ("Kanal 1 \u00b7 CC 90"));
}

TEST (MidiMapper, UnknownActionIdsStayAndAreSavedAgain)
{
    MidiRig rig;
    {
        // Written and closed before the mapper exists, because the mapper picks up its stored
        // table when it is made.
        auto settings = rig.openSettings();
        auto xml = juce::parseXML (R"(<MIDIMAPPINGS><MAP channel="1" type="cc" number="1" action="deck9.warp"/></MIDIMAPPINGS>)");
        settings->setValue ("midiMappings", xml.get());
        settingsfile::saveIfNeeded (*settings);
    }
    auto& mapper = rig.makeMapper();
    EXPECT_TRUE (mapper.hasMapping ("deck9.warp"));
    mapper.handleIncomingMessage (midimsg::cc (1, 1, 127)); // nothing to run, nothing happens

    // A learn rewrites the whole table. Waiting for "deck1.play" proves the file is the new one,
    // so finding "deck9.warp" in it means the unknown id was written again.
    learn (mapper, "deck1.play", midimsg::noteOn (1, 1, 100));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return storedXml (rig.settingsPath).contains ("deck1.play"); }));
    EXPECT_TRUE (storedXml (rig.settingsPath).contains ("deck9.warp"));
}

TEST (MidiMapper, RemovingSavesAtOnceAndOnlyWhenSomethingWentAway)
{
    MidiRig rig;
    auto& mapper = rig.makeMapper();
    learn (mapper, "deck1.cue", midimsg::noteOn (1, 1, 100));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return storedXml (rig.settingsPath).contains ("deck1.cue"); }));

    int notifications = 0;
    mapper.onMappingsChanged = [&] { ++notifications; };
    // With the file gone, its mere existence later shows whether a save took place.
    rig.settingsPath.deleteFile();
    mapper.removeMapping ("deck1.play");
    EXPECT_EQ (notifications, 0);
    EXPECT_FALSE (rig.settingsPath.existsAsFile());

    // No pumping follows, so both the notification and the save must happen inside this call.
    mapper.removeMapping ("deck1.cue");
    EXPECT_EQ (notifications, 1);
    EXPECT_TRUE (rig.settingsPath.existsAsFile());
    EXPECT_FALSE (storedXml (rig.settingsPath).contains ("deck1.cue"));
    EXPECT_FALSE (mapper.hasMapping ("deck1.cue"));
    mapper.onMappingsChanged = nullptr;
}

TEST (MidiMapper, ALearnMadeJustBeforeQuittingIsSaved)
{
    MidiRig rig;
    auto& mapper = rig.makeMapper();
    learn (mapper, "deck2.play", midimsg::noteOn (10, 36, 100));
    // The learn's save is still pending here, as nothing has pumped the loop; destroying the
    // mapper has to write it.
    rig.mapper.reset(); // before the message thread got to the update

    auto reopened = rig.openSettings();
    EXPECT_TRUE (reopened->getValue ("midiMappings").contains ("deck2.play"));
}

TEST (MidiMapper, WithoutASettingsFileMappingsLiveInMemory)
{
    RecordingActions rec;
    MidiMapper mapper (rec.registry, nullptr);
    learn (mapper, "fader", midimsg::cc (1, 1, 5));
    // Must be harmless without a settings file and leave the table intact.
    mapper.saveToSettings();
    EXPECT_TRUE (mapper.hasMapping ("fader"));
    mapper.handleIncomingMessage (midimsg::cc (1, 1, 127));
    EXPECT_FLOAT_EQ (rec.value.load(), 1.0f);
}

TEST (MidiMapper, InputsAreEnabledOnAttachAndLookedForEveryTwoSeconds)
{
    juce::AudioDeviceManager devices;
    MidiRig rig;
    LogCapture log;
    auto& mapper = rig.makeMapper();
    // listInputs is replaced before attaching, since attaching already asks for the list once.
    std::atomic<int> polls { 0 };
    // An input the system lists but that cannot be opened (it went away, or its port is gone).
    mapper.listInputs = [&] {
        ++polls;
        return juce::Array<juce::MidiDeviceInfo> { juce::MidiDeviceInfo ("Kaputtes Keyboard", "9999-0") };
    };
    mapper.attachToDeviceManager (devices);
    EXPECT_EQ (polls.load(), 1);
    EXPECT_FALSE (devices.isMidiInputDeviceEnabled ("9999-0"));
    EXPECT_TRUE (log.contains ("MidiMapper: MIDI-Eingang konnte nicht aktiviert werden: Kaputtes Keyboard"));
    EXPECT_FALSE (log.contains ("MIDI-Eingang aktiviert"));

    // The timer asks again, but the failure is reported only once.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return polls.load() >= 2; }, 30000));
    // A further attempt on top of the timer's, which still must not add a second log line for the
    // same device.
    mapper.enableAllMidiInputs();
    int failures = 0;
    for (auto& line : log.lines())
        failures += line.contains ("Kaputtes Keyboard") ? 1 : 0;
    EXPECT_EQ (failures, 1);
}

// Run under ThreadSanitizer by scripts/tsan.sh: dispatch and learning on the MIDI thread
// while the message thread arms, disarms, removes, restores and changes the deck settings
// the actions read, and the test device's callback drains the deck commands.
TEST (MidiMapperThreads, DispatchRunsWhileTheMessageThreadEditsTheTable)
{
    MidiRig rig (MidiRig::withEngine);
    rig.loadTrack (0);
    auto& mapper = rig.makeMapper();
    // Kept for the whole test, as it is restored repeatedly while the MIDI thread runs.
    const auto stored = juce::parseXML (R"(<MIDIMAPPINGS>
        <MAP channel="1" type="cc" number="1" action="global.crossfader"/>
        <MAP channel="1" type="cc" number="2" action="deck1.pitch"/>
        <MAP channel="1" type="note" number="3" action="deck1.loop.auto"/>
        <MAP channel="1" type="cc" number="4" action="deck1.sync"/>
        <MAP channel="1" type="note" number="5" action="deck1.hotcue1"/>
        </MIDIMAPPINGS>)");
    mapper.restoreMappingsFromXml (stored.get());

    std::atomic<bool> stop { false };
    std::atomic<int> rounds { 0 };
    std::thread midi ([&] {
        for (int i = 0; ! stop.load(); ++i)
        {
            // Sweeps 0 to 127. The hot cue's velocity is 1 + v % 127, which runs from 1 to 127 and
            // wraps to 1 at v = 127, so it never becomes the velocity 0 that would mean a
            // note-off.
            const int v = i % 128;
            for (auto& m : { midimsg::cc (1, 1, v), midimsg::cc (1, 2, v), midimsg::noteOn (1, 3, 100), midimsg::noteOff (1, 3),
                             midimsg::cc (1, 4, v), midimsg::noteOn (1, 5, 1 + v % 127), midimsg::cc (2, 9, v) })
                mapper.handleIncomingMidiMessage (nullptr, m);
            ++rounds;
        }
    });
    // Stops and joins the MIDI thread however the test ends.
    const auto joinMidi = std::unique_ptr<std::thread, std::function<void (std::thread*)>> (&midi, [&] (std::thread* t) {
        // Nothing is deleted here; the pointer serves as a scope guard. A std::thread destroyed
        // while joinable ends the process, which a failed ASSERT would otherwise cause by
        // returning early.
        stop = true;
        // On the normal path the thread has already been joined, and joining it again would throw.
        if (t->joinable())
            t->join();
    });
    // Makes sure dispatch is under way before the edits begin, so the two really overlap.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rounds.load() > 0; }));

    auto& deck = rig.engine->getDeck (0);
    for (int round = 0; round < 300; ++round)
    {
        mapper.armWaitingForAction (round % 2 == 0 ? "deck2.trim" : "deck2.filter");
        deck.pitchRangePercent = round % 3 == 0 ? 8.0 : 16.0;
        deck.autoLoopBeats = round % 2 == 0 ? 0.5 : 4.0;
        rig.pump();
        juce::ignoreUnused (mapper.getAssignmentText ("global.crossfader"), mapper.hasMapping ("deck2.trim"));
        mapper.disarm();
        // Multiples of 10 are even, so "deck2.trim" was armed in this same round and the removal
        // can hit a key learned moments ago.
        if (round % 10 == 0)
            mapper.removeMapping ("deck2.trim");
        // While armed, the mapper may learn one of the stored keys and take it from its action;
        // restoring brings the original table back every 25 rounds.
        if (round % 25 == 0)
            mapper.restoreMappingsFromXml (stored.get());
        // Lets updates posted by learns run between the edits.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    // A further round after all the edits shows that the MIDI thread is still making progress and
    // has not locked up.
    const int before = rounds.load();
    EXPECT_TRUE (pumpMessagesUntil ([&] { return rounds.load() > before; }));
    stop = true;
    midi.join();

    // A learn may have taken channel 1 CC 1 from the crossfader since the last restore. The mapper
    // was disarmed in the final round, so the message below is dispatched, not learned.
    mapper.restoreMappingsFromXml (stored.get());
    mapper.handleIncomingMessage (midimsg::cc (1, 1, 127));
    EXPECT_FLOAT_EQ (rig.crossfader().load(), 1.0f);
}
