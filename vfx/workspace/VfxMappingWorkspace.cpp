/*
 * Puts the list of outputs on the left and the calibration of one chosen output on the right. A
 * request from the routing panel, or the first output at start-up, leads to showCalibrationFor,
 * which makes a calibration panel for that output and hides the hint. Changes reported by the
 * routing panel go to followShownOutput, which renews the title or, if the output is gone, removes
 * the panel and brings the hint back. The shown id and the calibration panel are set and cleared
 * together, so an empty id goes with no panel.
 */
#include "vfx/workspace/VfxMappingWorkspace.h"

#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "vfx/engine/VfxEngine.h"
#include "vfx/engine/output/VfxOutputManager.h"
#include "vfx/engine/render/SceneStore.h"

namespace vfx
{
VfxMappingWorkspace::VfxMappingWorkspace (VfxEngine& engineIn, const DisplayProvider& displays)
    : engine (engineIn), routingPanel (*engineIn.outputManager, displays)
{
    // Taken once: scenes saved later reach this page only when it is made again.
    VfxOutputRoutingPanel::SceneList scenes;
    if (engine.sceneStore != nullptr)
        for (const auto& scene : engine.sceneStore->getScenes())
            scenes.emplace_back (scene.id, scene.name);
    routingPanel.setScenes (scenes);
    routingPanel.onOpenCalibration = [this] (const juce::String& id) { showCalibrationFor (id); };
    routingPanel.onOutputsChanged = [this] { followShownOutput(); };
    addAndMakeVisible (routingPanel);

    titleLabel.setText (tr ("PROJEKTIONS-MAPPING"), juce::dontSendNotification);
    titleLabel.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
    titleLabel.setFont (juce::Font (12.0f, juce::Font::bold));
    addAndMakeVisible (titleLabel);

    hintLabel.setText (
        tr ("Bei einem Ausgang „Kalib.“ wählen, um Corner-Pin, Warp, Edge-Blend und Masken hier "
            "zu bearbeiten."),
        juce::dontSendNotification);
    hintLabel.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
    hintLabel.setJustificationType (juce::Justification::centred);
    hintLabel.setFont (juce::Font (12.0f, juce::Font::plain));
    addAndMakeVisible (hintLabel);

    if (!engine.outputManager->outputs.empty())
        showCalibrationFor (engine.outputManager->outputs.front().id);
}

// The callbacks are cut first, so that nothing reported while the panels are being taken down can
// call back into this half-destroyed page.
VfxMappingWorkspace::~VfxMappingWorkspace()
{
    routingPanel.onOpenCalibration = nullptr;
    routingPanel.onOutputsChanged = nullptr;
    shownOutputId = {};
    calibrationPanel.reset();
}

// Asking again for the output already shown does nothing, so its panel and the state of its
// controls survive. Otherwise the old panel is destroyed before the new one is made, so two never
// work on the manager at once.
void VfxMappingWorkspace::showCalibrationFor (const juce::String& outputId)
{
    if (outputId.isEmpty() || outputId == shownOutputId)
        return;
    shownOutputId = outputId;
    calibrationPanel.reset();
    calibrationPanel = std::make_unique<VfxCalibrationPanel> (*engine.outputManager, outputId);
    addAndMakeVisible (*calibrationPanel);
    hintLabel.setVisible (false);

    showTitle (engine.outputManager->findOutput (outputId));

    // The page's own size has not changed, so the new panel gets its bounds only through this
    // call.
    resized();
    repaint();
}

void VfxMappingWorkspace::showTitle (const OutputConfig* output)
{
    auto title = tr ("PROJEKTIONS-MAPPING");
    if (output != nullptr && output->name.isNotEmpty())
        title << "  " << juce::String::fromUTF8 ("·") << "  " << output->name;
    titleLabel.setText (title, juce::dontSendNotification);
}

void VfxMappingWorkspace::followShownOutput()
{
    if (calibrationPanel == nullptr)
        return;
    if (const auto* output = engine.outputManager->findOutput (shownOutputId))
    {
        showTitle (output);
        return;
    }
    // Deleted: the panel goes at once, so that nothing more is edited for an output that is gone.
    // A report from inside the panel (one of its own edits) never finds its output missing.
    calibrationPanel->followOutput();
    calibrationPanel.reset();
    shownOutputId = {};
    showTitle (nullptr);
    hintLabel.setVisible (true);
    resized();
    repaint();
}

void VfxMappingWorkspace::paint (juce::Graphics& g)
{
    g.fillAll (theme::colour (theme::backgroundPrimary));
    const auto radius = theme::value (theme::cornerRadius);
    for (const auto& area : { leftArea, rightArea })
    {
        g.setColour (theme::colour (theme::backgroundPanel).withAlpha (areaAlpha));
        g.fillRoundedRectangle (area.toFloat(), radius);
    }
    for (const auto& area : { leftArea, rightArea })
    {
        const auto f = area.toFloat();
        g.setColour (theme::colour (theme::borderSubtle));
        // The half pixel centres the one-pixel line on the pixel grid, which keeps the straight
        // edges sharp; the size is reduced by one to stay within the area.
        g.drawRoundedRectangle (f.getX() + 0.5f, f.getY() + 0.5f, std::max (0.0f, f.getWidth() - 1.0f),
                                std::max (0.0f, f.getHeight() - 1.0f), radius, 1.0f);
    }
}

void VfxMappingWorkspace::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // The share of the width is held between the two limits and then capped at the full width, so
    // on a very narrow page the right area shrinks to zero instead of going negative.
    const auto lw = std::min (w, juce::jlimit (minLeftWidth, maxLeftWidth, w * leftPercent / 100));
    leftArea = { 0, 0, lw, h };
    const auto gap = std::min (w - lw, areaGap);
    rightArea = { lw + gap, 0, w - lw - gap, h };

    routingPanel.setBounds (2, 2, std::max (0, lw - 4), std::max (0, h - 4));

    const auto rx = rightArea.getX();
    const auto ry = rightArea.getY();
    const auto iw = std::max (0, rightArea.getWidth() - 20);
    const auto ih = std::max (0, rightArea.getHeight() - 16);
    const auto th = std::min (ih, 20);
    titleLabel.setBounds (rx + 10, ry + 8, iw, th);
    // At height 300, ih is 284, the title takes 20 and the gap 5. The calibration panel then runs
    // from y = 33 for 259 pixels and ends 8 above the bottom edge. On a low page the title, the
    // gap and the panel run out in reverse order, none below zero.
    const auto rest = ih - th;
    const auto g = std::min (rest, 5);
    hintLabel.setBounds (rx + 28, ry + th + g + 26, std::max (0, iw - 36), std::max (0, rest - g - 36));
    if (calibrationPanel != nullptr)
        calibrationPanel->setBounds (rx + 10, ry + 8 + th + g, iw, rest - g);
}
} // namespace vfx
