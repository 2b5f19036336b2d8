// SPDX-License-Identifier: GPL-3.0-or-later
// ubra-hostile: a backend on 127.0.0.1 that answers the group information and the values as a
// real one does, until it is told to answer the values and limits requests in one of the ways a
// broken or hostile backend does. It runs a thread per connection with blocking sockets, so that
// it writes as fast as the kernel takes bytes, whatever the client does meanwhile. Used by
// tools/measure-backend.sh; nothing here checks the token or the secret.
//
//   ubra-hostile [--listen 127.0.0.1:PORT] [--wallboxes N] [--gzip-bomb FILE]
//
// It prints "listening on http://127.0.0.1:PORT" (the backend) and "control on
// http://127.0.0.1:PORT" (a port of its own, so that control requests never meet a hostile answer)
// once it listens. Control:
//   POST /hostile/mode/<mode>   from the next request on; the modes:
//     normal           values for every wallbox, keep-alive
//     chunked          an endless chunked body of 64 KiB chunks
//     drip             a body of 1,000,000 announced bytes, one byte a second
//     header-lines     endless header lines
//     many-headers     13,000 distinct header names (LF line ends, 63.7 KB), then normal values
//     one-byte-chunks  an endless chunked body of one-byte chunks
//     gzip-bomb        the file of --gzip-bomb as a gzip body (Content-Length, keep-alive)
//     reset            the connection reset, in turn: at accept, before the request is read;
//                      right after the request; after the head and 6 bytes of the body
//   GET /hostile/stats          {"mode", "normal", "hostile", "resets", "connections", "bytes"}
// A streamed answer ends when the client closes its connection, or after 60 s.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

const char *const modes[] = {"normal",       "chunked",         "drip",      "header-lines",
                             "many-headers", "one-byte-chunks", "gzip-bomb", "reset"};
constexpr int modeCount = int(sizeof modes / sizeof *modes);
constexpr auto streamLimit = std::chrono::seconds(60);

std::atomic<int> g_mode{0};
std::atomic<long long> g_normal{0};
std::atomic<long long> g_hostile{0};
std::atomic<long long> g_resets{0};
std::atomic<long long> g_resetTurn{0};
std::atomic<long long> g_connections{0};
std::atomic<long long> g_bytes{0};
int g_wallboxes = 4;
std::string g_gzipBomb;

// Writes all of it; false once the peer is gone.
bool sendAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = send(fd, data, size, MSG_NOSIGNAL);
        if (written <= 0)
            return false;
        g_bytes += written;
        data += written;
        size -= size_t(written);
    }
    return true;
}

bool sendAll(int fd, const std::string &text)
{
    return sendAll(fd, text.data(), text.size());
}

void resetConnection(int fd)
{
    const linger zero{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &zero, sizeof zero);
    ++g_resets;
}

std::string answer(int status, const std::string &body, const std::string &extraHead = std::string())
{
    return "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found") + "\r\n" + extraHead
           + "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string wallboxId(int n)
{
    char id[16];
    std::snprintf(id, sizeof id, "WB-%04d", n);
    return id;
}

std::string groupInfo()
{
    std::string body = "{\"evse_ids\": {";
    for (int n = 1; n <= g_wallboxes; ++n)
        body += (n > 1 ? ", \"" : "\"") + wallboxId(n) + "\": {\"max_charging_current\": 16}";
    return body + "}}";
}

