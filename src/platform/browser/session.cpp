/*
 * Routes each page load by address scheme and reports it back on the UI thread. Load returns a
 * Dispatcher at once and does its work in a posted task. That task checks MayLoad, tries the
 * registered namespace handlers newest first, then fetches http and https on the fetch pool, reads
 * file: on the fetch pool, and answers about: and unknown schemes itself. Every request derives
 * from RequestBase, which calls the caller's `done` at most once and never after Cancel. Network
 * threads hand results back through CompleteLater. The session is one process-wide object.
 */
#include "platform/browser/session.h"

#include "platform/browser/mshtml.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <exception>
#include <filesystem>

#include "platform/browser/network_threads.h"
#include "platform/browser/url.h"
#include "platform/browser/url_cache.h"

namespace vt::browser {
namespace {

// Lowercases byte by byte in the C locale sense. The unsigned char cast keeps bytes above 127 from
// reaching tolower as negative values.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Only the success paths set `ok`, so every result built here stays a failure whatever its status.
LoadResult Failure(const std::string& url, std::string error, long status = 0) {
  LoadResult r;
  r.url = url;
  r.error = std::move(error);
  r.status = status;
  return r;
}

constexpr const char* kNoThread = "The page could not be loaded: no thread was free to fetch it.";

std::string FetchFailed(const std::exception& e) {
  return std::string("The page could not be loaded: ") + e.what();
}

// Completion bookkeeping shared by every kind of request. UI thread only.
class RequestBase : public LoadRequest, public std::enable_shared_from_this<RequestBase> {
 public:
  // One request with one `done` callback. The `finished_` flag is the single gate that makes
  // completion and cancellation exclusive.
  RequestBase(std::string url, std::function<void(LoadResult)> done)
      : url_(std::move(url)), done_(std::move(done)) {}

  // Marking the request finished here makes any Complete that arrives later do nothing, including
  // one already queued by CompleteLater. OnCancel then lets the subclass stop its own work.
  void Cancel() override {
    if (finished_) return;
    finished_ = true;
    done_ = nullptr;
    OnCancel();
  }

  const std::string& url() const { return url_; }
  bool finished() const { return finished_; }

 protected:
  // `done` is moved out and cleared before it is called. A callback that re-enters, for example by
  // cancelling, finds the request finished and nothing left to call.
  void Complete(LoadResult result) {
    if (finished_) return;
    finished_ = true;
    auto done = std::move(done_);
    done_ = nullptr;
    if (done) done(std::move(result));
  }
  // Used from network threads. The captured shared pointer keeps the request alive until the UI
  // task runs, and Complete there drops the result if Cancel came first. The request must be owned
  // by a shared_ptr, or shared_from_this throws.
  void CompleteLater(LoadResult result) {
    detail::PostToUi([self = shared_from_this(), result = std::move(result)]() mutable {
      self->Complete(std::move(result));
    });
  }
  virtual void OnCancel() {}

