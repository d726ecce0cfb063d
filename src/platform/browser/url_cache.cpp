/*
 * Keeps http responses on disk under one folder: bodies under "files", and one JSON record per URL
 * under "index", named by a hash of the URL with a "-N" suffix chain when hashes collide. Store
 * writes the body and then its record, each by write-and-rename, records both in the in-memory
 * Catalog, and finally calls Trim, which deletes the least recently used files until the total
 * fits max_bytes. Lookup walks the same index chain, raises the use counters, rewrites the record
 * and touches the body's time. The Catalog reads the folder lazily on the first Store or
 * SizeBytes, and one mutex guards each public method. GetUrlCacheEntryInfo answers status codes
 * from the process's cache.
 */
#include "platform/browser/url_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

#include "platform/browser/url.h"

namespace vt::browser {
namespace fs = std::filesystem;
namespace {

// Whole seconds since 1970; the record timestamps use this scale, while the Catalog uses
// nanoseconds.
std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A 64-bit xor-then-multiply hash over the bytes, always exactly 16 lower-case hex digits. The
// same URL always gives the same name; different URLs can collide, which IndexPath and NewFileName
// resolve.
std::string HashHex(std::string_view s) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  static const char* kHex = "0123456789abcdef";
  std::string out(16, '0');
  // Fills from the right, taking the lowest nibble each time, so the result is zero-padded.
  for (int i = 15; i >= 0; --i, h >>= 4) out[i] = kHex[h & 15];
  return out;
}

// Writes `data` to `path` through a temporary file in the same folder, flushed before the rename.
void WriteFileAtomic(const fs::path& path, std::string_view data) {
  // The pid and a process-wide counter make each temporary name distinct across threads and across
  // processes that share the folder.
  static std::atomic<unsigned> counter{0};
  fs::path tmp = path;
  tmp += ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    throw std::runtime_error("Cannot write " + tmp.string() + ": " + std::strerror(errno));
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    // A write interrupted by a signal is retried; a short write continues from where it stopped.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      throw std::runtime_error("Cannot write " + tmp.string() + ": " + std::strerror(err));
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
  // rename replaces the target in one step, so a reader sees either the old content or the new,
  // never a partial file.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    throw std::runtime_error("Cannot write " + path.string() + ": " + std::strerror(err));
  }
}

// nullopt when the file cannot be opened; IndexPath treats that as a free slot.
std::optional<std::string> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The body's path is stored relative to the folder, and FromJson joins it back to the folder it is
// given.
nlohmann::json ToJson(const UrlCacheEntry& e, const fs::path& folder) {
  return {{"url", e.source_url},
          {"file", fs::path(e.local_file).lexically_relative(folder).string()},
          {"headers", e.header_text},
          {"type", e.entry_type},
          {"uses", e.use_count},
          {"hits", e.hit_rate},
          {"size", e.size},
          {"modified", e.last_modified},
          {"expires", e.expire_time},
          {"access", e.last_access},
          {"sync", e.last_sync}};
}

