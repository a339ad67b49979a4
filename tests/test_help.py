"""help() and inspect.signature on every public function, class and member of zelorv and
exceltools: each signature tells what a call accepts. zelorv's functions and classes carry no
documentation text beside their signatures; those of the stand-in writer exceltools do."""
import inspect
import pydoc
import types

import pytest

import exceltools
import zelorv

P = inspect.Parameter
POS, ANY, VAR, KW = (P.POSITIONAL_ONLY, P.POSITIONAL_OR_KEYWORD, P.VAR_POSITIONAL,
                     P.KEYWORD_ONLY)

FUNCTIONS = ["writeheader", "writerow", "eowrite", "draw_line", "dbscan3", "dbscan_core",
             "draw_dbscan3", "cluster_dbscan3", "draw_cluster", "mpl_font", "mpl_figsize",
             "connect", "gethostbyconfig"]
CLASSES = ["EO", "OrvStore", "RuvoZEL", "RuvoDraw", "RuvoReport", "RuvoOrder", "RuvoBatch",
           "RuvoCycle", "RuvoCurve"]


def public_functions(module):
    return {name: f for name, f in vars(module).items()
            if not name.startswith("_") and callable(f) and not isinstance(f, type)
            and getattr(f, "__module__", None) == module.__name__}


def public_classes(module):
    return {name: c for name, c in vars(module).items()
            if isinstance(c, type) and c.__module__ == module.__name__}


def members(cls):
    """(name, kind) of the members a class defines itself, not its data attributes nor the
    slot wrappers that the binding library gives a class it made."""
    for name, value in vars(cls).items():
        if name.startswith("_") and name not in ("__init__", "__call__"):
            continue
        if isinstance(value, property):
            yield name, "property"
        elif isinstance(value, classmethod):
            yield name, "classmethod"
        elif isinstance(value, staticmethod):
            yield name, "staticmethod"
        elif inspect.isroutine(getattr(cls, name)) and \
                not isinstance(value, types.WrapperDescriptorType):
            yield name, "method"


def text_as_its_module_has_it(obj, module):
    """zelorv carries no documentation text (the signature is not part of __doc__); exceltools
    gives one for each of its names."""
    if module == "zelorv":
        return obj.__doc__ is None
    return bool(inspect.getdoc(obj)) and "\n--\n" not in obj.__doc__


def an_instance(cls):
    # The writer exists only through its factory; the others need no constructor run here.
    return exceltools.excelwrite() if cls is exceltools.ReportWriter else object.__new__(cls)


def everything():
    for module in (zelorv, exceltools):
        for name, f in public_functions(module).items():
            yield pytest.param(f, id=f"{module.__name__}.{name}")
        for cname, cls in public_classes(module).items():
            for name, kind in members(cls):
                yield pytest.param((cls, name, kind), id=f"{module.__name__}.{cname}.{name}")


def test_the_walk_finds_the_whole_interface():
    assert sorted(public_functions(zelorv)) == sorted(FUNCTIONS)
    assert sorted(public_classes(zelorv)) == sorted(CLASSES)
    assert sorted(public_functions(exceltools)) == ["excelwrite"]
    assert sorted(public_classes(exceltools)) == ["ReportWriter"]
    assert dict(members(zelorv.EO))["center"] == "property"
    assert dict(members(zelorv.OrvStore))["getconfig"] == "staticmethod"


@pytest.mark.parametrize("cls", [pytest.param(c, id=n) for m in (zelorv, exceltools)
                                 for n, c in public_classes(m).items()])
def test_every_class_has_its_text_and_a_constructor_signature(cls):
    assert text_as_its_module_has_it(cls, cls.__module__)
    if cls is exceltools.ReportWriter:
        with pytest.raises(TypeError):
            cls()
        return
    sig = inspect.signature(cls)
    assert "self" not in sig.parameters
    text = pydoc.render_doc(cls, renderer=pydoc.plaintext)
    # help() leaves out an empty signature, the one of a class without a constructor of its own.
    assert not sig.parameters or cls.__name__ + str(sig) in text


def refused(f, *args, **kwargs):
    """Whether the call is refused for the shape of its arguments, before anything runs."""
    try:
        f(*args, **kwargs)
    except TypeError as e:
        return "incompatible function arguments" in str(e)
    return False


def check_call_shapes(f, sig):
    """Calls that the signature rules out are refused by the function itself."""
    params = list(sig.parameters.values())
    positional = [p for p in params if p.kind in (POS, ANY)]
    filled = [None] * sum(p.default is P.empty for p in positional)
    required_kw = {p.name: None for p in params if p.kind is KW and p.default is P.empty}
    assert refused(f, *filled, not_an_argument=None, **required_kw)
    if not any(p.kind is VAR for p in params):
        assert refused(f, *[None] * (len(positional) + 1), **required_kw)
    for p in positional:
        if p.kind is POS:
            assert refused(f, **{p.name: None})


