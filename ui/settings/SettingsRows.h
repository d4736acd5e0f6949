#pragma once

// The setting rows of the settings pages and the panel's navigation parts. A row shows one
// setting (caption left, one control right) or a line of action buttons, is bound by pointer to
// the value it edits, writes that value itself when the user changes the control and then calls
// the change function the page gave it. Rows never re-read their value by themselves: a value
// changed elsewhere shows after a rebinding, refresh() or the panel's refreshRows().

#include "ui/settings/SettingsPanel.h"

namespace settingsrows
{
inline constexpr int captionX = 6;
inline constexpr int captionMaxWidth = 170;
inline constexpr int controlX = 178;
inline constexpr float captionFontHeight = 12.0f;
inline constexpr float disabledCaptionAlpha = 0.4f;
// A disabled row's controls draw at this alpha as well: the framework's own disabled look leaves
// a text field, a value box or a toggle's text as bright as an enabled one.
inline constexpr float disabledControlAlpha = disabledCaptionAlpha;
inline constexpr int floatTextBoxWidth = 52;
inline constexpr int sliderTextBoxWidth = 58;
inline constexpr int textBoxHeight = 18;

juce::Rectangle<int> captionArea (int width, int height);
juce::Rectangle<int> controlArea (int width, int height);
void paintCaption (juce::Graphics& g, const juce::Component& row, const juce::String& caption,
                   juce::Rectangle<int> area);
} // namespace settingsrows

//==============================================================================
class SettingsPanel::NavList : public juce::Component
{
public:
    static constexpr int topY = 8;
    static constexpr int headerHeight = 30;
    static constexpr int itemHeight = 28;

    struct Item
    {
        bool isHeader = false;
        juce::String label;
        int page = -1;
    };

    // A page's label in the list: one line, made smaller where it is long, else two lines split
    // at a blank; never cut (French and Russian labels run long).
    struct Label
    {
        juce::Font font;
        juce::StringArray lines;
    };
    static Label labelLayout (const juce::String& text, int width, bool selected);
    // The room a page's label has in a list of that width.
    static int labelWidth (int listWidth);

    explicit NavList (SettingsPanel& owner);

    int itemAt (int y) const;
    const std::vector<Item>& getItems() const noexcept { return items; }
    int getHoveredIndex() const noexcept { return hoveredIndex; }
    // The top of an item's band, for clicks and tests.
    int itemTop (int index) const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    void buildItems();

    SettingsPanel& owner;
    std::vector<Item> items;
    int hoveredIndex = -1;
};

class SettingsPanel::SectionTitle : public juce::Component
{
public:
    explicit SectionTitle (const juce::String& title);
    void paint (juce::Graphics&) override;
    const juce::String& getTitle() const noexcept { return title; }

private:
    juce::String title;
};

class SettingsPanel::GroupHeader : public juce::Component
{
public:
    explicit GroupHeader (const juce::String& caption);
    void paint (juce::Graphics&) override;
    const juce::String& getCaption() const noexcept { return caption; }

private:
    juce::String caption;
};

class SettingsPanel::JogwheelAccordionHeader : public juce::Button
{
public:
    JogwheelAccordionHeader (SettingsPanel& owner, int deck);
    void clicked() override;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    bool isOpen() const;

    const int deck;

private:
    SettingsPanel& owner;
};

//==============================================================================
class SettingsPanel::FloatRow : public juce::Component
{
public:
    FloatRow (SettingsPanel& owner, const ThemeManager::FloatProperty& property);
    void paint (juce::Graphics&) override;
    void resized() override;
    void refresh();

    juce::Slider slider;
    const ThemeManager::FloatProperty* property;

private:
    SettingsPanel* owner;
};

class SettingsPanel::ToggleRow : public juce::Component
{
public:
    static constexpr int infoSlot = 24;
    static constexpr int infoSize = 22;
    static constexpr int infoGap = 6;

    ToggleRow (const juce::String& caption, std::atomic<bool>& value, std::function<void()> onChange);
    void resized() override;
    void refresh();

    juce::String caption;
    std::atomic<bool>* value;
    std::function<void()> onChange;
    juce::ToggleButton toggle;
    juce::TextButton infoButton;
};

class SettingsPanel::ChoiceRow : public juce::Component
{
public:
    ChoiceRow (const juce::String& caption, const juce::StringArray& choices, std::atomic<int>& value,
               std::function<void()> onChange, int firstValue = 0);
    void paint (juce::Graphics&) override;
    void resized() override;
    void refresh();

    juce::String caption;
    std::atomic<int>* value;
    std::function<void()> onChange;
    int firstValue;
    int choiceCount;
    juce::ComboBox box;
};

