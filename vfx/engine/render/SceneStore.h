#pragma once

// The engine's saved scenes: one JSON file per scene, named by the scene id, directly in the
// Scenes folder. Loaded once at engine start; saving writes the file atomically and updates the
// list. Message thread only; output views get copies of scenes, never the store.

#include "vfx/engine/io/FileOperations.h"
#include "vfx/engine/render/VisualScene.h"

#include <optional>

namespace vfx
{
class SceneStore
{
public:
    explicit SceneStore (juce::File scenesFolder,
                         FileOperations& fileOperations = FileOperations::standard());

    // Replaces the list with the scenes of the folder's *.json files, in listing order. Files
    // that are unreadable, past a limit or hold a scene without id are skipped.
    void loadAll();

    // The first scene with exactly this id, or null; valid until the list changes.
    const VisualScene* findScene (const juce::String& id) const;

    // Writes id + ".json" and puts a copy into the list (over the first scene with the same id,
    // else appended). An empty id does nothing; an id that is no plain file name, or a failed
    // write, leaves file and list as they were and logs one line. True when written.
    bool saveScene (const VisualScene& scene);

    const std::vector<VisualScene>& getScenes() const noexcept { return scenes; }
    const juce::File& getFolder() const noexcept { return folder; }

    // A scene file as the store reads it; nothing when unreadable or past a limit.
    static std::optional<VisualScene> readSceneFile (const juce::File& file);
    // The text a scene file holds: indented JSON with CR LF line ends.
    static juce::String sceneFileText (const VisualScene& scene);

private:
    juce::File folder;
    FileOperations& operations;
    std::vector<VisualScene> scenes;
};
} // namespace vfx
