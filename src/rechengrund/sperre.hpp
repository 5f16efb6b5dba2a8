// A value behind a mutex that remembers when a holder failed in a way that leaves the value's
// state unknown ("poisoned"), the way the model locks of the program report it ("Personen-Modell
// gesperrt", "Modell gesperrt"). Work on the value that can leave it half-changed (a run of a
// network, a change of a list) goes through `Halter::rechnen`: a `vesk::Fehler` passing out of it
// (the run failed cleanly, the input had the wrong size) leaves the value usable; any other
// exception marks it poisoned before it travels on. Releasing a holder never poisons by itself.
// Any thread; the value is only reached through a `Halter`.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

#include "lib/fehler.hpp"

namespace vesk::rechengrund {

template <class T>
class Gesperrt {
 public:
  template <class... A>
  explicit Gesperrt(A&&... argumente) : wert_(std::forward<A>(argumente)...) {}
  Gesperrt(const Gesperrt&) = delete;
  Gesperrt& operator=(const Gesperrt&) = delete;

  class Halter {
   public:
    Halter(Halter&&) noexcept = default;
    Halter& operator=(Halter&&) = delete;
    ~Halter() { loslassen(); }

    T& operator*() const { return besitzer_->wert_; }
    T* operator->() const { return &besitzer_->wert_; }
    // Whether the value was poisoned when this holder (last) took the lock.
    bool vergiftet() const { return vergiftet_; }
    bool haelt() const { return sperre_.owns_lock(); }

    // Runs `schritt` on the held value. A `Fehler` passes through and leaves the value usable;
    // any other exception poisons the value, then passes through.
    template <class F>
    decltype(auto) rechnen(F&& schritt) const {
      try {
        return std::forward<F>(schritt)(besitzer_->wert_);
      } catch (const Fehler&) {
        throw;
      } catch (...) {
        besitzer_->vergiftet_.store(true);
        throw;
      }
    }

    // Releases the lock (at most once).
    void loslassen() {
      if (sperre_.owns_lock()) sperre_.unlock();
    }
    // Takes the lock again after `loslassen` (waiting).
    void wieder_sperren() {
      sperre_.lock();
      vergiftet_ = besitzer_->vergiftet_.load();
    }

   private:
    friend class Gesperrt;
    Halter(Gesperrt* besitzer, std::unique_lock<std::mutex> sperre)
        : besitzer_(besitzer), sperre_(std::move(sperre)), vergiftet_(besitzer->vergiftet_.load()) {}
    Gesperrt* besitzer_;
    std::unique_lock<std::mutex> sperre_;
    bool vergiftet_;
  };

  // Waits for the lock. The holder tells whether the value is poisoned.
  Halter sperren() { return Halter(this, std::unique_lock<std::mutex>(mutex_)); }

  // The lock if it is free right now.
  std::optional<Halter> versuchen() {
    std::unique_lock<std::mutex> sperre(mutex_, std::try_to_lock);
    if (!sperre.owns_lock()) return std::nullopt;
    return Halter(this, std::move(sperre));
  }

  bool vergiftet() const { return vergiftet_.load(); }

 private:
  std::mutex mutex_;
  std::atomic<bool> vergiftet_{false};
  T wert_;
};

}  // namespace vesk::rechengrund
