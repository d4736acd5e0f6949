#pragma once

// The application's look-and-feel. It copies the theme colour tokens onto the framework's
// colour ids (again after every theme or look change, through applyThemeColours), scales the
// fonts by the user's text scale and the language, and paints buttons, combo boxes, sliders,
// knobs and the window title bar in the current render style. It holds no values of its own:
// every painter reads the tokens and settings when it runs. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

class KelLookAndFeel : public juce::LookAndFeel_V4
{
public:
    KelLookAndFeel();

    void applyThemeColours();

    // The user's text scale times the current language's font factor.
    static float uiTextScale();

    // The default sans-serif face draws every script through a chain of installed families.
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    // Buttons
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;

    // Text editors
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    // A caret that blinks only in the focused editor.
    juce::CaretComponent* createCaretComponent (juce::Component* keyFocusOwner) override;

    // Popup menus
    juce::Font getPopupMenuFont() override;

    // Combo boxes
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    // The text takes the box up to the painted arrow, not the framework's wider arrow zone.
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;

    // Labels
    juce::Font getLabelFont (juce::Label&) override;

    // Sliders
    // A vertical fader's thumb radius is half its drawn cap plus the rail's inset, so that the
    // slider's value range spans exactly the cap's travel.
    int getSliderThumbRadius (juce::Slider&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                           juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    // The file chooser: its file name box leaves room for the caption the box carries on its
    // left, however long the language writes it (the framework leaves 40 pixels).
    void layoutFileBrowserComponent (juce::FileBrowserComponent&, juce::DirectoryContentsDisplayComponent*,
                                     juce::FilePreviewComponent*, juce::ComboBox* currentPathBox,
                                     juce::TextEditor* filenameBox, juce::Button* goUpButton) override;

    // Document windows (KelTitleBar.cpp)
    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int w, int h, int titleSpaceX,
                                     int titleSpaceW, const juce::Image* icon,
                                     bool drawTitleTextOnLeft) override;
    juce::Button* createDocumentWindowButton (int buttonType) override;
    void positionDocumentWindowButtons (juce::DocumentWindow&, int titleBarX, int titleBarY, int titleBarW,
                                        int titleBarH, juce::Button* minimiseButton,
                                        juce::Button* maximiseButton, juce::Button* closeButton,
                                        bool positionTitleBarButtonsOnLeft) override;
};
