// Reactive streams: subjects, observables and their operators, subscriptions
// and the schedulers they run on.

#ifndef RX_RX_H_
#define RX_RX_H_

#include "rx/coordination.h"
#include "rx/error.h"
#include "rx/observable.h"
#include "rx/schedulers.h"
#include "rx/subject.h"
#include "rx/subscriber.h"
#include "rx/subscription.h"
#include "rx/worker.h"

#endif  // RX_RX_H_
