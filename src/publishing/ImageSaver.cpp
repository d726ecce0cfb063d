/*
 * Saves pictures into a folder under names of their own, never replacing a file. ImageAddresses
 * turns picture elements into distinct addresses, ImageFileName chooses a name from the address
 * and the media type, and SaveImages fetches each address, checks that the bytes are a picture,
 * writes them to a temporary and moves it to the first free name.
 */
#include "publishing/ImageSaver.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "platform/browser/url.h"
#include "platform/browser/url_cache.h"
#include "platform/dom/document.h"
#include "publishing/ExportFile.h"
#include "publishing/ResourceFetch.h"

namespace vt {

namespace {

bool KnownPictureExtension(std::string ext) {
  // Extensions compare without regard to case: "PNG" counts as known.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const std::set<std::string> kKnown = {"png",  "jpg", "jpeg", "gif", "webp",
                                               "avif", "bmp", "ico",  "svg"};
  return kKnown.count(ext) > 0;
}

bool SameType(std::string ext, const std::string& wanted) {
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // "jpeg" matches a wanted "jpg", so such names keep their own extension.
  return ext == wanted || (ext == "jpeg" && wanted == "jpg");
}

// `name` with "-n" before its extension.
std::string Numbered(const std::string& name, int n) {
  // The last dot decides: Numbered("a.b.png", 3) gives "a.b-3.png", Numbered("photo", 2) gives
  // "photo-2".
  const std::size_t dot = name.rfind('.');
  const std::string suffix = "-" + std::to_string(n);
  return dot == std::string::npos ? name + suffix : name.substr(0, dot) + suffix + name.substr(dot);
}

}  // namespace

std::vector<std::string> ImageAddresses(const std::vector<dom::ElementPtr>& images) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const dom::ElementPtr& image : images) {
    if (!image) continue;
    std::string url = browser::StripFragment(image->href());
    // Fragments are removed before the check, so "x.png#a" and "x.png#b" are kept once; empty
    // addresses are skipped.
    if (url.empty() || !seen.insert(url).second) continue;
    out.push_back(std::move(url));
  }
  return out;
}

std::string ImageFileName(const std::string& url, const std::string& media_type) {
  // A data: address has no file name of its own, so its stem is "image".
  const bool data = browser::SchemeOf(url) == "data";
  std::string name = data ? "image" : browser::CacheFileStem(url, media_type);
  const std::size_t dot = name.rfind('.');
  const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  const std::string wanted = ExtensionOfMediaType(media_type);
  // When ExtensionOfMediaType gives "jpg", a stem "pic.jpeg" stays as it is and "pic.php" becomes
  // "pic.php.jpg"; with "bin", a name gets ".bin" only when it has no extension.
  if (wanted != "bin" && !(KnownPictureExtension(ext) && SameType(ext, wanted))) {
    name += "." + wanted;
  } else if (ext.empty()) {
    name += ".bin";
  }
  return name;
}

ImageSaveReport SaveImages(const std::vector<std::string>& urls,
                           const std::filesystem::path& folder, const ImageSaveProgress& progress) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    throw std::runtime_error("The folder \"" + folder.string() + "\" does not exist");
  }
  { ExportFile probe(folder / "probe"); }  // throws when the folder cannot be written
  ImageSaveReport report;
  for (std::size_t i = 0; i < urls.size(); ++i) {
    if (progress) progress(i, urls.size());
    const std::string& url = urls[i];
    FetchedResource picture = FetchResource(url);
    if (!picture.ok) {
      report.failures.push_back(url + ": " + picture.error);
      continue;
    }
    // Bytes that are not recognised as a picture are refused whatever media type the fetch gave.
    if (SniffImageType(picture.bytes).empty()) {
      report.failures.push_back(url + ": not a picture");
      continue;
    }
    const std::string name = ImageFileName(url, picture.media_type);
    try {
      // Commit is not used: the temporary is moved by MoveIntoPlace so each candidate name can be
      // tried in turn.
      ExportFile file(folder / name);
      file.Stream().write(picture.bytes.data(), static_cast<std::streamsize>(picture.bytes.size()));
      file.Stream().flush();
      if (!file.Stream()) throw std::runtime_error("cannot write " + name);
      // The first free name of name, name-2, name-3 ...
      for (int n = 1;; ++n) {
        const std::string candidate = n == 1 ? name : Numbered(name, n);
        try {
          MoveIntoPlace(file.TemporaryPath(), folder / candidate, false);
          report.files.push_back(candidate);
          break;
        } catch (const TargetExists&) {
          // After 9999 taken names the TargetExists goes on to the outer catch and the picture
          // counts as failed.
          if (n > 9999) throw;
        }
      }
    } catch (const std::exception& e) {
      report.failures.push_back(url + ": " + e.what());
    }
  }
  // A last call with done equal to total tells the caller everything is finished.
  if (progress) progress(urls.size(), urls.size());
  return report;
}

std::string ImageSaveSummary(const ImageSaveReport& report, const std::filesystem::path& folder) {
  // Exactly one saved picture reads "picture"; zero or more than one read "pictures".
  std::string text = "Saved " + std::to_string(report.Saved()) +
                     (report.Saved() == 1 ? " picture" : " pictures") + " to " + folder.string();
  if (report.Failed() > 0) text += "; " + std::to_string(report.Failed()) + " failed";
  return text;
}

}  // namespace vt
