#include "navigation/navigation.hpp"

namespace zelorv::navigation {

void register_feature_table(ClassBuilder &) {}

}  // namespace zelorv::navigation
