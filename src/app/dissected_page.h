#pragma once
// A page loaded and dissected for a command, as the band would see it: the page in a browser
// object, the band module loaded (so that the private host answers), and a page session whose
// element table holds the page's entries. Shared by the commands that work on an entry of a page.
#include <memory>
#include <string>

#include "core/myDOM.h"
#include "platform/browser/web_browser.h"
#include "platform/widgets/indicators.h"
#include "platform/widgets/treelist.h"

namespace vt::app {

class DissectedPage {
 public:
  ~DissectedPage();
  TmyDOM& Session() { return *session_; }
  // The status bar's text (the parser's and the filter views' messages).
  std::string Status() const { return status_bar_.PanelText(0); }

  // Loads PAGE (a file or an address) within 60 s and dissects it. On failure prints why to
  // stderr, prefixed with "vellumtrace <command>: ", and answers null.
  static std::unique_ptr<DissectedPage> Load(const std::string& command, const std::string& page);

 private:
  DissectedPage() = default;
  com::ComPtr<browser::WebBrowser> web_;
  widgets::StatusBar status_bar_{"sb1"};
  widgets::TreeList tree_{"tv"};
  TmyDOM* session_ = nullptr;
};

// Whether `text` is an entry position (1 to 1999); `id` receives it.
bool IsEntryPosition(const std::string& text, int& id);

// Sets the program-wide AppDir and CacheDir from the settings (their defaults when unset).
void UseSettingsFolders();

}  // namespace vt::app
