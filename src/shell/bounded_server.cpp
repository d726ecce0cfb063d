#include "shell/bounded_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

namespace vt::shell {
namespace {

using Clock = std::chrono::steady_clock;

int MillisUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<long long>(0, left.count()));
}

// Waits for `events` on fd until the deadline; false on time-out or error.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, MillisUntil(deadline));
    if (n > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool SendAll(int fd, const char* data, size_t size, Clock::time_point deadline) {
  while (size > 0) {
    if (!WaitFor(fd, POLLOUT, deadline)) return false;
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Closing with unread input would reset the connection and could drop the answer before the
// client reads it: ends our side, then takes in (and drops) what still comes, for a moment.
void EndLingering(int fd, std::chrono::milliseconds linger) {
  ::shutdown(fd, SHUT_WR);
  auto until = Clock::now() + linger;
  char sink[16 * 1024];
  for (size_t dropped = 0; dropped < (4u << 20) && WaitFor(fd, POLLIN, until);) {
    ssize_t n = ::recv(fd, sink, sizeof sink, 0);
    if (n <= 0) break;
    dropped += static_cast<size_t>(n);
  }
}

void SendPlain(int fd, int status, const std::string& reason, const std::string& text,
               std::chrono::milliseconds linger = std::chrono::seconds(1)) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                    "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
                    "Content-Length: " +
                    std::to_string(text.size()) + "\r\n\r\n" + text;
  SendAll(fd, out.data(), out.size(), Clock::now() + std::chrono::seconds(1));
  EndLingering(fd, linger);
}

void AddressOf(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                : ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  if (rc != 0) return;
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    port = ntohs(in->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    auto* in = reinterpret_cast<sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
    port = ntohs(in->sin6_port);
  }
  ip = text;
}

enum class Head { kComplete, kClosed, kTooLarge, kTimedOut };

// Reads from fd into `pending` until it holds a whole request head (ending in an empty line),
// within the bounds of BoundedServer; `head_end` is then the head's length. Bytes after the head
// stay in `pending` for the library.
Head ReadHead(int fd, std::string& pending, Clock::time_point idle_deadline, size_t& head_end) {
  size_t scanned = 0, line_start = 0, lines = 0;
  Clock::time_point deadline =
      pending.empty() ? idle_deadline
                      : Clock::now() + std::chrono::seconds(BoundedServer::kHeadSeconds);
  char buf[16 * 1024];
  for (;;) {
    for (; scanned < pending.size(); ++scanned) {
      if (pending[scanned] != '\n') continue;
      size_t length = scanned - line_start;
      if (length > 0 && pending[scanned - 1] == '\r') --length;
      if (length > BoundedServer::kMaxLineBytes) return Head::kTooLarge;
      ++lines;
      line_start = scanned + 1;
      if (length == 0 && lines > 1) {
        head_end = line_start;
        return Head::kComplete;
      }
      if (lines > BoundedServer::kMaxHeadLines) return Head::kTooLarge;
    }
    if (scanned - line_start > BoundedServer::kMaxLineBytes ||
        scanned > BoundedServer::kMaxHeadBytes)
      return Head::kTooLarge;
    if (!WaitFor(fd, POLLIN, deadline)) return pending.empty() ? Head::kClosed : Head::kTimedOut;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return Head::kClosed;
    if (pending.empty())
      deadline = Clock::now() + std::chrono::seconds(BoundedServer::kHeadSeconds);
    pending.append(buf, static_cast<size_t>(n));
  }
}

// The library's view of one request on a connection: the bytes already read first, then the
// socket, each read and write bounded in time. At most `allowed` bytes are handed out in all (the
// head and the body it announced); asking for more fails and marks the stream overrun, and so does
// a body not in by `body_deadline`. `on_wait` is told when a read starts and stops waiting for the
// client, so the connection can be evicted meanwhile.
class PrefixedStream : public httplib::Stream {
 public:
  PrefixedStream(int fd, std::string& pending, size_t allowed, Clock::time_point body_deadline,
                 std::function<void(bool)> on_wait)
      : fd_(fd),
        pending_(pending),
        allowed_(allowed),
        deadline_(body_deadline),
        on_wait_(std::move(on_wait)) {}

  bool is_readable() const override { return !pending_.empty() || WaitFor(fd_, POLLIN, Step()); }
  bool is_writable() const override { return WaitFor(fd_, POLLOUT, Step()); }

  ssize_t read(char* ptr, size_t size) override {
    if (read_ >= allowed_) {
      overrun_ = true;
      return -1;
    }
    size = std::min(size, allowed_ - read_);
    if (!pending_.empty()) {
      size_t n = std::min(size, pending_.size());
      std::memcpy(ptr, pending_.data(), n);
      pending_.erase(0, n);
      read_ += n;
      return static_cast<ssize_t>(n);
    }
    for (;;) {
      on_wait_(true);
      bool ready = WaitFor(fd_, POLLIN, std::min(Step(), deadline_));
      on_wait_(false);
      if (!ready) {
        overrun_ = Clock::now() >= deadline_;
        return -1;
      }
      ssize_t n = ::recv(fd_, ptr, size, 0);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n > 0) read_ += static_cast<size_t>(n);
      return n;
    }
  }

  ssize_t write(const char* ptr, size_t size) override {
    return SendAll(fd_, ptr, size, Step()) ? static_cast<ssize_t>(size) : -1;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    AddressOf(fd_, true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    AddressOf(fd_, false, ip, port);
  }
  socket_t socket() const override { return fd_; }

  // Whether the request asked for more than it announced or took too long over its body.
  bool Overrun() const { return overrun_; }

 private:
  static Clock::time_point Step() {
    return Clock::now() + std::chrono::seconds(BoundedServer::kIoSeconds);
  }
  int fd_;
  std::string& pending_;
  size_t allowed_;
  size_t read_ = 0;
  bool overrun_ = false;
  Clock::time_point deadline_;
  std::function<void(bool)> on_wait_;
};

bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// What a request's head says of its body: how many bytes may follow the head, or why it is
// refused before any is read.
struct BodyPlan {
  bool announced = false;  // a body follows
  bool chunked = false;
  size_t wire_bytes = 0;  // at most this many bytes after the head
};

std::optional<Refusal> PlanBody(const RequestHead& head, BodyPlan& plan) {
  const size_t codings = head.Count("Transfer-Encoding");
  const size_t lengths = head.Count("Content-Length");
  if (codings > 0) {
    if (lengths > 0)
      return Refusal{400, "Bad Request", "A request has a Content-Length or a coding, not both.\n"};
    if (codings > 1 || !SameLetters(head.Header("Transfer-Encoding"), "chunked"))
      return Refusal{501, "Not Implemented", "Only the chunked transfer coding is taken.\n"};
    plan = {true, true, BoundedServer::kMaxChunkedBytes};
    return std::nullopt;
  }
  if (lengths > 0) {
    const std::string text = head.Header("Content-Length");
    if (lengths > 1 || text.empty() || text.size() > 19 ||
        text.find_first_not_of("0123456789") != std::string::npos)
      return Refusal{400, "Bad Request", "The Content-Length is not one number.\n"};
    const size_t length = std::stoull(text);
    if (length > BoundedServer::kMaxBodyBytes)
      return Refusal{413, "Payload Too Large", "The request body is too large: at most 1 MB.\n"};
    plan = {length > 0, false, length};
    return std::nullopt;
  }
  // The library reads the body of these methods up to the end of the connection when its length
  // is not given.
  for (const char* method : {"POST", "PUT", "PATCH", "DELETE", "PRI"}) {
    if (head.method == method)
      return Refusal{411, "Length Required", "A request body needs its Content-Length.\n"};
  }
  plan = {};
  return std::nullopt;
}

// The time a body of `plan` may take: a second, then kMinBodyBytesPerSecond, kBodySeconds at most.
Clock::time_point BodyDeadline(const BodyPlan& plan) {
  auto ms = std::chrono::milliseconds(
      1000 + (plan.chunked ? BoundedServer::kBodySeconds * 1000
                           : plan.wire_bytes * 1000 / BoundedServer::kMinBodyBytesPerSecond));
  return Clock::now() +
         std::min<std::chrono::milliseconds>(ms, std::chrono::seconds(BoundedServer::kBodySeconds));
}

// Drops the Range lines of a head that asks for more than one range (several ranges in one
// header or several headers); answers the head's new length.
size_t DropMultipleRanges(std::string& pending, size_t head_end, const RequestHead& head) {
  if (head.Count("Range") == 0) return head_end;
  if (head.Count("Range") == 1 && head.Header("Range").find(',') == std::string::npos)
    return head_end;
  std::string kept;
  size_t at = 0;
  while (at < head_end) {
    size_t end = pending.find('\n', at);
    end = end == std::string::npos || end >= head_end ? head_end : end + 1;
    std::string_view line(pending.data() + at, end - at);
    const size_t colon = line.find(':');
    if (at == 0 || colon == std::string_view::npos || !SameLetters(line.substr(0, colon), "Range"))
      kept.append(line);
    at = end;
  }
  pending.replace(0, head_end, kept);
  return kept.size();
}

}  // namespace

std::string RequestHead::Header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (SameLetters(key, name)) return value;
  return {};
}

