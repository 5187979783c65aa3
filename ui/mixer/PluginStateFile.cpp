/*
 * Moves an FX rack's plug-in state between memory and disk. store leaves at most one of the rack's
 * two settings keys set, so load can ask for the hash first and turn to the inline text only when
 * no well-formed hash is there. Both ways end in a check before any bytes are handed out: the hash
 * for a file, decode for the text. removeUnused goes by what the settings name at that moment, so
 * it belongs after store.
 */
#include "ui/mixer/PluginStateFile.h"

#include "core/FolderListing.h"
#include "core/SafeBlock.h"
#include "core/SafeText.h"

#include <juce_cryptography/juce_cryptography.h>

namespace pluginstatefile
{
namespace
{
    juce::String key (int rack, const char* suffix) { return "fx" + juce::String (rack) + suffix; }

    juce::String hashOf (const juce::MemoryBlock& bytes) { return juce::SHA256 (bytes).toHexString(); }

    /** The hash the settings name, when it is one: the file name is made from it, so nothing
        else (a path from an imported file) may pass. */
    juce::String namedHash (const juce::PropertiesFile& settings, int rack)
    {
        const auto hash = settings.getValue (key (rack, ".pluginStateHash"));
        // SHA-256 gives 32 bytes, so 64 hex digits, and toHexString writes them in lower case. A
        // hash in capitals or of another length counts as none, and load then looks for inline
        // text.
        return hash.length() == 64 && hash.containsOnly ("0123456789abcdef") ? hash : juce::String();
    }

    juce::File fileFor (const juce::PropertiesFile& settings, int rack, const juce::String& hash)
    {
        // The "fx" + rack + "-" start and the ".state" end must match the wildcard in
        // removeUnused, or old files would never be found.
        return folderFor (settings).getChildFile ("fx" + juce::String (rack) + "-" + hash + ".state");
    }

    bool writeFile (const juce::File& target, const juce::MemoryBlock& state)
    {
        if (! target.getParentDirectory().createDirectory())
            return false;
        // The bytes go to a temporary file first, so a failed write leaves an existing target
        // untouched; the temporary file is deleted when this object goes.
        juce::TemporaryFile temporary (target);
        {
            // The inner scope closes the stream before the swap below, since an open file cannot
            // be replaced on every platform.
            juce::FileOutputStream out (temporary.getFile());
            if (! out.openedOk() || ! out.write (state.getData(), state.getSize()))
                return false;
            // Writes are buffered, so a full disk may show only after the flush.
            out.flush();
            if (out.getStatus().failed())
                return false;
        }
        return temporary.overwriteTargetFileWithTemporary();
    }
} // namespace

juce::File folderFor (const juce::PropertiesFile& settings) { return settings.getFile().getSiblingFile ("PluginStates"); }

bool store (juce::PropertiesFile& settings, int rack, const juce::MemoryBlock& state)
{
    if (state.getSize() <= maxInlineBytes)
    {
        settings.setValue (key (rack, ".pluginState"), state.toBase64Encoding());
        settings.removeValue (key (rack, ".pluginStateHash"));
        return true;
    }
    const auto hash = hashOf (state);
    const auto file = fileFor (settings, rack, hash);
    // The size limit is tested first, so an oversized state never touches the disk. A file with
    // this hash in its name and the same size is taken as already written.
    const bool kept = state.getSize() <= maxFileBytes
                   && ((file.existsAsFile() && file.getSize() == (juce::int64) state.getSize()) || writeFile (file, state));
    settings.removeValue (key (rack, ".pluginState"));
    if (! kept)
    {
        juce::Logger::writeToLog ("FxRackPanel: Plugin-Zustand nicht gespeichert (" + juce::String ((juce::int64) state.getSize())
                                  + " Bytes): " + file.getFullPathName());
        settings.removeValue (key (rack, ".pluginStateHash"));
        return false;
    }
    settings.setValue (key (rack, ".pluginStateHash"), hash);
    return true;
}

std::optional<juce::MemoryBlock> load (const juce::PropertiesFile& settings, int rack)
{
    if (const auto hash = namedHash (settings, rack); hash.isNotEmpty())
    {
        const auto file = fileFor (settings, rack, hash);
        // Proven to be the file these settings name before a plug-in gets it.
        if (auto bytes = safetext::readBytes (file, maxFileBytes); bytes && hashOf (*bytes) == hash)
            return bytes;
        juce::Logger::writeToLog ("FxRackPanel: Plugin-Zustand fehlt oder passt nicht: " + file.getFullPathName());
        // A named file that fails does not fall back to inline text.
        return std::nullopt;
    }
    const auto text = settings.getValue (key (rack, ".pluginState"));
    if (text.isEmpty())
        return std::nullopt;
    return decode (text);
}

std::optional<juce::MemoryBlock> decode (const juce::String& text) { return safeblock::fromBase64 (text, maxFileBytes); }

bool dropUnreadable (juce::PropertiesFile& settings, int rack)
{
    const auto stateKey = key (rack, ".pluginState");
    const auto text = settings.getValue (stateKey);
    // Only inline text is judged here; a state kept in a file is left to load.
    if (text.isEmpty() || decode (text))
        return false;
    juce::Logger::writeToLog ("FxRackPanel: gespeicherter Plugin-Zustand unlesbar, verworfen: " + stateKey + " ("
                              + juce::String (text.length()) + " Zeichen, Plugin " + settings.getValue (key (rack, ".pluginId")) + ")");
    settings.removeValue (stateKey);
    return true;
}

void removeUnused (const juce::PropertiesFile& settings, int rack)
{
    const auto hash = namedHash (settings, rack);
    // Without a valid hash this is an empty File, which equals no entry, so all of the rack's
    // state files go.
    const auto kept = hash.isNotEmpty() ? fileFor (settings, rack, hash) : juce::File();
    folderlisting::Options options;
    options.kinds = folderlisting::files;
    // The dash keeps racks apart: "fx1-*.state" does not match a file of rack 12.
    options.wildcard = "fx" + juce::String (rack) + "-*.state";
    options.includeHidden = false;
    for (const auto& entry : folderlisting::entries (folderFor (settings), options))
        if (entry.file != kept && ! entry.isLink)
            entry.file.deleteFile();
}
} // namespace pluginstatefile
