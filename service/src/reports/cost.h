#pragma once
// Cost figures (recovery prices, profits, cash flow, capital tied up) reach only holders of
// account.cost: every answer of the reports passes through here for anyone else.
#include <string_view>

#include "http/types.h"

namespace qc::reports {

bool isCostKey(std::string_view key);
// Drops every member named by a cost key, and every element of a list that describes one (a
// column or a card whose `key` is a cost key), at any depth.
void dropCost(http::json& j);

}  // namespace qc::reports
