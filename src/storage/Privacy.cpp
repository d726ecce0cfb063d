/*
 * Keeps the never-record list and the recording pause in one function-local state object,
 * normalises typed hosts and patterns, and decides whether an address may be recorded. ForgetSite
 * fixes a host's URL IDs in a temporary table inside a savepoint, removes the dependent rows, the
 * words only those pages used and then the URL rows. After the release it removes the browser's
 * cached copies and the pictures copied from them.
 */
#include "storage/Privacy.h"

#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "config/myRegistry.h"
#include "core/myDOM.h"
#include "core/textutil.h"
#include "platform/ado/ado.h"
#include "platform/ado/connection.h"
#include "platform/browser/url_cache.h"
#include "platform/browser/web_browser.h"
#include "platform/text/utf8.h"
#include "storage/FullTextSchema.h"

namespace vt {
namespace {

struct PrivacyState {
  std::vector<std::string> patterns;
  bool paused = false;
};

PrivacyState& State() {
  static PrivacyState state;
  return state;
}

bool SameOrBelow(std::string_view host, std::string_view domain) {
  // For domain "bank.example", "mail.bank.example" matches because a dot precedes the suffix,
  // while "evilbank.example" does not; an empty domain matches nothing.
  if (domain.empty()) return false;
  if (host == domain) return true;
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

// A host as an SQL LIKE pattern's tail, its wildcards taken literally (escape character '\').
std::string LikeEscaped(std::string_view host) {
  std::string out;
  for (char c : host) {
    // "my_site.example" becomes "my\_site.example", so '_' and '%' stand for themselves instead of
    // matching any character.
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

int64_t Scalar(ado::Connection& db, const std::string& sql) {
  auto st = db.PrepareOnce(sql);
  return st->Step() ? st->Column(0).AsInt64() : 0;
}

}  // namespace

std::string SiteHost(std::string_view text) {
  std::string s = text::AsciiLower(text);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.erase(0, 1);
  if (const auto scheme = s.find("://"); scheme != std::string::npos) s.erase(0, scheme + 3);
  if (const auto slash = s.find_first_of("/?#"); slash != std::string::npos) s.erase(slash);
  if (const auto at = s.rfind('@'); at != std::string::npos) s.erase(0, at + 1);
  // Text containing "]" keeps its colons, since a bracketed address has colons of its own.
  if (const auto colon = s.rfind(':');
      colon != std::string::npos && s.find(']') == std::string::npos)
    s.erase(colon);
  while (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

std::vector<std::string> ParseHostPatterns(std::string_view text) {
  std::vector<std::string> out;
  std::string item;
  auto flush = [&] {
    std::string host = SiteHost(item);
    item.clear();
    if (!host.empty() && std::find(out.begin(), out.end(), host) == out.end())
      out.push_back(std::move(host));
  };
  for (char c : text) {
    if (c == ',' || c == ';' || std::isspace(static_cast<unsigned char>(c)))
      flush();
    else
      item += c;
  }
  flush();
  return out;
}

std::string JoinHostPatterns(const std::vector<std::string>& patterns) {
  std::string out;
  for (const auto& p : patterns) out += (out.empty() ? "" : "; ") + p;
  return out;
}

bool HostMatchesPattern(std::string_view host_in, std::string_view pattern_in) {
  const std::string host = text::AsciiLower(host_in), pattern = text::AsciiLower(pattern_in);
  if (host.empty() || pattern.empty()) return false;
  std::string_view domain = pattern;
  // "*.bank.example" with no other wildcard is treated as the plain domain, so it matches
  // bank.example itself as well as the hosts below it.
  if (domain.starts_with("*.")) domain.remove_prefix(2);
  if (domain.find_first_of("*?[") == std::string_view::npos) return SameOrBelow(host, domain);
  return ::fnmatch(pattern.c_str(), host.c_str(), 0) == 0;
}

const std::vector<std::string>& NeverRecordPatterns() {
  return State().patterns;
}

void SetNeverRecordPatterns(std::vector<std::string> patterns) {
  State().patterns = std::move(patterns);
}

bool RecordingPaused() {
  return State().paused;
}

void SetRecordingPaused(bool paused) {
  State().paused = paused;
}

void LoadPrivacySettings(const TmyRegistry& registry) {
  SetNeverRecordPatterns(ParseHostPatterns(registry.ReadString(kNeverRecordSetting)));
  bool paused = false;
  registry.ReadBoolean(kRecordingPausedSetting, paused);
  SetRecordingPaused(paused);
}

void SavePrivacySettings(TmyRegistry& registry) {
  registry.WriteString(kNeverRecordSetting, JoinHostPatterns(NeverRecordPatterns()));
  registry.WriteBoolean(kRecordingPausedSetting, RecordingPaused());
}

bool NeverRecorded(std::string_view address) {
  const std::string host = SiteHost(HostOfUrl(address));
  if (host.empty()) return false;
  for (const auto& p : State().patterns)
    if (HostMatchesPattern(host, p)) return true;
  return false;
}

bool MayRecord(TmyDOM& session, const std::string& address) {
  if (RecordingPaused() || NeverRecorded(address)) return false;
  // The load-error check applies only when the session's browser is a WebBrowser; any other
  // browser object passes.
  if (auto* web = dynamic_cast<browser::WebBrowser*>(session.Browser.get())) {
    // The error page of a failed load stands where the address's page would be.
    if (!web->LoadError().empty() && ado::SameName(web->LocationURL(), address)) return false;
  }
  return true;
}

std::string SiteConditionSql(const std::string& column, const std::string& host) {
  // For column Domain and host "example.com" this gives (Domain = 'example.com' OR Domain LIKE
  // '%.example.com' ESCAPE '\').
  return "(" + column + " = " + ado::QuotedStr(host) + " OR " + column + " LIKE " +
         ado::QuotedStr("%." + LikeEscaped(host)) + " ESCAPE '\\')";
}

std::int64_t CountSitePages(ado::Connection& db, const std::string& host) {
  return Scalar(db, "SELECT count(*) FROM URL WHERE " + SiteConditionSql("Domain", SiteHost(host)));
}

ForgetSiteResult ForgetSite(ado::Connection& db, const std::string& host_in,
                            const std::string& image_folder) {
  ForgetSiteResult result;
  const std::string host = SiteHost(host_in);
  // An input that yields no host removes nothing and answers all zeros.
  if (host.empty()) return result;
  {
    ado::Savepoint transaction(db, "forget_site");
    // The temporary tables live on the connection across calls, so they are created only when
    // missing and emptied before use.
    db.Execute(
        "CREATE TEMP TABLE IF NOT EXISTS forget_urls (ID INTEGER PRIMARY KEY); DELETE FROM "
        "temp.forget_urls; CREATE TEMP TABLE IF NOT EXISTS forget_words (WordID INTEGER PRIMARY "
        "KEY); DELETE FROM temp.forget_words");
    // The IDs are fixed once here, so every later delete works on the same set of pages.
    db.Execute("INSERT INTO temp.forget_urls SELECT ID FROM URL WHERE " +
               SiteConditionSql("Domain", host));
    const std::string ids = "(SELECT ID FROM temp.forget_urls)";
    // Word IDs are gathered before the page-word rows go; afterwards only those with no remaining
    // DICTIONARY row are deleted, so words shared with other pages stay.
    db.Execute(
        "INSERT OR IGNORE INTO temp.forget_words SELECT WordID FROM DICTIONARY WHERE UrlID "
        "IN " +
        ids);
    db.Execute("DELETE FROM DICTIONARY WHERE UrlID IN " + ids);
    result.words = db.Execute(
        "DELETE FROM WORDS WHERE WordID IN (SELECT WordID FROM temp.forget_words) AND NOT EXISTS "
        "(SELECT 1 FROM DICTIONARY WHERE DICTIONARY.WordID = WORDS.WordID)");
    db.Execute("DELETE FROM KEYWORDS WHERE UrlID IN " + ids);
    db.Execute("DELETE FROM HIGHLIGHTS WHERE UrlID IN " + ids);
    db.Execute("DELETE FROM FILTERS WHERE UrlID IN " + ids);
    if (storage::HasFullTextSchema(db)) {
      storage::RemoveFullTextDocs(db, "Kind = 0 AND RefID IN " + ids);
      db.Execute("DELETE FROM FT_PENDING WHERE Kind = 0 AND RefID IN " + ids);
    }
    result.pages = db.Execute("DELETE FROM URL WHERE ID IN " + ids);
    db.Execute("DELETE FROM temp.forget_urls; DELETE FROM temp.forget_words");
    transaction.Release();
  }
  // The browser's copies of the host's addresses, and the pictures copied from them.
  browser::UrlCache& cache = browser::UrlCache::Process();
  for (const std::string& url : cache.Urls()) {
    if (!SameOrBelow(SiteHost(HostOfUrl(url)), host)) continue;
    if (!image_folder.empty()) {
      if (auto entry = cache.Lookup(url)) {
        std::error_code ec;
        const auto copy = std::filesystem::path(image_folder) /
                          std::filesystem::path(entry->local_file).filename();
        // The picture copy is looked for under the cached file's name inside image_folder; only a
        // file actually removed is counted, and a removal error is held in ec rather than thrown.
        if (std::filesystem::remove(copy, ec)) ++result.images;
      }
    }
    cache.Remove(url);
  }
  return result;
}

}  // namespace vt
