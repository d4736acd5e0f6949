#pragma once

// Receives OSC on a UDP port (9000) of the loopback interface and maps the addresses onto the control
// table. Every datagram is outside input: the framework parses it on its network thread, this
// class only copies the message there and posts it; dispatch on the message thread checks the
// address and the argument, takes finite numbers only and clamps them. Unknown addresses are
// logged once each. Log texts are not translated.

#include "vfx/engine/remote/ControlRegistry.h"

#include <juce_osc/juce_osc.h>

#include <atomic>
#include <optional>
#include <set>

namespace vfx
{
class VfxOscControl : private juce::OSCReceiver::Listener<juce::OSCReceiver::RealtimeCallback>
{
public:
    static constexpr int defaultPort = 9000;
    static constexpr const char* bindAddress = "127.0.0.1";
    // Messages posted and not yet handled; a flood past this is dropped on the network thread.
    static constexpr int maxPendingMessages = 1024;
    // Bundles nested deeper than this are not walked further.
    static constexpr int maxBundleDepth = 16;
    // Distinct unknown addresses that are logged; later ones are not.
    static constexpr std::size_t maxLoggedUnknownAddresses = 256;
    // Addresses are cut to this many characters in the log.
    static constexpr int maxLoggedAddressLength = 200;

    // Port 0 lets the system choose (tests); the program uses the default.
    explicit VfxOscControl (ControlRegistry& registry, int port = defaultPort);
    ~VfxOscControl() override;

    bool start();
    bool stop();

    bool isRunning() const noexcept { return running.load(); }
    // The bound port while running, else 0.
    int getPort() const noexcept { return port.load(); }
    // The address the socket is bound to while running ("127.0.0.1"), else empty. Message thread.
    juce::String getBoundAddress() const;
    // Datagrams the framework could not parse, and messages dropped as a flood.
    int getMalformedCount() const noexcept { return malformed.load(); }
    int getDroppedCount() const noexcept { return dropped.load(); }
    // Messages posted to the message thread and not yet handled.
    int getPendingCount() const noexcept { return pending.load(); }

    // Message thread.
    void dispatch (const juce::OSCMessage& message);

    std::function<void (const juce::String&)> onLog;

private:
    void oscMessageReceived (const juce::OSCMessage& message) override;
    void oscBundleReceived (const juce::OSCBundle& bundle) override;
    void walkBundle (const juce::OSCBundle& bundle, int depth);
    void log (const juce::String& text) const;
    void logUnknown (const juce::String& address);

    ControlRegistry& registry;
    juce::OSCReceiver receiver;
    std::unique_ptr<juce::DatagramSocket> socket;
    std::atomic<bool> running{ false };
    std::atomic<int> port{ 0 };
    const int requestedPort;
    std::atomic<int> pending{ 0 };
    std::atomic<int> malformed{ 0 };
    std::atomic<int> dropped{ 0 };
    bool listenerAdded = false;
    std::set<juce::String> loggedUnknown;
    bool unknownOverflowLogged = false;
    // Copied by the network thread into each posted message; checked on the message thread.
    juce::WeakReference<VfxOscControl> self;

    JUCE_DECLARE_WEAK_REFERENCEABLE (VfxOscControl)
    JUCE_DECLARE_NON_COPYABLE (VfxOscControl)
};

namespace osc
{
// The first argument read as an integer or as a float; nothing for a missing, unusable or
// non-finite argument. Exposed for tests.
std::optional<int> integerArgument (const juce::OSCMessage& message);
std::optional<double> floatArgument (const juce::OSCMessage& message);
} // namespace osc
} // namespace vfx
