/*
 * Puts a fuzz input on disk for code that reads files, and picks an audio extension from its first
 * four bytes.
 */
#include "fuzz/FuzzFiles.h"

#include <cstring>
#include <unistd.h>

namespace fuzzfiles
{
juce::File writeInput (const std::uint8_t* data, std::size_t size, const juce::String& extension)
{
    // Made once per process; the process id keeps parallel fuzzers from overwriting each other's
    // input.
    static const juce::File folder = [] {
        juce::File shm ("/dev/shm");
        auto f = (shm.isDirectory() ? shm : juce::File::getSpecialLocation (juce::File::tempDirectory))
                     .getChildFile ("kavro-fuzz-" + juce::String ((int) getpid()));
        f.createDirectory();
        return f;
    }();
    // Calls with different extensions get separate files; a repeated extension replaces the
    // earlier content.
    const auto file = folder.getChildFile ("input." + extension);
    file.replaceWithData (data, size);
    return file;
}

juce::String sniffAudioExtension (const std::uint8_t* data, std::size_t size)
{
    // The size test comes first so memcmp never reads past a short input: three bytes "RIF" end up
    // as "mp3".
    const auto starts = [&] (const char* magic) { return size >= 4 && std::memcmp (data, magic, 4) == 0; };
    if (starts ("RIFF") || starts ("RF64") || starts ("BW64"))
        return "wav";
    if (starts ("FORM"))
        return "aiff";
    if (starts ("fLaC"))
        return "flac";
    if (starts ("OggS"))
        return "ogg";
    return "mp3";
}
} // namespace fuzzfiles