 private:
  std::string url_;
  std::function<void(LoadResult)> done_;
  bool finished_ = false;
};

// The type comes only from the lowercased extension. "/a/Index.HTM" gives ".htm" and so text/html,
// while "/a/README" has no extension and gives text/plain.
std::string MediaTypeOfPath(const std::filesystem::path& path) {
  std::string ext = Lower(path.extension().string());
  if (ext == ".html" || ext == ".htm" || ext == ".xhtml" || ext == ".xht" || ext == ".shtml") {
    return "text/html";
  }
  if (ext == ".png") return "image/png";
  if (ext == ".gif") return "image/gif";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".css") return "text/css";
  // Whatever else a file holds, it is shown as it is, never read as a page.
  return "text/plain";
}

// The kernel's and the devices' folders: their files are views of the running system (the open
// files of this very process among them), never documents.
bool InSystemFolder(const std::filesystem::path& absolute) {
  // Normalising first means "/a/../proc/self" is tested as "/proc/self". The separator check
  // matches "/dev" and "/dev/null" but not "/devices".
  const std::string p = absolute.lexically_normal().string();
  for (std::string_view root : {"/proc", "/sys", "/dev"}) {
    if (p.starts_with(root) && (p.size() == root.size() || p[root.size()] == '/')) return true;
  }
  return false;
}

// Local files, read on a network thread (a page may be large, a disk slow). Only regular files
// are read, links resolved first, so that no address reaches a device, a pipe or the kernel's
// views of the process.
LoadResult LoadFile(const std::string& url, std::size_t max_bytes) {
  // Only absolute paths go on. A relative path, or an address FilePathFromUrl rejects, fails here.
  auto path = FilePathFromUrl(url);
  if (!path || path->empty() || path->front() != '/') {
    return Failure(url, "The address is not a valid local file address.");
  }
  const std::string kSystem = "The address names a system file, which is never shown: ";
  std::filesystem::path requested(*path);
  // The requested path is tested before links are resolved, and the resolved one afterwards. A
  // link placed elsewhere that points into /proc is caught by the second test.
  if (InSystemFolder(requested)) return Failure(url, kSystem + *path);
  std::error_code ec;
  // canonical fails for a missing file or a dangling link, and both are reported as not found.
  std::filesystem::path real = std::filesystem::canonical(requested, ec);
  if (ec) return Failure(url, "The file could not be found: " + *path);
  if (InSystemFolder(real)) return Failure(url, kSystem + *path);
  if (std::filesystem::is_directory(real, ec)) {
    return Failure(url, "The address names a folder, not a file: " + *path);
  }
  // Non-blocking, so that a pipe put in the file's place cannot hold the thread.
  int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return Failure(url, "The file could not be read: " + *path);
  struct stat st {};
  // fstat checks the very descriptor that was opened, so the regular-file test applies to what
  // will actually be read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Failure(url, "The address names a special file, which is never shown: " + *path);
  }
  // This is an early refusal by the stated size. The loop below checks again because a file can
  // grow while it is read.
  if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) {
    ::close(fd);
    return Failure(url, "The file is larger than " + std::to_string(max_bytes) + " bytes.");
  }
  std::string body;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A read cut short by a signal is retried. Other errors end the load.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return Failure(url, "The file could not be read: " + *path);
    }
    if (n == 0) break;
    body.append(buffer, static_cast<std::size_t>(n));
    // The limit is checked after each append. With a limit of 100, a file that grows to 101 bytes
    // during the read fails here.
    if (body.size() > max_bytes) {
      ::close(fd);
      return Failure(url, "The file is larger than " + std::to_string(max_bytes) + " bytes.");
    }
  }
  ::close(fd);
  LoadResult r;
  r.ok = true;
  r.url = url;
  r.body = std::move(body);
  // By the name of the file itself: a link named .html does not make a database a page.
  r.content_type = MediaTypeOfPath(real);
  return r;
}

// Status line reason of a header text ("HTTP/1.1 404 Not Found" -> "404 Not Found").
std::string StatusOf(const std::string& header_text, long status) {
  // Without a '\r', find yields npos and the whole text is the line. "HTTP/1.1 404 Not
  // Found\r\n..." splits at the first space into "404 Not Found". A line not starting with HTTP/
  // falls back to the number alone, for example "404".
  auto end = header_text.find('\r');
  std::string line = header_text.substr(0, end);
  auto space = line.find(' ');
  if (space != std::string::npos && line.starts_with("HTTP/")) return line.substr(space + 1);
  return std::to_string(status);
}

class HttpRequest final : public RequestBase {
 public:
  using RequestBase::RequestBase;

