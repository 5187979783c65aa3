#pragma once

#include "look/Localization.h"

/** Sets the interface language for the life of a test's scope, then puts back the one before.
    Each change calls onLanguageChanged as the program's own does: a main component rebuilds its
    panels, so pointers to them are fetched again after the scope. */
struct LanguageScope
{
    explicit LanguageScope (i18n::Lang lang) : before (i18n::Localization::get().current)
    {
        i18n::Localization::get().setLanguage (lang);
    }
    ~LanguageScope() { i18n::Localization::get().setLanguage (before); }

    const i18n::Lang before;
    JUCE_DECLARE_NON_COPYABLE (LanguageScope)
};
