#pragma once

// The deck's round jog display: a ring of 64 progress segments, cue badges, the cover or a chosen
// (animated) picture with a mini waveform in the centre disc, the deck's texts over it, and a
// mouse drag that scratches the deck. The static look is cached in one image that is rebuilt
// only when the lit segment count, the size or the play, load or jog-effect flag changes.

#include "imaging/GifFrame.h"
#include "imaging/PictureLoader.h"
#include "ui/look/FrameTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class Deck;
class WaveformData;
namespace settings
{
struct JogFxOptions;
}
namespace deckdispopts
{
struct JogVisualOptions;
}

class CircularDeckDisplay : public juce::Component, private juce::Timer
{
public:
    static constexpr int timerMs = 33;
    static constexpr int segmentCount = 64;
    static constexpr double secondsPerTurn = 2.0;
    static constexpr int maxFrameSide = 256;
    static constexpr int maxLowResourceCoverSide = 96;
    static constexpr double maxAnimationStepMs = 200.0;
    static constexpr double minFrameDelayMs = 20.0;
    static constexpr int maxForwardFrameSteps = 8;
    static constexpr int maxFrameSteps = 16;
    static constexpr std::uint32_t warnBlinkHalfPeriodMs = 400;
    static constexpr float compactCentreRadius = 44.0f; // rc below it: compact text layout

    // Geometry from the component size.
    struct Geometry
    {
        float cx, cy, R, inner, outer, rc;
        juce::Point<float> at (float angle, float radius) const
        {
            return { cx + radius * std::sin (angle), cy - radius * std::cos (angle) };
        }
    };
    static Geometry geometryFor (float width, float height);
    // The mini waveform strip's rectangle for a centre disc of radius rc around (cx, cy).
    static juce::Rectangle<float> stripBounds (float cx, float cy, float rc);
    // Segments lit at progress f, for a loaded deck.
    static int litSegments (double progress);

    CircularDeckDisplay (Deck& deck, juce::Colour deckColour, const juce::String& label, int deckIndex);
    ~CircularDeckDisplay() override;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    // One timer step; returns true when it asked for a repaint.
    bool refresh();

    // Pictures: a chosen (animated) background, and the library cover of a track id. The
    // background is decoded and scaled off the message thread; it is shown when it arrives.
    void setBackgroundGif (const juce::File& file);
    // The same; done hears whether the file gave a picture (the frames shown before stay when
    // it did not). The newest load wins.
    void loadBackground (const juce::File& file, std::function<void (bool shown)> done);
    bool isLoadingBackground() const noexcept { return backgroundLoader.isLoading(); }
    void setBackgroundFrames (std::vector<GifFrame> frames);
    void clearBackgroundGif();
    // A different id drops the current cover; a cover for any other id than the current is dropped.
    void setCoverTrackId (std::int64_t id);
    void setCoverImage (const juce::Image& image, std::int64_t id);
    std::int64_t getCoverTrackId() const noexcept { return coverTrackId; }
    const juce::Image& getCoverImage() const noexcept { return cover; }
    const std::vector<GifFrame>& getBackgroundFrames() const noexcept { return frames; }
    int getFrameIndex() const noexcept { return frameIndex; }
    const juce::Image& getStripImage() const noexcept { return stripImage; }
    int getBaseImageBuilds() const noexcept { return baseImageBuilds; }

    std::function<void()> onRightClick;

    // A text the display shows, with the font and the box it is drawn in.
    struct TextBox
    {
        juce::String text;
        juce::Font font;
        juce::Rectangle<int> box;
    };
    // The tempo in the centre disc at the current size (at rest, between beats).
    TextBox tempoText() const;
    // The key (empty text when the deck has none) and the remaining time, as drawn now.
    std::pair<TextBox, TextBox> keyAndTimeTexts() const;

    // Ring effects (JogRingEffects.cpp): the phase, the colour lists and the nine effects, drawn
    // around a centre between an inner radius a and an outer radius b.
    using ColourList = std::vector<juce::Colour>;
    class NeonGlowCache;
    static double jogFxPhase (int effect, double position, double bpm, double firstBeat, double speed,
                              bool reverse);
    static ColourList customFxColours (const settings::JogFxOptions& options, juce::Colour deckColour);
    static ColourList defaultFxColours (int effect, juce::Colour deckColour);
    static ColourList chooseFxColours (const ColourList& custom, const ColourList& defaults);
    static void drawJogFx (juce::Graphics& g, int effect, juce::Point<float> centre, float a, float b,
                           double phase, juce::Colour deckColour, const ColourList& custom);
    static void clipToRing (juce::Graphics& g, juce::Point<float> centre, float a, float b);
    static void drawRingEdgeGlow (juce::Graphics& g, juce::Point<float> centre, float a, float b,
                                  juce::Colour colour, float intensity);
    static void drawFxSweep (juce::Graphics& g, juce::Point<float> centre, float a, float b, double phase,
                             const ColourList& colours, double period, double offsetDegrees, float glow);
    static void drawFxSolar (juce::Graphics& g, juce::Point<float> centre, float a, float b, double phase,
                             double hue);
    static void drawFxBreathing (juce::Graphics& g, juce::Point<float> centre, float a, float b, double phase,
                                 juce::Colour c);
    static void drawFxSpectrum (juce::Graphics& g, juce::Point<float> centre, float a, float b, double phase);
    static void drawFxComet (juce::Graphics& g, juce::Point<float> centre, float a, float b, double phase,
                             juce::Colour c);
    static void drawFxWave (juce::Graphics& g, juce::Point<float> centre, float a, float b, double phase,
                            const ColourList& colours);
    static void drawFxSolid (juce::Graphics& g, juce::Point<float> centre, float a, float b, double phase,
                             juce::Colour c);
    static void drawFxNeon (juce::Graphics& g, juce::Point<float> centre, float a, float b, double phase,
                            juce::Colour c1, juce::Colour c2);

