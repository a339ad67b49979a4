"""The module's four outputs, each written whole by one call, for the tests of how an output reaches
its file; imported by the tests and by the fresh interpreters some of them run.

Every kind writes into `folder` a file named after the curve's job with the label `job` in front,
so that a test can put an earlier file, a link or a mount at that name before the write.
"""
import os

import zelorv

KINDS = ("pdf", "report", "sheet", "reference")
EXTENSIONS = {"pdf": "pdf", "report": "xlsx", "sheet": "limits.xlsx", "reference": "csv"}
TIMES = (1.0, 5.0, 2.5)  # report: interval, then cursor


def target(kind, curve, folder, job="t"):
    """The file the kind writes for `curve` into `folder`."""
    return os.path.join(folder, "%s-%s.%s" % (job, curve.getjobname(), EXTENSIONS[kind]))


def start(kind, curve, folder, job="t"):
    """Everything of the output short of its save: a page drawn, a row handed. Nothing for the
    kinds that are written by one call."""
    if kind == "pdf":
        curve.pdf_draw(folder, job)
    elif kind == "report":
        curve.report(folder, job, *TIMES)


def write(kind, curve, folder, job="t"):
    """Writes the output whole; returns its file."""
    path = target(kind, curve, folder, job)
    start(kind, curve, folder, job)
    if kind == "pdf":
        zelorv.RuvoDraw.save_pdf()
    elif kind == "report":
        zelorv.RuvoCurve.save_xlsx()
    elif kind == "sheet":
        zelorv.eowrite(path, "S", [(1.0, 2.0)], ["max"])
    else:
        curve.save_reference(folder, job)
    return path


def fail_midway(kind, curve, folder, job="t"):
    """Starts the output and has it fail before it is complete: a script that stops before its
    save, a limit row that cannot be written, a text the file cannot hold."""
    if kind in ("pdf", "report"):
        start(kind, curve, folder, job)
        raise RuntimeError("the script stops before its save")
    if kind == "sheet":
        zelorv.eowrite(target(kind, curve, folder, job), "S", [(1.0, 2.0), (3.0, 4.0)],
                       ["max", "\ud800"])
    curve.get_reference = lambda job=None: ("a text no file holds \ud800\n", "%s-%s" % (
        job, curve.getjobname()))
    curve.save_reference(folder, job)


def looks_complete(kind, path):
    """Whether the file at `path` holds a whole output of its kind."""
    with open(path, "rb") as f:
        data = f.read()
    if kind == "pdf":
        return data.startswith(b"%PDF") and data.rstrip().endswith(b"%%EOF")
    if kind == "reference":
        return b"NumberOfPoints" in data
    return data.startswith(b"PK")
