#include "look/SettingsFile.h"

#include "core/SafeXml.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace settingsfile
{
namespace
{
    /** An element as text on one line, without a header. Not the framework's single-line
        format: its writer passes a null line end to strlen for an element that follows text
        and holds elements itself. */
    juce::String oneLine (const juce::XmlElement& element)
    {
        auto format = juce::XmlElement::TextFormat().withoutHeader();
        format.newLineChars = "";
        format.lineWrapLength = std::numeric_limits<int>::max();
        return element.toString (format);
    }

    /** The value as the gate reads it, or nothing: the writer keeps a value that starts like
        XML as an element when the gate reads it. */
    std::optional<juce::String> normalised (const juce::String& value)
    {
        if (! value.trimStart().startsWithChar ('<'))
            return value;
        const auto xml = safexml::parse (value.toRawUTF8(), value.getNumBytesAsUTF8(), maxBytes);
        if (xml == nullptr)
            return std::nullopt;
        return oneLine (*xml);
    }

    juce::File sibling (const juce::File& file, const char* suffix) { return file.getSiblingFile (file.getFileName() + suffix); }

    std::atomic<bool> writesDisabled { false };

    /** Characters the framework's writer keeps as they are; it escapes every other one. */
    bool keptAsIs (juce::juce_wchar c)
    {
        static constexpr const char* punctuation = " .,;:-()_+=?!$#@[]/|*%~{}'\\";
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || (c > 0 && c < 128 && std::strchr (punctuation, (int) c) != nullptr);
    }

    /** Appends text as an attribute value, escaped as the framework's writer does it. */
    void escape (std::string& out, const juce::String& text)
    {
        for (auto t = text.getCharPointer();;)
        {
            const auto c = t.getAndAdvance();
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
                default:
                {
                    char digits[16];
                    const auto end = std::to_chars (digits, digits + sizeof (digits), (std::uint32_t) c).ptr;
                    out += "&#";
                    out.append (digits, end);
                    out += ';';
                }
            }
        }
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
    if (file.getSize() > (juce::int64) maxBytes)
        return refuse (Refused::tooLarge);
    juce::MemoryBlock bytes;
    if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
        return refuse (Refused::notSettings);
    // Counted in the bytes before anything is built: a file of more values than allowed has
    // at least as many of these.
    const std::string_view text (static_cast<const char*> (bytes.getData()), bytes.getSize());
    int tags = 0;
    for (auto at = text.find ("<VALUE"); at != std::string_view::npos && tags <= maxValues; at = text.find ("<VALUE", at + 6))
        ++tags;
    if (tags > maxValues)
        return refuse (Refused::tooLarge);
    const auto xml = safexml::parse (bytes.getData(), bytes.getSize(), maxBytes);
    if (xml == nullptr || ! xml->hasTagName ("PROPERTIES"))
        return refuse (Refused::notSettings);
    if (xml->getNumChildElements() > maxValues)
        return refuse (Refused::tooLarge);

    // A name given twice keeps its last value, as the framework's reader does. Collected in
    // a map: setting them one by one searches all names before each.
    std::map<juce::String, juce::String> collected;
    for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
    {
        const auto name = e->getStringAttribute ("name");
        if (name.isEmpty())
            continue;
        const auto* child = e->getFirstChildElement();
        const auto value = child != nullptr ? oneLine (*child) : e->getStringAttribute ("val");
        if (auto kept = normalised (value))
            collected[name] = std::move (*kept);
        else
            juce::Logger::writeToLog ("Einstellung verworfen (kein lesbares XML): " + name);
    }
    juce::StringPairArray values (false); // key names are case-sensitive, as the properties' own
    values.addMap (collected);
    return values;
}

juce::MemoryBlock format (const juce::StringPairArray& values)
{
    const auto& names = values.getAllKeys();
    const auto& texts = values.getAllValues();
    std::size_t expected = 64;
    for (int i = 0; i < names.size(); ++i)
        expected += (std::size_t) names[i].getNumBytesAsUTF8() + (std::size_t) texts[i].getNumBytesAsUTF8() + 32;

    std::string out;
    out.reserve (expected);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES";
    if (names.isEmpty())
    {
        out += "/>\r\n";
        return juce::MemoryBlock (out.data(), out.size());
    }
    out += ">";
    for (int i = 0; i < names.size(); ++i)
    {
        // As the framework's writer does, a value that is XML is kept as an element. Only
        // values that start like XML are parsed, by the gate, in time proportional to them.
        if (texts[i].trimStart().startsWithChar ('<'))
            if (auto element = safexml::parse (texts[i], maxBytes))
            {
                out += elementValue (names[i], std::move (element));
                continue;
            }
        out += "\r\n  <VALUE name=\"";
        const auto nameStart = out.size();
        escape (out, names[i]);
        // The framework's writer starts a new line before an attribute once those before it
        // on the line take more than 60 bytes, indented under the first.
        const auto lineLength = out.size() - nameStart + 8;
        out += lineLength > 60 ? "\"\r\n         val=\"" : "\" val=\"";
        escape (out, texts[i]);
        out += "\"/>";
    }
    out += "\r\n</PROPERTIES>\r\n";
    return juce::MemoryBlock (out.data(), out.size());
}

namespace
{
    std::atomic<bool> lastFailed { false };

    /** The writer's half of write(): true when the file is on disk. */
    bool writeNow (juce::PropertiesFile& file)
    {
        juce::MemoryBlock text;
        {
            const juce::ScopedLock hold (file.getLock());
            text = format (file.getAllProperties());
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
    const bool written = writeNow (file);
    if (lastFailed.exchange (! written) == written)
        writeState().sendChangeMessage();
    return written;
}

bool lastWriteFailed() noexcept { return lastFailed.load(); }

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

Opened openUserSettings (juce::ApplicationProperties& properties)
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
    auto values = read (source);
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

    const auto bad = sibling (live, ".bad");
    bad.deleteFile();
    source.moveFileTo (bad);
    if (settings != nullptr)
        settings->clear();
    juce::Logger::writeToLog (juce::String::fromUTF8 ("Einstellungsdatei beschädigt, beiseitegelegt als ") + bad.getFullPathName()
                              + "; Start mit Standardeinstellungen");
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
