#pragma once

// The content of the settings window: a page list at the left and nineteen pages beside it.
// Row pages are lists of setting rows in a scrolling viewport; each row writes its process-wide
// value at once and calls its group's change hook (settings::groupEdited), or one of the panel's
// own hooks, which the main component fills in to apply and save the change. Nothing is applied
// or discarded when the window closes. Hosted pages (audio, MIDI, about, installation,
// streaming) are self-contained components; every service pointer may be null, and that page
// then stays empty.
//
// Threads: message thread only. The values the rows write are atomics because the audio, MIDI
// and HID threads and the panels read them at any time; the panel takes no locks.
//
// Implementation: SettingsPanel.cpp (frame, layout, pages), SettingsPanelControls.cpp (fixed
// controls and reset), SettingsRows.cpp, SettingsColourRows.cpp and SettingsNavigation.cpp; the
// row and navigation classes are declared in SettingsRows.h.

#include "settings/ThemeManager.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class AudioEngine;
class MidiMapper;
class MidiLearnComponent;
class InstallPanel;
class KelvoAudioControlPanel;

namespace kelvo::hid
{
class ControllerManager;
}
namespace waveprofile
{
class Profile;
}
namespace deckdispopts
{
struct Elem;
}
namespace streaming
{
class StreamingService;
class StreamingSettingsPanel;
} // namespace streaming

class SettingsPanel : public juce::Component, private juce::Timer
{
public:
    enum Page
    {
        themesPage = 0,
        waveformBeatPage,
        waveformDecksPage,
        waveformOverviewPage,
        waveformMiniPage,
        meterPage,
        fadersKnobsPage,
        padsStemsPage,
        jogwheelPage,
        ringTextPage,
        autoMixPage,
        behaviourPage,
        audioPage,
        midiPage,
        languagePage,
        aboutPage,
        deckLayoutPage,
        installationPage,
        streamingPage
    };
    static constexpr int pageCount = 19;
    static constexpr int lastPage = pageCount - 1;

    static constexpr int initialWidth = 820;
    static constexpr int initialHeight = 720;
    static constexpr int navWidth = 210;
    static constexpr int footerHeight = 52;
    static constexpr int colourRefreshMs = 250;
    static constexpr int rowInset = 14;
    static constexpr int fixedSectionEnd = 902;
    static constexpr int pageTop = 10;
    static constexpr int minContentWidth = 100;
    static constexpr int themeHeaderHeight = 30;
    static constexpr int themePanelHeight = 123;

    SettingsPanel (int themeIndex, juce::AudioDeviceManager* deviceManager, MidiMapper* midiMapper,
                   int initialPage, int deckCount, AudioEngine* engine,
                   streaming::StreamingService* streaming, juce::PropertiesFile* userSettings,
                   int mixerLayoutStyle, kelvo::hid::ControllerManager* controllers);
    ~SettingsPanel() override;

    //==============================================================================
    // Hooks, set by the owner after construction; each is skipped while empty.
    std::function<void (int)> onThemeSelected;
    std::function<void (int)> onRenderStyleChanged;
    std::function<void (int)> onCompactLayoutChanged;
    std::function<void (float)> onFontScaleChanged;
    std::function<void (int)> onDesignPresetSelected;
    std::function<void()> onColoursChanged;
    std::function<void()> onResetDesign;
    std::function<void()> onExportSettings;
    std::function<void()> onImportSettings;
    std::function<void (int)> onDeckCountChanged;
    std::function<void (int)> onMixerLayoutChanged;
    std::function<void()> onAudioOptionsChanged;
    std::function<void()> onAnalysisQualityChanged;
    std::function<void (int)> onChooseJogImage;
    std::function<void (int)> onSearchJogGif;
    std::function<void (int)> onResetJogBackground;

    // The reset of pages other than 0 reads this; null until the owner sets it.
    juce::PropertiesFile* factoryDefaults = nullptr;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;

    void showPage (int page);
    int getCurrentPage() const noexcept { return currentPage; }
    bool isPageAvailable (int page) const;
    static bool isRowPage (int page) noexcept;

    void layoutRows();
    void updateRowStates();
    void refreshRows();
    void refreshFloatRows();
    void selectJogSettingsDeck();
    void noteAutoSave();
    // The accordion rule of page 8's headers.
    void jogHeaderClicked (int deck);
    bool isJogSettingsExpanded() const noexcept { return jogSettingsExpanded; }

