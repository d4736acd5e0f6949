// Main window layout: the live-resize throttle, placing the panels, the library splitter and
// overlay, the deck view and the mixer layout style. Message thread only.

#include "app/MainComponent.h"

#include "audio/AudioEngine.h"
#include "controllers/midi/MidiActionRegistry.h"
#include "settings/Settings.h"
#include "settings/SettingsWriter.h"
#include "settings/ThemeManager.h"
#include "ui/deck/DeckPanel.h"
#include "ui/library/BrowserPanel.h"
#include "ui/library/LibraryPanel.h"
#include "ui/library/LibrarySplitter.h"
#include "ui/mixer/FxRackPanel.h"
#include "ui/mixer/MixerPanel.h"
#include "ui/waveform/FooterBar.h"
#include "ui/waveform/ParallelWaveformStrip.h"
#include "ui/waveform/StatusBar.h"

namespace
{
void place (juce::Component* c, juce::Rectangle<int> r)
{
    if (c != nullptr)
        c->setBounds (r);
}
} // namespace

DeckPanel* MainComponent::getDeckPanel (int index) const noexcept
{
    return index >= 0 && index < numDecks ? deckPanels[(size_t)index].get() : nullptr;
}

FxRackPanel* MainComponent::getFxRack (int index) const noexcept
{
    return index >= 0 && index < mainlayout::numRacks ? fxRacks[(size_t)index].get() : nullptr;
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (theme::colour (theme::backgroundPrimary));
}

// Outside a live resize each call lays out at once. During one, a layout runs only if
// liveResizeIntervalMs have passed since the last; an earlier call arms one deferred layout, and
// further calls rely on it, since performLayout reads the size when it runs.
void MainComponent::resized()
{
    if (!liveResize)
    {
        performLayout();
        return;
    }

    const auto now = juce::Time::getMillisecondCounter();
    const auto elapsed = now - lastLayoutTime;
    if (lastLayoutTime == 0 || elapsed >= (juce::uint32)liveResizeIntervalMs)
    {
        lastLayoutTime = now;
        performLayout();
        return;
    }

    if (deferredLayout)
        return;
    deferredLayout = true;
    const int delay = juce::jmax (1, liveResizeIntervalMs - (int)elapsed);
    // Owned by the component, so a pending layout dies with it.
    deferredLayoutTimer.onTime = [this, generation = layoutGeneration] { runDeferredLayout (generation); };
    deferredLayoutTimer.startTimer (delay);
}

// A stale generation belongs to a resize that has ended. It leaves deferredLayout alone, since
// setLiveResize has already cleared the flag and it may now belong to a newer resize.
void MainComponent::runDeferredLayout (int generation)
{
    if (generation != layoutGeneration)
        return;
    deferredLayout = false;
    if (!liveResize)
        return;
    lastLayoutTime = juce::Time::getMillisecondCounter();
    performLayout();
}

void MainComponent::setLiveResize (bool active)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (active == liveResize)
        return;

    liveResize = active;
    ++layoutGeneration;
    deferredLayout = false;

    if (active)
    {
        // 0 marks that no layout has run in this resize, so the first call is not held back.
        lastLayoutTime = 0;
        return;
    }

    // The last size of the resize may still be waiting in the deferred layout just made stale, so
    // it is laid out here.
    performLayout();
    repaint();
}

// Collects the inputs, lets mainlayout::compute work out the rectangles and hands them to the
// panels. The library height goes in and comes back, so code that wants the settled height reads
// it after this call. placeLibraryOverlay runs last because it may move the library and splitter
// away from the places set here.
void MainComponent::performLayout()
{
    ++fullLayoutCount;

    if (shutdownOverlay != nullptr)
    {
        shutdownOverlay->setBounds (getLocalBounds());
        shutdownOverlay->toFront (false);
    }

    mainlayout::Input in;
    in.width = getWidth();
    in.height = getHeight();
    in.deckView = deckView;
    in.lowResource = settings::daZoLowResMode.load();
    in.tabDepth = libraryTabs != nullptr ? libraryTabs->getTabBarDepth() : libraryTabDepth;
    in.libraryHeight = libraryHeight;
    in.libraryCollapsed = libraryCollapsed;
    in.firstLayoutPending = firstLayoutPending;
    if (mixerPanel != nullptr)
        in.mixerMinHeight = mixerPanel->heightForFaderTravel (
            mainlayout::mixerWidth (juce::jmax (0, getWidth() - 2 * mainlayout::contentInset)));

    lastLayout = mainlayout::compute (in);
    firstLayoutPending = false;
    libraryHeight = lastLayout.libraryHeight;

    place (statusBar.get(), lastLayout.statusBar);
    place (footerBar.get(), lastLayout.footer);
    place (waveformStrip.get(), lastLayout.strip);
    place (mixerPanel.get(), lastLayout.mixer);
    for (int i = 0; i < numDecks; ++i)
        if (auto* panel = deckPanels[(size_t)i].get();
            panel != nullptr && !lastLayout.decks[(size_t)i].isEmpty())
            panel->setBounds (lastLayout.decks[(size_t)i]);
    for (int i = 0; i < mainlayout::numRacks; ++i)
        place (fxRacks[(size_t)i].get(), lastLayout.racks[(size_t)i]);
    place (librarySplitter.get(), lastLayout.splitter);
    place (libraryTabs.get(), lastLayout.library);

    placeLibraryOverlay();
}

