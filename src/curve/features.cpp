#include "curve/curve.hpp"

namespace zelorv::curve {

void register_features(ClassBuilder &) {}

}  // namespace zelorv::curve
