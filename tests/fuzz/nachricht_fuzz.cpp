// Fuzz target (libFuzzer): the page's bridge message and what the commands do with its
// arguments (copy, pretty dump, the render job reader), and the reader of stored documents. Any
// crash, sanitizer report or unexpected exception is a finding. Built and run by `make fuzz`.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "auftrag/auftrag.hpp"
#include "lib/fehler.hpp"
#include "lib/json_grenzen.hpp"
#include "lib/lesen.hpp"
#include "projekt/dokument.hpp"
#include "shell/nachricht.hpp"

namespace {

void nachricht(std::string_view text) {
  auto n = vesk::shell::nachricht_lesen(text);
  if (!n || n->fehler || vesk::json_grenzen::wert_pruefen(n->args)) return;
  const nlohmann::json kopie = n->args;
  (void)vesk::projekt::huebsch(kopie);
  const auto auftrag = kopie.is_object() && kopie.contains("auftrag") ? kopie["auftrag"] : kopie;
  try {
    (void)vesk::lesen::Leser<vesk::auftrag::ClipAuftrag>::lesen(auftrag);
  } catch (const std::exception&) {
    // a job the reader refuses: its error text goes back to the page
  }
}

void dokument(std::string_view text) {
  nlohmann::json wert;
  try {
    wert = vesk::projekt::parsen(std::string(text), "Projektdatei lesen", "Projektdatei unlesbar");
  } catch (const vesk::Fehler&) {
    return;
  }
  const nlohmann::json kopie = wert;
  (void)vesk::projekt::huebsch(kopie);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
  const std::string_view text(reinterpret_cast<const char*>(daten), groesse);
  nachricht(text);
  dokument(text);
  return 0;
}