  // The job holds `self`, so the request outlives its caller's reference until the fetch ends. The
  // same `cancel_` flag is given to the pool, which sets it at shutdown, and to the work, which
  // reads it.
  void Begin(const FetchLimits& limits, UrlCache* cache) {
    auto self = std::static_pointer_cast<HttpRequest>(shared_from_this());
    const bool queued =
        detail::RunOnNetworkThread(cancel_, [self, limits, cache, cancel = cancel_] {
          try {
            self->Fetch(limits, cache, *cancel);
          } catch (const std::exception& e) {
            // An exception is reported only while the load is still wanted. A cancelled request
            // posts nothing.
            if (!cancel->load()) self->CompleteLater(Failure(self->url(), FetchFailed(e)));
          }
        });
    // Begin runs inside Load's posted UI task, so this synchronous failure still reaches `done`
    // from the UI loop.
    if (!queued) Complete(Failure(url(), kNoThread));
  }

 private:
  // On a network thread.
  void Fetch(const FetchLimits& limits, UrlCache* cache, const std::atomic<bool>& cancel) {
    FetchResult f = FetchHttp(url(), limits, cancel);
    // Returning without completing leaves `done` uncalled. A cancelled request has already cleared
    // it, and at shutdown nothing is posted to a loop that is going away.
    if (cancel.load()) return;  // stopped, or the process is shutting down
    LoadResult r;
    r.url = f.final_url;
    r.status = f.status;
    if (!f.ok) {
      r.error = f.error;
    } else if (f.status >= 400) {
      r.error = "The server answered " + StatusOf(f.header_text, f.status) + ".";
    } else {
      r.ok = true;
      r.content_type = f.content_type;
      // The charset is appended to the type, for example "text/html; charset=utf-8".
      if (!f.charset.empty()) r.content_type += "; charset=" + f.charset;
      // Only 2xx answers are cached, stored under the address reached after redirects.
      if (cache && f.status >= 200 && f.status < 300) {
        try {
          cache->Store(f.final_url, f.header_text, f.body);
        } catch (const std::exception&) {
          // A full or read-only cache folder does not stop the page from showing.
        }
      }
      r.body = std::move(f.body);
    }
    CompleteLater(std::move(r));
  }

  // The flag is seen by the pool, which skips a job not yet started, and by Fetch once FetchHttp
  // returns.
  void OnCancel() override { cancel_->store(true); }
  std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
};

class ProtocolRequest;

// The sink and bind information a namespace handler talks to. It forwards to its request
// until the request lets go of it (a handler may keep the sink longer than the request).
class ProtocolSink final
    : public com::ComObjectUncounted<IInternetProtocolSink, IInternetBindInfo> {
 public:
  // The sink holds a raw, non-owning pointer. Release detaches it, so calls the handler makes
  // later go nowhere.
  explicit ProtocolSink(ProtocolRequest* request) : request_(request) {}
  void Detach() { request_ = nullptr; }

  HRESULT Switch(PROTOCOLDATA* data) override;
  HRESULT ReportProgress(ULONG status, const char* text) override;
  HRESULT ReportData(DWORD flags, ULONG progress, ULONG progress_max) override;
  HRESULT ReportResult(HRESULT result, DWORD error, const char* text) override;
  HRESULT GetBindInfo(DWORD* grfBINDF, BINDINFO* bindinfo) override;
  HRESULT GetBindString(ULONG type, std::vector<std::string>* strings, ULONG max,
                        ULONG* fetched) override;

 private:
  ProtocolRequest* request_;
};

// One request served by a registered namespace handler.
class ProtocolRequest final : public RequestBase {
 public:
  ProtocolRequest(std::string url, std::function<void(LoadResult)> done, std::size_t max_bytes)
      : RequestBase(std::move(url), std::move(done)), max_bytes_(max_bytes) {}
  ~ProtocolRequest() override { Release(); }

