// The studio's editing pipeline: showing a visual, the live source with its audio-driven
// constants, saving with the slider values written into the code, presets and mappings.json.

#include "settings/Localisation.h"
#include "vfx/editors/ConstantWriteBack.h"
#include "vfx/editors/StudioFiles.h"
#include "vfx/editors/VfxStudioComponent.h"

namespace vfx
{
// Keeps one shared state (the scanned source, its constants and values, the static uniforms, audio
// requests and mappings) from which pushLive derives what preview and engine show. A callback that
// replaces part of this state has to call pushLive afterwards, or its change stays invisible. When
// the text changes, setCodeSource must run first, because pushLive builds from scannedSource and
// not from the editor. Saving passes through saveSource, and currentScriptId decides which visual
// presets, mappings and saves belong to; empty means none.
void VfxStudioComponent::wireEditing()
{
    editor.onCompile = [this] (const juce::String& text)
    {
        // A header broken while it is being typed would empty the inspector and lose its values.
        const auto header = isf::parseMetadata (text);
        if (header.ok)
            inspector.showScript (header);
        // Runs for a broken header too, so the preview compiles what was typed, while inspector
        // and mapping targets stay at the last header that parsed.
        setCodeSource (text);
        pushLive();
        if (header.ok)
            mappingPanel.setTargets (numericInputNames (text));
    };
    editor.onSave = [this] (const juce::String& text) { save (text); };
    editor.onSaveAndGoLive = [this] (const juce::String& text) { saveAndGoLive (text); };
    editor.onSaveAs = [this] (const juce::String& text) { saveAs (text); };

    inspector.onParametersChanged = [this] (std::vector<StaticUniform> uniforms)
    {
        staticUniforms = std::move (uniforms);
        pushLive();
    };
    inspector.onConstantsChanged = [this] (std::vector<double> values)
    {
        // Position i belongs to codeConstants[i]; pushLive and bakeValues pair the two lists by
        // index alone.
        constantValues = std::move (values);
        pushLive();
    };
    inspector.onAudioRequestsChanged = [this] (std::vector<VfxParameterInspector::AudioRequest> requests)
    {
        audioRequests = std::move (requests);
        pushLive();
    };
    inspector.onSavePreset = [this] (juce::String name)
    {
        if (currentScriptId.isEmpty())
            return;
        PresetInfo preset;
        preset.name = name;
        preset.params = inspector.getParameterValues();
        repository->savePreset (currentScriptId, preset);
        refreshPresets();
    };
    inspector.onLoadPreset = [this] (juce::String key)
    {
        // The key is the preset's id, not its name; a key that is no longer listed changes
        // nothing.
        for (const auto& preset : repository->listPresets (currentScriptId))
            if (preset.id == key)
            {
                inspector.setParameterValues (preset.params);
                return;
            }
    };
    inspector.onDeletePreset = [this] (juce::String key)
    {
        repository->deletePreset (currentScriptId, key);
        refreshPresets();
    };

    mappingPanel.onMappingsChanged = [this] (std::vector<Mapping> list)
    {
        mappings = list;
        // Mappings are written at once, independent of saving the shader text.
        saveMappings (list);
        pushLive();
    };

    // Captures the engine itself rather than this, so the provider touches no state of the
    // component whichever thread calls it. The engine has to outlive the preview.
    preview.setFeatureProvider ([&visuals = engine] { return visuals.getFeatureSnapshot(); });
}

void VfxStudioComponent::showSource (const juce::String& source)
{
    JUCE_ASSERT_MESSAGE_THREAD
    editor.loadSource (source);
    // forwardDiagnostics skips an unchanged signature; clearing it makes the next tick send the
    // diagnostics to the freshly loaded text.
    diagnosticsSignature.clear();
    // Requests address constants by index. If they were kept, a request for constant 3 of the
    // previous visual would drive constant 3 of this one.
    audioRequests.clear();
    inspector.setScript (isf::parseMetadata (source));
    refreshPresets();
    setCodeSource (source);
    mappingPanel.setTargets (numericInputNames (source));
    mappings = loadMappings (currentScriptId);
    mappingPanel.setMappings (std::vector<Mapping> (mappings));
    pushLive();
}

// Replaces text, constants and values together, since indices only mean something for the text
// they were scanned from. The values are read back from the inspector, so it must receive the new
// constants first.
void VfxStudioComponent::setCodeSource (const juce::String& source)
{
    scannedSource = source;
    codeConstants = constscan::scan (source);
    inspector.setCodeConstants (codeConstants);
    constantValues = inspector.getCodeConstantValues();
}

// Only float and long inputs can be mapping targets: a header with a float "speed", a long "mode"
// and a color "tint" yields "speed" and "mode".
juce::StringArray VfxStudioComponent::numericInputNames (const juce::String& source)
{
    juce::StringArray names;
    for (const auto& input : isf::parseMetadata (source).inputs)
        if (input.type == isf::InputType::Long || input.type == isf::InputType::Float)
            names.add (input.name);
    return names;
}

void VfxStudioComponent::refreshPresets()
{
    inspector.setPresets (currentScriptId.isNotEmpty() ? repository->listPresets (currentScriptId)
                                                       : std::vector<PresetInfo>{});
}

void VfxStudioComponent::pushLive()
{
    JUCE_ASSERT_MESSAGE_THREAD
    std::vector<int> audioDriven;
    // Compiling rescans the text without clearing the requests, so an index can lie past the end
    // of a shortened list: index 5 with 3 constants is dropped here.
    for (const auto& r : audioRequests)
        if (r.isConstant && r.constantIndex >= 0 && r.constantIndex < (int)codeConstants.size())
            audioDriven.push_back (r.constantIndex);

    auto live = studio::buildLiveSource (scannedSource, codeConstants, constantValues, audioDriven);

    // Works on copies, because the entries added below belong to this push only; added to the
    // members they would pile up with each call.
    auto uniforms = staticUniforms;
    auto liveMappings = mappings;
    for (const auto& r : audioRequests)
    {
        if (r.isConstant && r.constantIndex >= 0 && r.constantIndex < (int)constantValues.size())
        {
            StaticUniform u;
            u.name = studio::liveUniformName (r.constantIndex);
            u.components = 1;
            u.isInt = false;
            // An audio-driven constant is a uniform in the live text and needs its slider value as
            // a base: constant 2 at 0.5 is sent as "_ka2" with 0.5.
            u.values[0] = (float)constantValues[(size_t)r.constantIndex];
            uniforms.push_back (u);
        }
    }
    for (const auto& r : audioRequests)
        liveMappings.push_back (studio::mappingFromRequest (r));

    // The preview gets a new source only when the text differs, while uniforms and mappings go
    // every time. The layout is stored with the text because diagnostics refer to the lines of
    // exactly that text.
    if (live.text != lastLiveSource)
    {
        preview.setSource (live.text);
        lastLiveSource = live.text;
        lastLiveLayout = live;
    }
    preview.setStaticUniforms (uniforms);
    preview.setMappings (liveMappings);

    // The engine's live edit is addressed by id, so without a visual only the preview is updated.
    if (currentScriptId.isEmpty())
        return;
    auto params = inspector.getParameterValues();
    // setProperty below needs an object to write to, even if the inspector returned none.
    if (!params.isObject())
        params = juce::var (new juce::DynamicObject());
    for (const auto& r : audioRequests)
        if (r.isConstant && r.constantIndex >= 0 && r.constantIndex < (int)constantValues.size())
            params.getDynamicObject()->setProperty (studio::liveUniformName (r.constantIndex),
                                                    constantValues[(size_t)r.constantIndex]);
    engine.setLiveEdit (currentScriptId, live.text, params, liveMappings);
}

// Writes the sliders into the text in two passes, first the defaults in the ISF header, then the
// code constants. The second pass needs source to equal scannedSource: for text changed since the
// last scan the indices could point at other constants, so only the header is written.
juce::String VfxStudioComponent::bakeValues (const juce::String& source)
{
    auto out = isf::bakeDefaults (source, inspector.getParameterValues());
    if (!codeConstants.empty() && source == scannedSource)
    {
        // New defaults can change the header's length and shift all code behind it, for example by
        // one character from 0.5 to 0.75, so the constants are located again. If their number
        // changed, the pairing by index no longer holds and they stay as they are.
        const auto rescan = constscan::scan (out);
        if (rescan.size() == codeConstants.size())
            out = constscan::applyValues (out, rescan, constantValues);
    }
    return out;
}

// Stores the text under the current visual; live only selects the editor's status, going live is
// the caller's part. Returns false silently if the visual is unknown, and with the repository's
// message if the save is refused.
bool VfxStudioComponent::saveSource (const juce::String& source, bool live)
{
    const auto* stored = currentScriptId.isNotEmpty() ? repository->findScript (currentScriptId) : nullptr;
    if (stored == nullptr)
        return false;
    auto copy = *stored;
    copy.source = source;
    const auto result = repository->saveScript (copy);
    if (!result.ok)
    {
        showStatus (result.message);
        return false;
    }
    // The repository may answer with a different id; later saves, presets and mappings must follow
    // it.
    if (result.value.isNotEmpty())
        currentScriptId = result.value;
    editor.setStatus (live ? VfxShaderEditor::live : VfxShaderEditor::saved);
    editor.refreshStatus();
    // Deleted only after a successful save, so a refused one leaves the snapshot as a fallback.
    if (recoveryDir != nullptr)
        recoveryFile().deleteFile();
    refreshList();
    return true;
}

void VfxStudioComponent::save (const juce::String& text)
{
    if (currentScriptId.isEmpty())
    {
        showStatus (tr ("Kein Visual ausgew\xc3\xa4hlt \xe2\x80\x93 erst ein Visual anlegen."));
        return;
    }
    const auto baked = bakeValues (text);
    // Editor and live source are reloaded only if baking changed something, so that they match
    // what is stored.
    if (baked != text)
    {
        editor.loadSource (baked);
        setCodeSource (baked);
        pushLive();
    }
    if (saveSource (baked, false))
        showStatus (tr ("Gespeichert (Reglerwerte in den Code \xc3\xbc"
                        "bernommen)."));
}

void VfxStudioComponent::saveAndGoLive (const juce::String& text)
{
    const auto baked = bakeValues (text);
    if (baked != text)
        editor.loadSource (baked);
    setCodeSource (baked);
    // Goes live before the save, so a refused save does not keep the text off the output.
    pushLive();
    saveSource (baked, true);
}

void VfxStudioComponent::saveAs (const juce::String& text)
{
    if (currentScriptId.isEmpty())
    {
        showStatus (tr ("Kein Visual ausgew\xc3\xa4hlt."));
        return;
    }
    const auto* stored = repository->findScript (currentScriptId);
    const auto base = stored != nullptr ? stored->name : juce::String ("Visual");
    // The id is captured by value so that the duplicate comes from the visual shown when the
    // prompt opened, even if the selection changes before the answer.
    const auto sourceId = currentScriptId;
    promptForName (tr ("Speichern unter"), base + " " + tr ("Kopie"),
                   [this, text, sourceId] (juce::String name)
                   {
                       const auto result = repository->duplicateScript (sourceId, name);
                       if (!result.ok)
                       {
                           showStatus (result.message);
                           return;
                       }
                       refreshList();
                       selectById (result.value);
                       currentScriptId = result.value;
                       // The duplicate starts with the stored source; the text from the editor
                       // replaces it only after the new visual is selected, then goes live and is
                       // saved.
                       editor.loadSource (text);
                       setCodeSource (text);
                       pushLive();
                       saveSource (text, false);
                       showStatus (tr ("Als neues Visual gespeichert."));
                   });
}

// Without a visual or a folder there is no file to read, and the list is empty; saveMappings skips
// writing under the same conditions.
std::vector<Mapping> VfxStudioComponent::loadMappings (const juce::String& id) const
{
    const auto* info = id.isNotEmpty() ? repository->findScript (id) : nullptr;
    if (info == nullptr || info->folder == juce::File())
        return {};
    return studio::readMappingsFile (info->folder.getChildFile (studio::mappingsFileName));
}

void VfxStudioComponent::saveMappings (const std::vector<Mapping>& list)
{
    const auto* info = currentScriptId.isNotEmpty() ? repository->findScript (currentScriptId) : nullptr;
    if (info == nullptr || info->folder == juce::File())
        return;
    studio::writeMappingsFile (info->folder.getChildFile (studio::mappingsFileName), list);
}
} // namespace vfx
