/*
 * Parses minisign keys and signatures and verifies data against them. Both kinds of input go
 * through datei_zeilen, which unwraps an outer Base64 layer if there is one, and then through
 * base64 for the binary lines. minisign_pruefen needs a key from minisign_schluessel_lesen and
 * makes two checks with it: one over the data, one over the first signature plus the trusted
 * comment. Every failure leaves as a Fehler, so a normal return means that both checks passed.
 */
#include "shell/minisign.hpp"

#include <sodium.h>

#include <optional>
#include <vector>

#include "lib/fehler.hpp"

namespace vesk::shell {

namespace {

std::optional<std::vector<std::uint8_t>> base64(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // Decoded bytes are fewer than the characters they come from, so the text's size is always
  // enough; the real length is set afterwards.
  std::vector<std::uint8_t> aus(text.size());
  std::size_t laenge = 0;
  // Spaces and line breaks are skipped. With no end pointer passed, libsodium fails on trailing
  // characters it cannot decode instead of stopping there.
  if (sodium_base642bin(aus.data(), aus.size(), text.data(), text.size(), " \r\n", &laenge, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  aus.resize(laenge);
  return aus;
}

// Splits at "\n", drops a trailing "\r" and leaves out empty lines, so that callers can count
// lines: "a\r\n\nb\n" gives "a" and "b".
std::vector<std::string> zeilen(std::string_view text) {
  std::vector<std::string> aus;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto ende = text.find('\n', start);
    std::string z(text.substr(start, ende == std::string_view::npos ? std::string_view::npos : ende - start));
    if (!z.empty() && z.back() == '\r') z.pop_back();
    if (!z.empty()) aus.push_back(z);
    if (ende == std::string_view::npos) break;
    start = ende + 1;
  }
  return aus;
}

// A minisign file given as text or as the Base64 of its text: its lines.
std::vector<std::string> datei_zeilen(std::string_view text) {
  // A bare key line also lacks this marker and decodes as Base64, but its bytes do not contain the
  // marker either, so the text is then used as it came.
  if (text.find("untrusted comment:") == std::string_view::npos) {
    if (auto roh = base64(text)) {
      std::string_view entpackt(reinterpret_cast<const char*>(roh->data()), roh->size());
      if (entpackt.find("untrusted comment:") != std::string_view::npos) return zeilen(entpackt);
    }
  }
  return zeilen(text);
}

void sodium_bereit() {
  // sodium_init returns 1 when the library is already initialised, so calling this before each
  // check is fine.
  if (sodium_init() < 0) throw Fehler("Signatur prüfen: libsodium startet nicht");
}

}  // namespace

MinisignSchluessel minisign_schluessel_lesen(std::string_view text) {
  const auto z = datei_zeilen(text);
  const std::string kFehler = "Update-Schlüssel lesen: kein gültiger minisign-Schlüssel";
  std::optional<std::vector<std::uint8_t>> roh;
  if (z.size() == 1) roh = base64(z[0]);
  if (z.size() == 2 && z[0].rfind("untrusted comment:", 0) == 0) roh = base64(z[1]);
  // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key. The size is tested
  // before the bytes are read, and empty input leaves `roh` unset and ends here too.
  if (!roh || roh->size() != 42 || (*roh)[0] != 'E' || (*roh)[1] != 'd') throw Fehler(kFehler);
  MinisignSchluessel s;
  std::copy(roh->begin() + 2, roh->begin() + 10, s.kennung.begin());
  std::copy(roh->begin() + 10, roh->end(), s.schluessel.begin());
  return s;
}

std::string minisign_pruefen(std::string_view daten, std::string_view signatur,
                             const MinisignSchluessel& schluessel) {
  sodium_bereit();
  const auto z = datei_zeilen(signatur);
  const std::string kVorsatz = "trusted comment: ";
  if (z.size() != 4 || z[0].rfind("untrusted comment:", 0) != 0 || z[2].rfind(kVorsatz, 0) != 0) {
    throw Fehler("Signatur prüfen: keine minisign-Signatur");
  }
  auto sig = base64(z[1]);
  auto global = base64(z[3]);
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature. The fixed offsets
  // 2 and 10 below rely on this test.
  if (!sig || sig->size() != 74 || !global || global->size() != crypto_sign_BYTES) {
    throw Fehler("Signatur prüfen: keine minisign-Signatur");
  }
  const bool vorgehasht = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  if (!vorgehasht && !((*sig)[0] == 'E' && (*sig)[1] == 'd')) {
    throw Fehler("Signatur prüfen: unbekanntes Signaturverfahren");
  }
  // Comparing the ids first gives a wrong key its own message; the id proves nothing, the
  // signature check below does.
  if (!std::equal(schluessel.kennung.begin(), schluessel.kennung.end(), sig->begin() + 2)) {
    throw Fehler("Signatur prüfen: die Signatur stammt von einem anderen Schlüssel");
  }
  const std::uint8_t* signatur_bytes = sig->data() + 10;
  std::vector<std::uint8_t> nachricht;
  if (vorgehasht) {
    nachricht.resize(crypto_generichash_BYTES_MAX);
    crypto_generichash(nachricht.data(), nachricht.size(), reinterpret_cast<const std::uint8_t*>(daten.data()),
                       daten.size(), nullptr, 0);
  } else {
    nachricht.assign(daten.begin(), daten.end());
  }
  if (crypto_sign_verify_detached(signatur_bytes, nachricht.data(), nachricht.size(),
                                  schluessel.schluessel.data()) != 0) {
    throw Fehler("Signatur prüfen: die Signatur passt nicht zur Datei");
  }
  const std::string kommentar = z[2].substr(kVorsatz.size());
  // The second signature covers the 64 raw signature bytes followed by the comment without its
  // prefix, which ties the comment to this signature. The algorithm and key id bytes are not part
  // of it.
  std::vector<std::uint8_t> global_nachricht(signatur_bytes, signatur_bytes + crypto_sign_BYTES);
  global_nachricht.insert(global_nachricht.end(), kommentar.begin(), kommentar.end());
  if (crypto_sign_verify_detached(global->data(), global_nachricht.data(), global_nachricht.size(),
                                  schluessel.schluessel.data()) != 0) {
    throw Fehler("Signatur prüfen: der vertrauenswürdige Kommentar ist verändert");
  }
  return kommentar;
}

}  // namespace vesk::shell