  // Starts the handler; false when it hands the request back to the default protocols.
  bool Begin(com::IClassFactory* factory) {
    // A factory that fails, or succeeds without giving an object, counts as declining, and the
    // dispatcher tries the next handler.
    if (com::FAILED(
            factory->CreateInstance(nullptr, IInternetProtocol::kIid, protocol_.put_void())) ||
        !protocol_) {
      protocol_ = nullptr;
      return false;
    }
    sink_ = com::MakeCom<ProtocolSink>(this);
    in_start_ = true;
    HRESULT hr;
    try {
      // A handler that throws is treated as having returned E_FAIL.
      hr = protocol_->Start(url().c_str(), sink_.get(), sink_.get(), PI_FORCE_ASYNC, 0);
    } catch (...) {
      hr = com::E_FAIL;
    }
    in_start_ = false;
    // The sink is detached so that anything the declining handler calls later is ignored.
    // Returning false sends the load on to the next registration or to the default protocols.
    if (hr == com::INET_E_USE_DEFAULT_PROTOCOLHANDLER) {
      // The handler declined: it gets no Terminate, only its last release.
      protocol_ = nullptr;
      sink_->Detach();
      sink_ = nullptr;
      return false;
    }
    // OnCancel skipped the handler while Start ran, so the handler is terminated here. True stops
    // the dispatcher from trying further handlers.
    if (finished()) {  // stopped while the handler was starting
      Release();
      return true;
    }
    if (com::FAILED(hr)) {
      Finish(Failure(url(), "The page could not be loaded (" + com::HresultText(hr) + ")."));
      return true;
    }
    if (result_reported_ || data_available_) ScheduleDrain();
    return true;
  }

  // The handler's Switch may come from any thread. Continue is called later on the UI thread, and
  // only while the handler is still held and the request unfinished.
  void OnSwitch(const PROTOCOLDATA& data) {
    auto self = std::static_pointer_cast<ProtocolRequest>(shared_from_this());
    detail::PostToUi([self, data]() mutable {
      if (self->protocol_ && !self->finished()) {
        PROTOCOLDATA copy = data;
        self->protocol_->Continue(&copy);
      }
    });
  }
  // Only the media type and the redirect target are kept. Other statuses, and any status without
  // text, are ignored.
  void OnProgress(ULONG status, const char* text) {
    if (!text) return;
    if (status == BINDSTATUS_MIMETYPEAVAILABLE) content_type_ = text;
    if (status == BINDSTATUS_REDIRECTING) final_url_ = text;
  }
  void OnData() {
    data_available_ = true;
    if (!in_start_) ScheduleDrain();
  }
  void OnResult(HRESULT result) {
    result_reported_ = true;
    result_ = result;
    if (!in_start_) ScheduleDrain();
  }

 private:
  // At most one drain task is queued at a time, and the flag clears when it runs. A burst of
  // ReportData calls therefore causes one Read loop.
  void ScheduleDrain() {
    if (drain_scheduled_ || finished()) return;
    drain_scheduled_ = true;
    auto self = std::static_pointer_cast<ProtocolRequest>(shared_from_this());
    detail::PostToUi([self] {
      self->drain_scheduled_ = false;
      self->Drain();
    });
  }

  // The loop reads until S_FALSE (end of data), a real failure, or an empty read. For example, 100
  // bytes with S_OK followed by E_PENDING with 0 bytes and no result yet makes it return and wait.
  // A later ReportResult drains again, and S_FALSE with 0 bytes then finishes the load.
  void Drain() {
    if (finished() || !protocol_) return;
    char buffer[65536];
    for (;;) {
      ULONG read = 0;
      HRESULT hr;
      try {
        hr = protocol_->Read(buffer, sizeof buffer, &read);
      } catch (...) {
        hr = com::E_FAIL;
      }
      if (read > sizeof buffer) read = 0;  // a handler that misreports gets nothing appended
      body_.append(buffer, read);
      // The size is checked after appending, so with a limit of 100 a body of 101 bytes fails.
      if (body_.size() > max_bytes_) {
        Finish(Failure(url(), "The page is larger than " + std::to_string(max_bytes_) + " bytes."));
        return;
      }
      if (hr == com::S_FALSE) break;
      if (com::FAILED(hr) && hr != com::E_PENDING) {
        Finish(Failure(url(), "The page could not be loaded (" + com::HresultText(hr) + ")."));
        return;
      }
      if (read == 0) {
        if (!result_reported_) return;  // more data is announced by the next ReportData
        break;
      }
    }
    // A failing result reported by the handler wins over any data already read.
    if (result_reported_ && com::FAILED(result_)) {
      Finish(Failure(url(), "The page could not be loaded (" + com::HresultText(result_) + ")."));
      return;
    }
    LoadResult r;
    r.ok = true;
    // The address is the last redirect target the handler reported, if any.
    r.url = final_url_.empty() ? url() : final_url_;
    r.content_type = content_type_;
    r.body = std::move(body_);
    Finish(std::move(r));
  }

