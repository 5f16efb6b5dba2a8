// The updater: minisign signatures (keys made at test time by Debian's minisign), versions and
// downgrades, and the whole check → download → verify → install path against a loopback HTTPS
// server.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "hilfen/fehler.hpp"
#include "hilfen/prozess.hpp"
#include "hilfen/testserver.hpp"
#include "hilfen/umgebung.hpp"
#include "lib/fehler.hpp"
#include "shell/fensterzustand.hpp"
#include "shell/minisign.hpp"
#include "shell/updater.hpp"

namespace {

using testhilfe::fehler_von;
using namespace vesk::shell;
namespace fs = std::filesystem;

// Reads in binary mode, since signatures cover exact bytes. A file that cannot be opened gives an
// empty string, not an error.
std::string lesen(const fs::path& p) {
  std::ifstream ein(p, std::ios::binary);
  std::stringstream s;
  s << ein.rdbuf();
  return s.str();
}

// Without -w0 the tool would wrap its output into several lines.
std::string base64_von(const std::string& text) {
  auto lauf = testhilfe::starten({"base64", "-w0"}, {}, text);
  return lauf.aus;
}

// A fresh key pair made by the minisign tool in the given folder. -W leaves the secret key without
// a password, so neither making the key nor signing waits for input.
struct Schluesselpaar {
  fs::path pub, sec;
  Schluesselpaar(const fs::path& ordner, const std::string& name) : pub(ordner / (name + ".pub")), sec(ordner / (name + ".key")) {
    auto lauf = testhilfe::starten({"minisign", "-G", "-W", "-f", "-p", pub.string(), "-s", sec.string()});
    EXPECT_EQ(lauf.status, 0) << lauf.err;
  }
  // The build setting's form: the Base64 of the whole key file.
  std::string einstellung() const { return base64_von(lesen(pub)); }
  // Returns the text of the signature file. Each call for the same file overwrites the last
  // .minisig, so a caller that needs several signatures must keep the returned strings. The legacy
  // form signs the file's bytes directly instead of their hash.
  std::string signieren(const fs::path& datei, bool legacy = false) const {
    const fs::path sig = datei.string() + ".minisig";
    std::vector<std::string> argv{"minisign", "-S", "-s", sec.string(), "-m", datei.string(), "-x", sig.string(),
                                  "-t", "vesk test"};
    if (legacy) argv.push_back("-l");
    auto lauf = testhilfe::starten(argv);
    EXPECT_EQ(lauf.status, 0) << lauf.err;
    return lesen(sig);
  }
};

// Two key pairs and one file to sign, used for the signature checks and as the new program in the
// update test. ordner must stay the first member: the others build their paths from it while they
// are initialised.
class Minisign : public ::testing::Test {
 protected:
  testhilfe::TempOrdner ordner;
  Schluesselpaar eins{ordner.pfad(), "eins"};
  Schluesselpaar zwei{ordner.pfad(), "zwei"};
  fs::path datei = ordner.pfad() / "vesk.AppImage";
  void SetUp() override { std::ofstream(datei, std::ios::binary) << std::string(5000, 'v') << "ende"; }
};

TEST_F(Minisign, GuteUndSchlechteSignaturen) {
  const auto schluessel = minisign_schluessel_lesen(eins.einstellung());
  const std::string daten = lesen(datei);
  const std::string sig = eins.signieren(datei);
  EXPECT_EQ(minisign_pruefen(daten, sig, schluessel), "vesk test");
  EXPECT_EQ(minisign_pruefen(daten, base64_von(sig), schluessel), "vesk test");  // manifest form
  EXPECT_EQ(minisign_pruefen(daten, eins.signieren(datei, true), schluessel), "vesk test");  // legacy "Ed"
  // The key line alone and the plain key file are read too.
  EXPECT_NO_THROW(minisign_schluessel_lesen(lesen(eins.pub)));

  // One changed byte at the same length, so nothing but the signature can tell the difference.
  std::string veraendert = daten;
  veraendert[100] = 'w';
  EXPECT_EQ(fehler_von([&] { minisign_pruefen(veraendert, sig, schluessel); }),
            "Signatur prüfen: die Signatur passt nicht zur Datei");
  // The signature names its key by an id, so a foreign key gets its own message instead of the one
  // for a changed file.
  EXPECT_EQ(fehler_von([&] { minisign_pruefen(daten, zwei.signieren(datei), schluessel); }),
            "Signatur prüfen: die Signatur stammt von einem anderen Schlüssel");
  // The trusted comment is covered by a second signature. The file's own signature still fits
  // here, so this reaches the comment check alone.
  std::string kommentar = sig;
  kommentar.replace(kommentar.find("vesk test"), 9, "vesk TEST");
  EXPECT_EQ(fehler_von([&] { minisign_pruefen(daten, kommentar, schluessel); }),
            "Signatur prüfen: der vertrauenswürdige Kommentar ist verändert");
  EXPECT_EQ(fehler_von([&] { minisign_pruefen(daten, "kein minisign", schluessel); }), "Signatur prüfen: keine minisign-Signatur");
  // A key with the same id but other bytes: the signature does not verify.
  auto falsch = minisign_schluessel_lesen(zwei.einstellung());
  // With the ids made equal the id check passes, and the verification itself has to refuse.
  falsch.kennung = schluessel.kennung;
  EXPECT_EQ(fehler_von([&] { minisign_pruefen(daten, sig, falsch); }),
            "Signatur prüfen: die Signatur passt nicht zur Datei");
  EXPECT_THROW(minisign_schluessel_lesen(""), vesk::Fehler);
  // Four Base64 characters hold just three bytes, too few for a key.
  EXPECT_THROW(minisign_schluessel_lesen("untrusted comment: x\nAAAA"), vesk::Fehler);
}

TEST(Updater, VersionenUndManifest) {
  EXPECT_EQ(version_vergleichen("0.14.2", "0.14.2"), 0);
  // The parts are compared as numbers: as text, "10" would sort before "9".
  EXPECT_EQ(version_vergleichen("0.14.10", "0.14.9"), 1);
  EXPECT_EQ(version_vergleichen("v1.0.0", "0.99.99"), 1);
  // A pre-release sorts below its release, while the build suffix in the next case does not count.
  EXPECT_EQ(version_vergleichen("0.15.0-beta.1", "0.15.0"), -1);
  EXPECT_EQ(version_vergleichen("0.15.0+build7", "0.15.0"), 0);
  EXPECT_THROW(version_vergleichen("0.15", "0.15.0"), vesk::Fehler);
  EXPECT_THROW(version_vergleichen("x.y.z", "0.15.0"), vesk::Fehler);

  UpdateEinstellungen e;
  e.aktuelle_version = "0.14.2";
  e.plattform = "linux-x86_64";
  auto manifest = [](const std::string& version) {
    return nlohmann::json{{"version", version}, {"notes", "Neu"}, {"pub_date", "2026-12-01T00:00:00Z"},
                          {"platforms", {{"linux-x86_64", {{"url", "https://x/a"}, {"signature", "s"}}}}}};
  };
  // The same version is no update either; nullopt means there is nothing to offer.
  EXPECT_EQ(manifest_lesen(manifest("0.14.2"), e), std::nullopt);
  EXPECT_EQ(manifest_lesen(manifest("0.14.1"), e), std::nullopt);  // never a downgrade
  auto angebot = manifest_lesen(manifest("0.15.0"), e);
  ASSERT_TRUE(angebot);
  // The text comparison pins the names and order of the fields, and shows that the download
  // address and signature are not passed on.
  EXPECT_EQ(als_json(*angebot).dump(),
            R"({"version":"0.15.0","currentVersion":"0.14.2","body":"Neu","date":"2026-12-01T00:00:00Z"})");
  EXPECT_EQ(angebot->url, "https://x/a");
  // A newer version without this platform is an error, which keeps it apart from the quiet "no
  // update".
  auto ohne_plattform = manifest("0.15.0");
  ohne_plattform["platforms"] = {{"darwin-aarch64", {{"url", "https://x/b"}, {"signature", "s"}}}};
  EXPECT_THROW(manifest_lesen(ohne_plattform, e), vesk::Fehler);
  EXPECT_THROW(manifest_lesen(nlohmann::json::array(), e), vesk::Fehler);
}

TEST_F(Minisign, PruefenLadenInstallieren) {
  ::setenv("VESK_TEST_CA", testhilfe::tls_zertifikat().c_str(), 1);
  const std::string neu = lesen(datei);
  std::string signatur = base64_von(eins.signieren(datei));
  std::string version = "0.15.0";
  // The handler holds version and signatur by reference, so assigning version further down changes
  // the next manifest the server sends.
  testhilfe::TestServer server([&](const testhilfe::Anfrage& a, testhilfe::Verbindung& v) {
    if (a.pfad == "/plenvik/latest.json") {
      nlohmann::json m{{"version", version}, {"notes", "n"},
                       {"platforms", {{"linux-x86_64", {{"url", "https://127.0.0.1:" + std::to_string(0) + "/x"},
                                                        {"signature", signatur}}}}}};
      return v.antworten(200, "OK", m.dump(), {{"Content-Type", "application/json"}});
    }
    if (a.pfad == "/vesk.AppImage") return v.antworten(200, "OK", neu);
    v.antworten(404, "Not Found", "");
  }, true);
  const fs::path ziel_ordner = ordner.pfad() / "installiert";
  fs::create_directories(ziel_ordner);
  const fs::path ziel = ziel_ordner / "vesk";
  // The old content lets the test see whether a failed update touched the target.
  std::ofstream(ziel) << "alt";

  UpdateEinstellungen e;
  e.endpunkt = server.adresse() + "/plenvik/latest.json";
  e.oeffentlicher_schluessel = eins.einstellung();
  e.aktuelle_version = "0.14.2";
  e.plattform = "linux-x86_64";
  e.ziel = ziel;

  auto angebot = update_pruefen(e);
  ASSERT_TRUE(angebot);
  EXPECT_EQ(angebot->version, "0.15.0");
  // The address in the manifest has port 0 and leads nowhere, so the server's real one is put into
  // the offer before the download.
  angebot->url = server.adresse() + "/vesk.AppImage";

  // A bad signature installs nothing.
  UpdateAngebot schlecht = *angebot;
  // A genuine signature of the same file, but made with the second key.
  schlecht.signatur = base64_von(zwei.signieren(datei));
  std::vector<std::string> verlauf;
  UpdateFortschritt f;
  std::uint64_t empfangen = 0;
  f.gestartet = [&](std::uint64_t n) { verlauf.push_back("Started " + std::to_string(n)); };
  f.fortschritt = [&](std::size_t n) { empfangen += n; };
  f.fertig = [&] { verlauf.push_back("Finished"); };
  EXPECT_THROW(update_laden_und_installieren(e, schlecht, f), vesk::Fehler);
  EXPECT_EQ(lesen(ziel), "alt");

  // The refused attempt may already have reported progress, so both records start again from
  // empty.
  verlauf.clear();
  empfangen = 0;
  update_laden_und_installieren(e, *angebot, f);
  EXPECT_EQ(lesen(ziel), neu);
  // Start and finish are reported once each, with the full size up front: 5000 bytes plus "ende"
  // make 5004. The progress calls may come in pieces of whatever size; only their sum is checked.
  EXPECT_EQ(verlauf, (std::vector<std::string>{"Started " + std::to_string(neu.size()), "Finished"}));
  EXPECT_EQ(empfangen, neu.size());
  // The old file was written as plain text without the execute bit, so the installation has to set
  // it.
  EXPECT_TRUE((fs::status(ziel).permissions() & fs::perms::owner_exec) != fs::perms::none);

  // A downgrade offered by the server is no update, and is refused even when asked directly.
  version = "0.14.1";
  EXPECT_EQ(update_pruefen(e), std::nullopt);
  // Address and signature stay valid, so the refusal can come from the version alone.
  UpdateAngebot alt = *angebot;
  alt.version = "0.14.1";
  EXPECT_THROW(update_laden_und_installieren(e, alt, f), vesk::Fehler);

  // Plain http is refused before any connection.
  UpdateEinstellungen klar = e;
  klar.endpunkt = "http://127.0.0.1:9/plenvik/latest.json";
  EXPECT_THROW(update_pruefen(klar), vesk::Fehler);
  ::unsetenv("VESK_TEST_CA");
}

TEST(Updater, InstallationOhneSchreibrechtMeldetFehler) {
  testhilfe::TempOrdner t;
  const fs::path ordner = t.pfad() / "nur-lesen";
  fs::create_directories(ordner);
  std::ofstream(ordner / "vesk") << "alt";
  // The target's folder does not exist, and the installation does not create it but throws.
  EXPECT_THROW(update_installieren("neu", t.pfad() / "fehlt/vesk"), vesk::Fehler);
  if (::geteuid() != 0) {  // root writes anywhere
    // Only the folder loses its write permission; the file in it keeps its own. The error
    // therefore shows that the new content goes through a separate file in that folder, not
    // straight into the old one.
    fs::permissions(ordner, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_THROW(update_installieren("neu", ordner / "vesk"), vesk::Fehler);
    // Restored for the successful installation below and so that the temporary folder can be
    // removed.
    fs::permissions(ordner, fs::perms::owner_all);
  }
  update_installieren("neu", ordner / "vesk");
  EXPECT_EQ(lesen(ordner / "vesk"), "neu");
  // No working file may remain beside the target after success.
  EXPECT_FALSE(fs::exists(ordner / ".vesk.update"));
}

TEST(Fensterzustand, SchreibenLesen) {
  testhilfe::TempOrdner t;
  const auto datei = fensterzustand_datei(t.pfad() / "konfig");
  // A file not written yet is a normal first start: no state, no error.
  EXPECT_EQ(fensterzustand_lesen(datei), std::nullopt);
  FensterZustand z;
  z.breite_px = 1000;
  z.hoehe_px = 700;
  z.x_px = 10;
  z.y_px = 20;
  z.maximiert = true;
  fensterzustand_schreiben(datei, z);
  auto gelesen = fensterzustand_lesen(datei);
  ASSERT_TRUE(gelesen);
  EXPECT_EQ(gelesen->breite_px, 1000);
  EXPECT_EQ(gelesen->hoehe_px, 700);
  EXPECT_EQ(gelesen->x_px, 10);
  EXPECT_TRUE(gelesen->maximiert);
  EXPECT_FALSE(gelesen->vollbild);
  // The temporary stream closes at the end of the statement, so the next read sees the full text.
  std::ofstream(datei) << R"({"main":{"width":200,"height":100}})";
  EXPECT_EQ(fensterzustand_lesen(datei)->breite_px, 960);  // never below the minimum
  EXPECT_EQ(fensterzustand_lesen(datei)->hoehe_px, 600);
  // Unreadable content counts as no saved state instead of throwing.
  std::ofstream(datei) << "kaputt";
  EXPECT_EQ(fensterzustand_lesen(datei), std::nullopt);
}

}  // namespace