    // Fixed controls and reset (SettingsPanelControls.cpp).
    void resetCurrentPage();
    void renderStyleChanged();
    void compactLayoutChanged();
    void deckViewChanged();
    // A design is a render style with a built-in theme; both go to the owner through the hooks.
    struct Design
    {
        const char* name;
        int renderStyle;
        int theme;
    };
    static constexpr int designCount = 10;
    static const Design designs[designCount];
    // A design's shown name: most are names in every language, the German ones are translated.
    static juce::String designLabel (int index);
    void applyDesign (int index);
    void applyPreset (int index);
    // Copies the colour settings of one waveform profile to the other three.
    void applyColourStyleToAllViews (waveprofile::Profile& source);
    void lowResourceToggled();
    void languageChosen();
    void fontScaleChosen();
    static void translateDeviceSelectorTexts (juce::Component& root);
    static int fontScaleItemFor (float scale) noexcept;
    static float fontScaleForItem (int id) noexcept;

    // The one colour call-out: a new one closes the previous one, and a closed one sends no
    // further changes to any row.
    void showColourCallOut (std::unique_ptr<juce::ColourSelector> selector, juce::Rectangle<int> screenArea);
    void closeColourCallOut();
    juce::CallOutBox* getColourCallOut() const noexcept { return colourCallOut.getComponent(); }
    juce::ColourSelector* getColourSelector() const noexcept { return colourSelector.getComponent(); }

    void setStatus (const juce::String& text, bool failure = false);
    juce::String getStatusText() const { return statusLabel.getText(); }
    juce::Colour getStatusColour() const { return statusLabel.findColour (juce::Label::textColourId); }

    //==============================================================================
    struct RowEntry
    {
        juce::Component* component = nullptr;
        int height = 0;
        int page = 0;
        std::function<bool()> enabledWhen;
        int deck = -1;
    };

    class NavList;
    class SectionTitle;
    class GroupHeader;
    class JogwheelAccordionHeader;
    class FloatRow;
    class ToggleRow;
    class ChoiceRow;
    class SliderRow;
    class StringChoiceRow;
    class TextRow;
    class FolderRow;
    class WaveStyleApplyRow;
    class JogProfileActionsRow;
    class JogMediaActionsRow;
    class ColourRow;
    class SwatchRow;
    class DesignGrid;
    class PresetGrid;
    class ThemeIoPanel;
    class AboutPanel;

    // Registration of one row (owned by one of the owner lists below).
    void registerRow (juce::Component& row, int height, int page, std::function<bool()> enabledWhen = {},
                      int deck = -1);
    void registerJogProfileRow (std::function<void (int)> rebind);
    // A per-deck row of page 8: on an edited-deck change it is pointed at that deck's field and
    // shows it without a change action.
    void registerJogProfileRow (ToggleRow& row, std::function<std::atomic<bool>&(int)> fieldForDeck);
    void registerJogProfileRow (SliderRow& row, std::function<std::atomic<double>&(int)> fieldForDeck);
    void registerJogProfileRow (ChoiceRow& row, std::function<std::atomic<int>&(int)> fieldForDeck);
    void registerJogProfileRow (SwatchRow& row, std::function<std::atomic<std::uint32_t>&(int)> fieldForDeck);

    // Row makers of page 8 (SettingsJogPages.cpp). Captions come translated; an empty accessor
    // leaves the rows bound to the one value for the window's life.
    void addDisplayElementRows (const juce::String& caption, deckdispopts::Elem& element,
                                std::function<bool()> enabledWhen, bool withVisibilityToggle,
                                std::function<deckdispopts::Elem&(int)> elementForDeck);
    void addDisplayColourRow (const juce::String& caption, std::atomic<std::uint32_t>& colour,
                              std::function<bool()> enabledWhen,
                              std::function<std::atomic<std::uint32_t>&(int)> colourForDeck);
    SliderRow* addVisualizerSlider (const juce::String& caption, std::atomic<double>& value, double minimum,
                                    double maximum, double step, int decimals, const juce::String& suffix,
                                    std::function<bool()> enabledWhen);

    // A deck's whole jogwheel profile (effect, visualiser, display and ring text) onto another.
    void copyJogProfile (int from, int to, bool notify);
    void sendJogProfileToAll();

    const std::vector<RowEntry>& getRows() const noexcept { return rows; }
    int getJogRebinderCount() const noexcept { return (int)jogDeckRebinders.size(); }
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::Component& getContent() noexcept { return content; }
    NavList& getNavList() noexcept { return *navList; }
    ToggleRow& getLowResToggle() noexcept { return *lowResToggle; }
    ChoiceRow& getDeckViewRow() noexcept { return *deckViewRow; }
    juce::ComboBox& getRenderStyleBox() noexcept { return renderStyleBox; }
    juce::ComboBox& getCompactBox() noexcept { return compactBox; }
    juce::ComboBox& getLanguageBox() noexcept { return languageBox; }
    juce::ComboBox& getFontScaleBox() noexcept { return fontScaleBox; }
    juce::TextButton& getResetButton() noexcept { return resetButton; }
    juce::AudioDeviceSelectorComponent* getDeviceSelector() const noexcept { return deviceSelector.get(); }
    KelvoAudioControlPanel* getAudioControlPanel() const noexcept { return audioControlPanel.get(); }
    MidiLearnComponent* getMidiLearn() const noexcept { return midiLearn.get(); }
    InstallPanel* getInstallPanel() const noexcept { return installPanel.get(); }
    streaming::StreamingSettingsPanel* getStreamingPanel() const noexcept { return streamingPanel.get(); }
    AboutPanel* getAboutPanel() const noexcept { return aboutPanel.get(); }
    ThemeIoPanel& getThemeIoPanel() noexcept { return *themeIoPanel; }
    DesignGrid& getDesignGrid() noexcept { return *designGrid; }
    PresetGrid& getPresetGrid() noexcept { return *presetGrid; }
    int getDeckViewChoice() const noexcept { return deckViewChoice.load(); }
    int getMixerLayoutChoice() const noexcept { return mixerLayoutChoice.load(); }
    juce::PropertiesFile* getUserSettings() const noexcept { return userSettings; }

