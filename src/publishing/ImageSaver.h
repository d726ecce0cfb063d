#pragma once
// Saves the pictures of a page into a folder: each address once, its bytes from the browser's
// URL cache where it holds them and fetched where it does not, under a clean file name of its
// own (the address's last segment, reduced to safe characters, with the extension of what the
// bytes are; "-2", "-3" ... before the extension when the name is taken). Files in the folder
// are never replaced. UI thread: fetches let the message loop run.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/dom/node.h"

namespace vt {

struct ImageSaveReport {
  std::vector<std::string> files;     // names written, in order
  std::vector<std::string> failures;  // "address: why"
  std::size_t Saved() const { return files.size(); }
  std::size_t Failed() const { return failures.size(); }
};

// Told before each picture (done of total) and once more when all are done.
using ImageSaveProgress = std::function<void(std::size_t done, std::size_t total)>;

// The distinct absolute addresses of `images` (fragments dropped), in document order.
std::vector<std::string> ImageAddresses(const std::vector<dom::ElementPtr>& images);

// The file name for a picture at `url` whose bytes are of `media_type`.
std::string ImageFileName(const std::string& url, const std::string& media_type);

// Saves every address into `folder`. Throws std::runtime_error, before anything is fetched,
// when the folder does not exist or cannot be written; a picture that cannot be had or written
// is counted as failed and the others go on.
ImageSaveReport SaveImages(const std::vector<std::string>& urls,
                           const std::filesystem::path& folder,
                           const ImageSaveProgress& progress = {});

// "Saved N pictures to FOLDER" and, when some failed, "; M failed".
std::string ImageSaveSummary(const ImageSaveReport& report, const std::filesystem::path& folder);

}  // namespace vt
