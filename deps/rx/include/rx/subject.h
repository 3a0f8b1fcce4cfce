// subjects::subject<T>: a hot stream fed through get_subscriber() and watched
// through get_observable(). No value is replayed to later subscribers.
//
// Delivery runs on the emitting thread, to the subscribers present when the
// emission began, in the order they subscribed. No lock is held while a
// handler runs, so a handler may emit on the same subject (the nested value
// is delivered at once), subscribe, or unsubscribe itself or others. Values
// emitted from several threads at once reach a subscriber concurrently.
//
// Unsubscribing is thread-safe and never waits: once unsubscribe() has
// returned no new call reaches that subscriber, but a call another thread had
// already begun may still be running.

#ifndef RX_SUBJECT_H_
#define RX_SUBJECT_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "rx/error.h"
#include "rx/observable.h"
#include "rx/subscriber.h"
#include "rx/subscription.h"

namespace rx {
namespace subjects {

template <class T>
class subject {
 public:
  subject() : state_(std::make_shared<state>()) {}
  subject(const subject&) = delete;
  subject& operator=(const subject&) = delete;

  // Ends every subscription, so the threads of operators behind it stop.
  ~subject() { state_->dispose(); }

  subscriber<T> get_subscriber() const {
    std::shared_ptr<state> st = state_;
    return subscriber<T>(
        st->lifetime, [st](const T& v) { st->next(v); }, [st](error_ptr e) { st->error(e); },
        [st] { st->completed(); });
  }

  observable<T> get_observable() const {
    std::weak_ptr<state> weak = state_;
    return observable<T>([weak](subscriber<T> s) {
      if (auto st = weak.lock()) {
        st->add(std::move(s));
      } else {
        s.unsubscribe();
      }
    });
  }

  bool has_observers() const {
    std::lock_guard<std::mutex> lock(state_->mu);
    return !state_->observers->empty();
  }

 private:
  using list = std::vector<std::pair<std::uint64_t, subscriber<T>>>;

  struct state : std::enable_shared_from_this<state> {
    enum class phase { live, completed, failed, disposed };

    std::mutex mu;
    // Copied on change, so an emission walks a snapshot without the lock.
    std::shared_ptr<const list> observers = std::make_shared<const list>();
    std::uint64_t next_id = 0;
    phase at = phase::live;
    error_ptr failure;
    composite_subscription lifetime;

    void add(subscriber<T> s) {
      std::uint64_t id;
      {
        std::unique_lock<std::mutex> lock(mu);
        if (at != phase::live) {
          const phase was = at;
          const error_ptr e = failure;
          lock.unlock();
          if (was == phase::completed) {
            s.on_completed();
          } else if (was == phase::failed) {
            s.on_error(e);
          } else {
            s.unsubscribe();
          }
          return;
        }
        id = next_id++;
        auto grown = std::make_shared<list>(*observers);
        grown->emplace_back(id, s);
        observers = std::move(grown);
      }
      std::weak_ptr<state> weak = this->shared_from_this();
      s.add([weak, id] {
        if (auto st = weak.lock()) st->remove(id);
      });
    }

    void remove(std::uint64_t id) {
      std::shared_ptr<const list> old;
      std::lock_guard<std::mutex> lock(mu);
      auto shrunk = std::make_shared<list>();
      shrunk->reserve(observers->size());
      for (const auto& entry : *observers) {
        if (entry.first != id) shrunk->push_back(entry);
      }
      old = std::move(observers);  // Released after the lock, with the subscriber it held.
      observers = std::move(shrunk);
    }

    std::shared_ptr<const list> snapshot() {
      std::lock_guard<std::mutex> lock(mu);
      return at == phase::live ? observers : nullptr;
    }

    // Takes the list away for good; the caller ends it.
    std::shared_ptr<const list> close(phase to, error_ptr e) {
      std::lock_guard<std::mutex> lock(mu);
      if (at != phase::live) return nullptr;
      at = to;
      failure = e;
      std::shared_ptr<const list> last = std::move(observers);
      observers = std::make_shared<const list>();
      return last;
    }

    void next(const T& v) {
      if (auto current = snapshot()) {
        for (const auto& entry : *current) entry.second.on_next(v);
      }
    }

    void error(error_ptr e) {
      auto last = close(phase::failed, e);
      if (!last) return;
      if (last->empty()) report_unhandled_error(e);
      for (const auto& entry : *last) entry.second.on_error(e);
    }

    void completed() {
      if (auto last = close(phase::completed, nullptr)) {
        for (const auto& entry : *last) entry.second.on_completed();
      }
    }

    void dispose() {
      if (auto last = close(phase::disposed, nullptr)) {
        for (const auto& entry : *last) entry.second.unsubscribe();
      }
      lifetime.unsubscribe();
    }
  };

  std::shared_ptr<state> state_;
};

}  // namespace subjects

template <class T>
using subject = subjects::subject<T>;

}  // namespace rx

#endif  // RX_SUBJECT_H_
