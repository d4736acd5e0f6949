// The studio's exchange of visuals: packages (.vfxpack) and standard ISF shader files.

#include "settings/Localisation.h"
#include "vfx/editors/StudioFiles.h"
#include "vfx/editors/VfxStudioComponent.h"
#include "vfx/engine/io/VfxFiles.h"
#include "vfx/engine/package/VfxPackage.h"

namespace vfx
{
namespace
{
// Moves visuals between the repository and files the user picks. Each operation continues in a
// dialog callback, which captures the folder, text or target it needs by value, because a pointer
// from findScript may not survive until the answer. An empty path means the chooser was cancelled.
// Packages are handled as whole folders and need a rescan after import, while ISF files carry only
// the source text and enter through createVisualFromText. Outcomes are reported through
// showStatus.
constexpr const char* importFolderName = "ImportedScripts";
constexpr const char* packagePattern = "*.vfxpack";
constexpr const char* isfExportPattern = "*.fs";
constexpr const char* isfImportPattern = "*.fs;*.frag";
} // namespace

void VfxStudioComponent::showExportMenu()
{
    juce::PopupMenu menu;
    menu.addItem (1, tr ("Kelvo-VFX-Paket (.vfxpack)"));
    menu.addItem (2, tr ("Standard-ISF-Shader (.fs)"));
    // Choices other than 1 and 2 do nothing, which covers a menu closed without picking an entry.
    dialogs->showMenu (menu, &exportButton,
                       [this] (int choice)
                       {
                           if (choice == 1)
                               doExport();
                           else if (choice == 2)
                               doExportIsf();
                       });
}

void VfxStudioComponent::showImportMenu()
{
    juce::PopupMenu menu;
    menu.addItem (1, tr ("Kelvo-VFX-Paket (.vfxpack)"));
    menu.addItem (2, tr ("Standard-ISF-Shader (.fs/.frag)"));
    dialogs->showMenu (menu, &importButton,
                       [this] (int choice)
                       {
                           if (choice == 1)
                               doImport();
                           else if (choice == 2)
                               doImportIsf();
                       });
}

// Packs the visual's folder as it is on disk, so text in the editor that has not been saved is not
// part of the package.
void VfxStudioComponent::doExport()
{
    const auto* info = currentScriptId.isNotEmpty() ? repository->findScript (currentScriptId) : nullptr;
    if (info == nullptr || info->folder == juce::File())
        return;
    const auto folder = info->folder;
    dialogs->chooseFile ({ tr ("VFX-Paket exportieren"),
                           studio::proposedExportFile (info->name, studio::packageExtension), packagePattern,
                           true },
                         [this, folder] (juce::File chosen)
                         {
                             if (chosen.getFullPathName().isEmpty())
                                 return;
                             // An empty string means success; otherwise it is the message to show.
                             const auto error = exportVfxPack (folder, chosen);
                             showStatus (error.isNotEmpty() ? error : tr ("Exportiert"));
                         });
}

void VfxStudioComponent::doExportIsf()
{
    const auto* info = currentScriptId.isNotEmpty() ? repository->findScript (currentScriptId) : nullptr;
    if (info == nullptr)
        return;
    // Takes the repository's source, not the editor's text. Unlike the package export this needs
    // no folder.
    const auto text = info->source;
    dialogs->chooseFile (
        { tr ("ISF-Shader exportieren"), studio::proposedExportFile (info->name, studio::isfExtension),
          isfExportPattern, true },
        [this, text] (juce::File chosen)
        {
            if (chosen.getFullPathName().isEmpty())
                return;
            // Choosing "glow" gives "glow.fs", which differs from the choice and needs its own
            // question if it exists. Choosing "glow.fs" leaves the name unchanged and is written
            // directly.
            const auto target = studio::withIsfExtension (chosen);
            // The chooser asked about the name it returned, not about the one with ".fs" added.
            if (target != chosen && target.exists())
            {
                dialogs->askQuestion (tr ("ISF-Shader exportieren"),
                                      target.getFileName() + " " + tr ("existiert bereits. Ersetzen?"),
                                      tr ("Ersetzen"), tr ("Abbrechen"),
                                      [this, target, text] (int answer)
                                      {
                                          if (answer == 1)
                                              exportIsfTo (target, text);
                                      });
                // From here the answer decides; falling through would overwrite the file while the
                // question is still open.
                return;
            }
            exportIsfTo (target, text);
        });
}

void VfxStudioComponent::exportIsfTo (const juce::File& target, const juce::String& text)
{
    showStatus (studio::writeIsfFile (target, text) ? tr ("Als Standard-ISF exportiert")
                                                    : tr ("ISF-Export fehlgeschlagen"));
}

void VfxStudioComponent::doImport()
{
    dialogs->chooseFile ({ tr ("VFX-Paket importieren"), {}, packagePattern, false },
                         [this] (juce::File chosen)
                         {
                             if (chosen.getFullPathName().isEmpty())
                                 return;
                             juce::String imported;
                             // Unpacks into a subfolder of the repository's root, where the rescan
                             // below can find it, and within the studio's package limits.
                             const auto error =
                                 importVfxPack (chosen, repository->getRoot().getChildFile (importFolderName),
                                                imported, studioPackageLimits);
                             showStatus (error.isNotEmpty() ? error : tr ("Importiert"));
                             // The package was unpacked past the repository, which learns of the
                             // new folder only by rescanning; the list has to be refreshed after
                             // that, not before.
                             repository->rescan();
                             refreshList();
                         });
}

void VfxStudioComponent::doImportIsf()
{
    dialogs->chooseFile ({ tr ("ISF-Shader importieren"), {}, isfImportPattern, false },
                         [this] (juce::File chosen)
                         {
                             // Accepts only an existing regular file, so cancelling or picking a
                             // folder ends quietly.
                             if (chosen.getFullPathName().isNotEmpty() && chosen.existsAsFile())
                                 importIsfFile (chosen);
                         });
}

// Reads, validates, creates and selects, in that order. The read is capped at maxSourceBytes.
void VfxStudioComponent::importIsfFile (const juce::File& file)
{
    const auto text = files::readText (file, files::maxSourceBytes);
    if (!text)
    {
        showStatus (tr ("Datei nicht lesbar."));
        return;
    }
    // Checked before anything is created, so a refused text leaves no empty visual behind.
    const auto check = ScriptRepository::validateSource (*text);
    if (!check.ok)
    {
        showStatus (check.message);
        return;
    }
    const auto kind = studio::isfKind (isf::parseMetadata (*text));
    const auto made = createVisualFromText (kind, studio::isfImportName (file), *text, true);
    // createVisualFromText has already shown its message.
    if (!made.ok)
        return;
    currentScriptId = made.value;
    refreshList();
    selectById (made.value);
    showStatus (tr ("ISF importiert \xe2\x80\x93 kompatibel mit ISF-Hosts"));
}

// Works in two steps: createScript makes a visual from the template of its kind, then saveScript
// replaces its source. A failed result with an id therefore means the visual exists but still
// holds the template, and one without an id means there is none to select. importIsfFile goes by
// ok, restoreSnapshot by the id.
ScriptRepository::Result VfxStudioComponent::createVisualFromText (const juce::String& kind,
                                                                   const juce::String& name,
                                                                   const juce::String& text, bool tagIsf)
{
    const auto created = repository->createScript (kind, name);
    if (!created.ok)
    {
        showStatus (created.message);
        return created;
    }
    const auto* info = repository->findScript (created.value);
    if (info == nullptr)
        return {};
    // The repository's entry is const; changes are made on a copy and take effect through
    // saveScript.
    auto copy = *info;
    copy.source = text;
    // Avoids a second tag if the template already carries it.
    if (tagIsf && !copy.tags.contains (studio::isfTag))
        copy.tags.add (studio::isfTag);
    auto saved = repository->saveScript (copy);
    if (!saved.ok)
    {
        showStatus (saved.message);
        saved.value = created.value;
        return saved;
    }
    // A successful save may return no id; the one from createScript is then still valid, and
    // callers get a usable id either way.
    if (saved.value.isEmpty())
        saved.value = created.value;
    return saved;
}
} // namespace vfx
