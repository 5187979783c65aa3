#pragma once

#include "look/Localization.h"

/** Texts shared by the mixer and status bar views. */
namespace mixertext
{
/** The translation of a German UTF-8 text, looked up when called. */
inline juce::String tr (const char* germanUtf8) { return i18n::Localization::get().translate (germanUtf8); }

/** Tooltip of the headphone controls while the device has no monitor outputs. */
inline constexpr const char* noMonitor = i18n::mark ("Vorh\xc3\xb6ren braucht ein Audioger\xc3\xa4t mit 4 Ausg\xc3\xa4ngen (3/4 = Monitor)");
} // namespace mixertext
