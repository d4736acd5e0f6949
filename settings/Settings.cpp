#include "settings/Settings.h"

#include <juce_data_structures/juce_data_structures.h>

namespace settings
{
namespace
{
int readClampedInt (juce::PropertySet& props, const char* key, int fallback, int lo, int hi)
{
    return juce::jlimit (lo, hi, props.getIntValue (key, fallback));
}
} // namespace

void loadRender (juce::PropertySet* props)
{
    if (props == nullptr)
        return;

    daZoLowResMode.exchange (props->getBoolValue ("daZoLowResMode", false));
    gpuAcceleration.exchange (props->getBoolValue ("gpuAcceleration", false));
    vfxFpsIdx.exchange (readClampedInt (*props, "vfxFpsIdx", 2, 0, 2));
    vfxScaleIdx.exchange (readClampedInt (*props, "vfxScaleIdx", 0, 0, 2));
    vfxCapFeedback.exchange (props->getBoolValue ("vfxCapFeedback", false));
}

void saveRender (juce::PropertySet* props)
{
    if (props == nullptr)
        return;

    props->setValue ("daZoLowResMode", juce::var (daZoLowResMode.load()));
    props->setValue ("gpuAcceleration", juce::var (gpuAcceleration.load()));
    props->setValue ("vfxFpsIdx", juce::var (vfxFpsIdx.load()));
    props->setValue ("vfxScaleIdx", juce::var (vfxScaleIdx.load()));
    props->setValue ("vfxCapFeedback", juce::var (vfxCapFeedback.load()));
}
} // namespace settings
