/*
 * Builds the start page's HTML and writes it into a program folder. WriteStartPage reads the
 * newest visited pages and saved snippets from that folder's database and hands them to
 * StartPageHtml, which wraps the fixed style, address form and instructions around the two lists,
 * each rendered by AppendList. The file is first written under a temporary name, then renamed over
 * the page. IsStartPage recognises the page by comparing an address with the file: URL of the page
 * in the folder AppDir() answers.
 */
#include "storage/start_page.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "config/myRegistry.h"
#include "platform/ado/connection.h"
#include "platform/browser/url.h"
#include "platform/text/escape.h"

namespace vt::storage {
namespace {

using text::HtmlQuotes;

// Placed inside the page's style element; the media query switches to dark colours when the system
// prefers a dark scheme.
constexpr char kStyle[] = R"css(
:root { color-scheme: light dark; }
body { font: 15px/1.5 system-ui, "Segoe UI", Cantarell, "Noto Sans", "DejaVu Sans", sans-serif;
  max-width: 44em; margin: 2.5em auto; padding: 0 1.5em; color: #1d2128; background: #fff; }
h1 { font-size: 26px; margin: 0 0 .2em; } h2 { font-size: 16px; margin: 1.8em 0 .5em; }
.lead { color: #4b5563; margin-top: 0; }
form { display: flex; gap: .5em; margin: 1.4em 0; }
input { flex: 1; font: inherit; padding: .45em .9em; border: 1px solid #b9c0ca; border-radius: 2em; }
button { font: inherit; padding: .45em 1.2em; border: 0; border-radius: 2em; background: #2563eb;
  color: #fff; }
ol, ul { padding-left: 1.4em; } li { margin: .25em 0; }
ul.recent { list-style: none; padding: 0; } ul.recent li { display: flex; gap: 1em; }
ul.recent a, ul.recent .name { flex: 1; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
.when { color: #6b7280; font-size: 13px; white-space: nowrap; } .none { color: #6b7280; }
@media (prefers-color-scheme: dark) {
  body { background: #1b1d21; color: #e6e8eb; } .lead, .when, .none { color: #a0a8b3; }
  input { background: #16181c; color: inherit; border-color: #4d535e; } a { color: #8ab4ff; }
}
)css";

// Renders one list: just the `none` text when there are no entries, else one item per entry. An
// entry with an address becomes a link whose href and tooltip are the escaped address and whose
// text is the title, or the address when the title is empty. An entry without an address, as every
// snippet is, becomes a plain name.
void AppendList(std::string& out, const std::vector<StartPageEntry>& entries, const char* none) {
  if (entries.empty()) {
    out += "<p class=\"none\">";
    out += none;
    out += "</p>\n";
    return;
  }
  out += "<ul class=\"recent\">\n";
  for (const auto& e : entries) {
    const std::string& shown = e.title.empty() ? e.address : e.title;
    out += "<li>";
    if (!e.address.empty()) {
      out += "<a href=\"";
      text::AppendEscapedHtml(out, e.address, HtmlQuotes::kBoth);
      out += "\" title=\"";
      text::AppendEscapedHtml(out, e.address, HtmlQuotes::kBoth);
      out += "\">";
      text::AppendEscapedHtml(out, shown.empty() ? "(no title)" : shown);
      out += "</a>";
    } else {
      out += "<span class=\"name\">";
      text::AppendEscapedHtml(out, shown.empty() ? "(no name)" : shown);
      out += "</span>";
    }
    if (!e.when.empty()) {
      out += " <span class=\"when\">";
      // Only the first 16 characters are shown, so "YYYY-MM-DD HH:MM:SS" appears as "YYYY-MM-DD
      // HH:MM", without seconds.
      text::AppendEscapedHtml(out, e.when.substr(0, 16));
      out += "</span>";
    }
    out += "</li>\n";
  }
  out += "</ul>\n";
}

// Columns 0, 1 and 2 become title, address and when, so each query must select them in that order;
// a NULL reads as empty text.
std::vector<StartPageEntry> Read(ado::Connection& db, const std::string& sql) {
  std::vector<StartPageEntry> out;
  auto statement = db.PrepareOnce(sql);
  while (statement->Step()) {
    StartPageEntry e;
    auto text = [&](int i) {
      const ado::Variant v = statement->Column(i);
      return v.IsNull() ? std::string() : v.AsString();
    };
    e.title = text(0);
    e.address = text(1);
    e.when = text(2);
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace

std::string StartPageHtml(const std::vector<StartPageEntry>& pages,
                          const std::vector<StartPageEntry>& snippets) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>Welcome to Vellumtrace</title>\n<style>";
  out += kStyle;
  out +=
      "</style>\n</head>\n<body>\n<h1>Welcome to Vellumtrace</h1>\n"
      "<p class=\"lead\">Open a page and the bar beside it dissects it into its frames, tables, "
      "images and links, keeps what you find as snippets, and finds every page you read "
      "again.</p>\n"
      "<form method=\"get\"><input name=\"address\" aria-label=\"Address\" "
      "placeholder=\"Type an address, for example example.com\"><button "
      "type=\"submit\">Go</button></form>\n"
      "<h2>How to begin</h2>\n<ol>\n"
      "<li>Type an address in the box above or in the address bar, and press Enter.</li>\n"
      "<li>The <b>Filter</b> tab lists the page's tables, images and links: pick one to see it "
      "alone below the tree.</li>\n"
      "<li>Right-click the <b>Snippets</b> tab's tree and choose Add &rsaquo; This Page to keep "
      "the page you see.</li>\n"
      "<li>Press <b>Indexer</b> to index the words of the pages you open, then find them again "
      "in the <b>Search</b> tab.</li>\n</ol>\n"
      "<h2>Last pages visited</h2>\n";
  AppendList(out, pages, "No page visited yet.");
  out += "<h2>Last snippets saved</h2>\n";
  AppendList(out, snippets, "No snippet saved yet.");
  out += "</body>\n</html>\n";
  return out;
}

std::string WriteStartPage(const std::string& app_dir, int count) {
  std::vector<StartPageEntry> pages, snippets;
  try {
    ado::Connection db;
    // The file name follows app_dir directly, so app_dir must end with "/".
    db.SetConnectionString("Data Source=" + app_dir + "vellumtrace.mdb");
    // Any failure to open or read, a database still busy after this timeout among them, is caught
    // below and leaves both lists empty.
    db.SetBusyTimeout(200);
    db.Open();
    // The same limit serves both queries: a count of 10 gives " LIMIT 10", so at most ten pages
    // and ten snippets.
    const std::string limit = " LIMIT " + std::to_string(count);
    // Rows flagged Deleted are left out; COALESCE counts a NULL flag as not deleted.
    pages = Read(db,
                 "SELECT Title, URL, DateLastVisit FROM URL WHERE COALESCE(Deleted, 0) = 0 "
                 "ORDER BY DateLastVisit DESC" +
                     limit);
    // The empty second column makes every snippet render as a name without a link; snippets saved
    // at the same moment come newest ID first.
    snippets =
        Read(db, "SELECT Name, '', DateCreated FROM SNIPPETS ORDER BY DateCreated DESC, ID DESC" +
                     limit);
  } catch (const std::exception&) {
    // No database yet, or one that cannot be read now: the page says how to begin all the same.
  }
  const std::filesystem::path path = std::filesystem::path(app_dir) / kStartPageName;
  // The process ID keeps two processes that write at once from sharing a temporary file.
  const std::filesystem::path temp = path.string() + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << StartPageHtml(pages, snippets);
    // When the write fails, the temporary file is removed and "" answered; a page written earlier
    // stays as it was.
    if (!out.flush()) {
      std::error_code ignored;
      std::filesystem::remove(temp, ignored);
      return "";
    }
  }
  std::error_code error;
  // The rename replaces the page in one step, so a reader sees either the old page or the whole
  // new one.
  std::filesystem::rename(temp, path, error);
  if (error) {
    std::filesystem::remove(temp, error);
    return "";
  }
  return browser::FileUrlFromPath(path.string());
}

bool IsStartPage(const std::string& address) {
  // An exact string comparison against the program folder in force, not against the folder
  // WriteStartPage was last given.
  return address == browser::FileUrlFromPath(AppDir() + kStartPageName);
}

}  // namespace vt::storage
