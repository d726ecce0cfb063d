/*
 * Runs the local end of the browser bridge: one thread polls the listening socket, a wake-up pipe
 * and every connection. Under State::mutex it accepts peers of this user, reads frames, checks
 * each with CheckMessage and collects Deliveries, then hands the batch to a callback that posts it
 * to the UI thread. There the handler answers, and Queue adds the framed answer to the
 * connection's output and writes to the pipe so that poll returns and flushes it. Send copies the
 * shared State under state_mutex_, so it works from any thread while Stop resets it.
 */
#include "shell/bridge_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "shell/bridge_protocol.h"
#include "shell/bridge_wire.h"

namespace vt::shell {
namespace {

// Each connection may hold a message of kMaxMessage being read and as much queued for it: a
// browser needs one connection, a few browsers at once are all this is for.
constexpr std::size_t kMaxConnections = 8;
// A peer that lets this much of our output pile up unread is dropped.
constexpr std::size_t kMaxQueued = bridge::kMaxMessage;

// strerror reads errno at the time of the call, so this must run before any other call can change
// errno.
std::runtime_error SystemError(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

// `out` holds framed bytes not yet sent. Once `closing` is set, nothing more is read or queued,
// and the connection is closed when `out` drains.
struct Connection {
  int fd = -1;
  bridge::FrameReader reader;
  std::string out;
  bool closing = false;  // send what is queued, then close
};

// What the UI thread is told, in the order it came: a message, a refusal (answered from there
// too, so that answers keep the order of what they answer) or the end of the connection.
struct Delivery {
  // A non-empty `error` means the message was refused; `closed` marks the end of the connection.
  int connection;
  nlohmann::json message;
  std::string error;
  nlohmann::json re;
  bool closed = false;
};

}  // namespace

struct BridgeServer::State {
  std::mutex mutex;
  std::map<int, Connection> connections;
  int next_id = 1;
  int listener = -1;
  // Self-pipe: Queue and Stop write to wake[1], and Loop polls wake[0].
  int wake[2] = {-1, -1};
  std::atomic<bool> stop{false};
  // Device and inode of the bound socket, recorded by Start for Stop's comparison.
  struct stat socket_stat {};

  void Wake() {
    char byte = 1;
    // The pipe is non-blocking: if it is full the byte is dropped, but the pipe is then already
    // readable, so poll still wakes.
    [[maybe_unused]] ssize_t n = ::write(wake[1], &byte, 1);
  }
  // Caller holds `mutex`.
  void QueueLocked(Connection& c, const nlohmann::json& message) {
    // The size is tested before appending, so the output may reach kMaxQueued plus one frame. A
    // peer beyond that loses its queue and is marked closing, and Write then ends it.
    if (c.out.size() > kMaxQueued) {
      c.out.clear();
      c.closing = true;
      return;
    }
    std::string text = bridge::Dump(message);
    // No reader takes more: the peer hears why instead of losing its stream.
    if (text.size() > bridge::kMaxMessage)
      text = bridge::Dump(bridge::ErrorMessage(
          "An answer of " + std::to_string(text.size()) + " bytes was too large to send",
          message.is_object() ? message.value("re", nlohmann::json()) : nlohmann::json()));
    c.out += bridge::Frame(text);
  }
  // Any thread. The wake-up is written under the lock, which Stop takes to close the pipe.
  bool Queue(int id, const nlohmann::json& message) {
    std::lock_guard lock(mutex);
    auto it = connections.find(id);
    // False also for a closing connection, which stops a BridgePanel stream forwarding to it.
    if (it == connections.end() || it->second.closing) return false;
    QueueLocked(it->second, message);
    Wake();
    return true;
  }

