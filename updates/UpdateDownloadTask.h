#pragma once

#include "updates/UpdateInfo.h"
#include "updates/Worker.h"

#include <atomic>
#include <functional>
#include <memory>

namespace kavro::updates
{
/** Downloads an update archive, verifies it and unpacks it into a staging folder, on a
    thread of its own ("KavroUpdateDownload"). It never touches the installed program.

    Before anything is fetched the task insists on a plain version (digits and dots), a
    SHA-256 of 64 hex digits and, when the build carries a public key, a valid Ed25519
    signature of `signedMessage(info)`; the staging folder must be a private folder of this
    user (see createStagingFolder). The archive is written into the staging folder under a
    fresh name, checked against the SHA-256, unpacked with the checked unzip loop
    (core/SafeUnzip.h) and deleted. Any failure or a cancel removes the staging folder.

    The owner (message thread) sets onFinished, calls start() once, reads progress(),
    statusMessage() and installedDir() while it runs, and may cancel() or delete the task at
    any time without waiting: the thread then ends on its own.
*/
class UpdateDownloadTask
{
public:
    UpdateDownloadTask (UpdateInfo info, juce::File targetDir);
    ~UpdateDownloadTask();

    /** Called once on the message thread with true on success, false on failure or cancel;
        set before start(). It may arrive after the task was deleted, so it must check that
        its receiver still exists. */
    std::function<void (bool)> onFinished;

    void start();

    /** Asks the download to stop; returns at once. Checking and unpacking are not interrupted. */
    void cancel();

    /** -1 until a fraction is known (also for a download without a length), 0..1 while the
        archive arrives, 1 after success. Any thread. */
    double progress() const;

    /** The current status text. Any thread. */
    juce::String statusMessage() const;

    /** The folder that holds the unpacked program; empty until success. Any thread. */
    juce::File installedDir() const;

    /** The Ed25519 public key (64 hex digits) signatures are checked with: the build's key
        (empty by default: no signature check). Set before start(). */
    void setPublicKey (const juce::String& hexKey);

    /** The text the manifest's signature signs: version, platform key and SHA-256, each
        followed by a line feed. */
    static juce::String signedMessage (const UpdateInfo& info);

    /** A new private folder (0700) in the temporary folder named "KavroPro-update-",
        the version and a random suffix; empty when the version is not plain or the folder
        cannot be made. */
    static juce::File createStagingFolder (const juce::String& version);

    static constexpr std::int64_t maxArchiveBytes = std::int64_t (1) << 30;

private:
    struct Shared;
    std::shared_ptr<Shared> shared;
    UpdateInfo info;
    juce::File targetDir;
    juce::String publicKey;
    std::unique_ptr<Worker> worker;

    static void run (Shared&, const UpdateInfo&, const juce::File& targetDir, const juce::String& publicKey, https::CancelToken&);
    JUCE_DECLARE_NON_COPYABLE (UpdateDownloadTask)
};
} // namespace kavro::updates
