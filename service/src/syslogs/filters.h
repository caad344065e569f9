#pragma once
// The query filters the log lists share: trimmed texts left out when empty, `from`/`to` as instants
// to the millisecond, the conditions collected with their binds.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/api.h"

namespace qc::syslogs {

using Bind = std::variant<std::string, std::int64_t>;

struct Where {
  std::vector<std::string> parts;
  std::vector<Bind> binds;

  void add(std::string condition, std::vector<Bind> values = {}) {
    parts.push_back(std::move(condition));
    for (auto& v : values) binds.push_back(std::move(v));
  }
  std::string sql() const;  // " WHERE a AND b", or ""
  void bind(store::Statement& st, int first = 1) const;
  // A LIKE pattern of the text, its wildcards taken literally (ESCAPE '\').
  static std::string like(const std::string& text);
};

// The trimmed query value; none when absent or empty.
std::optional<std::string> text(const app::Call& c, const std::string& name);
// An ISO 8601 instant of the query → epoch milliseconds; 422 naming the field when not one.
std::optional<std::int64_t> instantMs(const app::Call& c, const std::string& name, const std::string& label);
// Epoch milliseconds as ISO 8601 UTC with milliseconds.
std::string isoMillis(std::int64_t ms);

}  // namespace qc::syslogs
