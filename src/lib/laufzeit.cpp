/*
 * Runs closures in the background in two ways: on a detached thread per task, or on a shared pool
 * whose threads take work from one queue guarded by a mutex and a condition variable. The pool is
 * built on first use, and its size is settled once in an atomic that can be set beforehand but not
 * changed later.
 */
#include "lib/laufzeit.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "lib/protokoll.hpp"
#include "lib/vorrang.hpp"

namespace vesk::laufzeit {

namespace {

thread_local bool tl_pool_faden = false;

class Pool {
 public:
  explicit Pool(unsigned anzahl) {
    for (unsigned i = 0; i < anzahl; ++i) faeden_.emplace_back([this] { laufen(); });
  }
  ~Pool() {
    {
      std::lock_guard lock(sperre_);
      ende_ = true;
    }
    signal_.notify_all();
  }
  void schieben(std::function<void()> arbeit) {
    {
      std::lock_guard lock(sperre_);
      schlange_.push_back(std::move(arbeit));
    }
    signal_.notify_one();
  }

 private:
  void laufen() {
    tl_pool_faden = true;
    for (;;) {
      std::function<void()> arbeit;
      {
        std::unique_lock lock(sperre_);
        signal_.wait(lock, [this] { return ende_ || !schlange_.empty(); });
        if (ende_) return;
        // Taken out under the lock but run after it is released, so long work blocks neither the
        // other workers nor schieben.
        arbeit = std::move(schlange_.front());
        schlange_.pop_front();
      }
      try {
        arbeit();
      } catch (const std::exception& e) {
        melden("[laufzeit]", std::string("Hintergrundarbeit abgebrochen: ") + e.what());
      }
    }
  }
  std::mutex sperre_;
  std::condition_variable signal_;
  std::deque<std::function<void()>> schlange_;
  bool ende_ = false;
  // Declared last: the threads use the members above, so those must exist before the first thread
  // starts and outlive the join in the jthread destructors.
  std::vector<std::jthread> faeden_;
};

constexpr unsigned KLEINSTER_POOL = 4;
std::atomic<unsigned> pool_faeden{0};

unsigned faeden_fuer_pool() {
  unsigned n = 0;
  // Zero means undecided, and only the first exchange wins: on 16 cores this stores 16, but after
  // pool_klein_halten the 4 already there stays.
  pool_faeden.compare_exchange_strong(n, std::max(KLEINSTER_POOL, std::thread::hardware_concurrency()));
  return pool_faeden.load();
}

Pool& pool() {
  // Never destroyed: detached tasks may still hand work to it while the process exits.
  static Pool* p = new Pool(faeden_fuer_pool());
  return *p;
}

}  // namespace

void aufgabe(std::function<void()> arbeit) {
  std::thread([arbeit = std::move(arbeit)] {
    try {
      arbeit();
    } catch (const std::exception& e) {
      melden("[laufzeit]", std::string("Aufgabe abgebrochen: ") + e.what());
    } catch (...) {
      melden("[laufzeit]", "Aufgabe abgebrochen");
    }
  }).detach();
}

void im_pool(std::function<void()> arbeit) { pool().schieben(std::move(arbeit)); }

bool auf_pool_faden() { return tl_pool_faden || vorrang::gesenkt(); }

unsigned pool_groesse() {
  // Builds the pool first, since the count may still be 0 before that.
  pool();
  return pool_faeden.load();
}

void pool_klein_halten() {
  unsigned n = 0;
  pool_faeden.compare_exchange_strong(n, KLEINSTER_POOL);
}

}  // namespace vesk::laufzeit
