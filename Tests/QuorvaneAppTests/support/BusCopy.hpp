#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

// What any process of the owner's can do with a descriptor and the owner's session bus: hand it
// in a message to a connection of the bus that never reads, so that the bus daemon holds a copy
// of it, queued, for as long as that connection lives. The bus's own wire, spoken by hand over
// its socket (the EXTERNAL login, descriptors agreed on, Hello), since no bus library serves a
// test that must leave a message unread.
namespace quorvane::apptest::bus_copy {

// One connection to the bus at `address` ("unix:path=…" or "unix:abstract=…", as dbus-daemon
// prints it), logged in as this process's user with descriptors agreed on, its Hello sent;
// -1 where any of it fails.
inline int connectTo(const std::string& address) {
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    std::size_t length = 0;
    const auto value = [&](std::string_view key) -> std::optional<std::string> {
        const std::size_t at = address.find(key);
        if (at == std::string::npos) {
            return std::nullopt;
        }
        const std::size_t from = at + key.size();
        return address.substr(from, address.find(',', from) - from);
    };
    if (const auto path = value("path="); path && path->size() < sizeof where.sun_path) {
        std::memcpy(where.sun_path, path->data(), path->size());
        length = offsetof(sockaddr_un, sun_path) + path->size() + 1;
    } else if (const auto name = value("abstract="); name && name->size() + 1 < sizeof where.sun_path) {
        std::memcpy(where.sun_path + 1, name->data(), name->size());
        length = offsetof(sockaddr_un, sun_path) + 1 + name->size();
    } else {
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&where),
                            static_cast<socklen_t>(length)) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    const auto readLine = [fd] {
        std::string line;
        char byte = 0;
        pollfd wait{fd, POLLIN, 0};
        while (line.size() < 512 && ::poll(&wait, 1, 10'000) > 0 && ::recv(fd, &byte, 1, 0) == 1) {
            line.push_back(byte);
            if (line.ends_with("\r\n")) {
                break;
            }
        }
        return line;
    };
    std::string uid;
    for (const char digit : std::to_string(::getuid())) {
        static constexpr char hex[] = "0123456789abcdef";
        uid += hex[static_cast<unsigned char>(digit) >> 4];
        uid += hex[static_cast<unsigned char>(digit) & 0xF];
    }
    const std::string login = std::string(1, '\0') + "AUTH EXTERNAL " + uid + "\r\n";
    bool agreed = ::send(fd, login.data(), login.size(), MSG_NOSIGNAL) ==
                      static_cast<ssize_t>(login.size()) &&
                  readLine().starts_with("OK ");
    const std::string negotiate = "NEGOTIATE_UNIX_FD\r\n";
    agreed = agreed &&
             ::send(fd, negotiate.data(), negotiate.size(), MSG_NOSIGNAL) ==
                 static_cast<ssize_t>(negotiate.size()) &&
             readLine().starts_with("AGREE_UNIX_FD");
    if (!agreed) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A method call of the bus's wire, little-endian: `fields` its header fields, `body` its body.
class Message {
  public:
    Message(std::uint32_t serial, bool noReply, std::uint32_t bodyLength) {
        byte('l');
        byte(1);  // a method call
        byte(noReply ? 1 : 0);
        byte(1);
        word(bodyLength);
        word(serial);
        word(0);  // the fields' length, set by done()
        align(8);
        fieldsFrom_ = bytes_.size();
    }
    Message& text(std::uint8_t code, char type, std::string_view value) {
        field(code, type);
        word(static_cast<std::uint32_t>(value.size()));
        bytes_.append(value);
        byte(0);
        return *this;
    }
    Message& signature(std::string_view value) {
        field(8, 'g');
        byte(static_cast<std::uint8_t>(value.size()));
        bytes_.append(value);
        byte(0);
        return *this;
    }
    Message& descriptors(std::uint32_t count) {
        field(9, 'u');
        word(count);
        return *this;
    }
    std::string done(std::string_view body = {}) {
        const auto length = static_cast<std::uint32_t>(bytes_.size() - fieldsFrom_);
        std::memcpy(bytes_.data() + 12, &length, sizeof length);
        align(8);
        bytes_.append(body);
        return bytes_;
    }

  private:
    void byte(std::uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
    void align(std::size_t to) {
        while (bytes_.size() % to != 0) {
            byte(0);
        }
    }
    void word(std::uint32_t value) {
        align(4);
        bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    void field(std::uint8_t code, char type) {
        align(8);
        byte(code);
        byte(1);
        byte(static_cast<std::uint8_t>(type));
        byte(0);
    }
    std::string bytes_;
    std::size_t fieldsFrom_ = 0;
};

// Sends BEGIN and Hello on `fd` and answers the unique name the bus gave the connection; none
// where it gave none within ten seconds.
inline std::optional<std::string> begin(int fd) {
    const std::string hello = "BEGIN\r\n" + Message(1, false, 0)
                                                .text(1, 'o', "/org/freedesktop/DBus")
                                                .text(6, 's', "org.freedesktop.DBus")
                                                .text(2, 's', "org.freedesktop.DBus")
                                                .text(3, 's', "Hello")
                                                .done();
    if (::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size())) {
        return std::nullopt;
    }
    // The reply names it as its destination and in its body: the first ":1." read.
    std::string read;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until && read.size() < 65536) {
        pollfd wait{fd, POLLIN, 0};
        char chunk[1024];
        if (::poll(&wait, 1, 200) <= 0) {
            continue;
        }
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) {
            return std::nullopt;
        }
        read.append(chunk, static_cast<std::size_t>(got));
        const std::size_t at = read.find(":1.");
        const std::size_t end = at == std::string::npos ? at : read.find('\0', at);
        if (end != std::string::npos) {
            return read.substr(at, end - at);
        }
    }
    return std::nullopt;
}

// Sends `bytes` on `fd`, a connection that began, to the connection named `to`, in a call that
// wants no reply: more than the daemon's socket to `to` can take while `to` reads nothing, so
// that what is sent to it after waits in the daemon itself.
inline bool fill(int fd, const std::string& to, std::size_t bytes) {
    std::string body(4 + bytes, 'q');
    const auto length = static_cast<std::uint32_t>(bytes);
    std::memcpy(body.data(), &length, sizeof length);
    const std::string message = Message(3, true, static_cast<std::uint32_t>(body.size()))
                                    .text(1, 'o', "/")
                                    .text(6, 's', to)
                                    .text(2, 's', "org.example.Holding")
                                    .text(3, 's', "Fill")
                                    .signature("ay")
                                    .done(body);
    std::size_t sent = 0;
    while (sent < message.size()) {
        const ssize_t wrote = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (wrote <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(wrote);
    }
    return true;
}

// Sends `descriptor` on `fd`, a connection that began, to the connection named `to`, in a call
// that wants no reply: where `to` reads nothing and what waits for it fills the daemon's socket
// to it (fill), the bus daemon holds the copy, queued, until `to` reads or closes.
inline bool hand(int fd, const std::string& to, int descriptor) {
    const std::string body(4, '\0');  // the message's first descriptor
    const std::string message = Message(2, true, static_cast<std::uint32_t>(body.size()))
                                    .text(1, 'o', "/")
                                    .text(6, 's', to)
                                    .text(2, 's', "org.example.Holding")
                                    .text(3, 's', "Hold")
                                    .signature("h")
                                    .descriptors(1)
                                    .done(body);
    iovec part{const_cast<char*>(message.data()), message.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    cmsghdr* rights = CMSG_FIRSTHDR(&header);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(rights), &descriptor, sizeof descriptor);
    return ::sendmsg(fd, &header, MSG_NOSIGNAL) == static_cast<ssize_t>(message.size());
}

}  // namespace quorvane::apptest::bus_copy
