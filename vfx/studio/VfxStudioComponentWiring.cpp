// How the studio's editor, inspector and mapping panel reach the preview and the engine.
#include "look/Localization.h"
#include "vfx/engine/Isf.h"
#include "vfx/engine/VfxEngine.h"
#include "vfx/studio/VfxStudioComponent.h"

#include "core/BoundedJson.h"

namespace vfx
{
namespace
{
// Carries the editor's text and the inspector's values to the preview and the engine, and compile
// results back to the editor. loadSource does this for a visual just opened and handleCompile for
// edited text; both parse the header, scan the literals and call rebuildPreview. That method
// combines the source, the control values, the mappings and the audio requests into what the
// preview and the engine receive. pushDiagnosticsToEditor reports the outcome when it has changed.
// Mappings are kept in a file in the visual's package folder.
juce::String tr (const char* germanUtf8) { return i18n::Localization::get().translate (germanUtf8); }

// Index 3 gives "_ka3". Declaration, override, mapping and engine value all take the name from
// here, since they find each other only by name.
juce::String audioUniformName (int constantIndex) { return "_ka" + juce::String (constantIndex); }
} // namespace

void VfxStudioComponent::loadSource (const juce::String& source)
{
    editor.setSource (source);
    lastDiagnosticsKey.clear();
    // The requests name literals by index in the previous source; kept on, they would drive
    // unrelated numbers in this one.
    audioRequests.clear();
    const auto meta = isf::parse (source);
    parseError = meta.ok ? juce::String() : meta.error;
    inspector.setScript (meta);
    refreshPresets();
    refreshCodeConstants (source);
    mappingPanel.setAvailableParams (floatParamNames (source));
    // Loaded under currentId, which setCurrentRow sets beforehand, and before rebuildPreview,
    // which passes them on.
    mappings = loadMappingsFor (currentId);
    mappingPanel.setMappings (mappings);
    rebuildPreview();
}

void VfxStudioComponent::handleCompile (const juce::String& text)
{
    const auto meta = isf::parse (text);
    parseError = meta.ok ? juce::String() : meta.error;
    // Unlike setScript in loadSource, this keeps the values the user has set, because it is still
    // the same visual.
    inspector.updateScriptPreservingValues (meta);
    // Has to come before rebuildPreview, which builds its source from constantsSource and not from
    // the editor.
    refreshCodeConstants (text);
    rebuildPreview();
    mappingPanel.setAvailableParams (floatParamNames (text));
    // Every request is answered, also when the text is the one already compiled (nothing
    // new compiles then): the editor leaves "compiling" with the outcome at hand.
    lastDiagnosticsKey.clear();
}

void VfxStudioComponent::refreshCodeConstants (const juce::String& source)
{
    // These three members belong together: constants holds places in constantsSource, and
    // constantValues has the value for the same index. The inspector must be given the new
    // literals before its values are read.
    constantsSource = source;
    constants = constscan::scan (source);
    inspector.setCodeConstants (constants);
    constantValues = inspector.constantValues();
}

juce::StringArray VfxStudioComponent::floatParamNames (const juce::String& source) const
{
    juce::StringArray names;
    // Only inputs that hold a single number are offered as mapping targets.
    for (const auto& input : isf::parse (source).inputs)
        if (input.type == isf::InputType::Long || input.type == isf::InputType::Float)
            names.add (input.name);
    return names;
}

void VfxStudioComponent::refreshPresets()
{
    // Without a current visual an empty list is set, which removes the presets of the one before.
    inspector.setPresets (currentId.isNotEmpty() ? repository.listPresets (currentId) : std::vector<VisualPreset>());
}

void VfxStudioComponent::rebuildPreview()
{
    const auto constantCount = (int) constants.size();
    const auto valueCount = (int) constantValues.size();

    // Literals that follow audio become uniforms "_ka<index>", declared after the header.
    std::vector<juce::String> names;
    juce::StringArray declarations;
    // Requests whose index lies outside the present literals are skipped. With 5 literals and a
    // request for index 2, names gets 5 entries of which only the third, "_ka2", is filled;
    // without such requests it stays empty.
    for (const auto& r : audioRequests)
        if (r.isConstant && r.constantIndex >= 0 && r.constantIndex < constantCount)
        {
            names.resize ((size_t) constantCount);
            names[(size_t) r.constantIndex] = audioUniformName (r.constantIndex);
        }
    // Runs over the slots and not over the requests, so two requests for the same literal still
    // give one declaration; a second one would not compile.
    for (int j = (int) names.size(); j-- > 0;)
        if (names[(size_t) j].isNotEmpty())
            declarations.add ("uniform float " + names[(size_t) j] + ";");

    // An unchanged literal keeps its text (a hash constant like 43758.5453123 would lose
    // digits if reprinted).
    auto source = constants.empty() ? constantsSource : constscan::patch (constantsSource, constants, constantValues, names);
    // Records the lines added to the source, which the editor's text does not have; the preview
    // receives it together with the source.
    InsertedLines inserted;
    if (! declarations.isEmpty())
        source = InsertedLines::insertAfterHeader (source, "\n" + declarations.joinIntoString ("\n") + "\n", inserted);

    // Each audio uniform starts from the literal's present value, so the shader looks unchanged
    // while the audio is silent.
    auto overrides = uniforms;
    for (const auto& r : audioRequests)
        if (r.isConstant && r.constantIndex >= 0 && r.constantIndex < valueCount)
            overrides.push_back ({ audioUniformName (r.constantIndex), 1, false,
                                   { (float) constantValues[(size_t) r.constantIndex], 0.0f, 0.0f, 0.0f } });

    // Works on a copy, so the mappings made from audio requests do not end up among the visual's
    // own.
    auto list = mappings;
    for (const auto& r : audioRequests)
    {
        Mapping m;
        m.source = r.source;
        m.target = r.isConstant ? audioUniformName (r.constantIndex) : r.target;
        m.inMin = 0.0f;
        m.inMax = 1.0f;
        m.outMin = 0.0f;
        // A range of 2.0 and an amount of 0.25 give 0.5: a source at 1 adds 0.5 to the control, so
        // a literal of 3.0 moves between 3.0 and 3.5.
        m.outMax = (float) (r.range * r.amount);
        m.curve = 0;
        m.invert = false;
        m.attackMs = 5.0f;
        m.releaseMs = 120.0f;
        m.threshold = 0.0f;
        m.gate = false;
        m.quantizeSteps = 0.0f;
        m.mode = 1; // added to the control's own value
        m.active = true;
        m.lfoRateHz = 1.0f;
        m.lfoSync = 0;
        list.push_back (m);
    }

    // The source is handed over only when its text has changed, which spares a compile. Overrides
    // and mappings are passed each time, because they can change while the text stays the same.
    if (source != lastPreviewSource)
    {
        preview.setShaderSource (source, inserted);
        lastPreviewSource = source;
    }
    preview.setParameterOverrides (overrides);
    preview.setMappings (list);

    // The engine keeps its live state by visual id, so without a current visual only the preview
    // is updated.
    if (currentId.isEmpty())
        return;
    auto values = inspector.currentValues();
    // The engine gets the same source with the "_ka" uniforms and therefore needs their base
    // values as well.
    if (auto* object = values.getDynamicObject())
        for (const auto& r : audioRequests)
            if (r.isConstant && r.constantIndex >= 0 && r.constantIndex < valueCount)
                object->setProperty (audioUniformName (r.constantIndex), constantValues[(size_t) r.constantIndex]);
    engine.setLiveShaderState (currentId, source, values, list);
}

void VfxStudioComponent::pushDiagnosticsToEditor()
{
    // The compile count is part of the key: a compile that ends as the one before (the same
    // error again) still settles the editor's "compiling" state.
    if (parseError.isEmpty() && preview.sourceProgram.load() == 0)
        return; // the text handed over last has not compiled yet: its outcome is still to come
    const auto list = preview.getDiagnostics();
    // Compile number 7 without messages gives "ok|7||". An equal key means that the editor already
    // shows this outcome; loadSource and handleCompile clear the stored key to force a new report.
    juce::String key = lastCompileOk() ? "ok|" : "err|";
    key << preview.compiles.load() << "|" << parseError << "|";
    for (const auto& d : list)
        key << d.line << ":" << d.message << "|";
    if (key == lastDiagnosticsKey)
        return;
    lastDiagnosticsKey = key;

    std::vector<EditorDiagnostic> shown;
    shown.reserve (list.size() + 1);
    if (parseError.isNotEmpty())
        shown.push_back ({ 1, 1, "ISF: " + parseError, true });
    else
        for (const auto& d : list)
            shown.push_back ({ d.line, juce::jmax (1, d.column), d.message, d.isError });
    editor.setDiagnostics (shown);
}

bool VfxStudioComponent::lastCompileOk() const
{
    // A header error counts as failure even if the shader compiled. Of the program states, -1 is a
    // failure, while 0 means that the outcome is still to come.
    return preview.shaderOk.load() && preview.sourceProgram.load() != -1 && parseError.isEmpty();
}

std::vector<Mapping> VfxStudioComponent::loadMappingsFor (const juce::String& id) const
{
    std::vector<Mapping> list;
    // A visual without a package folder, a missing file and content that is not an array all give
    // an empty list, so the visual still opens.
    const auto script = packagedScript (id);
    if (! script)
        return list;
    const auto file = script->packageDir.getChildFile ("mappings.json");
    if (! file.existsAsFile())
        return list;
    const auto parsed = boundedjson::parseFile (file);
    if (const auto* array = parsed.getArray())
        for (const auto& v : *array)
            list.push_back (Mapping::fromVar (v));
    return list;
}

void VfxStudioComponent::saveMappings (const std::vector<Mapping>& list)
{
    // A visual without a package folder has no place for the file, so its mappings are not stored.
    const auto script = packagedScript (currentId);
    if (! script)
        return;
    juce::Array<juce::var> array;
    for (const auto& m : list)
        array.add (m.toVar());
    const auto file = script->packageDir.getChildFile ("mappings.json");
    // Written over several lines with up to 15 decimal places, so values survive the way through
    // text. A failure goes to the log only.
    if (! ScriptRepository::writeText (file, juce::JSON::toString (juce::var (array), false, 15)))
        juce::Logger::writeToLog ("VFX: Mappings nicht gespeichert: " + file.getFullPathName());
}

void VfxStudioComponent::captureThumbnail()
{
    const auto script = packagedScript (currentId);
    if (! script)
        return;
    // Written under the name thumbnailFileOf falls back to. The id is captured because another
    // visual may be current when the picture is done.
    preview.requestThumbnail (script->packageDir.getChildFile ("thumbnail.png"), 256,
                              [safe = juce::Component::SafePointer<VfxStudioComponent> (this), id = currentId] (bool ok)
                              {
                                  if (safe == nullptr)
                                      return;
                                  // Drops the cached picture, or the empty one remembered for a
                                  // missing file, so that the next paint reads from disk.
                                  safe->thumbnailCache.erase (id);
                                  safe->visualList.repaint();
                                  safe->showMessage (ok ? tr ("Thumbnail gespeichert") : tr ("Thumbnail fehlgeschlagen"));
                              });
}
} // namespace vfx
