/*
 * Keeps two tables in step: FT_DOCS, with one row per page or snippet holding host, title, URL,
 * meta and a compressed body, and FT_INDEX, whose rowid is that row's DocID. A shown page is
 * indexed at once through IndexShownPageFullText and IndexFullTextPage. IndexPendingFullText works
 * through the FT_PENDING queue in batches, indexing snippets from their SNIPPETS rows and pages
 * from their URL rows. Each write deletes the old document, inserts the FT_DOCS row, inserts the
 * FT_INDEX row under the new DocID and dequeues the entry, inside one savepoint. SearchFullText
 * parses the query, asks RankedFloor for the lowest DocID to rank, runs the SQL that FullTextSql
 * builds and reads the result columns by position.
 */
#include "search/FullText.h"

#include <chrono>
#include <stdexcept>

#include "core/myDOM.h"
#include "core/textutil.h"
#include "core/textutil_dom.h"
#include "platform/ado/ado.h"
#include "platform/ado/connection.h"
#include "platform/browser/web_browser.h"
#include "platform/dom/document.h"
#include "platform/dom/node.h"
#include "storage/FullTextSchema.h"
#include "storage/Privacy.h"
#include "storage/urlRecords.h"

namespace vt {
namespace {

using storage::kFullTextPage;
using storage::kFullTextSnippet;

// The first `max` bytes of a UTF-8 text, not cutting a character.
std::string Capped(const std::string& text, std::size_t max) {
  // text[n] is always in range here because max < size. Example: "aé" (bytes 61 C3 A9) with max 2
  // finds a continuation byte at index 2, backs up to 1 and gives "a".
  if (text.size() <= max) return text;
  std::size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

// ref is the URL row ID for a page and the snippet ID for a snippet; together with kind it names
// one document.
struct Doc {
  int kind = kFullTextPage;
  std::int64_t ref = 0;
  std::string host, title, url, meta, body;
};

void RemoveDoc(ado::Connection& db, int kind, std::int64_t ref) {
  // The condition is built only from integers, so nothing in it needs quoting.
  storage::RemoveFullTextDocs(
      db, "Kind = " + std::to_string(kind) + " AND RefID = " + std::to_string(ref));
}

// Replaces the document of (kind, ref); inside the caller's transaction.
void WriteDoc(ado::Connection& db, const Doc& d) {
  // Deleting first makes indexing a document again replace it rather than add a second copy.
  RemoveDoc(db, d.kind, d.ref);
  // One capped body feeds both inserts, so the stored text and the indexed text agree.
  const std::string body = Capped(d.body, kMaxIndexedTextBytes);
  // The body is stored through vt_deflate; FullTextSql reads it back through vt_inflate, while
  // FT_INDEX receives the plain text.
  ado::Statement& insert = db.Prepare(
      "INSERT INTO FT_DOCS (Kind, RefID, Host, Title, Url, Meta, Body) VALUES (?, ?, ?, ?, ?, ?, "
      "vt_deflate(?))");
  insert.Bind(1, ado::Variant(static_cast<int64_t>(d.kind)));
  insert.Bind(2, ado::Variant(d.ref));
  insert.Bind(3, ado::Variant(d.host));
  insert.Bind(4, ado::Variant(d.title));
  insert.Bind(5, ado::Variant(d.url));
  insert.Bind(6, ado::Variant(d.meta));
  insert.Bind(7, ado::Variant(body));
  insert.Step();
  // Reset lets the prepared statement be stepped again on the next call.
  insert.Reset();
  // Read straight after the FT_DOCS insert, before the FT_INDEX insert changes the last row ID.
  const std::int64_t doc_id = db.LastInsertRowId();
  ado::Statement& index =
      db.Prepare("INSERT INTO FT_INDEX (rowid, Title, Url, Meta, Body) VALUES (?, ?, ?, ?, ?)");
  index.Bind(1, ado::Variant(doc_id));
  index.Bind(2, ado::Variant(d.title));
  index.Bind(3, ado::Variant(d.url));
  index.Bind(4, ado::Variant(d.meta));
  index.Bind(5, ado::Variant(body));
  index.Step();
  index.Reset();
}

void Dequeue(ado::Connection& db, int kind, std::int64_t ref) {
  ado::Statement& st = db.Prepare("DELETE FROM FT_PENDING WHERE Kind = ? AND RefID = ?");
  st.Bind(1, ado::Variant(static_cast<int64_t>(kind)));
  st.Bind(2, ado::Variant(ref));
  st.Step();
  st.Reset();
}

// "" and "x" give "x"; "a" and "b" give "a\nb".
std::string Joined(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + "\n" + b;
}

void IndexQueuedSnippet(ado::Connection& db, std::int64_t id) {
  // The LEFT JOIN keeps a snippet that has no URL row, leaving its url empty. Name becomes the
  // title, and Title with Note becomes the meta.
  ado::Statement& st = db.Prepare(
      "SELECT s.Name, s.Snippet, s.Domain, s.Title, s.Note, u.URL FROM SNIPPETS s LEFT JOIN URL u "
      "ON u.ID = s.URL_ID WHERE s.ID = ?");
  st.Bind(1, ado::Variant(id));
  // A snippet whose row is gone has its document dropped.
  if (!st.Step()) {
    st.Reset();
    RemoveDoc(db, kFullTextSnippet, id);
    return;
  }
  Doc d;
  d.kind = kFullTextSnippet;
  d.ref = id;
  d.title = st.Column(0).AsString();
  const std::string html = st.Column(1).AsString();
  d.host = st.Column(2).AsString();
  d.meta = Joined(st.Column(3).AsString(), st.Column(4).AsString());
  d.url = st.Column(5).AsString();
  // Reset before the document is written, once the columns have been copied out.
  st.Reset();
  d.body = HtmlToText(html);
  WriteDoc(db, d);
}

// A page of a database that has just gained the index: what its URL row knows (its text was
// never kept). A page indexed meanwhile keeps its full document.
void IndexQueuedPage(ado::Connection& db, std::int64_t id) {
  // A page that already has a document keeps it, since this one would carry no text.
  ado::Statement& has = db.Prepare("SELECT 1 FROM FT_DOCS WHERE Kind = 0 AND RefID = ?");
  has.Bind(1, ado::Variant(id));
  const bool indexed = has.Step();
  has.Reset();
  if (indexed) return;
  ado::Statement& st =
      db.Prepare("SELECT URL, Title, Description, Keyword, Domain FROM URL WHERE ID = ?");
  st.Bind(1, ado::Variant(id));
  // A page whose URL row is gone writes nothing; the caller still dequeues it.
  if (!st.Step()) {
    st.Reset();
    return;
  }
  Doc d;
  d.kind = kFullTextPage;
  d.ref = id;
  d.url = st.Column(0).AsString();
  d.title = st.Column(1).AsString();
  d.meta = Joined(st.Column(2).AsString(), st.Column(3).AsString());
  d.host = st.Column(4).AsString();
  st.Reset();
  // The body stays empty, so search results fall back to another column for the line (see
  // FullTextSql).
  WriteDoc(db, d);
}

// Conditions over d (FT_DOCS), u (URL) and s (SNIPPETS); "" for none.
std::string FilterSql(const FullTextQuery& q) {
  // Pieces are joined with AND; FullTextScope::All adds no kind condition.
  std::string where;
  auto add = [&where](const std::string& c) { where += (where.empty() ? "" : " AND ") + c; };
  if (q.scope == FullTextScope::Pages) add("d.Kind = 0");
  if (q.scope == FullTextScope::Snippets) add("d.Kind = 1");
  if (!q.sites.empty()) {
    std::string any;
    for (const auto& h : q.sites)
      any += (any.empty() ? "" : " OR ") + SiteConditionSql("d.Host", h);
    add("(" + any + ")");
  }
  // Pages date from their last visit, else their creation; snippets from their last change, else
  // their creation. Dates are compared as text.
  const std::string date =
      "(CASE d.Kind WHEN 0 THEN coalesce(u.DateLastVisit, u.DateCreated) ELSE "
      "coalesce(s.DateModified, s.DateCreated) END)";
  // "before:2024-05" keeps dates below "2024-05", that is up to the end of April 2024.
  if (!q.before.empty()) add(date + " < " + ado::QuotedStr(q.before));
  // After every date that begins with the text: "~" sorts after digits, "-" and blanks.
  if (!q.after.empty()) add(date + " > " + ado::QuotedStr(q.after + "~"));
  return where;
}

// The Kind test on each join keeps a page's RefID from matching a snippet row and the reverse.
constexpr const char* kJoins =
    " LEFT JOIN URL u ON d.Kind = 0 AND u.ID = d.RefID LEFT JOIN SNIPPETS s ON d.Kind = 1 AND s.ID "
    "= d.RefID";

// The first four result columns, with a trailing ", " for each caller to add Text, URL, SnippetID
// and DocID in that order, which SearchFullText reads by position. Current names from URL and
// SNIPPETS win over the stored title, and a snippet without a page gets UrlID 0.
constexpr const char* kColumns =
    "SELECT CASE d.Kind WHEN 0 THEN coalesce(u.Title, d.Title) ELSE coalesce(s.Name, d.Title) END "
    "AS Title, CASE d.Kind WHEN 0 THEN d.RefID ELSE coalesce(s.URL_ID, 0) END AS UrlID, CASE "
    "d.Kind WHEN 0 THEN 'Page' ELSE 'Snippet' END AS Kind, CASE d.Kind WHEN 0 THEN "
    "coalesce(u.DateLastVisit, u.DateCreated) ELSE coalesce(s.DateModified, s.DateCreated) END AS "
    "LastVisit, ";

}  // namespace

std::string HtmlToText(const std::string& html) {
  // A fresh document is loaded for each call; mark-up without a body gives "".
  auto doc = dom::Document::Create();
  doc->LoadSource(html);
  const dom::ElementPtr body = doc->body();
  return body ? body->innerText() : std::string();
}

void IndexFullTextPage(ado::Connection& db, const FullTextPage& page) {
  Doc d;
  d.kind = kFullTextPage;
  d.ref = page.url_id;
  d.url = page.url;
  d.host = HostOfUrl(page.url);
  d.title = page.title;
  d.meta = Joined(page.description, page.keywords);
  d.body = page.text;
  // The write and the dequeue share one savepoint and are released together, so a queued entry for
  // this page does not remain behind it.
  ado::Savepoint transaction(db, "ft_page");
  WriteDoc(db, d);
  Dequeue(db, kFullTextPage, page.url_id);
  transaction.Release();
}

void IndexShownPageFullText(TmyDOM& s, const std::string& text) {
  try {
    // Returns quietly without a connected database or a browser, when the index tables are absent,
    // or when RecordUrl gives no positive ID.
    if (!s.Connection || !s.Connection->Connected() || !s.Browser) return;
    if (!storage::HasFullTextSchema(*s.Connection)) return;
    FullTextPage page;
    page.url = s.Browser->LocationURL();
    page.url_id = RecordUrl(s, page.url);
    if (page.url_id <= 0) return;
    page.title = s.Browser->LocationName();
    page.description = GetMetaContent("description", s.Document);
    page.keywords = GetMetaContent("keywords", s.Document);
    page.text = text;
    IndexFullTextPage(*s.Connection, page);
  } catch (const std::exception& e) {
    s.LogError(e, "FullText");
  }
}

std::int64_t PendingFullTextCount(ado::Connection& db) {
  // A database without the index tables answers 0.
  if (!storage::HasFullTextSchema(db)) return 0;
  ado::Statement& st = db.Prepare("SELECT count(*) FROM FT_PENDING");
  const std::int64_t n = st.Step() ? st.Column(0).AsInt64() : 0;
  st.Reset();
  return n;
}

std::int64_t IndexPendingFullText(ado::Connection& db, int budget_ms,
                                  const std::function<void(std::int64_t, std::int64_t)>& progress) {
  if (!storage::HasFullTextSchema(db)) return 0;
  const auto start = std::chrono::steady_clock::now();
  // total stays -1 until the first batch is found; it is counted once and includes that batch.
  std::int64_t total = -1, done = 0;
  for (;;) {
    // Entries are taken 16 at a time, each batch inside its own savepoint.
    ado::Statement& next = db.Prepare("SELECT Kind, RefID FROM FT_PENDING LIMIT 16");
    std::vector<std::pair<int, std::int64_t>> batch;
    while (next.Step()) batch.emplace_back(next.Column(0).AsInteger(), next.Column(1).AsInt64());
    next.Reset();
    // An empty queue ends the work and answers 0 left.
    if (batch.empty()) return 0;
    if (total < 0) total = PendingFullTextCount(db);
    ado::Savepoint transaction(db, "ft_queue");
    for (const auto& [kind, ref] : batch) {
      if (kind == kFullTextSnippet)
        IndexQueuedSnippet(db, ref);
      else
        IndexQueuedPage(db, ref);
      // Dequeued even when its row was gone, so a missing row does not stay in the queue.
      Dequeue(db, kind, ref);
    }
    transaction.Release();
    done += static_cast<std::int64_t>(batch.size());
    if (progress) progress(done, total);
    const auto spent = std::chrono::steady_clock::now() - start;
    // The budget is checked only after a batch, so even a budget of 0 indexes one batch of up to
    // 16 before answering the remaining count.
    if (spent >= std::chrono::milliseconds(budget_ms)) return PendingFullTextCount(db);
  }
}

// The match and its filters as the conditions of a query over FT_INDEX.
std::string MatchWhere(const FullTextQuery& q, const std::string& filters) {
  // The match text goes in as a quoted string. The filters refer to d, u and s, so they are
  // checked in an EXISTS subquery joined to the index row by DocID.
  std::string where = "FT_INDEX MATCH " + ado::QuotedStr(q.match);
  if (!filters.empty())
    where += std::string(" AND EXISTS (SELECT 1 FROM FT_DOCS d") + kJoins +
             " WHERE d.DocID = FT_INDEX.rowid AND " + filters + ")";
  return where;
}

std::int64_t RankedFloor(ado::Connection& db, const FullTextQuery& q) {
  if (q.match.empty()) return 0;
  // Sorting matches by rowid descending and skipping kMaxRankedDocs - 1 (3999) of them gives the
  // 4000th rowid; with fewer matches no row comes back and the floor is 0.
  auto st =
      db.PrepareOnce("SELECT rowid FROM FT_INDEX WHERE " + MatchWhere(q, FilterSql(q)) +
                     " ORDER BY rowid DESC LIMIT 1 OFFSET " + std::to_string(kMaxRankedDocs - 1));
  return st->Step() ? st->Column(0).AsInt64() : 0;
}

std::string FullTextSql(const FullTextQuery& q, int limit, std::int64_t floor) {
  const std::string filters = FilterSql(q);
  // A limit of 0 or below is read as 1.
  const std::string n = std::to_string(limit > 0 ? limit : 1);
  if (q.match.empty()) {
    // A filter-only query needs no index: it lists documents by date, then DocID, newest first,
    // with the first 200 characters of the inflated body as its text.
    return std::string(kColumns) +
           "substr(vt_inflate(d.Body), 1, 200) AS Text, d.Url AS URL, CASE d.Kind WHEN 1 THEN "
           "d.RefID ELSE 0 END AS SnippetID, d.DocID AS DocID FROM FT_DOCS d" +
           kJoins + (filters.empty() ? "" : " WHERE " + filters) +
           " ORDER BY LastVisit DESC, d.DocID DESC LIMIT " + n;
  }
  // The line comes from the page's text; the best column only when the text is empty (a page
  // indexed before its text was kept).
  const std::string marks = "char(57344), char(57345), '\xE2\x80\xA6', 24)";
  // snippet() is asked for column 3 (Body) first; nullif turns an empty result into NULL, so
  // coalesce falls back to column -1, which lets the index choose the best column.
  std::string inner = "SELECT rowid AS DocID, rank AS Rank, coalesce(nullif(snippet(FT_INDEX, 3, " +
                      marks + ", ''), snippet(FT_INDEX, -1, " + marks +
                      ") AS Line FROM FT_INDEX WHERE " + MatchWhere(q, filters);
  // Limits ranking to matches from the floor up, which keeps a common word from ranking every
  // document.
  if (floor > 0) inner += " AND rowid >= " + std::to_string(floor);
  // Ranking and limiting happen inside, so the outer joins run only on the `limit` best rows.
  inner += " ORDER BY rank LIMIT " + n;
  // The outer query keeps the inner order through m.Rank. A page takes its current URL from its
  // URL row; a snippet keeps its stored URL.
  return std::string(kColumns) +
         "m.Line AS Text, CASE d.Kind WHEN 0 THEN coalesce(u.URL, d.Url) ELSE d.Url END AS URL, "
         "CASE d.Kind WHEN 1 THEN d.RefID ELSE 0 END AS SnippetID, d.DocID AS DocID FROM (" +
         inner + ") m JOIN FT_DOCS d ON d.DocID = m.DocID" + kJoins + " ORDER BY m.Rank";
}

std::vector<FullTextHit> SearchFullText(ado::Connection& db, const std::string& text, int limit,
                                        bool last_word_prefix) {
  const FullTextQuery q = ParseFullTextQuery(text, last_word_prefix);
  // A parse error is thrown before the database is touched.
  if (!q.error.empty()) throw std::invalid_argument(q.error);
  // RankedFloor runs its own query first; for an empty match it answers 0 without one.
  auto st = db.PrepareOnce(FullTextSql(q, limit, RankedFloor(db, q)));
  std::vector<FullTextHit> hits;
  while (st->Step()) {
    FullTextHit h;
    // Columns are read by position in kColumns order: 0 Title, 1 UrlID, 2 Kind, 3 LastVisit, 4
    // Text, 5 URL, 6 SnippetID, 7 DocID.
    h.title = st->Column(0).AsString();
    h.url_id = st->Column(1).AsInteger();
    h.snippet = st->Column(2).AsString() == "Snippet";
    h.date = st->Column(3).AsString();
    h.line = st->Column(4).AsString();
    h.url = st->Column(5).AsString();
    h.snippet_id = st->Column(6).AsInteger();
    h.doc_id = st->Column(7).AsInt64();
    hits.push_back(std::move(h));
  }
  return hits;
}

}  // namespace vt
