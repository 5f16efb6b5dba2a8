// A value behind a mutex that remembers when a holder failed while holding it ("poisoned"), the
// way the model locks of the program report a failed earlier holder ("Personen-Modell gesperrt",
// "Modell gesperrt"). A `Halter` released while an exception unwinds through it marks the value
// poisoned; a holder whose expected failure (a `vesk::Fehler` such as "Bildpuffer") must leave the
// model usable catches it inside the holder's scope or releases the holder before rethrowing.
// Any thread; the value is only reached through a `Halter`.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace vesk::blende {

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

    // Releases the lock; marks the value poisoned when an exception is unwinding through us.
    void loslassen() {
      if (!sperre_.owns_lock()) return;
      if (std::uncaught_exceptions() > ausnahmen_) besitzer_->vergiftet_.store(true);
      sperre_.unlock();
    }
    // Takes the lock again after `loslassen` (waiting).
    void wieder_sperren() {
      sperre_.lock();
      ausnahmen_ = std::uncaught_exceptions();
      vergiftet_ = besitzer_->vergiftet_.load();
    }

   private:
    friend class Gesperrt;
    Halter(Gesperrt* besitzer, std::unique_lock<std::mutex> sperre)
        : besitzer_(besitzer),
          sperre_(std::move(sperre)),
          ausnahmen_(std::uncaught_exceptions()),
          vergiftet_(besitzer->vergiftet_.load()) {}
    Gesperrt* besitzer_;
    std::unique_lock<std::mutex> sperre_;
    int ausnahmen_;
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

}  // namespace vesk::blende
