#pragma once

#include "look/Localization.h"

#include <juce_core/juce_core.h>

/** The two ways the deck panel turns its literals into texts. Message thread. */
namespace deckpaneltext
{
/** A German UI text in the current language. */
inline juce::String tr (const char* germanUtf8) { return i18n::Localization::get().translate (germanUtf8); }
inline juce::String tr (const juce::String& german) { return i18n::Localization::get().translate (german); }

/** A text that stays as it is (symbols, key names), from a UTF-8 literal. */
inline juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }
} // namespace deckpaneltext