  // The handler is released before completion is posted. protocol_ is then null, so later drain or
  // Switch tasks do nothing.
  void Finish(LoadResult result) {
    Release();
    CompleteLater(std::move(result));
  }

  // Outside Start, the handler is first aborted, then terminated and let go through Release.
  void OnCancel() override {
    if (in_start_) return;  // Begin terminates the handler once its Start has returned
    if (protocol_) {
      try {
        protocol_->Abort(com::E_ABORT, 0);
      } catch (...) {
      }
    }
    Release();
  }

  // Terminates the handler and lets go of it and of the sink, once.
  void Release() {
    // protocol_ is moved out before Terminate, so a re-entrant or later call, including the
    // destructor's, finds it null and terminates only once. Exceptions from the handler are
    // swallowed.
    if (protocol_) {
      auto protocol = std::move(protocol_);
      try {
        protocol->Terminate(0);
      } catch (...) {
      }
    }
    if (sink_) {
      sink_->Detach();
      sink_ = nullptr;
    }
  }

  std::size_t max_bytes_;
  com::ComPtr<IInternetProtocol> protocol_;
  com::ComPtr<ProtocolSink> sink_;
  std::string body_, content_type_, final_url_;
  bool in_start_ = false, data_available_ = false, result_reported_ = false;
  bool drain_scheduled_ = false;
  HRESULT result_ = com::S_OK;
};

HRESULT ProtocolSink::Switch(PROTOCOLDATA* data) {
  if (!data) return com::E_POINTER;
  if (request_) request_->OnSwitch(*data);
  return com::S_OK;
}
HRESULT ProtocolSink::ReportProgress(ULONG status, const char* text) {
  if (request_) request_->OnProgress(status, text);
  return com::S_OK;
}
HRESULT ProtocolSink::ReportData(DWORD, ULONG, ULONG) {
  if (request_) request_->OnData();
  return com::S_OK;
}
HRESULT ProtocolSink::ReportResult(HRESULT result, DWORD, const char*) {
  if (request_) request_->OnResult(result);
  return com::S_OK;
}
HRESULT ProtocolSink::GetBindInfo(DWORD* grfBINDF, BINDINFO* bindinfo) {
  // Asynchronous pull binding matches Drain, which asks for data with Read after each report.
  if (grfBINDF) *grfBINDF = BINDF_ASYNCHRONOUS | BINDF_ASYNCSTORAGE | BINDF_PULLDATA;
  if (bindinfo) *bindinfo = BINDINFO{};
  return com::S_OK;
}
HRESULT ProtocolSink::GetBindString(ULONG type, std::vector<std::string>* strings, ULONG max,
                                    ULONG* fetched) {
  // One string is supplied for the three known kinds. Any other kind, or the address once the
  // request has let go, answers S_FALSE with nothing fetched.
  if (fetched) *fetched = 0;
  if (!strings || max == 0) return com::E_INVALIDARG;
  if (type == BINDSTRING_ACCEPT_MIMES) {
    strings->push_back("*/*");
  } else if (type == BINDSTRING_USER_AGENT) {
    strings->push_back("Mozilla/5.0 (X11; Linux x86_64) Vellumtrace/0.1");
  } else if (type == BINDSTRING_URL && request_) {
    strings->push_back(request_->url());
  } else {
    return com::S_FALSE;
  }
  if (fetched) *fetched = 1;
  return com::S_OK;
}

