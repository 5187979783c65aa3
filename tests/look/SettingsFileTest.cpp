#include "core/SafeXml.h"
#include "look/SettingsFile.h"
#include "look/SettingsKeys.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SameXml.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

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
    values.set ("ringText", "<< DJ KAVRO >>");
    values.set ("padName", "<3 my set");
    values.set ("folder", juce::String::fromUTF8 ("/Musik/Ordner\x01mit Steuerzeichen/Spur.wav"));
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
    if (a == b || ! a.startsWithChar ('<'))
        return a == b;
    const auto x = safexml::parse (a, 1 << 20), y = safexml::parse (b, 1 << 20);
    return x != nullptr && y != nullptr && sameXml (*x, *y);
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
        // Every value comes back as it was, also a text that starts like XML but is none.
        EXPECT_EQ (read->size(), sample.size());
        for (const auto& name : sample.getAllKeys())
        {
            EXPECT_EQ ((*read)[name], sample[name]) << name << " in " << file.getFileName();
            EXPECT_TRUE (sameValue (framework.getValue (name), sample[name])) << name << " in " << file.getFileName();
        }
    }
}

TEST (SettingsFile, RefusesFilesNoRealSettingsFileComesNear)
{
    TempFolder folder;
    const auto valuesFile = [&] (int count) {
        juce::MemoryOutputStream text;
        text << "<PROPERTIES>";
        for (int i = 0; i < count; ++i)
            text << "<VALUE name=\"k" << i << "\" val=\"v\"/>";
        text << "</PROPERTIES>";
        const auto file = folder.file ("values" + juce::String (count));
        file.replaceWithData (text.getData(), text.getDataSize());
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
        { "one value more", valuesFile (settingsfile::maxValues + 1), settingsfile::Refused::tooManyValues },
        { "larger than allowed", huge, settingsfile::Refused::tooLarge },
        { "missing", folder.file ("missing.settings"), settingsfile::Refused::notSettings },
        { "not XML", [&] { folder.file ("text").replaceWithText ("deckView=4"); return folder.file ("text"); }(), settingsfile::Refused::damaged },
        { "other XML", [&] { folder.file ("theme").replaceWithText ("<KavroTheme/>"); return folder.file ("theme"); }(), settingsfile::Refused::notSettings },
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

namespace
{
/** A string of the framework's made of these characters, one by one. */
juce::String codePoints (std::initializer_list<juce::juce_wchar> chars)
{
    juce::String s;
    for (const auto c : chars)
        s += juce::String::charToString (c);
    return s;
}

/** About a megabyte of text in which every character from U+0001 to U+FFFF and some beyond
    appear, surrogates and U+FFFE/U+FFFF included. */
juce::String everyCharacter()
{
    std::vector<juce::juce_wchar> chars;
    for (juce::juce_wchar c = 1; c <= 0xffff; ++c)
        chars.push_back (c);
    for (juce::juce_wchar c = 0x10000; c <= 0x10ffff; c += 0x1003)
        chars.push_back (c);
    std::vector<juce::juce_wchar> text;
    while (text.size() < 300000)
        text.insert (text.end(), chars.begin(), chars.end());
    text.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (text.data())));
}
} // namespace

