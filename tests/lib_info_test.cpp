/*
 * Sends addresses through the im_browser_oeffnen command and compares its answer with what the
 * test app's opener recorded. An accepted address must reach the opener once, trimmed; a refused
 * one must give its exact error text and leave the opener's record empty. A refusal by the opener
 * itself must come back as the command's error.
 */
#include <gtest/gtest.h>

#include "hilfen/umgebung.hpp"
#include "lib/text.hpp"

namespace {

using vesk::json;

TEST(ImBrowserOeffnen, Pruefungen) {
  // The prefix has 13 characters, so this address is exactly 2048 long and still accepted; one
  // more x is refused.
  const std::string lang_gut = "https://a.de/" + std::string(2048 - 13, 'x');
  struct Fall {
    std::string url;
    std::string erwartet;  // "" → opened with the trimmed address
  } faelle[] = {
      {"  https://beispiel.de/a \n", ""},
      {"https://user@host:8443/a/../b?x#y", ""},
      {lang_gut, ""},
      {lang_gut + "x", "Die Adresse ist zu lang"},
      {"http://" + std::string(2043, 'x'), "Die Adresse ist zu lang"},
      {"https://a.de/\tb", "Die Adresse enthält Leerraum oder Steuerzeichen"},
      {"http://a.de/\xC2\xA0" "b", "Die Adresse enthält Leerraum oder Steuerzeichen"},
      {"https://a.de/\x7F", "Die Adresse enthält Leerraum oder Steuerzeichen"},
      {"https://a.de/\xC2\x85x", "Die Adresse enthält Leerraum oder Steuerzeichen"},
      {"HTTPS://a.de", "Nur https://-Adressen dürfen im Browser geöffnet werden: HTTPS://a.de"},
      {" http://beispiel.de ", "Nur https://-Adressen dürfen im Browser geöffnet werden: http://beispiel.de"},
      {"", "Nur https://-Adressen dürfen im Browser geöffnet werden: "},
      {"https://", "Keine gültige Adresse: https://"},
      {"https://?x", "Keine gültige Adresse: https://?x"},
      {"https://.a.de", "Keine gültige Adresse: https://.a.de"},
      {"https://a..de/x", "Keine gültige Adresse: https://a..de/x"},
  };
  for (const auto& f : faelle) {
    // A new app for each case, so the opener's record starts empty.
    testhilfe::TestApp t;
    auto antwort = testhilfe::befehl(t.app, "im_browser_oeffnen", {{"url", f.url}});
    if (f.erwartet.empty()) {
      EXPECT_TRUE(antwort.ok) << f.url << " " << antwort.fehler;
      ASSERT_EQ(t.oeffner.geoeffnet.size(), 1u);
      EXPECT_EQ(t.oeffner.geoeffnet[0], vesk::text::trimmen(f.url));
    } else {
      EXPECT_EQ(antwort.fehler, f.erwartet) << f.url;
      EXPECT_TRUE(t.oeffner.geoeffnet.empty());
    }
  }
}

TEST(ImBrowserOeffnen, FehlerDesOeffners) {
  testhilfe::TestApp t;
  t.oeffner.verweigern = "Kein Browser";
  EXPECT_EQ(testhilfe::befehl(t.app, "im_browser_oeffnen", {{"url", "https://a.de"}}).fehler, "Kein Browser");
}

}  // namespace
