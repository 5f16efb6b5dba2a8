#include "clips/args_quellen.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <map>
#include <optional>

#include "lib/kindprozess.hpp"
#include "lib/zahlen.hpp"

namespace vesk::clips {

namespace {

// Decoder threads of one source: a few sources decode at once (two during a crossfade), and every
// thread keeps frames of its own.
constexpr const char* DECODER_THREADS = "2";

struct Schnitt {
  double ss = 0;
  std::optional<double> t;
};

std::optional<double> zahl(std::string_view text) {
  double wert = 0;
  auto [ende, fehler] = std::from_chars(text.data(), text.data() + text.size(), wert);
  if (fehler != std::errc() || ende != text.data() + text.size()) return std::nullopt;
  return wert;
}

std::string maskieren(std::string_view text) {
  std::string aus;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    const bool schlicht = u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '/' || c == '.' || c == '-' || c == '_';
    if (!schlicht) aus += '\\';
    aus += c;
  }
  return aus;
}

std::vector<std::string> teilen(const std::string& graph) {
  std::vector<std::string> ketten;
  std::size_t anfang = 0;
  for (std::size_t i = 0; i <= graph.size(); ++i) {
    if (i == graph.size() || graph[i] == ';') {
      ketten.push_back(graph.substr(anfang, i - anfang));
      anfang = i + 1;
    }
  }
  return ketten;
}

std::vector<std::string> labels_am_anfang(const std::string& kette, std::size_t& ende) {
  std::vector<std::string> labels;
  ende = 0;
  while (ende < kette.size() && kette[ende] == '[') {
    const auto zu = kette.find(']', ende);
    if (zu == std::string::npos) break;
    labels.push_back(kette.substr(ende, zu - ende + 1));
    ende = zu + 1;
  }
  return labels;
}

// Rotation as ffmpeg turns a probed source upright when it reads it with -i.
std::string aufrichten(double drehung) {
  double theta = std::fmod(-drehung, 360.0);
  if (theta < 0) theta += 360;
  if (std::fabs(theta - 90) < 1) return ",transpose=clock";
  if (std::fabs(theta - 180) < 1) return ",hflip,vflip";
  if (std::fabs(theta - 270) < 1) return ",transpose=cclock";
  return "";
}

// The trim right behind a use of a cut ("trim=start=X[:end=Y]" / "atrim=…"): where it starts and ends.
struct Anschnitt {
  bool da = false;
  double start = 0;
  std::optional<double> ende;
};

Anschnitt anschnitt(const std::string& graph, std::size_t nach, bool bild) {
  const std::string muster = bild ? "trim=start=" : "atrim=start=";
  if (graph.compare(nach, muster.size(), muster) != 0) return {};
  Anschnitt a;
  a.da = true;
  const auto anfang = nach + muster.size();
  const auto ende = graph.find_first_of(":,;[", anfang);
  const auto wert = zahl(std::string_view(graph).substr(anfang, ende - anfang));
  a.start = wert && *wert > 0 ? *wert : 0;
  const std::string bis = ":end=";
  if (ende != std::string::npos && graph.compare(ende, bis.size(), bis) == 0) {
    const auto von = ende + bis.size();
    a.ende = zahl(std::string_view(graph).substr(von, graph.find_first_of(":,;[", von) - von));
  }
  return a;
}

// A file as ffmpeg's readers take it: never a protocol or device that the name might spell.
std::string adresse(const std::string& pfad) {
  return pfad.rfind("file:", 0) == 0 ? pfad : kindprozess::datei_adresse(pfad);
}

// Where a reader seeks: a picture from the key frame before its first frame (decoding from there
// gives the same frames whatever the seek); sound from the cut's own start, as an input of the cut
// would: the samples an audio decoder gives depend on the packet it starts with.
double suchpunkt(double ss, double anschnitt_s, bool bild) { return bild ? ss + anschnitt_s : ss; }

// One source of a cut: its own reader, seeked close to where the use starts, on the clock of the
// cut's `-ss` (time 0 at the seek) and limited as its `-t` limited the input.
std::string quelle_kette(const Schnitt& s, double anschnitt_s, bool bild, const std::string& pfad,
                         const auftrag::QuelleInfo& quelle, const std::string& label) {
  std::string kette = std::string(bild ? "movie" : "amovie") + "=filename=" +
                      graph_wert(adresse(pfad)) + ":seek_point=" + fest(suchpunkt(s.ss, anschnitt_s, bild), 4) +
                      ":streams=" + (bild ? "dv" : "da");
  if (bild) kette += std::string(":dec_threads=") + DECODER_THREADS + aufrichten(quelle.drehung);
  // A file that ends before the cut ends its picture one frame after its last frame, as an input
  // does: the clone carries that end through the trim to the frame-rate filters behind it.
  kette += std::string(bild ? ",setpts=" : ",asetpts=") + "PTS-" + fest(s.ss + quelle.start, 6) + "/TB" +
           (bild ? ",tpad=stop=1:stop_mode=clone,trim=start=0" : ",atrim=start=0");
  if (s.t) kette += ":end=" + fest(*s.t, 4);
  return kette + "[" + label + "]";
}

// Seconds a stretch is read past its end. A container hands out the packets of its streams
// interleaved (up to a second apart), and a list's reader leaves an entry at the first packet of
// any stream at or past the entry's end: no picture before the end may be lost to an early sound
// packet.
constexpr double NACHLESEN = 1.1;

// Uses of the source that cut one stretch of it (a trim right behind the pad), in the graph's
// order: the parts and pieces, which the graph reads one after another.
struct Strecke {
  Schnitt schnitt;
  Anschnitt an;
  std::string label;
};

std::string base64(std::string_view text) {
  static constexpr char ZEICHEN[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string aus;
  for (std::size_t i = 0; i < text.size(); i += 3) {
    std::uint32_t block = static_cast<unsigned char>(text[i]) << 16;
    if (i + 1 < text.size()) block |= static_cast<unsigned char>(text[i + 1]) << 8;
    if (i + 2 < text.size()) block |= static_cast<unsigned char>(text[i + 2]);
    for (std::size_t k = 0; k < 4; ++k)
      aus += i + k <= text.size() ? ZEICHEN[(block >> (18 - 6 * k)) & 63] : '=';
  }
  return aus;
}

std::string mikro(std::int64_t us) {
  const char* vorzeichen = us < 0 ? "-" : "";
  const std::int64_t b = us < 0 ? -us : us;
  std::string rest = std::to_string(b % 1000000);
  return vorzeichen + std::to_string(b / 1000000) + "." + std::string(6 - rest.size(), '0') + rest;
}

std::int64_t in_mikro(double sekunden) { return std::llround(sekunden * 1e6); }

// Where the graph stops taking a stretch, on the cut's clock: its `-t`, else the trim's end.
double strecken_grenze(const Strecke& s) { return s.schnitt.t ? *s.schnitt.t : *s.an.ende; }

bool liste_moeglich(const std::vector<Strecke>& strecken, const std::string& pfad) {
  if (strecken.size() < 2 || pfad.find_first_of("\r\n") != std::string::npos) return false;
  return std::all_of(strecken.begin(), strecken.end(), [](const Strecke& s) { return s.schnitt.t || s.an.ende; });
}

// All stretches of one kind through one reader and one decoder: a list of entries of the source
// file, each opened at its stretch (the picture's from the key frame before its first frame, as a
// reader of its own would), read up to a little past its end, and placed on a clock of its own
// K seconds (a whole number) ahead of the file's time, so that no timestamp is rounded. The
// clocks lie apart by more than an entry's length: every stretch takes its own frames from the
// split and ends at the first frame of the next entry, which a reader of its own would take as
// the end of the file. The decoder is opened once, and the memory no longer grows with the parts.
std::string strecken_ketten(const std::vector<Strecke>& strecken, bool bild, const std::string& pfad,
                            const auftrag::QuelleInfo& quelle, const std::string& name) {
  const std::string datei = "file '" + [&] {
    std::string a;
    for (const char c : adresse(pfad)) a += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return a;
  }() + "'\n";
  const std::string art = bild ? "v" : "a";
  std::vector<std::int64_t> k(strecken.size()), anfang(strecken.size()), ende(strecken.size());
  std::int64_t uhr = 2;
  for (std::size_t j = 0; j < strecken.size(); ++j) {
    const auto& s = strecken[j];
    k[j] = uhr;
    anfang[j] = in_mikro(suchpunkt(s.schnitt.ss, s.an.start, bild) + quelle.start);
    const double grenze = s.an.ende ? std::min(strecken_grenze(s), *s.an.ende) : strecken_grenze(s);
    ende[j] = in_mikro(s.schnitt.ss + grenze + NACHLESEN + quelle.start);
    uhr += (std::max<std::int64_t>(ende[j], 0) + 999999) / 1000000 + 3;
  }
  // The first entry only sets where the second one's clock begins: it ends at once.
  std::string liste = "ffconcat version 1.0\n" + datei + "outpoint 0\nduration " + mikro(k[0] * 1000000 + anfang[0]) + "\n";
  for (std::size_t j = 0; j < strecken.size(); ++j) {
    liste += datei + "inpoint " + mikro(anfang[j]) + "\noutpoint " + mikro(ende[j]) + "\n";
    if (j + 1 < strecken.size())
      liste += "duration " + mikro((k[j + 1] - k[j]) * 1000000 + anfang[j + 1] - anfang[j]) + "\n";
  }
  std::string kette = std::string(bild ? "movie" : "amovie") + "=filename=" +
                      graph_wert("data:text/plain;base64," + base64(liste)) +
                      ":f=concat:format_opts=safe=0:streams=" + (bild ? "dv" : "da");
  if (bild) kette += std::string(":dec_threads=") + DECODER_THREADS + aufrichten(quelle.drehung);
  kette += std::string(bild ? ",split=" : ",asplit=") + std::to_string(strecken.size());
  for (std::size_t j = 0; j < strecken.size(); ++j) kette += "[" + name + std::to_string(j) + art + "]";
  for (std::size_t j = 0; j < strecken.size(); ++j) {
    const auto& s = strecken[j];
    // First the entry's whole seconds, which every time base holds exactly, then the cut's seek
    // as a reader of its own subtracts it: the same timestamps to the last digit.
    const double x = static_cast<double>(k[j]) + s.schnitt.ss + quelle.start;
    kette += ";[" + name + std::to_string(j) + art + "]" + (bild ? "setpts" : "asetpts") + "=PTS-" +
             std::to_string(k[j]) + "/TB-" + fest(s.schnitt.ss + quelle.start, 6) + "/TB";
    // A file that ends before the stretch does ends its picture one frame after its last frame,
    // as with a reader of its own.
    if (bild && j + 1 < strecken.size()) kette += ",trim=end=" + fest(static_cast<double>(k[j + 1] - 1) - x, 6);
    // (Only an entry that reads up to the file's end can end early: the clone a finished stretch
    // keeps would otherwise hold one decoded frame per part.)
    const bool bis_zum_ende = quelle.dauer <= 0 || ende[j] >= in_mikro(quelle.dauer + quelle.start - 1.0);
    if (bild && bis_zum_ende) kette += ",tpad=stop=1:stop_mode=clone";
    kette += std::string(bild ? ",trim" : ",atrim") + "=start=0:end=" + fest(strecken_grenze(s), 4) + "[" + s.label + "]";
  }
  return kette;
}

// A crossfade ends when its outgoing run ends, and it drops that run's last frame when the end is
// known before the incoming frame has arrived, which depends on how fast the two readers answer.
// Clones of the outgoing run's last frame behind its end let every fade run its full length,
// whatever the order in which the frames arrive; the fade never shows more of them.
// The fade also takes a frame of each side past its length; when the incoming run ends first (a
// run no longer than its fade, the clip's last run) the fade waits for that frame for good and
// the graph never ends. So the incoming run is lengthened too: its clones lie behind the run's end,
// which is the clip's end or the next fade's start, and the clip's length cuts them off.
std::vector<std::string> ueberblendungen_auffuellen(std::vector<std::string> ketten) {
  std::vector<std::string> auslaufend;
  for (const auto& kette : ketten) {
    const auto x = kette.find("x]xfade=");
    const auto auf = kette.rfind("[lauf", x);
    if (x == std::string::npos || auf == std::string::npos) continue;
    const auto k = zahl(std::string_view(kette).substr(auf + 5, x - auf - 5));
    if (!k || *k < 1) continue;
    auslaufend.push_back("[lauf" + std::to_string(static_cast<long>(*k) - 1) + "x]");
    auslaufend.push_back("[lauf" + std::to_string(static_cast<long>(*k)) + "x]");
  }
  for (auto& kette : ketten) {
    for (const auto& label : auslaufend) {
      if (kette.size() > label.size() && kette.compare(kette.size() - label.size(), label.size(), label) == 0 &&
          kette.find(']') < kette.size() - label.size()) {
        kette.insert(kette.size() - label.size(),
                     ",tpad=stop=" + std::to_string(UEBERBLENDUNG_NACHLAUF) + ":stop_mode=clone");
        break;
      }
    }
  }
  return ketten;
}

}  // namespace

std::string graph_wert(std::string_view text) { return maskieren(maskieren(text)); }

std::string verbund_trennen(const std::string& kette) {
  std::size_t ende = 0;
  const auto eingang = labels_am_anfang(kette, ende);
  const std::string kopf = "concat=n=";
  if (kette.compare(ende, kopf.size(), kopf) != 0) return kette;
  const auto komma = kette.find(":v=1:a=1", ende);
  if (komma == std::string::npos) return kette;
  const std::string n = kette.substr(ende + kopf.size(), komma - ende - kopf.size());
  std::size_t ausgang_ende = 0;
  const auto ausgang = labels_am_anfang(kette.substr(komma + 8), ausgang_ende);
  if (ausgang.size() != 2 || komma + 8 + ausgang_ende != kette.size() || eingang.size() % 2 != 0) return kette;
  std::string bild, ton;
  for (std::size_t i = 0; i < eingang.size(); ++i) (i % 2 == 0 ? bild : ton) += eingang[i];
  return bild + "concat=n=" + n + ":v=1:a=0" + ausgang[0] + ";" + ton + "concat=n=" + n + ":v=0:a=1" + ausgang[1];
}

std::vector<std::string> quellen_in_graph(std::vector<std::string> args, const std::string& quelle_pfad,
                                          const auftrag::QuelleInfo& quelle, bool eigene_leser) {
  // Inputs: the cuts of the source leave the list, the others get their new numbers.
  std::map<std::size_t, Schnitt> schnitte;
  std::map<std::size_t, std::size_t> neu;
  std::vector<std::string> rest;
  std::size_t eingang = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "-i" || i + 1 >= args.size()) {
      rest.push_back(args[i]);
      continue;
    }
    const bool mit_t = i >= 4 && args[i - 2] == "-t" && args[i - 4] == "-ss";
    const bool nur_ss = i >= 2 && args[i - 2] == "-ss";
    const auto ss = mit_t ? zahl(args[i - 3]) : nur_ss ? zahl(args[i - 1]) : std::nullopt;
    if (args[i + 1] == quelle_pfad && ss) {
      Schnitt s{*ss, mit_t ? zahl(args[i - 1]) : std::nullopt};
      schnitte[eingang] = s;
      rest.resize(rest.size() - (mit_t ? 4 : 2));
    } else {
      neu[eingang] = neu.size();
      rest.push_back("-i");
      rest.push_back(args[i + 1]);
    }
    ++eingang;
    ++i;
  }
  for (std::size_t i = 0; i + 1 < rest.size(); ++i) {
    if (rest[i] != "-filter_complex") continue;
    std::vector<std::string> ketten = teilen(rest[i + 1]);
    for (auto& kette : ketten) kette = verbund_trennen(kette);
    std::string graph;
    for (const auto& kette : ueberblendungen_auffuellen(std::move(ketten))) graph += (graph.empty() ? "" : ";") + kette;
    // Pads "[k:v]" / "[k:a]": a cut becomes a source of its own per use, or one stretch of the
    // list of its kind; the other inputs are renumbered.
    struct Pad {
      std::size_t auf, zu;
      std::optional<std::size_t> index;
      std::string innen, art;
    };
    std::vector<Pad> pads;
    for (std::size_t pos = 0; pos < graph.size();) {
      const auto auf = graph.find('[', pos);
      const auto zu = auf == std::string::npos ? std::string::npos : graph.find(']', auf);
      if (zu == std::string::npos) break;
      Pad p{auf, zu, std::nullopt, graph.substr(auf + 1, zu - auf - 1), ""};
      const auto doppel = p.innen.find(':');
      const auto k = doppel == std::string::npos ? std::nullopt : zahl(p.innen.substr(0, doppel));
      if (k && *k >= 0 && std::floor(*k) == *k) p.index = static_cast<std::size_t>(*k);
      if (doppel != std::string::npos) p.art = p.innen.substr(doppel + 1);
      pads.push_back(p);
      pos = zu + 1;
    }
    const auto ist_schnitt = [&](const Pad& p) {
      return p.index && (p.art == "v" || p.art == "a") && schnitte.count(*p.index);
    };
    std::vector<std::string> quellen;
    std::map<std::size_t, std::string> labels;  // pad → its source's label
    std::vector<Strecke> strecken[2];           // picture, sound
    std::vector<std::size_t> strecken_pads[2];
    for (std::size_t n = 0; n < pads.size(); ++n) {
      if (!ist_schnitt(pads[n])) continue;
      const bool bild = pads[n].art == "v";
      const Anschnitt an = anschnitt(graph, pads[n].zu + 1, bild);
      labels[n] = "quelle" + std::to_string(labels.size()) + pads[n].art;
      if (an.da) {
        strecken[bild ? 0 : 1].push_back({schnitte[*pads[n].index], an, labels[n]});
        strecken_pads[bild ? 0 : 1].push_back(n);
      }
    }
    for (int art = 0; art < 2; ++art) {
      if (eigene_leser || !liste_moeglich(strecken[art], quelle_pfad)) {
        strecken_pads[art].clear();
        continue;
      }
      // Two readers take turns, part by part: a crossfade reads the end of one stretch and the
      // start of the next at once, and a single reader would first have to decode its way from
      // one to the other while the fade holds the frames it has.
      std::vector<Strecke> gerade, ungerade;
      for (std::size_t j = 0; j < strecken[art].size(); ++j) (j % 2 ? ungerade : gerade).push_back(strecken[art][j]);
      for (auto* gruppe : {&gerade, &ungerade})
        if (!gruppe->empty())
          quellen.push_back(strecken_ketten(*gruppe, art == 0, quelle_pfad, quelle,
                                            gruppe == &gerade ? "strecke" : "wechsel"));
    }
    std::string aus;
    std::size_t pos = 0;
    for (std::size_t n = 0; n < pads.size(); ++n) {
      const Pad& p = pads[n];
      aus += graph.substr(pos, p.auf - pos);
      if (labels.count(n)) {
        const bool bild = p.art == "v";
        const auto& gelistet = strecken_pads[bild ? 0 : 1];
        if (std::find(gelistet.begin(), gelistet.end(), n) == gelistet.end())
          quellen.push_back(quelle_kette(schnitte[*p.index], anschnitt(graph, p.zu + 1, bild).start, bild, quelle_pfad,
                                         quelle, labels[n]));
        aus += "[" + labels[n] + "]";
      } else if (p.index && neu.count(*p.index)) {
        aus += "[" + std::to_string(neu[*p.index]) + p.innen.substr(p.innen.find(':')) + "]";
      } else {
        aus += graph.substr(p.auf, p.zu - p.auf + 1);
      }
      pos = p.zu + 1;
    }
    aus += graph.substr(std::min(pos, graph.size()));
    std::string voll;
    for (const auto& q : quellen) voll += q + ";";
    rest[i + 1] = voll + aus;
    break;
  }
  return rest;
}

}  // namespace vesk::clips
