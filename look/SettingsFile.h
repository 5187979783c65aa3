#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>

/** Reading and writing the program's settings files, its own and imported ones.

    The framework's properties object reads its file with the framework's XML reader, which
    loops for ever or for minutes on some files that are well-formed enough to pass a quick
    look, and its writer parses every stored value again with that reader at each save,
    which takes seconds for a long value, and adds each value by walking all before it. Settings
    files are therefore read only through the XML gate and written only by the writer here;
    the framework never sees the file: at start it is moved aside while the properties
    object is made, and the user settings are opened with the framework's own saving off.

    What the writer writes, the reader reads back to the same value, whatever the value holds
    (control characters, U+FFFE, a lone surrogate, text that starts with "<"), and within the
    same limits: otherwise one such value would make the next start refuse the whole file.
    Files whose values hold only characters XML allows stay readable by the framework's reader.
    Message thread, unless a function says otherwise.
*/
namespace settingsfile
{
/** The largest settings file, shared by the writer and the reader: the writer never writes a
    larger one and the reader refuses one before it reads it (a plug-in's stored state is the
    largest value a real file holds; one too large for the file is kept in a file of its own,
    see FxRackPanel). */
constexpr std::size_t maxBytes = std::size_t (16) << 20;

/** The most values a settings file holds, shared as maxBytes is: each lookup of a value walks
    all of them, and the program writes well under a thousand. */
constexpr int maxValues = 10000;

/** How much of a refused file is looked at for values that can still be read. */
constexpr std::size_t maxSalvageBytes = 4 * maxBytes;

/** Why a file was not read. */
enum class Refused
{
    no,
    tooLarge,      ///< above maxBytes
    tooManyValues, ///< above maxValues
    damaged,       ///< not UTF-8 or not well-formed XML
    notSettings    ///< missing, or XML of another kind
};

/** The name/value pairs of a settings file as the framework's properties hold them (a value
    stored as an element becomes that element's one-line text, any other value is the text it
    is). Nothing when the file is missing, too large, not XML or not a settings file; `why`
    then says which. Time and memory grow in proportion to the file. */
std::optional<juce::StringPairArray> read (const juce::File& file, Refused* why = nullptr);

/** What was read of a refused file. */
struct Salvaged
{
    juce::StringPairArray values { false }; ///< the values kept
    int seen = 0;                           ///< values found, readable or not
    juce::StringArray dropped;              ///< names of values that could not be read
    juce::StringArray leftOut;              ///< names of readable values not kept for the file's limits
    int nameless = 0;                       ///< values that could not be read, nor their names
};

/** What can still be read of a file read() refuses. The values of its root are found by the
    XML structure where it holds (a value that holds "<VALUE" or "</PROPERTIES" as text or as
    elements stays whole) and by their own tags where it breaks (a cut-off end, a lost or
    damaged end tag or quote: a value held as an element whose end tag is lost ends where the
    next value starts once its element is whole), and each is read on its own through the same
    gate, so that a damaged value, a damaged tag or an oversized value loses only itself. At
    most maxSalvageBytes of the file are looked at, no value larger than maxBytes is kept, and
    of more than maxValues values the program's own are kept first (see settingskeys), then
    the others in the file's order. Every value found and not kept is counted once: named as
    unreadable or as left out for the limits (too many, or too large), or, when its name
    cannot be read either, counted as nameless. */
Salvaged salvage (const juce::File& file);

/** The same on the bytes of a file. Any thread; time and memory in proportion to the bytes. */
Salvaged salvage (const void* data, std::size_t size);

/** Names for one line of text: the first `shown` joined by ", ", then `andMore` with "%1"
    replaced by how many more there are. */
juce::String someNames (const juce::StringArray& names, int shown, const juce::String& andMore);

/** Which of a file's limits a set of values passed. */
struct Limits
{
    bool size = false;  ///< more than maxBytes
    bool count = false; ///< more than maxValues
};

/** The whole file for these values, byte for byte as the framework's own writer lays it out
    wherever that writer keeps a value as it is: a value that is XML in the form the reader
    gives it back is written as an element, any other as text, every character outside
    printable ASCII as a character reference. Every value comes back from read() as it was.
    Values that would make the file larger than maxBytes or hold more than maxValues values
    are left out and named in `leftOut`: first those the program does not read at start (see
    settingskeys), then its own, within each the largest first. `passed` says which limit the
    values passed. Any thread; time in proportion to the values. */
juce::MemoryBlock format (const juce::StringPairArray& values, juce::StringArray* leftOut = nullptr, Limits* passed = nullptr);

/** Writes the file now, through a temporary sibling that replaces it, under the settings
    lock, and marks it saved. False when it could not be written (the values stay marked
    unsaved) or when this process writes no settings (see disableWrites). */
bool write (juce::PropertiesFile& file);

/** True while the last write() of a settings file failed (a full disk, a folder that cannot
    be written): no text may then claim that changes are saved. Any thread. */
bool lastWriteFailed() noexcept;

/** The names of the values the last write() left out because the file would have grown past
    its limits; empty when everything was written. Any thread. */
juce::StringArray lastLeftOut();

/** Which limits the values of the last write() passed, when it left values out. Any thread. */
Limits lastLeftOutLimits();

/** Sends a change message each time lastWriteFailed() turns or lastLeftOut() changes, so that
    whatever tells the user can follow it (failed once, written again). Listeners are called
    on the message thread. */
juce::ChangeBroadcaster& writeState();

/** write() when the file has unsaved changes; true when there was nothing to write. */
bool saveIfNeeded (juce::PropertiesFile& file);

/** From now on this process writes no settings file (capture runs leave the user's file as
    it is). */
void disableWrites();

/** The lock that every copy of the program holds while it reads, sets aside or writes this
    settings file; its file lies beside it. One object per settings file for the process. */
juce::InterProcessLock& lockFor (const juce::File& settingsFile);

/** Replaces every property of `file` by `values` and writes it; when the write fails the
    previous values are put back and false is returned. */
bool replaceAll (juce::PropertiesFile& file, const juce::StringPairArray& values);

enum class Opened
{
    fresh,   ///< no settings file yet
    read,    ///< the file was read through the gate
    setAside ///< the file was refused and kept as "<name>.bad"; the settings start with what could be read of it
};

/** What became of a settings file that was set aside: why, and what was read of it (the
    values themselves are the settings'). */
struct SetAside
{
    Refused why = Refused::no;
    Salvaged salvaged;
};

/** Creates the user settings of `properties` (nothing may have asked for them before) and
    fills them from the file through the gate. A file the gate refuses is renamed to
    "<file name>.bad", replacing an older one; what can still be read of it value by value
    (see salvage) is kept and written as the new file, and it is logged. `setAside`, when
    given, says why and how much was kept. A file left moved aside by a start that ended
    half-way is taken back first. */
Opened openUserSettings (juce::ApplicationProperties& properties, SetAside* setAside = nullptr);

/** Writes a settings file shortly after it was last changed, so that a slider dragged
    across many values is written once, just after it stops, and a change is on disk well
    before the program could be killed by someone who just made it. Every change of the file's
    values counts, whoever makes it; saves made at once by their callers stay at once.

    The time comes from the clock given (the framework's millisecond counter by default);
    a timer looks at it while a write is pending. Message thread.
*/
class DelayedSave final : private juce::ChangeListener, private juce::Timer
{
public:
    /** How long after the last change the file is written: longer than the pause between two
        steps of a drag, short against the time to the next thing a user does. */
    static constexpr double delayMs = 300.0;

    using Clock = std::function<double()>;

    explicit DelayedSave (juce::PropertiesFile& file, Clock clock = {});
    ~DelayedSave() override;

    /** Writes the file when a change is pending and the last one is delayMs old. */
    void tick();

    /** How long after a failed write it is tried again when nothing changes meanwhile. */
    static constexpr double retryMs = 5000.0;

    /** Writes unsaved changes now (at quit). */
    void flush();

    /** True from a change until the file is written. */
    bool isPending() const noexcept { return pending; }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override { tick(); }

    juce::PropertiesFile& file;
    Clock clock;
    double lastChangeMs = 0.0;
    bool pending = false;
    bool retrying = false; // the last write failed

    JUCE_DECLARE_NON_COPYABLE (DelayedSave)
};
} // namespace settingsfile
