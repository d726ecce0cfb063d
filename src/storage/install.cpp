/*
 * Creates or repairs a program folder: its folders, the database file and four support files,
 * recording each change in an InstallResult's actions and each fault it leaves alone in its
 * problems. InstallAndWriteSettings picks the folders from its arguments or the stored settings,
 * calls InstallProgramFolder, and saves the folders back only when no problem was found.
 * InstallProgramFolder makes the folders, then builds a new database through CreateDatabase or
 * brings an existing one up to the schema with RepairDatabase, then writes each support file that
 * is absent. Support files that exist are never rewritten, and each schema update runs in one
 * transaction.
 */
#include "storage/install.h"

#include "config/StyleSheet.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "config/ProgramFolder.h"
#include "config/myRegistry.h"
#include "platform/ado/ado.h"
#include "storage/FullTextSchema.h"
#include "storage/help_page.h"
#include "storage/schema.h"

namespace vt::storage {
namespace fs = std::filesystem;

namespace {

// Truncates any file at path; the single stream check after close covers a failed open, write or
// close alike.
void WriteNewFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("Cannot write the file '" + path + "'.");
}

// Looks a schema object up in sqlite_master by type and case-insensitive name; only whether a row
// comes back matters, and the statement is reset before returning.
bool HasObject(ado::Connection& db, const char* type, const std::string& name) {
  ado::Statement& st =
      db.Prepare("SELECT 1 FROM sqlite_master WHERE type = ? AND name = ? COLLATE NOCASE");
  st.Bind(1, ado::Variant(type));
  st.Bind(2, ado::Variant(name));
  bool found = st.Step();
  st.Reset();
  return found;
}

// Like HasObject, but the index must also be recorded on the given table, so a same-named index on
// another table gives false.
bool IndexOnTable(ado::Connection& db, const std::string& index, const std::string& table) {
  ado::Statement& st = db.Prepare(
      "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ? COLLATE NOCASE AND tbl_name = "
      "? COLLATE NOCASE");
  st.Bind(1, ado::Variant(index));
  st.Bind(2, ado::Variant(table));
  bool found = st.Step();
  st.Reset();
  return found;
}

std::vector<std::string> ColumnsOf(ado::Connection& db, const std::string& table) {
  ado::Statement& st = db.Prepare("SELECT name FROM pragma_table_info(?)");
  st.Bind(1, ado::Variant(table));
  std::vector<std::string> out;
  while (st.Step()) out.push_back(st.Column(0).AsString());
  st.Reset();
  return out;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  // Names are compared with ado::SameName rather than ==.
  for (const auto& n : names)
    if (ado::SameName(n, name)) return true;
  return false;
}

// Creates the database under a temporary name and moves it into place only when it is complete,
// so that an interrupted install never leaves a half-made database behind.
void CreateDatabase(const std::string& path, InstallResult& result) {
  // Example: path /opt/vt/x.mdb in process 4242 gives /opt/vt/x.mdb.new-4242; a leftover of that
  // name is removed first so that O_EXCL below can succeed.
  std::string temp = path + ".new-" + std::to_string(::getpid());
  fs::remove(temp);
  {
    // O_EXCL makes creation fail instead of reusing a file that appeared after the remove.
    int fd = ::open(temp.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
    if (fd < 0) throw std::runtime_error("Cannot create the database file '" + temp + "'.");
    ::close(fd);
  }
  try {
    // RepairDatabase builds every table, index and view into the empty file; its detailed actions
    // go to scratch, and only the summary line below enters result.
    InstallResult scratch;
    RepairDatabase(temp, scratch);
    // link() fails if the name exists, so a database made meanwhile is never replaced.
    if (::link(temp.c_str(), path.c_str()) != 0)
      throw std::runtime_error("Cannot create the database file '" + path + "'.");
    // After the link both names refer to the same file, so removing the temporary name leaves the
    // finished database only under path.
    fs::remove(temp);
  } catch (...) {
    // Removal errors are ignored so that the original exception is rethrown; the -wal and -shm
    // names are SQLite's side files of the temporary database.
    std::error_code ec;
    fs::remove(temp, ec);
    fs::remove(temp + "-wal", ec);
    fs::remove(temp + "-shm", ec);
    throw;
  }
  result.actions.push_back("Created the database " + path + " with its " +
                           std::to_string(Tables().size()) + " tables, " +
                           std::to_string(Indexes().size()) + " indexes and the saved query " +
                           kWordSearchView);
}

void EnsureFile(const std::string& path, const std::string& bytes, const char* what,
                InstallResult& result) {
  // Any existing entry, a folder included, counts as present, so nothing is rewritten.
  if (fs::exists(path)) return;
  WriteNewFile(path, bytes);
  result.actions.push_back(std::string("Created ") + what + " " + path);
}

void EnsureFolder(const std::string& folder, const char* what, InstallResult& result) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return;
  if (fs::exists(folder, ec))
    throw std::runtime_error("'" + folder + "' exists and is not a folder.");
  fs::create_directories(folder, ec);
  if (ec) throw std::runtime_error("Cannot create the folder '" + folder + "': " + ec.message());
  result.actions.push_back(std::string("Created the ") + what + " " + folder);
}

}  // namespace

