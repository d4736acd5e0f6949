/*
 * Turns note and controller messages into control actions, or into a new binding while a learn
 * target is set. handleIncomingMidiMessage decides between the two under the lock and posts the
 * rest of the work, so dispatchAction and saveBindings run on the message thread. The posted calls
 * hold a weak reference and do nothing once this object is gone.
 */
#include "vfx/engine/remote/VfxMidiControl.h"

#include "settings/SettingsWriter.h"

namespace vfx
{
namespace
{
constexpr int statusChannelMask = 0x0F;
constexpr int firstSystemStatus = 0xF0;
} // namespace

VfxMidiControl::VfxMidiControl (ControlRegistry& controls, juce::PropertiesFile* settingsFile)
    : registry (controls), settings (settingsFile)
{
    self = this;
}

VfxMidiControl::~VfxMidiControl()
{
    closeInputs();
}

void VfxMidiControl::armLearn (const juce::String& controlId)
{
    const juce::ScopedLock scoped (lock);
    // An empty id disarms learning, and a second call replaces the first target.
    learnTarget = controlId;
}

juce::String VfxMidiControl::getLearnTarget() const
{
    const juce::ScopedLock scoped (lock);
    return learnTarget;
}

std::map<VfxMidiControl::BindingKey, juce::String> VfxMidiControl::getBindings() const
{
    const juce::ScopedLock scoped (lock);
    return bindings;
}

void VfxMidiControl::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    // Notes and controllers have three bytes, so shorter messages such as program change are left
    // out.
    if (message.getRawDataSize() < 3)
        return;
    const auto* data = message.getRawData();
    const int status = data[0];
    const int kind = status & 0xF0;
    const bool noteOn = kind == 0x90 && data[2] != 0;
    // MIDI lets a note-on with velocity 0 stand for a note-off, so it counts as a release.
    const bool noteOff = kind == 0x80 || (kind == 0x90 && data[2] == 0);
    const bool controller = kind == 0xB0;
    if (!noteOn && !noteOff && !controller)
        return;

    // Status 0x93 gives channel 4, since the low four bits count from 0.
    const BindingKey key{ status >= firstSystemStatus ? 0 : (status & statusChannelMask) + 1, controller,
                          data[1] & 0x7F };

    juce::String id;
    {
        const juce::ScopedLock scoped (lock);
        if (learnTarget.isNotEmpty())
        {
            // Releasing a key that was held when learning was armed must not become the binding.
            if (noteOff)
                return;
            // A control keeps one binding: learning controller 7 for a control that was on note 60
            // removes note 60. If controller 7 belonged to another control, the assignment below
            // takes it over.
            for (auto it = bindings.begin(); it != bindings.end();)
                it = it->second == learnTarget ? bindings.erase (it) : std::next (it);
            bindings[key] = learnTarget;
            id = learnTarget;
            learnTarget.clear();
        }
        else
        {
            const auto found = bindings.find (key);
            if (found == bindings.end())
                return;
            id = found->second;
            // A release does nothing, so a value set by a note stays after the key is let go.
            if (noteOff)
                return;
            const int value = data[2] & 0x7F;
            juce::MessageManager::callAsync (
                [weak = self, id, controller, value]
                {
                    if (auto* control = weak.get())
                        control->dispatchAction (id, controller, value);
                });
            return;
        }
    }

    // Reached only after learning; the learned message itself triggers no action.
    juce::MessageManager::callAsync (
        [weak = self, id]
        {
            if (auto* control = weak.get())
            {
                control->saveBindings();
                if (control->onLearned != nullptr)
                    control->onLearned (id);
            }
        });
}

void VfxMidiControl::dispatchAction (const juce::String& controlId, bool controller, int value)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto* entry = registry.find (controlId);
    if (entry == nullptr)
        return;
    if (entry->valueAction != nullptr)
    {
        // Controller value 64 becomes 64 / 127, about 0.504; a note passes its velocity the same
        // way.
        registry.setValue (controlId, (float)value / maxMidiValue);
        return;
    }
    // A controller fires from 64 up, so a button sending 127 and then 0 fires once; a note fires
    // at any velocity.
    if (controller ? value >= triggerControllerThreshold : value >= 1)
        registry.fire (controlId);
}

juce::String VfxMidiControl::bindingsJson() const
{
    juce::Array<juce::var> list;
    {
        // The lock covers only filling the list; the text is built after its release, so the MIDI
        // thread waits less.
        const juce::ScopedLock scoped (lock);
        for (const auto& [key, id] : bindings)
        {
            auto* object = new juce::DynamicObject();
            object->setProperty ("channel", key.channel);
            object->setProperty ("type", key.controller ? "cc" : "note");
            object->setProperty ("number", key.number);
            object->setProperty ("action", id);
            list.add (juce::var (object));
        }
    }
    return juce::JSON::toString (juce::var (list), false);
}

void VfxMidiControl::saveBindings()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (settings == nullptr)
        return;
    settings->setValue (settingsKey, bindingsJson());
    settings::saveInBackground (*settings);
}

void VfxMidiControl::closeInputs()
{
    // Stopped first so that no callback arrives while the inputs are being destroyed.
    for (auto& input : inputs)
        input->stop();
    inputs.clear();
}
} // namespace vfx
