/*
 * Connects the controls for a set's character, key mode and key-move limits to the panel's state,
 * and keeps the advanced controls and the simple row in step. User changes reach handlers that
 * push an undo step, change the state and then update the affected controls with
 * dontSendNotification, so that the update does not fire the handlers again. The limits live in
 * keyMoveLimits, which the presets, the limit boxes and the popup menu write and syncKeyMoveBoxes
 * shows. Editors and menus answer later, so their callbacks reach the panel through weak
 * references.
 */
#include "ui/setcreator/SetCreatorPanel.h"

#include "settings/Localisation.h"
#include "ui/setcreator/SetCreatorText.h"
#include "ui/setcreator/VariantTargetsEditor.h"

namespace
{
constexpr int customCharacterId = 4;
constexpr int lastCharacterId = 3; // above it: the custom targets
constexpr int harmonicMode = 1, balancedMode = 2, freeMode = 3;
constexpr int doneItemId = 900;
// Limit items get the id firstLimitItemId + 10 * kind + choice, so limitChoices has to stay below
// 10 or a choice would run into the ids of the next kind.
constexpr int firstLimitItemId = 1000;
constexpr int limitChoices = 8;
constexpr int keyMenuMinWidth = 280;
constexpr int noLimit = -1;

using Limits = std::array<int, setplan::keyMoveTypeCount>;
// A position in these arrays is a move kind, the same index that the limit boxes and the submenus
// use, so an order change must be made in all of them. Harmonic blocks kinds 2, 3, 5, 6 and 8;
// balanced allows 2, 1, 2 and 1 moves of the first four and still blocks kind 8.
const Limits harmonicLimits{ -1, -1, 0, 0, -1, 0, 0, -1, 0 };
const Limits balancedLimits{ -1, -1, 2, 1, -1, 2, 1, -1, 0 };
const Limits freeLimits{ -1, -1, -1, -1, -1, -1, -1, -1, -1 };

// Choice 1 forbids the move, 2..7 allow 1..6 of it, 8 any number.
int limitForChoice (int choice)
{
    return choice == 1 ? 0 : choice < limitChoices ? choice - 1 : noLimit;
}

struct BpmWindow
{
    int low, high, itemId;
};
// The windows overlap (120 to 130 and 125 to 135), so syncSimpleRow compares both ends exactly
// instead of asking which window contains a value.
constexpr BpmWindow simpleBpmWindows[]{ { 100, 120, 2 }, { 120, 130, 3 }, { 125, 135, 4 }, { 130, 145, 5 } };
constexpr int anyBpmItemId = 1;
} // namespace

void SetCreatorPanel::wireSetsAndRules()
{
    saveButton.onClick = [this] { savePlaylist(); };
    headerSaveButton.onClick = [this] { savePlaylist(); };
    reportButton.onClick = [this] { showSetReport(); };
    mandatoryButton.onClick = [this] { openTrackPicker (false); };
    excludeButton.onClick = [this] { openTrackPicker (true); };
    characterBox.onChange = [this] { applyCharacterChoice (characterBox, simpleCharacterBox); };
    simpleCharacterBox.onChange = [this] { applyCharacterChoice (simpleCharacterBox, characterBox); };
    keyModeBox.onChange = [this]
    {
        // While a stored state is being put back, changes to the box are not user input and must
        // not create undo steps.
        if (restoringState)
            return;
        pushUndo();
        const int id = keyModeBox.getSelectedId();
        applyKeyMode (id);
        // applyKeyMode leaves the limits alone for the custom item, so the menu opens to let the
        // user set them. callAsync delays it until the box has finished its own change callback,
        // and the weak reference covers a panel deleted in between.
        if (id == KeyModeComboBox::customItemId)
        {
            juce::WeakReference<SetCreatorPanel> weak (this);
            juce::MessageManager::callAsync (
                [weak]
                {
                    if (auto* self = weak.get())
                        self->showCustomKeyMoveMenu();
                });
        }
    };
    keyModeBox.onCustomRequested = [this] { showCustomKeyMoveMenu(); };
    for (int i = 0; i < keyMoveLimitBoxes.size(); ++i)
        keyMoveLimitBoxes[i]->onChange = [this, i] { applyKeyMoveLimitChoice (i); };
    advancedRulesButton.onClick = [this] { toggleAdvancedRules(); };
    // Opens the advanced rules but never closes them: each step runs only if its state is not
    // reached yet, so a second click changes nothing.
    settingsButton.onClick = [this]
    {
        if (!profiMode)
            setMode (true);
        if (!advancedRulesOpen)
            toggleAdvancedRules();
    };
}

