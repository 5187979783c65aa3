#pragma once

#include "vfx/engine/VisualPreset.h"
#include "vfx/engine/VisualScript.h"

#include "core/BackgroundRead.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vfx
{
/** The store of every shader package under the visuals folder: factory packages (written
    anew at every start and loaded read-only), the user's own packages, imported packages
    and a trash. Answers lookups, searches and sorted or filtered copies, writes packages
    atomically with a revision history and keeps their presets. Each change that succeeds
    sends one change message.

    Message thread only; every file operation is done before a call returns, except the
    start's reading when it is asked to run in the background.
*/
class ScriptRepository : public juce::ChangeBroadcaster
{
public:
    struct Result
    {
        bool ok = false;
        juce::String error; ///< the German message on failure
        juce::String id;    ///< the script concerned on success

        static Result success (const juce::String& id) { return { true, {}, id }; }
        static Result failure (const juce::String& error) { return { false, error, {} }; }
    };

    enum class SortOrder
    {
        Name = 0,
        Modified = 1,
        Created = 2,
        Favorites = 3
    };

    /** Everything the repository reads from its folder. */
    struct Contents
    {
        juce::StringArray hiddenIds;
        std::vector<VisualScript> scripts, trash;
    };

    /** Creates the folder tree, reads the hidden ids, writes the factory packages and loads
        everything: before it returns, or, with readInBackground, on a thread of its own while
        the repository starts empty; it then fills on the message thread once the reading is
        done (one change message, then onLoaded). */
    explicit ScriptRepository (const juce::File& root, bool readInBackground = false);
    /** Stops a reading still running and waits for it. */
    ~ScriptRepository() override;

    //==============================================================================
    // Loading

    /** True once what the start reads is in the lists. Message thread. */
    bool isLoaded() const noexcept { return loading == nullptr; }
    /** Waits for a start's reading still running and puts its contents in the lists; nothing
        once they are there. Every change calls it first, so none is made on a repository half
        read. Message thread. */
    void finishLoading();
    /** Called on the message thread once a reading in the background filled the lists. */
    std::function<void()> onLoaded;

    /** What the start reads from the folder (tree made, factory packages written, every
        package read), stopping early once stop is set. Any thread. */
    static Contents readAll (const juce::File& root, const std::atomic<bool>& stop);

    void refresh();
    void loadFromDir (const juce::File& folder, bool factory);
    static std::optional<VisualScript> loadPackage (const juce::File& folder);
    void loadTrash();
    void ensureDirs() const;
    void loadHidden();
    /** Writes the hidden ids; false when the file could not be written. */
    bool saveHidden() const;
    Result unhideAllFactory();

    //==============================================================================
    // Queries (copies that stay valid after later changes)
    std::optional<VisualScript> find (const juce::String& id) const;
    const VisualScript* findConst (const juce::String& id) const;
    VisualScript* findMutable (const juce::String& id);
    std::vector<VisualScript> search (const juce::String& query) const;
    std::vector<VisualScript> sorted (SortOrder order) const;
    std::vector<VisualScript> byCategory (const juce::StringArray& prefix) const;
    std::vector<VisualScript> filterByType (const juce::String& type) const;

    //==============================================================================
    // Trash
    Result deleteToTrash (const juce::String& id);
    Result restoreFromTrash (const juce::String& id);
    Result purge (const juce::String& id);

    //==============================================================================
    // Folder naming
    static juce::File dir (const juce::File& parent, const juce::String& name) { return parent.getChildFile (name); }
    static juce::String sanitizeFolderName (const juce::String& name);
    static juce::File uniquePackageDir (const juce::File& parent, const juce::String& name);

    //==============================================================================
    // Writing, revisions and presets
    static Result validateSource (const juce::String& source);
    Result writePackageAtomic (VisualScript& script, bool keepHistory);
    Result save (VisualScript& script);
    Result createFromTemplate (const juce::String& type, const juce::String& name);
    Result duplicate (const juce::String& id, const juce::String& newName);
    Result rename (const juce::String& id, const juce::String& newName);
    Result moveToCategory (const juce::String& id, const juce::StringArray& path);
    juce::Array<int> listRevisions (const juce::String& id) const;
    Result restoreRevision (const juce::String& id, int revision);
    std::vector<VisualPreset> listPresets (const juce::String& id) const;
    Result addPreset (const juce::String& id, VisualPreset& preset);
    Result duplicatePreset (const juce::String& id, const juce::String& presetId, const juce::String& newName);
    Result deletePreset (const juce::String& id, const juce::String& presetId);

    /** The source of a new package for a type word and the script type it is stored as. */
    static std::pair<juce::String, juce::String> templateFor (const juce::String& type);

    //==============================================================================
    // Factory and bundled packages
    void materializeFactoryScripts();
    void materializeBundledScripts();
    /** Writes the packages of a bundled collection text (a JSON array of records with
        "folder", "studio" and "fs"); anything else writes nothing. */
    void materializeBundledText (const juce::String& json);
    static juce::String factoryUuidForName (const juce::String& name);

    /** Writes a text file of the repository: UTF-8 without BOM, CRLF line ends, through a
        temporary sibling. */
    static bool writeText (const juce::File& file, const juce::String& text);

    const juce::File root;
    std::vector<VisualScript> scripts;
    juce::StringArray hiddenIds;
    std::vector<VisualScript> trash;

private:
    /** Writes the listed entry's changed record without history and keeps it on success. */
    Result updateListed (const juce::String& id, const std::function<void (VisualScript&)>& change, bool readOnlyAllowed = false);
    const VisualScript* findInTrash (const juce::String& id) const;

    void install (Contents contents);
    static void ensureDirsOf (const juce::File& root);
    static juce::StringArray readHidden (const juce::File& root);
    static std::vector<VisualScript> readTrash (const juce::File& root, const std::atomic<bool>& stop);
    /** Appends the packages below the folder that are neither hidden nor listed yet. */
    static void appendPackages (const juce::File& folder, bool factory, const juce::StringArray& hidden, std::vector<VisualScript>& into,
                                const std::atomic<bool>& stop);
    static void writeFactoryPackages (const juce::File& root);
    static void writeBundledPackages (const juce::File& root);
    static void writeBundledText (const juce::File& root, const juce::String& json);

    // A start's reading in the background, until the message thread takes its contents.
    std::unique_ptr<BackgroundRead<Contents>> loading;

    JUCE_DECLARE_NON_COPYABLE (ScriptRepository)
};
} // namespace vfx
