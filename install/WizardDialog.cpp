#include "install/WizardDialog.h"

#include "settings/Localisation.h"
#include "settings/ThemeManager.h"

namespace
{
constexpr int dialogWidth = 560;
constexpr int dialogHeight = 320;

// The welcome page; the full set of wizard pages replaces it.
class WelcomePage : public juce::Component
{
public:
    explicit WelcomePage (std::function<void()> onFinish)
    {
        title.setText (tr ("Willkommen bei Kelvo Pro"), juce::dontSendNotification);
        title.setFont (juce::Font (24.0f * Localisation::getUiFontScale(), juce::Font::bold));
        title.setJustificationType (juce::Justification::centred);
        addAndMakeVisible (title);

        body.setText (tr ("Kelvo Pro ist bereit. Die Einstellungen können jederzeit im Einstellungsfenster "
                          "geändert werden."),
                      juce::dontSendNotification);
        body.setJustificationType (juce::Justification::centred);
        addAndMakeVisible (body);

        finish.setButtonText (tr ("Los geht's"));
        finish.onClick = std::move (onFinish);
        addAndMakeVisible (finish);

        setSize (dialogWidth, dialogHeight);
    }

    void resized() override
    {
        auto area = getLocalBounds().reduced (24);
        title.setBounds (area.removeFromTop (48));
        finish.setBounds (area.removeFromBottom (36).withSizeKeepingCentre (160, 36));
        body.setBounds (area.reduced (0, 12));
    }

    juce::TextButton& getFinishButton() noexcept { return finish; }

private:
    juce::Label title, body;
    juce::TextButton finish;
};
} // namespace

WizardDialog::WizardDialog (juce::PropertySet* settingsToWrite, std::function<void()> closeCallback,
                            std::function<void()> completeCallback)
    : juce::DialogWindow (tr ("Kelvo Pro einrichten"), theme::colour (theme::backgroundPrimary), true, true),
      userSettings (settingsToWrite), onClose (std::move (closeCallback)),
      onComplete (std::move (completeCallback))
{
    setUsingNativeTitleBar (false);
    setContentOwned (new WelcomePage ([this] { complete(); }), true);
    setResizable (false, false);
}

WizardDialog::~WizardDialog()
{
    onClose = nullptr;
    onComplete = nullptr;
}

void WizardDialog::closeButtonPressed()
{
    if (onClose)
        onClose();
}

void WizardDialog::complete()
{
    if (userSettings != nullptr)
        userSettings->setValue (firstRunCompleteKey, true);

    if (onComplete)
        onComplete();
}
