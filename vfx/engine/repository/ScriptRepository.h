#pragma once

// The store of visuals. Each visual is a folder (visual.fs, studio.json, presets, revisions)
// under one of the root's FactoryScripts, UserScripts, ImportedScripts or Trash folders. The
// repository writes the factory visuals at every construction, keeps the list of visible
// visuals in memory, and performs every write to these folders (atomic saves with revisions,
// copies, renames, trash, presets). Message thread only; listeners hear of every successful
// change through the change broadcaster, asynchronously.

#include "vfx/engine/io/FileOperations.h"
#include "vfx/engine/repository/PresetInfo.h"
#include "vfx/engine/repository/ScriptInfo.h"

#include <juce_events/juce_events.h>

#include <optional>
#include <vector>

namespace vfx
{
class ScriptRepository : public juce::ChangeBroadcaster
{
public:
    struct Result
    {
        bool ok = false;
        juce::String message; // German, untranslated; empty on success
        juce::String value;   // the id concerned; empty on failure
    };

    // Revisions kept per visual.
    static constexpr int maxRevisions = 20;
    // Folder names made from visual names: cut to this length first (keeping a short extension),
    // then to the final length.
    static constexpr int maxSafeNameLength = 128;
    static constexpr int maxFolderNameLength = 120;

    explicit ScriptRepository (const juce::File& root);
    // factoryResource: the factory visuals' JSON in place of the program's embedded one.
    ScriptRepository (const juce::File& root, FileOperations& fileOperations,
                      std::optional<juce::String> factoryResource = std::nullopt);
    ~ScriptRepository() override;

    // Rebuilds the list and the trash from disk and broadcasts a change.
    void rescan();

    // Copies, sorted by name without regard to case.
    std::vector<ScriptInfo> getScripts() const;
    std::vector<ScriptInfo> search (const juce::String& query) const;

    // Valid until the list next changes.
    const ScriptInfo* findScript (const juce::String& id) const;
    ScriptInfo* findScript (const juce::String& id);
    std::optional<ScriptInfo> getScript (const juce::String& id) const;

    // Writing (each broadcasts a change when it succeeds).
    static Result validateSource (const juce::String& source);
    // Writes the visual's folder atomically, with a revision of the old source when asked;
    // does not touch the list and does not broadcast.
    Result writePackage (const ScriptInfo& info, bool makeRevision);
    juce::Array<int> listRevisions (const juce::String& id) const;
    Result createScript (const juce::String& scriptType, const juce::String& name);
    Result saveScript (ScriptInfo& info);
    Result duplicateScript (const juce::String& id, const juce::String& newName);
    Result renameScript (const juce::String& id, const juce::String& newName);
    Result setCategoryPath (const juce::String& id, const juce::StringArray& path);
    Result moveToTrash (const juce::String& id);
    std::vector<PresetInfo> listPresets (const juce::String& id) const;
    Result savePreset (const juce::String& id, PresetInfo& preset);
    Result deletePreset (const juce::String& id, const juce::String& presetId);

    static juce::String safeFolderName (const juce::String& name);
    // The first of parent/safe(name), parent/safe(name) + " 2", " 3", ... that does not exist.
    static juce::File uniqueFolder (const juce::File& parent, const juce::String& name);
    // The id a built-in visual gets from its name; the same at every start.
    static juce::String factoryScriptId (const juce::String& name);
    // A visual folder as the scan reads it, with source and folder filled in; nothing when the
    // folder holds no readable visual.
    static std::optional<ScriptInfo> readPackage (const juce::File& folder);

    const juce::File& getRoot() const noexcept { return root; }
    const juce::StringArray& getHidden() const noexcept { return hidden; }
    const std::vector<ScriptInfo>& getTrash() const noexcept { return trash; }

private:
    void createFolders();
    void loadHidden();
    void saveHidden();
    void installBuiltInVisuals();
    void installResourceVisuals (const juce::String& resource);
    void installFactoryFiles (const juce::File& folder, const juce::String& source,
                              const juce::String& studio);
    void scanFolder (const juce::File& folder, bool readOnly);
    void rebuildTrash();
    juce::File folderOf (const char* name) const { return root.getChildFile (name); }

    juce::File root;
    FileOperations& operations;
    std::vector<ScriptInfo> scripts;
    juce::StringArray hidden;
    std::vector<ScriptInfo> trash;

    JUCE_DECLARE_NON_COPYABLE (ScriptRepository)
};
} // namespace vfx
