// The async runtime: tasks and a blocking pool.
//
// `aufgabe` starts a detached task (its own thread: tasks wait on downloads, dialogs and child
// processes, so they must never starve each other). `blockierend` runs heavy work (decoding,
// inference, file copies) on the bounded blocking pool and waits for its result; called on a pool
// thread it runs inline, so nested calls cannot deadlock; so it does on a task thread lowered below
// the window (lib/vorrang.hpp), whose work stays below it. Exceptions travel to the caller.
#pragma once

#include <functional>
#include <future>
#include <type_traits>

namespace vesk::laufzeit {

void aufgabe(std::function<void()> arbeit);

void im_pool(std::function<void()> arbeit);
bool auf_pool_faden();
// The pool's thread count: max(4, cores), fixed when the pool is first used.
unsigned pool_groesse();
// Before the pool's first use: starts it at its smallest size (4 threads), as on a 2-core machine.
// For tests; without effect once the pool runs.
void pool_klein_halten();

template <class F>
auto blockierend(F&& arbeit) -> std::invoke_result_t<F> {
  using T = std::invoke_result_t<F>;
  if (auf_pool_faden()) return arbeit();
  auto versprechen = std::make_shared<std::promise<T>>();
  auto zukunft = versprechen->get_future();
  im_pool([versprechen, arbeit = std::forward<F>(arbeit)]() mutable {
    try {
      if constexpr (std::is_void_v<T>) {
        arbeit();
        versprechen->set_value();
      } else {
        versprechen->set_value(arbeit());
      }
    } catch (...) {
      versprechen->set_exception(std::current_exception());
    }
  });
  return zukunft.get();
}

}  // namespace vesk::laufzeit