std::string valuesBody()
{
    const std::time_t now = std::time(nullptr);
    char timestamp[32];
    std::strftime(timestamp, sizeof timestamp, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
    std::string body = "{\"success\": true, \"values\": {";
    for (int n = 1; n <= g_wallboxes; ++n) {
        body += (n > 1 ? ", \"" : "\"") + wallboxId(n) + "\": {\"timestamp\": \"" + timestamp
                + "\", \"phase_1\": 10.0, \"phase_2\": 10.0, \"phase_3\": 10.0, \"meter_value\": "
                + std::to_string(now % 100000) + ", \"status\": \"Charging\"}";
    }
    return body + "}}";
}

// 13,000 header names, distinct also without regard to case: 36 of one character, 1,296 of two,
// the rest of three, each a line "name:\n".
std::string manyHeaders()
{
    const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string head;
    int count = 0;
    for (int length = 1; count < 13000; ++length) {
        std::vector<int> digits(size_t(length), 0);
        for (;;) {
            for (int digit : digits)
                head += alphabet[digit];
            head += ":\n";
            if (++count == 13000)
                break;
            int i = length - 1;
            while (i >= 0 && ++digits[size_t(i)] == 36)
                digits[size_t(i--)] = 0;
            if (i < 0)
                break;
        }
    }
    return head;
}

// Streams `piece` after `head` until the peer is gone or the limit passes.
void stream(int fd, const std::string &head, const std::string &piece, std::chrono::milliseconds interval)
{
    if (!sendAll(fd, head))
        return;
    const auto end = std::chrono::steady_clock::now() + streamLimit;
    while (std::chrono::steady_clock::now() < end) {
        if (!sendAll(fd, piece))
            return;
        if (interval.count() > 0)
            std::this_thread::sleep_for(interval);
    }
}

std::string repeated(const std::string &unit, size_t bytes)
{
    std::string text;
    while (text.size() < bytes)
        text += unit;
    return text;
}

// One request: head and body. False when the connection ended first.
bool readRequest(int fd, std::string &buffer, std::string &path, bool &close)
{
    for (;;) {
        const size_t end = buffer.find("\r\n\r\n");
        if (end != std::string::npos) {
            const std::string head = buffer.substr(0, end);
            size_t length = 0;
            close = false;
            for (size_t at = 0; (at = head.find('\n', at)) != std::string::npos; ++at) {
                const std::string line = head.substr(at + 1, head.find('\n', at + 1) - at - 1);
                if (strncasecmp(line.c_str(), "Content-Length:", 15) == 0)
                    length = std::strtoul(line.c_str() + 15, nullptr, 10);
                if (strncasecmp(line.c_str(), "Connection: close", 17) == 0)
                    close = true;
            }
            if (buffer.size() >= end + 4 + length) {
                const size_t space = head.find(' ');
                path = head.substr(space + 1, head.find(' ', space + 1) - space - 1);
                buffer.erase(0, end + 4 + length);
                return true;
            }
        }
        char chunk[16384];
        const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            return false;
        buffer.append(chunk, size_t(got));
    }
}

std::string stats()
{
    return std::string("{\"mode\": \"") + modes[g_mode.load()] + "\", \"normal\": " + std::to_string(g_normal.load())
           + ", \"hostile\": " + std::to_string(g_hostile.load()) + ", \"resets\": " + std::to_string(g_resets.load())
           + ", \"connections\": " + std::to_string(g_connections.load()) + ", \"bytes\": "
           + std::to_string(g_bytes.load()) + "}";
}

// Answers one hostile request; false when the connection is done with.
bool answerHostile(int fd, int mode)
{
    using namespace std::chrono_literals;
    ++g_hostile;
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
    switch (mode) {
    case 1:
        stream(fd, ok + "Transfer-Encoding: chunked\r\n\r\n", "10000\r\n" + std::string(0x10000, ' ') + "\r\n", 0ms);
        return false;
    case 2:
        stream(fd, ok + "Content-Length: 1000000\r\n\r\n", " ", 1000ms);
        return false;
    case 3:
        stream(fd, "HTTP/1.1 200 OK\r\n", repeated("X-Filler: " + std::string(60, 'a') + "\r\n", 0x10000), 0ms);
        return false;
    case 4: {
        const std::string body = valuesBody();
        return sendAll(fd, "HTTP/1.1 200 OK\r\n" + manyHeaders() + "Content-Type: application/json\r\nContent-Length: "
                               + std::to_string(body.size()) + "\r\n\r\n" + body);
    }
    case 5:
        stream(fd, ok + "Transfer-Encoding: chunked\r\n\r\n", repeated("1\r\n \r\n", 0x10000), 0ms);
        return false;
    case 6:
        return sendAll(fd, ok + "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(g_gzipBomb.size())
                               + "\r\n\r\n")
               && sendAll(fd, g_gzipBomb);
    default:
        if (g_resetTurn++ % 3 == 2)
            sendAll(fd, ok + "Content-Length: 1000\r\n\r\n{\"succ");
        resetConnection(fd);
        return false;
    }
}

void serveControl(int fd, const std::string &path)
{
    int status = 200;
    if (path.rfind("/hostile/mode/", 0) == 0) {
        const std::string name = path.substr(14);
        status = 404;
        for (int i = 0; i < modeCount; ++i) {
            if (name == modes[i]) {
                g_mode = i;
                status = 200;
            }
        }
    } else if (path != "/hostile/stats") {
        status = 404;
    }
    sendAll(fd, answer(status, stats(), "Connection: close\r\n"));
}

void serveControlConnection(int fd)
{
    std::string buffer;
    std::string path;
    bool closeAfter = false;
    // One request a connection: a shell reads the answer to the end.
    if (readRequest(fd, buffer, path, closeAfter))
        serveControl(fd, path);
    close(fd);
}

void serve(int fd)
{
    ++g_connections;
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A new connection in reset mode: the first of the three turns comes before any reading.
    if (g_mode.load() == modeCount - 1 && g_resetTurn.load() % 3 == 0) {
        ++g_resetTurn;
        ++g_hostile;
        resetConnection(fd);
        close(fd);
        return;
    }
    std::string buffer;
    std::string path;
    bool closeAfter = false;
    while (readRequest(fd, buffer, path, closeAfter)) {
        if (path.rfind("/ubra/get_group_info/", 0) == 0) {
            if (!sendAll(fd, answer(200, groupInfo())))
                break;
            continue;
        }
        const int mode = g_mode.load();
        if (mode != 0 && path.rfind("/ubra/", 0) == 0) {
            if (!answerHostile(fd, mode))
                break;
            continue;
        }
        ++g_normal;
        const std::string body = path.rfind("/ubra/get_values/", 0) == 0 ? valuesBody() : std::string("{\"success\": true}");
        if (!sendAll(fd, answer(200, body)) || closeAfter)
            break;
    }
    close(fd);
}

// A listening socket; the address gets the port chosen. -1 on failure.
int listenOn(sockaddr_in &address)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(fd, 128) != 0
        || getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return -1;
    return fd;
}

} // namespace