size_t RequestHead::Count(std::string_view name) const {
  return static_cast<size_t>(std::count_if(
      headers.begin(), headers.end(), [&](const auto& h) { return SameLetters(h.first, name); }));
}

std::optional<RequestHead> ParseRequestHead(std::string_view text) {
  RequestHead head;
  bool first = true;
  while (!text.empty()) {
    const size_t end = text.find("\r\n");
    if (end == std::string_view::npos) return std::nullopt;  // every line ends in CR LF
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 2);
    if (line.find('\n') != std::string_view::npos) return std::nullopt;
    if (first) {
      first = false;
      const size_t a = line.find(' '), b = line.rfind(' ');
      if (a == std::string_view::npos || a == 0 || b == a) return std::nullopt;
      head.method = std::string(line.substr(0, a));
      head.target = std::string(line.substr(a + 1, b - a - 1));
      head.path = head.target.substr(0, head.target.find('?'));
      continue;
    }
    if (line.empty()) break;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;  // as the library: not a header
    head.headers.emplace_back(std::string(line.substr(0, colon)),
                              std::string(Trimmed(line.substr(colon + 1))));
  }
  if (first) return std::nullopt;
  return head;
}

struct BoundedServer::Connection {
  int fd = -1;  // guarded by the server's mutex once the thread runs
  std::thread thread;
  std::atomic<bool> waiting{true};  // between requests or inside a head
  std::atomic<bool> done{false};
  bool evicted = false;
  Clock::time_point since = Clock::now();
};

