// An archive from outside: its directory listed, then unpacked into a fresh folder, which must
// be gone again whenever the unpacking fails.

#include "fuzz/FuzzFiles.h"

#include "core/SafeUnzip.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto archive = fuzzfiles::writeInput (data, size, "zip");
    juce::ignoreUnused (safeunzip::list (archive, 64).size());
    const auto target = archive.getSiblingFile ("unpacked");
    target.deleteRecursively();
    safeunzip::Limits limits;
    limits.maxEntries = 64;
    limits.maxTotalBytes = 1 << 20;
    const auto result = safeunzip::unpack (archive, target, limits);
    if (! result.ok() && target.exists())
        __builtin_trap(); // a failed unpack left its folder behind
    target.deleteRecursively();
    return 0;
}
