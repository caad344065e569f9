/*
 * Runs HTTP GET requests through libcurl, either collecting a small document in memory or
 * streaming a body to a descriptor the caller has opened. Both paths build a new easy handle with
 * makeEasy, perform it on the calling thread and let a write callback fill a sink struct on the
 * stack. A callback stops the transfer by returning zero and leaves the reason in its sink, so the
 * sink is examined before curl's own result code. The one-time curl initialisation is the state
 * that calls share.
 */
#include "qc_updater/http.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

namespace qc::updater {
namespace {

// call_once makes threads that race for the first request wait until curl's process-wide setup is
// done.
void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

// curl keeps the errbuf pointer, so the buffer must have CURL_ERROR_SIZE bytes and outlive the
// transfer. Both callers declare it before the handle for that reason.
Result<Easy> makeEasy(const std::string& url, const HttpOptions& o, char* errbuf) {
  globalInit();
  Easy easy(curl_easy_init());
  if (!easy) return makeError(ErrorKind::Network, "无法创建网络请求");
  CURL* c = easy.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // safe on worker threads
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, o.maxRedirects);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(o.connectTimeout.count()));
  // Together with the next option this gives up when less than one byte per second arrives for
  // stallTimeout. It bounds silence, not total time, so a slow but steady download may go on.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(o.stallTimeout.count()));
  curl_easy_setopt(c, CURLOPT_USERAGENT, o.userAgent.c_str());
  // No Accept-Encoding: the bytes on disk must be exactly the bytes that were signed.
  return easy;
}

Error transportError(CURLcode code, const char* errbuf) {
  // curl may leave the buffer empty when it has no detail; the callers zero it beforehand, so the
  // first byte tells whether to fall back on the generic text.
  std::string detail = errbuf[0] ? errbuf : curl_easy_strerror(code);
  return makeError(ErrorKind::Network, "无法连接更新服务器：" + detail);
}

long statusOf(CURL* c) {
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

Error httpError(long status) {
  return makeError(ErrorKind::Http, "更新服务器返回 HTTP " + std::to_string(status));
}

struct DocumentSink {
  std::string body;
  std::uint64_t limit;
  bool tooLarge = false;
};

size_t onDocumentData(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<DocumentSink*>(user);
  n *= size;
  // Tested before appending, so the body cannot grow past the limit: with a limit of 100 and 90
  // bytes held, a chunk of 20 is refused whole. Returning 0 for a chunk that holds data makes curl
  // fail the transfer.
  if (sink->body.size() + n > sink->limit) {
    sink->tooLarge = true;
    return 0;
  }
  sink->body.append(data, n);
  return n;
}

struct DownloadSink {
  CURL* curl;
  int fd;
  const DownloadEvents* events;
  std::uint64_t limit;
  const std::atomic<bool>* cancel;
  std::uint64_t written = 0;
  bool started = false;
  long badStatus = 0;
  int writeErrno = 0;
  bool tooLarge = false;

  // Reports the start once, however many chunks follow. curl gives -1 when the length is unknown,
  // which becomes nullopt.
  void announce() {
    if (started) return;
    started = true;
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (events->started) events->started(length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
  }
};

size_t onDownloadData(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<DownloadSink*>(user);
  n *= size;
  // Headers of the final answer are in by the time its body arrives.
  long status = statusOf(sink->curl);
  // Checked before the first write so that the text of an error page does not end up in the
  // package file.
  if (status < 200 || status > 299) {
    sink->badStatus = status;
    return 0;
  }
  sink->announce();
  if (sink->written + n > sink->limit) {
    sink->tooLarge = true;
    return 0;
  }
  size_t done = 0;
  // write() may take fewer bytes than asked, for example 4096 of 16384, so the loop goes on from
  // data + done.
  while (done < n) {
    ssize_t w = ::write(sink->fd, data + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // A result of 0 sets no errno; EIO stands in because downloadTo recognises a write failure
      // by a nonzero writeErrno.
      sink->writeErrno = w < 0 ? errno : EIO;
      return 0;
    }
    done += static_cast<size_t>(w);
  }
  sink->written += n;
  if (sink->events->progress) sink->events->progress(n);
  return n;
}

// curl calls this regularly, even while no data arrives, so a stalled download can be cancelled
// too. A nonzero return aborts the transfer; a null flag means it cannot be cancelled.
int onTransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* cancel = static_cast<const std::atomic<bool>*>(user);
  return cancel && cancel->load() ? 1 : 0;
}

}  // namespace

Result<std::string> fetchDocument(const std::string& url, const HttpOptions& options) {
  char errbuf[CURL_ERROR_SIZE] = {0};
  auto easy = makeEasy(url, options, errbuf);
  if (!easy) return easy.error();
  CURL* c = easy->get();
  DocumentSink sink{{}, options.maxDocumentBytes};
  // A deadline for the whole request, which downloadTo does not set because a package may take
  // long on a slow line.
  curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(options.documentTimeout.count()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onDocumentData);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  CURLcode code = curl_easy_perform(c);
  // An oversized document also surfaces as a curl write error, so testing the code first would
  // report it as a network failure.
  if (sink.tooLarge) return makeError(ErrorKind::InvalidManifest, "更新清单过大");
  if (code != CURLE_OK) return transportError(code, errbuf);
  long status = statusOf(c);
  if (status < 200 || status > 299) return httpError(status);
  return std::move(sink.body);
}

Result<std::uint64_t> downloadTo(const std::string& url, int fd, const DownloadEvents& events,
                                 const HttpOptions& options, const std::atomic<bool>* cancel) {
  char errbuf[CURL_ERROR_SIZE] = {0};
  auto easy = makeEasy(url, options, errbuf);
  if (!easy) return easy.error();
  CURL* c = easy->get();
  DownloadSink sink{c, fd, &events, options.maxDownloadBytes, cancel};
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onDownloadData);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  // curl has progress reporting off by default; without this line onTransferInfo would not run and
  // cancel would have no effect.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onTransferInfo);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
  CURLcode code = curl_easy_perform(c);
  // The sink's reasons come first, since a stop by the write callback looks like a plain write
  // error in the curl code.
  if (sink.badStatus) return httpError(sink.badStatus);
  if (sink.tooLarge) return makeError(ErrorKind::Network, "更新包超过大小上限");
  if (sink.writeErrno)
    return makeError(ErrorKind::Install, std::string("写入更新包失败：") + std::strerror(sink.writeErrno));
  if (code == CURLE_ABORTED_BY_CALLBACK) return makeError(ErrorKind::Cancelled, "下载已取消");
  if (code != CURLE_OK) return transportError(code, errbuf);
  // The write callback does not run for an empty body, so a 404 without content arrives here with
  // CURLE_OK and has to be caught by its status.
  long status = statusOf(c);
  if (status < 200 || status > 299) return httpError(status);
  sink.announce();  // an empty body still starts and finishes
  if (events.finished) events.finished();
  return sink.written;
}

}  // namespace qc::updater

