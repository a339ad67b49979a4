#include "curve/curve.hpp"

namespace zelorv::curve {

void register_loading(ClassBuilder &) {}

}  // namespace zelorv::curve
