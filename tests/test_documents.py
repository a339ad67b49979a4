"""PDF documents of curve pages: their names and folders, one document per file for the process,
the pages written into them, and closing them all; the chart settings."""
import os
import shutil

import matplotlib
import matplotlib.pyplot as plt
import numpy as np
import pytest

import zelorv
from conftest import pdf_pages
from test_page import PAGE, Recorded, counters, figure, page_store  # noqa: F401


@pytest.fixture(autouse=True)
def registry(monkeypatch):
    """A registry of documents of this test alone; what the test leaves open is closed after it."""
    documents = {}
    monkeypatch.setattr(zelorv.RuvoDraw, "zel_pdfs", documents)
    yield documents
    for pdf in documents.values():
        pdf.close()


class Plain(Recorded):
    """A curve page without the overlays, which their own tests cover."""

    real = ("draw_curvedata", "draw_keypoints", "setreference", "draw_reference")

    def __init__(self, *args):
        super().__init__(*args)
        self.calls = []


@pytest.fixture
def curve(page_store):
    return Plain(page_store, "A-100", "3", 7, 2)


@pytest.mark.parametrize("job, name", [
    ("check", "check-A-100-3-2.pdf"),
    (None, "A-100-3-2.pdf"),
    ("", "-A-100-3-2.pdf"),
    (5, "5-A-100-3-2.pdf"),
])
def test_a_document_is_named_after_the_job_and_opened_once(curve, registry, tmp_path, job, name):
    folder = tmp_path / "out"
    pdf = curve.getpdfhandle(str(folder), job)
    path = str(folder / name)
    assert list(registry) == [path] and registry[path] is pdf
    assert os.listdir(folder) == []  # nothing is on disk before the save
    assert curve.getpdfhandle(str(folder), job) is pdf
    assert len(registry) == 1
    zelorv.RuvoDraw.save_pdf()
    assert os.listdir(folder) == [name] and pdf_pages(path) == 0


@pytest.mark.parametrize("path, folder", [
    (None, "."),
    ("", "."),
    ("out", "out"),
    ("out/../deep/er", "deep/er"),
])
def test_the_folder_is_made_absolute_against_the_working_directory(curve, registry, tmp_path,
                                                                   monkeypatch, path, folder):
    monkeypatch.chdir(tmp_path)
    curve.getpdfhandle(path)
    expected = os.path.normpath(os.path.join(str(tmp_path), folder, "A-100-3-2.pdf"))
    assert list(registry) == [expected] and os.path.isdir(os.path.dirname(expected))


def test_every_spelling_of_a_folder_reaches_its_one_document(curve, registry, tmp_path,
                                                             monkeypatch):
    """A leading "//" (which the path functions keep) and a symlink to the folder name the same
    file as the plain path; two documents on it would each write it whole, losing pages."""
    monkeypatch.chdir(tmp_path)
    os.mkdir("out")
    os.symlink("out", "link")
    spellings = ["out", "./out", str(tmp_path / "out"), "/" + str(tmp_path / "out"), "link",
                 str(tmp_path / "link") + "/"]
    for spelling in spellings:
        curve.pdf_draw(spelling)
    document = str(tmp_path / "out" / "A-100-3-2.pdf")
    assert list(registry) == [document]
    zelorv.RuvoDraw.save_pdf()
    assert pdf_pages(document) == len(spellings)


def test_a_document_whose_folder_was_removed_is_no_match_for_a_new_folder(curve, registry,
                                                                          tmp_path):
    gone = curve.getpdfhandle(str(tmp_path / "gone"))
    shutil.rmtree(tmp_path / "gone")
    kept = curve.getpdfhandle(str(tmp_path / "kept"))
    assert kept is not gone and list(registry) == [str(tmp_path / p / "A-100-3-2.pdf")
                                                   for p in ("gone", "kept")]
    # its file cannot be written now: the error names it
    with pytest.raises(FileNotFoundError) as raised:
        registry.pop(str(tmp_path / "gone" / "A-100-3-2.pdf")).close()
    assert raised.value.filename == str(tmp_path / "gone" / "A-100-3-2.pdf")


