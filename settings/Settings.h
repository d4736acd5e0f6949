#pragma once

// Process-wide setting values. Every setting is one atomic value named after its key,
// constant-initialised to its built-in default, so any thread reads it without a lock and
// readers that run before the loaders see the defaults. Settings come in groups: a loader reads
// a property set (the user's file or the in-memory factory defaults), clamps each value and
// stores it; a saver writes the current values back unclamped, and the file writes itself
// 3000 ms after the last change. Loaders, savers and hooks run on the message thread; every
// other thread only reads the values (relaxed loads). The jog records are in JogOptions.h, the
// deck display group in DeckDisplayOptions.h.

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>

namespace settings
{
// Built-in defaults, shared by the values' initialisers and the loaders.
namespace builtin
{
inline constexpr bool daZoLowResMode = false;
inline constexpr bool gpuAcceleration = false;
inline constexpr int vfxFpsIdx = 2;
inline constexpr int vfxScaleIdx = 0;
inline constexpr bool vfxCapFeedback = false;
inline constexpr int analysisQuality = 0;
inline constexpr bool mixerKnobDetent = false;
inline constexpr int automixAlgorithm = 0;
inline constexpr int automixBlendMode = 0;
inline constexpr bool automixLoopAssist = true;
inline constexpr bool automixSkipTrailingSilence = true;
inline constexpr int automixPlanDramaturgy = -1;
inline constexpr int automixPlanVariant = 1;
inline constexpr double automixPlanBpmMin = 0.0;
inline constexpr double automixPlanBpmMax = 0.0;
inline constexpr double deckWarnSeconds = 30.0;
inline constexpr int syncOffBehaviour = 0;
inline constexpr std::uint32_t meterColourLow = 0xff3ddc84u;
inline constexpr std::uint32_t meterColourMid = 0xffffc53du;
inline constexpr std::uint32_t meterColourHigh = 0xffff4b5cu;
inline constexpr bool meterGridEnabled = true;
inline constexpr int meterGridForm = 0;
inline constexpr int meterChannelMode = 0;
inline constexpr std::uint32_t meterChannelColour = 0xff35c8d6u;
inline constexpr bool libraryOverlayTransparent = true;
inline constexpr double padSize = 1.0;
inline constexpr double stemIconSize = 1.0;
inline constexpr bool stemAlwaysGenerate = false;
inline constexpr bool stemGenerateOnAnalysis = false;
inline constexpr int stemSeparationBackend = 0;
inline constexpr int stemNeuralModel = 0;
inline constexpr int stemNeuralAcceleration = 0;
inline constexpr int transportStartMode = 0;
inline constexpr int transportStopMode = 0;
inline constexpr double transportStartTime = 0.6;
inline constexpr double transportStopTime = 1.2;
inline constexpr int recordFormat = 0;
inline constexpr int waveBrakeStrength = 2;
inline constexpr int waveClickMode = 0;
inline constexpr bool phaseAlignEnabled = true;
inline constexpr int phaseAlignRef = 0;
inline constexpr bool zoomDeckStepless = false;
inline constexpr bool zoomBeatmatchStepless = false;
inline constexpr std::uint32_t padColour[]{ 0xff2f7bffu, 0xff17b6c4u, 0xff2ec46bu, 0xffe6c21fu,
                                            0xffef8a1fu, 0xffe23b4fu, 0xffd23bd2u, 0xff8a5cf0u };
inline constexpr std::uint32_t stemColour[]{ 0xff3ddc84u, 0xff35c8d6u, 0xffb07cffu, 0xffff8a3du };
inline constexpr double knobSize = 1.0;
inline constexpr std::uint32_t knobColour = 0;
} // namespace builtin

// Render and visuals group (fixed defaults).
inline std::atomic<bool> daZoLowResMode{ builtin::daZoLowResMode };
inline std::atomic<bool> gpuAcceleration{ builtin::gpuAcceleration };
inline std::atomic<int> vfxFpsIdx{ builtin::vfxFpsIdx };
inline std::atomic<int> vfxScaleIdx{ builtin::vfxScaleIdx };
inline std::atomic<bool> vfxCapFeedback{ builtin::vfxCapFeedback };

void loadRender (juce::PropertySet* props);
void saveRender (juce::PropertySet* props);
inline std::function<void()> onRenderChanged;

// Look values set at start-up before any panel exists; 0 until then.
inline constexpr int renderStyleCount = 6; // modern, retro3d, flat, hardware, lcd, minimal
inline constexpr int compactLayoutCount = 3;
inline constexpr int lowResourceRenderStyle = 5; // minimal
inline constexpr int lowResourceCompactLayout = 1;
inline std::atomic<int> renderStyle{ 0 };
inline std::atomic<int> compactLayout{ 0 };

// Analysis quality (fixed default; the saver clamps).
inline std::atomic<int> analysisQuality{ builtin::analysisQuality };
void loadAnalysisQuality (juce::PropertySet* props);
void saveAnalysisQuality (juce::PropertySet* props);

// The analysis asks only this; out-of-range values count as the nearest end.
inline bool isAnalysisQualityHigh() noexcept
{
    return analysisQuality.load (std::memory_order_relaxed) >= 1;
}

// Knob detent (fixed default).
inline std::atomic<bool> mixerKnobDetent{ builtin::mixerKnobDetent };
inline std::atomic<int> mixerKnobDetentRevision{ 0 };
void loadMixerKnobDetent (juce::PropertySet* props);
void saveMixerKnobDetent (juce::PropertySet* props);
inline std::function<void()> onMixerKnobDetentChanged;

// AutoMix (keep-current defaults).
inline std::atomic<int> automixAlgorithm{ builtin::automixAlgorithm };
inline std::atomic<int> automixBlendMode{ builtin::automixBlendMode };
inline std::atomic<bool> automixLoopAssist{ builtin::automixLoopAssist };
inline std::atomic<bool> automixSkipTrailingSilence{ builtin::automixSkipTrailingSilence };
inline std::atomic<int> automixPlanDramaturgy{ builtin::automixPlanDramaturgy };
inline std::atomic<int> automixPlanVariant{ builtin::automixPlanVariant };
inline std::atomic<double> automixPlanBpmMin{ builtin::automixPlanBpmMin };
inline std::atomic<double> automixPlanBpmMax{ builtin::automixPlanBpmMax };
inline std::atomic<int> automixRevision{ 0 };
void loadAutomix (juce::PropertySet* props);
void saveAutomix (juce::PropertySet* props);
inline std::function<void()> onAutomixChanged;

// Remaining-time warning (fixed default).
inline std::atomic<double> deckWarnSeconds{ builtin::deckWarnSeconds };
void loadDeckWarnSeconds (juce::PropertySet* props);
void saveDeckWarnSeconds (juce::PropertySet* props);
inline std::function<void()> onDeckWarnSecondsChanged;

// Sync-off behaviour (fixed default): 0 keep the synced tempo, 1 return to the track's own.
inline std::atomic<int> syncOffBehaviour{ builtin::syncOffBehaviour };
void loadSyncOffBehaviour (juce::PropertySet* props);
void saveSyncOffBehaviour (juce::PropertySet* props);
inline std::function<void()> onSyncOffBehaviourChanged;

// Meters (keep-current defaults). Grid form and channel mode are not clamped: the meters map
// unknown values themselves.
inline std::atomic<std::uint32_t> meterColourLow{ builtin::meterColourLow };
inline std::atomic<std::uint32_t> meterColourMid{ builtin::meterColourMid };
inline std::atomic<std::uint32_t> meterColourHigh{ builtin::meterColourHigh };
inline std::atomic<bool> meterGridEnabled{ builtin::meterGridEnabled };
inline std::atomic<int> meterGridForm{ builtin::meterGridForm };
inline std::atomic<int> meterChannelMode{ builtin::meterChannelMode };
inline std::atomic<std::uint32_t> meterChannelColour{ builtin::meterChannelColour };
inline std::atomic<int> metersRevision{ 0 };
void loadMeters (juce::PropertySet* props);
void saveMeters (juce::PropertySet* props);
inline std::function<void()> onMetersChanged;

// Faders and knobs (keep-current defaults). Panels tag each slider with its kind through the
// component property fkTypeProperty().
enum KnobKind
{
    channelFader = 0,
    crossfader,
    tempoFader,
    eqKnob,
    filterKnob,
    trimKnob,
    gainKnob,
    panKnob
};
inline constexpr int knobKindCount = 8;
inline constexpr double knobSizeMin = 0.5;
inline constexpr double knobSizeMax = 1.5;

struct KnobStyle
{
    std::atomic<double> size{ builtin::knobSize };
    std::atomic<std::uint32_t> colour{ builtin::knobColour }; // alpha zero keeps the theme's colour
};
inline KnobStyle knobStyles[knobKindCount];
inline std::atomic<int> knobsRevision{ 0 };
void loadKnobs (juce::PropertySet* props);
void saveKnobs (juce::PropertySet* props);
inline std::function<void()> onKnobsChanged;
const juce::Identifier& fkTypeProperty();

// Library overlay (keep-current default).
inline std::atomic<bool> libraryOverlayTransparent{ builtin::libraryOverlayTransparent };
void loadLibraryOverlay (juce::PropertySet* props);
void saveLibraryOverlay (juce::PropertySet* props);
inline std::function<void()> onLibraryOverlayChanged;

// Pad and stem colours (keep-current defaults).
inline constexpr int padCount = 8;
inline constexpr int stemCount = 4;
inline std::atomic<std::uint32_t> padColour[padCount]{ builtin::padColour[0], builtin::padColour[1],
                                                       builtin::padColour[2], builtin::padColour[3],
                                                       builtin::padColour[4], builtin::padColour[5],
                                                       builtin::padColour[6], builtin::padColour[7] };
inline std::atomic<std::uint32_t> stemColour[stemCount]{ builtin::stemColour[0], builtin::stemColour[1],
                                                         builtin::stemColour[2], builtin::stemColour[3] };
inline std::atomic<double> padSize{ builtin::padSize };
inline std::atomic<double> stemIconSize{ builtin::stemIconSize };
inline std::atomic<int> padStemColoursRevision{ 0 };
void loadPadStemColours (juce::PropertySet* props);
void savePadStemColours (juce::PropertySet* props);
inline std::function<void()> onPadStemColoursChanged;

// Stems (fixed defaults). The model numbering changed once; see loadStems.
inline std::atomic<bool> stemAlwaysGenerate{ builtin::stemAlwaysGenerate };
inline std::atomic<bool> stemGenerateOnAnalysis{ builtin::stemGenerateOnAnalysis };
inline std::atomic<int> stemSeparationBackend{ builtin::stemSeparationBackend };
inline std::atomic<int> stemNeuralModel{ builtin::stemNeuralModel };
inline std::atomic<int> stemNeuralAcceleration{ builtin::stemNeuralAcceleration };
void loadStems (juce::PropertySet* props);
void saveStems (juce::PropertySet* props);
inline std::function<void()> onStemsChanged;

// Start and stop (fixed defaults).
// The transport's start and stop modes as the settings offer them, numbered in this order as
// the decks take them, and the range of their ramp times in seconds.
inline constexpr const char* transportStartModes[]{ "Sofort", "Langsam anlaufen" };
inline constexpr const char* transportStopModes[]{ "Sofort", "Bremsen", "Ausblenden" };
inline constexpr double transportTimeMin = 0.1;
inline constexpr double transportStartTimeMax = 3.0;
inline constexpr double transportStopTimeMax = 5.0;
inline constexpr double transportTimeStep = 0.05;
inline std::atomic<int> transportStartMode{ builtin::transportStartMode };
inline std::atomic<int> transportStopMode{ builtin::transportStopMode };
inline std::atomic<double> transportStartTime{ builtin::transportStartTime };
inline std::atomic<double> transportStopTime{ builtin::transportStopTime };
void loadTransport (juce::PropertySet* props);
void saveTransport (juce::PropertySet* props);
inline std::function<void()> onTransportChanged;

// Recording (fixed defaults). The folder text is touched by the message thread only.
inline std::atomic<int> recordFormat{ builtin::recordFormat }; // 0 WAV, 1 FLAC
inline juce::String recordDir;
void loadRecording (juce::PropertySet* props);
void saveRecording (juce::PropertySet* props);
inline std::function<void()> onRecordingChanged;
// The folder for a new recording: "recordDir" when it names a folder or nothing yet, else
// "Kelvo Recordings" in the user's music folder.
juce::File recordingFolder();

// Waveform click (fixed defaults).
inline std::atomic<int> waveBrakeStrength{ builtin::waveBrakeStrength };
inline std::atomic<int> waveClickMode{ builtin::waveClickMode };
void loadWaveClick (juce::PropertySet* props);
void saveWaveClick (juce::PropertySet* props);
inline std::function<void()> onWaveClickChanged;

// Phase alignment (fixed defaults).
inline std::atomic<bool> phaseAlignEnabled{ builtin::phaseAlignEnabled };
inline std::atomic<int> phaseAlignRef{ builtin::phaseAlignRef };
void loadPhaseAlign (juce::PropertySet* props);
void savePhaseAlign (juce::PropertySet* props);
inline std::function<void()> onPhaseAlignChanged;

// Waveform zoom (fixed defaults).
inline std::atomic<bool> zoomDeckStepless{ builtin::zoomDeckStepless };
inline std::atomic<bool> zoomBeatmatchStepless{ builtin::zoomBeatmatchStepless };
void loadZoom (juce::PropertySet* props);
void saveZoom (juce::PropertySet* props);
inline std::function<void()> onZoomChanged;

// Window of the parallel waveform strip, read and written outside the groups.
inline constexpr double stripWindowSecondsMin = 2.0;
inline constexpr double stripWindowSecondsMax = 32.0;
inline std::atomic<double> stripWindowSeconds{ stripWindowSecondsMax };
void setStripWindowSeconds (double seconds);

// The deck whose jog and LCD options the settings window edits; not stored.
inline std::atomic<int> jogSettingsDeck{ 0 };

// key + "Deck" + (deck + 1); the deck is not clamped.
juce::String deckKey (const juce::String& key, int deck);

// 2 decks on a screen up to 1920 x 1080, else 4.
int defaultDeckView (int width, int height);
bool isSmallScreen (int width, int height);
// Whether the main display is a small screen; set once by the main component, read by layouts.
inline std::atomic<bool> smallScreen{ false };

// Clamps a deck index to the four records.
inline int clampDeck (int deck) noexcept
{
    return deck < 0 ? 0 : (deck > 3 ? 3 : deck);
}
inline constexpr int deckCount = 4;
} // namespace settings
