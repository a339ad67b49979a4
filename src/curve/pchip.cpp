#include "curve/curve.hpp"

namespace zelorv::curve {

void register_pchip(ClassBuilder &) {}

}  // namespace zelorv::curve
