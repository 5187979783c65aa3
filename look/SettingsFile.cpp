#include "look/SettingsFile.h"

#include "core/SafeXml.h"

#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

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
    const auto xml = safexml::parseFile (file, maxBytes);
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
    static const juce::Identifier valueTag ("VALUE"), nameAttribute ("name"), valueAttribute ("val");
    const auto& names = values.getAllKeys();
    const auto& texts = values.getAllValues();

    juce::XmlElement doc ("PROPERTIES");
    // Put in front, last first: adding at the end walks the whole list each time.
    for (int i = names.size(); --i >= 0;)
    {
        auto* e = new juce::XmlElement (valueTag);
        e->setAttribute (nameAttribute, names[i]);
        // As the framework's writer does, a value that is XML is kept as an element. Only
        // values that start like XML are parsed, by the gate, which takes time in proportion
        // to the value.
        auto element = texts[i].trimStart().startsWithChar ('<') ? safexml::parse (texts[i], maxBytes) : nullptr;
        if (element != nullptr)
            e->addChildElement (element.release());
        else
            e->setAttribute (valueAttribute, texts[i]);
        doc.prependChildElement (e);
    }
    juce::MemoryOutputStream out;
    doc.writeTo (out);
    return out.getMemoryBlock();
}

bool write (juce::PropertiesFile& file)
{
    if (writesDisabled.load())
        return false;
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
    if (! saveIfNeeded (file))
        juce::Logger::writeToLog ("Einstellungsdatei nicht geschrieben: " + file.getFile().getFullPathName());
}
} // namespace settingsfile