BoundedServer::~BoundedServer() {
  Shutdown();
  Reap(true);
  if (listen_fd_ >= 0) ::close(listen_fd_);
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
}

bool BoundedServer::BindTo(const std::string& host, int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
    ::close(fd);
    return false;
  }
  if (::pipe2(wake_, O_CLOEXEC) != 0) {
    ::close(fd);
    return false;
  }
  listen_fd_ = fd;
  svr_sock_ = fd;  // the library ends its chunked answers when this turns invalid
  return true;
}

void BoundedServer::Listen() {
  if (listen_fd_ < 0) return;
  listening_ = true;
  while (!stopping_) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    int n = ::poll(p, 2, 1000);
    if (stopping_) break;
    Reap(false);
    if (n <= 0 || !(p[0].revents & POLLIN)) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);  // small inputs must not wait
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (MakeRoom()) {
        auto c = std::make_shared<Connection>();
        c->fd = fd;
        connections_.push_back(c);
        c->thread = std::thread([this, c] { Serve(c); });
        continue;
      }
    }
    // Every place is busy serving: refuse without holding up the other connections for long.
    SendPlain(fd, 503, "Service Unavailable", "Too many connections; try again.\n",
              std::chrono::milliseconds(100));
    ::close(fd);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& c : connections_)
      if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
  }
  Reap(true);
  listening_ = false;
}