class SettingsPanel::SliderRow : public juce::Component
{
public:
    SliderRow (const juce::String& caption, std::atomic<double>& value, double minimum, double maximum,
               double step, int decimals, const juce::String& suffix, std::function<void()> onChange);
    void paint (juce::Graphics&) override;
    void resized() override;
    void refresh();

    juce::String caption;
    std::atomic<double>* value;
    std::function<void()> onChange;
    juce::Slider slider;
};

class SettingsPanel::StringChoiceRow : public juce::Component
{
public:
    StringChoiceRow (const juce::String& caption, const juce::StringArray& choices, juce::String& value,
                     std::function<void()> onChange);
    void paint (juce::Graphics&) override;
    void resized() override;
    void refresh();
    int idForValue() const;

    juce::String caption;
    juce::StringArray choices;
    juce::String* value;
    std::function<void()> onChange;
    juce::ComboBox box;
};

class SettingsPanel::TextRow : public juce::Component
{
public:
    TextRow (const juce::String& caption, juce::String& value, std::function<void()> onChange);
    void paint (juce::Graphics&) override;
    void resized() override;
    void refresh();

    juce::String caption;
    juce::String* value;
    std::function<void()> onChange;
    juce::TextEditor editor;
};

class SettingsPanel::FolderRow : public juce::Component
{
public:
    static constexpr int standardWidth = 78;
    static constexpr int chooseWidth = 88;

    FolderRow (const juce::String& caption, juce::String& value, std::function<juce::String()> shownText,
               std::function<void()> onChange);
    void paint (juce::Graphics&) override;
    void resized() override;

    void pickFolder();
    // The folder the chooser opens in: the bound path, else the user's music folder.
    juce::File startFolder() const;
    // The chooser's answer; an empty path (cancelled) or an existing file changes nothing.
    void takeChosen (const juce::File& result);
    juce::String shownPath() const;

    juce::String caption;
    juce::String* value;
    std::function<juce::String()> shownText;
    std::function<void()> onChange;
    juce::TextButton chooseButton, standardButton;
    // Replaces the chooser: given the start folder and the function that takes the answer.
    std::function<void (const juce::File&, std::function<void (const juce::File&)>)> chooseFolder;

private:
    std::unique_ptr<juce::FileChooser> chooser;
    juce::Rectangle<int> pathArea;
};

class SettingsPanel::WaveStyleApplyRow : public juce::Component
{
public:
    explicit WaveStyleApplyRow (std::function<void()> action);
    void resized() override;
    juce::TextButton button;
};

// The two three-button rows share one layout.
class SettingsPanel::JogProfileActionsRow : public juce::Component
{
public:
    JogProfileActionsRow (std::function<void()> take, std::function<void()> send,
                          std::function<void()> sendAll);
    void resized() override;
    juce::TextButton buttons[3];
};

class SettingsPanel::JogMediaActionsRow : public juce::Component
{
public:
    JogMediaActionsRow (std::function<void()> choose, std::function<void()> search,
                        std::function<void()> reset);
    void resized() override;
    juce::TextButton buttons[3];
};

//==============================================================================
class SettingsPanel::ColourRow : public juce::Component, public juce::SettableTooltipClient
{
public:
    class TokenColourSelector : public juce::ColourSelector, private juce::ChangeListener
    {
    public:
        TokenColourSelector();
        ~TokenColourSelector() override;
        std::function<void (juce::Colour)> onChange;

    private:
        void changeListenerCallback (juce::ChangeBroadcaster*) override;
    };

    ColourRow (SettingsPanel& owner, const ThemeManager::ColourProperty& property);
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool isHovered() const noexcept { return hovered; }

    const ThemeManager::ColourProperty* property;

private:
    SettingsPanel* owner;
    bool hovered = false;
};

class SettingsPanel::SwatchRow : public juce::Component, public juce::ChangeListener
{
public:
    SwatchRow (SettingsPanel& owner, const juce::String& caption, std::atomic<std::uint32_t>& value,
               std::function<void()> onChange, bool allowAuto);
    ~SwatchRow() override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void showColourSelector();
    // Points the row at another value (a per-deck page's rebinding) and repaints.
    void rebind (std::atomic<std::uint32_t>& newValue);

    juce::String caption;
    std::atomic<std::uint32_t>* value;
    std::function<void()> onChange;
    const bool allowAuto;

private:
    SettingsPanel* owner;
    bool hovered = false;
    juce::Component::SafePointer<juce::ColourSelector> openSelector;
};

namespace settingsrows
{
inline constexpr int swatchMaxWidth = 46;
inline constexpr int selectorWidth = 270;
inline constexpr int selectorHeight = 300;
inline constexpr float disabledSwatchAlpha = 0.35f;
juce::Rectangle<int> swatchArea (int width, int height);
juce::Rectangle<int> swatchCaptionArea (int width, int height);
} // namespace settingsrows