std::optional<UrlCacheEntry> FromJson(const std::string& text, const fs::path& folder) {
  // Parsing is done without exceptions; malformed text comes back discarded. A "{}" record, which
  // Remove writes, parses as an object but fails at at("url") and yields nullopt through the
  // catch.
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  try {
    UrlCacheEntry e;
    e.source_url = j.at("url").get<std::string>();
    fs::path rel = j.at("file").get<std::string>();
    // Only names inside the folder are trusted, whatever the index file says.
    if (rel.empty() || rel.is_absolute()) return std::nullopt;
    for (const auto& part : rel) {
      if (part == "..") return std::nullopt;
    }
    e.local_file = (folder / rel).string();
    e.header_text = j.at("headers").get<std::string>();
    // "url", "file" and "headers" are required; the counters and times default to 0 when absent.
    e.entry_type = j.value("type", 0u);
    e.use_count = j.value("uses", 0u);
    e.hit_rate = j.value("hits", 0u);
    e.size = j.value("size", std::uint64_t{0});
    e.last_modified = j.value("modified", std::int64_t{0});
    e.expire_time = j.value("expires", std::int64_t{0});
    e.last_access = j.value("access", std::int64_t{0});
    e.last_sync = j.value("sync", std::int64_t{0});
    // The extension comes from the stored name, without its dot: "files/a.htm" gives "htm", and a
    // name without one gives "".
    std::string ext = rel.extension().string();
    e.file_extension = ext.empty() ? "" : ext.substr(1);
    return e;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

// Scans line by line and compares the name case-insensitively; the ':' must follow the name at
// once. Example: "content-type: text/html\r" asked for "Content-Type" gives "text/html". The first
// match wins, and "" means absent.
std::string HeaderValue(std::string_view headers, std::string_view name) {
  size_t pos = 0;
  while (pos < headers.size()) {
    size_t end = headers.find('\n', pos);
    std::string_view line = headers.substr(pos, end == std::string_view::npos ? end : end - pos);
    pos = end == std::string_view::npos ? headers.size() : end + 1;
    if (line.size() > name.size() && line[name.size()] == ':') {
      bool same = true;
      for (size_t i = 0; i < name.size() && same; ++i) {
        same = std::tolower(static_cast<unsigned char>(line[i])) ==
               std::tolower(static_cast<unsigned char>(name[i]));
      }
      if (same) {
        std::string_view v = line.substr(name.size() + 1);
        while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
        while (!v.empty() && (v.back() == '\r' || v.back() == ' ')) v.remove_suffix(1);
        return std::string(v);
      }
    }
  }
  return "";
}

std::string ExtensionForType(std::string_view content_type) {
  // Parameters and letter case are dropped: "Text/HTML; charset=utf-8" becomes "text/html" and
  // maps to ".htm". An unlisted type gives "".
  std::string type(content_type.substr(0, content_type.find(';')));
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  while (!type.empty() && type.back() == ' ') type.pop_back();
  if (type == "text/html") return ".htm";
  if (type == "image/png") return ".png";
  if (type == "image/gif") return ".gif";
  if (type == "image/jpeg") return ".jpg";
  if (type == "text/css") return ".css";
  if (type == "text/plain") return ".txt";
  if (type == "application/javascript" || type == "text/javascript") return ".js";
  return "";
}

}  // namespace

std::string CacheFileStem(std::string_view url, std::string_view content_type) {
  std::string_view path = url.substr(0, url.find_first_of("?#"));
  if (auto scheme_end = path.find("://"); scheme_end != std::string_view::npos) {
    path = path.substr(scheme_end + 3);
    auto slash = path.find('/');
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
  }
  std::string segment = PercentDecode(path.substr(path.rfind('/') + 1));
  std::string name;
  for (unsigned char c : segment) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      name += static_cast<char>(c);
    } else {
      name += '_';
    }
  }
  while (!name.empty() && name.front() == '.') name.erase(0, 1);
  // The cap of 64 keeps an extension of up to 8 characters including its dot: a 70-character name
  // ending in ".html" becomes its first 59 characters plus ".html".
  if (name.size() > 64) {
    auto dot = name.rfind('.');
    std::string ext = dot != std::string::npos && name.size() - dot <= 8 ? name.substr(dot) : "";
    name = name.substr(0, 64 - ext.size()) + ext;
  }
  if (name.empty()) name = "index";
  if (fs::path(name).extension().empty()) name += ExtensionForType(content_type);
  return name;
}

// What the cache's files take and in which order they were last used, so that trimming removes
// the least recently used first without reading the folder again. Guarded by the cache's mutex.
struct UrlCache::Catalog {
  // by_use is ordered by (use time, path), so begin() is the least recently used file; used_at
  // finds a path's key in by_use, and total is the sum of the sizes in by_use.
  std::uint64_t max_bytes;
  bool loaded = false;
  std::uint64_t total = 0;
  std::int64_t clock = 0;  // strictly growing use times (nanoseconds since 1970)
  std::map<std::pair<std::int64_t, std::string>, std::uint64_t> by_use;  // -> size
  std::unordered_map<std::string, std::int64_t> used_at;
  std::unordered_map<std::string, std::string> index_of;  // body file -> its index file

  explicit Catalog(std::uint64_t max) : max_bytes(max) {}

