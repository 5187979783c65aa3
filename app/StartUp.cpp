/*
 * Carries stored settings and command line options into the running look, opens the log and words
 * the notice about a settings file that was set aside. The look builds up in layers through
 * ThemeManager and the global tokens, so a later call overrides an earlier one: applyStoredLook
 * puts the stored colours over the preset, and applyThemeFiles adds its files to whatever is
 * current then. Bad input is skipped or clamped and does not stop the start.
 */
#include "app/StartUp.h"

#include "app/AppInfo.h"
#include "core/SafeNumber.h"
#include "core/SafeXml.h"
#include "look/Localization.h"
#include "look/OptionStores.h"
#include "look/ThemeManager.h"
#include "look/Tokens.h"

namespace startup
{
juce::PropertiesFile::Options settingsOptions ()
{
    return optionstores::userSettingsOptions ();
}

std::unique_ptr<juce::FileLogger> createLogger ()
{
    // The size limit trims what an earlier run left when the log is opened; the file can grow past
    // it during the run.
    return std::unique_ptr<juce::FileLogger> (juce::FileLogger::createDefaultAppLogger (
        "KavroPro", "kavro.log", juce::String (appinfo::name) + " " + appinfo::version + " gestartet", 128 * 1024));
}

void applyStoredLook (juce::PropertiesFile* settings)
{
    if (settings == nullptr)
        return;

    // The preset goes first: applied after the stored colours, it would replace them.
    ThemeManager::applyTheme (safenumber::intValue (*settings, "themeIndex", 0));

    const auto colours = settings->getValue ("activeColours");
    // Text that is empty, does not parse or has another root tag leaves the preset standing.
    if (colours.isNotEmpty ())
        if (auto xml = safexml::parse (colours, ThemeManager::maxThemeFileBytes, safexml::References::anyTextCharacter);
            xml != nullptr && xml->hasTagName ("KavroTheme"))
            ThemeManager::apply (ThemeManager::fromXml (*xml));

    // A stored 9 becomes 5 and a stored -1 becomes 0, so the token stays within its range whatever
    // the file says.
    tokens::renderStyle = juce::jlimit (0, 5, safenumber::intValue (*settings, "renderStyle", 0));
    // Without a stored value the token keeps what it holds now, where the render style falls back
    // to 0.
    tokens::compactLayoutMode = juce::jlimit (0, 2, safenumber::intValue (*settings, "compactLayout", tokens::compactLayoutMode));
}

void storeDeckView (const CommandLine& commandLine, juce::PropertiesFile* settings)
{
    // A view of 0 means the command line named none, so the stored choice stays.
    if (const int view = commandLine.deckView (); view != 0 && settings != nullptr)
        settings->setValue ("deckView", view);
}

bool applyThemeFile (const juce::File& file)
{
    if (auto xml = ThemeManager::readThemeFile (file))
    {
        ThemeManager::apply (ThemeManager::fromXml (*xml));
        return true;
    }
    juce::Logger::writeToLog ("Theme-Datei nicht ladbar: " + file.getFullPathName ());
    return false;
}

juce::String setAsideNotice (const settingsfile::SetAside& setAside)
{
    using settingsfile::Refused;
    const auto& salvaged = setAside.salvaged;
    // Damage is the default cause, replaced below for the two size limits. The marked texts stay
    // in German until translate looks them up.
    const char* cause = i18n::mark ("Die Einstellungsdatei war beschädigt und wurde als \"Kavro Pro.settings.bad\" aufbewahrt.");
    if (setAside.why == Refused::tooLarge)
        cause = i18n::mark ("Die Einstellungsdatei war zu groß und wurde als \"Kavro Pro.settings.bad\" aufbewahrt.");
    else if (setAside.why == Refused::tooManyValues)
        cause = i18n::mark ("Die Einstellungsdatei enthielt zu viele Einträge und wurde als \"Kavro Pro.settings.bad\" aufbewahrt.");
    // "All readable ones" only while no readable value was left out.
    const char* outcome = salvaged.values.size () == 0 ? i18n::mark ("Kavro Pro startet mit den Standardeinstellungen.")
                          : salvaged.leftOut.isEmpty ()
                              ? i18n::mark ("Alle lesbaren Einstellungen wurden übernommen, die übrigen haben ihre Standardwerte.")
                              : i18n::mark ("Alle anderen lesbaren Einstellungen wurden übernommen; was fehlt, hat seinen Standardwert.");
    const auto& words = i18n::Localization::get ();
    // Goes through fromUTF8 because the text has umlauts, which the plain const char* constructor
    // of juce::String does not accept.
    auto text = words.translate (juce::String::fromUTF8 (cause)) + " ";
    // A plug-in's state is the value whose loss a user notices last: named before the rest.
    const auto statesFirst = [] (const juce::StringArray& names) {
        // Two passes keep the given order within each group. With a, b, c and d.pluginState the
        // result is d.pluginState, a, b, c, so the state is among the three names shown and c
        // falls under the count.
        juce::StringArray named;
        for (const bool state : {true, false})
            for (const auto& name : names)
                if (name.endsWith (".pluginState") == state)
                    named.add (name);
        return namesForScreen (named);
    };
    // The names go in after the translation, so the lookup sees the fixed sentence with its %1.
    if (! salvaged.dropped.isEmpty ())
        text += words.translate ("Nicht lesbar und verworfen: %1.").replace ("%1", statesFirst (salvaged.dropped)) + " ";
    // These values have no name to list, so just their number is told.
    if (salvaged.nameless > 0)
        text += words.translate ("Ohne lesbaren Namen verworfen: %1.").replace ("%1", juce::String (salvaged.nameless)) + " ";
    if (! salvaged.leftOut.isEmpty ())
        text += words.translate ("Lesbar, aber wegen der Grenzen der Einstellungsdatei nicht übernommen: %1.")
                    .replace ("%1", statesFirst (salvaged.leftOut))
                + " ";
    return text + words.translate (juce::String::fromUTF8 (outcome));
}

juce::String namesForScreen (const juce::StringArray& names)
{
    // The tail is handed over with its %1 still open, for someNames to fill with the number of
    // names left over.
    return settingsfile::someNames (names, 3, i18n::Localization::get ().translate (" und %1 weitere"));
}

void applyThemeFiles (const CommandLine& commandLine)
{
    // A relative path starts at the working folder, which is the home folder if cleanEnvironment
    // had to move there; an absolute path is taken as it is. The result is ignored, so an
    // unreadable file is logged and the next one still applied.
    for (const auto& path : commandLine.values (switches::themeFile))
        applyThemeFile (juce::File::getCurrentWorkingDirectory ().getChildFile (path));
}
} // namespace startup
