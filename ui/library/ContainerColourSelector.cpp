/*
 * Makes the picker a listener to its own change broadcasts, so a colour change goes straight to
 * the library under one container id.
 */
#include "ui/library/ContainerColourSelector.h"

#include "library/LibraryService.h"

namespace
{
// With this alpha even transparent black is passed on as 0xff000000.
constexpr juce::uint8 opaque = 0xff;
}

ContainerColourSelector::ContainerColourSelector (LibraryService& l, juce::int64 id)
    : juce::ColourSelector (selectorFlags), library (l), containerId (id)
{
    setSize (width, height);
    addChangeListener (this);
}

ContainerColourSelector::~ContainerColourSelector()
{
    // Detached while the members the callback uses still exist.
    removeChangeListener (this);
}

void ContainerColourSelector::changeListenerCallback (juce::ChangeBroadcaster*)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // Full alpha keeps a chosen colour apart from 0, which means "no colour".
    library.setPlaylistColour (containerId, getCurrentColour().withAlpha (opaque).getARGB());
}
