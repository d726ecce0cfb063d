/*
 * Turns the address of a page's picture or style sheet into its bytes and media type, for exports
 * that embed them. FetchResource dispatches on the scheme to DecodeDataUrl, ReadFile or FetchHttp,
 * which all fill one FetchedResource. After a success, SniffImageType may replace the declared
 * type. Base64 and DataUrl go the other way and pack bytes back into a data: address, while
 * ExtensionOfMediaType picks a file extension for a type.
 */
#include "publishing/ResourceFetch.h"

#include <cctype>
#include <fstream>
#include <memory>

#include "platform/browser/session.h"
#include "platform/browser/url.h"
#include "platform/browser/url_cache.h"
#include "platform/msgloop/message_loop.h"
#include "platform/text/utf8.h"

namespace vt {

namespace {

// Finds the size by seeking to the end first, so an oversized file fails before any memory is
// reserved. A failed tellg gives a negative size and is refused the same way.
bool ReadFile(const std::string& path, std::string& bytes, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0 || static_cast<std::size_t>(size) > kMaxResourceBytes) {
    error = path + " is too large";
    return false;
  }
  bytes.resize(static_cast<std::size_t>(size));
  in.seekg(0);
  if (!in.read(bytes.data(), size)) {
    error = "cannot read " + path;
    return false;
  }
  return true;
}

// The media type a Content-Type header line of `headers` names, without parameters.
std::string HeaderMediaType(std::string_view headers) {
  const std::string lower = text::AsciiLower(headers);
  // A Content-Type only counts after a line break; 14 is the length of "\ncontent-type:". For
  // "...\r\nContent-Type: image/png; charset=x\r\n" the result is "image/png", with spaces after
  // the colon and before the semicolon dropped.
  const std::size_t at = lower.find("\ncontent-type:");
  if (at == std::string::npos) return {};
  std::size_t start = at + 14;
  const std::size_t end = lower.find_first_of(";\r\n", start);
  while (start < lower.size() && lower[start] == ' ') ++start;
  std::string type = lower.substr(start, end == std::string::npos ? end : end - start);
  while (!type.empty() && type.back() == ' ') type.pop_back();
  return type;
}

std::string TypeFromExtension(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return {};
  const std::string ext = text::AsciiLower(path.substr(dot + 1));
  if (ext == "css") return "text/css";
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "webp") return "image/webp";
  return {};
}

// Expects `url` to start with "data:", whose five characters are skipped.
void DecodeDataUrl(std::string_view url, FetchedResource& out) {
  const std::size_t comma = url.find(',');
  if (comma == std::string_view::npos) {
    out.error = "a data: address without data";
    return;
  }
  const std::string head = text::AsciiLower(url.substr(5, comma - 5));
  const std::string_view data = url.substr(comma + 1);
  // The media type is the header up to its first parameter, so "data:,hi" gives an empty type. The
  // header is lowercased, so ";BASE64" is recognised too.
  out.media_type = head.substr(0, head.find(';'));
  if (head.size() >= 7 && head.compare(head.size() - 7, 7, ";base64") == 0) {
    static const std::string kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::uint32_t buffer = 0;
    int bits = 0;
    // Padding and white space are skipped, and '-' and '_' are read as '+' and '/'. Each symbol
    // adds six bits, and a byte is emitted once eight are held. For "TWE=", T (19) and W (22) give
    // 12 bits and the byte 77 ('M'). E (4) brings the count to 10 bits and emits the byte 97
    // ('a'); the last two bits are dropped.
    for (char c : data) {
      if (c == '=' || std::isspace(static_cast<unsigned char>(c))) continue;
      const std::size_t v = kAlphabet.find(c == '-' ? '+' : c == '_' ? '/' : c);
      if (v == std::string::npos) {
        out.error = "a data: address with a broken encoding";
        return;
      }
      buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        out.bytes += static_cast<char>((buffer >> bits) & 0xFF);
      }
    }
  } else {
    // Without ";base64" the data is taken as percent-encoded text.
    out.bytes = browser::PercentDecode(data);
  }
  out.ok = true;
}

