#include "shell/bridge_panel.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "config/myRegistry.h"
#include "platform/registry/registry.h"
#include "shell/bridge_protocol.h"
#include "shell/shell.h"
#include "storage/Privacy.h"

namespace vt::shell {
using nlohmann::json;

namespace {
// How long a forwarding thread waits for events before it looks whether it is to stop.
constexpr auto kStreamWait = std::chrono::milliseconds(200);
}  // namespace

BridgePanel::BridgePanel(Shell& shell, EventHub& hub, UiThread& ui, std::string version, Send send)
    : shell_(shell), hub_(hub), ui_(ui), version_(std::move(version)), send_(std::move(send)) {
  privacy_ = PrivacyJson();
  // The settings dialog and the band's menu write the privacy settings to the registry; the
  // observer runs on the writing thread, so the reading is posted.
  std::weak_ptr<bool> alive = alive_;
  registry_observer_ =
      registry::DefaultStore().AddChangeObserver([this, alive](registry::Hive hive) {
        if (hive != registry::HKEY_CURRENT_USER || alive.expired()) return;
        ui_.Post([this, alive] {
          if (!alive.expired()) PrivacyMayHaveChanged();
        });
      });
}

BridgePanel::~BridgePanel() {
  Stop();
}

void BridgePanel::Stop() {
  if (registry_observer_) registry::DefaultStore().RemoveChangeObserver(registry_observer_);
  registry_observer_ = 0;
  alive_.reset();
  for (auto& [connection, stream] : streams_) ended_.push_back(std::move(stream));
  streams_.clear();
  for (auto& stream : ended_) stream->stop = true;
  for (auto& stream : ended_)
    if (stream->thread.joinable()) stream->thread.join();
  ended_.clear();
}

json BridgePanel::PrivacyJson() {
  // Read again from the settings: no band may have loaded them yet in this process.
  try {
    TmyRegistry settings;
    LoadPrivacySettings(settings);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vellumtrace: the privacy settings could not be read: %s\n", e.what());
  }
  return {{"neverRecord", NeverRecordPatterns()}, {"paused", RecordingPaused()}};
}

void BridgePanel::PrivacyMayHaveChanged() {
  json now = PrivacyJson();
  if (now == privacy_) return;
  privacy_ = now;
  json message = now;
  message["type"] = "privacy";
  for (int connection : connections_) send_(connection, message);
}

json BridgePanel::Answer(int connection, const json& message) {
  Heard(connection);
  const std::string& type = message.at("type").get_ref<const std::string&>();
  if (type == "hello") {
    json answer = bridge::BasicAnswer(message, version_);
    privacy_ = PrivacyJson();
    answer.update(privacy_);
    return answer;
  }
  if (type == "state") return {{"type", "state"}, {"state", json::parse(shell_.StateJson())}};
  if (type == "input")
    return {{"type", "answer"},
            {"answer", json::parse(shell_.HandleInput(message.at("input").dump()))}};
  if (type == "mirror") {
    const int browser = message.at("browser").get<int>();
    auto address = shell_.MirrorAddress(browser);
    if (!address)
      return bridge::ErrorMessage("No browser " + std::to_string(browser) + " to mirror");
    return {{"type", "mirror"}, {"address", *address}};
  }
  if (type == "mirror-page") {
    // The mirror itself, for a page of the extension that draws it in a frame of its own origin
    // (so that it can hear the mouse there, as the display does).
    const int browser = message.at("browser").get<int>();
    auto html = shell_.MirrorHtml(browser);
    if (!html) return bridge::ErrorMessage("No browser " + std::to_string(browser) + " to mirror");
    return {{"type", "mirror-page"}, {"html", std::move(*html)}};
  }
  if (type == "events") {
    const auto since = message.at("since").get<std::uint64_t>();
    Subscribe(connection, since);
    // Only a request that waits for its answer gets one.
    return message.contains("re") ? json{{"type", "events"}, {"since", since}} : json();
  }
  return bridge::BasicAnswer(message, version_);
}

void BridgePanel::Subscribe(int connection, std::uint64_t since) {
  // A connection has one stream: asking again starts it over from `since`.
  if (auto it = streams_.find(connection); it != streams_.end()) {
    it->second->stop = true;
    ended_.push_back(std::move(it->second));
    streams_.erase(it);
  }
  // Streams that ended are joined here, so that their threads do not pile up.
  std::erase_if(ended_, [](const std::unique_ptr<Stream>& stream) {
    if (!stream->done) return false;
    stream->thread.join();
    return true;
  });
  auto stream = std::make_unique<Stream>();
  Stream* s = stream.get();
  s->thread = std::thread([this, s, connection, since] {
    std::uint64_t cursor = since;
    while (!s->stop && !hub_.Closed()) {
      for (const HubEvent& e : hub_.WaitAfter(cursor, kStreamWait)) {
        if (s->stop) break;
        json event = json::parse(e.json, nullptr, /*allow_exceptions=*/false);
        if (!send_(connection, {{"type", "event"}, {"seq", e.seq}, {"event", std::move(event)}})) {
          s->stop = true;
          break;
        }
        cursor = e.seq;
      }
    }
    s->done = true;
  });
  streams_[connection] = std::move(stream);
}

void BridgePanel::Closed(int connection) {
  connections_.erase(connection);
  auto it = streams_.find(connection);
  if (it == streams_.end()) return;
  it->second->stop = true;
  ended_.push_back(std::move(it->second));
  streams_.erase(it);
}

}  // namespace vt::shell
