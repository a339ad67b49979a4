#include "curve/curve.hpp"

namespace zelorv::curve {

void register_keypoints(ClassBuilder &) {}

}  // namespace zelorv::curve
