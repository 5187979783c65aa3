#include "look/SettingsFile.h"

#include "core/SafeXml.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <vector>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace settingsfile
{
namespace
{
    /** The reader takes a reference to any character back, as the writer writes every one. */
    constexpr auto references = safexml::References::anyTextCharacter;

    juce::File sibling (const juce::File& file, const char* suffix) { return file.getSiblingFile (file.getFileName() + suffix); }

    std::atomic<bool> writesDisabled { false };

    /** Characters the framework's writer keeps as they are; it escapes every other one. */
    bool keptAsIs (juce::juce_wchar c)
    {
        static constexpr const char* punctuation = " .,;:-()_+=?!$#@[]/|*%~{}'\\";
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || (c > 0 && c < 128 && std::strchr (punctuation, (int) c) != nullptr);
    }

    /** Appends text escaped as the framework's writer does it: every character it does not
        keep as it is becomes a reference, which the reader takes back for any character a
        string holds. Line breaks stay as they are in an element's text, not in an attribute. */
    void escape (std::string& out, const juce::String& text, bool inAttribute = true)
    {
        for (auto t = text.getCharPointer();;)
        {
            auto c = t.getAndAdvance();
            if (c == 0)
                return;
            if (keptAsIs (c))
            {
                out += (char) c;
                continue;
            }
            switch (c)
            {
                case '&': out += "&amp;"; break;
                case '"': out += "&quot;"; break;
                case '>': out += "&gt;"; break;
                case '<': out += "&lt;"; break;
                case '\n':
                case '\r':
                    if (! inAttribute)
                    {
                        out += (char) c;
                        break;
                    }
                    [[fallthrough]];
                default:
                {
                    // Past U+10FFFF only bytes that are no UTF-8 decode, which the program's
                    // gates never let into a string; stored as the replacement character.
                    if ((std::uint32_t) c > 0x10ffff)
                        c = 0xfffd;
                    char digits[16];
                    const auto end = std::to_chars (digits, digits + sizeof (digits), (std::uint32_t) c).ptr;
                    out += "&#";
                    out.append (digits, end);
                    out += ';';
                }
            }
        }
    }

    void appendOneLine (std::string& out, const juce::XmlElement& element)
    {
        if (element.isTextElement())
        {
            escape (out, element.getText(), false);
            return;
        }
        const auto tag = element.getTagName();
        out += '<';
        out += tag.toRawUTF8();
        for (int i = 0; i < element.getNumAttributes(); ++i)
        {
            out += ' ';
            out += element.getAttributeName (i).toRawUTF8();
            out += "=\"";
            escape (out, element.getAttributeValue (i));
            out += '"';
        }
        if (element.getNumChildElements() == 0)
        {
            out += "/>";
            return;
        }
        out += '>';
        for (auto* child : element.getChildIterator())
            appendOneLine (out, *child);
        out += "</";
        out += tag.toRawUTF8();
        out += '>';
    }

    /** An element as text on one line, without a header, as the framework's single-line
        format writes it. Not written by the framework: its writer passes a null line end to
        strlen for an element that follows text and holds elements itself. */
    juce::String oneLine (const juce::XmlElement& element)
    {
        std::string out;
        appendOneLine (out, element);
        return juce::String::fromUTF8 (out.data(), (int) out.size());
    }

    /** A VALUE element's value: its first element as one-line text, else its text. */
    juce::String valueOf (const juce::XmlElement& e)
    {
        const auto* child = e.getFirstChildElement();
        return child != nullptr ? oneLine (*child) : e.getStringAttribute ("val");
    }

    /** A value that is an element, as the framework's writer lays it out in the file: from the
        line break before its VALUE to its end tag. */
    std::string elementValue (const juce::String& name, std::unique_ptr<juce::XmlElement> element)
    {
        juce::XmlElement doc ("PROPERTIES");
        auto* value = doc.createNewChildElement ("VALUE");
        value->setAttribute ("name", name);
        value->addChildElement (element.release());
        juce::MemoryOutputStream text;
        doc.writeTo (text, juce::XmlElement::TextFormat().withoutHeader());
        const std::string_view whole (static_cast<const char*> (text.getData()), text.getDataSize());
        const std::string_view open ("<PROPERTIES>"), close ("\r\n</PROPERTIES>\r\n");
        return std::string (whole.substr (open.size(), whole.size() - open.size() - close.size()));
    }

    int depthOf (const juce::XmlElement& e)
    {
        int deepest = 0;
        for (auto* child : e.getChildIterator())
            deepest = std::max (deepest, depthOf (*child));
        return deepest + 1;
    }

    void collectNames (const juce::XmlElement& e, std::set<juce::String>& names)
    {
        if (e.isTextElement())
            return;
        names.insert (e.getTagName());
        for (int i = 0; i < e.getNumAttributes(); ++i)
            names.insert (e.getAttributeName (i));
        for (auto* child : e.getChildIterator())
            collectNames (*child, names);
    }

    /** The value as an element, when the reader gives exactly this text back from one and the
        element keeps the file within the reader's limits (two levels below the file's root,
        and one table of names for the whole file); else nothing, and the value is written
        as text, which always comes back as it was. */
    std::unique_ptr<juce::XmlElement> asElement (const juce::String& value, std::set<juce::String>& fileNames)
    {
        if (! value.startsWithChar ('<'))
            return nullptr;
        auto xml = safexml::parse (value, maxBytes);
        if (xml == nullptr || depthOf (*xml) > safexml::maxDepth - 2 || oneLine (*xml) != value)
            return nullptr;
        std::set<juce::String> names;
        collectNames (*xml, names);
        std::size_t added = 0;
        for (const auto& n : names)
            added += fileNames.count (n) == 0 ? 1u : 0u;
        if (fileNames.size() + added > (std::size_t) safexml::maxNames)
            return nullptr;
        fileNames.insert (names.begin(), names.end());
        return xml;
    }

    std::size_t countOf (std::string_view text, std::string_view what)
    {
        std::size_t n = 0;
        for (auto at = text.find (what); at != std::string_view::npos; at = text.find (what, at + what.size()))
            ++n;
        return n;
    }

    constexpr std::string_view valueTag ("<VALUE");
} // namespace

std::optional<juce::StringPairArray> read (const juce::File& file, Refused* why)
{
    const auto refuse = [why] (Refused reason) -> std::optional<juce::StringPairArray> {
        if (why != nullptr)
            *why = reason;
        return std::nullopt;
    };
    if (why != nullptr)
        *why = Refused::no;
    if (! file.existsAsFile())
        return refuse (Refused::notSettings);
    if (file.getSize() > (juce::int64) maxBytes)
        return refuse (Refused::tooLarge);
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return refuse (Refused::notSettings);
    if (bytes.getSize() > maxBytes) // grown since its size was asked
        return refuse (Refused::tooLarge);
    // Counted in the bytes before anything is built: a file of more values than allowed has
    // at least as many of these.
    const std::string_view text (static_cast<const char*> (bytes.getData()), bytes.getSize());
    int tags = 0;
    for (auto at = text.find (valueTag); at != std::string_view::npos && tags <= maxValues; at = text.find (valueTag, at + valueTag.size()))
        ++tags;
    if (tags > maxValues)
        return refuse (Refused::tooManyValues);
    const auto xml = safexml::parse (bytes.getData(), bytes.getSize(), maxBytes, references);
    if (xml == nullptr)
        return refuse (Refused::damaged);
    if (! xml->hasTagName ("PROPERTIES"))
        return refuse (Refused::notSettings);
    if (xml->getNumChildElements() > maxValues)
        return refuse (Refused::tooManyValues);

    // A name given twice keeps its last value, as the framework's reader does. Collected in
    // a map: setting them one by one searches all names before each.
    std::map<juce::String, juce::String> collected;
    for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
    {
        const auto name = e->getStringAttribute ("name");
        if (name.isNotEmpty())
            collected[name] = valueOf (*e);
    }
    juce::StringPairArray values (false); // key names are case-sensitive, as the properties' own
    values.addMap (collected);
    return values;
}

juce::StringPairArray salvage (const juce::File& file, int* seen)
{
    if (seen != nullptr)
        *seen = 0;
    juce::MemoryBlock bytes;
    {
        juce::FileInputStream in (file);
        if (! in.openedOk())
            return juce::StringPairArray (false);
        in.readIntoMemoryBlock (bytes, (ssize_t) maxSalvageBytes);
    }
    const std::string_view text (static_cast<const char*> (bytes.getData()), bytes.getSize());
    constexpr std::string_view fileEnd ("</PROPERTIES");

    // Each value from its tag to the next value's tag (or the end of the file's root), read on
    // its own: a value the gate refuses loses only itself.
    std::map<juce::String, juce::String> collected;
    int found = 0;
    for (auto at = text.find (valueTag); at != std::string_view::npos && found < maxValues; ++found)
    {
        const auto next = text.find (valueTag, at + valueTag.size());
        auto piece = text.substr (at, (next == std::string_view::npos ? text.size() : next) - at);
        if (const auto end = piece.find (fileEnd); end != std::string_view::npos)
            piece = piece.substr (0, end);
        if (const auto xml = safexml::parse (piece.data(), piece.size(), maxBytes, references); xml != nullptr && xml->hasTagName ("VALUE"))
            if (const auto name = xml->getStringAttribute ("name"); name.isNotEmpty())
                collected[name] = valueOf (*xml);
        at = next;
    }
    if (seen != nullptr)
        *seen = found;
    juce::StringPairArray values (false);
    values.addMap (collected);
    return values;
}

juce::MemoryBlock format (const juce::StringPairArray& values, juce::StringArray* leftOut)
{
    if (leftOut != nullptr)
        leftOut->clear();
    const auto& names = values.getAllKeys();
    const auto& texts = values.getAllValues();
    std::size_t expected = 64;
    for (int i = 0; i < names.size(); ++i)
        expected += (std::size_t) names[i].getNumBytesAsUTF8() + (std::size_t) texts[i].getNumBytesAsUTF8() + 32;

    constexpr std::string_view head ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES");
    constexpr std::string_view tail ("\r\n</PROPERTIES>\r\n");
    std::string out;
    out.reserve (expected);
    out += head;
    out += ">";

    // Where each value lies in `out`, to leave values out should the file grow too large.
    struct Entry
    {
        std::size_t begin, end, tags;
    };
    std::vector<Entry> entries;
    entries.reserve ((std::size_t) names.size());
    std::set<juce::String> fileNames { "PROPERTIES", "VALUE", "name", "val" };
    for (int i = 0; i < names.size(); ++i)
    {
        const auto begin = out.size();
        // As the framework's writer does, a value that is XML is kept as an element. Only
        // values that start like XML are parsed, by the gate, in time proportional to them.
        if (auto element = asElement (texts[i], fileNames))
        {
            out += elementValue (names[i], std::move (element));
        }
        else
        {
            out += "\r\n  <VALUE name=\"";
            const auto nameStart = out.size();
            escape (out, names[i]);
            // The framework's writer starts a new line before an attribute once those before
            // it on the line take more than 60 bytes, indented under the first.
            const auto lineLength = out.size() - nameStart + 8;
            out += lineLength > 60 ? "\"\r\n         val=\"" : "\" val=\"";
            escape (out, texts[i]);
            out += "\"/>";
        }
        entries.push_back ({ begin, out.size(), countOf (std::string_view (out).substr (begin), valueTag) });
    }

    std::size_t bytes = out.size() + tail.size(), tags = 0;
    for (const auto& e : entries)
        tags += e.tags;
    if (bytes <= maxBytes && tags <= (std::size_t) maxValues)
    {
        if (entries.empty())
            out.resize (head.size()), out += "/>\r\n";
        else
            out += tail;
        return juce::MemoryBlock (out.data(), out.size());
    }

    // Too large for the reader: the largest values stay out until the rest fits.
    std::vector<std::size_t> bySize (entries.size());
    for (std::size_t i = 0; i < bySize.size(); ++i)
        bySize[i] = i;
    std::stable_sort (bySize.begin(), bySize.end(), [&] (auto a, auto b) {
        return entries[a].end - entries[a].begin > entries[b].end - entries[b].begin;
    });
    std::vector<bool> dropped (entries.size(), false);
    for (const auto i : bySize)
    {
        if (bytes <= maxBytes && tags <= (std::size_t) maxValues)
            break;
        dropped[i] = true;
        bytes -= entries[i].end - entries[i].begin;
        tags -= entries[i].tags;
        if (leftOut != nullptr)
            leftOut->add (names[(int) i]);
    }
    std::string kept;
    kept.reserve (bytes);
    kept += head;
    bool any = false;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (! dropped[i])
        {
            kept += any ? "" : ">";
            any = true;
            kept.append (out, entries[i].begin, entries[i].end - entries[i].begin);
        }
    kept += any ? tail : std::string_view ("/>\r\n");
    return juce::MemoryBlock (kept.data(), kept.size());
}

namespace
{
    std::atomic<bool> lastFailed { false };

    std::mutex leftOutGuard;
    juce::StringArray leftOutNames; // of the last write, under leftOutGuard

    /** The writer's half of write(): true when the file is on disk. */
    bool writeNow (juce::PropertiesFile& file, juce::StringArray& leftOut)
    {
        juce::MemoryBlock text;
        {
            const juce::ScopedLock hold (file.getLock());
            text = format (file.getAllProperties(), &leftOut);
        }
        const auto target = file.getFile();
        if (target == juce::File() || target.isDirectory() || ! target.getParentDirectory().createDirectory())
            return false;

        const juce::InterProcessLock::ScopedLockType locked (lockFor (target));
        if (! locked.isLocked())
            return false;
        juce::TemporaryFile temporary (target);
        {
            juce::FileOutputStream out (temporary.getFile());
            if (! out.openedOk() || ! out.write (text.getData(), text.getSize()))
                return false;
            out.flush(); // also syncs to disk
            if (out.getStatus().failed())
                return false;
        }
        if (! temporary.overwriteTargetFileWithTemporary())
            return false;
        file.setNeedsToBeSaved (false);
        return true;
    }
} // namespace

bool write (juce::PropertiesFile& file)
{
    if (writesDisabled.load())
        return false;
    juce::StringArray leftOut;
    const bool written = writeNow (file, leftOut);
    bool changed = lastFailed.exchange (! written) == written;
    if (written)
    {
        const std::lock_guard<std::mutex> hold (leftOutGuard);
        if (leftOut != leftOutNames)
        {
            // Told once for each set of values that does not fit, not at every save.
            for (const auto& name : leftOut)
                if (! leftOutNames.contains (name))
                    juce::Logger::writeToLog (juce::String::fromUTF8 ("Einstellung zu groß für die Einstellungsdatei, nicht gespeichert: ") + name);
            leftOutNames = leftOut;
            changed = true;
        }
    }
    if (changed)
        writeState().sendChangeMessage();
    return written;
}

bool lastWriteFailed() noexcept { return lastFailed.load(); }

juce::StringArray lastLeftOut()
{
    const std::lock_guard<std::mutex> hold (leftOutGuard);
    return leftOutNames;
}

juce::ChangeBroadcaster& writeState()
{
    static juce::ChangeBroadcaster broadcaster;
    return broadcaster;
}

bool saveIfNeeded (juce::PropertiesFile& file) { return ! file.needsToBeSaved() || write (file); }

void disableWrites() { writesDisabled = true; }

juce::InterProcessLock& lockFor (const juce::File& settingsFile)
{
    // Not in the shared temporary folder, where every settings folder ever used would leave
    // one behind.
    static std::mutex guard;
    static std::map<juce::String, std::unique_ptr<juce::InterProcessLock>> locks;
    const auto lockFile = settingsFile.getSiblingFile (".settings.lock").getFullPathName();
    const std::lock_guard<std::mutex> hold (guard);
    auto& lock = locks[lockFile];
    if (lock == nullptr)
        lock = std::make_unique<juce::InterProcessLock> (lockFile);
    return *lock;
}

bool replaceAll (juce::PropertiesFile& file, const juce::StringPairArray& values)
{
    const auto previous = file.getAllProperties();
    file.getAllProperties() = values;
    if (write (file))
        return true;
    file.getAllProperties() = previous;
    file.setNeedsToBeSaved (false);
    return false;
}

Opened openUserSettings (juce::ApplicationProperties& properties, SetAside* setAside)
{
    const auto& options = properties.getStorageParameters();
    // Another copy starting meanwhile would find the file set aside, or set it aside itself.
    std::optional<juce::InterProcessLock::ScopedLockType> hold;
    if (options.processLock != nullptr)
        hold.emplace (*options.processLock);

    const auto live = options.getDefaultFile();
    const auto reading = sibling (live, ".reading");
    if (! live.existsAsFile() && reading.existsAsFile())
        reading.moveFileTo (live);

    if (! live.existsAsFile())
    {
        properties.getUserSettings();
        return Opened::fresh;
    }

    // The framework's properties object reads an existing file when it is made; it finds none.
    const bool moved = live.moveFileTo (reading);
    if (! moved)
        juce::Logger::writeToLog ("Einstellungsdatei nicht verschiebbar, das Framework liest sie mit: " + live.getFullPathName());
    auto* settings = properties.getUserSettings();
    const auto source = moved ? reading : live;
    auto why = Refused::no;
    auto values = read (source, &why);
    if (values)
    {
        if (settings != nullptr)
        {
            settings->getAllProperties() = *values;
            settings->setNeedsToBeSaved (false);
        }
        if (moved)
            reading.moveFileTo (live);
        return Opened::read;
    }

    // What can still be read is kept, each value on its own; the file itself is kept aside
    // as it was, and the values read become the new file at once.
    SetAside result;
    result.why = why;
    const auto kept = salvage (source, &result.valuesSeen);
    result.valuesKept = kept.size();
    const auto bad = sibling (live, ".bad");
    bad.deleteFile();
    source.moveFileTo (bad);
    if (settings != nullptr)
    {
        settings->getAllProperties() = kept;
        settings->setNeedsToBeSaved (! kept.getAllKeys().isEmpty());
        saveIfNeeded (*settings);
    }
    const char* cause = why == Refused::tooLarge        ? "zu groß"
                        : why == Refused::tooManyValues ? "mit zu vielen Werten"
                        : why == Refused::notSettings   ? "keine Einstellungsdatei"
                                                        : "beschädigt";
    juce::Logger::writeToLog (juce::String::fromUTF8 ("Einstellungsdatei ") + juce::String::fromUTF8 (cause) + ", beiseitegelegt als "
                              + bad.getFullPathName() + "; " + juce::String (result.valuesKept) + " von "
                              + juce::String (result.valuesSeen) + juce::String::fromUTF8 (" Einstellungen übernommen"));
    if (setAside != nullptr)
        *setAside = result;
    return Opened::setAside;
}

DelayedSave::DelayedSave (juce::PropertiesFile& f, Clock c) : file (f), clock (std::move (c))
{
    if (! clock)
        clock = [] { return juce::Time::getMillisecondCounterHiRes(); };
    file.addChangeListener (this);
}

DelayedSave::~DelayedSave() { file.removeChangeListener (this); }

void DelayedSave::changeListenerCallback (juce::ChangeBroadcaster*)
{
    lastChangeMs = clock();
    pending = true;
    if (! isTimerRunning())
        startTimer (50);
}

void DelayedSave::tick()
{
    if (pending && clock() - lastChangeMs >= delayMs)
        flush();
}

void DelayedSave::flush()
{
    stopTimer();
    pending = false;
    if (saveIfNeeded (file))
    {
        retrying = false;
        return;
    }
    // Told once (the log here, the screen through writeState), then tried again on the next
    // change or after retryMs, whichever comes first.
    if (! std::exchange (retrying, true))
        juce::Logger::writeToLog ("Einstellungsdatei nicht geschrieben: " + file.getFile().getFullPathName());
    pending = true;
    lastChangeMs = clock() + retryMs - delayMs;
    startTimer (250);
}
} // namespace settingsfile
