#pragma once

#include <juce_core/juce_core.h>

/** Locales whose character type pairs "i" with "İ" and "I" with "ı" (tr_TR.UTF-8 and
    az_AZ.UTF-8), made with localedef from the sources of Debian's locales package into a
    folder of the build, once for every test process. A process finds them where LOCPATH
    names that folder (the C library finds C.UTF-8 in its own place still); nothing of the
    system is changed. */
namespace turkiclocales
{
/** The names made, in the order they are tried. */
inline const char* const names[] = {"tr_TR.UTF-8", "az_AZ.UTF-8"};

/** The folder for LOCPATH; an invalid file when the locales cannot be made here, with the
    reason in whyNot. */
juce::File folder (juce::String& whyNot);

/** For its lifetime the process's character type is the locale of that name in folder()
    (LOCPATH set to it); then the one before comes back. */
class ScopedCharacterType
{
public:
    explicit ScopedCharacterType (const char* name);
    ~ScopedCharacterType ();

    /** True when the character type was set. */
    bool isSet () const noexcept { return set; }

private:
    juce::String before, locPathBefore;
    bool hadLocPath = false, set = false;

    JUCE_DECLARE_NON_COPYABLE (ScopedCharacterType)
};
} // namespace turkiclocales
