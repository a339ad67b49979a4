// RuvoDraw and the chart settings.
#pragma once

#include "module/classes.hpp"

namespace zelorv::charts {

void register_font(py::module_ &m);      // mpl_font
void register_figsize(py::module_ &m);   // mpl_figsize
void register_draw(ClassBuilder &draw);  // members of RuvoDraw

void register_documents(ClassBuilder &draw);  // PDF documents, file names, show, figsize
void register_page(ClassBuilder &draw);       // the curve page
void register_overlays(ClassBuilder &draw);   // the EO overlays

// Shared by mpl_figsize and RuvoDraw.figsize: "figure.figsize" for figures made afterwards.
void set_figsize(py::object width, py::object height);
py::float_ a4_width();
py::float_ a4_height();

// The cycle's TotalResult, None when its record holds none: 1 is a good cycle, 0 a bad one.
py::object total_result(py::object self);

// The keyword that has the plotting library draw a text as written. Every text that carries a
// database value (a unit, an order or batch number, a stored level) takes it: math-text parsing
// would read a pair of "$" in it as a formula, and one that is no formula fails the page only as
// it is saved, when its page is already begun in the document.
py::arg_v as_written();

// The plotting library's current axes, on which every chart of a page is drawn; asking for them
// creates them on an empty figure.
py::object current_axes();

}  // namespace zelorv::charts
