#pragma once
// What the side panel of the user's browser asks of the running process, answered exactly as the
// display server answers the display: the whole state, the input, and the stream of changes
// (each event after the one the panel names, as {"type":"event","seq","event"}). The connection
// also hears the privacy settings (the hosts never recorded, the pause) in its "hello" and
// whenever they change.
//
// Threads: everything on the UI thread except the forwarding of events, which runs on a thread
// per subscribed connection and sends through the bridge server (Send is thread-safe).
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/event_hub.h"
#include "shell/ui_thread.h"

namespace vt::shell {

class Shell;

class BridgePanel {
 public:
  // Sends a message to a connection; false once it is gone. Called on any thread.
  using Send = std::function<bool(int connection, const nlohmann::json& message)>;

  BridgePanel(Shell& shell, EventHub& hub, UiThread& ui, std::string version, Send send);
  ~BridgePanel();
  BridgePanel(const BridgePanel&) = delete;
  BridgePanel& operator=(const BridgePanel&) = delete;

  // A message came from `connection`: it is told of privacy changes from now on.
  void Heard(int connection) { connections_.insert(connection); }
  // Answers "hello", "ping", "state", "input", "events", "mirror" and "mirror-page"; null for
  // any other type. Throws std::exception for a refused input (the bridge answers it as an error).
  nlohmann::json Answer(int connection, const nlohmann::json& message);
  // The connection ended: its events stop.
  void Closed(int connection);
  // Ends every forwarding and waits for the threads. Idempotent.
  void Stop();

  // The privacy settings as the extension hears them: {"neverRecord":[...],"paused":bool}.
  static nlohmann::json PrivacyJson();

 private:
  struct Stream {
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::thread thread;
  };
  void Subscribe(int connection, std::uint64_t since);
  void PrivacyMayHaveChanged();

  Shell& shell_;
  EventHub& hub_;
  UiThread& ui_;
  std::string version_;
  Send send_;
  std::map<int, std::unique_ptr<Stream>> streams_;
  std::vector<std::unique_ptr<Stream>> ended_;  // stopped, joined once they are done
  std::set<int> connections_;                   // every connection that spoke, told of privacy
  nlohmann::json privacy_;                      // what they were last told
  int registry_observer_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vt::shell