void SetCreatorPanel::toggleAdvancedRules()
{
    // The label and the sync below read advancedRulesOpen after this call, so they follow the new
    // state. On closing, the simple row takes over what was set in the advanced controls.
    setAdvancedRulesOpen (!advancedRulesOpen);
    advancedRulesButton.setButtonText (tr ("Erweiterte Regeln") + (advancedRulesOpen ? "   v" : "   ^"));
    if (!advancedRulesOpen)
        syncSimpleRow();
}

// ---- set character and its custom targets -------------------------------------------------------

void SetCreatorPanel::applyCharacterChoice (juce::ComboBox& source, juce::ComboBox& mirror)
{
    if (restoringState)
        return;
    pushUndo();
    const int chosen = source.getSelectedId();
    // Ids above customCharacterId fold into it, so a chosen 5 is shown as 4 in both boxes, while
    // chosen itself still decides whether the editor opens.
    const int shown = juce::jmin (chosen, customCharacterId);
    source.setSelectedId (shown, juce::dontSendNotification);
    // With a notification the mirror's onChange would call this method again with the roles
    // swapped and push a second undo step.
    mirror.setSelectedId (shown, juce::dontSendNotification);
    if (chosen > lastCharacterId)
    {
        juce::WeakReference<SetCreatorPanel> weak (this);
        juce::Component::SafePointer<juce::Component> anchor (&source);
        // The editor opens after the box's change callback has returned. Both the panel and the
        // box it points at can be gone by then, so both are checked.
        juce::MessageManager::callAsync (
            [weak, anchor]
            {
                if (auto* self = weak.get(); self != nullptr && anchor != nullptr)
                    self->showVariantTargetsEditor (*anchor);
            });
    }
}

void SetCreatorPanel::showVariantTargetsEditor (juce::Component& anchor)
{
    JUCE_ASSERT_MESSAGE_THREAD
    juce::WeakReference<SetCreatorPanel> weak (this);
    // The call-out box takes ownership of the editor, which can therefore outlive the panel; its
    // callback has to go through the weak reference.
    auto editor = std::make_unique<VariantTargetsEditor> (variantTargets,
                                                          [weak] (VariantTargetsEditor::Targets targets)
                                                          {
                                                              if (auto* self = weak.get())
                                                                  self->applyVariantTargets (targets);
                                                          });
    // The call-out gets this panel as its parent, so the area it points at must be in the panel's
    // coordinates, not in those of the anchor.
    const auto area = getLocalArea (&anchor, anchor.getLocalBounds());
    juce::CallOutBox::launchAsynchronously (std::move (editor), area, this);
}

// Takes the editor's targets as one undoable change. Both character boxes move to the custom item,
// and their tooltips spell out the targets, since the item text alone does not show them.
void SetCreatorPanel::applyVariantTargets (const std::array<int, setplan::variantTargetCount>& targets)
{
    pushUndo();
    variantTargets = targets;
    characterBox.setSelectedId (customCharacterId, juce::dontSendNotification);
    simpleCharacterBox.setSelectedId (customCharacterId, juce::dontSendNotification);
    const auto summary = variantTargetsSummary (variantTargets);
    simpleCharacterBox.setTooltip (summary);
    characterBox.setTooltip (summary);
    repaint (simpleCharacterBox.getBounds());
    controlsCanvas.repaint();
}