// Floats the library over the decks when it is taller than the layout allows. It reads lastLayout,
// so performLayout has to run first; dragLibrary calls it alone, which leaves the decks in place
// while the library follows the drag.
void MainComponent::placeLibraryOverlay()
{
    if (libraryTabs == nullptr || librarySplitter == nullptr)
        return;

    const auto area = lastLayout.overlayArea;
    // A library let go over the decks stays there in the window size it was let go in.
    const bool overlayKept = libraryOverlay == LibraryOverlay::startOption ||
                             (libraryOverlay == LibraryOverlay::dragged &&
                              overlaySize == juce::Point<int> (getWidth(), getHeight()));
    // A drag floats the library at any height. Afterwards it floats only if the overlay is kept
    // and the height exceeds the maximum by more than overlayHysteresis, so a small excess does
    // not count. A collapsed library or an empty area rules it out in either case.
    const bool normal = libraryCollapsed ||
                        (!libraryDragging && (!overlayKept || libraryHeight <= lastLayout.maxLibraryHeight +
                                                                                   overlayHysteresis)) ||
                        area.isEmpty();
    if (normal)
    {
        libraryTabs->setBufferedToImage (false);
        libraryTabs->setAlpha (1.0f);
        return;
    }

    // Room for the splitter is kept back, as it sits directly above the library and would leave
    // the area at full height.
    const int height =
        juce::jmax (0, juce::jmin (libraryHeight, area.getHeight() - mainlayout::splitterHeight));
    const auto tabs = area.withTop (area.getBottom() - height);
    libraryTabs->setBounds (tabs);
    librarySplitter->setBounds (tabs.getX(), tabs.getY() - mainlayout::splitterHeight, tabs.getWidth(),
                                mainlayout::splitterHeight);
    libraryTabs->toFront (false);
    librarySplitter->toFront (false);

    // During a drag the height changes from step to step and a cached image would have to be
    // redrawn each time, so buffering and transparency wait until the drag ends.
    const bool buffered =
        !libraryDragging && !settings::daZoLowResMode.load() && settings::libraryOverlayTransparent.load();
    libraryTabs->setBufferedToImage (buffered);
    libraryTabs->setAlpha (buffered ? overlayAlpha : 1.0f);
}

void MainComponent::setLibraryCollapsed (bool collapsed)
{
    libraryCollapsed = collapsed;
    if (librarySplitter != nullptr)
        librarySplitter->setCollapsed (collapsed);
    resized();
    saveLibraryLayout();
}

// A positive delta makes the library shorter: from 300, a delta of 40 gives 260 and -40 gives 340.
// Each call builds on the height left by the one before, so delta is the movement since that call,
// not since the drag began.
void MainComponent::dragLibrary (int delta)
{
    libraryDragging = true;
    if (libraryCollapsed)
        return;

    int old = libraryHeight;
    if (old <= 0)
        old = libraryTabs != nullptr ? libraryTabs->getHeight() : fallbackLibraryHeight;
    const int available = lastLayout.availableHeight > 0 ? lastLayout.availableHeight : getHeight();

    const int wanted = old - delta;
    libraryHeight =
        wanted < minDraggedLibraryHeight ? minDraggedLibraryHeight : juce::jmin (wanted, available);
    placeLibraryOverlay();
}

