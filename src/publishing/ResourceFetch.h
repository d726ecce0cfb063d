#pragma once
// The bytes behind an address of a picture or style sheet of a page, for exports that take them
// along: data: URLs decoded, file: URLs read, http(s) addresses taken from the browser's URL cache
// where it holds them and fetched through the process's internet session where it does not
// (the session then keeps the answer in the cache). UI thread: a fetch lets the message loop run
// until it is answered.
#include <chrono>
#include <string>
#include <string_view>

namespace vt {

struct FetchedResource {
  bool ok = false;
  std::string bytes;
  std::string media_type;  // sniffed from the bytes, else as the server or file name said
  std::string error;       // why not, when !ok
  bool from_cache = false;
};

// The limit of one resource; larger ones fail.
inline constexpr std::size_t kMaxResourceBytes = 64u << 20;

FetchedResource FetchResource(const std::string& url,
                              std::chrono::milliseconds timeout = std::chrono::seconds(60));

// The media type of picture bytes by their signature ("image/png", "image/jpeg", "image/gif",
// "image/webp", "image/bmp", "image/x-icon", "image/svg+xml", "image/avif"), "" when unknown.
std::string SniffImageType(std::string_view bytes);
// "png" for "image/png" and so on; "bin" for types it does not know.
std::string ExtensionOfMediaType(std::string_view media_type);

std::string Base64(std::string_view bytes);
// "data:" + media type + ";base64," + the bytes in base64.
std::string DataUrl(std::string_view media_type, std::string_view bytes);

}  // namespace vt
