/*
 * Keeps three registry-like hives as JSON files in one folder, each with an in-memory tree of keys
 * and values, and serves reads and writes on them to Key handles. Store::Impl loads a hive's file
 * on first use and reloads it whenever the file's device, inode, size or modification time differs
 * from the last one it read or wrote; a file that fails to parse is renamed aside and the hive
 * starts empty. Each change takes the in-process mutex and an exclusive flock on the hive's lock
 * file, brings the tree up to date, applies the change and rewrites the whole file through a
 * temporary file and rename. While a Batch is open, writes are deferred and the lock files of
 * touched hives stay held until the outermost batch ends. Key and value names compare through
 * FoldCase, and change observers are called only after the mutex is released.
 */
#include "platform/registry/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/text/utf8.h"

namespace vt::registry {

namespace fs = std::filesystem;
using nlohmann::json;

// ---------------------------------------------------------------- names and text

std::string HiveName(Hive hive) {
  switch (hive) {
    case Hive::ClassesRoot:
      return "HKEY_CLASSES_ROOT";
    case Hive::CurrentUser:
      return "HKEY_CURRENT_USER";
    case Hive::LocalMachine:
      return "HKEY_LOCAL_MACHINE";
  }
  // Reached only for a value outside the three enumerators, such as one cast from an integer.
  return "HKEY_?";
}

std::string TypeName(ValueType type) {
  switch (type) {
    case REG_NONE:
      return "REG_NONE";
    case REG_SZ:
      return "REG_SZ";
    case REG_BINARY:
      return "REG_BINARY";
    case REG_DWORD:
      return "REG_DWORD";
    case REG_QWORD:
      return "REG_QWORD";
  }
  // An unlisted type prints its number, so type 7 gives "type 7".
  return "type " + std::to_string(static_cast<unsigned>(type));
}

namespace {

// Inverse of TypeName over the five listed types; "type 7" is not recognised, so FromJson rejects
// a value stored with such a type.
std::optional<ValueType> TypeFromName(const std::string& name) {
  for (ValueType t : {REG_NONE, REG_SZ, REG_BINARY, REG_DWORD, REG_QWORD}) {
    if (TypeName(t) == name) return t;
  }
  return std::nullopt;
}

// Stem of the hive's file and lock file names, e.g. HKCU.json and HKCU.json.lock.
const char* FileStem(Hive hive) {
  switch (hive) {
    case Hive::ClassesRoot:
      return "HKCR";
    case Hive::CurrentUser:
      return "HKCU";
    case Hive::LocalMachine:
      return "HKLM";
  }
  return "HK";
}

using text::DecodeUtf8;

// Relies on DecodeUtf8 moving i past each character it decodes; the empty string counts as UTF-8.
bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (!DecodeUtf8(text, i)) return false;
  }
  return true;
}

