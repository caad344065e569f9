#pragma once
// The simulated trading platforms: what a push, a withdrawal or a QR authorisation does to a
// listing, and the platform's own events (review, publishing, trades). In a normal run the
// platform moves by itself on a short timed script; under the test control only when told.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "inventory/distribution.h"
#include "traffic/traffic.h"

namespace qc::platforms_sim {

using http::json;

inline constexpr std::int64_t kQrSeconds = 120;

// Failures asked for by the test control: the next push or delist of a store fails.
struct Faults {
  std::mutex mu;
  std::map<std::string, std::string> next;  // "<storeId>/<op>" → message
};
// The message of a failure asked for, once.
std::optional<std::string> takeFault(app::App& app, const std::string& storeId, const std::string& op);

struct Outcome {
  bool ok = true;
  std::string message, request, response;
  std::optional<int> httpStatus;
};
// The platform creates the product: 螃蟹 waits for its review (待审核, a verification by QR code),
// 盼之 for publishing (待发布 at 授权上号, with the publish watch running).
Outcome push(app::App& app, store::Db& db, const std::string& tenantId, const std::string& listingId, std::int64_t now);
// The platform takes the product down (reason: why).
Outcome withdraw(app::App& app, store::Db& db, const std::string& tenantId, const std::string& listingId,
                 const std::string& reason, std::int64_t now);

// The platform takes a new price for a product on sale: its refusal, or none. A failure asked for
// by the test control is kept in the database (`sim_price_faults`), as a price push may run inside
// any writer of an account's price.
std::optional<std::string> pushPrice(store::Db& db, const std::string& tenantId, const std::string& listingId,
                                     const std::string& storeId, std::int64_t quoteCents, std::int64_t now);
// The product pictures the platform made of a listing once its product is on the shelf (螃蟹
// makes them after approval): PNG bytes, in the platform's order; none before.
std::vector<std::string> listingImages(store::Db& db, const std::string& tenantId, const std::string& listingId);

// A new QR code for the listing's authorisation (待扫码 until it expires).
void issueCode(store::Db& db, const std::string& tenantId, const std::string& listingId, std::int64_t now);

// One step of the platform, by name: "scan", "auth-success", "auth-fail", "auth-manual", "approve",
// "reject", "publish-step" (with `publishStep`), "publish-timeout", "trading", "sold", "withdrawn".
// False when the step does not apply to the listing as it is.
bool step(store::Db& db, const std::string& tenantId, const std::string& listingId, const std::string& name,
          const json& args, std::int64_t now);

// A communication record of a request about a store (a session check, a catalogue or template
// read), with the headers and the login machine a request of that platform carries; the caller
// sets the note, bodies and outcome and hands it to traffic::record.
traffic::Exchange storeExchange(store::Db& db, const std::string& tenantId, const std::string& storeId,
                                const std::string& platform, const std::string& operation, const std::string& method,
                                const std::string& path);

// The communication record of a status read for the listing (a sync).
void recordSync(app::App& app, store::Db& db, const std::string& tenantId, const inventory::ListingRef& l);

app::Module module();

}  // namespace qc::platforms_sim
