#pragma once

// Paints into images without a display and reads pixels back. The fixture gives the theme
// tokens distinct colours, so a probe tells which token a painter used, and restores every
// token and look setting afterwards.

#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "settings/ThemeManager.h"
#include "ui/look/KelLookAndFeel.h"

#include <gtest/gtest.h>

#include <functional>

namespace looktest
{
inline constexpr int styleCount = 6;
inline const char* const styleNames[styleCount] = {
    "modern", "retro3d", "flat", "hardware", "lcd", "minimal"
};

// A colour that no token has, for the slider's own track and knob colour.
inline const juce::Colour orange{ 0xffff8000u };
inline const juce::Colour red{ 0xffff0000u };

// The look's own face numbers each glyph by its character, so a renderer that collects the
// glyphs it draws reads the drawn text back (with KelLookAndFeel as the default look).
struct DrawnText : juce::LowLevelGraphicsSoftwareRenderer
{
    using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;
    void drawGlyph (int glyph, const juce::AffineTransform& t) override
    {
        text += juce::String::charToString ((juce::juce_wchar)glyph);
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyph, t);
    }
    juce::String text;
};

// Puts the language back to German and the default look back to the framework's on leaving.
struct LanguageAndLookReset
{
    ~LanguageAndLookReset()
    {
        Localisation::instance().setLanguage (Localisation::germanId);
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }
};

inline juce::Image paintImage (int w, int h, const std::function<void (juce::Graphics&)>& painter,
                               juce::Colour background = juce::Colours::black)
{
    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (background);
    painter (g);
    return image;
}

inline juce::Colour at (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y);
}

inline int channelDistance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()) });
}

// src with its alpha over an opaque dst.
inline juce::Colour over (juce::Colour dst, juce::Colour src)
{
    return dst.overlaidWith (src);
}

inline juce::Colour mix (juce::Colour a, juce::Colour b, float t)
{
    return a.interpolatedWith (b, t);
}

inline bool isOrange (juce::Colour c)
{
    return c.getRed() > 200 && c.getGreen() > 100 && c.getGreen() < 210 && c.getBlue() < 120;
}

inline bool imagesEqual (const juce::Image& a, const juce::Image& b)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

inline int countNonBackground (const juce::Image& image, juce::Colour background)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (channelDistance (image.getPixelAt (x, y), background) > 0)
                ++n;
    return n;
}

class LookTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        set (theme::backgroundPrimary, 0xff000000u);
        set (theme::backgroundPanel, 0xff202830u);
        set (theme::backgroundPanelActive, 0xff303030u);
        set (theme::borderSubtle, 0xff505050u);
        set (theme::buttonIdle, 0xff0000c0u);
        set (theme::insetBox, 0xff400040u);
        set (theme::knobBodyTop, 0xff606060u);
        set (theme::knobBodyBottom, 0xff303030u);
        set (theme::knobRim, 0xff707070u);
        set (theme::faderRail, 0xff402000u);
        set (theme::faderCapTop, 0xffa0a0a0u);
        set (theme::faderCapBottom, 0xff808080u);
        set (theme::faderCapGroove, 0xff202020u);
        set (theme::panelGradientTop, 0xff800000u);
        set (theme::panelGradientBottom, 0xff000080u);
        set (theme::textPrimary, 0xffffffffu);
        set (theme::textSecondary, 0xff909090u);
        set (theme::accentPrimary, 0xff00ff00u);
        set (theme::accentDanger, 0xffff0000u);
        theme::cornerRadius = 6.0f;
        theme::buttonCornerRadius = 5.0f;
        lf = std::make_unique<KelLookAndFeel>();
    }

    void TearDown() override
    {
        saved.apply();
        settings::renderStyle = 0;
        for (auto& k : settings::knobStyles)
        {
            k.size = settings::builtin::knobSize;
            k.colour = settings::builtin::knobColour;
        }
    }

    static void set (theme::ColourToken& token, juce::uint32 argb) { token = argb; }

    ThemeManager::Snapshot saved;
    std::unique_ptr<KelLookAndFeel> lf;
};
} // namespace looktest