  std::int64_t Tick() {
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    // Taking one more than the last value keeps use times strictly increasing even when the system
    // clock steps back or two calls fall in the same nanosecond, so each Record sorts after every
    // earlier one.
    clock = std::max(clock + 1, now);
    return clock;
  }

  // An unknown path is ignored; a body also loses its link to its index record.
  void Forget(const std::string& path) {
    auto it = used_at.find(path);
    if (it == used_at.end()) return;
    auto entry = by_use.find({it->second, path});
    if (entry != by_use.end()) {
      total -= entry->second;
      by_use.erase(entry);
    }
    used_at.erase(it);
    index_of.erase(path);
  }

  void Record(const std::string& path, std::uint64_t size, std::int64_t when) {
    // Forgetting first keeps one entry per path, so a rewritten file is never counted twice in
    // total.
    Forget(path);
    by_use.emplace(std::make_pair(when, path), size);
    used_at[path] = when;
    total += size;
  }

  // Reads what the folder holds once: sizes and last-use times of its files.
  void Load(const fs::path& folder) {
    // Only the first call reads the folder; after that, Store, Lookup, Trim and Remove keep the
    // catalog current themselves.
    if (loaded) return;
    loaded = true;
    for (const char* sub : {"files", "index"}) {
      std::error_code ec;
      for (fs::directory_iterator it(folder / sub, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st {};
        // lstat skips links and anything that is not a regular file. The modification time in
        // nanoseconds stands for the last use, on the same scale as Tick, and Lookup touches a
        // body so that it counts as recently used in a later run.
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const std::int64_t when =
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        Record(it->path().string(), static_cast<std::uint64_t>(st.st_size), when);
      }
    }
  }
};

namespace {
// A random 64-bit number in hex, for the rare name that the address's own hash cannot make unique.
std::string RandomHex() {
  // One generator shared by all threads, so the mutex serialises its use; the number is hashed
  // down to 16 hex digits.
  static std::mutex mutex;
  static std::mt19937_64 random{std::random_device{}()};
  std::lock_guard lock(mutex);
  return HashHex(std::to_string(random()));
}
}  // namespace

UrlCache::UrlCache(fs::path folder, std::uint64_t max_bytes)
    : folder_(std::move(folder)), catalog_(std::make_unique<Catalog>(max_bytes)) {}

UrlCache::~UrlCache() = default;

void UrlCache::SetMaxBytes(std::uint64_t max_bytes) {
  std::lock_guard lock(mutex_);
  catalog_->max_bytes = max_bytes;
}

std::uint64_t UrlCache::MaxBytes() {
  std::lock_guard lock(mutex_);
  return catalog_->max_bytes;
}

std::uint64_t UrlCache::SizeBytes() {
  std::lock_guard lock(mutex_);
  catalog_->Load(folder_);
  return catalog_->total;
}

fs::path UrlCache::DefaultFolder() {
  // XDG_CACHE_HOME is used only when it is an absolute path; otherwise the folder goes under
  // HOME/.cache, or under /tmp when HOME is unset or empty.
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg && xdg[0] == '/') {
    return fs::path(xdg) / "vellumtrace" / "urlcache";
  }
  const char* user_home = std::getenv("HOME");
  return fs::path(user_home && *user_home ? user_home : "/tmp") / ".cache" / "vellumtrace" /
         "urlcache";
}

UrlCache& UrlCache::Process() {
  // Built on first use and shared by the whole process.
  static UrlCache cache(DefaultFolder());
  return cache;
}

// The index file of `url`: the existing one (its entry in *found) or the first free name.
fs::path UrlCache::IndexPath(std::string_view url, std::optional<UrlCacheEntry>* found) {
  // Tries "<hash>.json", then "<hash>-1.json", "<hash>-2.json" and so on. The first slot that
  // cannot be read is free. A slot holding another URL or an empty "{}" record is passed over, so
  // the chain walk continues past it.
  const std::string hash = HashHex(url);
  for (int i = 0;; ++i) {
    fs::path p = folder_ / "index" / (hash + (i ? "-" + std::to_string(i) : "") + ".json");
    auto text = ReadFile(p);
    if (!text) return p;
    auto entry = FromJson(*text, folder_);
    if (entry && entry->source_url == url) {
      *found = std::move(entry);
      return p;
    }
  }
}

