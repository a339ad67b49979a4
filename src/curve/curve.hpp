// RuvoCurve: one curve of one channel of one cycle.
#pragma once

#include "module/classes.hpp"

namespace zelorv::curve {

void register_loading(ClassBuilder &curve);    // identity, loading, save
void register_cursors(ClassBuilder &curve);    // cursors and intervals
void register_pchip(ClassBuilder &curve);      // fit, values, integrals, thresholds
void register_features(ClassBuilder &curve);   // peaks and features
void register_keypoints(ClassBuilder &curve);  // key points
void register_eolimits(ClassBuilder &curve);   // stored EO limits

}  // namespace zelorv::curve