int main(int argc, char **argv)
{
    std::string listenAddress = "127.0.0.1:0";
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--listen" && hasValue) {
            listenAddress = argv[++i];
        } else if (argument == "--wallboxes" && hasValue) {
            g_wallboxes = std::atoi(argv[++i]);
        } else if (argument == "--gzip-bomb" && hasValue) {
            std::ifstream file(argv[++i], std::ios::binary);
            g_gzipBomb.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
            if (g_gzipBomb.empty()) {
                std::fprintf(stderr, "ubra-hostile: cannot read %s\n", argv[i]);
                return 2;
            }
        } else {
            std::fprintf(stderr, "usage: ubra-hostile [--listen 127.0.0.1:PORT] [--wallboxes N] [--gzip-bomb FILE]\n");
            return 2;
        }
    }
    const size_t colon = listenAddress.rfind(':');
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(std::atoi(listenAddress.c_str() + colon + 1)));
    // Loopback only, whatever is asked.
    if (inet_pton(AF_INET, listenAddress.substr(0, colon).c_str(), &address.sin_addr) != 1
        || (ntohl(address.sin_addr.s_addr) >> 24) != 127 || g_wallboxes < 1 || g_wallboxes > 32) {
        std::fprintf(stderr, "ubra-hostile: --listen takes 127.x.x.x:PORT, --wallboxes 1 to 32\n");
        return 2;
    }
    const int server = listenOn(address);
    sockaddr_in controlAddress = address;
    controlAddress.sin_port = 0;
    const int control = listenOn(controlAddress);
    if (server < 0 || control < 0) {
        std::perror("ubra-hostile");
        return 1;
    }
    std::printf("listening on http://127.0.0.1:%d\ncontrol on http://127.0.0.1:%d\n", ntohs(address.sin_port),
                ntohs(controlAddress.sin_port));
    std::fflush(stdout);
    std::thread([control]() {
        for (;;) {
            const int fd = accept(control, nullptr, nullptr);
            if (fd >= 0)
                std::thread(serveControlConnection, fd).detach();
        }
    }).detach();
    for (;;) {
        const int fd = accept(server, nullptr, nullptr);
        if (fd < 0)
            continue;
        std::thread(serve, fd).detach();
    }
}
