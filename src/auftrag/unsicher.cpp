#include "auftrag/unsicher.hpp"

#include <cmath>

namespace vesk::auftrag {

namespace {

nlohmann::ordered_json zahl(double wert) {
  if (!std::isfinite(wert)) return nullptr;
  return wert;  // the JSON writer keeps ".0" for whole numbers and prints the shortest exact form
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const Unsicher& u) {
  j = nlohmann::ordered_json::object();
  j["von"] = zahl(u.von);
  j["bis"] = zahl(u.bis);
}

nlohmann::ordered_json zweifel_json(const std::vector<Unsicher>& liste) {
  auto j = nlohmann::ordered_json::array();
  for (const auto& u : liste) j.push_back(u);
  return j;
}

}  // namespace vesk::auftrag