// Simple one-to-one lowering of ASCII, Latin-1, Greek and Cyrillic capitals: 'A' (0x41) becomes
// 0x61 and 0x410 becomes 0x430. 0xD7 and 0x3A2 are skipped inside their ranges, and letters
// outside these ranges compare by exact code point.
char32_t FoldChar(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;     // Latin-1 capitals
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;  // Greek capitals
  if (c >= 0x410 && c <= 0x42F) return c + 32;                // Cyrillic capitals
  // The other Cyrillic capitals sit 80 below their small letters: 0x401 + 80 = 0x451.
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

// Two lowercase digits per byte, high nibble first: bytes 0x0A 0xFF give "0aff".
std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Accepts either letter case; an odd length or any non-hex character gives nullopt, and "" gives
// an empty string.
std::optional<std::string> Unhex(const std::string& text) {
  if (text.size() % 2) return std::nullopt;
  std::string out;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = digit(text[i]), lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

// Empty parts are dropped, so "\\A\\\\B\\" gives {"A","B"} and "" gives no parts, which Find and
// FindOrCreate treat as the hive's root. The loop runs while start <= size so that the last part
// is taken.
std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// No leading or trailing separator; no parts gives "", the root's path.
std::string JoinPath(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += '\\';
    out += p;
  }
  return out;
}

// An empty value name is the key's default value and is shown as (default) in messages.
std::string Quote(std::string_view name) {
  return name.empty() ? std::string("(default)") : "\"" + std::string(name) + "\"";
}

// ---------------------------------------------------------------- the tree of a hive

struct ValueEntry {
  // Spelling the value was first created with; later writes in another letter case keep it.
  std::string name;
  // FoldCase(name), the form every lookup compares.
  std::string folded;
  RegValue value;
};

// The root node has an empty name. Because children are keyed by folded name, two spellings reach
// the same child, and ToJson and SubKeyNames list children in the byte order of their folded
// names.
struct Node {
  std::string name;
  std::vector<ValueEntry> values;                         // creation order
  std::map<std::string, std::unique_ptr<Node>> children;  // by folded name

  // Linear search, comparing folded names.
  ValueEntry* FindValue(std::string_view valueName) {
    const std::string folded = FoldCase(valueName);
    for (ValueEntry& v : values) {
      if (v.folded == folded) return &v;
    }
    return nullptr;
  }
};

// nullptr as soon as one part is missing; no parts returns the root itself.
Node* Find(Node& root, const std::vector<std::string>& parts) {
  Node* node = &root;
  for (const std::string& part : parts) {
    auto it = node->children.find(FoldCase(part));
    if (it == node->children.end()) return nullptr;
    node = it->second.get();
  }
  return node;
}

// The path of an existing key with the letter case its keys were created with.
std::string StoredPath(Node& root, const std::vector<std::string>& parts) {
  std::vector<std::string> names;
  Node* node = &root;
  for (const std::string& part : parts) {
    // at() throws std::out_of_range for a missing part, so callers run this only on a path Find
    // has found.
    node = node->children.at(FoldCase(part)).get();
    names.push_back(node->name);
  }
  return JoinPath(names);
}

// Missing keys are created with the spelling given here, while existing ones keep theirs: with
// "Software" stored, "SOFTWARE\\New" reuses Software and adds New.
Node& FindOrCreate(Node& root, const std::vector<std::string>& parts) {
  Node* node = &root;
  for (const std::string& part : parts) {
    auto& slot = node->children[FoldCase(part)];
    if (!slot) {
      slot = std::make_unique<Node>();
      slot->name = part;
    }
    node = slot.get();
  }
  return *node;
}

// A child's "name" is added by its parent's loop, so the root's object has none; values keep
// creation order.
json ToJson(const Node& node) {
  json values = json::array();
  for (const ValueEntry& v : node.values) {
    json entry = {{"name", v.name}, {"type", TypeName(v.value.type)}};
    switch (v.value.type) {
      case REG_SZ:
        if (IsUtf8(v.value.bytes)) {
          entry["data"] = v.value.bytes;
        } else {
          entry["hex"] = Hex(v.value.bytes);  // text that is not UTF-8 is kept byte for byte
        }
        break;
      case REG_BINARY:
        entry["data"] = Hex(v.value.bytes);
        break;
      case REG_DWORD:
      case REG_QWORD:
        // Stored as an unsigned number, so a DWORD 0xFFFFFFFF appears as 4294967295.
        entry["data"] = v.value.number;
        break;
      case REG_NONE:
        break;
    }
    values.push_back(std::move(entry));
  }
  json keys = json::array();
  for (const auto& [folded, child] : node.children) {
    json k = ToJson(*child);
    k["name"] = child->name;
    keys.push_back(std::move(k));
  }
  return {{"values", std::move(values)}, {"keys", std::move(keys)}};
}

// The data of a REG_DWORD or REG_QWORD as stored. Readers take integers as signed, so a negative
// number written into the file by hand is its two's complement (-1 is 0xFFFFFFFF for a DWORD).
std::uint64_t NumberData(const json& data, const std::string& name, ValueType type) {
  // E.g. -1 for a DWORD passes the INT32_MIN check and becomes 0xFFFFFFFF; -1 for a QWORD becomes
  // 0xFFFFFFFFFFFFFFFF. Any non-integer JSON number, such as 1.5, is refused.
  const bool dword = type == REG_DWORD;
  if (data.is_number_unsigned()) {
    const auto n = data.get<std::uint64_t>();
    if (dword && n > 0xFFFFFFFFu)
      throw std::runtime_error("value " + Quote(name) + " is too large for REG_DWORD");
    return n;
  }
  if (!data.is_number_integer())
    throw std::runtime_error("value " + Quote(name) + " is not a whole number");
  const auto n = data.get<std::int64_t>();
  if (dword && n < INT32_MIN)
    throw std::runtime_error("value " + Quote(name) + " is too small for REG_DWORD");
  return dword ? static_cast<std::uint32_t>(static_cast<std::int32_t>(n))
               : static_cast<std::uint64_t>(n);
}

// Throws std::runtime_error describing what is wrong with the file's content.
void FromJson(const json& j, Node& node) {
  // A key without "values" or "keys" has none. A missing or non-string member makes json's at() or
  // get() throw a std::exception, which Current treats as damage just like these runtime_errors.
  // REG_NONE values ignore any data.
  if (!j.is_object()) throw std::runtime_error("a key is not a JSON object");
  if (j.contains("values")) {
    for (const json& v : j.at("values")) {
      const std::string name = v.at("name").get<std::string>();
      const auto type = TypeFromName(v.at("type").get<std::string>());
      if (!type) throw std::runtime_error("value " + Quote(name) + " has an unknown type");
      RegValue value;
      value.type = *type;
      if (*type == REG_SZ) {
        if (v.contains("hex")) {
          auto bytes = Unhex(v.at("hex").get<std::string>());
          if (!bytes) throw std::runtime_error("value " + Quote(name) + " has broken hex data");
          value.bytes = *bytes;
        } else {
          value.bytes = v.at("data").get<std::string>();
        }
      } else if (*type == REG_BINARY) {
        auto bytes = Unhex(v.at("data").get<std::string>());
        if (!bytes) throw std::runtime_error("value " + Quote(name) + " has broken hex data");
        value.bytes = *bytes;
      } else if (*type == REG_DWORD || *type == REG_QWORD) {
        value.number = NumberData(v.at("data"), name, *type);
      }
      // A second entry whose name differs only in case replaces the first's data but keeps the
      // first spelling.
      if (ValueEntry* existing = node.FindValue(name)) {
        existing->value = std::move(value);
      } else {
        node.values.push_back({name, FoldCase(name), std::move(value)});
      }
    }
  }
  if (j.contains("keys")) {
    for (const json& k : j.at("keys")) {
      const std::string name = k.at("name").get<std::string>();
      // An empty name or one with a backslash could not be reached again through SplitPath.
      if (name.empty() || name.find('\\') != std::string::npos) {
        throw std::runtime_error("a key has an invalid name");
      }
      // Passing one part means key entries with the same folded name merge into one child.
      Node& child = FindOrCreate(node, {name});
      FromJson(k, child);
    }
  }
}

// ---------------------------------------------------------------- files

struct Stamp {
  // One observed version of a file; a difference in any field, including nanoseconds of the
  // modification time, makes Current reread it.
  dev_t dev;
  ino_t ino;
  off_t size;
  std::int64_t mtimeNs;
  friend bool operator==(const Stamp&, const Stamp&) = default;
};

// nullopt only when the file or a directory on its path is missing; any other stat failure throws.
std::optional<Stamp> StampOf(const fs::path& file) {
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw RegistryError("Cannot examine the registry file " + file.string() + ": " +
                        std::strerror(errno));
  }
  return Stamp{st.st_dev, st.st_ino, st.st_size,
               std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
}

// Local time to the second as year, month, day, a dash, then hour, minute, second; two damaged
// files within one second are told apart by MoveAside's counter.
std::string TimestampText() {
  std::time_t now = std::time(nullptr);
  std::tm local;
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

// Loops over partial writes and retries a write interrupted by a signal.
void WriteAll(int fd, const std::string& data, const fs::path& file) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw RegistryError("Cannot write the registry file " + file.string() + ": " +
                          std::strerror(errno));
    }
    done += static_cast<std::size_t>(n);
  }
}

