#include "navigation/navigation.hpp"

namespace zelorv::navigation {

void register_zel(ClassBuilder &) {}

}  // namespace zelorv::navigation
