// The plain setting groups: each group's keys in the saver's order with kind, default and
// range, and the loaders and savers built on them.

#include "settings/SettingsStore.h"

namespace settings
{
namespace
{
constexpr double noUpperBound = unbounded;
constexpr int recordDirMaxLength = 4096; // longest path the platform accepts

const KeyList& renderKeys()
{
    // Built once, on the first call, even if several threads arrive together, and shared from then
    // on. The other key functions do the same, so no list depends on the order in which files are
    // initialised.
    static const KeyList keys{
        flagKey ("daZoLowResMode", daZoLowResMode, builtin::daZoLowResMode),
        flagKey ("gpuAcceleration", gpuAcceleration, builtin::gpuAcceleration),
        wholeKey ("vfxFpsIdx", vfxFpsIdx, builtin::vfxFpsIdx, 0, 2),
        wholeKey ("vfxScaleIdx", vfxScaleIdx, builtin::vfxScaleIdx, 0, 2),
        flagKey ("vfxCapFeedback", vfxCapFeedback, builtin::vfxCapFeedback),
    };
    return keys;
}

const KeyList& analysisQualityKeys()
{
    // saveAnalysisQuality repeats the bounds 0 and 1 by hand; a new choice has to be added in both
    // places.
    static const KeyList keys{ wholeKey ("analysisQuality", analysisQuality, builtin::analysisQuality, 0,
                                         1) };
    return keys;
}

const KeyList& knobDetentKeys()
{
    static const KeyList keys{ flagKey ("mixerKnobDetent", mixerKnobDetent, builtin::mixerKnobDetent) };
    return keys;
}

const KeyList& automixKeys()
{
    // The dramaturgy range starts at -1, so a negative number is a legal value there, unlike for
    // the other whole numbers of this list. The two tempo keys have a lower bound of 0 and no
    // upper one.
    static const KeyList keys{
        wholeKey ("automixAlgorithm", automixAlgorithm, builtin::automixAlgorithm, 0, 1),
        wholeKey ("automixBlendMode", automixBlendMode, builtin::automixBlendMode, 0, 2),
        flagKey ("automixLoopAssist", automixLoopAssist, builtin::automixLoopAssist),
        flagKey ("automixSkipTrailingSilence", automixSkipTrailingSilence,
                 builtin::automixSkipTrailingSilence),
        wholeKey ("automixPlanDramaturgy", automixPlanDramaturgy, builtin::automixPlanDramaturgy, -1, 4),
        wholeKey ("automixPlanVariant", automixPlanVariant, builtin::automixPlanVariant, 0, 2),
        numberKey ("automixPlanBpmMin", automixPlanBpmMin, builtin::automixPlanBpmMin, 0.0, noUpperBound),
        numberKey ("automixPlanBpmMax", automixPlanBpmMax, builtin::automixPlanBpmMax, 0.0, noUpperBound),
    };
    return keys;
}

const KeyList& deckWarnKeys()
{
    static const KeyList keys{ numberKey ("deckWarnSeconds", deckWarnSeconds, builtin::deckWarnSeconds, 5.0,
                                          120.0) };
    return keys;
}

const KeyList& syncOffKeys()
{
    static const KeyList keys{ wholeKey ("syncOffBehaviour", syncOffBehaviour, builtin::syncOffBehaviour, 0,
                                         1) };
    return keys;
}

const KeyList& meterKeys()
{
    // The grid form and the channel mode are given no range here, so this list does not tell which
    // numbers their users may meet.
    static const KeyList keys{
        colourKey ("meterColourLow", meterColourLow, builtin::meterColourLow),
        colourKey ("meterColourMid", meterColourMid, builtin::meterColourMid),
        colourKey ("meterColourHigh", meterColourHigh, builtin::meterColourHigh),
        flagKey ("meterGridEnabled", meterGridEnabled, builtin::meterGridEnabled),
        unclampedWholeKey ("meterGridForm", meterGridForm, builtin::meterGridForm),
        unclampedWholeKey ("meterChannelMode", meterChannelMode, builtin::meterChannelMode),
        colourKey ("meterChannelColour", meterChannelColour, builtin::meterChannelColour),
    };
    return keys;
}

const KeyList& knobKeys()
{
    // The list comes out of a loop, and the lambda, called at once, still lets it be a constant
    // that is initialised a single time.
    static const KeyList keys = []
    {
        KeyList list;

        for (int kind = 0; kind < knobKindCount; ++kind)
        {
            // The number of the kind is part of the stored key: kind 0 uses fkSize0 and fkColour0,
            // kind 1 fkSize1 and fkColour1. Renumbering the kinds would give saved values to other
            // knobs. All kinds share one built-in size and one built-in colour.
            list.push_back (numberKey ("fkSize" + juce::String (kind), knobStyles[kind].size,
                                       builtin::knobSize, knobSizeMin, knobSizeMax));
            list.push_back (
                colourKey ("fkColour" + juce::String (kind), knobStyles[kind].colour, builtin::knobColour));
        }

        return list;
    }();
    return keys;
}

const KeyList& libraryOverlayKeys()
{
    static const KeyList keys{ flagKey ("libraryOverlayTransparent", libraryOverlayTransparent,
                                        builtin::libraryOverlayTransparent) };
    return keys;
}

const KeyList& padStemKeys()
{
    static const KeyList keys = []
    {
        constexpr double padSizeMin = 0.5, padSizeMax = 1.2;
        constexpr double stemIconSizeMin = 0.5, stemIconSizeMax = 1.5;
        KeyList list;

        // The index is part of the stored key here as well, so padColour0 belongs to the first
        // pad. Unlike the knobs, each pad and each stem has a built-in colour of its own.
        for (int i = 0; i < padCount; ++i)
            list.push_back (colourKey ("padColour" + juce::String (i), padColour[i], builtin::padColour[i]));

        for (int i = 0; i < stemCount; ++i)
            list.push_back (
                colourKey ("stemColour" + juce::String (i), stemColour[i], builtin::stemColour[i]));

        // One size holds for all pads and one for all stem icons, so these keys carry no index and
        // stay outside the loops.
        list.push_back (numberKey ("padSize", padSize, builtin::padSize, padSizeMin, padSizeMax));
        list.push_back (numberKey ("stemIconSize", stemIconSize, builtin::stemIconSize, stemIconSizeMin,
                                   stemIconSizeMax));
        return list;
    }();
    return keys;
}

// The model numbering: files before version 2 knew only two models, the second the slow one.
constexpr int stemModelNumbering = 2;
// Assumed by loadStems when a file carries no version key.
constexpr int olderStemModelNumbering = 1;
// Upper bound of the current numbering, and also the number that loadStems gives to the second
// model of the older one. Raising it would change that translation too.
constexpr int stemModelMax = 2;

const KeyList& stemKeys()
{
    // The positions matter. loadStems picks entries 0, 1, 2 and 4 and treats entry 3, the model,
    // by itself; writeStems splits the list before the last entry. Whoever adds or moves a key has
    // to adjust both.
    static const KeyList keys{
        flagKey ("stemAlwaysGenerate", stemAlwaysGenerate, builtin::stemAlwaysGenerate),
        flagKey ("stemGenerateOnAnalysis", stemGenerateOnAnalysis, builtin::stemGenerateOnAnalysis),
        wholeKey ("stemSeparationBackend", stemSeparationBackend, builtin::stemSeparationBackend, 0, 1),
        wholeKey ("stemNeuralModel", stemNeuralModel, builtin::stemNeuralModel, 0, stemModelMax),
        wholeKey ("stemNeuralAcceleration", stemNeuralAcceleration, builtin::stemNeuralAcceleration, 0, 1),
    };
    return keys;
}

const KeyList& transportKeys()
{
    // Both times have a lower bound of 0.05, so zero lies outside their range.
    static const KeyList keys{
        wholeKey ("transportStartMode", transportStartMode, builtin::transportStartMode, 0, 1),
        wholeKey ("transportStopMode", transportStopMode, builtin::transportStopMode, 0, 2),
        numberKey ("transportStartTime", transportStartTime, builtin::transportStartTime, 0.05, 5.0),
        numberKey ("transportStopTime", transportStopTime, builtin::transportStopTime, 0.05, 8.0),
    };
    return keys;
}

const KeyList& recordingKeys()
{
    // The folder is the one key here without a constant from builtin: its default is empty.
    static const KeyList keys{
        wholeKey ("recordFormat", recordFormat, builtin::recordFormat, 0, 1),
        textKey ("recordDir", recordDir, {}, recordDirMaxLength),
    };
    return keys;
}

const KeyList& waveClickKeys()
{
    static const KeyList keys{
        wholeKey ("waveBrakeStrength", waveBrakeStrength, builtin::waveBrakeStrength, 0, 3),
        wholeKey ("waveClickMode", waveClickMode, builtin::waveClickMode, 0, 1),
    };
    return keys;
}

const KeyList& phaseAlignKeys()
{
    static const KeyList keys{
        flagKey ("phaseAlignEnabled", phaseAlignEnabled, builtin::phaseAlignEnabled),
        wholeKey ("phaseAlignRef", phaseAlignRef, builtin::phaseAlignRef, 0, 1),
    };
    return keys;
}

const KeyList& zoomKeys()
{
    static const KeyList keys{
        flagKey ("zoomDeckStepless", zoomDeckStepless, builtin::zoomDeckStepless),
        flagKey ("zoomBeatmatchStepless", zoomBeatmatchStepless, builtin::zoomBeatmatchStepless),
    };
    return keys;
}

// Common path of the loaders. Null props leave the values and the revision untouched; defaults is
// passed on to loadKeys, and a group without a counter leaves revision null.
void loadGroup (juce::PropertySet* props, const KeyList& keys, Defaults defaults,
                std::atomic<int>* revision = nullptr)
{
    if (props == nullptr)
        return;

    loadKeys (*props, keys, defaults);

    // Raised after the keys were read, once per load and even if no value differs. A new number
    // therefore means loaded again, not necessarily changed.
    if (revision != nullptr)
        revision->fetch_add (1, std::memory_order_relaxed);
}

void saveGroup (juce::PropertySet* props, const KeyList& keys)
{
    if (props != nullptr)
        saveKeys (*props, keys);
}

// Writes the stem keys with the version number between the model and the acceleration. builtIns
// selects the built-in values instead of the current ones; the version is written in both cases,
// since both kinds of model number follow the current numbering.
void writeStems (juce::PropertySet& props, bool builtIns)
{
    const auto& keys = stemKeys();
    // Of the five entries the first four go before the version and the last one after it. The
    // arithmetic needs a list that is not empty.
    const KeyList beforeVersion (keys.begin(), keys.end() - 1);
    const KeyList afterVersion (keys.end() - 1, keys.end());

    builtIns ? saveBuiltIns (props, beforeVersion) : saveKeys (props, beforeVersion);
    // Without this entry loadStems would take a saved model 1 for the older numbering and turn it
    // into 2 at the next start.
    props.setValue ("stemNeuralModelVersion", stemModelNumbering);
    builtIns ? saveBuiltIns (props, afterVersion) : saveKeys (props, afterVersion);
}
} // namespace

// The pairs from here on mostly just join a key list to loadGroup or saveGroup, so null props make
// them do nothing. The Defaults value and the revision counter given here appear again in the
// group's row in plainGroups(); keep the two equal.
void loadRender (juce::PropertySet* props)
{
    loadGroup (props, renderKeys(), Defaults::fixed);
}
void saveRender (juce::PropertySet* props)
{
    saveGroup (props, renderKeys());
}

void loadAnalysisQuality (juce::PropertySet* props)
{
    loadGroup (props, analysisQualityKeys(), Defaults::fixed);
}

// Does not go through saveGroup but limits the value itself, so a 3 in memory is written as 1 and
// a -1 as 0. The key name is repeated here and has to match the one in analysisQualityKeys().
void saveAnalysisQuality (juce::PropertySet* props)
{
    if (props != nullptr)
        props->setValue ("analysisQuality",
                         juce::jlimit (0, 1, analysisQuality.load (std::memory_order_relaxed)));
}

// Uses fixed defaults and still has a revision counter; the two choices are independent of each
// other.
void loadMixerKnobDetent (juce::PropertySet* props)
{
    loadGroup (props, knobDetentKeys(), Defaults::fixed, &mixerKnobDetentRevision);
}
void saveMixerKnobDetent (juce::PropertySet* props)
{
    saveGroup (props, knobDetentKeys());
}

void loadAutomix (juce::PropertySet* props)
{
    loadGroup (props, automixKeys(), Defaults::keepCurrent, &automixRevision);
}
void saveAutomix (juce::PropertySet* props)
{
    saveGroup (props, automixKeys());
}

void loadDeckWarnSeconds (juce::PropertySet* props)
{
    loadGroup (props, deckWarnKeys(), Defaults::fixed);
}
void saveDeckWarnSeconds (juce::PropertySet* props)
{
    saveGroup (props, deckWarnKeys());
}

void loadSyncOffBehaviour (juce::PropertySet* props)
{
    loadGroup (props, syncOffKeys(), Defaults::fixed);
}
void saveSyncOffBehaviour (juce::PropertySet* props)
{
    saveGroup (props, syncOffKeys());
}

void loadMeters (juce::PropertySet* props)
{
    loadGroup (props, meterKeys(), Defaults::keepCurrent, &metersRevision);
}
void saveMeters (juce::PropertySet* props)
{
    saveGroup (props, meterKeys());
}

// One counter stands for all kinds: loading the whole list raises it by one, not once per knob.
void loadKnobs (juce::PropertySet* props)
{
    loadGroup (props, knobKeys(), Defaults::keepCurrent, &knobsRevision);
}
void saveKnobs (juce::PropertySet* props)
{
    saveGroup (props, knobKeys());
}

// The only group with keepCurrent that has no revision counter.
void loadLibraryOverlay (juce::PropertySet* props)
{
    loadGroup (props, libraryOverlayKeys(), Defaults::keepCurrent);
}
void saveLibraryOverlay (juce::PropertySet* props)
{
    saveGroup (props, libraryOverlayKeys());
}

// Pad colours, stem colours and both sizes are one list with one counter, so they are loaded and
// saved together.
void loadPadStemColours (juce::PropertySet* props)
{
    loadGroup (props, padStemKeys(), Defaults::keepCurrent, &padStemColoursRevision);
}
void savePadStemColours (juce::PropertySet* props)
{
    saveGroup (props, padStemKeys());
}

// Does not use loadGroup, because the stored model number can be understood only together with the
// numbering it was written in. The other four keys are loaded in the plain way.
void loadStems (juce::PropertySet* props)
{
    if (props == nullptr)
        return;

    const auto& keys = stemKeys();
    // Entry 3, the model, is left out. Loaded with the rest, it would put a number into
    // stemNeuralModel before its numbering is known.
    const KeyList plainKeys{ keys[0], keys[1], keys[2], keys[4] };
    loadKeys (*props, plainKeys, Defaults::fixed);

    // The older key is only read, as the default of the current one.
    const auto olderModel = readWhole (*props, "stemDemucsModel", builtin::stemNeuralModel,
                                       std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    // Falls back from the current key to the older one and then to the built-in model. The full
    // range of int lets the test below see the stored number itself: limited first, some other
    // number could end up as 1 or 2.
    const auto model = readWhole (*props, "stemNeuralModel", olderModel, std::numeric_limits<int>::min(),
                                  std::numeric_limits<int>::max());
    // A file without this key counts as numbering 1, so the translation below applies to it.
    const auto numbering = readWhole (*props, "stemNeuralModelVersion", olderStemModelNumbering,
                                      std::numeric_limits<int>::min(), std::numeric_limits<int>::max());

    // A file with model 1 and no version gets model 2, while a file of version 2 keeps its 1.
    // Everything else is only limited: an older 0 stays 0, a 7 becomes 2 and a -3 becomes 0. After
    // the next save the version is 2, so the translation does not run again.
    if (numbering < stemModelNumbering && model == 1)
        stemNeuralModel.exchange (stemModelMax, std::memory_order_relaxed);
    else
        stemNeuralModel.exchange (juce::jlimit (0, stemModelMax, model), std::memory_order_relaxed);
}

// Passes false for the current values; the stems row in plainGroups() calls the same writer with
// true.
void saveStems (juce::PropertySet* props)
{
    if (props != nullptr)
        writeStems (*props, false);
}

void loadTransport (juce::PropertySet* props)
{
    loadGroup (props, transportKeys(), Defaults::fixed);
}
void saveTransport (juce::PropertySet* props)
{
    saveGroup (props, transportKeys());
}

void loadRecording (juce::PropertySet* props)
{
    loadGroup (props, recordingKeys(), Defaults::fixed);
}
void saveRecording (juce::PropertySet* props)
{
    saveGroup (props, recordingKeys());
}

void loadWaveClick (juce::PropertySet* props)
{
    loadGroup (props, waveClickKeys(), Defaults::fixed);
}
void saveWaveClick (juce::PropertySet* props)
{
    saveGroup (props, waveClickKeys());
}

void loadPhaseAlign (juce::PropertySet* props)
{
    loadGroup (props, phaseAlignKeys(), Defaults::fixed);
}
void savePhaseAlign (juce::PropertySet* props)
{
    saveGroup (props, phaseAlignKeys());
}

void loadZoom (juce::PropertySet* props)
{
    loadGroup (props, zoomKeys(), Defaults::fixed);
}
void saveZoom (juce::PropertySet* props)
{
    saveGroup (props, zoomKeys());
}

const std::vector<GroupSpec>& plainGroups()
{
    // A row holds the name, the defaults mode, the keys, the loader, the saver, the revision
    // counter or null, the address of the change callback or null, and a writer for the built-in
    // values. That writer is saveBuiltIns on the group's own keys, except for stems, which needs
    // writeStems so that the version number goes out with the model. A new group needs its key
    // function, its load and save pair and a row here.
    static const std::vector<GroupSpec> groups{
        { "render", Defaults::fixed, renderKeys(), loadRender, saveRender, nullptr, &onRenderChanged,
          [] (juce::PropertySet& p) { saveBuiltIns (p, renderKeys()); } },
        { "analysisQuality", Defaults::fixed, analysisQualityKeys(), loadAnalysisQuality, saveAnalysisQuality,
          nullptr, nullptr, [] (juce::PropertySet& p) { saveBuiltIns (p, analysisQualityKeys()); } },
        { "mixerKnobDetent", Defaults::fixed, knobDetentKeys(), loadMixerKnobDetent, saveMixerKnobDetent,
          &mixerKnobDetentRevision, &onMixerKnobDetentChanged,
          [] (juce::PropertySet& p) { saveBuiltIns (p, knobDetentKeys()); } },
        { "automix", Defaults::keepCurrent, automixKeys(), loadAutomix, saveAutomix, &automixRevision,
          &onAutomixChanged, [] (juce::PropertySet& p) { saveBuiltIns (p, automixKeys()); } },
        { "deckWarnSeconds", Defaults::fixed, deckWarnKeys(), loadDeckWarnSeconds, saveDeckWarnSeconds,
          nullptr, &onDeckWarnSecondsChanged,
          [] (juce::PropertySet& p) { saveBuiltIns (p, deckWarnKeys()); } },
        { "syncOffBehaviour", Defaults::fixed, syncOffKeys(), loadSyncOffBehaviour, saveSyncOffBehaviour,
          nullptr, &onSyncOffBehaviourChanged,
          [] (juce::PropertySet& p) { saveBuiltIns (p, syncOffKeys()); } },
        { "meters", Defaults::keepCurrent, meterKeys(), loadMeters, saveMeters, &metersRevision,
          &onMetersChanged, [] (juce::PropertySet& p) { saveBuiltIns (p, meterKeys()); } },
        { "knobs", Defaults::keepCurrent, knobKeys(), loadKnobs, saveKnobs, &knobsRevision, &onKnobsChanged,
          [] (juce::PropertySet& p) { saveBuiltIns (p, knobKeys()); } },
        { "libraryOverlay", Defaults::keepCurrent, libraryOverlayKeys(), loadLibraryOverlay,
          saveLibraryOverlay, nullptr, &onLibraryOverlayChanged,
          [] (juce::PropertySet& p) { saveBuiltIns (p, libraryOverlayKeys()); } },
        { "padStemColours", Defaults::keepCurrent, padStemKeys(), loadPadStemColours, savePadStemColours,
          &padStemColoursRevision, &onPadStemColoursChanged,
          [] (juce::PropertySet& p) { saveBuiltIns (p, padStemKeys()); } },
        { "stems", Defaults::fixed, stemKeys(), loadStems, saveStems, nullptr, &onStemsChanged,
          [] (juce::PropertySet& p) { writeStems (p, true); } },
        { "transport", Defaults::fixed, transportKeys(), loadTransport, saveTransport, nullptr,
          &onTransportChanged, [] (juce::PropertySet& p) { saveBuiltIns (p, transportKeys()); } },
        { "recording", Defaults::fixed, recordingKeys(), loadRecording, saveRecording, nullptr,
          &onRecordingChanged, [] (juce::PropertySet& p) { saveBuiltIns (p, recordingKeys()); } },
        { "waveClick", Defaults::fixed, waveClickKeys(), loadWaveClick, saveWaveClick, nullptr,
          &onWaveClickChanged, [] (juce::PropertySet& p) { saveBuiltIns (p, waveClickKeys()); } },
        { "phaseAlign", Defaults::fixed, phaseAlignKeys(), loadPhaseAlign, savePhaseAlign, nullptr,
          &onPhaseAlignChanged, [] (juce::PropertySet& p) { saveBuiltIns (p, phaseAlignKeys()); } },
        { "zoom", Defaults::fixed, zoomKeys(), loadZoom, saveZoom, nullptr, &onZoomChanged,
          [] (juce::PropertySet& p) { saveBuiltIns (p, zoomKeys()); } },
    };
    return groups;
}
} // namespace settings
