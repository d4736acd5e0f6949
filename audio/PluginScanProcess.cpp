#include "audio/PluginScanProcess.h"
#include "core/ChildSpawn.h"
#include "core/Utf8.h"
#include "core/XmlGuard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace
{
constexpr const char* beginMarker = "<<kelvo-plugin-scan>>";
constexpr const char* endMarker = "<<kelvo-plugin-scan-end>>";
constexpr int pollStepMs = 50;
constexpr size_t readChunk = 4096;
// The result is a list of plug-in elements; anything deeper was printed by something else.
constexpr int maxResultNesting = 4;
} // namespace

namespace pluginscan
{
int scanHere (const juce::String& fileOrIdentifier, std::ostream& out)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, fileOrIdentifier);
    juce::XmlElement root ("PLUGINS");
    for (const auto* d : found)
        root.addChildElement (d->createXml().release());
    out << '\n'
        << beginMarker << root.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
        << endMarker << std::endl;
    return 0;
}

bool scanInChild (const juce::StringArray& command, const juce::String& fileOrIdentifier,
                  juce::OwnedArray<juce::PluginDescription>& result, const std::function<bool()>& shouldExit,
                  int timeoutMs)
{
    if (command.isEmpty())
        return false;
    auto arguments = command;
    arguments.add (scanOption + fileOrIdentifier);

    int pipeEnds[2];
    if (pipe2 (pipeEnds, O_CLOEXEC) != 0)
        return false;
    // The plug-in sees its output pipe and this program's error output, nothing else of it.
    kelvo::childspawn::Options options;
    options.descriptors = { { STDOUT_FILENO, pipeEnds[1] } };
    if (fcntl (STDERR_FILENO, F_GETFD) >= 0)
        options.descriptors.push_back ({ STDERR_FILENO, STDERR_FILENO });
    // What the scan starts in turn is killed with it.
    options.ownProcessGroup = true;
    const pid_t pid = kelvo::childspawn::spawn (arguments, options);
    const int spawned = pid > 0 ? 0 : -1;
    close (pipeEnds[1]);
    if (spawned != 0)
    {
        close (pipeEnds[0]);
        return false;
    }

    // Reads until the child closes its output. The time-out runs from the start, however much
    // the child prints meanwhile; a child past its time is killed.
    std::string output;
    bool killed = false;
    bool outputOpen = true;
    int status = 0;
    const auto startedMs = juce::Time::getMillisecondCounter();
    for (;;)
    {
        if (!outputOpen)
        {
            const auto reaped = waitpid (pid, &status, WNOHANG);
            if (reaped == pid || (reaped < 0 && errno != EINTR))
                break;
        }
        const auto elapsed = (int)(juce::Time::getMillisecondCounter() - startedMs);
        if (elapsed >= timeoutMs || (shouldExit != nullptr && shouldExit()))
        {
            kelvo::childspawn::signalProcessGroup (pid, SIGKILL);
            killed = true;
            while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
            {
            }
            break;
        }
        const int step = std::min (pollStepMs, timeoutMs - elapsed);
        if (!outputOpen)
        {
            juce::Thread::sleep (step);
            continue;
        }
        pollfd p{ pipeEnds[0], POLLIN, 0 };
        if (poll (&p, 1, step) > 0)
        {
            char buffer[readChunk];
            const auto n = read (pipeEnds[0], buffer, sizeof (buffer));
            if (n > 0)
                output.append (buffer, (size_t)n);
            else if (n == 0 || errno != EINTR)
                outputOpen = false; // closed: the child is ending
        }
    }
    close (pipeEnds[0]);
    // Nothing the scan started outlives it.
    kelvo::childspawn::signalProcessGroup (pid, SIGKILL);

    // A child that printed its whole result and then hung on its way out (a plug-in's library
    // that blocks when it is unloaded) still found what it found.
    const auto text = kelvo::stringFromUtf8 (output.data(), output.size());
    const auto begin = text.indexOf (beginMarker);
    const auto end = text.indexOf (endMarker);
    const bool complete = begin >= 0 && end > begin;
    const bool exited = !killed && WIFEXITED (status) && WEXITSTATUS (status) == 0;
    if (!complete || !(exited || killed))
    {
        const char* why = killed ? "Zeitlimit" : WIFSIGNALED (status) ? "abgestürzt" : "Fehler";
        juce::Logger::writeToLog ("PluginHost: Scan-Prozess fehlgeschlagen (" + juce::String::fromUTF8 (why) +
                                  ") -> " + fileOrIdentifier);
        return false;
    }
    if (killed)
        juce::Logger::writeToLog ("PluginHost: Scan-Prozess endete nicht, sein Ergebnis gilt -> " +
                                  fileOrIdentifier);
    // The child runs the plug-in's code, which may print anything, markers too: its output is
    // outside text to the framework's parser.
    const auto resultText = text.substring (begin + (int)std::strlen (beginMarker), end);
    if (kelvo::unsafeForXmlParser (resultText.toRawUTF8(), maxResultNesting))
    {
        juce::Logger::writeToLog ("PluginHost: Scan-Ergebnis unlesbar -> " + fileOrIdentifier);
        return false;
    }
    const auto xml = juce::parseXML (resultText);
    if (xml != nullptr)
        for (const auto* e : xml->getChildIterator())
        {
            auto d = std::make_unique<juce::PluginDescription>();
            if (d->loadFromXml (*e))
                result.add (d.release());
        }
    return true;
}
} // namespace pluginscan