// Pairs each target with the name at the same index, so targetNames must keep the order of the
// targets. A target of 40 reads "name: 40", and one that is switched off reads "name: Egal".
juce::String
SetCreatorPanel::variantTargetsSummary (const std::array<int, setplan::variantTargetCount>& targets)
{
    const auto names = VariantTargetsEditor::targetNames();
    juce::StringArray parts;
    for (size_t i = 0; i < targets.size(); ++i)
        parts.add (names[(int)i] + ": " +
                   (targets[i] == setplan::variantTargetOff ? tr ("Egal") : juce::String (targets[i])));
    return parts.joinIntoString (juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")));
}

// ---- key mode and key-move limits ---------------------------------------------------------------

void SetCreatorPanel::applyKeyMode (int modeId)
{
    const Limits* preset = modeId == harmonicMode   ? &harmonicLimits
                           : modeId == balancedMode ? &balancedLimits
                           : modeId == freeMode     ? &freeLimits
                                                    : nullptr;
    if (preset == nullptr)
        return; // custom (or unknown): the limits stay as they are
    keyMoveLimits = *preset;
    // Key clashes are allowed in free mode alone, so a switch to harmonic or balanced also clears
    // the toggle.
    allowKeyClashToggle.setToggleState (modeId == freeMode, juce::dontSendNotification);
    syncKeyMoveBoxes();
    controlsCanvas.repaint();
}

// Shows keyMoveLimits in the boxes silently. With notifications each box would run
// applyKeyMoveLimitChoice, which pushes an undo step and switches the mode to custom.
void SetCreatorPanel::syncKeyMoveBoxes()
{
    for (int i = 0; i < keyMoveLimitBoxes.size(); ++i)
        keyMoveLimitBoxes[i]->setSelectedId (setcreator::limitToItemId (keyMoveLimits[(size_t)i]),
                                             juce::dontSendNotification);
}

void SetCreatorPanel::applyKeyMoveLimitChoice (int kind)
{
    if (restoringState || kind < 0 || kind >= keyMoveLimitBoxes.size())
        return;
    pushUndo();
    // The box was changed by the user, so its item is turned back into a limit here. The limits
    // may then no longer match a preset, which is why the mode becomes custom and the clash toggle
    // goes off.
    keyMoveLimits[(size_t)kind] = setcreator::itemIdToLimit (keyMoveLimitBoxes[kind]->getSelectedId());
    allowKeyClashToggle.setToggleState (false, juce::dontSendNotification);
    keyModeBox.setSelectedId (KeyModeComboBox::customItemId, juce::dontSendNotification);
    controlsCanvas.repaint();
}

// Builds the menu from the current limits, ticking the active choice and repeating it in the
// submenu title. Mode items carry their mode id; a limit item carries kind and choice together, so
// kind 2 with choice 3 gets 1000 + 20 + 3 = 1023 and stands for a limit of 2.
juce::PopupMenu SetCreatorPanel::buildKeyMoveMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader (tr ("Key-Modus"));
    menu.addItem (harmonicMode, tr ("Harmonisch"));
    menu.addItem (balancedMode, tr ("Ausgewogen"));
    menu.addItem (freeMode, tr ("Freie Tonart"));
    menu.addSeparator();
    menu.addSectionHeader (tr ("Benutzerdefinierte Key-Bewegungen"));
    for (int kind = 0; kind < setplan::keyMoveTypeCount; ++kind)
    {
        const int current = keyMoveLimits[(size_t)kind];
        juce::PopupMenu sub;
        for (int choice = 1; choice <= limitChoices; ++choice)
        {
            const int limit = limitForChoice (choice);
            sub.addItem (firstLimitItemId + 10 * kind + choice, setcreator::limitLabel (limit), true,
                         limit == current);
        }
        menu.addSubMenu (juce::String (setcreator::keyMoveRowNames[(size_t)kind]) + "     " +
                             setcreator::limitLabel (current),
                         sub);
    }
    menu.addSeparator();
    menu.addItem (doneItemId, tr ("Fertig"));
    return menu;
}

