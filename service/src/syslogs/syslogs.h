#pragma once
// The service's logs about itself, answered to the operator: the operation log, slow requests
// (timed from a request's arrival to the last byte of its answer), slow statements (timed in the
// storage seam), per-endpoint request statistics, their retention and re-tests.
#include <string>

#include "app/app.h"

namespace qc::syslogs {

// A statement as its template: quoted texts and number literals become `?`, spaces are folded.
std::string sqlTemplate(const std::string& sql);
// Whether a template may be re-run: one SELECT statement and nothing else.
bool safeToRetest(const std::string& sqlTemplate);

app::Module module();

}  // namespace qc::syslogs