    // Audio views in the centre disc (JogAudioView*.cpp), from 96 band levels 0..1.
    static constexpr int numBands = 96;
    static void drawAudioViewBackground (juce::Graphics& g, juce::Rectangle<float> disc,
                                         const deckdispopts::JogVisualOptions& options);
    static void drawAudioView (juce::Graphics& g, int style, juce::Point<float> centre, float rc,
                               const float* bands, juce::Colour deckColour, float rotationAngle,
                               const deckdispopts::JogVisualOptions& options);

private:
    void timerCallback() override;
    // What the refresh reads besides the values it keeps below: the deck's revision, the jog
    // touch and the settings that make the display move by itself.
    std::array<int, 6> restInputs() const;
    bool advanceAnimation();
    double frameDelay (int index) const;

    void renderBaseImage (int lit, bool playing, bool loaded);
    void paintNormal (juce::Graphics& g, const Geometry& geo);
    void paintLowResource (juce::Graphics& g, const Geometry& geo);
    void drawRingMarker (juce::Graphics& g, const Geometry& geo, float angle, juce::Colour colour,
                         float width, float glowAlpha) const;
    void drawCueBadge (juce::Graphics& g, const Geometry& geo, double position, juce::Colour colour,
                       const juce::String& label, bool main) const;
    void drawTexts (juce::Graphics& g, const Geometry& geo, float pulse, bool outline);
    TextBox tempoText (juce::Rectangle<int> row, float pulse) const;
    std::pair<TextBox, TextBox> keyAndTimeTexts (juce::Rectangle<int> row, bool compact) const;
    void drawOutlinedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                           juce::Colour colour, bool outline, bool fitted, float minScale) const;
    void drawPicture (juce::Graphics& g, const Geometry& geo, bool loaded);
    void drawWaveformStrip (juce::Graphics& g, const Geometry& geo, bool loaded, double progress);
    void renderWaveformStrip (int width, int height);

    // The layers of the ring effects, the audio view and the ring text, for this deck.
    void drawJogFx (juce::Graphics& g, const Geometry& geo);
    void drawAudioViewBackground (juce::Graphics& g, const Geometry& geo);
    void drawAudioView (juce::Graphics& g, const Geometry& geo);
    void drawRingText (juce::Graphics& g, const Geometry& geo);
    void drawRingText (juce::Graphics& g, juce::Point<float> centre, float rc, float R);
    // The six audio view styles, each drawn on the disc's bounding square.
    using VisualOptions = deckdispopts::JogVisualOptions;
    static void drawSpectrumBars (juce::Graphics& g, juce::Rectangle<float> square, const float* bands,
                                  juce::Colour deckColour, const VisualOptions& o);
    static void drawSpectrumCurve (juce::Graphics& g, juce::Rectangle<float> square, const float* bands,
                                   juce::Colour deckColour, const VisualOptions& o);
    static void drawRadialSpectrum (juce::Graphics& g, juce::Rectangle<float> square, const float* bands,
                                    juce::Colour deckColour, float rotationAngle, const VisualOptions& o);
    static void drawLedBars (juce::Graphics& g, juce::Rectangle<float> square, const float* bands,
                             juce::Colour deckColour, const VisualOptions& o);
    static void drawLuminanceBars (juce::Graphics& g, juce::Rectangle<float> square, const float* bands,
                                   juce::Colour deckColour, const VisualOptions& o);
    static void drawLayeredSpectrum (juce::Graphics& g, juce::Rectangle<float> square, const float* bands,
                                     juce::Colour deckColour, const VisualOptions& o);

    double progress (bool loaded) const;
    bool isLoaded() const;

    Deck& deck;
    const juce::Colour deckColour;
    const juce::String label;
    const int deckIndex;

    // Jog drag.
    bool dragging = false;
    double dragStartPosition = 0.0;
    double lastAngle = 0.0;
    double accumulatedAngle = 0.0;

    // Timer change detection.
    double lastPosition = -1.0, lastBpm = -1.0, lastPitchRange = -1.0;
    int lastState = -1;
    juce::String lastKey;
    const WaveformData* lastWaveform = nullptr;
    std::array<int, 6> restedOn{}; // restInputs() when the display went to rest

    // Cached static look and its key.
    juce::Image baseImage;
    int baseWidth = 0, baseHeight = 0, baseLit = -1;
    bool basePlaying = false, baseLoaded = false, baseFx = false;
    int baseImageBuilds = 0;

    std::int64_t coverTrackId = 0;
    juce::Image cover;

    std::vector<GifFrame> frames;
    PictureLoader backgroundLoader{ maxFrameSide };
    int frameIndex = 0;
    double frameAccumulatorMs = 0.0;
    double lastAnimationPosition = -1.0;

    std::shared_ptr<const WaveformData> stripData;
    juce::Image stripImage;
    int stripRevision = -1;

    // Last: it goes first, before the members its refresh uses.
    ui::FrameTimer frameTimer{ *this, *this };
};