// Replaces `file` by `data` so that a crash leaves either the old or the new content.
void WriteAtomically(const fs::path& file, const std::string& data) {
  const fs::path temp = file.string() + ".tmp";  // the hive's lock is held: one writer at a time
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    throw RegistryError("Cannot write the registry file " + temp.string() + ": " +
                        std::strerror(errno));
  }
  try {
    WriteAll(fd, data, temp);
    // The data must be on disk before the rename, or a crash could leave the new name on an empty
    // or short file.
    if (::fsync(fd) != 0) {
      throw RegistryError("Cannot flush the registry file " + temp.string() + ": " +
                          std::strerror(errno));
    }
  } catch (...) {
    ::close(fd);
    ::unlink(temp.c_str());
    // The temporary file is removed on any failure, leaving the old file in place.
    throw;
  }
  ::close(fd);
  // The temporary file is in the same folder, so rename swaps the content in one step.
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    throw RegistryError("Cannot replace the registry file " + file.string() + ": " +
                        std::strerror(err));
  }
  // Syncing the folder keeps the rename itself across a crash; failing to open it is ignored,
  // since the data is already written.
  const int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

// An exclusive advisory lock on a hive's lock file, held for one change.
class FileLock {
 public:
  // The lock file is created on demand and never removed. flock blocks until no other open
  // description holds the lock, which includes another FileLock in this same process.
  explicit FileLock(const fs::path& lockFile) {
    fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
      throw RegistryError("Cannot open the registry lock " + lockFile.string() + ": " +
                          std::strerror(errno));
    }
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        const int err = errno;
        ::close(fd_);
        throw RegistryError("Cannot lock the registry lock " + lockFile.string() + ": " +
                            std::strerror(err));
      }
    }
  }
  // Unlocking and closing on destruction ties the lock's life to the object.
  ~FileLock() {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

}  // namespace

