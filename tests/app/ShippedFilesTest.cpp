/*
 * Checks what a build ships: listed resources compiled in are fetched through their lookup
 * functions and decoded, as is the icon beside the built program, and the libraries that ldd
 * reports are matched against the section headings of the licence file. One helper decodes both
 * resources and icon. The licence test runs ldd and dpkg, so it can pass only on a system with
 * Debian's package database.
 */
#include "tests/support/RunTool.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <set>

// The resources built into the program, looked up by name as the code does.
namespace LangData
{
// The five lookups share one signature so that each fits the Lookup pointer below. Namespace and
// parameters must match the definitions linked in, or the test does not link.
const char* getNamedResource (const char* resourceNameUTF8, int& dataSizeInBytes);
}
namespace DeckArt
{
const char* getNamedResource (const char* resourceNameUTF8, int& dataSizeInBytes);
}
namespace GifArt
{
const char* getNamedResource (const char* resourceNameUTF8, int& dataSizeInBytes);
}
namespace SettingsArt
{
const char* getNamedResource (const char* resourceNameUTF8, int& dataSizeInBytes);
}
namespace VfxData
{
const char* getNamedResource (const char* resourceNameUTF8, int& dataSizeInBytes);
}

namespace
{
using Lookup = const char* (*) (const char*, int&);

juce::File beside (const char* name) { return juce::File (KAVRO_APP_BINARY).getSiblingFile (name); }

// The ending of the name picks the decoder: "_png" for a resource, ".png" for a file, JSON for the
// rest. A width of 0 leaves the picture's size unchecked. A failed ASSERT returns from this helper
// alone, so the caller goes on to its next resource.
void expectDecodes (const juce::String& what, const void* data, size_t size, int width = 0, int height = 0)
{
    ASSERT_NE (data, nullptr) << what << " is missing";
    if (what.endsWithIgnoreCase (".png") || what.endsWith ("_png"))
    {
        juce::PNGImageFormat png;
        juce::MemoryInputStream in (data, size, false);
        const auto image = png.decodeImage (in);
        ASSERT_TRUE (image.isValid ()) << what << " does not decode";
        if (width > 0)
        {
            EXPECT_EQ (image.getBounds (), juce::Rectangle<int> (width, height)) << what;
        }
        return;
    }
    juce::var parsed;
    EXPECT_TRUE (juce::JSON::parse (juce::String::fromUTF8 ((const char*) data, (int) size), parsed).wasOk ())
        << what << " is no JSON";
    // JUCE parses an empty text without error into a void value; this check catches that.
    EXPECT_TRUE (parsed.isObject () || parsed.isArray ()) << what;
}
} // namespace

// Every resource the program looks up by name exists and decodes.
TEST (ShippedFiles, EveryResourceTheProgramLooksUpExistsAndDecodes)
{
    struct Resource
    {
        Lookup lookup;
        juce::String name;
    };
    std::vector<Resource> resources{{DeckArt::getNamedResource, "lcd_display_png"},
                                    {GifArt::getNamedResource, "powered_by_klipy_white_png"},
                                    {SettingsArt::getNamedResource, "logo_darnholt_png"},
                                    {VfxData::getNamedResource, "bundled_visuals_json"}};
    // The hyphen is dropped from the resource name, so "zh-TW" is looked up as "zhTW_json". A
    // further language is checked only once its code is listed here.
    for (const auto* code : {"cs", "da", "en", "es", "fi", "fr", "hi", "id", "it", "ja", "ko", "nl", "no", "pl", "pt",
                             "ro", "ru", "sv", "tr", "uk", "vi", "zh-TW", "zh"})
        resources.push_back ({LangData::getNamedResource, juce::String (code).removeCharacters ("-") + "_json"});
    for (const auto& r : resources)
    {
        int size = 0;
        const char* data = r.lookup (r.name.toRawUTF8 (), size);
        expectDecodes (r.name, data, (size_t) size);
    }

    juce::MemoryBlock icon;
    ASSERT_TRUE (beside ("kavro-pro.png").loadFileAsData (icon)) << "kavro-pro.png lies beside the program";
    expectDecodes ("kavro-pro.png", icon.getData (), icon.getSize (), 256, 256);
}

namespace
{
// The package names of the sections of the licence file: a name between two lines of "=".
std::set<juce::String> licenceSections (const juce::String& text)
{
    std::set<juce::String> names;
    const auto lines = juce::StringArray::fromLines (text);
    for (int i = 1; i + 1 < lines.size (); ++i)
        if (lines[i - 1].startsWith ("=====") && lines[i + 1].startsWith ("=====") && lines[i].isNotEmpty ())
            names.insert (lines[i].trim ());
    return names;
}

// ldd may print a path other than the one dpkg has on record, so the path, its link target and
// both spellings of a merged /usr are tried in turn: "/lib/x/libz.so.1" is also asked for as
// "/usr/lib/x/libz.so.1". An answer "zlib1g:amd64: /lib/..." is cut at its first colon to
// "zlib1g". An empty result means that no package was found.
juce::String packageOf (const juce::String& path)
{
    for (const auto& candidate : {path, juce::File (path).getLinkedTarget ().getFullPathName (),
                                  path.replace ("/usr/lib/", "/lib/"), path.replace ("/lib/", "/usr/lib/")})
    {
        const auto run = runTool ({"dpkg", "-S", candidate});
        if (run.exitCode == 0)
            return run.output.upToFirstOccurrenceOf (":", false, false).trim ();
    }
    return {};
}
} // namespace

// Every library the built program links comes from a Debian package whose licence text lies
// beside the program in "THIRD_PARTY_LICENSES.txt"; JUCE, compiled in, and the ported beat
// tracker have their sections too.
TEST (ShippedFiles, TheLicenceFileCoversEveryLinkedLibrary)
{
    const auto licences = beside ("THIRD_PARTY_LICENSES.txt");
    ASSERT_TRUE (licences.existsAsFile ());
    const auto sections = licenceSections (licences.loadFileAsString ());
    EXPECT_EQ (sections.count ("juce-modules-source"), 1u);
    EXPECT_EQ (sections.count ("librosa"), 1u) << "the ported beat tracker keeps its notice";

    const auto ldd = runTool ({"ldd", KAVRO_APP_BINARY});
    ASSERT_EQ (ldd.exitCode, 0) << ldd.output;
    juce::StringArray lacking;
    int libraries = 0;
    for (const auto& line : juce::StringArray::fromLines (ldd.output))
    {
        // "libfoo.so.1 => /lib/x86_64-linux-gnu/libfoo.so.1 (0x…)" or "/lib64/ld-linux-x86-64.so.2 (0x…)"
        auto path = line.contains ("=>") ? line.fromFirstOccurrenceOf ("=>", false, false) : line;
        path = path.upToFirstOccurrenceOf ("(", false, false).trim ();
        // The kernel's linux-vdso.so.1 has no path and no package, so it is passed over.
        if (!path.startsWithChar ('/'))
            continue;
        ++libraries;
        const auto package = packageOf (path);
        EXPECT_TRUE (package.isNotEmpty ()) << path << " belongs to no Debian package";
        // Gathered so that one failure names the packages without a section together, each once
        // however many of its libraries are linked.
        if (package.isNotEmpty () && sections.count (package) == 0 && !lacking.contains (package))
            lacking.add (package);
    }
    // Guards against a pass with next to nothing checked, should the output of ldd no longer be
    // understood.
    EXPECT_GT (libraries, 5);
    EXPECT_TRUE (lacking.isEmpty ()) << "THIRD_PARTY_LICENSES.txt has no section for: " << lacking.joinIntoString (" ");
}
