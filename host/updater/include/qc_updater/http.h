// Small libcurl wrappers: fetch a document, or stream a body into a file descriptor.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "qc_updater/result.h"

namespace qc::updater {

struct HttpOptions {
  std::chrono::seconds connectTimeout{20};
  std::chrono::seconds stallTimeout{60};        // abort when nothing arrives for this long
  std::chrono::seconds documentTimeout{60};     // whole-request limit for small documents
  std::uint64_t maxDocumentBytes = 1 << 20;
  std::uint64_t maxDownloadBytes = 1ull << 30;
  long maxRedirects = 5;
  std::string userAgent = "qingchuan-workbench-updater";
};

// Called on the thread that runs the download, in this order: started once (the announced length,
// or none), progress per received chunk, finished once the body is complete.
struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> contentLength)> started;
  std::function<void(std::size_t chunkLength)> progress;
  std::function<void()> finished;
};

// GET a small document. Any transport failure or non-2xx answer is an error.
Result<std::string> fetchDocument(const std::string& url, const HttpOptions& options);

// GET url and write the body to fd. `cancel` (optional) stops the transfer when it becomes true.
// Yields the number of bytes written.
Result<std::uint64_t> downloadTo(const std::string& url, int fd, const DownloadEvents& events, const HttpOptions& options,
                                 const std::atomic<bool>* cancel = nullptr);

}  // namespace qc::updater
