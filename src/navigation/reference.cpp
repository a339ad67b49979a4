// A curve written as a reference-curve file the monitoring system loads back: an information
// block about the curve's order, article, batch, mold, device and channel, read from the database
// and parsed as an INI text, fills the file's header template; one line per sample follows.
// Both texts are printed into a buffer, so whatever a step prints on the way lands there too.
#include <string>
#include <vector>

#include "curve/samples.hpp"
#include "exceltools/output_file.hpp"
#include "module/pyutil.hpp"
#include "navigation/navigation.hpp"

namespace zelorv::navigation {

namespace {

// Runs `steps` with sys.stdout on a new text buffer and returns what they printed; sys.stdout as
// it stood at the call is put back, also when a step fails.
template <typename Steps>
py::str printed_by(Steps steps) {
    py::object sys = modattr("sys");
    py::object saved = sys.attr("stdout");
    py::object buffer = modattr("io").attr("StringIO")();
    sys.attr("stdout") = buffer;
    try {
        steps();
    } catch (...) {
        sys.attr("stdout") = saved;
        throw;
    }
    sys.attr("stdout") = saved;
    return buffer.attr("getvalue")();
}

void print_line(const char *format, py::handle value) { builtin("print")(percent(format, value)); }

// A text written into the block keeps to its line: a line break in a database text (a
// description typed on two lines) would otherwise add keys, shadow later ones or open a section,
// in the block and in the reference file made from it. Each CR and LF is written as a blank.
void print_text_line(const char *format, py::handle value) {
    py::str text(value);
    print_line(format, text.attr("replace")("\r", " ").attr("replace")("\n", " "));
}

// The date and time of a creation time without its fraction of a second.
py::object timestamp(py::handle value) { return py::str(value)[py::slice(0, 19, 1)]; }

// Lines 5 to 7: the order's creation time and its article. A null ArticleID fails where it is
// written into the article's statement as a whole number.
void print_order(py::handle con, py::handle po_id) {
    StatementResult order =
        read_sql(con, percent("select * from ProductionOrder where ProductionOrderID=%d", po_id));
    py::object created = first_value(order, "GenerationTime");
    py::object article_id = first_value(order, "ArticleID");
    print_line("ProductionOrderCreationTime = %s", timestamp(created));
    StatementResult article =
        read_sql(con, percent("select * from Article where ArticleID=%d", article_id));
    print_text_line("ArticleNr = %s", first_value(article, "ArticleNr"));
    print_text_line("ArticleDescription = %s", first_value(article, "Description"));
}

// Lines 8 to 13: the batch's creation time and time axis, its mold and its monitoring device.
void print_batch(py::handle self, py::handle con, py::handle batch_id) {
    StatementResult batch =
        read_sql(con, percent("select * from Batch where BatchID=%d", batch_id));
    py::object xrange = first_value(batch, "XRange");
    py::object ruvo_id = first_value(batch, "RuvoID");
    py::object mold_id = first_value(batch, "MoldID");
    py::object created = first_value(batch, "GenerationTime");
    print_line("BatchCreationTime = %s", timestamp(created));
    print_line("XRangeEnd = %.2f", curve::axis_end(self, xrange, "XRange"));
    StatementResult mold = read_sql(con, percent("select * from Mold where MoldID=%d", mold_id));
    print_text_line("MoldNr = %s", first_value(mold, "MoldNr"));
    print_text_line("MoldDescription = %s", first_value(mold, "Description"));
    StatementResult ruvo = read_sql(con, percent("select * from Ruvo where RuvoID=%d", ruvo_id));
    print_text_line("RuvoName = %s", first_value(ruvo, "DeviceName"));
    print_text_line("RuvoSerialNr = %s", first_value(ruvo, "SerialNr"));
}

// Lines 15 to 19: the channel's value axis, the samples and their peak; this loads the samples
// when the curve has not yet done so. A handle that is no curve fails here, after the database
// lines.
void print_curve(py::object self) {
    print_line("RangeYMax = %.2f",
               curve::axis_end(self, self.attr("getyrange")()[py::int_(0)], "Range"));
    print_line("NumberOfPoints = %d", builtin("len")(self.attr("getdata")()));
    py::object peak = self.attr("getpeak")();
    print_line("YMax = %.2f", peak.attr("Y"));
    print_line("TimeatYMax = %.2f", peak.attr("X"));
    print_line("ChannelNr = %d", self.attr("channel_nr"));
}

// The block as an INI document: keys lower-cased, values stripped and kept as text exactly, so a
// database text with a percent sign in it reads back as written.
py::object parse_block(py::handle text) {
    py::object parser = modattr("configparser")
                            .attr("ConfigParser")(py::arg("delimiters") = py::make_tuple("="),
                                                  py::arg("interpolation") = py::none());
    parser.attr("read_string")(text);
    return parser;
}

py::object get_information(py::object self) {
    py::object host = self.attr("orv").attr("host");
    py::object order_nr = self.attr("order_nr");
    py::object batch_nr = self.attr("batch_nr");
    py::object po_id = self.attr("po_id");
    py::object batch_id = self.attr("batch_id");
    py::object con = self.attr("con");
    py::str block = printed_by([&] {
        builtin("print")("[DEFAULT]");
        print_text_line("host = %s", host);
        print_text_line("OrderNr = %s", order_nr);
        // The monitoring system's field for the order name carries the batch number.
        print_text_line("OrderName = %s", batch_nr);
        print_order(con, po_id);
        print_batch(self, con, batch_id);
        print_line("Description = %s", py::str(""));
        print_curve(self);
    });
    py::object document = parse_block(block);
    self.attr("info") = document[py::str("DEFAULT")];
    return document;
}

// One "time,value" line per sample, six decimals each, as Python formats the float32 samples
// widened (exactly) to double.
std::string sample_lines(py::handle data) {
    const std::vector<double> x = curve::doubles(curve::column(data, "X"));
    const std::vector<double> y = curve::doubles(curve::column(data, "Y"));
    std::string lines;
    auto append = [&lines](double value) {
        char *text = PyOS_double_to_string(value, 'f', 6, 0, nullptr);
        if (!text) throw py::error_already_set();
        lines += text;
        PyMem_Free(text);
    };
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
        append(x[i]);
        lines += ',';
        append(y[i]);
        lines += '\n';
    }
    return lines;
}

// The file name: the job name, with a given (true) job and "-" in front.
py::str reference_name(py::object self, py::object job) {
    py::str name(self.attr("getjobname")());
    if (!py::bool_(job)) return name;
    return py::str("-").attr("join")(py::make_tuple(py::str(without_nul(job, "job")), name));
}

py::tuple get_reference(py::object self, py::object job) {
    py::object info = self.attr("get_information")()[py::str("DEFAULT")];
    py::str text = printed_by([&] {
        // The fields go from a copy of the block: handing them on hashes each name, which runs
        // a name's own __hash__, and that may change the block they came in.
        auto fields = py::reinterpret_steal<py::dict>(PyDict_Copy(py::dict(info).ptr()));
        if (!fields) throw py::error_already_set();
        py::object header = modattr("reference_s").attr("format")(**fields);
        builtin("print")(header);
        py::object data = self.attr("getdata")();
        modattr("sys").attr("stdout").attr("write")(py::str(sample_lines(data)));
    });
    return py::make_tuple(text, reference_name(self, job));
}

// The text as a plain open(path, "w") would write it: the platform's preferred encoding and line
// ends. An encoding error is raised here, before the file is touched.
py::object as_written_text(py::handle text) {
    py::object content = modattr("io").attr("BytesIO")();
    py::object writer = modattr("io").attr("TextIOWrapper")(content);
    writer.attr("write")(text);
    writer.attr("flush")();
    py::object bytes = content.attr("getvalue")();
    writer.attr("detach")();
    return bytes;
}

// Writes <name>.csv into `path` (made with its parents when missing), or into the working
// directory without one; a name that would leave the folder is refused before anything is made.
// The file is written only once its whole text is made, so that a failure keeps an earlier file.
void save_reference(py::object self, py::object path, py::object job) {
    py::tuple reference = unpack(self.attr("get_reference")(job), 2);
    py::str name = checked_file_name(reference[1]);
    py::object os = modattr("os");
    py::object folder = folder_or_cwd(path);
    os.attr("makedirs")(folder, py::arg("exist_ok") = true);
    py::object file_path = os.attr("path").attr("join")(folder, name + py::str(".csv"));
    output_file::write_complete(file_path, as_written_text(reference[0]));
}

}  // namespace

void register_reference(ClassBuilder &zel) {
    zel.method("get_information",
               py::cpp_function(&get_information, fname("get_information"), py::arg("self")));
    zel.method("get_reference", py::cpp_function(&get_reference, fname("get_reference"),
                                                 py::arg("self"), py::arg("job") = py::none()));
    zel.method("save_reference",
               py::cpp_function(&save_reference, fname("save_reference"), py::arg("self"),
                                py::arg("path") = py::none(), py::arg("job") = py::none()));
}

}  // namespace zelorv::navigation