// E.g. "ÄBC" becomes "äbc"; characters are re-encoded after folding.
std::string FoldCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (auto cp = DecodeUtf8(text, i)) {
      text::AppendUtf8(FoldChar(*cp), out);
    } else {
      out += text[i++];  // bytes that are not UTF-8 compare as they are
    }
  }
  return out;
}

// ---------------------------------------------------------------- the store

struct HiveState {
  // Tree as of `stamp`; meaningful only while `loaded` is true.
  Node root;
  // False forces the next Current to rebuild the tree from the file.
  bool loaded = false;
  std::optional<Stamp> stamp;  // of the file the tree was read from or written to
};

// `mutex` guards the hives, `saved` and the batch fields; `observersMutex` guards only the
// observer map, so observers run without `mutex`.
struct Store::Impl {
  fs::path folder;
  std::mutex mutex;
  HiveState hives[3];

  fs::path File(Hive hive) const { return folder / (std::string(FileStem(hive)) + ".json"); }
  fs::path LockFile(Hive hive) const {
    return folder / (std::string(FileStem(hive)) + ".json.lock");
  }
  HiveState& State(Hive hive) { return hives[static_cast<int>(hive)]; }

  // Brings the tree up to date with the file (mutex held). lockHeld: the hive's file lock is
  // held by this call's caller, so a damaged file can be moved aside safely.
  Node& Current(Hive hive, bool lockHeld) {
    HiveState& state = State(hive);
    const fs::path file = File(hive);
    const std::optional<Stamp> stamp = StampOf(file);
    // A missing file has stamp nullopt on both sides, so the empty tree is reused until a file
    // appears.
    if (state.loaded && stamp == state.stamp) return state.root;
    state.root = Node();
    state.loaded = true;
    state.stamp = stamp;
    if (!stamp) return state.root;  // no file yet: an empty hive

    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    if (in.is_open()) content << in.rdbuf();
    // loaded stays false after a read failure, so the next call tries again instead of serving an
    // empty tree.
    if (!in.is_open() || in.bad()) {
      state.loaded = false;
      throw RegistryError("Cannot read the registry file " + file.string());
    }
    try {
      const json j = json::parse(content.str());
      // Only "root" is read; the "format" and "hive" fields that Save writes are not checked.
      if (!j.is_object() || !j.contains("root")) throw std::runtime_error("it has no root key");
      FromJson(j.at("root"), state.root);
      return state.root;
    } catch (const std::exception& e) {
      state.root = Node();
      state.loaded = false;
      // MoveAside always throws, so this path never returns.
      MoveAside(hive, file, *stamp, e.what(), lockHeld);
    }
  }

  // The file is checked again under the lock: if another process rewrote it since it was read,
  // Retry makes CurrentRetrying read the new version instead of moving a good file aside. On a
  // successful rename the hive becomes empty with no stamp, matching the now missing file, and the
  // caller still gets one RegistryError saying where the old file went.
  [[noreturn]] void MoveAside(Hive hive, const fs::path& file, const Stamp& seen,
                              const std::string& why, bool lockHeld) {
    std::optional<FileLock> lock;
    if (!lockHeld) lock.emplace(LockFile(hive));
    if (StampOf(file) != seen) throw Retry{};  // replaced by a new write meanwhile: read again
    fs::path aside = file.string() + ".damaged-" + TimestampText();
    // Counts up from 2 until a free name is found, e.g. ".damaged-<time>-2".
    for (int n = 2; fs::exists(aside); ++n) {
      aside = file.string() + ".damaged-" + TimestampText() + "-" + std::to_string(n);
    }
    std::error_code ec;
    fs::rename(file, aside, ec);
    HiveState& state = State(hive);
    state.root = Node();
    state.loaded = true;
    state.stamp = std::nullopt;
    // After a failed rename the tree is marked unloaded, so every later access parses the file
    // again and reports it again.
    if (ec) {
      state.loaded = false;
      throw RegistryError("The registry file " + file.string() + " is damaged (" + why +
                          ") and could not be moved aside: " + ec.message());
    }
    throw RegistryError("The registry file " + file.string() + " is damaged (" + why +
                        "). It was kept as " + aside.string() + "; " + HiveName(hive) +
                        " starts empty.");
  }
  struct Retry {};

