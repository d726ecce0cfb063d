#pragma once
// The running process's end of the browser bridge: a Unix socket (mode 0600 in a 0700 folder)
// that only this user can open, read on a thread of its own. Every message is checked there
// (size, JSON, type and fields, see bridge_protocol.h): a refused one is answered with an error,
// and the connection is closed only when the stream cannot go on (a message above the size limit:
// refused at once). Sound messages are posted to the UI thread, where the handler answers them;
// the answers, refusals included, keep the order of the messages, and each carries the "re" of
// the message it answers. Nothing above bridge::kMaxMessage is sent: such an answer becomes an
// error saying so.
//
// Threads: Start, Stop and the handler on the UI thread; Send on any thread.
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "shell/ui_thread.h"

namespace vt::shell {

class BridgeHandler {
 public:
  virtual ~BridgeHandler() = default;
  // One checked message of connection `connection` (the handler may take it apart); answers what
  // to send back (null: nothing).
  virtual nlohmann::json OnMessage(int connection, nlohmann::json message) = 0;
  // The connection has ended; nothing more is sent to it.
  virtual void OnClosed(int connection) { (void)connection; }
};

class BridgeServer {
 public:
  // The handler must outlive the server.
  BridgeServer(std::filesystem::path socket, UiThread& ui, BridgeHandler& handler);
  ~BridgeServer();
  BridgeServer(const BridgeServer&) = delete;
  BridgeServer& operator=(const BridgeServer&) = delete;

  // Makes the folder private, takes the place of a socket nobody listens on any more and starts
  // listening. Throws std::runtime_error when another process listens there or the folder is not
  // this user's own.
  void Start();
  // Closes every connection and the socket, removes it and waits for the thread. Idempotent;
  // tasks already posted to the UI thread no longer reach the handler.
  void Stop();

  // Queues `message` for `connection`; false when that connection is gone or the server stopped.
  bool Send(int connection, const nlohmann::json& message);

  const std::filesystem::path& SocketPath() const { return path_; }

  struct State;  // shared with the thread and with the posted tasks

 private:
  std::filesystem::path path_;
  UiThread& ui_;
  BridgeHandler& handler_;
  std::mutex state_mutex_;  // guards state_ for Send
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace vt::shell
