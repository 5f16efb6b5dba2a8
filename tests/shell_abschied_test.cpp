#include "shell/abschied.hpp"

#include <gtest/gtest.h>

using vesk::shell::Abschied;
using Schritt = Abschied::Schritt;

TEST(Abschied, ErsteAnfrageFragtDieSeiteDieAntwortLaesstSchliessen) {
  Abschied a;
  EXPECT_EQ(a.anfragen(), Schritt::seite_fragen);
  EXPECT_EQ(a.anfragen(), Schritt::warten);  // a second click while the page writes
  EXPECT_TRUE(a.seite_bereit());
  EXPECT_FALSE(a.frist_um());  // the time limit after the answer does nothing more
  EXPECT_EQ(a.anfragen(), Schritt::schliessen);
}

TEST(Abschied, OhneAntwortSchliesstDieFrist) {
  Abschied a;
  EXPECT_EQ(a.anfragen(), Schritt::seite_fragen);
  EXPECT_TRUE(a.frist_um());
  EXPECT_FALSE(a.seite_bereit());
  EXPECT_EQ(a.anfragen(), Schritt::schliessen);
}

TEST(Abschied, EineAntwortOhneAnfrageOeffnetNichts) {
  Abschied a;
  EXPECT_FALSE(a.seite_bereit());
  EXPECT_EQ(a.anfragen(), Schritt::seite_fragen);
}
