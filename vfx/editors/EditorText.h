#pragma once

#include "look/Localization.h"

namespace vfx::editortext
{
/** The current language's text for a German UTF-8 literal. */
inline juce::String tr (const char* germanUtf8)
{
    return i18n::Localization::get ().translate (germanUtf8);
}
} // namespace vfx::editortext
