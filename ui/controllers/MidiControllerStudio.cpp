/*
 * Builds the tabbed studio and the window around it, and keeps the pages in step with the MIDI and
 * HID profile libraries. followProfileChanges compares both library revisions with the ones last
 * taken and reloads the pages concerned. The window starts the timer behind this when it is shown
 * and stops it when hidden. The HID manager may be null; the HID tabs are then left out.
 */
#include "ui/controllers/MidiControllerStudio.h"

#include "controllers/hid/ControllerManager.h"
#include "controllers/midi/MidiMapper.h"
#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "ui/controllers/ControllerDeviceEmulatorComponent.h"
#include "ui/controllers/ControllerPageStyle.h"
#include "ui/controllers/HidDiagnosticsComponent.h"
#include "ui/controllers/HidProfileEditorComponent.h"
#include "ui/controllers/MidiControllerSimulatorComponent.h"
#include "ui/controllers/MidiProfileEditorComponent.h"
#include "ui/look/WindowPlacement.h"

MidiControllerStudioComponent::MidiControllerStudioComponent (MidiMapper& m,
                                                              kelvo::hid::ControllerManager* hid)
    : mapper (m), hidManager (hid)
{
    auto* simulatorPage = new MidiControllerSimulatorComponent (mapper);
    auto* editorPage = new MidiProfileEditorComponent (mapper);
    simulator = simulatorPage;
    editor = editorPage;
    // Saves and deletes in the editor reach the other pages at once.
    editorPage->onProfilesChanged = [this] { followProfileChanges(); };
    auto* emulatorPage = new ControllerDeviceEmulatorComponent (mapper, hidManager);
    emulator = emulatorPage;

    const auto colour = theme::colour (theme::backgroundPrimary);
    tabs.addTab (tr ("Ger\xc3\xa4te-Emulator"), colour, emulatorPage, true);
    tabs.addTab (tr ("Einzelsteuerung"), colour, simulatorPage, true);
    tabs.addTab (tr ("Profileditor"), colour, editorPage, true);
    tabs.addTab (tr ("Profilformat"), colour, new MidiProfileFormatComponent(), true);
    if (hidManager != nullptr)
    {
        hidEditor = new HidProfileEditorComponent (*hidManager);
        tabs.addTab (tr ("HID-Profileditor"), colour, hidEditor, true);
        tabs.addTab (tr ("HID-Diagnose"), colour, new HidDiagnosticsComponent (*hidManager), true);
    }
    addAndMakeVisible (tabs);
    for (int i = 0; i < tabs.getNumTabs(); ++i)
        controllerpages::setNoChoicesTexts (*tabs.getTabContentComponent (i));

    // The pages copied the lists they were built with.
    midiRevision = mapper.getProfileLibrary().getRevision();
    // No manager counts as revision 0 here and in followProfileChanges, so HID never looks changed
    // without one.
    hidRevision = hidManager != nullptr ? hidManager->getProfileRevision() : 0;
    startTimer (profileCheckMs);
}

MidiControllerStudioComponent::~MidiControllerStudioComponent()
{
    stopTimer();
}

void MidiControllerStudioComponent::followProfileChanges()
{
    const auto midi = mapper.getProfileLibrary().getRevision();
    const auto hid = hidManager != nullptr ? hidManager->getProfileRevision() : 0;
    if (midi == midiRevision && hid == hidRevision)
        return;
    if (midi != midiRevision)
    {
        simulator->reloadProfiles();
        editor->libraryChanged();
    }
    if (hid != hidRevision && hidEditor != nullptr)
        hidEditor->libraryChanged();
    emulator->refreshIfChanged();
    // Stores the revisions read at the top, not fresh ones: a change that lands while the pages
    // reload still differs at the next look.
    midiRevision = midi;
    hidRevision = hid;
    ++changesTaken;
}

void MidiControllerStudioComponent::setFollowing (bool follow)
{
    if (!follow)
    {
        stopTimer();
        return;
    }
    // Catches up at once instead of showing old lists until the first tick, up to 250 ms later.
    followProfileChanges();
    if (!isTimerRunning())
        startTimer (profileCheckMs);
}

void MidiControllerStudioComponent::resized()
{
    tabs.setBounds (getLocalBounds());
}

MidiSimulatorWindow::MidiSimulatorWindow (MidiMapper& mapper, kelvo::hid::ControllerManager* hidManager)
    : juce::DocumentWindow (tr ("MIDI-Controller-Studio"), theme::colour (theme::backgroundPrimary),
                            juce::DocumentWindow::closeButton, true)
{
    setUsingNativeTitleBar (false);
    setTitleBarHeight (titleBarHeight);
    studio = new MidiControllerStudioComponent (mapper, hidManager);
    // setContentOwned fits the window around this size. centreWithSize below then gives the whole
    // window 1040 by 760, so the page ends up smaller by the title bar and border.
    studio->setSize (initialWidth, initialHeight);
    setContentOwned (studio, true);
    setResizable (true, true);
    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    centreWithSize (initialWidth, initialHeight);
    ui::keepOnScreen (*this);
    // The studio's constructor has already started its timer; a window that is still hidden stops
    // it here.
    studio->setFollowing (isVisible());
}

void MidiSimulatorWindow::visibilityChanged()
{
    juce::DocumentWindow::visibilityChanged();
    if (studio != nullptr)
        studio->setFollowing (isVisible());
}

void MidiSimulatorWindow::closeButtonPressed()
{
    // Leaves the modal state before hiding, so that the other windows take input again. The window
    // is kept, and hiding it reaches visibilityChanged, which stops the timer.
    if (isCurrentlyModal (true))
        exitModalState (0);
    setVisible (false);
}
