/*
 * Answers the page's requests on the private scheme. Each request arrives in onRequest, which
 * either serves an embedded resource at once or hands an API call to a small thread pool. For an
 * API call, forward copies the request into a Job, runJob performs the blocking exchange on a
 * worker, and finishJob builds the answer on the main thread and frees the Job. WebKit objects are
 * used only on the main thread; the worker touches just the copied data and the forwarder.
 */
#include "scheme.h"

#include "content_security_policy.h"

#include <cstdio>
#include <optional>

#include "glib_ptr.h"

namespace qc {

namespace {

// Passes from forward to runJob to finishJob, with one owner at a time. `result` is empty until
// runJob fills it, and finishJob relies on it being set.
struct Job {
  WebKitURISchemeRequest* request;  // owned reference
  ForwardRequest req;
  std::shared_ptr<Forwarder> forwarder;
  std::optional<Result<ForwardResponse>> result;
};

void failRequest(WebKitURISchemeRequest* request, GQuark domain, int code, const std::string& message) {
  GErrorPtr err(g_error_new_literal(domain, code, message.c_str()));
  webkit_uri_scheme_request_finish_error(request, err.get());
}

// Finishes a request on the main thread; the job is freed here.
gboolean finishJob(gpointer data) {
  std::unique_ptr<Job> job(static_cast<Job*>(data));
  auto& r = *job->result;
  if (!r) {
    // Exactly what a browser sees when the service is gone: the page's fetch rejects.
    std::fprintf(stderr, "qingchuan-workbench: %s\n", r.error().c_str());
    failRequest(job->request, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, r.error());
  } else {
    auto& resp = *r;
    // The body moves into a heap string that the GBytes deletes with its last reference, so the
    // bytes live as long as WebKit reads the stream.
    auto* copy = new std::string(std::move(resp.body));
    GBytes* bytes = g_bytes_new_with_free_func(copy->data(), copy->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, copy);
    GRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    GRef<WebKitURISchemeResponse> out(webkit_uri_scheme_response_new(stream.get(), g_bytes_get_size(bytes)));
    // The stream holds its own reference, so this one can go once the size has been read.
    g_bytes_unref(bytes);
    webkit_uri_scheme_response_set_status(out.get(), static_cast<guint>(resp.status),
                                          resp.reason.empty() ? nullptr : resp.reason.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (auto& [name, value] : resp.headers) {
      // Appending, not replacing, keeps repeated headers such as several Set-Cookie lines.
      soup_message_headers_append(headers, name.c_str(), value.c_str());
      if (g_ascii_strcasecmp(name.c_str(), "content-type") == 0)
        webkit_uri_scheme_response_set_content_type(out.get(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(out.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(job->request, out.get());
  }
  // Balances the reference taken in forward, on success and failure alike.
  g_object_unref(job->request);
  return G_SOURCE_REMOVE;
}

// Reads the stream to its end in 64 KiB pieces, blocking the calling thread. A request without a
// body gives an empty string.
std::string readBody(WebKitURISchemeRequest* request) {
  std::string body;
  GRef<GInputStream> in(webkit_uri_scheme_request_get_http_body(request));
  if (!in) return body;
  char buf[64 * 1024];
  for (;;) {
    gssize n = g_input_stream_read(in.get(), buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) break;
    body.append(buf, static_cast<std::size_t>(n));
  }
  return body;
}

}  // namespace

SchemeHandler::SchemeHandler(const Resources& ui, const Resources* selftest, std::shared_ptr<Forwarder> forwarder)
    : ui_(ui), selftest_(selftest), forwarder_(std::move(forwarder)) {
  // At most four forwards run at once; further jobs wait in the pool's queue.
  pool_ = g_thread_pool_new(runJob, this, 4, FALSE, nullptr);
}

SchemeHandler::~SchemeHandler() {
  // Does not wait: a forward stuck on a silent service must not hold up closing the window. Running
  // jobs keep the forwarder alive themselves; their answers are simply never delivered.
  if (pool_) g_thread_pool_free(pool_, TRUE, FALSE);
}

void SchemeHandler::registerOn(WebKitWebContext* ctx) {
  // `this` is passed without a destroy notifier, so the handler must outlive the context's use of
  // the scheme.
  webkit_web_context_register_uri_scheme(ctx, kScheme, onRequest, this, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(ctx), kScheme);
}

void SchemeHandler::onRequest(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<SchemeHandler*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // Keeps percent-escapes as sent: the service receives them unchanged, and Resources::resolve
  // does its own decoding.
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
  if (!parsed) {
    failRequest(request, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT, "无效的地址");
    return;
  }
  std::string host = g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
  std::string path = g_uri_get_path(parsed) ? g_uri_get_path(parsed) : "";
  const char* query = g_uri_get_query(parsed);
  // The "?" is added only when the address had a query, so "/a" and "/a?x=1" are both rebuilt as
  // they were.
  std::string target = path + (query ? std::string("?") + query : std::string());
  g_uri_unref(parsed);

  if (host != kHost) {
    failRequest(request, G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "未知的应用地址");
    return;
  }
  // Must be tested before the resources: their fallback to index.html would otherwise answer an
  // API call with a page.
  if (isApiPath(path)) {
    self->forward(request, target);
    return;
  }
  if (self->selftest_ && path.rfind(kSelftestPrefix, 0) == 0) {
    // The cut leaves the prefix's final slash in place: the prefix has 12 characters, so
    // "/__selftest/run.html" from position 11 is "/run.html".
    self->serveResource(request, *self->selftest_, path.substr(std::string(kSelftestPrefix).size() - 1));
    return;
  }
  self->serveResource(request, self->ui_, path, true);
}

void SchemeHandler::serveResource(WebKitURISchemeRequest* request, const Resources& table, const std::string& path,
                                  bool interface) {
  const ResourceEntry* entry = table.resolve(path);
  if (!entry) {
    failRequest(request, G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "资源不存在");
    return;
  }
  auto data = table.load(*entry);
  if (!data) {
    failRequest(request, G_IO_ERROR, G_IO_ERROR_FAILED, data.error());
    return;
  }
  // The GBytes keeps the cached buffer alive; nothing is copied.
  auto* keep = new std::shared_ptr<const std::string>(*data);
  GBytes* bytes = g_bytes_new_with_free_func((*keep)->data(), (*keep)->size(),
                                             [](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); },
                                             keep);
  GRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  GRef<WebKitURISchemeResponse> resp(webkit_uri_scheme_response_new(stream.get(), g_bytes_get_size(bytes)));
  g_bytes_unref(bytes);
  // Taken from the entry found and not from the requested path: "/orders" may resolve to
  // index.html and must then be sent as HTML.
  std::string type(contentTypeFor(entry->path));
  webkit_uri_scheme_response_set_status(resp.get(), 200, nullptr);
  webkit_uri_scheme_response_set_content_type(resp.get(), type.c_str());
  // The header set replaces everything, so Content-Type must be in it too.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // The interface's page gets the policy the service sends with it (the self-test pages do not).
  if (interface && type.rfind("text/html", 0) == 0)
    soup_message_headers_append(headers, "Content-Security-Policy", QC_CONTENT_SECURITY_POLICY);
  webkit_uri_scheme_response_set_http_headers(resp.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, resp.get());
}

// Everything the worker needs is copied here on the main thread. The extra reference keeps the
// request alive until finishJob, since this method returns before there is an answer.
void SchemeHandler::forward(WebKitURISchemeRequest* request, const std::string& target) {
  auto job = std::make_unique<Job>();
  job->request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
  job->forwarder = forwarder_;
  job->req.method = webkit_uri_scheme_request_get_http_method(request)
                        ? webkit_uri_scheme_request_get_http_method(request)
                        : "GET";
  job->req.target = target;
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, h);
    const char *name, *value;
    while (soup_message_headers_iter_next(&it, &name, &value)) job->req.headers.emplace_back(name, value);
  }
  job->req.body = readBody(request);
  // From here the pool owns the job, so it must not be touched again in this method.
  g_thread_pool_push(pool_, job.release(), nullptr);
}

// Leaves the handler pointer in the second argument unused, because a running job may outlast the
// handler; the job's own shared pointer keeps the forwarder alive.
void SchemeHandler::runJob(gpointer data, gpointer) {
  auto* job = static_cast<Job*>(data);
  job->result = job->forwarder->forward(job->req);
  // The null context is the default one, which the running main loop owns, so finishJob is queued
  // there and does not run on this worker.
  g_main_context_invoke(nullptr, finishJob, job);
}

}  // namespace qc
