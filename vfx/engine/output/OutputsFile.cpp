/*
 * Turns the output setup into JSON text and back. Writing builds a tree of dynamic objects,
 * formats it and hands it to an atomic write; reading checks the file, then rebuilds each part on
 * its own, so one bad scene does not take the rest with it. Parts that are missing or rejected
 * keep the defaults of a new document.
 */
#include "vfx/engine/output/OutputsFile.h"

namespace vfx
{
namespace
{
constexpr int jsonDecimalPlaces = 15;

juce::var property (const juce::var& object, const char* key)
{
    // A missing key gives a void var, on which getArray returns null, so an absent list is simply
    // skipped.
    return object.getProperty (juce::Identifier (key), {});
}
} // namespace

juce::var OutputsDocument::toVar() const
{
    // The object is reference counted and the var below holds it, so nothing here has to delete
    // it.
    auto* root = new juce::DynamicObject();
    juce::var result (root);
    root->setProperty ("canvas", canvas.toVar());
    juce::Array<juce::var> outputList;
    for (const auto& output : outputs)
        outputList.add (output.toVar());
    root->setProperty ("outputs", outputList);
    root->setProperty ("programScene", programScene.toVar());
    juce::Array<juce::var> sceneList;
    for (const auto& [outputId, scene] : outputScenes)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("outputId", outputId);
        entry->setProperty ("scene", scene.toVar());
        sceneList.add (juce::var (entry));
    }
    root->setProperty ("outputScenes", sceneList);
    return result;
}

OutputsDocument OutputsDocument::fromVar (const juce::var& value)
{
    OutputsDocument document;
    // The framework counts an array as an object too.
    if (value.getDynamicObject() == nullptr)
        return document;
    document.canvas = OutputCanvas::fromVar (property (value, "canvas"));
    if (const auto* list = property (value, "outputs").getArray())
        for (int i = 0; i < list->size() && document.outputs.size() < maxOutputs; ++i)
            document.outputs.push_back (OutputConfig::fromVar (list->getReference (i)));

    // A scene that does not read cleanly (too many layers, numbers out of range) is left out
    // rather than costing the user every output of the file.
    if (const auto program = property (value, "programScene"); !program.isVoid())
    {
        VarReader reader;
        auto scene = VisualScene::fromVar (program, reader);
        if (reader.isOk())
            document.programScene = std::move (scene);
    }
    if (const auto* list = property (value, "outputScenes").getArray())
        for (const auto& element : *list)
        {
            if (element.getDynamicObject() == nullptr)
                continue;
            const auto outputId = property (element, "outputId").toString();
            // Each entry gets its own reader, so a failure in one scene does not count against the
            // next.
            VarReader reader;
            auto scene = VisualScene::fromVar (property (element, "scene"), reader);
            // An override without layers is dropped: once stored, it would be found before the
            // program scene and hide it behind an empty one.
            if (outputId.isEmpty() || !reader.isOk() || scene.layers.empty())
                continue;
            // The cap counts distinct ids. With 64 scenes stored, a repeated id still replaces its
            // earlier scene, while a new id is skipped.
            if (document.outputScenes.size() >= maxOutputs && document.outputScenes.count (outputId) == 0)
                continue;
            document.outputScenes[outputId] = std::move (scene);
        }
    return document;
}

juce::String OutputsDocument::toFileText() const
{
    return files::withCrLf (
        files::unescapeNonAscii (juce::JSON::toString (toVar(), false, jsonDecimalPlaces)));
}

std::optional<OutputsDocument> OutputsDocument::read (const juce::File& file)
{
    if (file == juce::File())
        return std::nullopt;
    const auto parsed = files::readJson (file, fileLimits);
    if (parsed.getDynamicObject() == nullptr)
        return std::nullopt;
    return fromVar (parsed);
}

bool OutputsDocument::write (FileOperations& operations, const juce::File& file) const
{
    return writeTextAtomically (operations, file, toFileText());
}
} // namespace vfx