  // Repeats only on Retry; a RegistryError from reading or moving aside reaches the caller.
  Node& CurrentRetrying(Hive hive, bool lockHeld) {
    for (;;) {
      try {
        return Current(hive, lockHeld);
      } catch (const Retry&) {
      }
    }
  }

  template <class F>
  auto Read(Hive hive, F&& f) {
    std::lock_guard guard(mutex);
    // Inside a batch that already holds this hive's file lock, MoveAside must not lock again: a
    // second flock through a new descriptor would wait on the process's own lock forever.
    return f(CurrentRetrying(hive, batchLocks[static_cast<int>(hive)].has_value()));
  }

  // f(root) changes the tree and returns whether anything changed; the file is then rewritten,
  // or, inside a batch, when the batch commits. The observers hear of a write once the store is
  // unlocked again.
  template <class F>
  void Change(Hive hive, F&& f) {
    // ChangeLocked's guard is gone when NotifySaved runs, so an observer may call back into the
    // store. If ChangeLocked throws, any pending `saved` flag waits for the next NotifySaved.
    ChangeLocked(hive, std::forward<F>(f));
    NotifySaved();
  }

  template <class F>
  void ChangeLocked(Hive hive, F&& f) {
    std::lock_guard guard(mutex);
    const int h = static_cast<int>(hive);
    std::optional<FileLock> lock;
    // Outside a batch the lock lives in `lock` and ends with this call; inside a batch the first
    // change to a hive stores it in batchLocks and keeps it until EndBatch. The folder is created
    // first because the lock file lives in it.
    if (batchDepth == 0 || !batchLocks[h]) {
      std::error_code ec;
      fs::create_directories(folder, ec);
      if (ec) {
        throw RegistryError("Cannot create the registry folder " + folder.string() + ": " +
                            ec.message());
      }
      (batchDepth > 0 ? batchLocks[h] : lock).emplace(LockFile(hive));
    }
    Node& root = CurrentRetrying(hive, true);
    // Nothing changed: no write, no batch mark and no notification.
    if (!f(root)) return;
    if (batchDepth > 0) {
      dirty[h] = true;
      return;
    }
    Save(hive);
  }

  // Rewrites the whole tree with one-space indentation. Recording the new stamp stops the next
  // Current from rereading the store's own write; on failure the tree is marked unloaded so the
  // next access rereads the file and the unsaved change is gone.
  void Save(Hive hive) {
    HiveState& state = State(hive);
    try {
      json j = {{"format", "vellumtrace registry hive"},
                {"hive", HiveName(hive)},
                {"root", ToJson(state.root)}};
      WriteAtomically(File(hive), j.dump(1) + "\n");
      state.stamp = StampOf(File(hive));
      saved[static_cast<int>(hive)] = true;
    } catch (...) {
      state.loaded = false;  // the change did not reach the file: forget it
      throw;
    }
  }

  // Ends the outermost batch: writes its changes (commit) or forgets them.
  void EndBatch(bool commit) {
    // Commits dirty hives in index order; after the first failure the remaining dirty hives are
    // dropped, not written. Every batch lock is released either way, and the first failure is
    // rethrown.
    std::exception_ptr failure;
    for (int h = 0; h < 3; ++h) {
      if (dirty[h]) {
        if (commit && !failure) {
          try {
            Save(static_cast<Hive>(h));
          } catch (...) {
            failure = std::current_exception();
          }
        } else {
          hives[h].loaded = false;  // re-read the file: the batch's changes are dropped
        }
      }
      dirty[h] = false;
      batchLocks[h].reset();
    }
    if (failure) std::rethrow_exception(failure);
  }

