#ifndef RX_PUBLISH_H_
#define RX_PUBLISH_H_

#include <memory>
#include <mutex>
#include <utility>

#include "rx/observable.h"
#include "rx/subject.h"

namespace rx {

namespace subjects {
template <class T>
class subject;
}  // namespace subjects

// A stream whose source is subscribed once, by connect(), and shared by all
// subscribers. Subscribing does not start the source.
template <class T>
class connectable_observable : public observable<T> {
 public:
  explicit connectable_observable(observable<T> source)
      : connectable_observable(std::make_shared<state>(std::move(source))) {}

  // Starts the shared subscription and returns it; while it is live, later
  // calls return the same one. Ending it ends the source's subscription.
  composite_subscription connect() const {
    composite_subscription connection;
    {
      std::lock_guard<std::mutex> lock(state_->mu);
      if (state_->connected && state_->connection.is_subscribed()) return state_->connection;
      state_->connection = connection;
      state_->connected = true;
    }
    // The source's subscriber holds the shared state, so values still reach
    // subscribers after this handle is gone.
    std::shared_ptr<state> st = state_;
    st->source.subscribe(subscriber<T>(
        connection, [st](const T& v) { st->hub.get_subscriber().on_next(v); },
        [st](error_ptr e) { st->hub.get_subscriber().on_error(e); },
        [st] { st->hub.get_subscriber().on_completed(); }));
    return connection;
  }

 private:
  struct state {
    explicit state(observable<T> s) : source(std::move(s)) {}
    std::mutex mu;
    observable<T> source;
    subjects::subject<T> hub;
    composite_subscription connection;
    bool connected = false;
  };

  explicit connectable_observable(std::shared_ptr<state> st)
      : observable<T>([st](subscriber<T> s) { st->hub.get_observable().subscribe(s); }),
        state_(std::move(st)) {}

  std::shared_ptr<state> state_;
};

template <class T>
connectable_observable<T> observable<T>::publish() const {
  return connectable_observable<T>(*this);
}

}  // namespace rx

#endif  // RX_PUBLISH_H_
