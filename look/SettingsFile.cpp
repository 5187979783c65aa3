#include "look/SettingsFile.h"

#include "core/SafeXml.h"

#include <limits>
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

    /** The value in a form the framework's reader may parse again at a save, or nothing. */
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
} // namespace

std::optional<juce::StringPairArray> read (const juce::File& file)
{
    const auto xml = safexml::parseFile (file, maxBytes);
    if (xml == nullptr || ! xml->hasTagName ("PROPERTIES"))
        return std::nullopt;

    juce::StringPairArray values (false); // key names are case-sensitive, as the properties' own
    for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
    {
        const auto name = e->getStringAttribute ("name");
        if (name.isEmpty())
            continue;
        const auto* child = e->getFirstChildElement();
        const auto value = child != nullptr ? oneLine (*child) : e->getStringAttribute ("val");
        if (const auto kept = normalised (value))
            values.set (name, *kept);
        else
            juce::Logger::writeToLog ("Einstellung verworfen (kein lesbares XML): " + name);
    }
    return values;
}

bool replaceAll (juce::PropertiesFile& file, const juce::StringPairArray& values)
{
    const auto previous = file.getAllProperties();
    file.getAllProperties() = values;
    if (file.save())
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
} // namespace settingsfile
