#pragma once

#include <juce_core/juce_core.h>

namespace kavro::updates
{
/** Starts the updater ("kavro-updater", see updates/Updater.h) for a staged update. */
class UpdateLauncher
{
public:
    /** The program an update replaces and the updater that replaces it. */
    struct Program
    {
        juce::File updater;        ///< the updater program shipped with this one
        juce::File folder;         ///< the folder whose files the update replaces
        juce::String executable;   ///< the file in that folder started after the update
        int processId = 0;         ///< the process the updater waits for

        /** The running program: this process, its executable's folder and the updater beside it. */
        static Program running();
    };

    /** Copies the updater into the staging folder and starts the copy, detached and with an
        argument list, to replace `program` with `installedDir` once the process has ended.
        False when the updater could not be written or started. Message thread. */
    static bool launch (const Program& program, const juce::File& installedDir, const juce::File& stagingDir, const juce::String& version);
};
} // namespace kavro::updates
