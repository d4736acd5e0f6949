#include "audio/PluginScanProcess.h"
#include "core/Utf8.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

extern char** environ;

namespace
{
constexpr const char* beginMarker = "<<kelvo-plugin-scan>>";
constexpr const char* endMarker = "<<kelvo-plugin-scan-end>>";
constexpr int pollStepMs = 50;
constexpr size_t readChunk = 4096;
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
    std::vector<std::string> arguments;
    for (const auto& a : command)
        arguments.push_back (a.toStdString());
    arguments.push_back ((scanOption + fileOrIdentifier).toStdString());
    std::vector<char*> argv;
    for (auto& a : arguments)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    int pipeEnds[2];
    if (pipe2 (pipeEnds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    close (pipeEnds[1]);
    if (spawned != 0)
    {
        close (pipeEnds[0]);
        return false;
    }

    // Reads until the child closes its output; a child past its time is killed.
    std::string output;
    bool killed = false;
    for (int waited = 0;;)
    {
        pollfd p{ pipeEnds[0], POLLIN, 0 };
        const int ready = poll (&p, 1, pollStepMs);
        if (ready > 0)
        {
            char buffer[readChunk];
            const auto n = read (pipeEnds[0], buffer, sizeof (buffer));
            if (n <= 0)
                break;
            output.append (buffer, (size_t)n);
            continue;
        }
        waited += pollStepMs;
        if (waited >= timeoutMs || (shouldExit != nullptr && shouldExit()))
        {
            kill (pid, SIGKILL);
            killed = true;
            break;
        }
    }
    close (pipeEnds[0]);
    int status = 0;
    while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
    {
    }

    const bool exited = !killed && WIFEXITED (status) && WEXITSTATUS (status) == 0;
    const auto text = kelvo::stringFromUtf8 (output.data(), output.size());
    const auto begin = text.indexOf (beginMarker);
    const auto end = text.indexOf (endMarker);
    if (!exited || begin < 0 || end < begin)
    {
        const char* why = killed ? "Zeitlimit" : WIFSIGNALED (status) ? "abgestürzt" : "Fehler";
        juce::Logger::writeToLog ("PluginHost: Scan-Prozess fehlgeschlagen (" + juce::String::fromUTF8 (why) +
                                  ") -> " + fileOrIdentifier);
        return false;
    }
    const auto xml = juce::parseXML (text.substring (begin + (int)std::strlen (beginMarker), end));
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
