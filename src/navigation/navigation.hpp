// RuvoZEL and the handles of orders, batches and cycles.
#pragma once

#include "module/classes.hpp"

namespace zelorv::navigation {

void register_zel(ClassBuilder &zel);        // delegations to the store
void register_listings(ClassBuilder &zel);   // listings, totals, cycle interval, printpoints
void register_reference(ClassBuilder &zel);  // information block and reference-curve file
void register_order(ClassBuilder &order);
void register_batch(ClassBuilder &batch);
void register_feature_table(ClassBuilder &batch);  // RuvoBatch.geteovalues
void register_cycle(ClassBuilder &cycle);

}  // namespace zelorv::navigation
