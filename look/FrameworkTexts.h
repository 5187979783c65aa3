#pragma once

#include <juce_core/juce_core.h>

namespace i18n
{
class Localization;
}

/** The texts the framework's own components draw: the audio device selector of the settings
    window and the button of its error box. The framework passes each through its translation
    hook, keyed by its English text; here each stands for a German text of the program's
    tables, so that it reads in the interface language like every other text. */
namespace frameworktexts
{
/** The German text of the tables that a text of the framework stands for; empty for a text
    not listed. Any thread. */
juce::String germanFor (const juce::String& english);

/** Gives the framework the listed texts in the current language of `words` (German included),
    replacing what it was given before. Called whenever the language or the tables change.
    Message thread. */
void install (const i18n::Localization& words);
} // namespace frameworktexts
