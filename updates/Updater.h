#pragma once

#include <string>
#include <vector>

namespace kavro::updates
{
/** The updater: a small program of its own ("kavro-updater") that the news view starts,
    detached and with an argument list, right before the program quits to apply an update:

        kavro-updater --pid PID --source DIR --target DIR --staging DIR --version V --program NAME

    It re-checks everything it is given before it touches anything: a plain version; a
    staging folder that is a private folder of this user directly in the temporary folder,
    named "KavroPro-update-" + version + "-…"; a source inside that staging folder; and a
    target whose files are the program's own: either a release folder (it holds the marker
    file ".kavro-release", and so does the new release) or files listed in the install
    manifest ("install-manifest.txt" in the "KavroPro" folder of $XDG_CONFIG_HOME or
    ~/.config, one absolute path per line); an installed program does not take the new
    release's marker.

    Then it waits for the process PID to end, replaces the target's files by the source's
    (each written under a temporary name and renamed into place; the whole step is rolled
    back when one fails), starts NAME from the target folder again and removes the staging
    folder with everything in it, itself included. It never removes anything else. A
    refusal touches nothing. Lines about what it did go to "updater.log" beside the
    install manifest and to standard error.

    Uses neither the framework nor the program's libraries, so it runs while they are
    replaced.
*/
class Updater
{
public:
    enum ExitCode
    {
        applied = 0,
        refused = 2,    ///< an argument failed its check; nothing was touched
        rolledBack = 3  ///< replacing failed and was undone
    };

    /** Runs the updater on the arguments after the program name. */
    static int run (const std::vector<std::string>& arguments);

    /** The marker file of a release folder. */
    static constexpr const char* releaseMarker = ".kavro-release";
};
} // namespace kavro::updates
