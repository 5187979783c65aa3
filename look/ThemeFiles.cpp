/*
 * Turns theme file actions into translated status results for a settings panel, leaving parsing,
 * file naming and token changes to ThemeManager. Reading goes from file to XML through
 * readThemeFile, then to a full theme through fromXml, and only then to the live tokens through
 * apply, so an unreadable file leaves the tokens as they were. Saving and exporting run the other
 * way. An Outcome with an empty status means that there is nothing to report.
 */
#include "look/ThemeFiles.h"

#include "core/FolderListing.h"
#include "look/Localization.h"
#include "look/ThemeManager.h"

#include <algorithm>

namespace themefiles
{
namespace
{
const i18n::Localization& loc ()
{
    return i18n::Localization::get ();
}

Outcome failure (const juce::String& translated)
{
    return {translated, true};
}

// Texts around a name are translated piece by piece and joined, never with placeholders.
juce::String aroundName (const juce::String& name, const juce::String& translatedAfter)
{
    // The first piece opens the quotation mark and translatedAfter has to close it: for the name
    // Foo the untranslated pieces join to: Theme "Foo" gespeichert.
    return loc ().translate ("Theme \"") + name + translatedAfter;
}
} // namespace

Outcome save (const juce::String& nameFieldText)
{
    const auto name = nameFieldText.trim ();
    if (name.isEmpty ())
        return failure (loc ().translate ("Bitte zuerst einen Theme-Namen eingeben."));
    if (!ThemeManager::saveUserTheme (name))
        return failure (loc ().translate ("Theme konnte nicht gespeichert werden."));
    return {aroundName (name, loc ().translate ("\" gespeichert."))};
}

std::vector<Entry> list ()
{
    auto files = folderlisting::list (ThemeManager::getThemesFolder (), folderlisting::Options {folderlisting::files, false, "*.kavrotheme"});
    // The listing is put in path order first, because the loop below keeps the first file of a
    // repeated name.
    files.sort ();
    std::vector<Entry> entries;
    juce::StringArray names;
    for (const auto& file : files)
    {
        auto xml = ThemeManager::readThemeFile (file);
        if (xml == nullptr)
            continue;
        const auto name = xml->getStringAttribute ("name", file.getFileNameWithoutExtension ());
        // names and entries grow together, so an index in one is valid in the other. Sorting
        // entries inside the loop would break that, which is why the sort by name waits until the
        // end.
        if (const int known = names.indexOf (name); known >= 0)
        {
            if (file == ThemeManager::getThemeFile (name))
                entries[(size_t) known].file = file;
            continue;
        }
        names.add (name);
        entries.push_back ({name, file});
    }
    std::sort (entries.begin (), entries.end (),
               [] (const Entry& a, const Entry& b) { return a.name.compareNatural (b.name) < 0; });
    return entries;
}

Outcome load (const Entry& entry)
{
    if (entry.name.isEmpty ())
        return failure (loc ().translate ("Kein eigenes Theme ausgewählt."));
    auto xml = ThemeManager::readThemeFile (entry.file);
    if (xml == nullptr)
        return failure (loc ().translate ("Theme konnte nicht geladen werden."));
    // No list of refused values is passed, so a value that fromXml refuses keeps the current token
    // without a word in the status; importFrom does report them.
    ThemeManager::apply (ThemeManager::fromXml (*xml));
    Outcome o{aroundName (entry.name, loc ().translate ("\" geladen."))};
    o.tokensChanged = true;
    return o;
}

Outcome remove (const Entry& entry)
{
    if (entry.name.isEmpty () || !entry.file.existsAsFile () || !entry.file.deleteFile ())
        return {};
    return {aroundName (entry.name, loc ().translate ("\" gelöscht."))};
}

Outcome loadSelected (const juce::String& listItemText)
{
    // The path is rebuilt from the name, whereas an Entry made by list carries the path its theme
    // was really read from.
    return load ({listItemText, ThemeManager::getThemeFile (listItemText)});
}

Outcome remove (const juce::String& listItemText)
{
    return remove (Entry{listItemText, ThemeManager::getThemeFile (listItemText)});
}

juce::String exportName (const juce::String& nameFieldText)
{
    const auto name = nameFieldText.trim ();
    return name.isEmpty () ? juce::String ("Kavro-Theme") : name;
}

Outcome exportTo (const juce::File& chosen, const juce::String& nameFieldText)
{
    if (chosen == juce::File ())
        return {};
    switch (ThemeManager::exportTheme (chosen, exportName (nameFieldText)))
    {
        case ThemeManager::ExportOutcome::written:
            break;
        case ThemeManager::ExportOutcome::folderNotMade:
            return failure (loc ().translate ("Export fehlgeschlagen: Ordner lässt sich nicht anlegen: ")
                            + chosen.getParentDirectory ().getFullPathName ());
        case ThemeManager::ExportOutcome::fileNotWritten:
            return failure (loc ().translate ("Export fehlgeschlagen: Datei lässt sich nicht schreiben: ") + chosen.getFullPathName ());
    }
    return {loc ().translate ("Theme exportiert: ") + chosen.getFileName ()};
}

Outcome importFrom (const juce::File& chosen)
{
    if (chosen == juce::File () || !chosen.existsAsFile ())
        return {};
    auto xml = ThemeManager::readThemeFile (chosen);
    if (xml == nullptr)
        return failure (loc ().translate ("Keine gültige Theme-Datei."));
    // Three steps add to this one list, in this order: the version test, the colours and sizes in
    // fromXml, and the render style. The status names them in that order.
    juce::StringArray outOfRange;
    // Only the version this program writes is known; the file's values are read all the same.
    if (xml->hasAttribute ("version") && xml->getStringAttribute ("version").trim () != "1")
        outOfRange.add ("version");
    ThemeManager::apply (ThemeManager::fromXml (*xml, &outOfRange));
    Outcome o{loc ().translate ("Theme importiert: ") + chosen.getFileName ()};
    o.tokensChanged = true;
    // The style is only handed back, not applied here; -1 tells the caller to leave the current
    // one.
    o.renderStyle = ThemeManager::renderStyleOf (*xml, &outOfRange);
    if (!outOfRange.isEmpty ())
    {
        o.status << juce::String::fromUTF8 (" \xe2\x80\x93 ") << loc ().translate ("außerhalb des Bereichs, der aktuelle Wert bleibt: ")
                 << outOfRange.joinIntoString (", ");
        // A partly refused file is flagged as failed although tokensChanged stays true, since its
        // valid values are already live.
        o.failed = true;
    }
    return o;
}
} // namespace themefiles
