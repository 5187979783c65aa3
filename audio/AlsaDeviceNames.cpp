#include "audio/AlsaDeviceNames.h"

#include "core/EscapedText.h"
#include "core/SafeText.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace
{
std::mutex leftOutLock;
juce::StringArray leftOutNames, leftOutBytes;

using HintFunction = int (*) (int, const char*, void***);

HintFunction alsasOwnHints()
{
    static const auto own = reinterpret_cast<HintFunction> (dlsym (RTLD_NEXT, "snd_device_name_hint"));
    return own;
}

/** One field of an entry as ALSA gives it (bytes); empty when the entry has none. */
std::string fieldOf (const void* hint, const char* field)
{
    std::string bytes;
    if (char* value = snd_device_name_get_hint (hint, field))
    {
        bytes.assign (value, std::strlen (value));
        std::free (value);
    }
    return bytes;
}

/** Takes the entries with a field that is not UTF-8 out of the list ALSA made, in place, and
    notes them. The list is ALSA's: an array of strings it allocated one by one, ended by a
    null, which snd_device_name_free_hint frees string by string; an entry taken out is freed
    the same way here. */
void leaveOutUnreadable (void** hints)
{
    juce::StringArray names, bytes;
    void** kept = hints;
    for (void** hint = hints; *hint != nullptr; ++hint)
    {
        bool readable = true;
        std::string shown;
        for (const char* field : { "NAME", "DESC", "IOID" })
        {
            const auto value = fieldOf (*hint, field);
            if (safetext::isValidUtf8 (value.data(), value.size()))
                continue;
            readable = false;
            if (shown.empty() || std::strcmp (field, "DESC") == 0)
                shown = value;
        }
        if (readable)
        {
            *kept++ = *hint;
            continue;
        }
        names.add (safetext::asOneLine (safetext::fromUtf8OrLatin1 (shown)));
        bytes.add (safetext::escaped (shown.data(), shown.size()));
        std::free (*hint);
    }
    *kept = nullptr;

    const std::lock_guard<std::mutex> guard (leftOutLock);
    leftOutNames = names;
    leftOutBytes = bytes;
}
} // namespace

// Stands in for ALSA's own function for every caller in the program, the framework's ALSA
// type among them, and hands on ALSA's list with the unreadable entries left out.
extern "C" int snd_device_name_hint (int card, const char* iface, void*** hints)
{
    const auto own = alsasOwnHints();
    if (own == nullptr)
        return -ENOSYS;
    const int result = own (card, iface, hints);
    if (result == 0 && hints != nullptr && *hints != nullptr && iface != nullptr && std::strcmp (iface, "pcm") == 0)
        leaveOutUnreadable (*hints);
    return result;
}

juce::StringArray alsadevicenames::leftOut()
{
    const std::lock_guard<std::mutex> guard (leftOutLock);
    return leftOutNames;
}

juce::StringArray alsadevicenames::leftOutEscaped()
{
    const std::lock_guard<std::mutex> guard (leftOutLock);
    return leftOutBytes;
}
