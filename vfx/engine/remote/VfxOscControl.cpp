/*
 * Receives OSC messages on a UDP port and maps their addresses to control ids in the registry. The
 * network thread only counts, copies and posts messages in oscMessageReceived, which also gets
 * those unpacked from bundles; dispatch then reads address and argument on the message thread.
 * start and stop manage the socket, which has to outlive the receiver's connection to it. The osc
 * helpers turn the first argument of a message into a number, or into nothing when it does not
 * fit.
 */
#include "vfx/engine/remote/VfxOscControl.h"

#if !JUCE_WINDOWS
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <charconv>
#include <cmath>
#include <limits>

namespace vfx
{
namespace osc
{
namespace
{
// Keeps words such as inf and nan, which from_chars accepts for floating point, away from the
// parsers. The empty check is needed because containsOnly is true for empty text.
bool onlyCharacters (const juce::String& text, const char* allowed)
{
    return text.isNotEmpty() && text.containsOnly (allowed);
}

// One optional sign, then digits; anything else (or past the int range) is no integer.
std::optional<int> parseInteger (const juce::String& text)
{
    auto utf8 = text.toStdString();
    const char* begin = utf8.data();
    const char* end = begin + utf8.size();
    // from_chars does not accept a leading plus, so it is skipped here; +5 reads as 5.
    if (begin != end && *begin == '+')
        ++begin;
    int value = 0;
    const auto [at, error] = std::from_chars (begin, end, value);
    // Parsing has to use up the whole text: 5-3 stops at the minus after 5 and is refused.
    if (error != std::errc() || at != end)
        return std::nullopt;
    return value;
}

std::optional<double> parseFloat (const juce::String& text)
{
    auto utf8 = text.toStdString();
    const char* begin = utf8.data();
    const char* end = begin + utf8.size();
    if (begin != end && *begin == '+')
        ++begin;
    double value = 0.0;
    const auto [at, error] = std::from_chars (begin, end, value, std::chars_format::general);
    // Text such as 1e999 passes the character check but lies outside the range of double and is
    // refused here.
    if (error != std::errc() || at != end || !std::isfinite (value))
        return std::nullopt;
    return value;
}
} // namespace

std::optional<int> integerArgument (const juce::OSCMessage& message)
{
    if (message.isEmpty())
        return std::nullopt;
    const auto& argument = message[0];
    if (argument.isInt32())
        return argument.getInt32();
    if (argument.isFloat32())
    {
        // 2.6 becomes 3, and so does 2.5, since std::round goes away from zero at a half.
        const auto rounded = std::round ((double)argument.getFloat32());
        // The range is checked while the value is still a double, because casting one outside the
        // int range is undefined behaviour.
        if (!std::isfinite (rounded) || rounded < (double)std::numeric_limits<int>::min() ||
            rounded > (double)std::numeric_limits<int>::max())
            return std::nullopt;
        return (int)rounded;
    }
    if (argument.isString())
    {
        const auto text = argument.getString().trim();
        // No dot is allowed, so the text 3 is an integer but 3.0 is not.
        if (!onlyCharacters (text, "0123456789+-"))
            return std::nullopt;
        return parseInteger (text);
    }
    return std::nullopt;
}

std::optional<double> floatArgument (const juce::OSCMessage& message)
{
    if (message.isEmpty())
        return std::nullopt;
    const auto& argument = message[0];
    if (argument.isFloat32())
    {
        const auto value = (double)argument.getFloat32();
        return std::isfinite (value) ? std::optional<double> (value) : std::nullopt;
    }
    // An integer counts as a value too, so a sender may use 0 and 1 for the two ends of a control.
    if (argument.isInt32())
        return (double)argument.getInt32();
    if (argument.isString())
    {
        const auto text = argument.getString().trim();
        if (!onlyCharacters (text, "0123456789.+-eE"))
            return std::nullopt;
        return parseFloat (text);
    }
    return std::nullopt;
}
} // namespace osc

VfxOscControl::VfxOscControl (ControlRegistry& controls, int portToUse)
    : registry (controls), receiver ("VFX OSC"), requestedPort (portToUse)
{
    // Made here, on the owner's thread, so the network thread only copies it.
    self = this;
    receiver.registerFormatErrorHandler ([this] (const char*, int) { ++malformed; });
}

VfxOscControl::~VfxOscControl()
{
    stop();
}

void VfxOscControl::log (const juce::String& text) const
{
    if (onLog != nullptr)
        onLog (text);
}

bool VfxOscControl::start()
{
    // Releases an earlier socket first, since its port would still be in use when binding again.
    stop();

    auto newSocket = std::make_unique<juce::DatagramSocket> (false);
#if !JUCE_WINDOWS
    // The framework marks every datagram socket reusable, so a second program could bind the same
    // port and take the datagrams; a port in use has to fail instead.
    const int off = 0;
    setsockopt (newSocket->getRawSocketHandle(), SOL_SOCKET, SO_REUSEADDR, &off, sizeof (off));
#endif
    // Loopback only: on every interface anyone on the network could take, cut or black out
    // the outputs.
    if (!newSocket->bindToPort (requestedPort, bindAddress))
    {
        log ("OSC: Port " + juce::String (requestedPort) + " konnte nicht gebunden werden (belegt?)");
        return false;
    }

    // The receiver's list of listeners is not guarded: it changes only while no network thread
    // runs.
    if (!listenerAdded)
    {
        receiver.addListener (this);
        listenerAdded = true;
    }
    // The receiver only refers to the socket, so the member takes ownership before connecting.
    socket = std::move (newSocket);
    receiver.connectToSocket (*socket);
    running = true;
    // Asked from the socket because a requested port of 0 lets the system choose one.
    port = socket->getBoundPort();
    log ("OSC: empfangsbereit auf UDP-Port " + juce::String (port.load()));
    return true;
}

juce::String VfxOscControl::getBoundAddress() const
{
#if JUCE_WINDOWS
    return {};
#else
    if (socket == nullptr)
        return {};
    sockaddr_in address{};
    socklen_t length = sizeof (address);
    // Reads the address from the system rather than repeating the requested one; the result is
    // empty on failure or for anything but IPv4.
    if (getsockname (socket->getRawSocketHandle(), (sockaddr*)&address, &length) != 0 ||
        address.sin_family != AF_INET)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    return inet_ntop (AF_INET, &address.sin_addr, text, sizeof (text)) != nullptr ? juce::String (text)
                                                                                  : juce::String();
#endif
}

bool VfxOscControl::stop()
{
    // Nothing to undo, as before the first start or on a second stop.
    if (!running.load() && port.load() == 0)
        return false;

    // Waits for the network thread; it looks at its socket every 100 ms and is never killed.
    receiver.disconnect();
    // The network thread has ended by now, so the listener list may change and the socket can be
    // closed.
    receiver.removeListener (this);
    listenerAdded = false;
    socket.reset();
    const bool wasRunning = running.exchange (false);
    port = 0;
    return wasRunning;
}

void VfxOscControl::oscMessageReceived (const juce::OSCMessage& message)
{
    // fetch_add returns the count before this message, so with maxPendingMessages already waiting
    // the slot is given back and the message counts as dropped. This bounds what a fast sender can
    // pile up on the message thread.
    if (pending.fetch_add (1) >= maxPendingMessages)
    {
        --pending;
        ++dropped;
        return;
    }

    // The message is copied because the reference is only good during this call, while the action
    // runs later.
    juce::MessageManager::callAsync (
        [weak = self, copy = message]
        {
            if (auto* control = weak.get())
            {
                // The slot is freed before dispatch, so pending covers only messages still
                // waiting.
                --control->pending;
                control->dispatch (copy);
            }
        });
}

void VfxOscControl::oscBundleReceived (const juce::OSCBundle& bundle)
{
    walkBundle (bundle, 1);
}

void VfxOscControl::walkBundle (const juce::OSCBundle& bundle, int depth)
{
    // The outermost bundle has depth 1. One nested too deep counts as a single drop, however many
    // messages it holds, and its siblings are still handled.
    if (depth > maxBundleDepth)
    {
        ++dropped;
        return;
    }
    // Time tags are not read; messages are posted at once in bundle order, each needing its own
    // pending slot.
    for (const auto& element : bundle)
    {
        if (element.isMessage())
            oscMessageReceived (element.getMessage());
        else if (element.isBundle())
            walkBundle (element.getBundle(), depth + 1);
    }
}

void VfxOscControl::logUnknown (const juce::String& address)
{
    // An unknown address is logged once, so a fader repeating a wrong address does not flood the
    // log.
    if (loggedUnknown.count (address) != 0)
        return;
    // The set stops growing at its limit; from then on a single notice replaces the lines for
    // further new addresses.
    if (loggedUnknown.size() >= maxLoggedUnknownAddresses)
    {
        if (!unknownOverflowLogged)
            log ("OSC: weitere unbekannte Adressen werden nicht mehr protokolliert");
        unknownOverflowLogged = true;
        return;
    }
    loggedUnknown.insert (address);
    log ("OSC: unbekannte Adresse ignoriert: " + address.substring (0, maxLoggedAddressLength));
}

void VfxOscControl::dispatch (const juce::OSCMessage& message)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto address = message.getAddressPattern().toString();