// A name for the body of a new entry, claimed by creating the file so that two writers never
// pick the same one: the plain name when it is free, else the name with the address's hash, else
// (only for two addresses of the same hash and name) with a random number.
fs::path UrlCache::NewFileName(const std::string& url, std::string_view header_text) {
  // Opening with O_CREAT|O_EXCL creates the empty file and fails with EEXIST when it is taken.
  // Example: stem "a.png" tries "a.png", then "a[<hash>].png", then six names with a random part;
  // any other error throws at once.
  fs::path files = folder_ / "files";
  std::error_code ec;
  fs::create_directories(files, ec);
  const std::string stem = CacheFileStem(url, HeaderValue(header_text, "Content-Type"));
  const std::string ext = fs::path(stem).extension().string();
  const std::string base = stem.substr(0, stem.size() - ext.size());
  const std::string hash = HashHex(url);
  constexpr int kTries = 8;
  for (int n = 0; n < kTries; ++n) {
    const std::string name = n == 0   ? stem
                             : n == 1 ? base + "[" + hash + "]" + ext
                                      : base + "[" + hash + "-" + RandomHex() + "]" + ext;
    fs::path file = files / name;
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return file;
    }
    if (errno != EEXIST) {
      throw std::runtime_error("Cannot write " + file.string() + ": " + std::strerror(errno));
    }
  }
  throw std::runtime_error("Cannot find a free name for " + stem + " in " + files.string());
}

UrlCacheEntry UrlCache::Store(std::string_view url_in, std::string_view header_text,
                              std::string_view body) {
  // The fragment is dropped, so "x#a" and "x#b" share one entry.
  const std::string url = StripFragment(url_in);
  std::lock_guard lock(mutex_);
  // The catalog must hold the folder's existing files before this store's files are recorded, or
  // the total would miss them.
  catalog_->Load(folder_);
  std::error_code ec;
  std::optional<UrlCacheEntry> old;
  fs::path index = IndexPath(url, &old);
  // One folder for every body, so a file name names one response of the whole cache.
  fs::path file = old ? fs::path(old->local_file) : NewFileName(url, header_text);
  fs::create_directories(file.parent_path(), ec);
  fs::create_directories(index.parent_path(), ec);
  WriteFileAtomic(file, body);

  UrlCacheEntry e;
  e.source_url = url;
  e.local_file = file.string();
  e.header_text = std::string(header_text);
  std::string ext = file.extension().string();
  e.file_extension = ext.empty() ? "" : ext.substr(1);
  e.entry_type = 1;  // a normal entry
  e.size = body.size();
  e.last_sync = e.last_access = e.last_modified = Now();
  // Only use_count carries over from the old record.
  e.use_count = old ? old->use_count : 0;
  const std::string record = ToJson(e, folder_).dump();
  WriteFileAtomic(index, record);

  // The body is ticked before its record, so the record is the newer of the two; index_of ties
  // them together for Trim.
  catalog_->Record(file.string(), body.size(), catalog_->Tick());
  catalog_->Record(index.string(), record.size(), catalog_->Tick());
  catalog_->index_of[file.string()] = index.string();
  // The pair just written is excluded, so a single response larger than the limit still stays.
  Trim(file.string(), index.string());
  return e;
}

// Removes the least recently used files until the cache is within its limit, never the two named.
// A body goes with its index record where that is known; an index record takes its body along.
void UrlCache::Trim(const std::string& keep_file, const std::string& keep_index) {
  Catalog& c = *catalog_;
  auto it = c.by_use.begin();
  while (c.total > c.max_bytes && it != c.by_use.end()) {
    const std::string path = it->first.second;
    ++it;
    // `it` has already moved on, so a skipped file does not stop the scan.
    if (path == keep_file || path == keep_index) continue;
    std::string partner;
    // A record's body is known from index_of; for a record path, the body is found by reading the
    // record, which also works for files loaded from the folder.
    if (auto known = c.index_of.find(path); known != c.index_of.end()) {
      partner = known->second;
    } else if (fs::path(path).parent_path() == folder_ / "index") {
      if (auto text = ReadFile(path)) {
        if (auto entry = FromJson(*text, folder_)) partner = entry->local_file;
      }
    }
    // A partner that is one of the kept files stays.
    if (partner == keep_file || partner == keep_index) partner.clear();
    std::error_code ec;
    fs::remove(path, ec);
    c.Forget(path);
    if (!partner.empty()) {
      fs::remove(partner, ec);
      c.Forget(partner);
    }
    // Forget erases map entries, possibly the one `it` points to, so the scan restarts from the
    // oldest. Example: with a limit of 100 and a total of 150, removing the oldest body (40) and
    // its record (2) leaves 108, and the next oldest goes too.
    it = c.by_use.begin();  // the partner may have been the next one
  }
}