// Whatever the program holds in a string, the reader of its next start gives back as it was,
// and the file stays readable as a whole.
TEST (SettingsFile, EveryTextComesBackAsItWasWritten)
{
    struct Case
    {
        const char* what;
        juce::String name, value;
        bool xmlCharactersOnly; // then the framework's reader takes it too
    };
    juce::String controls;
    for (juce::juce_wchar c = 1; c < 0x20; ++c)
        controls += juce::String::charToString (c);
    const Case cases[] = {
        { "every control character", "session.deck0.file", "/Musik/" + controls + "/Spur.wav", false },
        { "U+0001 in a folder name", "browserDir", juce::String::fromUTF8 ("/Musik/Ordner\x01/"), false },
        { "U+FFFE and U+FFFF", "pad0.name", codePoints ({ 'a', 0xfffe, 'b', 0xffff }), false },
        { "a lone high surrogate", "jogBg0", codePoints ({ '/', 0xd800, '.', 'g', 'i', 'f' }), false },
        { "a lone low surrogate at the end", "recordDir", codePoints ({ 'x', 0xdfff }), false },
        { "surrogates in reverse order", "ringText0", codePoints ({ 0xdc00, 0xd800 }), false },
        { "a control character in a name", codePoints ({ 'k', 1, 'y' }), "v", false },
        { "a ring text of angle brackets", "ringText1", "<< DJ KAVRO >>", true },
        { "a pad name that starts with <", "pad1.name", "<3 my set", true },
        { "XML in another form than the reader gives back", "x1", "<a  b='1' />", true },
        { "XML after a space", "x2", " <a/>", true },
        { "XML as the reader gives it back", "activeColours", "<KavroTheme name=\"x\"><colour id=\"bg\"/></KavroTheme>", true },
        { "XML holding a control character", "x3", "<a b=\"&#1;\"/>", true },
        { "ampersands and quotes", "x4", "Tom & Jerry's \"Mix\" &amp; &#65;", true },
        { "text outside the basic plane", "x5", juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5 \xe6\x97\xa5\xe6\x9c\xac"), true },
        { "nothing", "x6", "", true },
        { "a megabyte of every character", "fx0.pluginState", everyCharacter(), false },
        { "a megabyte of <", "x7", juce::String::repeatedString ("<", 1 << 20), true },
    };

    TempFolder folder;
    juce::PropertiesFile file (folder.file ("KavroPro/Kavro Pro.settings"), xmlOptions (false));
    for (const auto& c : cases)
        file.setValue (c.name, c.value);
    ASSERT_TRUE (settingsfile::write (file));

    auto why = settingsfile::Refused::no;
    const auto read = settingsfile::read (file.getFile(), &why);
    ASSERT_TRUE (read.has_value()) << (int) why;
    EXPECT_EQ (read->size(), (int) std::size (cases));
    for (const auto& c : cases)
    {
        EXPECT_TRUE (read->containsKey (c.name)) << c.what;
        const auto back = (*read)[c.name];
        // Compared byte for byte: a lone surrogate stays the framework's three bytes.
        EXPECT_EQ (back.getNumBytesAsUTF8(), c.value.getNumBytesAsUTF8()) << c.what;
        EXPECT_EQ (std::memcmp (back.toRawUTF8(), c.value.toRawUTF8(), c.value.getNumBytesAsUTF8()), 0) << c.what;
    }

    // Values of characters XML allows stay readable by the framework's reader (which takes
    // minutes for a megabyte of references: only the short ones).
    juce::PropertiesFile plain (folder.file ("plain.settings"), xmlOptions (false));
    for (const auto& c : cases)
        if (c.xmlCharactersOnly && c.value.length() < 1000)
            plain.setValue (c.name, c.value);
    ASSERT_TRUE (settingsfile::write (plain));
    juce::PropertiesFile framework (plain.getFile(), xmlOptions (false));
    EXPECT_EQ (framework.getAllProperties().size(), plain.getAllProperties().size());
    for (const auto& name : plain.getAllProperties().getAllKeys())
        EXPECT_TRUE (sameValue (framework.getValue (name), plain.getValue (name))) << name;

    // Written again from what was read, it reads back the same.
    const auto again = folder.file ("again.settings");
    const auto bytes = settingsfile::format (*read);
    ASSERT_TRUE (again.replaceWithData (bytes.getData(), bytes.getSize()));
    EXPECT_EQ (settingsfile::read (again), read);
}

// The writer keeps to the limits the reader holds it to: a value that would push the file
// past them stays out of the file, is named, and everything else is written and read back.
TEST (SettingsFile, AValueThatWouldPassTheLimitIsLeftOutAndNamed)
{
    TempFolder folder;
    juce::PropertiesFile file (folder.file ("KavroPro/Kavro Pro.settings"), xmlOptions (false));
    WriteStateWatch watch;
    // A kept plug-in state of 12 MB in base 64, as an FX rack stores a large one, and 5 MB
    // of other values of the program's own.
    const auto state = juce::String::repeatedString ("QUJD", 3 << 20);
    file.setValue ("fx0.pluginState", state);
    for (int i = 0; i < 4; ++i)
        file.setValue ("ringTextDeck" + juce::String (i) + ".text", juce::String::repeatedString ("x", 1 << 20));
    file.setValue ("browserDir", juce::String::repeatedString ("y", 1 << 20));
    file.setValue ("language", "fr");

    LogCapture log;
    ASSERT_TRUE (settingsfile::write (file));
    EXPECT_LE (file.getFile().getSize(), (juce::int64) settingsfile::maxBytes);
    EXPECT_EQ (settingsfile::lastLeftOut(), juce::StringArray ("fx0.pluginState"));
    EXPECT_TRUE (log.contains (juce::String::fromUTF8 ("Einstellung zu groß für die Einstellungsdatei, nicht gespeichert: fx0.pluginState")));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return watch.turns == 1; }));
    EXPECT_EQ (file.getValue ("fx0.pluginState"), state) << "kept in memory";
    const auto read = settingsfile::read (file.getFile());
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (read->size(), 6);
    EXPECT_EQ ((*read)["language"], "fr");
    EXPECT_EQ ((*read)["ringTextDeck3.text"].length(), 1 << 20);
    EXPECT_EQ ((*read)["browserDir"].length(), 1 << 20);

    EXPECT_TRUE (settingsfile::lastLeftOutLimits().size);

    // Once it is gone the file holds everything again, and that is told too.
    file.removeValue ("fx0.pluginState");
    ASSERT_TRUE (settingsfile::write (file));
    EXPECT_TRUE (settingsfile::lastLeftOut().isEmpty());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return watch.turns == 2; }));

    // More values than the reader takes: one stays out, the file is read.
    juce::PropertiesFile many (folder.file ("many.settings"), xmlOptions (false));
    for (int i = 0; i <= settingsfile::maxValues; ++i)
        many.setValue ("k" + juce::String (i), i == 77 ? juce::String ("the longest value") : juce::String (i));
    ASSERT_TRUE (settingsfile::write (many));
    EXPECT_EQ (settingsfile::lastLeftOut(), juce::StringArray ("k77"));
    EXPECT_TRUE (settingsfile::lastLeftOutLimits().count && ! settingsfile::lastLeftOutLimits().size);
    const auto manyRead = settingsfile::read (many.getFile());
    ASSERT_TRUE (manyRead.has_value());
    EXPECT_EQ (manyRead->size(), settingsfile::maxValues);
    many.removeValue ("k77");
    ASSERT_TRUE (settingsfile::write (many));
    EXPECT_TRUE (settingsfile::lastLeftOut().isEmpty());
}

