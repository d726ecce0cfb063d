#pragma once
// The full-text index of pages and snippets (tables in storage/FullTextSchema.h): indexing a page
// when the word indexer takes it, keeping snippets indexed from the queue their triggers fill,
// and answering queries of the language of FullTextQuery.h, ranked best first (BM25, a title
// match weighing most), each with a line of text in which the matches are marked.
//
// All functions work on the connection given, on the calling thread. Failures are thrown
// (ado::AdoError); each write is one transaction, so a failure leaves the index as it was.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "search/FullTextQuery.h"

namespace vt {

class TmyDOM;
namespace ado {
class Connection;
}

// The marks around a match in a result line (private-use characters, never in page text).
inline constexpr const char* kMatchStart = "\xEE\x80\x80";  // U+E000
inline constexpr const char* kMatchEnd = "\xEE\x80\x81";    // U+E001

// How much of a page's text is indexed.
inline constexpr std::size_t kMaxIndexedTextBytes = 1 << 20;

struct FullTextPage {
  std::int32_t url_id = 0;
  std::string url;
  std::string title;
  std::string description;
  std::string keywords;
  std::string text;
};

// Indexes (or indexes again) a recorded page.
void IndexFullTextPage(ado::Connection& db, const FullTextPage& page);

// The indexing the page session's shown page is due: its URL row (resolved through RecordUrl),
// title, meta description and keywords and `text`. Nothing when the page is not recorded.
// Failures are shown on the status bar ("FullText") and not thrown.
void IndexShownPageFullText(TmyDOM& session, const std::string& text);

// Works through the queue (snippets changed, pages and snippets of a database that has just
// gained the index) for at most `budget_ms` milliseconds, in transactions of a few documents.
// `progress` (may be empty) hears (done, total) after each transaction. Answers how many are left.
std::int64_t IndexPendingFullText(
    ado::Connection& db, int budget_ms,
    const std::function<void(std::int64_t, std::int64_t)>& progress = {});
std::int64_t PendingFullTextCount(ado::Connection& db);

// The rendered text of a page's mark-up (scripts and styles left out).
std::string HtmlToText(const std::string& html);

struct FullTextHit {
  std::int64_t doc_id = 0;
  bool snippet = false;
  std::int32_t url_id = 0;      // of the page, or of the page a snippet came from (0: none)
  std::int32_t snippet_id = 0;  // snippets only
  std::string title;
  std::string url;
  std::string date;  // last visit (snippets: last change), "YYYY-MM-DD HH:MM:SS" or ""
  std::string line;  // text around the matches, each between kMatchStart and kMatchEnd
};

// Ranking costs time with every document found; a query found in more documents than this ranks
// the most recently indexed ones of them.
inline constexpr std::int64_t kMaxRankedDocs = 4000;

// The lowest DocID a query ranks: 0 when it finds at most kMaxRankedDocs documents, else the
// DocID of the kMaxRankedDocs-th most recent one.
std::int64_t RankedFloor(ado::Connection& db, const FullTextQuery& query);

// The SQL of a parsed query (without an error): the columns Title, UrlID, Kind ("Page" or
// "Snippet"), LastVisit, Text (the marked line), URL, SnippetID and DocID, best first among the
// documents from DocID `floor` on, at most `limit` rows. A query of filters only lists the newest
// documents first.
std::string FullTextSql(const FullTextQuery& query, int limit, std::int64_t floor = 0);

// Runs a query. A query that does not parse throws std::invalid_argument with its message.
std::vector<FullTextHit> SearchFullText(ado::Connection& db, const std::string& text, int limit,
                                        bool last_word_prefix = false);

}  // namespace vt
