#include "look/FrameworkTexts.h"

#include "look/Localization.h"

namespace frameworktexts
{
namespace
{
struct Text
{
    const char* english; // as the framework writes it
    const char* german;
};

// Every text the framework's audio device selector draws with the options the settings
// window gives it (outputs only, no MIDI, no advanced-settings button), and the button of the
// box it opens when a device fails. Device and channel names are the devices' own.
constexpr Text texts[]{
    {"none", i18n::mark ("keins")},
    {"Error when trying to open audio device!", i18n::mark ("Das Audiogerät lässt sich nicht öffnen!")},
    {"(no audio output channels found)", i18n::mark ("(keine Audio-Ausgangskanäle gefunden)")},
    {"Active output channels:", i18n::mark ("Aktive Ausgangskanäle:")},
    {"Output:", i18n::mark ("Ausgang:")},
    {"Device:", i18n::mark ("Gerät:")},
    {"Test", i18n::mark ("Testton")},
    {"Plays a test tone", i18n::mark ("Spielt einen Testton ab")},
    {"Sample rate:", i18n::mark ("Abtastrate:")},
    {"Audio buffer size:", i18n::mark ("Audio-Puffergröße:")},
    {"Audio device type:", i18n::mark ("Audiotreiber:")},
    {"OK", i18n::mark ("OK")},
};

/** A text in the quotes of the framework's translation files. */
juce::String quoted (const juce::String& text)
{
    return "\"" + text.replace ("\"", "\\\"").replace ("\n", "\\n").replace ("\r", "\\r").replace ("\t", "\\t") + "\"";
}
} // namespace

juce::String germanFor (const juce::String& english)
{
    for (const auto& text : texts)
        if (english == text.english)
            return juce::String::fromUTF8 (text.german);
    return {};
}

void install (const i18n::Localization& words)
{
    // The framework reads its mappings from the text of a translation file.
    juce::String file ("language: " + i18n::Localization::toCode (words.current) + "\n");
    for (const auto& text : texts)
        file << quoted (text.english) << " = " << quoted (words.translate (text.german)) << "\n";
    juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (file, false));
}
} // namespace frameworktexts
