/*
 * Builds two cache keys from a render job. Both ask plenvik() whether the job is a range, a list
 * of pieces or a part sequence and branch on that form. The cut key stays readable text; the sound
 * key is first laid out as a byte stream, then hashed with SipHash-1-3 and printed as 16 hex
 * digits. The order and width of everything written belong to the key, so a change to either makes
 * keys already in use stop matching.
 */
#include "auftrag/schluessel.hpp"

#include <bit>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "auftrag/zeitachse.hpp"
#include "lib/text.hpp"
#include "lib/zahlen.hpp"

namespace vesk::auftrag {

namespace {

// `b` must lie in 1…63: with 0 the right shift would be by 64 bits, which C++ leaves undefined.
constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// With both keys zero, the four starting words are the bare SipHash constants with nothing mixed
// in.
struct SipZustand {
  std::uint64_t v0 = 0x736f6d6570736575ULL;
  std::uint64_t v1 = 0x646f72616e646f6dULL;
  std::uint64_t v2 = 0x6c7967656e657261ULL;
  std::uint64_t v3 = 0x7465646279746573ULL;

  void runde() {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  }
  void wort(std::uint64_t m) {
    v3 ^= m;
    runde();  // one compression round (SipHash-1-3)
    v0 ^= m;
  }
};

// Assembles the word byte by byte, so the result does not depend on the machine's byte order or on
// alignment. `n` may be at most 8; 0 gives 0.
std::uint64_t lesen_le(const unsigned char* p, std::size_t n) {
  std::uint64_t m = 0;
  for (std::size_t i = 0; i < n; ++i) m |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return m;
}

// The sound key's byte stream: floats as IEEE-754 bits little-endian, texts with 0xFF after them.
struct Strom {
  std::string bytes;
  void u64(std::uint64_t w) {
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>((w >> (8 * i)) & 0xFF));
  }
  void f64(double d) { u64(std::bit_cast<std::uint64_t>(d)); }
  // 0xFF never occurs in UTF-8, so the end mark keeps neighbours apart: "ab" then "c" gives other
  // bytes than "a" then "bc".
  void text(std::string_view t) {
    bytes.append(t);
    bytes.push_back(static_cast<char>(0xFF));
  }
  void byte(bool b) { bytes.push_back(b ? 1 : 0); }
};

// Drops the folder from the key; a path ending in a separator has no file name and gives an empty
// text.
std::string datei_name(const std::string& pfad) {
  const std::filesystem::path p(pfad);
  if (!p.has_filename()) return {};
  return text::pfad_text(p.filename());
}

std::string bereich_text(double von, double bis) { return fest(von, 4) + "-" + fest(bis, 4); }

}  // namespace

std::uint64_t siphash13(std::string_view bytes) {
  SipZustand s;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  const std::size_t ganze = n - n % 8;
  for (std::size_t i = 0; i < ganze; i += 8) s.wort(lesen_le(p + i, 8));
  // The closing word holds the leftover bytes at the bottom and the length modulo 256 in its top
  // byte. For 10 bytes that is two bytes plus 10 << 56; for 16 bytes it is the length alone.
  std::uint64_t letztes = lesen_le(p + ganze, n % 8) | (static_cast<std::uint64_t>(n & 0xFF) << 56);
  s.wort(letztes);
  s.v2 ^= 0xFF;
  for (int i = 0; i < 3; ++i) s.runde();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// The added 0xFF matches `Strom::text`, so this equals the hash of a stream holding just that
// text.
std::string text_hash(std::string_view text) {
  std::string bytes(text);
  bytes.push_back(static_cast<char>(0xFF));
  return fmt::format("{:016x}", siphash13(bytes));
}

std::string plenvik_schluessel(const ClipAuftrag& auftrag) {
  const Zeitachse achse = plenvik(auftrag);
  if (const auto* b = std::get_if<Bereich>(&achse)) return bereich_text(b->von, b->bis);
  std::string text;
  if (const auto* s = std::get_if<Stuecke>(&achse)) {
    for (const auto& st : *s->stuecke) text += (text.empty() ? "" : ",") + bereich_text(st.von, st.bis);
    return text;
  }
  // The prefix keeps a sequence of one part apart from a plain range with the same times.
  text = "folge:";
  bool erstes = true;
  for (const auto& teil : *std::get<Folge>(achse).teile) {
    if (!erstes) text += ",";
    erstes = false;
    text += bereich_text(teil.von, teil.bis) + "x" + kurz(teil.tempo);
    if (const auto& datei = ersatz_datei(teil)) text += "@" + datei_name(*datei);
  }
  return text;
}

std::string ton_schluessel_bytes(const ClipAuftrag& auftrag) {
  Strom s;
  s.text(auftrag.quelle_pfad);
  const Zeitachse achse = plenvik(auftrag);
  if (const auto* b = std::get_if<Bereich>(&achse)) {
    s.f64(b->von);
    s.f64(b->bis);
  } else if (const auto* st = std::get_if<Stuecke>(&achse)) {
    for (const auto& stueck : *st->stuecke) {
      s.f64(stueck.von);
      s.f64(stueck.bis);
    }
  } else {
    s.text("folge");
    for (const auto& teil : *std::get<Folge>(achse).teile) {
      s.f64(teil.von);
      s.f64(teil.bis);
      s.f64(teil.tempo);
      s.byte(teil.uebergang == Uebergang::weich);
      // The presence word comes before the optional value, so a missing fade length and an
      // explicit 0.0 give different streams.
      s.u64(teil.blende ? 1 : 0);
      if (teil.blende) s.f64(*teil.blende);
      if (teil.stumm) s.text("stumm");
    }
  }
  if (auftrag.musik_lage) {
    s.text("lage");
    s.f64(auftrag.musik_lage->ab);
    s.f64(auftrag.musik_lage->bis);
    s.f64(auftrag.musik_lage->lied_ab);
  }
  s.byte(auftrag.original_ton);
  s.u64(auftrag.musik_pfad ? 1 : 0);
  if (auftrag.musik_pfad) s.text(*auftrag.musik_pfad);
  s.f64(auftrag.musik_lautstaerke);
  if (auftrag.takt) {
    s.f64(auftrag.takt->start_sec);
    s.f64(auftrag.takt->speed);
    s.text(auftrag.takt->method);
  }
  // The source-sound segments shape the preview too, so an edited segment must give a new key.
  if (!auftrag.o_ton.empty()) {
    s.text("o_ton");
    // The count fixes how many groups of six floats follow.
    s.u64(auftrag.o_ton.size());
    for (const auto& o : auftrag.o_ton) {
      for (double wert : {o.von, o.bis, o.ab, o.pegel, o.ein, o.aus}) s.f64(wert);
    }
  }
  return s.bytes;
}

std::string ton_schluessel(const ClipAuftrag& auftrag) {
  return fmt::format("{:016x}", siphash13(ton_schluessel_bytes(auftrag)));
}

}  // namespace vesk::auftrag
