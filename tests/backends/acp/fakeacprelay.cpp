// A stand-in ACP agent for the backend's tests: it connects to the test on 127.0.0.1 (port in
// FAKE_ACP_PEER_PORT), sends one hello line with its arguments, working folder and
// OPENCODE_CONFIG_CONTENT, and then relays its standard input to the test and the test's lines
// to its standard output, so each test plays the agent itself. End of input ends it with 0; the
// test closing the connection ends it with 3, like a crash. It ignores SIGINT, which the backend
// sends to OpenCode when it cancels a turn.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0)
            return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}

std::string jsonString(const char *text)
{
    std::string quoted = "\"";
    for (const char *c = text; *c; ++c) {
        if (*c == '"' || *c == '\\')
            quoted += '\\';
        if (static_cast<unsigned char>(*c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", *c);
            quoted += escaped;
            continue;
        }
        quoted += *c;
    }
    return quoted + "\"";
}

} // namespace

int main(int argc, char **argv)
{
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
    const char *port = std::getenv("FAKE_ACP_PEER_PORT");
    if (!port)
        return 2;
    const int peer = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(std::atoi(port)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(peer, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return 2;

    std::string hello = "{\"hello\":{\"args\":[";
    for (int i = 1; i < argc; ++i)
        hello += (i > 1 ? "," : "") + jsonString(argv[i]);
    char cwd[4096] = "";
    if (!::getcwd(cwd, sizeof cwd))
        cwd[0] = 0;
    const char *config = std::getenv("OPENCODE_CONFIG_CONTENT");
    hello += "],\"cwd\":" + jsonString(cwd) + ",\"config\":" + jsonString(config ? config : "")
        + "}}\n";
    if (!writeAll(peer, hello.data(), hello.size()))
        return 2;

    pollfd fds[2] = {{0, POLLIN, 0}, {peer, POLLIN, 0}};
    char buffer[65536];
    for (;;) {
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[0].revents) {
            const ssize_t got = ::read(0, buffer, sizeof buffer);
            if (got <= 0)
                return 0;
            if (!writeAll(peer, buffer, size_t(got)))
                return 3;
        }
        if (fds[1].revents) {
            const ssize_t got = ::read(peer, buffer, sizeof buffer);
            if (got <= 0)
                return 3;
            if (!writeAll(1, buffer, size_t(got)))
                return 0;
        }
    }
}
