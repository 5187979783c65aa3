// The packages that ship with the program, written into "FactoryScripts" at every start.
#include "vfx/engine/ScriptRepository.h"
#include "vfx/engine/ScriptTemplates.h"

#include "VfxData.h"
#include "core/BoundedJson.h"

namespace vfx
{
namespace
{
void writeFactoryPackage (const juce::File& folder, const juce::String& source, const juce::String& description)
{
    folder.createDirectory();
    ScriptRepository::writeText (folder.getChildFile ("visual.fs"), source);
    ScriptRepository::writeText (folder.getChildFile ("studio.json"), description);
}
} // namespace

// The id depends on the name alone, so a built-in keeps its id from one start to the next and
// stored references still find it. A changed prefix, suffix or shader name gives a new id.
juce::String ScriptRepository::factoryUuidForName (const juce::String& name)
{
    const auto s = "kavro-vfx-factory:" + name;
    const auto h0 = (juce::uint64) (s + "|0").hashCode64(), h1 = (juce::uint64) (s + "|1").hashCode64();
    juce::uint8 bytes[16];
    for (int i = 0; i < 8; ++i)
    {
        bytes[i] = (juce::uint8) (h0 >> (8 * i));
        bytes[8 + i] = (juce::uint8) (h1 >> (8 * i));
    }
    // Sets the version nibble to 4 and the two top bits of byte 8 to 10, the layout of a random
    // UUID: 0xab in byte 6 becomes 0x4b, 0xff in byte 8 becomes 0xbf.
    bytes[6] = (juce::uint8) (0x40 | (bytes[6] & 0x0f));
    bytes[8] = (juce::uint8) (0x80 | (bytes[8] & 0x3f));
    juce::String id;
    for (int i = 0; i < 16; ++i)
    {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits; the padding writes
        // 0x0a as 0a, since a dropped zero would shorten the id.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            id << "-";
        id << juce::String::toHexString (bytes[i]).paddedLeft ('0', 2);
    }
    return id;
}

void ScriptRepository::materializeFactoryScripts() { writeFactoryPackages (root); }

void ScriptRepository::materializeBundledScripts() { writeBundledPackages (root); }

void ScriptRepository::materializeBundledText (const juce::String& text) { writeBundledText (root, text); }

void ScriptRepository::writeFactoryPackages (const juce::File& root)
{
    const auto folder = root.getChildFile ("FactoryScripts");
    for (const auto& shader : factory::builtInShaders())
    {
        VisualScript script;
        script.id = factoryUuidForName (shader.name);
        script.name = shader.name;
        for (const auto& element : juce::StringArray::fromTokens (shader.category, "/", ""))
            if (element.trim().isNotEmpty())
                script.categoryPath.add (element);
        // The read-only flag makes save() store a user's change as a new script under UserScripts,
        // out of reach of the next rewrite of this folder.
        script.builtIn = script.readOnly = true;
        script.source = shader.source;
        script.createdAt = script.modifiedAt = juce::Time::currentTimeMillis();
        writeFactoryPackage (folder.getChildFile (sanitizeFolderName (shader.name)), script.source, script.toStudioJsonLine());
    }
}

void ScriptRepository::writeBundledPackages (const juce::File& root)
{
    int size = 0;
    const char* data = VfxData::getNamedResource ("bundled_visuals_json", size);
    if (data != nullptr && size > 0)
        writeBundledText (root, juce::String::fromUTF8 (data, size));
}

void ScriptRepository::writeBundledText (const juce::File& root, const juce::String& text)
{
    juce::var json;
    if (boundedjson::parse (text, json).failed())
        return;
    const auto* records = json.getArray();
    if (records == nullptr)
        return;
    for (const auto& record : *records)
    {
        // A record that is no object or lacks one of the three fields yields an empty string here
        // and is skipped; the others are still written.
        const auto folderName = record["folder"].toString(), studio = record["studio"].toString(), source = record["fs"].toString();
        if (folderName.isEmpty() || studio.isEmpty() || source.isEmpty())
            continue;
        // Bundled packages share the folder with the built-ins, so a name that sanitizes to the
        // same text as a built-in's lands in the same package.
        writeFactoryPackage (root.getChildFile ("FactoryScripts").getChildFile (sanitizeFolderName (folderName)), source, studio);
    }
}
} // namespace vfx