  // Tells the observers of every hive written since the last call. Called without `mutex` held;
  // an observer that throws is passed over.
  void NotifySaved() noexcept {
    // Flags are copied and cleared under `mutex`, then observers run under `observersMutex` alone,
    // so registering or removing an observer from another thread waits until they finish.
    bool written[3];
    {
      std::lock_guard guard(mutex);
      for (int h = 0; h < 3; ++h) {
        written[h] = saved[h];
        saved[h] = false;
      }
    }
    std::lock_guard guard(observersMutex);
    for (int h = 0; h < 3; ++h) {
      if (!written[h]) continue;
      for (auto& [id, observer] : observers) {
        try {
          observer(static_cast<Hive>(h));
        } catch (...) {
        }
      }
    }
  }

  // Set by Save and cleared only by NotifySaved.
  bool saved[3] = {false, false, false};  // hives written and not yet told (mutex)
  std::mutex observersMutex;
  std::map<int, std::function<void(Hive)>> observers;  // observersMutex
  // Ids start at 1 and only grow, so a removed id is never handed out again by this store.
  int nextObserver = 1;

  // Counts open Batch objects on this store from any thread, so while it is above zero every
  // change through the store is deferred.
  int batchDepth = 0;
  // Set when any batch finishes without committing; the outermost batch then writes nothing.
  bool batchAbandoned = false;
  bool dirty[3] = {false, false, false};
  // File locks held by the open batch, one per hive it has changed.
  std::optional<FileLock> batchLocks[3];
};

// Nothing is read from disk until a key is first used.
Store::Store(fs::path folder) : impl_(std::make_unique<Impl>()) {
  impl_->folder = std::move(folder);
}
Store::~Store() = default;

const fs::path& Store::Folder() const {
  return impl_->folder;
}
fs::path Store::HiveFile(Hive hive) const {
  return impl_->File(hive);
}

// Returns the key with its stored spelling, so "software\\x" can yield a Key whose path is
// "Software\\X"; an empty path yields the hive's root.
std::optional<Key> Store::OpenKey(Hive hive, std::string_view path) {
  const std::vector<std::string> parts = SplitPath(path);
  return impl_->Read(hive, [&](Node& root) -> std::optional<Key> {
    if (!Find(root, parts)) return std::nullopt;
    return Key(this, hive, StoredPath(root, parts));
  });
}

Key Store::CreateKey(Hive hive, std::string_view path) {
  const std::vector<std::string> parts = SplitPath(path);
  // An existing key is returned through a read alone, taking no file lock and writing nothing.
  if (auto existing = OpenKey(hive, path)) return *existing;
  std::string stored;
  impl_->Change(hive, [&](Node& root) {
    // Checked again under the file lock, since another process may have created the key after the
    // read above.
    const bool created = !Find(root, parts);
    if (created) FindOrCreate(root, parts);
    stored = StoredPath(root, parts);
    return created;
  });
  return Key(this, hive, stored);
}

bool Store::KeyExists(Hive hive, std::string_view path) {
  const std::vector<std::string> parts = SplitPath(path);
  return impl_->Read(hive, [&](Node& root) { return Find(root, parts) != nullptr; });
}

// Erasing a child removes its whole subtree; a missing key or parent gives false.
bool Store::DeleteKey(Hive hive, std::string_view path) {
  std::vector<std::string> parts = SplitPath(path);
  if (parts.empty()) {
    throw RegistryError("The root of " + HiveName(hive) + " cannot be deleted");
  }
  bool deleted = false;
  impl_->Change(hive, [&](Node& root) {
    const std::string last = FoldCase(parts.back());
    parts.pop_back();
    Node* parent = Find(root, parts);
    deleted = parent && parent->children.erase(last) > 0;
    return deleted;
  });
  return deleted;
}

// The observer is called with each written hive once per NotifySaved.
int Store::AddChangeObserver(std::function<void(Hive)> observer) {
  std::lock_guard guard(impl_->observersMutex);
  const int id = impl_->nextObserver++;
  impl_->observers.emplace(id, std::move(observer));
  return id;
}

void Store::RemoveChangeObserver(int id) {
  std::lock_guard guard(impl_->observersMutex);
  impl_->observers.erase(id);
}

// Only counts the batch; locks are taken by the first change to each hive.
Batch::Batch(Store& store) : store_(&store) {
  std::lock_guard guard(store_->impl_->mutex);
  ++store_->impl_->batchDepth;
}

