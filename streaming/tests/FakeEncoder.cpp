// A stand-in for the encoder, built for the tests: it takes the encoder's argument list, reads
// the audio datagrams from the "udp://127.0.0.1:<port>" input and checks each one (8 to 4096
// bytes of whole frames of finite floats). What it does besides comes from the environment:
//   KELVO_FAKE_MODE     progress (default): prints out_time_us once audio arrived, as the real
//                       encoder does with "-progress pipe:1"; silent: never reports progress;
//                       chatter: first writes 1 MiB of warnings; exit: prints
//                       KELVO_FAKE_EXIT_CHARS characters that end with the target, then exits;
//                       replay: writes the file KELVO_FAKE_REPLAY (an encoder's captured output)
//                       to standard output and exits with 1; stubborn: as progress, but
//                       ignores SIGTERM and writes its process id to KELVO_FAKE_REPORT ".pid".
//   KELVO_FAKE_CUE      a file: once it exists, the encoder reports that it lost the target and
//                       exits with 1; when it holds "stall" the progress stops instead.
//   KELVO_FAKE_REPORT   a file written at every report: "frames bad datagrams"; at the end the
//                       file with ".end" appended names how it ended ("terminated" or "exited").
//   KELVO_FAKE_ARGS     a file that receives the arguments, one a line, then the lines of the
//                       "-fpre" options file, each after "fpre: ".
// It ends on SIGTERM as well.

#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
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
    if (mode == "stubborn")
    {
        std::signal (SIGTERM, SIG_IGN);
        std::ofstream (env ("KELVO_FAKE_REPORT") + ".pid") << ::getpid() << "\n";
    }
    else
        std::signal (SIGTERM, [] (int) { terminated = 1; });
    std::string target = argc > 1 ? argv[argc - 1] : "";
    int port = 0;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp (argv[i], "-i") == 0 && std::strncmp (argv[i + 1], "udp://127.0.0.1:", 16) == 0)
            port = std::atoi (argv[i + 1] + 16);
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

    const int sock = ::socket (AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons ((uint16_t)port);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    if (port == 0 || ::bind (sock, (sockaddr*)&address, sizeof (address)) != 0)
    {
        std::fprintf (stderr, "udp://127.0.0.1:%d: cannot bind\n", port);
        return 2;
    }

    long long frames = 0, bad = 0, reportedFrames = -1;
    bool stalled = false;
    std::vector<char> buffer (65536);
    while (terminated == 0)
    {
        pollfd p{ sock, POLLIN, 0 };
        if (::poll (&p, 1, 20) > 0)
        {
            const auto n = ::recv (sock, buffer.data(), buffer.size(), 0);
            bool ok = n >= 8 && n <= 4096 && n % 8 == 0;
            for (long i = 0; ok && i < n / 4; ++i)
            {
                float f;
                std::memcpy (&f, buffer.data() + i * 4, 4);
                ok = std::isfinite (f);
            }
            if (ok)
                frames += n / 8;
            else
                ++bad;
        }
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
            if (mode != "silent" && !stalled && frames > 0)
            {
                std::printf ("out_time_us=%lld\nout_time=00:00:00.0\nspeed=1x\nprogress=continue\n",
                             frames * 1000000LL / 48000);
                std::fflush (stdout);
            }
        }
    }
    ::close (sock);
    if (!report.empty())
        std::ofstream (report + ".end") << (terminated != 0 ? "terminated" : "exited") << "\n";
    return terminated != 0 ? 0 : 1;
}