std::string NormalizeFolder(const std::string& folder) {
  // Empty stays empty, so callers substitute the default folder first.
  if (folder.empty()) return {};
  // Relative text is resolved against the working directory and dot parts are folded: "vt/../data"
  // run in /home/u gives "/home/u/data", which the slash below makes "/home/u/data/"; a folder
  // already ending in "/" keeps a single one.
  std::string s = fs::absolute(fs::path(folder)).lexically_normal().string();
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

void RepairDatabase(const std::string& path, InstallResult& result) {
  ado::Connection db;
  db.SetConnectionString("Data Source=" + path + ";");
  db.Open();
  // BEGIN IMMEDIATE takes the write lock before the first check, so a locked database fails here
  // before any change, and the catch below rolls back every step after any later error.
  db.Execute("BEGIN IMMEDIATE");
  try {
    int limits_added = 0;
    for (const auto& t : Tables()) {
      // A missing table is created whole; an existing one only gains the columns it lacks, and
      // columns beyond the schema are kept.
      if (!HasObject(db, "table", t.name)) {
        db.Execute(CreateTableSql(t));
        result.actions.push_back(std::string("Created table ") + t.name);
      } else {
        auto have = ColumnsOf(db, t.name);
        for (const auto& c : t.columns) {
          if (Contains(have, c.name)) continue;
          // An AutoNumber column cannot be added with ALTER TABLE, so it becomes a problem while
          // the table's other columns are still added.
          if (c.kind == ado::FieldKind::AutoNumber) {
            result.problems.push_back(std::string("Table ") + t.name + " lacks its key column " +
                                      c.name + "; it cannot be added to an existing table");
            continue;
          }
          db.Execute("ALTER TABLE [" + std::string(t.name) + "] ADD COLUMN " + ColumnSql(c));
          result.actions.push_back(std::string("Added column ") + t.name + "." + c.name);
        }
      }
      // A trigger is added only when none of its name exists; an existing one is not compared with
      // the schema's text.
      for (const auto& trig : LengthTriggers(t)) {
        if (HasObject(db, "trigger", trig.name)) continue;
        db.Execute(trig.sql);
        ++limits_added;
      }
    }
    for (const auto& i : Indexes()) {
      // An index of that name is never rebuilt; one recorded on another table is only reported.
      if (HasObject(db, "index", i.name)) {
        if (!IndexOnTable(db, i.name, i.table))
          result.problems.push_back(std::string("The index ") + i.name +
                                    " belongs to another table than " + i.table);
        continue;
      }
      db.Execute(CreateIndexSql(i));
      result.actions.push_back(std::string("Created index ") + i.name + " on " + i.table + " (" +
                               i.columns + ")");
    }
    if (!HasObject(db, "view", kWordSearchView)) {
      if (HasObject(db, "table", kWordSearchView)) {
        result.problems.push_back(std::string(kWordSearchView) +
                                  " is a table, not the saved query; it was left alone");
      } else {
        db.Execute(CreateWordSearchViewSql());
        result.actions.push_back(std::string("Created the saved query ") + kWordSearchView);
      }
    } else {
      // The view is replaced only when it lacks one of kWordSearchColumns; extra columns or
      // different text do not count. Example: lacking columns A and B gives the action text ending
      // "(it lacked A, B)".
      auto have = ColumnsOf(db, kWordSearchView);
      std::string missing;
      for (const auto& c : kWordSearchColumns)
        if (!Contains(have, c)) missing += (missing.empty() ? "" : ", ") + c;
      if (!missing.empty()) {
        db.Execute(std::string("DROP VIEW [") + kWordSearchView + "]");
        db.Execute(CreateWordSearchViewSql());
        result.actions.push_back(std::string("Replaced the saved query ") + kWordSearchView +
                                 " (it lacked " + missing + ")");
      }
    }
    // Runs inside the same transaction, so its failure also rolls back the changes above.
    EnsureFullTextSchema(db, result.actions);
    if (limits_added > 0)
      result.actions.push_back(limits_added / 2 == 1
                                   ? std::string("Added the length limit of 1 text column")
                                   : "Added the length limits of " +
                                         std::to_string(limits_added / 2) + " text columns");
    db.Execute("COMMIT");
  } catch (...) {
    // A failing ROLLBACK is swallowed so that the original exception reaches the caller.
    try {
      db.Execute("ROLLBACK");
    } catch (...) {
    }
    throw;
  }
}

InstallResult InstallProgramFolder(const std::string& app_dir, const std::string& cache_dir) {
  InstallResult r;
  // A relative folder is refused before anything is created; an empty one means the default
  // folder.
  if (!app_dir.empty() && !fs::path(app_dir).is_absolute())
    throw std::runtime_error(ProgramFolderProblem(app_dir));
  r.app_dir = NormalizeFolder(app_dir.empty() ? vt::DefaultAppDir() : app_dir);
  r.cache_dir = NormalizeFolder(cache_dir.empty() ? vt::DefaultCacheDir() : cache_dir);
  EnsureFolder(r.app_dir, "program folder", r);
  // Checked only once the folder exists.
  if (std::string problem = ProgramFolderProblem(r.app_dir); !problem.empty())
    throw std::runtime_error(problem);
  EnsureFolder(r.cache_dir, "image cache folder", r);
  std::string db = r.app_dir + kDatabaseFileName;
  // Database failures become problems, and the support files below are still written.
  try {
    if (!fs::exists(db))
      CreateDatabase(db, r);
    else
      RepairDatabase(db, r);
  } catch (const std::exception& e) {
    // A locked or damaged database is left exactly as it is.
    r.problems.push_back(e.what());
  }
  EnsureFile(r.app_dir + "_blank.gif", BlankGifBytes(), "the placeholder image", r);
  EnsureFile(r.app_dir + "icon.ico", IconBytes(), "the toolbar icon", r);
  EnsureFile(r.app_dir + kStyleSheetName, DefaultStyleSheet(), "the style sheet", r);
  EnsureFile(r.app_dir + kHelpPageName, HelpPageHtml(), "the help page", r);
  return r;
}

std::string DefaultStyleSheet() {
  // Used for the style sheet written when the program folder has none.
  return StyleSheetText("Arial", 12, 0);
}

const std::vector<std::string>& ProgramFileNames() {
  // The same four names InstallProgramFolder writes, in the same order.
  static const std::vector<std::string> kNames = {"_blank.gif", "icon.ico", kStyleSheetName,
                                                  kHelpPageName};
  return kNames;
}

const std::string& BlankGifBytes() {
  // Built once on first use from a fixed byte table; taking the length from sizeof b keeps the
  // zero bytes a C string would stop at.
  static const std::string kGif = [] {
    const unsigned char b[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                               0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x21, 0xF9, 0x04,
                               0x01, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01,
                               0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
    return std::string(reinterpret_cast<const char*>(b), sizeof b);
  }();
  return kGif;
}

const std::string& IconBytes() {
  // One 16x16 image, 32 bits per pixel: a dark blue square with a white "V".
  static const std::string kIcon = [] {
    std::string s;
    auto u16 = [&s](unsigned v) {
      s += static_cast<char>(v & 0xff);
      s += static_cast<char>((v >> 8) & 0xff);
    };
    auto u32 = [&](unsigned v) {
      u16(v & 0xffff);
      u16(v >> 16);
    };
    // pixels is 1024 colour bytes, mask is 64 (16 rows of 1 bit per pixel padded to 4 bytes), and
    // image is 40 + 1024 + 64 = 1128, the size written in the directory entry.
    const unsigned pixels = 16 * 16 * 4, mask = 16 * 4, image = 40 + pixels + mask;
    u16(0), u16(1), u16(1);                          // header: icon, one image
    s += '\x10', s += '\x10', s += '\0', s += '\0';  // 16 x 16, no palette
    // The offset 22 is the 6-byte file header plus the single 16-byte directory entry, which is
    // where the bitmap starts.
    u16(1), u16(32), u32(image), u32(6 + 16);        // planes, bits, size, offset
    // The height 32 is twice 16 because the bitmap's height covers both the colour rows and the
    // mask rows.
    u32(40), u32(16), u32(32), u16(1), u16(32);      // bitmap header (height doubled)
    u32(0), u32(pixels + mask), u32(0), u32(0), u32(0), u32(0);
    // Written bottom-up, so row 15 comes first and lands at the bottom of the image.
    for (int row = 15; row >= 0; --row) {  // bottom-up
      for (int x = 0; x < 16; ++x) {
        // The V: two strokes from the top corners meeting at the bottom centre.
        int y = row;
        // Each stroke's centre moves 5 pixels over rows 2 to 13: at y = 2 the centres are x = 2
        // and 13, at y = 13 they are 7 and 8; pixels within 1 of a centre are white.
        bool v = y >= 2 && y <= 13 &&
                 (std::abs(x - (2 + (y - 2) * 5 / 11)) <= 1 ||
                  std::abs(x - (13 - (y - 2) * 5 / 11)) <= 1);
        bool border = x == 0 || y == 0 || x == 15 || y == 15;
        // Bytes go in blue, green, red, alpha order: white for the V, blue 0x66 on the border,
        // blue 0x99 inside, all with alpha 0xFF.
        unsigned char b = v ? 0xFF : (border ? 0x66 : 0x99), g = v ? 0xFF : 0x00,
                      r = v ? 0xFF : 0x00;
        s += static_cast<char>(b), s += static_cast<char>(g), s += static_cast<char>(r);
        s += '\xFF';
      }
    }
    s.append(mask, '\0');  // everything opaque
    return s;
  }();
  return kIcon;
}

}  // namespace vt::storage

namespace vt::storage {

namespace {

// The settings accessor, or none when the settings cannot be used; a settings file that was kept
// aside as damaged is a notice, and the settings then start empty.
std::optional<TmyRegistry> OpenSettings(std::vector<std::string>& notices) {
  // When the first open throws, its message becomes a notice and the second attempt reads the
  // settings again; two failures leave no accessor.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      return std::optional<TmyRegistry>(std::in_place);  // opening the key reads the file
    } catch (const registry::RegistryError& e) {
      notices.push_back(e.what());
    }
  }
  notices.push_back("The settings cannot be used; this run uses the default folders.");
  return std::nullopt;
}

}  // namespace