// An unfinished batch is dropped, which makes an enclosing batch's Commit throw.
Batch::~Batch() {
  if (done_) return;
  try {
    Finish(false);
  } catch (...) {  // forgetting changes writes nothing, so nothing can fail here
  }
}

void Batch::Commit() {
  if (done_) throw std::logic_error("registry batch committed twice");
  Finish(true);
}

// done_ is set first so a Finish that throws is not repeated by the destructor. E.g. an outer
// batch commits after an inner one was destroyed uncommitted: nothing is written, the changes are
// dropped, and Commit throws.
void Batch::Finish(bool commit) {
  done_ = true;
  Store::Impl& impl = *store_->impl_;
  // Declared before the lock: the observers are told after it is released, thrown or not.
  struct Notify {
    Store::Impl& impl;
    ~Notify() { impl.NotifySaved(); }
  } notify{impl};
  std::lock_guard guard(impl.mutex);
  if (!commit) impl.batchAbandoned = true;
  if (--impl.batchDepth > 0) return;  // the outermost batch decides
  const bool abandoned = impl.batchAbandoned;
  impl.batchAbandoned = false;
  impl.EndBatch(commit && !abandoned);
  if (commit && abandoned) {
    throw RegistryError("Registry changes were abandoned by an inner batch and not written");
  }
}

// VELLUMTRACE_HOME is used as the folder itself; the other choices get a "vellumtrace" subfolder,
// and with no usable variables the path is relative to the working directory.
std::filesystem::path DefaultFolder() {
  if (const char* home = std::getenv("VELLUMTRACE_HOME"); home && *home) return fs::path(home);
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    return fs::path(xdg) / "vellumtrace";
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    return fs::path(home) / ".config" / "vellumtrace";
  }
  return fs::path(".config") / "vellumtrace";
}

Store& DefaultStore() {
  static Store* store = new Store(DefaultFolder());  // lives until the process ends
  return *store;
}

// ---------------------------------------------------------------- keys

namespace {
// Key methods throw this when the key was deleted, by this or another process, after the handle
// was made.
[[noreturn]] void KeyGone(const Key& key) {
  throw RegistryError("The registry key " + key.FullName() + " no longer exists");
}
}  // namespace

// E.g. HKEY_CURRENT_USER\Software; the root key prints only the hive name.
std::string Key::FullName() const {
  return path_.empty() ? HiveName(hive_) : HiveName(hive_) + "\\" + path_;
}

bool Key::Exists() const {
  return store_->KeyExists(hive_, path_);
}

// For the root key the path starts with a backslash, which SplitPath drops.
std::optional<Key> Key::OpenSubKey(std::string_view subPath) const {
  return store_->OpenKey(hive_, path_ + "\\" + std::string(subPath));
}

// Checked first so that a deleted key is reported rather than recreated along with the subkey.
Key Key::CreateSubKey(std::string_view subPath) const {
  if (!Exists()) KeyGone(*this);
  return store_->CreateKey(hive_, path_ + "\\" + std::string(subPath));
}

// Names in creation order and in their stored spelling.
std::vector<std::string> Key::ValueNames() const {
  const auto parts = SplitPath(path_);
  return store_->impl_->Read(hive_, [&](Node& root) {
    Node* node = Find(root, parts);
    if (!node) KeyGone(*this);
    std::vector<std::string> names;
    for (const ValueEntry& v : node->values) names.push_back(v.name);
    return names;
  });
}

// Names in the byte order of their folded forms, not in creation order.
std::vector<std::string> Key::SubKeyNames() const {
  const auto parts = SplitPath(path_);
  return store_->impl_->Read(hive_, [&](Node& root) {
    Node* node = Find(root, parts);
    if (!node) KeyGone(*this);
    std::vector<std::string> names;
    for (const auto& [folded, child] : node->children) names.push_back(child->name);
    return names;
  });
}

// Returns a copy taken while the store is locked; nullopt when the value is missing.
std::optional<RegValue> Key::Read(std::string_view name) const {
  const auto parts = SplitPath(path_);
  return store_->impl_->Read(hive_, [&](Node& root) -> std::optional<RegValue> {
    Node* node = Find(root, parts);
    if (!node) KeyGone(*this);
    if (ValueEntry* v = node->FindValue(name)) return v->value;
    return std::nullopt;
  });
}

