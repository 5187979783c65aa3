// The studio's visual list and its commands.
#include "core/SafeImage.h"
#include "look/Localization.h"
#include "look/Tokens.h"
#include "vfx/engine/ScriptPackageIo.h"
#include "vfx/engine/ScriptPackageSecurity.h"
#include "vfx/studio/VfxStudioComponent.h"
#include "ui/picker/FolderPicker.h"
#include "look/WindowPlacement.h"

namespace vfx
{
namespace
{
// Shows the studio's visuals as a searchable list and carries out the user's commands on them,
// from creating and renaming to import and export. The rows are a snapshot of the repository's
// answer, taken by rebuildVisible, and currentId, not a row number, says which visual is open, so
// the selection survives sorting and filtering. Commands that need an answer open a dialog or
// picker and return at once; the work goes on in a callback that holds a SafePointer and does
// nothing once the studio is gone. Opening a visual ends in loadSource, which fills the editor,
// inspector and preview.
juce::String tr (const char* germanUtf8) { return i18n::Localization::get().translate (germanUtf8); }

/** The package's picture file: the description names a plain file in the package, anything
    else (a path, "..") falls back to "thumbnail.png". */
juce::File thumbnailFileOf (const VisualScript& script)
{
    const auto& name = script.thumbnail;
    // "cover.png" is taken as it is, while "", ".", "art/cover.png" and "a..b.png" give
    // "thumbnail.png". Both kinds of slash are refused on every platform, because a package may
    // come from another one.
    const bool plain = name.isNotEmpty() && name != "." && ! name.containsAnyOf ("/\\") && ! name.contains ("..");
    return script.packageDir.getChildFile (plain ? name : juce::String ("thumbnail.png"));
}
} // namespace

int VfxStudioComponent::getNumRows()
{
    return (int) rows.size();
}

void VfxStudioComponent::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // A list box may ask for row numbers past the last item while it fills the empty space below,
    // so the index is checked before it is used.
    if (row < 0 || row >= (int) rows.size())
        return;
    const auto& script = rows[(size_t) row];

    if (selected)
        g.fillAll (tokens::accentPrimary.withAlpha (0.22f));

    // The cache is keyed by the visual's id and not by row, so filtering and sorting leave it
    // valid. captureThumbnail erases an entry to have the picture read again at the next paint.
    auto cached = thumbnailCache.find (script.id);
    if (cached == thumbnailCache.end())
    {
        juce::Image image;
        const auto file = thumbnailFileOf (script);
        if (script.packageDir != juce::File() && file.existsAsFile())
            image = safeimage::loadFile (file);
        // Kept also when unreadable, so the file is read once per visual.
        cached = thumbnailCache.emplace (script.id, image).first;
    }

    // Without a picture the text starts at 8. With one it starts right of the square: a row 40
    // high has the picture from 3 to 37 and the text from 44.
    int x = 8;
    if (cached->second.isValid())
    {
        const auto square = juce::Rectangle<int> (3, 3, height - 6, height - 6).toFloat();
        g.drawImage (cached->second, square, juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination);
        x = height + 4;
    }

    g.setColour (tokens::textPrimary);
    g.setFont (14.0f);
    g.drawText (script.name, x, 2, width - x - 4, height / 2, juce::Justification::centredLeft, true);

    // The path elements are translated for display only; the script keeps the stored words.
    juce::StringArray shownPath;
    for (const auto& element : script.categoryPath)
        shownPath.add (i18n::Localization::get().translate (element));
    auto second = shownPath.joinIntoString (" / ");
    // A built-in visual under "Audio" and "Bars" reads "Audio / Bars  ·  Factory", and one without
    // a path just "Factory". The dot is given as UTF-8 bytes, so it has to pass through fromUTF8.
    if (script.builtIn)
        second += (second.isNotEmpty() ? juce::String::fromUTF8 ("  \xc2\xb7  ") : juce::String()) + "Factory";
    g.setColour (tokens::textSecondary);
    g.setFont (11.0f);
    g.drawText (second, x, height / 2, width - x - 4, height / 2 - 2, juce::Justification::centredLeft, true);
}

void VfxStudioComponent::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    // The row is selected before the menu opens, so that the menu belongs to the visual shown as
    // current.
    selectRow (row);
    if (e.mods.isRightButtonDown())
        showRowMenu (row);
}

void VfxStudioComponent::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    renameRow (row);
}

