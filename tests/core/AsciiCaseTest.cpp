// Fixed words compared without regard to case under the character types that pair "i" with
// "İ" and "I" with "ı": the program's own comparisons, and the format manager's choice of the
// gate's readers by a file's extension.
#include "core/AsciiCase.h"
#include "core/AudioGate.h"

#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TurkicLocales.h"

#include <gtest/gtest.h>

TEST (AsciiCase, FixedWordsMatchInAnyCaseUnderATurkicCharacterType)
{
    juce::String whyNot;
    if (turkiclocales::folder (whyNot) == juce::File ())
        GTEST_SKIP () << "no Turkish locale can be made here: " << whyNot;

    TempFolder folder;
    const auto tone = signals::sine (440.0, 44100.0, 4410);
    struct Audio
    {
        const char* name;
        signals::Format format;
    };
    const Audio audio[] = {{"LOUD.AIFF", signals::Format::aiff},  {"Mixed.Aif", signals::Format::aiff},
                           {"plain.aiff", signals::Format::aiff}, {"SHOUT.WAV", signals::Format::wav},
                           {"KICK.FLAC", signals::Format::flac},  {"INTRO.OGG", signals::Format::ogg}};
    for (const auto& a : audio)
        ASSERT_TRUE (signals::writeFile (folder.file (a.name), tone, 44100.0, a.format)) << a.name;

    struct Case
    {
        const char* name;
        const char* extensions;
        bool has;
    };
    const Case cases[] = {
        {"LOUD.AIFF", "wav;aif;aiff", true},
        {"x.aif", "AIF", true},
        {"x.Gif", ".GIF", true},
        {"x.gif", "*.gif", true},
        {"x.tar.GZ", ".tar.gz", true},
        {"x.mp3", "wav; aif ;aiff", false},
        {"gif", "gif", false},
        {"xgif", "gif", false},
        // Only ASCII letters pair: the Turkish dotted and dotless i are other letters.
        {"x.G\xc4\xb0"
         "F",
         "gif", false},
        {"x.g\xc4\xb1"
         "f",
         "gif", false},
        {"x.wav", "", false},
    };
    struct Wildcard
    {
        const char* name;
        const char* pattern;
        bool matches;
    };
    const Wildcard wildcards[] = {
        {"LOUD.AIF", "*.aif", true},
        {"anim.gif", "*.GIF", true},
        {"Track 2.kavrotheme", "track ?.KAVRO*", true},
        {"Track 10.kavrotheme", "track ?.kavro*", false},
        // The star goes back for a later match of what follows it.
        {"a.aif.b.aif", "*.aif", true},
        {"mix.aif.txt", "*.aif", false},
        {"x.aiff", "*.aif", false},
        {"aif", "*.aif", false},
        {"ab", "a**b*", true},
        {"", "*", true},
        {"", "?", false},
        {"x.G\xc4\xb0"
         "F",
         "*.gif", false},
    };
    int checked = 0;
    for (const auto* locale : turkiclocales::names)
    {
        SCOPED_TRACE (locale);
        const turkiclocales::ScopedCharacterType type (locale);
        ASSERT_TRUE (type.isSet ());
        // The framework's own comparison follows the character type: what this guards against.
        ASSERT_FALSE (juce::String ("aiff").equalsIgnoreCase ("AIFF"));

        for (const auto& c : cases)
        {
            EXPECT_EQ (asciicase::hasExtension (juce::String::fromUTF8 (c.name), c.extensions), c.has)
                << c.name << " / " << c.extensions;
            ++checked;
        }
        for (const auto& w : wildcards)
        {
            EXPECT_EQ (asciicase::matchesWildcard (juce::String::fromUTF8 (w.name), w.pattern), w.matches) << w.name << " / " << w.pattern;
            ++checked;
        }
        EXPECT_TRUE (asciicase::equal ("TITLE", "title"));
        EXPECT_TRUE (asciicase::equal ("Midi Through", "MIDI THROUGH"));
        EXPECT_FALSE (asciicase::equal ("TITLE", "titles"));
        EXPECT_FALSE (asciicase::equal (juce::String::fromUTF8 ("t\xc4\xb1tle"), "TITLE"));
        EXPECT_EQ (asciicase::lower ("ARTIST"), "artist");
        EXPECT_EQ (asciicase::upper ("aiff"), "AIFF");
        EXPECT_EQ (asciicase::upper (juce::String::fromUTF8 ("\xc4\xb1-\xc3\xa4")), juce::String::fromUTF8 ("\xc4\xb1-\xc3\xa4"));

        // The readers are chosen by extension: every file opens in any case.
        juce::AudioFormatManager formats;
        audiogate::registerFormats (formats);
        for (const auto& a : audio)
        {
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (folder.file (a.name)));
            ASSERT_NE (reader, nullptr) << a.name;
            EXPECT_EQ (reader->lengthInSamples, 4410) << a.name;
        }
    }
    EXPECT_EQ (checked, 2 * (int) (std::size (cases) + std::size (wildcards)));
}
