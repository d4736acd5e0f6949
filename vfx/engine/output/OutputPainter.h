#pragma once

// What an output draws into its picture besides the scene: the test patterns that line up a
// projector, the information card of an output with nothing to show, and the show overlay with
// its entry effect and fade. Render thread only, with the context current.

#include "vfx/engine/show/ShowOverlay.h"

#include <juce_opengl/juce_opengl.h>

#include <memory>

namespace vfx
{
class CalibrationPass;

class OutputPainter
{
public:
    static constexpr int informationCardKind = 8;

    explicit OutputPainter (juce::OpenGLContext& context);
    ~OutputPainter();

    bool initialise();
    // Deletes the programs, the quad and the cached card.
    void release();

    // Kind 8 is the information card, any kind outside 1..7 the colour bars; the tint comes from
    // the display index. Covers the viewport (0, 0, width, height).
    void drawTestPattern (int kind, int displayIndex, int width, int height, CalibrationPass& copier);
    // The card is drawn in software only when display index or size change.
    void drawInformationCard (int displayIndex, int width, int height, CalibrationPass& copier);
    // The overlay picture over the whole target, with its effect at elapsedSeconds; the caller
    // turns blending on.
    void drawOverlay (juce::uint32 texture, const ShowOverlay& overlay, float elapsedSeconds);

    // Uploads the picture with its first row at the texture's row 0, the way the overlay shader
    // and the card's drawing read it (the framework's loadImage would turn it upside down).
    static void loadPicture (juce::OpenGLTexture& texture, const juce::Image& picture);

    int getCardBuilds() const noexcept { return cardBuilds; }

private:
    void drawQuad();

    juce::OpenGLContext& context;
    std::unique_ptr<juce::OpenGLShaderProgram> patternProgram, overlayProgram;
    juce::uint32 quadBuffer = 0, vertexArray = 0;
    std::unique_ptr<juce::OpenGLTexture> card;
    int cardDisplay = -1, cardWidth = 0, cardHeight = 0;
    int cardBuilds = 0;

    JUCE_DECLARE_NON_COPYABLE (OutputPainter)
};
} // namespace vfx
