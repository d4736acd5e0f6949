/*
 * Shows the install state and drives appinstall from two buttons. The constructor fixes which
 * options can be ticked, then updateTexts() fills the captions that depend on language alone and
 * refreshStatus() those that depend on the install state too. Installing reads the ticks at the
 * click and reports the result in a message box; uninstalling waits for the answer to a question.
 * Both end in refreshStatus(), so the page follows what appinstall reports and not what the click
 * was meant to do.
 */
#include "install/InstallPanel.h"

#include "install/AppInstall.h"
#include "settings/Localisation.h"
#include "settings/ThemeManager.h"

namespace
{
constexpr const char* boxTitle = "Kelvo Pro";

// Takes at most height from the top of what is left.
juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int height)
{
    // With 10 pixels left, a request for 26 yields 10; later rows then get zero height and do not
    // run past the end.
    return area.removeFromTop (juce::jmin (height, area.getHeight()));
}
} // namespace

InstallPanel::InstallPanel()
{
    for (auto* label : { &title, &status, &path })
        addAndMakeVisible (*label);
    // The casts give the braced list one element type; the mixed ToggleButton and TextButton
    // pointers would not deduce one.
    for (auto* button :
         { static_cast<juce::Button*> (&desktopOption), static_cast<juce::Button*> (&installButton),
           static_cast<juce::Button*> (&uninstallButton) })
        addAndMakeVisible (*button);
    // Pinning has no counterpart on the Linux desktops: the option stays off and hidden.
    addChildComponent (pinOption);

    title.setFont (juce::Font (titleFontHeight, juce::Font::bold));
    title.setColour (juce::Label::textColourId, theme::colour (theme::textPrimary));
    status.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
    path.setFont (juce::Font (pathFontHeight));
    path.setMinimumHorizontalScale (pathMinimumScale);
    path.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));

    // Without a desktop folder install writes no desktop link, so it is not ticked.
    desktopFolder = appinstall::hasDesktopFolder();
    desktopOption.setToggleState (desktopFolder, juce::dontSendNotification);
    desktopOption.setEnabled (desktopFolder);
    // runInstall() reads this tick even while the option is hidden, so it has to be off for
    // pinToTaskbar to be false.
    pinOption.setToggleState (false, juce::dontSendNotification);
    pinOption.setEnabled (false);

    installButton.onClick = [this] { runInstall(); };
    uninstallButton.onClick = [this] { confirmUninstall(); };

    // Needs desktopFolder, which picks the caption of the desktop option, so it comes after the
    // query above.
    updateTexts();
    refreshStatus();
}

InstallPanel::~InstallPanel() = default;

// Leaves out the status line and the install button, whose wording depends on the install state.
// After a language change refreshStatus() must be called too, or those two keep the old language.
void InstallPanel::updateTexts()
{
    title.setText (tr ("Installation"), juce::dontSendNotification);
    desktopOption.setButtonText (desktopFolder ? tr ("Desktop-Verknüpfung")
                                               : tr ("Desktop-Verknüpfung (kein Desktop-Ordner)"));
    pinOption.setButtonText (tr ("An Taskleiste anheften"));
    uninstallButton.setButtonText (tr ("Deinstallieren"));
}

void InstallPanel::refreshStatus()
{
    const bool installed = appinstall::isInstalled();
    const bool running = appinstall::isRunningInstalled();

    status.setText (installed && running ? tr ("Status: installiert (läuft aus dem Installationsordner).")
                    : installed          ? tr ("Status: installiert.")
                                         : tr ("Status: portabel (nicht installiert)."),
                    juce::dontSendNotification);
    path.setText (appinstall::installDirectory().getFullPathName(), juce::dontSendNotification);
    installButton.setButtonText (installed ? tr ("Neu installieren / aktualisieren")
                                           : tr ("Jetzt installieren"));
    uninstallButton.setEnabled (installed);
    resized();
}

void InstallPanel::runInstall()
{
    appinstall::Options options;
    options.desktopShortcut = desktopOption.getToggleState();
    options.pinToTaskbar = pinOption.getToggleState();

    juce::String error;
    const bool ok = appinstall::install (options, error);
    // Asked again after a failure as well, so the page shows the state appinstall now reports.
    refreshStatus();

    if (ok)
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, boxTitle,
                                                tr ("Installation abgeschlossen."));
    else
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, boxTitle,
                                                tr ("Installation fehlgeschlagen: ") + error);
}

void InstallPanel::confirmUninstall()
{
    // The box returns at once and is answered later, when the panel may already be deleted; the
    // callback must not use a plain this.
    juce::Component::SafePointer<InstallPanel> safeThis (this);
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, boxTitle,
                                        tr ("Installierte Kopie wirklich entfernen? Deine Einstellungen und "
                                            "die Bibliothek bleiben erhalten."),
                                        tr ("Deinstallieren"), tr ("Abbrechen"), this,
                                        juce::ModalCallbackFunction::create (
                                            [safeThis] (int result)
                                            {
                                                // showOkCancelBox passes 1 for OK and 0 for cancel.
                                                if (result != 1)
                                                    return;
                                                juce::String error;
                                                appinstall::uninstall (error);
                                                // The uninstall itself does not need the panel and
                                                // goes ahead without it; only the refresh does.
                                                if (safeThis != nullptr)
                                                    safeThis->refreshStatus();
                                            }));
}

void InstallPanel::resized()
{
    // The rows and gaps add up to 214 pixels, 250 with both margins; in a lower panel the bottom
    // rows shrink first.
    auto area = getLocalBounds();
    area = area.withSizeKeepingCentre (juce::jmax (0, area.getWidth() - 2 * margin),
                                       juce::jmax (0, area.getHeight() - 2 * margin));
    // A panel 20 wide gives a width of 0, centred at 10; setting the position keeps the left edge
    // at 18 for any size.
    area.setPosition (margin, margin);

    title.setBounds (takeTop (area, titleHeight));
    takeTop (area, titleGap);
    status.setBounds (takeTop (area, statusHeight));
    path.setBounds (takeTop (area, pathHeight));
    takeTop (area, pathGap);
    desktopOption.setBounds (takeTop (area, optionHeight));
    // The hidden option still takes its 24 pixels, so 34 lie between the desktop option and the
    // install button.
    pinOption.setBounds (takeTop (area, optionHeight));
    takeTop (area, optionsGap);
    installButton.setBounds (
        takeTop (area, installHeight).withWidth (juce::jmin (installWidth, area.getWidth())));
    takeTop (area, buttonGap);
    uninstallButton.setBounds (
        takeTop (area, uninstallHeight).withWidth (juce::jmin (uninstallWidth, area.getWidth())));
}
