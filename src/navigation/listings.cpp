#include "navigation/navigation.hpp"

namespace zelorv::navigation {

void register_listings(ClassBuilder &) {}

}  // namespace zelorv::navigation
