#pragma once

#include "settings/ThemeManager.h"
#include "streaming/tests/StreamingTestSupport.h"

namespace paneltest
{
// The panel painted as it would be on screen; kept beside the test program for a look.
inline juce::Image paintPanel (juce::Component& panel, const juce::String& name)
{
    auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
    const auto file = juce::File (KELVO_BINARY_DIR).getChildFile ("screenshots").getChildFile (name + ".png");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return image;
}

inline bool near (juce::Colour a, juce::Colour b, int tolerance = 24)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance &&
           std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

inline juce::Colour labelColour (const juce::Label& l)
{
    return l.findColour (juce::Label::textColourId);
}

struct ScopedLowRes
{
    explicit ScopedLowRes (bool on) { settings::daZoLowResMode = on; }
    ~ScopedLowRes() { settings::daZoLowResMode = false; }
};

struct ScopedPath
{
    juce::String old = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    explicit ScopedPath (const juce::String& path) { ::setenv ("PATH", path.toRawUTF8(), 1); }
    ~ScopedPath() { ::setenv ("PATH", old.toRawUTF8(), 1); }
};
} // namespace paneltest
