#include "tests/support/TempFolder.h"
#include "tests/vfx/editors/ControlRig.h"
#include "vfx/editors/VfxMidiControl.h"

#include <gtest/gtest.h>

using vfx::VfxMidiControl;

namespace
{
juce::MidiMessage noteOn (int channel, int note, int velocity)
{
    return juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity);
}

juce::MidiMessage cc (int channel, int number, int value)
{
    return juce::MidiMessage::controllerEvent (channel, number, value);
}

/** A settings file in a temporary folder, as the application keeps its own. */
struct SettingsFile
{
    std::unique_ptr<juce::PropertiesFile> open() const
    {
        juce::PropertiesFile::Options options;
        options.millisecondsBeforeSaving = -1; // written only when asked to
        return std::make_unique<juce::PropertiesFile> (folder.file ("settings.xml"), options);
    }

    TempFolder folder;
};

/** A control on the recording registry; learned ids go to the event list as "learned …". */
struct MidiRig : ControlRig
{
    explicit MidiRig (juce::PropertiesFile* settings = nullptr) : control (registry, settings)
    {
        control.onLearned = [this] (const juce::String& id) { events.add ("learned " + id); };
    }

    /** Sends the messages, then pumps until everything they posted has run. */
    juce::StringArray play (std::initializer_list<juce::MidiMessage> messages)
    {
        events.clear();
        for (const auto& m : messages)
            control.processMessage (m);
        // Posted calls run in order, so a marker posted last has run after all of them.
        bool marker = false;
        juce::MessageManager::callAsync ([&marker] { marker = true; });
        EXPECT_TRUE (pumpMessagesUntil ([&] { return marker; }));
        return events;
    }

    VfxMidiControl control;
};
} // namespace

TEST (VfxMidiControl, LearnTakesTheNextPressAndMovesBindings)
{
    MidiRig rig;
    rig.control.armForAction ("vfx.take");
    // A release and a velocity-0 note-on (a release too) learn nothing; the press learns
    // without running the action.
    EXPECT_EQ (rig.play ({ juce::MidiMessage::noteOff (1, 36), noteOn (1, 36, 0) }), juce::StringArray());
    EXPECT_EQ (rig.control.getArmedActionId(), "vfx.take");
    EXPECT_EQ (rig.play ({ noteOn (10, 36, 100) }), juce::StringArray ("learned vfx.take"));
    EXPECT_EQ (rig.control.getArmedActionId(), "");
    EXPECT_EQ (rig.control.getAssignmentText ("vfx.take"), utf8 ("Kanal 10 · Note 36"));

    // S = CC 7 bound to cut, T = note 36 bound to take; learning take from S frees T and
    // takes S from cut.
    rig.control.armForAction ("vfx.cut");
    rig.play ({ cc (1, 7, 10) });
    rig.control.armForAction ("vfx.take");
    rig.play ({ cc (1, 7, 20) });
    EXPECT_EQ (rig.control.getAssignmentText ("vfx.take"), utf8 ("Kanal 1 · CC 7"));
    EXPECT_FALSE (rig.control.hasMapping ("vfx.cut"));
    EXPECT_EQ (rig.play ({ noteOn (10, 36, 100), noteOn (1, 36, 100) }), juce::StringArray());
}

