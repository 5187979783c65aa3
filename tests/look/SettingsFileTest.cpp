#include "core/SafeXml.h"
#include "look/SettingsFile.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
juce::PropertiesFile::Options xmlOptions (bool frameworkSaves)
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1;
    options.doNotSave = ! frameworkSaves;
    return options;
}

/** Values of every kind a settings file holds, each in the order given. */
juce::StringPairArray sampleValues()
{
    juce::StringPairArray values (false);
    values.set ("deckView", "4");
    values.set ("empty", "");
    values.set ("text", juce::String::fromUTF8 ("Größe 5€ \"zitiert\" <a> & Tab\there\r\nneue Zeile"));
    values.set ("aNameLongEnoughToPutItsValueOnALineOfItsVeryOwnInTheFile", "x");
    values.set ("activeColours", "<KavroTheme name=\"x\"><colour id=\"bg\" v=\"1\"/><colour id=\"fg\"/></KavroTheme>");
    values.set ("halfXml", "<a><b></a>");
    values.set ("arrows", juce::String::repeatedString (">", 1000));
    return values;
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

/** A value as its reader gives it back: an XML value compared as XML. */
bool sameValue (const juce::String& a, const juce::String& b)
{
    if (! a.startsWithChar ('<'))
        return a == b;
    const auto x = safexml::parse (a, 1 << 20), y = safexml::parse (b, 1 << 20);
    return x != nullptr && y != nullptr && x->isEquivalentTo (y.get(), false);
}
} // namespace

TEST (SettingsFile, WritesTheBytesOfTheFrameworksWriterAndReadsAnOldFileBack)
{
    TempFolder folder;
    const auto sample = sampleValues();
    // The file as the framework's own writer left it in the builds before.
    const auto old = folder.file ("old.settings");
    {
        juce::PropertiesFile framework (old, xmlOptions (true));
        for (const auto& name : sample.getAllKeys())
            framework.setValue (name, sample[name]);
        ASSERT_TRUE (framework.save());
    }
    EXPECT_EQ (settingsfile::format (sample), bytesOf (old));
    EXPECT_EQ (settingsfile::format (juce::StringPairArray()).toString(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES/>\r\n");

    // Read back by the gate and by the framework's reader alike, whoever wrote it.
    juce::PropertiesFile mine (folder.file ("mine.settings"), xmlOptions (false));
    mine.getAllProperties() = sample;
    ASSERT_TRUE (settingsfile::write (mine));
    EXPECT_FALSE (mine.needsToBeSaved());
    for (const auto& file : { old, mine.getFile() })
    {
        const auto read = settingsfile::read (file);
        ASSERT_TRUE (read.has_value()) << file.getFileName();
        juce::PropertiesFile framework (file, xmlOptions (false));
        // A value that starts like XML but is none is left out by the gate's reading.
        EXPECT_FALSE (read->containsKey ("halfXml"));
        EXPECT_EQ (read->size(), sample.size() - 1);
        for (const auto& name : sample.getAllKeys())
        {
            if (name == "halfXml")
                continue;
            EXPECT_TRUE (sameValue ((*read)[name], sample[name])) << name << " in " << file.getFileName();
            EXPECT_TRUE (sameValue (framework.getValue (name), sample[name])) << name << " in " << file.getFileName();
        }
    }
}

TEST (SettingsFile, RefusesFilesNoRealSettingsFileComesNear)
{
    TempFolder folder;
    const auto valuesFile = [&] (int count) {
        juce::String text ("<PROPERTIES>");
        for (int i = 0; i < count; ++i)
            text << "<VALUE name=\"k" << i << "\" val=\"v\"/>";
        const auto file = folder.file ("values" + juce::String (count));
        file.replaceWithText (text + "</PROPERTIES>");
        return file;
    };
    const auto huge = folder.file ("huge.settings");
    huge.replaceWithText ("<PROPERTIES>");
    std::filesystem::resize_file (huge.getFullPathName().toStdString(), settingsfile::maxBytes + 1); // sparse

    struct Case
    {
        const char* what;
        juce::File file;
        settingsfile::Refused why;
    };
    const Case cases[] = {
        { "as many values as allowed", valuesFile (settingsfile::maxValues), settingsfile::Refused::no },
        { "one value more", valuesFile (settingsfile::maxValues + 1), settingsfile::Refused::tooLarge },
        { "larger than allowed", huge, settingsfile::Refused::tooLarge },
        { "missing", folder.file ("missing.settings"), settingsfile::Refused::notSettings },
        { "not XML", [&] { folder.file ("text").replaceWithText ("deckView=4"); return folder.file ("text"); }(), settingsfile::Refused::notSettings },
    };
    for (const auto& c : cases)
    {
        auto why = settingsfile::Refused::notSettings;
        const auto values = settingsfile::read (c.file, &why);
        EXPECT_EQ (why, c.why) << c.what;
        EXPECT_EQ (values.has_value(), c.why == settingsfile::Refused::no) << c.what;
    }
}

TEST (SettingsFile, AChangeIsWrittenOnceShortlyAfterTheLastOneAndAtQuit)
{
    TempFolder folder;
    juce::PropertiesFile file (folder.file ("s.settings"), xmlOptions (false));
    double now = 1000.0;
    settingsfile::DelayedSave saver (file, [&] { return now; });
    const auto onDisk = [&] {
        const auto values = settingsfile::read (file.getFile());
        return values ? (*values)["slider"] : juce::String ("(no file)");
    };

    // The properties tell of a change by a message.
    file.setValue ("slider", 1);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return saver.isPending(); }));
    now += 200.0;
    saver.tick();
    EXPECT_EQ (onDisk(), "(no file)");

    // The drag goes on: the time runs from its last change.
    now += 50.0;
    file.setValue ("slider", 2);
    file.sendSynchronousChangeMessage();
    now += 250.0;
    saver.tick();
    EXPECT_EQ (onDisk(), "(no file)");
    now += settingsfile::DelayedSave::delayMs - 250.0;
    saver.tick();
    EXPECT_EQ (onDisk(), "2");
    EXPECT_FALSE (saver.isPending());

    // Written once: nothing is written again without a change.
    file.getFile().deleteFile();
    now += 1000.0;
    saver.tick();
    EXPECT_EQ (onDisk(), "(no file)");

    // At quit a change is written at once.
    file.setValue ("slider", 3);
    saver.flush();
    EXPECT_EQ (onDisk(), "3");
}