@pytest.mark.parametrize("jobname, job", [
    ("A/100-3-2", None),          # an order number holding a separator
    ("A-100-3-2", "x/y"),         # a caller's label holding one
    ("A-100-3-2", os.sep + "x"),
])
def test_a_name_that_would_leave_its_folder_is_refused_before_anything_is_made(
        curve, registry, tmp_path, jobname, job):
    curve.getjobname = lambda: jobname
    with pytest.raises(ValueError):
        curve.getpdfhandle(str(tmp_path / "out"), job)
    with pytest.raises(ValueError):
        curve.pdf_draw(str(tmp_path / "out"), job)
    assert registry == {} and not (tmp_path / "out").exists() and curve.calls == []


def test_cycles_of_one_batch_and_channel_are_pages_of_one_document(page_store, registry,
                                                                   tmp_path, figure):
    curves = [Plain(page_store, "A-100", "3", n, c) for n, c in ((7, 2), (8, 2), (9, 2), (7, 1))]
    for c in curves:
        assert c.pdf_draw(str(tmp_path), "check") is None
        assert figure.axes == []  # the figure is cleared after every page
    curves[0].pdf_draw(str(tmp_path / "other"), "check")
    curves[0].pdf_draw(str(tmp_path), "again")
    zelorv.RuvoDraw.save_pdf()
    assert registry == {}
    pages = {str(p.relative_to(tmp_path)): pdf_pages(p) for p in tmp_path.rglob("*.pdf")}
    assert pages == {"check-A-100-3-2.pdf": 3, "check-A-100-3-1.pdf": 1,
                     "other/check-A-100-3-2.pdf": 1, "again-A-100-3-2.pdf": 1}


def test_a_page_holds_what_draw_all_drew(curve, tmp_path, monkeypatch):
    from matplotlib.backends.backend_pdf import PdfPages

    saved = []
    savefig = PdfPages.savefig

    def noting_savefig(pdf, *args, **kwargs):
        ax = plt.gca()
        saved.append((ax.get_title(), [(l.get_linestyle(), l.get_color()) for l in ax.get_lines()]))
        return savefig(pdf, *args, **kwargs)

    monkeypatch.setattr(PdfPages, "savefig", noting_savefig)
    curve.pdf_draw(str(tmp_path), ref=6, keypoint=1)
    [(title, lines)] = saved
    assert title.endswith("\tOK 1")
    # the curve, the key points over it, then the reference curve and its key points
    assert [style for style, _ in lines] == ["-", "-", "None", "--", "None"]
    assert [lines[0][1], lines[3][1], lines[4][1]] == ["C1", "gray", "gray"]
    assert curve.calls[-3:] == [("draw_keypoints",), ("setreference", 6), ("draw_reference",)]


@pytest.mark.parametrize("call, given", [
    (lambda c: c.setreference(np.int64(6)), "got 6 (int64)"),
    (lambda c: c.setreference(6.0), "got 6.0 (float)"),
    (lambda c: c.setreference(), "got no value"),
    (lambda c: c.setreference(*range(5)), "got 0 (int), 1 (int), 2 (int), 3 (int), 4 (int)"),
    (lambda c: c.draw_all(np.int64(6)), "got 6 (int64)"),
    (lambda c: c.pdf_draw(ref=5.0), "got 5.0 (float)"),
    (lambda c: c.pdf_drawng(None, None, np.int64(6)), "got 6 (int64)"),
], ids=["numpy integer", "float", "nothing", "five values", "draw_all", "pdf_draw", "pdf_drawng"])
def test_a_reference_that_selects_no_cycle_is_refused_saying_how_to_give_one(
        page_store, tmp_path, figure, monkeypatch, call, given):
    monkeypatch.chdir(tmp_path)
    curve = Plain(page_store, "A-100", "3", 8, 2)  # a bad cycle, which pdf_drawng draws too
    with pytest.raises(TypeError) as raised:
        call(curve)
    assert str(raised.value).startswith("ref must be a built-in integer CycleID")
    assert str(raised.value).endswith(given) and not hasattr(curve, "reference")


@pytest.fixture
def saved_pages(monkeypatch):
    """What each saved page holds, read from the figure as it is saved: its axes' titles and the
    legend labels on them."""
    from matplotlib.backends.backend_pdf import PdfPages

    pages = []
    savefig = PdfPages.savefig

    def noting_savefig(pdf, *args, **kwargs):
        fig = plt.gcf()
        pages.append(([ax.get_title() for ax in fig.axes],
                      [t.get_text() for ax in fig.axes if ax.get_legend()
                       for t in ax.get_legend().get_texts()]))
        return savefig(pdf, *args, **kwargs)

    monkeypatch.setattr(PdfPages, "savefig", noting_savefig)
    return pages


