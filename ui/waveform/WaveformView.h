#pragma once

// One deck's track as a waveform with cues, loops and the beat grid; the mouse seeks, bends,
// holds, scrubs, zooms and edits the grid. Two modes fixed at construction: Overview (the
// whole track) and Zoomed (a window that scrolls with the playhead).
//
// Threads: message thread only. The view reads the deck's atomically published values on its
// timer (or on its owner's frame callback under external driving) and drives the deck through
// commands, adjustBeatgrid and single atomic writes. The waveform and grid are rendered once
// into an off-screen image and blitted with a translation while the deck plays; the image is
// rebuilt only when its keys change or the window leaves it.
//
// Files: WaveformView.cpp (window, zoom, timer), WaveformViewPaint.cpp (layers, image cache,
// overlays), WaveformViewMarkers.cpp (cues, loops, beat grid), WaveformViewMouse.cpp.

#include "settings/WaveProfile.h"
#include "ui/look/FrameTimer.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

class Deck;
class WaveformData;
struct LoadedTrack;

struct WaveformWindow
{
    double start = 0.0;
    double end = 0.0;
    bool fullTrack = false;
};

// The whole-track flag that goes with settings::stripWindowSeconds, the span of every view
// without its own span (the strip rows).
inline std::atomic<bool> stripFullTrack{ false };

// The window around the playhead: the playhead stands at the anchor's fraction of it.
WaveformWindow computeWaveformWindow (double spanSeconds, double playhead, double duration, bool fullTrack,
                                      double zoom, double anchor);
// Steps the shared span: out of 32 s into whole-track mode, in from it back to 32 s, else 2..32 s.
void zoomSharedWaveformSpan (double factor);
// A grid tempo step of 0.01 BPM (0.1 coarse), kept within 40..250.
double stepGridBpm (double bpm, double steps, bool coarse);
// A progress badge whose bar segment sweeps back and forth.
void paintStatusBadge (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text);

class WaveformView : public juce::Component, private juce::Timer, public juce::ChangeListener
{
public:
    enum class Mode
    {
        Overview = 0,
        Zoomed = 1
    };

    static constexpr double defaultOwnSpanSeconds = 8.0;
    static constexpr double minSpanSeconds = 2.0;
    static constexpr double maxSpanSeconds = 32.0;
    static constexpr double zoomInFactor = 0.8;
    static constexpr double zoomOutFactor = 1.25;
    static constexpr int maxImageWidth = 16384;
    static constexpr int thumbnailSamplesPerPoint = 512;
    static constexpr int frameRate = 60;
    static constexpr int lowResourceFrameRate = 30;

    WaveformView (Deck& deck, juce::AudioFormatManager& formats, juce::AudioThumbnailCache& cache,
                  juce::Colour deckColour, int mode, const waveprofile::Profile& profile);
    ~WaveformView() override;

    std::function<void()> onGridButton;

    // What the view shows while its deck holds no track: the reason of a failed load, which the
    // deck's own header may have to cut, else that no track is loaded.
    juce::String emptyText() const;
    // The view shows a track (the one it last took from its deck, while the deck still holds it).
    bool hasTrack() const noexcept { return !lastTrack.expired(); }

    // Written by the owner before or after showing the view.
    void setOwnSpan (bool on) { ownSpan = on; }
    void setTempoScaling (bool on) { tempoScaling = on; }
    void setBarPhaseOverride (int beatOfBar) { barPhaseOverride = beatOfBar; }
    void disableOwnTimer();
    void setGridEditMode (bool on);

    bool isGridEditing() const noexcept { return gridEdit; }
    bool isHoldActive() const noexcept { return holdActive; }
    bool isBendActive() const noexcept { return bendActive; }
    bool isExternallyDriven() const noexcept { return externalDriving; }
    double getOwnSpanSeconds() const noexcept { return ownSpanSeconds; }
    bool isOwnWholeTrack() const noexcept { return ownWholeTrack; }
    Mode getMode() const noexcept { return (Mode)mode; }