// about: and protocols nobody handles: answered at once (from a posted task). file: is read on a
// network thread and answered from the UI thread's loop.
class ImmediateRequest final : public RequestBase {
 public:
  using RequestBase::RequestBase;
  // Completes with the refusal of a load that its page may not make.
  void Refuse() { Complete(Failure(url(), "The page may not open this address.")); }

  // This runs inside Load's posted task, so about: and unknown schemes complete from the UI loop,
  // never inside the caller's own call.
  void Begin(std::size_t max_bytes) {
    const std::string scheme = SchemeOf(url());
    if (scheme == "about") {
      LoadResult r;
      r.ok = true;
      r.url = url();
      r.content_type = "text/html";
      Complete(std::move(r));
    } else if (scheme == "file") {
      auto self = std::static_pointer_cast<ImmediateRequest>(shared_from_this());
      const bool queued = detail::RunOnNetworkThread(cancel_, [self, max_bytes, cancel = cancel_] {
        LoadResult r;
        try {
          r = LoadFile(self->url(), max_bytes);
        } catch (const std::exception& e) {
          r = Failure(self->url(), FetchFailed(e));
        }
        // The result is built either way but posted only if the request was not cancelled.
        if (!cancel->load()) self->CompleteLater(std::move(r));
      });
      if (!queued) Complete(Failure(url(), kNoThread));
    } else {
      Complete(Failure(url(), "The address uses a protocol that cannot be fetched."));
    }
  }

 private:
  void OnCancel() override { cancel_->store(true); }
  std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
};

// The first request object of a load: asks the namespace handlers, then the default protocols,
// from a posted task so that no handler runs inside the caller's Navigate.
class Dispatcher final : public LoadRequest {
 public:
  // Before the posted task runs, the flag makes it do nothing. After it runs, the cancel goes to
  // whichever request is current.
  void Cancel() override {
    cancelled_ = true;
    if (inner_) inner_->Cancel();
  }
  bool cancelled_ = false;
  std::shared_ptr<LoadRequest> inner_;
};

}  // namespace

InternetSession::InternetSession() : cache_(&UrlCache::Process()) {
  // Documents that show nowhere are made by the same library that loads pages.
  RegisterHtmlDocumentClass();
}

InternetSession& InternetSession::Process() {
  // The session is never deleted, and the extra AddRef keeps clients' Release calls from freeing
  // it.
  static InternetSession* session = [] {
    auto* s = new InternetSession();
    s->AddRef();  // lives as long as the process
    return s;
  }();
  return *session;
}

// Duplicates are kept. Handlers returns them newest first, so the latest registration for a scheme
// is tried first. The extra parameters are ignored.
HRESULT InternetSession::RegisterNameSpace(com::IClassFactory* factory, const GUID& clsid,
                                           const char* scheme, ULONG, const char* const*, DWORD) {
  if (!factory || !scheme || !*scheme) return com::E_INVALIDARG;
  std::lock_guard lock(mutex_);
  registrations_.push_back(Registration{factory, clsid, Lower(scheme)});
  return com::S_OK;
}

HRESULT InternetSession::UnregisterNameSpace(com::IClassFactory* factory, const char* scheme) {
  if (!scheme) return com::E_INVALIDARG;
  std::lock_guard lock(mutex_);
  const std::string s = Lower(scheme);
  // Searching from the end removes only the newest matching pair. A pair not found still answers
  // S_OK.
  for (auto it = registrations_.end(); it != registrations_.begin();) {
    --it;
    if (it->scheme == s && it->factory.get() == factory) {
      registrations_.erase(it);
      break;
    }
  }
  return com::S_OK;
}

HRESULT InternetSession::RegisterMimeFilter(com::IClassFactory*, const GUID&, const char*) {
  return com::E_NOTIMPL;
}
HRESULT InternetSession::UnregisterMimeFilter(com::IClassFactory*, const char*) {
  return com::E_NOTIMPL;
}