@pytest.mark.parametrize("operation", ["pdf_draw", "pdf_drawng"])
def test_a_page_that_fails_to_draw_spoils_neither_the_document_nor_the_next_page(
        page_store, registry, tmp_path, figure, saved_pages, operation):
    """A script's loop over a batch that catches the error of one cycle and goes on."""
    curves = [Plain(page_store, "A-100", "3", n, 2) for n in (7, 8, 9)]
    for c in curves:
        c.record = c.record.copy()
        c.record["TotalResult"] = 0  # every page is a bad one, so pdf_drawng draws them all

    def broken():
        raise RuntimeError("overlay")

    curves[1].draw_eovt = broken  # cycle 8 fails after its curve is drawn
    failed = []
    for c in curves:
        try:
            getattr(c, operation)(str(tmp_path))
        except RuntimeError as e:
            failed.append((c.cycle_nr, str(e)))
            assert figure.axes == []  # cleared at once, not only by the next page
    assert failed == [(8, "overlay")]
    assert [(len(titles), labels) for titles, labels in saved_pages] == [
        (1, ["Ch2 1.20 512.50"]), (1, ["Ch2 1.20 512.50"])]
    assert [titles[0].split(",")[0] for titles, _ in saved_pages] == ["Cycle: 7", "Cycle: 9"]
    assert saved_pages[1][0][0].endswith("\tNG 3")  # the failed page used up its number
    [path] = registry
    zelorv.RuvoDraw.save_pdf()
    assert pdf_pages(path) == 2


def test_a_page_that_fails_to_save_is_cleared_too(curve, registry, tmp_path, figure, monkeypatch):
    from matplotlib.backends.backend_pdf import PdfPages

    def full_disk(pdf, *args, **kwargs):
        raise OSError("disk full")

    monkeypatch.setattr(PdfPages, "savefig", full_disk)
    with pytest.raises(OSError, match="disk full"):
        curve.pdf_draw(str(tmp_path))
    assert figure.axes == [] and len(registry) == 1


@pytest.mark.parametrize("stored, written, order_nr, batch_nr, drawn", [
    ("10.0, 's'", "10.0, '$^$'", "A-100", "3", "Time($^$)"),
    ("1000.0, 'bar'", "1000.0, '$^$'", "A-100", "3", "Pessure($^$)"),
    ("'A-100'", "'$^$'", "$^$", "3", "Production Order: $^$, Batch: 3"),
    ("1, 1, '3', 1", "1, 1, '$^$', 1", "A-100", "$^$", "Production Order: A-100, Batch: $^$"),
    ("06:00:30.000', 2,", "06:00:30.000', '$^$',", "A-100", "3", "GoodParts: $^$, BadParts: "),
], ids=["time unit", "channel unit", "order number", "batch number", "part count"])
def test_database_texts_are_drawn_as_written(make_db, registry, tmp_path, figure, monkeypatch,
                                             stored, written, order_nr, batch_nr, drawn):
    """A pair of "$" around no formula, which math-text parsing refuses as the page is saved."""
    from matplotlib.backends.backend_pdf import PdfPages

    assert stored in PAGE
    curve = Plain(zelorv.OrvStore(make_db(PAGE.replace(stored, written))), order_nr, batch_nr, 7, 2)
    seen = []
    savefig = PdfPages.savefig

    def noting_savefig(pdf, *args, **kwargs):
        ax = plt.gca()
        seen.extend([ax.get_xlabel(), ax.get_ylabel(), ax.get_title()] +
                    [t.get_text() for t in ax.texts])
        return savefig(pdf, *args, **kwargs)

    monkeypatch.setattr(PdfPages, "savefig", noting_savefig)
    curve.pdf_draw(str(tmp_path))
    [document] = registry
    zelorv.RuvoDraw.save_pdf()
    assert [t for t in seen if t.startswith(drawn)] and pdf_pages(document) == 1


def test_a_page_that_fails_as_it_is_saved_stays_as_far_as_it_was_written(curve, registry,
                                                                         tmp_path, figure):
    """The plotting library starts the page in the document before it draws the figure."""

    class Unsaveable(matplotlib.artist.Artist):
        def draw(self, renderer):
            raise RuntimeError("cannot draw")

    curve.draw_eovt = lambda: plt.gca().add_artist(Unsaveable())
    with pytest.raises(RuntimeError, match="cannot draw"):
        curve.pdf_draw(str(tmp_path))
    assert figure.axes == []
    del curve.draw_eovt
    curve.pdf_draw(str(tmp_path))
    zelorv.RuvoDraw.save_pdf()
    assert pdf_pages(tmp_path / "A-100-3-2.pdf") == 2


