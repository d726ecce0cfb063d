/*
 * Builds the process-wide data module, hands its connection and tables to a page session, and
 * opens, reopens and queries the database through that session. The constructor only declares the
 * tables and their fields from the schema; the file is not touched until OpenDatabase closes the
 * connection, points it at the database in the program folder and opens the tables the session
 * holds. Exceptions are caught here and reported through the session's LogError, and a missing
 * file through the replaceable storage message box.
 */
#include "storage/datamodule.h"

#include <sys/stat.h>

#include "config/myRegistry.h"
#include "core/myDOM.h"
#include "platform/msgloop/message_loop.h"
#include "platform/widgets/dialogs.h"
#include "storage/schema.h"

namespace vt {
namespace {

void WidgetsMessageBox(const std::string& text, const std::string& caption) {
  widgets::MessageBox(text, caption, widgets::MessageIcon::Warning, widgets::MessageButtons::Ok);
}

// A function-local static, so the default box is set on first use and whatever
// SetStorageMessageBox stores is used by every later OpenDatabase.
StorageMessageBox& MessageBoxHook() {
  static StorageMessageBox box = WidgetsMessageBox;
  return box;
}

// Sets the table up without opening it; its fields are declared from the schema entry of
// table_name, so the FILTER member gets the fields of "FILTERS".
void Configure(ado::Table& table, ado::Connection& connection, const char* table_name,
               ado::CursorType cursor, int cache_size, const char* index_fields) {
  table.SetConnection(&connection);
  table.SetTableName(table_name);
  table.SetCursorType(cursor);
  table.SetCacheSize(cache_size);
  table.SetIndexFieldNames(index_fields);
  for (const auto& c : storage::TableByName(table_name).columns)
    table.DeclareField(c.name, c.kind, c.size);
}

// A directory of that name counts as missing, since only a regular file passes S_ISREG.
bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

TDataModule1::TDataModule1() : DS_Snippets(&SNIPPETS) {
  // Only the provider is set here; OpenDatabase adds the data source before the first Open.
  ADOConnection.SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;");
  using ado::CursorType;
  Configure(HIGHLIGHTS, ADOConnection, "HIGHLIGHTS", CursorType::Static, 100, "");
  Configure(SNIPPETS, ADOConnection, "SNIPPETS", CursorType::Static, 100, "ID");
  SNIPPETS.SetFiltered(true);
  Configure(URL, ADOConnection, "URL", CursorType::Static, 100, "ID");
  Configure(WORDS, ADOConnection, "WORDS", CursorType::Static, 200, "Word");
  Configure(DICTIONARY, ADOConnection, "DICTIONARY", CursorType::Static, 100, "");
  Configure(FILTER, ADOConnection, "FILTERS", CursorType::Static, 100, "");
  // KEYWORDS alone gets a dynamic cursor and WORDS the larger cache of 200 rows; HIGHLIGHTS and
  // FILTER are declared here but OpenTables never opens them.
  Configure(KEYWORDS, ADOConnection, "KEYWORDS", CursorType::Dynamic, 100, "ID");
}

TDataModule1& DataModule1() {
  // Never deleted, so its destructor does not run at exit.
  static TDataModule1* module = new TDataModule1();  // lives until the process ends
  return *module;
}

void AttachDataModule(TmyDOM& s, TDataModule1& dm) {
  s.DataModule = &dm;
  s.Connection = &dm.ADOConnection;
  s.SNIPPETS = &dm.SNIPPETS;
  s.URL = &dm.URL;
  s.WORDS = &dm.WORDS;
  s.DICTIONARY = &dm.DICTIONARY;
  s.KEYWORDS = &dm.KEYWORDS;
  // A query the session already has is kept, so a second attach leaves it on the connection it was
  // made with.
  if (!s.Query) s.Query = std::make_shared<ado::Query>(&dm.ADOConnection);
}

void SetStorageMessageBox(StorageMessageBox box) {
  // An empty function restores the widgets box, so the hook is never left empty.
  MessageBoxHook() = box ? std::move(box) : StorageMessageBox(WidgetsMessageBox);
}

std::string DatabaseConnectionString(const std::string& app_dir) {
  // app_dir is joined to the file name with no separator added: "/opt/vt/" gives Data
  // Source=/opt/vt/ followed directly by the file name.
  return std::string("Provider=Microsoft.Jet.OLEDB.4.0;User ID=Admin;") + "Data Source=" + app_dir +
         storage::kDatabaseFileName + ";" +
         "Mode=ReadWrite;Extended Properties=\"\";Jet OLEDB:System database=\"\";Jet "
         "OLEDB:Registry Path=\"\";Jet OLEDB:Database Password=\"\";" +
         "Jet OLEDB:Engine Type=5;Jet OLEDB:Database Locking Mode=1;Jet OLEDB:Global Partial Bulk "
         "Ops=2;Jet OLEDB:Global Bulk Transactions=1;" +
         "Jet OLEDB:New Database Password=\"\";Jet OLEDB:Create System Database=False;Jet "
         "OLEDB:Encrypt Database=False;Jet OLEDB:Don't Copy Locale on Compact=False;Jet "
         "OLEDB:Compact Without Replica Repair=False;Jet OLEDB:SFP=False";
}

namespace {

void OpenTables(TmyDOM& s) {
  // Without an attached module the snippet source is left as it was.
  if (s.DataModule) s.SnippetSource = &s.DataModule->DS_Snippets;
  auto open = [&](ado::Table* t) {
    // Null and already active tables are skipped, so calling this again opens only what is still
    // closed.
    if (t && !t->Active()) t->Open();
  };
  open(s.SNIPPETS);
  open(s.URL);
  // Pending UI messages are handled between the opens.
  msgloop::ProcessMessages();
  open(s.WORDS);
  msgloop::ProcessMessages();
  open(s.DICTIONARY);
  msgloop::ProcessMessages();
  open(s.KEYWORDS);
}

}  // namespace

void OpenDatabase(TmyDOM& s, const std::string& app_dir) {
  try {
    if (!s.Connection) throw ado::AdoError(ado::ErrorKind::Closed, "No data module is attached.");
    ado::Connection& c = *s.Connection;
    // Closing first lets the connection string below be rebuilt from app_dir on every call.
    c.Close();
    // On a missing file the connection stays closed and no table is opened.
    if (!FileExists(app_dir + storage::kDatabaseFileName)) {
      MessageBoxHook()(kDatabaseMissingText, kErrorCaption);
      return;
    }
    if (!c.Connected()) {
      c.SetConnectionString(DatabaseConnectionString(app_dir));
      c.Open();
      msgloop::ProcessMessages();
    }
    OpenTables(s);
  } catch (const std::exception& e) {
    s.LogError(e, "OpenDatabase");
  }
}

void ReopenDatabase(TmyDOM& s) {
  try {
    // The connection string already set is reused; a connected session returns at once.
    if (!s.Connection || s.Connection->Connected()) return;
    s.Connection->Open();
    OpenTables(s);
  } catch (const std::exception& e) {
    // Logged under the same label as OpenDatabase.
    s.LogError(e, "OpenDatabase");
  }
}

void OpenDatabase(TmyDOM& s) {
  OpenDatabase(s, AppDir());
}

int32_t ExecuteSQL(TmyDOM& s, const std::string& sql) {
  try {
    if (!s.Connection)
      throw ado::AdoError(ado::ErrorKind::Closed,
                          "Operation is not allowed when the connection is closed.");
    ado::Query q(s.Connection);
    q.SetCommandText(sql);
    // On any exception 0 is returned, the same value as a statement that changed no rows.
    return q.ExecSQL();
  } catch (const std::exception& e) {
    s.LogError(e, "ExecuteSQL sql=" + sql);
    return 0;
  }
}

}  // namespace vt
