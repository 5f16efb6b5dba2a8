/*
 * Wraps the CoreML layer as a function from one flat tile to another: the values get a name and a
 * shape on the way in, and the result's shape is checked on the way out. One opened network sits
 * in a process-wide slot, which `netz` fills and `netz_vergessen` empties under the same mutex.
 * That mutex guards only the slot; to run the model, a caller takes the lock of the returned
 * `NetzSperre`.
 */
#include "nachschaerfen/netz.hpp"

#include <mutex>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "lib/fehler.hpp"
#include "lib/protokoll.hpp"

namespace vesk::nachschaerfen {

namespace coreml {

namespace {

constexpr const char* NAME = "Nachschärfen";
// Serves as input shape and as expected output shape; 1·3·768·768 = 1,769,472 equals
// `KACHEL_WERTE`.
const std::vector<std::size_t> FORM{1, 3, 768, 768};

}  // namespace

std::string fehler(std::string_view kontext, std::string_view beschreibung) {
  return fmt::format("{}: {}", kontext, beschreibung);
}

std::unique_ptr<CoreMl> CoreMl::oeffnen(const std::filesystem::path& ordner) {
  const auto einheiten = ::vesk::coreml::einheiten_aus_umgebung();
  melden("[nachschaerfen]", fmt::format("Netz öffnen: Recheneinheiten {} (PLENVIK_COREML), gerechnet auf der CPU",
                                        ::vesk::coreml::einheiten_text(einheiten)));
  try {
    return std::unique_ptr<CoreMl>(new CoreMl(::vesk::coreml::Netz::oeffnen_mit(
        ordner, NAME, einheiten, ::vesk::coreml::Leerlauf::blockieren, ::vesk::coreml::erwartung({"bild"}, "scharf"))));
  } catch (const Fehler& e) {
    // The layer's text begins with "Nachschärfen öffnen: "; the cause is what follows.
    std::string_view text = e.what();
    // Cut off so that the opening is not named twice in the message.
    const std::string vorsatz = std::string(NAME) + " öffnen: ";
    if (text.substr(0, vorsatz.size()) == vorsatz) text.remove_prefix(vorsatz.size());
    throw Fehler(fehler("Nachschärfen-Modell öffnen", text));
  }
}

std::vector<float> CoreMl::rechnen(std::span<const float> eingabe) {
  if (eingabe.size() != KACHEL_WERTE)
    throw Fehler(fmt::format("Nachschärfen: {} Werte statt {}", eingabe.size(), KACHEL_WERTE));
  auto aus = netz_.rechnen({{"bild", FORM, eingabe}}, "scharf");
  if (aus.form != FORM) throw Fehler(fmt::format("Nachschärfen: Ausgang [{}]", fmt::join(aus.form, ", ")));
  return std::move(aus.werte);
}

}  // namespace coreml

namespace {

std::mutex ANLEGEN;
std::unique_ptr<NetzSperre>* aktuell() {
  static std::unique_ptr<NetzSperre> netz;
  return &netz;
}
// Forgotten instances stay alive: a caller may still hold their lock.
std::vector<std::unique_ptr<NetzSperre>>& vergessene() {
  static std::vector<std::unique_ptr<NetzSperre>> liste;
  return liste;
}

}  // namespace

NetzSperre& netz(const std::filesystem::path& ordner) {
  // Held while the model opens, so two first callers cannot load it twice.
  std::lock_guard<std::mutex> halten(ANLEGEN);
  auto& netz = *aktuell();
  if (!netz) netz = std::make_unique<NetzSperre>(coreml::CoreMl::oeffnen(ordner));
  return *netz;
}

void netz_vergessen() {
  std::lock_guard<std::mutex> halten(ANLEGEN);
  auto& netz = *aktuell();
  // The move empties the slot and leaves the object at its address, so references handed out
  // earlier stay valid.
  if (netz) vergessene().push_back(std::move(netz));
}

}  // namespace vesk::nachschaerfen
