/*
 * Decides which local files the display server may hand out, and converts between file: URLs,
 * encoded paths and content types. Each Resolve function first turns the request into its real
 * path through RealRegularFile (absolute, links resolved, a regular file), then tests that path
 * against one rule: inside a resolved root, equal to a resolved named file, or a listed name or
 * picture copy directly in a program folder and owned by the effective user. ResolveUnder strips
 * leading slashes and hands the rest to ResolveServedFile with its root as the only root.
 */
#include "shell/served_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>

#include "platform/text/escape.h"
#include "platform/text/utf8.h"

namespace vt::shell {
namespace fs = std::filesystem;
namespace {

// Compares whole path elements, so "/a/bc" is not inside "/a/b". The file must have at least one
// element beyond the root: "/a/b/c" is inside "/a/b", but "/a/b" itself is not, because `f`
// reaches the end when the loop stops.
bool IsInside(const fs::path& file, const fs::path& root) {
  auto f = file.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++f) {
    if (r->empty()) continue;  // the trailing "" of "/a/b/"
    if (f == file.end() || *f != *r) return false;
  }
  return f != file.end();
}

// The real path of an absolute request naming a regular file, links resolved; none otherwise.
std::optional<fs::path> RealRegularFile(const fs::path& requested) {
  if (!requested.is_absolute()) return std::nullopt;
  std::error_code ec;
  // Canonicalising before every check means the rules judge the link's target, so "..", and links
  // that lead outside, are tested where they really land.
  fs::path real = fs::canonical(requested, ec);
  if (ec || !fs::is_regular_file(real, ec) || ec) return std::nullopt;
  return real;
}

bool OwnedByUser(const fs::path& file) {
  struct stat st {};
  // Ownership is compared with the effective user id, and it is tested before any folder rule.
  return ::stat(file.c_str(), &st) == 0 && st.st_uid == ::geteuid();
}

// A picture copy of the image cache: a GIF, JPEG or PNG by its name and by its first bytes.
bool IsPictureCopy(const fs::path& file) {
  const std::string ext = text::AsciiLower(file.extension().string());
  if (ext != ".gif" && ext != ".jpg" && ext != ".jpeg" && ext != ".png") return false;
  char head[8] = {};
  std::ifstream in(file, std::ios::binary);
  in.read(head, sizeof head);
  const std::string_view start(head,
                               static_cast<size_t>(std::max<std::streamsize>(0, in.gcount())));
  return start.substr(0, 4) == "GIF8" || start.substr(0, 3) == "\xFF\xD8\xFF" ||
         start == "\x89PNG\r\n\x1A\n";
}

// Compares the resolved folder with the file's own parent, so only files directly in the folder
// pass, not files in its subfolders.
bool SameFolder(const fs::path& real_parent, const fs::path& folder) {
  if (folder.empty()) return false;
  std::error_code ec;
  fs::path real = fs::canonical(folder, ec);
  return !ec && real == real_parent;
}

}  // namespace

std::optional<fs::path> ResolveProgramFile(const fs::path& requested,
                                           const ProgramFolders& folders) {
  const std::optional<fs::path> real = RealRegularFile(requested);
  if (!real || !OwnedByUser(*real)) return std::nullopt;
  const std::string name = real->filename().string();
  const fs::path parent = real->parent_path();
  if (SameFolder(parent, folders.app_dir) &&
      std::find(folders.app_files.begin(), folders.app_files.end(), name) !=
          folders.app_files.end())
    return real;
  // Both the extension and the first bytes must agree: a ".png" file that starts as a GIF still
  // passes, but a text file renamed ".gif" does not.
  if (SameFolder(parent, folders.cache_dir) && IsPictureCopy(*real)) return real;
  return std::nullopt;
}

std::optional<fs::path> ResolveServedFile(const fs::path& requested,
                                          const std::vector<fs::path>& roots) {
  const std::optional<fs::path> real = RealRegularFile(requested);
  if (!real) return std::nullopt;
  std::error_code ec;
  for (const auto& root : roots) {
    if (root.empty()) continue;
    fs::path real_root = fs::canonical(root, ec);
    if (ec || !fs::is_directory(real_root, ec)) continue;
    if (IsInside(*real, real_root)) return real;
  }
  return std::nullopt;
}

std::optional<fs::path> ResolveNamedFile(const fs::path& requested,
                                         const std::vector<fs::path>& files) {
  const std::optional<fs::path> real = RealRegularFile(requested);
  if (!real) return std::nullopt;
  std::error_code ec;
  for (const auto& file : files) {
    if (file.empty() || !file.is_absolute()) continue;
    if (fs::canonical(file, ec) == *real && !ec) return real;
  }
  return std::nullopt;
}

std::optional<fs::path> ResolveUnder(const fs::path& root, std::string_view relative) {
  if (relative.find('\0') != std::string_view::npos) return std::nullopt;
  while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
  if (relative.empty()) return std::nullopt;
  std::error_code ec;
  fs::path real_root = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  // Any ".." left in `relative` is resolved by the canonical step and then caught by the
  // inside-root test.
  return ResolveServedFile(real_root / fs::path(std::string(relative)), {real_root});
}

std::optional<fs::path> FileUrlToPath(std::string_view url) {
  constexpr std::string_view kScheme = "file:";
  if (url.size() < kScheme.size() || text::AsciiLower(url.substr(0, kScheme.size())) != kScheme)
    return std::nullopt;
  std::string_view rest = url.substr(kScheme.size());
  if (rest.substr(0, 2) == "//") {
    // Only this machine: no host, or localhost.
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && text::AsciiLower(host) != "localhost") return std::nullopt;
    rest.remove_prefix(host.size());
  }
  if (rest.empty() || rest.front() != '/') return std::nullopt;
  // Query and fragment are cut before decoding, so an encoded "%3F" stays part of the file name.
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string decoded = text::PercentDecode(rest);
  if (decoded.find('\0') != std::string::npos) return std::nullopt;
  return fs::path(decoded);
}

std::string PercentEncode(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // '/' is kept as it is, so paths stay readable. Any other byte is written as two hex digits: a
    // space (0x20) becomes "%20".
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string ContentTypeOf(const fs::path& file) {
  static const std::map<std::string, std::string> kTypes = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".gif", "image/gif"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".bmp", "image/bmp"},
      {".txt", "text/plain; charset=utf-8"},
  };
  std::string ext = file.extension().string();
  // Lowercased so that ".PNG" and ".png" map to the same type.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto it = kTypes.find(ext);
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

}  // namespace vt::shell
