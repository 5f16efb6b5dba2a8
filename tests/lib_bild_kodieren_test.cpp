// JPEG/PNG encoding through the module opened at first use: each format decodes back to the same
// size (PNG to the same pixels), a non-contiguous view is encoded as what it shows, and a missing
// module or an unknown format end in a German error.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "lib/bild_kodieren.hpp"
#include "lib/fehler.hpp"

namespace {

namespace bild = vesk::bild;

cv::Mat verlauf(int zeilen, int spalten, int typ) {
  cv::Mat m(zeilen, spalten, typ);
  for (int y = 0; y < zeilen; ++y)
    for (int x = 0; x < spalten * m.channels(); ++x) m.ptr<uchar>(y)[x] = uchar((x * 7 + y * 13) % 256);
  return m;
}

TEST(BildKodieren, DecodesBackToSameSize) {
  struct Fall {
    const char* endung;
    int typ;
    std::vector<int> parameter;
    bool verlustfrei;
  };
  const Fall faelle[] = {{".jpg", CV_8UC3, {cv::IMWRITE_JPEG_QUALITY, 90}, false},
                         {".png", CV_8UC3, {}, true},
                         {".png", CV_8UC1, {}, true}};
  for (const auto& f : faelle) {
    const cv::Mat quelle = verlauf(37, 53, f.typ);
    const auto daten = bild::kodieren(f.endung, quelle, f.parameter);
    const cv::Mat zurueck = cv::imdecode(daten, cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(zurueck.empty()) << f.endung;
    EXPECT_EQ(zurueck.size(), quelle.size()) << f.endung;
    EXPECT_EQ(zurueck.channels(), quelle.channels()) << f.endung;
    if (f.verlustfrei) {
      EXPECT_EQ(cv::norm(zurueck, quelle, cv::NORM_INF), 0.0) << f.endung;
    }
  }
}

TEST(BildKodieren, ViewWithRowStrideEncodesOnlyTheView) {
  const cv::Mat gross = verlauf(40, 60, CV_8UC3);
  const cv::Mat ausschnitt = gross(cv::Rect(5, 3, 21, 17));  // rows longer than the view
  ASSERT_FALSE(ausschnitt.isContinuous());
  const cv::Mat zurueck = cv::imdecode(bild::kodieren(".png", ausschnitt, {}), cv::IMREAD_UNCHANGED);
  ASSERT_EQ(zurueck.size(), ausschnitt.size());
  EXPECT_EQ(cv::norm(zurueck, ausschnitt, cv::NORM_INF), 0.0);
}

TEST(BildKodieren, Errors) {
  const auto nachricht = [](auto&& aufruf) -> std::string {
    try {
      aufruf();
    } catch (const vesk::Fehler& e) {
      return e.what();
    }
    return "(kein Fehler)";
  };
  EXPECT_EQ(nachricht([] { bild::Kodierer k("/nicht/da/libvesk_bildkodierung.so"); }).rfind("Bild kodieren: ", 0), 0u);
  EXPECT_EQ(nachricht([] { bild::kodieren(".xyz", verlauf(4, 4, CV_8UC3), {}); }).rfind("Bild kodieren: ", 0), 0u);
  EXPECT_EQ(nachricht([] { bild::kodieren(".png", cv::Mat(), {}); }), "Bild kodieren: leeres Bild");
  // A library without the entry point is refused, not called.
  EXPECT_NE(nachricht([] { bild::Kodierer k("libm.so.6"); }).find("vesk_bild_kodieren"), std::string::npos);
}

}  // namespace