void BoundedServer::Shutdown() {
  if (stopping_.exchange(true)) return;
  svr_sock_ = INVALID_SOCKET;
  if (wake_[1] >= 0) {
    char b = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_[1], &b, 1);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& c : connections_)
    if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
}

// Called with the mutex held: true when a new connection may be taken, after closing the
// longest-waiting connection without a whole head if every place is taken.
bool BoundedServer::MakeRoom() {
  size_t live = 0;
  std::shared_ptr<Connection> oldest;
  for (auto& c : connections_) {
    if (c->done || c->evicted) continue;
    ++live;
    if (c->waiting && (!oldest || c->since < oldest->since)) oldest = c;
  }
  if (live < kMaxConnections) return true;
  if (!oldest) return false;
  oldest->evicted = true;
  if (oldest->fd >= 0) ::shutdown(oldest->fd, SHUT_RDWR);
  return true;
}

void BoundedServer::Reap(bool all) {
  std::vector<std::shared_ptr<Connection>> ended;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (all || (*it)->done) {
        ended.push_back(*it);
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& c : ended)
    if (c->thread.joinable()) c->thread.join();
}

void BoundedServer::Serve(const std::shared_ptr<Connection>& c) {
  const int fd = c->fd;
  std::string pending;
  for (size_t served = 0; served < kMaxRequestsPerConnection && !stopping_; ++served) {
    c->waiting = true;
    size_t head_end = 0;
    Head head = ReadHead(fd, pending, Clock::now() + std::chrono::seconds(kIdleSeconds), head_end);
    if (head == Head::kTooLarge) {
      SendPlain(fd, 431, "Request Header Fields Too Large",
                "The request head is too large: at most 100 lines of 8 KB, 64 KB in all.\n");
      break;
    }
    if (head == Head::kTimedOut) {
      SendPlain(fd, 408, "Request Timeout", "The request head did not arrive in time.\n");
      break;
    }
    if (head != Head::kComplete) break;
    c->waiting = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      c->since = Clock::now();
    }
    const std::optional<RequestHead> parsed =
        ParseRequestHead(std::string_view(pending).substr(0, head_end));
    // From here on a refused request only waits for its answer to leave: it may be evicted.
    if (!parsed) {
      c->waiting = true;
      SendPlain(fd, 400, "Bad Request", "The request head is malformed.\n");
      break;
    }
    head_end = DropMultipleRanges(pending, head_end, *parsed);
    BodyPlan body;
    std::optional<Refusal> refusal = PlanBody(*parsed, body);
    if (!refusal && body.announced && body_gate_) refusal = body_gate_(*parsed);
    if (refusal) {
      c->waiting = true;
      SendPlain(fd, refusal->status, refusal->reason, refusal->text);
      break;
    }
    PrefixedStream stream(fd, pending, head_end + body.wire_bytes, BodyDeadline(body),
                          [&c](bool waiting) { c->waiting = waiting; });
    bool closed = false;
    bool last = served + 1 == kMaxRequestsPerConnection || stopping_;
    const bool kept = process_request(stream, last, closed, nullptr);
    if (stream.Overrun()) {  // its answer is sent
      c->waiting = true;
      EndLingering(fd, std::chrono::seconds(1));
    }
    if (!kept || closed || stream.Overrun()) break;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      c->since = Clock::now();
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  ::shutdown(c->fd, SHUT_RDWR);
  ::close(c->fd);
  c->fd = -1;
  c->done = true;
}

}  // namespace vt::shell
