#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

/** The one loop that unpacks ZIP archives that come from outside (update archives, visual
    packages).

    Every entry is checked before anything is written: the path must be relative, made of
    non-empty UTF-8 components none of which is made only of dots, without backslashes or NUL; symbolic links and
    other special files are refused, and so are encrypted entries and methods other than
    stored and deflate. The number of entries and the sum of the announced sizes are capped
    up front; the real inflated bytes are counted while inflating, against the entry's
    announced size and against the cap, and each entry's CRC is compared at its end.

    Files and folders are created below the target only through descriptors opened without
    following links, and never over anything that exists (a duplicate entry fails). When any
    step fails, everything this call created is removed again, the target folder included
    when the call created it, so the target is left as it was.

    Blocking; safe on any thread, several calls at once.
*/
namespace safeunzip
{
struct Limits
{
    int maxEntries = 10000;
    std::int64_t maxTotalBytes = std::int64_t (1) << 30;
};

struct Result
{
    enum class Status
    {
        ok,
        notAnArchive, ///< no ZIP directory found (not a ZIP file, truncated, an error page) or no entries
        refused,      ///< an entry or the archive breaks a rule; nothing was written
        failed        ///< a damaged entry or a write error while unpacking; what was written is gone
    };

    Status status = Status::notAnArchive;
    juce::String error;      ///< German, for the user: what failed and with which entry
    juce::String firstEntry; ///< the path of the archive's first entry, as stored
    int entries = 0;         ///< entries unpacked
    std::int64_t bytes = 0;  ///< bytes written

    bool ok() const noexcept { return status == Status::ok; }
};

/** Unpacks the archive into `target` (created when missing; it must not be a symbolic link). */
Result unpack (const juce::File& archive, const juce::File& target, const Limits& limits = {});

/** One entry of an archive's directory as stored, before any rule is applied. */
struct EntryInfo
{
    juce::String name;      ///< as stored (invalid UTF-8 shown as a placeholder)
    std::int64_t size = 0;  ///< the announced uncompressed size
    bool directory = false; ///< a folder entry (name ending in "/" or a folder type)
    bool symlink = false;   ///< stored as a symbolic link by a Unix host
};

/** The entries of the archive's directory, reading nothing else; empty when it is no ZIP
    archive, has no entries or more than maxEntries (folders included). Writes nothing. */
std::vector<EntryInfo> list (const juce::File& archive, int maxEntries);
} // namespace safeunzip
