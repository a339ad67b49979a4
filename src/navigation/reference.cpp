#include "navigation/navigation.hpp"

namespace zelorv::navigation {

void register_reference(ClassBuilder &) {}

}  // namespace zelorv::navigation
