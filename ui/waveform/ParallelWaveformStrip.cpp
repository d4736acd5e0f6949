#include "ui/waveform/ParallelWaveformStrip.h"

#include "ui/look/UiStyle.h"

ParallelWaveformStrip::ParallelWaveformStrip (AudioEngine& e, LibraryService& l) : engine (e), library (l)
{
    setOpaque (true);
    setComponentID ("waveformStrip");
}

ParallelWaveformStrip::~ParallelWaveformStrip() = default;

void ParallelWaveformStrip::setVisibleDeckCount (int count)
{
    const int c = count == 2 ? 2 : 4;
    if (c == visibleRowCount)
        return;
    visibleRowCount = c;
    repaint();
}

void ParallelWaveformStrip::setRowGridEdit (int row, bool on)
{
    if (row < 0 || row >= numRows || rowGridEdit[(size_t)row] == on)
        return;
    rowGridEdit[(size_t)row] = on;
    repaint();
}

bool ParallelWaveformStrip::isRowGridEdit (int row) const
{
    return row >= 0 && row < numRows && rowGridEdit[(size_t)row];
}

void ParallelWaveformStrip::paint (juce::Graphics& g)
{
    uistyle::drawPanelBackground (g, getLocalBounds().toFloat());
}
