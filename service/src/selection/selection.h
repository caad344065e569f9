#pragma once
// The selection storefront: a tenant's public page of its stock (settings, access entries with
// their own rates and games, the buyers' visits, copies and searches counted per day) and the
// attribution of sales made with a code a buyer copied there.
#include <string>

#include "app/app.h"

namespace qc::selection {

app::Module module();

// The entry a copied code belongs to: its name, "默认访问地址" for the storefront's own link,
// "已删除的入口" when the entry is gone, "" for a code the storefront never gave out.
std::string entryNameOfCode(store::Db& db, const std::string& tenantId, const std::string& code);

}  // namespace qc::selection
