/*
 * Serves the display over HTTP on 127.0.0.1. A body gate and a pre-routing handler send every
 * request through the AccessGuard before the routes for the API, mirrors, program files and the
 * web folder see it. Handlers run on the server's threads and reach the backend only through
 * UiThread::Run, copying results out of the lambda. Start creates the guard, hands the backend its
 * mirror links and registers the routes before the listener thread starts, because the handlers
 * dereference guard_. Stop closes the event hub first, then shuts down the server and joins the
 * listener.
 */
#include "shell/display_server.h"

#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "shell/bounded_server.h"
#include "shell/bridge_wire.h"
#include "shell/served_files.h"

#ifndef VT_WEB_SOURCE_DIR
// An empty fallback makes the source-tree candidate an empty path, which HasFile rejects.
#define VT_WEB_SOURCE_DIR ""
#endif
#ifndef VT_EXTENSION_SOURCE_DIR
#define VT_EXTENSION_SOURCE_DIR ""
#endif

namespace vt::shell {
namespace fs = std::filesystem;
namespace {

// Number of consecutive ports Start tries when next_free_port is set.
constexpr int kPortsTried = 100;
// How long one event-stream call waits for events before it sends an idle comment instead.
constexpr auto kStreamWait = std::chrono::seconds(15);

// The display itself: its own scripts only; pictures of pages from anywhere.
constexpr const char* kDisplayPolicy =
    "default-src 'self'; script-src 'self'; connect-src 'self'; frame-src 'self'; "
    "img-src * data: blob:; style-src 'self' 'unsafe-inline'; font-src * data:; "
    "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'self'";
// A mirrored page: its look loads as on the web, but none of its scripts, plug-ins or forms run,
// and it embeds nothing but other mirrors. Besides the display, the extension's pages show it
// (Firefox gives each installation of an extension an origin of its own, hence the bare scheme).
const std::string& MirrorPolicy() {
  // Built once on first use, since it joins a string constant with the extension id.
  static const std::string policy =
      "default-src * data: blob:; script-src 'none'; object-src 'none'; form-action 'none'; "
      "frame-src 'self'; child-src 'self'; worker-src 'none'; style-src * data: 'unsafe-inline'; "
      "frame-ancestors 'self' chrome-extension://" +
      std::string(bridge::kChromiumExtensionId) + " moz-extension:";
  return policy;
}
// Files of the program and cache folders: shown, never run.
constexpr const char* kFilePolicy =
    "default-src 'none'; img-src * data:; style-src * 'unsafe-inline'; sandbox";

std::optional<std::string> ReadWholeFile(const fs::path& file) {
  // Binary mode keeps the served bytes unaltered. nullopt means the file could not be opened.
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void SendText(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text, "text/plain; charset=utf-8");
}

void SendFile(httplib::Response& res, const fs::path& file, const char* policy) {
  auto body = ReadWholeFile(file);
  // A file that cannot be read answers 404, without the policy headers.
  if (!body) return SendText(res, 404, "Not found\n");
  res.set_header("Content-Security-Policy", policy);
  res.set_header("Cache-Control", "no-cache");
  res.set_content(std::move(*body), ContentTypeOf(file).c_str());
}

// The answer to a request the guard does not let through; nullopt for one it does.
std::optional<Refusal> RefusalOf(Access access) {
  switch (access) {
    case Access::kBadHost:
      return Refusal{421, "Misdirected Request",
                     "This server answers only as 127.0.0.1 or localhost.\n"};
    case Access::kBadOrigin:
      return Refusal{403, "Forbidden", "Requests from other sites are refused.\n"};
    case Access::kNoToken:
      return Refusal{401, "Unauthorized", "Open the address that 'vellumtrace run' printed.\n"};
    case Access::kAllowed:
      break;
  }
  return std::nullopt;
}

bool HasFile(const fs::path& dir, const char* file) {
  std::error_code ec;
  // An empty folder would make dir / file a relative name looked up in the current directory, so
  // it is rejected first. Filesystem errors count as absent.
  return !dir.empty() && fs::is_regular_file(dir / file, ec);
}

fs::path ExecutableDir() {
  std::error_code ec;
  // The link /proc/self/exe names the running executable. If it cannot be read the result is
  // empty, and the candidates built from it become relative names.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

// A folder shipped with the program: $`env`, then `name` beside the executable and in
// ../share/vellumtrace, then the source tree's; the first that holds `marker`.
fs::path FindShippedDir(const char* env, const char* name, const char* marker,
                        const fs::path& source) {
  // The environment folder wins only when it holds the marker, and it is returned as given, not
  // made canonical.
  if (const char* dir = std::getenv(env); dir && HasFile(dir, marker)) return dir;
  fs::path exe_dir = ExecutableDir();
  for (const fs::path& candidate :
       {exe_dir / name, exe_dir / ".." / "share" / "vellumtrace" / name, source}) {
    if (HasFile(candidate, marker)) {
      std::error_code ec;
      // Canonical form resolves the ".." of the share candidate. If that fails, the candidate is
      // used as it stands.
      fs::path real = fs::canonical(candidate, ec);
      return ec ? candidate : real;
    }
  }
  return {};
}

}  // namespace

fs::path FindWebDir() {
  return FindShippedDir("VT_WEB_DIR", "web", "index.html", VT_WEB_SOURCE_DIR);
}

fs::path FindExtensionDir() {
  return FindShippedDir("VT_EXTENSION_DIR", "extension", "manifest.json", VT_EXTENSION_SOURCE_DIR);
}

DisplayServer::DisplayServer(ServerOptions options, UiThread& ui, DisplayBackend& backend,
                             EventHub& hub)
    : options_(std::move(options)),
      ui_(ui),
      backend_(backend),
      hub_(hub),
      server_(std::make_unique<BoundedServer>()) {
  // An empty token in the options is replaced here, so Token() is never empty before Start.
  if (options_.token.empty()) options_.token = MakeToken();
}

DisplayServer::~DisplayServer() {
  Stop();
}

std::string DisplayServer::MirrorPath(int browser_id) {
  std::string resource = "mirror/" + std::to_string(browser_id);
  // The grant is made for "mirror/N", the same name the pre-routing handler builds by dropping the
  // leading slash of "/mirror/N". The link therefore opens that one mirror without the token.
  return "/" + resource + "?grant=" + guard_->grants().For(resource);
}

std::string DisplayServer::Address() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + Token();
}

int DisplayServer::Start() {
  if (options_.web_dir.empty()) options_.web_dir = FindWebDir();
  server_->set_keep_alive_timeout(BoundedServer::kIdleSeconds);
  server_->set_keep_alive_max_count(BoundedServer::kMaxRequestsPerConnection);
  server_->set_payload_max_length(BoundedServer::kMaxBodyBytes);
  // With next_free_port set, ports options_.port through options_.port+99 are tried in order,
  // stopping past 65535. Otherwise only options_.port is tried. Example: if 8470 is taken and 8471
  // is free, port_ becomes 8471.
  int tries = options_.next_free_port ? kPortsTried : 1;
  for (int i = 0; i < tries && port_ == 0; ++i) {
    int candidate = options_.port + i;
    if (candidate > 65535) break;
    if (server_->BindTo("127.0.0.1", candidate)) port_ = candidate;
  }
  if (port_ == 0)
    throw std::runtime_error("cannot listen on 127.0.0.1 port " + std::to_string(options_.port) +
                             (tries > 1 ? " or the ports after it" : ""));
  // The guard can only be made now because it needs the bound port. The gate and every handler
  // below use it.
  guard_.emplace(options_.token, port_);
  // Only the display's own inputs bring a body, and they carry the token: any other body is
  // refused before a byte of it is read.
  server_->SetBodyGate([this](const RequestHead& head) -> std::optional<Refusal> {
    Access access = guard_->Check(head.path, head.Header("Host"), head.Header("Origin"),
                                  head.Header(kTokenHeader));
    // A public path is reachable without the token, so a body sent to one is refused even when the
    // check passes.
    if (access == Access::kAllowed && AccessGuard::IsPublicPath(head.path))
      return Refusal{405, "Method Not Allowed", "This address takes no request body.\n"};
    return RefusalOf(access);
  });
  MirrorLinks links;
  // origin is captured by value, so each link function keeps the port bound by this Start.
  const std::string origin = "http://127.0.0.1:" + std::to_string(port_);
  links.mirror = [this, origin](int browser_id) { return origin + MirrorPath(browser_id); };
  links.file = [this, origin](const std::string& path) {
    return origin + "/file?path=" + PercentEncode(path) +
           "&grant=" + guard_->grants().For("file:" + path);
  };
  // Handed over before Routes and the listener, so the backend has its links before any request is
  // served.
  backend_.SetMirrorLinks(std::move(links));
  Routes();
  listener_ = std::thread([this] { server_->Listen(); });
  // Return only once the accept loop runs: a stop() that came before it would be lost, and the
  // listener would then never end.
  for (int waited_ms = 0; !server_->Listening() && waited_ms < 10000; ++waited_ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return port_;
}

void DisplayServer::Stop() {
  // Closing the hub first lets event-stream providers see Closed() and finish, so open streams end
  // before Shutdown and the join.
  hub_.Close();
  if (server_) server_->Shutdown();
  // The joinable check keeps a second Stop, or a Stop without Start, from joining twice.
  if (listener_.joinable()) listener_.join();
}

void DisplayServer::Routes() {
  httplib::Server& s = *server_;

  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // What an address without the token may open: one mirror or one file, by its grant.
    std::string resource;
    if (req.path.rfind("/mirror/", 0) == 0) resource = req.path.substr(1);
    // A file request is named "file:" plus its path parameter, the same name links.file makes its
    // grant for.
    if (req.path == "/file") resource = "file:" + req.get_param_value("path");
    Access access =
        guard_->Check(req.path, req.get_header_value("Host"), req.get_header_value("Origin"),
                      req.get_header_value(kTokenHeader), resource, req.get_param_value("grant"));
    // Set before the check, so refusals carry these headers too.
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("X-Content-Type-Options", "nosniff");
    if (auto refusal = RefusalOf(access)) {
      SendText(res, refusal->status, refusal->text);
      // Handled stops routing, so no handler below sees a refused request.
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  // The address of a mirror, for the display's page view.
  s.Get(R"(/api/mirror/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
    int id = std::atoi(req.matches[1].str().c_str());
    res.set_header("Cache-Control", "no-store");
    res.set_content(nlohmann::json{{"address", MirrorPath(id)}}.dump(), "application/json");
  });

  s.Get("/api/state", [this](const httplib::Request&, httplib::Response& res) {
    std::string state;
    // The backend is read only on the UI thread, and the result is copied out through the captured
    // reference.
    ui_.Run([&] { state = backend_.StateJson(); });
    res.set_header("Cache-Control", "no-store");
    res.set_content(state, "application/json");
  });

  s.Post("/api/input", [this](const httplib::Request& req, httplib::Response& res) {
    std::string answer;
    try {
      // An exception coming out of ui_.Run is answered as 400, with its message in a JSON error
      // field.
      ui_.Run([&] { answer = backend_.HandleInput(req.body); });
    } catch (const std::exception& e) {
      res.status = 400;
      res.set_content(nlohmann::json{{"error", e.what()}}.dump(), "application/json");
      return;
    }
    res.set_header("Cache-Control", "no-store");
    res.set_content(answer, "application/json");
  });

  s.Get("/api/events", [this](const httplib::Request& req, httplib::Response& res) {
    uint64_t since = 0;
    if (req.has_param("since"))
      since = std::strtoull(req.get_param_value("since").c_str(), nullptr, 10);
    // Last-Event-ID, which a reconnecting event source sends, overrides the since parameter. Text
    // that is not a number gives strtoull's 0.
    if (auto last = req.get_header_value("Last-Event-ID"); !last.empty())
      since = std::strtoull(last.c_str(), nullptr, 10);
    res.set_header("Cache-Control", "no-store");
    // Asks proxies such as nginx not to buffer the stream.
    res.set_header("X-Accel-Buffering", "no");
    // Shared by the provider's repeated calls, the cursor holds the sequence number of the last
    // event sent.
    auto cursor = std::make_shared<uint64_t>(since);
    res.set_chunked_content_provider(
        "text/event-stream", [this, cursor](size_t, httplib::DataSink& sink) {
          // Returning false after done() ends the chunked response.
          if (hub_.Closed() || !sink.is_writable()) {
            sink.done();
            return false;
          }
          // Blocks up to kStreamWait for events after the cursor. An empty result on an open hub
          // becomes a comment line, which event sources ignore.
          auto events = hub_.WaitAfter(*cursor, std::chrono::milliseconds(kStreamWait));
          std::string chunk;
          if (events.empty()) {
            if (hub_.Closed()) {
              sink.done();
              return false;
            }
            chunk = ": idle\n\n";
          }
          for (const auto& e : events) {
            // An event with seq 7 becomes "id: 7", a data line with its JSON and a blank line. The
            // id lets a reconnect resume after it.
            chunk += "id: " + std::to_string(e.seq) + "\ndata: " + e.json + "\n\n";
            *cursor = e.seq;
          }
          // A failed write returns false and ends the stream.
          return sink.write(chunk.data(), chunk.size());
        });
  });

  s.Get(R"(/mirror/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
    int id = std::atoi(req.matches[1].str().c_str());
    std::optional<std::string> html;
    ui_.Run([&] { html = backend_.MirrorHtml(id); });
    if (!html) return SendText(res, 404, "No such page\n");
    res.set_header("Content-Security-Policy", MirrorPolicy());
    res.set_header("Cache-Control", "no-store");
    res.set_content(std::move(*html), "text/html; charset=utf-8");
  });

  s.Get("/file", [this](const httplib::Request& req, httplib::Response& res) {
    ProgramFolders folders;
    std::vector<fs::path> files;
    // Both lists are fetched in one UI-thread call, so they describe the same moment.
    ui_.Run([&] {
      folders = backend_.ServedFolders();
      files = backend_.ServedFiles();
    });
    std::optional<fs::path> file;
    if (req.has_param("path")) {
      const fs::path path = req.get_param_value("path");
      // The program and cache folders are tried first, then the single named files. A request with
      // no path, or one that neither resolves, gets 404.
      file = ResolveProgramFile(path, folders);
      if (!file) file = ResolveNamedFile(path, files);
    }
    if (!file) return SendText(res, 404, "Not found\n");
    // kFilePolicy sandboxes the file and allows no scripts, so served files are only shown.
    SendFile(res, *file, kFilePolicy);
  });

  if (options_.debug_routes) {
    auto debug = [this](const httplib::Request& req, httplib::Response& res) {
      std::string answer;
      // A POST passes its argument as the body and a GET as the q parameter.
      std::string body = req.method == "POST" ? req.body : req.get_param_value("q");
      ui_.Run([&] { answer = backend_.Debug(req.matches[1].str(), body); });
      res.set_header("Cache-Control", "no-store");
      res.set_content(answer, "application/json");
    };
    s.Get(R"(/api/debug/([a-z_-]+))", debug);
    s.Post(R"(/api/debug/([a-z_-]+))", debug);
  }

  // Registered last, since it matches every path and the more specific routes above must come
  // first.
  s.Get(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
    std::string relative = req.matches[1].str();
    // A bare "/" serves index.html.
    if (relative.empty()) relative = "index.html";
    auto file = ResolveUnder(options_.web_dir, relative);
    // A path that ResolveUnder does not resolve under the web folder answers 404.
    if (!file) return SendText(res, 404, "Not found\n");
    SendFile(res, *file, kDisplayPolicy);
  });
}

}  // namespace vt::shell