namespace
{
/** Counts the change messages of the settings writes' state. */
struct WriteStateWatch : juce::ChangeListener
{
    int turns = 0;
    WriteStateWatch() { settingsfile::writeState().addChangeListener (this); }
    ~WriteStateWatch() override { settingsfile::writeState().removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++turns; }
};
} // namespace

TEST (SettingsFile, AFullDiskIsToldOnceAndTheWriteIsTriedAgainUntilSpaceIsBack)
{
    SmallDisk disk (std::int64_t (1) << 20);
    if (! disk.available())
        GTEST_SKIP() << "a file system of its own needs root";
    juce::PropertiesFile file (disk.file ("KavroPro/s.settings"), xmlOptions (false));
    double now = 1000.0;
    settingsfile::DelayedSave saver (file, [&] { return now; });
    WriteStateWatch watch;
    const auto onDisk = [&] {
        const auto values = settingsfile::read (file.getFile());
        return values ? (*values)["preset"] : juce::String ("(no file)");
    };
    ASSERT_TRUE (disk.file ("KavroPro").createDirectory());
    file.setValue ("preset", 1);
    saver.flush();
    ASSERT_EQ (onDisk(), "1");

    ASSERT_TRUE (disk.fill());
    file.setValue ("preset", 2);
    now += settingsfile::DelayedSave::delayMs;
    saver.flush();
    EXPECT_TRUE (settingsfile::lastWriteFailed());
    EXPECT_TRUE (saver.isPending()); // kept for the next try
    EXPECT_EQ (onDisk(), "1");
    // A second failure tells nothing new.
    now += settingsfile::DelayedSave::retryMs;
    saver.tick();
    pumpMessages (50);
    EXPECT_EQ (watch.turns, 1);

    disk.makeRoom();
    now += settingsfile::DelayedSave::retryMs;
    saver.tick();
    EXPECT_EQ (onDisk(), "2");
    EXPECT_FALSE (settingsfile::lastWriteFailed());
    EXPECT_FALSE (saver.isPending());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return watch.turns == 2; }));
}
