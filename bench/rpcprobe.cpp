// SPDX-License-Identifier: GPL-3.0-or-later
// ubra-rpcprobe: how long nymead's event loop keeps a JSON-RPC caller waiting. Over one TCP
// connection to nymead's JSON-RPC server on 127.0.0.1 it sends JSONRPC.Hello (answered without a
// token, in nymead's main thread) every --interval milliseconds, each once the last one is
// answered, until --seconds have passed or it gets SIGTERM or SIGINT. Then it prints
//   calls N median_ms M p99_ms P max_ms X
// the round trips of all calls. Used by tools/measure-backend.sh.
//
//   ubra-rpcprobe --port PORT [--interval MS] [--seconds S]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<bool> g_stop{false};

void stop(int)
{
    g_stop = true;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

} // namespace

int main(int argc, char **argv)
{
    int port = 0;
    int interval = 20;
    int seconds = 3600;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (name == "--port")
            port = value;
        else if (name == "--interval")
            interval = value;
        else if (name == "--seconds")
            seconds = value;
    }
    if (port <= 0 || port > 65535 || interval < 0 || seconds <= 0 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: ubra-rpcprobe --port PORT [--interval MS] [--seconds S]\n");
        return 2;
    }
    std::signal(SIGTERM, stop);
    std::signal(SIGINT, stop);

    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        std::perror("ubra-rpcprobe: connect");
        return 1;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    std::vector<double> roundTrips;
    std::string pending;
    Clock::time_point stopSeen;
    for (long id = 1; !g_stop && Clock::now() < end; ++id) {
        const std::string request = "{\"id\": " + std::to_string(id) + ", \"method\": \"JSONRPC.Hello\"}\n";
        const auto sent = Clock::now();
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
            std::fprintf(stderr, "ubra-rpcprobe: nymead closed the connection\n");
            return 1;
        }
        // One call at a time and no notifications asked for: the next line is its answer.
        for (;;) {
            const size_t line = pending.find('\n');
            if (line != std::string::npos) {
                pending.erase(0, line + 1);
                break;
            }
            pollfd watched{fd, POLLIN, 0};
            // A signal may interrupt the wait; the call in flight is still measured, for a
            // minute at most.
            if (g_stop && stopSeen == Clock::time_point())
                stopSeen = Clock::now();
            if (g_stop && Clock::now() - stopSeen > std::chrono::minutes(1)) {
                std::fprintf(stderr, "ubra-rpcprobe: the last call was not answered within a minute\n");
                break;
            }
            if (poll(&watched, 1, 1000) <= 0)
                continue;
            char chunk[65536];
            const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0) {
                std::fprintf(stderr, "ubra-rpcprobe: nymead closed the connection\n");
                return 1;
            }
            pending.append(chunk, size_t(got));
        }
        roundTrips.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(interval));
    }
    std::printf("calls %zu median_ms %.1f p99_ms %.1f max_ms %.1f\n", roundTrips.size(), percentile(roundTrips, 0.5),
                percentile(roundTrips, 0.99), roundTrips.empty() ? 0.0 : *std::max_element(roundTrips.begin(), roundTrips.end()));
    close(fd);
    return 0;
}