InstallResult InstallAndWriteSettings(const std::string& app_dir, const std::string& cache_dir) {
  std::vector<std::string> notices;
  std::optional<TmyRegistry> reg = OpenSettings(notices);
  // A value stored with another type counts as not set.
  auto stored = [&](std::string_view name) {
    try {
      return reg ? reg->ReadString(name) : std::string();
    } catch (const registry::RegistryError& e) {
      notices.push_back(e.what());
      return std::string();
    }
  };
  const std::string stored_app = stored(settings::AppDir);
  const std::string stored_cache = stored(settings::CacheDir);
  InstallResult r;
  // An explicit cache folder wins over the stored one; an empty result leaves InstallProgramFolder
  // to use the default.
  const std::string cache = cache_dir.empty() ? stored_cache : cache_dir;
  // An explicit program folder, or the lack of a stored one, goes straight to the install, and a
  // failure there propagates; only a stored folder that fails falls back to the default.
  if (!app_dir.empty() || stored_app.empty()) {
    r = InstallProgramFolder(app_dir, cache);
  } else {
    try {
      r = InstallProgramFolder(stored_app, cache);
    } catch (const std::exception& e) {
      notices.push_back(std::string(e.what()) + " The default program folder is used instead.");
      r = InstallProgramFolder({}, cache);
    }
  }
  // Settings notices are placed before the install's own.
  r.notices.insert(r.notices.begin(), notices.begin(), notices.end());
  // Settings point at a folder only once its database is sound.
  if (!r.problems.empty()) return r;
  if (reg) {
    registry::Batch batch;
    // Only changed values are written, in the one batch committed below; a stored "/opt/vt"
    // against the normalized "/opt/vt/" counts as changed.
    if (stored_app != r.app_dir) {
      reg->WriteString(settings::AppDir, r.app_dir);
      r.actions.push_back("Set AppDir to " + r.app_dir);
    }
    if (stored_cache != r.cache_dir) {
      reg->WriteString(settings::CacheDir, r.cache_dir);
      r.actions.push_back("Set CacheDir to " + r.cache_dir);
    }
    batch.Commit();
  }
  // Set for this run even when the settings could not be opened, but never after a problem has
  // returned above.
  SetAppDir(r.app_dir);
  SetCacheDir(r.cache_dir);
  return r;
}

}  // namespace vt::storage
