// A stand-in for the encoder, built for the tests: it takes the encoder's argument list, reads
// the raw audio from the "-i pipe:<descriptor>" input and checks it (whole frames of finite
// floats). What it does besides comes from the environment:
//   KELVO_FAKE_MODE     progress (default): prints out_time_us once audio arrived, as the real
//                       encoder does with "-progress pipe:1"; silent: never reports progress;
//                       chatter: first writes 1 MiB of warnings; exit: prints
//                       KELVO_FAKE_EXIT_CHARS characters that end with the target, then exits;
//                       replay: writes the file KELVO_FAKE_REPLAY (an encoder's captured output)
//                       to standard output and exits with 1; stubborn: as progress, but
//                       ignores SIGTERM and writes its process id to KELVO_FAKE_REPORT ".pid";
//                       deaf: as silent, but never reads its audio input;
//                       ffmpeg: writes its process id there too and becomes the real encoder,
//                       given the same audio input, which writes what it reads as a float WAV
//                       file to KELVO_FAKE_RECORD;
//                       version: prints a version line as the real encoder does for "-version"
//                       and exits; banner: prints a first line of another program and exits;
//                       mute: writes its process id to KELVO_FAKE_REPORT ".pid" and says nothing
//                       until it is ended.
//   KELVO_FAKE_CUE      a file: once it exists, the encoder reports that it lost the target and
//                       exits with 1; when it holds "stall" the progress stops instead.
//   KELVO_FAKE_REPORT   a file written at every report: "frames bad-samples"; at the end the
//                       file with ".end" appended names how it ended ("terminated" or "exited").
//   KELVO_FAKE_RECORD   a file that receives the audio input's bytes as they arrive.
//   KELVO_FAKE_ARGS     a file that receives the arguments, one a line, then the lines of the
//                       "-fpre" options file, each after "fpre: ".
// It ends on SIGTERM as well.

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
volatile std::sig_atomic_t terminated = 0;

std::string env (const char* name)
{
    const char* v = std::getenv (name);
    return v != nullptr ? v : "";
}

