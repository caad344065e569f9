/*
 * Compares two snapshots of a game's publishing page and lists the differences as ConfigDiff
 * entries. compareSnapshots goes through fields, then servers, then shots, and hands the options
 * of each field found in both snapshots to compareOptions. Fields are matched by key, servers by
 * their joined path, and options and shots by text, so a change of order alone reports nothing.
 * Missing or wrongly typed values read as empty, so an incomplete snapshot does not throw.
 */
#include "catalogue/platform_compare.h"

#include <algorithm>
#include <map>
#include <set>

namespace qc::catalogue {

namespace {

std::string str(const json& o, const char* k) {
  auto it = o.find(k);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Returns a reference into o, or to one shared empty array, so callers can loop without checking;
// o must outlive its use.
const json& list(const json& o, const char* k) {
  static const json empty = json::array();
  auto it = o.find(k);
  return it != o.end() && it->is_array() ? *it : empty;
}

std::vector<std::string> optionTexts(const json& field) {
  std::vector<std::string> out;
  for (auto& o : list(field, "options"))
    if (o.is_object()) out.push_back(str(o, "text"));
  return out;
}

bool contains(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

void compareOptions(const json& was, const json& now, std::vector<ConfigDiff>& out) {
  const auto a = optionTexts(was), b = optionTexts(now);
  std::vector<std::string> removed, added;
  for (auto& t : a)
    if (!contains(b, t)) removed.push_back(t);
  for (auto& t : b)
    if (!contains(a, t)) added.push_back(t);
  const std::string key = str(now, "key"), label = str(now, "label");
  // With as many options as before, a text that left where another came is the same option renamed.
  std::size_t renamed = a.size() == b.size() ? std::min(removed.size(), added.size()) : 0;
  for (std::size_t i = 0; i < renamed; ++i)
    out.push_back({"option-renamed", key, label, removed[i], added[i], {{"before", removed[i]}, {"after", added[i]}}});
  for (std::size_t i = renamed; i < added.size(); ++i)
    out.push_back({"option-added", key, label, "", added[i], {{"text", added[i]}}});
  for (std::size_t i = renamed; i < removed.size(); ++i)
    out.push_back({"option-removed", key, label, removed[i], "", {{"text", removed[i]}}});
}

}  // namespace

// The path ["a", "b"] becomes "a/b". This key is a server's identity in the comparison, so a
// renamed path shows up as one server removed and another added.
std::string serverPathKey(const json& server) {
  std::string key;
  for (auto& p : list(server, "path")) {
    if (!key.empty()) key += "/";
    key += p.is_string() ? p.get<std::string>() : std::string();
  }
  return key;
}

// These two kinds only add an option or update an id; renames and removals answer false.
bool appliedAutomatically(const std::string& kind) { return kind == "option-added" || kind == "server-id-changed"; }

std::vector<ConfigDiff> compareSnapshots(const json& before, const json& after) {
  std::vector<ConfigDiff> out;
  // The pointers refer into before, which stays alive for the whole call. If a key repeats, the
  // last field wins.
  std::map<std::string, const json*> wasFields;
  for (auto& f : list(before, "fields"))
    if (f.is_object()) wasFields[str(f, "key")] = &f;
  std::set<std::string> seen;
  for (auto& f : list(after, "fields")) {
    if (!f.is_object()) continue;
    const std::string key = str(f, "key"), label = str(f, "label");
    seen.insert(key);
    auto it = wasFields.find(key);
    if (it == wasFields.end()) {
      // The whole field travels in the data, so its options are not reported one by one.
      out.push_back({"field-added", key, label, "", label, {{"field", f}}});
      continue;
    }
    const json& was = *it->second;
    if (str(was, "label") != label)
      out.push_back({"field-renamed", key, label, str(was, "label"), label, {{"before", str(was, "label")}, {"after", label}}});
    if (str(was, "control") != str(f, "control"))
      out.push_back({"field-control-changed", key, label, str(was, "control"), str(f, "control"), {{"control", str(f, "control")}}});
    compareOptions(was, f, out);
  }
  // Removals need the complete seen set, so they come after the loop over the new fields.
  for (auto& f : list(before, "fields"))
    if (f.is_object() && !seen.count(str(f, "key")))
      out.push_back({"field-removed", str(f, "key"), str(f, "label"), str(f, "label"), "", json::object()});

  std::map<std::string, std::string> wasServers;
  for (auto& s : list(before, "servers"))
    if (s.is_object()) wasServers[serverPathKey(s)] = str(s, "id");
  std::set<std::string> nowServers;
  for (auto& s : list(after, "servers")) {
    if (!s.is_object()) continue;
    const std::string path = serverPathKey(s), id = str(s, "id");
    nowServers.insert(path);
    auto it = wasServers.find(path);
    if (it == wasServers.end())
      out.push_back({"server-added", "", path, "", path, {{"server", s}}});
    else if (it->second != id)
      out.push_back({"server-id-changed", "", path, it->second, id, {{"server", s}}});
  }
  for (auto& s : list(before, "servers"))
    if (s.is_object() && !nowServers.count(serverPathKey(s)))
      out.push_back({"server-removed", "", serverPathKey(s), serverPathKey(s), "", {{"server", s}}});

  // Shots have no key, so a reworded one is reported as one added and one removed.
  std::vector<std::string> wasShots, nowShots;
  for (auto& s : list(before, "shots")) wasShots.push_back(str(s, "text"));
  for (auto& s : list(after, "shots")) nowShots.push_back(str(s, "text"));
  for (auto& t : nowShots)
    if (!contains(wasShots, t)) out.push_back({"shot-added", "", "", "", t, {{"text", t}}});
  for (auto& t : wasShots)
    if (!contains(nowShots, t)) out.push_back({"shot-removed", "", "", t, "", {{"text", t}}});
  return out;
}

}  // namespace qc::catalogue
