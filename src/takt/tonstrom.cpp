/*
 * A reader thread drains the child's pipes into a shared buffer, and the consumer swaps that
 * buffer out and turns it into floats. The mutex guards the buffer and the closed flag, while the
 * carried partial group belongs to the consumer alone. Callers drain naechste() until it returns
 * nothing, then call ende() once, which joins the thread.
 */
#include "takt/tonstrom.hpp"

#include "takt/messung.hpp"

namespace vesk::takt {

// leser_ is declared last in the class, so the thread starts only when the members it uses exist.
Tonstrom::Tonstrom(const std::filesystem::path& programm, const std::vector<std::string>& argumente)
    : kind_(kindprozess::starten(programm, argumente, {.eingabe = false, .ausgabe = true, .fehler = true})),
      leser_([this] { lesen(); }) {}

Tonstrom::~Tonstrom() {
  if (leser_.joinable()) {
    kind_.toeten();
    leser_.join();
  }
}

void Tonstrom::lesen() {
  std::string err;
  std::exception_ptr fehler;
  try {
    err = ton::kind_lesen(kind_, [this](std::string_view stueck) {
      std::lock_guard lock(sperre_);
      const bool war_leer = bytes_.empty();
      bytes_.append(stueck);
      if (war_leer) neu_.notify_one();
    });
  } catch (...) {
    fehler = std::current_exception();
  }
  std::lock_guard lock(sperre_);
  err_ = std::move(err);
  fehler_ = fehler;
  // Set after a failed read too, or naechste() would wait forever.
  zu_ = true;
  neu_.notify_one();
}

std::vector<float> Tonstrom::naechste() {
  for (;;) {
    std::string stueck;
    bool zu = false;
    {
      std::unique_lock lock(sperre_);
      neu_.wait(lock, [this] { return !bytes_.empty() || zu_; });
      stueck.swap(bytes_);
      zu = zu_;
    }
    // With 2 bytes carried over and 7 new ones, 9 bytes give two samples and 1 byte is kept for
    // the next round.
    if (!rest_.empty()) stueck.insert(0, rest_);
    const std::size_t ganz = stueck.size() / 4 * 4;
    rest_.assign(stueck, ganz, std::string::npos);
    auto samples = pcm_lesen(std::string_view(stueck).substr(0, ganz));
    if (!samples.empty() || zu) return samples;
  }
}

ton::KindErgebnis Tonstrom::ende() {
  leser_.join();
  if (fehler_) std::rethrow_exception(fehler_);
  kind_.ausgabe().schliessen();
  kind_.fehler().schliessen();
  return {kind_.warten(), {}, std::move(err_)};
}

}  // namespace vesk::takt
