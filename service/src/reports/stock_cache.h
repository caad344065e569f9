#pragma once
// The stock figures of a scope, kept while the tenant's stock stamp (inventory_generations) and the
// minute (the stock age moves with the clock) are unchanged: reading them walks the whole stock.
#include <map>
#include <mutex>
#include <string>

#include "app/app.h"
#include "reports/facts.h"

namespace qc::reports {

struct StockFigures {
  StockSnapshot snapshot;
  std::map<std::string, StockGroup> byGame, byStore;
};

class StockCache {
 public:
  StockFigures get(store::Db& db, const Scope& scope, std::int64_t now);

 private:
  std::mutex mu_;
  std::map<std::string, StockFigures> entries_;
};

// The figures through the service's cache.
inline StockFigures stockFigures(app::App& app, store::Db& db, const Scope& scope, std::int64_t now) {
  return app.state<StockCache>().get(db, scope, now);
}

}  // namespace qc::reports