def test_only_the_missing_tab_glyph_of_the_page_title_is_silenced(curve, tmp_path, figure):
    import warnings

    def warning_overlay():
        warnings.warn("an overlay's own warning", UserWarning)

    curve.draw_eovt = warning_overlay
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        filters = list(warnings.filters)
        for _ in range(3):
            curve.pdf_draw(str(tmp_path))
        assert warnings.filters == filters
        zelorv.RuvoDraw.save_pdf()
        assert [str(w.message) for w in seen] == ["an overlay's own warning"] * 3
        # A script that saves the page itself sees what the plotting library says about it.
        del curve.draw_eovt
        curve.draw_all()
        plt.savefig(str(tmp_path / "own.pdf"))
    glyphs = [str(w.message) for w in seen[3:]]
    assert glyphs and all(m.startswith("Glyph 9 ") for m in glyphs)


@pytest.mark.parametrize("change, pages", [(None, 0), (0, 1), (2, 0), ("nan", 0), ("drop", 0)])
def test_pdf_drawng_writes_bad_cycles_only_and_leaves_no_trace_otherwise(
        page_store, registry, counters, tmp_path, change, pages):
    curve = Plain(page_store, "A-100", "3", 7, 2)
    if change == "drop":
        curve.record = curve.record.drop("TotalResult")
    elif change is not None:
        curve.record = curve.record.copy()
        curve.record["TotalResult"] = float(change)
    assert curve.pdf_drawng(str(tmp_path / "out"), "ng") is None
    if pages:
        assert dict((k, next(v)) for k, v in counters.items()) == {"NG": 2}
        zelorv.RuvoDraw.save_pdf()
        assert pdf_pages(tmp_path / "out" / "ng-A-100-3-2.pdf") == 1
    else:
        assert (registry, dict(counters), curve.calls) == ({}, {}, [])
        assert not (tmp_path / "out").exists()


def test_pdf_drawng_on_a_bad_cycle_of_the_database(page_store, tmp_path):
    bad = Plain(page_store, "A-100", "3", 8, 1)
    good = Plain(page_store, "A-100", "3", 7, 1)
    for c in (good, bad, good):
        c.pdf_drawng(str(tmp_path), keypoint=True)
    zelorv.RuvoDraw.save_pdf()
    assert pdf_pages(tmp_path / "A-100-3-1.pdf") == 1
    assert good.calls == [] and ("draw_keypoints",) in bad.calls


class Document:
    """A stand-in document whose close fails with `error` until the error is taken away."""

    def __init__(self, closed, name, error=None):
        self.closed, self.name, self.error = closed, name, error

    def close(self):
        if self.error:
            raise self.error
        self.closed.append(self.name)


def test_save_pdf_closes_every_document_and_keeps_those_that_failed(registry):
    closed = []
    first, second = OSError("disk full"), ValueError("bad font")
    documents = [Document(closed, "a"), Document(closed, "b", first), Document(closed, "c"),
                 Document(closed, "d", second), Document(closed, "e")]
    registry.update((d.name, d) for d in documents)
    with pytest.raises(OSError) as raised:
        zelorv.RuvoCurve.save_pdf()
    assert raised.value is first
    assert closed == ["a", "c", "e"]
    assert list(registry) == ["b", "d"]
    documents[1].error = documents[3].error = None
    zelorv.RuvoDraw.save_pdf()
    assert (closed[3:], registry) == (["b", "d"], {})


def test_save_pdf_on_an_empty_registry_and_twice_in_a_row(curve, registry, tmp_path):
    assert zelorv.RuvoDraw.save_pdf() is None
    curve.pdf_draw(str(tmp_path))
    path = tmp_path / "A-100-3-2.pdf"
    zelorv.RuvoDraw.save_pdf()
    stamp = path.stat().st_mtime_ns
    zelorv.RuvoDraw.save_pdf()
    assert (registry, path.stat().st_mtime_ns, pdf_pages(path)) == ({}, stamp, 1)
    # a document opened again on the same path starts a new file
    curve.getpdfhandle(str(tmp_path))
    zelorv.RuvoDraw.save_pdf()
    assert pdf_pages(path) == 0