TEST (VfxMidiControl, BoundSourcesRunTheirActions)
{
    MidiRig rig;
    for (const auto& [id, message] : { std::pair { "vfx.take", cc (1, 20, 0) },
                                       std::pair { "vfx.crossfader", cc (1, 21, 0) },
                                       std::pair { "vfx.cut", noteOn (2, 60, 1) },
                                       std::pair { "vfx.nothing", noteOn (2, 61, 1) } })
    {
        rig.control.armForAction (id);
        rig.play ({ message });
    }

    struct Case
    {
        std::initializer_list<juce::MidiMessage> sent;
        juce::StringArray expected;
    };
    const Case cases[] = {
        // A trigger on a controller fires on every value from 64 up, so a pad sending 127 at
        // each press fires at each press.
        { { cc (1, 20, 63), cc (1, 20, 64), cc (1, 20, 100), cc (1, 20, 0) }, { "vfx.take", "vfx.take" } },
        { { cc (1, 20, 127), cc (1, 20, 127), cc (1, 20, 127) }, { "vfx.take", "vfx.take", "vfx.take" } },
        { { cc (1, 21, 127), cc (1, 21, 0), cc (1, 21, 64) },
          { "vfx.crossfader=1", "vfx.crossfader=0", "vfx.crossfader=" + juce::String (64.0f / 127.0f) } },
        { { noteOn (2, 60, 1), noteOn (2, 60, 0), juce::MidiMessage::noteOff (2, 60) }, { "vfx.cut" } },
        // Other channels, other kinds, unknown actions and other messages run nothing.
        { { noteOn (3, 60, 100), cc (2, 60, 127), noteOn (2, 61, 127), juce::MidiMessage::pitchWheel (1, 9000),
            juce::MidiMessage::programChange (1, 20) },
          {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (rig.play (c.sent), c.expected);
}

TEST (VfxMidiControl, StoredBindingsLoadClampedAndDescribeTheFirstKey)
{
    SettingsFile file;
    auto settings = file.open();
    settings->setValue ("vfxMidi", R"([
        {"channel": 2, "type": "note", "number": 60, "action": "vfx.take"},
        {"channel": 1, "type": "cc", "number": 5, "action": "vfx.take"},
        {"channel": 0, "type": "NOTE", "number": 200, "action": "vfx.cut"},
        {"channel": 99, "number": -3, "action": "vfx.freeze"},
        {"channel": 3, "type": "cc", "number": 1},
        "not an object"
    ])");
    MidiRig rig (settings.get());

    EXPECT_EQ (rig.control.getAssignmentText ("vfx.take"), utf8 ("Kanal 1 · CC 5"));
    EXPECT_EQ (rig.control.getAssignmentText ("vfx.cut"), utf8 ("Kanal 1 · CC 127"));
    EXPECT_EQ (rig.control.getAssignmentText ("vfx.freeze"), utf8 ("Kanal 16 · CC 0"));
    EXPECT_EQ (rig.control.getAssignmentText ("vfx.blackout"), "");

    // Stored text that is not an array leaves the bindings as they are.
    for (const auto* text : { "{}", "nonsense", "42" })
    {
        settings->setValue ("vfxMidi", text);
        rig.control.load();
        EXPECT_TRUE (rig.control.hasMapping ("vfx.cut")) << text;
    }
}

TEST (VfxMidiControl, BindingsRoundTripThroughTheSettingsFile)
{
    SettingsFile file;
    {
        auto settings = file.open();
        MidiRig rig (settings.get());
        rig.control.armForAction ("vfx.take");
        rig.play ({ cc (16, 127, 1) });
        rig.control.armForAction ("vfx.scene.1");
        rig.play ({ noteOn (1, 0, 5) });

        // Removing an action without bindings writes nothing.
        settings->setValue ("vfxMidi", "marker");
        rig.control.removeMapping ("vfx.cut");
        EXPECT_EQ (settings->getValue ("vfxMidi"), "marker");
        rig.control.removeMapping ("vfx.scene.1");
    }

    auto settings = file.open();
    const auto stored = juce::JSON::parse (settings->getValue ("vfxMidi"));
    ASSERT_TRUE (stored.isArray());
    ASSERT_EQ (stored.size(), 1);
    EXPECT_EQ (juce::JSON::toString (stored[0], true),
               R"({"channel": 16, "type": "cc", "number": 127, "action": "vfx.take"})");

    MidiRig reloaded (settings.get());
    EXPECT_EQ (reloaded.control.getAssignmentText ("vfx.take"), utf8 ("Kanal 16 · CC 127"));
    EXPECT_EQ (reloaded.play ({ cc (16, 127, 100) }), juce::StringArray ("vfx.take"));

    reloaded.control.clearAll();
    EXPECT_EQ (file.open()->getValue ("vfxMidi").removeCharacters (" \r\n"), "[]");
}

TEST (VfxMidiControl, QueuedCallsForADestroyedControlDoNothing)
{
    ControlRig rig;
    bool learned = false;
    {
        VfxMidiControl control (rig.registry, nullptr);
        control.onLearned = [&] (const juce::String&) { learned = true; };
        control.armForAction ("vfx.take");
        control.processMessage (noteOn (1, 1, 1));
        control.processMessage (noteOn (1, 1, 1));
    }
    pumpMessages (50);
    EXPECT_FALSE (learned);
    EXPECT_TRUE (rig.events.isEmpty());
}