  void Accept();
  // Reads what `c` sent; false once it is gone.
  bool Read(int id, Connection& c, std::vector<Delivery>& deliveries);
  bool Write(Connection& c);
  void Loop(const std::function<void(std::vector<Delivery>)>& deliver);
};

void BridgeServer::State::Accept() {
  // Non-blocking, so a failure such as EAGAIN is ignored until the next pass.
  int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return;
  ucred peer{};
  socklen_t len = sizeof peer;
  // The socket's mode already keeps other users out; a peer of another user is refused anyway.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::getuid() ||
      connections.size() >= kMaxConnections) {
    ::close(fd);
    return;
  }
  // Ids start at 1 and increase, so one is never reused while this State lives.
  connections[next_id++].fd = fd;
}

bool BridgeServer::State::Read(int id, Connection& c, std::vector<Delivery>& deliveries) {
  char buffer[65536];
  for (;;) {
    // Reads until EAGAIN, so everything poll reported is taken in one pass. Zero (end of stream)
    // or an error ends the connection.
    ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) return false;
    // Several frames in one read each become a Delivery, in arrival order.
    c.reader.Append(buffer, static_cast<std::size_t>(n));
    std::string text;
    for (;;) {
      auto result = c.reader.Next(text);
      if (result == bridge::FrameReader::Result::kNeedMore) break;
      // The connection stays open (true) so the refusal can be sent. Nothing after the oversized
      // frame is read.
      if (result == bridge::FrameReader::Result::kTooLarge) {
        QueueLocked(c, bridge::ErrorMessage(bridge::OversizedRefusal(c.reader.RefusedLength())));
        c.closing = true;
        return true;
      }
      bridge::Checked checked = bridge::CheckMessage(text);
      deliveries.push_back(
          {id, std::move(checked.message), std::move(checked.error), std::move(checked.re)});
    }
  }
  return true;
}

// True while bytes are still waiting for the socket; false on an error, or once drained while
// closing, which makes Loop close it.
bool BridgeServer::State::Write(Connection& c) {
  while (!c.out.empty()) {
    // MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead of a SIGPIPE.
    ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) return false;
    c.out.erase(0, static_cast<std::size_t>(n));
  }
  return !c.closing;
}

// The poll list is rebuilt every pass, and the lock is released during poll so that Queue can add
// output meanwhile.
void BridgeServer::State::Loop(const std::function<void(std::vector<Delivery>)>& deliver) {
  std::vector<pollfd> fds;
  std::vector<int> ids;
  while (!stop) {
    fds.assign({{listener, POLLIN, 0}, {wake[0], POLLIN, 0}});
    // `ids` runs parallel to `fds`; its first two slots stand for the listener and the pipe.
    ids.assign(2, 0);
    {
      std::lock_guard lock(mutex);
      for (auto& [id, c] : connections) {
        // A closing connection is no longer read; POLLOUT is requested whenever bytes wait or the
        // connection is closing.
        short events = c.closing ? 0 : POLLIN;
        if (!c.out.empty() || c.closing) events |= POLLOUT;
        fds.push_back({c.fd, events, 0});
        ids.push_back(id);
      }
    }
    // No timeout: only a peer, a new connection or the pipe (output or Stop) wakes it.
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
    if (stop) break;
    std::vector<Delivery> deliveries;
    {
      std::lock_guard lock(mutex);
      // The non-blocking read empties the pipe, so one wake-up is not reported again.
      if (fds[1].revents) {
        char drain[64];
        while (::read(wake[0], drain, sizeof drain) > 0) {
        }
      }
      if (fds[0].revents & POLLIN) Accept();
      // A connection accepted in this pass is not in `fds` yet; it is polled from the next pass.
      for (std::size_t i = 2; i < fds.size(); ++i) {
        auto it = connections.find(ids[i]);
        if (it == connections.end()) continue;
        Connection& c = it->second;
        bool alive = true;
        const short hangup = POLLHUP | POLLERR;
        // A closing connection ends on hangup; otherwise Write below flushes it.
        if (c.closing)
          alive = !(fds[i].revents & hangup);
        else if (fds[i].revents & (POLLIN | hangup))
          alive = Read(ids[i], c, deliveries);
        // Write is also tried without POLLOUT when Read has just queued a refusal.
        if (alive && ((fds[i].revents & POLLOUT) || !c.out.empty())) alive = Write(c);
        if (!alive) {
          ::close(c.fd);
          connections.erase(it);
          // This comes after any messages read from the connection in this pass, so OnClosed is
          // always last.
          deliveries.push_back({ids[i], nullptr, {}, nullptr, true});
        }
      }
    }
    // Called outside the lock.
    if (!deliveries.empty()) deliver(std::move(deliveries));
  }
}

BridgeServer::BridgeServer(std::filesystem::path socket, UiThread& ui, BridgeHandler& handler)
    : path_(std::move(socket)), ui_(ui), handler_(handler) {}

BridgeServer::~BridgeServer() {
  Stop();
}

