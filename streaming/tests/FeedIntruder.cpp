// Another local process that tries to put audio into a stream, built for the tests: loud raw
// float datagrams to UDP ports on 127.0.0.1, and a write into an encoder's descriptor through
// /proc. With "--uid N" it first becomes that user (only root can).
//   kelvo_feed_intruder [--uid N] [--udp PORT]... [--descriptor PID/FD]
// Prints one line per attempt: "udp PORT sent COUNT", "descriptor opened" or
// "descriptor refused: REASON"; exits with 3 when it cannot become the user.

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int datagrams = 200;
constexpr int framesPerDatagram = 512;
constexpr float loud = 0.99f;
} // namespace

int main (int argc, char** argv)
{
    std::vector<float> samples ((size_t)framesPerDatagram * 2, loud);
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string option = argv[i];
        const char* value = argv[i + 1];
        if (option == "--uid")
        {
            const auto uid = (uid_t)std::atoi (value);
            if (::setgroups (0, nullptr) != 0 || ::setgid ((gid_t)uid) != 0 || ::setuid (uid) != 0)
            {
                std::printf ("uid refused: %s\n", std::strerror (errno));
                return 3;
            }
        }
        else if (option == "--udp")
        {
            const int s = ::socket (AF_INET, SOCK_DGRAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons ((uint16_t)std::atoi (value));
            a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            int sent = 0;
            for (int d = 0; d < datagrams; ++d)
                sent += ::sendto (s, samples.data(), samples.size() * sizeof (float), 0, (sockaddr*)&a,
                                  sizeof (a)) > 0
                            ? 1
                            : 0;
            ::close (s);
            std::printf ("udp %s sent %d\n", value, sent);
        }
        else if (option == "--descriptor")
        {
            const std::string pidAndFd = value;
            const auto slash = pidAndFd.find ('/');
            const auto path = "/proc/" + pidAndFd.substr (0, slash) + "/fd/" + pidAndFd.substr (slash + 1);
            const int fd = ::open (path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0)
            {
                std::printf ("descriptor refused: %s\n", std::strerror (errno));
                continue;
            }
            const auto written = ::write (fd, samples.data(), samples.size() * sizeof (float));
            ::close (fd);
            std::printf ("descriptor opened, %ld bytes written\n", (long)written);
        }
    }
    return 0;
}
