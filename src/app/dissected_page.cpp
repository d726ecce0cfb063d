/*
 * Loads a page into a browser object, loads the band module and attaches a registered page session
 * that parses the page into entries for a command to inspect. The destructor undoes both: it
 * unregisters and releases the session, then stops the browser.
 */
#include "dissected_page.h"

#include <cstdio>
#include <filesystem>

#include "config/myRegistry.h"
#include "module_loader.h"
#include "platform/browser/url.h"
#include "platform/msgloop/message_loop.h"

namespace vt::app {

bool IsEntryPosition(const std::string& text, int& id) {
  // At most four digits, so std::stoi cannot overflow. For example, "0" and "2000" are rejected by
  // the range check.
  if (text.empty() || text.size() > 4) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  id = std::stoi(text);
  return id >= 1 && id <= kMaxEntries;
}

void UseSettingsFolders() {
  TmyRegistry settings_key;
  std::string app = settings_key.ReadString(settings::AppDir);
  std::string cache = settings_key.ReadString(settings::CacheDir);
  // An empty setting falls back to its default. The trailing slash lets later code append file
  // names directly.
  SetAppDir(WithTrailingSlash(app.empty() ? DefaultAppDir() : app));
  SetCacheDir(WithTrailingSlash(cache.empty() ? DefaultCacheDir() : cache));
}

DissectedPage::~DissectedPage() {
  // The session is removed from SessionList before it is released, the reverse of the order Load
  // used.
  if (session_) {
    SessionList::Remove(session_->WindowNumber);
    session_->ReleaseSession();
  }
  if (web_) web_->Stop();
}

std::unique_ptr<DissectedPage> DissectedPage::Load(const std::string& command,
                                                   const std::string& page) {
  const std::string prefix = "vellumtrace " + command + ": ";
  std::string url = page;
  // Text without a scheme is taken as a local file path and made absolute; for example,
  // "notes.html" in /home/u becomes the file URL of /home/u/notes.html.
  if (browser::SchemeOf(page).empty()) {
    std::error_code ec;
    std::filesystem::path path = std::filesystem::absolute(page, ec);
    if (ec || !std::filesystem::is_regular_file(path, ec)) {
      std::fprintf(stderr, "%scannot read '%s': no such readable file\n", prefix.c_str(),
                   page.c_str());
      return nullptr;
    }
    url = browser::FileUrlFromPath(path.lexically_normal().string());
  }
  std::unique_ptr<DissectedPage> loaded(new DissectedPage());
  loaded->web_ = browser::WebBrowser::Create();
  auto& web = loaded->web_;
  // Fails when navigation is refused, the page is still busy after 60 s of message pumping, or no
  // document is available.
  if (web->Navigate(url) < 0 ||
      !msgloop::PumpUntil([&] { return !web->Busy(); }, msgloop::Milliseconds(60000)) ||
      !web->Document()) {
    // Returning null destroys `loaded`, whose destructor stops the browser; no session exists yet.
    std::fprintf(stderr, "%s'%s' could not be loaded\n", prefix.c_str(), page.c_str());
    return nullptr;
  }

  // The program-wide folders are set from the settings before the band module is loaded and the
  // page is parsed.
  UseSettingsFolders();
  // The private host answers once the band module is loaded, as in the browser process.
  std::string error, registered;
  if (!LoadBandModule(command, error, registered)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return nullptr;
  }
  if (!registered.empty())
    std::fprintf(stderr, "%sregistered the band module %s\n", prefix.c_str(), registered.c_str());
  // The raw session is released only by the destructor, through ReleaseSession.
  auto* session = new TmyDOM(BrowserRef(web.get()));
  session->InitSession(nullptr, nullptr, &loaded->status_bar_, nullptr);
  session->FilterTree = &loaded->tree_;
  SessionList::Add(session);
  loaded->session_ = session;
  // The documents are refreshed before parsing, so the parser sees the loaded page and its frames.
  session->RefreshDocuments();
  session->ParseDocument();
  return loaded;
}

}  // namespace vt::app
