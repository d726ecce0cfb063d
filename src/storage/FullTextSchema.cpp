/*
 * Creates the full-text tables, view, index and triggers on a connection and removes documents
 * from them, with two helpers that look up schema objects and read a count. Each creation step
 * checks first, so a database holding part of the schema gains only what it lacks. Once the
 * triggers exist, snippet inserts, updates and deletes reach FT_PENDING on their own.
 */
#include "storage/FullTextSchema.h"

#include "platform/ado/connection.h"
#include "platform/ado/fulltext_ext.h"

namespace vt::storage {
namespace {

bool Has(ado::Connection& db, const char* type, const char* name) {
  // Looks the object up in sqlite_master by type and by name, the name compared without letter
  // case; the statement is reset before returning so it is left ready for the next Step.
  ado::Statement& st =
      db.Prepare("SELECT 1 FROM sqlite_master WHERE type = ? AND name = ? COLLATE NOCASE");
  st.Bind(1, ado::Variant(type));
  st.Bind(2, ado::Variant(name));
  const bool found = st.Step();
  st.Reset();
  return found;
}

int64_t Count(ado::Connection& db, const std::string& sql) {
  ado::Statement& st = db.Prepare(sql);
  // A query that yields no row counts as 0.
  int64_t n = st.Step() ? st.Column(0).AsInt64() : 0;
  st.Reset();
  return n;
}

// A snippet queued for indexing whenever what the index holds of it may have changed.
constexpr const char* kQueueSnippet = "INSERT OR IGNORE INTO FT_PENDING (Kind, RefID) VALUES (1, ";

}  // namespace

int64_t RemoveFullTextDocs(ado::Connection& db, const std::string& where) {
  // The index reads its text from FT_CONTENT, so the old values must be handed to it through the
  // 'delete' command, body inflated, while the rows still exist; deleting from FT_DOCS first would
  // leave their words in the index.
  db.Execute(
      "INSERT INTO FT_INDEX (FT_INDEX, rowid, Title, Url, Meta, Body) SELECT 'delete', DocID, "
      "Title, Url, Meta, vt_inflate(Body) FROM FT_DOCS WHERE " +
      where);
  const int64_t removed = db.Execute("DELETE FROM FT_DOCS WHERE " + where);
  return removed;
}

bool HasFullTextSchema(ado::Connection& db) {
  return Has(db, "table", "FT_DOCS") && Has(db, "table", "FT_INDEX") &&
         Has(db, "table", "FT_PENDING");
}

void EnsureFullTextSchema(ado::Connection& db, std::vector<std::string>& actions) {
  // Only a missing FT_DOCS marks the index as new, and only then are every page and snippet queued
  // below.
  const bool fresh = !Has(db, "table", "FT_DOCS");
  if (fresh) {
    db.Execute(
        "CREATE TABLE FT_DOCS (DocID INTEGER PRIMARY KEY, Kind INTEGER NOT NULL, RefID INTEGER "
        "NOT NULL, Host TEXT NOT NULL DEFAULT '' COLLATE NOCASE, Title TEXT NOT NULL DEFAULT '', "
        "Url TEXT NOT NULL DEFAULT '', Meta TEXT NOT NULL DEFAULT '', Body BLOB, UNIQUE (Kind, "
        "RefID))");
    db.Execute("CREATE INDEX FT_DOCS_Host ON FT_DOCS (Host)");
  }
  if (!Has(db, "view", "FT_CONTENT"))
    db.Execute(
        "CREATE VIEW FT_CONTENT AS SELECT DocID, Title, Url, Meta, vt_inflate(Body) AS Body FROM "
        "FT_DOCS");
  if (!Has(db, "table", "FT_INDEX")) {
    db.Execute(std::string("CREATE VIRTUAL TABLE FT_INDEX USING fts5(Title, Url, Meta, Body, "
                           "content='FT_CONTENT', content_rowid='DocID', tokenize='") +
               ado::kWordsTokenizer + " remove_diacritics 2')");
    // A match in the title weighs most, then the address, then description and keywords.
    db.Execute(
        "INSERT INTO FT_INDEX (FT_INDEX, rank) VALUES ('rank', 'bm25(10.0, 3.0, 2.0, 1.0)')");
    // Rows already in FT_DOCS (a half-built index) are indexed again from their stored text.
    db.Execute("INSERT INTO FT_INDEX (FT_INDEX) VALUES ('rebuild')");
  }
  if (!Has(db, "table", "FT_PENDING"))
    db.Execute(
        "CREATE TABLE FT_PENDING (Kind INTEGER NOT NULL, RefID INTEGER NOT NULL, PRIMARY KEY "
        "(Kind, RefID)) WITHOUT ROWID");
  // INSERT OR IGNORE against the (Kind, RefID) key keeps one queue entry per snippet however often
  // it changes.
  const std::string queue_new = std::string(kQueueSnippet) + "NEW.ID); END";
  if (!Has(db, "trigger", "ft_snippet_insert"))
    db.Execute("CREATE TRIGGER ft_snippet_insert AFTER INSERT ON SNIPPETS BEGIN " + queue_new);
  // An update queues both the old and the new ID, so after a change of ID the indexer is told
  // about the ID that is gone as well as the one that now exists.
  if (!Has(db, "trigger", "ft_snippet_update"))
    db.Execute(
        "CREATE TRIGGER ft_snippet_update AFTER UPDATE OF Name, Snippet, ID ON SNIPPETS BEGIN " +
        std::string(kQueueSnippet) + "OLD.ID); " + queue_new);
  if (!Has(db, "trigger", "ft_snippet_delete"))
    db.Execute("CREATE TRIGGER ft_snippet_delete AFTER DELETE ON SNIPPETS BEGIN " +
               std::string(kQueueSnippet) + "OLD.ID); END");
  if (fresh) {
    // Pages go in as Kind 0 and snippets as Kind 1, matching the kinds FT_DOCS uses.
    db.Execute("INSERT OR IGNORE INTO FT_PENDING (Kind, RefID) SELECT 0, ID FROM URL");
    db.Execute("INSERT OR IGNORE INTO FT_PENDING (Kind, RefID) SELECT 1, ID FROM SNIPPETS");
    const int64_t pending = Count(db, "SELECT count(*) FROM FT_PENDING");
    // With 40 rows queued the action reads "Created the full-text index (40 pages and snippets are
    // indexed when the bar starts)"; with none the parenthesis is left out.
    actions.push_back("Created the full-text index" +
                      (pending > 0 ? " (" + std::to_string(pending) +
                                         " pages and snippets are indexed when the bar starts)"
                                   : std::string()));
  }
}

}  // namespace vt::storage
