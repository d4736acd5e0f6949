/*
 * Gathers a language, an install-or-portable choice and two install options in ordinary JUCE
 * controls, and declares one callback that carries them out together as a language code, a flag
 * and an appinstall::Options. The getters return references to the live controls, so a caller that
 * ticks or clicks through them acts on the page itself; the title and the language caption are
 * handed out read-only.
 */
#pragma once

// The first-run wizard's page: the program language and the choice between installing and
// staying portable. It opens in English whatever language the program had; a language picked in
// the list applies at once. Finishing hands the choices to onFinished, which the main window sets.

#include "install/AppInstall.h"
#include "settings/Localisation.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class FirstRunWizard : public juce::Component
{
public:
    static constexpr int wizardWidth = 500;
    static constexpr int wizardHeight = 512;
    // juce::ComboBox keeps id 0 for "nothing selected", so an item id must not be 0.
    static constexpr int englishId = 1;
    // juce::Button takes group 0 as "no group"; buttons under one parent that share a nonzero id
    // switch each other off.
    static constexpr int radioGroup = 1;
    static constexpr int margin = 24;
    static constexpr float titleFontHeight = 15.0f;
    static constexpr float descriptionFontHeight = 11.5f;
    static constexpr float headingFontHeight = 22.0f;
    static constexpr int headingHeight = 30;
    static constexpr int languageWidth = 260;
    static constexpr int finishWidth = 200;
    static constexpr int finishHeight = 34;

    // Empty until an owner assigns it; calling an empty std::function throws
    // std::bad_function_call.
    std::function<void (const juce::String& languageCode, bool install, const appinstall::Options& options)>
        onFinished;

    FirstRunWizard();
    ~FirstRunWizard() override;

    void updateTexts();
    int selectedLanguageId() const;
    void finish();

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::ComboBox& getLanguageChoice() noexcept { return languageChoice; }
    juce::ToggleButton& getInstallChoice() noexcept { return installChoice; }
    juce::ToggleButton& getPortableChoice() noexcept { return portableChoice; }
    juce::ToggleButton& getDesktopOption() noexcept { return desktopOption; }
    juce::ToggleButton& getPinOption() noexcept { return pinOption; }
    juce::TextButton& getFinishButton() noexcept { return finishButton; }
    const juce::Label& getTitleLabel() const noexcept { return title; }
    const juce::Label& getLanguageCaption() const noexcept { return languageCaption; }

private:
    void updateOptionsEnabled();

    std::vector<Localisation::LanguageInfo> languageTable;
    bool desktopFolder = true;
    juce::Label title, intro, languageCaption;
    juce::ComboBox languageChoice;
    juce::Label installCaption;
    juce::ToggleButton installChoice;
    juce::Label installDescription;
    juce::ToggleButton portableChoice;
    juce::Label portableDescription;
    juce::ToggleButton desktopOption, pinOption;
    juce::TextButton finishButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FirstRunWizard)
};
