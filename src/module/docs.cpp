#include "module/docs.hpp"

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace zelorv {

namespace {

struct Text {
    const char *owner;   // a class name, or "" for a module function
    const char *member;  // "" for the class itself
    const char *text;
};

// In the module's order: the functions, then each class and its members.
const Text kTexts[] = {
    // Module functions.
    {"", "writeheader",
     "Writes the header block of the EO limit-adjustment sheet at row `row` of `worksheet`; "
     "returns the row of the first data row."},
    {"", "writerow",
     "A context manager for one data row of the limit-adjustment sheet: formula cells on entry, "
     "the blank input cells when the block completes normally."},
    {"", "eowrite",
     "Writes the EO limit-adjustment workbook `book` for the limits `eos` and their `names` of "
     "one channel; returns none."},
    {"", "draw_line",
     "Draws a line from (x1, y1) to (x2, y2) on the axes `ax`; returns the middle of the "
     "segment."},
    {"", "dbscan3",
     "Groups the cycles of a per-cycle table with DBSCAN; returns the group-A rows with the "
     "columns of _fields."},
    {"", "dbscan_core",
     "Groups the cycles of a per-cycle table with DBSCAN; returns the group-A rows with all their "
     "columns."},
    {"", "draw_dbscan3",
     "Charts one feature of a per-cycle table against the cycle interval, groups A and B and the "
     "limits of `eo`; returns (group-A table, ya, yb)."},
    {"", "cluster_dbscan3",
     "The DBSCAN row labels of a table: 0 for group A, -1 for group B, one per row in row order."},
    {"", "draw_cluster",
     "Charts the feature `fieldy` of a table with the row labels `y_db` and the limits of `eo`, "
     "or of an EO fitted on group A."},
    {"", "mpl_font", "Makes `font` the default sans-serif font of the charts."},
    {"", "mpl_figsize", "Sets the default figure size of the charts, in inches."},
    {"", "connect", "Opens a connection to the monitoring database on `host`."},
    {"", "gethostbyconfig",
     "The database host named in `configfile` of the trivane folder in the home folder, or the "
     "built-in default host."},

    // EO
    {"EO", "",
     "Proposes limits for a series of EO values and computes Cp and Cpk; calling it with the "
     "values sets its lower and upper limits ya and yb."},
    {"EO", "__init__",
     "A new EO; an argument that is not true takes the class's TOLERANCE, SIGMA or MA."},
    {"EO", "__call__",
     "Stores `data` and the limits ya, yb that getlimit() proposes; returns the EO."},
    {"EO", "getlimit",
     "The limits (ya, yb) proposed for the stored values; an argument left out takes the EO's own. "
     "Stores nothing."},
    {"EO", "getcpk", "Cpk of the stored values for the limits ya and yb (the EO's own when none)."},
    {"EO", "getcp", "Cp of the stored values for the limits ya and yb (the EO's own when none)."},
    {"EO", "getabstolerance", "Half the distance between the limits: (yb - ya) / 2."},
    {"EO", "getcenter", "The middle between the limits: (ya + yb) / 2."},
    {"EO", "getcl", "The centre less ma."},
    {"EO", "abstolerance", "Half the distance between the limits: (yb - ya) / 2."},
    {"EO", "center", "The middle between the limits: (ya + yb) / 2."},
    {"EO", "getk", "ma divided by abstolerance."},

    // OrvStore
    {"OrvStore", "",
     "Access to the monitoring database: a connection and cursor of its own, lookups by order, "
     "batch, cycle and channel numbers, and the handles of orders, batches, cycles and curves."},
    {"OrvStore", "getordernrs",
     "The numbers of the orders that match the pattern `order_nr` (all orders when none), on the "
     "class's connection."},
    {"OrvStore", "getordernrsbymachine", "The order numbers of the orders of machine `machine`."},
    {"OrvStore", "__init__",
     "A store with its own connection and cursor to `host` (the configured host when none)."},
    {"OrvStore", "__call__",
     "A handle by position: a CycleID gives that cycle, an order number that order; two values a "
     "batch, three a cycle, four a curve; anything else the store itself."},
    {"OrvStore", "test",
     "A new store on the configured host and its batch \"1\" of order \"test\"."},
    {"OrvStore", "gethostbyconfig",
     "The database host named in `configfile` of the trivane folder in the home folder."},
    {"OrvStore", "getconfig",
     "The configuration parser after reading `configfile` in the working directory."},
    {"OrvStore", "getconfigdefaults",
     "The parser of `configfile` in the working directory and its defaults, with `machine` added "
     "from `order_nr`."},
    {"OrvStore", "order", "A new RuvoOrder of the order `order_nr`."},
    {"OrvStore", "batch", "A new RuvoBatch of that batch."},
    {"OrvStore", "cycle", "A new RuvoCycle of that cycle."},
    {"OrvStore", "curve",
     "A new RuvoCurve of that cycle on `channel_nr` (the batch's default channel when none)."},
    {"OrvStore", "getjobname",
     "The job name of that curve: its order, batch and channel numbers joined by \"-\"."},
    {"OrvStore", "getjobpath",
     "The job path of that curve: outpath, `job` and the job name joined."},
    {"OrvStore", "getcursorbyeo",
     "The cursor triple of the batch: the stored vt time and integral window of cycle 1 on the "
     "default channel."},
    {"OrvStore", "getpoid", "The ProductionOrderID of the order."},
    {"OrvStore", "getbatchid", "The BatchID of the batch."},
    {"OrvStore", "getcycleid", "The CycleID of the cycle."},
    {"OrvStore", "getcurveid", "The CurveDataID of the curve of that channel."},
    {"OrvStore", "getcurvedata", "The samples of the curve, a table of X (s) and Y (bar)."},
    {"OrvStore", "getcurvedatavalues", "The stored samples of the curve, undecoded, as bytes."},
    {"OrvStore", "getcyclebyid", "A new RuvoCycle of the cycle with that CycleID."},
    {"OrvStore", "getbatchbyid", "A new RuvoBatch of the batch with that BatchID."},
    {"OrvStore", "getorderbyid", "A new RuvoOrder of the order with that ProductionOrderID."},
    {"OrvStore", "getbatchstatus", "The status history table of the batch."},
    {"OrvStore", "getbatchstatusbyid", "The status history table of the batch with that BatchID."},

    // RuvoZEL
    {"RuvoZEL", "",
     "Base of the order, batch, cycle and curve handles: lookups through the handle's OrvStore, "
     "listings, cycle intervals, the information block and the reference-curve file."},
    {"RuvoZEL", "getpoid", "The ProductionOrderID of the handle's order."},
    {"RuvoZEL", "getbatchid", "The BatchID of the handle's batch."},
    {"RuvoZEL", "getcycleid", "The CycleID of the handle's cycle."},
    {"RuvoZEL", "getcurveid", "The CurveDataID of the handle's curve."},
    {"RuvoZEL", "getcurvedata", "The samples of the handle's curve, a table of X (s) and Y (bar)."},
    {"RuvoZEL", "order", "A new RuvoOrder of the order `order_nr`."},
    {"RuvoZEL", "batch", "A new RuvoBatch of batch `batch_nr` in the handle's order."},
    {"RuvoZEL", "cycle", "A new RuvoCycle of cycle `cycle_nr` in the handle's batch."},
    {"RuvoZEL", "curve",
     "A new RuvoCurve of the handle's cycle on `channel_nr` (the batch's default channel when "
     "none)."},
    {"RuvoZEL", "getjobname", "The job name of the handle's curve."},
    {"RuvoZEL", "getjobpath", "The job path of the handle's curve for `job`."},
    {"RuvoZEL", "getcursorbyeo", "The cursor triple of the handle's batch."},
    {"RuvoZEL", "getxrange", "The end and the unit of the batch's time axis."},
    {"RuvoZEL", "getchannelnrs", "The channel numbers of the handle's batch."},
    {"RuvoZEL", "gettotalresult", "The TotalResult of the handle's cycle (1 for a good cycle)."},
    {"RuvoZEL", "printpoints",
     "Prints the points of `data` (the handle's samples when none), `n` pairs a line, with "
     "`precision` decimals."},
    {"RuvoZEL", "getruvoid", "The RuvoID of the device that recorded the handle's cycle."},
    {"RuvoZEL", "getcycleinterval",
     "The seconds between the handle's cycle and the n-th earlier cycle of the same device."},
    {"RuvoZEL", "getseconds", "The same as getcycleinterval(n)."},
    {"RuvoZEL", "getordernrs",
     "The numbers of the orders that match the pattern `order_nr` (the handle's order number when "
     "none)."},
    {"RuvoZEL", "getpoids",
     "The ProductionOrderIDs of the orders that match the pattern `order_nr` (the handle's order "
     "number when none)."},
    {"RuvoZEL", "getbatchnrs", "The batch numbers of the handle's order, as a tuple."},
    {"RuvoZEL", "getbatchids", "The BatchIDs of the handle's order, as a tuple."},
    {"RuvoZEL", "getcycleids", "The CycleIDs of the handle's batch."},
    {"RuvoZEL", "getcyclenrs", "The cycle numbers of the handle's batch."},
    {"RuvoZEL", "get_information",
     "The information block of the curve's order, batch, mold and device, parsed; also kept as "
     "`info`."},
    {"RuvoZEL", "get_reference",
     "The reference-curve file of the curve: the pair (text, file name without extension)."},
    {"RuvoZEL", "save_reference",
     "Writes the reference-curve file of the curve into the folder `path` (the working directory "
     "when none)."},

    // RuvoDraw
    {"RuvoDraw", "",
     "Charts of a curve: the curve page, its EO overlays and the PDF documents they are saved in; "
     "a base of RuvoCurve."},
    {"RuvoDraw", "save_pdf", "Closes every open PDF document."},
    {"RuvoDraw", "figsize", "Sets the default figure size of the charts, in inches."},
    {"RuvoDraw", "show", "Shows the current figure."},
    {"RuvoDraw", "draw_curvedata",
     "Draws the curve over the batch's time range and the channel's value range."},
    {"RuvoDraw", "draw_annotate",
     "Draws an arrow pointing at (x0, y0); a value left out is taken from the peak."},
    {"RuvoDraw", "draw_reference",
     "Draws the reference curve and its key points; returns it when it was drawn, else none."},
    {"RuvoDraw", "draw_eomax", "Draws the window of the stored max EO."},
    {"RuvoDraw", "draw_eoht", "Draws the level of the stored horizontal threshold."},
    {"RuvoDraw", "draw_eovt",
     "Draws the stored vertical threshold and the curve's own value at its time."},
    {"RuvoDraw", "draw_eointegral",
     "Draws the window of the stored integral EO, its limits as average levels."},
    {"RuvoDraw", "get_eoprocessdata", "The stored EO results of the curve's cycle and channel."},
    {"RuvoDraw", "draw_eointegral2",
     "Writes the stored integral, its limits and its window on the chart; returns them, or none."},
    {"RuvoDraw", "draw_all",
     "Draws the curve page: the curve, its peak, titles and EO overlays, the reference cycle `ref` "
     "and the key points when asked."},
    {"RuvoDraw", "getpath", "The curve's job path for `job`."},
    {"RuvoDraw", "getfilename",
     "The curve's job name between `prefix` and `suffix`, joined by \"-\", with the extension "
     "`ext`; `job` does not enter it."},
    {"RuvoDraw", "getpdfhandle",
     "The open PDF document of the curve's job in the folder `path`, opened when it is not yet."},
    {"RuvoDraw", "pdf_draw", "Draws the curve page and adds it to the curve's PDF document."},
    {"RuvoDraw", "pdf_drawng",
     "As pdf_draw, for a bad cycle only (TotalResult 0); other cycles are left out."},

    // RuvoReport
    {"RuvoReport", "",
     "Stored EO results of a curve and its report rows for the one report writer; a base of "
     "RuvoCurve."},
    {"RuvoReport", "get_processdata_eo", "The stored EO results of the curve's cycle and channel."},
    {"RuvoReport", "get_eo_integral", "The stored result of the curve's integral EO, or none."},
    {"RuvoReport", "get_eo_max", "The stored result of the curve's max EO, or none."},
    {"RuvoReport", "get_eo_vt", "The stored result of the curve's vt EO, or none."},
    {"RuvoReport", "report",
     "Hands the curve's report row to the report writer for the workbook of its job in `path`; "
     "returns the curve."},
    {"RuvoReport", "save_xlsx", "Has the report writer save its workbooks."},

    // The handles.
    {"RuvoOrder", "", "A production order, reached through its OrvStore `orv`."},
    {"RuvoOrder", "__init__", "The handle of order `order_nr` on the store `orv`."},
    {"RuvoOrder", "__call__", "A new RuvoOrder of the order `order_nr`."},
    {"RuvoBatch", "", "A batch of a production order; builds the per-cycle feature table."},
    {"RuvoBatch", "__init__",
     "The handle of batch `batch_nr` of order `order_nr` on the store `orv`."},
    {"RuvoBatch", "__call__", "A new RuvoBatch of batch `batch_nr` in the same order."},
    {"RuvoBatch", "firstcycle", "A new RuvoCycle of the first cycle of the batch."},
    {"RuvoBatch", "lastcycle", "A new RuvoCycle of the last cycle of the batch."},
    {"RuvoBatch", "geteovalues",
     "The per-cycle feature table of channel `channel_nr`: CycleID, CycleNr, Result, Seconds and "
     "the `fields`, at the times `t` or those of the batch's stored EOs."},
    {"RuvoCycle", "", "A production cycle of a batch."},
    {"RuvoCycle", "__init__", "The handle of cycle `cycle_nr` of that batch on the store `orv`."},
    {"RuvoCycle", "__call__", "A new RuvoCycle of cycle `cycle_nr` in the same batch."},
    {"RuvoCycle", "firstcurve", "The curve of the cycle on the batch's default channel."},

    // RuvoCurve
    {"RuvoCurve", "",
     "One curve of one channel of one cycle: its samples, cursors and intervals, PCHIP fit, "
     "crossings, peak, integral, average, features, key points and stored EO limits."},
    {"RuvoCurve", "save",
     "Closes every open PDF document and has the report writer save its workbooks."},
    {"RuvoCurve", "__init__",
     "The curve of channel `channel_nr` (the batch's default channel when none) of that cycle on "
     "the store `orv`."},
    {"RuvoCurve", "__call__", "A new RuvoCurve of the same cycle on channel `channel_nr`."},
    {"RuvoCurve", "setreference",
     "Sets the reference curve, on this curve's channel, of the cycle the arguments select as "
     "calling the store does; returns it."},
    {"RuvoCurve", "setcursorbyeo",
     "Sets the time cursor and interval from the cursor triple of the batch."},
    {"RuvoCurve", "setintervalx", "Sets the time interval x1, x2."},
    {"RuvoCurve", "setintervaly", "Sets the level interval y1, y2."},
    {"RuvoCurve", "setcursorx", "Sets the time cursor x0."},
    {"RuvoCurve", "setcursory", "Sets the level cursor y0."},
    {"RuvoCurve", "getcursorx", "The time cursor x0."},
    {"RuvoCurve", "getcursory", "The level cursor y0."},
    {"RuvoCurve", "getintervalx", "The time interval (x1, x2)."},
    {"RuvoCurve", "getintervaly", "The level interval (y1, y2)."},
    {"RuvoCurve", "getyrange", "The end and the unit of the channel's value axis."},
    {"RuvoCurve", "getdata",
     "The samples of the curve, a table of X (s) and Y (bar), loaded once."},
    {"RuvoCurve", "getkeypoints",
     "The key points of the curve: the samples of a polyline within `tolerance` of every sample."},
    {"RuvoCurve", "fit", "The PCHIP interpolant of the samples."},
    {"RuvoCurve", "fitbyht", "The PCHIP interpolant of the samples less the level `ht`."},
    {"RuvoCurve", "getroots", "The times at which the fitted curve is 0."},
    {"RuvoCurve", "getrootsbyht", "The times at which the fitted curve crosses the level `ht`."},
    {"RuvoCurve", "getyvalue", "The fitted value at the time or times `x`."},
    {"RuvoCurve", "getxvalue", "The crossing time number `idx` of the level `y`, counted from 0."},
    {"RuvoCurve", "getintegral",
     "The integral of the fitted curve from x1 to x2 (the time interval when none), with the "
     "bounds used."},
    {"RuvoCurve", "getaverage",
     "The average of the fitted curve from x1 to x2 (the time interval when none), with the bounds "
     "used."},
    {"RuvoCurve", "getvt",
     "The fitted value at the time `x` (the time cursor when none), with the time used."},
    {"RuvoCurve", "getht",
     "The crossing time number `idx` of the level `y` (the level cursor when none)."},
    {"RuvoCurve", "getht1",
     "The first crossing time of the level `y` (the level cursor when none)."},
    {"RuvoCurve", "getht2",
     "The second crossing time of the level `y` (the level cursor when none)."},
    {"RuvoCurve", "getht0", "The time between the first and the second crossing of the level `y`."},
    {"RuvoCurve", "getintervalbyht", "The first and the second crossing time of the level `y`."},
    {"RuvoCurve", "setintervalbyht",
     "Sets the time interval to the first and the second crossing time of the level `y`."},
    {"RuvoCurve", "getpeak", "The highest sample, as (Y, X)."},
    {"RuvoCurve", "getpeak1", "The stored maximum of the curve's max EO, as (Y, X)."},
    {"RuvoCurve", "getfeature",
     "The features of the curve: peak, fitted value at t0 and integral from t1 to t2 (the cursor "
     "and interval when none)."},
    {"RuvoCurve", "getfeature1", "As getfeature, with the stored maximum as peak."},
    {"RuvoCurve", "getfeature_entry", "The same as getfeature(t0, t1, t2); `t3` is not used."},
    {"RuvoCurve", "getcycledata", "The rows of the curve's cycle with its batch, as a table."},
    {"RuvoCurve", "draw_keypoints",
     "Draws the key points for `tolerance` over the curve; prints them when `show` is true."},
    {"RuvoCurve", "pdf_keypoints",
     "Adds `pages` pages of key points for ever smaller tolerances, from `tol` on, to the curve's "
     "PDF document."},
    {"RuvoCurve", "getprocessdatastaticid",
     "The stored definitions of the curve's EOs with that number and kind, as a table."},
    {"RuvoCurve", "geteomax", "The limits (Y1, Y2) of the stored max EO."},
    {"RuvoCurve", "geteovt", "The limits (Y1, Y2) of the stored vt EO."},
    {"RuvoCurve", "geteointegral", "The limits (Limit1, Limit2) of the stored integral EO."},
    {"RuvoCurve", "geteoht", "The level Y1 of the stored horizontal threshold."},
    {"RuvoCurve", "geteos",
     "The limits of the stored max, vt and integral EOs that exist, and their display names."},
};

// The table keeps a text on one line; help() shows it wrapped for a terminal.
std::string wrapped(const char *text) {
    constexpr std::size_t width = 76;
    std::istringstream words(text);
    std::string out, line;
    for (std::string word; words >> word;) {
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    return out + line;
}

std::string text_of(const char *owner, const char *member) {
    for (const auto &t : kTexts)
        if (std::strcmp(t.owner, owner) == 0 && std::strcmp(t.member, member) == 0)
            return wrapped(t.text);
    throw std::logic_error(std::string("no help text for ") + owner + (*owner ? "." : "") + member);
}

// What pybind11 knows of a function: its arguments, their defaults and markers.
const py::detail::function_record &record_of(py::handle f) {
    py::handle self = PyCFunction_Check(f.ptr()) ? PyCFunction_GET_SELF(f.ptr()) : nullptr;
    if (!self || !PyCapsule_CheckExact(self.ptr()))
        throw std::logic_error("a help text needs a C++ function, not " +
                               std::string(py::str(py::type::of(f))));
    return *py::reinterpret_borrow<py::capsule>(self).get_pointer<py::detail::function_record>();
}

std::string parameter(const py::detail::argument_record &a) {
    std::string p = a.name;
    if (a.descr) p += std::string("=") + a.descr;
    return p;
}

// The parameter list in the interpreter's text-signature syntax, leaving out the first `skip`
// arguments (a constructor's self).
std::string signature(const py::detail::function_record &rec, std::size_t skip) {
    if (rec.args.size() + rec.has_args + rec.has_kwargs != rec.nargs)
        throw std::logic_error(std::string(rec.name) + " needs every argument named");
    std::vector<std::string> params;
    const std::size_t positional = rec.nargs_pos;
    for (std::size_t i = 0; i < rec.args.size(); ++i) {
        if (i == positional) params.push_back(rec.has_args ? "*args" : "*");
        if (i >= skip) params.push_back(parameter(rec.args[i]));
        if (i + 1 == rec.nargs_pos_only) params.push_back("/");
    }
    if (rec.has_args && rec.args.size() <= positional) params.push_back("*args");
    if (rec.has_kwargs) params.push_back("**kwargs");
    std::string text = "(";
    for (std::size_t i = 0; i < params.size(); ++i) text += (i ? ", " : "") + params[i];
    return text + ")";
}

// The interpreter reads a signature off a text that starts "name(...)" and ends it with this.
const char *const kSignatureEnd = "\n--\n\n";

// pybind11 owns the text of a function's method definition and frees it with the function.
void set_doc(py::handle f, const std::string &doc) {
    auto *function = reinterpret_cast<PyCFunctionObject *>(f.ptr());
    char *copy = static_cast<char *>(std::malloc(doc.size() + 1));
    std::memcpy(copy, doc.c_str(), doc.size() + 1);
    std::free(const_cast<char *>(function->m_ml->ml_doc));
    function->m_ml->ml_doc = copy;
}

}  // namespace

void document_function(py::handle f, const char *owner, const char *member) {
    const auto &rec = record_of(f);
    set_doc(f, rec.name + signature(rec, 0) + kSignatureEnd + text_of(owner, member));
}

std::string class_text(const char *name) { return text_of(name, ""); }

std::string class_doc(const char *name, py::handle init) {
    if (!init) return class_text(name);
    return name + signature(record_of(init), 1) + kSignatureEnd + class_text(name);
}

void document_module_functions(py::module_ &m) {
    for (const auto &t : kTexts) {
        if (*t.owner || !*t.member) continue;
        py::object f = m.attr(t.member);
        // writerow is the context-manager wrapper of a C++ function, which keeps it as
        // __wrapped__ for inspect.signature to follow; the wrapper has a text of its own.
        if (py::hasattr(f, "__wrapped__")) {
            document_function(f.attr("__wrapped__"), "", t.member);
            f.attr("__doc__") = text_of("", t.member);
        } else {
            document_function(f, "", t.member);
        }
    }
}

}  // namespace zelorv
