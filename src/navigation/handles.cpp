#include "navigation/navigation.hpp"

namespace zelorv::navigation {

void register_order(ClassBuilder &) {}

void register_batch(ClassBuilder &) {}

void register_cycle(ClassBuilder &) {}

}  // namespace zelorv::navigation