//==============================================================================
void VfxStudioComponent::rebuildVisible()
{
    // Replaces all rows, so row numbers and references into rows taken earlier must not be used
    // after this call. A search text of blanks only counts as no search.
    const auto query = searchField.getText().trim();
    rows = query.isNotEmpty() ? repository.search (query) : repository.sorted (ScriptRepository::SortOrder::Name);
    // The list box has to learn the new row count before a row can be selected in it.
    visualList.updateContent();

    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == currentId)
        {
            // Only the highlight moves here and loadSource is not called, so the editor keeps its
            // text. If the search hides the current visual, no row is highlighted and currentId
            // stays as it was.
            visualList.selectRow ((int) i, false, true);
            visualList.scrollToEnsureRowIsOnscreen ((int) i);
            break;
        }
    repaint();
}

void VfxStudioComponent::setCurrentRow (int row)
{
    // The row must be valid; the callers check that. currentId has to be set before loadSource,
    // which looks up the presets and mappings under it.
    currentId = rows[(size_t) row].id;
    visualList.selectRow (row, false, true);
    visualList.scrollToEnsureRowIsOnscreen (row);
    loadSource (rows[(size_t) row].source);
}

void VfxStudioComponent::selectRow (int row)
{
    // Out-of-range rows, such as -1, are ignored and leave the current visual open.
    if (row >= 0 && row < (int) rows.size())
        setCurrentRow (row);
}

void VfxStudioComponent::selectById (const juce::String& id)
{
    // Searches the visible rows only: an id hidden by the search field is not found and nothing
    // changes.
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == id)
        {
            selectRow ((int) i);
            return;
        }
}

void VfxStudioComponent::editScript (const juce::String& id)
{
    if (searchField.getText().isNotEmpty())
    {
        // The field is cleared without a notification, so the list is rebuilt by hand. This must
        // come before selectById, which could not find a visual that the old search still hides.
        searchField.setText ({}, juce::dontSendNotification);
        rebuildVisible();
    }
    selectById (id);
    editor.getCodeEditor().grabKeyboardFocus();
}

void VfxStudioComponent::showRowMenu (int row)
{
    if (row < 0 || row >= (int) rows.size())
        return;
    juce::PopupMenu menu;
    menu.addItem (1, tr ("Umbenennen"));
    menu.addItem (2, tr ("Duplizieren"));
    menu.addSeparator();
    menu.addItem (3, tr ("Löschen"));
    // The lambda keeps the id because a row number could point to another visual by the time an
    // item is chosen. Closing the menu without a choice gives 0, which matches no branch in
    // runRowMenuItem.
    menu.showMenuAsync (juce::PopupMenu::Options(),
                        [safe = juce::Component::SafePointer<VfxStudioComponent> (this), id = rows[(size_t) row].id] (int item)
                        {
                            if (safe != nullptr)
                                safe->runRowMenuItem (item, id);
                        });
}

void VfxStudioComponent::runRowMenuItem (int item, const juce::String& id)
{
    // The list may have changed while the menu was open.
    const auto it = std::find_if (rows.begin(), rows.end(), [&] (const VisualScript& s) { return s.id == id; });
    if (it == rows.end())
        return;
    // The numbers are those given to addItem in showRowMenu and have to change together with them.
    if (item == 1)
        renameRow ((int) std::distance (rows.begin(), it));
    else if (item == 2)
    {
        // duplicateCurrent takes its visual from currentId and not from an argument, so the menu's
        // id is put there first. deleteCurrent below works the same way.
        currentId = id;
        duplicateCurrent();
    }
    else if (item == 3)
    {
        currentId = id;
        deleteCurrent();
    }
}