//==============================================================================
// Page 0's tile grids (SettingsDesignGrids.cpp), the theme import/export panel and the about
// page.
class SettingsPanel::DesignGrid : public juce::Component
{
public:
    static constexpr int rowHeight = 46;
    static constexpr int boxHeight = 42;

    explicit DesignGrid (SettingsPanel& owner) : owner (owner) {}
    int tileAt (juce::Point<int> p) const;
    int getHoveredTile() const noexcept { return hovered; }
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    SettingsPanel& owner;

private:
    int hovered = -1;
};

class SettingsPanel::PresetGrid : public juce::Component
{
public:
    static constexpr int rowHeight = 30;
    static constexpr int boxHeight = 26;

    explicit PresetGrid (SettingsPanel& owner) : owner (owner) {}
    int tileAt (juce::Point<int> p) const;
    int getHoveredTile() const noexcept { return hovered; }
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    SettingsPanel& owner;

private:
    int hovered = -1;
};

// "EIGENE THEMES / IMPORT & EXPORT" on page 0 (SettingsThemeIoPanel.cpp): saving the current
// tokens as a named theme, the saved themes' list with load and delete, theme files anywhere,
// and the two buttons of the settings file's export and import, which the owner carries out.
class SettingsPanel::ThemeIoPanel : public juce::Component
{
public:
    static constexpr int lineHeight = 26;
    static constexpr int gap = 5;
    static constexpr int saveWidth = 240;
    static constexpr int smallButtonWidth = 90;
    static constexpr float nameFontHeight = 13.0f;
    static constexpr const char* fallbackExportName = "Kelvo-Theme";

    explicit ThemeIoPanel (SettingsPanel& owner);
    void resized() override;

    void refreshThemeList();
    void saveCurrentTheme();
    void loadSelectedTheme();
    void deleteSelectedTheme();
    void doExportTheme();
    void doImportTheme();
    // The choosers' answers; an empty file is a cancelled chooser.
    void exportChosen (const juce::String& name, const juce::File& file);
    void importChosen (const juce::File& file);
    // The saved theme the list shows as selected; none while nothing is.
    const ThemeManager::SavedTheme* selectedTheme() const;

    SettingsPanel& owner;
    juce::TextEditor nameEditor;
    juce::TextButton saveButton, loadButton, deleteButton, exportThemeButton, importThemeButton,
        exportSettingsButton, importSettingsButton;
    juce::ComboBox themeBox;
    // Replaces the file chooser: its title, start file, whether it saves, and the function that
    // takes the answer (an empty file when cancelled).
    std::function<void (const juce::String&, const juce::File&, bool,
                        std::function<void (const juce::File&)>)>
        chooseFile;

private:
    void launchChooser (const juce::String& title, const juce::File& start, bool save,
                        std::function<void (const juce::File&)> take);

    std::unique_ptr<juce::FileChooser> chooser;
    // One entry per list item, so load and delete act on the file the item came from.
    std::vector<ThemeManager::SavedTheme> savedThemes;
};

// "Über / Lizenz" (SettingsAboutPanel.cpp): the logo, the product name with the running
// version, the agreement followed by the open-source credits, and a button that opens the full
// licence texts beside the program. The texts (the licence file runs to some 300 KB) are read
// when the page is first shown, the file off the message thread, and shown in a viewer that lays
// out only the lines in sight, so neither opening the window nor showing the page waits for them.
class SettingsPanel::AboutPanel : public juce::Component
{
public:
    static constexpr const char* licenceFileName = "THIRD_PARTY_LICENSES.txt";
    static constexpr const char* agreementKey = "__EULA_TEXT__";
    static constexpr int ruleLength = 58;

    AboutPanel();
    ~AboutPanel() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

    static juce::String agreementText();
    static juce::String creditsText();
    // The licence file beside the running program.
    static juce::File licenceFile();
    void openLicenceTexts();

    // Starts reading the texts once; they arrive later on the message thread.
    void loadTexts();
    bool hasTexts() const noexcept { return textsShown; }
    juce::String getViewerText() const { return document.getAllContent(); }

    juce::Image logo;
    juce::Rectangle<int> logoArea;
    juce::Label title;
    juce::CodeDocument document;
    juce::CodeEditorComponent viewer{ document, nullptr };
    juce::TextButton openButton;
    bool textsRequested = false, textsShown = false;
    // Replaces the desktop's opener (tests); returns whether the file was handed over.
    std::function<bool (const juce::File&)> openWithDesktop;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AboutPanel)
};