bool fileExists (const std::string& path, std::string* content = nullptr)
{
    std::ifstream in (path);
    if (!in)
        return false;
    if (content != nullptr)
        std::getline (in, *content);
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    const std::string mode = env ("KELVO_FAKE_MODE");
    if (mode == "version")
    {
        std::printf ("ffmpeg version 9.9-fake Copyright (c) 2000-2026 the fakes\nbuilt for the tests\n");
        return 0;
    }
    if (mode == "banner")
    {
        std::printf ("kelvo fake encoder 1.0, not the real one\n");
        return 0;
    }
    if (mode == "mute")
    {
        std::ofstream (env ("KELVO_FAKE_REPORT") + ".pid") << ::getpid() << "\n";
        std::signal (SIGTERM, [] (int) { terminated = 1; });
        while (terminated == 0)
            ::pause();
        return 0;
    }
    if (mode == "stubborn")
    {
        std::signal (SIGTERM, SIG_IGN);
        std::ofstream (env ("KELVO_FAKE_REPORT") + ".pid") << ::getpid() << "\n";
    }
    else
        std::signal (SIGTERM, [] (int) { terminated = 1; });
    std::string target = argc > 1 ? argv[argc - 1] : "";
    int feed = -1, feedArgument = 0;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp (argv[i], "-i") == 0 && std::strncmp (argv[i + 1], "pipe:", 5) == 0)
        {
            feed = std::atoi (argv[i + 1] + 5);
            feedArgument = i + 1;
        }
    const std::string cue = env ("KELVO_FAKE_CUE");
    const std::string report = env ("KELVO_FAKE_REPORT");
    if (const auto argsFile = env ("KELVO_FAKE_ARGS"); !argsFile.empty())
    {
        std::ofstream out (argsFile);
        for (int i = 0; i < argc; ++i)
            out << argv[i] << "\n";
        // The options file handed over for "-fpre", as the real encoder reads it.
        for (int i = 1; i + 1 < argc; ++i)
            if (std::strcmp (argv[i], "-fpre") == 0)
            {
                std::ifstream options (argv[i + 1]);
                for (std::string line; std::getline (options, line);)
                    out << "fpre: " << line << "\n";
            }
    }

    if (mode == "ffmpeg")
    {
        std::ofstream (env ("KELVO_FAKE_REPORT") + ".pid") << ::getpid() << "\n";
        // The audio input's options as given, from the "-f f32le" before the pipe on.
        int first = feedArgument;
        while (first > 1 && std::strcmp (argv[first], "f32le") != 0)
            --first;
        if (first > 2 && std::strcmp (argv[first - 3], "-thread_queue_size") == 0)
            first -= 3;
        else
            --first;
        std::vector<const char*> real{ "ffmpeg",   "-hide_banner", "-loglevel", "warning",
                                       "-nostdin", "-progress",    "pipe:1" };
        for (int i = first; i <= feedArgument && feedArgument > 0; ++i)
            real.push_back (argv[i]);
        const std::string record = env ("KELVO_FAKE_RECORD");
        for (const char* a : { "-c:a", "pcm_f32le", "-flush_packets", "1", "-f", "wav", "-y" })
            real.push_back (a);
        real.push_back (record.c_str());
        real.push_back (nullptr);
        ::execvp ("ffmpeg", const_cast<char* const*> (real.data()));
        std::fprintf (stderr, "ffmpeg: cannot start\n");
        return 2;
    }
    if (mode == "exit")
    {
        const int chars = std::atoi (env ("KELVO_FAKE_EXIT_CHARS").c_str());
        if (chars == 0)
            return 1;
        std::string text (chars > (int)target.size() ? (size_t)(chars - (int)target.size()) : 0, 'w');
        for (size_t i = 0; i < text.size(); i += 80)
            text[i] = '\n';
        std::fprintf (stderr, "  %s%s  \n", text.c_str(), target.c_str());
        return 1;
    }
    if (mode == "replay")
    {
        std::ifstream in (env ("KELVO_FAKE_REPLAY"), std::ios::binary);
        std::string text ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        std::fwrite (text.data(), 1, text.size(), stdout);
        return 1;
    }
    if (mode == "chatter")
    {
        const std::string line (99, 'x');
        for (int i = 0; i < 1024 * 1024 / 100; ++i)
            std::fprintf (stderr, "%s\n", line.c_str());
        std::fflush (stderr);
    }

    if (feed < 0 || ::fcntl (feed, F_GETFD) < 0)
    {
        std::fprintf (stderr, "pipe:%d: no audio input\n", feed);
        return 2;
    }
    std::FILE* record = nullptr;
    if (const auto file = env ("KELVO_FAKE_RECORD"); !file.empty())
        record = std::fopen (file.c_str(), "wb");

    long long bytes = 0, bad = 0, reportedFrames = -1;
    bool stalled = false, feedOpen = true;
    std::vector<char> buffer (65536);
    std::string partial; // the bytes of a sample cut by a read
    while (terminated == 0)
    {
        pollfd p{ feed, POLLIN, 0 };
        if (!feedOpen || mode == "deaf")
            ::poll (nullptr, 0, 20);
        else if (::poll (&p, 1, 20) > 0)
        {
            const auto n = ::read (feed, buffer.data(), buffer.size());
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                feedOpen = false;
            if (n > 0)
            {
                if (record != nullptr)
                {
                    std::fwrite (buffer.data(), 1, (size_t)n, record);
                    std::fflush (record);
                }
                partial.append (buffer.data(), (size_t)n);
                const size_t whole = partial.size() / 4 * 4;
                for (size_t i = 0; i < whole; i += 4)
                {
                    float f;
                    std::memcpy (&f, partial.data() + i, 4);
                    bad += std::isfinite (f) ? 0 : 1;
                }
                partial.erase (0, whole);
                bytes += n;
            }
        }
        const long long frames = bytes / 8;
        std::string content;
        if (!cue.empty() && fileExists (cue, &content))
        {
            if (content != "stall")
            {
                std::fprintf (stderr, "%s: Connection reset by peer\n", target.c_str());
                break;
            }
            stalled = true;
        }
        if (frames != reportedFrames)
        {
            reportedFrames = frames;
            if (!report.empty())
            {
                std::ofstream out (report + ".tmp");
                out << frames << " " << bad << "\n";
                out.close();
                std::rename ((report + ".tmp").c_str(), report.c_str());
            }
            if (mode != "silent" && mode != "deaf" && !stalled && frames > 0)
            {
                std::printf ("out_time_us=%lld\nout_time=00:00:00.0\nspeed=1x\nprogress=continue\n",
                             frames * 1000000LL / 48000);
                std::fflush (stdout);
            }
        }
    }
    if (record != nullptr)
        std::fclose (record);
    if (!report.empty())
        std::ofstream (report + ".end") << (terminated != 0 ? "terminated" : "exited") << "\n";
    return terminated != 0 ? 0 : 1;
}
