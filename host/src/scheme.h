#pragma once
// The private scheme app://main/: the embedded interface, and "/api/v1/..." forwarded to the service.
#include <webkit2/webkit2.h>

#include <memory>

#include "forward.h"
#include "resources.h"

namespace qc {

class SchemeHandler {
 public:
  static constexpr const char* kScheme = "app";
  static constexpr const char* kHost = "main";
  static constexpr const char* kOrigin = "app://main/";
  static constexpr const char* kSelftestPrefix = "/__selftest/";

  // `selftest` may be null: the self-test pages are then not served.
  SchemeHandler(const Resources& ui, const Resources* selftest, std::shared_ptr<Forwarder> forwarder);
  ~SchemeHandler();

  void registerOn(WebKitWebContext* ctx);

 private:
  static void onRequest(WebKitURISchemeRequest* request, gpointer self);
  void serveResource(WebKitURISchemeRequest* request, const Resources& table, const std::string& path,
                     bool interface = false);
  void forward(WebKitURISchemeRequest* request, const std::string& target);
  static void runJob(gpointer job, gpointer self);

  const Resources& ui_;
  const Resources* selftest_;
  std::shared_ptr<Forwarder> forwarder_;
  GThreadPool* pool_ = nullptr;
};

}  // namespace qc
