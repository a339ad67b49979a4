// Chart settings: the default font and the figure size of the plotting library.
#include "charts/charts.hpp"
#include "module/pyutil.hpp"

namespace zelorv::charts {

namespace {

void set_font(py::object font) {
    py::object rc = modattr("mpl").attr("rcParams");
    py::list fonts;
    fonts.append(font);
    rc["font.sans-serif"] = fonts;
    rc["axes.unicode_minus"] = false;
}

}  // namespace

void set_figsize(py::object width, py::object height) {
    modattr("mpl").attr("rcParams")["figure.figsize"] = py::make_tuple(width, height);
}

void register_font(py::module_ &m) {
    m.def("mpl_font", &set_font, py::arg("font") = m.attr("font_chinese"));
}

// An A4 sheet in landscape, in inches, worked out when the function is made.
py::float_ a4_width() { return py::float_(297.0 / 25.4); }
py::float_ a4_height() { return py::float_(210.0 / 25.4); }

void register_figsize(py::module_ &m) {
    m.def("mpl_figsize", &set_figsize, py::arg("width") = a4_width(),
          py::arg("height") = a4_height());
}

}  // namespace zelorv::charts