void SetCreatorPanel::showCustomKeyMoveMenu()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (keyMoveMenuOpen)
        return;
    // The mode box can ask for the menu in two ways and the menu also reopens itself, so this flag
    // keeps a second one from opening on top. handleKeyMoveMenuResult clears it, also for a
    // dismissed menu, which reports id 0.
    keyMoveMenuOpen = true;
    juce::WeakReference<SetCreatorPanel> weak (this);
    buildKeyMoveMenu().showMenuAsync (
        juce::PopupMenu::Options()
            .withTargetComponent (&keyModeBox)
            .withMinimumWidth (juce::jmax (keyMenuMinWidth, keyModeBox.getWidth())),
        [weak] (int id)
        {
            if (auto* self = weak.get())
                self->handleKeyMoveMenuResult (id);
        });
}

void SetCreatorPanel::handleKeyMoveMenuResult (int id)
{
    // Cleared before anything else, because the reopening at the end would otherwise be refused.
    keyMoveMenuOpen = false;
    // A preset finishes the choice, so unlike a limit it does not bring the menu back.
    if (id >= harmonicMode && id <= freeMode)
    {
        pushUndo();
        keyModeBox.setSelectedId (id, juce::dontSendNotification);
        applyKeyMode (id);
        return;
    }
    if (id < firstLimitItemId)
        return; // "Fertig" or a dismissed menu
    // Reverses the id built in buildKeyMoveMenu: 1023 gives kind 23 / 10 = 2 and choice 23 % 10 =
    // 3. The check below rejects ids in the gaps, such as 1009 or 1010.
    const int kind = (id - firstLimitItemId) / 10;
    const int choice = (id - firstLimitItemId) % 10;
    if (kind >= setplan::keyMoveTypeCount || choice < 1 || choice > limitChoices)
        return;
    pushUndo();
    keyMoveLimits[(size_t)kind] = limitForChoice (choice);
    allowKeyClashToggle.setToggleState (false, juce::dontSendNotification);
    keyModeBox.setSelectedId (KeyModeComboBox::customItemId, juce::dontSendNotification);
    syncKeyMoveBoxes();
    controlsCanvas.repaint();
    // Open again, so that several limits can be set in a row.
    juce::WeakReference<SetCreatorPanel> weak (this);
    // The new menu is built from keyMoveLimits, so its ticks and titles already show the limit
    // just set.
    juce::MessageManager::callAsync (
        [weak]
        {
            if (auto* self = weak.get())
                self->showCustomKeyMoveMenu();
        });
}

// ---- the simple row ------------------------------------------------------------------------------

void SetCreatorPanel::syncSimpleRow()
{
    simpleSourceBox.setSelectedId (sourceBox.getSelectedId(), juce::dontSendNotification);
    // The minutes themselves serve as item ids, so a slider at 90 selects item 90.
    simpleMinutesBox.setSelectedId ((int)minutesSlider.getValue(), juce::dontSendNotification);
    simpleShapeBox.setSelectedId (shapeBox.getSelectedId(), juce::dontSendNotification);
    simpleCharacterBox.setSelectedId (characterBox.getSelectedId(), juce::dontSendNotification);

    const int low = (int)std::round (bpmRangeSlider.getMinValue());
    const int high = (int)std::round (bpmRangeSlider.getMaxValue());
    // A range that equals no window shows as item 1: 100 to 120 gives item 2, but 100 to 125 stays
    // at 1 although the slider does limit the tempo.
    int bpmItem = anyBpmItemId;
    for (const auto& w : simpleBpmWindows)
        if (w.low == low && w.high == high)
            bpmItem = w.itemId;
    simpleBpmBox.setSelectedId (bpmItem, juce::dontSendNotification);

    // The clash toggle decides first. With it off, balanced and custom stay, and anything else,
    // including free mode or no selection, becomes harmonic. This moves the box alone;
    // keyMoveLimits is not changed.
    if (allowKeyClashToggle.getToggleState())
        keyModeBox.setSelectedId (freeMode, juce::dontSendNotification);
    else if (const int mode = keyModeBox.getSelectedId();
             mode != balancedMode && mode != KeyModeComboBox::customItemId)
        keyModeBox.setSelectedId (harmonicMode, juce::dontSendNotification);
    syncKeyMoveBoxes();
}