// The flag is cleared first, as placeLibraryOverlay would otherwise go on floating the library.
// The overlay state and window size have to be set before resized, whose layout reads them, and
// saving follows so that it can store the height the layout returned.
void MainComponent::endLibraryDrag()
{
    libraryDragging = false;
    const bool over = !libraryCollapsed && libraryHeight > lastLayout.maxLibraryHeight + overlayHysteresis;
    libraryOverlay = over ? LibraryOverlay::dragged : LibraryOverlay::none;
    overlaySize = { getWidth(), getHeight() };
    resized();
    saveLibraryLayout();
}

void MainComponent::saveLibraryLayout()
{
    if (auto* user = getUserSettings())
    {
        user->setValue ("libraryHeight", libraryHeight);
        user->setValue ("libraryCollapsed", libraryCollapsed);
        // Where the library was let go over the decks, the window size it was let go in, so that
        // the next start in that size shows it there again.
        if (libraryOverlay == LibraryOverlay::dragged)
            user->setValue (libraryOverlaySizeKey,
                            juce::String (overlaySize.x) + "x" + juce::String (overlaySize.y));
        else
            user->removeValue (libraryOverlaySizeKey);
        settings::saveInBackground (*user);
    }
}

// Needs libraryHeight set beforehand. "1280x720" gives 1280 and 720; an empty text or one without
// an "x" yields a height of 0 and leaves the overlay off.
void MainComponent::restoreLibraryOverlay (const juce::PropertiesFile* user)
{
    libraryOverlay = LibraryOverlay::none;
    if (user == nullptr || libraryHeight <= 0)
        return;
    const auto size = user->getValue (libraryOverlaySizeKey);
    const int width = size.upToFirstOccurrenceOf ("x", false, false).getIntValue();
    const int height = size.fromFirstOccurrenceOf ("x", false, false).getIntValue();
    if (width > 0 && height > 0)
    {
        libraryOverlay = LibraryOverlay::dragged;
        overlaySize = { width, height };
    }
}

// Any value but 2 means four decks. resized comes last, so the layout works with the new deckView
// and panel visibility.
void MainComponent::setDeckView (int view, bool save)
{
    JUCE_ASSERT_MESSAGE_THREAD
    deckView = view == 2 ? 2 : 4;

    // Decks 2 and up lose their panels, so they are paused, taken off the cue and relieved of the
    // sync master role, which goes to deck 0; otherwise they could play on with no controls in
    // view.
    if (deckView == 2 && audioEngine != nullptr)
    {
        for (int i = 2; i < numDecks; ++i)
        {
            DeckCommand pause;
            pause.type = DeckCommand::Type::Pause;
            audioEngine->getDeck (i).postCommand (pause);
            audioEngine->setCueEnabled (i, false);
        }
        if (audioEngine->getSyncMaster() >= 2)
            audioEngine->setSyncMaster (0);
    }

    if (actionRegistry != nullptr)
        actionRegistry->setDeckCount (deckView);

    if (waveformStrip != nullptr)
        waveformStrip->setVisibleDeckCount (deckView);

    for (int i = 0; i < numDecks; ++i)
        if (auto* panel = deckPanels[(size_t)i].get())
        {
            panel->setVisible (i < deckView);
            panel->setDeckView (deckView);
        }

    const int browserDecks = juce::jlimit (2, 4, deckView);
    if (libraryPanel != nullptr)
        libraryPanel->setDeckCount (browserDecks);
    if (browserPanel != nullptr)
        browserPanel->setDeckCount (browserDecks);

    if (mixerPanel != nullptr)
        mixerPanel->setVisibleDeckCount (deckView == 4 ? 4 : 2);

    // With two decks, racks 2 and 3 are off while the others stay active.
    for (int i = 0; i < mainlayout::numRacks; ++i)
        if (auto* rack = fxRacks[(size_t)i].get())
            rack->setActive (deckView == 4 || (i != 2 && i != 3));

    if (save)
        if (auto* user = getUserSettings())
        {
            // Low-resource mode keeps its own key, so a view chosen there does not overwrite the
            // normal one.
            user->setValue (settings::daZoLowResMode.load() ? "daZoDeckView" : "deckView", deckView);
            settings::saveInBackground (*user);
        }

    resized();
}

void MainComponent::setMixerLayoutStyle (int style)
{
    mixerLayoutStyle = juce::jlimit (0, 1, style);
    if (mixerPanel != nullptr)
        mixerPanel->setLayoutStyle (mixerLayoutStyle);
    if (auto* user = getUserSettings())
    {
        user->setValue ("mixerLayoutStyle", mixerLayoutStyle);
        settings::saveInBackground (*user);
    }
    resized();
}
