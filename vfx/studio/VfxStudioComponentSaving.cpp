// The studio's saving and crash recovery.
#include "look/Localization.h"
#include "vfx/engine/Isf.h"
#include "vfx/engine/SourceText.h"
#include "vfx/studio/VfxStudioComponent.h"

#include "core/SafeText.h"

namespace vfx
{
namespace
{
// Stores the editor's text in the repository and keeps a recovery copy of unsaved text on disk for
// the next start. An ordinary save first writes the inspector's values into the source, then
// stores it under currentId and deletes the recovery copy. recoverySnapshot, driven by a regular
// tick, writes that copy while the text differs from the stored source; offerRecovery finds it
// later and asks, and restoreRecovery puts it back into the editor. The flag recoveryQuestionOpen
// keeps snapshots from replacing a copy that still waits for an answer.
juce::String tr (const char* germanUtf8) { return i18n::Localization::get().translate (germanUtf8); }

constexpr int snapshotEveryTicks = 40; // 5 s at 8 Hz
constexpr int restoreAnswer = 1, discardAnswer = 2;

bool writePlain (const juce::File& file, const juce::String& text)
{
    // Written without UTF-16 and without a byte order mark, and with "\n" on every platform,
    // because offerRecovery splits the file at its first "\n".
    return file.replaceWithText (text, false, false, "\n");
}
} // namespace

juce::File VfxStudioComponent::recoveryFile() const
{
    // Without a recovery directory this is an empty File, and offerRecovery then has nothing to
    // offer.
    return crashRecoveryDir != nullptr ? crashRecoveryDir->getChildFile ("editor.json") : juce::File();
}

juce::String VfxStudioComponent::bakeConstants (const juce::String& source) const
{
    auto out = isf::bakeDefaults (source, inspector.currentValues());
    // Literal values belong to the text they were scanned from; after an uncompiled edit
    // the positions would be wrong.
    if (! constants.empty() && source == constantsSource)
    {
        // Baking the defaults can change the length of the text and shift the literals, so they
        // are located again. The values are matched by index: if the count differs, say 5 literals
        // before and 6 now, the literals are left as they are.
        const auto rescanned = constscan::scan (out);
        if (rescanned.size() == constants.size())
            out = constscan::patch (out, rescanned, constantValues);
    }
    return out;
}

bool VfxStudioComponent::saveCurrent (const juce::String& source)
{
    // Returns false without a message if there is no current visual or the repository does not
    // know it; only an error from saving is shown.
    if (currentId.isEmpty())
        return false;
    auto script = repository.find (currentId);
    if (! script)
        return false;
    script->source = source;
    const auto result = repository.save (*script);
    if (! result.ok)
    {
        showMessage (result.error);
        return false;
    }
    // Saving may yield another id; currentId follows it, so that the next save goes to the same
    // visual.
    if (result.id.isNotEmpty())
        currentId = result.id;
    editor.setStatus (VfxShaderEditor::Status::Saved);
    // Deleted only after the repository has accepted the text; a failed save keeps the recovery
    // copy.
    if (crashRecoveryDir != nullptr)
        recoveryFile().deleteFile();
    rebuildVisible();
    return true;
}

void VfxStudioComponent::handleSave (const juce::String& text)
{
    if (currentId.isEmpty())
    {
        showMessage (tr ("Kein Visual ausgewählt – erst ein Visual anlegen."));
        return;
    }
    const auto baked = bakeConstants (text);
    // The editor has to show what gets stored, or the next snapshot would take the two as
    // different. The baked text can have its literals at new positions, so they are scanned again
    // before the preview is rebuilt.
    if (baked != text)
    {
        editor.setSource (baked);
        refreshCodeConstants (baked);
        rebuildPreview();
    }
    if (saveCurrent (baked))
        showMessage (tr ("Gespeichert (Reglerwerte in den Code übernommen)."));
}

void VfxStudioComponent::handleSaveAs (const juce::String& text)
{
    if (currentId.isEmpty())
    {
        showMessage (tr ("Kein Visual ausgewählt."));
        return;
    }
    const auto script = repository.find (currentId);
    const auto proposed = (script ? script->name : juce::String ("Visual")) + " " + tr ("Kopie");
    // The text is captured with the command, so the copy gets what the editor held then and not
    // what it holds when the name is confirmed.
    promptName (tr ("Speichern unter"), proposed,
                [safe = juce::Component::SafePointer<VfxStudioComponent> (this), text] (juce::String name)
                {
                    if (safe != nullptr)
                        safe->saveAsNamed (text, name);
                });
}

void VfxStudioComponent::saveAsNamed (const juce::String& text, const juce::String& name)
{
    if (! makeCurrent (repository.duplicate (currentId, name)))
        return;
    // The copy takes the editor's text; the visual it was copied from keeps what it stored.
    editor.setSource (text);
    // makeCurrent has loaded the source stored with the copy, so literals and preview are brought
    // to this text too. It is then saved as typed, without the baking that handleSave does.
    refreshCodeConstants (text);
    rebuildPreview();
    saveCurrent (text);
    showMessage (tr ("Als neues Visual gespeichert."));
}

//==============================================================================
void VfxStudioComponent::recoverySnapshot()
{
    // Counts first and tests then, so the first snapshot comes at the 40th call and not at the
    // first.
    if (++tickCount % snapshotEveryTicks != 0)
        return;
    // The copy on offer is the user's until answered; the editor does not hold it meanwhile.
    if (recoveryQuestionOpen)
        return;

    const auto text = editor.getSource();
    const auto file = recoveryFile();
    // Text equal to the stored source needs no recovery, so an older copy is removed. With no
    // known current visual the comparison is skipped and the text is kept.
    if (const auto script = repository.find (currentId); script && normSource (text) == normSource (script->source))
    {
        file.deleteFile();
        return;
    }

    // The first line is the visual's id and the rest is the source; despite its name the file is
    // not JSON. Without a current visual it starts with an empty line.
    const auto content = currentId + "\n" + text.removeCharacters ("\r");
    const auto temp = file.getSiblingFile ("editor.json.tmp");
    file.getParentDirectory().createDirectory();
    temp.deleteFile();
    // The old copy is deleted only when the new one is complete in the temporary file, so a crash
    // during writing does not cost both. If writing or moving fails, the text is written directly
    // to its place below.
    if (writePlain (temp, content))
    {
        file.deleteFile();
        if (temp.moveFileTo (file))
            return;
    }
    temp.deleteFile();
    writePlain (file, content); // a failure is tried again at the next snapshot
}

void VfxStudioComponent::offerRecovery()
{
    const auto file = recoveryFile();
    if (crashRecoveryDir == nullptr || ! file.existsAsFile())
        return;

    const auto all = safetext::readFile (file).value_or (juce::String());
    const auto split = all.indexOfChar ('\n');
    // An unreadable or empty file has no line break and is dropped. A break at position 0 is
    // valid: it is text that had no current visual.
    if (split < 0)
    {
        file.deleteFile();
        return;
    }
    const auto id = all.substring (0, split);
    const auto code = all.substring (split + 1);
    if (const auto script = repository.find (id); script && normSource (code) == normSource (script->source))
    {
        file.deleteFile();
        return;
    }

    auto* window = new juce::AlertWindow (tr ("Wiederherstellung"), tr ("Es gibt nicht gespeicherte Shader-Änderungen. Wiederherstellen?"),
                                          juce::MessageBoxIconType::QuestionIcon, this);
    // 0 is no answer: the question was closed without one, as a quit closes every question.
    window->addButton (tr ("Wiederherstellen"), restoreAnswer, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton (tr ("Verwerfen"), discardAnswer, juce::KeyPress (juce::KeyPress::escapeKey));
    // Set before the question opens and reset in its callback; recoverySnapshot writes nothing in
    // between.
    recoveryQuestionOpen = true;
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [window, safe = juce::Component::SafePointer<VfxStudioComponent> (this), id, code, file] (int result)
                                 {
                                     std::unique_ptr<juce::AlertWindow> owned (window);
                                     // The file is captured by value, so discarding deletes it
                                     // even when the studio is gone, while restoring needs the
                                     // studio.
                                     if (safe != nullptr)
                                         safe->recoveryQuestionOpen = false;
                                     // Text that found no place, or no answer, stays in the file for the next studio.
                                     if (result == discardAnswer || (result == restoreAnswer && safe != nullptr && safe->restoreRecovery (id, code)))
                                         file.deleteFile();
                                 }),
                             false);
}

bool VfxStudioComponent::restoreRecovery (const juce::String& id, const juce::String& code)
{
    // For a visual that still exists, selecting it loads the stored source first and the recovered
    // text replaces it below. It stays unsaved, so the user can still decide against it.
    if (repository.find (id))
        selectById (id);
    else
    {
        // The visual is gone: the text goes into a new visual of its own, so that saving does
        // not overwrite whichever visual happens to be current.
        const auto created = repository.createFromTemplate ("generator", tr ("Wiederhergestelltes Visual"));
        // Returning false makes the caller keep the recovery file.
        if (! created.ok)
        {
            showMessage (created.error);
            return false;
        }
        // saveCurrent writes to whatever currentId names, so the new visual has to be current
        // before the text is stored.
        currentId = created.id;
        rebuildVisible();
        selectById (created.id);
        saveCurrent (code);
    }
    // Must follow the selection above, which puts a stored source into the editor.
    editor.setSource (code);
    refreshCodeConstants (code);
    rebuildPreview();
    showMessage (tr ("Wiederhergestellt."));
    return true;
}
} // namespace vfx
