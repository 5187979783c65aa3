#pragma once

#include <juce_core/juce_core.h>

#include <string>

/** Visuals folders as a user's can grow: scene files and imported shader packages of 4096
    distinct names each (as many as a document may hold), in the visuals folder "VFX" of a
    program's data folder. */
namespace visualsfolders
{
/** A scene of 4096 distinct names, most of them its one layer's parameters (about 70 kB). */
inline std::string sceneText (int number)
{
    const auto n = std::to_string (number);
    std::string text = "{\"id\": \"scene-" + n + "\", \"name\": \"Szene " + n
                       + "\", \"layers\": [{\"opacity\": 1.0, \"visible\": true, \"instance\": {\"scriptId\": \"none\", \"params\": {";
    for (int i = 0; i < 4088; ++i)
        text += (i > 0 ? ",\"" : "\"") + std::string ("param_") + n + "_" + std::to_string (i) + "\":" + std::to_string ((i % 100) / 100.0);
    return text + "}}}]}";
}

/** A package description of 4096 distinct names, most in an object of its own. */
inline std::string studioText (int number)
{
    const auto n = std::to_string (number);
    std::string text = "{\"id\": \"0000" + n + "-aaaa-4bbb-8ccc-imported\", \"name\": \"Paket " + n + "\", \"scriptType\": \"generator\", \"extra\": {";
    for (int i = 0; i < 4092; ++i)
        text += (i > 0 ? ",\"" : "\"") + std::string ("key_") + n + "_" + std::to_string (i) + "\":" + std::to_string (i);
    return text + "}}";
}

/** Writes `scenes` scene files and `packages` imported packages into the visuals folder. */
inline bool write (const juce::File& visualsFolder, int scenes, int packages)
{
    const auto sceneFolder = visualsFolder.getChildFile ("Scenes");
    if (! sceneFolder.createDirectory())
        return false;
    for (int i = 0; i < scenes; ++i)
    {
        const auto text = sceneText (i);
        if (! sceneFolder.getChildFile ("scene-" + juce::String (i) + ".json").replaceWithData (text.data(), text.size()))
            return false;
    }
    for (int i = 0; i < packages; ++i)
    {
        const auto folder = visualsFolder.getChildFile ("ImportedScripts/Paket " + juce::String (i));
        const auto text = studioText (i);
        if (! folder.createDirectory() || ! folder.getChildFile ("studio.json").replaceWithData (text.data(), text.size())
            || ! folder.getChildFile ("visual.fs").replaceWithText ("/*{ \"INPUTS\": [] }*/\nvoid main() { gl_FragColor = vec4(0.0); }\n"))
            return false;
    }
    return true;
}
} // namespace visualsfolders