def test_save_pdf_closes_the_registry_of_the_class_it_is_called_on(registry):
    closed = []

    class Own(zelorv.RuvoCurve):
        zel_pdfs = {"own": Document(closed, "own")}

    registry["shared"] = Document(closed, "shared")
    Own.save_pdf()
    assert (closed, Own.zel_pdfs, list(registry)) == (["own"], {}, ["shared"])


@pytest.mark.parametrize("job, prefix, suffix, ext, name", [
    (None, None, None, None, "A-100-3-2.xlsx"),
    ("anything", "eo", None, None, "eo-A-100-3-2.xlsx"),
    ("", None, "ref", "csv", "A-100-3-2-ref.csv"),
    (3, "", "", "txt", "A-100-3-2.txt"),
    ("job", "eo", "ref", "xlsx", "eo-A-100-3-2-ref.xlsx"),
])
def test_getfilename_joins_the_given_parts_around_the_job_name(curve, job, prefix, suffix, ext,
                                                               name):
    extra = {} if ext is None else {"ext": ext}
    assert curve.getfilename(job, prefix, suffix, **extra) == name


@pytest.mark.parametrize("prefix, error", [(5, TypeError), ("a/b", ValueError)])
def test_getfilename_refuses_a_part_that_is_no_text_or_leaves_the_folder(curve, prefix, error):
    with pytest.raises(error):
        curve.getfilename(None, prefix)


def test_getpath_is_the_job_path(curve):
    assert curve.getpath("x") == os.path.join(curve.orv.outpath, "x", "A-100-3-2")


def test_figsize_applies_to_figures_made_afterwards_and_show_shows(monkeypatch):
    with matplotlib.rc_context():
        before = plt.figure()
        zelorv.RuvoDraw.figsize(4, height=3)
        assert list(plt.figure().get_size_inches()) == [4, 3]
        assert list(before.get_size_inches()) != [4, 3]
        zelorv.RuvoCurve.figsize()
        assert list(matplotlib.rcParams["figure.figsize"]) == [297 / 25.4, 210 / 25.4]
    plt.close("all")
    shown = []
    monkeypatch.setattr(plt, "show", lambda: shown.append(True))
    assert zelorv.RuvoDraw.show() is None and shown == [True]


def test_a_folder_that_cannot_be_made_leaves_the_registry_alone(curve, registry, tmp_path):
    (tmp_path / "taken").write_text("a file where the folder would be")
    with pytest.raises(OSError):
        curve.getpdfhandle(str(tmp_path / "taken" / "out"))
    assert registry == {}


def test_a_batch_of_the_generated_database_end_to_end(store, summary, db, tmp_path, monkeypatch):
    """Every cycle of one batch and channel with its overlays, key points and a reference, and
    its bad cycles apart; the overlays are on every page."""
    from matplotlib.backends.backend_pdf import PdfPages

    seen = []
    savefig = PdfPages.savefig

    def noting_savefig(pdf, *args, **kwargs):
        ax = plt.gca()
        seen.append(({l.get_color() for l in ax.get_lines()}, [t.get_text()[:4] for t in ax.texts]))
        return savefig(pdf, *args, **kwargs)

    monkeypatch.setattr(PdfPages, "savefig", noting_savefig)
    order = summary["order_nrs"][0]
    batch = store(order, "1")
    cycles = list(batch.getcyclenrs())
    results = [r for (r,) in db.execute(
        "SELECT TotalResult FROM CycleData WHERE BatchID = ? ORDER BY CycleNr", (batch.batch_id,))]
    assert 0 in results and 1 in results
    reference = batch.cycle(cycles[0]).getcycleid()
    for n in cycles:
        curve = batch.cycle(n).curve(1)
        curve.pdf_draw(str(tmp_path), "all", reference, keypoint=True)
        curve.pdf_drawng(str(tmp_path), "ng", reference)
    zelorv.RuvoCurve.save_pdf()
    name = "%s-1-1.pdf" % order
    assert pdf_pages(tmp_path / ("all-" + name)) == len(cycles)
    assert pdf_pages(tmp_path / ("ng-" + name)) == results.count(0)
    colours, page_texts = seen[0]
    assert {"blue", "red", "#03B566", "gray"} <= colours
    assert {"Prod", "Good", "Vt: ", "Inte"} <= set(page_texts)
