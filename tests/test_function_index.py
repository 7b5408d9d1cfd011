"""docs/functions.md is up to date with the module and the binding files."""
import importlib.util
import pathlib
import re

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
spec = importlib.util.spec_from_file_location("gen_function_index", ROOT / "tools" / "gen_function_index.py")
gen = importlib.util.module_from_spec(spec)
spec.loader.exec_module(gen)


def test_committed_index_is_current(core):
    committed = (ROOT / "docs" / "functions.md").read_text(encoding="utf-8")
    assert committed == gen.render(core), (
        "docs/functions.md is out of date: run PYTHONPATH=<build>/py python3 tools/gen_function_index.py")


def test_index_lists_every_function_once_under_its_binding_file(core):
    text = gen.render(core)
    listed = re.findall(r"^- `(\w+)\(", text, re.M)
    functions = [name for name in core.__all__ if name != "__version__"]
    assert len(functions) == 121
    assert sorted(listed) == sorted(functions)
    sections = dict(re.findall(r"^## (\w+)\n\n((?:- .*\n  .*\n)+)", text + "\n", re.M))
    assert "`var_fit(data, lags=2, trend='c')`" in sections["var"]
    assert "`arima_fit(" in sections["arima"]
    assert "`sign_restricted_svar(" in sections["ident"]


def test_family_survives_splitting_a_binding_file(tmp_path):
    # var.cpp split into var_a.cpp and var_b.cpp: same families as before.
    src = tmp_path / "bindings" / "python" / "src"
    src.mkdir(parents=True)
    for path in gen.BINDINGS.glob("*.cpp"):
        (src / path.name).write_text(path.read_text(encoding="utf-8"), encoding="utf-8")
    text = (src / "var.cpp").read_text(encoding="utf-8")
    starts = [m.start() for m in gen.DEFINITION.finditer(text)]
    assert len(starts) >= 2
    cut = starts[len(starts) // 2]
    (src / "var_a.cpp").write_text(text[:cut], encoding="utf-8")
    (src / "var_b.cpp").write_text(text[cut:], encoding="utf-8")
    (src / "var.cpp").unlink()
    assert gen.families(src) == gen.families()


@pytest.mark.parametrize("stem, family", [
    ("var", "var"),
    ("ident", "ident"),
    ("ident_sign", "ident"),
    ("ident_point_id", "ident"),
    ("panelts", "panelts"),
    ("panel_extra", "panel"),
    ("newfamily", "newfamily"),
    ("newfamily_part", "newfamily"),
])
def test_family_of_binding_file(stem, family):
    known = {"var", "ident", "panel", "panelts"}
    assert gen.family_of(stem, known) == family


@pytest.mark.parametrize("doc, expected", [
    ("One line.\n\nMore.", "One line."),
    ("A summary that\nwraps onto a second line. And goes on.", "A summary that wraps onto a second line."),
    ("Tests (Smith et al. 2021) of one\nthing. Then more.", "Tests (Smith et al. 2021) of one thing."),
    ("A sign-\nrestricted model.", "A sign-restricted model."),
    ("No full stop", "No full stop"),
    ("", ""),
])
def test_summary_is_the_first_sentence(doc, expected):
    class Fn:
        __doc__ = doc

    assert gen.summary(Fn) == expected
