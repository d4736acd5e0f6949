/*
 * Keeps an in-memory list of scenes in step with a folder of JSON files. Reading goes from file to
 * parsed value to scene, with a VarReader collecting limit violations on the way; saving goes back
 * through sceneFileText() and an atomic write. The list changes only after the write succeeded.
 */
#include "vfx/engine/render/SceneStore.h"

#include "vfx/engine/io/VfxFiles.h"

#include <juce_events/juce_events.h>

namespace vfx
{
namespace
{
constexpr int jsonDecimalPlaces = 15;
} // namespace

SceneStore::SceneStore (juce::File scenesFolder, FileOperations& fileOperations)
    : folder (std::move (scenesFolder)), operations (fileOperations)
{
}

std::optional<VisualScene> SceneStore::readSceneFile (const juce::File& file)
{
    const auto parsed = files::readJson (file, files::sceneFileLimits);
    VarReader reader;
    auto scene = VisualScene::fromVar (parsed, reader);
    // The reader is shared by all nested fromVar() calls, so one oversized mapping list deep in a
    // layer rejects the whole scene.
    if (!reader.isOk())
        return std::nullopt;
    return scene;
}

juce::String SceneStore::sceneFileText (const VisualScene& scene)
{
    return files::withCrLf (juce::JSON::toString (scene.toVar(), false, jsonDecimalPlaces));
}

void SceneStore::loadAll()
{
    JUCE_ASSERT_MESSAGE_THREAD
    scenes.clear();
    if (!folder.isDirectory())
        return;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.json", juce::File::findFiles))
    {
        auto scene = readSceneFile (entry.getFile());
        // A parsed value that is no object still yields a default scene with an empty id; this
        // check drops it.
        if (scene && scene->id.isNotEmpty())
            scenes.push_back (std::move (*scene));
    }
}

const VisualScene* SceneStore::findScene (const juce::String& id) const
{
    for (const auto& scene : scenes)
        if (scene.id == id)
            return &scene;
    return nullptr;
}

bool SceneStore::saveScene (const VisualScene& scene)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (scene.id.isEmpty())
        return false;
    // The name comes from the id, not from the file the scene was loaded from: id "b" read from
    // a.json is saved as b.json and a.json stays.
    const auto file = files::fileForId (folder, scene.id, ".json");
    if (!file || !writeTextAtomically (operations, *file, sceneFileText (scene)))
    {
        // The id itself stays out of the log: it may hold line breaks.
        juce::Logger::writeToLog (file ? "SceneStore: Szene nicht gespeichert: " + file->getFullPathName()
                                       : juce::String ("SceneStore: Szenen-Id ist kein Dateiname"));
        return false;
    }
    for (auto& existing : scenes)
        if (existing.id == scene.id)
        {
            existing = scene;
            return true;
        }
    scenes.push_back (scene);
    return true;
}
} // namespace vfx
