/*
 * Lets mapper tests play the MIDI hardware, the action set and the clock. A message queued with
 * deliver() goes from the test thread to the fake's own thread, which calls the registered
 * callback; what is sent back through an opened output lands in one list that takeSent() empties.
 * Because delivery is asynchronous, a test calls waitUntilDelivered() between deliver() and its
 * checks. Separate locks guard the device state, the callback and the queue, so a callback can
 * send or queue messages while it runs.
 */
#pragma once

// What the mapper tests share: a fake MIDI back end that delivers from its own thread and records
// what is sent, a registry of recording test actions, a hand-moved clock and small message and
// profile builders.

#include "controllers/midi/MidiActionRegistry.h"
#include "controllers/midi/MidiDeviceBackend.h"
#include "controllers/midi/MidiMapper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace mappertest
{
// Inputs and outputs are set by the test; input messages are delivered on the fake's thread.
class FakeMidiBackend final : public MidiDeviceBackend
{
public:
    // The identifier is the one of the device passed to openOutput(), whereas deliver() works with
    // a device name.
    struct Sent
    {
        juce::String identifier;
        juce::MidiMessage message;
    };

    FakeMidiBackend()
    {
        // Started in the body, when all members exist, because run() uses the locks, the queue and
        // the callback at once.
        deliveryThread = std::thread ([this] { run(); });
    }

    ~FakeMidiBackend() override
    {
        {
            // Set under the lock so the thread can't miss it between testing its condition and
            // going to sleep. run() leaves only on an empty queue, so messages still queued are
            // handed over before join() returns.
            std::lock_guard<std::mutex> g (queueLock);
            stopping = true;
        }
        queueChanged.notify_all();
        deliveryThread.join();
    }

    // --- set-up by the test (message thread)
    void setInputs (juce::Array<juce::MidiDeviceInfo> devices)
    {
        std::lock_guard<std::mutex> g (stateLock);
        inputs = std::move (devices);
    }
    void setOutputs (juce::Array<juce::MidiDeviceInfo> devices)
    {
        std::lock_guard<std::mutex> g (stateLock);
        outputs = std::move (devices);
    }
    // There is no undo: openOutput() returns null for this identifier for the rest of the fake's
    // life.
    void refuseOutput (const juce::String& identifier)
    {
        std::lock_guard<std::mutex> g (stateLock);
        refused.add (identifier);
    }

    // Queues a message from a device; the fake's thread hands it to the registered callback.
    void deliver (const juce::String& deviceName, const juce::MidiMessage& message)
    {
        {
            std::lock_guard<std::mutex> g (queueLock);
            // The entry and its count change under one lock, so handled == queued can't hold while
            // a new message waits.
            queue.push_back ({ deviceName, message });
            ++queued;
        }
        // The delivery thread and waitUntilDelivered() sleep on the same condition, so waking just
        // one could wake the wrong one.
        queueChanged.notify_all();
    }

    // Waits until every queued message was handed over (or dropped for want of a callback).
    bool waitUntilDelivered (int timeoutMs = 5000)
    {
        std::unique_lock<std::mutex> g (queueLock);
        // handled rises only after the callback has returned, so true means its work is done, not
        // just that the queue is empty. A timeout gives false. Called from inside the callback
        // this can't succeed, as the current message isn't counted yet.
        return queueChanged.wait_for (g, std::chrono::milliseconds (timeoutMs),
                                      [this] { return handled == queued; });
    }

    std::vector<Sent> takeSent()
    {
        std::lock_guard<std::mutex> g (stateLock);
        auto s = std::move (sent);
        // A moved-from vector has no promised content, so it is emptied explicitly; the next call
        // then returns only later messages.
        sent.clear();
        return s;
    }

    juce::StringArray enabledInputs() const
    {
        std::lock_guard<std::mutex> g (stateLock);
        return enabled;
    }
    bool hasCallback() const
    {
        std::lock_guard<std::mutex> g (callbackLock);
        return callback != nullptr;
    }
    int openCount() const { return opened.load(); }

    // --- MidiDeviceBackend
    juce::Array<juce::MidiDeviceInfo> getInputDevices() override
    {
        std::lock_guard<std::mutex> g (stateLock);
        return inputs;
    }
    bool isInputEnabled (const juce::String& identifier) override
    {
        std::lock_guard<std::mutex> g (stateLock);
        return enabled.contains (identifier);
    }
    void enableInput (const juce::String& identifier) override
    {
        std::lock_guard<std::mutex> g (stateLock);
        enabled.addIfNotAlreadyThere (identifier);
    }
    // There is room for one callback; a second registration replaces the first.
    void addInputCallback (InputCallback& c) override
    {
        std::lock_guard<std::mutex> g (callbackLock);
        callback = &c;
    }
    void removeInputCallback (InputCallback& c) override
    {
        // Held by the delivery too: once this returns, no delivery runs.
        std::lock_guard<std::mutex> g (callbackLock);
        // Removing a callback that was replaced meanwhile must leave its successor registered.
        if (callback == &c)
            callback = nullptr;
    }
    juce::Array<juce::MidiDeviceInfo> getOutputDevices() override
    {
        std::lock_guard<std::mutex> g (stateLock);
        return outputs;
    }
    std::unique_ptr<Output> openOutput (const juce::MidiDeviceInfo& device) override
    {
        {
            std::lock_guard<std::mutex> g (stateLock);
            if (refused.contains (device.identifier))
                return nullptr;
        }
        // Counts successful opens only; a refused device has already returned.
        opened.fetch_add (1);
        return std::make_unique<RecordingOutput> (*this, device.identifier);
    }

private:
    // Refers to the backend without owning it, so an output must not send once the fake is
    // destroyed.
    class RecordingOutput final : public Output
    {
    public:
        RecordingOutput (FakeMidiBackend& o, juce::String id) : owner (o), identifier (std::move (id)) {}
        void sendMessageNow (const juce::MidiMessage& message) override
        {
            std::lock_guard<std::mutex> g (owner.stateLock);
            owner.sent.push_back ({ identifier, message });
        }

    private:
        FakeMidiBackend& owner;
        juce::String identifier;
    };

    void run()
    {
        for (;;)
        {
            std::pair<juce::String, juce::MidiMessage> next;
            {
                std::unique_lock<std::mutex> g (queueLock);
                queueChanged.wait (g, [this] { return stopping || !queue.empty(); });
                if (queue.empty())
                    return;
                next = queue.front();
                queue.pop_front();
            }
            {
                // The mutex isn't recursive: a callback that adds or removes a callback, or asks
                // hasCallback(), would block on itself.
                std::lock_guard<std::mutex> g (callbackLock);
                if (callback != nullptr)
                    callback->handleMidiFromDevice (next.first, next.second);
            }
            {
                std::lock_guard<std::mutex> g (queueLock);
                // Counted even when no callback was set, or waitUntilDelivered() would run into
                // its timeout.
                ++handled;
            }
            queueChanged.notify_all();
        }
    }

    mutable std::mutex stateLock;
    juce::Array<juce::MidiDeviceInfo> inputs, outputs;
    juce::StringArray enabled, refused;
    std::vector<Sent> sent;
    std::atomic<int> opened{ 0 };

    mutable std::mutex callbackLock;
    InputCallback* callback = nullptr;

    std::mutex queueLock;
    std::condition_variable queueChanged;
    std::deque<std::pair<juce::String, juce::MidiMessage>> queue;
    long queued = 0, handled = 0;
    bool stopping = false;
    std::thread deliveryThread;
};

struct Event
{
    juce::String id;
    int kind;
    float value;
};

// Records every execution the registry reports (any thread).
struct RecordingListener : MidiActionRegistry::ExecutionListener
{
    void actionExecuted (const MidiActionRegistry::ExecutionEvent& e) override
    {
        std::lock_guard<std::mutex> g (lock);
        events.push_back ({ e.actionId, e.kind, e.value });
    }
    std::vector<Event> take()
    {
        std::lock_guard<std::mutex> g (lock);
        auto e = std::move (events);
        events.clear();
        return e;
    }
    std::mutex lock;
    std::vector<Event> events;
};

// Test actions with every form the registry knows; their feedback reads the fields below.
struct TestActions
{
    MidiActionRegistry registry{ MidiActionTargets{} };
    RecordingListener listener;
    std::atomic<bool> buttonState{ false };
    std::atomic<float> fader{ 0.5f };
    std::atomic<std::uint32_t> colour{ 0xffff0000u };

    TestActions()
    {
        using Action = MidiActionRegistry::Action;
        auto add = [this] (Action a) { registry.addAction (std::move (a)); };

        Action button;
        button.id = "test.button";
        button.onPress = [] {};
        button.onRelease = [] {};
        button.stateFeedback = [this] { return buttonState.load(); };
        button.colourFeedback = [this] { return colour.load(); };
        add (button);

        // The copy keeps the same lambdas, so both ids report buttonState and colour, and changing
        // either field changes the feedback of both.
        Action other = button;
        other.id = "test.other";
        add (other);

        Action pressOnly;
        pressOnly.id = "test.pressonly";
        pressOnly.onPress = [] {};
        add (pressOnly);

        Action value;
        value.id = "test.fader";
        value.continuous = true;
        // Feedback reads back what was executed: after a value of 0.8, valueFeedback returns 0.8.
        value.onValue = [this] (float v) { fader.store (v); };
        value.valueFeedback = [this] { return fader.load(); };
        add (value);

        Action blind; // absolute, no feedback
        blind.id = "test.blind";
        blind.continuous = true;
        blind.onValue = [] (float) {};
        add (blind);

        Action delta;
        delta.id = "test.jog";
        delta.onDelta = [] (float) {};
        add (delta);

        registry.addExecutionListener (&listener);
    }
    // The listener is destroyed before the registry, being declared after it, so it is
    // unregistered first.
    ~TestActions() { registry.removeExecutionListener (&listener); }
};

struct ManualClock
{
    std::atomic<double> nowMs{ 1000.0 };
    MidiMapper::Clock clock()
    {
        // Captures this, so the ManualClock must outlive whatever holds the returned function.
        return [this] { return nowMs.load(); };
    }
    // Load and store are two steps: other threads may read the time, but only one may advance it.
    void advance (double ms) { nowMs.store (nowMs.load() + ms); }
};

inline juce::MidiMessage noteOn (int channel, int note, int velocity)
{
    // The cast picks the overload with a byte velocity; a plain int would be ambiguous between
    // that and the float one.
    return juce::MidiMessage::noteOn (channel, note, (juce::uint8)velocity);
}
inline juce::MidiMessage noteOff (int channel, int note)
{
    // The low four status bits hold the channel counted from 0: channel 1 gives 0x80, channel 10
    // gives 0x89. The release velocity is 0.
    return juce::MidiMessage (0x80 | (channel - 1), note, 0);
}
inline juce::MidiMessage cc (int channel, int number, int value)
{
    return juce::MidiMessage::controllerEvent (channel, number, value);
}
// value14 runs from 0 to 16383, with 8192 as the centre.
inline juce::MidiMessage pitch (int channel, int value14)
{
    return juce::MidiMessage::pitchWheel (channel, value14);
}
inline juce::MidiMessage sysEx (std::initializer_list<juce::uint8> data)
{
    const std::vector<juce::uint8> bytes (data);
    // JUCE adds the framing bytes 0xf0 and 0xf7 itself, so data holds the body only.
    return juce::MidiMessage::createSysExMessage (bytes.data(), (int)bytes.size());
}

inline MidiControllerProfile::Mapping mapping (int type, int channel, int number, const juce::String& action,
                                               int mode = MidiControllerProfile::modeAutomatic)
{
    MidiControllerProfile::Mapping m;
    m.type = type;
    m.channel = channel;
    m.number = number;
    m.action = action;
    m.mode = mode;
    return m;
}

inline MidiControllerProfile profileFor (const juce::String& id, const juce::String& device)
{
    MidiControllerProfile p;
    p.id = id;
    p.name = id;
    p.devices.add (device);
    return p;
}

inline juce::MidiDeviceInfo device (const juce::String& name, const juce::String& identifier)
{
    return juce::MidiDeviceInfo (name, identifier);
}

inline std::vector<juce::String> bytesOf (const std::vector<FakeMidiBackend::Sent>& sent)
{
    std::vector<juce::String> out;
    // Group size 0 leaves out spaces: a note-on for channel 1, note 60, velocity 127 becomes
    // "903c7f". The output identifier is dropped, so the strings don't tell which device got a
    // message.
    for (const auto& s : sent)
        out.push_back (juce::String::toHexString (s.message.getRawData(), s.message.getRawDataSize(), 0));
    return out;
}
} // namespace mappertest
