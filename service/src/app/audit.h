#pragma once
// The operation log: one entry for every write that changes what another user sees. A handler
// notes the entry with audit(call, action, target, detail); the pipeline writes it with the call's
// outcome (status and error code), who called, in which workspace and tenant, when, the request id
// and the client's address. A call with an Idempotency-Key writes it in the same transaction as the
// handler's writes.
//
// The detail is a small JSON object of what changed. It never holds a whole body: fields whose name
// speaks of a password, secret, token or key are dropped, and long texts are cut.
#include <string>

#include "app/api.h"

namespace qc::app {

inline void audit(Call& call, std::string action, std::string target, json detail = json::object()) {
  call.audit(std::move(action), std::move(target), std::move(detail));
}

// The names of a body's fields (what a change touched), for a detail.
json fieldNames(const json& body);

// The detail as stored: secrets dropped, texts cut, depth and size bounded.
json auditSafeDetail(const json& detail);

void writeAuditEntry(store::Db& db, App& app, const Call& call, const Call::AuditNote& note, const http::Response& answer);

// The table (migration of the "audit" module).
void addAuditMigrations(store::Migrations& mig);

}  // namespace qc::app
