#pragma once
// What may be recorded: a list of host patterns that are never recorded, a pause of all
// recording, and pages that did not load. RecordUrl answers 0 and LookupUrl answers "indexed" for
// an address that may not be recorded, so that no URL row, visit, word or full text of it is ever
// written. "Forget this site" removes what was recorded of a host before it was listed.
//
// The list and the pause are process-wide (every band window follows them) and kept in the
// settings as "NeverRecord" (patterns separated by "; ") and "RecordingPaused". UI thread only.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

class TmyDOM;
class TmyRegistry;
namespace ado {
class Connection;
}

inline constexpr std::string_view kNeverRecordSetting = "NeverRecord";
inline constexpr std::string_view kRecordingPausedSetting = "RecordingPaused";

// Patterns from a text: items separated by blanks, line breaks, commas or semicolons, lower-cased,
// a leading scheme ("https://") and anything from the first "/" cut off; duplicates dropped.
std::vector<std::string> ParseHostPatterns(std::string_view text);
std::string JoinHostPatterns(const std::vector<std::string>& patterns);

// "bank.example" and "*.bank.example" match bank.example and every host below it; a pattern
// with "*" or "?" elsewhere matches the whole host as a shell pattern. Letter case is ignored.
bool HostMatchesPattern(std::string_view host, std::string_view pattern);

const std::vector<std::string>& NeverRecordPatterns();
void SetNeverRecordPatterns(std::vector<std::string> patterns);
bool RecordingPaused();
void SetRecordingPaused(bool paused);
// Reads and writes both settings.
void LoadPrivacySettings(const TmyRegistry& registry);
void SavePrivacySettings(TmyRegistry& registry);

// True when the address's host matches a never-record pattern.
bool NeverRecorded(std::string_view address);
// False while recording is paused, for a never-recorded host, and for the page the session's
// browser shows when its load failed (its error page).
bool MayRecord(TmyDOM& session, const std::string& address);

// The host of an address or of a typed site ("https://www.example.com/a" -> "www.example.com").
std::string SiteHost(std::string_view text);

// An SQL condition: `column` holds the host or a host below it.
std::string SiteConditionSql(const std::string& column, const std::string& host);

struct ForgetSiteResult {
  std::int64_t pages = 0;   // URL rows removed
  std::int64_t words = 0;   // words no other page has
  std::int64_t images = 0;  // cached pictures and browser cache entries removed
};

// Number of recorded pages of `host` and the hosts below it.
std::int64_t CountSitePages(ado::Connection& db, const std::string& host);

// Removes, in one transaction, every URL row of `host` and the hosts below it with its visits,
// keywords, page-word pairs, highlights, filters and full text, and the words that no other page
// has; then the browser's cached copies of the host's addresses and the pictures copied from them
// into `image_folder` (may be empty). Snippets are kept. Throws ado::AdoError; the database is
// then unchanged.
ForgetSiteResult ForgetSite(ado::Connection& db, const std::string& host,
                            const std::string& image_folder);

}  // namespace vt
