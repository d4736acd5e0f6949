#pragma once

// The settings window's "Installation" page: whether the program runs portable or installed,
// the install folder, install with its options and a confirmed uninstall. The page keeps no
// install state of its own; every refresh asks appinstall. Install and uninstall run inside the
// click handlers, so the page does not respond while files are copied.

#include <juce_gui_basics/juce_gui_basics.h>

class InstallPanel : public juce::Component
{
public:
    static constexpr int margin = 18;
    static constexpr int titleHeight = 26;
    static constexpr int titleGap = 6;
    static constexpr int statusHeight = 22;
    static constexpr int pathHeight = 18;
    static constexpr int pathGap = 14;
    static constexpr int optionHeight = 24;
    static constexpr int optionsGap = 10;
    static constexpr int installHeight = 32;
    static constexpr int installWidth = 240;
    static constexpr int buttonGap = 8;
    static constexpr int uninstallHeight = 30;
    static constexpr int uninstallWidth = 160;
    static constexpr float titleFontHeight = 16.0f;
    static constexpr float pathFontHeight = 11.5f;
    static constexpr float pathMinimumScale = 0.7f;

    InstallPanel();
    ~InstallPanel() override;

    void updateTexts();
    void refreshStatus();
    void runInstall();
    void confirmUninstall();

    void resized() override;

    const juce::Label& getTitleLabel() const noexcept { return title; }
    const juce::Label& getStatusLabel() const noexcept { return status; }
    const juce::Label& getPathLabel() const noexcept { return path; }
    juce::ToggleButton& getDesktopOption() noexcept { return desktopOption; }
    juce::ToggleButton& getPinOption() noexcept { return pinOption; }
    juce::TextButton& getInstallButton() noexcept { return installButton; }
    juce::TextButton& getUninstallButton() noexcept { return uninstallButton; }

private:
    juce::Label title, status, path;
    juce::ToggleButton desktopOption, pinOption;
    bool desktopFolder = true;
    juce::TextButton installButton, uninstallButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstallPanel)
};
