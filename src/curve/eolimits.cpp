#include "curve/curve.hpp"

namespace zelorv::curve {

void register_eolimits(ClassBuilder &) {}

}  // namespace zelorv::curve
