#pragma once

#include <juce_core/juce_core.h>

/** The ALSA device list with every entry the framework's ALSA type could not read left out.

    That type turns every entry of the list (names and descriptions from the sound cards,
    /etc/asound.conf and ~/.asoundrc) into text without a check, and a description that is
    not UTF-8 (a "Küche" saved as Latin-1 in a hand-written .asoundrc) corrupts its heap at
    the first scan. The program takes ALSA's list before the framework does (it stands in for
    snd_device_name_hint): an entry with a field that is not UTF-8 is taken out of it, and the
    rest of the list reaches the framework as ALSA gave it, so every other device is there.
*/
namespace alsadevicenames
{
/** The entries the last look at the list left out, each named by its description (or its
    name) read as Latin-1, as the user wrote it; empty when every entry was readable. Any
    thread. */
juce::StringArray leftOut();

/** The same, each as its bytes escaped (\xfc), for the log. Any thread. */
juce::StringArray leftOutEscaped();
} // namespace alsadevicenames