    // Addresses are compared as plain text, so an OSC wildcard pattern matches none of these.
    // Their arguments are not read: a message carrying 0 fires as well.
    static const std::pair<const char*, const char*> triggers[] = {
        { "/vfx/program/take", "vfx.take" },
        { "/vfx/program/cut", "vfx.cut" },
        { "/vfx/program/blackout", "vfx.blackout" },
        { "/vfx/program/freeze", "vfx.freeze" },
        { "/vfx/playlist/start", "vfx.playlist.start" },
        { "/vfx/playlist/stop", "vfx.playlist.stop" },
        { "/vfx/playlist/next", "vfx.playlist.next" },
    };
    for (const auto& [oscAddress, id] : triggers)
        if (address == oscAddress)
        {
            registry.fire (id);
            return;
        }

    if (address == "/vfx/program/crossfader")
    {
        // Clamped as a double before narrowing, so even text such as 1e300 arrives as 1.0.
        if (const auto value = osc::floatArgument (message))
            registry.setValue ("vfx.crossfader", (float)juce::jlimit (0.0, 1.0, *value));
        else
            log (juce::String::fromUTF8 (
                "OSC: /vfx/program/crossfader ohne gültiges float-Argument ignoriert"));
        return;
    }

    for (const auto& [oscAddress, prefix] :
         { std::pair{ "/vfx/scene/activate", "vfx.scene." }, std::pair{ "/vfx/cue/activate", "vfx.cue." } })
        if (address == oscAddress)
        {
            const auto index = osc::integerArgument (message);
            // Scene index 3 fires vfx.scene.3. An index without a registered control does nothing
            // and is not logged.
            if (index && *index >= 1)
                registry.fire (prefix + juce::String (*index));
            else
                log ("OSC: " + address +
                     juce::String::fromUTF8 (" ohne gültigen 1-basierten Index ignoriert"));
            return;
        }

    const juce::String parameterPrefix ("/vfx/parameter/");
    if (address.startsWith (parameterPrefix))
    {
        // /vfx/parameter/glow leads to the control vfx.param.glow; further slashes stay part of
        // the name.
        const auto name = address.substring (parameterPrefix.length()).trim();
        if (name.isEmpty())
        {
            log ("OSC: /vfx/parameter/ ohne Namen ignoriert");
            return;
        }
        if (const auto value = osc::floatArgument (message))
            registry.setValue ("vfx.param." + name, (float)juce::jlimit (0.0, 1.0, *value));
        else
            log ("OSC: " + address.substring (0, maxLoggedAddressLength) +
                 juce::String::fromUTF8 (" ohne gültiges float-Argument ignoriert"));
        return;
    }

    logUnknown (address);
}
} // namespace vfx
