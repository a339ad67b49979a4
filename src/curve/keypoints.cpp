// Key points: the few samples that outline a curve's shape, found by Douglas-Peucker reduction of
// the polyline through the samples, drawn over the curve and written as PDF pages.
#include "curve/binding.hpp"
#include "curve/curve.hpp"
#include "module/pyutil.hpp"

namespace zelorv::curve {

namespace {

bool truthy(py::handle v) {
    const int t = PyObject_IsTrue(v.ptr());
    if (t < 0) throw py::error_already_set();
    return t != 0;
}

// Distances are taken in the plane of the stored numbers (seconds against bar), unscaled.
py::object getkeypoints(py::object self, py::object tolerance) {
    py::object data = self.attr("getdata")();
    py::object np = modattr("np");
    py::object points = np.attr("column_stack")(py::make_tuple(data["X"], data["Y"]));
    py::object kept =
        modattr("measure").attr("approximate_polygon")(points, py::arg("tolerance") = tolerance);
    return modattr("pd").attr("DataFrame")(kept, py::arg("columns") = py::make_tuple("X", "Y"));
}

// The curve as a line and its key points as markers, in the current colour cycle.
void plot_keypoints(py::handle data, py::handle keypoints) {
    py::object plt = modattr("plt");
    plt.attr("plot")(data["X"], data["Y"], "-");
    plt.attr("plot")(keypoints["X"], keypoints["Y"], "o");
}

void draw_keypoints(py::object self, py::object tolerance, py::object show) {
    py::object data = self.attr("getdata")();
    py::object keypoints = self.attr("getkeypoints")(tolerance);
    plot_keypoints(data, keypoints);
    if (truthy(show)) self.attr("printpoints")(keypoints);
}

// One page per tolerance, each a tenth of the one before, to show how the outline refines.
void pdf_keypoints(py::object self, py::object path, py::object job, py::object tol,
                   py::object pages, py::object show) {
    py::object pdf = self.attr("getpdfhandle")(path, job);
    py::object data = self.attr("getdata")();
    py::object pages_range = builtin("range")(pages);
    py::object plt = modattr("plt");
    const py::int_ ten(10);
    bool first = true;
    for (py::handle page : pages_range) {
        PyObject *scale = PyNumber_Power(ten.ptr(), page.ptr(), Py_None);
        if (!scale) throw py::error_already_set();
        py::object tolerance = tol / py::reinterpret_steal<py::object>(scale);
        py::object keypoints = self.attr("getkeypoints")(tolerance);
        plot_keypoints(data, keypoints);
        if (first && truthy(show)) self.attr("printpoints")(keypoints);
        first = false;
        pdf.attr("savefig")();
        plt.attr("clf")();
    }
}

}  // namespace

void register_keypoints(ClassBuilder &b) {
    method(b, "getkeypoints", &getkeypoints, py::arg("tolerance") = 0.5);
    method(b, "draw_keypoints", &draw_keypoints, py::arg("tolerance") = 0.5, py::kw_only(),
           py::arg("show") = false);
    method(b, "pdf_keypoints", &pdf_keypoints, py::arg("path"), py::arg("job"),
           py::arg("tol") = 0.5, py::arg("pages") = 10, py::kw_only(), py::arg("show") = false);
}

}  // namespace zelorv::curve
