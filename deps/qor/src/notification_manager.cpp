/*
 * Records each name registered through it, so that its destructor can undo them all.
 */
#include "notification_manager.h"

namespace qor {

notification_manager::notification_manager() : center_(&notification_center::def()) {}

notification_manager::~notification_manager() {
  // A name listed twice is harmless: the first pass removes all its entries for this owner, the
  // second finds none.
  for (const auto& name : names_) center_->remove_observer(name, this);
}

void notification_manager::add_observer(const std::string& name,
                                        const notification_center::callback& cb) {
  center_->add_observer(name, this, cb);
  names_.push_back(name);
}

}  // namespace qor