size_t InternetSession::NameSpaceCount() const {
  std::lock_guard lock(mutex_);
  return registrations_.size();
}

std::vector<InternetSession::Registration> InternetSession::Handlers(
    const std::string& scheme) const {
  // A copy is returned so that the handlers run outside the lock and may register or unregister
  // during their Start.
  std::lock_guard lock(mutex_);
  std::vector<Registration> out;
  for (auto it = registrations_.rbegin(); it != registrations_.rend(); ++it) {
    if (it->scheme == scheme) out.push_back(*it);
  }
  return out;
}

void InternetSession::ReserveHost(std::string_view host) {
  std::lock_guard lock(mutex_);
  // Hosts are stored lowercased and only once.
  std::string h = Lower(std::string(host));
  if (std::find(reserved_hosts_.begin(), reserved_hosts_.end(), h) == reserved_hosts_.end()) {
    reserved_hosts_.push_back(std::move(h));
  }
}

bool InternetSession::MayLoad(std::string_view requester, std::string_view url) const {
  if (requester.empty()) return true;
  const std::string from_scheme = SchemeOf(requester);
  if (from_scheme == "about") return true;  // a page the program wrote into a blank document
  std::string from_host, to_host;
  {
    std::lock_guard lock(mutex_);
    auto reserved = [&](std::string_view u) {
      const std::string scheme = SchemeOf(u);
      if (scheme != "http" && scheme != "https") return std::string();
      std::string host = HostOf(u);
      return std::find(reserved_hosts_.begin(), reserved_hosts_.end(), host) !=
                     reserved_hosts_.end()
                 ? host
                 : std::string();
    };
    from_host = reserved(requester);
    to_host = reserved(url);
  }
  if (SchemeOf(url) == "file") return from_scheme == "file" || !from_host.empty();
  if (!to_host.empty()) return from_host == to_host;
  return true;
}

std::shared_ptr<LoadRequest> InternetSession::Load(const std::string& url,
                                                   std::function<void(LoadResult)> done,
                                                   const std::string& requester) {
  auto dispatcher = std::make_shared<Dispatcher>();
  // `done` is moved into the task. Each handler attempt gets a copy, because a declining handler's
  // request must not use it up. Only the final fallback moves it.
  detail::PostToUi([this, dispatcher, url, requester, done = std::move(done)]() mutable {
    if (dispatcher->cancelled_) return;
    if (!MayLoad(requester, url)) {
      auto request = std::make_shared<ImmediateRequest>(url, std::move(done));
      dispatcher->inner_ = request;
      request->Refuse();
      return;
    }
    const std::string scheme = SchemeOf(url);
    for (const auto& reg : Handlers(scheme)) {
      auto request = std::make_shared<ProtocolRequest>(url, done, limits_.max_bytes);
      dispatcher->inner_ = request;
      // True means this handler owns the load, even if it failed or was cancelled. False falls
      // through to the next, older registration.
      if (request->Begin(reg.factory.get())) return;
      dispatcher->inner_ = nullptr;
      if (dispatcher->cancelled_) return;  // cancelled from inside the handler's Start
    }
    if (scheme == "http" || scheme == "https") {
      auto request = std::make_shared<HttpRequest>(url, std::move(done));
      dispatcher->inner_ = request;
      request->Begin(limits_, cache_);
    } else {
      auto request = std::make_shared<ImmediateRequest>(url, std::move(done));
      dispatcher->inner_ = request;
      request->Begin(limits_.max_bytes);
    }
  });
  return dispatcher;
}

HRESULT CoInternetGetSession(DWORD mode, IInternetSession** session, DWORD reserved) {
  // Each call adds a reference that the caller releases. Any mode or reserved value other than 0
  // is refused.
  if (!session) return com::E_POINTER;
  *session = nullptr;
  if (mode != 0 || reserved != 0) return com::E_INVALIDARG;
  auto& s = InternetSession::Process();
  s.AddRef();
  *session = &s;
  return com::S_OK;
}

}  // namespace vt::browser