std::optional<UrlCacheEntry> UrlCache::Lookup(std::string_view url_in) {
  const std::string url = StripFragment(url_in);
  std::lock_guard lock(mutex_);
  std::optional<UrlCacheEntry> found;
  fs::path index = IndexPath(url, &found);
  // The catalog is not loaded here; it is updated only if an earlier call loaded it.
  if (!found) return std::nullopt;
  std::error_code ec;
  // A record whose body file is gone counts as a miss, and the record stays.
  if (!fs::is_regular_file(found->local_file, ec)) return std::nullopt;
  found->use_count++;
  found->hit_rate++;
  found->last_access = Now();
  // A failed rewrite leaves the old counters on disk but still returns the entry with its raised
  // counts.
  try {
    const std::string record = ToJson(*found, folder_).dump();
    WriteFileAtomic(index, record);
    // A use keeps the body from being trimmed as well, in this run and in the next.
    ::utimensat(AT_FDCWD, found->local_file.c_str(), nullptr, 0);
    if (catalog_->loaded) {
      catalog_->Record(found->local_file, found->size, catalog_->Tick());
      catalog_->Record(index.string(), record.size(), catalog_->Tick());
      catalog_->index_of[found->local_file] = index.string();
    }
  } catch (const std::exception&) {
    // The counters are advisory; a read-only cache still answers.
  }
  return found;
}

std::vector<std::string> UrlCache::Urls() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  std::error_code ec;
  // Reads each .json record directly, without the catalog; "{}" records and unreadable ones are
  // skipped.
  for (fs::directory_iterator it(folder_ / "index", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".json") continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (auto e = FromJson(text, folder_)) out.push_back(e->source_url);
  }
  return out;
}

bool UrlCache::Remove(std::string_view url_in) {
  const std::string url = StripFragment(url_in);
  std::lock_guard lock(mutex_);
  std::optional<UrlCacheEntry> found;
  fs::path index = IndexPath(url, &found);
  // false when no record names this URL.
  if (!found) return false;
  std::error_code ec;
  fs::remove(found->local_file, ec);
  catalog_->Forget(found->local_file);
  catalog_->Forget(index.string());
  // A later entry with the same hash is found by walking the chain, so a slot in the middle
  // stays as an empty record instead of a gap.
  std::string name = index.stem().string();
  // "abcd-2" gives slot 2 and looks for "abcd-3.json"; "abcd" gives slot 0 and looks for
  // "abcd-1.json".
  auto dash = name.find('-');
  int slot = dash == std::string::npos ? 0 : std::atoi(name.c_str() + dash + 1);
  fs::path next =
      index.parent_path() / (name.substr(0, dash) + "-" + std::to_string(slot + 1) + ".json");
  if (fs::exists(next, ec)) {
    // The "{}" record keeps this slot occupied, so IndexPath walks past it to the later entries.
    WriteFileAtomic(index, "{}");
  } else {
    fs::remove(index, ec);
  }
  return true;
}

// Any exception, from the disk or from JSON, is reported as not found, so no exception leaves this
// function.
int GetUrlCacheEntryInfo(std::string_view url, UrlCacheEntry& out) noexcept {
  try {
    auto e = UrlCache::Process().Lookup(url);
    if (!e) return kCacheEntryNotFound;
    out = std::move(*e);
    return kCacheEntryFound;
  } catch (...) {
    return kCacheEntryNotFound;
  }
}

}  // namespace vt::browser
