/*
 * Parses and rebuilds URLs as plain strings. Split cuts a URL into scheme, authority, path, query
 * and fragment, and Join puts such parts back together; NormalizeTypedUrl uses the pair to add a
 * missing "/" path. SchemeOf is the shared gate: Split, FilePathFromUrl, NormalizeTypedUrl and
 * HostOf all read the scheme through it, so its rules (a letter first, no one-letter schemes) hold
 * across the file. The rest converts between local paths and file: URLs, extracts hosts and hands
 * escaping to the text helpers.
 */
#include "platform/browser/url.h"

#include <cctype>

#include "platform/text/escape.h"

namespace vt::browser {
namespace {

// RFC 3986 scheme characters: a letter first, then letters, digits, '+', '-' or '.'.
bool IsSchemeChar(char c, bool first) {
  if (std::isalpha(static_cast<unsigned char>(c))) return true;
  return !first &&
         (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.');
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The five components of RFC 3986 section 3; `has_*` tell an empty component from a missing one.
struct Parts {
  std::string scheme, authority, path, query, fragment;
  bool has_scheme = false, has_authority = false, has_query = false, has_fragment = false;
};

Parts Split(std::string_view s) {
  Parts p;
  if (auto hash = s.find('#'); hash != std::string_view::npos) {
    p.has_fragment = true;
    p.fragment = s.substr(hash + 1);
    s = s.substr(0, hash);
  }
  if (auto q = s.find('?'); q != std::string_view::npos) {
    p.has_query = true;
    p.query = s.substr(q + 1);
    s = s.substr(0, q);
  }
  std::string scheme = SchemeOf(s);
  if (!scheme.empty()) {
    p.has_scheme = true;
    p.scheme = scheme;
    s = s.substr(scheme.size() + 1);
  }
  // A "//" right after the scheme, or at the start when there is none, begins an authority that
  // runs to the next '/'.
  if (s.starts_with("//")) {
    s = s.substr(2);
    auto slash = s.find('/');
    p.has_authority = true;
    p.authority = s.substr(0, slash);
    s = slash == std::string_view::npos ? std::string_view() : s.substr(slash);
  }
  p.path = s;
  return p;
}

// The has_* flags keep an empty query or fragment together with its '?' or '#', and a missing one
// out.
std::string Join(const Parts& p) {
  std::string out;
  if (p.has_scheme) out += p.scheme + ":";
  if (p.has_authority) out += "//" + p.authority;
  out += p.path;
  if (p.has_query) out += "?" + p.query;
  if (p.has_fragment) out += "#" + p.fragment;
  return out;
}

}  // namespace

std::string SchemeOf(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return "";
  for (size_t i = 0; i < colon; ++i) {
    if (!IsSchemeChar(url[i], i == 0)) return "";
  }
  // "c:/x" is a drive letter on other systems, never a scheme worth handling here.
  if (colon == 1) return "";
  return Lower(url.substr(0, colon));
}

std::string PercentDecode(std::string_view text, bool plus_as_space) {
  return text::PercentDecode(text, plus_as_space);
}

std::string PercentEncodePath(std::string_view path) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    // Unreserved ASCII and '/' stay, as do bytes 0x80 and up, so UTF-8 passes through raw; any
    // other byte becomes %XX in upper-case hex, e.g. a space becomes "%20" and '#' becomes "%23".
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~' || c >= 0x80) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::optional<std::string> FilePathFromUrl(std::string_view url) {
  if (SchemeOf(url) != "file") return std::nullopt;
  Parts p = Split(url);
  if (p.has_authority && !p.authority.empty() && Lower(p.authority) != "localhost") {
    return std::nullopt;
  }
  std::string path = PercentDecode(p.path);
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

std::string FileUrlFromPath(std::string_view path) {
  return "file://" + PercentEncodePath(path);
}

std::string NormalizeTypedUrl(std::string_view typed) {
  while (!typed.empty() && std::isspace(static_cast<unsigned char>(typed.front()))) {
    typed.remove_prefix(1);
  }
  while (!typed.empty() && std::isspace(static_cast<unsigned char>(typed.back()))) {
    typed.remove_suffix(1);
  }
  // Input that is only whitespace counts as empty.
  if (typed.empty()) return "about:blank";
  if (!SchemeOf(typed).empty()) {
    // "host:8080/x" has a scheme-like prefix; a digit after the colon means a port.
    auto colon = typed.find(':');
    bool port =
        colon + 1 < typed.size() && std::isdigit(static_cast<unsigned char>(typed[colon + 1]));
    if (!port) return std::string(typed);
  }
  if (typed.front() == '/') return FileUrlFromPath(typed);
  std::string url = "http://" + std::string(typed);
  Parts p = Split(url);
  if (p.path.empty())
    url = Join(Parts{p.scheme, p.authority, "/", p.query, p.fragment, true, true, p.has_query,
                     p.has_fragment});
  return url;
}

std::string HostOf(std::string_view url) {
  const std::string scheme = SchemeOf(url);
  if (scheme.empty()) return "";
  std::string_view rest = url.substr(scheme.size() + 1);
  size_t slashes = 0;
  while (slashes < rest.size() && (rest[slashes] == '/' || rest[slashes] == '\\')) ++slashes;
  if (slashes < 2) return "";
  rest = rest.substr(slashes);
  rest = rest.substr(0, rest.find_first_of("/\\?#"));
  // The last '@' ends the user part, so "a@b@h" gives "h".
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  if (!rest.empty() && rest.front() == '[') {
    rest = rest.substr(0, rest.find(']') + 1);  // an IPv6 literal keeps its colons
  } else {
    rest = rest.substr(0, rest.find(':'));
  }
  while (!rest.empty() && rest.back() == '.') rest.remove_suffix(1);
  return Lower(rest);
}

// Without a '#', find returns npos and the whole URL is copied.
std::string StripFragment(std::string_view url) {
  return std::string(url.substr(0, url.find('#')));
}

std::string HtmlEscape(std::string_view text) {
  return text::EscapeHtml(text, text::HtmlQuotes::kBoth);
}

}  // namespace vt::browser