    // Paints the waveform from the data on every paint instead of the cached image; for
    // comparing both paths. The program always uses the cache.
    void setImageCacheEnabled (bool on) { imageCacheEnabled = on; }
    // How often the cached image has been rendered; scrolling within it does not add to this.
    int getCacheRenderCount() const noexcept { return cacheRenderCount; }
    // How often the per-frame refresh has asked for a paint.
    int getFrameRequestCount() const noexcept { return frameRequestCount; }
    // How often the per-frame refresh looked at its deck and settings beyond the revision.
    int getRefreshWorkCount() const noexcept { return refreshWorkCount; }
    // Whether the refresh would find anything to look at (cheap: the revision and settings).
    bool hasNews() const { return !refreshKeyValid || refreshKey() != lastRefreshKey; }

    // The per-frame refresh; the own timer calls it, or the owner under external driving.
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    WaveformWindow visibleWindow() const;
    // The x of a time in the last drawn cached image; false when no image mapping holds.
    bool timeToX (double seconds, int& x) const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics& g) override;

    void seekToMouse (const juce::MouseEvent& e);

private:
    void requestFrame();
    bool paintCachedWaveform (juce::Graphics& g, juce::Rectangle<int> area, double start, double end);
    void renderCache (double imageStart, double imageEnd, int widthPixels, int height);
    void paintWaveformDirect (juce::Graphics& g, juce::Rectangle<int> area, double start, double end);
    void paintBeatGrid (juce::Graphics& g, juce::Rectangle<int> area, double start, double end);
    void paintZoomMarkers (juce::Graphics& g, juce::Rectangle<int> area, double start, double end);
    void paintOverviewMarkers (juce::Graphics& g, juce::Rectangle<int> area);
    void paintOverlays (juce::Graphics& g);
    void paintLoops (juce::Graphics& g, juce::Rectangle<int> area, bool zoomed, double start, double end);
    int zoomX (double t, juce::Rectangle<int> area, double start, double end) const;

    double anchor() const;
    double spanInUse() const;
    bool wholeTrackInUse() const;
    double contentFingerprint() const;
    // What the refresh depends on besides the deck's values: the deck's revision and the view's
    // own settings. Unchanged, the refresh has nothing to look at.
    std::uint64_t refreshKey() const;

    Deck& deck;

    // Image cache and the values it was rendered from.
    juce::Image image;
    juce::Image screenImage; // the image scaled to screen pixels once, drawn every frame
    double imageStart = 0.0, imageEnd = 0.0;
    int imageWidth = 0, imageHeight = 0;
    std::shared_ptr<const WaveformData> imageData;
    double imageBpm = -1.0, imageFirstBeat = -1.0, imageFirstDownbeat = -2.0, imageBarOrigin = -2.0;
    int imageRevision = -1;
    int imageBarPhaseOverride = -2;
    int imageOversampling = 1;

    // Mapping of the last drawn cached image.
    bool mappingValid = false;
    double mappingOffset = 0.0, mappingPixelsPerSecond = 0.0, mappingStart = 0.0;

    bool ownSpan = false;
    bool externalDriving = false;
    double ownSpanSeconds = defaultOwnSpanSeconds;
    bool ownWholeTrack = false;
    bool tempoScaling = false;
    int barPhaseOverride = -1;

    juce::AudioThumbnail thumbnail;

    const juce::Colour deckColour;
    const int mode;
    const waveprofile::Profile& profile;

    bool gridEdit = false;
    double gridFirstBeatAtPress = 0.0, gridBpmAtPress = 0.0;

    bool scrubArmed = false;
    double scrubPositionAtPress = 0.0;
    int scrubXAtPress = 0;

    bool bendActive = false, bendTowardsLeft = false, holdActive = false, mouseOver = false;

    juce::Rectangle<int> gridButtonBounds;

    // Weak: a view off screen does not look again until it is shown, and must not keep a track
    // that its deck has let go (tens of megabytes each) alive until then.
    std::weak_ptr<LoadedTrack> lastTrack;
    bool showingTrack = false;
    std::shared_ptr<const WaveformData> lastWaveform;

    double lastPaintPosition = -1.0;
    double lastFingerprint = -1.0;
    std::uint64_t lastRefreshKey = 0;
    bool refreshKeyValid = false;

    bool imageCacheEnabled = true;
    int cacheRenderCount = 0;
    int frameRequestCount = 0;
    int refreshWorkCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformView)

    // Last: it goes first, before the members its refresh uses.
    ui::FrameTimer frameTimer{ *this, *this };
};
