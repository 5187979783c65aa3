#include "look/ThemeFiles.h"

#include "look/Localization.h"
#include "look/ThemeManager.h"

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

Outcome loadSelected (const juce::String& listItemText)
{
    if (listItemText.isEmpty ())
        return failure (loc ().translate ("Kein eigenes Theme ausgewählt."));
    auto xml = ThemeManager::readThemeFile (ThemeManager::getThemeFile (listItemText));
    if (xml == nullptr)
        return failure (loc ().translate ("Theme konnte nicht geladen werden."));
    ThemeManager::apply (ThemeManager::fromXml (*xml));
    Outcome o{aroundName (listItemText, loc ().translate ("\" geladen."))};
    o.tokensChanged = true;
    return o;
}

Outcome remove (const juce::String& listItemText)
{
    if (listItemText.isEmpty ())
        return {};
    const auto file = ThemeManager::getThemeFile (listItemText);
    if (!file.existsAsFile () || !file.deleteFile ())
        return {};
    return {aroundName (listItemText, loc ().translate ("\" gelöscht."))};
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
    if (!ThemeManager::exportTheme (chosen, exportName (nameFieldText)))
        return failure (loc ().translate ("Export fehlgeschlagen."));
    return {loc ().translate ("Theme exportiert: ") + chosen.getFileName ()};
}

Outcome importFrom (const juce::File& chosen)
{
    if (chosen == juce::File () || !chosen.existsAsFile ())
        return {};
    auto xml = ThemeManager::readThemeFile (chosen);
    if (xml == nullptr)
        return failure (loc ().translate ("Keine gültige Theme-Datei."));
    ThemeManager::apply (ThemeManager::fromXml (*xml));
    Outcome o{loc ().translate ("Theme importiert: ") + chosen.getFileName ()};
    o.tokensChanged = true;
    o.renderStyle = ThemeManager::renderStyleOf (*xml);
    return o;
}
} // namespace themefiles
