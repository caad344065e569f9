#pragma once
// Deciding what each imported row would do: resolved against the catalogue, read through the
// entry's field checks, and matched to the tenant's accounts by game and game login. The preview
// answers this; the import runs it again inside its write, so what it writes is decided by the
// stock as it is then (a retry finds its own earlier rows "已导入").
#include <functional>
#include <optional>

#include "inventory/accounts.h"
#include "inventory/entry.h"
#include "inventory/import/mapping.h"
#include "inventory/store.h"

namespace qc::inventory::import {

struct Target {
  std::int64_t rid = 0;
  bool hasPassword = false;
  AccountInput record;
};

struct Classified {
  const SourceRow* src = nullptr;  // into the rows classified, which outlive it
  std::string key, status, message;
  std::string gameId, gameName, accountTypeName, serverName;
  Values values;  // the row's account values, as the form would send them
  Sent sent;      // which of them the row gives
  json form;      // the form body they were read from, without the password
  bool sensitive = false;
  // For conflicts and matches.
  std::string kind;  // "命中多个", "文件内重复", "信息不一致"
  int dupOf = 0;
  std::vector<Target> targets;    // the local accounts the row matches
  std::vector<Target> history;    // earlier accounts of the login that no longer hold it
  std::vector<std::string> differing;  // labels of the fields that differ from the one target
};

struct Missing {
  std::string game, server;
  int rows = 0;
};

struct Classification {
  std::vector<Classified> rows;
  std::vector<Missing> missing;
};

// Row by row, so a large file's decisions need not all be held at once.
void classifyEach(store::Db& db, const Viewer& v, const std::vector<SourceRow>& rows,
                  const std::function<void(Classified&)>& each, std::vector<Missing>& missing);
Classification classify(store::Db& db, const Viewer& v, const std::vector<SourceRow>& rows);

// The preview's answer as JSON text, written row by row (a large file's rows as one tree would
// cost several times the file).
std::string previewText(store::Db& db, const Viewer& v, const std::vector<SourceRow>& rows);

// The row's values differing from or missing in the account; `fill` only the missing ones.
struct Change {
  std::string column;  // the stored column written
  std::string label;
};
std::vector<Change> changesFor(const Classified& row, const Target& t, bool fill);

}  // namespace qc::inventory::import
