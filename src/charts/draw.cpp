/*
 * Gathers RuvoDraw's members by running the documents, page and overlay registrars.
 */
#include "charts/charts.hpp"

namespace zelorv::charts {

void register_draw(ClassBuilder &draw) {
    register_documents(draw);
    register_page(draw);
    register_overlays(draw);
}

}  // namespace zelorv::charts