// What the program reads back at start is never what a limit leaves out: values it does not
// know go first, even when they are smaller, and the cause is the limit that was passed.
TEST (SettingsFile, ALimitLeavesOutWhatTheProgramDoesNotKnowFirst)
{
    TempFolder folder;
    const juce::StringPairArray own = [] {
        juce::StringPairArray v (false);
        v.set ("firstRunComplete", "1");
        v.set ("language", "fr");
        v.set ("session.deck0.file", "/Musik/" + juce::String::repeatedString ("a", 300) + ".wav");
        v.set ("recordDir", "/Aufnahmen/" + juce::String::repeatedString ("b", 300));
        v.set ("windowState", "100 80 1300 820");
        v.set ("ringTextDeck0.text", juce::String::repeatedString ("<< DJ >> ", 40));
        v.set ("gpuAcceleration", "0"); // an option store's
        v.set ("midiMappings", "<MIDIMAP/>");
        return v;
    }();
    struct Case
    {
        const char* what;
        const char* prefix; // of the names of the values the program does not know
        int others; // values the program does not know, each of `otherBytes`
        int otherBytes;
        int leftOut; // of them
        bool size, count; // the limits passed
    };
    const Case cases[] = {
        { "9 999 values of a large import", "imported", settingsfile::maxValues - 1, 20, (int) own.size() - 1, false, true },
        { "10 001 values", "imported", settingsfile::maxValues + 1, 20, (int) own.size() + 1, false, true },
        { "a few megabytes too many", "imported", 17, 1 << 20, 2, true, false },
        { "10 500 values whose names begin like the program's own", "fxjunk", 10500, 1, (int) own.size() + 10500 - settingsfile::maxValues,
          false, true },
        { "others that begin like a deck's", "session.deck0.file", 10500, 1, (int) own.size() + 10500 - settingsfile::maxValues, false, true },
    };
    for (const auto& c : cases)
    {
        juce::PropertiesFile file (folder.file (juce::String (c.others) + c.prefix + ".settings"), xmlOptions (false));
        std::map<juce::String, juce::String> others; // added at once, not each after a search of all
        for (int i = 0; i < c.others; ++i)
            others[c.prefix + juce::String (i)] = juce::String::repeatedString ("v", c.otherBytes);
        file.getAllProperties().addMap (others);
        file.getAllProperties().addArray (own);
        ASSERT_TRUE (settingsfile::write (file)) << c.what;
        const auto leftOut = settingsfile::lastLeftOut();
        EXPECT_EQ (leftOut.size(), c.leftOut) << c.what;
        for (const auto& name : leftOut)
            EXPECT_TRUE (name.startsWith (c.prefix) && name != c.prefix) << c.what << ": " << name;
        EXPECT_EQ (settingsfile::lastLeftOutLimits().size, c.size) << c.what;
        EXPECT_EQ (settingsfile::lastLeftOutLimits().count, c.count) << c.what;
        const auto read = settingsfile::read (file.getFile());
        ASSERT_TRUE (read.has_value()) << c.what;
        for (int i = 0; i < own.size(); ++i)
            EXPECT_EQ ((*read)[own.getAllKeys()[i]], own.getAllValues()[i]) << c.what;
    }
}

