// The display's HTTP server with limits the library alone cannot keep: this class owns the
// listening socket and every connection, reads each request head itself under hard bounds, and
// only then hands the request to the library's routing.
//
// Bounds (a client on the same machine may be hostile until it shows the token):
//  - a request head of at most kMaxHeadLines lines, kMaxLineBytes per line and kMaxHeadBytes in
//    all; more is answered 431 and the connection closed, before anything more is kept;
//  - one deadline for the whole head; a connection silent for kIdleSeconds between requests is
//    closed;
//  - at most kMaxConnections connections. When they are all taken, the connection that has waited
//    longest without sending a whole head or body is closed to make room, so idle or slow clients
//    cannot lock out the display;
//  - a request that names more than one byte range gets the whole resource (its Range is dropped),
//    so no client can make one small file into an answer many times its size;
//  - a body is announced by Content-Length (at most kMaxBodyBytes, else 413) or by the chunked
//    coding (at most kMaxChunkedBytes on the wire, framing included); a method that takes a body
//    without either is answered 411, another coding 501. The body gate (SetBodyGate) sees the
//    head first: a request it refuses is answered and closed with its body unread. A body must
//    arrive at kMinBodyBytesPerSecond (after a first second), and within kBodySeconds in all.
// Each connection runs on a thread of its own, so a long event stream holds no shared worker.
//
// Threads: Listen() blocks its caller (the listener thread); Shutdown() may be called from any
// thread, closes every connection and returns once every connection thread has ended.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vt::shell {

// A request head as the server read it, before anything of its body.
struct RequestHead {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // the target up to its query, not decoded
  std::vector<std::pair<std::string, std::string>> headers;  // in order, values trimmed

  // The first header of that name (any letter case); "" when there is none.
  std::string Header(std::string_view name) const;
  size_t Count(std::string_view name) const;
};

// The answer to a request refused before its body is read.
struct Refusal {
  int status = 400;
  std::string reason;  // "Unauthorized"
  std::string text;    // the plain-text body
};

// Parses a whole head ("GET / HTTP/1.1\r\nHost: x\r\n\r\n"); nullopt when its request line is
// malformed.
std::optional<RequestHead> ParseRequestHead(std::string_view head);

class BoundedServer : public httplib::Server {
 public:
  static constexpr size_t kMaxHeadLines = 100;
  static constexpr size_t kMaxLineBytes = 8192;
  static constexpr size_t kMaxHeadBytes = 64 * 1024;
  static constexpr int kHeadSeconds = 10;
  static constexpr int kIdleSeconds = 5;
  static constexpr int kIoSeconds = 5;
  static constexpr size_t kMaxConnections = 96;
  static constexpr size_t kMaxRequestsPerConnection = 1000;
  static constexpr size_t kMaxBodyBytes = 1 << 20;
  static constexpr size_t kMaxChunkedBytes = kMaxBodyBytes;  // the body is never larger
  static constexpr size_t kMinBodyBytesPerSecond = 64 * 1024;
  static constexpr int kBodySeconds = 10;

  // Decides, for every request that brings a body, whether it may be read: nullopt lets it be,
  // a refusal is answered at once. Set before Listen(); called on the connection's thread.
  using BodyGate = std::function<std::optional<Refusal>(const RequestHead&)>;
  void SetBodyGate(BodyGate gate) { body_gate_ = std::move(gate); }

  BoundedServer() = default;
  ~BoundedServer() override;

  // Binds host:port with SO_REUSEADDR (never SO_REUSEPORT, so a taken port is noticed). False when
  // the port is taken or the socket cannot be made.
  bool BindTo(const std::string& host, int port);
  // Accepts and serves until Shutdown(). Returns at once when nothing is bound.
  void Listen();
  bool Listening() const { return listening_.load(); }
  void Shutdown();

 private:
  struct Connection;
  void Serve(const std::shared_ptr<Connection>& c);
  bool MakeRoom();
  void Reap(bool all);

  BodyGate body_gate_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};  // a pipe that ends the accept loop
  std::atomic<bool> listening_{false};
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::list<std::shared_ptr<Connection>> connections_;
};

}  // namespace vt::shell