@pytest.mark.parametrize("member", everything())
def test_every_member_has_its_text_and_a_signature(member):
    if callable(member):
        assert text_as_its_module_has_it(member, member.__module__)
        check_call_shapes(member, inspect.signature(member))
        return
    cls, name, kind = member
    if kind == "property":
        assert text_as_its_module_has_it(vars(cls)[name], cls.__module__)
        return
    through_class, through_instance = getattr(cls, name), getattr(an_instance(cls), name)
    assert text_as_its_module_has_it(through_class, cls.__module__)
    assert text_as_its_module_has_it(through_instance, cls.__module__)
    on_class = inspect.signature(through_class)
    on_instance = inspect.signature(through_instance)
    if kind == "method":
        assert list(on_class.parameters)[0] == "self"
        assert list(on_class.parameters.values())[1:] == list(on_instance.parameters.values())
    else:
        assert "self" not in on_class.parameters and "cls" not in on_class.parameters
        assert on_class == on_instance
    check_call_shapes(through_instance, on_instance)


def param(name, kind=ANY, default=P.empty):
    return P(name, kind, default=default)


# Signatures as a script sees them, through the class for methods.
KNOWN = {
    "zelorv.dbscan3": [param("df"), param("findex", default=1), param("eps", default=60),
                       param("min_samples", default=30), param("metric", default="euclidean")],
    "zelorv.draw_dbscan3": [param("df"), param("findex", default=1), param("eps", default=60),
                            param("min_samples", default=30),
                            param("metric", default="euclidean"), param("eo", KW, default=None)],
    "zelorv.connect": [param("host", POS)],
    "zelorv.writerow": [param("worksheet"), param("fmt"), param("row"), param("grid", default=10)],
    "zelorv.mpl_figsize": [param("width", default=297 / 25.4),
                           param("height", default=210 / 25.4)],
    "zelorv.mpl_font": [param("font", default="Microsoft YaHei")],
    "zelorv.RuvoCurve": [param("orv"), param("order_nr"), param("batch_nr"), param("cycle_nr"),
                         param("channel_nr", default=None)],
    "zelorv.EO": [param("tolerance", default=None), param("sigma", default=None),
                  param("ma", default=None)],
    "zelorv.RuvoBatch.geteovalues": [param("self"), param("channel_nr"), param("t", default=None),
                                     param("fields", default=["Ypeak", "Pchip", "CIntegral"])],
    "zelorv.OrvStore.__call__": [param("self"), param("args", VAR)],
    "zelorv.RuvoCurve.setreference": [param("self"), param("args", VAR)],
    "zelorv.OrvStore.getordernrs": [param("order_nr", default=None)],
    "zelorv.OrvStore.getconfigdefaults": [param("configfile", default="trivane.ini")],
    "zelorv.RuvoDraw.show": [],
    "zelorv.RuvoDraw.getfilename": [param("self"), param("job"), param("prefix", default=None),
                                    param("suffix", default=None),
                                    param("ext", KW, default="xlsx")],
    "zelorv.RuvoDraw.pdf_drawng": [param("self"), param("path", default=None),
                                   param("job", default=None), param("ref", default=None),
                                   param("keypoint", KW, default=False)],
    "zelorv.RuvoCurve.pdf_keypoints": [param("self"), param("path"), param("job"),
                                       param("tol", default=0.5), param("pages", default=10),
                                       param("show", KW, default=False)],
    "zelorv.RuvoCurve.geteoht": [param("self"), param("eo_rtth_id", default=1),
                                 param("eo_rtth_type", default=1002)],
    "exceltools.excelwrite": [],
    "exceltools.ReportWriter.__call__": [param("self"), param("path"), param("sheet"),
                                         param("values"), param("names")],
    "exceltools.ReportWriter.save": [param("self"), param("flag")],
}


@pytest.mark.parametrize("where", KNOWN)
def test_known_signatures(where):
    module, *path = where.split(".")
    f = {"zelorv": zelorv, "exceltools": exceltools}[module]
    for name in path:
        f = getattr(f, name)
    got = list(inspect.signature(f).parameters.values())
    assert got == KNOWN[where]
    # Equal defaults of another type would hide an integer shown as a float.
    assert [type(p.default) for p in got] == [type(p.default) for p in KNOWN[where]]


def test_the_writers_documented_names_are_the_ones_it_takes(tmp_path):
    writer = exceltools.excelwrite()
    writer(path=str(tmp_path / "a.xlsx"), sheet="S", values=[1.0], names=["x"])
    writer.save(flag=1)
    assert (tmp_path / "a.xlsx").exists()
