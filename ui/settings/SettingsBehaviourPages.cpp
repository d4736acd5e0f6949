// The AutoMix page and the first five groups of the behaviour page. Library overlay and render
// options mean nothing in the low-resource mode, so their groups are dimmed there.

#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "ui/settings/SettingsPanel.h"
#include "ui/settings/SettingsRows.h"

namespace
{
constexpr int groupHeaderHeight = 30;
constexpr int rowHeight = 28;
constexpr double warnSecondsMin = 5.0;
constexpr double warnSecondsMax = 120.0;
// Position of the neural entry in the "Trennverfahren" list below, counted from 0. The neural
// condition compares the stored choice with it, so reordering that list means changing this number
// too.
constexpr int neuralBackend = 1;

// Takes the hook by reference and tests it at the moment of the edit, so a hook set or cleared
// after the rows were built is still respected. An empty hook is skipped, because calling an empty
// std::function would throw.
void callHook (const std::function<void()>& hook)
{
    if (hook != nullptr)
        hook();
}
} // namespace

// Each row goes into the panel's array for its kind, is bound to a settings atomic and is then
// registered with a height, a page and, where needed, a condition. The local lambdas fold these
// steps into one call. They live only as long as this method, so whatever a row keeps from them
// must be captured by value.
void SettingsPanel::buildAutoMixAndBehaviourRows()
{
    auto header = [this] (const char* title, int page, std::function<bool()> when = {})
    {
        registerRow (*groupHeaders.add (new GroupHeader (tr (title))), groupHeaderHeight, page,
                     std::move (when));
    };
    // The row holds on to the atomic itself and not to a copy of its value, so the setting must
    // outlive the row.
    auto choice = [this] (const char* caption, const juce::StringArray& choices, std::atomic<int>& value,
                          std::function<void()> change, int page, std::function<bool()> when = {})
    {
        registerRow (*choiceRows.add (new ChoiceRow (tr (caption), choices, value, std::move (change))),
                     rowHeight, page, std::move (when));
    };
    auto toggle = [this] (const char* caption, std::atomic<bool>& value, std::function<void()> change,
                          int page, std::function<bool()> when = {})
    {
        registerRow (*toggleRows.add (new ToggleRow (tr (caption), value, std::move (change))), rowHeight,
                     page, std::move (when));
    };
    // A choice without letters ("75 %") reads the same in every language.
    auto translated = [] (std::initializer_list<const char*> texts)
    {
        juce::StringArray out;
        for (auto* text : texts)
        {
            // The texts contain umlauts, which need the explicit UTF-8 conversion.
            const auto plain = juce::String::fromUTF8 (text);
            bool hasLetters = false;
            // Stops at the first letter. "75 %" has none and stays as it is, while "50 %
            // (sparsam)" stops at the "s" and goes through tr.
            for (auto c = plain.getCharPointer(); !c.isEmpty() && !hasLetters; ++c)
                hasLetters = juce::CharacterFunctions::isLetter (*c);
            out.add (hasLetters ? tr (text) : plain);
        }
        return out;
    };
    // For names such as "30 fps", which contain letters and would otherwise be looked up in the
    // translations.
    auto untranslated = [] (std::initializer_list<const char*> texts)
    {
        juce::StringArray out;
        for (auto* text : texts)
            out.add (juce::String::fromUTF8 (text));
        return out;
    };

    // Shared by the AutoMix rows. Unlike the hooks of the behaviour page, an edit here also hands
    // the group's revision to groupEdited.
    auto automix = [] { settings::groupEdited (&settings::automixRevision, settings::onAutomixChanged); };
    header ("AutoMix-Mix", autoMixPage);
    choice ("Algorithmus", translated ({ "AutoMix-Engine 1.0 (Legacy)", "AutoMix-Engine 2.0 (PhraseMix)" }),
            settings::automixAlgorithm, automix, autoMixPage);
    choice ("Blend-Modus", translated ({ "Auto (Stems, wenn bereit)", "Nur EQ-Bänder", "Stems bevorzugen" }),
            settings::automixBlendMode, automix, autoMixPage);
    toggle ("Loop-gestützte Übergänge (A verlängern)", settings::automixLoopAssist, automix, autoMixPage);
    toggle ("Endstille automatisch überspringen", settings::automixSkipTrailingSilence, automix, autoMixPage);

    // Loads the flag whenever the condition is asked, so the rows follow a mode change made after
    // they were built.
    auto fullResources = [] { return !settings::daZoLowResMode.load(); };
    auto render = [] { callHook (settings::onRenderChanged); };

    header ("Restzeit-Warnung", behaviourPage);
    // The numbers after the value are range, step and decimals: 5 to 120 in whole seconds, shown
    // without decimals.
    auto* warn = sliderRows.add (new SliderRow (tr ("Warnung ab"), settings::deckWarnSeconds, warnSecondsMin,
                                                warnSecondsMax, 1.0, 0, " s",
                                                [] { callHook (settings::onDeckWarnSecondsChanged); }));
    registerRow (*warn, rowHeight, behaviourPage);

    header ("Bibliothek", behaviourPage, fullResources);
    toggle (
        "Beim Hochziehen halbtransparent über die Decks", settings::libraryOverlayTransparent,
        [] { callHook (settings::onLibraryOverlayChanged); }, behaviourPage, fullResources);

    // No condition here, so this group stays usable in the low-resource mode.
    header ("Sync", behaviourPage);
    choice (
        "Beim Sync-Aus", translated ({ "BPM beibehalten", "BPM auf Ursprung zurücksetzen" }),
        settings::syncOffBehaviour, [] { callHook (settings::onSyncOffBehaviourChanged); }, behaviourPage);

    header ("Leistung", behaviourPage, fullResources);
    toggle ("OpenGL-Renderer (optional)", settings::gpuAcceleration, render, behaviourPage, fullResources);
    choice ("VFX-Bildrate", untranslated ({ "30 fps", "45 fps", "60 fps" }), settings::vfxFpsIdx, render,
            behaviourPage, fullResources);
    choice ("VFX-Renderqualität", translated ({ "100 % (scharf)", "75 %", "50 % (sparsam)" }),
            settings::vfxScaleIdx, render, behaviourPage, fullResources);
    toggle ("Feedback-/Multi-Pass-Shader deckeln", settings::vfxCapFeedback, render, behaviourPage,
            fullResources);

    header ("Waveform-Zoom", behaviourPage);
    auto zoom = [] { callHook (settings::onZoomChanged); };
    toggle ("Deck-Zoom stufenlos", settings::zoomDeckStepless, zoom, behaviourPage);
    toggle ("Beatmatch-Zoom stufenlos", settings::zoomBeatmatchStepless, zoom, behaviourPage);

    // Stems: the model and accelerator only matter to the neural separator.
    auto stems = [] { callHook (settings::onStemsChanged); };
    // Both parts are needed. The backend setting can still be neural while the low-resource mode
    // is on, and the two rows must then be dimmed together with the rest of their group.
    auto neural = []
    { return !settings::daZoLowResMode.load() && settings::stemSeparationBackend.load() == neuralBackend; };
    header ("Stems", behaviourPage, fullResources);
    choice (
        "Trennverfahren", translated ({ "Schnell (internes DSP)", "Neuronale Stems (ONNX, nativ)" }),
        settings::stemSeparationBackend,
        [this, stems]
        {
            // The hook runs first and the row states are worked out afterwards, so they reflect
            // whatever the hook leaves behind. Without the second call, switching from the first
            // to the second entry would leave "Qualität" and "Hardware-Beschleunigung" dimmed,
            // since their condition reads this choice.
            stems();
            updateRowStates();
        },
        behaviourPage, fullResources);
    choice ("Qualität", translated ({ "Niedrig (schnell)", "Mittel (ausgewogen)", "Hoch (langsam)" }),
            settings::stemNeuralModel, stems, behaviourPage, neural);
    choice ("Hardware-Beschleunigung",
            translated ({ "Automatisch (GPU/NPU, sonst CPU)", "Nur CPU (maximale Kompatibilität)" }),
            settings::stemNeuralAcceleration, stems, behaviourPage, neural);
    toggle ("Beim Laden immer Stems generieren", settings::stemAlwaysGenerate, stems, behaviourPage,
            fullResources);
    toggle ("Beim Analysieren Stems mitgenerieren", settings::stemGenerateOnAnalysis, stems, behaviourPage,
            fullResources);

    auto transport = [] { callHook (settings::onTransportChanged); };
    // Both times share minimum, step and two decimals, so the caller passes just the maximum. The
    // transport action is captured by value because the row keeps it after this method has
    // returned.
    auto seconds = [this, transport] (const char* caption, std::atomic<double>& value, double maximum)
    {
        registerRow (*sliderRows.add (new SliderRow (tr (caption), value, settings::transportTimeMin, maximum,
                                                     settings::transportTimeStep, 2, " s", transport)),
                     rowHeight, behaviourPage);
    };
    header ("Start / Stop", behaviourPage);
    // Generic so that it accepts either list of names, whatever its array type. An
    // initializer_list can't be made from an existing array, hence one translated call per name.
    // Holding translated by reference is fine because modes is used only while this method runs.
    const auto modes = [&translated] (const auto& names)
    {
        juce::StringArray out;
        for (const char* name : names)
            out.addArray (translated ({ name }));
        return out;
    };
    choice ("Start", modes (settings::transportStartModes), settings::transportStartMode, transport,
            behaviourPage);
    seconds ("Anlaufzeit", settings::transportStartTime, settings::transportStartTimeMax);
    choice ("Stop", modes (settings::transportStopModes), settings::transportStopMode, transport,
            behaviourPage);
    seconds ("Stopzeit", settings::transportStopTime, settings::transportStopTimeMax);

    auto recording = [] { callHook (settings::onRecordingChanged); };
    header ("Aufnahme", behaviourPage);
    choice ("Format", translated ({ "WAV (24 Bit)", "FLAC (verlustlos)" }), settings::recordFormat, recording,
            behaviourPage);
    // The first function supplies the text the row shows, the second is the action after a change.
    auto* folder = folderRows.add (new FolderRow (
        tr ("Zielordner"), settings::recordDir,
        []
        {
            // Shows the path that recordingFolder() yields and not recordDir itself, so a path
            // appears even while no folder has been chosen. In that case the suffix marks it as
            // the default.
            auto text = settings::recordingFolder().getFullPathName();
            if (settings::recordDir.isEmpty())
                text += tr ("  (Standard)");
            return text;
        },
        recording));
    registerRow (*folder, rowHeight, behaviourPage);
}