// The program's own names are those it writes, exactly or numbered as it numbers them; a name
// that merely begins like one is another program's or a hand edit's.
TEST (SettingsKeys, OwnNamesAreTheProgramsOwnExactlyAndNumberedAsItNumbersThem)
{
    const struct
    {
        const char* name;
        bool own;
    } cases[] = {
        { "language", true },
        { "firstRunComplete", true },
        { "gpuAcceleration", true },
        { "deckWarnSeconds", true },
        { "ringTextDeck3.text", true },
        { "klipyApiKey", true },
        { "fx0.pluginState", true },
        { "fx4.pluginStateHash", true },
        { "fx2.mix", true },
        { "session.deck3.file", true },
        { "session.deck0.device", true },
        { "mixerBand1.filter", true },
        { "mixerXfAssign3", true },
        { "deckMode2", true },
        { "jogBg0", true },
        { "padDeck1Src_3_15", true },
        { "padDeck0Cutoff", true },
        { "stemDeck2Vol3", true },
        { "stemDeck0FxOn", true },
        { "fxjunk1", false },
        { "fx", false },
        { "fx5.pluginId", false },
        { "fx0.pluginStateX", false },
        { "fx00.type", false },
        { "session.deck4.file", false },
        { "session.deck4.device", false },
        { "session.junk", false },
        { "padDeck0Src_4_0", false },
        { "stemDeck0Vol4", false },
        { "ringTextDeck4.text", false },
        { "vfx.take", false },
        { "Language", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (settingskeys::isOwn (c.name), c.own) << c.name;
}

// A refused file keeps every value that is still whole: by the file's structure where it
// holds, so that a value holding "<VALUE" or "</PROPERTIES" stays one value, and by each
// value's own tags where it breaks, so that damage loses only the value it lies in. Values
// lost whose names can still be read are named.
TEST (SettingsFile, ASalvageKeepsEveryWholeValueAndNamesTheLostOnes)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        const char* kept; // "name=value;" in the order of the names
        const char* dropped;
    };
    const Case cases[] = {
        { "a value holding values, cut off after the next",
          "<PROPERTIES><VALUE name=\"a\"><VALUE name=\"inner\" val=\"x\"/></VALUE><VALUE name=\"b\" val=\"2\"/><VALUE name=\"c\" val=\"3",
          "a=<VALUE name=\"inner\" val=\"x\"/>;b=2;", "c" },
        { "a value holding a settings file",
          "<PROPERTIES><VALUE name=\"imported\"><PROPERTIES><VALUE name=\"x\" val=\"1\"/></PROPERTIES></VALUE>"
          "<VALUE name=\"b\" val=\"2\"/><VALUE",
          "b=2;imported=<PROPERTIES><VALUE name=\"x\" val=\"1\"/></PROPERTIES>;", "" },
        { "a value before a damaged tag",
          "<PROPERTIES><VALUE name=\"a\" val=\"1\"/><VALUE name=\"b\" val=\"2\"/>&junk<VALUE name=\"c\" val=2\"/>"
          "<VALUE name=\"d\" val=\"4\"/></PROPERTIES>",
          "a=1;b=2;d=4;", "c" },
        { "a lost quote", "<PROPERTIES><VALUE name=\"a\" val=\"1/><VALUE name=\"b\" val=\"2\"/></PROPERTIES>", "b=2;", "a" },
        { "a lost end tag", "<PROPERTIES><VALUE name=\"a\" val=\"1\"><VALUE name=\"b\" val=\"2\"/></PROPERTIES>", "a=1;b=2;", "" },
        { "a lost end tag of an element value, which may hold what follows",
          "<PROPERTIES><VALUE name=\"t\"><KavroTheme name=\"x\"><VALUE name=\"b\" val=\"2\"/></PROPERTIES>", "", "t" },
        { "a damaged end tag of an element value: it ends where the next value starts",
          "<PROPERTIES><VALUE name=\"t\"><KavroTheme name=\"x\"><c/></KavroTheme></VA\xffUE><VALUE name=\"b\" val=\"2\"/>"
          "<VALUE name=\"m\"><MIDI><map/></MIDI></VALUE><VALUE name=\"d\" val=\"4\"/></PROPERTIES>",
          "b=2;d=4;m=<MIDI><map/></MIDI>;", "t" },
        { "a lost end tag of an element value holding nothing but an empty element",
          "<PROPERTIES><VALUE name=\"t\"><DEVICESETUP a=\"1\"/><VALUE name=\"b\" val=\"2\"/></PROPERTIES>", "b=2;", "t" },
        { "two values after each other that lost their end tags",
          "<PROPERTIES><VALUE name=\"t\"><a/><VALUE name=\"u\"><b></b><VALUE name=\"c\" val=\"3\"/></PROPERTIES>", "c=3;", "t,u" },
        { "a nested value whose / is lost",
          "<PROPERTIES><VALUE name=\"n\"><VALUE name=\"a\"><VALUE name=\"b\" val=\"x\"></VALUE></VALUE><VALUE name=\"z\" val=\"1\"/>"
          "<VALUE name=\"y\"><e/></VALUE></PROPERTIES>",
          "y=<e/>;z=1;", "n" },
        { "a nested value whose quote is lost",
          "<PROPERTIES><VALUE name=\"n\"><VALUE name=\"a\"><VALUE name=\"b\" val=\"x/></VALUE></VALUE><VALUE name=\"z\" val=\"1\"/></PROPERTIES>",
          "z=1;", "n" },
        { "a whole value of two elements in a damaged file: as the reader reads it",
          "<PROPERTIES><VALUE name=\"x\"><a/><VALUE name=\"y\" val=\"1\"/></VALUE><VALUE name=\"d\" val=\"\x01\"/></PROPERTIES>",
          "x=<a/>;", "d" },
        { "a declaration that ends where it starts is none", "<?><PROPERTIES><VALUE name=\"a\" val=\"1\"/></PROPERTIES>", "", "" },
        { "a declaration that ends after its start", "<?" "?><PROPERTIES><VALUE name=\"a\" val=\"1\"/><VALUE name=\"b\" val=\"&#0;\"/></PROPERTIES>",
          "a=1;", "b" },
        { "values in a comment, in CDATA and in a value's text",
          "<PROPERTIES><!-- <VALUE name=\"old\" val=\"1\"/> --><VALUE name=\"a\"><n><![CDATA[<VALUE name=\"c\" val=\"1\"/></PROPERTIES>]]></n></VALUE>"
          "<VALUE name=\"b\" val=\"&lt;VALUE name=&quot;q&quot;/&gt;&lt;/PROPERTIES&gt;\"/><VALUE name=\"d\" val=\"\x01\"/>",
          "a=<n>&lt;VALUE name=&quot;c&quot; val=&quot;1&quot;/&gt;&lt;/PROPERTIES&gt;</n>;b=<VALUE name=\"q\"/></PROPERTIES>;", "d" },
        { "a file of another kind", "<KavroTheme><VALUE name=\"a\" val=\"1\"/></KavroTheme><VALUE", "", "" },
        { "tag names in another case, as the reader takes them",
          "<Properties><VALUe name=\"a\" val=\"1\"/><value name=\"b\"><x/></value><VALUE name=\"c\" val=\"3", "a=1;b=<x/>;", "c" },
        { "nothing but damage", "<VALUE name=\"\xff\" val=\"1\"/><VALUE val=\"1\"><VALUE name=\"x\" val=\"&#0;\"/>", "", "x" },
    };
    TempFolder folder;
    for (const auto& c : cases)
    {
        const auto salvaged = settingsfile::salvage (c.bytes.data(), c.bytes.size());
        const auto& values = salvaged.values;
        juce::String kept;
        for (int i = 0; i < values.size(); ++i)
            kept << values.getAllKeys()[i] << "=" << values.getAllValues()[i] << ";";
        EXPECT_EQ (kept, juce::String::fromUTF8 (c.kept)) << c.what;
        EXPECT_EQ (salvaged.dropped.joinIntoString (","), c.dropped) << c.what;
        EXPECT_TRUE (salvaged.leftOut.isEmpty()) << c.what;
        EXPECT_GE (salvaged.seen, values.size() + salvaged.dropped.size() + salvaged.nameless) << c.what;
        // Where the reader takes the file, it reads the same.
        const auto file = folder.file ("case.settings");
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));
        if (const auto read = settingsfile::read (file))
        {
            EXPECT_EQ (*read, values) << c.what;
        }
    }

    // More values than a file holds: the program's own at its end stay, the last of the others
    // go and are named as left out for the limit, not as unreadable. Names that merely begin
    // like the program's own are not its own.
    {
        std::string many = "<PROPERTIES>";
        for (int i = 0; i < settingsfile::maxValues + 4; ++i)
            many += "<VALUE name=\"fxjunk" + std::to_string (i) + "\" val=\"v\"/>";
        many += "<VALUE name=\"language\" val=\"fr\"/><VALUE name=\"firstRunComplete\" val=\"1\"/>";
        const auto salvaged = settingsfile::salvage (many.data(), many.size());
        const auto& values = salvaged.values;
        EXPECT_EQ (values.size(), settingsfile::maxValues);
        EXPECT_EQ (values["language"], "fr");
        EXPECT_EQ (values["firstRunComplete"], "1");
        EXPECT_TRUE (salvaged.dropped.isEmpty());
        EXPECT_EQ (salvaged.leftOut.size(), 6);
        EXPECT_TRUE (salvaged.leftOut.contains ("fxjunk" + juce::String (settingsfile::maxValues + 3)));
        EXPECT_TRUE (values.containsKey ("fxjunk0"));
    }

    // A file the program wrote gives back what a start reads of it, also when its end is lost.
    auto values = sampleValues();
    values.set ("imported", "<PROPERTIES><VALUE name=\"x\" val=\"1\"/></PROPERTIES>");
    values.set ("nested", "<VALUE name=\"a\"><VALUE name=\"b\" val=\"&lt;VALUE\"/></VALUE>");
    values.set ("zLast", "<VALUE name=\"q\" val=\"1\"/>");
    const auto bytes = settingsfile::format (values);
    const auto file = folder.file ("written.settings");
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto read = settingsfile::read (file);
    ASSERT_TRUE (read.has_value());
    const auto whole = settingsfile::salvage (bytes.getData(), bytes.getSize());
    EXPECT_EQ (whole.values, *read);
    EXPECT_EQ (whole.seen, values.size());
    const std::string text (static_cast<const char*> (bytes.getData()), bytes.getSize());
    const auto cut = text.substr (0, text.rfind ("<VALUE name=\"q\""));
    auto allButLast = *read;
    allButLast.remove ("zLast");
    const auto salvagedCut = settingsfile::salvage (cut.data(), cut.size());
    EXPECT_EQ (salvagedCut.values, allButLast);
    EXPECT_EQ (salvagedCut.dropped, juce::StringArray ("zLast"));
    // Cut inside a value that holds values: none of them comes out as one of the file's own.
    const auto insideNested = text.substr (0, text.find ("</VALUE>", text.find ("<VALUE name=\"b\"")));
    EXPECT_FALSE (settingsfile::salvage (insideNested.data(), insideNested.size()).values.containsKey ("b"));

    // One bad byte in, or the loss of, the end tag of any value held as elements, or of the
    // "/" of a value inside one, loses that value alone: every other comes back as written.
    struct Damage
    {
        const char* what;
        std::function<bool (std::string&, std::size_t valueStart)> apply;
    };
    const Damage damages[] = {
        { "a bad byte in its end tag", [] (std::string& t, std::size_t at) {
             const auto end = t.find ("\r\n  </VALUE>", at);
             return end != std::string::npos && (t[end + 7] = '\xff', true);
         } },
        { "its end tag lost", [] (std::string& t, std::size_t at) {
             const auto end = t.find ("\r\n  </VALUE>", at);
             return end != std::string::npos && (t.erase (end, 12), true);
         } },
        { "the / of a value inside it lost", [] (std::string& t, std::size_t at) {
             const auto end = t.find ("\r\n  </VALUE>", at);
             const auto inner = t.find ("\"/>", t.find ("<VALUE", at + 5)); // after its own start tag
             return inner < end && (t.erase (inner + 1, 1), true);
         } },
    };
    int damaged = 0;
    for (const auto& d : damages)
        for (const auto& name : values.getAllKeys())
        {
            auto changed = text;
            const auto at = changed.find ("\r\n  <VALUE name=\"" + name.toStdString() + "\">");
            if (at == std::string::npos || ! d.apply (changed, at))
                continue; // a value of text, or one without a value inside
            ++damaged;
            const auto salvaged = settingsfile::salvage (changed.data(), changed.size());
            auto others = *read;
            others.remove (juce::StringRef (name));
            EXPECT_EQ (salvaged.values, others) << d.what << ": " << name;
            EXPECT_EQ (salvaged.dropped, juce::StringArray (name)) << d.what << ": " << name;
        }
    EXPECT_EQ (damaged, 2 * 4 + 3); // four values held as elements, three of them holding a value
}
