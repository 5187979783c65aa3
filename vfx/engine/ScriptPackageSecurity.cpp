/*
 * Decides from names and declared sizes alone whether an archive's file entries are acceptable,
 * without touching the disk. validateEntries tests the count, then each entry's name, extension
 * and size in turn. The importer repeats the two name tests before unpacking, and the exporter
 * uses them to choose what goes in.
 */
#include "vfx/engine/ScriptPackageSecurity.h"

namespace vfx::scripts::security
{
bool isSafeEntryName (const juce::String& name)
{
    if (name.isEmpty())
        return false;
    for (auto c : name)
        if (c < 0x20)
            return false;
    // Converted first so that the tests below need to know only one separator. The colon test
    // covers drive paths such as "C:x".
    const auto path = name.replaceCharacter ('\\', '/');
    if (path.startsWithChar ('/') || path[1] == ':' || path.containsChar (':'))
        return false;
    // A first piece starting with "~" would be read as a home folder when joined to a folder.
    if (path.startsWithChar ('~'))
        return false;
    // "presets/../a.json" fails on its second piece; a doubled or trailing slash leaves an empty
    // piece and fails too.
    for (const auto& piece : juce::StringArray::fromTokens (path, "/", ""))
        if (piece.isEmpty() || piece.containsOnly ("."))
            return false;
    return true;
}

bool isAllowedExtension (const juce::String& name)
{
    const auto leaf = name.replaceCharacter ('\\', '/').fromLastOccurrenceOf ("/", false, false);
    const int dot = leaf.lastIndexOfChar ('.');
    // Refuses a name without a dot (-1) and a bare ".png" (0). Only the last dot counts, so
    // "a.png.exe" is judged by ".exe".
    if (dot < 1)
        return false;
    const auto extension = leaf.substring (dot).toLowerCase();
    for (const auto* allowed : { ".fs", ".frag", ".glsl", ".json", ".txt", ".png", ".jpg", ".jpeg" })
        if (extension == allowed)
            return true;
    return false;
}

ValidationResult validateEntries (const std::vector<EntryInfo>& entries, const ImportLimits& limits)
{
    const auto fail = [] (const juce::String& error) { return ValidationResult { false, error }; };
    if ((std::int64_t) entries.size() > limits.maxEntries)
        return fail (juce::String::fromUTF8 ("Paket enthält zu viele Dateien (") + juce::String ((juce::int64) entries.size()) + " > "
                     + juce::String (limits.maxEntries) + ").");
    std::int64_t total = 0;
    for (const auto& e : entries)
    {
        if (! isSafeEntryName (e.name))
            return fail ("Unsicherer Eintragsname (Path Traversal / absoluter Pfad): " + quoted (e.name) + ".");
        if (! isAllowedExtension (e.name))
            return fail ("Nicht erlaubte Dateiendung: " + quoted (e.name) + ".");
        if (e.size < 0)
            return fail (juce::String::fromUTF8 ("Ungültige Dateigröße für ") + quoted (e.name) + ".");
        if (e.size > limits.maxFileBytes)
            return fail (juce::String::fromUTF8 ("Datei zu groß: ") + quoted (e.name) + " (" + juce::String (e.size) + " > "
                         + juce::String (limits.maxFileBytes) + " Bytes).");
        // With the default limits, three files of 30 MiB add up to 30, 60 and 90 MiB, and the
        // third fails against 64.
        total += e.size;
        if (total > limits.maxTotalBytes)
            return fail (juce::String::fromUTF8 ("Paket insgesamt zu groß (> ") + juce::String (limits.maxTotalBytes) + " Bytes).");
    }
    return { true, {} };
}
} // namespace vfx::scripts::security