    int currentThemeIndex = 0;

    // Owner lists, one per row kind; the list decides which refresh reaches a row.
    juce::OwnedArray<GroupHeader> groupHeaders;
    juce::OwnedArray<JogwheelAccordionHeader> accordionHeaders;
    juce::OwnedArray<ColourRow> colourRows;
    juce::OwnedArray<FloatRow> floatRows;
    juce::OwnedArray<ToggleRow> toggleRows;
    ToggleRow* lowResToggle = nullptr;
    ChoiceRow* deckViewRow = nullptr;
    juce::OwnedArray<ChoiceRow> choiceRows;
    juce::OwnedArray<SliderRow> sliderRows;
    juce::OwnedArray<SwatchRow> swatchRows;
    juce::OwnedArray<WaveStyleApplyRow> waveStyleApplyRows;
    juce::OwnedArray<FolderRow> folderRows;
    juce::OwnedArray<TextRow> textRows;
    juce::OwnedArray<StringChoiceRow> stringChoiceRows;
    juce::OwnedArray<JogProfileActionsRow> jogProfileActions;
    juce::OwnedArray<JogMediaActionsRow> jogMediaActions;

    std::atomic<int> copySourceDeck{ 0 };
    std::atomic<int> sendTargetDeck{ 1 };
    std::atomic<int> deckViewChoice{ 0 };    // 0 four decks, 1 two decks
    std::atomic<int> mixerLayoutChoice{ 0 }; // 1 for mixer layout style 1

    juce::Label deckLayoutNote;
    // The user's GIF search key, edited masked on page 8 and kept in the settings file only.
    juce::String klipyApiKey;
    TextRow* klipyKeyRow = nullptr;

private:
    void timerCallback() override;
    // Filled by the page catalogue; the frame registers nothing here.
    void buildEditorRows();
    void buildDeckLayoutRows();
    void buildMeterKnobPadRows();
    void buildThemeTokenRows();
    void buildAutoMixAndBehaviourRows();
    void buildJogwheelRows();
    void buildJogVisualizerRows();
    void buildJogEffectRows();
    void buildJogTextRows();
    void buildRingTextRows();
    void addWaveformStyleRows (const juce::String& title, waveprofile::Profile& profile, int page);
    void buildFixedControls();
    void buildLanguageControls();
    void placeFixedSection (int width);
    void setFixedSectionVisible (bool visible);
    juce::Array<juce::Component*> fixedSectionItems();
    void resetPageFromDefaults (int page);

    int currentPage = 0;
    std::unique_ptr<NavList> navList;
    juce::Viewport viewport;
    juce::Component content;

    std::unique_ptr<juce::AudioDeviceSelectorComponent> deviceSelector;
    std::unique_ptr<KelvoAudioControlPanel> audioControlPanel;
    std::unique_ptr<MidiLearnComponent> midiLearn;
    std::unique_ptr<AboutPanel> aboutPanel;
    std::unique_ptr<InstallPanel> installPanel;
    std::unique_ptr<streaming::StreamingSettingsPanel> streamingPanel;

    juce::PropertiesFile* userSettings = nullptr;

    std::unique_ptr<SectionTitle> formTitle, formPresetTitle, compactTitle, colourPresetTitle, coloursTitle;
    juce::ComboBox renderStyleBox, compactBox;
    std::unique_ptr<DesignGrid> designGrid;
    std::unique_ptr<PresetGrid> presetGrid;
    std::unique_ptr<ThemeIoPanel> themeIoPanel;

    std::vector<RowEntry> rows;
    std::vector<std::function<void (int)>> jogDeckRebinders;
    bool jogSettingsExpanded = false;

    juce::TextButton resetButton;
    juce::Label statusLabel;
    juce::Label languageCaption, languageHint, fontCaption;
    juce::ComboBox languageBox, fontScaleBox;

    juce::Component::SafePointer<juce::CallOutBox> colourCallOut;
    juce::Component::SafePointer<juce::ColourSelector> colourSelector;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsPanel)
};