void BridgeServer::Start() {
  // A second Start does nothing while running.
  if (state_) return;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path needs a terminating zero, so the path must be strictly shorter; the zeroed addr
  // supplies it.
  if (path_.native().size() >= sizeof addr.sun_path)
    throw std::runtime_error("the socket path " + path_.string() + " is too long");
  std::memcpy(addr.sun_path, path_.c_str(), path_.native().size());
  bridge::SecureFolder(path_.parent_path());
  struct stat st {};
  // A name that accepts a connection is in use; an unused one is unlinked, but a directory is
  // refused.
  if (::lstat(path_.c_str(), &st) == 0) {
    if (int fd = bridge::ConnectToSocket(path_); fd >= 0) {
      ::close(fd);
      throw std::runtime_error("another Vellumtrace already listens on " + path_.string());
    }
    if (S_ISDIR(st.st_mode) || ::unlink(path_.c_str()) != 0)
      throw std::runtime_error("cannot replace " + path_.string());
  }
  auto state = std::make_shared<State>();
  state->listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (state->listener < 0) throw SystemError("cannot make a socket");
  // The error text is built before close, which could change errno.
  auto fail = [&](const std::string& what) {
    auto error = SystemError(what);
    ::close(state->listener);
    return error;
  };
  if (::bind(state->listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    throw fail("cannot listen on " + path_.string());
  // chmod comes before listen, so no peer can connect before the mode is 0600.
  if (::chmod(path_.c_str(), 0600) != 0 || ::listen(state->listener, 16) != 0 ||
      ::stat(path_.c_str(), &state->socket_stat) != 0 ||
      ::pipe2(state->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    auto error = fail("cannot listen on " + path_.string());
    ::unlink(path_.c_str());
    throw error;
  }
  {
    std::lock_guard lock(state_mutex_);
    state_ = state;
  }
  std::weak_ptr<State> weak = state;
  UiThread& ui = ui_;
  BridgeHandler* handler = &handler_;
  // Runs on the polling thread. Each posted task holds only a weak reference, so after Stop or
  // destruction of the State the rest of a batch is dropped.
  auto deliver = [weak, &ui, handler](std::vector<Delivery> deliveries) {
    ui.Post([weak, handler, deliveries = std::move(deliveries)]() mutable {
      for (Delivery& d : deliveries) {
        // Tested for each delivery, so a Stop caused by an earlier answer in the same batch stops
        // the rest.
        auto live = weak.lock();
        if (!live || live->stop) return;
        if (d.closed) {
          handler->OnClosed(d.connection);
          continue;
        }
        nlohmann::json answer;
        try {
          // Refused messages are answered without reaching the handler; an exception from the
          // handler becomes an error message.
          answer = d.error.empty() ? handler->OnMessage(d.connection, std::move(d.message))
                                   : bridge::ErrorMessage(d.error);
        } catch (const std::exception& e) {
          answer = bridge::ErrorMessage(e.what());
        }
        // "re" is attached to answers and refusals alike; a null answer sends nothing.
        answer = bridge::Answering(std::move(answer), d.re);
        if (!answer.is_null()) live->Queue(d.connection, answer);
      }
    });
  };
  thread_ = std::thread([state, deliver] { state->Loop(deliver); });
}

void BridgeServer::Stop() {
  if (!state_) return;
  // Stop and wake first so poll returns; join before closing, so the thread never polls a closed
  // descriptor.
  state_->stop = true;
  state_->Wake();
  if (thread_.joinable()) thread_.join();
  {
    // Closing under the mutex keeps Queue from writing to a pipe that is being closed.
    std::lock_guard lock(state_->mutex);
    for (auto& [id, c] : state_->connections) ::close(c.fd);
    state_->connections.clear();
    ::close(state_->listener);
    ::close(state_->wake[0]);
    ::close(state_->wake[1]);
  }
  // Only our own socket is removed: a later process may have taken the name since.
  struct stat st {};
  // Both device and inode must match the socket Start bound.
  if (::lstat(path_.c_str(), &st) == 0 && st.st_ino == state_->socket_stat.st_ino &&
      st.st_dev == state_->socket_stat.st_dev)
    ::unlink(path_.c_str());
  // Send copies state_ under this mutex, so once it is reset Send returns false.
  std::lock_guard lock(state_mutex_);
  state_.reset();
}

// The copy keeps the State alive for this call even if Stop resets state_ meanwhile.
bool BridgeServer::Send(int connection, const nlohmann::json& message) {
  std::shared_ptr<State> state;
  {
    std::lock_guard lock(state_mutex_);
    state = state_;
  }
  return state && !state->stop && state->Queue(connection, message);
}

}  // namespace vt::shell
