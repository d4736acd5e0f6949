#pragma once

// Paints into an image and records the font height of every glyph drawn, so a test can compare
// the text sizes a panel really paints (its own paint code, table cells, child labels) between
// two languages or font scales.

#include "settings/Localisation.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <functional>
#include <vector>

namespace looktest
{
class GlyphFontRecorder : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    explicit GlyphFontRecorder (const juce::Image& image) : juce::LowLevelGraphicsSoftwareRenderer (image) {}

    void drawGlyph (int glyphNumber, const juce::AffineTransform& transform) override
    {
        // A transform that stretches vertically changes the drawn size too.
        const float vertical = std::hypot (transform.mat01, transform.mat11);
        heights.push_back (getFont().getHeight() * vertical);
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, transform);
    }

    std::vector<float> heights;
};

inline std::vector<float> glyphHeights (int width, int height,
                                        const std::function<void (juce::Graphics&)>& painter)
{
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    GlyphFontRecorder recorder (image);
    juce::Graphics g (recorder);
    painter (g);
    return recorder.heights;
}

// The heights of consecutive glyphs drawn at one size, as one entry each: a text that a fixed
// box cuts by a glyph at a larger size still counts as the same text.
inline std::vector<float> textRuns (const std::vector<float>& glyphs)
{
    std::vector<float> runs;
    for (float h : glyphs)
        if (runs.empty() || std::abs (runs.back() - h) > 1e-4f)
            runs.push_back (h);
    return runs;
}

// Sets the language and font scale for one measurement; back to German at 1.0 afterwards.
struct TextScaleScope
{
    TextScaleScope (int language, double scale)
    {
        Localisation::setUiFontScale (scale);
        Localisation::instance().setLanguage (language);
    }
    ~TextScaleScope()
    {
        Localisation::setUiFontScale (1.0);
        Localisation::instance().setLanguage (Localisation::germanId);
    }
};

// The text runs painted at a language and scale.
inline std::vector<float> glyphHeightsAt (int language, double scale, int width, int height,
                                          const std::function<void (juce::Graphics&)>& painter)
{
    TextScaleScope scope (language, scale);
    return textRuns (glyphHeights (width, height, painter));
}

// Every text run of `scaled` is `factor` times the same run of `base`.
inline void expectGlyphsScaled (const std::vector<float>& base, const std::vector<float>& scaled,
                                float factor)
{
    ASSERT_FALSE (base.empty()) << "nothing was drawn";
    ASSERT_EQ (base.size(), scaled.size());
    for (size_t i = 0; i < base.size(); ++i)
        EXPECT_NEAR (scaled[i], base[i] * factor, 0.01f * base[i]) << "text run " << i;
}

inline constexpr double measuredScales[] = { 0.85, 1.0, 1.35 };

// Paints German at scale 1.0, then German and Thai at each scale: German follows the scale and
// Thai is 1.24 times German at the same scale.
inline void expectTextFollowsScaleAndThai (int width, int height,
                                           const std::function<void (juce::Graphics&)>& painter)
{
    const auto reference = glyphHeightsAt (Localisation::germanId, 1.0, width, height, painter);
    for (double scale : measuredScales)
    {
        SCOPED_TRACE ("UI scale " + std::to_string (scale));
        const auto german = glyphHeightsAt (Localisation::germanId, scale, width, height, painter);
        const auto thai = glyphHeightsAt (Localisation::thaiId, scale, width, height, painter);
        expectGlyphsScaled (reference, german, (float)scale);
        expectGlyphsScaled (german, thai, Localisation::thaiFontScale);
    }
}
} // namespace looktest