void VfxStudioComponent::promptName (const juce::String& title, const juce::String& initial,
                                     std::function<void (juce::String)> callback)
{
    // Returns while the dialog is still open. The callback runs only for OK with a name left after
    // trimming: "  Rain " arrives as "Rain", while a blank name closes the dialog without any
    // effect. The window is owned by the lambda below from the moment it is answered.
    auto* window = new juce::AlertWindow (title, tr ("Name:"), juce::MessageBoxIconType::NoIcon, this);
    window->addTextEditor ("name", initial);
    window->addButton (tr ("OK"), 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton (tr ("Abbrechen"), 0, juce::KeyPress (juce::KeyPress::escapeKey));
    windowplacement::showModal (*window,
                             juce::ModalCallbackFunction::create (
                                 [window, callback = std::move (callback)] (int result)
                                 {
                                     const auto name = window->getTextEditorContents ("name").trim();
                                     // Deleted after the callback returns: the callback may
                                     // open the next dialog.
                                     std::unique_ptr<juce::AlertWindow> owned (window);
                                     if (result == 1 && name.isNotEmpty() && callback)
                                         callback (name);
                                 }),
                             false, "name");
}

void VfxStudioComponent::createNew()
{
    promptName (tr ("Neues Visual"), tr ("Neues Visual"),
                [safe = juce::Component::SafePointer<VfxStudioComponent> (this)] (juce::String name)
                {
                    if (safe != nullptr)
                        safe->createNamed (name);
                });
}

void VfxStudioComponent::createNamed (const juce::String& name)
{
    // The new visual starts from the "generator" template, and makeCurrent opens it or shows why
    // it could not be made.
    makeCurrent (repository.createFromTemplate ("generator", name));
}

bool VfxStudioComponent::makeCurrent (const ScriptRepository::Result& result, const juce::String& otherwise)
{
    // Shared ending of the commands that produce or change a visual. A failed result is shown here
    // and leaves currentId and the list alone; false tells the caller to stop without a message of
    // its own.
    if (! result.ok)
    {
        showMessage (result.error);
        return false;
    }
    // A successful result may come without an id; then the caller's fallback is used, as renameTo
    // does with the id it renamed.
    currentId = result.id.isNotEmpty() ? result.id : otherwise;
    // The rows must hold the new visual before selectById can find it and load its source.
    rebuildVisible();
    selectById (currentId);
    return true;
}

std::optional<VisualScript> VfxStudioComponent::packagedScript (const juce::String& id) const
{
    // Gives a visual only if it has a package folder; no id, an unknown id and a visual without a
    // folder all give nullopt. Export, mappings and thumbnails build file paths from packageDir
    // and so go through here.
    if (id.isEmpty())
        return std::nullopt;
    auto script = repository.find (id);
    if (! script || script->packageDir == juce::File())
        return std::nullopt;
    return script;
}

void VfxStudioComponent::renameRow (int row)
{
    if (row < 0 || row >= (int) rows.size())
        return;
    // This reference is good only until rows is rebuilt, which can happen while the dialog is
    // open. The lambda therefore copies the id and the read-only flag.
    const auto& script = rows[(size_t) row];
    promptName (tr ("Visual umbenennen"), script.name,
                [safe = juce::Component::SafePointer<VfxStudioComponent> (this), id = script.id,
                 readOnly = script.readOnly] (juce::String name)
                {
                    if (safe != nullptr)
                        safe->renameTo (id, readOnly, name);
                });
}

void VfxStudioComponent::renameTo (const juce::String& id, bool readOnly, const juce::String& name)
{
    if (readOnly)
    {
        // A factory visual stays as it is: the new name goes to an editable copy that takes
        // its place in the list.
        const auto result = repository.duplicate (id, name);
        // The factory visual is removed only once the copy exists, so a failed duplicate leaves it
        // in the list.
        if (result.ok)
            repository.deleteToTrash (id);
        if (! makeCurrent (result))
            return;
        showMessage (tr ("Als editierbare Kopie umbenannt."));
        return;
    }

    // The old id is passed as the fallback in case the repository reports success without naming
    // one.
    if (! makeCurrent (repository.rename (id, name), id))
        return;
    showMessage (tr ("Umbenannt."));
}

void VfxStudioComponent::duplicateCurrent()
{
    if (currentId.isEmpty())
        return;
    // The editor keeps its text: unsaved edits now belong to the copy.
    const auto result = repository.duplicate (currentId, {});
    // On success only currentId and the highlight move to the copy. makeCurrent would load the
    // stored source and so replace the editor's text. On failure the original stays current.
    if (result.ok)
        currentId = result.id;
    rebuildVisible();
}

void VfxStudioComponent::deleteCurrent()
{
    // Only asks the question; the removal itself happens in deleteConfirmed after the answer.
    if (currentId.isEmpty())
    {
        showMessage (tr ("Kein Visual ausgewählt."));
        return;
    }
    // Looked up in the repository and not in rows, since the search field may be hiding the
    // current visual.
    const auto script = repository.find (currentId);
    if (! script)
    {
        showMessage (tr ("Visual nicht gefunden."));
        return;
    }
    // For an own visual named "Rain" the question reads "Rain in den Papierkorb verschieben?". A
    // read-only one gets the wording that it will be hidden.
    const auto question = script->name + " "
                        + (script->readOnly ? tr ("aus der Bibliothek entfernen? (Factory-Visual, wird ausgeblendet)")
                                            : tr ("in den Papierkorb verschieben?"));
    auto* window = new juce::AlertWindow (tr ("Visual löschen"), question, juce::MessageBoxIconType::QuestionIcon, this);
    window->addButton (tr ("Löschen"), 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton (tr ("Abbrechen"), 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // Returns at once. The final false leaves deleting the window to the unique_ptr in the
    // callback; with true it would be deleted twice. The id is captured, so the answer applies to
    // the visual that was asked about even if another one has become current.
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [window, safe = juce::Component::SafePointer<VfxStudioComponent> (this), id = script->id,
                                  readOnly = script->readOnly] (int result)
                                 {
                                     std::unique_ptr<juce::AlertWindow> owned (window);
                                     if (result == 1 && safe != nullptr)
                                         safe->deleteConfirmed (id, readOnly);
                                 }),
                             false);
}

void VfxStudioComponent::deleteConfirmed (const juce::String& id, bool readOnly)
{
    const auto result = repository.deleteToTrash (id);
    if (! result.ok)
    {
        showMessage (result.error);
        return;
    }
    // Cleared before the rebuild: with an empty list no other row takes over, and currentId would
    // go on naming the deleted visual.
    if (currentId == id)
        currentId.clear();
    rebuildVisible();
    // The first row is opened whichever visual was current before, and its source replaces the
    // editor's text.
    if (! rows.empty())
        setCurrentRow (0);
    showMessage (readOnly ? tr ("Factory-Visual ausgeblendet.") : tr ("Visual in den Papierkorb verschoben."));
}

void VfxStudioComponent::doImport()
{
    filepicker::openFile (tr ("VFX-Paket importieren"), juce::File::getSpecialLocation (juce::File::userHomeDirectory), "*.vfxpack",
                          [safe = juce::Component::SafePointer<VfxStudioComponent> (this)] (const juce::File& chosen)
                          {
                              // An empty File means that nothing was chosen.
                              if (safe != nullptr && chosen != juce::File())
                                  safe->importPackageFile (chosen);
                          });
}

void VfxStudioComponent::importPackageFile (const juce::File& file)
{
    // Bounds handed to the import: 200 entries, 64 MiB in total and 32 MiB for a single file. The
    // largest product, 67108864, still fits an int.
    scripts::security::ImportLimits limits;
    limits.maxEntries = 200;
    limits.maxTotalBytes = 64 * 1024 * 1024;
    limits.maxFileBytes = 32 * 1024 * 1024;
    juce::File created;
    const auto result = scripts::io::importPackage (file, ScriptRepository::dir (repository.root, "ImportedScripts"), created, limits);
    showMessage (result.wasOk() ? tr ("Importiert") : result.getErrorMessage());
    // The repository rereads its folders before the rows are taken from it. This also runs after a
    // failed import, and the current visual stays open in both cases.
    repository.refresh();
    rebuildVisible();
}

juce::String VfxStudioComponent::exportFileName (const juce::String& visualName)
{
    // Space, slash and backslash each become an underscore, so "Blue Sky/2" gives
    // "Blue_Sky_2.vfxpack" and the name cannot turn into a path with subfolders.
    return visualName.replaceCharacters (" /\\", "___") + ".vfxpack";
}

void VfxStudioComponent::doExport()
{
    const auto script = packagedScript (currentId);
    if (! script)
        return;
    const auto proposed = juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile (exportFileName (script->name));
    // The folder is captured now, so the export takes the visual that was current when the picker
    // opened.
    filepicker::saveFile (tr ("VFX-Paket exportieren"), proposed, "*.vfxpack",
                          [safe = juce::Component::SafePointer<VfxStudioComponent> (this), folder = script->packageDir] (const juce::File& chosen)
                          {
                              if (safe != nullptr && chosen != juce::File())
                                  safe->exportPackageTo (folder, chosen);
                          });
}

void VfxStudioComponent::exportPackageTo (const juce::File& packageFolder, const juce::File& target)
{
    // Works from the package folder on disk; text that is only in the editor is not part of the
    // export.
    const auto result = scripts::io::exportPackage (packageFolder, target);
    showMessage (result.wasOk() ? tr ("Exportiert") : result.getErrorMessage());
}
} // namespace vfx