bool Key::HasValue(std::string_view name) const {
  return Read(name).has_value();
}

std::optional<ValueType> Key::TypeOf(std::string_view name) const {
  auto value = Read(name);
  if (!value) return std::nullopt;
  return value->type;
}

void Key::Write(std::string_view name, const RegValue& value) const {
  // Checked before any lock is taken, matching the limit NumberData applies to file content.
  if (value.type == REG_DWORD && value.number > 0xFFFFFFFFu) {
    throw RegistryError("Value " + Quote(name) + " is too large for REG_DWORD");
  }
  const auto parts = SplitPath(path_);
  store_->impl_->Change(hive_, [&](Node& root) {
    Node* node = Find(root, parts);
    if (!node) KeyGone(*this);
    if (ValueEntry* v = node->FindValue(name)) {
      // Writing an equal value causes no file write and no notification.
      if (v->value == value) return false;
      v->value = value;
    } else {
      // New values go to the end, keeping creation order, with the spelling given here.
      node->values.push_back({std::string(name), FoldCase(name), value});
    }
    return true;
  });
}

bool Key::DeleteValue(std::string_view name) const {
  const auto parts = SplitPath(path_);
  bool deleted = false;
  store_->impl_->Change(hive_, [&](Node& root) {
    Node* node = Find(root, parts);
    if (!node) KeyGone(*this);
    const std::string folded = FoldCase(name);
    // The count erase_if returns becomes true when a value was removed.
    deleted = std::erase_if(node->values, [&](const ValueEntry& v) { return v.folded == folded; });
    return deleted;
  });
  return deleted;
}

// nullopt when the value is missing, RegistryError when it has another type.
std::optional<RegValue> Key::ReadTyped(std::string_view name, ValueType type) const {
  auto value = Read(name);
  if (value && value->type != type) {
    throw RegistryError("Value " + Quote(name) + " of " + FullName() + " is " +
                        TypeName(value->type) + ", not " + TypeName(type));
  }
  return value;
}

// Like ReadTyped, but a missing value also throws.
RegValue Key::ReadRequired(std::string_view name, ValueType type) const {
  auto value = ReadTyped(name, type);
  if (!value) throw RegistryError("Value " + Quote(name) + " of " + FullName() + " does not exist");
  return *value;
}

std::optional<std::string> Key::TryReadString(std::string_view name) const {
  auto v = ReadTyped(name, REG_SZ);
  return v ? std::optional<std::string>(std::move(v->bytes)) : std::nullopt;
}
std::optional<std::uint32_t> Key::TryReadDword(std::string_view name) const {
  auto v = ReadTyped(name, REG_DWORD);
  // Write and NumberData both refuse DWORD numbers above 0xFFFFFFFF, so the cast keeps the stored
  // value.
  return v ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(v->number)) : std::nullopt;
}
std::optional<std::uint64_t> Key::TryReadQword(std::string_view name) const {
  auto v = ReadTyped(name, REG_QWORD);
  return v ? std::optional<std::uint64_t>(v->number) : std::nullopt;
}
std::optional<std::string> Key::TryReadBinary(std::string_view name) const {
  auto v = ReadTyped(name, REG_BINARY);
  return v ? std::optional<std::string>(std::move(v->bytes)) : std::nullopt;
}
std::string Key::ReadString(std::string_view name) const {
  return ReadRequired(name, REG_SZ).bytes;
}
std::uint32_t Key::ReadDword(std::string_view name) const {
  return static_cast<std::uint32_t>(ReadRequired(name, REG_DWORD).number);
}
std::uint64_t Key::ReadQword(std::string_view name) const {
  return ReadRequired(name, REG_QWORD).number;
}
std::string Key::ReadBinary(std::string_view name) const {
  return ReadRequired(name, REG_BINARY).bytes;
}

// Each writer builds the RegValue and goes through Write, so the equality check and the DWORD
// limit apply to all of them.
void Key::WriteString(std::string_view name, std::string_view text) const {
  Write(name, RegValue::String(std::string(text)));
}
void Key::WriteDword(std::string_view name, std::uint32_t value) const {
  Write(name, RegValue::Dword(value));
}
void Key::WriteQword(std::string_view name, std::uint64_t value) const {
  Write(name, RegValue::Qword(value));
}
void Key::WriteBinary(std::string_view name, std::string_view bytes) const {
  Write(name, RegValue::Binary(std::string(bytes)));
}

}  // namespace vt::registry