void FetchHttp(const std::string& url, std::chrono::milliseconds timeout, FetchedResource& out) {
  browser::UrlCacheEntry entry;
  // A cache hit whose file cannot be read falls through to the network.
  if (browser::GetUrlCacheEntryInfo(browser::StripFragment(url), entry) ==
      browser::kCacheEntryFound) {
    std::string error;
    if (ReadFile(entry.local_file, out.bytes, error)) {
      out.ok = true;
      out.from_cache = true;
      out.media_type = HeaderMediaType(entry.header_text);
      return;
    }
  }
  // The callback shares ownership of the answer's storage, so an answer arriving after the timeout
  // still has somewhere to write.
  auto result = std::make_shared<std::optional<browser::LoadResult>>();
  auto request = browser::InternetSession::Process().Load(
      url, [result](browser::LoadResult r) { *result = std::move(r); });
  if (!msgloop::PumpUntil([&] { return result->has_value(); }, timeout)) {
    if (request) request->Cancel();
    // Shows whole seconds only: 60000 ms appears as "60 s" and 1500 ms as "1 s".
    out.error = "no answer within " + std::to_string(timeout.count() / 1000) + " s";
    return;
  }
  browser::LoadResult& r = **result;
  if (!r.ok) {
    out.error = r.error.empty() ? "the download failed" : r.error;
  } else if (r.status >= 400) {
    out.error = "the server answered " + std::to_string(r.status);
  } else if (r.body.size() > kMaxResourceBytes) {
    out.error = "too large";
  } else {
    out.ok = true;
    out.bytes = std::move(r.body);
    // Keeps only the part before any parameter, lowercased, so "Image/PNG; q=1" gives "image/png".
    out.media_type = text::AsciiLower(r.content_type.substr(0, r.content_type.find(';')));
  }
}

}  // namespace

FetchedResource FetchResource(const std::string& url, std::chrono::milliseconds timeout) {
  FetchedResource out;
  const std::string scheme = browser::SchemeOf(url);
  if (scheme == "data") {
    DecodeDataUrl(url, out);
  } else if (scheme == "file") {
    const std::optional<std::string> path = browser::FilePathFromUrl(url);
    if (!path) {
      out.error = "not a local file address";
    } else if (ReadFile(*path, out.bytes, out.error)) {
      out.ok = true;
      out.media_type = TypeFromExtension(*path);
    }
  } else if (scheme == "http" || scheme == "https") {
    FetchHttp(url, timeout, out);
  } else {
    out.error = url.empty() ? "no address" : "addresses of this kind cannot be fetched";
  }
  // The bytes outrank what the server or file name said, so a PNG served as text/plain comes out
  // as image/png. Failed fetches keep their empty type.
  if (out.ok) {
    if (std::string sniffed = SniffImageType(out.bytes); !sniffed.empty()) {
      out.media_type = sniffed;
    }
  }
  return out;
}

std::string SniffImageType(std::string_view b) {
  // True when `sig` sits at offset `at`, without reading past the end of short input.
  auto starts = [&](std::string_view sig, std::size_t at = 0) {
    return b.size() >= at + sig.size() && b.substr(at, sig.size()) == sig;
  };
  if (starts("\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts("\xFF\xD8\xFF")) return "image/jpeg";
  if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
  // WebP needs RIFF at offset 0 and WEBP at 8; the AVIF brand is checked at offset 4.
  if (starts("RIFF") && starts("WEBP", 8)) return "image/webp";
  if (starts("ftypavif", 4) || starts("ftypavis", 4)) return "image/avif";
  if (starts("BM")) return "image/bmp";
  // Built with an explicit length because the signature holds NUL bytes, which would cut a plain
  // literal short at the first one.
  if (starts(std::string_view("\0\0\1\0", 4))) return "image/x-icon";
  // SVG is text, so it is matched differently: the first non-blank character must be '<', and
  // "<svg" must occur, in any case, within the first 1024 bytes.
  std::string_view head = b.substr(0, 1024);
  std::size_t i = 0;
  while (i < head.size() && std::isspace(static_cast<unsigned char>(head[i]))) ++i;
  if (head.substr(i, 1) == "<" && text::AsciiLower(head).find("<svg") != std::string::npos) {
    return "image/svg+xml";
  }
  return {};
}

std::string ExtensionOfMediaType(std::string_view media_type) {
  // The type is lowercased first, so "IMAGE/PNG" gives "png".
  const std::string type = text::AsciiLower(media_type);
  if (type == "image/png") return "png";
  if (type == "image/jpeg" || type == "image/jpg") return "jpg";
  if (type == "image/gif") return "gif";
  if (type == "image/webp") return "webp";
  if (type == "image/avif") return "avif";
  if (type == "image/bmp") return "bmp";
  if (type == "image/x-icon" || type == "image/vnd.microsoft.icon") return "ico";
  if (type == "image/svg+xml") return "svg";
  if (type == "text/css") return "css";
  return "bin";
}

std::string Base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Reserves four characters for each started group of three bytes, so 2 bytes reserve 4.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Handles full groups only; one or two leftover bytes go to the padded tail below.
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                            (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                            static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i < bytes.size()) {
    // For "Ma" (0x4D, 0x61) the bits split into 19, 22 and 4, giving "TWE=". A single leftover
    // byte gives two characters and "==".
    std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string DataUrl(std::string_view media_type, std::string_view bytes) {
  return "data:" + std::string(media_type) + ";base64," + Base64(bytes);
}

}  // namespace vt
