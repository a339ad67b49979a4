#include "curve/curve.hpp"

namespace zelorv::curve {

void register_cursors(ClassBuilder &) {}

}  // namespace zelorv::curve
